/*
 * Runs the updater once for the staged command line, ending in the usage text, a quiet run or the
 * interactive message, with 0 answered each way. A quiet run sets up one engine, loads its
 * configuration and activates it, and only then picks a list of engine steps by the engine's
 * flags. The steps run in list order, and the first that answers false stops the rest.
 */
#include "qlUpdtRun.h"

#include <exception>
#include <memory>
#include <vector>

#include "CorvDlg.h"
#include "RzCsIntf.h"
#include "Sysset.h"
#include "dUpdate.h"
#include "uDebug.h"
#include "uFileLib.h"
#include "uParamLib.h"

namespace {

const char kUsage[] =
    "    \rUSAGE:\r  qlUpdate /Q \r\rOPTIONS:\r  /Q    Run without displaying GUI";

// An empty value or "1" counts as set; any other text, such as "0", does not.
bool SwitchSet(const std::string& value) {
    return value.empty() || value == "1";
}

using TStep = bool (TdmUpdate::*)();

// The steps are member pointers, so RunQuiet can run each sub-mode with one loop; their order in
// the list is the order of the run.
struct TQuietSubMode {
    const char* logText;
    std::vector<TStep> steps;
};

// The first flag set wins, in the order JustGetSiteInfo, JustInstallPUPs, NetworkUpdate.
TQuietSubMode ChooseSubMode(const TdmUpdate& engine) {
    if (engine.JustGetSiteInfo)
        return {"Just checking Release Info. on site", {&TdmUpdate::GoDownCheck}};
    if (engine.JustInstallPUPs)
        return {"Just installing PUPs",
                {&TdmUpdate::GoDownCheck, &TdmUpdate::GoDownIntro, &TdmUpdate::GoDownload,
                 &TdmUpdate::GoCopyPUPs}};
    if (engine.NetworkUpdate)
        return {"Performing LAN update",
                {&TdmUpdate::GoDownCheckLAN, &TdmUpdate::GoDownIntro, &TdmUpdate::GoDownload,
                 &TdmUpdate::GoInstall}};
    return {"Performing Internet update",
            {&TdmUpdate::GoDownCheck, &TdmUpdate::GoDownIntro, &TdmUpdate::GoDownload,
             &TdmUpdate::GoCopyPUPs, &TdmUpdate::GoInstall}};
}

void RunQuiet(const std::string& exePath) {
    CodeSiteLog().Send("Running in quiet mode");
    // Set before the engine is made, so that it holds from the engine's constructor onwards.
    CorvDlgActions = pmaLog;
    {
        TdmUpdate engine(exePath);
        try {
            engine.Setup();
            engine.LoadConfig();
            // When activation answers false, no step runs and no completion is logged, but the run
            // still ends normally.
            if (engine.OnActivate()) {
                const TQuietSubMode subMode = ChooseSubMode(engine);
                LogDebug(subMode.logText);
                bool completed = true;
                for (TStep step : subMode.steps) {
                    if (!(engine.*step)()) {
                        completed = false;
                        break;
                    }
                }
                if (completed) CodeSiteLog().Send("Software Updates Quiet Completed");
            }
        } catch (const std::exception& e) {
            // Whatever a step raises ends the run here, so that the engine is still freed.
            CodeSiteLog().SendError(std::string("[DPR] \r") + e.what());
        }
    }
    // Comes after the inner block, so the engine's destructor has run before the connection
    // closes.
    if (FileExists(ExtractFilePath(exePath) + "CSDispatcher.pup")) CloseCodeSiteConnection();
}

void RunInteractive() {
    CodeSiteLog().Send("Running in interactive mode");
    SetParamsFileWarning(false);
    ShowInfoMsg(
        "The Software Updates wizard is not part of this build yet.\rRun qlUpdate /Q for a "
        "quiet update run.");
}

}  // namespace

int RunQlUpdate(const std::string& exePath) {
    SetDebugLogKeepDays(7);
    SetSystem(false);
    if (GetCmdLineParam("h").empty() || GetCmdLineParam("?").empty()) {
        ShowInfoMsg(kUsage);
        return 0;
    }
    const bool quiet = SwitchSet(GetParam("Q"));
    if (quiet)
        RunQuiet(exePath);
    else
        RunInteractive();
    return 0;
}
