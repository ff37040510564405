// The update engine: one object per run that holds the run's parameters, the product's INI file,
// the update sites, the transfer facade and the release information, and offers the steps of an
// update as Boolean operations (true: go on; false: stop, the reason has been shown or logged).
// It meets its user through the host it is given (UpdateHost.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CorvDlg.h"
#include "RunContext.h"
#include "UpdateHost.h"
#include "dUpdateCheck.h"
#include "dUpdateDownload.h"
#include "dUpdateNetwork.h"
#include "dUpdateNetworkCopies.h"
#include "dUpdateSelect.h"
#include "dUpdateSignature.h"
#include "dUpdateSites.h"
#include "oCorINI.h"
#include "oDbStLst.h"
#include "oUnpackedPackages.h"
#include "uReleaseSignature.h"
#include "uUpdLib.h"

namespace uFileTransfer {
class TCorFileTransfer;
}
class TRunTempDir;
class TWorkerPool;

namespace platform {
class SharedFile;
}
class TInstallJournal;
struct TStagedFile;

// The step objects of a run, made by Setup once the product INI and the transfer facade exist.
// Each is given in its constructor what it reads and what it changes.
struct TRunSteps {
    explicit TRunSteps(TRunContext& run);
    TUpdateSites sites;
    TReleaseSigning signing;
    TNetworkCopies networkCopies;
    TUpdateSelection selection;
    TReleaseCheck check;
    // What GoDownload unpacked while verifying, for GoInstall of this run.
    TUnpackedPackages unpacked;
    TPackageDownload download;
    TNetworkFolder network;
};

class TdmUpdate : public TObject {
  public:
    // exePath: full path of the updater's executable; its folder holds "qlUpdate.cfg" and its
    // name makes the lock file, the temporary folder and the default FTP password. The host
    // outlives the engine.
    TdmUpdate(std::string exePath, TUpdateHost& host);
    // Releases the lock and, after a successful OnActivate, removes the run's temporary folder.
    ~TdmUpdate() override;
    TdmUpdate(const TdmUpdate&) = delete;
    TdmUpdate& operator=(const TdmUpdate&) = delete;
    const char* ClassName() const override { return "TdmUpdate"; }

    // --- The run's state (RunContext.h) ---

    // Set by Setup, LoadConfig and OnActivate.
    const TRunParameters& Parameters() const { return run_.Params; }
    // Changed by the steps.
    const TRunState& State() const { return run_.State; }
    // Written by the wizard, read by the steps.
    TWizardChoices& Choices() { return run_.Choices; }
    const TWizardChoices& Choices() const { return run_.Choices; }
    // The release information; the wizard's selection is its chunks' Selected.
    TReleaseInfo& ReleaseInfo() { return run_.ReleaseInfo; }
    const TReleaseInfo& ReleaseInfo() const { return run_.ReleaseInfo; }
    // The update sites; the site dialog edits them before SaveSiteConfiguration.
    TExtStringList& Sites() { return Steps().sites.Sites; }
    const TExtStringList& Sites() const { return Steps().sites.Sites; }
    TCorIniFile& ProductIni() { return *run_.ProductIni; }          // after Setup
    TCorIniFile& ConfigIni() { return Steps().sites.ConfigIni(); }  // after LoadConfig
    uFileTransfer::TCorFileTransfer& FileTransfer() { return *run_.FileTransfer; }  // after Setup
    TUserChannel& User() { return run_.User; }
    // The whole run, for the tests that stage a state of it.
    TRunContext& Context() { return run_; }

    const std::string& ExePath() const { return run_.ExePath; }
    // The software-updates lock file, once LockSoftwareUpdates ran.
    const std::string& LockFileName() const { return lockFileName_; }

    // --- Set-up (dUpdate.cpp) ---

    // Reads the run's parameters (PARAMS file and command line) over the built-in defaults,
    // opens the product INI and creates the transfer facade. Never fails on missing values.
    void Setup();
    // The checks before the first step: sites, temporary and update folders, the network
    // directory of a LAN update, and the software-updates lock. Shows (or logs) every failure.
    bool OnActivate();
    // Takes the lock file (a stale one is taken over); false while another run holds it. Raises
    // when a stale file cannot be deleted or a new one cannot be written.
    bool LockSoftwareUpdates();
    // Completes or undoes an installation that a killed run left half-done, as its journal
    // says, and logs what it did; sets RecoveryFailed when a file could not be made whole. Runs
    // under the lock, before any step.
    void RecoverInterruptedInstallation();

    // --- Update sites (TUpdateSites, dUpdateSites.h) ---

    void LoadConfig() { Steps().sites.LoadConfig(); }
    void SelectSiteProtocol() { Steps().sites.SelectSiteProtocol(); }
    int NextSite(int index) const { return Steps().sites.NextSite(index); }
    void SaveSiteConfiguration(const TSiteDialogAnswers& answers) {
        Steps().sites.SaveSiteConfiguration(answers);
    }
    TConnectionTarget ConnectionTestTarget() const { return Steps().sites.ConnectionTestTarget(); }
    std::string GetBetaUPIN() const { return Steps().sites.GetBetaUPIN(); }
    // --- Release check (dUpdateCheck.cpp) ---

    // Fetches and loads the release information from the current site, moving on to other sites
    // when allowed. Raises when every site failed.
    bool GoDownCheck() { return Steps().check.GoDownCheck(); }

    // --- The steps after the release check ---

    bool GoDownIntro() { return Steps().selection.GoDownIntro(); }
    bool GoDownCheckLAN() { return Steps().network.GoDownCheckLAN(); }
    bool GoDownload() { return Steps().download.GoDownload(); }
    bool GoCopyPUPs() { return Steps().network.GoCopyPUPs(); }
    bool GoInstall();

    // --- Local network update directory (TNetworkFolder, dUpdateNetwork.h) ---

    void DefaultNetworkUpdateDir() { Steps().network.DefaultNetworkUpdateDir(); }
    void ChooseNetworkUpdateDir(const std::string& dir, bool saveAsDefault) {
        Steps().network.ChooseNetworkUpdateDir(dir, saveAsDefault);
    }
    void FixNetworkInfo(const std::string& chunkName, const std::string& sourceZip,
                        const std::string& destZip) {
        Steps().network.FixNetworkInfo(chunkName, sourceZip, destZip);
    }

    // Selection, download and installation

    bool DownloadPUP(const std::string& fileName, const std::string& folder, int64_t expectedBytes,
                     TCorStringList& errors) {
        return Steps().download.DownloadPUP(fileName, folder, expectedBytes, errors);
    }
    bool VerifyPUP(const std::string& path, int64_t expectedBytes, TCorStringList& errors) {
        return Steps().download.VerifyPUP(path, expectedBytes, errors);
    }
    void PurgeBadDownloads() { Steps().download.PurgeBadDownloads(); }

    void CheckDatabaseUpgrade() { Steps().selection.CheckDatabaseUpgrade(); }
    bool AskSpecialAccessPassword(const std::string& caption, const std::string& prompt) {
        return Steps().selection.AskSpecialAccessPassword(caption, prompt);
    }

    // Unpacks the package and stages its files for the release under way; a package that does
    // not unpack is reported and, when it was downloaded into UpdateDir, deleted.
    bool InstallPUP(const std::string& zipFile, const std::string& password, bool force);
    // Empties the scratch folder, unpacks the zip into it and lists the files with their full
    // paths (with versions: the file version as column 2). Nothing when the unpack failed or the
    // zip holds folders.
    std::unique_ptr<TDblStringList> UnpackageZip(const std::string& zipFile, bool withVersions,
                                                 const std::string& password);
    // Stages the chunk's Files from the network update directory.
    bool InstallFromEXEs(TRelData& chunk);
    // Puts what was staged in place, and settles it; false with the failure reported, when
    // every file is as it was.
    bool CommitRelease();
    // Lists the chosen zip's files and versions in CDConfMemo; sets ZipHasDataFiles.
    void ShowZipContents();
    void SetLastUpdated() { Steps().selection.SetLastUpdated(); }
    void SetInfoFileDateTime() { Steps().selection.SetInfoFileDateTime(); }
    // Always raises: the file cannot be replaced, with the likeliest reason.
    [[noreturn]] void RaiseCannotReplace(const std::string& path, const std::string& verb);
    // Logs the running processes whose programs live in the updater's folder.
    void LogRunningProcesses();
    // The change log of the release in use (see uChangeLog.h), with the outcome of the
    // installation when there is one.
    bool WriteChangeLog(const std::string& fileName, const std::vector<std::string>& outcome = {});
    std::string NewChangeLogFile();

  private:
    // First, so that every member after may refer to it.
    TRunContext run_;
    TRunParameters& params_ = run_.Params;
    TRunState& state_ = run_.State;
    TWizardChoices& choices_ = run_.Choices;
    TUserChannel& user_ = run_.User;
    // The step objects, after Setup; raises EAssertionFailed before.
    TRunSteps& Steps() const;
    std::unique_ptr<TRunSteps> steps_;

    // Unpacks the package into folder with the item progress on the panel.
    bool RestorePackage(const std::string& zipFile, const std::string& password,
                        const std::string& folder);
    // A file to install: where it is now, and whether its permission to run comes from the file
    // it replaces (an entry of a package made on Windows stores none).
    struct TSourceFile {
        std::string path;
        bool keepsTargetPermissions = false;
        // Known when it was unpacked while verified: its content, and whether its data is
        // durable already.
        std::optional<TFileContent> content{};
        bool durable = false;
    };
    // A file staged for the journal and what is known of it already.
    struct TStaging {
        TStagedFile file;
        bool described = false;  // file.content is recorded
        bool durable = false;    // its data and permissions are on the disk
    };
    // The scratch folder's unpacking of the package: exactly the files it lists. Nothing when it
    // does not unpack or holds folders (the reason is in the memo or the log).
    std::optional<std::vector<TSourceFile>> UnpackPackage(const std::string& zipFile,
                                                          const std::string& password);
    // Stages the files of one package for the release under way (origin names it in the
    // journal, and is deleted with the installation when removeOrigin says so): each is tested
    // for exclusive access and written whole beside its target; nothing in the program folder
    // changes. False when one fails.
    bool StageFiles(const std::vector<TSourceFile>& sources, bool force, const std::string& origin,
                    bool removeOrigin);
    // The names in the program folder that the chunk's installation would replace (its
    // package's entries, the updater's own under ".pup"); those of a package that cannot be read
    // are left to the installation to report.
    std::vector<std::string> TargetsOf(const TRelData& chunk);
    std::vector<std::string> TargetsInZip(const std::string& zipFile);
    // Before anything changes: every file the selection would replace that someone holds open
    // (a forced chunk that may go beside a held file aside) is reported with who holds it; true
    // when there is one, and nothing may be installed then.
    bool ReportHeldTargets();
    // Writes the new file whole under its hidden name beside target; its data is made durable
    // and its content recorded by DescribeStaged.
    bool StageFile(const TSourceFile& source, const std::string& target, TStaging& staging);
    // Makes the staged files' data durable and records their content and that of the files they
    // replace, on the file workers; false when one cannot be read or synced.
    bool DescribeStaged(std::vector<TStaging>& staged);
    TInstallJournal& InstallJournal();
    std::unique_ptr<TInstallJournal> journal_;
    // Threads for the file work of the installation, made when first needed.
    TWorkerPool& FileWorkers();
    std::unique_ptr<TWorkerPool> fileWorkers_;

    // Steps of the installation (dUpdateInstall.cpp).
    bool RemoveSharedLibraries();
    void RestoreSharedLibraries();
    // Stages every selected package, then puts the release in place in one commit; nothing
    // changes when a package fails or the user cancels. True when every selected chunk went in.
    bool InstallSelectedPackages(bool canInstall);
    bool StageChunk(TRelData& chunk);
    // The memo line that says the step changed nothing (an error unless the user cancelled).
    std::string ReportNothingInstalled();
    // The packages of the chunks installed, and what earlier downloads of them left.
    void RemoveInstalledPackages(const std::vector<TRelData*>& chunks);
    // The name a file of a package takes in the program folder: the updater's own executables
    // (OwnExecutables, with or without their extension) go beside themselves under ".pup".
    std::string InstalledName(const std::string& fileName) const;

    std::string ExeStem() const;

    std::unique_ptr<platform::SharedFile> lockHandle_;  // held while the engine lives
    std::string lockFileName_;
    bool deleteTempDirOnFree_ = false;
    std::unique_ptr<TRunTempDir> runTempDir_;  // sTempDir, made by OnActivate
};
