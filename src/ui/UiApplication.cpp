/*
 * Ties Qt to the core for as long as a TUiApplication lives: its constructor creates the
 * application object and then installs the hooks, and its destructor takes them out again. The
 * interactive run reads one parameter and hands over to the wizard.
 */
#include "UiApplication.h"

#include <QApplication>
#include <QWidget>
#include <cstdio>

#include "AppExceptions.h"
#include "CorvDlg.h"
#include "Environment.h"
#include "FocusMarks.h"
#include "RzCsIntf.h"
#include "UIHooks.h"
#include "fUpdate.h"
#include "uParamLib.h"

namespace {

constexpr const char* kNoDisplay =
    "qlUpdate cannot show its window because there is no display (neither DISPLAY nor "
    "WAYLAND_DISPLAY is set); run qlUpdate /Q to update without a window.";

TFocus FocusedWindow() {
    TFocus focus;
    // No window, or one that is not a TObject, comes out as null; so does the control.
    focus.form = dynamic_cast<const TObject*>(QApplication::activeWindow());
    focus.control = dynamic_cast<const TObject*>(QApplication::focusWidget());
    return focus;
}

}  // namespace

bool DisplayAvailable() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const auto value = platform::GetEnv(name);
        // A variable set to empty text counts as unset.
        if (value && !value->empty()) return true;
    }
    return false;
}

TUiApplication::TUiApplication(int& argc, char** argv)
    : application_(std::make_unique<QApplication>(argc, argv)) {
    ShowFocusMarksAlways(*application_);
    SetProcessMessagesHook([] { QApplication::processEvents(); });
    SetFocusQuery(FocusedWindow);
    SetMessagePresenter(&presenter_);
    diagnostics_ = std::make_unique<TDiagnosticsSending>();
}

TUiApplication::~TUiApplication() {
    // Diagnostics end while the hooks still stand, and the hooks go before the presenter and
    // application they use, which are destroyed after this body.
    diagnostics_.reset();
    SetMessagePresenter(nullptr);
    SetFocusQuery(nullptr);
    SetProcessMessagesHook(nullptr);
}

void RunInteractiveMode(const std::string& exePath) {
    SetApplicationTitle("Quillet Updates");
    const std::string automatic = GetParam("A");
    // An absent A or the value 1 gives true, any other value, such as 0, false.
    RunWizard(automatic.empty() || automatic == "1", exePath);
}

void ReportNoDisplay() {
    std::fprintf(stderr, "%s\n", kNoDisplay);
    CodeSiteLog().SendWarning(kNoDisplay);
}
