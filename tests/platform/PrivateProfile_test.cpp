#include "PrivateProfile.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "TempDir.h"

namespace {

// A writer that dies in the middle of writing leaves the old file whole: the new content goes to
// a temporary file that is renamed over the old one only when complete.
TEST(PrivateProfile, AWriterKilledMidWriteLeavesTheOldFileWhole) {
    TempDir dir;
    const std::string original = "[S]\r\nA=old\r\n";
    std::string file = dir.Write("crash.ini", original);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Large values keep the writer busy long enough to be killed during a write.
        for (int i = 0;; ++i)
            platform::ProfileWriteString(file, "S", "A",
                                         std::string(size_t(4 << 20), char('a' + i % 26)));
    }
    ::usleep(150 * 1000);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    std::string content = TempDir::Read(file);
    const bool old = content == original;
    const bool whole = content.size() == 5 + 2 + (size_t(4 << 20)) + 2 &&
                       content.rfind("\r\n") == content.size() - 2;
    EXPECT_TRUE(old || whole) << "torn file of " << content.size() << " bytes";
    auto value = platform::ProfileReadString(file, "S", "A", 10);
    ASSERT_TRUE(value.has_value());
}

TEST(PrivateProfile, SectionTextReadsAsTheFileWrittenEntryByEntry) {
    TempDir dir;
    const std::vector<std::pair<std::string, std::string>> entries = {
        {"Application", "/opt/quillet/qlUpdate"}, {" User ", "anna"}, {"Note", "two\rlines"}};
    const std::string written = dir.File("written.ini");
    for (const auto& [key, value] : entries)
        ASSERT_TRUE(platform::ProfileWriteString(written, "MAIN", key, value));
    EXPECT_EQ(platform::ProfileSectionText("MAIN", entries), TempDir::Read(written));
    EXPECT_EQ(platform::ProfileSectionText("main", {{"reason", "being updated from DESK7"}}),
              "[main]\r\nreason=being updated from DESK7\r\n");
}

TEST(PrivateProfile, SectionAndKeyListsKeepFileOrderOnce) {
    TempDir dir;
    std::string file = dir.Write("x.ini", "[B]\nz=1\na=2\nZ=3\n[A]\n[b]\nq=1\n");
    EXPECT_EQ(platform::ProfileReadSectionNames(file), (std::vector<std::string>{"B", "A"}));
    EXPECT_EQ(platform::ProfileReadKeys(file, "b"), (std::vector<std::string>{"z", "a"}));
    EXPECT_TRUE(platform::ProfileSectionExists(file, "a"));
    EXPECT_FALSE(platform::ProfileSectionExists(file, "C"));
}

}  // namespace
