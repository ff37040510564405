// Quiet runs of the installed qlUpdate program against sites that never answer, answer endlessly
// slowly, or send without end: each run ends in bounded time and disk, with the bound named in
// the log, no file kept, and its lock released. The limits are set low in the program folder's
// "Product.ini", so that every run takes seconds.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "EngineRun.h"
#include "FaultHttpServer.h"
#include "TestData.h"

namespace {

namespace fs = std::filesystem;

// What a run of the program took.
struct TRunCost {
    int status = -1;
    std::chrono::duration<double> wallTime{};
    long peakMemoryKb = 0;
    // The most the test's folder grew by while the program ran.
    uintmax_t peakDiskBytes = 0;
};

// The bytes of the files under folder; files that come and go while it counts are skipped.
uintmax_t FolderBytes(const std::string& folder) {
    uintmax_t total = 0;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        std::error_code sizeError;
        if (it->is_regular_file(sizeError)) {
            const uintmax_t size = it->file_size(sizeError);
            if (!sizeError) total += size;
        }
    }
    return total;
}

class EngineBounds : public EngineRunTest {
  protected:
    void SetUp() override {
        EngineRunTest::SetUp();
        product.Write("CorQuillet.exe", "version 2 of the program" + std::string(2000, 'q'));
    }

    // Runs the program quietly and measures it.
    TRunCost RunMeasured(const std::string& paramsLines) {
        const uintmax_t before = FolderBytes(root.Path());
        std::atomic<bool> ended{false};
        std::atomic<uintmax_t> peak{before};
        std::thread sampler([&] {
            while (!ended) {
                peak = std::max<uintmax_t>(peak, FolderBytes(root.Path()));
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
        const auto start = std::chrono::steady_clock::now();
        auto child = Start(paramsLines);
        rusage usage{};
        TRunCost cost;
        cost.status = child->Wait(&usage);
        cost.wallTime = std::chrono::steady_clock::now() - start;
        ended = true;
        sampler.join();
        cost.peakMemoryKb = usage.ru_maxrss;
        cost.peakDiskBytes = peak - before;
        return cost;
    }

    // The run ended without passing the failure off as success, its lock released, nothing of
    // the download left behind.
    void ExpectHonestEnd(const std::string& what) {
        EXPECT_FALSE(Logged("Software Updates Quiet Completed")) << what;
        EXPECT_FALSE(FileExists(programDir + "qlUpdate.lck")) << what;
        EXPECT_TRUE(fs::is_empty(root.Path() + "Corvanta/qlUpdate")) << what;
        if (fs::exists(programDir + "updates")) {
            EXPECT_TRUE(UpdateFolderEntries().empty()) << what;
        }
    }
};

// Far above a run's own needs, far below a body held in memory.
constexpr long kPeakMemoryKb = 256 * 1024;

TEST_F(EngineBounds, ABrokenSiteEndsTheReleaseCheckInBoundedTimeAndDisk) {
    Limits("StallSeconds=2\r\nTransferDeadlineSeconds=5\r\nUpdateZipMaxBytes=262144\r\n");
    const std::string noLength = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n";
    const std::string stalled = "The transfer stalled: under 1024 bytes a second for 2 seconds";
    struct Case {
        std::string what;
        FaultHttpServer::Script script;
        std::string reason;
    } cases[] = {
        {"never answers", StallAfter(""), stalled},
        {"two bytes a second without a length", Trickle(noLength, 2), stalled},
        {"one byte a second", Trickle(noLength, 1), stalled},
        {"above the floor without end", Trickle(noLength, 16384),
         "The transfer passed its deadline of 5 seconds"},
        {"an endless body", EndlessBody(noLength), "The transfer passed its limit of 262144 bytes"},
        {"a body longer than its Content-Length",
         EndlessChunks(
             "HTTP/1.1 200 OK\r\nContent-Length: 300\r\nTransfer-Encoding: chunked\r\n\r\n"),
         "The server sent more than the 300 bytes it announced"},
    };
    for (const Case& c : cases) {
        FaultHttpServer server(c.script);
        Sites({"http://" + server.Host() + "/site/"});
        ClearLog();
        const TRunCost cost = RunMeasured("JustGetSiteInfo=1");
        EXPECT_EQ(cost.status, 0) << c.what;
        // Two attempts, each ended by its bound.
        EXPECT_LT(cost.wallTime, std::chrono::seconds(20)) << c.what;
        EXPECT_LT(cost.peakDiskBytes, 2u * 262144u) << c.what;
        EXPECT_LT(cost.peakMemoryKb, kPeakMemoryKb) << c.what;
        EXPECT_GE(server.Requests().size(), 1u) << c.what;
        const std::string log = Log();
        EXPECT_NE(log.find(c.reason), std::string::npos) << c.what << "\n" << log;
        EXPECT_NE(log.find("Failed to download latest release information"), std::string::npos)
            << c.what;
        ExpectHonestEnd(c.what);
    }
    EXPECT_EQ(Recorded("LastDownloaded"), "");
}

TEST_F(EngineBounds, AStalledSiteGivesWayToTheNextOne) {
    Limits("StallSeconds=2\r\n");
    Publish("site", ReleaseDescription({{"MAIN", {"CorQuillet.exe"}, "Version=2.0.0.0\r\n"}}));
    NginxSite nginx(root.Path() + "www");
    ASSERT_TRUE(nginx.Ready());
    FaultHttpServer stalled(StallAfter("HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\nPK"));
    Sites({"http://" + stalled.Host() + "/site/", nginx.Url("/site/")});
    ProductIni("[SoftwareUpdates]\r\nTryOtherSites=1\r\n");
    const TRunCost cost = RunMeasured("JustGetSiteInfo=1");
    EXPECT_LT(cost.wallTime, std::chrono::seconds(20));
    EXPECT_TRUE(Logged("Software Updates Quiet Completed")) << Log();
    EXPECT_TRUE(Logged("The transfer stalled: under 1024 bytes a second for 2 seconds"));
    EXPECT_EQ(Recorded("RelInfoDownloaded"), "01/03/2026 09:00:00");
}

// nginx can serve what a broken site serves: a package far larger than its release says, or one
// sent a few bytes a second.
TEST_F(EngineBounds, APackagePastItsMarginOrTooSlowFailsAndNothingIsInstalled) {
    Limits("StallSeconds=2\r\nPackageBytesMarginPercent=50\r\n");
    const std::string site =
        Publish("site", ReleaseDescription({{"MAIN", {"CorQuillet.exe"}, "Version=2.0.0.0\r\n"}}));
    std::string packageName;
    for (const auto& entry : fs::directory_iterator(site))
        if (entry.path().filename().string().starts_with("PUP_MAIN_"))
            packageName = entry.path().filename().string();
    ASSERT_FALSE(packageName.empty());
    const uintmax_t bytes = fs::file_size(site + packageName);
    // The cap: Bytes and half of it, but at least a megabyte more.
    const uintmax_t cap = bytes + (1 << 20);
    fs::copy(site, root.Path() + "www/slow");
    NginxSite nginx(root.Path() + "www", "location = /slow/" + packageName + " { alias " +
                                             root.Path() + "www/slow/" + packageName +
                                             "; limit_rate 2; }");
    ASSERT_TRUE(nginx.Ready());
    struct Case {
        std::string what;
        std::string folder;
        std::string reason;
    } cases[] = {
        {"50 MB instead of a few KB", "site",
         "The file of 52428800 bytes passes its limit of " + std::to_string(cap) + " bytes"},
        {"two bytes a second", "slow",
         "The transfer stalled: under 1024 bytes a second for 2 seconds"},
    };
    // Sparse: nginx sends its zeros as fast as any file.
    fs::resize_file(site + packageName, 50 << 20);
    for (const Case& c : cases) {
        Sites({nginx.Url("/" + c.folder + "/")});
        ClearLog();
        const TRunCost cost = RunMeasured("");
        EXPECT_EQ(cost.status, 0) << c.what;
        EXPECT_LT(cost.wallTime, std::chrono::seconds(20)) << c.what;
        EXPECT_LT(cost.peakDiskBytes, 2 * cap) << c.what;
        EXPECT_LT(cost.peakMemoryKb, kPeakMemoryKb) << c.what;
        const std::string log = Log();
        EXPECT_NE(log.find(" - FAILED "), std::string::npos) << c.what << "\n" << log;
        EXPECT_NE(log.find(c.reason), std::string::npos) << c.what << "\n" << log;
        EXPECT_NE(log.find("None of the 1 updates could be downloaded"), std::string::npos)
            << c.what;
        EXPECT_EQ(log.find("There are no updates to install"), std::string::npos) << c.what;
        EXPECT_FALSE(FileExists(programDir + "CorQuillet.exe")) << c.what;
        ExpectHonestEnd(c.what);
    }
}

TEST_F(EngineBounds, AFtpSiteThatTricklesEndsTheCheck) {
    Limits("StallSeconds=2\r\n");
    TransferProtocol("FTP");
    Publish("site", ReleaseDescription({{"MAIN", {"CorQuillet.exe"}, "Version=2.0.0.0\r\n"}}));
    const ListeningSocket listening;
    const int port = listening.Port();
    ChildProcess server(
        {"/usr/bin/python3", "-B", TestDataFile("ftp/ftp_server.py"), "--listen-fd",
         std::to_string(listening.Descriptor()), "--root", root.Path() + "www", "--send-rate", "2"},
        root.File("ftp.log"), {listening.Descriptor()});
    ASSERT_TRUE(listening.Descriptor() >= 0 && server.Started());
    FtpSites({"ftp://127.0.0.1:" + std::to_string(port) + "/site/"});
    const TRunCost cost = RunMeasured("JustGetSiteInfo=1");
    EXPECT_EQ(cost.status, 0);
    EXPECT_LT(cost.wallTime, std::chrono::seconds(20));
    EXPECT_TRUE(Logged("The transfer stalled: under 1024 bytes a second for 2 seconds")) << Log();
    EXPECT_TRUE(Logged("Failed to download latest release information"));
    ExpectHonestEnd("FTP");
}

}  // namespace
