// The temporary folders of runs of the installed qlUpdate program: each run works in a private
// folder of its own under TMPDIR/Corvanta/qlUpdate/, so that nothing of another run, of another
// user or of a killed run reaches a program folder. Runs are real child processes updating from
// sites served by nginx.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <thread>

#include "EngineRun.h"
#include "LocalUser.h"
#include "TestData.h"

namespace {

namespace fs = std::filesystem;

// File name -> content of a product's release.
using TFiles = std::map<std::string, std::string>;

// Two products whose main programs share a name, each with files of its own.
TFiles Alpha() {
    return {{"CorQuillet.exe", "main program of Alpha" + RandomBytes(3u << 20, 1)},
            {"Alpha.dll", "module of Alpha" + RandomBytes(3u << 20, 2)},
            {"Alpha.chm", "help of Alpha" + RandomBytes(1u << 20, 3)}};
}
TFiles Beta() {
    return {{"CorQuillet.exe", "main program of Beta" + RandomBytes(3u << 20, 4)},
            {"Beta.dll", "module of Beta" + RandomBytes(3u << 20, 5)},
            {"Beta.chm", "help of Beta" + RandomBytes(1u << 20, 6)}};
}

class EngineTempDir : public EngineRunTest {
  protected:
    // Publishes a release with one chunk per file into root/www/<site>/.
    void PublishProduct(const std::string& site, const TFiles& files) {
        for (const auto& entry : fs::directory_iterator(product.Path())) fs::remove(entry.path());
        std::string names, sections;
        int n = 0;
        for (const auto& [file, content] : files) {
            const std::string chunk = "C" + std::to_string(n++);
            product.Write(file, content);
            names += chunk + "=1\r\n";
            sections +=
                "[" + chunk + "]\r\nDesc=" + file + "\r\nVersion=2.0.0.0\r\n0=" + file + "\r\n";
        }
        Publish(site,
                "[release]\r\nReleaseDate=01/03/2026\r\n[header]\r\nCreated=01/03/2026 "
                "09:00:00\r\n[chunks]\r\n" +
                    names + sections);
    }
    // True when the installation in dir holds every file of the release and no file of other.
    static ::testing::AssertionResult HasOnly(const std::string& dir, const TFiles& release,
                                              const TFiles& other) {
        for (const auto& [file, content] : release)
            if (TempDir::Read(dir + file) != content)
                return ::testing::AssertionFailure() << dir + file << " is not the release's";
        for (const auto& [file, content] : other)
            if (!release.count(file) && fs::exists(dir + file))
                return ::testing::AssertionFailure() << dir + file << " came from elsewhere";
        return ::testing::AssertionSuccess();
    }
    std::string SharedParent() const { return root.Path() + "Corvanta/qlUpdate/"; }
    // The run folders in the shared parent (none while it is missing).
    std::vector<std::string> RunFolders() const {
        std::vector<std::string> found;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(SharedParent(), ec))
            if (entry.path().filename().string().rfind("run-", 0) == 0)
                found.push_back(entry.path().string());
        return found;
    }
    // A run folder holding a file in a sub-folder: its run is unpacking a package.
    std::string UnpackingRunFolder() const {
        std::error_code ec;
        for (const std::string& folder : RunFolders())
            for (const auto& entry : fs::recursive_directory_iterator(folder, ec))
                if (entry.is_regular_file(ec) && entry.path().parent_path() != folder)
                    return folder;
        return "";
    }
};

TEST_F(EngineTempDir, TwoProductsUpdatedAtOnceInstallEachItsOwnRelease) {
    const TFiles alpha = Alpha(), beta = Beta();
    PublishProduct("alpha", alpha);
    PublishProduct("beta", beta);
    NginxSite nginx(root.Path() + "www");
    ASSERT_TRUE(nginx.Ready());
    const std::string betaDir = root.Path() + "beta/";
    InstallProgram(betaDir);
    Sites({nginx.Url("/beta/")});
    for (const char* file : {"qlUpdate.cfg", "CorTCPIP.ini"})
        fs::copy_file(programDir + file, betaDir + file);
    Sites({nginx.Url("/alpha/")});

    // Both share TMPDIR.
    auto alphaRun = Start("");
    auto betaRun = StartIn(betaDir, "");
    EXPECT_EQ(alphaRun->Wait(), 0);
    EXPECT_EQ(betaRun->Wait(), 0);
    EXPECT_TRUE(Logged("Software Updates Quiet Completed")) << Log();
    EXPECT_NE(LogIn(betaDir).find("Software Updates Quiet Completed"), std::string::npos)
        << LogIn(betaDir);
    EXPECT_TRUE(HasOnly(programDir, alpha, beta));
    EXPECT_TRUE(HasOnly(betaDir, beta, alpha));
    EXPECT_TRUE(RunFolders().empty());
}

TEST_F(EngineTempDir, FilesPlantedInASharedFolderOfAnotherUserAreNeverInstalled) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can make a folder another user's";
    const TFiles alpha = Alpha();
    PublishProduct("alpha", alpha);
    NginxSite nginx(root.Path() + "www");
    ASSERT_TRUE(nginx.Ready());
    Sites({nginx.Url("/alpha/")});
    // Another user made the shared folder first, open to all, with what a run unpacks in it.
    const std::vector<std::string> planted = {"ziptmp/EVIL.exe", "unpacked/1/EVIL.exe",
                                              "unpacked/2/EVIL.exe"};
    for (const std::string& file : planted) root.Write("Corvanta/qlUpdate/" + file, "planted");
    fs::permissions(root.Path() + "Corvanta", fs::perms::all | fs::perms::sticky_bit);
    for (const auto& entry : fs::recursive_directory_iterator(SharedParent()))
        ASSERT_EQ(::chown(entry.path().c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chown(SharedParent().c_str(), 65534, 65534), 0);
    fs::permissions(SharedParent(), fs::perms::all);

    EXPECT_EQ(Run(), 0);
    EXPECT_TRUE(Logged("Software Updates Quiet Completed")) << Log();
    EXPECT_TRUE(Logged("Temp folder '" + root.Path() +
                       "Corvanta/qlUpdate' belongs to another user: no run works in it"))
        << Log();
    EXPECT_TRUE(HasOnly(programDir, alpha, {{"EVIL.exe", ""}}));
    for (const std::string& file : planted)
        EXPECT_EQ(TempDir::Read(SharedParent() + file), "planted") << "another user's files stay";
    EXPECT_TRUE(RunFolders().empty());
}

TEST_F(EngineTempDir, TheLeftoverOfAKilledRunIsNeverInstalledAndTheNextRunRemovesIt) {
    TFiles release = Alpha();
    release["Big.dat"] = RandomBytes(16u << 20, 9);
    PublishProduct("alpha", release);
    NginxSite nginx(root.Path() + "www");
    ASSERT_TRUE(nginx.Ready());
    Sites({nginx.Url("/alpha/")});

    auto killed = Start("");
    std::string leftover;
    while (leftover.empty() && killed->Running()) {
        leftover = UnpackingRunFolder();
        if (leftover.empty()) std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    if (!leftover.empty()) killed->Stop(SIGKILL);
    ASSERT_FALSE(leftover.empty()) << "the run ended before it was seen unpacking; its log:\n"
                                   << Log();
    ASSERT_TRUE(fs::is_directory(leftover)) << "a killed run cannot remove its folder";
    // What it might have left of another package: a big module written half-way.
    root.Write(leftover.substr(root.Path().size()) + "/unpacked/1/Module.dll",
               std::string(16u << 20, 'h'));

    ClearLog();
    EXPECT_EQ(Run(), 0);
    EXPECT_TRUE(Logged("Software Updates Quiet Completed")) << Log();
    EXPECT_TRUE(Logged("Removed the temp folder of an ended run: " + leftover)) << Log();
    EXPECT_FALSE(fs::exists(leftover));
    EXPECT_TRUE(HasOnly(programDir, release, {{"Module.dll", ""}}));
    EXPECT_TRUE(RunFolders().empty());
}

// Another local user took both folders where a run may work in TMPDIR, the one every user shares
// and the user's own (or put there a link to a folder of theirs). The run still updates, from a
// folder under the user's runtime folder or, without one, from a fresh folder of its own; it logs
// why, leaves nothing behind, and the other user's folders stay as they were.
TEST_F(EngineTempDir, ARunWhoseTempFoldersAnotherUserTookStillUpdates) {
    LocalUser squatter;
    if (!squatter.Made()) GTEST_SKIP() << squatter.Problem();
    const TFiles release = {{"CorQuillet.exe", "main program" + RandomBytes(64u << 10, 7)},
                            {"Alpha.dll", "module" + RandomBytes(64u << 10, 8)}};
    PublishProduct("alpha", release);
    NginxSite nginx(root.Path() + "www");
    ASSERT_TRUE(nginx.Ready());
    Sites({nginx.Url("/alpha/")});
    const std::string uid = std::to_string(::geteuid());
    const std::string shared = root.Path() + "Corvanta", own = root.Path() + "Corvanta-" + uid;
    const std::string runtime = root.Path() + "runtime";
    const std::string planted = "/qlUpdate/ziptmp/EVIL.exe";
    struct Case {
        const char* name;
        bool ownIsLink;      // the user's own folder is a link to the other user's folder
        bool runtimeFolder;  // XDG_RUNTIME_DIR names a folder of the user's own
        std::string reason;  // why the user's own folder is refused
        std::string runFolderStart;
    } cases[] = {
        {"both folders the other user's, a runtime folder", false, true, "belongs to another user",
         runtime + "/Corvanta/qlUpdate/run-"},
        {"a link to the other user's folder, no runtime folder", true, false, "is a symbolic link",
         root.Path() + "Corvanta-" + uid + "-qlUpdate-run-"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::string& folder : {shared, own, runtime, root.Path() + "theirs"})
            fs::remove_all(folder);
        root.Write("Corvanta" + planted, "planted");
        fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit);
        squatter.Own(shared);
        const std::string theirs = c.ownIsLink ? root.Path() + "theirs" : own;
        root.Write(theirs.substr(root.Path().size()) + planted, "planted");
        squatter.Own(theirs);
        if (c.ownIsLink) fs::create_directory_symlink(theirs, own);
        if (c.runtimeFolder) {
            fs::create_directory(runtime);
            fs::permissions(runtime, fs::perms::owner_all);
        }
        const std::string dir = root.Path() + "case" + std::to_string(++n) + "/";
        InstallProgram(dir);
        for (const char* file : {"qlUpdate.cfg", "CorTCPIP.ini"})
            fs::copy_file(programDir + file, dir + file);
        const std::vector<std::string> environment =
            c.runtimeFolder ? std::vector<std::string>{"/usr/bin/env", "XDG_RUNTIME_DIR=" + runtime}
                            : std::vector<std::string>{"/usr/bin/env", "-u", "XDG_RUNTIME_DIR"};

        EXPECT_EQ(StartIn(dir, "", "", environment)->Wait(), 0);

        const std::string log = LogIn(dir);
        EXPECT_NE(log.find("Software Updates Quiet Completed"), std::string::npos) << log;
        std::vector<std::string> why = {
            "Temp folder '" + shared + "' belongs to another user: no run works in it",
            "Temp folder '" + own + "' " + c.reason + ": no run works in it",
            "The run works in the temp folder '" + c.runFolderStart,
            // The release information came through that folder.
            "InfoFile: " + c.runFolderStart};
        if (!c.runtimeFolder) why.push_back("XDG_RUNTIME_DIR is not set: no run works under it");
        for (const std::string& line : why)
            EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
        EXPECT_TRUE(HasOnly(dir, release, {{"EVIL.exe", ""}}));
        for (const std::string& folder : {shared, theirs})
            EXPECT_EQ(TempDir::Read(folder + planted), "planted") << "the other user's files stay";
        for (const auto& entry : fs::recursive_directory_iterator(root.Path()))
            EXPECT_EQ(entry.path().string().find("run-"), std::string::npos)
                << entry.path() << " is left behind";
    }
}

}  // namespace
