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

const char kLockSection[] = "MAIN";
// More package checks at once than this only queue for the disk.
constexpr int64_t kMaxPackageCheckThreads = 16;

// A parameter counts as given when it is present and not blank.
bool Given(const std::string& value) {
    return value != "*" && !TrimBlanks(value).empty();
}
// A flag is set by a bare switch or the value "1".
bool FlagSet(const std::string& value) {
    return value.empty() || value == "1";
}

std::string FileStem(const std::string& fileName) {
    return ChangeFileExt(ExtractFileName(fileName), "");
}

}  // namespace

TdmUpdate::TdmUpdate(std::string exePath, TUpdateHost& host)
    : CDConfMemo(host.Memo(TMemoName::CDConf)),
      DownloadMemo(host.Memo(TMemoName::Download)),
      InstallMemo(host.Memo(TMemoName::Install)),
      ProgressPanel(host.ProgressPanel()),
      StatusLabel(host.StatusLabel()),
      exePath_(std::move(exePath)),
      host_(host) {
    for (const char* library : {"CorD2006.bpl", "ACE32.DLL"}) SharedLibraries.Add(library);
    for (const char* program : {"qlUpdt.exe", "qlUpdate.exe", "CSDispatcher.exe", "vkRepSrv.exe"})
        OwnExecutables.Add(program);
}

TdmUpdate::~TdmUpdate() {
    // Packages committed outside an installation step (or one left by an exception) are
    // settled while the lock is held.
    if (journal_) journal_->Settle();
    FileTransfer.reset();
    ProductIni.reset();
    ConfigIni.reset();
    // Only the lock this run holds goes, and while it still holds it.
    platform::ReleaseLockFile(std::move(LockHandle));
    if (DeleteTempDirOnFree && runTempDir_) runTempDir_->Remove();
}

std::string TdmUpdate::ExeStem() const {
    return FileStem(exePath_);
}

void TdmUpdate::Setup() {
    LogDebug("TdmUpdate.Setup - Enter");
    CallingProg = "CorQuillet.exe";
    VersionExeName = CallingProg;
    AppName = "Corvanta Quillet";
    IniFileName = "CorQuillet.ini";
    bool secondPassword = false;

    const std::string verChangeFile = GetParam("VERCHANGE_FILE");
    if (Given(verChangeFile)) {
        VersionExeName = ChangeFileExt(ExtractFileName(verChangeFile), ".exe");
        const bool mainProduct = SameText(VersionExeName, "VESKMAIN.EXE");
        secondPassword = !mainProduct;
        const std::string defaultName = mainProduct ? "VESK.exe" : VersionExeName;
        const std::string callingProg = GetParam("CALLINGPROG");
        const std::string appName = GetParam("APPNAME");
        const std::string iniFile = GetParam("INIFILE");
        CallingProg = Given(callingProg) ? callingProg : defaultName;
        AppName = FileStem(Given(appName) ? appName : defaultName);
        IniFileName = ChangeFileExt(Given(iniFile) ? iniFile : defaultName, ".ini");
        CodeSiteLog().SendValue("CALLINGPROG", CallingProg);
    }
    Password = ProductSetting("Passwords",
                              secondPassword ? "SecondDefaultPassword" : "FirstDefaultPassword");

    const std::string password = GetParam("PASSWORD");
    if (password != "*" && !password.empty()) Password = password;
    const std::string updateDir = GetParam("UPDT_DIR");
    ProgramDir = Given(updateDir) ? AddBackslash(updateDir) : ExtractFilePath(exePath_);
    if (ExtractFilePath(IniFileName).empty()) IniFileName = ProgramDir + IniFileName;

    const std::string upin = GetParam("UPIN");
    if (Given(upin)) UPINs = upin;
    Auto = FlagSet(GetParam("A"));
    NoReturnToCaller = !host_.Ask(TUpdateQuestion::ReturnToCaller, "") ||
                       (GetParam("PARAMS") == "*" && GetParam("CallingProg") == "*");
    const std::string dataDir = GetParam("D");
    if (dataDir != "*") DataDir = dataDir;
    const std::string veskData = GetParam("VESKData");
    if (DataDir.empty() && veskData != "*") DataDir = veskData;
    NetworkUpdate = FlagSet(GetParam("NetworkUpdate"));
    JustGetSiteInfo = FlagSet(GetParam("JustGetSiteInfo"));
    JustInstallPUPs = FlagSet(GetParam("JustInstallPUPs"));

    CodeSiteLog().SendValue("SW Updates INI", IniFileName);
    ProductIni = std::make_unique<TCorIniFile>(IniFileName);

    if (!ProductIni->ValueExists(kSoftwareUpdates, "NetworkUpdateDirUNC") &&
        ProductIni->ValueExists(kSoftwareUpdates, "NetworkUpdateDir")) {
        const std::string dir = ProductIni->ReadString(kSoftwareUpdates, "NetworkUpdateDir", "");
        ProductIni->WriteString(
            kSoftwareUpdates, "NetworkUpdateDirUNC",
            TrimBlanks(dir).empty() ? dir : ExpandUNCFileName(AddBackslash(dir)));
    }
    NetworkUpdateDir = ConfiguredNetworkUpdateDir();

    TryOtherSites = ProductIni->ReadBool(kSoftwareUpdates, "TryOtherSites", false);
    SigningKeys = ProductSettingValues("Signing");
    UnpackedKeepMaxBytes =
        uint64_t(ProductLimit("UnpackedKeepMaxBytes", std::numeric_limits<int64_t>::max()));
    NetworkReadersWaitSeconds =
        int32_t(std::min<int64_t>(ProductLimit("NetworkReadersWaitSeconds", 10), 3600));
    PackageCheckThreads = int32_t(std::min<int64_t>(
        ProductLimit("PackageCheckThreads", std::max(1u, std::thread::hardware_concurrency())),
        kMaxPackageCheckThreads));

    FileTransfer = std::make_unique<uFileTransfer::TCorFileTransfer>();
    FileTransfer->SetProgressPanel(ProgressPanel);
    ReleaseInfo.VersionExeName = VersionExeName;
    LogDebug("TdmUpdate.Setup - Exit");
}

std::string TdmUpdate::ConfiguredNetworkUpdateDir() {
    std::string dir = ProductIni->ReadString(kSoftwareUpdates, "NetworkUpdateDir", "");
    if (!DirectoryExists(dir)) {
        // The value another computer recorded; a UNC form is no path here until it is mapped.
        dir = ProductIni->ReadString(kSoftwareUpdates, "NetworkUpdateDirUNC", "");
        dir = platform::LocalPathOfUNC(dir).value_or(dir);
    }
    return TrimBlanks(dir).empty() ? std::string() : AddBackslash(dir);
}

bool TdmUpdate::OnActivate() {
    LogDebug("TdmUpdate.OnActivate - Enter");
    if (Sites.Count() == 0) {
        ShowMsg("No sites are defined. Contact Corvanta support.");
        return false;
    }
    if (IsCorvantaMode() && ContainsText("REL1", UpperCase(ProgramDir), true)) {
        ShowMsg("(Corvanta) Do not run Software Updates in the folder X:\\REL1???");
        return false;
    }
    runTempDir_ = std::make_unique<TRunTempDir>(ExeStem());
    sTempDir = runTempDir_->Path();
    FileTransfer->SetRunFolder(sTempDir);
    UpdateDir = AddBackslash(ProgramDir + "updates");
    TryForceDirectories(UpdateDir);

    if (NetworkUpdate) {
        const std::string requested = "Network Update requested by " + AppName + ", but ";
        std::string problem;
        if (NetworkUpdateDir.empty())
            problem = requested + "Local Network Update directory not set. Contact system support.";
        else if (!DirectoryExists(NetworkUpdateDir))
            problem = requested + "Local Network Update directory '" + NetworkUpdateDir +
                      "' does not exist. Contact system support.";
        else if (!FileExists(NetworkUpdateDir + kReleaseZip) &&
                 !FileExists(NetworkUpdateDir + kReleaseIni))
            problem = requested + "update.zip not found in Local Network Update directory '" +
                      NetworkUpdateDir + "' Contact system support.";
        if (!problem.empty()) {
            ShowMsg(problem);
            return false;
        }
    }

    try {
        const std::string routine = " [TdmUpdate.OnActivate]";
        if (!DirectoryExists(sTempDir))
            throw EAssertionFailed("Temp dir '" + sTempDir + "' could not be created" + routine);
        if (!CanWriteToDir(sTempDir, false))
            throw EAssertionFailed("Cannot write files to Temp dir '" + sTempDir + "'" + routine);
        if (!CanWriteToDir(sTempDir, true))
            throw EAssertionFailed("Cannot write files with long filenames to Temp dir '" +
                                   sTempDir + "'" + routine);
        if (!DirectoryExists(UpdateDir))
            throw EAssertionFailed("Update dir '" + UpdateDir + "' could not be created" + routine);
        if (!CanWriteToDir(UpdateDir, false))
            throw EAssertionFailed("Cannot write files to Update dir '" + UpdateDir + "'" +
                                   routine);
    } catch (const EAssertionFailed& e) {
        ShowMsg(e.Message());
        return false;
    }

    if (LockSoftwareUpdates()) {
        RecoverInterruptedInstallation();
        SelectSiteProtocol();
        DeleteTempDirOnFree = true;
        return true;
    }
    if (FileExists(LockFileName)) {
        TCorIniFile lock(LockFileName);
        std::string text = "Another user is running Software Updates, please try later\r\r";
        text += "Application: " + exePath_ + "\r";
        text += "Time: " + lock.ReadString(kLockSection, "DateTime", "{unknown time}") + "\r";
        text += "User: " + lock.ReadString(kLockSection, "User", "{unknown user}") + "\r";
        const std::string machine = lock.ReadString(kLockSection, "Machine", "");
        if (!TrimBlanks(machine).empty()) text += "Machine: " + machine + "\r";
        ShowMsg(text);
    } else {
        ShowMsg("Failed to Lock Software Updates, lock file not found: " + LockFileName);
    }
    return false;
}

bool TdmUpdate::LockSoftwareUpdates() {
    LockFileName = ProgramDir + ChangeFileExt(ExtractFileName(exePath_), ".lck");
    platform::ReleaseLockFile(std::move(LockHandle));
    const std::string content =
        platform::ProfileSectionText(kLockSection, {{"Application", ChangeFileExt(exePath_, "")},
                                                    {"User", platform::LoginUserName()},
                                                    {"Machine", platform::ComputerName()},
                                                    {"DateTime", DateTimeToStr(Now())}});
    platform::LockFileTaking taking =
        platform::TakeLockFile(LockFileName, content, platform::kAccessWrite, platform::kDenyWrite);
    switch (taking.outcome) {
        case platform::LockFileOutcome::Taken:
            LockHandle = std::move(taking.file);
            return true;
        case platform::LockFileOutcome::Held:
            return false;
        case platform::LockFileOutcome::AbandonedNotRemoved:
            throw Exception("Failed to delete " + LockFileName);
        case platform::LockFileOutcome::NotCreated:
            break;
    }
    throw Exception("Failed Create " + LockFileName);
}

std::string TdmUpdate::GetBetaUPIN() {
    std::string betaUPIN =
        ProductIni ? ProductIni->ReadString(kSoftwareUpdates, "BetaUPIN", "") : std::string();
    if (betaUPIN.empty() && !IsCorvantaMode()) betaUPIN = UPINs;
    return betaUPIN;
}

void TdmUpdate::ShowMsg(const std::string& text, TMsgDlgType type) {
    host_.ShowMessage(text, type);
    if (type == TMsgDlgType::mtError)
        CodeSiteLog().SendError(text);
    else
        CodeSiteLog().Send(text);
}

void TdmUpdate::AddMsg(TMemoLines* memo, const std::string& text) {
    if (memo) memo->Add(text);
    CodeSiteLog().Send(text);
}

void TdmUpdate::AddError(TMemoLines* memo, const std::string& text) {
    ErrorList.Add(text);
    AddMsg(memo, text);
}

void TdmUpdate::AppendMsg(TMemoLines* memo, const std::string& text) {
    if (memo) memo->CompleteLast(text);
    CodeSiteLog().Send(text);
}

void TdmUpdate::AppendError(TMemoLines* memo, const std::string& text) {
    AppendMsg(memo, text);
    if (memo && !memo->Lines().empty() && ErrorList.Count() > 0)
        ErrorList.Add(memo->Lines().back());
}

bool TdmUpdate::ForceDeleteFile(const std::string& fileName) {
    if (platform::DeleteFile(fileName)) return true;
    if (!IsFileReadOnly(fileName)) return false;
    SetFileReadOnly(fileName, false);
    return platform::DeleteFile(fileName);
}

void TdmUpdate::OpenAsHtml(const std::string& fileName) {
    const std::string htmlFile = ChangeFileExt(fileName, ".htm");
    if (FileExists(htmlFile)) ForceDeleteFile(htmlFile);
    if (FileExists(htmlFile)) throw Exception("Failed to Delete " + htmlFile);
    CopyFileBIN(fileName, htmlFile, true);
    CodeSiteLog().SendValue("Open as web page", htmlFile);
    LaunchBrowser("file://" + htmlFile);
}

void TdmUpdate::ForEachSelectedChunk(const TChunkVisit& visit,
                                     const std::function<void(const TRelData&)>& passing) {
    const int selectedCount = ReleaseInfo.CountSelected();
    int j = 0;
    for (int i = 0; i < ReleaseInfo.Count() && !Cancelled; ++i) {
        TRelData& chunk = *ReleaseInfo.chunkRelData(i);
        if (passing) passing(chunk);
        if (!chunk.Selected) continue;
        visit(chunk, ++j, selectedCount);
        host_.ProcessMessages();
    }
}

void TdmUpdate::OfferToOpenAsWebPage(const std::string& subject, const std::string& path) {
    if (host_.Ask(TUpdateQuestion::OpenNotAZipFile,
                  subject + " is not a PK zip file.\rThis could be a HTML response from a Proxy " +
                      "server.\rDo you want to open this file?"))
        OpenAsHtml(path);
}

void TdmUpdate::SendTransferStatus(TUpdateStatusKind kind) {
    std::string text = FileTransfer->GetStatusText();
    if (FileTransfer->GetStatus() != uTransferProtocol::ftsDisconnected)
        text += " " + FileTransfer->GetTransferRateText();
    host_.Status(kind, text);
}

void TdmUpdate::TransferStatusCheck(TObject*) {
    SendTransferStatus(uskReleaseCheck);
}

void TdmUpdate::TransferStatusDownload(TObject*) {
    SendTransferStatus(uskDownload);
}
