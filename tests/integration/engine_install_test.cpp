// Installations that are killed half-way, starved of disk, or given files whose dates and
// permission to run must survive: real quiet runs of the installed program against releases
// published by qlPublish and served by nginx.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <functional>
#include <map>
#include <thread>

#include "EngineRun.h"
#include "FileSystem.h"
#include "ShareMode.h"
#include "uStrLib.h"

namespace {

namespace fs = std::filesystem;
using std::chrono::microseconds;

// Bytes that do not compress, so that unpacking and copying them takes real work.
std::string Noise(size_t size, uint32_t seed) {
    std::string bytes(size, '\0');
    for (char& byte : bytes) {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        byte = char(seed);
    }
    return bytes;
}

class EngineInstall : public EngineRunTest {
  protected:
    void TearDown() override {
        for (auto mount = mounts_.rbegin(); mount != mounts_.rend(); ++mount)
            ::umount2(mount->c_str(), MNT_DETACH);
    }
    // A small file system of its own at dir; false where mounting is not allowed.
    bool Mount(const std::string& dir, const std::string& size) {
        fs::create_directories(dir);
        if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, ("size=" + size).c_str()) != 0) return false;
        mounts_.push_back(dir);
        return true;
    }

    // The program folder holds exactly the release: every file whole, nothing hidden or backed
    // up left beside them, no journal. (A settings file written when the kill came may leave
    // its unfinished ".ini-" copy, which no one reads.)
    void ExpectRelease() const { ExpectFolder(release_); }
    void ExpectFolder(const std::map<std::string, std::string>& files) const {
        for (const auto& [name, content] : files) {
            const std::string path = programDir + name;
            EXPECT_TRUE(FileExists(path) && TempDir::Read(path) == content) << name;
        }
        for (const auto& entry : fs::directory_iterator(programDir)) {
            const std::string name = entry.path().filename().string();
            if (StartsText(name, ".ini-", true)) continue;
            EXPECT_FALSE(name[0] == '.' || EndsText(name, ".tmp") || EndsText(name, ".journal.ini"))
                << name << " is left";
        }
    }
    std::string Read(const std::string& name) const { return TempDir::Read(programDir + name); }
    // A release of five modules, A to E, each a program and its data, the data of C of that many
    // letters (which compress to almost nothing); version 1 of them installed. A needs every
    // user out and brings a new runtime library; the database client library is held back and
    // restored.
    void PublishFiveModules(size_t thirdDataBytes) {
        std::vector<TReleaseChunk> chunks;
        for (const std::string name : {"A", "B", "C", "D", "E"}) {
            const std::string program = name + ".exe", data = name + ".dat";
            release_[program] = VersionedProgram("app32.exe");
            release_[data] = name == "C" ? std::string(thirdDataBytes, 'c') : "data 2 of " + name;
            versionOne_[program] = VersionedProgram("noversion.exe");
            versionOne_[data] = "data 1 of " + name;
            chunks.push_back({name, {program, data}, "Version=4.1.0.7\r\n"});
        }
        release_["CorD2006.bpl"] = "runtime 2";
        versionOne_["CorD2006.bpl"] = "runtime 1";
        chunks[0].files.push_back("CorD2006.bpl");
        chunks[0].keys += "NeedsExclusive=1\r\n";
        release_["ACE32.DLL"] = versionOne_["ACE32.DLL"] = "database client";
        for (const auto& [name, content] : release_)
            if (name != "ACE32.DLL") product.Write(name, content);
        Publish("site", ReleaseDescription(chunks));
        for (const auto& [name, content] : versionOne_)
            fs::last_write_time(root.Write("program/" + name, content), kLastYear);
    }
    // The change logs of the runs so far, joined.
    std::string ChangeLogs() const {
        std::string text;
        for (const auto& entry : fs::directory_iterator(programDir + "Updates"))
            text += TempDir::Read(entry.path().string());
        return text;
    }

    std::map<std::string, std::string> release_;  // what the program folder holds once updated
    std::map<std::string, std::string> versionOne_;
    std::vector<std::string> mounts_;
};

// A release of 200 files in 20 packages: one package needs every user out and brings a new
// runtime library (the database client library is held back and restored), one holds a large
// file.
class EngineInterruptedInstall : public EngineInstall {
  protected:
    void SetUp() override {
        EngineInstall::SetUp();
        if (HasFatalFailure()) return;
        std::vector<TReleaseChunk> chunks;
        for (int c = 0; c < 20; ++c) {
            TReleaseChunk chunk{fmt::format("C{:02d}", c), {}, ""};
            for (int k = 0; k < 10; ++k) {
                // The first file of each chunk is a program whose version tells the installed
                // release; version one has none.
                std::string name = fmt::format("C{:02d}_{}.dat", c, k);
                if (k == 0) name = fmt::format("C{:02d}.exe", c);
                if (c == 7 && k == 9) name = "CorD2006.bpl";
                if (c == 13 && k == 9) name = "Big.dat";
                std::string content = "release 2 of " + name;
                if (k == 0) content = VersionedProgram("app32.exe");
                if (name == "Big.dat") content = Noise(12 << 20, 7);
                product.Write(name, content);
                release_[name] = content;
                chunk.files.push_back(name);
                versionOne_[name] =
                    k == 0 ? VersionedProgram("noversion.exe") : "version 1 of " + name;
            }
            chunk.keys = "Version=4.1.0.7\r\n" + std::string(c == 7 ? "NeedsExclusive=1\r\n" : "");
            chunks.push_back(chunk);
        }
        versionOne_["ACE32.DLL"] = release_["ACE32.DLL"] = "database client";
        Publish("site", ReleaseDescription(chunks));
    }
    void InstallVersionOne() {
        for (const auto& [name, content] : versionOne_) {
            const std::string path = root.Write("program/" + name, content);
            fs::last_write_time(path, kLastYear);
        }
    }
};

TEST_F(EngineInterruptedInstall, ARunKilledAnywhereInTheInstallationIsRepairedByTheNextRun) {
    NginxSite nginx(root.Path() + "www");
    ASSERT_TRUE(nginx.Ready());
    Sites({nginx.Url("/site/")});
    // Unpacked files then cross file systems, so the large one is written into the folder.
    const std::string scratch = root.Path() + "scratch/";
    if (!Mount(scratch, "256m")) fs::create_directories(scratch);

    const auto logShows = [this](const std::string& text) {
        return [this, text] { return Logged(text); };
    };
    const auto bigFileBeingWritten = [this] { return fs::exists(programDir + ".Big.dat.qlnew"); };
    struct Moment {
        std::function<bool()> reached;
        microseconds delay;
    };
    const auto packageBeingDownloaded = [this] {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(programDir + "updates", ec))
            if (entry.path().filename().string()[0] == '.') return true;
        return false;
    };
    // Packages are verified on workers while the next ones download.
    std::vector<Moment> moments = {{packageBeingDownloaded, microseconds(0)},
                                   {logShows("Update (3 of 20)"), microseconds(300)},
                                   {logShows("Update (14 of 20)"), microseconds(2000)},
                                   {logShows("Update (20 of 20)"), microseconds(0)},
                                   {logShows("Step 1. Backup BPLs"), microseconds(0)},
                                   {logShows("Step 3. Delete BPLs"), microseconds(0)},
                                   {bigFileBeingWritten, microseconds(0)},
                                   {bigFileBeingWritten, microseconds(20000)}};
    for (int j = 1; moments.size() < 22; j += 1)
        moments.push_back({logShows(fmt::format("Installing {:2d} of 20", j)),
                           microseconds(std::array{0, 700, 3000}[size_t(j) % 3])});
    moments.push_back({logShows("Step 5. Restore"), microseconds(0)});

    int repaired = 0;
    for (size_t m = 0; m < moments.size(); ++m) {
        SCOPED_TRACE("moment " + std::to_string(m));
        InstallVersionOne();
        ClearLog();
        auto run = StartIn(programDir, "", scratch);
        while (run->Running() && !moments[m].reached())
            std::this_thread::sleep_for(microseconds(200));
        std::this_thread::sleep_for(moments[m].delay);
        run->Stop(SIGKILL);

        ClearLog();
        EXPECT_EQ(StartIn(programDir, "", scratch)->Wait(), 0);
        const std::string log = Log();
        // Killed after its last package, the run leaves nothing more to install.
        EXPECT_TRUE(log.find("Software Updates Quiet Completed") != std::string::npos ||
                    log.find("There are no updates to install") != std::string::npos)
            << log;
        if (log.find("the interrupted installation") != std::string::npos ||
            log.find("Restored ") != std::string::npos)
            ++repaired;
        ExpectRelease();
        EXPECT_TRUE(UpdateFolderEntries().empty());
    }
    EXPECT_GT(repaired, 0) << "no run was killed while it changed the program folder";
}

constexpr int kInstallationFailed = 5;  // TQuietExitCode::InstallationFailed

// The third of five modules does not fit into the program folder once unpacked: the two staged
// before it do not go in alone, and the next run with room installs all five.
TEST_F(EngineInstall, AFullProgramDiskHalfWayThroughTheReleaseLeavesEveryFileOld) {
    // The program folder on a small file system of its own, the program installed into it.
    // Room for the program (far larger in a sanitizer build), its logs and the packages.
    const uintmax_t programBytes = fs::file_size(GetExePath() + "qlUpdate");
    if (!Mount(programDir, std::to_string((programBytes >> 20) + 48) + "m"))
        GTEST_SKIP() << "no small file system can be mounted here";
    InstallProgram(programDir);
    TransferProtocol("HTTP");
    PublishFiveModules(size_t(8) << 20);
    NginxSite nginx(root.Path() + "www");
    ASSERT_TRUE(nginx.Ready());
    Sites({nginx.Url("/site/")});
    // Room for the logs, the packages and the small files, not for C's data.
    const auto space = fs::space(programDir);
    root.Write("program/filler", std::string(size_t(space.available) - (size_t(4) << 20), 'f'));

    EXPECT_EQ(Run("ExitCode=1"), kInstallationFailed);
    EXPECT_TRUE(Logged("Failed to copy in '" + programDir + "C.dat' [Install]")) << Log();
    EXPECT_TRUE(Logged("Step 3. Delete BPLs")) << "the libraries were held back meanwhile";
    EXPECT_TRUE(Logged("Nothing was installed: every file of the program folder is as it was"));
    EXPECT_TRUE(Logged("Errors occurred installing the updates."));
    EXPECT_FALSE(Logged("Software Updates Quiet Completed"));
    ExpectFolder(versionOne_);
    EXPECT_EQ(UpdateFolderEntries().size(), 5u) << "the packages stay for the next run";
    EXPECT_EQ(Recorded("LastUpdated"), "");
    EXPECT_NE(ChangeLogs().find("Outcome:,Nothing was installed: every file of the program "
                                "folder is as it was\r\n,\"Failed to copy in '" +
                                programDir + "C.dat' [Install]\""),
              std::string::npos)
        << ChangeLogs();

    fs::remove(programDir + "filler");
    ClearLog();
    EXPECT_EQ(Run("ExitCode=1"), 0);
    EXPECT_TRUE(Logged("Software Updates Quiet Completed")) << Log();
    ExpectRelease();
    EXPECT_TRUE(UpdateFolderEntries().empty());
    EXPECT_NE(ChangeLogs().find("Outcome:,5 updates installed"), std::string::npos);
}

// The third of five packages unpacks to more than the temporary folder holds: nothing is
// unpacked or installed, and the packages stay for a run with room.
TEST_F(EngineInstall, APackageThatCannotBeUnpackedHalfWayThroughTheReleaseLeavesEveryFileOld) {
    const std::string smallTmp = root.Path() + "smalltmp/";
    if (!Mount(smallTmp, "16m")) GTEST_SKIP() << "no small file system can be mounted here";
    PublishFiveModules(size_t(32) << 20);
    NginxSite nginx(root.Path() + "www");
    ASSERT_TRUE(nginx.Ready());
    Sites({nginx.Url("/site/")});

    EXPECT_EQ(StartIn(programDir, "ExitCode=1", smallTmp)->Wait(), kInstallationFailed);
    EXPECT_TRUE(Logged("Not enough free space to unpack '" + programDir + "updates/")) << Log();
    EXPECT_TRUE(Logged("[UnpackWhileVerifying] Not enough free space to unpack '" + programDir +
                       "updates/"))
        << "the check while verifying is not even tried";
    EXPECT_TRUE(Logged("Nothing was installed: every file of the program folder is as it was"));
    ExpectFolder(versionOne_);
    EXPECT_EQ(UpdateFolderEntries().size(), 5u) << "the packages stay for a later run";
    EXPECT_LT(fs::space(smallTmp).capacity - fs::space(smallTmp).available, size_t(1) << 20)
        << "nothing is left in the small folder";

    ClearLog();
    EXPECT_EQ(Run("ExitCode=1"), 0);
    EXPECT_TRUE(Logged("Software Updates Quiet Completed")) << Log();
    ExpectRelease();
}

// A file of the third of five modules held open, as a running product holds it, through the
// share-mode layer: nothing changes, the holder is named, and the run after it is freed installs
// all five.
TEST_F(EngineInstall, AFileHeldInTheThirdOfFivePackagesStopsTheWholeRelease) {
    PublishFiveModules(100);
    NginxSite nginx(root.Path() + "www");
    ASSERT_TRUE(nginx.Ready());
    Sites({nginx.Url("/site/")});
    auto held =
        platform::OpenShared(programDir + "C.dat", platform::kAccessRead, platform::kDenyNone);
    ASSERT_TRUE(held);

    EXPECT_EQ(Run("ExitCode=1"), kInstallationFailed);
    EXPECT_TRUE(Logged("Failed to get exclusive access to '" + programDir +
                       "C.dat', another PC might be using this file (held by " +
                       fs::read_symlink("/proc/self/exe").filename().string() + ", process " +
                       std::to_string(::getpid()) + ")"))
        << Log();
    EXPECT_TRUE(
        Logged("Nothing was installed. Close Corvanta Quillet on this computer, then "
               "install the updates again"));
    EXPECT_FALSE(Logged("Installing  1 of  5 - A")) << "nothing is staged either";
    ExpectFolder(versionOne_);
    EXPECT_EQ(UpdateFolderEntries().size(), 5u);

    held.reset();
    ClearLog();
    EXPECT_EQ(Run("ExitCode=1"), 0);
    EXPECT_TRUE(Logged("5 Updates installed")) << Log();
    ExpectRelease();
    EXPECT_NE(Recorded("RelInfoInstalled"), "");
}

// Killed (by strace, at the very call) while it removes the old copies a committed package kept,
// then the program folder copied onto a file system of its own, where every file has other
// device and inode numbers: the next run completes the package by the files' content.
TEST_F(EngineInstall, AKilledRemovalOfTheOldCopiesIsCompletedAfterTheFolderMovesElsewhere) {
    if (!FileExists("/usr/bin/strace")) GTEST_SKIP() << "strace is not installed";
    std::map<std::string, std::string> release;
    for (const char* name : {"Main.exe", "Main.dat", "Main.hlp"}) {
        release[name] = std::string("release 2 of ") + name;
        fs::last_write_time(
            root.Write(std::string("program/") + name, std::string("version 1 of ") + name),
            kLastYear);
    }
    release["Main.exe"] = VersionedProgram("app32.exe");
    root.Write("program/Main.exe", VersionedProgram("noversion.exe"));
    for (const auto& [name, content] : release) product.Write(name, content);
    Publish("site", ReleaseDescription(
                        {{"MAIN", {"Main.exe", "Main.dat", "Main.hlp"}, "Version=4.1.0.7\r\n"}}));
    NginxSite nginx(root.Path() + "www");
    ASSERT_TRUE(nginx.Ready());
    Sites({nginx.Url("/site/")});

    // The second removal of the middle file's kept copy: the first clears the name before the
    // commit, the second comes once the package is committed.
    const std::string kept = programDir + ".Main.dat.qlold";
    const std::string params = root.Write("killed.params.ini", "[Params]\r\n");
    ChildProcess killed({"/usr/bin/strace", "-f", "-qq", "-o", "/dev/null", "-P", kept, "-e",
                         "trace=unlink,unlinkat", "-e", "inject=unlink,unlinkat:signal=KILL:when=2",
                         programDir + "qlUpdate", "/Q", "/PARAMS:" + params},
                        root.File("killed.output.txt"));
    killed.Wait();
    ASSERT_TRUE(fs::exists(kept)) << "not killed while the kept copies went: " << Log();
    ASSERT_TRUE(FileExists(programDir + "CorQuillet.journal.ini"));
    for (const auto& [name, content] : release) ASSERT_EQ(Read(name), content);

    const std::string moved = root.Path() + "moved/";
    fs::rename(programDir, moved);
    fs::create_directories(programDir);
    const uintmax_t programBytes = fs::file_size(moved + "qlUpdate");
    if (!Mount(programDir, std::to_string((programBytes >> 20) + 64) + "m"))
        GTEST_SKIP() << "no file system can be mounted here";
    fs::copy(moved, programDir, fs::copy_options::recursive);
    ASSERT_NE(platform::GetFileFacts(programDir)->device, platform::GetFileFacts(moved)->device);

    ClearLog();
    EXPECT_EQ(Run("ExitCode=1"), 0);
    EXPECT_TRUE(Logged("Completed the interrupted installation of " + programDir + "updates/"))
        << Log();
    for (const auto& [name, content] : release) EXPECT_EQ(Read(name), content) << name;
    for (const auto& entry : fs::directory_iterator(programDir))
        EXPECT_FALSE(EndsText(entry.path().filename().string(), ".qlold") ||
                     EndsText(entry.path().filename().string(), ".journal.ini"))
            << entry.path() << " is left";
}

TEST_F(EngineInstall, InstalledFilesKeepTheirDatesAndPermissionToRun) {
    // Release one of the help, dated in January; the tools need every user out.
    const auto january = std::chrono::sys_days{std::chrono::year{2026} / 1 / 10};
    const auto february = std::chrono::sys_days{std::chrono::year{2026} / 2 / 10};
    const auto dated = [this](const std::string& name, const std::string& content,
                              std::chrono::sys_days day) {
        const std::string path = product.Write(name, content);
        fs::last_write_time(path, fs::file_time_type::clock::from_sys(
                                      std::chrono::sys_seconds(day) + std::chrono::hours(12)));
    };
    dated("Help.dll", VersionedProgram("app32.exe"), january);
    dated("Help.chm", "help of January", january);
    dated("Tool", "#!/bin/sh\necho tool\n", january);
    dated("Tool.dat", "tool data", january);
    fs::permissions(product.Path() + "Tool", fs::perms(0755));
    const std::vector<TReleaseChunk> chunks = {
        {"HELP", {"Help.dll", "Help.chm"}, "Version=4.1.0.7\r\n"},
        {"TOOLS", {"Tool", "Tool.dat"}, "Version=1.0\r\nNeedsExclusive=1\r\n"}};
    Publish("site", ReleaseDescription(chunks, "10/01/2026"));
    NginxSite nginx(root.Path() + "www");
    ASSERT_TRUE(nginx.Ready());
    Sites({nginx.Url("/site/")});
    for (const char* library : {"CorD2006.bpl", "ACE32.DLL"})
        fs::last_write_time(root.Write(std::string("program/") + library, library), kLastYear);
    const auto modified = [this](const std::string& name) {
        return fs::file_time_type::clock::to_sys(fs::last_write_time(programDir + name));
    };
    const auto noon = [](std::chrono::sys_days day) {
        return std::chrono::sys_seconds(day) + std::chrono::hours(12);
    };

    EXPECT_EQ(Run(), 0);
    EXPECT_TRUE(Logged("Software Updates Quiet Completed")) << Log();
    for (const char* name : {"Help.dll", "Help.chm", "Tool", "Tool.dat"})
        EXPECT_LE(std::chrono::abs(modified(name) - noon(january)), std::chrono::seconds(2))
            << name << " keeps the date its package stores";
    EXPECT_TRUE((fs::status(programDir + "Tool").permissions() & fs::perms::owner_exec) !=
                fs::perms::none);
    EXPECT_TRUE((fs::status(programDir + "Tool.dat").permissions() & fs::perms::owner_exec) ==
                fs::perms::none);
    for (const char* library : {"CorD2006.bpl", "ACE32.DLL"}) {
        EXPECT_EQ(Read(library), library);
        EXPECT_EQ(fs::last_write_time(programDir + library), kLastYear)
            << library << " is backed up and restored with its date";
    }

    // Release two changes the help but not the version of its program: its later date alone
    // selects it.
    dated("Help.dll", VersionedProgram("app32.exe"), february);
    dated("Help.chm", "help of February", february);
    Publish("site", ReleaseDescription(chunks, "10/02/2026"));
    ClearLog();
    EXPECT_EQ(Run(), 0);
    EXPECT_TRUE(Logged("Software Updates Quiet Completed")) << Log();
    EXPECT_EQ(Read("Help.chm"), "help of February");
}

}  // namespace
