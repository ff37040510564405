#include "ShareMode.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <gtest/gtest.h>

#include "TempDir.h"

namespace {

using platform::OpenShared;

struct SharingCase {
    unsigned heldAccess, heldDeny, access, deny;
    bool opens;
};

// Windows' rule: a second open succeeds when the first one shares what the second does, and the
// second shares what the first does.
TEST(ShareMode, SecondOpenFollowsTheSharingRulesInsideOneProcess) {
    using namespace platform;
    const unsigned R = kAccessRead, W = kAccessWrite, RW = R | W;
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
        auto held = OpenShared(file, c.heldAccess, c.heldDeny);
        ASSERT_TRUE(held);
        int error = 0;
        auto second =
            OpenShared(file, c.access, c.deny, platform::ShareCreate::OpenExisting, &error);
        EXPECT_EQ(bool(second), c.opens)
            << c.heldAccess << "/" << c.heldDeny << " then " << c.access << "/" << c.deny;
        if (!c.opens) {
            EXPECT_EQ(error, EBUSY);
        }
    }
    // Every claim ended with its holder.
    EXPECT_TRUE(OpenShared(file, kAccessRead | kAccessWrite, kDenyAll));
}

TEST(ShareMode, AHolderInAnotherProcessKeepsItsClaimUntilItEnds) {
    TempDir dir;
    std::string lockFile = dir.Write("qlUpdate.lck", "");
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
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ASSERT_EQ(byte, '1');
    EXPECT_FALSE(OpenShared(lockFile, platform::kAccessRead, platform::kDenyAll))
        << "an exclusive open fails while the child holds the file";
    EXPECT_FALSE(OpenShared(lockFile, platform::kAccessWrite, platform::kDenyNone));
    EXPECT_TRUE(OpenShared(lockFile, platform::kAccessRead, platform::kDenyNone));
    (void)!::write(release[1], "x", 1);
    ::waitpid(child, nullptr, 0);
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
    std::string old = dir.Write("old.dat", "content");
    EXPECT_TRUE(OpenShared(old, platform::kAccessWrite, platform::kDenyNone,
                           platform::ShareCreate::CreateAlways));
    EXPECT_EQ(TempDir::Read(old), "");

    std::string readOnly = dir.Write("ro.dat", "x");
    ::chmod(readOnly.c_str(), 0444);
    EXPECT_FALSE(OpenShared(readOnly, platform::kAccessWrite, platform::kDenyNone,
                            platform::ShareCreate::OpenExisting, &error));
    EXPECT_EQ(error, EACCES);
    EXPECT_TRUE(OpenShared(readOnly, platform::kAccessRead, platform::kDenyAll));
}

// A pipe where a file is expected opens at once instead of waiting for a writer.
TEST(ShareMode, APipeOpensWithoutWaitingForAWriter) {
    TempDir dir;
    const std::string pipe = dir.File("Help.chm");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_TRUE(OpenShared(pipe, platform::kAccessRead, platform::kDenyNone));
    EXPECT_TRUE(OpenShared(pipe, platform::kAccessRead, platform::kDenyWrite));
}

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
