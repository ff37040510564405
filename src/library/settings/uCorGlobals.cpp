/*
 * Keeps the one process-wide settings object and the file, temp-folder and launch helpers that
 * consult it. A program registers a class reference, the first GetGlobals call builds the object
 * through it, and the helpers ask GlobalsClass first so that they also work with no class
 * registered. LoadSystemOptions merges the options file and the parameters into two bit sets,
 * which the existence test and the launch callback read later. Values that are costly to find,
 * such as the web document folder, are worked out at the first read and kept.
 */
#include "uCorGlobals.h"

#include "Environment.h"
#include "Ffastexe.h"
#include "RzCsIntf.h"
#include "UOSInfo.h"
#include "oCorINI.h"
#include "uDebug.h"
#include "uFileLib.h"
#include "uParamLib.h"
#include "uProductSettings.h"
#include "uStrLib.h"

namespace {
const TCorGlobalsClass* registeredClass = nullptr;
std::unique_ptr<TCorGlobals> instance;

const char* const kSystemOptionsFile = "VESKSYS.INI";

struct SystemOption {
    const char* key;
    bool hardening;
    size_t option;
    // The database administrator keeps these tools.
    bool skippedForDBAdmin;
};
// The last-but-one column is a position in one of two enums that both start at 0: hoNoWinHelp and
// eoNoBackupBeforeReindex are both 0. The hardening flag must therefore match the enum used, or
// the wrong switch is set.
constexpr SystemOption kSystemOptions[] = {
    {"NoWinHelp", true, hoNoWinHelp, false},
    {"NoDiagTools", true, hoNoDiagTools, true},
    {"NoCorvantaWebsite", true, hoNoCorvantaWebSite, false},
    {"NoReleaseNotes", true, hoNoReleaseNotes, false},
    {"NoFolderBrowsing", true, hoNoFolderBrowsing, true},
    {"NoWelcomePage", true, hoNoWelcomePage, false},
    {"NoBackupBeforeReindex", false, eoNoBackupBeforeReindex, false},
    {"NoINetUpdate", false, eoNoINetSWUpdate, false},
    {"SlowAntiVirus", false, eoSlowAntiVirus, false},
    {"NoCRMSWUpdates", false, eoNoCRMSWUpdates, false},
    {"NoVESKSWUpdates", false, eoNoVESKSWUpdates, false},
    {"NoBackupBeforeUpgrade", false, eoNoBackupBeforeUpgrade, false},
    {"NoDBFolderAccess", false, eoNoDBFolderAccess, false},
    {"NoReindexOnDirtyShutdown", false, eoNoReindexOnDirtyShutdown, false},
    {"CorvantaHosted", false, eoCorvantaHosted, false},
    {"DisableShowMainFormOnTaskbar", false, eoDisableShowMainFormOnTaskbar, false},
    {"NoNetworkUpdatePrompt", false, eoNoNetworkUpdatePrompt, false},
};

bool OfficeAutomationAllowed(const std::string& application) {
    return !DebugOption("NoCOM") && !GetOfficeVersion(application).empty();
}
}  // namespace

// Comparing after trimming means that "ann " following "ann" changes nothing and logs no warning.
void TCorGlobals::SetVESKUsername(const std::string& name) {
    const std::string trimmed = TrimRightBlanks(name);
    if (trimmed == veskUsername_) return;
    if (!veskUsername_.empty())
        CodeSiteLog().SendWarning("Changing CorGlobals.VESKUsername from: \"" + veskUsername_ +
                                  "\" to: \"" + name + "\"");
    veskUsername_ = trimmed;
}

std::string TCorGlobals::sTempDir() const {
    if (tempDir_.empty() && IsDebugMode())
        CodeSiteLog().SendError("TCorGlobals.GetTempDir returns \"\"");
    return tempDir_;
}

void TCorGlobals::SetsTempDir(const std::string& dir) {
    tempDir_ = dir;
    if (!dir.empty()) TryForceDirectories(dir);
}

// An empty result tells FileExistsUnlessBlocked that there is no folder to block.
std::string TCorGlobals::sDataDir() const {
    return sDataDictionary.empty() ? std::string() : ExtractFilePath(sDataDictionary);
}

std::string TCorGlobals::sAppIniFile() const {
    return ChangeFileExt(platform::ExecutablePath(), ".ini");
}

// The optional tells "not decided yet" from false, so a negative answer is kept too, and a value
// set before the first read avoids the lookup altogether.
bool TCorGlobals::UseExcelCOM() {
    if (!useExcelCOM_) useExcelCOM_ = OfficeAutomationAllowed("Excel");
    return *useExcelCOM_;
}

bool TCorGlobals::UseWordCOM() {
    if (!useWordCOM_) useWordCOM_ = OfficeAutomationAllowed("Word");
    return *useWordCOM_;
}

std::string TCorGlobals::CorvantaDiagsEmailToAddress() const {
    return ProductSetting("Diagnostics", "CorvantaDiagsEmailToAddress");
}

// The product setting is looked up only when no address is stored, so its exception for a missing
// key can arise only then.
std::string TCorGlobals::DiagsEmailToAddress() const {
    return diagsEmailTo_.empty() ? ProductSetting("Diagnostics", "DiagsEmailToAddress")
                                 : diagsEmailTo_;
}

void TCorGlobals::SetDiagsEmailFromAddress(const std::string& address) {
    if (!address.empty()) diagsEmailFrom_ = address;
}

// GetParam answers "*" for a parameter given nowhere, and only then is the INI file read. A
// parameter given without a value answers "", which ends the search with no folder.
std::string TCorGlobals::WebDocDir() {
    if (webDocDir_ != kWebDocDirUnknown) return webDocDir_;
    std::string dir = DebugOptionValue("WebDocDir");
    if (dir.empty()) {
        dir = GetParam("WebDocDir");
        if (dir == "*") dir = ReadIniString(sAppIniFile(), "Options", "WebDocDir", "");
    }
    // Even an empty result replaces the marker, so the sources are not searched again until the
    // marker is put back.
    webDocDir_ = AddBackslash(ExpandEnvVars(dir));
    CodeSiteLog().SendValue("WebDocDir", webDocDir_);
    return webDocDir_;
}

void TCorGlobals::LoadSystemOptions() {
    const bool dbAdmin = GetParam("DBAdmin") == "1";
    // The file in the program's folder is the one tested and read.
    const std::string fileName = GetExePath() + kSystemOptionsFile;
    // This test goes through GetGlobals, so loading must not run inside the constructor of the
    // registered class: the instance is still unset there and would be created again.
    if (FileExistsUnlessBlocked(fileName)) {
        TCorIniFile ini(fileName);
        for (const SystemOption& option : kSystemOptions) {
            if (dbAdmin && option.skippedForDBAdmin) continue;
            // The hardening flag doubles as the default: with both keys absent, NoWinHelp reads as
            // true and NoINetUpdate as false. A parameter can only switch an option on; "0" does
            // not override a 1 in the file.
            const bool on =
                ini.ReadBool("System", option.key, option.hardening) || GetParam(option.key) == "1";
            if (!on) continue;
            if (option.hardening)
                HardeningOptions.set(option.option);
            else
                EnvironmentOptions.set(option.option);
        }
    }
    // Runs even without the options file and discards a folder given to SetWebDocDir earlier.
    webDocDir_ = kWebDocDirUnknown;
}

// Classes are compared by the address of their reference, which works because CorGlobalsClassOf
// returns one static object per class. Once a class is registered, nullptr counts as a different
// one and raises.
void SetCorGlobalsClass(const TCorGlobalsClass* globalsClass) {
    CodeSiteLog().EnterMethod("SetCorGlobalsClass");
    CodeSiteLog().SendValue("Setting Class", globalsClass ? globalsClass->name : "nil");
    const bool reassigned = registeredClass && registeredClass != globalsClass;
    if (!reassigned) registeredClass = globalsClass;
    CodeSiteLog().ExitMethod("SetCorGlobalsClass");
    // Thrown after ExitMethod so that the log block is closed first.
    if (reassigned) throw Exception("Error: FCorGlobalsClass canot be reassigned");
}

const TCorGlobalsClass* GlobalsClass() {
    return registeredClass;
}

// The returned reference is valid until ResetCorGlobals. If creation throws, the instance stays
// empty and the next call tries again.
TCorGlobals& GetGlobals() {
    if (!registeredClass) throw Exception("Error: Unassigned FCorGlobalsClass");
    if (!instance) {
        instance = registeredClass->create();
        CodeSiteLog().SendValue("Creating FCorGlobals", registeredClass->name);
    }
    return *instance;
}

void ResetCorGlobals() {
    instance.reset();
    registeredClass = nullptr;
}

void InstallGlobalLaunchSettings() {
    // The callback captures nothing and asks for the globals whenever it runs, so it can be
    // installed before a class is registered and sees options loaded later.
    SetLaunchSettingsSource([] {
        TLaunchSettings settings;
        if (!GlobalsClass()) return settings;
        TCorGlobals& globals = GetGlobals();
        settings.WebDocDir = globals.WebDocDir();
        settings.NoReleaseNotes = globals.HardeningOptions.test(hoNoReleaseNotes);
        settings.NoDiagTools = globals.HardeningOptions.test(hoNoDiagTools);
        settings.NoCorvantaWebSite = globals.HardeningOptions.test(hoNoCorvantaWebSite);
        // A product settings file of an older release may lack them: no hardening by address.
        TCorIniFile product(ProductSettingsFile());
        settings.MakerWebHost = product.ReadString("Hosts", "Web", "");
        settings.ReleaseNotesAddress = product.ReadString("Hosts", "ReleaseNotes", "");
        return settings;
    });
}

bool FileExistsUnlessBlocked(const std::string& path) {
    if (GlobalsClass()) {
        TCorGlobals& globals = GetGlobals();
        // Without a data dictionary there is no data folder to keep away from.
        const std::string dataDir = globals.sDataDir();
        // The data folder ends in a delimiter, so "data/" blocks "data/x" but not "database/x".
        // Testing before the wildcard branch blocks masks in that folder as well.
        if (globals.EnvironmentOptions.test(eoNoDBFolderAccess) && !dataDir.empty() &&
            StartsText(path, dataDir))
            return false;
    }
    if (path.find_first_of("?*") != std::string::npos) return WildcardFileExists(path);
    return FileExists(path);
}

std::string GetAppTempDir() {
    if (GlobalsClass()) {
        const std::string dir = GetGlobals().sTempDir();
        if (!dir.empty()) return AddBackslash(dir);
    }
    return GetRunTempDir();
}

std::string GetUniqueAppTempFileName(const std::string& prefix, const std::string& ext) {
    return GetUniquePrivateFileName(GetAppTempDir(), prefix, ext,
                                    GlobalsClass() ? GetGlobals().WebDocDir() : "");
}
