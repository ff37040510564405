// Quiet runs of the installed program whose site is reached only through a proxy that demands
// NTLM: the updater unpacks and starts its authenticating proxy (CorvAps over cntlm), which logs
// on to squid for it.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>

#include <atomic>
#include <cctype>
#include <filesystem>
#include <iterator>
#include <sstream>
#include <thread>

#include "ApsPort.h"
#include "EngineRun.h"
#include "FaultHttpServer.h"
#include "LocalUser.h"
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

// Polls until no process runs in folder and nothing listens on the proxy's port (a process that
// a signal ends closes its sockets last); false when either is still there after timeoutMs.
bool ProxyGoneFrom(const std::string& folder, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (ProcessesIn(folder) > 0 || AcceptsConnections(kApsListenPort)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// The lines of text that hold marker.
std::vector<std::string> LinesWith(const std::string& text, const std::string& marker) {
    std::vector<std::string> found;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.find(marker) != std::string::npos) found.push_back(line);
    return found;
}

// A release of one chunk published on the site, an older installation to update.
class ApsRelease : public EngineRunTest {
  protected:
    void SetUp() override {
        SKIP_WHEN_APS_PORT_IS_TAKEN();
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
        ApsSettings("");
    }
    // The "APS" section with squid as the parent, and these further lines.
    void ApsSettings(const std::string& lines) {
        root.Write("program/CorTCPIP.ini",
                   "[SoftwareUpdates]\r\nProtocol=APS\r\n[APS]\r\nProxyHost=127.0.0.1\r\n"
                   "ProxyPort=" +
                       std::to_string(squid->Port()) +
                       "\r\nDomain=CORP\r\nProxyUser=alice\r\nProxyPassword=" + Rot13(kPassword) +
                       "\r\nWaitForProc=2000\r\n" + lines);
    }

    std::optional<NginxSite> nginx;
    std::optional<SquidProxy> squid;
};

TEST_F(ApsRun, TheReleaseArrivesThroughTheNtlmProxyAndNothingIsLeftRunning) {
    // Another user's link where the proxy's probes once landed, to a folder of that user's choice.
    const std::string chosen = root.Write("chosen/WaitForAPSToStart.htm", "chosen by another user");
    fs::create_directories(root.Path() + "Corvanta");
    fs::create_directory_symlink(root.Path() + "chosen", root.Path() + "Corvanta/~vkUpdate");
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
    EXPECT_EQ(TempDir::Read(chosen), "chosen by another user");
    EXPECT_EQ(std::distance(fs::directory_iterator(root.Path() + "chosen"), {}), 1);
}

TEST_F(ApsRun, WithItsTraceOnTheProxyBringsManyPackagesAndLogsNoCredentials) {
    // A release of 25 packages, where the trace of every request once filled a pipe nobody read.
    std::vector<TReleaseChunk> chunks{{"MAIN", {"CorQuillet.exe"}, "Version=4.1.0.7\r\n"}};
    for (int c = 1; c < 25; ++c) {
        const std::string program = fmt::format("C{:02d}.exe", c);
        product.Write(program, VersionedProgram("app32.exe"));
        root.Write("program/" + program, VersionedProgram("noversion.exe"));
        chunks.push_back({fmt::format("C{:02d}", c), {program}, "Version=4.1.0.7\r\n"});
    }
    PublishInto(root.Path() + "www/site/", ReleaseDescription(chunks));
    ApsSettings("Debug=1\r\n");
    Limits("StallSeconds=5\r\n");
    auto run = Start("ExitCode=1");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (run->Running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (run->Running()) {
        run->Stop(SIGKILL);
        FAIL() << "the run is stuck:\n" << Log();
    }
    EXPECT_EQ(run->Wait(), 0) << Log();
    for (int c = 1; c < 25; ++c)
        EXPECT_EQ(TempDir::Read(programDir + fmt::format("C{:02d}.exe", c)),
                  VersionedProgram("app32.exe"))
            << c;

    // cntlm's trace of the requests and of its NTLM logons, without what a logon carries.
    const std::vector<std::string> trace = LinesWith(Log(), "[] APS: ");
    EXPECT_FALSE(LinesWith(Log(), "[] APS: HEAD: GET http://").empty()) << Log();
    EXPECT_FALSE(LinesWith(Log(), "[] APS: NTLM Challenge").empty()) << Log();
    for (const std::string& line : trace) {
        const std::string lower = LowerCase(line);
        for (const char* secret : {"alice", "corp", "pa55", "authorization", "response:"})
            EXPECT_EQ(lower.find(secret), std::string::npos) << line;
        size_t digits = 0, longest = 0;
        for (unsigned char c : line)
            longest = std::max(longest, digits = std::isxdigit(c) ? digits + 1 : 0);
        EXPECT_LT(longest, 32u) << "a hash or an NTLM response: " << line;
    }
    EXPECT_EQ(Log().find("Pa55"), std::string::npos);
}

TEST_F(ApsRun, AnotherUsersProgramOnThePortGetsNothingAndIsNamed) {
    LocalUser squatter;
    ASSERT_TRUE(squatter.Made()) << squatter.Problem();
    fs::permissions(root.Path(), fs::perms(0711));
    const std::string seen = root.Write("squatter/seen.txt", "");
    squatter.Own(root.Path() + "squatter");
    // Says when it listens, then notes every connection it accepts.
    const std::string script =
        "import socket, sys\n"
        "s = socket.socket()\n"
        "s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)\n"
        "s.bind(('127.0.0.1', " +
        std::to_string(kApsListenPort) +
        "))\n"
        "s.listen(8)\n"
        "open(sys.argv[1], 'a').write('listening\\n')\n"
        "while True:\n"
        "    c, _ = s.accept()\n"
        "    open(sys.argv[1], 'a').write('connection\\n')\n"
        "    c.close()\n";
    std::vector<std::string> argv = squatter.Launcher();
    argv.insert(argv.end(), {"/usr/bin/python3", "-c", script, seen});
    ChildProcess listener(argv, root.File("squatter.out"));
    // Without a connection of the test's own, which the listener would note.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (TempDir::Read(seen).empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(TempDir::Read(seen), "listening\n") << TempDir::Read(root.File("squatter.out"));

    EXPECT_EQ(Run("ExitCode=1"), 2) << "no release information";
    const std::vector<std::string> refusal = LinesWith(Log(), "held by /usr/bin/python3");
    ASSERT_FALSE(refusal.empty()) << Log();
    EXPECT_NE(refusal[0].find("(process " + std::to_string(listener.Pid()) + ", user " +
                              squatter.Name() + "), which is not this installation's proxy"),
              std::string::npos)
        << refusal[0];
    EXPECT_EQ(TempDir::Read(seen), "listening\n") << "nothing reached the listener";
    EXPECT_FALSE(Logged("START APS")) << "no proxy started";
    EXPECT_EQ(ProcessesIn(programDir + "aps"), 0);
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

// The program is ended by a signal while a package comes through the proxy.
class ApsInterruptedRun : public ApsParentRun, public testing::WithParamInterface<int> {
  protected:
    // The run folders under the temporary folder the runs get.
    std::vector<std::string> RunFolders() const {
        std::vector<std::string> names;
        std::error_code missing;
        for (const auto& entry : fs::directory_iterator(root.Path() + "Corvanta/qlUpdate", missing))
            names.push_back(entry.path().filename());
        return names;
    }
};

TEST_P(ApsInterruptedRun, TheProxyEndsWithTheProgramAndTheNextRunWorks) {
    const int signal = GetParam();
    // The parent serves the site's files; while stalling, a package stops in mid-body until the
    // proxy goes.
    std::atomic<bool> stalling{true};
    FaultHttpServer* parent = nullptr;
    FaultHttpServer server([&](int fd, const std::atomic<bool>& stopping) {
        const std::string request = parent->Requests().back();
        const size_t at = request.find("/site/");
        const std::string name =
            at == std::string::npos ? "" : request.substr(at + 6, request.find(' ', at) - at - 6);
        const std::string file = root.Path() + "www/site/" + name;
        if (name.empty() || !fs::is_regular_file(file)) {
            SendAll(fd, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            return;
        }
        const std::string body = TempDir::Read(file);
        const bool stall = stalling && name != "update.zip";
        SendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                        "\r\nConnection: close\r\n\r\n" +
                        (stall ? body.substr(0, body.size() / 2) : body));
        for (char byte; stall && !stopping;) {
            pollfd connection{fd, POLLIN, 0};
            if (::poll(&connection, 1, 20) > 0 && ::recv(fd, &byte, 1, 0) <= 0) break;
        }
    });
    parent = &server;
    ParentIs(server.Port());

    auto run = Start("ExitCode=1");
    const auto packageRequested = [&] {
        for (const std::string& request : server.Requests())
            if (request.find("/site/") != std::string::npos &&
                request.find("/site/update.zip") == std::string::npos)
                return true;
        return false;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!packageRequested() && run->Running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(packageRequested()) << Log();
    ASSERT_EQ(::kill(run->Pid(), signal), 0);
    EXPECT_EQ(run->Wait(), -1) << "ended by the signal";

    EXPECT_TRUE(ProxyGoneFrom(programDir + "aps", 2000)) << "the proxy is left running";
    if (signal == SIGTERM) {
        EXPECT_TRUE(Logged("Ended by SIGTERM")) << Log();
        EXPECT_FALSE(fs::exists(programDir + "qlUpdate.lck"));
        EXPECT_TRUE(RunFolders().empty()) << RunFolders().front();
    }

    stalling = false;
    EXPECT_EQ(Run("ExitCode=1"), 0) << Log();
    EXPECT_EQ(TempDir::Read(programDir + "CorQuillet.exe"), VersionedProgram("app32.exe"));
    EXPECT_EQ(ProcessesIn(programDir + "aps"), 0);
}

INSTANTIATE_TEST_SUITE_P(Signals, ApsInterruptedRun, testing::Values(SIGTERM, SIGKILL),
                         [](const testing::TestParamInfo<int>& info) {
                             return std::string(info.param == SIGKILL ? "SIGKILL" : "SIGTERM");
                         });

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
    ParentIs(RefusingPort());
    fs::remove(programDir + "CorvAps.piz");
    EXPECT_EQ(Run("ExitCode=1"), 2) << "no release information";
    EXPECT_TRUE(Logged("Missing APS file " + programDir + "CorvAps.piz")) << Log();
    EXPECT_EQ(ProcessesIn(programDir + "aps"), 0);
}

}  // namespace
