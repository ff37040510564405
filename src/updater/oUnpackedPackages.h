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
    // A new folder of its own under sTempDir for an unpacking of the package; an earlier
    // unpacking of it goes.
    std::string NewFolder(const std::string& path);
    // Unpacks the package with the password into folder: true when every entry was read whole
    // with a good CRC, false with the folder removed otherwise (a package too large for the free
    // space is not tried). Touches no object, so that packages unpack on any thread.
    static bool UnpackInto(const std::string& path, const std::string& password,
                           const std::string& folder);
    // Keeps the unpacking in folder for the package as it is now.
    void Keep(const std::string& path, const std::string& folder, const std::string& password);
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
