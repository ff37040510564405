#include "ZipKit.h"

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>

#include "UIHooks.h"
#include "uFileLib.h"
#include "uStrLib.h"

namespace {
// Large reads keep libzip's per-call overhead out of the way of inflating and writing.
constexpr size_t kBufferSize = 1 << 20;

// Bits of a Unix mode kept in the high 16 bits of the external attributes.
constexpr uint32_t kUnixFileType = 0170000;
constexpr uint32_t kUnixSymbolicLink = 0120000;
constexpr uint32_t kUnixOwnerWrite = 0200;
// The DOS read-only attribute in the low byte.
constexpr uint32_t kDosReadOnly = 0x01;

std::string Normalised(const std::string& name) {
    return ReplaceChars(name, "\\", '/');
}

// An absolute path, a drive path or a ".." component would leave the base folder.
bool IsUnsafeName(const std::string& name) {
    if (name.empty() || name[0] == '/') return true;
    if (name.size() >= 2 && name[1] == ':') return true;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        if (name.compare(start, end - start, "..") == 0) return true;
        start = end + 1;
    }
    return false;
}

// Splits at the last "/" into folder and name; the folder is empty when there is none.
void SplitName(const std::string& path, std::string& folder, std::string& name) {
    size_t slash = path.rfind('/');
    folder = slash == std::string::npos ? std::string() : path.substr(0, slash);
    name = slash == std::string::npos ? path : path.substr(slash + 1);
}

int ArchiveErrorCode(zip_t* archive) {
    return zip_error_code_zip(zip_get_error(archive));
}

// A new file beside path that no one else uses; nullptr with errno set when none can be made.
std::FILE* CreateTempFileBeside(const std::string& path, std::string& tempName) {
    const std::string folder = ExtractFilePath(path);
    for (int n = 0; n < 1000; ++n) {
        tempName = folder + ".qlzip" + IntToStr(n) + ".tmp";
        if (std::FILE* file = std::fopen(tempName.c_str(), "wbx")) return file;
        if (errno != EEXIST) return nullptr;
    }
    return nullptr;
}
}  // namespace

void ZipArchiveCloser::operator()(zip* archive) const {
    zip_discard(archive);
}
void ZipFileCloser::operator()(zip_file* file) const {
    zip_fclose(file);
}

std::string ZipErrorClassName(int errorClass) {
    static const char* const kNames[] = {
        "sErrorClass",     "ecInOutError", "ecFilerError", "ecFileCreateError",
        "ecFileOpenError", "ecCabError",   "ecOther"};
    if (errorClass < 0 || errorClass >= int(std::size(kNames))) return "Unknown";
    return kNames[errorClass];
}

std::string ZipErrorText(int code) {
    switch (code) {
        case ZIP_ER_OK:
            return "No error";
        case ZIP_ER_MULTIDISK:
            return "Archives spanning several disks are not supported";
        case ZIP_ER_SEEK:
            return "Seek error in the archive";
        case ZIP_ER_READ:
            return "Read error in the archive";
        case ZIP_ER_WRITE:
            return "Write error";
        case ZIP_ER_CRC:
            return "CRC error: the data is damaged";
        case ZIP_ER_NOENT:
            return "File not found";
        case ZIP_ER_EXISTS:
            return "File already exists";
        case ZIP_ER_OPEN:
            return "The archive cannot be opened";
        case ZIP_ER_TMPOPEN:
            return "A temporary file cannot be created";
        case ZIP_ER_ZLIB:
        case ZIP_ER_COMPRESSED_DATA:
            return "The compressed data is damaged";
        case ZIP_ER_MEMORY:
            return "Out of memory";
        case ZIP_ER_COMPNOTSUPP:
            return "Compression method not supported";
        case ZIP_ER_EOF:
            return "Unexpected end of the archive";
        case ZIP_ER_NOZIP:
            return "Not a zip archive";
        case ZIP_ER_INCONS:
            return "The archive is damaged";
        case ZIP_ER_ENCRNOTSUPP:
            return "Encryption method not supported";
        case ZIP_ER_NOPASSWD:
            return "A password is required";
        case ZIP_ER_WRONGPASSWD:
            return "Wrong password";
        case ZIP_ER_CANCELLED:
            return "Operation cancelled";
        case kZipErrUnsafePath:
            return "The entry's path leads outside the destination folder";
        case kZipErrSymbolicLink:
            return "Symbolic links are not extracted";
        case kZipErrNothingToAdd:
            return "Nothing to add: no file matches";
        default:
            return "Zip error " + IntToStr(code);
    }
}

bool ZipItemMatchesMask(const std::string& storedName, const std::string& mask) {
    std::string entryFolder, entryName, maskFolder, maskName;
    SplitName(ExcludeTrailingChar(Normalised(storedName), '/'), entryFolder, entryName);
    const std::string normalisedMask = Normalised(mask);
    SplitName(normalisedMask, maskFolder, maskName);
    if (!MatchesMask(entryName, maskName)) return false;
    return normalisedMask.find('/') == std::string::npos || MatchesMask(entryFolder, maskFolder);
}

void StepProgressPanelTo(TProgressPanel& panel, int percent, bool firstReport) {
    if (percent == 1 || firstReport) {
        panel.SetSteps(100);
        panel.Reset();
    }
    for (int position = panel.Position(); position < percent;) {
        panel.StepBy(1);
        const int now = panel.Position();
        if (now == position) break;
        position = now;
    }
}

// --- TUnZipper ---

TUnZipper::TUnZipper(const std::string& fileName, const std::string& password,
                     bool checkConsistency)
    : fileName_(fileName) {
    int error = 0;
    archive_.reset(
        zip_open(fileName.c_str(), ZIP_RDONLY | (checkConsistency ? ZIP_CHECKCONS : 0), &error));
    if (!archive_)
        throw EZipError("Cannot open archive \"" + fileName + "\": " + ZipErrorText(error), error);
    SetPassword(password);

    const zip_int64_t count = zip_get_num_entries(archive_.get(), 0);
    items_.reserve(size_t(std::max<zip_int64_t>(count, 0)));
    for (zip_int64_t index = 0; index < count; ++index) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        if (zip_stat_index(archive_.get(), index, 0, &stat) != 0 ||
            zip_file_get_external_attributes(archive_.get(), index, 0, &system, &attributes) != 0) {
            const int code = ArchiveErrorCode(archive_.get());
            throw EZipError("Cannot read archive \"" + fileName + "\": " + ZipErrorText(code),
                            code);
        }
        TZipItem item;
        item.Index = index;
        item.FileName = Normalised(stat.name ? stat.name : "");
        item.Size = (stat.valid & ZIP_STAT_SIZE) ? stat.size : 0;
        item.Modified.seconds = (stat.valid & ZIP_STAT_MTIME) ? int64_t(stat.mtime) : 0;
        item.Encrypted =
            (stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE;
        item.IsDirectory = !item.FileName.empty() && item.FileName.back() == '/';
        // Archives made on Unix keep the file's mode in the high 16 bits.
        const uint32_t mode = system == ZIP_OPSYS_UNIX ? attributes >> 16 : 0;
        item.IsSymbolicLink = (mode & kUnixFileType) == kUnixSymbolicLink;
        item.ReadOnly = (attributes & kDosReadOnly) || (mode != 0 && !(mode & kUnixOwnerWrite));
        items_.push_back(std::move(item));
    }
    tagged_.assign(items_.size(), false);
}

TUnZipper::~TUnZipper() = default;

void TUnZipper::SetPassword(const std::string& password) {
    zip_set_default_password(archive_.get(), password.empty() ? nullptr : password.c_str());
}

int TUnZipper::FindItem(const std::string& name) const {
    const std::string wanted = Normalised(name);
    for (const TZipItem& item : items_)
        if (SameText(item.FileName, wanted)) return int(item.Index);
    return -1;
}

void TUnZipper::ClearTags() {
    tagged_.assign(items_.size(), false);
}

int TUnZipper::TagItems(const std::string& mask) {
    int selected = 0;
    for (size_t i = 0; i < items_.size(); ++i) {
        if (!ZipItemMatchesMask(items_[i].FileName, mask)) continue;
        tagged_[i] = true;
        ++selected;
    }
    return selected;
}

int TUnZipper::TaggedCount() const {
    return int(std::count(tagged_.begin(), tagged_.end(), true));
}

bool TUnZipper::ExtractTaggedItems() {
    totalBytes_ = doneBytes_ = 0;
    lastArchivePercent_ = -1;
    for (size_t i = 0; i < items_.size(); ++i)
        if (tagged_[i]) totalBytes_ += items_[i].Size;
    const std::string base = baseDirectory_.empty() ? std::string() : AddBackslash(baseDirectory_);
    bool anyTagged = false;
    for (size_t i = 0; i < items_.size(); ++i) {
        if (!tagged_[i]) continue;
        anyTagged = true;
        TZipItem& item = items_[i];
        bool aborted = false;
        if (auto failure = WriteItem(item, base + item.FileName, aborted)) {
            if (!ReportFailure(item, *failure)) return false;
            continue;
        }
        if (aborted) return false;
        if (!item.IsDirectory && !ReportItemProgress(item, 100)) return false;
    }
    // Empty files and folders move no bytes; the archive is still done.
    return !anyTagged || lastArchivePercent_ == 100 || ReportBytes(0);
}

void TUnZipper::ExtractAs(int index, const std::string& path) {
    TZipItem& item = items_.at(index);
    bool aborted = false;
    totalBytes_ = item.Size;
    doneBytes_ = 0;
    lastArchivePercent_ = -1;
    if (auto failure = WriteItem(item, path, aborted)) ReportFailure(item, *failure);
}

int TUnZipper::TestItem(int index, bool rawData) {
    ZipFilePtr entry(
        zip_fopen_index(archive_.get(), items_.at(index).Index, rawData ? ZIP_FL_ENCRYPTED : 0));
    if (!entry) return ArchiveErrorCode(archive_.get());
    buffer_.resize(kBufferSize);
    zip_int64_t n;
    while ((n = zip_fread(entry.get(), buffer_.data(), buffer_.size())) > 0) {
    }
    const int code = n < 0 ? zip_error_code_zip(zip_file_get_error(entry.get())) : 0;
    // libzip checks the CRC of a stored entry even when it hands out the encrypted bytes, over
    // which it cannot match; the data was read whole by then.
    return rawData && code == ZIP_ER_CRC ? 0 : code;
}

std::optional<TUnZipper::TFailure> TUnZipper::WriteItem(TZipItem& item, const std::string& path,
                                                        bool& aborted) {
    if (IsUnsafeName(item.FileName)) return TFailure{ecZipKit, kZipErrUnsafePath};
    if (item.IsSymbolicLink) return TFailure{ecZipKit, kZipErrSymbolicLink};
    item.DiskFileName = path;
    std::error_code ec;
    if (item.IsDirectory) {
        std::filesystem::create_directories(path, ec);
        if (ec) return TFailure{ecFileCreateError, ec.value()};
        return std::nullopt;
    }
    const std::string folder = ExtractFilePath(path);
    if (!folder.empty()) std::filesystem::create_directories(folder, ec);
    if (ec) return TFailure{ecFileCreateError, ec.value()};
    const auto status = std::filesystem::symlink_status(path, ec);
    if (std::filesystem::is_directory(status)) return TFailure{ecFileCreateError, EISDIR};
    // A file that someone holds open is not replaced, as Windows would refuse it.
    if (std::filesystem::is_regular_file(status) && !CheckFileAccess(path, 16))
        return TFailure{ecFileCreateError, EBUSY};

    ZipFilePtr entry(zip_fopen_index(archive_.get(), item.Index, 0));
    if (!entry) return TFailure{ecZipKit, ArchiveErrorCode(archive_.get())};
    std::string tempName;
    std::FILE* out = CreateTempFileBeside(path, tempName);
    if (!out) return TFailure{ecFileCreateError, errno};
    // Our writes are large already; the stream's own buffer would only copy them.
    std::setvbuf(out, nullptr, _IONBF, 0);
    auto failure = CopyData(item, entry.get(), out, aborted);
    if (std::fclose(out) != 0 && !failure) failure = TFailure{ecInOutError, errno};
    if (!failure && !aborted) {
        SetFileDateTime(tempName, PosixTimeToDateTime(item.Modified));
        if (item.ReadOnly) SetFileReadOnly(tempName, true);
        if (std::rename(tempName.c_str(), path.c_str()) != 0)
            failure = TFailure{ecFileCreateError, errno};
    }
    if (failure || aborted) std::remove(tempName.c_str());
    return failure;
}

std::optional<TUnZipper::TFailure> TUnZipper::CopyData(const TZipItem& item, zip_file* entry,
                                                       std::FILE* out, bool& aborted) {
    buffer_.resize(kBufferSize);
    uint64_t done = 0;
    int lastPercent = -1;
    for (;;) {
        const zip_int64_t n = zip_fread(entry, buffer_.data(), buffer_.size());
        if (n < 0) return TFailure{ecZipKit, zip_error_code_zip(zip_file_get_error(entry))};
        if (n == 0) return std::nullopt;
        if (std::fwrite(buffer_.data(), 1, size_t(n), out) != size_t(n))
            return TFailure{ecInOutError, errno};
        done += uint64_t(n);
        // 100 is reported once the file is in place.
        const int percent = item.Size ? int(std::min<uint64_t>(done * 100 / item.Size, 99)) : 0;
        if (percent != lastPercent) {
            lastPercent = percent;
            if (!ReportItemProgress(item, percent)) aborted = true;
        }
        if (!aborted && !ReportBytes(uint64_t(n))) aborted = true;
        if (aborted) return std::nullopt;
    }
}

bool TUnZipper::ReportFailure(const TZipItem& item, const TFailure& failure) {
    if (!onItemFailure_) {
        const std::string detail = failure.errorClass == ecZipKit
                                       ? ZipErrorText(failure.code)
                                       : std::string(std::strerror(failure.code));
        throw EZipError("Zip error on file \"" + item.FileName + "\": " + detail, failure.code);
    }
    bool abort = false;
    onItemFailure_(item, failure.errorClass, failure.code, abort);
    return !abort;
}

bool TUnZipper::ReportItemProgress(const TZipItem& item, int progress) {
    bool abort = false;
    if (onItemProgress_) onItemProgress_(item, progress, abort);
    return !abort;
}

bool TUnZipper::ReportBytes(uint64_t bytes) {
    doneBytes_ += bytes;
    const int percent =
        totalBytes_ ? int(std::min<uint64_t>(doneBytes_ * 100 / totalBytes_, 100)) : 100;
    if (percent == lastArchivePercent_) return true;
    lastArchivePercent_ = percent;
    bool abort = false;
    if (onArchiveProgress_) onArchiveProgress_(percent, abort);
    return !abort;
}
