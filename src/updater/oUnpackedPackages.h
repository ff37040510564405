// Packages unpacked while their download is verified, kept for their installation in this run so
// that each package is read once. An unpacking serves only the package as it was: the same size,
// time and password.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "oInstallJournal.h"

// What an unpacking holds: each file by its name with its content, and whether the files' data
// is durable already.
struct TUnpackedFiles {
    std::map<std::string, TFileContent> contents;
    bool durable = false;
};

class TUnpackedPackages {
  public:
    // runFolder: the run's temporary folder, which may be set after this object is made.
    explicit TUnpackedPackages(const std::string& runFolder) : runFolder_(runFolder) {}
    // The most bytes the unpackings kept and under way may hold together.
    void SetMaxBytes(uint64_t maxBytes) { maxBytes_ = maxBytes; }
    // A new folder of its own under the run folder for an unpacking of the package, counted against
    // the bound until it is kept or dropped; empty when the package's files would pass the bound
    // (or its directory cannot be read). An earlier unpacking of it goes.
    std::string NewFolder(const std::string& path);
    // Unpacks the package with the password into folder and records the content of its files,
    // with durable also making their data durable (for an installation that moves them on the
    // same disk): nothing unless every entry was read whole with a good CRC, with the folder
    // removed then (a package too large for the free space is not tried). Touches no object, so
    // that packages unpack on any thread.
    static std::optional<TUnpackedFiles> UnpackInto(const std::string& path,
                                                    const std::string& password,
                                                    const std::string& folder, bool durable);
    // Keeps the unpacking NewFolder gave for the package, as the package is now.
    void Keep(const std::string& path, const std::string& password, TUnpackedFiles files);
    bool Holds(const std::string& path) const;
    // Moves the kept unpacking of path into folder and answers what it holds; nothing when there
    // is none, it was made with another password or the package changed since. The unpacking is
    // gone afterwards either way.
    std::optional<TUnpackedFiles> Take(const std::string& path, const std::string& password,
                                       const std::string& folder);
    // Forgets the unpacking of path, kept or under way, and removes its files.
    void Drop(const std::string& path);

  private:
    struct TUnpacked {
        std::string folder;
        uint64_t bytes = 0;  // of its files
        bool kept = false;   // else under way
        int64_t size = 0;    // of the package when kept
        std::filesystem::file_time_type modified;
        std::string password;
        TUnpackedFiles files;
    };
    const std::string& runFolder_;
    int count_ = 0;  // names the folders
    uint64_t maxBytes_ = UINT64_MAX;
    uint64_t bytes_ = 0;
    std::map<std::string, TUnpacked> packages_;
};

// Nothing when the package's files fit into the free space of folder; otherwise the text that
// says by how much they do not.
std::optional<std::string> LackOfRoomToUnpack(const std::string& zipFile,
                                              const std::string& folder);
// Empties the folder, sub-folders included, so that nothing of an earlier package is installed
// with the next one.
void EmptyFolder(const std::string& dir);
