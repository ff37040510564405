#include "dUpdateNetwork.h"

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "FileSystem.h"
#include "IniFiles.h"
#include "PrivateProfile.h"
#include "ShareMode.h"
#include "TryFinally.h"
#include "UOSInfo.h"
#include "cBackupNoDB.h"
#include "cZip.h"
#include "dUpdateCheck.h"
#include "dUpdateDownload.h"
#include "dUpdateFiles.h"
#include "dUpdateMethodLog.h"
#include "dUpdateNames.h"
#include "dUpdateNetworkCopies.h"
#include "dUpdatePaths.h"
#include "dUpdateSelect.h"
#include "dUpdateSignature.h"
#include "oInstallJournal.h"
#include "uDebug.h"
#include "uFileLib.h"
#include "uParamLib.h"
#include "uProductSettings.h"
#include "uStrLib.h"

namespace {

namespace fs = std::filesystem;

const char kSiteLock[] = "sitelock.ini";
const char kNoUpdatesMarker[] = "NoVESKNetworkUpdatesHere.ini";
const char kCopyFailed[] = "Errors occurred copying the PUP files, please contact system support.";

// The hidden file a copy into the folder is written to before it takes its name.
const char kPartSuffix[] = ".qlcopy";
// The file whose sharing claims tell a copier whether readers still use the folder.
const char kReadersFile[] = ".qlreaders";

// The folder's file already holds source's bytes, and everybody who may read the folder may read
// it.
bool AlreadyShared(const std::string& source, const std::string& target) {
    const std::optional<TFileContent> held = ContentOf(target);
    return held && held == ContentOf(source) && platform::ReadableByFolderReaders(target);
}

// A release's [header] Created, as its "update.ini" writes it and as a date (0 when absent).
struct TReleaseCreated {
    std::string text;
    TDateTime date = 0;
};
// That of the release zip, whose "update.ini" is unpacked as iniCopy; nothing when the zip holds
// no release information that can be read.
std::optional<TReleaseCreated> CreatedOf(const std::string& zip, const std::string& iniCopy) {
    if (!FileExists(zip)) return std::nullopt;
    try {
        ExtractReleaseIni(zip, iniCopy, ArchivePassword());
    } catch (const Exception& e) {
        CodeSiteLog().SendWarning("No release information can be read from " + zip + ": " +
                                  e.Message());
        return std::nullopt;
    }
    TIniFile ini(iniCopy);
    return TReleaseCreated{ini.ReadString("header", "Created", ""),
                           ini.ReadDateTime("header", "Created", 0)};
}

// The signed release of the folder, when its signature verifies as a reader checks it, whatever
// serial this installation accepted before; nothing otherwise.
std::optional<TReleaseManifest> SignedReleaseIn(const TReleaseSigning& signing,
                                                const std::string& folder) {
    if (!FileExists(folder + kReleaseSig)) return std::nullopt;
    try {
        return signing.CheckReleaseSignature(folder + kReleaseSig, folder + kReleaseZip, 0);
    } catch (const ESignatureError& e) {
        CodeSiteLog().Send("The network update directory holds no sound signed release: " +
                           e.Message());
        return std::nullopt;
    }
}

// The release folders on the maker's own file servers ("//server/.../CorvDev/Rel1...") are
// filled by its build, never by an installation.
bool IsMakersReleaseFolder(const std::string& uncPath) {
    if (uncPath.find("//") == std::string::npos || !ContainsText("/CorvDev/Rel1", uncPath))
        return false;
    for (const char* key : {"InternalFileServer1", "InternalFileServer2"}) {
        const std::string server = ProductSetting("FileServers", key);
        if (!server.empty() && ContainsText(server, uncPath)) return true;
    }
    return false;
}

}  // namespace

TNetworkFolder::TNetworkFolder(TUserChannel& user, const TRunParameters& params, TRunState& state,
                               const TWizardChoices& choices, TReleaseInfo& release,
                               TCorIniFile& productIni, TReleaseSigning& signing,
                               TNetworkCopies& networkCopies, TPackageDownload& download,
                               TUpdateSelection& selection)
    : user_(user),
      params_(params),
      state_(state),
      choices_(choices),
      release_(release),
      productIni_(productIni),
      signing_(signing),
      networkCopies_(networkCopies),
      download_(download),
      selection_(selection) {}

TNetworkFolder::~TNetworkFolder() = default;

bool TNetworkFolder::CopyWhole(const std::string& source, const std::string& target) {
    const std::string part = ExtractFilePath(target) + "." + ExtractFileName(target) + kPartSuffix;
    std::error_code ec;
    // A part written over in place would keep its own permissions.
    fs::remove(part, ec);
    // What is shared is for every reader of the folder, whatever this run's own files allow.
    if (!CopyFileBIN(source, part, false, platform::CopyPermissions::ForFolderReaders))
        return false;
    if (platform::ReplaceDurably(part, target)) return true;
    user_.ShowMsg(
        "Unable to put \"" + target + "\" in place: " + platform::LastErrorText() + " [CopyWhole]",
        TMsgDlgType::mtError);
    fs::remove(part, ec);
    return false;
}

void TNetworkFolder::DefaultNetworkUpdateDir() {
    if (productIni_.ValueExists(kSoftwareUpdates, "NetworkUpdateDir") || IsCorvantaMode() ||
        !state_.NetworkUpdateDir.empty())
        return;
    const std::string dataDir = GetParam("D");
    if (dataDir == "*" || dataDir.empty()) return;
    const std::string candidate = AddBackslash(dataDir) + "netupdt";
    if (!ForceDirectoryChecked(candidate)) return;
    ChooseNetworkUpdateDir(AddBackslash(candidate), true);
}

void TNetworkFolder::ChooseNetworkUpdateDir(const std::string& dir, bool saveAsDefault) {
    state_.NetworkUpdateDir = dir;
    if (!saveAsDefault) return;
    productIni_.WriteString(kSoftwareUpdates, "NetworkUpdateDir", dir);
    // Other computers reach the folder by its UNC form; this run works in it by its own path.
    productIni_.WriteString(kSoftwareUpdates, "NetworkUpdateDirUNC", ExpandUNCFileName(dir));
}

bool TNetworkFolder::GoDownCheckLAN() {
    TStepLog log("TdmUpdate.GoDownCheckLAN");
    DefaultNetworkUpdateDir();
    const std::string releaseIni = state_.NetworkUpdateDir + kReleaseIni;
    const std::string releaseZip = state_.NetworkUpdateDir + kReleaseZip;
    state_.InstallFromEXEsMode =
        !state_.NetworkUpdateDir.empty() && FileExists(releaseIni) &&
        (!FileExists(releaseZip) || GetFileDateTime(releaseZip) < GetFileDateTime(releaseIni));
    if (!choices_.NetworkUpdate) return true;
    if (state_.NetworkUpdateDir.empty())
        throw Exception(
            "Local Network Updates Directory not specified\rUse Main->Local Network Settings");

    // Joined before the copier's lock is looked at, so that a copier that comes later leaves
    // this run's release whole.
    if (!JoinNetworkReaders()) {
        user_.ShowMsg(
            "Unable to check for updates at the moment because \ranother user is updating "
            "the Local Network\rPlease try later");
        return false;
    }
    const std::string lockFile = state_.NetworkUpdateDir + kSiteLock;
    switch (platform::RemoveAbandonedLockFile(lockFile)) {
        case platform::AbandonedLockFile::Removed:
            break;
        case platform::AbandonedLockFile::Held:
            user_.ShowMsg(
                "Unable to check for updates at the moment because \ranother user is updating "
                "the Local Network\rPlease try later");
            return false;
        case platform::AbandonedLockFile::NotRemoved:
            user_.ShowMsg("Failed to delete lock file from local network directory\r" + lockFile);
            return false;
    }
    if (!FileExists(releaseZip) && !FileExists(releaseIni))
        throw Exception("Failed to find latest release information in " + state_.NetworkUpdateDir);
    // Plain files carry no archive for a signature to vouch for.
    if (!params_.SigningKeys.empty() && state_.InstallFromEXEsMode)
        throw Exception("Release information not signed: plain files in " +
                        state_.NetworkUpdateDir);
    try {
        LoadNetworkRelease();
    } catch (const EReleaseInfoInvalid& e) {
        // The user knows the release information by the folder's path.
        throw EReleaseInfoInvalid(
            ReplaceText(e.Message(), networkCopies_.NetworkCopyPath(""), state_.NetworkUpdateDir));
    }
    signing_.AcceptSignedRelease();
    return true;
}

std::unique_ptr<platform::SharedFile> TNetworkFolder::ClaimNetworkReadersFile(unsigned access,
                                                                              unsigned deny,
                                                                              int& error) {
    const std::string path = state_.NetworkUpdateDir + kReadersFile;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(params_.NetworkReadersWaitSeconds);
    for (;;) {
        error = 0;
        auto claim =
            platform::OpenShared(path, access, deny, platform::ShareCreate::OpenAlways, &error);
        if (claim) {
            // Every user of the folder takes part; the file holds nothing.
            platform::AllowEveryoneToClaim(path);
            return claim;
        }
        if (error != EBUSY || std::chrono::steady_clock::now() > deadline) return nullptr;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        user_.ProcessMessages();
    }
}

bool TNetworkFolder::JoinNetworkReaders() {
    networkReaders_.reset();
    int error = 0;
    networkReaders_ = ClaimNetworkReadersFile(platform::kAccessRead, platform::kDenyWrite, error);
    if (networkReaders_ || error == EBUSY) return networkReaders_ != nullptr;
    // A folder where this user may not make or open the file gets no protection from it.
    CodeSiteLog().SendWarning("Cannot take part with the readers of " + state_.NetworkUpdateDir +
                              " through " + state_.NetworkUpdateDir + kReadersFile + ": " +
                              std::strerror(error));
    return true;
}

void TNetworkFolder::PruneNetworkUpdateDir(const std::vector<const TRelData*>& held) {
    int error = 0;
    // Held while the packages go, so that no reader starts meanwhile.
    const auto alone = ClaimNetworkReadersFile(platform::kAccessWrite, platform::kDenyAll, error);
    if (!alone) {
        CodeSiteLog().Send("Readers may still use " + state_.NetworkUpdateDir +
                           ": the packages of earlier releases stay for the next copy to remove");
        return;
    }
    std::vector<std::string> prefixes;
    std::set<std::string> current;
    for (const TRelData* chunk : held) {
        prefixes.push_back(chunk->PupPrefix());
        current.insert(UpperCase(chunk->PupFileName()));
    }
    for (const std::string& name : PackageFilesIn(state_.NetworkUpdateDir, prefixes, false))
        if (!current.count(UpperCase(name))) ForceDeleteFile(state_.NetworkUpdateDir + name);
}

void TNetworkFolder::LoadNetworkRelease() {
    const auto copy = [this](const std::string& fileName, int64_t maxBytes) {
        if (const std::string error = networkCopies_.CopyFromNetworkUpdateDir(fileName, maxBytes);
            !error.empty())
            throw Exception(error);
        return networkCopies_.NetworkCopyPath(fileName);
    };
    // Release information that describes nothing usable fails the check, whatever its source.
    if (state_.InstallFromEXEsMode) {
        const std::string releaseIni = copy(kReleaseIni, ReleaseIniMaxBytes());
        CheckReleaseInformation(releaseIni);
        release_.LoadFromINI(releaseIni, params_.UPINs);
        return;
    }
    const std::string releaseZip = copy(kReleaseZip, TReleaseCheck::ReleaseFileMaxBytes());
    if (!params_.SigningKeys.empty()) {
        // Without a signature in the folder there is no copy either, which the verification
        // names.
        if (FileExists(state_.NetworkUpdateDir + kReleaseSig))
            copy(kReleaseSig, TReleaseCheck::ReleaseFileMaxBytes());
        else
            ForceDeleteFile(networkCopies_.NetworkCopyPath(kReleaseSig));
        signing_.VerifySignedRelease(networkCopies_.NetworkCopyPath(kReleaseSig), releaseZip);
    }
    release_.LoadFromZip(releaseZip, params_.UPINs);
    CheckReleaseInformation(AddBackslash(params_.sTempDir) + kReleaseIni);
}

std::optional<std::string> TNetworkFolder::CopyPUPsSkipReason() {
    if (state_.InstallFromEXEsMode) return "Installing from EXEs, skipping copy PUPs";
    if (choices_.NetworkUpdate) return "Network Update, skipping copy PUPs";
    if (state_.NetworkUpdateDir.empty()) {
        user_.AddMsg(user_.InstallMemo, "Network update directory not set, skipping copy PUPs");
        return "";
    }
    if (!DirectoryExists(state_.NetworkUpdateDir)) {
        user_.AddMsg(
            user_.InstallMemo,
            "Warning! Network update directory does not exist: " + state_.NetworkUpdateDir + "\r" +
                "PUPs will not be copied. To correct the setting edit Local "
                "Network Settings from the main menu.");
        return "";
    }
    if (IsMakersReleaseFolder(ExpandUNCFileName(state_.NetworkUpdateDir)))
        return "(Corvanta) Do not copy PUPs into X:\\Rel1...\r" + state_.NetworkUpdateDir;
    if (FileExists(state_.NetworkUpdateDir + kNoUpdatesMarker))
        return "(Corvanta) Do not copy PUPs into a folder with \"" + std::string(kNoUpdatesMarker) +
               "\"\r" + state_.NetworkUpdateDir;
    if (!choices_.ZipFileName.empty())
        return "Extracting single PUP file: " + choices_.ZipFileName + "\r" + "Skipping copy PUPs";
    return std::nullopt;
}

bool TNetworkFolder::GoCopyPUPs() {
    TStepLog log("TdmUpdate.GoCopyPUPs");
    selection_.CheckDatabaseUpgrade();
    DefaultNetworkUpdateDir();
    if (const std::optional<std::string> reason = CopyPUPsSkipReason()) {
        if (!reason->empty()) CodeSiteLog().Send(*reason);
        return true;
    }
    std::unique_ptr<platform::SharedFile> lock = LockNetworkUpdateDir();
    // Readers stay out until the lock file is gone, also when a step below raises.
    return TryFinally(
        [&] {
            if (lock) return ReportSharing(CopySelectedPUPs());
            user_.AddMsg(user_.InstallMemo, "Skipping copy PUPs");
            return ReportSharing(false);
        },
        [&] { platform::ReleaseLockFile(std::move(lock)); });
}

std::unique_ptr<platform::SharedFile> TNetworkFolder::LockNetworkUpdateDir() {
    platform::LockFileTaking taking = platform::TakeLockFile(
        state_.NetworkUpdateDir + kSiteLock,
        platform::ProfileSectionText("main",
                                     {{"reason", "being updated from " + GetComputerNameStr()}}),
        platform::kAccessRead, platform::kDenyWrite);
    if (taking.outcome == platform::LockFileOutcome::Held ||
        taking.outcome == platform::LockFileOutcome::AbandonedNotRemoved)
        user_.AddMsg(user_.InstallMemo, "Failed to delete network update directory lock file in: " +
                                            state_.NetworkUpdateDir);
    else if (taking.outcome == platform::LockFileOutcome::NotCreated)
        user_.AddMsg(user_.InstallMemo,
                     "Failed to lock network update directory: " + state_.NetworkUpdateDir);
    return std::move(taking.file);
}

bool TNetworkFolder::CopySelectedPUPs() {
    user_.AddMsg(user_.InstallMemo, "Copying PUPs to: " + state_.NetworkUpdateDir);
    // Parts left by a copier that was killed; only the lock holder writes parts.
    DeleteFiles(state_.NetworkUpdateDir, std::string(".*") + kPartSuffix, false, true);
    // A copier behind a stale site would roll every reader back; the folder is sound as it is.
    if (const std::optional<std::string> newer = NewerReleaseInNetworkDir()) {
        user_.AddMsg(user_.InstallMemo, *newer);
        return true;
    }
    bool ok = true, inUse = false;
    int copied = 0;
    std::vector<const TRelData*> held;  // the chunks whose package the folder holds now
    std::vector<std::string> copiedPrefixes;
    ForEachSelectedChunk(release_, choices_, user_, [&](TRelData& chunk, int j, int selectedCount) {
        if (!chunk.Downloaded) {
            user_.AddMsg(user_.InstallMemo, CountedLine("Skipping", j, selectedCount, chunk.Name));
            // Signed release information is published as signed, never rewritten.
            if (!state_.SignedRelease)
                FixNetworkInfo(chunk.Name, state_.NetworkUpdateDir + kReleaseZip,
                               AddBackslash(params_.sTempDir) + kReleaseZip);
            return;
        }
        switch (CopyPUP(chunk, j, selectedCount)) {
            case TCopyOutcome::Copied:
                ++copied;
                held.push_back(&chunk);
                copiedPrefixes.push_back(chunk.PupPrefix());
                break;
            case TCopyOutcome::Found:
                held.push_back(&chunk);
                break;
            case TCopyOutcome::InUse:
                inUse = true;
                break;
            case TCopyOutcome::Failed:
                ok = false;
                break;
        }
    });
    // A package copied lives in the network update directory only.
    if (params_.JustInstallPUPs)
        for (const std::string& name : PackageFilesIn(params_.UpdateDir, copiedPrefixes, false))
            ForceDeleteFile(params_.UpdateDir + name);
    user_.AddMsg(user_.InstallMemo,
                 copied == 0 ? std::string("No PUPs installed")
                             : IntToStr(copied) + " PUPs installed to: " + state_.NetworkUpdateDir);
    if (!ok || choices_.Cancelled) return ok;
    // Release information that named a package the folder does not hold whole would fail every
    // reader; the folder's own still names packages it holds.
    if (inUse) {
        CodeSiteLog().SendWarning("The release information of " + state_.NetworkUpdateDir +
                                  " stays as it is while a package it would name is in use");
        return true;
    }
    if (!PublishReleaseInformation()) return false;
    // Older packages go only once no release information there names them, and no reader can
    // still be using them.
    PruneNetworkUpdateDir(held);
    return true;
}

std::optional<std::string> TNetworkFolder::NewerReleaseInNetworkDir() {
    std::string folders, runs;
    if (state_.SignedRelease) {
        const std::optional<TReleaseManifest> folder =
            SignedReleaseIn(signing_, state_.NetworkUpdateDir);
        if (!folder || folder->Serial <= state_.SignedRelease->Serial) return std::nullopt;
        folders = "serial " + IntToStr(folder->Serial) + ", created " + folder->Created;
        runs = "serial " + IntToStr(state_.SignedRelease->Serial) + ", created " +
               state_.SignedRelease->Created;
    } else {
        const std::string scratch = AddBackslash(params_.sTempDir) + "NetUpdtRelease/";
        const std::optional<TReleaseCreated> folder =
            CreatedOf(state_.NetworkUpdateDir + kReleaseZip, scratch + "folder.ini");
        const std::optional<TReleaseCreated> run =
            CreatedOf(AddBackslash(params_.sTempDir) + kReleaseZip, scratch + "run.ini");
        if (!folder || !run || run->date == 0 || folder->date <= run->date) return std::nullopt;
        folders = "created " + folder->text;
        runs = "created " + run->text;
    }
    return "The network update directory holds a newer release (" + folders +
           ") than the one this run fetched (" + runs +
           "), so nothing is copied into it: " + state_.NetworkUpdateDir;
}

bool TNetworkFolder::PublishReleaseInformation() {
    // The signature goes just before the release information it vouches for. Each replaces the
    // folder's copy unless that is the same already, so that what a killed copier left is made
    // good by the next one.
    std::vector<std::string> names;
    if (state_.SignedRelease) names.push_back(kReleaseSig);
    names.push_back(kReleaseZip);
    for (const std::string& name : names) {
        const std::string source = AddBackslash(params_.sTempDir) + name;
        if (AlreadyShared(source, state_.NetworkUpdateDir + name)) continue;
        if (!CopyWhole(source, state_.NetworkUpdateDir + name)) return false;
        CodeSiteLog().Send("Published " + name + " to: " + state_.NetworkUpdateDir);
    }
    return true;
}

bool TNetworkFolder::ReportSharing(bool copiedAll) {
    const bool result = copiedAll && !choices_.Cancelled;
    if (choices_.Cancelled) {
        user_.AddMsg(user_.InstallMemo, "Action cancelled by user.");
    } else if (!result) {
        user_.AddMsg(user_.InstallMemo, kCopyFailed);
        user_.ShowMsg(kCopyFailed, TMsgDlgType::mtError);
    }
    return result;
}

TNetworkFolder::TCopyOutcome TNetworkFolder::CopyPUP(TRelData& chunk, int j, int selectedCount) {
    const std::string pupFileName = chunk.PupFileName();
    if (const auto refusal = PackageNameRefusal(pupFileName)) {
        user_.AddError(user_.InstallMemo, *refusal);
        return TCopyOutcome::Failed;
    }
    const std::string target = state_.NetworkUpdateDir + pupFileName;
    // The folder's copy is kept only when every reader may read it and it would pass their
    // checks; otherwise ours replaces it.
    if (FileExists(target) && GetFileSize64(target) == chunk.Bytes) {
        if (!download_.PassesPackageChecks(target)) {
            CodeSiteLog().SendWarning("The folder's copy failed its checks: " + target);
        } else if (!platform::ReadableByFolderReaders(target)) {
            CodeSiteLog().SendWarning("The folder's copy is not readable by all its readers: " +
                                      target);
        } else {
            user_.AddMsg(user_.InstallMemo, CountedLine("Found", j, selectedCount, chunk.Name));
            return TCopyOutcome::Found;
        }
    }
    const std::string source = params_.UpdateDir + pupFileName;
    // What stands in the update folder now is the user's own file or is not read.
    if (!ClearForeignEntry(source)) {
        user_.AddMsg(user_.InstallMemo,
                     "Failed to find PUP for " + chunk.Name + " (" + pupFileName + ")");
        return TCopyOutcome::Failed;
    }
    if (const std::string mismatch = signing_.SignedPackageMismatch(source); !mismatch.empty()) {
        user_.AddError(user_.InstallMemo, mismatch);
        return TCopyOutcome::Failed;
    }
    user_.AddMsg(user_.InstallMemo, CountedLine("Copying", j, selectedCount, chunk.Name));
    if (FileExists(target) && !CanOpenExclusive(target, false)) {
        user_.AddMsg(user_.InstallMemo, "Failed to get exclusive access to " + target);
        return TCopyOutcome::InUse;
    }
    // Earlier versions stay beside it for the readers of the release still in place.
    if (!CopyWhole(source, target)) return TCopyOutcome::Failed;
    return TCopyOutcome::Copied;
}

void TNetworkFolder::FixNetworkInfo(const std::string& chunkName, const std::string& sourceZip,
                                    const std::string& destZip) {
    const std::string folder = AddBackslash(params_.sTempDir) + "NetUpdtInfoFix/";
    TryForceDirectories(folder);
    // A folder without release information holds no package of the chunk to describe.
    if (!FileExists(sourceZip)) {
        LogDebug("[FixNetworkInfo] No release information in the network folder: " + sourceZip);
        return;
    }
    const std::string sourceIni = folder + ChangeFileExt(kReleaseIni, "Src.ini");
    ExtractReleaseIni(sourceZip, sourceIni, ArchivePassword());
    ExtractReleaseIni(destZip, folder, ArchivePassword());
    TIniFile source(sourceIni), dest(folder + kReleaseIni);
    TStringList keys;
    source.ReadSection(chunkName, keys);
    for (int i = 0; i < keys.Count(); ++i)
        dest.WriteString(chunkName, keys[i], source.ReadString(chunkName, keys[i], ""));
    ZipSingleFile(destZip, folder + kReleaseIni, ArchivePassword(), false, 4);
}
