#include "DiagnosticsSending.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMetaObject>
#include <chrono>

#include "AppExceptions.h"
#include "CorCodeSite.h"
#include "CorMailer.h"
#include "CorvDlg.h"
#include "CorvDlgCore.h"
#include "FileSystem.h"
#include "SendDiagnostics.h"
#include "fProgress.h"
#include "uCorGlobals.h"
#include "uProductSettings.h"

namespace {

// The family's progress window, on top, as the report's progress window.
class TProgressFormWindow : public TReportProgressWindow {
  public:
    void Show(const std::string& caption) override { ShowProgress(caption, "", "", true); }
    void Hide() override { EndProgress(); }
    bool Visible() const override { return ProgressActive(); }
};

std::string DiagnosticsAddress() {
    if (GlobalsClass()) return GetGlobals().DiagsEmailToAddress();
    return ProductSetting("Diagnostics", "DiagsEmailToAddress");
}

// The files of a mail: a screen shot and the log (zipped when it is split into parts).
std::vector<std::string> DiagnosticsFiles() {
    std::vector<std::string> files;
    if (std::string shot = TakeScreenShot(); !shot.empty()) files.push_back(shot);
    if (TCorCodeSiteLogger* logger = CorCodeSiteLog()) {
        std::string log =
            logger->Settings().maxParts > 1 ? logger->ZipLogFiles() : logger->CopyLogToTempDir();
        if (!log.empty()) files.push_back(log);
    }
    return files;
}

}  // namespace

TDiagnosticsSending::TDiagnosticsSending() : progressWindow_(new TProgressFormWindow) {
    qApp->installEventFilter(this);
    SetReportProgressWindow(progressWindow_.get());
    SetMainThreadQueue([](std::function<void()> work) {
        // Past the application's end the work runs where it is.
        if (QCoreApplication* application = QCoreApplication::instance())
            QMetaObject::invokeMethod(application, std::move(work), Qt::QueuedConnection);
        else
            work();
    });
}

TDiagnosticsSending::~TDiagnosticsSending() {
    FinishSenderThreads(std::chrono::seconds(10));
    SetMainThreadQueue(nullptr);
    SetReportProgressWindow(nullptr);
    if (qApp) qApp->removeEventFilter(this);
}

bool TDiagnosticsSending::eventFilter(QObject* watched, QEvent* event) {
    // Windows get the key first only when they have their own Alt+F10 (the message dialog's
    // "Send to Corvanta", which sends its text): every other window comes here.
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_F10 || key->modifiers() != Qt::AltModifier || key->isAutoRepeat())
        return false;
    RunGuarded(nullptr, [] {
        if (TCorCodeSiteLogger* logger = CorCodeSiteLog())
            logger->HandleShortCut(121, true);
        else
            SendReport("");
    });
    return true;
}

void EmailDiagnostics(const std::string& subject, const std::string& body) {
    const std::string address = DiagnosticsAddress();
    if (MsgDlg("Do you wish to email a screen shot and diagnostics file to\r" + address + " ?",
               TMsgDlgType::mtConfirmation, mbYes | mbNo) != mrYes)
        return;
    const std::vector<std::string> files = DiagnosticsFiles();
    ThreadedEmailFiles(
        address, "", subject,
        [files](TEmailFilesThread&) {
            for (const std::string& file : files) platform::DeleteFile(file);
        },
        files, body);
}
