#include "oUnpackedPackages.h"

#include "FileSystem.h"
#include "ZipKit.h"
#include "cBackupNoDB.h"
#include "dUpdateNames.h"
#include "uDebug.h"
#include "uFileLib.h"
#include "uStrLib.h"
#include "uUpdLib.h"

namespace fs = std::filesystem;

std::string TUnpackedPackages::NewFolder(const std::string& path) {
    // A package checked again (the wizard repeats its download page) drops its earlier unpacking.
    Drop(path);
    uint64_t bytes = 0;
    try {
        bytes = UnpackedSize(path);
    } catch (const EZipError&) {
        return "";  // the archive test reports the damage
    }
    if (bytes > maxBytes_ - bytes_) return "";
    const std::string folder = AddBackslash(runFolder_) + "unpacked/" + IntToStr(++count_) + "/";
    TUnpacked& unpacked = packages_[path] = TUnpacked{};
    unpacked.folder = folder;
    unpacked.bytes = bytes;
    bytes_ += bytes;
    return folder;
}

namespace {

// The content of every file in folder, their data made durable when asked; nothing when one
// cannot be read or synced.
std::optional<TUnpackedFiles> DescribeFolder(const std::string& folder, bool durable) {
    TUnpackedFiles files;
    files.durable = durable;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        if (!entry.is_regular_file(ec)) continue;
        const std::string path = entry.path().string();
        const auto content = ContentOf(path);
        if (!content || (durable && !platform::SyncFile(path))) return std::nullopt;
        files.contents[entry.path().filename().string()] = *content;
    }
    if (ec) return std::nullopt;
    return files;
}

}  // namespace

std::optional<TUnpackedFiles> TUnpackedPackages::UnpackInto(const std::string& path,
                                                            const std::string& password,
                                                            const std::string& folder,
                                                            bool durable) {
    // Without room the archive test decides, which writes nothing.
    try {
        // Made first: the room asked for is that of the folder's own file system.
        if (!TryForceDirectories(folder)) {
            // The archive test decides.
        } else if (const auto shortfall = LackOfRoomToUnpack(path, folder)) {
            LogDebug("[UnpackWhileVerifying] " + *shortfall);
        } else {
            // Opened as the archive test opens it, so that a package it refuses is refused here.
            TUnZipper unZipper(path, password, true);
            bool failed = false;
            unZipper.SetOnItemFailure([&failed](const TZipItem&, TZipErrorClass, int, bool& abort) {
                failed = abort = true;
            });
            unZipper.SetBaseDirectory(folder);
            unZipper.TagItems("*.*");
            if (unZipper.ExtractTaggedItems() && !failed)
                if (auto files = DescribeFolder(folder, durable)) return files;
        }
    } catch (const std::exception& e) {
        LogDebug("[UnpackWhileVerifying] " + path + ": " + e.what());
    }
    // Whatever went wrong, the archive test decides as it always does.
    std::error_code ec;
    fs::remove_all(folder, ec);
    return std::nullopt;
}

void TUnpackedPackages::Keep(const std::string& path, const std::string& password,
                             TUnpackedFiles files) {
    const auto found = packages_.find(path);
    if (found == packages_.end()) return;
    std::error_code ec;
    found->second.kept = true;
    found->second.size = GetFileSize64(path);
    found->second.modified = fs::last_write_time(path, ec);
    found->second.password = password;
    found->second.files = std::move(files);
}

bool TUnpackedPackages::Holds(const std::string& path) const {
    const auto found = packages_.find(path);
    return found != packages_.end() && found->second.kept;
}

std::optional<TUnpackedFiles> TUnpackedPackages::Take(const std::string& path,
                                                      const std::string& password,
                                                      const std::string& folder) {
    const auto found = packages_.find(path);
    if (found == packages_.end()) return std::nullopt;
    const TUnpacked unpacked = found->second;
    packages_.erase(found);
    bytes_ -= unpacked.bytes;
    std::error_code ec;
    bool moved = unpacked.kept && unpacked.password == password &&
                 GetFileSize64(path) == unpacked.size &&
                 fs::last_write_time(path, ec) == unpacked.modified && !ec;
    if (moved) {
        for (const auto& entry : fs::directory_iterator(unpacked.folder, ec)) {
            fs::rename(entry.path(), folder + entry.path().filename().string(), ec);
            if (ec) break;
        }
        moved = !ec;
    }
    fs::remove_all(unpacked.folder, ec);
    // A half-moved unpacking is no use: the package is unpacked afresh.
    if (!moved) {
        EmptyFolder(folder);
        return std::nullopt;
    }
    return unpacked.files;
}

// Gives the reserved bytes back, so that other packages can use them.
void TUnpackedPackages::Drop(const std::string& path) {
    const auto found = packages_.find(path);
    if (found == packages_.end()) return;
    std::error_code ec;
    fs::remove_all(found->second.folder, ec);
    bytes_ -= found->second.bytes;
    packages_.erase(found);
}

// No value means there is no known shortage: the space suffices, or the size or free space could
// not be read. Exactly enough counts as enough.
std::optional<std::string> LackOfRoomToUnpack(const std::string& zipFile,
                                              const std::string& folder) {
    uint64_t needed = 0;
    try {
        needed = UnpackedSize(zipFile);
    } catch (const EZipError&) {
        return std::nullopt;  // the unpacking reports the damage
    }
    std::error_code ec;
    const auto space = fs::space(folder, ec);
    if (ec || needed <= space.available) return std::nullopt;
    return "Not enough free space to unpack '" + zipFile + "': it needs " + std::to_string(needed) +
           " bytes, " + folder + " has " + std::to_string(space.available);
}

// Empties the folder but keeps the folder itself.
void EmptyFolder(const std::string& dir) {
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(dir, ignored)) {
        // A link to a directory is removed as a link, so the directory it points to keeps its
        // contents.
        if (!entry.is_symlink(ignored) && entry.is_directory(ignored))
            fs::remove_all(entry.path(), ignored);
        else {
            SetFileReadOnly(entry.path().string(), false);
            fs::remove(entry.path(), ignored);
        }
    }
}
