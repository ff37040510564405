#include "dUpdateInstall.h"

#include <fmt/format.h>

#include <filesystem>
#include <set>

#include "CorvDlg.h"
#include "FileSystem.h"
#include "PartFile.h"
#include "Processes.h"
#include "TryFinally.h"
#include "UOSInfo.h"
#include "WorkerPool.h"
#include "ZipKit.h"
#include "cBackupNoDB.h"
#include "dUpdateDownload.h"
#include "dUpdateFiles.h"
#include "dUpdateMethodLog.h"
#include "dUpdateNames.h"
#include "dUpdateNetworkCopies.h"
#include "dUpdatePaths.h"
#include "dUpdateSelect.h"
#include "dUpdateSignature.h"
#include "dUpdateSites.h"
#include "oInstallJournal.h"
#include "oUnpackedPackages.h"
#include "uChangeLog.h"
#include "uDebug.h"
#include "uFileLib.h"
#include "uHTTP.h"
#include "uProductSettings.h"
#include "uStrLib.h"

namespace {

namespace fs = std::filesystem;

// The folder a package is unpacked into; its files are the engine's own to move.
std::string ScratchFolder(const std::string& tempDir) {
    // One fixed folder serves every package: UnpackPackage empties it before each use, so paths
    // into it hold only until the next package is unpacked. The trailing slash lets callers append
    // a file name directly and lets StageFile use the folder as a path prefix.
    return AddBackslash(tempDir) + "ziptmp/";
}

// Files on POSIX carry no ".exe": a file counts as a program by its extension or its
// permission to run.
bool IsProgramFile(const std::string& path) {
    // The extension alone is enough. Without it, only a regular file its owner may run counts, so
    // a folder, which usually carries the execute bit too, does not. A path that cannot be
    // examined counts as no program instead of throwing.
    if (EndsText(path, ".exe")) return true;
    std::error_code ec;
    const auto status = fs::status(path, ec);
    return !ec && fs::is_regular_file(status) &&
           (status.permissions() & fs::perms::owner_exec) != fs::perms::none;
}

}  // namespace

TReleaseInstallation::TReleaseInstallation(TUserChannel& user, const TRunParameters& params,
                                           TRunState& state, TWizardChoices& choices,
                                           TReleaseInfo& release, TCorIniFile& productIni,
                                           const std::string& exePath, TUpdateSites& sites,
                                           TReleaseSigning& signing, TNetworkCopies& networkCopies,
                                           TPackageDownload& download, TUpdateSelection& selection,
                                           TUnpackedPackages& unpacked)
    : user_(user),
      params_(params),
      state_(state),
      choices_(choices),
      release_(release),
      productIni_(productIni),
      exePath_(exePath),
      sites_(sites),
      signing_(signing),
      networkCopies_(networkCopies),
      download_(download),
      selection_(selection),
      unpacked_(unpacked) {}

TReleaseInstallation::~TReleaseInstallation() = default;

void TReleaseInstallation::Settle() {
    if (journal_) journal_->Settle();
}

// --- Shared libraries ---

bool TReleaseInstallation::RemoveSharedLibraries() {
    auto present = [](const std::string& path) {
        return FileExists(path) || CanOpenReadOnly(path);
    };
    CodeSiteLog().Send("Step 1. Backup BPLs");
    for (int i = 0; i < params_.SharedLibraries.Count(); ++i) {
        const std::string library = params_.SharedLibraries[i];
        const std::string path = params_.ProgramDir + library;
        if (!present(path)) continue;
        const std::string backup = ChangeFileExt(path, ".tmp");
        if (FileExists(backup)) {
            if (!CanOpenExclusive(backup, true))
                throw Exception("Cannot get exclusive access to " + backup +
                                " contact system support [TdmUpdate.tsInstallEnter]");
            if (!ForceDeleteFile(backup))
                throw Exception("Cannot overwrite " + backup +
                                " contact system support [TdmUpdate.tsInstallEnter]");
        }
        // The backup is durable before the library may go.
        if (CopyFileBIN(path, backup, false)) platform::SyncFile(backup);
        if (!FileExists(backup)) {
            const std::string failed =
                "Failed to copy " + library + " to " + ExtractFileName(backup) + "\r";
            if (CanWriteToDir(params_.ProgramDir, false))
                throw Exception(failed + "However, the system was able to create a test file in " +
                                params_.ProgramDir + "\rContact Corvanta support.");
            throw Exception(failed + "Unable to create files in " + params_.ProgramDir +
                            "\rCheck you have the necessary file permissions and disk space.");
        }
    }

    CodeSiteLog().Send("Step 2. Check lock on BPLs");
    for (int i = 0; i < params_.SharedLibraries.Count(); ++i) {
        const std::string path = params_.ProgramDir + params_.SharedLibraries[i];
        if (present(path) && !CanOpenExclusive(path, true)) RaiseCannotReplace(path, "delete");
    }

    // From here on a run killed half-way would leave libraries missing: the journal brings them
    // back from their backups.
    std::vector<TKeptLibrary> backedUp;
    for (int i = 0; i < params_.SharedLibraries.Count(); ++i) {
        const std::string library = params_.SharedLibraries[i];
        if (!present(params_.ProgramDir + library)) continue;
        const std::string backup = ChangeFileExt(library, ".tmp");
        const auto content = ContentOf(params_.ProgramDir + backup);
        if (!content)
            throw Exception("Failed to read the backup " + params_.ProgramDir + backup +
                            " [TdmUpdate.tsInstallEnter]");
        backedUp.push_back({library, backup, *content});
    }
    if (!InstallJournal().RecordLibraries(backedUp))
        throw Exception("Failed to write the installation journal " + InstallJournal().FileName() +
                        " [TdmUpdate.tsInstallEnter]");

    CodeSiteLog().Send("Step 3. Delete BPLs");
    bool canInstall = true;
    for (int i = 0; i < params_.SharedLibraries.Count(); ++i) {
        const std::string path = params_.ProgramDir + params_.SharedLibraries[i];
        if (!present(path)) continue;
        if (CanOpenExclusive(path, true)) ForceDeleteFile(path);
        if (present(path)) {
            canInstall = false;
            user_.AddError(user_.InstallMemo,
                           "Unable to delete " + path + ", no updates were installed");
        }
    }
    return canInstall;
}

void TReleaseInstallation::RestoreSharedLibraries() {
    for (int i = 0; i < params_.SharedLibraries.Count(); ++i) {
        const std::string library = params_.SharedLibraries[i];
        const std::string path = params_.ProgramDir + library;
        const std::string backup = ChangeFileExt(path, ".tmp");
        if (!FileExists(path) && FileExists(backup) &&
            !platform::ReplaceDurably(backup, path, {.data = true}))
            throw Exception("Failed to restore " + library + " from " + ExtractFileName(backup) +
                            "\r [TdmUpdate.goInstall] " + platform::LastErrorText());
        ForceDeleteFile(backup);
    }
    InstallJournal().ForgetLibraries();
}

// --- The installation step ---

std::vector<std::string> TReleaseInstallation::TargetsInZip(const std::string& zipFile) {
    std::vector<std::string> names;
    try {
        const TUnZipper zip(zipFile, "");
        for (int i = 0; i < zip.Count(); ++i) {
            const std::string& name = zip.Item(i).FileName;
            if (name.find('/') == std::string::npos) names.push_back(InstalledName(name));
        }
    } catch (const std::exception&) {
        // The installation reports what cannot be unpacked.
    }
    return names;
}

std::vector<std::string> TReleaseInstallation::TargetsOf(const TRelData& chunk) {
    if (!state_.InstallFromEXEsMode) {
        const std::string pupFileName = chunk.PupFileName();
        if (PackageNameRefusal(pupFileName)) return {};
        if (choices_.NetworkUpdate)
            return TargetsInZip(networkCopies_.NetworkCopyPath(pupFileName));
        // Not the user's own file any more: never read, and refused when the chunk is staged.
        if (!platform::ForeignFileReason(params_.UpdateDir + pupFileName).empty()) return {};
        return TargetsInZip(params_.UpdateDir + pupFileName);
    }
    std::vector<std::string> names;
    for (int i = 0; i < chunk.Files.Count(); ++i)
        names.push_back(InstalledName(ExtractFileName(chunk.Files[i])));
    return names;
}

bool TReleaseInstallation::ReportHeldTargets() {
    std::set<std::string> targets;
    const auto add = [&](const std::vector<std::string>& names) {
        for (const std::string& name : names) targets.insert(params_.ProgramDir + name);
    };
    if (!choices_.ZipFileName.empty()) {
        add(TargetsInZip(choices_.ZipFileName));
    } else {
        for (int i = 0; i < release_.Count(); ++i) {
            const TRelData& chunk = *release_.chunkRelData(i);
            // A forced chunk goes beside a held file instead.
            if (chunk.Selected && chunk.Downloaded && !chunk.IsForcedCurrent())
                add(TargetsOf(chunk));
        }
    }
    bool held = false;
    for (const std::string& target : targets) {
        if (!FileExists(target) || CanOpenExclusive(target, true)) continue;
        held = true;
        std::string holders;
        for (const platform::ProcessRecord& process : platform::ProcessesHolding(target))
            holders += (holders.empty() ? " (held by " : ", ") + process.name + ", process " +
                       IntToStr(process.pid);
        user_.AddError(user_.InstallMemo, IsFileReadOnly(target)
                                              ? "File is marked as Read Only '" + target + "'"
                                              : "Failed to get exclusive access to '" + target +
                                                    "', another PC might be using this file" +
                                                    (holders.empty() ? "" : holders + ")"));
    }
    if (held)
        user_.AddError(user_.InstallMemo, "Nothing was installed. Close " + params_.AppName +
                                              " on this computer, then " + user_.HowToRetry());
    return held;
}

bool TReleaseInstallation::GoInstall() {
    TStepLog stepLog("TdmUpdate.GoInstall");
    selection_.CheckDatabaseUpgrade();
    choices_.Cancelled = false;
    // The error box at the end lists the failures of every package of this step.
    state_.ErrorList.Clear();
    state_.InstalledCount = 0;
    user_.AddMsg(user_.InstallMemo, "Checking program files can be overwritten");
    const bool exclusive = release_.NeedsExclusiveInstall();
    CodeSiteLog().SendValue("Need exclusive EXEs", BoolToText(exclusive));
    // A release goes in only when none of its files is held: none changes otherwise.
    const bool held = ReportHeldTargets();
    bool canInstall = !held;
    if (exclusive && canInstall) {
        try {
            canInstall = RemoveSharedLibraries();
        } catch (...) {
            // Nothing is installed: the backups made so far go, and a library removed is back.
            RestoreSharedLibraries();
            throw;
        }
    }

    CodeSiteLog().Send("Step 4. try..finally restore BPLs");
    const bool installed =
        !held && TryFinally([&] { return InstallSelectedPackages(canInstall); },
                            [&] {
                                // A release stopped half-way leaves no staged file,
                                // and one committed keeps its old copies until here.
                                InstallJournal().DiscardStaged();
                                InstallJournal().Settle();
                                CodeSiteLog().Send(
                                    "Step 5. Restore the original BPL provided a new "
                                    "one wasn't installed");
                                if (exclusive) RestoreSharedLibraries();
                            });
    const bool errors = !canInstall || !installed;

    if (errors) {
        LogRunningProcesses();
        const std::string text = "Errors occurred installing the updates.";
        user_.AddMsg(user_.InstallMemo, text);
        state_.ErrorList.Insert(0, text);
        state_.ErrorList.Insert(1, "");
        user_.ShowMsg(TrimTrailingNewlines(state_.ErrorList.Text()), TMsgDlgType::mtError);
    } else if (choices_.Cancelled) {
        user_.AddMsg(user_.InstallMemo, "Action cancelled by user.");
    } else {
        user_.ShowMsg("Updates installed, press OK to return to " + params_.AppName);
        selection_.SetLastUpdated();
        selection_.SetInfoFileDateTime();
        productIni_.WriteDateTime(kSoftwareUpdates, "RelInfoInstalled", release_.Created);
    }
    return !errors;
}

bool TReleaseInstallation::InstallSelectedPackages(bool canInstall) {
    user_.AddMsg(user_.InstallMemo, choices_.NetworkUpdate
                                        ? "Installing updates from: " + state_.NetworkUpdateDir
                                        : "Installing updates");
    if (!choices_.ZipFileName.empty()) {
        user_.AddMsg(user_.InstallMemo, "Installing from " + choices_.ZipFileName);
        const bool installed =
            InstallPUP(choices_.ZipFileName, choices_.ZipPassword, false) && CommitRelease();
        if (installed) {
            state_.InstalledCount = 1;
            user_.AddMsg(user_.InstallMemo, "Updates installed");
        } else {
            ReportNothingInstalled();
        }
        return installed;
    }
    if (!canInstall) return true;

    const std::string changeLog = NewChangeLogFile();
    // Every package is staged before the first file changes, and the release goes in whole.
    bool staged = true, skipped = false;
    std::vector<TRelData*> chunks;
    ForEachSelectedChunk(release_, choices_, user_, [&](TRelData& chunk, int j, int selectedCount) {
        if (!chunk.Downloaded) {
            // A chunk that was due and is left out leaves the installation out of date.
            user_.AddMsg(user_.InstallMemo, CountedLine("Skipping", j, selectedCount, chunk.Name));
            std::string why = chunk.Name + " is not installed: its package " + chunk.PupFileName() +
                              " is missing or failed its checks";
            for (int e = 0; e < chunk.FErrors.Count(); ++e)
                why += (e == 0 ? ": " : "; ") + chunk.FErrors[e];
            user_.AddError(user_.InstallMemo, why);
            skipped = true;
            return;
        }
        if (!staged) return;
        user_.AddMsg(user_.InstallMemo, CountedLine("Installing", j, selectedCount, chunk.Name));
        staged = StageChunk(chunk);
        if (staged) chunks.push_back(&chunk);
    });
    const int count = int(chunks.size());
    const bool installed = staged && !choices_.Cancelled && count > 0 && CommitRelease();
    std::vector<std::string> outcome;
    if (installed) {
        state_.InstalledCount = count;
        // What went in is current now: a retry of the step leaves it out.
        for (TRelData* chunk : chunks) chunk->Selected = false;
        RemoveInstalledPackages(chunks);
        user_.AddMsg(user_.InstallMemo, IntToStr(count) + " Updates installed");
        outcome.push_back(IntToStr(count) + " updates installed");
        sites_.StayOnBetaSite();
    } else if (staged && !choices_.Cancelled && count == 0) {
        user_.AddMsg(user_.InstallMemo, "No updates to install");
        outcome.push_back("No updates to install");
    } else {
        // The staged files go when the step ends.
        const std::string nothing = ReportNothingInstalled();
        outcome.push_back(choices_.Cancelled ? nothing + " (cancelled by the user)" : nothing);
    }
    for (int e = 0; e < state_.ErrorList.Count(); ++e)
        if (state_.ErrorList[e] != outcome.front()) outcome.push_back(state_.ErrorList[e]);
    if (!changeLog.empty()) WriteChangeLog(changeLog, outcome);
    // A cancel is no error.
    return (installed || choices_.Cancelled) && !skipped;
}

std::string TReleaseInstallation::ReportNothingInstalled() {
    const std::string nothing =
        "Nothing was installed: every file of the program folder is as it was";
    if (choices_.Cancelled)
        user_.AddMsg(user_.InstallMemo, nothing);
    else
        user_.AddError(user_.InstallMemo, nothing);
    return nothing;
}

bool TReleaseInstallation::CommitRelease() {
    const auto failure = InstallJournal().Commit();
    if (!failure) {
        // The release is in: its old copies and packages may go.
        InstallJournal().Settle();
        return true;
    }
    user_.AddError(user_.InstallMemo,
                   failure->inUse ? "Failed to get exclusive access to '" + failure->target +
                                        "', another PC might be using this file"
                                  : "Failed to remove existing '" + failure->target +
                                        "', please check no PCs are using this file");
    CodeSiteLog().SendError(failure->target + ": " + failure->reason);
    return false;
}

void TReleaseInstallation::RemoveInstalledPackages(const std::vector<TRelData*>& chunks) {
    if (state_.InstallFromEXEsMode) return;
    if (choices_.NetworkUpdate) {
        for (const TRelData* chunk : chunks)
            ForceDeleteFile(networkCopies_.NetworkCopyPath(chunk->PupFileName()));
        return;
    }
    // Every version of an installed chunk's package goes, and what broken downloads of them kept.
    std::vector<std::string> prefixes;
    for (const TRelData* chunk : chunks) prefixes.push_back(chunk->PupPrefix());
    for (const std::string& name : PackageFilesIn(params_.UpdateDir, prefixes, true))
        ForceDeleteFile(params_.UpdateDir + name);
}

bool TReleaseInstallation::StageChunk(TRelData& chunk) {
    if (state_.InstallFromEXEsMode) {
        chunk.Downloaded = true;
        return InstallFromEXEs(chunk);
    }
    const std::string pupFileName = chunk.PupFileName();
    if (const auto refusal = PackageNameRefusal(pupFileName)) {
        user_.AddError(user_.InstallMemo, *refusal);
        return false;
    }
    if (choices_.NetworkUpdate) {
        // The private copy the download step verified, never the folder's file, which anyone
        // with access to the folder may have replaced since.
        const std::string path = networkCopies_.NetworkCopyPath(pupFileName);
        chunk.Downloaded = FileExists(path);
        if (!chunk.Downloaded) {
            user_.AddMsg(user_.InstallMemo,
                         "Failed to find PUP for " + chunk.Name + " (" + pupFileName + ")");
            return false;
        }
        if (const std::string mismatch = signing_.SignedPackageMismatch(path); !mismatch.empty()) {
            user_.AddError(user_.InstallMemo, mismatch);
            return false;
        }
        return InstallPUP(path, ArchivePassword(), chunk.IsForcedCurrent());
    }
    const std::string path = params_.UpdateDir + pupFileName;
    // Others may write into the update folder: what stands there now is the user's own file or
    // is not opened.
    if (!ClearForeignEntry(path)) {
        user_.AddMsg(user_.InstallMemo,
                     "Failed to find PUP for " + chunk.Name + " (" + pupFileName + ")");
        return false;
    }
    // A package changed since the download step checked it is checked again (an unchanged one is
    // not read again).
    if (const std::string mismatch = signing_.SignedPackageMismatch(path); !mismatch.empty()) {
        user_.AddError(user_.InstallMemo, mismatch);
        download_.RecordFailedPackage(chunk);
        return false;
    }
    return InstallPUP(path, ArchivePassword(), chunk.IsForcedCurrent());
}

// --- Packages and files ---

bool TReleaseInstallation::InstallPUP(const std::string& zipFile, const std::string& password,
                                      bool force) {
    // A downloaded package is not needed once installed.
    const bool downloaded = ExtractFilePath(zipFile) == params_.UpdateDir;
    // Without room the package stays for a run that has it.
    if (!unpacked_.Holds(zipFile)) {
        if (const auto shortfall = LackOfRoomToUnpack(zipFile, params_.sTempDir)) {
            user_.AddError(user_.InstallMemo, *shortfall);
            return false;
        }
    }
    if (const auto files = UnpackPackage(zipFile, password))
        return StageFiles(*files, force, networkCopies_.ShownPath(zipFile), downloaded);
    user_.AddError(user_.InstallMemo,
                   "Failed to unzip '" + networkCopies_.ShownPath(zipFile) + "'");
    // A downloaded package is fetched again by the next run; a chosen zip or a package in the
    // network update directory stays where it is.
    if (downloaded) ForceDeleteFile(zipFile);
    return false;
}

std::unique_ptr<TDblStringList> TReleaseInstallation::UnpackageZip(const std::string& zipFile,
                                                                   bool withVersions,
                                                                   const std::string& password) {
    std::unique_ptr<TDblStringList> list;
    const auto files = UnpackPackage(zipFile, password);
    if (!files) return list;
    list = std::make_unique<TDblStringList>("UnpackageZip");
    for (const TSourceFile& file : *files) {
        if (withVersions)
            list->AddPair(file.path, NormaliseFileVersion(GetFileVersionStr(file.path, false)));
        else
            list->Add(file.path);
    }
    return list;
}

std::optional<std::vector<TReleaseInstallation::TSourceFile>> TReleaseInstallation::UnpackPackage(
    const std::string& zipFile, const std::string& password) {
    try {
        if (params_.sTempDir.empty() || !DirectoryExists(params_.sTempDir))
            throw EAssertionFailed("Invalid sTempDir '" + params_.sTempDir + "' [InstallFromZip]");
        const std::string scratch = ScratchFolder(params_.sTempDir);
        if (!TryForceDirectories(scratch))
            throw Exception("Failed to create directory '" + scratch + " [UnpackageZip]'");
        EmptyFolder(scratch);
        const auto left = FindFiles(scratch, "*", false);
        if (left->Count() > 0) {
            CodeSiteLog().SendStringList("sTempTempDir list", *left);
            throw Exception("Failed to empty directory '" + scratch + " [UnpackageZip]'");
        }

        const auto unpacked = unpacked_.Take(zipFile, password, scratch);
        if (unpacked)
            CodeSiteLog().Send("Unpacked while verified: " + zipFile);
        else if (!RestorePackage(zipFile, password, scratch))
            return std::nullopt;

        // Exactly the files the package lists, whatever else the folder may hold.
        std::vector<TSourceFile> files;
        std::set<std::string> listed;
        const TUnZipper package(zipFile, "");
        for (int i = 0; i < package.Count(); ++i) {
            const TZipItem& item = package.Item(i);
            const size_t slash = item.FileName.find('/');
            if (slash != std::string::npos) {
                // Packages hold files for the program folder itself, never folders.
                user_.AddMsg(user_.InstallMemo, "Package '" + networkCopies_.ShownPath(zipFile) +
                                                    "' holds the folder '" +
                                                    item.FileName.substr(0, slash) +
                                                    "': packages hold files only");
                return std::nullopt;
            }
            if (!listed.insert(item.FileName).second) continue;
            const std::string path = scratch + item.FileName;
            const auto facts = platform::GetFileFacts(path, false);
            if (!facts || facts->isDirectory || facts->isSymbolicLink)
                throw Exception("Failed to find '" + item.FileName + "' of '" + zipFile + "' in '" +
                                scratch + "' [UnpackageZip]");
            TSourceFile file{path, !item.UnixPermissions.has_value()};
            if (unpacked) {
                const auto known = unpacked->contents.find(item.FileName);
                if (known != unpacked->contents.end()) file.content = known->second;
                file.durable = unpacked->durable;
            }
            files.push_back(file);
        }
        return files;
    } catch (const std::exception& e) {
        CodeSiteLog().SendException("UnpackageZip", e);
        user_.AddMsg(user_.InstallMemo, ExceptionText(e));
    }
    return std::nullopt;
}

bool TReleaseInstallation::RestorePackage(const std::string& zipFile, const std::string& password,
                                          const std::string& folder) {
    if (user_.ProgressPanel) {
        user_.ProgressPanel->SetSteps(100);
        user_.ProgressPanel->Reset();
        user_.ProgressPanel->SetVisible(true);
    }
    TBackupNoDB backup;
    backup.SetFilter("*.*");
    backup.SetPassword(password);
    backup.SetQuiet(true);
    backup.SetBaseDirectory(folder);
    backup.SetOnItemProgress([this](TObject*, const TZipItem&, int progress, bool&) {
        if (user_.ProgressPanel) user_.ProgressPanel->SetPosition(progress);
    });
    const bool restored = backup.Restore(zipFile);
    if (user_.ProgressPanel) user_.ProgressPanel->SetVisible(false);
    return restored;
}

std::string TReleaseInstallation::InstalledName(const std::string& fileName) const {
    for (int i = 0; i < params_.OwnExecutables.Count(); ++i)
        if (SameText(fileName, params_.OwnExecutables[i]) ||
            SameText(fileName, ChangeFileExt(params_.OwnExecutables[i], "")))
            return ChangeFileExt(fileName, ".pup");
    return fileName;
}

TInstallJournal& TReleaseInstallation::InstallJournal() {
    if (!journal_)
        journal_ = std::make_unique<TInstallJournal>(
            ChangeFileExt(params_.IniFileName, ".journal.ini"), params_.ProgramDir);
    return *journal_;
}

void TReleaseInstallation::RecoverInterruptedInstallation() {
    const TRecovery recovery = InstallJournal().Recover();
    for (const std::string& line : recovery.done) CodeSiteLog().SendWarning(line);
    for (const std::string& line : recovery.damaged) CodeSiteLog().SendError(line);
    state_.RecoveryFailed = !recovery.damaged.empty();
    if (state_.RecoveryFailed) {
        TCorStringList lines("RecoverInterruptedInstallation");
        for (const std::string& line : recovery.damaged) lines.Add(line);
        user_.ShowMsg("An interrupted installation could not be completed or undone:\r" +
                          lines.JoinText("\r", "\r") +
                          "\rInstall the update again, or contact system support.",
                      TMsgDlgType::mtError);
    }
    // Downloads that a killed run left unfinished.
    DeleteFiles(params_.UpdateDir, kPartFileMask, false, true);
}

bool TReleaseInstallation::StageFile(const TSourceFile& source, const std::string& target,
                                     TStaging& staging) {
    const std::string stagedPath =
        ExtractFilePath(target) + TInstallJournal::StagedName(ExtractFileName(target));
    ForceDeleteFile(stagedPath);
    // Unpacked files are the run's own to move; files of a network directory stay there.
    const std::string scratch =
        params_.sTempDir.empty() ? std::string() : ScratchFolder(params_.sTempDir);
    std::error_code ec;
    bool moved = false;
    if (!scratch.empty() && StartsText(source.path, scratch, true)) {
        fs::rename(source.path, stagedPath, ec);
        moved = !ec;
    }
    if (!moved && !CopyFileBIN(source.path, stagedPath, false)) return false;
    // An installed file is writable, dated as its source and, when the package does not say,
    // as able to run as the file it replaces.
    const auto before = platform::GetFileFacts(stagedPath, false);
    if (IsFileReadOnly(stagedPath)) SetFileReadOnly(stagedPath, false);
    const auto old = platform::GetFileFacts(target);
    if (source.keepsTargetPermissions && old)
        platform::AddExecutePermission(stagedPath, old->permissions);
    const auto after = platform::GetFileFacts(stagedPath, false);
    if (!before || !after) return false;
    staging.file.target = ExtractFileName(target);
    // Only a file's content comes back on an undo; a pipe or a folder in its place does not.
    staging.file.old = fs::is_regular_file(fs::symlink_status(target, ec))
                           ? std::optional<TFileContent>(TFileContent{})
                           : std::nullopt;
    // A file moved keeps what its unpacking knew of it, while its permissions stay.
    staging.described = moved && source.content;
    if (staging.described) staging.file.content = *source.content;
    staging.durable = moved && source.durable && before->permissions == after->permissions;
    return true;
}

bool TReleaseInstallation::DescribeStaged(std::vector<TStaging>& staged) {
    std::vector<std::future<bool>> described;
    for (TStaging& staging : staged) {
        if (staging.described && staging.durable && !staging.file.old) continue;
        described.push_back(FileWorkers().Submit([this, &staging] {
            TStagedFile& file = staging.file;
            const std::string stagedPath =
                params_.ProgramDir + TInstallJournal::StagedName(file.target);
            if (!staging.described) {
                const auto content = ContentOf(stagedPath);
                if (!content) return false;
                file.content = *content;
            }
            if (!staging.durable && !platform::SyncFile(stagedPath)) return false;
            if (!file.old) return true;
            file.old = ContentOf(params_.ProgramDir + file.target);
            return file.old.has_value();
        }));
    }
    bool ok = true;
    for (auto& result : described) ok = result.get() && ok;
    return ok;
}

TWorkerPool& TReleaseInstallation::FileWorkers() {
    if (!fileWorkers_)
        fileWorkers_ = std::make_unique<TWorkerPool>(std::max(params_.PackageCheckThreads, 1));
    return *fileWorkers_;
}

bool TReleaseInstallation::StageFiles(const std::vector<TSourceFile>& sources, bool force,
                                      const std::string& origin, bool removeOrigin) {
    bool ok = true;
    std::vector<TStaging> staged;
    const int count = int(sources.size());
    for (int k = 0; k < count; ++k) {
        const std::string source = sources[size_t(k)].path;
        const std::string name = InstalledName(ExtractFileName(source));
        if (count > 1)
            user_.AddMsg(user_.InstallMemo,
                         fmt::format("    {:2d} of {:2d} - '", k + 1, count) + name + "'");
        std::string target = params_.ProgramDir + name;
        if (FileExists(target) && !CanOpenExclusive(target, true)) {
            if (!force) {
                user_.AppendError(user_.InstallMemo, " - ERROR:");
                user_.AddError(user_.InstallMemo,
                               IsFileReadOnly(target)
                                   ? "File is marked as Read Only '" + target + "'"
                                   : "Failed to get exclusive access to '" + target +
                                         "', another PC might be using this file");
                ok = false;
            } else {
                // The locked file stays; the newest numbered copy beside it counts as installed.
                // The name is ours while the lock is held, and the file appears only when whole.
                target = GetUniqueFileName(params_.ProgramDir, ChangeFileExt(name, "") + ".",
                                           ExtractFileExt(name));
                ForceDeleteFile(target);
            }
        }
        if (!ok) continue;

        TStaging file;
        if (!FileExists(source)) {
            user_.AppendError(user_.InstallMemo, " - ERROR:");
            user_.AddError(user_.InstallMemo,
                           "Failed to find source file '" + source + "' [Install]");
            ok = false;
        } else if (!StageFile(sources[size_t(k)], target, file)) {
            user_.AppendError(user_.InstallMemo, " - ERROR:");
            user_.AddError(user_.InstallMemo, "Failed to copy in '" + target + "' [Install]");
            ok = false;
        } else {
            staged.push_back(file);
        }
    }
    if (ok && !DescribeStaged(staged)) {
        user_.AppendError(user_.InstallMemo, " - ERROR:");
        user_.AddError(user_.InstallMemo,
                       "Failed to copy in the files of '" + origin + "' [Install]");
        ok = false;
    }
    std::vector<TStagedFile> files;
    for (const TStaging& staging : staged) files.push_back(staging.file);
    // What was staged of a package that failed goes with the release it belonged to.
    InstallJournal().AddStaged(origin, removeOrigin, files);
    return ok;
}

bool TReleaseInstallation::InstallFromEXEs(TRelData& chunk) {
    std::vector<TSourceFile> sources;
    for (int i = 0; i < chunk.Files.Count(); ++i) {
        const std::string& file = chunk.Files[i];
        if (!IsContainedRelativePath(file)) {
            user_.AddError(user_.InstallMemo, "Refused file name '" + file + "' of " + chunk.Name +
                                                  ": it leads outside " + state_.NetworkUpdateDir);
            return false;
        }
        // As with packages, the folder's file is read once, whole and bounded, into the private
        // folder, and that copy is installed.
        if (const std::string error =
                networkCopies_.CopyFromNetworkUpdateDir(file, download_.PackageCap(0));
            !error.empty()) {
            user_.AddError(user_.InstallMemo, error);
            return false;
        }
        sources.push_back({networkCopies_.NetworkCopyPath(file), false});
    }
    const bool installed = StageFiles(sources, chunk.IsForcedCurrent(),
                                      chunk.Name + " from " + state_.NetworkUpdateDir, false);
    for (const TSourceFile& source : sources) ForceDeleteFile(source.path);
    return installed;
}

void TReleaseInstallation::ShowZipContents() {
    state_.ZipHasDataFiles = false;
    const auto files = UnpackageZip(choices_.ZipFileName, true, choices_.ZipPassword);
    if (!files) throw EAbort("");
    TCorStringList lines("ShowZipContents");
    for (int i = 0; i < files->Count(); ++i) {
        const std::string name = ExtractFileName((*files)[i]);
        const std::string version = files->GetCol2(i);
        const std::string line = version.empty() ? name : name + " version " + version;
        if (EndsText(line, ".DBF")) state_.ZipHasDataFiles = true;
        lines.Add(line);
    }
    user_.AddMsg(user_.CDConfMemo, lines.JoinText(", ", " and "));
}

// --- Values recorded and reports ---

void TReleaseInstallation::RaiseCannotReplace(const std::string& path, const std::string& verb) {
    const std::string unable =
        "Unable to " + verb + " " + ExtractFileName(path) + " from " + ExtractFilePath(path) + "\r";
    if (IsFileReadOnly(path)) throw Exception(unable + " because the file is read only.");
    if (!CanWriteToDir(params_.ProgramDir, false))
        throw Exception(unable + "and failed to create test file in destination folder.");
    LogRunningProcesses();
    std::string text = unable + "Please check nobody is currently using this installation of " +
                       params_.AppName + ".";
    if (params_.AppName == "VESK")
        text +=
            "\rRemember that a user, having logged out of VESK, may still\rbe running Reports "
            "Switchboard, Adhoc, or Payroll, etc.";
    throw Exception(text);
}

void TReleaseInstallation::LogRunningProcesses() {
    try {
        const std::string folder = ExtractFilePath(exePath_);
        const auto entries = FindFiles(folder, "*", false);
        TCorStringList programs("LogRunningProcesses", false);
        for (int i = 0; i < entries->Count(); ++i)
            if (IsProgramFile(folder + (*entries)[i])) programs.Add((*entries)[i]);
        TExtStringList processes("Processes");
        ListProcesses(processes);
        TExtStringList running("Corvanta process List");
        for (int i = 0; i < processes.Count(); ++i) {
            for (int p = 0; p < programs.Count(); ++p) {
                if (SameText(processes[i], programs[p])) {
                    running.AddRow({processes[i], processes.GetCol2(i), processes.GetCol3(i)});
                    break;
                }
            }
        }
        CodeSiteLog().SendStringList("Corvanta process List", running);
    } catch (const std::exception&) {
        // A snapshot that cannot be taken only leaves the list out of the log.
    }
}

bool TReleaseInstallation::WriteChangeLog(const std::string& fileName,
                                          const std::vector<std::string>& outcome) {
    return ::WriteChangeLog(release_, choices_.ForceDownloadAll, fileName, outcome);
}

std::string TReleaseInstallation::NewChangeLogFile() {
    return ::NewChangeLogFile(release_, choices_.ForceDownloadAll, ExtractFilePath(exePath_));
}
