/*
 * Checks how debug options are looked up in CorDebug.ini, found through APPDATA, and how the text
 * log and the main log behave under them. Answers are cached for the whole process, so tests that
 * set APPDATA themselves call ResetDebugOptions before their first query and again before the
 * folder goes away. The TextLogTest fixture supplies a folder, paths and a recorder of main-log
 * entries; its tests that read the file first let the TLogDebugMsg go out of scope, so that its
 * closing line is written. The last test drives the free LogDebug functions and compares what
 * reaches both logs.
 */
#include "uDebug.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "DebugOptionFile.h"
#include "DebugOptions.h"
#include "Recorders.h"
#include "UOSInfo.h"

namespace {

// NoLogging holds "yes", so it does not count as switched on, though its text can still be
// compared. Corvanta is absent from the file and reads as off in the same way. Main1480Debug=1 is
// what turns debug mode on.
TEST(DebugOptions, OnlyExactlyOneSetsAnOptionAndNamesIgnoreCase) {
    DebugOptionFile options("logtotext=1\nNoLogging=yes\nMain1480Debug=1\nWebDocDir=/srv/web");
    EXPECT_TRUE(DebugOption("LogToText"));
    EXPECT_FALSE(DebugOption("NoLogging"));
    EXPECT_TRUE(DebugOptionEquals("nologging", "yes"));
    EXPECT_FALSE(DebugOption("Corvanta"));
    EXPECT_TRUE(IsDebugMode());
    EXPECT_EQ(DebugOptionValue("WebDocDir"), "/srv/web");
}

TEST(DebugOptions, CachedValuesStayButAValueQueryReadsAfresh) {
    TempDir folder;
    ScopedEnv appData("APPDATA", folder.Path());
    // The unnamed stream closes at the end of this statement, so the text is on disk before the
    // first query.
    std::ofstream(folder.File("CorDebug.ini")) << "[Options]\nCorvanta=1\nWebDocDir=/a\n";
    // Drops answers cached by earlier tests, which may have come from another folder.
    ResetDebugOptions();
    EXPECT_TRUE(IsCorvantaMode());
    EXPECT_EQ(DebugOptionValue("WebDocDir"), "/a");
    folder.Write("CorDebug.ini", "[Options]\nCorvanta=0\nWebDocDir=/b\n");
    EXPECT_TRUE(IsCorvantaMode()) << "an option is read once per process";
    // This call has to come before the comparison below, since it is what brings "/b" into the
    // cache.
    EXPECT_EQ(DebugOptionValue("WebDocDir"), "/b");
    EXPECT_TRUE(DebugOptionEquals("WEBDOCDIR", "/b")) << "the value query refreshes the cache";
    ResetDebugOptions();
}

// A missing file counts as an empty one: options are off and values are empty strings, with no
// error.
TEST(DebugOptions, WithoutAnOptionFileNothingIsSet) {
    TempDir empty;
    ScopedEnv appData("APPDATA", empty.Path());
    ResetDebugOptions();
    EXPECT_FALSE(IsDebugMode());
    EXPECT_EQ(DebugOptionValue("WebDocDir"), "");
    ResetDebugOptions();
}

TEST(DebugOptions, DebugEntriesReachTheLogOnlyInDebugMode) {
    // One recorder spans both blocks, so the single comparison at the end shows both that "hidden"
    // was dropped and that "shown" arrived once.
    RecordingLogger logger;
    {
        DebugOptionFile options("");
        DebugCodeSiteLog().Send("hidden");
    }
    {
        DebugOptionFile options("Main1480Debug=1");
        DebugCodeSiteLog().Send("shown");
    }
    EXPECT_EQ(logger.entries, std::vector<std::string>{"msg: shown"});
}

}  // namespace

namespace {

TEST(DebugOptions, AJunkOptionFileSetsNothingAndRaisesNothing) {
    TempDir folder;
    ScopedEnv appData("APPDATA", folder.Path());
    // The length is given because the text starts with a NUL byte, at which a plain C string would
    // end. The first header is never closed, and the name and its "=1" stand on separate lines, so
    // no usable option is formed.
    folder.Write("CorDebug.ini",
                 std::string("\x00\xff[Options\nMain1480Debug\n=1\n[Options]]\n", 37));
    ResetDebugOptions();
    EXPECT_FALSE(IsDebugMode());
    EXPECT_FALSE(DebugOption("LogToText"));
    // The line "=1" has an empty name part, yet asking for an empty name must not return its 1.
    EXPECT_EQ(DebugOptionValue(""), "");
    ResetDebugOptions();
}

// The file is read only after the queries and the reset. By then the names asked for stand in
// upper case under [All Values 1470], and the older [All Values] section is gone.
TEST(DebugOptions, DebugModeWritesTheOptionsAskedForBackToTheFile) {
    TempDir folder;
    ScopedEnv appData("APPDATA", folder.Path());
    folder.Write("CorDebug.ini",
                 "[Options]\nMain1480Debug=1\nWebDocDir=/srv\n[All Values]\nOLD=1\n");
    ResetDebugOptions();
    EXPECT_TRUE(IsDebugMode());
    EXPECT_FALSE(DebugOption("NoCOM"));
    EXPECT_EQ(DebugOptionValue("WebDocDir"), "/srv");
    ResetDebugOptions();  // as at program end
    const std::string text = TempDir::Read(folder.File("CorDebug.ini"));
    EXPECT_EQ(text.find("[All Values]"), std::string::npos);
    EXPECT_NE(text.find("[All Values 1470]"), std::string::npos);
    EXPECT_NE(text.find("MAIN1480DEBUG=1"), std::string::npos);
    // NoCOM was never in the file; asking for it is enough to have it listed.
    EXPECT_NE(text.find("NOCOM="), std::string::npos);
    EXPECT_NE(text.find("WEBDOCDIR=/srv"), std::string::npos);
}

// Dashes, slashes or no separators are accepted, and text after the date is ignored: "20260114
// rest" is cut to "20260114 r" and still gives 14 January 2026. Month 13, other text and an empty
// file give 0, which stands for no date.
TEST(TextLog, StartDateComesFromTheFirstTenBytes) {
    TempDir folder;
    struct Case {
        std::string head;
        TDateTime expected;
    } cases[] = {
        {"2026-01-14\t09:00:00:000\t...", EncodeDate(2026, 1, 14)},
        {"20260114 rest", EncodeDate(2026, 1, 14)},
        {"2026/01/14", EncodeDate(2026, 1, 14)},
        {"2026-13-14", 0},
        {"***** Log", 0},
        {"", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TextLogStartDate(folder.Write("t.log", c.head)), c.expected) << c.head;
    EXPECT_EQ(TextLogStartDate(folder.File("missing.log")), 0);
}

class TextLogTest : public ::testing::Test {
  protected:
    // A log begun days ago.
    void OldLog(int daysAgo) {
        // The age lies in the date at the start of the text, not in the file's time stamp, which
        // is always fresh here.
        folder.Write("qlUpdate.log", FormatDateTime("yyyy-mm-dd", Date() - daysAgo) + "\told\r\n");
        // An earlier set-aside log is already present, so setting the current one aside has to
        // replace it.
        folder.Write("qlUpdate.old.log", "older\r\n");
    }
    std::vector<std::string> Lines() const {
        std::vector<std::string> lines;
        const std::string text = TempDir::Read(log);
        // Splits at CR LF pairs only, so a stray CR or LF stays inside its line and text after the
        // last pair is dropped.
        for (size_t start = 0, end; (end = text.find("\r\n", start)) != std::string::npos;
             start = end + 2)
            lines.push_back(text.substr(start, end - start));
        return lines;
    }
    // The text of a written line: what follows the fifth tab.
    static std::string TextOf(const std::string& line) {
        size_t pos = 0;
        // Each round moves just past the next tab, skipping date, time, elapsed time, computer and
        // user. The line must hold five tabs, because npos + 1 wraps to 0 and would restart the
        // search.
        for (int tab = 0; tab < 5; ++tab) pos = line.find('\t', pos) + 1;
        return line.substr(pos);
    }

    RecordingLogger mainLog;
    TempDir folder;
    // Built from folder, so it must be declared after it: members are initialised in order of
    // declaration.
    std::string log = folder.File("qlUpdate.log");
    std::string exe = folder.File("qlUpdate");
};

// With a limit of 5 days, a log begun 8 days ago is set aside and one begun 3 days ago is
// continued, unless clearOnStart forces a new one.
TEST_F(TextLogTest, AnOldLogIsSetAsideAndAYoungOneAppendedTo) {
    struct Case {
        int daysAgo;
        bool clearOnStart;
        bool startsAfresh;
    } cases[] = {{8, false, true}, {3, false, false}, {3, true, true}};
    for (const Case& c : cases) {
        OldLog(c.daysAgo);
        { TLogDebugMsg text(log, exe, 5, c.clearOnStart); }
        const std::string old = TempDir::Read(folder.File("qlUpdate.old.log"));
        // The earlier "older" text has no tab before it, so this search matches only a log that
        // was just set aside.
        EXPECT_EQ(old.find("\told\r\n") != std::string::npos, c.startsAfresh) << c.daysAgo;
        EXPECT_EQ(Lines()[0].find("\told") != std::string::npos, !c.startsAfresh) << c.daysAgo;
    }
}

TEST_F(TextLogTest, LinesCarryTimeElapsedComputerUserAndIndentation) {
    {
        TLogDebugMsg text(log, exe, 5, false);
        // The step of +1 acts after this line is written, and the -1 of the matching exit acts
        // before its line. Both therefore stand at depth 0, with "inside" two spaces in between.
        text.LogDebugMsg("--> TdmUpdate.GoDownCheck", 1);
        // CR LF and a lone CR both break the line. The continuation lines carry no leading fields
        // and no indentation.
        text.LogDebugMsg("inside\r\nsecond\rthird");
        text.LogDebugMsg("<-- TdmUpdate.GoDownCheck", -1);
        // The depth is already 0 here and must stay there rather than become negative.
        text.LogDebugMsg("<-- unbalanced", -1);
        EXPECT_EQ(text.Indentation(), 0);
    }
    const std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), 10u) << "no version line without a version";
    EXPECT_EQ(TextOf(lines[0]), "***** Log Starts for " + exe + " *****");
    EXPECT_EQ(TextOf(lines[1]).rfind("  Windows Version ", 0), 0u);
    EXPECT_EQ(TextOf(lines[2]).rfind("  Modified Date ", 0), 0u);
    EXPECT_TRUE(std::regex_match(
        lines[3], std::regex(R"(\d{4}-\d\d-\d\d\t\d\d:\d\d:\d\d:\d{3}\t\d\d\.\d\d\.\d{3}\t)" +
                             GetComputerNameStr() + "\t" + GetLoginUserName() +
                             R"(\t--> TdmUpdate\.GoDownCheck)")))
        << lines[3];
    EXPECT_EQ(TextOf(lines[4]), "  inside");
    EXPECT_EQ(lines[5], "second");
    EXPECT_EQ(lines[6], "third");
    EXPECT_EQ(TextOf(lines[7]), "<-- TdmUpdate.GoDownCheck");
    EXPECT_EQ(TextOf(lines[8]), "<-- unbalanced");
    EXPECT_EQ(TextOf(lines[9]), "***** Log Ends for " + exe + " *****");
    // The recorder is a fixture member, so it is in place before the log opens and reports its
    // location.
    EXPECT_EQ(mainLog.entries[0], "value: Text Log file location = '" + log + "'");
}

TEST_F(TextLogTest, FallsSilentAtTheFirstWriteError) {
    // On Linux this device can be opened but refuses each write as if the disk were full, so the
    // failure comes from writing, not from opening.
    std::filesystem::create_symlink("/dev/full", log);
    // A folder in the way keeps the full log from being set aside.
    folder.Write("qlUpdate.old.log/keep", "");
    TLogDebugMsg text(log, exe, 5, false);
    // The start lines have already failed in the constructor, so the log is off before any message
    // is sent.
    EXPECT_FALSE(text.Writable());
    EXPECT_NO_THROW(text.LogDebugMsg("lost"));
}

TEST_F(TextLogTest, LinesFromManyThreadsNeverMix) {
    {
        TLogDebugMsg text(log, exe, 5, false);
        std::vector<std::thread> threads;
        // The thread number is captured by copy because the loop goes on changing it, while the
        // log is shared by reference.
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&text, t] {
                for (int i = 0; i < 500; ++i)
                    text.LogDebugMsg("thread " + std::to_string(t) + " line " + std::to_string(i));
            });
        // The threads use the log by reference, so they must finish before the block destroys it.
        for (std::thread& thread : threads) thread.join();
    }
    const std::regex line(
        R"(\d{4}-\d\d-\d\d\t\d\d:\d\d:\d\d:\d{3}\t\d\d\.\d\d\.\d{3}\t[^\t]*\t[^\t]*\t)"
        R"(thread \d line \d+)");
    int count = 0;
    // The whole line has to match, so two mixed lines would lower the count. Start and end lines
    // do not match either, leaving 4 threads times 500 lines.
    for (const std::string& text : Lines()) count += std::regex_match(text, line);
    EXPECT_EQ(count, 2000);
}

// A sender with a fixed class and control name, which gives the "edPath:TEdit" part of the
// exception line.
class NamedEdit : public TObject, public TControlIdentity {
  public:
    const char* ClassName() const override { return "TEdit"; }
    std::string ControlName() const override { return "edPath"; }
    bool IsWindowed() const override { return true; }
};

TEST_F(TextLogTest, ItsExceptionHandlerWritesTheExceptionLineWhileTheLogIsOpen) {
    RecordingPresenter presenter;
    TApplicationExceptionHandler* before = ApplicationExceptionHandler();
    {
        TLogDebugMsg text(log, exe, 5, false);
        // The constructor installs the log as the application's exception handler, and its
        // destructor puts the previous one back, as checked after the block.
        EXPECT_EQ(ApplicationExceptionHandler(), &text);
        NamedEdit edit;
        HandleApplicationException(&edit, EInOutError("disk gone"));
    }
    EXPECT_EQ(ApplicationExceptionHandler(), before);
    const std::vector<std::string> lines = Lines();
    // Three start lines, the exception line and the end line make five; the exception may add
    // more.
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(TextOf(lines[3]),
              "##### Exception ##### = edPath:TEdit;EInOutError:disk gone; nil;nil;");
    // Logging does not replace telling the user: the message is still shown, once.
    ASSERT_EQ(presenter.shown.size(), 1u);
    EXPECT_NE(presenter.shown[0].find("An unexpected error occurred. We recommend you shut down "),
              std::string::npos);
}

// With NoLogging, the text log keeps just the enter and exit lines, while the main log loses the
// plain message but still gets values, integers, enter and exit.
TEST(DebugMessages, NoLoggingSilencesTextButNotMethodsOrMainLogValues) {
    // The process id sets these lines apart from entries of other runs in the same log.
    const std::string marker = "marker " + std::to_string(::getpid());
    struct Case {
        std::string options;
        std::vector<std::string> textLines;
        std::vector<std::string> mainEntries;
    } cases[] = {
        {"LogToText=1\nNoLogging=1",
         {"--> " + marker, "<-- " + marker},
         {"value: " + marker + " = 'v'", "int: " + marker + " = 7", "enter: " + marker,
          "exit: " + marker}},
        {"LogToText=1",
         {marker, marker + " = v", marker + " = 7", "--> " + marker, "<-- " + marker},
         {"msg: " + marker, "value: " + marker + " = 'v'", "int: " + marker + " = 7",
          "enter: " + marker, "exit: " + marker}},
    };
    for (const Case& c : cases) {
        RecordingLogger mainLog;
        DebugOptionFile options(c.options);
        LogDebug(marker);
        LogDebugValue(marker, "v");
        LogDebugInt(marker, 7);
        LogDebugEnter(marker);
        LogDebugExit(marker);
        TLogDebugMsg* text = DebugTextLog();
        ASSERT_NE(text, nullptr);
        std::vector<std::string> lines;
        // The log is still open at this point, so its lines must reach the file as they are
        // logged.
        std::istringstream in(TempDir::Read(text->FileName()));
        for (std::string line; std::getline(in, line);) {
            if (line.find(marker) == std::string::npos) continue;
            line = line.substr(0, line.size() - 1);  // the CR
            size_t pos = 0;
            for (int tab = 0; tab < 5; ++tab) pos = line.find('\t', pos) + 1;
            lines.push_back(line.substr(pos));
        }
        // Removes the lines of this case, which carry the same marker as those of the next.
        std::filesystem::remove(text->FileName());
        EXPECT_EQ(lines, c.textLines) << c.options;
        std::vector<std::string> entries;
        for (const std::string& entry : mainLog.entries)
            if (entry.find(marker) != std::string::npos) entries.push_back(entry);
        EXPECT_EQ(entries, c.mainEntries) << c.options;
    }
}

}  // namespace
