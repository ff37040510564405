/*
 * Starts programs and opens documents and web addresses as child processes or, when a web document
 * folder is set, leaves document copies and link files there instead. The public calls read the
 * current settings, pick a route and build an argument list for the new process. ShellLaunch
 * watches the first second for a failing exit code, while FastExecModule_v2 notices only a failed
 * spawn; the child is then waited for or left to be reaped. Window messages run during the waits,
 * so handlers can run before a call returns.
 */
#include "Ffastexe.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "ChildProcess.h"
#include "Classes.h"
#include "CorvDlg.h"
#include "Environment.h"
#include "RzCsIntf.h"
#include "UIHooks.h"
#include "uDebug.h"
#include "uFileLib.h"
#include "uStrLib.h"

namespace {
// Empty until SetLaunchSettingsSource fills it; LaunchSettings tests for that, since calling an
// empty std::function throws.
std::function<TLaunchSettings()> settingsSource;

// An opener that ends within this time with a failure has failed to open; most hand the file
// over and end at once.
constexpr int kLaunchCheckMs = 1000;
// The steps of a wait for a program's end, with window messages let run between them.
constexpr int kWaitStepMs = 200;
// How long window messages wait between two looks at a program or the clock.
constexpr int kPumpSliceMs = 50;
// A web client picks up what lands in the web document folder; give it time before going on.
constexpr int kWebDocPauseMs = 2000;

TLaunchSettings LaunchSettings() {
    return settingsSource ? settingsSource() : TLaunchSettings{};
}

std::string SystemErrorMessage(const std::string& where, int code, const std::string& text) {
    return "System error in [" + where + "]\r" + text + " (Error: " + std::to_string(code) + ")";
}

// What the desktop's opener and the elevator say by their exit codes.
std::string ExitCodeText(int code) {
    switch (code) {
        case 1:
            return "Error in command line syntax";
        case 2:
            return "One of the files passed on the command line did not exist";
        case 3:
            return "A required tool could not be found";
        case 4:
            return "The action failed";
        case 126:
            return "The authorization was refused or dismissed";
        case 127:
            return "The authorization failed";
        default:
            return "The program ended with exit code " + std::to_string(code);
    }
}

// The steady clock keeps the span right when the system time is changed. With 50 ms between
// rounds, 2000 ms gives at most about 40 of them; a slow handler can stretch the span, and zero or
// less returns without running any messages.
void PumpMessagesFor(int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        ProcessMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(kPumpSliceMs));
    }
}

// Lets window messages run between steps until the program ends.
void WaitUntilEnded(int pid) {
    int exitCode = 0;
    do ProcessMessages();
    while (!platform::WaitForProcess(pid, kWaitStepMs, exitCode));
}

// A program started the way the desktop opens files: started, and not failed within its first
// second. On failure code and errorText say why (an error number, or the exit code).
struct TShellLaunch {
    // Both started and ended are true for an opener that hands the file over and exits with 0
    // within the check.
    bool started = false;
    bool ended = false;
    int pid = -1;
    int code = 0;
    std::string errorText;
};

TShellLaunch ShellLaunch(const std::vector<std::string>& argv) {
    TShellLaunch launch;
    launch.pid = platform::SpawnProcess(argv, {}, launch.code);
    if (launch.pid < 0) {
        launch.errorText = platform::ErrorText(launch.code);
        return launch;
    }
    // At up to 50 ms a look, a process that keeps running gets about 20 looks and then counts as
    // started, so a failure after the first second goes unnoticed. One that ends sooner cuts the
    // check short.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLaunchCheckMs);
    int exitCode = 0;
    while (!launch.ended && std::chrono::steady_clock::now() < end) {
        ProcessMessages();
        launch.ended = platform::WaitForProcess(launch.pid, kPumpSliceMs, exitCode);
    }
    if (launch.ended && exitCode != 0) {
        launch.code = exitCode;
        launch.errorText = ExitCodeText(exitCode);
        return launch;
    }
    launch.started = true;
    return launch;
}

// Waits for a started program's end, or leaves it running.
void FinishLaunch(const TShellLaunch& launch, bool wait) {
    // ShellLaunch has already seen this process end, so nothing is left to wait for or reap.
    if (launch.ended) return;
    if (wait)
        WaitUntilEnded(launch.pid);
    else
        platform::ReapWhenEnded(launch.pid);
}

std::vector<std::string> WithArgument(std::vector<std::string> argv, const std::string& arg) {
    argv.push_back(arg);
    return argv;
}

// A relative path that begins with "-" would read as an option to the opener or the elevator.
std::string PathArgument(const std::string& path) {
    return StartsText(path, "-") ? "./" + path : path;
}

// A program named without a folder is the one in the working folder, where FileExists found it,
// not one of the same name on PATH.
std::string ProgramPath(const std::string& file) {
    // "tool" becomes "./tool" and "-x/tool" becomes "./-x/tool", while "bin/tool" stays as it is,
    // since a slash already keeps PATH out of the search.
    return file.find('/') == std::string::npos ? "./" + file : PathArgument(file);
}

std::vector<std::string> ProgramCommand(const std::string& file,
                                        const std::vector<std::string>& params) {
    std::vector<std::string> argv{ProgramPath(file)};
    argv.insert(argv.end(), params.begin(), params.end());
    return argv;
}

// A program runs with its parameters; anything else goes to the opener, which takes the file
// alone.
std::vector<std::string> OpenCommand(const TLaunchSettings& settings, const std::string& file,
                                     const std::vector<std::string>& params) {
    // Only the opener setting is split into words; the file is added afterwards, so blanks or
    // quotes in its name cannot break it up. On this route params are dropped.
    if (!platform::IsExecutableFile(file))
        return WithArgument(SplitCommandLine(settings.Opener), PathArgument(file));
    return ProgramCommand(file, params);
}

bool IsHardened(const TLaunchSettings& settings, const std::string& file) {
    return (settings.NoReleaseNotes && !settings.ReleaseNotesAddress.empty() &&
            ContainsText(settings.ReleaseNotesAddress, file)) ||
           (settings.NoDiagTools && ContainsText("ZARIZODE", file));
}

bool FastExecModule_v1(const TLaunchSettings& settings, const std::string& file,
                       const std::vector<std::string>& params, bool runAs, bool hideParams,
                       bool wait) {
    CodeSiteLog().SendValue(
        "FastExecModule_v1",
        file + (hideParams ? "" : " " + ArgumentsText(params)) + (runAs ? " RunAs" : ""));
    std::vector<std::string> argv = OpenCommand(settings, file, params);
    if (runAs) {
        // The elevator's words go in front of the finished command: "pkexec" and the command
        // "./tool", "-a" give "pkexec", "./tool", "-a". For a document it is the opener that runs
        // elevated.
        std::vector<std::string> elevated = SplitCommandLine(settings.Elevator);
        elevated.insert(elevated.end(), argv.begin(), argv.end());
        argv = elevated;
    }
    const TShellLaunch launch = ShellLaunch(argv);
    if (!launch.started) {
        ShowErrorMsg(SystemErrorMessage("FastExecModule_v1", launch.code, launch.errorText));
        return false;
    }
    // The wait covers only the process started here: an opener that hands the file over and exits
    // ends it, even while the document is still open.
    FinishLaunch(launch, wait);
    return true;
}

// Starts a program without the one-second check of ShellLaunch: only a failed spawn gives false,
// and a program that exits at once with a failure code still counts as started.
bool FastExecModule_v2(const std::string& file, const std::vector<std::string>& params,
                       bool hideParams, bool wait) {
    CodeSiteLog().SendValue("FastExecModule_v2",
                            "\"" + file + "\" " + (hideParams ? "" : ArgumentsText(params)));
    int error = 0;
    const int pid = platform::SpawnProcess(ProgramCommand(file, params), {}, error);
    if (pid < 0) {
        ShowErrorMsg(SystemErrorMessage("FastExecModule_v2", error, platform::ErrorText(error)));
        return false;
    }
    if (wait)
        WaitUntilEnded(pid);
    else
        platform::ReapWhenEnded(pid);
    return true;
}

// The link file's name: the address without its scheme and query, "/" as "_", and no character
// a file name cannot hold.
std::string LinkFileName(const std::string& url) {
    std::string name = SubstrAfter(url, "://", false, true);
    // If "host/a/b/?q=1" is left after the scheme, this cuts it to "host/a/b/", the slashes then
    // give "host_a_b_", and dropping the last "_" leaves "host_a_b".
    name = SubstrBefore(name, "?", false, true);
    // Must come before RemoveChars, which would delete the slashes and run the parts together as
    // "hostab".
    std::replace(name.begin(), name.end(), '/', '_');
    if (!name.empty() && name.back() == '_') name.pop_back();
    return RemoveChars(name, "\"*/:<>?\\|");
}

// The browsers the user chose, as commands with the address in place.
std::vector<std::vector<std::string>> BrowserCommands(const std::string& url) {
    std::vector<std::vector<std::string>> commands;
    const std::string browsers = platform::GetEnv("BROWSER").value_or("");
    size_t start = 0;
    // After the last piece, start lies one past the text's size, which ends the loop. An empty
    // piece, as between the colons of "a::b" or from an unset BROWSER, has no words and is
    // skipped.
    while (start <= browsers.size()) {
        size_t end = browsers.find(':', start);
        if (end == std::string::npos) end = browsers.size();
        std::vector<std::string> argv = SplitCommandLine(browsers.substr(start, end - start));
        start = end + 1;
        if (argv.empty()) continue;
        bool placed = false;
        // The address goes in after the split, so blanks or quotes in it cannot divide it. In "b
        // --new %s" it replaces the third word; for "b --new" it is added as a third word.
        for (std::string& arg : argv)
            if (arg.find("%s") != std::string::npos) {
                arg = ReplaceText(arg, "%s", url);
                placed = true;
            }
        commands.push_back(placed ? argv : WithArgument(argv, url));
    }
    return commands;
}

bool TryBrowser(const std::vector<std::string>& argv) {
    const TShellLaunch launch = ShellLaunch(argv);
    if (launch.started) FinishLaunch(launch, false);
    return launch.started;
}
}  // namespace

void SetLaunchSettingsSource(std::function<TLaunchSettings()> source) {
    settingsSource = std::move(source);
}

std::vector<std::string> SplitCommandLine(const std::string& commandLine) {
    std::vector<std::string> arguments;
    std::string current;
    // inArgument is kept apart from current so that a pair of quotes with nothing inside yields an
    // empty argument, while a run of blanks yields none. Quotes may open inside a word: a"b c"d is
    // the single word ab cd. An unclosed quote takes in the rest of the text.
    bool inArgument = false, quoted = false;
    for (char c : commandLine) {
        if (c == '"') {
            quoted = !quoted;
            inArgument = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (inArgument) arguments.push_back(current);
            current.clear();
            inArgument = false;
        } else {
            current += c;
            inArgument = true;
        }
    }
    if (inArgument) arguments.push_back(current);
    return arguments;
}

std::string ArgumentsText(const std::vector<std::string>& arguments) {
    std::string text;
    for (size_t index = 0; index < arguments.size(); ++index) {
        const std::string& argument = arguments[index];
        if (index > 0) text += ' ';
        if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos)
            text += argument;
        else
            text += "\"" + ReplaceText(argument, "\"", "\\\"") + "\"";
    }
    return text;
}

bool IsDocument(const std::string& fileName) {
    return !MatchesAny(ExtractFileExt(fileName), {".EXE", ".CHM", ".BAT"}) &&
           !platform::IsExecutableFile(fileName);
}

bool FastExec(const std::string& fileName, const std::vector<std::string>& params, bool wait,
              bool hideParams) {
    // FastExec takes wait before hideParams and FastExecModule takes them the other way round;
    // both are bool, so the compiler would not notice a swap.
    return FastExecModule(ExtractFilePath(fileName), ExtractFileName(fileName), params, false,
                          hideParams, wait);
}

bool FastExecModule(const std::string& dir, const std::string& name,
                    const std::vector<std::string>& params, bool runAs, bool hideParams,
                    bool wait) {
    const std::string folder = AddBackslash(dir);
    if (name.empty()) throw Exception("FileName not specified [FastExecModule]");
    if (!folder.empty() && !DirectoryExists(folder))
        throw Exception("Path '" + folder + "' does not exist [FastExecModule]");
    const std::string file = folder + name;
    if (!FileExists(file)) throw Exception("File '" + file + "' not found [FastExecModule]");

    // Read after the checks that raise, so a missing file raises even if the hardening options
    // would forbid it. The hardening check and the launch then use the same settings.
    const TLaunchSettings settings = LaunchSettings();
    if (IsHardened(settings, file)) {
        if (IsDebugMode())
            ShowInfoMsg("Debug: Hardened Access - no \"" + file + "\" for you [FastExecModule]");
        return false;
    }
    // A copy in the web folder takes the place of opening the document, so params, runAs and wait
    // have no effect then. An empty answer falls through to a normal launch.
    if (!settings.WebDocDir.empty() && IsDocument(file) && !CopyToWebDir(file, false).empty())
        return true;
    // Openers and elevators report trouble by their exit code, which only the first route looks
    // at; a program started directly takes the second.
    if (runAs || !platform::IsExecutableFile(file))
        return FastExecModule_v1(settings, file, params, runAs, hideParams, wait);
    return FastExecModule_v2(file, params, hideParams, wait);
}

void CorShellExec(const std::string& fileName, const std::vector<std::string>& params) {
    const TLaunchSettings settings = LaunchSettings();
    // A document ends here whether or not anything was copied; unlike FastExecModule, this call
    // does not fall back on the opener.
    if (!settings.WebDocDir.empty() && IsDocument(fileName)) {
        if (IsURL(fileName))
            PopupURL(fileName);
        else
            CopyToWebDir(fileName, false);
        return;
    }
    const TShellLaunch launch = ShellLaunch(OpenCommand(settings, fileName, params));
    if (!launch.started) {
        ShowErrorMsg(SystemErrorMessage("CorShellExec", launch.code, launch.errorText));
        return;
    }
    FinishLaunch(launch, false);
}

void LaunchBrowser(const std::string& url) {
    const TLaunchSettings settings = LaunchSettings();
    if (!settings.WebDocDir.empty()) {
        PopupURL(url);
        return;
    }
    if (settings.NoCorvantaWebSite && !settings.MakerWebHost.empty() &&
        ContainsText(settings.MakerWebHost, url))
        return;
    // Tried in the order of $BROWSER; one that cannot be spawned or soon exits with a failure code
    // gives way to the next.
    for (const auto& browser : BrowserCommands(url))
        if (TryBrowser(browser)) return;
    // The default handler needs a scheme to see a web address in a bare host name.
    const bool hasScheme =
        url.find('@') != std::string::npos || url.find("://") != std::string::npos;
    const std::string prepared = hasScheme ? url : "HTTP://" + url;
    if (TryBrowser(WithArgument(SplitCommandLine(settings.Opener), prepared))) return;
    MsgDlg("Failed to launch default browser as well as IE and Firefox. Please go to " + url +
               " at your leisure.",
           TMsgDlgType::mtCustom, mbOK);
}

std::string CopyToWebDir(const std::string& fileName, bool unique) {
    const std::string webDocDir = LaunchSettings().WebDocDir;
    if (webDocDir.empty() || !IsDocument(fileName) || !FileExists(fileName)) return {};
    // Must come before the copying, or a file already in the folder would be copied onto itself
    // or, with unique, to a second name.
    if (SameText(ExtractFilePath(fileName), webDocDir)) return fileName;
    TryForceDirectories(webDocDir);
    const std::string name = ExtractFileName(fileName);
    std::string target = webDocDir + name;
    if (unique && FileExists(target))
        target = GetUniqueFileName(webDocDir, ChangeFileExt(name, ""), ExtractFileExt(name));
    CopyFileBIN(fileName, target, true);
    CodeSiteLog().SendValue("WebDocDir CopyToWebDir", target);
    // The caller gets the path only after this two-second pause; a copy that raises skips it.
    PumpMessagesFor(kWebDocPauseMs);
    return target;
}

std::string PopupURL(const std::string& url) {
    const std::string webDocDir = LaunchSettings().WebDocDir;
    if (webDocDir.empty()) return {};
    TryForceDirectories(webDocDir);
    const std::string path = webDocDir + LinkFileName(url) + ".url";
    TStringList lines;
    lines.SetText(url);
    lines.SaveToFile(path);
    CodeSiteLog().SendValue("WebDocDir PopupURL", path);
    PumpMessagesFor(kWebDocPauseMs);
    return path;
}
