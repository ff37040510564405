#include "qlUpdtRun.h"

#include <exception>
#include <memory>
#include <vector>

#include "CorvDlg.h"
#include "DebugOptions.h"
#include "RzCsIntf.h"
#include "Sysset.h"
#include "UpdateQuietHost.h"
#include "dUpdate.h"
#include "uDebug.h"
#include "uFileLib.h"
#include "uParamLib.h"

namespace {

const char kUsage[] =
    "    \rUSAGE:\r  qlUpdate /Q \r\rOPTIONS:\r  /Q    Run without displaying GUI";

bool SwitchSet(const std::string& value) {
    return value.empty() || value == "1";
}

using TStep = bool (TdmUpdate::*)();

struct TQuietSubMode {
    const char* logText;
    std::vector<TStep> steps;
};

// What a step's failure means for a script that runs the updater with ExitCode=1.
TQuietExitCode FailureOf(TStep step) {
    if (step == &TdmUpdate::GoDownCheck || step == &TdmUpdate::GoDownCheckLAN)
        return TQuietExitCode::CheckFailed;
    if (step == &TdmUpdate::GoDownload) return TQuietExitCode::DownloadFailed;
    if (step == &TdmUpdate::GoCopyPUPs) return TQuietExitCode::SharingFailed;
    return TQuietExitCode::InstallationFailed;
}

// The first flag set wins, in the order JustGetSiteInfo, JustInstallPUPs, NetworkUpdate.
TQuietSubMode ChooseSubMode(const TdmUpdate& engine) {
    if (engine.Parameters().JustGetSiteInfo)
        return {"Just checking Release Info. on site", {&TdmUpdate::GoDownCheck}};
    if (engine.Parameters().JustInstallPUPs)
        return {"Just installing PUPs",
                {&TdmUpdate::GoDownCheck, &TdmUpdate::GoDownIntro, &TdmUpdate::GoDownload,
                 &TdmUpdate::GoCopyPUPs}};
    if (engine.Choices().NetworkUpdate)
        return {"Performing LAN update",
                {&TdmUpdate::GoDownCheckLAN, &TdmUpdate::GoDownIntro, &TdmUpdate::GoDownload,
                 &TdmUpdate::GoInstall}};
    return {"Performing Internet update",
            {&TdmUpdate::GoDownCheck, &TdmUpdate::GoDownIntro, &TdmUpdate::GoDownload,
             &TdmUpdate::GoCopyPUPs, &TdmUpdate::GoInstall}};
}

TQuietExitCode RunQuiet(const std::string& exePath) {
    CodeSiteLog().Send("Running in quiet mode");
    CorvDlgActions = pmaLog;
    TQuietExitCode outcome = TQuietExitCode::NotStarted;
    {
        TQuietHost host;
        TdmUpdate engine(exePath, host);
        TStep running = nullptr;
        try {
            engine.Setup();
            engine.LoadConfig();
            if (engine.OnActivate()) {
                const TQuietSubMode subMode = ChooseSubMode(engine);
                LogDebug(subMode.logText);
                bool completed = true;
                for (TStep step : subMode.steps) {
                    running = step;
                    if (!(engine.*step)()) {
                        completed = false;
                        break;
                    }
                }
                outcome = completed ? TQuietExitCode::Success : FailureOf(running);
                // A download step that finds nothing due ends a run whose installation is up to
                // date; one that brings fewer updates than were due leaves it out of date.
                if (!completed && running == &TdmUpdate::GoDownload &&
                    engine.State().SelectedCount == 0)
                    outcome = TQuietExitCode::Success;
                if (completed && engine.State().DownloadedCount < engine.State().SelectedCount)
                    outcome = TQuietExitCode::DownloadFailed;
                // Files that an interrupted installation left torn fail the run, also when its
                // steps go through.
                if (engine.State().RecoveryFailed) {
                    completed = false;
                    outcome = TQuietExitCode::InstallationFailed;
                }
                if (completed) CodeSiteLog().Send("Software Updates Quiet Completed");
            }
        } catch (const std::exception& e) {
            // Whatever a step raises ends the run here, so that the engine is still freed.
            CodeSiteLog().SendError(std::string("[DPR] \r") + e.what());
            outcome = running ? FailureOf(running) : TQuietExitCode::NotStarted;
        }
    }
    if (FileExists(ExtractFilePath(exePath) + "CSDispatcher.pup")) CloseCodeSiteConnection();
    return outcome;
}

}  // namespace

bool QuietRunRequested() {
    return SwitchSet(GetParam("Q"));
}

int RunQlUpdate(const std::string& exePath, const std::function<void()>& runInteractive) {
    SetDebugLogKeepDays(7);
    SetSystem(false);
    if (GetCmdLineParam("h").empty() || GetCmdLineParam("?").empty()) {
        ShowInfoMsg(kUsage);
        return 0;
    }
    if (!QuietRunRequested()) {
        CodeSiteLog().Send("Running in interactive mode");
        SetParamsFileWarning(false);
        runInteractive();
        return 0;
    }
    const TQuietExitCode outcome = RunQuiet(exePath);
    // Scripts and timers ask for the outcome; products that start the updater expect 0.
    return SwitchSet(GetParam("ExitCode")) ? int(outcome) : 0;
}
