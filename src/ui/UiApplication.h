// The user interface's side of a run that shows windows: Qt's application object, and the hooks
// through which the core meets it (message pumping, the message dialog, the focused window).
#pragma once

#include <memory>
#include <string>

#include "CorvDlgForm.h"
#include "DiagnosticsSending.h"

class QApplication;

// Whether Qt can show windows here: a display (DISPLAY or WAYLAND_DISPLAY) or a Qt platform
// chosen (QT_QPA_PLATFORM).
bool DisplayAvailable();

// One per process, alive while windows may show. Installs the core's hooks and removes them again.
class TUiApplication {
  public:
    TUiApplication(int& argc, char** argv);
    ~TUiApplication();
    TUiApplication(const TUiApplication&) = delete;
    TUiApplication& operator=(const TUiApplication&) = delete;

  private:
    std::unique_ptr<QApplication> application_;
    TQtMessagePresenter presenter_;
    std::unique_ptr<TDiagnosticsSending> diagnostics_;
};

// The interactive run, once the entry has logged it: shows the wizard until it closes. exePath:
// the program's own executable.
void RunInteractiveMode(const std::string& exePath);
// What an interactive run without a display does instead: says so on standard error and in the
// log, naming the quiet switch.
void ReportNoDisplay();
