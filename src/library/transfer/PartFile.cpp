#include "PartFile.h"

#include <cerrno>
#include <filesystem>

#include "HttpCache.h"

namespace fs = std::filesystem;

TPartFile::TPartFile(const std::string& target)
    : target_(target),
      path_((fs::path(target).parent_path() /
             ("." + fs::path(target).filename().string() + "." + UniqueTempSuffix() + ".part"))
                .string()) {}

TPartFile::~TPartFile() {
    if (file_) std::fclose(file_);
    if (created_ && !committed_) std::remove(path_.c_str());
}

int TPartFile::Open() {
    // "x": a file of that name that is not ours is never written or removed.
    file_ = std::fopen(path_.c_str(), "wbx");
    if (!file_) return errno;
    created_ = true;
    return 0;
}

int TPartFile::Write(const char* data, size_t size) {
    return std::fwrite(data, 1, size, file_) == size ? 0 : (errno ? errno : EIO);
}

int TPartFile::Commit() {
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (!closed) return errno ? errno : EIO;
    if (std::rename(path_.c_str(), target_.c_str()) != 0) return errno;
    committed_ = true;
    return 0;
}
