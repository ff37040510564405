// Packages unpacked while their download is verified, kept for their installation in this run so
// that each package is read once. An unpacking serves only the package as it was: the same size,
// time and password.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

class TUnpackedPackages {
  public:
    // The most bytes the unpackings kept and under way may hold together.
    void SetMaxBytes(uint64_t maxBytes) { maxBytes_ = maxBytes; }
    // A new folder of its own under sTempDir for an unpacking of the package, counted against
    // the bound until it is kept or dropped; empty when the package's files would pass the bound
    // (or its directory cannot be read). An earlier unpacking of it goes.
    std::string NewFolder(const std::string& path);
    // Unpacks the package with the password into folder: true when every entry was read whole
    // with a good CRC, false with the folder removed otherwise (a package too large for the free
    // space is not tried). Touches no object, so that packages unpack on any thread.
    static bool UnpackInto(const std::string& path, const std::string& password,
                           const std::string& folder);
    // Keeps the unpacking NewFolder gave for the package, as the package is now.
    void Keep(const std::string& path, const std::string& password);
    bool Holds(const std::string& path) const;
    // Moves the kept unpacking of path into folder; false when there is none, it was made with
    // another password or the package changed since. The unpacking is gone afterwards either way.
    bool Take(const std::string& path, const std::string& password, const std::string& folder);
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
    };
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
