#include "dUpdateSelect.h"

#include <memory>
#include <optional>

#include "dUpdateMethodLog.h"
#include "dUpdateNames.h"
#include "dUpdateNetworkCopies.h"
#include "uAccessCode.h"
#include "uDebug.h"
#include "uFileLib.h"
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

TUpdateSelection::TUpdateSelection(TUserChannel& user, const TRunParameters& params,
                                   TRunState& state, const TWizardChoices& choices,
                                   TReleaseInfo& release, TCorIniFile& productIni,
                                   const TNetworkCopies& networkCopies)
    : user_(user),
      params_(params),
      state_(state),
      choices_(choices),
      release_(release),
      productIni_(productIni),
      networkCopies_(networkCopies) {}

bool TUpdateSelection::GoDownIntro() {
    TStepLog stepLog("TdmUpdate.GoDownIntro");
    release_.ProgressPanel = user_.ProgressPanel;
    release_.StatusLabel = user_.StatusLabel;
    release_.VersionExeName = params_.VersionExeName;
    release_.CheckInstalled(params_.ProgramDir);
    if (!choices_.ForceDownloadAll && release_.CountNeedsUpdate() == 0) {
        SetLastUpdated();
        SetInfoFileDateTime();
    }

    const TRelData* mainChunk = release_.FindChunk(params_.VersionExeName);
    if (!mainChunk && SameText(params_.VersionExeName, "VESKMAIN.EXE"))
        mainChunk = release_.FindChunk("VESK.EXE");
    state_.NewDataVersion =
        mainChunk && CompareVersions(mainChunk->Version, mainChunk->InstalledVersion, 2) == 1;

    if (choices_.ForceDownloadAll)
        release_.SelectAll(true);
    else if (state_.NewDataVersion)
        release_.SelectAll(false);
    return true;
}

void TUpdateSelection::CheckDatabaseUpgrade() {
    const TRelData* mainChunk = release_.MainChunk;
    if (release_.IsNewMinorVersion() && mainChunk &&
        LeftStr(mainChunk->Version, 5) == kDatabaseUpgradeRelease &&
        !user_.Ask(TUpdateQuestion::InstallDatabaseChange, ""))
        throw Exception("Detected database upgrade which cannnot be installed automatically.");

    if (!IsSpecialAccessCustomer(params_.UPINs)) return;
    const std::string patch = release_.IsNewBuild() ? "Detected database patch so " : "";
    if (!user_.Ask(TUpdateQuestion::InstallDatabaseChange, ""))
        throw Exception(patch + "updates cannnot be installed automatically.");
    if (state_.SpecialAccessGiven) return;
    if (!AskSpecialAccessPassword("Corvanta Software Updates",
                                  "Special Access Password required to download and install "
                                  "updates"))
        throw Exception(patch + "updates cannot be installed without special access password.");
    state_.SpecialAccessGiven = true;
}

bool TUpdateSelection::AskSpecialAccessPassword(const std::string& caption,
                                                const std::string& prompt) {
    for (;;) {
        const std::optional<std::string> entry = user_.EnterSpecialAccessCode(caption, prompt);
        if (!entry || entry->empty()) return false;
        if (IsSpecialAccessCode(UpperCase(*entry))) return true;
    }
}

void TUpdateSelection::SetLastUpdated() {
    const std::string today = FormatDateTime("dd/mm/yyyy", Now());
    if (state_.InstallFromEXEsMode)
        productIni_.WriteString(kSoftwareUpdates, "LastUpdated", today + " (Local network EXEs)");
    else if (choices_.NetworkUpdate)
        productIni_.WriteString(kSoftwareUpdates, "LastUpdated", today + " (Local network update)");
    else
        productIni_.WriteDateTime(kSoftwareUpdates, "LastUpdated", Now());
}

void TUpdateSelection::SetInfoFileDateTime() {
    const std::string dir = ConfiguredNetworkUpdateDir(productIni_);
    // A LAN update's release information is the copy it checked, dated as the folder's was.
    const std::string lanCopy =
        networkCopies_.NetworkCopyPath(state_.InstallFromEXEsMode ? kReleaseIni : kReleaseZip);
    const std::string infoFile = choices_.NetworkUpdate && FileExists(lanCopy) ? lanCopy
                                 : state_.InstallFromEXEsMode                  ? dir + kReleaseIni
                                 : choices_.NetworkUpdate
                                     ? dir + kReleaseZip
                                     : AddBackslash(params_.sTempDir) + kReleaseZip;
    if (FileExists(infoFile)) {
        const TDateTime modified = GetFileDateTime(infoFile);
        productIni_.WriteDateTime(kSoftwareUpdates, "InfoFileDateTime", modified);
        LogDebug("[SetInfoFileDateTime] InfoFile: " + networkCopies_.ShownPath(infoFile) +
                 " DateTime: " + DateTimeToStr(modified));
    } else {
        LogDebug("[SetInfoFileDateTime] Failed to find InfoFile: " + infoFile);
    }
}
