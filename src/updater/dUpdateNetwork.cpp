// The local network update directory: its default place, the release check that reads it, and
// the sharing of freshly downloaded packages into it under the lock file "sitelock.ini".
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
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
#include "dUpdate.h"
#include "dUpdateMethodLog.h"
#include "dUpdateNames.h"
#include "dUpdatePaths.h"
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

// The folder of the run's private folder that holds what a LAN update read from the network
// update directory.
const char kNetworkCopyFolder[] = "network/";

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
std::optional<TReleaseManifest> SignedReleaseIn(const TdmUpdate& update,
                                                const std::string& folder) {
    if (!FileExists(folder + kReleaseSig)) return std::nullopt;
    try {
        return update.CheckReleaseSignature(folder + kReleaseSig, folder + kReleaseZip, 0);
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

bool TdmUpdate::CopyWhole(const std::string& source, const std::string& target) {
    const std::string part = ExtractFilePath(target) + "." + ExtractFileName(target) + kPartSuffix;
    std::error_code ec;
    // A part written over in place would keep its own permissions.
    fs::remove(part, ec);
    // What is shared is for every reader of the folder, whatever this run's own files allow.
    if (!CopyFileBIN(source, part, false, platform::CopyPermissions::ForFolderReaders))
        return false;
    if (platform::ReplaceDurably(part, target)) return true;
    ShowMsg(
        "Unable to put \"" + target + "\" in place: " + platform::LastErrorText() + " [CopyWhole]",
        TMsgDlgType::mtError);
    fs::remove(part, ec);
    return false;
}

void TdmUpdate::DefaultNetworkUpdateDir() {
    if (ProductIni->ValueExists(kSoftwareUpdates, "NetworkUpdateDir") || IsCorvantaMode() ||
        !NetworkUpdateDir.empty())
        return;
    const std::string dataDir = GetParam("D");
    if (dataDir == "*" || dataDir.empty()) return;
    const std::string candidate = AddBackslash(dataDir) + "netupdt";
    if (!ForceDirectoryChecked(candidate)) return;
    NetworkUpdateDir = AddBackslash(candidate);
    ProductIni->WriteString(kSoftwareUpdates, "NetworkUpdateDir", NetworkUpdateDir);
    // Other computers reach the folder by its UNC form; this run works in it by its own path.
    ProductIni->WriteString(kSoftwareUpdates, "NetworkUpdateDirUNC",
                            ExpandUNCFileName(NetworkUpdateDir));
}

bool TdmUpdate::GoDownCheckLAN() {
    TStepLog log("TdmUpdate.GoDownCheckLAN");
    DefaultNetworkUpdateDir();
    const std::string releaseIni = NetworkUpdateDir + kReleaseIni;
    const std::string releaseZip = NetworkUpdateDir + kReleaseZip;
    InstallFromEXEsMode =
        !NetworkUpdateDir.empty() && FileExists(releaseIni) &&
        (!FileExists(releaseZip) || GetFileDateTime(releaseZip) < GetFileDateTime(releaseIni));
    if (!NetworkUpdate) return true;
    if (NetworkUpdateDir.empty())
        throw Exception(
            "Local Network Updates Directory not specified\rUse Main->Local Network Settings");

    // Joined before the copier's lock is looked at, so that a copier that comes later leaves
    // this run's release whole.
    if (!JoinNetworkReaders()) {
        ShowMsg(
            "Unable to check for updates at the moment because \ranother user is updating "
            "the Local Network\rPlease try later");
        return false;
    }
    const std::string lockFile = NetworkUpdateDir + kSiteLock;
    switch (platform::RemoveAbandonedLockFile(lockFile)) {
        case platform::AbandonedLockFile::Removed:
            break;
        case platform::AbandonedLockFile::Held:
            ShowMsg(
                "Unable to check for updates at the moment because \ranother user is updating "
                "the Local Network\rPlease try later");
            return false;
        case platform::AbandonedLockFile::NotRemoved:
            ShowMsg("Failed to delete lock file from local network directory\r" + lockFile);
            return false;
    }
    if (!FileExists(releaseZip) && !FileExists(releaseIni))
        throw Exception("Failed to find latest release information in " + NetworkUpdateDir);
    // Plain files carry no archive for a signature to vouch for.
    if (!SigningKeys.empty() && InstallFromEXEsMode)
        throw Exception("Release information not signed: plain files in " + NetworkUpdateDir);
    try {
        LoadNetworkRelease();
    } catch (const EReleaseInfoInvalid& e) {
        // The user knows the release information by the folder's path.
        throw EReleaseInfoInvalid(ReplaceText(e.Message(), NetworkCopyPath(""), NetworkUpdateDir));
    }
    AcceptSignedRelease();
    return true;
}

std::unique_ptr<platform::SharedFile> TdmUpdate::ClaimNetworkReadersFile(unsigned access,
                                                                         unsigned deny,
                                                                         int& error) {
    const std::string path = NetworkUpdateDir + kReadersFile;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(NetworkReadersWaitSeconds);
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
        host_.ProcessMessages();
    }
}

bool TdmUpdate::JoinNetworkReaders() {
    networkReaders_.reset();
    int error = 0;
    networkReaders_ = ClaimNetworkReadersFile(platform::kAccessRead, platform::kDenyWrite, error);
    if (networkReaders_ || error == EBUSY) return networkReaders_ != nullptr;
    // A folder where this user may not make or open the file gets no protection from it.
    CodeSiteLog().SendWarning("Cannot take part with the readers of " + NetworkUpdateDir +
                              " through " + NetworkUpdateDir + kReadersFile + ": " +
                              std::strerror(error));
    return true;
}

void TdmUpdate::PruneNetworkUpdateDir(const std::vector<const TRelData*>& held) {
    int error = 0;
    // Held while the packages go, so that no reader starts meanwhile.
    const auto alone = ClaimNetworkReadersFile(platform::kAccessWrite, platform::kDenyAll, error);
    if (!alone) {
        CodeSiteLog().Send("Readers may still use " + NetworkUpdateDir +
                           ": the packages of earlier releases stay for the next copy to remove");
        return;
    }
    for (const TRelData* chunk : held) RemoveOtherPackageVersions(*chunk);
}

void TdmUpdate::LoadNetworkRelease() {
    const auto copy = [this](const std::string& fileName, int64_t maxBytes) {
        if (const std::string error = CopyFromNetworkUpdateDir(fileName, maxBytes); !error.empty())
            throw Exception(error);
        return NetworkCopyPath(fileName);
    };
    // Release information that describes nothing usable fails the check, whatever its source.
    if (InstallFromEXEsMode) {
        const std::string releaseIni = copy(kReleaseIni, ReleaseIniMaxBytes());
        CheckReleaseInformation(releaseIni);
        ReleaseInfo.LoadFromINI(releaseIni, UPINs);
        return;
    }
    const std::string releaseZip = copy(kReleaseZip, ReleaseFileMaxBytes());
    if (!SigningKeys.empty()) {
        // Without a signature in the folder there is no copy either, which the verification
        // names.
        if (FileExists(NetworkUpdateDir + kReleaseSig))
            copy(kReleaseSig, ReleaseFileMaxBytes());
        else
            ForceDeleteFile(NetworkCopyPath(kReleaseSig));
        VerifySignedRelease(NetworkCopyPath(kReleaseSig), releaseZip);
    }
    ReleaseInfo.LoadFromZip(releaseZip, UPINs);
    CheckReleaseInformation(AddBackslash(sTempDir) + kReleaseIni);
}

std::string TdmUpdate::NetworkCopyPath(const std::string& fileName) const {
    return AddBackslash(sTempDir) + kNetworkCopyFolder + fileName;
}

std::string TdmUpdate::CopyFromNetworkUpdateDir(const std::string& fileName, int64_t maxBytes) {
    const std::string source = NetworkUpdateDir + fileName;
    const std::string copy = NetworkCopyPath(fileName);
    // A copy made earlier in the run (a check the wizard repeats) never stands in for this one,
    // nor does its signature check: the new copy has the folder's size and time whatever its
    // content.
    ForceDeleteFile(copy);
    matchedPackages_.erase(copy);
    if (!TryForceDirectories(ExtractFilePath(copy)))
        return "Failed to create directory '" + ExtractFilePath(copy) + "' for " + source;
    switch (platform::CopyFileBounded(source, copy, maxBytes)) {
        case platform::BoundedCopy::Copied:
            return "";
        case platform::BoundedCopy::Missing:
            return "FILE NOT FOUND ERROR, " + source;
        case platform::BoundedCopy::NotAFile:
            return "FILE TYPE ERROR, " + source + " is not a plain file (a link, folder or device)";
        case platform::BoundedCopy::TooLarge:
            return "FILE SIZE ERROR, " + source + " passed its limit of " + IntToStr(maxBytes) +
                   " bytes";
        case platform::BoundedCopy::Changed:
            return "COPY ERROR, " + source + " changed while it was copied";
        case platform::BoundedCopy::Failed:
            break;
    }
    const int error = errno;
    // A file this user may not read says so, as its check would.
    if (error == EACCES || error == EPERM)
        return source + " cannot be read: " + LowerCase(std::strerror(error));
    return "COPY ERROR, " + source + ": " + std::strerror(error);
}

std::string TdmUpdate::ShownPath(const std::string& path) const {
    return !sTempDir.empty() && ExtractFilePath(path) == NetworkCopyPath("")
               ? NetworkUpdateDir + ExtractFileName(path)
               : path;
}

std::optional<std::string> TdmUpdate::CopyPUPsSkipReason() {
    if (InstallFromEXEsMode) return "Installing from EXEs, skipping copy PUPs";
    if (NetworkUpdate) return "Network Update, skipping copy PUPs";
    if (NetworkUpdateDir.empty()) {
        AddMsg(InstallMemo, "Network update directory not set, skipping copy PUPs");
        return "";
    }
    if (!DirectoryExists(NetworkUpdateDir)) {
        AddMsg(InstallMemo,
               "Warning! Network update directory does not exist: " + NetworkUpdateDir + "\r" +
                   "PUPs will not be copied. To correct the setting edit Local "
                   "Network Settings from the main menu.");
        return "";
    }
    if (IsMakersReleaseFolder(ExpandUNCFileName(NetworkUpdateDir)))
        return "(Corvanta) Do not copy PUPs into X:\\Rel1...\r" + NetworkUpdateDir;
    if (FileExists(NetworkUpdateDir + kNoUpdatesMarker))
        return "(Corvanta) Do not copy PUPs into a folder with \"" + std::string(kNoUpdatesMarker) +
               "\"\r" + NetworkUpdateDir;
    if (!ZipFileName.empty())
        return "Extracting single PUP file: " + ZipFileName + "\r" + "Skipping copy PUPs";
    return std::nullopt;
}

bool TdmUpdate::GoCopyPUPs() {
    TStepLog log("TdmUpdate.GoCopyPUPs");
    CheckDatabaseUpgrade();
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
            AddMsg(InstallMemo, "Skipping copy PUPs");
            return ReportSharing(false);
        },
        [&] { platform::ReleaseLockFile(std::move(lock)); });
}

std::unique_ptr<platform::SharedFile> TdmUpdate::LockNetworkUpdateDir() {
    platform::LockFileTaking taking = platform::TakeLockFile(
        NetworkUpdateDir + kSiteLock,
        platform::ProfileSectionText("main",
                                     {{"reason", "being updated from " + GetComputerNameStr()}}),
        platform::kAccessRead, platform::kDenyWrite);
    if (taking.outcome == platform::LockFileOutcome::Held ||
        taking.outcome == platform::LockFileOutcome::AbandonedNotRemoved)
        AddMsg(InstallMemo,
               "Failed to delete network update directory lock file in: " + NetworkUpdateDir);
    else if (taking.outcome == platform::LockFileOutcome::NotCreated)
        AddMsg(InstallMemo, "Failed to lock network update directory: " + NetworkUpdateDir);
    return std::move(taking.file);
}

bool TdmUpdate::CopySelectedPUPs() {
    AddMsg(InstallMemo, "Copying PUPs to: " + NetworkUpdateDir);
    // Parts left by a copier that was killed; only the lock holder writes parts.
    DeleteFiles(NetworkUpdateDir, std::string(".*") + kPartSuffix, false, true);
    // A copier behind a stale site would roll every reader back; the folder is sound as it is.
    if (const std::optional<std::string> newer = NewerReleaseInNetworkDir()) {
        AddMsg(InstallMemo, *newer);
        return true;
    }
    bool ok = true, inUse = false;
    int copied = 0;
    std::vector<const TRelData*> held;  // the chunks whose package the folder holds now
    ForEachSelectedChunk([&](TRelData& chunk, int j, int selectedCount) {
        if (!chunk.Downloaded) {
            AddMsg(InstallMemo, CountedLine("Skipping", j, selectedCount, chunk.Name));
            // Signed release information is published as signed, never rewritten.
            if (!SignedRelease)
                FixNetworkInfo(chunk.Name, NetworkUpdateDir + kReleaseZip,
                               AddBackslash(sTempDir) + kReleaseZip);
            return;
        }
        switch (CopyPUP(chunk, j, selectedCount)) {
            case TCopyOutcome::Copied:
                ++copied;
                held.push_back(&chunk);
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
    AddMsg(InstallMemo, copied == 0 ? std::string("No PUPs installed")
                                    : IntToStr(copied) + " PUPs installed to: " + NetworkUpdateDir);
    if (!ok || Cancelled) return ok;
    // Release information that named a package the folder does not hold whole would fail every
    // reader; the folder's own still names packages it holds.
    if (inUse) {
        CodeSiteLog().SendWarning("The release information of " + NetworkUpdateDir +
                                  " stays as it is while a package it would name is in use");
        return true;
    }
    if (!PublishReleaseInformation()) return false;
    // Older packages go only once no release information there names them, and no reader can
    // still be using them.
    PruneNetworkUpdateDir(held);
    return true;
}

std::optional<std::string> TdmUpdate::NewerReleaseInNetworkDir() {
    std::string folders, runs;
    if (SignedRelease) {
        const std::optional<TReleaseManifest> folder = SignedReleaseIn(*this, NetworkUpdateDir);
        if (!folder || folder->Serial <= SignedRelease->Serial) return std::nullopt;
        folders = "serial " + IntToStr(folder->Serial) + ", created " + folder->Created;
        runs = "serial " + IntToStr(SignedRelease->Serial) + ", created " + SignedRelease->Created;
    } else {
        const std::string scratch = AddBackslash(sTempDir) + "NetUpdtRelease/";
        const std::optional<TReleaseCreated> folder =
            CreatedOf(NetworkUpdateDir + kReleaseZip, scratch + "folder.ini");
        const std::optional<TReleaseCreated> run =
            CreatedOf(AddBackslash(sTempDir) + kReleaseZip, scratch + "run.ini");
        if (!folder || !run || run->date == 0 || folder->date <= run->date) return std::nullopt;
        folders = "created " + folder->text;
        runs = "created " + run->text;
    }
    return "The network update directory holds a newer release (" + folders +
           ") than the one this run fetched (" + runs +
           "), so nothing is copied into it: " + NetworkUpdateDir;
}

bool TdmUpdate::PublishReleaseInformation() {
    // The signature goes just before the release information it vouches for. Each replaces the
    // folder's copy unless that is the same already, so that what a killed copier left is made
    // good by the next one.
    std::vector<std::string> names;
    if (SignedRelease) names.push_back(kReleaseSig);
    names.push_back(kReleaseZip);
    for (const std::string& name : names) {
        const std::string source = AddBackslash(sTempDir) + name;
        if (AlreadyShared(source, NetworkUpdateDir + name)) continue;
        if (!CopyWhole(source, NetworkUpdateDir + name)) return false;
        CodeSiteLog().Send("Published " + name + " to: " + NetworkUpdateDir);
    }
    return true;
}

void TdmUpdate::RemoveOtherPackageVersions(const TRelData& chunk) {
    const std::unique_ptr<TCorStringList> packages =
        FindFiles(NetworkUpdateDir, chunk.PupPrefix() + "_*.zip", false);
    for (int i = 0; i < packages->Count(); ++i)
        if (!SameText((*packages)[i], chunk.PupFileName()))
            ForceDeleteFile(NetworkUpdateDir + (*packages)[i]);
}

bool TdmUpdate::ReportSharing(bool copiedAll) {
    const bool result = copiedAll && !Cancelled;
    if (Cancelled) {
        AddMsg(InstallMemo, "Action cancelled by user.");
    } else if (!result) {
        AddMsg(InstallMemo, kCopyFailed);
        ShowMsg(kCopyFailed, TMsgDlgType::mtError);
    }
    return result;
}

TdmUpdate::TCopyOutcome TdmUpdate::CopyPUP(TRelData& chunk, int j, int selectedCount) {
    const std::string pupFileName = chunk.PupFileName();
    if (const auto refusal = PackageNameRefusal(pupFileName)) {
        AddError(InstallMemo, *refusal);
        return TCopyOutcome::Failed;
    }
    const std::string target = NetworkUpdateDir + pupFileName;
    // The folder's copy is kept only when every reader may read it and it would pass their
    // checks; otherwise ours replaces it.
    if (FileExists(target) && GetFileSize64(target) == chunk.Bytes) {
        if (!PassesPackageChecks(target)) {
            CodeSiteLog().SendWarning("The folder's copy failed its checks: " + target);
        } else if (!platform::ReadableByFolderReaders(target)) {
            CodeSiteLog().SendWarning("The folder's copy is not readable by all its readers: " +
                                      target);
        } else {
            AddMsg(InstallMemo, CountedLine("Found", j, selectedCount, chunk.Name));
            return TCopyOutcome::Found;
        }
    }
    const std::string source = UpdateDir + pupFileName;
    // What stands in the update folder now is the user's own file or is not read.
    if (!ClearForeignEntry(source)) {
        AddMsg(InstallMemo, "Failed to find PUP for " + chunk.Name + " (" + pupFileName + ")");
        return TCopyOutcome::Failed;
    }
    if (const std::string mismatch = SignedPackageMismatch(source); !mismatch.empty()) {
        AddError(InstallMemo, mismatch);
        return TCopyOutcome::Failed;
    }
    AddMsg(InstallMemo, CountedLine("Copying", j, selectedCount, chunk.Name));
    if (FileExists(target) && !CanOpenExclusive(target, false)) {
        AddMsg(InstallMemo, "Failed to get exclusive access to " + target);
        return TCopyOutcome::InUse;
    }
    // Earlier versions stay beside it for the readers of the release still in place.
    if (!CopyWhole(source, target)) return TCopyOutcome::Failed;
    // The package now lives in the network update directory only.
    if (JustInstallPUPs) DeleteFiles(UpdateDir, chunk.PupPrefix() + "_*.zip", false, true);
    return TCopyOutcome::Copied;
}

void TdmUpdate::FixNetworkInfo(const std::string& chunkName, const std::string& sourceZip,
                               const std::string& destZip) {
    const std::string folder = AddBackslash(sTempDir) + "NetUpdtInfoFix/";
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
