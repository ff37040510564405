// qlUpdate: the Software Updates program. A quiet run never starts Qt; any other shows windows,
// or says why it cannot when there is no display.
#include <memory>

#include "CorForm.h"
#include "Environment.h"
#include "ProgramReporting.h"
#include "UiApplication.h"
#include "qlUpdtRun.h"

int main(int argc, char** argv) {
    platform::SetProgramArguments(argc, argv);
    InstallProgramReporting(platform::ExecutablePath());
    SetWhiteFormBackground(true);
    std::unique_ptr<TUiApplication> ui;
    if (!QuietRunRequested() && DisplayAvailable())
        ui = std::make_unique<TUiApplication>(argc, argv);
    return RunQlUpdate(platform::ExecutablePath(), [&ui] {
        if (ui)
            RunInteractiveMode(platform::ExecutablePath());
        else
            ReportNoDisplay();
    });
}
