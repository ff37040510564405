// The process-wide logger through which every module logs. Entries are typed (message, error,
// warning, name and value, integer, list, object, exception, system information, separator,
// method entry and exit) and go to the destinations the logger was configured with: a
// date-named ".csl" log file, a syslog collector over TCP or UDP, the system log as a live
// viewer. No logging call raises; a disabled logger, or one without destinations, writes nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "AppExceptions.h"
#include "SysUtils.h"

class TStringList;
class TLogDestination;
class TLogFileDestination;
enum class TLogEntryKind;

// Objects that can describe themselves in an object entry, as components list their published
// properties.
class TPublishedProperties {
  public:
    virtual ~TPublishedProperties() = default;
    // Name and value pairs. May raise: the logger then writes a short note instead.
    virtual std::vector<std::pair<std::string, std::string>> PublishedProperties() const = 0;
};

// The logger: typed entries, a current category, and the destinations entries go to. Safe to
// use from several threads: each entry is formatted on the calling thread and written whole.
class TCodeSiteLogger : public TObject {
  public:
    TCodeSiteLogger();
    ~TCodeSiteLogger() override;
    TCodeSiteLogger(const TCodeSiteLogger&) = delete;
    TCodeSiteLogger& operator=(const TCodeSiteLogger&) = delete;
    const char* ClassName() const override { return "TCodeSiteLogger"; }

    // A disabled logger accepts every entry and writes nothing.
    bool Enabled() const { return enabled_.load(std::memory_order_relaxed); }
    void SetEnabled(bool enabled) { enabled_.store(enabled, std::memory_order_relaxed); }
    // The category that every entry carries.
    std::string Category() const;
    void SetCategory(const std::string& category);

    virtual void Send(const std::string& message);
    // An object entry: the component's published properties (see TPublishedProperties), or
    // only its class name. When listing them raises, the value entry title = "Unable to
    // Codesite.Send - " + class name takes its place; a null component shows as "nil".
    virtual void Send(const std::string& title, const TObject* component);
    virtual void SendError(const std::string& message);
    virtual void SendWarning(const std::string& message);
    // Shown as name = 'value'.
    virtual void SendValue(const std::string& name, const std::string& value);
    virtual void SendInteger(const std::string& name, int64_t value);
    virtual void SendStringList(const std::string& name, const TStringList& list);
    // The title, then "[" + class name + "] " + message.
    virtual void SendException(const std::string& title, const std::exception& e);
    // The machine, user, process and program in one block.
    virtual void SendSystemInfo();
    virtual void AddSeparator();
    virtual void EnterMethod(const std::string& name);
    virtual void ExitMethod(const std::string& name);

    // The destinations are shared with entries in flight, so a destination removed while
    // another thread writes to it stays alive until that write ends.
    void AddDestination(std::shared_ptr<TLogDestination> destination);
    void ClearDestinations();
    // Closes the files and connections of every destination; a later entry opens them again.
    void CloseConnection();

  protected:
    // Stamps an entry with the time, the thread and the category and hands it to every
    // destination. Never raises.
    void Post(TLogEntryKind kind, std::string text, std::vector<std::string> details = {});

  private:
    using DestinationList = std::vector<std::shared_ptr<TLogDestination>>;
    std::shared_ptr<const DestinationList> Destinations() const;

    std::atomic<bool> enabled_{true};
    mutable std::mutex stateMutex_;  // guards category_ and destinations_
    std::string category_;
    std::shared_ptr<const DestinationList> destinations_;
    std::mutex deliveryMutex_;  // one entry at a time reaches the destinations
};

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

// The main logger, built on the first call from the configuration beside the executable (with
// the debug option "SessionCodeSite", the named logger "WinSessId" instead). While it is being
// built, calls from the building thread get the logger under construction; after it was closed
// at program end, a disabled stand-by. An installed logger takes its place.
TCodeSiteLogger& CodeSiteLog();
// The current logger when it is a TCorCodeSiteLogger, else nullptr.
TCorCodeSiteLogger* CorCodeSiteLog();
// The logger for optional debug entries: the main logger when it exists, is enabled, and debug
// mode is on or the "Debug" key is "1"; else the disabled stand-by "FoFakeCodeSite", so that
// debug entries cost nothing in normal runs. Cheap: a few flag reads, no lock.
TCodeSiteLogger& DebugCodeSiteLog();
// Makes logger the main logger (nullptr gives the built one back). The caller keeps ownership
// and must uninstall it before freeing it.
void InstallCodeSiteLogger(TCodeSiteLogger* logger);
// A logger of its own name, writing to the executable's folder + "Logs/" + name + ".csl";
// created on first use and kept for the life of the process.
TCodeSiteLogger& NamedCodeSiteLog(const std::string& name);
// Closes the main logger's files and connections (a new log dispatcher is about to replace the
// old one); later entries open them again.
void CloseCodeSiteConnection();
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
