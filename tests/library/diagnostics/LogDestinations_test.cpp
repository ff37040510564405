/*
 * Checks how log entries become text and where that text ends up: plain blocks, syslog messages
 * and frames, and log files that change by date, size and rename. EntryAt builds entries with a
 * fixed clock and fixed ids, so expected strings can be written out in full. The destination tests
 * hand Deliver an entry together with its text, and the file tests read the result back from a
 * folder of their own. The day and second that steer the files come from the entry, not from the
 * system clock.
 */
#include "LogDestinations.h"

#include <filesystem>
#include <regex>

#include <gtest/gtest.h>

#include "TempDir.h"

namespace {

TLogEntry EntryAt(TLogEntryKind kind, const std::string& text,
                  std::vector<std::string> details = {}) {
    TLogEntry entry;
    entry.kind = kind;
    // The same moment is held twice, and a test that changes local or instant leaves the other as
    // it is.
    entry.local = {2026, 1, 14, 9, 5, 7, 42};
    entry.instant = {1768381507, 42000000};  // 2026-01-14 09:05:07.042 UTC
    entry.processId = 1234;
    entry.threadId = 1240;
    entry.category = "TdmUpdate";
    entry.text = text;
    entry.details = std::move(details);
    return entry;
}

// The kind is padded to eleven characters, the length of EnterMethod, so categories line up. CR
// LF, a lone CR and a lone LF each count as one line break.
TEST(LogEntryText, HeaderLineThenIndentedLines) {
    struct Case {
        TLogEntry entry;
        std::string expected;
    } cases[] = {
        {EntryAt(TLogEntryKind::Value, "sTempDir = '/tmp/x/'"),
         "2026-01-14 09:05:07.042 1234:1240 Value       [TdmUpdate] sTempDir = '/tmp/x/'\n"},
        {EntryAt(TLogEntryKind::Message, "one\r\ntwo\rthree\nfour"),
         "2026-01-14 09:05:07.042 1234:1240 Message     [TdmUpdate] one\n    two\n    three\n"
         "    four\n"},
        {EntryAt(TLogEntryKind::StringList, "Find Chunk", {"MAIN", "HELP"}),
         "2026-01-14 09:05:07.042 1234:1240 StringList  [TdmUpdate] Find Chunk\n    MAIN\n"
         "    HELP\n"},
        {EntryAt(TLogEntryKind::EnterMethod, "TdmUpdate.GoDownCheck"),
         "2026-01-14 09:05:07.042 1234:1240 EnterMethod [TdmUpdate] TdmUpdate.GoDownCheck\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatLogEntryText(c.entry), c.expected);
}

// A module name of megabytes from a site must not make a log of megabytes.
TEST(LogEntry, TextsAndListsBeyondTheLimitsAreCutWithAMarker) {
    // Five characters over the limit, so the marker must say 5; it is added on top of the kept
    // text.
    const std::string longText(kMaxLogEntryText + 5, 'x');
    const TLogEntry entry =
        MakeLogEntry(TLogEntryKind::Message, "TdmUpdate", longText,
                     std::vector<std::string>(kMaxLogEntryLines + 3, longText));
    EXPECT_EQ(entry.text, std::string(kMaxLogEntryText, 'x') + " ... [cut: 5 more characters]");
    // The marker takes a line of its own after the kept ones, hence the + 1.
    ASSERT_EQ(entry.details.size(), kMaxLogEntryLines + 1);
    EXPECT_EQ(entry.details.front(), entry.text);
    EXPECT_EQ(entry.details.back(), "... [cut: 3 more lines]");

    // A text of exactly the limit stays whole.
    const TLogEntry fitting = MakeLogEntry(TLogEntryKind::Message, "TdmUpdate",
                                           std::string(kMaxLogEntryText, 'y'), {"a", "b"});
    EXPECT_EQ(fitting.text, std::string(kMaxLogEntryText, 'y'));
    EXPECT_EQ(fitting.details, (std::vector<std::string>{"a", "b"}));
}

TEST(SyslogMessage, Rfc5424HeaderStructuredDataAndSeverity) {
    TLogEntry entry = EntryAt(TLogEntryKind::Error, "it \"broke\"", {"detail"});
    // Quote, closing bracket and backslash have a meaning inside structured data, so each must get
    // a backslash before it. The quotes in the free text after the bracket stay as they are.
    entry.category = "a\"b]c\\";
    // Blanks separate the header fields, so the one in the host name has to go: "host one" becomes
    // "hostone".
    const std::string message =
        FormatSyslogMessage(entry, {"host one", "qlUpdate", "File[Path=/l/u.csl]"});
    // Facility user (1) x 8 + severity error (3); the offset follows from local time and instant.
    EXPECT_TRUE(std::regex_match(
        message, std::regex(R"(<11>1 2026-01-14T09:05:07\.042[+-]\d\d:\d\d hostone qlUpdate 1234 )"
                            R"(Error \[csl@32473 category="a\\"b\\]c\\\\" )"
                            R"(file="File\[Path=/l/u\.csl\\]"\] it "broke"\ndetail)")))
        << message;
    // Again 8 + severity: 8 + 4 for a warning, 8 + 7 for a method exit.
    EXPECT_EQ(FormatSyslogMessage(EntryAt(TLogEntryKind::Warning, "w"), {}).substr(0, 4), "<12>");
    EXPECT_EQ(FormatSyslogMessage(EntryAt(TLogEntryKind::ExitMethod, "x"), {}).substr(0, 4),
              "<15>");
    EXPECT_NE(FormatSyslogMessage(EntryAt(TLogEntryKind::Value, "v"), {}).find(" - - 1234 Value "),
              std::string::npos)
        << "empty host and program names are nil values";
}

TEST(SyslogTcpDestination, FramesByOctetCount) {
    TSyslogTcpDestination tcp("127.0.0.1", 9, {"h", "a", ""});
    const std::string framed = tcp.Format(EntryAt(TLogEntryKind::Message, "hello"));
    // A frame is a decimal byte count, a blank and the message; the count covers neither itself
    // nor the blank, hence the - 1.
    const size_t blank = framed.find(' ');
    EXPECT_EQ(std::stoul(framed.substr(0, blank)), framed.size() - blank - 1);
    // Nothing listens on the discard port here: the entry is dropped without a fault.
    tcp.Deliver(EntryAt(TLogEntryKind::Message, "hello"), framed);
}

class LogFileDestinationTest : public ::testing::Test {
  protected:
    TLogFileSettings Settings(int maxParts, int64_t maxSizeKB) {
        TLogFileSettings settings;
        settings.folder = dir.Path();
        settings.fileName = "user1.csl";
        settings.maxParts = maxParts;
        settings.maxSizeKB = maxSizeKB;
        return settings;
    }
    TempDir dir;
};

TEST_F(LogFileDestinationTest, NamesTheFileByDate) {
    TLogFileDestination byDate(Settings(1, 10000));
    EXPECT_EQ(byDate.FileNameAt({2026, 1, 14}), dir.File("user1_260114.csl"));
    TLogFileSettings plain = Settings(1, 10000);
    plain.logByDate = false;
    EXPECT_EQ(TLogFileDestination(plain).FileNameAt({2026, 1, 14}), dir.File("user1.csl"));
}

TEST_F(LogFileDestinationTest, EntriesOfEachDayGoToThatDaysFile) {
    TLogFileDestination file(Settings(1, 10000));
    TLogEntry first = EntryAt(TLogEntryKind::Message, "before midnight");
    TLogEntry second = EntryAt(TLogEntryKind::Message, "after midnight");
    // instant stays the same, so the choice of file must follow the local date.
    second.local.day = 15;
    file.Deliver(first, file.Format(first));
    file.Deliver(second, file.Format(second));
    EXPECT_EQ(TempDir::Read(dir.File("user1_260114.csl")), file.Format(first));
    EXPECT_EQ(TempDir::Read(dir.File("user1_260115.csl")), file.Format(second));
}

TEST_F(LogFileDestinationTest, SplitsIntoPartsAndDropsTheOldest) {
    TLogFileDestination file(Settings(3, 1));
    // The header takes 58 bytes, so an entry has 58 + 300 + 1 = 359. Two make 718, below 1024, and
    // three make 1077, so a part is full after three. Twenty entries fill six parts and leave two
    // entries in the live file.
    const TLogEntry entry = EntryAt(TLogEntryKind::Message, std::string(300, 'x'));
    const std::string text = file.Format(entry);
    for (int i = 0; i < 20; ++i) file.Deliver(entry, text);
    const std::string live = dir.File("user1_260114.csl");
    // 1 KiB per part: the third entry passes it; only the live file and two older parts remain.
    EXPECT_TRUE(std::filesystem::exists(live));
    EXPECT_TRUE(std::filesystem::exists(TLogFileDestination::PartName(live, 1)));
    EXPECT_TRUE(std::filesystem::exists(TLogFileDestination::PartName(live, 2)));
    EXPECT_FALSE(std::filesystem::exists(TLogFileDestination::PartName(live, 3)));
    EXPECT_EQ(TLogFileDestination::PartName(live, 2), dir.File("user1_260114.2.csl"));
    for (int part = 1; part <= 2; ++part)
        EXPECT_EQ(TempDir::Read(TLogFileDestination::PartName(live, part)).size(), 3 * text.size());
}

TEST_F(LogFileDestinationTest, FollowsAFileRenamedByAnotherWriterWithinASecond) {
    TLogFileDestination file(Settings(1, 10000));
    TLogEntry entry = EntryAt(TLogEntryKind::Message, "x");
    file.Deliver(entry, "first\n");
    // An open file survives its renaming, so writes through the held handle go on into moved.csl
    // until the destination looks at the path again.
    std::filesystem::rename(dir.File("user1_260114.csl"), dir.File("moved.csl"));
    file.Deliver(entry, "same second\n");
    // The entry's own clock triggers that look, so the test need not wait.
    ++entry.instant.seconds;
    file.Deliver(entry, "next second\n");
    EXPECT_EQ(TempDir::Read(dir.File("moved.csl")), "first\nsame second\n");
    EXPECT_EQ(TempDir::Read(dir.File("user1_260114.csl")), "next second\n");
}

TEST_F(LogFileDestinationTest, AFullDiskLosesEntriesWithoutAFault) {
    TLogFileSettings settings = Settings(1, 10000);
    settings.folder = dir.Path() + "full/";
    std::filesystem::create_directory(settings.folder);
    // Opening /dev/full works, but writing to it fails for lack of space.
    std::filesystem::create_symlink("/dev/full", settings.folder + "user1_260114.csl");
    TLogFileDestination file(settings);
    const TLogEntry entry = EntryAt(TLogEntryKind::Message, "lost");
    file.Deliver(entry, file.Format(entry));
    // Room again: the next entry lands.
    std::filesystem::remove(settings.folder + "user1_260114.csl");
    // The instant has not moved on, so the failed write itself must make the destination open the
    // path anew, without waiting for the next second.
    file.Deliver(entry, "kept\n");
    EXPECT_EQ(TempDir::Read(settings.folder + "user1_260114.csl"), "kept\n");
}

}  // namespace
