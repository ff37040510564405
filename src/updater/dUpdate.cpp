/*
 * Prepares one run of the updater and winds it up again. Setup lays the run's parameters over
 * built-in defaults, opens the product INI, creates the transfer facade and builds the step
 * objects from them; OnActivate then checks the sites and folders, takes the lock file and has an
 * interrupted installation recovered before the first step. Both write into the run context, which
 * the steps share. The order is fixed: Steps() raises until Setup has built the steps, and
 * OnActivate relies on the paths, settings and facade Setup left behind. The destructor settles
 * the installation while the lock is still held.
 */
#include "dUpdate.h"

#include <algorithm>
#include <limits>
#include <thread>

#include "dUpdateNames.h"
#include "oInstallJournal.h"

#include "Ffastexe.h"
#include "FileSystem.h"
#include "Identity.h"
#include "MountTable.h"
#include "PrivateProfile.h"
#include "RzCsIntf.h"
#include "ShareMode.h"
#include "UOSInfo.h"
#include "WorkerPool.h"
#include "uDebug.h"
#include "uFileLib.h"
#include "uFileTransfer.h"
#include "uParamLib.h"
#include "uProductSettings.h"
#include "uStrLib.h"

namespace {

// The section LockSoftwareUpdates writes into the lock file and OnActivate reads back to name the
// holder; both sides must use the same name.
const char kLockSection[] = "MAIN";
// More package checks at once than this only queue for the disk.
constexpr int64_t kMaxPackageCheckThreads = 16;

// A parameter counts as given when it is present and not blank.
bool Given(const std::string& value) {
    // The value "*" stands for a parameter that was not given, so it is refused here just like a
    // blank one.
    return value != "*" && !TrimBlanks(value).empty();
}
// A flag is set by a bare switch or the value "1".
bool FlagSet(const std::string& value) {
    // An absent parameter ("*") is neither empty nor "1" and so leaves the flag off; so does an
    // explicit "0".
    return value.empty() || value == "1";
}

// Drops both the folder and the extension: "C:\Apps\Upd.exe" gives "Upd".
std::string FileStem(const std::string& fileName) {
    return ChangeFileExt(ExtractFileName(fileName), "");
}

}  // namespace

// Members are built in the order the struct declares them, whatever the order here, and later
// steps take earlier ones as arguments (check needs sites and signing, installation needs nearly
// all). Moving a declaration in the struct can therefore hand a step an object that is not yet
// constructed. The product INI and the transfer facade are dereferenced here, so both must exist.
TRunSteps::TRunSteps(TRunContext& run)
    : sites(run.User, run.Params, run.State, *run.ProductIni, *run.FileTransfer, run.ExePath),
      signing(run.Params, run.State, *run.ProductIni, *run.FileTransfer),
      networkCopies(run.Params, run.State, signing),
      selection(run.User, run.Params, run.State, run.Choices, run.ReleaseInfo, *run.ProductIni,
                networkCopies),
      check(run.User, run.Params, run.State, run.Choices, run.ReleaseInfo, *run.ProductIni,
            *run.FileTransfer, sites, signing),
      unpacked(run.Params.sTempDir),
      download(run.User, run.Params, run.State, run.Choices, run.ReleaseInfo, *run.FileTransfer,
               sites, signing, networkCopies, unpacked),
      network(run.User, run.Params, run.State, run.Choices, run.ReleaseInfo, *run.ProductIni,
              signing, networkCopies, download, selection),
      installation(run.User, run.Params, run.State, run.Choices, run.ReleaseInfo, *run.ProductIni,
                   run.ExePath, sites, signing, networkCopies, download, selection, unpacked) {}

TdmUpdate::TdmUpdate(std::string exePath, TUpdateHost& host) : run_(std::move(exePath), host) {}

TRunSteps& TdmUpdate::Steps() const {
    if (!steps_) throw EAssertionFailed("The engine's steps run after its Setup [TdmUpdate]");
    return *steps_;
}

TdmUpdate::~TdmUpdate() {
    // Packages committed outside an installation step (or one left by an exception) are
    // settled while the lock is held.
    if (steps_) steps_->installation.Settle();
    // Steps such as TReleaseCheck keep references to the transfer facade and the product INI, so
    // they are destroyed before either of them.
    steps_.reset();
    run_.FileTransfer.reset();
    run_.ProductIni.reset();
    // Only the lock this run holds goes, and while it still holds it.
    platform::ReleaseLockFile(std::move(lockHandle_));
    // Remove is called here only when OnActivate got as far as returning true, and it comes last,
    // after the steps and the facade that worked in the folder are gone.
    if (deleteTempDirOnFree_ && runTempDir_) runTempDir_->Remove();
}

std::string TdmUpdate::ExeStem() const {
    return FileStem(run_.ExePath);
}

// Later values build on earlier ones: the program folder completes the INI path, the INI must be
// open before its settings are read, and the steps are made last because they need both the INI
// and the facade.
void TdmUpdate::Setup() {
    LogDebug("TdmUpdate.Setup - Enter");
    params_.CallingProg = "CorQuillet.exe";
    params_.VersionExeName = params_.CallingProg;
    params_.AppName = "Corvanta Quillet";
    params_.IniFileName = "CorQuillet.ini";
    bool secondPassword = false;

    // One file name supplies the defaults for the rest. "C:\X\Foo.txt" gives the version name
    // "Foo.exe", the calling program "Foo.exe", the application name "Foo" and the INI "Foo.ini".
    // "veskmain.txt" matches the main product, so its defaults come from "VESK.exe" instead, while
    // the version name stays "veskmain.exe". CALLINGPROG, APPNAME and INIFILE each override their
    // own default only.
    const std::string verChangeFile = GetParam("VERCHANGE_FILE");
    if (Given(verChangeFile)) {
        params_.VersionExeName = ChangeFileExt(ExtractFileName(verChangeFile), ".exe");
        const bool mainProduct = SameText(params_.VersionExeName, "VESKMAIN.EXE");
        secondPassword = !mainProduct;
        const std::string defaultName = mainProduct ? "VESK.exe" : params_.VersionExeName;
        const std::string callingProg = GetParam("CALLINGPROG");
        const std::string appName = GetParam("APPNAME");
        const std::string iniFile = GetParam("INIFILE");
        params_.CallingProg = Given(callingProg) ? callingProg : defaultName;
        params_.AppName = FileStem(Given(appName) ? appName : defaultName);
        params_.IniFileName = ChangeFileExt(Given(iniFile) ? iniFile : defaultName, ".ini");
        CodeSiteLog().SendValue("CALLINGPROG", params_.CallingProg);
    }
    // The second default password applies only when VERCHANGE_FILE names something other than the
    // main product; without that parameter the first one is used.
    params_.Password = ProductSetting(
        "Passwords", secondPassword ? "SecondDefaultPassword" : "FirstDefaultPassword");

    // Given() is not used here: a password made only of blanks still replaces the default, and
    // only an absent or empty one leaves it.
    const std::string password = GetParam("PASSWORD");
    if (password != "*" && !password.empty()) params_.Password = password;
    const std::string updateDir = GetParam("UPDT_DIR");
    // The folder ends in a backslash either way, which matters because file names are appended to
    // it directly from here on.
    params_.ProgramDir = Given(updateDir) ? AddBackslash(updateDir) : ExtractFilePath(run_.ExePath);
    // An INI name that already carries a folder is left alone; a bare "Foo.ini" is placed in the
    // program folder, which therefore has to be settled first.
    if (ExtractFilePath(params_.IniFileName).empty())
        params_.IniFileName = params_.ProgramDir + params_.IniFileName;

    const std::string upin = GetParam("UPIN");
    if (Given(upin)) params_.UPINs = upin;
    params_.Auto = FlagSet(GetParam("A"));
    // The host is asked first in every run; if it agrees, the return is still ruled out when
    // neither PARAMS nor CallingProg was given.
    choices_.NoReturnToCaller = !user_.Ask(TUpdateQuestion::ReturnToCaller, "") ||
                                (GetParam("PARAMS") == "*" && GetParam("CallingProg") == "*");
    const std::string dataDir = GetParam("D");
    if (dataDir != "*") params_.DataDir = dataDir;
    // VESKData only fills a gap: it counts when D was absent or empty and no data folder is set
    // yet.
    const std::string veskData = GetParam("VESKData");
    if (params_.DataDir.empty() && veskData != "*") params_.DataDir = veskData;
    choices_.NetworkUpdate = FlagSet(GetParam("NetworkUpdate"));
    params_.JustGetSiteInfo = FlagSet(GetParam("JustGetSiteInfo"));
    params_.JustInstallPUPs = FlagSet(GetParam("JustInstallPUPs"));

    CodeSiteLog().SendValue("SW Updates INI", params_.IniFileName);
    run_.ProductIni = std::make_unique<TCorIniFile>(params_.IniFileName);

    // Derives the UNC setting from the older-style directory once: after the write the key exists,
    // so later runs skip this and a value set by hand is not overwritten.
    if (!run_.ProductIni->ValueExists(kSoftwareUpdates, "NetworkUpdateDirUNC") &&
        run_.ProductIni->ValueExists(kSoftwareUpdates, "NetworkUpdateDir")) {
        const std::string dir =
            run_.ProductIni->ReadString(kSoftwareUpdates, "NetworkUpdateDir", "");
        // A blank directory is copied as it is, since adding a backslash and expanding it would
        // turn "not set" into a path.
        run_.ProductIni->WriteString(
            kSoftwareUpdates, "NetworkUpdateDirUNC",
            TrimBlanks(dir).empty() ? dir : ExpandUNCFileName(AddBackslash(dir)));
    }
    state_.NetworkUpdateDir = ConfiguredNetworkUpdateDir(*run_.ProductIni);

    state_.TryOtherSites = run_.ProductIni->ReadBool(kSoftwareUpdates, "TryOtherSites", false);
    params_.SigningKeys = ProductSettingValues("Signing");
    // The default is the largest int64, so without this setting there is no practical limit.
    params_.UnpackedKeepMaxBytes =
        uint64_t(ProductLimit("UnpackedKeepMaxBytes", std::numeric_limits<int64_t>::max()));
    // Capped at 3600 while still 64 bits wide, so the narrowing cannot overflow: a setting of
    // 100000 becomes 3600, and no setting gives 10.
    params_.NetworkReadersWaitSeconds =
        int32_t(std::min<int64_t>(ProductLimit("NetworkReadersWaitSeconds", 10), 3600));
    // hardware_concurrency may return 0 when the number is unknown, hence the floor of one thread.
    // A machine reporting 8 gets 8, one reporting 32 gets the cap of 16.
    params_.PackageCheckThreads = int32_t(std::min<int64_t>(
        ProductLimit("PackageCheckThreads", std::max(1u, std::thread::hardware_concurrency())),
        kMaxPackageCheckThreads));

    run_.FileTransfer = std::make_unique<uFileTransfer::TCorFileTransfer>();
    run_.FileTransfer->SetProgressPanel(user_.ProgressPanel);
    run_.ReleaseInfo.VersionExeName = params_.VersionExeName;
    steps_ = std::make_unique<TRunSteps>(run_);
    LogDebug("TdmUpdate.Setup - Exit");
}

// Returns false after showing the reason, but a lock file that cannot be created or deleted raises
// out of LockSoftwareUpdates instead. Setup must have run, or the first line raises.
bool TdmUpdate::OnActivate() {
    LogDebug("TdmUpdate.OnActivate - Enter");
    if (Steps().sites.Sites.Count() == 0) {
        user_.ShowMsg("No sites are defined. Contact Corvanta support.");
        return false;
    }
    if (IsCorvantaMode() && ContainsText("REL1", UpperCase(params_.ProgramDir), true)) {
        user_.ShowMsg("(Corvanta) Do not run Software Updates in the folder X:\\REL1???");
        return false;
    }
    // The run folder is made only after the first refusals, and its path is then handed to the
    // parameters, the release information and the transfer facade so that all three work in the
    // same place.
    runTempDir_ = std::make_unique<TRunTempDir>(ExeStem());
    params_.sTempDir = runTempDir_->Path();
    run_.ReleaseInfo.sTempDir = params_.sTempDir;
    run_.FileTransfer->SetRunFolder(params_.sTempDir);
    params_.UpdateDir = AddBackslash(params_.ProgramDir + "updates");
    // The result is not looked at here; a folder that could not be made is reported by the
    // DirectoryExists test further down.
    TryForceDirectories(params_.UpdateDir);

    // Only a LAN update needs the network directory now. The chain stops at the first problem, and
    // either one of the two release files is enough to pass.
    if (choices_.NetworkUpdate) {
        const std::string requested = "Network Update requested by " + params_.AppName + ", but ";
        std::string problem;
        if (state_.NetworkUpdateDir.empty())
            problem = requested + "Local Network Update directory not set. Contact system support.";
        else if (!DirectoryExists(state_.NetworkUpdateDir))
            problem = requested + "Local Network Update directory '" + state_.NetworkUpdateDir +
                      "' does not exist. Contact system support.";
        else if (!FileExists(state_.NetworkUpdateDir + kReleaseZip) &&
                 !FileExists(state_.NetworkUpdateDir + kReleaseIni))
            problem = requested + "update.zip not found in Local Network Update directory '" +
                      state_.NetworkUpdateDir + "' Contact system support.";
        if (!problem.empty()) {
            user_.ShowMsg(problem);
            return false;
        }
    }

    // The assertions are raised only to reach the handler below, which gives every folder failure
    // one way out: a message and false. Existence is tested before writing, so the message names
    // the real cause.
    try {
        const std::string routine = " [TdmUpdate.OnActivate]";
        if (!DirectoryExists(params_.sTempDir))
            throw EAssertionFailed("Temp dir '" + params_.sTempDir + "' could not be created" +
                                   routine);
        if (!CanWriteToDir(params_.sTempDir, false))
            throw EAssertionFailed("Cannot write files to Temp dir '" + params_.sTempDir + "'" +
                                   routine);
        if (!CanWriteToDir(params_.sTempDir, true))
            throw EAssertionFailed("Cannot write files with long filenames to Temp dir '" +
                                   params_.sTempDir + "'" + routine);
        if (!DirectoryExists(params_.UpdateDir))
            throw EAssertionFailed("Update dir '" + params_.UpdateDir + "' could not be created" +
                                   routine);
        if (!CanWriteToDir(params_.UpdateDir, false))
            throw EAssertionFailed("Cannot write files to Update dir '" + params_.UpdateDir + "'" +
                                   routine);
    } catch (const EAssertionFailed& e) {
        user_.ShowMsg(e.Message());
        return false;
    }

    // Recovery changes installed files, so it waits until the lock keeps other runs out, and it
    // finishes before any step can start a new installation.
    if (LockSoftwareUpdates()) {
        Steps().installation.RecoverInterruptedInstallation();
        SelectSiteProtocol();
        deleteTempDirOnFree_ = true;
        return true;
    }
    // The lock was refused. The file is read to tell the user who holds it, with placeholders for
    // missing values; it may also be gone by now if the holder has just finished, which is the
    // other branch.
    if (FileExists(lockFileName_)) {
        TCorIniFile lock(lockFileName_);
        std::string text = "Another user is running Software Updates, please try later\r\r";
        text += "Application: " + run_.ExePath + "\r";
        text += "Time: " + lock.ReadString(kLockSection, "DateTime", "{unknown time}") + "\r";
        text += "User: " + lock.ReadString(kLockSection, "User", "{unknown user}") + "\r";
        const std::string machine = lock.ReadString(kLockSection, "Machine", "");
        if (!TrimBlanks(machine).empty()) text += "Machine: " + machine + "\r";
        user_.ShowMsg(text);
    } else {
        user_.ShowMsg("Failed to Lock Software Updates, lock file not found: " + lockFileName_);
    }
    return false;
}

// The lock belongs to the program folder and the updater's name: "Upd.exe" working on "C:\App\"
// uses "C:\App\Upd.lck". Runs that update different folders do not block each other.
bool TdmUpdate::LockSoftwareUpdates() {
    lockFileName_ = params_.ProgramDir + ChangeFileExt(ExtractFileName(run_.ExePath), ".lck");
    // A handle from an earlier call is given up first, so that a second call does not find its own
    // lock in the way.
    platform::ReleaseLockFile(std::move(lockHandle_));
    const std::string content = platform::ProfileSectionText(
        kLockSection, {{"Application", ChangeFileExt(run_.ExePath, "")},
                       {"User", platform::LoginUserName()},
                       {"Machine", platform::ComputerName()},
                       {"DateTime", DateTimeToStr(Now())}});
    // Other processes are denied writing but not reading, which lets a refused run read the
    // holder's name and time from the file.
    platform::LockFileTaking taking = platform::TakeLockFile(
        lockFileName_, content, platform::kAccessWrite, platform::kDenyWrite);
    // Only Held is an ordinary refusal and returns false. The two failures raise, because waiting
    // for another user would not cure them.
    switch (taking.outcome) {
        case platform::LockFileOutcome::Taken:
            lockHandle_ = std::move(taking.file);
            return true;
        case platform::LockFileOutcome::Held:
            return false;
        case platform::LockFileOutcome::AbandonedNotRemoved:
            throw Exception("Failed to delete " + lockFileName_);
        case platform::LockFileOutcome::NotCreated:
            break;
    }
    throw Exception("Failed Create " + lockFileName_);
}
