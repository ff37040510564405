// Quiet runs of the installed program whose site is reached only through a proxy that demands
// NTLM: the updater unpacks and starts its authenticating proxy (CorvAps over cntlm), which logs
// on to squid for it.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <iterator>
#include <sstream>
#include <thread>

#include "EngineRun.h"
#include "FaultHttpServer.h"
#include "PeerServers.h"
#include "uApsWrapper.h"
#include "uStrLib.h"

namespace {

namespace fs = std::filesystem;

constexpr char kPassword[] = "Pa55 w0rd";

// The command lines of every process, joined.
std::string AllCommandLines() {
    std::string all;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string line = TempDir::Read(entry.path().string() + "/cmdline");
        std::replace(line.begin(), line.end(), '\0', ' ');
        all += line + "\n";
    }
    return all;
}

// The processes running in folder.
int ProcessesIn(const std::string& folder) {
    int count = 0;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const fs::path cwd = fs::read_symlink(entry.path() / "cwd", error);
        if (!error && cwd == fs::path(folder).lexically_normal()) ++count;
    }
    return count;
}

// A release of one chunk published on the site, an older installation to update.
class ApsRelease : public EngineRunTest {
  protected:
    void SetUp() override {
        EngineRunTest::SetUp();
        if (HasFatalFailure()) return;
        product.Write("CorQuillet.exe", VersionedProgram("app32.exe"));
        PublishInto(root.Path() + "www/site/",
                    ReleaseDescription({{"MAIN", {"CorQuillet.exe"}, "Version=4.1.0.7\r\n"}}));
        root.Write("program/CorQuillet.exe", VersionedProgram("noversion.exe"));
    }
};

// The site served by nginx behind squid demanding NTLM.
class ApsRun : public ApsRelease {
  protected:
    void SetUp() override {
        ApsRelease::SetUp();
        if (HasFatalFailure()) return;
        nginx.emplace(root.Path() + "www");
        ASSERT_TRUE(nginx->Ready());
        // The proxy leaves the site's port out of its requests, as the settings say: squid
        // plays a site on port 80 that nginx serves.
        {
            // squid runs as its own user, who cannot enter this test's private folder.
            ScopedEnv systemTemp{"TMPDIR", "/tmp"};
            squid.emplace(SquidProxy::DemandNtlm{nginx->Port()});
        }
        ASSERT_TRUE(squid->Ready());
        Sites({nginx->Url("/site/")});
        root.Write("program/CorTCPIP.ini",
                   "[SoftwareUpdates]\r\nProtocol=APS\r\n[APS]\r\nProxyHost=127.0.0.1\r\n"
                   "ProxyPort=" +
                       std::to_string(squid->Port()) +
                       "\r\nDomain=CORP\r\nProxyUser=alice\r\nProxyPassword=" + Rot13(kPassword) +
                       "\r\nWaitForProc=2000\r\n");
    }

    std::optional<NginxSite> nginx;
    std::optional<SquidProxy> squid;
};

TEST_F(ApsRun, TheReleaseArrivesThroughTheNtlmProxyAndNothingIsLeftRunning) {
    auto run = Start("");
    // Nobody on this computer may read the password off a command line meanwhile.
    bool passwordShown = false;
    while (run->Running()) {
        passwordShown = passwordShown || AllCommandLines().find("Pa55") != std::string::npos;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(run->Wait(), 0) << Log();
    EXPECT_FALSE(passwordShown);
    EXPECT_EQ(TempDir::Read(programDir + "CorQuillet.exe"), VersionedProgram("app32.exe")) << Log();

    const std::string squidLog = squid->AccessLog();
    EXPECT_NE(squidLog.find("update.zip"), std::string::npos) << squidLog;
    // Fields: time, elapsed, client, result/status, bytes, method, address, user, ...
    bool authenticated = false;
    std::istringstream lines(squidLog);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::vector<std::string> fields{std::istream_iterator<std::string>(words), {}};
        if (fields.size() > 7 && fields[6].ends_with("/site/update.zip") &&
            fields[3].find("DENIED") == std::string::npos && fields[7] != "-")
            authenticated = true;
    }
    EXPECT_TRUE(authenticated) << "squid served the release to a logged-on user:\n" << squidLog;

    EXPECT_TRUE(fs::exists(programDir + "aps/CorvAps"));
    EXPECT_EQ(TempDir::Read(programDir + "aps/CorvAps.cfg").find("Pa55"), std::string::npos);
    EXPECT_EQ(Log().find("Pa55"), std::string::npos);
    EXPECT_TRUE(Logged("START APS")) << Log();
    EXPECT_EQ(ProcessesIn(programDir + "aps"), 0) << "the proxy ends with the run";
    EXPECT_FALSE(AcceptsConnections(kApsListenPort));
}

// A parent proxy played by a server of the test: squid and nginx stay out of it.
class ApsParentRun : public ApsRelease {
  protected:
    // Makes the parent the server on port, for the site on port 80 its requests name.
    void ParentIs(int port) {
        root.Write("program/CorTCPIP.ini",
                   "[SoftwareUpdates]\r\nProtocol=APS\r\n[APS]\r\nProxyHost=127.0.0.1\r\n"
                   "ProxyPort=" +
                       std::to_string(port) +
                       "\r\nDomain=CORP\r\nProxyUser=alice\r\nProxyPassword=" + Rot13(kPassword) +
                       "\r\nWaitForProc=2000\r\n");
        Sites({"http://127.0.0.1/site/"});
    }
};

TEST_F(ApsParentRun, AFourHundredThreeRestartsTheProxyAndFetchesOnceMore) {
    const std::string releaseZip = TempDir::Read(root.Path() + "www/site/update.zip");
    std::atomic<int> releaseRequests{0};
    FaultHttpServer* parent = nullptr;
    FaultHttpServer server([&](int fd, const std::atomic<bool>&) {
        const std::string request = parent->Requests().back();
        if (request.find("/site/update.zip") == std::string::npos) {
            SendAll(fd, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        } else if (++releaseRequests == 1) {
            SendAll(fd, "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        } else {
            SendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(releaseZip.size()) +
                            "\r\nConnection: close\r\n\r\n" + releaseZip);
        }
    });
    parent = &server;
    ParentIs(server.Port());
    EXPECT_EQ(Run("JustGetSiteInfo=1\r\nExitCode=1"), 0) << Log();
    EXPECT_EQ(releaseRequests, 2);
    const std::string log = Log();
    size_t starts = 0;
    for (size_t at = log.find("START APS"); at != std::string::npos;
         at = log.find("START APS", at + 1))
        ++starts;
    EXPECT_EQ(starts, 2u) << "started again after the refusal";
}

TEST_F(ApsParentRun, AParentThatNeverAnswersEndsTheRunInBoundedTime) {
    FaultHttpServer server(StallAfter(""));
    ParentIs(server.Port());
    Limits("StallSeconds=3\r\nTransferDeadlineSeconds=8\r\n");
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(Run("JustGetSiteInfo=1\r\nExitCode=1"), 2) << Log();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
    EXPECT_EQ(ProcessesIn(programDir + "aps"), 0);
}

TEST_F(ApsParentRun, WithoutItsPackageTheRunSaysWhatIsMissing) {
    ParentIs(FreePort());
    fs::remove(programDir + "CorvAps.piz");
    EXPECT_EQ(Run("ExitCode=1"), 2) << "no release information";
    EXPECT_TRUE(Logged("Missing APS file " + programDir + "CorvAps.piz")) << Log();
    EXPECT_EQ(ProcessesIn(programDir + "aps"), 0);
}

}  // namespace
