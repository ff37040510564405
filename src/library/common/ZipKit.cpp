#include "ZipKit.h"

#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>

#include "FileSystem.h"
#include "Ticks.h"
#include "UIHooks.h"
#include "uFileLib.h"
#include "uStrLib.h"

namespace {
// Large reads keep libzip's per-call overhead out of the way of inflating and writing.
constexpr size_t kBufferSize = 1 << 20;
// Encrypted deflated data read at a time: zlib needs no more to keep inflating, and a smaller
// buffer per entry costs no fresh pages.
constexpr size_t kRawBufferSize = 64 << 10;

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
        case kZipErrLongerThanDeclared:
            return "The entry holds more data than its stored size";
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

// --- Reading entries ---

namespace {
constexpr size_t kPkwareHeaderSize = 12;
// How long reading an entry goes on before the window's events run: a large package is read in
// the middle of a step of the wizard, whose window must keep answering.
constexpr uint32_t kEventPumpMs = 50;

// Lets the window's events run every kEventPumpMs while an entry is read.
class TEventPump {
  public:
    void Tick() {
        const uint32_t now = platform::TickCount();
        if (uint32_t(now - last_) < kEventPumpMs) return;
        last_ = now;
        ProcessMessages();
    }

  private:
    uint32_t last_ = platform::TickCount();
};

// The CRC-32 of zip (reflected polynomial 0xEDB88320), one byte at a time, for the keys.
constexpr std::array<uint32_t, 256> MakeCrcTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int bit = 0; bit < 8; ++bit) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}
constexpr std::array<uint32_t, 256> kCrcTable = MakeCrcTable();

// The three keys of traditional PKWARE encryption, set up from the password.
class TPkwareKeys {
  public:
    explicit TPkwareKeys(const std::string& password) {
        for (char c : password) Update(keys_[0], keys_[1], keys_[2], uint8_t(c));
    }
    // The keys live in locals while decrypting: stores through data could alias members, which
    // would put a store and a load on every byte's chain of dependencies.
    void Decrypt(uint8_t* data, size_t size) {
        uint32_t key0 = keys_[0], key1 = keys_[1], key2 = keys_[2];
        for (size_t i = 0; i < size; ++i) {
            const uint32_t temp = (key2 & 0xffff) | 2;
            const uint8_t plain = data[i] ^ uint8_t((temp * (temp ^ 1)) >> 8);
            data[i] = plain;
            Update(key0, key1, key2, plain);
        }
        keys_[0] = key0;
        keys_[1] = key1;
        keys_[2] = key2;
    }

  private:
    static uint32_t Crc(uint32_t crc, uint8_t byte) {
        return kCrcTable[(crc ^ byte) & 0xff] ^ (crc >> 8);
    }
    static void Update(uint32_t& key0, uint32_t& key1, uint32_t& key2, uint8_t plain) {
        key0 = Crc(key0, plain);
        key1 = (key1 + (key0 & 0xff)) * 134775813u + 1;
        key2 = Crc(key2, uint8_t(key1 >> 24));
    }
    uint32_t keys_[3] = {0x12345678u, 0x23456789u, 0x34567890u};
};

// The high byte of the DOS time of a modification time, which Info-ZIP puts in the last byte
// of the encryption header when it writes the CRC after the data.
uint8_t DosTimeHighByte(platform::PosixTime modified) {
    const platform::LocalDateTime local = platform::PosixTimeToLocal(modified);
    return uint8_t((local.hour << 3) | (local.minute >> 3));
}
}  // namespace

class TUnZipper::TEntryReader {
  public:
    virtual ~TEntryReader() = default;
    // Fills data up to size, with fewer bytes only at the end of the entry; 0 after the end,
    // -1 on an error (Code() tells which).
    virtual int64_t Read(char* data, size_t size) = 0;
    virtual int Code() const = 0;
};

// Everything but traditional encryption of stored or deflated data is left to libzip.
class TUnZipper::TLibzipEntryReader : public TEntryReader {
  public:
    explicit TLibzipEntryReader(ZipFilePtr file) : file_(std::move(file)) {}
    int64_t Read(char* data, size_t size) override { return zip_fread(file_.get(), data, size); }
    int Code() const override { return zip_error_code_zip(zip_file_get_error(file_.get())); }

  private:
    ZipFilePtr file_;
};

// Stops an entry at the size its directory declares: a deflated stream can expand far beyond it,
// and more data than declared is damage, found before it fills memory or disk.
class TUnZipper::TDeclaredSizeReader : public TEntryReader {
  public:
    TDeclaredSizeReader(std::unique_ptr<TEntryReader> inner, uint64_t declared)
        : inner_(std::move(inner)), left_(declared) {}
    int64_t Read(char* data, size_t size) override {
        // One byte past the declared size is enough to tell.
        const int64_t n = inner_->Read(data, size_t(std::min<uint64_t>(size, left_ + 1)));
        if (n > 0 && uint64_t(n) > left_) {
            longer_ = true;
            return -1;
        }
        if (n > 0) left_ -= uint64_t(n);
        return n;
    }
    int Code() const override { return longer_ ? kZipErrLongerThanDeclared : inner_->Code(); }

  private:
    std::unique_ptr<TEntryReader> inner_;
    uint64_t left_;
    bool longer_ = false;
};

// libzip 1.7 decrypts traditional encryption through a zlib call per byte, slower than the
// inflating and writing together; here libzip hands out the raw bytes, which are decrypted
// with a table and inflated with zlib. The results are libzip's: a header check failing on both
// the CRC and the time is a wrong password, the end of the data checks the CRC, then the size,
// and inflating stops quietly at the end of the input, which the CRC then finds.
class TUnZipper::TPkwareEntryReader : public TEntryReader {
  public:
    TPkwareEntryReader(ZipFilePtr file, const TEntryFormat& format, uint64_t size,
                       const std::string& password)
        : file_(std::move(file)),
          format_(format),
          size_(size),
          keys_(password),
          rawLeft_(format.compressedSize) {}
    ~TPkwareEntryReader() override {
        if (inflating_) inflateEnd(&stream_);
    }

    // 0 or the code of the failure.
    int Start(platform::PosixTime modified) {
        uint8_t header[kPkwareHeaderSize];
        const int64_t n = ReadRaw(header, sizeof header);
        if (n < 0) return code_;
        if (n != int64_t(sizeof header)) return ZIP_ER_EOF;
        keys_.Decrypt(header, sizeof header);
        const uint8_t check = header[kPkwareHeaderSize - 1];
        if (check != uint8_t(format_.crc >> 24) && check != DosTimeHighByte(modified))
            return ZIP_ER_WRONGPASSWD;
        if (format_.compressionMethod == ZIP_CM_DEFLATE) {
            if (inflateInit2(&stream_, -MAX_WBITS) != Z_OK) return ZIP_ER_ZLIB;
            inflating_ = true;
            raw_.resize(kRawBufferSize);
        }
        return 0;
    }

    int64_t Read(char* data, size_t size) override {
        if (code_ != 0) return -1;
        if (checked_) return 0;
        const int64_t n = inflating_ ? Inflate(data, size) : ReadStored(data, size);
        if (n < 0) return -1;
        if (n > 0) {
            crc_ = crc32_z(crc_, reinterpret_cast<const Bytef*>(data), size_t(n));
            done_ += uint64_t(n);
            return n;
        }
        // As libzip does, the data is handed out whole before its end is checked.
        checked_ = true;
        if (crc_ != format_.crc)
            code_ = ZIP_ER_CRC;
        else if (done_ != size_)
            code_ = ZIP_ER_INCONS;
        return code_ ? -1 : 0;
    }
    int Code() const override { return code_; }

  private:
    // Reads raw bytes, never past the entry's stored size.
    int64_t ReadRaw(uint8_t* data, size_t size) {
        const size_t wanted = size_t(std::min<uint64_t>(size, rawLeft_));
        if (wanted == 0) return 0;
        const zip_int64_t n = zip_fread(file_.get(), data, wanted);
        if (n < 0) {
            code_ = zip_error_code_zip(zip_file_get_error(file_.get()));
            return -1;
        }
        rawLeft_ -= uint64_t(n);
        // Short reads happen only at the end of the archive's data.
        if (size_t(n) < wanted) rawLeft_ = 0;
        return n;
    }

    int64_t ReadStored(char* data, size_t size) {
        uint8_t* bytes = reinterpret_cast<uint8_t*>(data);
        const int64_t n = ReadRaw(bytes, size);
        if (n > 0) keys_.Decrypt(bytes, size_t(n));
        return n;
    }

    int64_t Inflate(char* data, size_t size) {
        stream_.next_out = reinterpret_cast<Bytef*>(data);
        stream_.avail_out = uInt(std::min<size_t>(size, UINT_MAX));
        while (stream_.avail_out > 0 && !streamEnded_) {
            if (stream_.avail_in == 0 && rawLeft_ > 0) {
                const int64_t n = ReadRaw(raw_.data(), raw_.size());
                if (n < 0) return -1;
                keys_.Decrypt(raw_.data(), size_t(n));
                stream_.next_in = raw_.data();
                stream_.avail_in = uInt(n);
            }
            const int result = inflate(&stream_, Z_SYNC_FLUSH);
            if (result == Z_STREAM_END) {
                streamEnded_ = true;
            } else if (result == Z_BUF_ERROR && stream_.avail_in == 0 && rawLeft_ == 0) {
                streamEnded_ = true;
            } else if (result != Z_OK && result != Z_BUF_ERROR) {
                code_ = ZIP_ER_ZLIB;
                return -1;
            }
        }
        return int64_t(size - stream_.avail_out);
    }

    ZipFilePtr file_;
    TEntryFormat format_;
    uint64_t size_;  // uncompressed, as the directory states it
    TPkwareKeys keys_;
    uint64_t rawLeft_;
    std::vector<uint8_t> raw_;
    z_stream stream_{};
    bool inflating_ = false;
    bool streamEnded_ = false;
    uint32_t crc_ = 0;
    uint64_t done_ = 0;
    bool checked_ = false;
    int code_ = 0;
};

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
        if (mode != 0) item.UnixPermissions = mode & 0777;
        items_.push_back(std::move(item));
        formats_.push_back(
            {(stat.valid & ZIP_STAT_CRC) ? stat.crc : 0,
             (stat.valid & ZIP_STAT_COMP_SIZE) ? stat.comp_size : 0,
             (stat.valid & ZIP_STAT_COMP_METHOD) ? stat.comp_method : 0,
             (stat.valid & ZIP_STAT_ENCRYPTION_METHOD) ? stat.encryption_method : 0});
    }
    tagged_.assign(items_.size(), false);
}

TUnZipper::~TUnZipper() = default;

void TUnZipper::SetPassword(const std::string& password) {
    password_ = password;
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

char* TUnZipper::Buffer() {
    if (!buffer_) buffer_ = std::make_unique_for_overwrite<char[]>(kBufferSize);
    return buffer_.get();
}

int TUnZipper::TestItem(int index, bool rawData) {
    char* const buffer = Buffer();
    if (!rawData) {
        int code = 0;
        const std::unique_ptr<TEntryReader> entry = OpenEntry(items_.at(index), code);
        if (!entry) return code;
        TEventPump pump;
        int64_t n;
        while ((n = entry->Read(buffer, kBufferSize)) > 0) pump.Tick();
        return n < 0 ? entry->Code() : 0;
    }
    ZipFilePtr entry(zip_fopen_index(archive_.get(), items_.at(index).Index, ZIP_FL_ENCRYPTED));
    if (!entry) return ArchiveErrorCode(archive_.get());
    TEventPump pump;
    zip_int64_t n;
    while ((n = zip_fread(entry.get(), buffer, kBufferSize)) > 0) pump.Tick();
    const int code = n < 0 ? zip_error_code_zip(zip_file_get_error(entry.get())) : 0;
    // libzip checks the CRC of a stored entry even when it hands out the encrypted bytes, over
    // which it cannot match; the data was read whole by then.
    return code == ZIP_ER_CRC ? 0 : code;
}

std::unique_ptr<TUnZipper::TEntryReader> TUnZipper::OpenEntry(const TZipItem& item, int& code) {
    const TEntryFormat& format = formats_.at(size_t(item.Index));
    const bool ownDecryption =
        format.encryptionMethod == ZIP_EM_TRAD_PKWARE &&
        (format.compressionMethod == ZIP_CM_STORE || format.compressionMethod == ZIP_CM_DEFLATE);
    if (!ownDecryption) {
        // libzip 1.7 loses the memory of an entry it is asked to decrypt with a method it lacks;
        // its answer is this code.
        if (item.Encrypted && !password_.empty() &&
            !zip_encryption_method_supported(uint16_t(format.encryptionMethod), 0)) {
            code = ZIP_ER_ENCRNOTSUPP;
            return nullptr;
        }
        ZipFilePtr file(zip_fopen_index(archive_.get(), item.Index, 0));
        if (!file) {
            code = ArchiveErrorCode(archive_.get());
            return nullptr;
        }
        return std::make_unique<TDeclaredSizeReader>(
            std::make_unique<TLibzipEntryReader>(std::move(file)), item.Size);
    }
    if (password_.empty()) {
        code = ZIP_ER_NOPASSWD;
        return nullptr;
    }
    ZipFilePtr file(
        zip_fopen_index(archive_.get(), item.Index, ZIP_FL_ENCRYPTED | ZIP_FL_COMPRESSED));
    if (!file) {
        code = ArchiveErrorCode(archive_.get());
        return nullptr;
    }
    auto entry =
        std::make_unique<TPkwareEntryReader>(std::move(file), format, item.Size, password_);
    code = entry->Start(item.Modified);
    if (code != 0) return nullptr;
    return std::make_unique<TDeclaredSizeReader>(std::move(entry), item.Size);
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

    int code = 0;
    const std::unique_ptr<TEntryReader> entry = OpenEntry(item, code);
    if (!entry) return TFailure{ecZipKit, code};
    std::string tempName;
    std::FILE* out = CreateTempFileBeside(path, tempName);
    if (!out) return TFailure{ecFileCreateError, errno};
    // Our writes are large already; the stream's own buffer would only copy them.
    std::setvbuf(out, nullptr, _IONBF, 0);
    auto failure = CopyData(item, *entry, out, aborted);
    if (std::fclose(out) != 0 && !failure) failure = TFailure{ecInOutError, errno};
    if (!failure && !aborted) {
        // A program stored with its permission to run keeps it.
        if (item.UnixPermissions && (*item.UnixPermissions & 0111))
            platform::AddExecutePermission(tempName, *item.UnixPermissions);
        SetFileDateTime(tempName, PosixTimeToDateTime(item.Modified));
        if (item.ReadOnly) SetFileReadOnly(tempName, true);
        if (std::rename(tempName.c_str(), path.c_str()) != 0)
            failure = TFailure{ecFileCreateError, errno};
    }
    if (failure || aborted) std::remove(tempName.c_str());
    return failure;
}

std::optional<TUnZipper::TFailure> TUnZipper::CopyData(const TZipItem& item, TEntryReader& entry,
                                                       std::FILE* out, bool& aborted) {
    char* const buffer = Buffer();
    uint64_t done = 0;
    int lastPercent = -1;
    TEventPump pump;
    for (;;) {
        pump.Tick();
        const int64_t n = entry.Read(buffer, kBufferSize);
        if (n < 0) return TFailure{ecZipKit, entry.Code()};
        if (n == 0) return std::nullopt;
        if (std::fwrite(buffer, 1, size_t(n), out) != size_t(n))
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

bool IsPKZipFile(const std::string& fileName) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(fileName.c_str(), "rb"),
                                                         &std::fclose);
    if (!file) throw EInOutError("Cannot open file \"" + fileName + "\". " + std::strerror(errno));
    char signature[2];
    if (std::fread(signature, 1, sizeof signature, file.get()) != sizeof signature)
        throw EInOutError("Read beyond end of file");
    return signature[0] == 'P' && signature[1] == 'K';
}
