// The per-user HTTP cache of the system download service. One file per URL holds the entry's
// metadata (URL, validators, type, length) followed by its body, so that one rename publishes
// both together: another process sees the old entry or the new one, never a mix. An entry whose
// body does not have its recorded length is never served. The folder may lie where others write
// (the update folder): only the user's own folder and plain files are used, never through a link.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

// What the server said about a body.
struct THttpCacheMeta {
    std::string Url;
    std::string ETag;
    std::string LastModified;
    std::string ContentType;
    // Body bytes; -1 while unknown (a body without Content-Length being stored).
    int64_t Length = -1;
};

// A stored body, open for reading. The entry file stays open, so a replacement of the entry by
// another process does not change what is read.
class THttpCacheEntry {
  public:
    // Takes the open file, read up to its body.
    THttpCacheEntry(std::string fileName, THttpCacheMeta meta, std::FILE* body);
    const THttpCacheMeta& Meta() const { return meta_; }
    // The entry's file.
    const std::string& FileName() const { return fileName_; }
    // Reads up to size bytes of the body; 0 at its end or on a read error.
    size_t Read(char* buffer, size_t size);

  private:
    std::string fileName_;
    THttpCacheMeta meta_;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> body_;
};

class THttpCache;

// A body being stored: a temporary file in the cache folder that Commit renames into place.
// Dropped without trace when destroyed uncommitted. The cache must outlive it.
class THttpCacheWriter {
  public:
    THttpCacheWriter(const THttpCache& cache, const std::string& entryName, THttpCacheMeta meta);
    ~THttpCacheWriter();
    THttpCacheWriter(const THttpCacheWriter&) = delete;
    THttpCacheWriter& operator=(const THttpCacheWriter&) = delete;

    // False when the temporary file could not be made.
    bool IsOpen() const { return out_ != nullptr; }
    // Appends body bytes. False once the body has failed to write or grown past the limit; the
    // entry is then abandoned and later calls do nothing.
    bool Write(const char* data, size_t size);
    // Publishes the entry; false when the body was abandoned, differs from a length announced at
    // the start, or cannot be put in place.
    bool Commit();

  private:
    void Abandon();

    const THttpCache& cache_;
    std::string tempName_;
    std::string entryName_;
    THttpCacheMeta meta_;
    int64_t written_ = 0;
    long lengthFieldAt_ = 0;
    std::FILE* out_ = nullptr;
    bool abandoned_ = false;
};

class THttpCache {
  public:
    // Bodies above this size are not stored: they would double the cost of a large download and
    // are not fetched again often enough to pay for it.
    static constexpr int64_t kDefaultMaxBodyBytes = int64_t(64) << 20;
    // Beyond this total the least recently used entries are removed when a new one is stored.
    static constexpr int64_t kDefaultMaxTotalBytes = int64_t(512) << 20;

    explicit THttpCache(std::string folder, int64_t maxBodyBytes = kDefaultMaxBodyBytes,
                        int64_t maxTotalBytes = kDefaultMaxTotalBytes);
    // The user's cache folder + "/qlUpdate/http/".
    static std::string DefaultFolder();

    // The entry for url, or null when there is none or it is damaged (a damaged entry, and
    // anything but the user's own plain file under its name, is removed). A hit counts as a use
    // for the least-recently-used order.
    std::unique_ptr<THttpCacheEntry> Lookup(const std::string& url) const;
    // Starts storing a body, or null when it is not worth storing: no validator (neither ETag
    // nor Last-Modified), an announced length above the limit, a field with a line break, or a
    // folder that cannot be made or is not the user's own.
    std::unique_ptr<THttpCacheWriter> BeginStore(const THttpCacheMeta& meta) const;
    void Remove(const std::string& url) const;
    // The entry file for url (whether it exists or not).
    std::string EntryFileName(const std::string& url) const;

  private:
    friend class THttpCacheWriter;
    // Whether the folder is the user's own (a planted link in its place is removed); with create,
    // a missing one is made.
    bool UsableFolder(bool create) const;
    // Removes leftovers of interrupted stores and, beyond the total budget, the least recently
    // used entries other than keep.
    void Prune(const std::string& keep) const;

    std::string folder_;
    int64_t maxBodyBytes_;
    int64_t maxTotalBytes_;
};

// A name part that no other process, thread or call uses: process id, a counter and random bits.
std::string UniqueTempSuffix();
