// Resumed HTTP downloads: a download that breaks off keeps its bytes under the hidden part name,
// and the next one asks nginx only for the rest; every answer that does not continue those bytes
// ends with the whole file instead.
#include <curl/curl.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "FaultHttpServer.h"
#include "PeerServers.h"
#include "Recorders.h"
#include "TempDir.h"
#include "TestData.h"
#include "uFileLib.h"
#include "uHTTP.h"
#include "uStrLib.h"

namespace {

// 2 << 20 is 2097152 bytes, so the half that the tests keep or cut at is 1048576.
constexpr size_t kPackageBytes = 2 << 20;
// The name the downloader gives an unfinished pkg.zip. Its validator lies beside it, under this
// name plus ".validator".
const std::string kPart = ".pkg.zip.partial";

// The ETag nginx gives a file, read from the head of a HEAD reply.
std::string ETagOf(const std::string& url) {
    std::string head;
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &head);
    // The unary plus turns the lambda into a plain function pointer, which the variadic
    // curl_easy_setopt needs. A return value other than size * count would make curl fail the
    // transfer.
    curl_easy_setopt(
        curl, CURLOPT_HEADERFUNCTION, +[](char* data, size_t size, size_t count, void* out) {
            static_cast<std::string*>(out)->append(data, size * count);
            return size * count;
        });
    curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    // The value starts 6 characters after the match and ends before the line break, so its quotes
    // stay part of it, as If-Range needs them. Without an ETag line the result is "".
    const size_t at = head.find("ETag: ");
    return at == std::string::npos ? "" : head.substr(at + 6, head.find("\r\n", at) - at - 6);
}

// One site and one nginx serve the whole suite, while the target folder, the log and the TCorHTTP
// are new for each test. nginx's access log runs on across the tests, so a test looks only at what
// was added after logBefore_.
class HTTPResume : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        site_ = new TempDir;
        site_->Write("pkg.zip", Package());
        nginx_ = new NginxSite(site_->Path());
    }
    static void TearDownTestSuite() {
        // nginx goes first because it serves files out of site_.
        delete nginx_;
        delete site_;
    }
    void SetUp() override {
        ASSERT_TRUE(nginx_->Ready());
        http.bQuiet = true;
        http.bResumable = true;
    }

    // The tests call this again to compare with the file written at suite start, so it has to give
    // the same bytes at each call.
    static std::string Package() { return RandomBytes(kPackageBytes, 11); }
    static std::string NginxHost() { return "127.0.0.1:" + std::to_string(nginx_->Port()); }
    // The 200 head nginx would give the package, with validator as its ETag.
    static std::string HeadOf(const std::string& validator) {
        // The length is that of the whole package even when a test sends fewer bytes after it;
        // that gap is what makes the download a broken one.
        return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kPackageBytes) +
               "\r\nETag: " + validator + "\r\n\r\n";
    }
    // The access log lines of the package since the test began.
    std::string PackageRequests() const { return nginx_->AccessLog().substr(logBefore_.size()); }
    // Lays down by hand what a broken download leaves: the bytes, and the validator on a line of
    // its own.
    void KeepPart(const std::string& bytes, const std::string& validator) {
        target.Write(kPart, bytes);
        target.Write(kPart + ".validator", validator + "\n");
    }

    static TempDir* site_;
    static NginxSite* nginx_;
    // Taken when the fixture is built, which is after SetUpTestSuite, so nginx_ is set. A test
    // that asks nginx for an ETag takes it again, since that HEAD request is logged too.
    std::string logBefore_ = nginx_->AccessLog();
    TempDir appData;
    ScopedEnv env{"APPDATA", appData.Path()};
    RecordingLogger log;
    TempDir target;
    TCorHTTP http;
};
TempDir* HTTPResume::site_ = nullptr;
NginxSite* HTTPResume::nginx_ = nullptr;

TEST_F(HTTPResume, ADownloadCutAtHalfByTheServerKeepsItsBytesAndNginxSendsOnlyTheRest) {
    const std::string package = Package();
    // The cutting server announces nginx's own ETag. With another one If-Range would fail later,
    // and nginx would answer 200 with the whole file instead of 206.
    FaultHttpServer cutting(
        Answer(HeadOf(ETagOf(nginx_->Url("/pkg.zip"))) + package.substr(0, kPackageBytes / 2)));
    logBefore_ = nginx_->AccessLog();
    http.Host = cutting.Host();
    EXPECT_FALSE(http.DownLoad("pkg.zip", target.Path()));
    EXPECT_FALSE(FileExists(target.File("pkg.zip")));
    const std::string kept = TempDir::Read(target.File(kPart));
    ASSERT_EQ(kept.size(), kPackageBytes / 2);

    http.Host = NginxHost();
    ASSERT_TRUE(http.DownLoad("pkg.zip", target.Path())) << http.sLastErrorMsg;
    EXPECT_TRUE(TempDir::Read(target.File("pkg.zip")) == package);
    // A single line with 1048576 bytes: the second half was sent and nothing was asked for twice.
    EXPECT_EQ(PackageRequests(), "GET /pkg.zip 206 " + std::to_string(kPackageBytes / 2) + "\n");
    // Both the part file and its validator have to be gone once the file stands under its own
    // name.
    EXPECT_EQ(FolderEntries(target.Path()), std::vector<std::string>{"pkg.zip"});
}

// On a line of a megabyte a second the rest of a resumed download arrives at that rate, and so
// does the rate the object reports: the bytes kept before are progress, not bytes of this run.
TEST_F(HTTPResume, TheRateOfAResumedDownloadCountsOnlyTheBytesItReceived) {
    NginxSite slow(site_->Path(), "limit_rate 1m;");
    ASSERT_TRUE(slow.Ready());
    const std::string package = Package();
    // 524288 bytes are left to fetch, about half a second at this rate, and 1572864 count as kept.
    const size_t rest = 512 << 10;
    KeepPart(package.substr(0, kPackageBytes - rest), ETagOf(slow.Url("/pkg.zip")));
    http.Host = "127.0.0.1:" + std::to_string(slow.Port());
    ASSERT_TRUE(http.DownLoad("pkg.zip", target.Path())) << http.sLastErrorMsg;
    EXPECT_TRUE(TempDir::Read(target.File("pkg.zip")) == package);
    EXPECT_EQ(http.nResumedBytes, int64_t(kPackageBytes - rest));
    EXPECT_EQ(http.nWorkBytes, int64_t(kPackageBytes));
    // Counting the kept bytes would make it about four megabytes a second.
    EXPECT_GT(http.nWorkBytesRate(), 300 << 10);
    EXPECT_LT(http.nWorkBytesRate(), 1300 << 10);
}

TEST_F(HTTPResume, AnAnswerThatDoesNotContinueTheKeptBytesGivesTheWholeFile) {
    const std::string package = Package();
    const std::string half = package.substr(0, kPackageBytes / 2);
    struct Case {
        std::string what;
        std::string kept;
        std::string validator;
        std::string logged;  // nginx's access log of the download; "" when another server answers
    };
    const std::string nginxTag = ETagOf(nginx_->Url("/pkg.zip"));
    // The validator "0-old" matches nothing, so nginx sends 200 and the full length. With four
    // bytes too many the range starts at 2097156, past the end, hence 416; the size of that reply
    // and the lines after it are left open. The 'x' bytes differ from the package, so keeping them
    // would show in the comparison.
    const std::vector<Case> cases = {
        {"the file changed since (If-Range fails)", half, "\"0-old\"",
         "GET /pkg.zip 200 " + std::to_string(kPackageBytes) + "\n"},
        {"more bytes kept than the file has (416)", package + "tail", nginxTag,
         "GET /pkg.zip 416 "},
        {"a server that ignores ranges", std::string(half.size(), 'x'), nginxTag, ""},
    };
    FaultHttpServer ignoringRanges(Answer(HeadOf(nginxTag) + package));
    for (const Case& c : cases) {
        logBefore_ = nginx_->AccessLog();
        // A finished download removes both files, so each case lays them down anew.
        KeepPart(c.kept, c.validator);
        http.Host = c.logged.empty() ? ignoringRanges.Host() : NginxHost();
        ASSERT_TRUE(http.DownLoad("pkg.zip", target.Path())) << c.what << http.sLastErrorMsg;
        EXPECT_TRUE(TempDir::Read(target.File("pkg.zip")) == package) << c.what;
        // For the case with logged "" this holds for whatever nginx logged; its request is checked
        // after the loop instead.
        EXPECT_TRUE(PackageRequests().starts_with(c.logged)) << c.what << PackageRequests();
        EXPECT_EQ(FolderEntries(target.Path()), std::vector<std::string>{"pkg.zip"}) << c.what;
        std::filesystem::remove(target.File("pkg.zip"));
    }
    const std::vector<std::string> requests = ignoringRanges.Requests();
    // One request is enough: the 200 reply to the range request already carries the whole file.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NE(requests[0].find("Range: bytes=" + std::to_string(half.size()) + "-"),
              std::string::npos);
    EXPECT_NE(requests[0].find("If-Range: " + nginxTag), std::string::npos);
}

TEST_F(HTTPResume, KeptBytesWithoutAValidatorOrUnderAPlantedLinkAreNeverContinued) {
    const std::string package = Package();
    target.Write(kPart, package.substr(0, 1000));
    TempDir elsewhere;
    const std::string victim = elsewhere.Write("victim", "untouched");

    // The first pass finds 1000 bytes without a validator, the second a symbolic link under the
    // part name.
    for (const bool planted : {false, true}) {
        if (planted) {
            std::filesystem::remove(target.File(kPart));
            std::filesystem::create_symlink(victim, target.File(kPart));
        }
        logBefore_ = nginx_->AccessLog();
        http.Host = NginxHost();
        ASSERT_TRUE(http.DownLoad("pkg.zip", target.Path())) << http.sLastErrorMsg;
        EXPECT_TRUE(TempDir::Read(target.File("pkg.zip")) == package);
        // Status 200 with the full size shows that the download started from byte 0.
        EXPECT_EQ(PackageRequests(), "GET /pkg.zip 200 " + std::to_string(kPackageBytes) + "\n");
        std::filesystem::remove(target.File("pkg.zip"));
    }
    // Writing through the link would have changed this file.
    EXPECT_EQ(TempDir::Read(victim), "untouched");
}

// The same kind of break as in the first test, and with an ETag in the reply, but with bResumable
// off no part file may stay.
TEST_F(HTTPResume, AnUnresumableDownloadThatBreaksLeavesNothing) {
    http.bResumable = false;
    FaultHttpServer cutting(ResetAfter(HeadOf("\"1-2\"") + Package().substr(0, 1000)));
    http.Host = cutting.Host();
    EXPECT_FALSE(http.DownLoad("pkg.zip", target.Path()));
    EXPECT_TRUE(FolderEntries(target.Path()).empty());
}

}  // namespace
