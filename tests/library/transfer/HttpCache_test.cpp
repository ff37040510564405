// The per-user HTTP cache: entries round-trip, what is not stored, damaged entries, and readers
// and writers in several processes at once.
#include "HttpCache.h"

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "TempDir.h"

namespace {

// Serves purely as a key: the tests store and look up entries and make no request.
const std::string kUrl = "http://127.0.0.1:8080/site/update.zip";

// The date and content type are fixed, so entries differ only in what a test passes. A length of
// -1 means that it is not known beforehand.
THttpCacheMeta Meta(const std::string& url, const std::string& etag, int64_t length) {
    return {url, etag, "Tue, 15 Dec 2026 10:00:00 GMT", "application/zip", length};
}

// Stores body under url in one piece; true when the entry was published.
bool Store(const THttpCache& cache, const std::string& url, const std::string& body,
           const std::string& etag = "\"v1\"") {
    // A refused store yields no writer, and a failed write skips the commit. In both cases nothing
    // is published and the result is false.
    auto writer = cache.BeginStore(Meta(url, etag, int64_t(body.size())));
    return writer && writer->Write(body.data(), body.size()) && writer->Commit();
}

// Reads until a zero count marks the end, so an entry can be read through this way once.
std::string ReadBody(THttpCacheEntry& entry) {
    std::string body;
    char buffer[7];  // small on purpose: the body comes in many pieces
    while (size_t n = entry.Read(buffer, sizeof buffer)) body.append(buffer, n);
    return body;
}

size_t FilesIn(const std::string& folder) {
    size_t count = 0;
    for ([[maybe_unused]] const auto& item : std::filesystem::directory_iterator(folder)) ++count;
    return count;
}

TEST(HttpCache, StoredEntryComesBackWithItsMetadataAndBody) {
    TempDir dir;
    // The subfolder does not exist yet, so storing has to create it.
    const THttpCache cache(dir.Path() + "http");
    const char raw[] = "PK\x03\x04 binary \0 body\r\n";
    // The size is given because the text holds a zero byte, at which a plain conversion would
    // stop. Of the 21 bytes in the array the last is the terminator, which leaves the 20 expected
    // as Length below.
    const std::string body(raw, sizeof raw - 1);
    ASSERT_TRUE(Store(cache, kUrl, body));

    auto entry = cache.Lookup(kUrl);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->Meta().Url, kUrl);
    EXPECT_EQ(entry->Meta().ETag, "\"v1\"");
    EXPECT_EQ(entry->Meta().LastModified, "Tue, 15 Dec 2026 10:00:00 GMT");
    EXPECT_EQ(entry->Meta().ContentType, "application/zip");
    EXPECT_EQ(entry->Meta().Length, 20);
    EXPECT_EQ(ReadBody(*entry), body);
    EXPECT_EQ(entry->FileName(), cache.EntryFileName(kUrl));
    // The query is part of the key, so the same path with another query is a different entry.
    EXPECT_FALSE(cache.Lookup(kUrl + "?other"));
}

TEST(HttpCache, BodyOfUnknownLengthIsStoredWithTheLengthWritten) {
    TempDir dir;
    const THttpCache cache(dir.Path());
    auto writer = cache.BeginStore(Meta(kUrl, "\"a\"", -1));
    ASSERT_TRUE(writer);
    // Writing nothing succeeds and does not end the body; the three calls add up to 3 + 0 + 2 = 5
    // bytes.
    ASSERT_TRUE(writer->Write("abc", 3) && writer->Write("", 0) && writer->Write("de", 2));
    ASSERT_TRUE(writer->Commit());
    auto entry = cache.Lookup(kUrl);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->Meta().Length, 5);
    EXPECT_EQ(ReadBody(*entry), "abcde");
}

TEST(HttpCache, WhatIsNotStored) {
    TempDir dir;
    // The second argument limits a single entry to 10 bytes.
    const THttpCache cache(dir.Path(), 10);
    // No validator: the copy could never be revalidated.
    EXPECT_FALSE(cache.BeginStore({kUrl, "", "", "text/plain", 3}));
    // Announced above the limit.
    EXPECT_FALSE(cache.BeginStore(Meta(kUrl, "\"a\"", 11)));
    // A line break would forge header lines.
    EXPECT_FALSE(cache.BeginStore(Meta(kUrl, "\"a\"\nLength: 1", 3)));

    // Grows past the limit without an announced length.
    auto growing = cache.BeginStore(Meta(kUrl, "\"a\"", -1));
    ASSERT_TRUE(growing);
    EXPECT_TRUE(growing->Write("0123456789", 10));
    // Ten bytes just fit and the eleventh is refused. After that the writer cannot be committed,
    // so the first ten bytes are not published as if they were the whole body.
    EXPECT_FALSE(growing->Write("x", 1));
    EXPECT_FALSE(growing->Commit());

    // Shorter than announced (a transfer that broke off).
    auto shorter = cache.BeginStore(Meta(kUrl, "\"a\"", 5));
    ASSERT_TRUE(shorter);
    EXPECT_TRUE(shorter->Write("abc", 3));
    EXPECT_FALSE(shorter->Commit());

    // Abandoned by its owner.
    auto dropped = cache.BeginStore(Meta(kUrl, "\"a\"", 3));
    ASSERT_TRUE(dropped);
    EXPECT_TRUE(dropped->Write("abc", 3));
    // Destroying a writer without a commit discards what it has written, even though all 3
    // announced bytes had arrived.
    dropped.reset();

    EXPECT_FALSE(cache.Lookup(kUrl));
    // The writers growing and shorter are still alive here, so their failed commits must have
    // removed their temporary files already.
    EXPECT_EQ(FilesIn(dir.Path()), 0u) << "no temporary file is left";
}

TEST(HttpCache, EntryWhoseBodyDiffersFromItsLengthIsNeverServedAndIsRemoved) {
    struct Damage {
        const char* what;
        void (*apply)(const std::string& file);
    };
    // Each function changes the stored file behind the cache's back. The first two alter the size
    // by a single byte, the smallest difference a length check has to notice.
    const Damage damages[] = {
        {"cut short",
         [](const std::string& f) {
             std::filesystem::resize_file(f, std::filesystem::file_size(f) - 1);
         }},
        {"grown",
         [](const std::string& f) { std::ofstream(f, std::ios::app | std::ios::binary) << "x"; }},
        {"empty", [](const std::string& f) { std::ofstream(f, std::ios::trunc); }},
        {"not ours",
         [](const std::string& f) { std::ofstream(f, std::ios::trunc) << "<html>\n\n"; }},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.what);
        TempDir dir;
        const THttpCache cache(dir.Path());
        ASSERT_TRUE(Store(cache, kUrl, "0123456789"));
        damage.apply(cache.EntryFileName(kUrl));
        // The lookup itself deletes the damaged file, so the check for the file has to come after
        // it.
        EXPECT_FALSE(cache.Lookup(kUrl));
        EXPECT_FALSE(std::filesystem::exists(cache.EntryFileName(kUrl)));
    }
}

TEST(HttpCache, OpenEntryKeepsItsBodyWhenTheEntryIsReplaced) {
    TempDir dir;
    const THttpCache cache(dir.Path());
    ASSERT_TRUE(Store(cache, kUrl, std::string(1000, 'o')));
    auto old = cache.Lookup(kUrl);
    ASSERT_TRUE(old);
    ASSERT_TRUE(Store(cache, kUrl, std::string(500, 'n'), "\"v2\""));
    // Read only after the replacement, when the path already leads to the new version. The two
    // bodies differ in length and letter, so a mix of them would show.
    EXPECT_EQ(ReadBody(*old), std::string(1000, 'o'));
    auto fresh = cache.Lookup(kUrl);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->Meta().ETag, "\"v2\"");
    EXPECT_EQ(ReadBody(*fresh), std::string(500, 'n'));
}

TEST(HttpCache, LeastRecentlyUsedEntriesMakeRoomBeyondTheTotalBudget) {
    TempDir dir;
    // The limits are 1 MiB for one entry and 2500 bytes in total: two bodies of 1000 bytes fit, a
    // third would bring them to 3000.
    const THttpCache cache(dir.Path(), 1 << 20, 2500);
    const std::string body(1000, 'b');
    ASSERT_TRUE(Store(cache, kUrl + "1", body));
    ASSERT_TRUE(Store(cache, kUrl + "2", body));
    // Order by use, not by the clock's resolution.
    const auto past = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
    // Entry 1 is dated 61 minutes back and entry 2 an hour, so by these times entry 1 would go
    // first. The lookup that follows reverses the order, and entry 2 is dropped instead.
    std::filesystem::last_write_time(cache.EntryFileName(kUrl + "1"),
                                     past - std::chrono::minutes(1));
    std::filesystem::last_write_time(cache.EntryFileName(kUrl + "2"), past);
    ASSERT_TRUE(cache.Lookup(kUrl + "1"));  // now the most recently used
    ASSERT_TRUE(Store(cache, kUrl + "3", body));

    EXPECT_TRUE(cache.Lookup(kUrl + "1"));
    EXPECT_FALSE(cache.Lookup(kUrl + "2"));
    EXPECT_TRUE(cache.Lookup(kUrl + "3"));
}

// Writers in other processes replace the entry again and again while this one reads it: every
// read gives one whole version, never a mix and never a body of the wrong length.
TEST(HttpCache, ReadersAndWritersInSeveralProcessesSeeWholeEntries) {
    TempDir dir;
    const THttpCache cache(dir.Path());
    // Each version has its own letter and length, so a mixed or cut body equals none of them.
    const std::string versions[] = {std::string(70000, 'a'), std::string(3000, 'b'),
                                    std::string(150000, 'c')};
    // Stored before the writers start, so that the reader can find an entry from its first round
    // on.
    ASSERT_TRUE(Store(cache, kUrl, versions[0]));
    std::vector<pid_t> writers;
    for (int w = 0; w < 2; ++w) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The offset w makes the two writers store different versions in the same round. The
            // child then leaves through _exit, which runs no destructors: dir would otherwise
            // delete the shared folder while the others still use it.
            for (int i = 0; i < 300; ++i) Store(cache, kUrl, versions[(i + w) % 3], "\"x\"");
            ::_exit(0);
        }
        writers.push_back(pid);
    }
    int reads = 0;
    for (int i = 0; i < 300; ++i) {
        if (auto entry = cache.Lookup(kUrl)) {
            const std::string body = ReadBody(*entry);
            EXPECT_TRUE(body == versions[0] || body == versions[1] || body == versions[2])
                << "read " << body.size() << " bytes";
            ++reads;
        }
    }
    // The writers must have ended before the files are counted, since a running one may still have
    // a temporary file in the folder.
    for (pid_t pid : writers) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // A lookup that finds nothing is tolerated, but fewer than 50 of the 300 may do so.
    EXPECT_GT(reads, 250) << "an entry being replaced is still found";
    EXPECT_EQ(FilesIn(dir.Path()), 1u) << "only the entry remains";
}

}  // namespace
