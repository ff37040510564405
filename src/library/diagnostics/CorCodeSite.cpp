#include "CorCodeSite.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

#include "Classes.h"
#include "CorTimer.h"
#include "CorvDlg.h"
#include "DateUtils.h"
#include "Environment.h"
#include "FileSystem.h"
#include "LogDestinations.h"
#include "MountTable.h"
#include "SystemFacts.h"
#include "UOSInfo.h"
#include "cZip.h"
#include "oCorINI.h"
#include "uCorGlobals.h"
#include "uDebug.h"
#include "uFileLib.h"
#include "uStrLib.h"

// --- Hooks to the diagnostics sender ---

namespace {
// Guards both hooks below. Callers copy the hook under the lock and run the copy after releasing
// it, so a hook may itself set a new hook without deadlocking on this non-recursive mutex.
std::mutex hookMutex;
std::function<void(const std::string&, const std::string&)> exceptionReportHook;
std::function<void(const std::string&)> sendReportHook;

void ReportException(const std::string& notes, const std::string& title) {
    std::function<void(const std::string&, const std::string&)> hook;
    {
        std::lock_guard lock(hookMutex);
        hook = exceptionReportHook;
    }
    if (hook) hook(notes, title);
}
}  // namespace

void SetExceptionReportHook(std::function<void(const std::string&, const std::string&)> hook) {
    std::lock_guard lock(hookMutex);
    exceptionReportHook = std::move(hook);
}

void SetSendReportHook(std::function<void(const std::string&)> hook) {
    std::lock_guard lock(hookMutex);
    sendReportHook = std::move(hook);
}

// --- The program's logger ---

namespace {
const char* const kLogExt = ".csl";

// "\CorLogging.ini" in the root of the Windows folder's drive forces the viewer on.
bool ViewerForced() {
    // Looked up once, at the first call; adding or removing the file later has no effect until the
    // program restarts.
    static const bool forced = FileExists("/CorLogging.ini");
    return forced;
}

int IntegerOr(const std::string& text, int fallback) {
    int value = 0;
    return TryStrToInt(text, value) ? value : fallback;
}

// A folder whose %NAME% was not known stays unusable rather than becoming a relative path.
bool HasUnknownVariable(const std::string& folder) {
    // Two percent signs are needed: "%Foo%/Logs" counts as unknown, while a folder with a single
    // "%" in its name passes.
    size_t open = folder.find('%');
    return open != std::string::npos && folder.find('%', open + 1) != std::string::npos;
}

// Gives the network form of the folder, or the folder itself when there is none. The final "/"
// matters because file names are appended directly to the result.
std::string UncFolder(const std::string& folder) {
    return AddBackslash(platform::NetworkUNCPath(folder).value_or(folder));
}

bool IsUsableFolder(const std::string& folder) {
    // The order counts: a text with an unexpanded variable is refused first, so no folder
    // literally named "%NAME%" gets created, and the write test needs the folder to exist.
    return !HasUnknownVariable(folder) && TryForceDirectories(folder) &&
           CanWriteToDir(folder, true);
}

std::string CommonLogFolder() {
    for (const char* candidate :
         {"%ProgramData%/CORVANTA/LOGS/", "%LocalAppData%/CORVANTA/LOGS/"}) {
        const std::string folder = ExpandEnvVars(candidate);
        if (IsUsableFolder(folder)) return UncFolder(folder);
    }
    // Last resort: this folder is returned even when it cannot be created, so the caller gets a
    // path in any case but no promise that it is writable.
    const std::string folder = ExpandEnvVars("%Temp%/CORVANTA/LOGS/");
    TryForceDirectories(folder);
    return UncFolder(folder);
}
}  // namespace

TCorCodeSiteLogger::TCorCodeSiteLogger() {
    // These defaults hold until Configure reads the INI file: sending is on except in debug mode.
    soapSendErrors_ = soapSendSysInfo_ = !IsDebugMode();
}

TCorCodeSiteLogger::~TCorCodeSiteLogger() = default;

void TCorCodeSiteLogger::Configure(const std::string& exePath) {
    try {
        exePath_ = exePath;
        // Starts again from defaults, so nothing from an earlier call survives. The steps below
        // depend on each other: the INI file is chosen first, the folder and prefix next, because
        // pruning, the server name and the destinations use them.
        settings_ = TCodeSiteSettings();
        TCodeSiteSettings& s = settings_;

        // The executable's own INI file wins when it names a log folder.
        s.configFile = ChangeFileExt(RemoveNumberedSuffix(exePath), ".ini");
        s.section = "CSDispatcher";
        std::string logDir = ReadIniString(s.configFile, s.section, "LogDir", "");
        std::string debug = ReadIniString(s.configFile, s.section, "Debug", "");
        if (logDir.empty()) {
            s.configFile = ExtractFilePath(exePath) + "CSDispatcher.ini";
            s.section = "Options";
            logDir = ReadIniString(s.configFile, s.section, "LogDir", "");
            // A Debug value from the executable's own INI file stays in force when
            // CSDispatcher.ini has none.
            debug = ReadIniString(s.configFile, s.section, "Debug", debug);
        }
        // Reads from the file and section held in s at the time of the call, so it may be used
        // only after the choice above is made.
        auto read = [&](const char* key, const char* fallback) {
            return ReadIniString(s.configFile, s.section, key, fallback);
        };
        s.debug = debug == "1";
        s.protocol = read("Protocol", "");
        s.maxParts = IntegerOr(read("MaxParts", "1"), 1);
        s.maxSize = IntegerOr(read("MaxSize", "10000"), 10000);
        // A missing key counts as 5, but a text that is no integer counts as 0, which leaves
        // PruneLogFiles nothing to keep.
        s.keepCount = IntegerOr(read("LogFileKeepCount", "5"), 0);
        s.port = IntegerOr(read("Port", "3434"), 3434);
        s.udpPort = IntegerOr(read("UDPPort", "3435"), 3435);

        ChooseLogFolder(logDir);

        s.prefix = GetLoginUserName();
        // For the user "anna" and an executable "App.exe" the prefix is "App_anna", otherwise just
        // "anna". Log file names and the pruning pattern both start with it.
        if (read("UseExeName", "0") == "1")
            s.prefix =
                ChangeFileExt(RemoveNumberedSuffix(ExtractFileName(exePath)), "") + "_" + s.prefix;

        PruneLogFiles();

        soapSendErrors_ =
            ReadIniBool(s.configFile, "QualityControl", "SoapSendErrors", !IsDebugMode());
        soapSendSysInfo_ =
            ReadIniBool(s.configFile, "QualityControl", "SoapSendSysInfo", !IsDebugMode());
        s.viewer = ViewerForced() || ReadIniBool(s.configFile, s.section, "Viewer", false);

        s.server = read("Server", "");
        // Without a configured server, the one in the log folder's path is used; this is why the
        // folder must be settled before.
        if (s.server.empty()) s.server = GetPathServer(s.logFolder);

        if (s.protocol != "TCP") {
            const std::string closeCodeSite =
                ReadIniString("ZIZUZA.INI", "Globals", "CloseCodeSite", "");
            // A non-empty CloseCodeSite overrides the logger's own setting: "0" there keeps the
            // connection open even with CloseOnQuit=1. For "TCP" neither is read and the default
            // stays.
            s.closeOnQuit =
                closeCodeSite.empty() ? read("CloseOnQuit", "0") == "1" : closeCodeSite == "1";
        }

        SetUpDestinations();
        WriteStartBanner();
    } catch (const std::exception& e) {
        // A failure ends the configuration part-way but does not reach the caller, so the program
        // still starts, with the settings read so far.
        SendException("[TCorCodeSiteLogger.Configure]", e);
    } catch (...) {
    }
}

// Without a LogDir, "Logs/" beside the executable is tried. With a protocol set, the folder is
// created if possible but not tested for writing, and it is kept even if that fails. Otherwise a
// folder that is a system location (Vista or later) or not writable is replaced by the common one.
void TCorCodeSiteLogger::ChooseLogFolder(const std::string& logDir) {
    std::string folder =
        logDir.empty() ? ExtractFilePath(exePath_) + "Logs/" : UncFolder(ExpandEnvVars(logDir));
    if (HasUnknownVariable(folder))
        folder = CommonLogFolder();
    else if (!settings_.protocol.empty())
        TryForceDirectories(folder);
    else if ((IsVistaOrLater() && IsSystemLocation(folder)) || !IsUsableFolder(folder))
        folder = CommonLogFolder();
    settings_.logFolder = folder;
}

void TCorCodeSiteLogger::PruneLogFiles() {
    auto files = FindFiles(settings_.logFolder, settings_.prefix + "*" + kLogExt, true);
    files->Sort();
    // With MaxParts 2 and LogFileKeepCount 5, ten files stay: of 13 found, indexes 0 to 2, the
    // first in sort order, are deleted. With fewer than ten the loop limit is negative and nothing
    // is deleted.
    const int keep = std::max(0, settings_.maxParts * settings_.keepCount);
    for (int i = 0; i < files->Count() - keep; ++i) platform::DeleteFile((*files)[i]);
}

void TCorCodeSiteLogger::SetUpDestinations() {
    TCodeSiteSettings& s = settings_;
    TLogFileSettings file;
    file.folder = s.logFolder;
    file.fileName = s.prefix + kLogExt;
    file.logByDate = true;
    file.dateFormat = "YYMMDD";
    file.maxParts = s.maxParts >= 2 ? s.maxParts : 1;
    file.maxSizeKB = s.maxSize;
    // Created even when entries go to a remote server and it is not added as a destination,
    // because GetLogFileName takes the name from it.
    logFile_ = std::make_shared<TLogFileDestination>(file);

    // Describes the same log as text for the syslog destinations, so it must be complete before
    // origin copies it. For folder "/logs/", prefix "anna", one part and no viewer it is
    // "File[Path=/logs/anna.csl;LogByDate=true;LogByDateFormat=YYMMDD]".
    s.remoteSpec =
        std::string(s.viewer ? "Viewer," : "") + "File[Path=" + s.logFolder + s.prefix + kLogExt +
        (s.maxParts >= 2
             ? ";MaxSize=" + std::to_string(s.maxSize) + ";MaxParts=" + std::to_string(s.maxParts)
             : "") +
        ";LogByDate=true;LogByDateFormat=YYMMDD]";
    const std::string appName = ExtractFileName(exePath_);
    const TSyslogOrigin origin{GetComputerNameStr(), appName, s.remoteSpec};

    // Clearing first keeps a repeated Configure from logging twice. A protocol text containing
    // both names gets both remote destinations; the local file and viewer are used only when it
    // contains neither.
    ClearDestinations();
    const bool tcp = ContainsText("TCP", s.protocol);
    const bool udp = ContainsText("UDP", s.protocol);
    if (tcp) AddDestination(std::make_shared<TSyslogTcpDestination>(s.server, s.port, origin));
    if (udp) AddDestination(std::make_shared<TSyslogUdpDestination>(s.server, s.udpPort, origin));
    if (!tcp && !udp) {
        AddDestination(logFile_);
        if (s.viewer) AddDestination(std::make_shared<TViewerDestination>(appName));
    }
}

void TCorCodeSiteLogger::SendSystemInfo() {
    if (!Enabled()) return;
    try {
        std::vector<std::string> lines = {
            "Computer Name = " + GetComputerNameStr(),
            "User Name = " + GetLoginUserName(),
            "Process Id = " + std::to_string(platform::CurrentProcessId()),
            "Executable = " + platform::ExecutablePath(),
            "Temporary Folder = " + GetTempDir(),
        };
        for (const auto& [name, value] : platform::MachineFacts())
            lines.push_back(name + " = " + value);
        Post(TLogEntryKind::SystemInfo, "System Information", std::move(lines));
    } catch (...) {
    }
}

void TCorCodeSiteLogger::WriteStartBanner() {
    Send("***** Log Starts for " + exePath_ + " *****");
    Send(WindowsVersionBanner());
    Send("Application Version " + GetFileVersionStr(exePath_, false));
    SendSystemInfo();
    Send("Modified Date " + DateTimeToStr(GetFileDateTime(exePath_)));
    SendValue("CodeSite Settings",
              GetLoginUserName() + " connected " + (settings_.protocol == "TCP" ? "TCP" : "local") +
                  " to: " + settings_.logFolder + ExtractFileName(GetLogFileName()));
}

void TCorCodeSiteLogger::EnterMethodWithCategory(const std::string& name,
                                                 const std::string& category) {
    if (!category.empty()) {
        std::lock_guard lock(categoryMutex_);
        // Saves the category in force so that the matching exit can return to it. An empty
        // category saves nothing, so that exit must not ask for a restore, or it would take the
        // entry of an outer method.
        categoryStack_.push_back(Category());
        SetCategory(category);
    }
    EnterMethod(name);
}

void TCorCodeSiteLogger::ExitMethodWithCategory(const std::string& name, bool restoreCategory) {
    // The exit is logged before the restore, so it still carries the method's own category. If "A"
    // was in force and the method used "B", the exit entry is under "B" and later ones under "A".
    ExitMethod(name);
    if (!restoreCategory) return;
    std::lock_guard lock(categoryMutex_);
    if (categoryStack_.empty()) {
        SetCategory("");
    } else {
        SetCategory(categoryStack_.back());
        categoryStack_.pop_back();
    }
}

void TCorCodeSiteLogger::ExitMethodWithResult(const std::string& name, const std::string& result,
                                              bool restoreCategory) {
    ExitMethodWithCategory(name + " = " + result, restoreCategory);
}

void TCorCodeSiteLogger::LogException(const std::string& title, const std::exception& e) {
    // The log entry comes first, so it exists even when the report hook fails; what the hook
    // throws is dropped, so that reporting cannot raise a second error.
    SendException(title, e);
    try {
        ReportException("[" + ExceptionClassName(e) + "] " + e.what(), title);
    } catch (...) {
    }
}

void TCorCodeSiteLogger::LogException(const std::exception& e) {
    LogException(ExceptionClassName(e), e);
}

// Empty until the destinations are set up. The name is worked out for the current time, so with
// dated logs it should be asked for again rather than kept.
std::string TCorCodeSiteLogger::GetLogFileName() const {
    if (!logFile_) return {};
    return logFile_->FileNameAt(platform::CurrentLocalTime());
}

std::string TCorCodeSiteLogger::CopyFileToTempDir(const std::string& fileName) {
    if (!FileExists(fileName)) {
        SendWarning("[TCorCodeSiteLogger.CopyFileToTempDir] File does not exist: '" + fileName +
                    "'");
        return {};
    }
    std::string copy;
    try {
        copy = GetUniqueAppTempFileName(ChangeFileExt(ExtractFileName(fileName), "") + "_",
                                        ExtractFileExt(fileName));
        if (CopyFileBIN(fileName, copy, false, platform::CopyPermissions::OwnerOnly)) return copy;
    } catch (...) {
    }
    if (!copy.empty()) platform::DeleteFile(copy);
    return {};
}

std::string TCorCodeSiteLogger::CopyLogToTempDir() {
    return CopyFileToTempDir(GetLogFileName());
}

std::string TCorCodeSiteLogger::ZipLogFiles() {
    std::string copy, zip;
    try {
        const std::string logFile = GetLogFileName();
        TStringList files;
        if (settings_.maxParts > 1) {
            files.AddStrings(*FindFiles(ExtractFilePath(logFile),
                                        ChangeFileExt(ExtractFileName(logFile), "*.csl"), true));
        } else {
            copy = CopyLogToTempDir();
            if (!copy.empty()) files.Add(copy);
        }
        if (!files.IsEmpty()) {
            zip = GetUniqueAppTempFileName(ChangeFileExt(ExtractFileName(logFile), "_"), "zip");
            if (!TCorZip::ZipFiles(zip, files, true, 4, "")) {
                platform::DeleteFile(zip);
                zip.clear();
            }
        }
    } catch (...) {
        if (!zip.empty()) platform::DeleteFile(zip);
        zip.clear();
    }
    if (!copy.empty()) platform::DeleteFile(copy);
    return zip;
}

// True means the key was consumed. That holds even when no hook is set or the hook throws; with
// logging disabled the key is left alone.
bool TCorCodeSiteLogger::HandleShortCut(int key, bool alt) {
    constexpr int kF10 = 121;
    if (key != kF10 || !alt || !Enabled()) return false;
    Send("[Alt] + [F10]");
    std::function<void(const std::string&)> hook;
    {
        std::lock_guard lock(hookMutex);
        hook = sendReportHook;
    }
    try {
        if (hook) hook("");
    } catch (...) {
    }
    return true;
}

// --- The exception handler ---

namespace {
const char* const kHandlerName = "TCodeSiteExceptionHandler.HandleExceptionToCodeSite";

// The main logger may be a plain one, such as the session log, which has no report hook; then the
// exception is only logged.
void LogExceptionToCodeSite(const std::string& title, const std::exception& e) {
    if (TCorCodeSiteLogger* logger = CorCodeSiteLog())
        logger->LogException(title, e);
    else
        CodeSiteLog().SendException(title, e);
}

// Mistyped input: the user is told what was wrong, nothing is reported.
bool IsUserInputError(const TObject* sender, const std::exception& e) {
    const std::string message = e.what();
    auto contains = [&](const char* text) { return message.find(text) != std::string::npos; };
    // Edit errors are judged by their text alone, whatever the sender. The database and conversion
    // errors below count as mistyped input only when a windowed control raised them; from other
    // code they are treated as real errors.
    if (dynamic_cast<const EDBEditError*>(&e)) return contains("Invalid input value");
    if (!IsWindowedControl(sender)) return false;
    if (dynamic_cast<const EDatabaseError*>(&e))
        return contains("is not a valid value for Field ") ||
               contains("is not a valid floating point value for field ");
    if (dynamic_cast<const EConvertError*>(&e))
        return contains("is not a valid date") || contains("is not a valid time");
    return false;
}

void WaitOneSecond() {
    std::this_thread::sleep_for(std::chrono::seconds(1));
}

// Resumes the timers however the first box ends.
struct TimersPausedWhileShowing {
    TimersPausedWhileShowing() { SetTimersPaused(kHandlerName); }
    ~TimersPausedWhileShowing() { SetTimersResumed(kHandlerName); }
};
}  // namespace

// Exceptions can arrive while an earlier one is still being shown, so depth_ counts the calls in
// progress. The first shows the normal box, the second a plain one if dialogs are allowed, and
// calls 3 to 19 only log after a pause. From 20 on the exception itself is neither shown nor
// logged, which stops an endless cascade from flooding the log.
void TCodeSiteExceptionHandler::HandleExceptionToCodeSite(TObject* sender,
                                                          const std::exception& e) {
    const int savedDepth = depth_.load();
    auto logInner = [&](const std::exception& inner) {
        WaitOneSecond();
        CodeSiteLog().SendException(std::string("[") + kHandlerName + "] Inner Exception", inner);
        // A throw skips the decrement at the end of the try block. Without this reset the count
        // would stay too high and later exceptions would no longer get the normal box.
        depth_ = savedDepth;
    };
    try {
        const int depth = ++depth_;
        CodeSiteLog().EnterMethod("HandleExceptionToCodeSite");
        if (depth == 1) {
            // Lives to the end of this branch, so the timers stay paused until the box is closed
            // and the logging is done.
            TimersPausedWhileShowing paused;
            if (IsUserInputError(sender, e)) {
                MsgDlg(e.what(), TMsgDlgType::mtError, mbOK);
            } else {
                CodeSiteLog().Send("Sender", sender);
                LogExceptionToCodeSite(ExceptionClassName(e), e);
                ShowExceptionMsg(e, mbOK,
                                 "An unexpected error has occurred.\rWe recommend you shut down " +
                                     ApplicationTitle() + " and contact system support.");
            }
        } else if (depth == 2) {
            if (CorvDlgActions & pmaDialog)
                MsgDlg("A catastrophic error has occurred.\r\rWe recommend you shut down " +
                           ApplicationTitle() + " and contact system support.\r\r" + e.what(),
                       TMsgDlgType::mtError, mbOK);
            LogExceptionToCodeSite(
                std::string("[") + kHandlerName + "] Already displaying Corvanta error dialog", e);
        } else if (depth < 20) {
            WaitOneSecond();
            CodeSiteLog().SendException(
                std::string("[") + kHandlerName + "] Already displaying the error dialog", e);
        }
        CodeSiteLog().ExitMethod("HandleExceptionToCodeSite");
        --depth_;
    } catch (const std::exception& inner) {
        logInner(inner);
    } catch (...) {
        logInner(Exception("Unknown exception"));
    }
}

// --- The program's loggers ---

namespace {
std::mutex installMutex;
TCorCodeSiteLogger* programLogger = nullptr;  // guarded by installMutex; never freed
TCodeSiteExceptionHandler* exceptionHandler = nullptr;
bool installed = false;
bool finalized = false;

// Writes the closing line at normal program exit if nobody called FinalizeCodeSiteLog before; a
// second call does nothing. It is declared after the variables it needs, so it is destroyed before
// them.
struct FinalizeAtExit {
    ~FinalizeAtExit() { FinalizeCodeSiteLog(); }
} finalizeAtExit;
}  // namespace

void InstallProgramLogger(const std::string& exePath) {
    // Held during the whole installation, including Configure. Nothing called from there may call
    // FinalizeCodeSiteLog or this function, as the mutex is not recursive.
    std::lock_guard lock(installMutex);
    if (installed) return;
    installed = true;
    // In this mode programLogger stays null, so no exception handler is installed and
    // FinalizeCodeSiteLog has nothing to do.
    if (DebugOption("SessionCodeSite")) {
        SetMainCodeSiteLogger(&NamedCodeSiteLog("WinSessId"), false);
        return;
    }
    programLogger = new TCorCodeSiteLogger();
    // The logger logs while it configures itself: its own entries find it in place.
    SetMainCodeSiteLogger(programLogger, false);
    programLogger->Configure(exePath);
    // Set a second time because the debug flag is known only after Configure has read the INI
    // file.
    SetMainCodeSiteLogger(programLogger, programLogger->Settings().debug);
    if (!ContainsText("/BDS.EXE", exePath)) {
        exceptionHandler = new TCodeSiteExceptionHandler();
        SetApplicationExceptionHandler(exceptionHandler);
    }
}

// Null when the current main logger is of another class, so callers must test the result.
TCorCodeSiteLogger* CorCodeSiteLog() {
    return dynamic_cast<TCorCodeSiteLogger*>(&CodeSiteLog());
}

TCodeSiteLogger& NamedCodeSiteLog(const std::string& name) {
    static std::mutex registryMutex;
    // The registry and its loggers are never freed, so returned references stay valid until the
    // program ends. Names differing only in case share one logger, and the lock covers creation
    // too, so two threads asking for a new name get the same one.
    static auto* registry = new std::map<std::string, TCodeSiteLogger*,
                                         bool (*)(const std::string&, const std::string&)>(
        [](const std::string& a, const std::string& b) { return CompareText(a, b) < 0; });
    std::lock_guard lock(registryMutex);
    auto found = registry->find(name);
    if (found != registry->end()) return *found->second;

    auto* logger = new TCodeSiteLogger();
    logger->SetCategory(name);
    TLogFileSettings file;
    file.folder = GetExePath() + "Logs/";
    file.fileName = name + kLogExt;
    file.logByDate = false;
    TryForceDirectories(file.folder);
    logger->AddDestination(std::make_shared<TLogFileDestination>(file));
    if (ViewerForced() ||
        ReadIniBool(GetExePath() + "CSDispatcher.ini", "Options", "Viewer", false))
        logger->AddDestination(std::make_shared<TViewerDestination>(GetExeFileName()));
    registry->emplace(name, logger);
    return *logger;
}

std::string WindowsVersionBanner() {
    const TOSInfo os = GetOSInfo();
    return "Windows Version " + os.name + " (" + os.versionText + ")" +
           (IsTerminalSession() ? " Terminal Services" : "");
}

void FinalizeCodeSiteLog() {
    std::lock_guard lock(installMutex);
    if (finalized || !programLogger) return;
    finalized = true;
    // Must be sent before the logger is disabled and its connection closed below, or the closing
    // line would be lost.
    programLogger->Send("***** Log Ends for " + programLogger->ExePath() + " *****");
    // Detaches only the handler installed here; one that was set later by other code stays in
    // place.
    if (ApplicationExceptionHandler() == exceptionHandler) SetApplicationExceptionHandler(nullptr);
    if (programLogger->Settings().closeOnQuit) {
        programLogger->SetEnabled(false);
        programLogger->CloseConnection();
        SetMainCodeSiteLogger(nullptr, false);
    }
}
