/*
 * Checks file opening with Windows-style access and deny claims, and the lock files built on it.
 * The claims are tried inside one process and between processes, where forked children hold files
 * and pipes fix the order of events. Lock files are then raced for, taken over when abandoned, and
 * released. A claim has to last as long as its holder, whether that ends by a destructor or by the
 * end of the process.
 */
#include "ShareMode.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TempDir.h"
#include "TestData.h"

namespace {

using platform::OpenShared;

// The held pair is opened first and stays open while the second pair is tried; opens tells whether
// that second open must succeed.
struct SharingCase {
    unsigned heldAccess, heldDeny, access, deny;
    bool opens;
};

// Windows' rule: a second open succeeds when the first one shares what the second does, and the
// second shares what the first does.
TEST(ShareMode, SecondOpenFollowsTheSharingRulesInsideOneProcess) {
    using namespace platform;
    const unsigned R = kAccessRead, W = kAccessWrite, RW = R | W;
    // Both directions count: in {RW, kDenyNone, R, kDenyWrite} the first open denies nothing, yet
    // the second fails because it denies the writing that the first already has. {W, kDenyRead, W,
    // kDenyNone} succeeds, as only reading is denied.
    const SharingCase cases[] = {
        {R, kDenyNone, R, kDenyNone, true},    {R, kDenyNone, RW, kDenyNone, true},
        {RW, kDenyNone, R, kDenyWrite, false}, {R, kDenyWrite, R, kDenyNone, true},
        {R, kDenyWrite, W, kDenyNone, false},  {R, kDenyWrite, R, kDenyWrite, true},
        {R, kDenyAll, R, kDenyNone, false},    {R, kDenyNone, R, kDenyAll, false},
        {W, kDenyRead, R, kDenyNone, false},   {W, kDenyRead, W, kDenyNone, true},
        {RW, kDenyAll, R, kDenyNone, false},   {R, kDenyRead, W, kDenyRead, false},
    };
    TempDir dir;
    std::string file = dir.Write("shared.dat", "data");
    for (const SharingCase& c : cases) {
        // Lives until the end of the iteration, so its claim is gone before the next case opens
        // the same file.
        auto held = OpenShared(file, c.heldAccess, c.heldDeny);
        ASSERT_TRUE(held);
        int error = 0;
        auto second =
            OpenShared(file, c.access, c.deny, platform::ShareCreate::OpenExisting, &error);
        EXPECT_EQ(bool(second), c.opens)
            << c.heldAccess << "/" << c.heldDeny << " then " << c.access << "/" << c.deny;
        if (!c.opens) {
            // A sharing conflict must be distinguishable from a missing file (ENOENT) or lacking
            // permission (EACCES).
            EXPECT_EQ(error, EBUSY);
        }
    }
    // Every claim ended with its holder.
    EXPECT_TRUE(OpenShared(file, kAccessRead | kAccessWrite, kDenyAll));
}

TEST(ShareMode, AHolderInAnotherProcessKeepsItsClaimUntilItEnds) {
    TempDir dir;
    std::string lockFile = dir.Write("qlUpdate.lck", "");
    // The child writes to ready once it has tried its claim, and waits on release until the parent
    // has finished checking.
    int ready[2], release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto held = OpenShared(lockFile, platform::kAccessRead | platform::kAccessWrite,
                               platform::kDenyWrite);
        char byte = held ? '1' : '0';
        (void)!::write(ready[1], &byte, 1);
        (void)!::read(release[0], &byte, 1);
        ::_exit(0);
    }
    char byte = 0;
    // Blocks until the child has tried its open; without this the checks below could run before
    // the claim exists.
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ASSERT_EQ(byte, '1');
    // The child has the file open for reading and writing, which kDenyAll would forbid.
    EXPECT_FALSE(OpenShared(lockFile, platform::kAccessRead, platform::kDenyAll))
        << "an exclusive open fails while the child holds the file";
    // This one fails on the child's kDenyWrite, while the plain read after it conflicts with
    // neither side.
    EXPECT_FALSE(OpenShared(lockFile, platform::kAccessWrite, platform::kDenyNone));
    EXPECT_TRUE(OpenShared(lockFile, platform::kAccessRead, platform::kDenyNone));
    (void)!::write(release[1], "x", 1);
    ::waitpid(child, nullptr, 0);
    // The child left by _exit, so no destructor ran: the claim has to vanish with the process
    // itself.
    EXPECT_TRUE(OpenShared(lockFile, platform::kAccessRead, platform::kDenyAll))
        << "the claim ends with the holder";
}

TEST(ShareMode, CreationReadOnlyAndMissingFiles) {
    TempDir dir;
    int error = 0;
    EXPECT_FALSE(OpenShared(dir.File("none"), platform::kAccessRead, platform::kDenyNone,
                            platform::ShareCreate::OpenExisting, &error));
    EXPECT_EQ(error, ENOENT);
    std::string created = dir.File("new.dat");
    EXPECT_TRUE(OpenShared(created, platform::kAccessWrite, platform::kDenyAll,
                           platform::ShareCreate::OpenAlways));
    // CreateAlways empties an existing file, whereas OpenAlways above had to make a missing one.
    std::string old = dir.Write("old.dat", "content");
    EXPECT_TRUE(OpenShared(old, platform::kAccessWrite, platform::kDenyNone,
                           platform::ShareCreate::CreateAlways));
    EXPECT_EQ(TempDir::Read(old), "");

    std::string readOnly = dir.Write("ro.dat", "x");
    ::chmod(readOnly.c_str(), 0444);
    // Expects an ordinary user, because root may write despite the file mode. Denying everything,
    // as below, must work with read permission alone.
    EXPECT_FALSE(OpenShared(readOnly, platform::kAccessWrite, platform::kDenyNone,
                            platform::ShareCreate::OpenExisting, &error));
    EXPECT_EQ(error, EACCES);
    EXPECT_TRUE(OpenShared(readOnly, platform::kAccessRead, platform::kDenyAll));
}

// A pipe where a file is expected opens at once instead of waiting for a writer.
TEST(ShareMode, APipeOpensWithoutWaitingForAWriter) {
    TempDir dir;
    const std::string pipe = dir.File("Help.chm");
    // Opening a FIFO for reading normally blocks until a writer appears, so a blocking open would
    // hang this test rather than fail it.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_TRUE(OpenShared(pipe, platform::kAccessRead, platform::kDenyNone));
    EXPECT_TRUE(OpenShared(pipe, platform::kAccessRead, platform::kDenyWrite));
}

// Processes racing for one lock file, each holding what it got until told to end.
class LockFileRacers {
  public:
    // Forks count children that all try for path at once. Each sends one byte with its outcome
    // through ready_, then blocks on release_. Nothing is ever written to release_: the end of
    // file that follows the closing of its write end is the signal. Each child therefore closes
    // its own copy of that end first, or it would keep itself waiting forever.
    LockFileRacers(const std::string& path, int count) {
        if (::pipe(ready_) != 0 || ::pipe(release_) != 0) return;
        for (int i = 0; i < count; ++i) {
            const pid_t child = ::fork();
            if (child < 0) return;
            if (child == 0) {
                ::close(release_[1]);
                // Stays in scope until _exit, so a racer that took the lock keeps holding it while
                // it waits.
                auto taking = platform::TakeLockFile(path, Content(i), platform::kAccessWrite,
                                                     platform::kDenyWrite);
                // The outcome travels as a digit, which Outcomes turns back into an index.
                const char outcome = char('0' + int(taking.outcome));
                (void)!::write(ready_[1], &outcome, 1);
                char byte;
                // Ends when the test lets go, or with the test: a holder that never cleans up.
                (void)!::read(release_[0], &byte, 1);
                ::_exit(0);
            }
            children_.push_back(child);
        }
        ::close(release_[0]);
    }
    // The write end must be closed before the waiting starts: the children end only on that end of
    // file, so the other order would deadlock. Once this returns, no racer holds the lock any
    // more.
    ~LockFileRacers() {
        ::close(release_[1]);
        for (pid_t child : children_) ::waitpid(child, nullptr, 0);
        ::close(ready_[0]);
        ::close(ready_[1]);
    }
    // The marker at the front names the racer, and the long filler makes a partly written file
    // show up by its size.
    static std::string Content(int racer) {
        return "[MAIN]\r\nRacer=" + std::to_string(racer) + "\r\n" + std::string(50000, 'x');
    }
    // How many ended up with each outcome.
    std::vector<int> Outcomes() {
        // Indexed by the numeric value of the outcome, 0 to 3.
        std::vector<int> counts(4, 0);
        // Reads one byte per racer, so it returns only when each has finished its attempt. Call it
        // once per object: the bytes are used up, and a second call would block.
        for (size_t i = 0; i < children_.size(); ++i) {
            char outcome = 0;
            if (::read(ready_[0], &outcome, 1) == 1 && outcome >= '0' && outcome <= '3')
                ++counts[size_t(outcome - '0')];
        }
        return counts;
    }

  private:
    int ready_[2] = {-1, -1}, release_[2] = {-1, -1};
    std::vector<pid_t> children_;
};

TEST(LockFile, OfManyRacersExactlyOneTakesTheLockAndItIsWholeFromTheStart) {
    using platform::LockFileOutcome;
    TempDir dir;
    const std::string lockFile = dir.File("qlUpdate.lck");
    // Round 0 races to create the file; the later rounds race to take over the one left behind,
    // which is the harder case because several racers may find it abandoned at once.
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        LockFileRacers racers(lockFile, 24);
        const std::vector<int> outcomes = racers.Outcomes();
        // One winner and 23 losers make up all 24 racers, so none may fail in another way.
        EXPECT_EQ(outcomes[int(LockFileOutcome::Taken)], 1);
        EXPECT_EQ(outcomes[int(LockFileOutcome::Held)], 23);
        const std::string content = TempDir::Read(lockFile);
        EXPECT_EQ(content.size(), LockFileRacers::Content(0).size());
        EXPECT_TRUE(content.rfind("[MAIN]\r\nRacer=", 0) == 0);
        EXPECT_EQ(platform::RemoveAbandonedLockFile(lockFile), platform::AbandonedLockFile::Held);
        EXPECT_TRUE(std::filesystem::exists(lockFile)) << "a held lock file is never removed";
        // The racers end without cleaning up: the next round finds the file abandoned.
    }
    // Anything a losing racer left in the folder would show up here.
    EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string>{"qlUpdate.lck"})
        << "nothing but the lock file is left";
}

TEST(LockFile, AnAbandonedLockIsTakenOverAndTheOwnerRemovesOnlyItsOwn) {
    using platform::LockFileOutcome;
    TempDir dir;
    const std::string lockFile = dir.Write("sitelock.ini", "[main]\r\nreason=abandoned\r\n");
    // The file exists but nobody has a claim on it, which is what makes it abandoned: its old text
    // is replaced, not added to.
    auto taking = platform::TakeLockFile(lockFile, "[main]\r\nreason=ours\r\n",
                                         platform::kAccessRead, platform::kDenyWrite);
    ASSERT_EQ(taking.outcome, LockFileOutcome::Taken);
    EXPECT_EQ(TempDir::Read(lockFile), "[main]\r\nreason=ours\r\n");
    EXPECT_FALSE(
        OpenShared(lockFile, platform::kAccessRead | platform::kAccessWrite, platform::kDenyAll))
        << "the file carries its claim";
    // A second attempt in the same process is refused too; owning the lock does not let the owner
    // take it twice.
    EXPECT_EQ(
        platform::TakeLockFile(lockFile, "", platform::kAccessRead, platform::kDenyWrite).outcome,
        LockFileOutcome::Held);
    platform::ReleaseLockFile(std::move(taking.file));
    EXPECT_FALSE(std::filesystem::exists(lockFile));
    EXPECT_EQ(platform::RemoveAbandonedLockFile(lockFile), platform::AbandonedLockFile::Removed)
        << "a lock file that is gone counts as removed";

    // Somebody else's file under the name stays when the owner lets go.
    taking = platform::TakeLockFile(lockFile, "ours", platform::kAccessRead, platform::kDenyWrite);
    ASSERT_EQ(taking.outcome, LockFileOutcome::Taken);
    // Only the name goes; the owner still has its file open. The file written next is a different
    // one under the same name, so a release that went by name alone would delete it.
    std::filesystem::remove(lockFile);
    dir.Write("sitelock.ini", "another's");
    platform::ReleaseLockFile(std::move(taking.file));
    EXPECT_EQ(TempDir::Read(lockFile), "another's");

    // A lock file that cannot be opened exclusively counts as held, and one in a folder that
    // cannot be written is not made.
    ::chmod(lockFile.c_str(), 0444);
    EXPECT_EQ(platform::RemoveAbandonedLockFile(lockFile), platform::AbandonedLockFile::Held);
    EXPECT_TRUE(std::filesystem::exists(lockFile));
    // Here the folder itself is missing, and the cause comes back in error.
    taking = platform::TakeLockFile(dir.File("missing/qlUpdate.lck"), "", platform::kAccessWrite,
                                    platform::kDenyWrite);
    EXPECT_EQ(taking.outcome, LockFileOutcome::NotCreated);
    EXPECT_EQ(taking.error, ENOENT);
}

// The number packs the access into its low bits and the denial into the bits from 16 up: 66 is 64
// + 2, where 2 means reading and writing and 64 denies nothing. 0 and 16 both deny everything, so
// a number without a sharing part opens exclusively.
TEST(ShareMode, OpenModeNumbers) {
    using namespace platform;
    EXPECT_EQ(AccessOfOpenMode(66), kAccessRead | kAccessWrite);
    EXPECT_EQ(DenyOfOpenMode(66), unsigned(kDenyNone));
    EXPECT_EQ(AccessOfOpenMode(64), unsigned(kAccessRead));
    EXPECT_EQ(DenyOfOpenMode(16), unsigned(kDenyAll));
    EXPECT_EQ(DenyOfOpenMode(0), unsigned(kDenyAll));
    EXPECT_EQ(DenyOfOpenMode(32), unsigned(kDenyWrite));
    EXPECT_EQ(DenyOfOpenMode(48), unsigned(kDenyRead));
    EXPECT_EQ(AccessOfOpenMode(1 | 32), unsigned(kAccessWrite));
}

}  // namespace
