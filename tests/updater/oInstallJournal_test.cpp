/*
 * Exercises the installation journal on a real folder: new files are staged beside the installed
 * ones, a commit puts them in place, and a recovery finishes or reverses what an interrupted
 * commit left. The tests lay out the program folder, act on a journal object and compare the whole
 * folder with an expected map of names to contents, so a leftover hidden file fails a test as
 * surely as a wrong content. The journal file lies outside that folder and is looked at
 * separately. Interrupted commits come either from a journal written by hand or from a child
 * process that is killed.
 */
#include "oInstallJournal.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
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
    // Rebuilds the folder from nothing, so no file of an earlier round or of the first half of a
    // test reaches the next comparison. The journal file is outside and survives this.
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
            // A rename keeps device and inode, so the pair still identifies the new file once it
            // carries its final name.
            const auto facts = platform::GetFileFacts(path);
            // The last field tells whether the target exists at this moment, so Lay has to run
            // before Stage. With the folders below it is true for a.dll and b.exe and false for
            // c.dat.
            staged.push_back({name, facts->device, facts->inode, fs::exists(programDir + name)});
        }
        return staged;
    }
    TInstallJournal Journal() const { return TInstallJournal(journalFile, programDir); }
    // The journal a commit of these files writes before it puts the first one in place.
    void WriteJournal(const std::vector<TStagedFile>& staged) {
        // An entry reads index=flag:device:inode:name, with flag 1 when an old file is replaced,
        // so the first one of newFiles is 0=1:device:inode:a.dll. The numbers follow the order of
        // the staged list.
        std::string text = "[Journal]\r\nProgramDir=" + programDir +
                           "\r\nPackage=PUP_MAIN.zip\r\n[Libraries]\r\n[Files]\r\n";
        for (size_t i = 0; i < staged.size(); ++i)
            text += std::to_string(i) + "=" + (staged[i].replaces ? "1:" : "0:") +
                    std::to_string(staged[i].device) + ":" + std::to_string(staged[i].inode) + ":" +
                    staged[i].target + "\r\n";
        root.Write("CorQuillet.journal.ini", text);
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
    const auto staged = Stage(newFiles);
    const std::string package = root.Write("PUP_MAIN.zip", "the package");
    TInstallJournal journal = Journal();
    // Commit returns a value only when it fails. With true as second argument a successful commit
    // also removes the package file; the tests that merely name a package without creating one
    // pass false.
    EXPECT_FALSE(journal.Commit(package, true, staged));
    EXPECT_EQ(Contents(), Installed());
    EXPECT_FALSE(fs::exists(package)) << "a downloaded package is not needed any more";
    EXPECT_FALSE(fs::exists(journalFile));
}

TEST_F(JournalTest, AFileInUsePutsTheWholePackageBack) {
    Lay(oldFiles);
    const auto staged = Stage(newFiles);
    // The handle must stay open until Commit has returned. It denies nothing to others, yet its
    // mere existence has to count as use. b.exe is staged between a.dll and c.dat, so the obstacle
    // sits in the middle of the package.
    auto holder =
        platform::OpenShared(programDir + "b.exe", platform::kAccessRead, platform::kDenyNone);
    ASSERT_TRUE(holder);
    TInstallJournal journal = Journal();
    const auto failure = journal.Commit("PUP_MAIN.zip", false, staged);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->target, programDir + "b.exe");
    EXPECT_TRUE(failure->inUse);
    EXPECT_EQ(Contents(), oldFiles) << "a.dll went back, c.dat went, no hidden file stays";
    EXPECT_FALSE(fs::exists(journalFile));
}

TEST_F(JournalTest, SharedLibrariesComeBackFromTheirBackups) {
    // The runtime library is gone and only its backup is left, while the client library exists
    // beside its backup. Recovery has to treat the two differently.
    Lay({{"CorD2006.tmp", "runtime"}, {"ACE32.DLL", "new client"}, {"ACE32.tmp", "old client"}});
    TInstallJournal journal = Journal();
    ASSERT_TRUE(
        journal.RecordLibraries({{"CorD2006.bpl", "CorD2006.tmp"}, {"ACE32.DLL", "ACE32.tmp"}}));
    ASSERT_TRUE(fs::exists(journalFile));

    // A new journal object does the recovery, so it has to learn of the backups from the file and
    // not from the members of the object that recorded them.
    const auto done = Journal().Recover();
    EXPECT_EQ(Contents(), (Folder{{"CorD2006.bpl", "runtime"}, {"ACE32.DLL", "new client"}}))
        << "a library replaced meanwhile stays, its backup goes";
    // Only the restored library is reported; the deletion of the other backup adds no message.
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0], "Restored CorD2006.bpl from CorD2006.tmp");
    EXPECT_FALSE(fs::exists(journalFile));
}

TEST_F(JournalTest, StrayHiddenFilesOfAKilledStagingGoAndAFolderInOrderStaysAsItIs) {
    Lay(oldFiles);
    Stage(newFiles);  // killed before the commit began: no journal
    // The three staged files are removed without a report, so the list is empty although the
    // folder changes.
    EXPECT_TRUE(Journal().Recover().empty());
    EXPECT_EQ(Contents(), oldFiles);
}

// A journal as a killed commit leaves it: the first file in place with its old one kept, the
// rest staged, and then a staged file lost. The package cannot be completed, so it is undone.
TEST_F(JournalTest, ALostStagedFileUndoesTheInterruptedPackage) {
    Lay(oldFiles);
    WriteJournal(Stage(newFiles));
    // The link must come before the rename. It gives the old a.dll a second name, so its content
    // survives when the rename puts the new file over the first name.
    fs::create_hard_link(programDir + "a.dll", programDir + TInstallJournal::KeptName("a.dll"));
    fs::rename(programDir + TInstallJournal::StagedName("a.dll"), programDir + "a.dll");
    fs::remove(programDir + TInstallJournal::StagedName("c.dat"));

    const auto done = Journal().Recover();
    EXPECT_EQ(Contents(), oldFiles);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0],
              "Undid the interrupted installation of PUP_MAIN.zip: the files it had replaced are "
              "back");
    EXPECT_FALSE(fs::exists(journalFile));

    // The same journal with every staged file still there is completed instead.
    Lay(oldFiles);
    // Here no file has been put in place yet, which is the state right after the journal is
    // written, so the recovery has all three files to move.
    WriteJournal(Stage(newFiles));
    EXPECT_EQ(
        Journal().Recover(),
        std::vector<std::string>{
            "Completed the interrupted installation of PUP_MAIN.zip: its 3 files are in place"});
    EXPECT_EQ(Contents(), Installed());
}

// A child process commits a package of many files and is killed at a random moment; whatever the
// moment, the next recovery leaves exactly the old or exactly the new folder.
TEST_F(JournalTest, ACommitKilledAtAnyMomentIsCompletedOrUndone) {
    Folder before, after;
    for (int i = 0; i < 60; ++i) {
        // Every third file is an .exe. Those whose index divides by four, 15 of the 60, have no
        // old version, so the package both replaces and adds files. The sizes differ, up to 5900
        // extra bytes for the last one.
        const std::string name = "file" + std::to_string(i) + (i % 3 ? ".dll" : ".exe");
        if (i % 4) before[name] = "old " + name;
        after[name] = "new " + name + std::string(size_t(i) * 100, 'x');
    }
    Folder installed = before;
    for (const auto& [name, content] : after) installed[name] = content;

    // The fixed seed repeats the same delays in each run of the test, but the point the child has
    // reached when it is killed still depends on scheduling.
    std::mt19937 random(20261215);
    int completed = 0, undone = 0;
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        Lay(before);
        const auto staged = Stage(after);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child must end here. If it returned, it would go on through the test and the
            // fixture's destructors on a folder the parent still uses; _exit also skips exit
            // handlers.
            TInstallJournal(journalFile, programDir).Commit("PUP_MANY.zip", false, staged);
            ::_exit(0);
        }
        // Waits 0 to 3999 microseconds. A child that has already finished stays a zombie until
        // waitpid, so the kill cannot hit another process, and after waitpid nobody else writes to
        // the folder while the recovery runs.
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 4000));
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);

        const auto done = Journal().Recover();
        const Folder now = Contents();
        if (now == installed)
            ++completed;
        else if (now == before)
            ++undone;
        else
            ADD_FAILURE() << "a torn folder after: " << (done.empty() ? "nothing" : done[0]);
        EXPECT_FALSE(fs::exists(journalFile));
    }
    // How the rounds divide between the two outcomes depends on timing, so only their sum is
    // checked.
    EXPECT_GT(completed + undone, 0);
}

}  // namespace
