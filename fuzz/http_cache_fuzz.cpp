// Feeds the HTTP cache records: the input is the entry file of an address, looked up as the
// download service looks it up. Then its first three lines serve as ETag, Last-Modified and
// Content-Type and the rest as the body of a new entry, which must read back exactly as stored.
#include <filesystem>
#include <string>

#include "FuzzSupport.h"
#include "HttpCache.h"

namespace {

const std::string kUrl = "http://127.0.0.1/updates/update.zip";

std::string ReadBody(THttpCacheEntry& entry) {
    std::string body;
    char buffer[4096];
    while (size_t n = entry.Read(buffer, sizeof buffer)) body.append(buffer, n);
    return body;
}

std::string TakeLine(std::string& text) {
    const size_t end = text.find('\n');
    std::string line = text.substr(0, end);
    text.erase(0, end == std::string::npos ? text.size() : end + 1);
    return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const THttpCache cache(FuzzFolder() + "cache/");
    std::string input(reinterpret_cast<const char*>(data), size);
    const std::string entryFile = cache.EntryFileName(kUrl);
    std::filesystem::create_directories(FuzzFolder() + "cache/");
    WriteFuzzFile("cache/" + entryFile.substr(entryFile.rfind('/') + 1), data, size);
    if (auto entry = cache.Lookup(kUrl)) {
        FuzzCheck(entry->Meta().Url == kUrl, "an entry is served for its own address");
        FuzzCheck(int64_t(ReadBody(*entry).size()) == entry->Meta().Length,
                  "a served body has its recorded length");
    }

    THttpCacheMeta meta;
    meta.Url = kUrl;
    meta.ETag = TakeLine(input);
    meta.LastModified = TakeLine(input);
    meta.ContentType = TakeLine(input);
    if (auto writer = cache.BeginStore(meta)) {
        FuzzCheck(writer->Write(input.data(), input.size()), "a small body is written");
        FuzzCheck(writer->Commit(), "a whole body is stored");
        auto stored = cache.Lookup(kUrl);
        FuzzCheck(stored != nullptr, "a stored entry is found");
        const THttpCacheMeta& read = stored->Meta();
        FuzzCheck(read.ETag == meta.ETag && read.LastModified == meta.LastModified &&
                      read.ContentType == meta.ContentType,
                  "an entry keeps its validators and type");
        FuzzCheck(ReadBody(*stored) == input, "an entry keeps its body");
    }
    EmptyFuzzFolder();
    return 0;
}
