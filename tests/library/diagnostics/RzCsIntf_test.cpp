#include "RzCsIntf.h"

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "Classes.h"
#include "CorCodeSite.h"
#include "CorTimer.h"
#include "CorvDlgCore.h"
#include "DateUtils.h"
#include "Environment.h"
#include "LogDestinations.h"
#include "Recorders.h"
#include "TempDir.h"
#include "TestData.h"
#include "UOSInfo.h"
#include "uFileLib.h"

namespace {

// The same pattern as the date in the log file names: 260114 for 14 January 2026.
std::string Today() {
    return FormatDateTime("yymmdd", Date());
}

// A program folder of its own with the common log folders redirected into the test's folder.
class LoggerTest : public ::testing::Test {
  protected:
    // dir is declared before the ScopedEnv members, so it exists when their paths are built;
    // moving it below them would break this. The data folders are named here but not created,
    // which leaves that to the logger.
    LoggerTest()
        : programData_("ProgramData", dir.Path() + "programdata"),
          localAppData_("LOCALAPPDATA", dir.Path() + "localappdata"),
          appData_("APPDATA", dir.Path() + "appdata"),
          tmp_("TMPDIR", dir.Path() + "tmp") {
        std::filesystem::create_directories(dir.Path() + "program");
        std::filesystem::create_directories(dir.Path() + "tmp");
        // This is a path and nothing more: no file is created there, and the banner test expects
        // an empty application version.
        exe = dir.Path() + "program/qlUpdate";
    }

    // Writes "CSDispatcher.ini" beside the executable with lines of section [Options].
    void Dispatcher(const std::string& options) {
        dir.Write("program/CSDispatcher.ini", "[Options]\n" + options + "\n");
    }

    // Sends the entries of logger to a log file of the test's own; answers its name.
    std::string LogTo(TCodeSiteLogger& logger) {
        TLogFileSettings settings;
        settings.folder = dir.Path();
        settings.fileName = "entries.csl";
        // The destination adds the date to the name, so it is asked for the result, for instance
        // entries_260114.csl.
        auto destination = std::make_shared<TLogFileDestination>(settings);
        logger.AddDestination(destination);
        return destination->FileNameAt(platform::CurrentLocalTime());
    }

    // The blocks of a log file, one string per header line (continuation lines dropped).
    static std::vector<std::string> Headers(const std::string& file) {
        std::istringstream in(TempDir::Read(file));
        std::vector<std::string> lines;
        // Continuation lines are indented by four blanks, so a first character other than a blank
        // marks a header.
        for (std::string line; std::getline(in, line);)
            if (!line.empty() && line[0] != ' ') lines.push_back(line);
        return lines;
    }
    // The part after "[category] " of every header line.
    static std::vector<std::string> Texts(const std::string& file) {
        std::vector<std::string> texts;
        for (const std::string& header : Headers(file)) {
            // Group 1 is the kind and group 2 the text, so "Value       [TdmUpdate] x = 'y'" gives
            // "Value: x = 'y'". The category may be empty, and lines that do not match are left
            // out.
            std::smatch match;
            if (std::regex_search(header, match,
                                  std::regex(R"(^\S+ \S+ \d+:\d+ (\w+) *\[[^\]]*\] (.*)$)")))
                texts.push_back(match[1].str() + ": " + match[2].str());
        }
        return texts;
    }

    TempDir dir;
    std::string exe;

  private:
    ScopedEnv programData_, localAppData_, appData_, tmp_;
};

TEST_F(LoggerTest, WithoutConfigurationLogsBesideTheExecutableWithABanner) {
    TCorCodeSiteLogger logger;
    logger.Configure(exe);
    const std::string user = GetLoginUserName();
    EXPECT_EQ(logger.Settings().logFolder, dir.Path() + "program/Logs/");
    EXPECT_EQ(logger.GetLogFileName(),
              dir.Path() + "program/Logs/" + user + "_" + Today() + ".csl");
    EXPECT_EQ(logger.Settings().maxParts, 1);
    EXPECT_EQ(logger.Settings().keepCount, 5);
    // Configure itself writes these entries, so tests with a configured logger look at the end of
    // the list for their own.
    const std::vector<std::string> texts = Texts(logger.GetLogFileName());
    ASSERT_GE(texts.size(), 6u);
    EXPECT_EQ(texts[0], "Message: ***** Log Starts for " + exe + " *****");
    // rfind with position 0 asks whether the string starts this way; the rest of the line depends
    // on the machine.
    EXPECT_EQ(texts[1].rfind("Message: Windows Version ", 0), 0u);
    EXPECT_EQ(texts[2], "Message: Application Version ");
    EXPECT_EQ(texts[3], "SystemInfo: System Information");
    EXPECT_EQ(texts[4].rfind("Message: Modified Date ", 0), 0u);
    EXPECT_EQ(texts[5], "Value: CodeSite Settings = '" + user + " connected local to: " +
                            dir.Path() + "program/Logs/" + user + "_" + Today() + ".csl'");
}

TEST_F(LoggerTest, TheExecutablesOwnIniFileWinsWhenItNamesAFolder) {
    // Both values must lose: they would give another folder and a prefix without the program's
    // name.
    Dispatcher("LogDir=" + dir.Path() + "ignored\nUseExeName=0");
    dir.Write("program/qlUpdate.ini",
              "[CSDispatcher]\nLogDir=%ProgramData%/own\nUseExeName=1\nMaxParts=3\n");
    // The extension is replaced to find the ini file, so qlUpdate.001 still leads to qlUpdate.ini.
    // In LogDir the variable is expanded and a closing slash added.
    exe = dir.Path() + "program/qlUpdate.001";
    TCorCodeSiteLogger logger;
    logger.Configure(exe);
    EXPECT_EQ(logger.Settings().configFile, dir.Path() + "program/qlUpdate.ini");
    EXPECT_EQ(logger.Settings().section, "CSDispatcher");
    EXPECT_EQ(logger.Settings().logFolder, dir.Path() + "programdata/own/");
    EXPECT_EQ(logger.Settings().prefix, "qlUpdate_" + GetLoginUserName());
    EXPECT_EQ(logger.Settings().maxParts, 3);
}

TEST_F(LoggerTest, NumbersThatAreNotIntegersTakeTheirFallbacks) {
    // LogFileKeepCount has two fallbacks: a missing key gives 5, as the banner test shows, while a
    // value that is not a number gives 0. An empty value, as for UDPPort, takes the fallback too.
    Dispatcher("MaxParts=x\nMaxSize=big\nLogFileKeepCount=many\nPort=p\nUDPPort=\n");
    TCorCodeSiteLogger logger;
    logger.Configure(exe);
    EXPECT_EQ(logger.Settings().maxParts, 1);
    EXPECT_EQ(logger.Settings().maxSize, 10000);
    EXPECT_EQ(logger.Settings().keepCount, 0);
    EXPECT_EQ(logger.Settings().port, 3434);
    EXPECT_EQ(logger.Settings().udpPort, 3435);
}

TEST_F(LoggerTest, UnusableFoldersFallBackToTheCommonLogFolders) {
    // A plain file where a folder is needed: no directory can be created below it, whatever rights
    // the test runs with.
    dir.Write("afile", "x");
    struct Case {
        std::string logDir;
        std::string programData;
        std::string expected;
    } cases[] = {
        {dir.Path() + "afile/logs", dir.Path() + "programdata",
         dir.Path() + "programdata/CORVANTA/LOGS/"},
        {"%NoSuchVariable%/logs", dir.Path() + "programdata",
         dir.Path() + "programdata/CORVANTA/LOGS/"},
        {"/etc/corvanta-logs", dir.Path() + "programdata",
         dir.Path() + "programdata/CORVANTA/LOGS/"},
        {dir.Path() + "afile/logs", dir.Path() + "afile/pd",
         dir.Path() + "localappdata/CORVANTA/LOGS/"},
    };
    for (const Case& c : cases) {
        Dispatcher("LogDir=" + c.logDir);
        // Overrides the fixture's value for one pass. The last row makes this folder unusable as
        // well, so the search goes on to LOCALAPPDATA.
        ScopedEnv programData("ProgramData", c.programData);
        TCorCodeSiteLogger logger;
        logger.Configure(exe);
        EXPECT_EQ(logger.Settings().logFolder, c.expected) << c.logDir;
        EXPECT_TRUE(std::filesystem::exists(logger.GetLogFileName())) << c.logDir;
    }
    // A rejected folder must not be left behind outside the test's own tree.
    EXPECT_FALSE(std::filesystem::exists("/etc/corvanta-logs"));
}

TEST_F(LoggerTest, PrunesAllButTheNewestPartsTimesKeepCount) {
    // MaxParts times LogFileKeepCount files stay: 3 x 5 = 15 of the 20. A count of 0 keeps none of
    // them; it does not turn pruning off.
    struct Case {
        std::string options;
        int remaining;
    } cases[] = {{"MaxParts=3\nLogFileKeepCount=5", 15}, {"LogFileKeepCount=0", 0}};
    const std::string user = GetLoginUserName();
    for (const Case& c : cases) {
        std::filesystem::remove_all(dir.Path() + "logs");
        std::filesystem::create_directories(dir.Path() + "logs");
        for (int day = 1; day <= 20; ++day)
            dir.Write(
                "logs/" + user + "_2512" + (day < 10 ? "0" : "") + std::to_string(day) + ".csl",
                "old");
        // Another user's logs may share the folder and must survive, even with a count of 0.
        dir.Write("logs/other_251201.csl", "another user's");
        Dispatcher("LogDir=" + dir.Path() + "logs\n" + c.options);
        TCorCodeSiteLogger logger;
        logger.SetEnabled(false);  // no file of today: only the old ones count
        // Pruning is part of Configure and happens for a disabled logger too.
        logger.Configure(exe);
        int remaining = 0;
        for (int day = 1; day <= 20; ++day)
            remaining +=
                std::filesystem::exists(dir.Path() + "logs/" + user + "_2512" +
                                        (day < 10 ? "0" : "") + std::to_string(day) + ".csl");
        EXPECT_EQ(remaining, c.remaining) << c.options;
        if (c.remaining > 0) {
            EXPECT_TRUE(std::filesystem::exists(dir.Path() + "logs/" + user + "_251220.csl"));
        }
        EXPECT_TRUE(std::filesystem::exists(dir.Path() + "logs/other_251201.csl"));
    }
}

TEST_F(LoggerTest, ProtocolChoosesNetworkDestinationsAndCloseOnQuit) {
    // The rows pin what decides closeOnQuit: CloseOnQuit=1 counts with lower-case tcp but not with
    // TCP, and CloseCodeSite=1 in ZIZUZA.INI wins over CloseOnQuit=0. Size and parts in the spec
    // are checked by the last row alone, because the others compare a shorter ending.
    struct Case {
        std::string options;
        std::string zizuza;
        bool closeOnQuit;
        std::string remoteSpecEnd;
    } cases[] = {
        {"Protocol=tcp\nCloseOnQuit=1", "", true, ";LogByDate=true;LogByDateFormat=YYMMDD]"},
        {"Protocol=TCP\nCloseOnQuit=1", "", false, ";LogByDate=true;LogByDateFormat=YYMMDD]"},
        {"Protocol=UDP\nCloseOnQuit=1", "[Globals]\nCloseCodeSite=0\n", false,
         ";LogByDate=true;LogByDateFormat=YYMMDD]"},
        {"CloseOnQuit=0\nMaxParts=2\nMaxSize=50", "[Globals]\nCloseCodeSite=1\n", true,
         ".csl;MaxSize=50;MaxParts=2;LogByDate=true;LogByDateFormat=YYMMDD]"},
    };
    for (const Case& c : cases) {
        Dispatcher("LogDir=" + dir.Path() + "logs\nServer=127.0.0.1\nPort=9\n" + c.options);
        // A row with an empty zizuza must run without this file, so one from an earlier pass has
        // to go first.
        std::filesystem::remove(dir.Path() + "appdata/ZIZUZA.INI");
        if (!c.zizuza.empty()) dir.Write("appdata/ZIZUZA.INI", c.zizuza);
        TCorCodeSiteLogger logger;
        logger.Configure(exe);
        EXPECT_EQ(logger.Settings().closeOnQuit, c.closeOnQuit) << c.options;
        // The path in the spec has no date in it; the LogByDate settings at its end tell that one
        // is added.
        const std::string& spec = logger.Settings().remoteSpec;
        EXPECT_EQ(spec.rfind("File[Path=" + dir.Path() + "logs/" + GetLoginUserName() + ".csl", 0),
                  0u);
        EXPECT_EQ(spec.substr(spec.size() - c.remoteSpecEnd.size()), c.remoteSpecEnd);
        // With a network protocol the local file is not written.
        const bool local = c.options.find("Protocol") == std::string::npos;
        EXPECT_EQ(std::filesystem::exists(logger.GetLogFileName()), local) << c.options;
        // The log has the same name in each pass, so a file left by a row with local logging would
        // spoil the existence check of a network row after it.
        std::filesystem::remove_all(dir.Path() + "logs");
    }
}

TEST_F(LoggerTest, EveryEntryKindIsReadableInTheFile) {
    // This logger is not configured, so it writes no banner and the entries can be compared as a
    // complete list.
    TCodeSiteLogger logger;
    const std::string file = LogTo(logger);
    TStringList list;
    list.Add("first");
    list.Add("second");
    TCorTimer timer("tmrRefresh");
    logger.Send("plain");
    logger.SendError("bad");
    logger.SendWarning("careful");
    logger.SendValue("Name", "value");
    logger.SendInteger("Count", -42);
    logger.SendStringList("List", list);
    // An object gives its class name in the header and its published properties as indented lines;
    // a null pointer is logged as nil.
    logger.Send("Timer", &timer);
    logger.Send("Nothing", nullptr);
    logger.SendException("Title", EConvertError("'x' is not a valid integer value"));
    logger.AddSeparator();
    logger.EnterMethod("TdmUpdate.Step");
    logger.ExitMethod("TdmUpdate.Step");
    EXPECT_EQ(Texts(file),
              (std::vector<std::string>{
                  "Message: plain", "Error: bad", "Warning: careful", "Value: Name = 'value'",
                  "Integer: Count = -42", "StringList: List", "Object: Timer: TCorTimer",
                  "Object: Nothing: nil", "Exception: Title",
                  "Separator: ", "EnterMethod: TdmUpdate.Step", "ExitMethod: TdmUpdate.Step"}));
    // Texts drops the indented lines, so list items, properties and the exception's message are
    // looked up in the raw file.
    const std::string text = TempDir::Read(file);
    EXPECT_NE(text.find("List\n    first\n    second\n"), std::string::npos);
    EXPECT_NE(text.find("    Name = 'tmrRefresh'\n    Enabled = 'True'\n"), std::string::npos);
    EXPECT_NE(text.find("Title\n    [EConvertError] 'x' is not a valid integer value\n"),
              std::string::npos);
}

TEST_F(LoggerTest, EntriesFromManyThreadsStayWhole) {
    TCodeSiteLogger logger;
    const std::string file = LogTo(logger);
    // The header pattern below takes one digit for the thread, so kThreads can be 10 at most. The
    // 8 x 2000 = 16000 blocks must also fit in one part, since just the live file is read.
    constexpr int kThreads = 8, kEntries = 2000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&logger, t] {
            for (int i = 0; i < kEntries; ++i)
                logger.SendStringList("thread " + std::to_string(t), [&] {
                    // Each thread fills a list of its own once and then reuses it. std::cref
                    // passes it on by reference, so the lambda makes no copy and no list is shared
                    // between threads.
                    static thread_local TStringList lines;
                    if (lines.IsEmpty()) lines.SetText("a\r\nb\r\nc");
                    return std::cref(lines);
                }());
        });
    // The threads hold a reference to logger and must end before it does; joining here also makes
    // the count below final.
    for (std::thread& thread : threads) thread.join();
    std::istringstream in(TempDir::Read(file));
    const std::regex header(R"(\S+ \S+ \d+:\d+ StringList  \[\] thread \d)");
    int blocks = 0;
    std::vector<std::string> expect = {"    a", "    b", "    c"};
    // A block is one header and its three detail lines. A line from another thread in between
    // fails at once, and a lost block shows in the count.
    for (std::string line; std::getline(in, line);) {
        ASSERT_TRUE(std::regex_match(line, header)) << line;
        for (const std::string& detail : expect) {
            ASSERT_TRUE(std::getline(in, line));
            ASSERT_EQ(line, detail);
        }
        ++blocks;
    }
    EXPECT_EQ(blocks, kThreads * kEntries);
}

TEST_F(LoggerTest, CategoriesStackUpAndComeBack) {
    Dispatcher("LogDir=" + dir.Path() + "logs");
    TCorCodeSiteLogger logger;
    logger.Configure(exe);
    logger.SetCategory("Main");
    logger.EnterMethodWithCategory("GoDownCheck", "TdmUpdate");
    logger.EnterMethodWithCategory("Get", "Transfer");
    // An empty category adds nothing to the stack: Inner runs under Transfer, and the exit from
    // Get below leads straight back to TdmUpdate.
    logger.EnterMethodWithCategory("Inner", "");
    EXPECT_EQ(logger.Category(), "Transfer");
    logger.ExitMethodWithResult("Get", "True", true);
    EXPECT_EQ(logger.Category(), "TdmUpdate");
    logger.ExitMethodWithCategory("GoDownCheck", true);
    EXPECT_EQ(logger.Category(), "Main");
    logger.ExitMethodWithCategory("Extra", true);
    EXPECT_EQ(logger.Category(), "") << "an empty stack leaves no category";
    const std::vector<std::string> headers = Headers(logger.GetLogFileName());
    ASSERT_GE(headers.size(), 3u);
    // Three exits were logged last, and this is the first of them. It still carries Transfer, so
    // the entry must be written before the category is taken back.
    EXPECT_NE(headers[headers.size() - 3].find("[Transfer] Get = True"), std::string::npos);
}

TEST_F(LoggerTest, LoggedExceptionsAreReportedToTheMaker) {
    Dispatcher("LogDir=" + dir.Path() + "logs");
    TCorCodeSiteLogger logger;
    logger.Configure(exe);
    std::vector<std::string> reports;
    // Notes come first and the title second; without a title the exception's class name takes its
    // place. The hook refers to the local reports, so it must be removed before the test ends.
    SetExceptionReportHook([&](const std::string& notes, const std::string& title) {
        reports.push_back(title + "|" + notes);
    });
    logger.LogException(EInOutError("disk gone"));
    logger.LogException("[TdmUpdate.GoInstall]", EConvertError("odd"));
    SetExceptionReportHook(nullptr);
    EXPECT_EQ(reports, (std::vector<std::string>{"EInOutError|[EInOutError] disk gone",
                                                 "[TdmUpdate.GoInstall]|[EConvertError] odd"}));
    // The header line has the title alone; class and message go on an indented line, which Texts
    // leaves out.
    const std::vector<std::string> texts = Texts(logger.GetLogFileName());
    EXPECT_EQ(texts.back(), "Exception: [TdmUpdate.GoInstall]");
}

TEST_F(LoggerTest, CopiesTheLogToTheTemporaryFolder) {
    Dispatcher("LogDir=" + dir.Path() + "logs");
    TCorCodeSiteLogger logger;
    logger.Configure(exe);
    const std::string copy = logger.CopyLogToTempDir();
    EXPECT_EQ(copy, GetRunTempDir() + GetLoginUserName() + "_" + Today() + "_000.csl");
    EXPECT_EQ(copy.rfind(dir.Path() + "tmp/Corvanta/", 0), 0u) << "in the run folder";
    EXPECT_EQ(PermissionBits(copy), 0600u) << "whatever the log's own";
    EXPECT_EQ(TempDir::Read(copy).substr(0, 100),
              TempDir::Read(logger.GetLogFileName()).substr(0, 100));

    EXPECT_EQ(logger.CopyFileToTempDir(dir.Path() + "missing.txt"), "");
    EXPECT_EQ(Texts(logger.GetLogFileName()).back(),
              "Warning: [TCorCodeSiteLogger.CopyFileToTempDir] File does not exist: '" +
                  dir.Path() + "missing.txt'");
}

TEST_F(LoggerTest, ZipsTheLogOrEveryPartOfIt) {
    struct Case {
        std::string options;
        std::vector<std::string> zipped;
    } cases[] = {
        {"MaxParts=1", {GetLoginUserName() + "_" + Today() + "_000.csl"}},
        {"MaxParts=3",
         {GetLoginUserName() + "_" + Today() + ".csl",
          GetLoginUserName() + "_" + Today() + ".1.csl"}},
    };
    for (const Case& c : cases) {
        std::filesystem::remove_all(dir.Path() + "logs");
        Dispatcher("LogDir=" + dir.Path() + "logs\n" + c.options);
        TCorCodeSiteLogger logger;
        logger.Configure(exe);
        dir.Write(
            "logs/" + ExtractFileName(TLogFileDestination::PartName(logger.GetLogFileName(), 1)),
            "older part");
        const std::string zip = logger.ZipLogFiles();
        EXPECT_EQ(zip, GetRunTempDir() + GetLoginUserName() + "_" + Today() + "_000.zip");
        EXPECT_EQ(PermissionBits(zip), 0600u) << c.options;
        const std::string bytes = TempDir::Read(zip);
        EXPECT_EQ(bytes.substr(0, 2), "PK");
        for (const std::string& name : c.zipped)
            EXPECT_NE(bytes.find(name), std::string::npos) << c.options << ": " << name;
        std::filesystem::remove(zip);
        EXPECT_EQ(FolderEntries(GetRunTempDir()), std::vector<std::string>{"run.lck"})
            << "the temporary copy is gone";
    }
}

// An object whose properties cannot be listed: the exception starts in the middle of the logger's
// own work.
class FailingProperties : public TObject, public TPublishedProperties {
  public:
    const char* ClassName() const override { return "TFailing"; }
    std::vector<std::pair<std::string, std::string>> PublishedProperties() const override {
        throw Exception("cannot list");
    }
};

TEST_F(LoggerTest, NoEntryRaisesToItsCaller) {
    Dispatcher("LogDir=" + dir.Path() + "logs");
    TCorCodeSiteLogger logger;
    logger.Configure(exe);
    FailingProperties failing;
    // Send must catch the exception and write a Value entry with the class name instead, so that
    // logging does not break the code that calls it.
    EXPECT_NO_THROW(logger.Send("Sender", &failing));
    EXPECT_EQ(Texts(logger.GetLogFileName()).back(),
              "Value: Sender = 'Unable to Codesite.Send - TFailing'");
}

TEST_F(LoggerTest, AltF10LogsAndStartsTheUsersReport) {
    Dispatcher("LogDir=" + dir.Path() + "logs");
    TCorCodeSiteLogger logger;
    logger.Configure(exe);
    int reports = 0;
    // Adds 1 for a call with an empty text, so the final count also shows that the report starts
    // without preset text.
    SetSendReportHook([&](const std::string& text) { reports += text.empty(); });
    // 121 is the key code of F10 and 120 that of F9. The second argument stands for Alt, and both
    // must fit before the key is taken.
    EXPECT_FALSE(logger.HandleShortCut(121, false));
    EXPECT_FALSE(logger.HandleShortCut(120, true));
    EXPECT_TRUE(logger.HandleShortCut(121, true));
    // A disabled logger lets the key pass and starts no report, so the count stays at 1.
    logger.SetEnabled(false);
    EXPECT_FALSE(logger.HandleShortCut(121, true));
    SetSendReportHook(nullptr);
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(Texts(logger.GetLogFileName()).back(), "Message: [Alt] + [F10]");
}

// --- The exception handler ---

// Answers each box; the first box of a nesting test raises the next exception from inside it,
// as a window message would while the box is open.
class NestingPresenter : public RecordingPresenter {
  public:
    NestingPresenter(TCodeSiteExceptionHandler& handler, int nested)
        : handler_(handler), nested_(nested) {}
    TMessageReply ShowMessage(const TMessageRequest& request) override {
        // The box is recorded before the next exception is raised, so shown lists the outer box
        // first.
        TMessageReply reply = RecordingPresenter::ShowMessage(request);
        // The counter drops before the text is built: starting from 2, the first box raises
        // "nested 1" and the second "nested 0".
        if (nested_-- > 0)
            handler_.HandleException(nullptr, Exception("nested " + std::to_string(nested_)));
        return reply;
    }

  private:
    TCodeSiteExceptionHandler& handler_;
    int nested_;
};

// A sender that counts as a windowed control, which turns a conversion error into an input error.
class EditControl : public TObject, public TControlIdentity {
  public:
    std::string ControlName() const override { return "edDate"; }
    bool IsWindowed() const override { return true; }
};

TEST(CodeSiteExceptionHandler, ShowsTheErrorAndPausesTimersMeanwhile) {
    // The handler is given neither logger nor presenter; building them is enough to put them in
    // place, so both must exist before HandleException runs.
    RecordingLogger log;
    TCodeSiteExceptionHandler handler;
    TCorTimer timer;
    bool pausedDuringBox = false;
    struct Presenter : RecordingPresenter {
        // A local struct cannot reach the variables of the function around it, so these pointers
        // are set by hand, before a box can open.
        TCorTimer* timer;
        bool* paused;
        TMessageReply ShowMessage(const TMessageRequest& request) override {
            *paused = timer->Paused();
            return RecordingPresenter::ShowMessage(request);
        }
    } presenter;
    presenter.timer = &timer;
    presenter.paused = &pausedDuringBox;
    // The presenter reads the timer's state while the box is open. Afterwards the timer must run
    // again and the depth be back at 0, or the next exception would pass for a nested one.
    handler.HandleException(nullptr, EInOutError("disk gone"));
    EXPECT_TRUE(pausedDuringBox);
    EXPECT_FALSE(timer.Paused());
    ASSERT_EQ(presenter.shown.size(), 1u);
    EXPECT_NE(
        presenter.shown[0].find("An unexpected error has occurred.\r\nWe recommend you shut down " +
                                ApplicationTitle() + " and contact system support."),
        std::string::npos)
        << presenter.shown[0];
    EXPECT_EQ(handler.Depth(), 0);
}

TEST(CodeSiteExceptionHandler, InputErrorsOnlyTellTheUser) {
    RecordingLogger log;
    TCodeSiteExceptionHandler handler;
    RecordingPresenter presenter;
    EditControl edit;
    // Type and sender decide together: EConvertError needs a windowed control as its sender, while
    // EDBEditError counts as an input error without a sender.
    handler.HandleException(&edit, EConvertError("'31/02' is not a valid date"));
    handler.HandleException(nullptr, EDBEditError("Invalid input value. Use escape key"));
    ASSERT_EQ(presenter.shown.size(), 2u);
    EXPECT_EQ(presenter.shown[0].rfind("'31/02' is not a valid date", 0), 0u);
    // Not from a windowed control: an unexpected error after all.
    handler.HandleException(nullptr, EConvertError("'31/02' is not a valid date"));
    ASSERT_EQ(presenter.shown.size(), 3u);
    EXPECT_NE(presenter.shown[2].find("An unexpected error has occurred."), std::string::npos);
}

TEST(CodeSiteExceptionHandler, AnExceptionWhileTheBoxIsOpenGivesOneCatastrophicBox) {
    RecordingLogger log;
    TCodeSiteExceptionHandler handler;
    NestingPresenter presenter(handler, 2);
    // At depth 1 the normal box raises "nested 1". At depth 2 the catastrophic box shows that text
    // and raises "nested 0", which at depth 3 gets no box.
    handler.HandleException(nullptr, Exception("first"));
    ASSERT_EQ(presenter.shown.size(), 2u) << "the third exception is only logged";
    EXPECT_EQ(presenter.shown[1].rfind("A catastrophic error has occurred.\r\n\r\nWe recommend you "
                                       "shut down " +
                                           ApplicationTitle() +
                                           " and contact system support.\r\n\r\nnested 1",
                                       0),
              0u)
        << presenter.shown[1];
    EXPECT_EQ(handler.Depth(), 0);
    // Each comparison adds 1 or 0. Three exceptions were handled, so both sums must be 3,
    // including the one without a box.
    int enters = 0, exits = 0;
    for (const std::string& entry : log.entries) {
        enters += entry == "enter: HandleExceptionToCodeSite";
        exits += entry == "exit: HandleExceptionToCodeSite";
    }
    EXPECT_EQ(enters, 3);
    EXPECT_EQ(exits, 3);
}

// --- The process-wide accessors ---

TEST(CodeSiteAccessors, TheProgramsLoggerIsInPlaceFromStartAndAnInstalledOneTakesItsPlace) {
    TCorCodeSiteLogger* main = CorCodeSiteLog();
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->ExePath(), platform::ExecutablePath());
    EXPECT_EQ(&CodeSiteLog(), main) << "the main logger";
    // A second install must leave the first logger in place, so the pointer taken above stays
    // good.
    InstallProgramLogger(platform::ExecutablePath());
    EXPECT_EQ(CorCodeSiteLog(), main) << "installed once";
    // The recorder becomes the current logger when it is built. It is not a TCorCodeSiteLogger, so
    // the typed accessor answers null, and its callers must be ready for that.
    RecordingLogger recorder;
    EXPECT_EQ(&CodeSiteLog(), &recorder);
    EXPECT_EQ(CorCodeSiteLog(), nullptr);
}

TEST(CodeSiteAccessors, CloseOnQuitLeavesOnlyTheSilentStandBy) {
    // A fresh process of its own: the program's logger is built and closed there.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TempDir appData;
    appData.Write("ZIZUZA.INI", "[Globals]\nCloseCodeSite=1\n");
    ScopedEnv env("APPDATA", appData.Path());
    EXPECT_EXIT(
        {
            TCorCodeSiteLogger* main = CorCodeSiteLog();
            const bool built = main && main->Settings().closeOnQuit;
            FinalizeCodeSiteLog();
            const bool closed = !CodeSiteLog().Enabled() && CorCodeSiteLog() == nullptr &&
                                !main->Enabled() && !DebugCodeSiteLog().Enabled();
            // The child ends without running destructors: its own folder goes first.
            std::filesystem::remove_all(appData.Path());
            std::exit(built && closed ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
