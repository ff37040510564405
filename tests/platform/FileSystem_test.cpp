#include "FileSystem.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "TempDir.h"

namespace {

namespace fs = std::filesystem;

// What a bounded copy out of a folder others write into makes of each kind of entry there.
TEST(CopyFileBoundedTest, OnlyAWholePlainFileWithinTheBoundIsCopied) {
    TempDir dir;
    dir.Write("package.zip", "the package");
    fs::last_write_time(dir.File("package.zip"),
                        fs::last_write_time(dir.File("package.zip")) - std::chrono::hours(30));
    // A program that would run as its owner: it arrives as a plain program.
    fs::permissions(dir.File("package.zip"), fs::perms(04750));
    fs::create_symlink(dir.File("package.zip"), dir.File("link.zip"));
    fs::create_directories(dir.File("folder.zip"));
    ASSERT_EQ(::mkfifo(dir.File("pipe.zip").c_str(), 0600), 0);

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
            EXPECT_FALSE(fs::exists(fs::symlink_status(dest))) << "nothing is left";
            continue;
        }
        EXPECT_EQ(TempDir::Read(dest), "the package");
        EXPECT_EQ(fs::status(dest).permissions(), fs::perms(0750));
        EXPECT_EQ(fs::last_write_time(dest), fs::last_write_time(c.source));
        fs::remove(dest);
    }
}

TEST(CopyFileBoundedTest, AnEntryAtTheDestinationIsNeverWrittenThrough) {
    TempDir dir;
    dir.Write("package.zip", "the package");
    dir.Write("elsewhere", "not to be touched");
    fs::create_symlink(dir.File("elsewhere"), dir.File("copy"));
    EXPECT_EQ(platform::CopyFileBounded(dir.File("package.zip"), dir.File("copy"), 100),
              platform::BoundedCopy::Failed);
    EXPECT_EQ(TempDir::Read(dir.File("elsewhere")), "not to be touched");
    EXPECT_TRUE(fs::is_symlink(dir.File("copy")));
}

}  // namespace
