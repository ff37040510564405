#include "oInstallJournal.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <thread>

#include "FileSystem.h"
#include "ShareMode.h"
#include "TempDir.h"

namespace {

namespace fs = std::filesystem;

using Folder = std::map<std::string, std::string>;

class JournalTest : public ::testing::Test {
  protected:
    // The program folder's files, hidden ones included.
    Folder Contents() const {
        Folder files;
        for (const auto& entry : fs::directory_iterator(programDir))
            files[entry.path().filename().string()] = TempDir::Read(entry.path().string());
        return files;
    }
    void Lay(const Folder& files) {
        fs::remove_all(programDir);
        fs::create_directories(programDir);
        for (const auto& [name, content] : files) root.Write("program/" + name, content);
    }
    // Stages the new content of each file beside it, as an installation does.
    std::vector<TStagedFile> Stage(const Folder& files) {
        std::vector<TStagedFile> staged;
        for (const auto& [name, content] : files) {
            const std::string path =
                root.Write("program/" + TInstallJournal::StagedName(name), content);
            staged.push_back({name, *ContentOf(path), ContentOf(programDir + name)});
        }
        return staged;
    }
    TInstallJournal Journal() const { return TInstallJournal(journalFile, programDir); }
    // The journal a commit of these files writes before it puts the first one in place, or once
    // they all are.
    void WriteJournal(const std::vector<TStagedFile>& staged, bool committed = false) {
        auto content = [](const std::optional<TFileContent>& file) {
            return file ? std::to_string(file->bytes) + ":" + file->sha256 : std::string("-:-");
        };
        std::string text = "[Journal]\r\nProgramDir=" + programDir +
                           "\r\nPackages=1\r\nCommitted=" + (committed ? "1" : "0") +
                           "\r\n[Libraries]\r\n[Package1]\r\nPackage=PUP_MAIN.zip\r\n";
        for (size_t i = 0; i < staged.size(); ++i)
            text += std::to_string(i) + "=" + content(staged[i].content) + ":" +
                    content(staged[i].old) + ":" + staged[i].target + "\r\n";
        root.Write("CorQuillet.journal.ini", text);
    }
    // Puts the staged file in place as a commit does, keeping the old one.
    void PutInPlace(const std::string& name) {
        if (fs::exists(programDir + name))
            fs::create_hard_link(programDir + name, programDir + TInstallJournal::KeptName(name));
        fs::rename(programDir + TInstallJournal::StagedName(name), programDir + name);
    }

    TempDir root;
    // Both paths are built from root, so root must stay declared above them: members are
    // initialised in the order of declaration.
    const std::string programDir = root.Path() + "program/";
    const std::string journalFile = root.Path() + "CorQuillet.journal.ini";
    // Together the two folders cover the cases of an installation: a.dll and b.exe are replaced,
    // c.dat is added, and keep.txt must come through unchanged.
    const Folder oldFiles{{"a.dll", "old a"}, {"b.exe", "old b"}, {"keep.txt", "untouched"}};
    const Folder newFiles{{"a.dll", "new a"}, {"b.exe", "new b"}, {"c.dat", "new c"}};
    Folder Installed() const {
        Folder files = oldFiles;
        for (const auto& [name, content] : newFiles) files[name] = content;
        return files;
    }
};

TEST_F(JournalTest, ACommitPutsEveryFileInPlaceAndLeavesNothingBehind) {
    Lay(oldFiles);
    const std::string package = root.Write("PUP_MAIN.zip", "the package");
    TInstallJournal journal = Journal();
    journal.AddStaged(package, true, Stage({{"a.dll", "new a"}, {"b.exe", "new b"}}));
    journal.AddStaged("PUP_C.zip", false, Stage({{"c.dat", "new c"}}));
    EXPECT_EQ(TempDir::Read(programDir + "a.dll"), "old a") << "nothing changes while staging";
    EXPECT_FALSE(journal.Commit());
    EXPECT_TRUE(fs::exists(programDir + TInstallJournal::KeptName("a.dll")))
        << "an old copy stays until the step is settled";
    journal.Settle();
    EXPECT_EQ(Contents(), Installed());
    EXPECT_FALSE(fs::exists(package)) << "a downloaded package is not needed any more";
    EXPECT_FALSE(fs::exists(journalFile));
}

// A file held in the second package of a release: the first package's files stay old too.
TEST_F(JournalTest, AFileInUsePutsTheWholeReleaseBack) {
    Lay(oldFiles);
    auto holder =
        platform::OpenShared(programDir + "b.exe", platform::kAccessRead, platform::kDenyNone);
    ASSERT_TRUE(holder);
    TInstallJournal journal = Journal();
    journal.AddStaged("PUP_A.zip", false, Stage({{"a.dll", "new a"}, {"c.dat", "new c"}}));
    journal.AddStaged("PUP_B.zip", false, Stage({{"b.exe", "new b"}}));
    const auto failure = journal.Commit();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->target, programDir + "b.exe");
    EXPECT_TRUE(failure->inUse);
    EXPECT_EQ(Contents(), oldFiles) << "a.dll went back, c.dat went, no hidden file stays";
    EXPECT_FALSE(fs::exists(journalFile));

    // Staged and given up: nothing of it stays.
    journal.AddStaged("PUP_A.zip", false, Stage({{"a.dll", "new a"}}));
    journal.DiscardStaged();
    EXPECT_EQ(Contents(), oldFiles);
}

// The packages of a release cut off before it was recorded as committed go back together when
// one of them cannot be completed, and a file that two packages bring is the later one's.
TEST_F(JournalTest, ThePackagesOfAReleaseGoInOrBackTogether) {
    Lay(oldFiles);
    TInstallJournal journal = Journal();
    journal.AddStaged("PUP_A.zip", false, Stage({{"a.dll", "new a"}}));
    journal.AddStaged("PUP_B.zip", false, Stage({{"b.exe", "new b"}, {"c.dat", "new c"}}));
    ASSERT_FALSE(journal.Commit());
    // Cut off before B's renames reached the disk: b.exe back as it was, c.dat's staging lost.
    fs::rename(programDir + "b.exe", programDir + TInstallJournal::StagedName("b.exe"));
    fs::rename(programDir + TInstallJournal::KeptName("b.exe"), programDir + "b.exe");
    fs::remove(programDir + "c.dat");
    const auto recovery = Journal().Recover();
    EXPECT_EQ(recovery.done,
              (std::vector<std::string>{
                  "Undid the interrupted installation of PUP_A.zip: the files it had replaced are "
                  "back",
                  "Undid the interrupted installation of PUP_B.zip: the files it had replaced are "
                  "back"}));
    EXPECT_TRUE(recovery.damaged.empty());
    EXPECT_EQ(Contents(), oldFiles) << "A, whose files were in place, is back too";
    EXPECT_FALSE(fs::exists(journalFile));

    TInstallJournal release = Journal();
    release.AddStaged("PUP_B.zip", false, Stage({{"b.exe", "new b"}}));
    release.AddStaged("PUP_A2.zip", false, Stage({{"a.dll", "new a"}, {"b.exe", "newer b"}}));
    ASSERT_FALSE(release.Commit());
    release.Settle();
    Folder expected = oldFiles;
    expected["a.dll"] = "new a";
    expected["b.exe"] = "newer b";
    EXPECT_EQ(Contents(), expected);
    EXPECT_FALSE(fs::exists(journalFile));
}

TEST_F(JournalTest, ALinkInPlaceOfAnOldFileComesBackWhenThePackageIsUndone) {
    Lay(oldFiles);
    fs::create_symlink("keep.txt", programDir + "c.dat");
    // A link has no content of its own to record: Stage finds none.
    WriteJournal(Stage(newFiles));
    PutInPlace("c.dat");
    fs::remove(programDir + TInstallJournal::StagedName("b.exe"));
    const auto recovery = Journal().Recover();
    EXPECT_TRUE(recovery.damaged.empty());
    EXPECT_TRUE(fs::is_symlink(programDir + "c.dat"));
    EXPECT_EQ(TempDir::Read(programDir + "c.dat"), "untouched");
}

TEST_F(JournalTest, SharedLibrariesComeBackFromTheirBackupsWhenTheseAreWhole) {
    Lay({{"CorD2006.tmp", "runtime"}, {"ACE32.DLL", "new client"}, {"ACE32.tmp", "old client"}});
    const TFileContent runtime = *ContentOf(programDir + "CorD2006.tmp");
    TInstallJournal journal = Journal();
    ASSERT_TRUE(journal.RecordLibraries(
        {{"CorD2006.bpl", "CorD2006.tmp", runtime},
         {"ACE32.DLL", "ACE32.tmp", *ContentOf(programDir + "ACE32.tmp")}}));
    ASSERT_TRUE(fs::exists(journalFile));

    const auto recovery = Journal().Recover();
    EXPECT_EQ(Contents(), (Folder{{"CorD2006.bpl", "runtime"}, {"ACE32.DLL", "new client"}}))
        << "a library replaced meanwhile stays, its backup goes";
    EXPECT_EQ(recovery.done, std::vector<std::string>{"Restored CorD2006.bpl from CorD2006.tmp"});
    EXPECT_TRUE(recovery.damaged.empty());
    EXPECT_FALSE(fs::exists(journalFile));

    // A backup that a power cut left empty is not passed off as the library.
    Lay({{"CorD2006.tmp", ""}});
    ASSERT_TRUE(Journal().RecordLibraries({{"CorD2006.bpl", "CorD2006.tmp", runtime}}));
    const auto torn = Journal().Recover();
    EXPECT_FALSE(fs::exists(programDir + "CorD2006.bpl"));
    EXPECT_EQ(torn.damaged, std::vector<std::string>{"Could not restore CorD2006.bpl: its backup "
                                                     "CorD2006.tmp is missing or damaged"});
}

TEST_F(JournalTest, StrayHiddenFilesOfAKilledStagingGoAndAFolderInOrderStaysAsItIs) {
    Lay(oldFiles);
    Stage(newFiles);  // killed before the commit began: no journal
    const auto recovery = Journal().Recover();
    EXPECT_TRUE(recovery.done.empty() && recovery.damaged.empty());
    EXPECT_EQ(Contents(), oldFiles);
}

// The states an interrupted commit leaves, as the journal and the files show them; recovery reads
// the files' content alone, so that it decides alike after the folder was copied or mounted anew.
TEST_F(JournalTest, AnInterruptedCommitIsCompletedOrUndoneByTheContentOfItsFiles) {
    const std::string completed =
        "Completed the interrupted installation of PUP_MAIN.zip: its 3 files are in place";
    const std::string undone =
        "Undid the interrupted installation of PUP_MAIN.zip: the files it had replaced are back";
    struct Case {
        const char* state;
        std::function<void()> interrupt;
        bool committed;
        std::string done;
    };
    const std::vector<Case> cases = {
        {"every file staged", [] {}, false, completed},
        {"the first file in place, the rest staged", [this] { PutInPlace("a.dll"); }, false,
         completed},
        {"the first file in place, a staged one lost",
         [this] {
             PutInPlace("a.dll");
             fs::remove(programDir + TInstallJournal::StagedName("c.dat"));
         },
         false, undone},
        {"a staged file left empty by a power cut",
         [this] {
             PutInPlace("a.dll");
             root.Write("program/" + TInstallJournal::StagedName("b.exe"), "");
         },
         false, undone},
        {"committed, some kept copies removed, the folder copied elsewhere and back",
         [this] {
             for (const char* name : {"a.dll", "b.exe", "c.dat"}) PutInPlace(name);
             fs::remove(programDir + TInstallJournal::KeptName("a.dll"));
             const std::string copy = root.Path() + "copy";
             fs::copy(programDir, copy);
             fs::remove_all(programDir);
             fs::rename(copy, programDir);
         },
         true, completed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        Lay(oldFiles);
        WriteJournal(Stage(newFiles), c.committed);
        c.interrupt();
        const auto recovery = Journal().Recover();
        EXPECT_EQ(recovery.done, std::vector<std::string>{c.done});
        EXPECT_TRUE(recovery.damaged.empty());
        EXPECT_EQ(Contents(), c.done == completed ? Installed() : oldFiles);
        EXPECT_FALSE(fs::exists(journalFile));
    }
}

TEST_F(JournalTest, AFileThatMatchesNeitherContentIsReportedByName) {
    Lay(oldFiles);
    WriteJournal(Stage(newFiles));
    PutInPlace("a.dll");
    fs::remove(programDir + TInstallJournal::KeptName("a.dll"));
    root.Write("program/a.dll", "");
    fs::remove(programDir + TInstallJournal::StagedName("b.exe"));
    const auto recovery = Journal().Recover();
    EXPECT_EQ(recovery.damaged,
              std::vector<std::string>{programDir +
                                       "a.dll holds neither its old nor its new content after the "
                                       "interrupted installation of PUP_MAIN.zip"});
    EXPECT_EQ(TempDir::Read(programDir + "b.exe"), "old b");
    EXPECT_FALSE(fs::exists(programDir + "c.dat"));

    // A journal that cannot be read whole, or one of the earlier kind that names files by their
    // inode numbers, is kept and changes nothing.
    for (const char* text :
         {"[Journal]\r\nPackages=1\r\n[Package1]\r\n0=1:2:a.dll\r\n",
          "[Journal]\r\nPackage=PUP_MAIN.zip\r\n[Files]\r\n0=1:2049:77:a.dll\r\n"}) {
        SCOPED_TRACE(text);
        Lay(oldFiles);
        root.Write("CorQuillet.journal.ini", text);
        EXPECT_EQ(Journal().Recover().damaged,
                  std::vector<std::string>{"The installation journal " + journalFile +
                                           " cannot be read; it is kept as it is"});
        EXPECT_TRUE(fs::exists(journalFile));
        EXPECT_EQ(Contents(), oldFiles);
    }
}

// A child process commits a release of many files and is killed at a random moment; whatever the
// moment, the next recovery leaves exactly the old or exactly the new folder.
TEST_F(JournalTest, ACommitKilledAtAnyMomentIsCompletedOrUndone) {
    Folder before, after;
    for (int i = 0; i < 60; ++i) {
        const std::string name = "file" + std::to_string(i) + (i % 3 ? ".dll" : ".exe");
        if (i % 4) before[name] = "old " + name;
        after[name] = "new " + name + std::string(size_t(i) * 100, 'x');
    }
    Folder installed = before;
    for (const auto& [name, content] : after) installed[name] = content;

    std::mt19937 random(20261215);
    int completed = 0, undone = 0;
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        Lay(before);
        const auto staged = Stage(after);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Three packages of one release.
            TInstallJournal journal(journalFile, programDir);
            for (size_t p = 0; p < 3; ++p)
                journal.AddStaged("PUP_" + std::to_string(p) + ".zip", false,
                                  {staged.begin() + long(p * staged.size() / 3),
                                   staged.begin() + long((p + 1) * staged.size() / 3)});
            journal.Commit();
            journal.Settle();
            ::_exit(0);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 4000));
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);

        const auto recovery = Journal().Recover();
        const Folder now = Contents();
        if (now == installed)
            ++completed;
        else if (now == before)
            ++undone;
        else
            ADD_FAILURE() << "a torn folder after: "
                          << (recovery.done.empty() ? "nothing" : recovery.done[0]);
        EXPECT_TRUE(recovery.damaged.empty());
        EXPECT_FALSE(fs::exists(journalFile));
    }
    EXPECT_GT(completed + undone, 0);
}

}  // namespace
