// qlUpdate: the Software Updates program. A quiet run never starts Qt; any other shows windows,
// or says why it cannot when there is no display. Asked to end (SIGTERM, SIGINT, SIGHUP), it
// stops what it started, gives up its locks and removes its run folder before it ends.
#include <chrono>
#include <memory>

#include "CorForm.h"
#include "Environment.h"
#include "Processes.h"
#include "ProgramReporting.h"
#include "RzCsIntf.h"
#include "SendDiagnostics.h"
#include "Termination.h"
#include "UiApplication.h"
#include "qlUpdtRun.h"
#include "uCorGlobals.h"

int main(int argc, char** argv) {
    // Before any other thread starts, so that none of them takes the signals.
    platform::EndInOrderOnTerminationSignals(
        [](const std::string& signalName) { CodeSiteLog().SendWarning("Ended by " + signalName); });
    platform::SetProgramArguments(argc, argv);
    platform::RaiseOpenFileLimit();
    InstallProgramReporting(platform::ExecutablePath());
    InstallDiagnosticsSender();
    InstallGlobalLaunchSettings();
    SetWhiteFormBackground(true);
    std::unique_ptr<TUiApplication> ui;
    if (!QuietRunRequested() && DisplayAvailable())
        ui = std::make_unique<TUiApplication>(argc, argv);
    const int exitCode = RunQlUpdate(platform::ExecutablePath(), [&ui] {
        if (ui)
            RunInteractiveMode(platform::ExecutablePath());
        else
            ReportNoDisplay();
    });
    // Error reports still on their way get a moment to arrive; then they stop.
    FinishSenderThreads(std::chrono::seconds(10));
    return exitCode;
}
