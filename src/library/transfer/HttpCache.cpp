#include "HttpCache.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <random>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "FileSystem.h"
#include "SystemFacts.h"
#include "UserCache.h"
#include "uFileLib.h"

namespace fs = std::filesystem;

namespace {
constexpr const char* kMagic = "qlUpdate-http-cache 1";
constexpr const char* kEntryExtension = ".entry";
constexpr const char* kTempExtension = ".tmp";
// The length is written last, into a field of fixed width reserved in the header.
constexpr int kLengthWidth = 20;
// A header longer than this is not one of ours.
constexpr size_t kMaxHeaderBytes = 64 * 1024;
// A store older than this that is still a temporary file was interrupted.
constexpr auto kStaleTempAge = std::chrono::hours(24);

// FNV-1a: spreads URLs over file names; the entry keeps its URL, so a collision is a miss.
std::string UrlKey(const std::string& url) {
    uint64_t hash = 1469598103934665603ull;
    for (unsigned char c : url) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    // Sixteen hex digits padded with zeros, so 0xab gives 00000000000000ab and no character of the
    // URL reaches the file name.
    return fmt::format("{:016x}", hash);
}

// The header holds one field per line, so a value with a line break would be read back as two
// lines.
bool HasLineBreak(const std::string& text) {
    return text.find_first_of("\r\n") != std::string::npos;
}

// Reads one line without its line break into line; false at the end of the file or once the
// budget of bytes is spent.
bool ReadLine(std::FILE* in, std::string& line, size_t& budget) {
    line.clear();
    for (int c; (c = std::getc(in)) != EOF;) {
        if (budget == 0) return false;
        --budget;
        if (c == '\n') return true;
        line += char(c);
    }
    return false;
}

// Reads the header lines up to the empty line; false when it is not a header of ours.
bool ReadHeader(std::FILE* in, THttpCacheMeta& meta) {
    std::string line;
    size_t budget = kMaxHeaderBytes;
    if (!ReadLine(in, line, budget) || line != kMagic) return false;
    bool haveLength = false;
    while (ReadLine(in, line, budget)) {
        if (line.empty()) return haveLength;
        const size_t colon = line.find(": ");
        if (colon == std::string::npos) return false;
        const std::string name = line.substr(0, colon);
        const std::string value = line.substr(colon + 2);
        if (name == "URL")
            meta.Url = value;
        else if (name == "ETag")
            meta.ETag = value;
        else if (name == "Last-Modified")
            meta.LastModified = value;
        else if (name == "Content-Type")
            meta.ContentType = value;
        else if (name == "Length") {
            try {
                size_t used = 0;
                meta.Length = std::stoll(value, &used);
                haveLength = used == value.size() && meta.Length >= 0;
            } catch (const std::exception&) {
                return false;
            }
        }
    }
    return false;
}
}  // namespace

std::string UniqueTempSuffix() {
    static std::atomic<uint64_t> counter{0};
    thread_local std::mt19937_64 bits(std::random_device{}());
    return fmt::format("{}-{}-{:08x}", platform::CurrentProcessId(), ++counter, uint32_t(bits()));
}

THttpCacheEntry::THttpCacheEntry(std::string fileName, THttpCacheMeta meta, std::FILE* body)
    : fileName_(std::move(fileName)), meta_(std::move(meta)), body_(body, &std::fclose) {}

size_t THttpCacheEntry::Read(char* buffer, size_t size) {
    return std::fread(buffer, 1, size, body_.get());
}

THttpCacheWriter::THttpCacheWriter(const THttpCache& cache, const std::string& entryName,
                                   THttpCacheMeta meta)
    : cache_(cache),
      tempName_(entryName + "." + UniqueTempSuffix() + kTempExtension),
      entryName_(entryName),
      meta_(std::move(meta)) {
    out_ = platform::OpenOwnFile(tempName_, platform::OwnFileMode::Create);
    if (!out_) {
        // The name is not ours to remove.
        tempName_.clear();
        abandoned_ = true;
        return;
    }
    std::string header = std::string(kMagic) + "\nURL: " + meta_.Url + "\n";
    if (!meta_.ETag.empty()) header += "ETag: " + meta_.ETag + "\n";
    if (!meta_.LastModified.empty()) header += "Last-Modified: " + meta_.LastModified + "\n";
    if (!meta_.ContentType.empty()) header += "Content-Type: " + meta_.ContentType + "\n";
    header += "Length: ";
    lengthFieldAt_ = long(header.size());
    header += std::string(kLengthWidth, ' ') + "\n\n";
    if (std::fwrite(header.data(), 1, header.size(), out_) != header.size()) Abandon();
}

THttpCacheWriter::~THttpCacheWriter() {
    Abandon();
}

void THttpCacheWriter::Abandon() {
    if (out_) std::fclose(out_);
    out_ = nullptr;
    if (!tempName_.empty()) {
        std::error_code ignored;
        fs::remove(tempName_, ignored);
        tempName_.clear();
    }
    abandoned_ = true;
}

bool THttpCacheWriter::Write(const char* data, size_t size) {
    if (abandoned_) return false;
    written_ += int64_t(size);
    if (written_ > cache_.maxBodyBytes_ || std::fwrite(data, 1, size, out_) != size) {
        Abandon();
        return false;
    }
    return true;
}

bool THttpCacheWriter::Commit() {
    if (abandoned_ || (meta_.Length >= 0 && meta_.Length != written_)) {
        Abandon();
        return false;
    }
    const std::string length = fmt::format("{:0{}}", written_, kLengthWidth);
    const bool whole = std::fseek(out_, lengthFieldAt_, SEEK_SET) == 0 &&
                       std::fwrite(length.data(), 1, length.size(), out_) == length.size();
    const bool closed = std::fclose(out_) == 0;
    out_ = nullptr;
    if (!whole || !closed) {
        Abandon();
        return false;
    }
    if (!platform::ReplaceDurably(tempName_, entryName_)) {
        Abandon();
        return false;
    }
    tempName_.clear();
    abandoned_ = true;
    cache_.Prune(entryName_);
    return true;
}

THttpCache::THttpCache(std::string folder, int64_t maxBodyBytes, int64_t maxTotalBytes)
    : folder_(std::move(folder)), maxBodyBytes_(maxBodyBytes), maxTotalBytes_(maxTotalBytes) {
    // EntryFileName simply appends to the folder, so "cache" must become "cache/".
    if (!folder_.empty() && folder_.back() != '/') folder_ += '/';
}

std::string THttpCache::DefaultFolder() {
    return platform::UserCacheFolder() + "/qlUpdate/http/";
}

std::string THttpCache::EntryFileName(const std::string& url) const {
    return folder_ + UrlKey(url) + kEntryExtension;
}

bool THttpCache::UsableFolder(bool create) const {
    const std::string folder = folder_.size() > 1 ? folder_.substr(0, folder_.size() - 1) : folder_;
    if (const std::string reason = platform::ForeignFolderReason(folder); !reason.empty()) {
        DropForeignEntry(folder, reason);
        if (!platform::ForeignFolderReason(folder).empty()) return false;
    }
    if (platform::DirectoryExists(folder)) return true;
    return create && platform::CreateDirectories(folder) &&
           platform::ForeignFolderReason(folder).empty();
}

std::unique_ptr<THttpCacheEntry> THttpCache::Lookup(const std::string& url) const {
    if (!UsableFolder(false)) return nullptr;
    const std::string fileName = EntryFileName(url);
    std::string refusal;
    std::FILE* const opened =
        platform::OpenOwnFile(fileName, platform::OwnFileMode::Read, &refusal);
    if (!opened) {
        if (errno == EPERM) DropForeignEntry(fileName, refusal);
        return nullptr;
    }
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(opened, &std::fclose);
    THttpCacheMeta meta;
    const bool sound = ReadHeader(in.get(), meta);
    if (sound && meta.Url != url) return nullptr;  // another URL with the same key
    // Sizes come from the open file, not the name, which another process may have replaced.
    const long bodyAt = std::ftell(in.get());
    const int64_t end = platform::OpenFileSize(in.get());
    if (!sound || bodyAt < 0 || end - bodyAt != meta.Length) {
        Remove(url);
        return nullptr;
    }
    platform::TouchOpenFile(in.get());
    return std::make_unique<THttpCacheEntry>(fileName, std::move(meta), in.release());
}

std::unique_ptr<THttpCacheWriter> THttpCache::BeginStore(const THttpCacheMeta& meta) const {
    if (meta.ETag.empty() && meta.LastModified.empty()) return nullptr;
    if (meta.Length > maxBodyBytes_) return nullptr;
    for (const std::string* field : {&meta.Url, &meta.ETag, &meta.LastModified, &meta.ContentType})
        if (HasLineBreak(*field)) return nullptr;
    if (!UsableFolder(true)) return nullptr;
    auto writer = std::make_unique<THttpCacheWriter>(*this, EntryFileName(meta.Url), meta);
    if (!writer->IsOpen()) return nullptr;
    return writer;
}

void THttpCache::Remove(const std::string& url) const {
    std::error_code ignored;
    fs::remove(EntryFileName(url), ignored);
}

void THttpCache::Prune(const std::string& keep) const {
    struct Stored {
        fs::path path;
        fs::file_time_type used;
        int64_t size;
    };
    std::vector<Stored> entries;
    int64_t total = 0;
    const auto now = fs::file_time_type::clock::now();
    std::error_code error;
    for (const auto& item : fs::directory_iterator(folder_, error)) {
        const std::string extension = item.path().extension().string();
        if (extension != kTempExtension && extension != kEntryExtension) continue;
        if (!ClearForeignEntry(item.path().string())) continue;
        std::error_code itemError;
        const auto used = item.last_write_time(itemError);
        const auto size = item.file_size(itemError);
        if (itemError) continue;  // gone meanwhile
        if (extension == kTempExtension && now - used > kStaleTempAge) {
            fs::remove(item.path(), itemError);
        } else if (extension == kEntryExtension) {
            total += int64_t(size);
            if (item.path() != keep) entries.push_back({item.path(), used, int64_t(size)});
        }
    }
    std::sort(entries.begin(), entries.end(),
              [](const Stored& a, const Stored& b) { return a.used < b.used; });
    for (const Stored& entry : entries) {
        if (total <= maxTotalBytes_) break;
        std::error_code removeError;
        if (fs::remove(entry.path, removeError)) total -= entry.size;
    }
}
