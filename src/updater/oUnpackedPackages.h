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
    // Unpacks the package with the archive password into a folder of its own under sTempDir;
    // true (and kept) when every entry was read whole with a good CRC, false with nothing kept
    // otherwise. An earlier unpacking of the same package goes first.
    bool Unpack(const std::string& path);
    bool Holds(const std::string& path) const { return packages_.count(path) > 0; }
    // Moves the kept unpacking of path into folder; false when there is none, it was made with
    // another password or the package changed since. The unpacking is gone afterwards either way.
    bool Take(const std::string& path, const std::string& password, const std::string& folder);
    // Forgets the kept unpacking of path and removes its files.
    void Drop(const std::string& path);

  private:
    struct TUnpacked {
        std::string folder;
        int64_t size = 0;
        std::filesystem::file_time_type modified;
        std::string password;
    };
    int count_ = 0;  // names the folders
    std::map<std::string, TUnpacked> packages_;
};

// Nothing when the package's files fit into the free space of folder; otherwise the text that
// says by how much they do not.
std::optional<std::string> LackOfRoomToUnpack(const std::string& zipFile,
                                              const std::string& folder);
// Empties the folder, sub-folders included, so that nothing of an earlier package is installed
// with the next one.
void EmptyFolder(const std::string& dir);
