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
        // An entry without digits is dropped rather than padded to zeros; "123, x, 4567" gives
        // "000123*004567*".
        const std::string digits = KeepChars((*upins)[i], "0123456789");
        if (!digits.empty()) text += PadLeftZeros(digits, 6) + "*";
    }
    return text;
}

bool IsSpecialAccessCustomer(const std::string& customerUPINs) {
    // Commas become "*", so a list with either separator splits the same way below.
    const std::string list = TrimRightBlanks(ReplaceChars(customerUPINs, ",", '*'));
    if (list.empty()) return false;
    const std::string special = SpecialAccessText();
    auto items = SplitStr(list, "*");
    for (int i = 0; i < items->Count(); ++i)
        if (!(*items)[i].empty() && ContainsText((*items)[i], special, true)) return true;
    return false;
}

}  // namespace

// Compares the release with what is installed in ProgramDir and sets the initial selection. With
// nothing to update, the last-updated marks are set here, except in a forced download, and the
// method still returns true.
bool TdmUpdate::GoDownIntro() {
    TStepLog stepLog("TdmUpdate.GoDownIntro");
    ReleaseInfo.ProgressPanel = ProgressPanel;
    ReleaseInfo.StatusLabel = StatusLabel;
    ReleaseInfo.VersionExeName = VersionExeName;
    ReleaseInfo.CheckInstalled(ProgramDir);
    if (!ForceDownloadAll && ReleaseInfo.CountNeedsUpdate() == 0) {
        SetLastUpdated();
        SetInfoFileDateTime();
    }

    const TRelData* mainChunk = ReleaseInfo.FindChunk(VersionExeName);
    // The fallback name is tried only for VESKMAIN.EXE. If no chunk is found, NewDataVersion
    // becomes false.
    if (!mainChunk && SameText(VersionExeName, "VESKMAIN.EXE"))
        mainChunk = ReleaseInfo.FindChunk("VESK.EXE");
    NewDataVersion =
        mainChunk && CompareVersions(mainChunk->Version, mainChunk->InstalledVersion, 2) == 1;

    // Forcing takes precedence over a new data version; when neither holds, the selection stays as
    // it was.
    if (ForceDownloadAll)
        ReleaseInfo.SelectAll(true);
    else if (NewDataVersion)
        ReleaseInfo.SelectAll(false);
    return true;
}

// Returns normally when the update may go on and throws to stop it. GoCopyPUPs calls it before
// looking for reasons to skip, so a run that copies nothing must pass too. Five characters are
// compared: "14.20.3" matches, while "14.2.1" yields "14.2." and does not.
void TdmUpdate::CheckDatabaseUpgrade() {
    const TRelData* mainChunk = ReleaseInfo.MainChunk;
    if (ReleaseInfo.IsNewMinorVersion() && mainChunk &&
        LeftStr(mainChunk->Version, 5) == kDatabaseUpgradeRelease &&
        !host_.Ask(TUpdateQuestion::InstallDatabaseChange, ""))
        throw Exception("Detected database upgrade which cannnot be installed automatically.");

    // Other customers are done here. A special-access customer must accept the question, even if
    // it was already asked above, and then give the password.
    if (!IsSpecialAccessCustomer(UPINs)) return;
    const std::string patch = ReleaseInfo.IsNewBuild() ? "Detected database patch so " : "";
    if (!host_.Ask(TUpdateQuestion::InstallDatabaseChange, ""))
        throw Exception(patch + "updates cannnot be installed automatically.");
    if (SpecialAccessGiven) return;
    if (!AskSpecialAccessPassword("Corvanta Software Updates",
                                  "Special Access Password required to download and install "
                                  "updates"))
        throw Exception(patch + "updates cannot be installed without special access password.");
    // Remembered so that a later call on this object skips the password, though not the question.
    SpecialAccessGiven = true;
}

bool TdmUpdate::AskSpecialAccessPassword(const std::string& caption, const std::string& prompt) {
    // A wrong code asks again; only a missing or empty entry gives up, so a host that cannot ask
    // must return one of these. Upper-casing makes the entry's letter case irrelevant.
    for (;;) {
        const std::optional<std::string> entry = host_.EnterSpecialAccessCode(caption, prompt);
        if (!entry || entry->empty()) return false;
        if (IsSpecialAccessCode(UpperCase(*entry))) return true;
    }
}
