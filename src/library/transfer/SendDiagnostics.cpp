#include "SendDiagnostics.h"

#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include "CorCodeSite.h"
#include "CorDebugSoap.h"
#include "CorvDlg.h"
#include "CorvDlgCore.h"
#include "Environment.h"
#include "FileSystem.h"
#include "TryFinally.h"
#include "UIHooks.h"
#include "UOSInfo.h"
#include "VersInfo.h"
#include "cZip.h"
#include "uCorGlobals.h"
#include "uFileLib.h"
#include "uProductSettings.h"

namespace {

// Guards chosenService, which worker threads read while another thread may be replacing it.
std::mutex serviceMutex;
TDiagnosticsService chosenService;

// Set while SendReport prepares the user's report: it allows the report whatever the switches say
// and keeps a second Alt+F10 from starting another.
std::atomic<bool> reportInPreparation{false};

// Not owned here: the window has to be taken out with nullptr before its owner destroys it.
std::atomic<TReportProgressWindow*> progressWindow{nullptr};

// Lets the window (and the user's screen) settle: three rounds of pending messages, 100 ms apart.
void LetWindowsSettle() {
    for (int round = 0; round < 3; ++round) {
        ProcessMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// Loads the file into memory in one piece, in binary mode so that no byte of a zip is translated.
// An empty file gives an empty string; only a file that cannot be opened raises.
std::string ReadWholeFile(const std::string& fileName) {
    std::ifstream in(fileName, std::ios::binary);
    if (!in) throw EInOutError("Cannot read " + fileName);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The attachments zipped into a temporary zip, uploaded under the service's ID; the zip goes in
// every case.
void UploadAttachments(TCorDebugSoapClient& client, int messageId,
                       const std::vector<std::string>& files) {
    const std::string zip = GetUniqueAppTempFileName("AutoZip", ".zip");
    TryFinally(
        [&] {
            TStringList specs;
            for (const std::string& file : files) specs.Add(file);
            if (!TCorZip::ZipFiles(zip, specs, true, 4, ""))
                throw EInOutError("Cannot zip the attachments into " + zip);
            client.UploadFile(messageId, ExtractFileName(zip), ReadWholeFile(zip));
        },
        [&] { platform::DeleteFile(zip); });
}

// A missing or unreadable version leaves the field empty instead of costing the whole report.
std::string ExecutableVersion(const std::string& exe) {
    try {
        return TVersionInfo(exe).GetVersionString("FileVersion");
    } catch (const std::exception&) {
        return {};
    }
}

// The screen shot of a report: the progress window steps aside while the screen is taken.
std::string ReportScreenShot() {
    // Loaded once, so that the window hidden is also the one shown again, even if
    // SetReportProgressWindow runs in between.
    TReportProgressWindow* window = progressWindow.load();
    const bool wasVisible = window && window->Visible();
    if (wasVisible) window->Hide();
    // Needed after Hide, because the window leaves the screen only once pending messages are
    // handled; a shot taken sooner could still contain it.
    LetWindowsSettle();
    std::string shot = TakeScreenShot();
    if (wasVisible) window->Show("Send to Corvanta");
    return shot;
}

bool ReportAllowed(TReportKind kind, bool force) {
    // A disabled logger outranks everything below, including force.
    if (!CodeSiteLog().Enabled()) return false;
    // While the user's report is in preparation, error reports from other threads also pass here
    // without regard to their switch.
    if (force || reportInPreparation.load()) return true;
    const TCorCodeSiteLogger* logger = CorCodeSiteLog();
    if (!logger) return false;
    return kind == TReportKind::rkError ? logger->SoapSendErrors() : logger->SoapSendSysInfo();
}

}  // namespace

TDiagnosticsService DiagnosticsService() {
    {
        std::lock_guard lock(serviceMutex);
        // An empty endpoint means that no service was chosen. The copy is made under the lock, so
        // endpoint and timeout belong together.
        if (!chosenService.endpoint.empty()) return chosenService;
    }
    TDiagnosticsService service;
    // The settings are read after the lock is released and the result is not stored, so each
    // report sees their current values.
    service.endpoint =
        "https://" + ProductSetting("Diagnostics", "DiagnosticsHost") + "/CorDebugSvc/";
    service.timeout = std::chrono::seconds(ProductLimit("DiagnosticsTimeoutSeconds", 60));
    return service;
}

void SetDiagnosticsService(const TDiagnosticsService& service) {
    std::lock_guard lock(serviceMutex);
    chosenService = service;
}

int SendSoapLog(const TSoapReportFields& fields, const std::vector<std::string>& files) {
    int messageId = -1;
    try {
        TCorDebugSoapClient client(DiagnosticsService());
        messageId = client.SendDebugInfo(fields);
        // An ID of 0 or less skips the upload and is returned as it came.
        if (messageId > 0 && !files.empty()) {
            try {
                UploadAttachments(client, messageId, files);
            } catch (const std::exception& e) {
                CodeSiteLog().SendException("TSoapSendLogThread.Execute", e);
                // The message itself has already been accepted by now, yet the report counts as
                // failed because its attachments are missing.
                return -1;
            }
        }
    } catch (const std::exception& e) {
        CodeSiteLog().SendException("SendSoapLog", e);
        return -1;
    }
    return messageId;
}

// Runs on the thread that makes the report, so user, machine and program data are fixed before any
// worker starts.
TSoapSendLogThread::TSoapSendLogThread(const std::string& code, const std::string& messageText,
                                       const std::string& notes) {
    const std::string exe = platform::ExecutablePath();
    fields_.messageCode = code;
    fields_.messageText = messageText;
    fields_.notes = notes;
    fields_.application = ExtractFileName(exe);
    fields_.machineName = GetComputerNameStr();
    fields_.version = ExecutableVersion(exe);
    fields_.modified = GetFileDateTime(exe);
    fields_.winUsername = GetLoginUserName();
    if (GlobalsClass()) fields_.providerName = GetGlobals().ProviderName;
    CodeSiteLog().SendValue("HttpSessionId", "WinSessId");
}

void TSoapSendLogThread::Execute() {
    try {
        // An ID of 0 counts as sent too. With -1 the value stays 0, which keeps a failed service
        // apart from the -1 set below for an exception.
        if (SendSoapLog(fields_, Files) >= 0) returnValue_ = 1;
        CodeSiteLog().Send(std::string("TSoapSendLogThread ") +
                           (returnValue_ == 1 ? "Success" : "Fail"));
    } catch (const std::exception& e) {
        returnValue_ = -1;
        CodeSiteLog().SendException("TSoapSendLogThread.Execute", e);
    }
    // Comes after the send, which reads these files, and before OnDone, so a callback can no
    // longer open them.
    if (DeleteAfter) DeleteAttachments();
    // Only a started thread has OnDone set: a waiting caller calls its own.
    if (OnDone)
        RunOnMainThread([self = std::static_pointer_cast<TSoapSendLogThread>(shared_from_this())] {
            // The captured self keeps the object alive until the main thread has run the callback,
            // even when the worker and the caller have let go of it.
            self->OnDone(*self);
        });
}

void TSoapSendLogThread::DeleteAttachments() {
    for (auto file = Files.rbegin(); file != Files.rend(); ++file) {
        CodeSiteLog().EnterMethod("DeleteFiles");
        CodeSiteLog().SendValue("Deleting", *file);
        platform::DeleteFile(*file);
        CodeSiteLog().ExitMethod("DeleteFiles");
    }
}

std::shared_ptr<TSoapSendLogThread> SendSoapLogThreaded(const std::string& code,
                                                        const std::string& messageText,
                                                        const std::string& notes, bool wait,
                                                        bool deleteAfter,
                                                        TSoapSendLogThread::TDoneEvent onDone,
                                                        const std::vector<std::string>& files) {
    CodeSiteLog().EnterMethod("SendSoapLogThreaded");
    CodeSiteLog().SendValue("sMsgCode", code);
    auto thread = std::make_shared<TSoapSendLogThread>(code, messageText, notes);
    thread->Files = files;
    thread->DeleteAfter = deleteAfter;
    if (wait) {
        thread->RunHere();
        // Called directly and not stored in OnDone, since Execute would otherwise queue the same
        // callback as well and it would run twice.
        if (onDone) onDone(*thread);
    } else {
        thread->OnDone = std::move(onDone);
        thread->Start();
    }
    CodeSiteLog().ExitMethod("SendSoapLogThreaded");
    return thread;
}

std::shared_ptr<TSoapSendLogThread> ThreadedSoapSendLog(TReportKind kind, const std::string& code,
                                                        bool force, bool wait,
                                                        TSoapSendLogThread::TDoneEvent onDone,
                                                        bool deleteAfter, bool screenShot,
                                                        bool attachLog, const std::string& notes,
                                                        const std::string& messageText) {
    if (!ReportAllowed(kind, force)) return nullptr;
    try {
        std::vector<std::string> files;
        // A log kept in several parts is zipped into one attachment, while a single part is simply
        // copied. Without a logger, or with an empty name returned, the report goes without the
        // log.
        if (TCorCodeSiteLogger* logger = attachLog ? CorCodeSiteLog() : nullptr) {
            std::string log = logger->Settings().maxParts > 1 ? logger->ZipLogFiles()
                                                              : logger->CopyLogToTempDir();
            if (!log.empty()) files.push_back(log);
        }
        if (screenShot) {
            std::string shot = ReportScreenShot();
            if (!shot.empty()) files.push_back(shot);
        }
        return SendSoapLogThreaded(code, messageText, notes, wait, deleteAfter, std::move(onDone),
                                   files);
    } catch (const std::exception& e) {
        CodeSiteLog().SendException("ThreadedSoapSendLog", e);
        return nullptr;
    }
}

int SendTo(const std::string& title, const std::string& text) {
    CodeSiteLog().SendValue("SendTo", title + "\r" + text);
    // The title travels as the message text and the text as the notes. Waiting makes the return
    // value final by the time it is read below.
    auto thread = ThreadedSoapSendLog(TReportKind::rkInformation, "SendTo", true, true, nullptr,
                                      true, true, true, text, title);
    return thread ? thread->ReturnValue() : -2;
}

void SendReport(const std::string& text) {
    // The exchange tests and sets in one step, so of two simultaneous calls only one goes on.
    if (reportInPreparation.exchange(true)) return;
    // Clears the flag on each way out, including the user's refusal and an exception; otherwise
    // later reports would be ignored.
    struct TPreparationEnds {
        ~TPreparationEnds() { reportInPreparation = false; }
    } preparationEnds;

    const std::string title = "Software Updates Report from " + GetLoginUserName('\\');
    if (!ConfirmMsg("Send to Corvanta?\rThe message title will be \"" + title + "\"")) return;
    const std::string notes = text.empty() ? title : text;
    LetWindowsSettle();
    TReportProgressWindow* window = progressWindow.load();
    // Shown before SendTo, whose screen shot hides it for a moment and then brings it back for the
    // upload.
    if (window) window->Show("Send to Corvanta");
    const int result = SendTo(title, notes);
    if (window) window->Hide();
    ShowInfoMsg(result == 1 ? "Send to Corvanta complete" : "Send to Corvanta failed");
}

void SetReportProgressWindow(TReportProgressWindow* window) {
    progressWindow = window;
}

void InstallDiagnosticsSender() {
    SetSendReportHook([](const std::string& text) { SendReport(text); });
    SetExceptionReportHook([](const std::string& notes, const std::string& title) {
        // Neither forced nor waited for: the error switch decides, and the code that logged the
        // exception is not held up by the network. The log copy is attached and deleted
        // afterwards, without a screen shot.
        ThreadedSoapSendLog(TReportKind::rkError, "Exception", false, false, nullptr, true, false,
                            true, notes, title);
    });
}
