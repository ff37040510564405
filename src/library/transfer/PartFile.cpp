#include "PartFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "HttpCache.h"

namespace fs = std::filesystem;

namespace {

std::string PartFileName(const std::string& target, TPartFile::TKind kind) {
    const fs::path path(target);
    const std::string name = "." + path.filename().string();
    return (path.parent_path() / (kind == TPartFile::TKind::Resumable
                                      ? name + ".partial"
                                      : name + "." + UniqueTempSuffix() + ".part"))
        .string();
}

// A validator never holds a line break; anything longer than this is not one a server sends.
constexpr size_t kMaxValidator = 512;

}  // namespace

TPartFile::TPartFile(const std::string& target, TKind kind)
    : target_(target), path_(PartFileName(target, kind)), kind_(kind) {}

TPartFile::~TPartFile() {
    if (file_) std::fclose(file_);
    // Bytes without a validator can never be continued: they go too.
    if (created_ && !committed_ && (kind_ == TKind::Unique || validator_.empty())) {
        std::remove(path_.c_str());
        std::remove(ValidatorPath().c_str());
    }
}

int TPartFile::Open() {
    if (kind_ == TKind::Resumable && OpenResumable()) return 0;
    // A resumable name that is taken by something not ours falls back to a unique one.
    if (kind_ == TKind::Resumable) {
        if (file_) std::fclose(file_);
        file_ = nullptr;
        created_ = false;
        kind_ = TKind::Unique;
        path_ = PartFileName(target_, kind_);
    }
    // "x": a file of that name that is not ours is never written or removed.
    file_ = std::fopen(path_.c_str(), "wbx");
    if (!file_) return errno;
    created_ = true;
    return 0;
}

bool TPartFile::OpenResumable() {
    const int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() ||
        info.st_nlink != 1 || (file_ = ::fdopen(fd, "r+b")) == nullptr) {
        ::close(fd);
        return false;
    }
    created_ = true;
    if (std::ifstream in(ValidatorPath()); in && info.st_size > 0) {
        std::getline(in, validator_);
        if (validator_.size() > kMaxValidator) validator_.clear();
    }
    // Bytes without a validator cannot be checked against the server's current file.
    if (validator_.empty()) return Restart() == 0;
    kept_ = info.st_size;
    return std::fseek(file_, 0, SEEK_END) == 0;
}

int TPartFile::Write(const char* data, size_t size) {
    return std::fwrite(data, 1, size, file_) == size ? 0 : (errno ? errno : EIO);
}

int TPartFile::Restart() {
    kept_ = 0;
    SetValidator("");
    if (std::fflush(file_) != 0 || ::ftruncate(::fileno(file_), 0) != 0) return errno;
    return std::fseek(file_, 0, SEEK_SET) == 0 ? 0 : errno;
}

void TPartFile::SetValidator(const std::string& validator) {
    validator_ = validator.size() > kMaxValidator ? std::string() : validator;
    if (kind_ != TKind::Resumable) return;
    if (validator_.empty()) {
        std::remove(ValidatorPath().c_str());
        return;
    }
    const std::string line = validator_ + "\n";
    const int fd = ::open(ValidatorPath().c_str(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;
    // A validator that is not stored whole is no validator: the next attempt starts afresh.
    if (::write(fd, line.data(), line.size()) != ssize_t(line.size()))
        std::remove(ValidatorPath().c_str());
    ::close(fd);
}

int TPartFile::Commit() {
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (!closed) return errno ? errno : EIO;
    // The download takes its name before its data is durable, so that no fsync waits on the
    // transfer's path: what the engine keeps (a package) it makes durable once verified, on the
    // worker that checks it, and every package it finds by name is checked again.
    if (std::rename(path_.c_str(), target_.c_str()) != 0) return errno;
    committed_ = true;
    if (kind_ == TKind::Resumable) std::remove(ValidatorPath().c_str());
    return 0;
}
