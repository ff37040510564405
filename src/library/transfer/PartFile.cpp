#include "PartFile.h"

#include <cerrno>
#include <filesystem>

#include "FileSystem.h"
#include "HttpCache.h"
#include "uFileLib.h"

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
    std::string refusal;
    file_ = platform::OpenOwnFile(path_, platform::OwnFileMode::Update, &refusal);
    // Something planted under the name is never written: it goes, and the name is made afresh.
    if (!file_ && errno == EPERM) {
        DropForeignEntry(path_, refusal);
        file_ = platform::OpenOwnFile(path_, platform::OwnFileMode::Update);
    }
    if (!file_) return false;
    created_ = true;
    const int64_t size = platform::OpenFileSize(file_);
    if (size > 0) validator_ = ReadValidator();
    // Bytes without a validator cannot be checked against the server's current file. An empty
    // file is left as it is: a truncation, even to nothing, makes ext4 write the whole download
    // back when it is closed, on the transfer's thread.
    if (size == 0) return true;
    if (validator_.empty()) return Restart() == 0;
    kept_ = size;
    return std::fseek(file_, 0, SEEK_END) == 0;
}

std::string TPartFile::ReadValidator() const {
    std::string refusal;
    std::FILE* in = platform::OpenOwnFile(ValidatorPath(), platform::OwnFileMode::Read, &refusal);
    if (!in) {
        if (errno == EPERM) DropForeignEntry(ValidatorPath(), refusal);
        return "";
    }
    char line[kMaxValidator + 2];
    std::string validator = std::fgets(line, sizeof line, in) ? line : "";
    std::fclose(in);
    if (const size_t end = validator.find('\n'); end != std::string::npos)
        validator.resize(end);
    else if (validator.size() > kMaxValidator)
        validator.clear();
    return validator;
}

int TPartFile::Write(const char* data, size_t size) {
    return std::fwrite(data, 1, size, file_) == size ? 0 : (errno ? errno : EIO);
}

int TPartFile::Restart() {
    kept_ = 0;
    SetValidator("");
    if (!platform::TruncateOpenFile(file_, 0)) return errno;
    return std::fseek(file_, 0, SEEK_SET) == 0 ? 0 : errno;
}

void TPartFile::SetValidator(const std::string& validator) {
    validator_ = validator.size() > kMaxValidator ? std::string() : validator;
    if (kind_ != TKind::Resumable) return;
    // The new validator never goes through what stood under the name: that goes first.
    if (ClearForeignEntry(ValidatorPath())) platform::DeleteFile(ValidatorPath());
    if (validator_.empty()) return;
    std::FILE* out = platform::OpenOwnFile(ValidatorPath(), platform::OwnFileMode::Create);
    if (!out) return;
    // A validator that is not stored whole is no validator: the next attempt starts afresh.
    const bool whole = std::fputs((validator_ + "\n").c_str(), out) >= 0;
    if (std::fclose(out) != 0 || !whole) platform::DeleteFile(ValidatorPath());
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
