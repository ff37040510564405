// The program's logger: its configuration ("CSDispatcher.ini" or the executable's INI file), its
// destinations, the exception and log-file operations of the diagnostics reports, the named
// loggers, and the application's exception handler while it lives.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "AppExceptions.h"
#include "RzCsIntf.h"

class TLogFileDestination;

// What the configuration file said, after the defaults and fall-backs.
struct TCodeSiteSettings {
    std::string configFile;  // the executable's INI file or "CSDispatcher.ini"
    std::string section;     // "CSDispatcher" or "Options"
    std::string logFolder;   // ends with the delimiter
    std::string prefix;      // of every log file name
    std::string protocol;    // as written
    std::string server;
    int port = 3434;
    int udpPort = 3435;
    int maxParts = 1;
    int maxSize = 10000;  // KiB
    int keepCount = 5;
    bool viewer = false;
    bool debug = false;  // the "Debug" key is "1"
    bool closeOnQuit = false;
    // The collector's remote file description, "File[Path=...;LogByDate=true;...]".
    std::string remoteSpec;
};

// The program's logger: configuration from "CSDispatcher.ini" (or the executable's INI file),
// a stack of categories, the exception and log-file operations of the diagnostics reports.
class TCorCodeSiteLogger : public TCodeSiteLogger {
  public:
    TCorCodeSiteLogger();
    ~TCorCodeSiteLogger() override;
    const char* ClassName() const override { return "TCorCodeSiteLogger"; }
    using TCodeSiteLogger::Send;

    // Reads the configuration for the executable at exePath, chooses and prunes the log folder,
    // sets up the destinations and writes the start banner. Never raises: what cannot be set up
    // stays silent.
    void Configure(const std::string& exePath);
    const TCodeSiteSettings& Settings() const { return settings_; }
    const std::string& ExePath() const { return exePath_; }

    // Whether logged exceptions (and system information) may be reported to the maker.
    bool SoapSendErrors() const { return soapSendErrors_; }
    void SetSoapSendErrors(bool value) { soapSendErrors_ = value; }
    bool SoapSendSysInfo() const { return soapSendSysInfo_; }
    void SetSoapSendSysInfo(bool value) { soapSendSysInfo_ = value; }

    // The machine, user, process and program in one block.
    void SendSystemInfo();

    // Method entry; a non-empty category is pushed and becomes the current one.
    virtual void EnterMethodWithCategory(const std::string& name, const std::string& category);
    // Method exit; with restoreCategory the previous category comes back (empty when none).
    virtual void ExitMethodWithCategory(const std::string& name, bool restoreCategory);
    // The same, the exit showing name + " = " + result.
    virtual void ExitMethodWithResult(const std::string& name, const std::string& result,
                                      bool restoreCategory);

    // The exception entry under title, then the error report to the maker (see
    // SetExceptionReportHook) with the text "[" + class name + "] " + message.
    void LogException(const std::string& title, const std::exception& e);
    // The same with e's class name as the title.
    void LogException(const std::exception& e);

    // Today's log file: the log folder + prefix + "_" + today as YYMMDD + ".csl".
    std::string GetLogFileName() const;
    // A copy of the file in the temporary folder named like it plus "_" and a number; empty
    // when the copy fails, and, with a warning entry, when the file does not exist.
    std::string CopyFileToTempDir(const std::string& fileName);
    std::string CopyLogToTempDir();
    // The log in a zip in the temporary folder: every part of today's log when it is split,
    // else a copy of it. Empty when there is nothing to zip or zipping fails.
    std::string ZipLogFiles();

    // The application's short-cut handler: Alt+F10 (key 121) on an enabled logger logs
    // "[Alt] + [F10]" and starts the user's report to the maker. True when it took the key.
    bool HandleShortCut(int key, bool alt);

  private:
    void ChooseLogFolder(const std::string& logDir);
    void PruneLogFiles();
    void SetUpDestinations();
    void WriteStartBanner();

    TCodeSiteSettings settings_;
    std::string exePath_;
    std::shared_ptr<TLogFileDestination> logFile_;
    std::vector<std::string> categoryStack_;  // newest last; guarded by categoryMutex_
    std::mutex categoryMutex_;
    bool soapSendErrors_ = true;
    bool soapSendSysInfo_ = true;
};

// Builds the program's main logger from the configuration beside the executable at exePath
// (with the debug option "SessionCodeSite", the named logger "WinSessId" instead), makes it the
// main logger and installs its exception handler. The program calls it once at start, after the
// debug options are in place; later calls do nothing.
void InstallProgramLogger(const std::string& exePath);
// The current logger when it is a TCorCodeSiteLogger, else nullptr.
TCorCodeSiteLogger* CorCodeSiteLog();
// A logger of its own name, writing to the executable's folder + "Logs/" + name + ".csl";
// created on first use and kept for the life of the process.
TCodeSiteLogger& NamedCodeSiteLog(const std::string& name);
// The end of the program: "***** Log Ends for ... *****", the exception handler removed, and
// with close-on-quit the main logger disabled and closed for good. Runs by itself at process
// end; safe to call more than once.
void FinalizeCodeSiteLog();

// "Windows Version " + the system's name + " (" + its version text + ")", plus " Terminal
// Services" in a remote session: the banner line of the logs.
std::string WindowsVersionBanner();

// The maker's error report for a logged exception (notes, title); set by the diagnostics
// sender, absent until then.
void SetExceptionReportHook(std::function<void(const std::string&, const std::string&)> hook);
// The user's "Send to Corvanta" report (text); set by the diagnostics sender.
void SetSendReportHook(std::function<void(const std::string&)> hook);

// The application's exception handler while the main logger lives: logs and shows the
// exception, and keeps exceptions raised while its box is open from piling up more boxes.
class TCodeSiteExceptionHandler : public TApplicationExceptionHandler {
  public:
    void HandleException(TObject* sender, const std::exception& e) override {
        HandleExceptionToCodeSite(sender, e);
    }
    // Depth 1 shows the error; depth 2 (an exception while that box is open) the "catastrophic"
    // box; depths 3 to 19 only log, a second later; deeper ones do nothing.
    void HandleExceptionToCodeSite(TObject* sender, const std::exception& e);
    // How many exceptions are being handled now, one inside the other.
    int Depth() const { return depth_.load(); }

  private:
    std::atomic<int> depth_{0};
};
