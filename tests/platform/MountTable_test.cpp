/*
 * Checks the translation between local paths and the UNC names of network shares, in both
 * directions. Most cases run against a fixed mount table, so they don't depend on the machine; a
 * few calls at the end of the tests use the machine's own mounts.
 */
#include "MountTable.h"

#include <gtest/gtest.h>

#include "TempDir.h"

namespace {

// The number of fields before the lone hyphen varies (the smb line has two extra), so type and
// source have to be located from the hyphen. \040 stands for a blank, and the last line must be
// skipped without spoiling the rest.
const char* const kMountInfo =
    "22 1 8:1 / / rw,relatime - ext4 /dev/sda1 rw\n"
    "30 22 0:40 / /mnt/nfs rw,relatime - nfs4 fileserver:/export/home rw,vers=4.2\n"
    "31 22 0:41 / /mnt/smb rw shared:5 master:2 - cifs //winbox/Public rw\n"
    "32 30 0:42 / /mnt/nfs/local rw - tmpfs tmpfs rw\n"
    "33 22 0:43 /sub/dir /mnt/bind rw - nfs server2:/vol rw\n"
    "34 22 0:44 / /mnt/with\\040blank rw - cifs //host/share\\040x rw\n"
    "35 22 0:45 / /mnt/covered rw - cifs //old/share rw\n"
    "36 22 0:46 / /mnt/covered rw - tmpfs tmpfs rw\n"
    "garbage line\n";

// The innermost mount decides: /mnt/nfs/local is tmpfs although its parent is a share, and the
// later of two mounts on /mnt/covered hides the earlier. A mount point matches whole path
// components only, so /mnt/nfsother is not under /mnt/nfs.
TEST(MountTable, UNCFormOfPathsOnNetworkShares) {
    struct Case {
        const char* path;
        const char* expected;  // nullptr: not on a network share
    } cases[] = {
        {"/mnt/nfs/docs/a.txt", "//fileserver/export/home/docs/a.txt"},
        {"/mnt/nfs", "//fileserver/export/home"},
        {"/mnt/smb/x/y.chm", "//winbox/Public/x/y.chm"},
        {"/mnt/bind/f", "//server2/vol/sub/dir/f"},
        {"/mnt/with blank/f", "//host/share x/f"},
        {"/mnt/nfsother/x", nullptr},
        {"/mnt/nfs/local/x", nullptr},
        {"/mnt/covered/x", nullptr},
        {"/home/user", nullptr},
    };
    for (const Case& c : cases) {
        std::optional<std::string> unc = platform::NetworkUNCPathIn(c.path, kMountInfo);
        if (c.expected)
            EXPECT_EQ(unc.value_or("<none>"), c.expected) << c.path;
        else
            EXPECT_FALSE(unc.has_value()) << c.path << " gave " << *unc;
    }
}

// The cifs share matches in any case, while the exported nfs path is case-sensitive. The bind
// mount shows only /sub/dir of its volume, so //server2/vol/other has no local path.
TEST(MountTable, UNCPathsLeadToWhereTheirShareIsMountedHere) {
    struct Case {
        const char* unc;
        const char* expected;  // nullptr: the share is not mounted here
    } cases[] = {
        {"//fileserver/export/home/netupdt/", "/mnt/nfs/netupdt/"},
        {"//fileserver/export/home", "/mnt/nfs"},
        {"\\\\winbox\\Public\\netupdt\\", "/mnt/smb/netupdt/"},
        {"//WINBOX/public/netupdt/", "/mnt/smb/netupdt/"},
        {"//fileserver/EXPORT/home/x", nullptr},
        {"//server2/vol/sub/dir/f", "/mnt/bind/f"},
        {"//server2/vol/other", nullptr},
        {"//host/share x/netupdt/", "/mnt/with blank/netupdt/"},
        {"//winbox/Publication/x", nullptr},
        {"//elsewhere/share/netupdt/", nullptr},
        {"/mnt/nfs/netupdt/", nullptr},
    };
    for (const Case& c : cases) {
        std::optional<std::string> local = platform::LocalPathOfUNCIn(c.unc, kMountInfo);
        if (c.expected)
            EXPECT_EQ(local.value_or("<none>"), c.expected) << c.unc;
        else
            EXPECT_FALSE(local.has_value()) << c.unc << " gave " << *local;
    }
    EXPECT_FALSE(platform::LocalPathOfUNC("//nowhere.invalid/share/").has_value());
}

TEST(MountTable, LocalFoldersHaveNoUNCForm) {
    TempDir dir;
    EXPECT_FALSE(platform::NetworkUNCPath(dir.Path()).has_value());
    EXPECT_FALSE(platform::NetworkUNCPath(dir.File("missing/file.txt")).has_value());
    EXPECT_FALSE(platform::NetworkUNCPath("").has_value());
}

}  // namespace
