// Quiet runs of the installed program against crafted releases: release information that
// describes nothing usable, archives that inflate far beyond what they declare, version files
// that lead out of the program folder, a release of thousands of current modules, and the exit
// codes a script asks for with ExitCode=1.
#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "EngineRun.h"
#include "FaultHttpServer.h"
#include "PeerServers.h"
#include "ShareMode.h"
#include "TempDir.h"
#include "uFileLib.h"
#include "uProductSettings.h"

namespace {

namespace fs = std::filesystem;

// Far above a run's own needs, also under the sanitizers.
constexpr long kMaxPeakKiB = 512 * 1024;

// Stores the value lowest byte first, the order zip headers use: 1000 (0x3E8) becomes E8 03 00 00.
// The four bytes from `at` must already lie inside the string, because they are overwritten and
// the string is not extended.
void PutU32(std::string& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = char(value >> (8 * i));
}

// Declares every entry of the archive to hold `declared` bytes, in the central directory and
// in the local headers, leaving the data as it is.
void DeclareEntrySizes(const std::string& zipFile, uint32_t declared) {
    std::string bytes = TempDir::Read(zipFile);
    // Offset 24 of a central directory header is the uncompressed size. Each search resumes past
    // the four signature bytes just matched, so the loop moves on to the next header.
    for (size_t at = bytes.find("PK\1\2"); at != std::string::npos;
         at = bytes.find("PK\1\2", at + 4))
        PutU32(bytes, at + 24, declared);
    // The same size lies at offset 22 in a local header, which is laid out differently. Both
    // copies are changed so that they agree with each other and disagree only with the data. The
    // compressed size and the checksum stay as zip wrote them.
    for (size_t at = bytes.find("PK\3\4"); at != std::string::npos;
         at = bytes.find("PK\3\4", at + 4))
        PutU32(bytes, at + 22, declared);
    std::ofstream(zipFile, std::ios::binary | std::ios::trunc) << bytes;
}

// Adds to the base fixture the means to serve a hand-written release description and to find a
// published package again, so that a test can tamper with it or take it away.
class EngineOutcome : public EngineRunTest {
  protected:
    void SetUp() override {
        EngineRunTest::SetUp();
        // A fatal failure in the base SetUp returns from that function alone, so it has to be
        // looked for here before building on the folders it prepares.
        if (HasFatalFailure()) return;
        fs::create_directories(root.Path() + "www/site");
        root.Write("program/CorQuillet.exe", VersionedProgram("noversion.exe"));
    }
    // The site's "update.zip" holding this "update.ini", zipped as the publisher zips it.
    void ServeReleaseIni(const std::string& content) {
        // The command runs inside the site folder so that the archive holds the bare name
        // "update.ini" without a path. Called again, zip replaces that entry in the existing
        // update.zip, which lets one test serve several descriptions in turn. The plain file is
        // removed afterwards, leaving the archive as the one source of the description.
        const std::string folder = root.Path() + "www/site/";
        root.Write("www/site/update.ini", content);
        const std::string command = "cd '" + folder + "' && /usr/bin/zip -q -P '" +
                                    ProductSetting("Passwords", "DefaultArchivePassword") +
                                    "' update.zip update.ini && rm update.ini";
        // ASSERT in a helper leaves the helper, not the test: the failure is recorded and the
        // calling test goes on.
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    // Finds a package by the start of its file name. The closing underscore in the prefix keeps
    // one chunk from matching another whose name merely begins the same way. The package must
    // still be in the site folder when this is called.
    std::string PackageOf(const std::string& chunk) {
        for (const auto& entry : fs::directory_iterator(root.Path() + "www/site"))
            if (entry.path().filename().string().rfind("PUP_" + chunk + "_", 0) == 0)
                return entry.path().string();
        // ASSERT macros need a function returning void, so the failure is added by hand and an
        // empty path returned.
        ADD_FAILURE() << "no package of " << chunk;
        return "";
    }
    std::string Read(const std::string& name) { return TempDir::Read(programDir + name); }
};

TEST_F(EngineOutcome, ReleaseInformationThatDescribesNothingFailsTheCheck) {
    const std::string hugeName(1 << 20, 'M');
    // Each case pairs a description with the reason the log must give. The garbage text is built
    // with an explicit length of 16 because it contains zero bytes, at the first of which a plain
    // literal would end.
    struct Case {
        const char* name;
        std::string updateIni;
        const char* reason;
    } cases[] = {
        {"garbage", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), "names no modules"},
        {"no modules", "[release]\r\nReleaseDate=01/03/2026\r\n[header]\r\nCreated=01/03/2026\r\n",
         "names no modules"},
        {"a module name of a megabyte", "[chunks]\r\n" + hugeName + "=1\r\n",
         "holds a text of more than 4096 characters"},
    };
    NginxSite nginx(root.Path() + "www");
    ASSERT_TRUE(nginx.Ready());
    Sites({nginx.Url("/site/")});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServeReleaseIni(c.updateIni);
        // Without this, a reason logged for an earlier case could satisfy the check of a later
        // one.
        ClearLog();
        EXPECT_EQ(Run("ExitCode=1"), 2);
        const std::string log = Log();
        EXPECT_NE(log.find(c.reason), std::string::npos) << log.substr(0, 4000);
        EXPECT_EQ(log.find("There are no updates to install"), std::string::npos);
        EXPECT_FALSE(Logged("Software Updates Quiet Completed"));
        EXPECT_EQ(Recorded("LastUpdated"), "");
        // The megabyte name alone has 1,048,576 characters, so a log quoting it even once in full
        // would break this limit of 204,800 bytes.
        EXPECT_LT(log.size(), 200u * 1024) << "the log quotes only the start of a long text";
        EXPECT_FALSE(FileExists(programDir + "qlUpdate.lck"));
    }
}

TEST_F(EngineOutcome, AReleaseIniBeyondItsLimitIsRefusedBeforeItIsInflated) {
    NginxSite nginx(root.Path() + "www");
    ASSERT_TRUE(nginx.Ready());
    Sites({nginx.Url("/site/")});
    // Real ones are kilobytes; this one is 64 MB of one letter and zips to about 64 KB.
    ServeReleaseIni("[chunks]\r\nMAIN=1\r\n[MAIN]\r\n;" + std::string(64 << 20, 'x') + "\r\n");
    rusage inflated{};
    // Wait also fills in the resource usage of the finished run. On Linux ru_maxrss is its peak
    // resident memory in KiB. The text of 64 << 20 = 67,108,864 letters is about twice the limit
    // of 33,554,432 bytes.
    EXPECT_EQ(Start("ExitCode=1")->Wait(&inflated), 2);
    EXPECT_TRUE(Logged("bytes; the most allowed is 33554432")) << Log();

    // The limit is a setting; a small file refused by it shows what a refusal costs.
    ServeReleaseIni("[chunks]\r\nMAIN=1\r\n[MAIN]\r\n;" + std::string(20000, 'x') + "\r\n");
    // The new description has a little over 20,000 bytes, so a limit of 10,000 refuses it in the
    // same way as the large one.
    Limits("ReleaseIniMaxBytes=10000\r\n");
    ClearLog();
    rusage small{};
    EXPECT_EQ(Start("ExitCode=1")->Wait(&small), 2);
    EXPECT_TRUE(Logged("bytes; the most allowed is 10000")) << Log();
    // Both runs end in the same refusal, so their peaks should be close. The margin is 16 MiB, a
    // quarter of the large text: inflating that text into memory would exceed it.
    EXPECT_LT(inflated.ru_maxrss, small.ru_maxrss + 16 * 1024) << "the 64 MB were never held";
}

TEST_F(EngineOutcome, APackageEntryLargerThanItDeclaresIsDamageAndNothingOfItIsInstalled) {
    product.Write("Big.exe", VersionedProgram("app32.exe"));
    product.Write("Big.dat", std::string(size_t(64) << 20, 'b'));
    product.Write("Small.txt", "small of version 2");
    Publish("site", ReleaseDescription(
                        {{"BIG", {"Big.exe", "Big.dat", "Small.txt"}, "Version=4.1.0.7\r\n"}}));
    // Has to follow Publish, which makes the package. Big.dat now holds 64 MiB against a declared
    // 1000 bytes, while the 18 bytes of Small.txt are fewer than declared.
    DeclareEntrySizes(PackageOf("BIG"), 1000);
    root.Write("program/Big.exe", VersionedProgram("noversion.exe"));
    root.Write("program/Small.txt", "small of version 1");
    NginxSite nginx(root.Path() + "www");
    ASSERT_TRUE(nginx.Ready());
    Sites({nginx.Url("/site/")});

    rusage usage{};
    const int code = Start("ExitCode=1")->Wait(&usage);
    const std::string log = Log();
    // Either code is accepted: 3 is what a run returns when no update arrived, 5 when the
    // installation is left out of date.
    EXPECT_TRUE(code == 3 || code == 5) << code;
    EXPECT_NE(log.find("The entry holds more data than its stored size"), std::string::npos) << log;
    EXPECT_FALSE(Logged("Software Updates Quiet Completed"));
    // Big.dat was not in the program folder before the run, so its absence shows that no part of
    // it was written there. Small.txt keeping its old text shows that the rest of the package was
    // held back too.
    EXPECT_FALSE(FileExists(programDir + "Big.dat"));
    EXPECT_EQ(Read("Small.txt"), "small of version 1");
    EXPECT_LT(usage.ru_maxrss, kMaxPeakKiB);
    EXPECT_EQ(Recorded("LastUpdated"), "");
}

TEST_F(EngineOutcome, AVersionFileOutsideTheProgramOrNotAFileCountsAsNotInstalled) {
    product.Write("Tools.exe", VersionedProgram("app32.exe"));
    product.Write("Help.exe", VersionedProgram("app32.exe"));
    product.Write("Help.chm", "help of version 2");
    Publish(
        "site",
        ReleaseDescription(
            {{"TOOLS", {"Tools.exe"}, "Version=4.1.0.7\r\nVersionFile=../outside.exe\r\n"},
             {"HELP", {"Help.exe", "Help.chm"}, "Version=4.1.0.7\r\nVersionFile=Help.chm\r\n"}}));
    // A newer program of the version released beside the folder, and a pipe in place of the
    // help: read, the first would say Tools is current, the second would block the run.
    root.Write("outside.exe", VersionedProgram("app32.exe"));
    // Opening a pipe for reading normally blocks until something opens it for writing, and here
    // nothing does.
    ASSERT_EQ(mkfifo((programDir + "Help.chm").c_str(), 0600), 0);
    NginxSite nginx(root.Path() + "www");
    ASSERT_TRUE(nginx.Ready());
    Sites({nginx.Url("/site/")});

    // Started in the background and polled, so that a run stuck on the pipe fails the test after
    // 60 seconds.
    auto run = Start("ExitCode=1");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (run->Running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Must come before Wait, which would otherwise block the test along with a hanging run.
    ASSERT_FALSE(run->Running()) << "the run hangs";
    EXPECT_EQ(run->Wait(), 0);
    EXPECT_TRUE(Logged("Software Updates Quiet Completed")) << Log();
    EXPECT_TRUE(Logged("Version file '" + programDir + "../outside.exe' of TOOLS is not a file"));
    EXPECT_TRUE(Logged("Version file '" + programDir + "Help.chm' of HELP is not a file"));
    // Both modules were taken as not installed and therefore updated. For Help.chm this also means
    // that a regular file has taken the place of the pipe.
    EXPECT_EQ(Read("Tools.exe"), VersionedProgram("app32.exe"));
    EXPECT_EQ(Read("Help.chm"), "help of version 2");
}

// A module the release gives no version is judged by its file's date; a file cut short to nothing
// is current by no date and is updated.
TEST_F(EngineOutcome, AnEmptyVersionFileOfAModuleWithoutAVersionIsNotCurrent) {
    // The package is zipped by hand because the description below is hand-written as well, to
    // leave out the Version key. Its PupFilename must match the archive name used here.
    product.Write("Docs.txt", "docs of version 2");
    const std::string command = "cd '" + product.Path() + "' && /usr/bin/zip -q -P '" +
                                ProductSetting("Passwords", "DefaultArchivePassword") + "' '" +
                                root.Path() + "www/site/PUP_DOCS.ZIP' Docs.txt";
    ASSERT_EQ(std::system(command.c_str()), 0);
    ServeReleaseIni(
        "[release]\r\nReleaseDate=01/03/2026\r\n[header]\r\nCreated=01/03/2026 09:00:00\r\n"
        "[chunks]\r\nDOCS=1\r\n[DOCS]\r\nDesc=Docs of Quillet\r\nVersionFile=Docs.txt\r\n"
        "ReleaseDate=01/03/2026\r\nPupFilename=PUP_DOCS.ZIP\r\n0=Docs.txt\r\n");
    // Written now, long after the release.
    root.Write("program/Docs.txt", "");
    NginxSite nginx(root.Path() + "www");
    ASSERT_TRUE(nginx.Ready());
    Sites({nginx.Url("/site/")});

    EXPECT_EQ(Run("ExitCode=1"), 0);
    EXPECT_TRUE(Logged("Version file '" + programDir +
                       "Docs.txt' of DOCS is empty or cannot be read: the module counts as not "
                       "installed"))
        << Log();
    // Judged by its date alone, the file just written would be newer than the release and the
    // module current, leaving nothing to install.
    EXPECT_FALSE(Logged("There are no updates to install"));
    EXPECT_TRUE(Logged("Software Updates Quiet Completed"));
    EXPECT_EQ(Read("Docs.txt"), "docs of version 2");
}

// Of thousands of modules found current the log keeps the list the lookups of the release log
// once and a count; a module to update keeps every line of its examination.
TEST_F(EngineOutcome, ThousandsOfCurrentModulesLogALineEachAtMost) {
    // The names run from M10000 to M12999. Equal length keeps any of them from being the beginning
    // of another, so the searches in the log below are exact.
    constexpr int kCurrent = 3000;
    std::string names, sections;
    // One copy on disk serves 3000 modules through hard links. A link needs its target on the same
    // file system.
    root.Write("current.exe", VersionedProgram("app32.exe"));
    for (int i = 0; i < kCurrent; ++i) {
        const std::string name = "M" + std::to_string(10000 + i);
        names += name + "=1\r\n";
        sections += "[" + name +
                    "]\r\nVersion=4.1.0.7\r\nReleaseDate=01/03/2026\r\nVersionFile=" + name +
                    ".exe\r\n";
        // Written now, long after the release, with the version released.
        fs::create_hard_link(root.File("current.exe"), programDir + name + ".exe");
    }
    product.Write("Old.exe", VersionedProgram("app32.exe"));
    const std::string command = "cd '" + product.Path() + "' && /usr/bin/zip -q -P '" +
                                ProductSetting("Passwords", "DefaultArchivePassword") + "' '" +
                                root.Path() + "www/site/PUP_OLD.ZIP' Old.exe";
    ASSERT_EQ(std::system(command.c_str()), 0);
    root.Write("program/Old.exe", VersionedProgram("app32.exe"));
    ServeReleaseIni("[header]\r\nCreated=01/03/2026 09:00:00\r\n[chunks]\r\n" + names +
                    "OLD=1\r\n" + sections +
                    "[OLD]\r\nVersion=4.1.0.8\r\nReleaseDate=01/03/2026\r\nVersionFile=Old.exe\r\n"
                    "PupFilename=PUP_OLD.ZIP\r\n0=Old.exe\r\n");
    NginxSite nginx(root.Path() + "www");
    ASSERT_TRUE(nginx.Ready());
    Sites({nginx.Url("/site/")});

    EXPECT_EQ(Run("ExitCode=1"), 0);
    const std::string log = Log();
    EXPECT_NE(log.find("Software Updates Quiet Completed"), std::string::npos)
        << log.substr(0, 4000);
    // 3001 is the 3000 current modules and OLD.
    EXPECT_NE(log.find("] 3000 of 3001 modules need no update\n"), std::string::npos);
    EXPECT_NE(log.find("] OLD Installed "), std::string::npos);
    EXPECT_NE(log.find("] Fixed file verion from \"4, 1, 0, 7\" to \"4.1.0.7\"\n"),
              std::string::npos);
    EXPECT_EQ(log.find("] M10000 Installed "), std::string::npos);
    // The first and the last occurrence being the same means the text is not logged twice.
    EXPECT_EQ(log.find("Find Chunk"), log.rfind("Find Chunk"));
    EXPECT_NE(log.find("\n    M10000\n"), std::string::npos) << "the chunk list is logged";
    // The chunk list takes about one line a module, 3000 here, leaving 300 for everything else. A
    // second line for each current module would go well past that.
    EXPECT_LT(std::count(log.begin(), log.end(), '\n'), kCurrent + 300) << log.substr(0, 4000);
    EXPECT_EQ(Read("Old.exe"), VersionedProgram("app32.exe"));
}

// The steps build on one another: the program folder and the packages carry over from run to run,
// so their order matters.
TEST_F(EngineOutcome, ExitCodeTellsAScriptHowTheRunEnded) {
    product.Write("CorQuillet.exe", VersionedProgram("app32.exe"));
    product.Write("Reports.exe", VersionedProgram("app64.exe"));
    product.Write("Reports.dll", "reports of version 2");
    Publish("site", ReleaseDescription(
                        {{"MAIN", {"CorQuillet.exe"}, "Version=4.1.0.7\r\n"},
                         {"REPORTS", {"Reports.exe", "Reports.dll"}, "Version=5.0.12.300\r\n"}}));
    NginxSite nginx(root.Path() + "www");
    ASSERT_TRUE(nginx.Ready());
    const std::string down = "http://127.0.0.1:" + std::to_string(RefusingPort()) + "/site/";

    Sites({down});
    // The same failure is run twice, without and with ExitCode=1, to show that the parameter alone
    // changes the result from 0 to 2.
    EXPECT_EQ(Run(), 0) << "without ExitCode a failed run ends with 0";
    EXPECT_EQ(Run("ExitCode=1"), 2) << "no site";

    Sites({nginx.Url("/site/")});
    // The paths are taken while the packages are still in the site folder. They are needed again
    // to move them back.
    const std::string main = PackageOf("MAIN"), reports = PackageOf("REPORTS");
    fs::rename(main, root.File("main.zip"));
    fs::rename(reports, root.File("reports.zip"));
    ClearLog();
    EXPECT_EQ(Run("ExitCode=1"), 3) << "no package arrived";
    EXPECT_TRUE(Logged("None of the 2 updates could be downloaded")) << Log();
    EXPECT_FALSE(Logged("There are no updates to install"));
    EXPECT_EQ(Recorded("LastUpdated"), "");
    // MAIN can be downloaded again while REPORTS stays away, which turns "nothing arrived" (3)
    // into "partly out of date" (5).
    fs::rename(root.File("main.zip"), main);
    ClearLog();
    EXPECT_EQ(Run("ExitCode=1"), 5) << "a package that was due did not arrive: the installation "
                                       "is left out of date";
    EXPECT_TRUE(Logged("REPORTS is not installed: its package " +
                       fs::path(reports).filename().string() +
                       " is missing or failed its checks: "))
        << Log();
    EXPECT_FALSE(Logged("Updates installed, press OK"));
    // A partial update must not be recorded as done.
    EXPECT_EQ(Recorded("LastUpdated"), "");
    EXPECT_EQ(Recorded("RelInfoInstalled"), "");
    fs::rename(root.File("reports.zip"), reports);

    {
        // In use: the installation cannot replace it.
        root.Write("program/Reports.dll", "reports of version 1");
        // The handle is held until the end of this block. The successful run at the end of the
        // test relies on it being released.
        auto inUse = platform::OpenShared(programDir + "Reports.dll", platform::kAccessRead,
                                          platform::kDenyNone);
        ASSERT_TRUE(inUse);
        EXPECT_EQ(Run("ExitCode=1"), 5) << "the installation failed";
    }

    {
        // Another run holds the lock while it waits on a site that never answers.
        FaultHttpServer silent(StallAfter(""));
        Sites({"http://" + silent.Host() + "/site/"});
        auto holder = Start("");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!FileExists(programDir + "qlUpdate.lck") &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // Starting the second run before the lock exists would let it take the lock itself and
        // wait on the silent site.
        ASSERT_TRUE(FileExists(programDir + "qlUpdate.lck"));
        auto second = StartIn(programDir, "ExitCode=1");
        EXPECT_EQ(second->Wait(), 1) << "locked out";
        EXPECT_TRUE(Logged("Another user is running Software Updates, please try later"));
        // A killed process gets no chance to clean up. The next run ending with 0 therefore also
        // shows that a dead holder does not keep others out.
        holder->Stop(SIGKILL);
    }

    Sites({nginx.Url("/site/")});
    EXPECT_EQ(Run("ExitCode=1"), 0) << "installed";
    EXPECT_EQ(Read("Reports.dll"), "reports of version 2");
    // Having nothing to do counts as success, the same as having installed.
    EXPECT_EQ(Run("ExitCode=1"), 0) << "nothing to install";
}

}  // namespace
