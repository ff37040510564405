/*
 * Checks the platform layer's file access in folders that others can write to, against real
 * entries in a temporary folder: links, pipes, folders, devices and files of another user. One
 * group covers CopyFileBounded, which reports its result as a BoundedCopy value. The other covers
 * OpenOwnFile with ForeignFileReason and ForeignFolderReason, which put a refusal into words.
 * Besides each answer, the tests look at what is left on disk, as a refused call must not change
 * or create anything.
 */
#include "FileSystem.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include <filesystem>

#include "TempDir.h"

namespace {

namespace fs = std::filesystem;

// What a bounded copy out of a folder others write into makes of each kind of entry there.
TEST(CopyFileBoundedTest, OnlyAWholePlainFileWithinTheBoundIsCopied) {
    TempDir dir;
    dir.Write("package.zip", "the package");
    // Thirty hours back, so the time of a fresh copy cannot match by chance and must have been
    // carried over.
    fs::last_write_time(dir.File("package.zip"),
                        fs::last_write_time(dir.File("package.zip")) - std::chrono::hours(30));
    // A program that would run as its owner: it arrives as a plain program.
    fs::permissions(dir.File("package.zip"), fs::perms(04750));
    fs::create_symlink(dir.File("package.zip"), dir.File("link.zip"));
    fs::create_directories(dir.File("folder.zip"));
    ASSERT_EQ(::mkfifo(dir.File("pipe.zip").c_str(), 0600), 0);

    // The content is 11 bytes long, so a bound of 11 just lets it through and 10 is one too few.
    struct Case {
        const char* name;
        std::string source;
        int64_t maxBytes;
        platform::BoundedCopy outcome;
    } cases[] = {
        {"a plain file", dir.File("package.zip"), 11, platform::BoundedCopy::Copied},
        {"missing", dir.File("none.zip"), 100, platform::BoundedCopy::Missing},
        {"one byte past the bound", dir.File("package.zip"), 10, platform::BoundedCopy::TooLarge},
        {"a link to a plain file", dir.File("link.zip"), 100, platform::BoundedCopy::NotAFile},
        {"a folder", dir.File("folder.zip"), 100, platform::BoundedCopy::NotAFile},
        // Opening it for reading would wait for a writer.
        {"a pipe", dir.File("pipe.zip"), 100, platform::BoundedCopy::NotAFile},
        {"a device", "/dev/zero", 100, platform::BoundedCopy::NotAFile},
        // A plain file that says it is empty and reads as more.
        {"a file that reads as more than its size", "/proc/self/status", 1 << 20,
         platform::BoundedCopy::Changed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dest = dir.File("copy");
        EXPECT_EQ(platform::CopyFileBounded(c.source, dest, c.maxBytes), c.outcome);
        if (c.outcome != platform::BoundedCopy::Copied) {
            // Looks at the entry itself without following it, so even a link that leads nowhere
            // would count as something left.
            EXPECT_FALSE(fs::exists(fs::symlink_status(dest))) << "nothing is left";
            continue;
        }
        EXPECT_EQ(TempDir::Read(dest), "the package");
        // 04750 becomes 0750: the set-user-ID bit is dropped and the ordinary permissions are
        // kept.
        EXPECT_EQ(fs::status(dest).permissions(), fs::perms(0750));
        EXPECT_EQ(fs::last_write_time(dest), fs::last_write_time(c.source));
        // All cases share one destination, and an entry already there makes a copy fail, so it has
        // to go before the next pass.
        fs::remove(dest);
    }
}

TEST(CopyFileBoundedTest, AnEntryAtTheDestinationIsNeverWrittenThrough) {
    TempDir dir;
    dir.Write("package.zip", "the package");
    dir.Write("elsewhere", "not to be touched");
    fs::create_symlink(dir.File("elsewhere"), dir.File("copy"));
    // The copy gives up instead of replacing the link, and both the link and the file behind it
    // stay as they were.
    EXPECT_EQ(platform::CopyFileBounded(dir.File("package.zip"), dir.File("copy"), 100),
              platform::BoundedCopy::Failed);
    EXPECT_EQ(TempDir::Read(dir.File("elsewhere")), "not to be touched");
    EXPECT_TRUE(fs::is_symlink(dir.File("copy")));
}

// What a folder others may write into can hold under a name the program uses: only the user's
// own plain file with one name is opened, in every mode, and nothing else is read or written.
TEST(OwnFileTest, OnlyTheUsersOwnPlainFileWithOneNameIsOpened) {
    TempDir dir;
    dir.Write("own", "own bytes");
    dir.Write("target", "not to be touched");
    fs::create_symlink(dir.File("target"), dir.File("link"));
    fs::create_symlink(dir.File("nowhere"), dir.File("dangling"));
    fs::create_directories(dir.File("folder"));
    ASSERT_EQ(::mkfifo(dir.File("pipe").c_str(), 0600), 0);
    dir.Write("another", "another user's bytes");
    // Giving a file away takes root's rights on Linux; without them the test ends here.
    ASSERT_EQ(::chown(dir.File("another").c_str(), 65534, 65534), 0);
    dir.Write("twice", "two names");
    // Both names now lead to one file with a link count of 2, so twice is refused although it
    // belongs to the user.
    fs::create_hard_link(dir.File("twice"), dir.File("twice-too"));

    struct Case {
        const char* name;
        std::string reason;  // "" for the own file
    } cases[] = {
        {"own", ""},
        {"link", "a symbolic link"},
        {"dangling", "a symbolic link"},
        {"folder", "a folder"},
        {"pipe", "a pipe"},
        {"another", "a file of user 65534"},
        {"twice", "a file with 2 names (hard links)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File(c.name);
        EXPECT_EQ(platform::ForeignFileReason(path), c.reason);
        // The same reason must come from the question beforehand and from the attempt to open, in
        // either mode.
        for (const auto mode : {platform::OwnFileMode::Read, platform::OwnFileMode::Update}) {
            std::string refusal;
            std::FILE* file = platform::OpenOwnFile(path, mode, &refusal);
            EXPECT_EQ(file != nullptr, c.reason.empty());
            if (file) {
                char bytes[16] = {};
                // "own bytes" has 9 characters. Finding them all in Update mode too shows that it
                // neither empties the file nor starts at its end.
                EXPECT_EQ(std::fread(bytes, 1, sizeof bytes, file), 9u);
                EXPECT_EQ(platform::OpenFileSize(file), 9);
                std::fclose(file);
            } else {
                EXPECT_EQ(errno, EPERM);
                EXPECT_EQ(refusal, c.reason);
            }
        }
        // Cleared so that the value checked next comes from this call and not from a refusal
        // above.
        errno = 0;
        // Create refuses the user's own file as well, since it takes only a name that is free.
        EXPECT_EQ(platform::OpenOwnFile(path, platform::OwnFileMode::Create), nullptr);
        EXPECT_EQ(errno, EEXIST) << "a taken name is never created through";
    }
    EXPECT_EQ(platform::ForeignFileReason("/dev/null"), "a device");
    EXPECT_EQ(platform::ForeignFolderReason(dir.Path()), "");
    EXPECT_EQ(platform::ForeignFolderReason(dir.File("link")), "a symbolic link");
    EXPECT_EQ(platform::ForeignFolderReason(dir.File("own")), "a file");
    EXPECT_EQ(TempDir::Read(dir.File("target")), "not to be touched");
    // Opening the dangling link for update or creation would have made its target if links were
    // followed.
    EXPECT_FALSE(fs::exists(dir.File("nowhere"))) << "nothing is created through a link";

    // Nothing there: Read says so, Update and Create make the user's own file for its owner only.
    errno = 0;
    EXPECT_EQ(platform::OpenOwnFile(dir.File("new"), platform::OwnFileMode::Read), nullptr);
    EXPECT_EQ(errno, ENOENT);
    // Each mode starts without the file, because the end of every pass removes it.
    for (const auto mode : {platform::OwnFileMode::Update, platform::OwnFileMode::Create}) {
        std::FILE* file = platform::OpenOwnFile(dir.File("new"), mode);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(std::fputs("new", file), 1);
        // The three characters may still wait in the stream's buffer. They have to reach the file
        // before it is cut to 2 bytes, or fclose would write them afterwards and leave "new"
        // instead of "ne".
        EXPECT_TRUE(platform::TruncateOpenFile(file, 2));
        std::fclose(file);
        EXPECT_EQ(TempDir::Read(dir.File("new")), "ne");
        EXPECT_EQ(fs::status(dir.File("new")).permissions(), fs::perms(0600));
        fs::remove(dir.File("new"));
    }
}

}  // namespace
