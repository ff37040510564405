// Reports to the maker's diagnostics web service: the user's "Send to Corvanta" report, the error
// reports of logged exceptions, and the one SOAP exchange under both (`SendDebugInfo`, then
// `UploadFile` with the zipped attachments). Reports run on worker threads except the user's own,
// which waits for its answer on the calling thread.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DateUtils.h"
#include "SenderThreads.h"

// What a report says about itself; sent as the SOAP headers of `SendDebugInfo`.
struct TSoapReportFields {
    std::string messageCode;
    std::string messageText;
    std::string notes;
    std::string application;   // the executable's file name
    std::string providerName;  // of the global settings; empty without them
    std::string datasetGuid;   // always empty in this program
    std::string machineName;
    std::string version;  // the executable's "FileVersion"
    TDateTime modified = 0;
    std::string winUsername;
};

// Where reports go: "https://" + the diagnostics host + "/CorDebugSvc/", and how long one
// exchange may take before it counts as failed.
struct TDiagnosticsService {
    std::string endpoint;
    std::chrono::seconds timeout{60};
};
// The product settings' service (Diagnostics.DiagnosticsHost, Limits.DiagnosticsTimeoutSeconds),
// unless SetDiagnosticsService chose another.
TDiagnosticsService DiagnosticsService();
// Sends reports elsewhere from now on (a test's own service); an empty endpoint goes back to the
// product settings.
void SetDiagnosticsService(const TDiagnosticsService& service);

// The target namespace of every element, and the SOAP action of one of the service's operations.
extern const char* const kCorDebugNamespace;
std::string CorDebugSoapAction(const std::string& operation);

// One report: `SendDebugInfo` with the fields, then, when the service gives an ID above 0 and
// there are files, `UploadFile` with them zipped (level 4, no password) into a temporary zip that
// is always deleted. The ID the service gave; -1 when anything failed (logged, never raised).
int SendSoapLog(const TSoapReportFields& fields, const std::vector<std::string>& files);

// A report on a worker thread (or, waiting, on the caller's). Collects the report fields when it
// is made.
class TSoapSendLogThread : public TSenderThread {
  public:
    using TDoneEvent = std::function<void(TSoapSendLogThread&)>;

    TSoapSendLogThread(const std::string& code, const std::string& messageText,
                       const std::string& notes);

    const TSoapReportFields& Fields() const { return fields_; }
    std::vector<std::string> Files;
    // Deletes the attachments once the report is done, whatever its outcome.
    bool DeleteAfter = false;
    TDoneEvent OnDone;
    // 1 sent, 0 not yet or the service failed, -1 the work itself failed.
    int ReturnValue() const { return returnValue_.load(); }

  protected:
    void Execute() override;

  private:
    void DeleteAttachments();

    TSoapReportFields fields_;
    std::atomic<int> returnValue_{0};
};

// Makes a report thread over files and starts it; with wait, runs it on the calling thread and
// then calls onDone. The thread (already done when waiting).
std::shared_ptr<TSoapSendLogThread> SendSoapLogThreaded(
    const std::string& code, const std::string& messageText, const std::string& notes, bool wait,
    bool deleteAfter, TSoapSendLogThread::TDoneEvent onDone, const std::vector<std::string>& files);

enum class TReportKind { rkError, rkInformation };

// A report with the log and a screen shot as asked; only when the logger is enabled and force, the
// switch of its kind (SoapSendErrors, SoapSendSysInfo), or a report being prepared by SendReport
// allows it. Null when no report was made.
std::shared_ptr<TSoapSendLogThread> ThreadedSoapSendLog(TReportKind kind, const std::string& code,
                                                        bool force, bool wait,
                                                        TSoapSendLogThread::TDoneEvent onDone,
                                                        bool deleteAfter, bool screenShot,
                                                        bool attachLog, const std::string& notes,
                                                        const std::string& messageText);

// A forced report with the log and a screen shot, waited for: 1 sent, 0 or -1 failed, -2 when no
// report was made.
int SendTo(const std::string& title, const std::string& text);

// The user's "Send to Corvanta": asks first, shows the progress window meanwhile and tells how it
// went. Ignored while one is being prepared.
void SendReport(const std::string& text);

// The progress window that SendReport shows, and that a screen shot hides for its moment; the user
// interface sets it at start.
class TReportProgressWindow {
  public:
    virtual ~TReportProgressWindow() = default;
    // Shows the window on top with the caption.
    virtual void Show(const std::string& caption) = 0;
    virtual void Hide() = 0;
    virtual bool Visible() const = 0;
};
// The window stays owned by the caller; nullptr removes it.
void SetReportProgressWindow(TReportProgressWindow* window);

// Connects the logger's report hooks to SendReport and the error reports of LogException; the
// program calls it once at start.
void InstallDiagnosticsSender();
