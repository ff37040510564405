/*
 * Starts real shell scripts and documents through the launch functions and compares what reached
 * them, what was logged and what the user was shown. The Launch fixture replaces the opener and
 * the elevator by scripts that write their arguments into files of the test's folder, which
 * RecordedArgs reads back. The launch code gets its settings through a source that copies the
 * fixture's settings at each call, so a test can change a field between two starts. Where a
 * recorded file is read right after a start, the call has to return only once the script has
 * ended.
 */
#include "Ffastexe.h"

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "DebugOptionFile.h"
#include "Recorders.h"
#include "TempDir.h"
#include "UIHooks.h"

namespace {

using Args = std::vector<std::string>;

// The lines of a recorder's file: one argument each.
Args RecordedArgs(const std::string& file) {
    Args args;
    std::istringstream lines(TempDir::Read(file));
    // An empty argument was written as a blank line and comes back as one empty string, while no
    // arguments give an empty list. An argument holding a line break would come back as two.
    for (std::string line; std::getline(lines, line);) args.push_back(line);
    return args;
}

class Launch : public ::testing::Test {
  protected:
    void SetUp() override {
        settings.Opener = Script("opener", Recorder("opener.args"));
        settings.Elevator = Script("elevator", Recorder("elevator.args"));
        // The lambda returns a copy of the current settings each time it is asked, so changes made
        // later in a test, or in a derived SetUp, still count.
        SetLaunchSettingsSource([this] { return settings; });
    }
    // The source holds this fixture's address and would outlive it, so it has to be taken back
    // before the fixture is destroyed.
    void TearDown() override { SetLaunchSettingsSource(nullptr); }

    // An executable script in the test's folder.
    std::string Script(const std::string& name, const std::string& body) {
        // The "#!/bin/sh" line lets the system start the file directly; without it the start fails
        // as in AFailedStartShowsTheSystemError.
        const std::string path = dir.Write(name, "#!/bin/sh\n" + body + "\n");
        ::chmod(path.c_str(), 0755);
        return path;
    }
    // A script body that writes its arguments, one a line, into the file.
    std::string Recorder(const std::string& argsFile) {
        // The quoted "$@" keeps blanks and empty arguments intact, and the fixed format keeps a %
        // in an argument literal. The redirection creates the file even without arguments and
        // empties it on each run, so its existence proves a start.
        return "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + dir.File(argsFile) + "\"";
    }
    bool Exists(const std::string& name) { return std::filesystem::exists(dir.File(name)); }

    TempDir dir;
    TLaunchSettings settings;
    RecordingPresenter presenter;
    RecordingLogger log;
};

TEST(SplitCommandLine, BlanksSeparateOutsideQuotesAndQuotesAreDropped) {
    // Quotes join as well as protect: x"y z" is the single word "xy z". A pair of quotes alone
    // yields one empty argument, an empty line none, and a semicolon is an ordinary character.
    const struct {
        std::string line;
        Args args;
    } cases[] = {
        {"", {}},
        {"  a   b\tc ", {"a", "b", "c"}},
        {"\"a b\" c", {"a b", "c"}},
        {"x\"y z\"", {"xy z"}},
        {"\"\"", {""}},
        {"/p:a; touch x", {"/p:a;", "touch", "x"}},
    };
    for (const auto& c : cases) EXPECT_EQ(SplitCommandLine(c.line), c.args) << c.line;
}

TEST_F(Launch, AProgramGetsEachParameterAsOneArgumentNeverThroughAShell) {
    const std::string program = Script("tool", Recorder("tool.args"));
    const std::string touched = dir.File("x");
    const Args cases[] = {
        {"/params:a b"},
        {"/a", "/b"},
        {},
        {""},
        // Quotes, blanks and a leading "-" inside a value neither split nor join it.
        {"/params:/tmp/x\" --install-all \"y/params.ini"},
        {"-x \"q\" d", "--all", "  "},
        // What a shell would run arrives as plain text.
        {"a; touch " + touched, "$(touch " + touched + ")", "`touch " + touched + "`"},
    };
    for (const Args& params : cases) {
        // Without this, a start that never happened would be judged by the arguments of the
        // previous case.
        std::filesystem::remove(dir.File("tool.args"));
        EXPECT_TRUE(FastExec(program, params, true, false)) << ArgumentsText(params);
        EXPECT_EQ(RecordedArgs(dir.File("tool.args")), params) << ArgumentsText(params);
    }
    // The last case names this file in three shell forms of touch; its absence shows that none of
    // them was run.
    EXPECT_FALSE(Exists("x"));
    EXPECT_TRUE(presenter.shown.empty());
    // Each start logs one entry, so the index is that of the case: 0 is "/params:a b", 4 the value
    // with quotes inside. In the latter each inner quote gets a backslash in the log, although the
    // program received it without one.
    EXPECT_EQ(log.entries[0], "value: FastExecModule_v2 = '\"" + program + "\" \"/params:a b\"'");
    EXPECT_EQ(log.entries[4], "value: FastExecModule_v2 = '\"" + program +
                                  "\" \"/params:/tmp/x\\\" --install-all \\\"y/params.ini\"'");
}

TEST(ArgumentsText, QuotesWhatHoldsABlankOrAQuoteAndNothingElse) {
    EXPECT_EQ(ArgumentsText({}), "");
    // An empty argument is written as a pair of quotes so that it stays visible, and a tab counts
    // as a blank. "-c" needs no quotes and gets none.
    EXPECT_EQ(ArgumentsText({"-c", "/a b/c.cfg", "", "say \"hi\"", "x\ty"}),
              "-c \"/a b/c.cfg\" \"\" \"say \\\"hi\\\"\" \"x\ty\"");
}

TEST_F(Launch, APathWithALeadingDashIsNoOptionOfTheOpenerOrTheElevator) {
    const std::filesystem::path previous = std::filesystem::current_path();
    // Only a relative path can begin with a dash, hence the change of folder. It applies to the
    // whole process, so the results are kept and checked after the old folder is restored.
    std::filesystem::current_path(dir.Path());
    dir.Write("-n/notes.txt", "text");
    Script("-n/tool", "exit 0");
    const bool opened = FastExec("-n/notes.txt", {}, true, false);
    const bool elevated = FastExecModule("-n", "tool", {"-x"}, true, false, true);
    std::filesystem::current_path(previous);
    EXPECT_TRUE(opened && elevated);
    // The "./" put in front keeps the path from being read as an option. The parameter "-x"
    // reaches the elevator unchanged, after the program.
    EXPECT_EQ(RecordedArgs(dir.File("opener.args")), Args{"./-n/notes.txt"});
    EXPECT_EQ(RecordedArgs(dir.File("elevator.args")), (Args{"./-n/tool", "-x"}));
}

TEST_F(Launch, AProgramWithoutAFolderIsTheOneInTheWorkingFolder) {
    // Systems have a program named env on their PATH. If the start searched there, this script
    // would not run and env.args would not appear.
    Script("env", Recorder("env.args"));
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.Path());
    const bool started = FastExec("env", {"local"}, true, false);
    std::filesystem::current_path(previous);
    EXPECT_TRUE(started);
    EXPECT_EQ(RecordedArgs(dir.File("env.args")), Args{"local"});
}

TEST_F(Launch, HiddenParametersStayOutOfTheLog) {
    const std::string program = Script("tool", "exit 0");
    const std::string document = dir.Write("notes.txt", "text");
    // The last argument hides the parameters: the entry ends after the quoted program and a blank.
    EXPECT_TRUE(FastExec(program, {"-p", "secret"}, true, true));
    // Here hiding is the fifth argument and elevation the sixth. The entry holds the document
    // alone, without even the "RunAs" that an elevated start otherwise logs.
    EXPECT_TRUE(FastExecModule(dir.Path(), "notes.txt", {"secret"}, false, true, true));
    EXPECT_EQ(log.entries, (Args{"value: FastExecModule_v2 = '\"" + program + "\" '",
                                 "value: FastExecModule_v1 = '" + document + "'"}));
}

TEST_F(Launch, MissingNamesFoldersAndFilesRaise) {
    const struct {
        std::string dir, name, message;
    } cases[] = {
        {dir.Path(), "", "FileName not specified [FastExecModule]"},
        {dir.File("absent"), "tool",
         "Path '" + dir.File("absent/") + "' does not exist [FastExecModule]"},
        {dir.Path(), "absent", "File '" + dir.File("absent") + "' not found [FastExecModule]"},
    };
    for (const auto& c : cases) {
        try {
            // The exception is caught by hand because its text is compared too. ADD_FAILURE does
            // not end the test, so the remaining cases still run.
            FastExecModule(c.dir, c.name, {}, false, false, false);
            ADD_FAILURE() << "no exception for " << c.message;
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), c.message);
        }
    }
}

TEST_F(Launch, AFailedStartShowsTheSystemError) {
    // Executable, but no program the system can run.
    const std::string program = dir.Write("broken", "not a program\n");
    ::chmod(program.c_str(), 0755);
    // The file has neither a "#!" line nor a binary header, so the system refuses it with error 8.
    // Falling back to a shell, as execvp does in this case, would hide that error.
    EXPECT_FALSE(FastExec(program, {}, true, false));
    EXPECT_EQ(presenter.shown,
              Args{"System error in [FastExecModule_v2]\r\nExec format error (Error: 8)"});
}

TEST_F(Launch, WaitingReturnsOnceTheProgramHasEndedWhateverItsExitCode) {
    // The marker file is written after 0.4 seconds and before the exit, so its existence on return
    // proves the wait. The exit code 3 must not turn the result into false.
    const std::string program =
        Script("slow", "sleep 0.4; echo done > \"" + dir.File("done") + "\"; exit 3");
    int pumped = 0;
    // The hook refers to a local variable, so it is removed again at the end of the test.
    SetProcessMessagesHook([&pumped] { ++pumped; });
    EXPECT_TRUE(FastExec(program, {}, true, false));
    EXPECT_TRUE(Exists("done"));
    EXPECT_GT(pumped, 0) << "window messages run while waiting";

    std::filesystem::remove(dir.File("done"));
    // The third argument is now false: the call must return within the 0.4 seconds the script
    // sleeps, or the next check finds the marker.
    EXPECT_TRUE(FastExec(program, {}, false, false));
    EXPECT_FALSE(Exists("done")) << "the call returns while the program still runs";
    // Up to 100 waits of 20 ms make 2 seconds, five times what the script needs.
    for (int i = 0; i < 100 && !Exists("done"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(Exists("done")) << "the program goes on running by itself";
    SetProcessMessagesHook(nullptr);
}

TEST_F(Launch, DocumentsGoToTheOpenerAsOneArgument) {
    std::filesystem::create_directories(dir.File("my docs"));
    const std::string document = dir.Write("my docs/read me.txt", "text");
    EXPECT_TRUE(FastExec(document, {"/p:a b"}, true, false));
    // The parameter is logged but not passed on: the opener gets the document alone, its blanks
    // intact.
    EXPECT_EQ(RecordedArgs(dir.File("opener.args")), Args{document});
    EXPECT_EQ(log.entries, Args{"value: FastExecModule_v1 = '" + document + " \"/p:a b\"'"});

    // Removed so that the next check can only see what CorShellExec caused.
    std::filesystem::remove(dir.File("opener.args"));
    CorShellExec(document, {});
    EXPECT_EQ(RecordedArgs(dir.File("opener.args")), Args{document});
    // A program opened through the shell runs itself.
    const std::string program = Script("tool", Recorder("tool.args"));
    CorShellExec(program, {"-a", "b c"});
    EXPECT_EQ(RecordedArgs(dir.File("tool.args")), (Args{"-a", "b c"}));
    EXPECT_TRUE(presenter.shown.empty());
}

TEST_F(Launch, AnElevatedStartGoesThroughTheElevator) {
    const std::string program = Script("tool", "exit 0");
    EXPECT_TRUE(FastExecModule(dir.Path(), "tool", {"-x", "y"}, true, false, true));
    // The elevator receives the full path of the program first, then its parameters.
    EXPECT_EQ(RecordedArgs(dir.File("elevator.args")), (Args{program, "-x", "y"}));
    EXPECT_EQ(log.entries, Args{"value: FastExecModule_v1 = '" + program + " -x y RunAs'"});
}

TEST_F(Launch, AnOpenerThatCannotOpenIsASystemError) {
    const std::string document = dir.Write("notes.txt", "text");
    const struct {
        // A nonzero exit code of the opener is shown as the error number, here 4. An opener that
        // does not exist fails earlier, with the system's error 2.
        std::string opener, text;
    } cases[] = {
        {Script("refusing", "exit 4"), "The action failed (Error: 4)"},
        {dir.File("absent-opener"), "No such file or directory (Error: 2)"},
    };
    for (const auto& c : cases) {
        settings.Opener = c.opener;
        presenter.shown.clear();
        // The call is told not to wait, yet it reports the opener's exit code, so the opener's end
        // is awaited in either case.
        EXPECT_FALSE(FastExec(document, {}, false, false));
        CorShellExec(document, {});
        EXPECT_EQ(presenter.shown, (Args{"System error in [FastExecModule_v1]\r\n" + c.text,
                                         "System error in [CorShellExec]\r\n" + c.text}));
    }
}

TEST_F(Launch, HardenedTargetsAreNotStarted) {
    settings.NoDiagTools = true;
    settings.NoReleaseNotes = true;
    settings.ReleaseNotesAddress = "relnotes.corvanta.example";
    const std::string tool = Script("ZariZode.sh", Recorder("tool.args"));
    const std::string notes = dir.Write("relnotes.corvanta.example.html", "notes");
    // Both refusals return false without a message; only the debug option set below makes them
    // visible.
    EXPECT_FALSE(FastExec(tool, {}, true, false));
    EXPECT_FALSE(FastExec(notes, {}, true, false));
    EXPECT_FALSE(Exists("tool.args"));
    EXPECT_FALSE(Exists("opener.args"));
    EXPECT_TRUE(presenter.shown.empty());

    DebugOptionFile debug("Main1480Debug=1");
    EXPECT_FALSE(FastExec(tool, {}, true, false));
    EXPECT_EQ(presenter.shown,
              Args{"Debug: Hardened Access - no \"" + tool + "\" for you [FastExecModule]"});
    // The setting alone decides: once it is off, the same script starts, with the debug option
    // still in force.
    settings.NoDiagTools = false;
    EXPECT_TRUE(FastExec(tool, {}, true, false));
    EXPECT_TRUE(Exists("tool.args"));
}

TEST_F(Launch, TheBrowsersOfBrowserComeFirstInTheirOrder) {
    const std::string failing = Script("failing", Recorder("failing.args") + "\nexit 1");
    const std::string browser = Script("browser", Recorder("browser.args"));
    const std::string url = "www.corvanta.example/a?b=c d";
    {
        // The entries are tried from left to right: the first does not exist, the second runs and
        // exits with 1, the empty one between the two colons is passed over, and the last
        // succeeds. That is why the opener is left untouched.
        ScopedEnv browsers(
            "BROWSER", dir.File("absent") + ":" + failing + "::" + browser + " --new \"tab %s\"");
        LaunchBrowser(url);
    }
    // An entry without %s gets the address as its last argument. Where %s stands, the address
    // replaces it inside its argument, so "tab %s" stays one argument despite the blank in the
    // address.
    EXPECT_EQ(RecordedArgs(dir.File("failing.args")), Args{url});
    EXPECT_EQ(RecordedArgs(dir.File("browser.args")), (Args{"--new", "tab " + url}));
    EXPECT_FALSE(Exists("opener.args"));
    EXPECT_TRUE(presenter.shown.empty());
}

TEST_F(Launch, TheOpenerIsTheDefaultBrowserAndABareHostGetsAScheme) {
    // An empty BROWSER names no browser, which leaves the opener.
    ScopedEnv browsers("BROWSER", "");
    const struct {
        std::string url, opened;
    } cases[] = {
        {"www.corvanta.example", "HTTP://www.corvanta.example"},
        {"https://www.corvanta.example/Notes", "https://www.corvanta.example/Notes"},
        {"mailto:support@corvanta.example", "mailto:support@corvanta.example"},
    };
    for (const auto& c : cases) {
        LaunchBrowser(c.url);
        EXPECT_EQ(RecordedArgs(dir.File("opener.args")), Args{c.opened});
    }
    EXPECT_TRUE(presenter.shown.empty());
}

TEST_F(Launch, WhenNoBrowserStartsTheUserIsToldWhereToGo) {
    // Both ways fail, the listed browser with exit code 1 and the opener with 3. Only then does
    // the message appear, with the address as it was given.
    ScopedEnv browsers("BROWSER", Script("failing", "exit 1"));
    settings.Opener = Script("refusing", "exit 3");
    LaunchBrowser("www.corvanta.example");
    EXPECT_EQ(presenter.shown, Args{"Failed to launch default browser as well as IE and Firefox. "
                                    "Please go to www.corvanta.example at your leisure."});
}

TEST_F(Launch, AHardenedMakerSiteOpensNothing) {
    ScopedEnv browsers("BROWSER", Script("browser", Recorder("browser.args")));
    settings.NoCorvantaWebSite = true;
    settings.MakerWebHost = "www.corvanta.example";
    LaunchBrowser("http://WWW.corvanta.example/support");
    EXPECT_FALSE(Exists("browser.args"));
    EXPECT_FALSE(Exists("opener.args"));
    // Another host still opens with the same settings, so the block applies to the maker's host
    // and not to browsing as a whole.
    LaunchBrowser("http://www.other.example/");
    EXPECT_EQ(RecordedArgs(dir.File("browser.args")), Args{"http://www.other.example/"});
}

class WebDocDir : public Launch {
  protected:
    void SetUp() override {
        // The base sets up the opener and the settings source; without it the folder set below
        // would not reach the launch code.
        Launch::SetUp();
        settings.WebDocDir = dir.File("web/");
    }
};

TEST_F(WebDocDir, DocumentsAreCopiedThereInsteadOfOpened) {
    const std::string document = dir.Write("report.txt", "report");
    // Copying counts as success, although nothing was opened.
    EXPECT_TRUE(FastExec(document, {}, true, false));
    EXPECT_EQ(TempDir::Read(dir.File("web/report.txt")), "report");
    EXPECT_FALSE(Exists("opener.args"));
    EXPECT_EQ(log.entries,
              Args{"value: WebDocDir CopyToWebDir = '" + dir.File("web/report.txt") + "'"});

    // The name is taken by the first copy, so a number is added before the extension and the
    // earlier file is kept.
    EXPECT_EQ(CopyToWebDir(document, true), dir.File("web/report000.txt"));
    EXPECT_EQ(TempDir::Read(dir.File("web/report000.txt")), "report");
    // Already there, not a document, or missing: nothing is copied.
    EXPECT_EQ(CopyToWebDir(dir.File("web/report.txt"), true), dir.File("web/report.txt"));
    EXPECT_EQ(CopyToWebDir(Script("tool", "exit 0"), true), "");
    EXPECT_EQ(CopyToWebDir(dir.File("absent.txt"), true), "");
    // An empty folder setting switches copying off, and the result is an empty path.
    settings.WebDocDir.clear();
    EXPECT_EQ(CopyToWebDir(document, true), "");
}

TEST_F(WebDocDir, WebAddressesBecomeLinkFiles) {
    const std::string url = "https://www.corvanta.example/notes/v2/?id=7";
    LaunchBrowser(url);
    // The scheme, the query and the closing slash are left out of the name, and the inner slashes
    // become underscores. The file's content keeps the full address, query included.
    const std::string link = dir.File("web/www.corvanta.example_notes_v2.url");
    EXPECT_EQ(TempDir::Read(link), url + "\r\n");
    EXPECT_EQ(log.entries, Args{"value: WebDocDir PopupURL = '" + link + "'"});
    EXPECT_FALSE(Exists("opener.args"));
    // Characters not allowed in Windows file names are dropped, not replaced.
    EXPECT_EQ(PopupURL("a\"b|c*d<e>f:g"), dir.File("web/abcdefg.url"));
    settings.WebDocDir.clear();
    EXPECT_EQ(PopupURL(url), "");
}

}  // namespace
