// Update selection: which chunks to fetch, and the check that stops releases that change the
// database from being installed unattended or without the special access password.
#include <memory>
#include <optional>

#include "dUpdate.h"
#include "dUpdateMethodLog.h"
#include "uAccessCode.h"
#include "uProductSettings.h"
#include "uStrLib.h"

namespace {

// The release whose database changes cannot be installed unattended.
const char kDatabaseUpgradeRelease[] = "14.20";

// The special-access customers as one text: each UPIN as six digits followed by "*".
std::string SpecialAccessText() {
    std::string text;
    auto upins = SplitStr(ProductSetting("Access", "SpecialAccessUPINs"), ",");
    for (int i = 0; i < upins->Count(); ++i) {
        const std::string digits = KeepChars((*upins)[i], "0123456789");
        if (!digits.empty()) text += PadLeftZeros(digits, 6) + "*";
    }
    return text;
}

bool IsSpecialAccessCustomer(const std::string& customerUPINs) {
    const std::string list = TrimRightBlanks(ReplaceChars(customerUPINs, ",", '*'));
    if (list.empty()) return false;
    const std::string special = SpecialAccessText();
    auto items = SplitStr(list, "*");
    for (int i = 0; i < items->Count(); ++i)
        if (!(*items)[i].empty() && ContainsText((*items)[i], special, true)) return true;
    return false;
}

}  // namespace

bool TdmUpdate::GoDownIntro() {
    TStepLog stepLog("TdmUpdate.GoDownIntro");
    run_.ReleaseInfo.ProgressPanel = user_.ProgressPanel;
    run_.ReleaseInfo.StatusLabel = user_.StatusLabel;
    run_.ReleaseInfo.VersionExeName = params_.VersionExeName;
    run_.ReleaseInfo.CheckInstalled(params_.ProgramDir);
    if (!choices_.ForceDownloadAll && run_.ReleaseInfo.CountNeedsUpdate() == 0) {
        SetLastUpdated();
        SetInfoFileDateTime();
    }

    const TRelData* mainChunk = run_.ReleaseInfo.FindChunk(params_.VersionExeName);
    if (!mainChunk && SameText(params_.VersionExeName, "VESKMAIN.EXE"))
        mainChunk = run_.ReleaseInfo.FindChunk("VESK.EXE");
    state_.NewDataVersion =
        mainChunk && CompareVersions(mainChunk->Version, mainChunk->InstalledVersion, 2) == 1;

    if (choices_.ForceDownloadAll)
        run_.ReleaseInfo.SelectAll(true);
    else if (state_.NewDataVersion)
        run_.ReleaseInfo.SelectAll(false);
    return true;
}

void TdmUpdate::CheckDatabaseUpgrade() {
    const TRelData* mainChunk = run_.ReleaseInfo.MainChunk;
    if (run_.ReleaseInfo.IsNewMinorVersion() && mainChunk &&
        LeftStr(mainChunk->Version, 5) == kDatabaseUpgradeRelease &&
        !user_.Ask(TUpdateQuestion::InstallDatabaseChange, ""))
        throw Exception("Detected database upgrade which cannnot be installed automatically.");

    if (!IsSpecialAccessCustomer(params_.UPINs)) return;
    const std::string patch = run_.ReleaseInfo.IsNewBuild() ? "Detected database patch so " : "";
    if (!user_.Ask(TUpdateQuestion::InstallDatabaseChange, ""))
        throw Exception(patch + "updates cannnot be installed automatically.");
    if (state_.SpecialAccessGiven) return;
    if (!AskSpecialAccessPassword("Corvanta Software Updates",
                                  "Special Access Password required to download and install "
                                  "updates"))
        throw Exception(patch + "updates cannot be installed without special access password.");
    state_.SpecialAccessGiven = true;
}

bool TdmUpdate::AskSpecialAccessPassword(const std::string& caption, const std::string& prompt) {
    for (;;) {
        const std::optional<std::string> entry = user_.EnterSpecialAccessCode(caption, prompt);
        if (!entry || entry->empty()) return false;
        if (IsSpecialAccessCode(UpperCase(*entry))) return true;
    }
}
