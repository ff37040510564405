/*
 * Checks how TPartFile gathers bytes in a file of its own beside the target and gives them the
 * target's name only at Commit. The order of calls is Open, Write, then Commit, with a result of 0
 * meaning success. Inner blocks matter here: leaving one destroys the part, and the checks after
 * it look at what that left in the TempDir. Without Commit an ordinary part vanishes, while a
 * Resumable one with a validator leaves its bytes for the next object made for the same target.
 */
#include "PartFile.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TempDir.h"
#include "uFileLib.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

TEST(PartFile, TheTargetAppearsOnlyWhenCommittedWhole) {
    TempDir dir;
    const std::string target = dir.Write("PUP_MAIN_1.zip", "the old package");
    {
        TPartFile part(target);
        ASSERT_EQ(part.Open(), 0);
        ASSERT_EQ(part.Write("new", 3), 0);
        EXPECT_EQ(TempDir::Read(target), "the old package");
        // The old target and the part, side by side while writing goes on.
        ASSERT_EQ(Entries(dir.Path()).size(), 2u);
        // The part shares the target's folder because a rename can replace a file in one step only
        // within one file system.
        EXPECT_EQ(fs::path(part.Path()).parent_path(), fs::path(target).parent_path());
        EXPECT_EQ(part.Commit(), 0);
    }
    EXPECT_EQ(TempDir::Read(target), "new");
    EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"PUP_MAIN_1.zip"});
}

TEST(PartFile, AnUncommittedPartIsRemovedAndTheTargetUntouched) {
    TempDir dir;
    const std::string target = dir.File("update.zip");
    {
        TPartFile part(target);
        ASSERT_EQ(part.Open(), 0);
        ASSERT_EQ(part.Write("half", 4), 0);
    }
    EXPECT_TRUE(fs::is_empty(dir.Path()));
}

TEST(PartFile, ItsNameIsHiddenMatchedByThePartMaskAndByNoPackageOrSettingsMask) {
    TempDir dir;
    TPartFile part(dir.File("PUP_MAIN_1.zip"));
    const std::string name = fs::path(part.Path()).filename().string();
    EXPECT_EQ(name[0], '.');
    EXPECT_TRUE(MatchesMask(name, kPartFileMask)) << name;
    for (const char* mask : {"*.zip", "*.pup", "*.ini", "*.piz", "PUP_*", "update*"})
        EXPECT_FALSE(MatchesMask(name, mask)) << mask;
    // A second object for the same target gets another path, without either being opened, so two
    // runs do not write into one part.
    EXPECT_NE(TPartFile(dir.File("PUP_MAIN_1.zip")).Path(), part.Path()) << "each its own";
}

TEST(PartFile, AFileAlreadyUnderThePartNameIsNeitherWrittenNorRemoved) {
    TempDir dir;
    std::string path;
    {
        TPartFile part(dir.File("update.zip"));
        // The path is known before Open, which lets the test put a foreign file there first.
        path = part.Path();
        dir.Write(fs::path(path).filename().string(), "someone else's");
        EXPECT_EQ(part.Open(), EEXIST);
    }
    EXPECT_EQ(TempDir::Read(path), "someone else's");
}

TEST(PartFile, AResumablePartKeepsItsBytesAndValidatorForTheNextAttempt) {
    TempDir dir;
    const std::string target = dir.File("PUP_MAIN_1.zip");
    {
        TPartFile part(target, TPartFile::TKind::Resumable);
        ASSERT_EQ(part.Open(), 0);
        EXPECT_EQ(part.Kept(), 0);
        part.SetValidator("\"5-6\"");
        ASSERT_EQ(part.Write("first", 5), 0);
    }
    {
        TPartFile part(target, TPartFile::TKind::Resumable);
        ASSERT_EQ(part.Open(), 0);
        // The 5 bytes of "first" are counted as kept, and the next Write goes after them, giving
        // "first rest".
        EXPECT_EQ(part.Kept(), 5);
        EXPECT_EQ(part.Validator(), "\"5-6\"");
        ASSERT_EQ(part.Write(" rest", 5), 0);
        ASSERT_EQ(part.Commit(), 0);
    }
    EXPECT_EQ(TempDir::Read(target), "first rest");
    EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"PUP_MAIN_1.zip"});
}

TEST(PartFile, ARestartedOrUnvalidatedResumablePartStartsEmpty) {
    TempDir dir;
    const std::string target = dir.File("update.zip");
    // The first pass drops a validated part by Restart; the second never sets a validator, so its
    // bytes cannot be resumed.
    for (const bool restart : {true, false}) {
        {
            TPartFile part(target, TPartFile::TKind::Resumable);
            ASSERT_EQ(part.Open(), 0);
            if (restart) part.SetValidator("Wed, 16 Dec 2026 04:00:00 GMT");
            ASSERT_EQ(part.Write("stale", 5), 0);
            if (restart) ASSERT_EQ(part.Restart(), 0);
        }
        TPartFile part(target, TPartFile::TKind::Resumable);
        ASSERT_EQ(part.Open(), 0);
        EXPECT_EQ(part.Kept(), 0) << restart;
        EXPECT_EQ(part.Validator(), "") << restart;
        ASSERT_EQ(part.Commit(), 0);
        EXPECT_EQ(TempDir::Read(target), "") << restart;
    }
}

TEST(PartFile, AResumablePartEscapesTheCleanUpOfKilledRunsAndEveryPackageMask) {
    TempDir dir;
    TPartFile part(dir.File("PUP_MAIN_1.zip"), TPartFile::TKind::Resumable);
    ASSERT_EQ(part.Open(), 0);
    part.SetValidator("\"1-2\"");
    for (const auto& name : Entries(dir.Path())) {
        EXPECT_EQ(name[0], '.');
        for (const char* mask : {kPartFileMask, "*.zip", "*.pup", "PUP_*", "update*"})
            EXPECT_FALSE(MatchesMask(name, mask)) << name << " " << mask;
        EXPECT_TRUE(MatchesMask(name, ".PUP_MAIN_*.zip.partial*")) << name;
    }
    // Also shows that the loop above did not pass merely by finding an empty folder.
    EXPECT_EQ(Entries(dir.Path()).size(), 2u);
}

}  // namespace
