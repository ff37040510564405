// The update engine: one object per run. It owns the run context (RunContext.h: the parameters,
// the run state, the wizard's choices, the one channel to the user, the product INI, the transfer
// facade and the release information) and the step objects over it, and offers the steps of an
// update as Boolean operations (true: go on; false: stop, the reason has been shown or logged).
// It meets its user through the host it is given (UpdateHost.h).
//
// The step objects, each in its own files, in the order they are made; each constructor names
// what the step reads and what it changes:
//   TUpdateSites (dUpdateSites.h)            the site list, qlUpdate.cfg, the site in use
//   TReleaseSigning (dUpdateSignature.h)     signed releases and the packages they vouch for
//   TNetworkCopies (dUpdateNetworkCopies.h)  private copies of the network update directory
//   TUpdateSelection (dUpdateSelect.h)       which chunks to fetch; what an up-to-date run records
//   TReleaseCheck (dUpdateCheck.h)           the release information from the sites
//   TPackageDownload (dUpdateDownload.h)     the packages, fetched and verified
//   TNetworkFolder (dUpdateNetwork.h)        the network update directory: LAN check and sharing
//   TReleaseInstallation (dUpdateInstall.h)  the release put in place, whole or not at all
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "RunContext.h"
#include "UpdateHost.h"
#include "dUpdateCheck.h"
#include "dUpdateDownload.h"
#include "dUpdateInstall.h"
#include "dUpdateNetwork.h"
#include "dUpdateNetworkCopies.h"
#include "dUpdateSelect.h"
#include "dUpdateSignature.h"
#include "dUpdateSites.h"
#include "oUnpackedPackages.h"

class TRunTempDir;
namespace platform {
class SharedFile;
}

// The step objects of a run, made by Setup once the product INI and the transfer facade exist.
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
    TReleaseInstallation installation;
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

    // --- The run's state ---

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
    // opens the product INI, creates the transfer facade and makes the step objects. Never
    // fails on missing values.
    void Setup();
    // The checks before the first step: sites, temporary and update folders, the network
    // directory of a LAN update, and the software-updates lock; then the recovery of an
    // interrupted installation. Shows (or logs) every failure.
    bool OnActivate();
    // Takes the lock file (a stale one is taken over); false while another run holds it. Raises
    // when a stale file cannot be deleted or a new one cannot be written.
    bool LockSoftwareUpdates();

    // --- The steps of a run, in their order ---

    bool GoDownCheck() { return Steps().check.GoDownCheck(); }
    bool GoDownCheckLAN() { return Steps().network.GoDownCheckLAN(); }
    bool GoDownIntro() { return Steps().selection.GoDownIntro(); }
    bool GoDownload() { return Steps().download.GoDownload(); }
    bool GoCopyPUPs() { return Steps().network.GoCopyPUPs(); }
    bool GoInstall() { return Steps().installation.GoInstall(); }

    // --- What the wizard and the quiet modes use besides ---

    void LoadConfig() { Steps().sites.LoadConfig(); }
    void SelectSiteProtocol() { Steps().sites.SelectSiteProtocol(); }
    int NextSite(int index) const { return Steps().sites.NextSite(index); }
    void SaveSiteConfiguration(const TSiteDialogAnswers& answers) {
        Steps().sites.SaveSiteConfiguration(answers);
    }
    TConnectionTarget ConnectionTestTarget() const { return Steps().sites.ConnectionTestTarget(); }
    std::string GetBetaUPIN() const { return Steps().sites.GetBetaUPIN(); }

    void CheckDatabaseUpgrade() { Steps().selection.CheckDatabaseUpgrade(); }
    bool AskSpecialAccessPassword(const std::string& caption, const std::string& prompt) {
        return Steps().selection.AskSpecialAccessPassword(caption, prompt);
    }
    void SetLastUpdated() { Steps().selection.SetLastUpdated(); }
    void SetInfoFileDateTime() { Steps().selection.SetInfoFileDateTime(); }

    bool DownloadPUP(const std::string& fileName, const std::string& folder, int64_t expectedBytes,
                     TCorStringList& errors) {
        return Steps().download.DownloadPUP(fileName, folder, expectedBytes, errors);
    }
    bool VerifyPUP(const std::string& path, int64_t expectedBytes, TCorStringList& errors) {
        return Steps().download.VerifyPUP(path, expectedBytes, errors);
    }
    void PurgeBadDownloads() { Steps().download.PurgeBadDownloads(); }

    void DefaultNetworkUpdateDir() { Steps().network.DefaultNetworkUpdateDir(); }
    void ChooseNetworkUpdateDir(const std::string& dir, bool saveAsDefault) {
        Steps().network.ChooseNetworkUpdateDir(dir, saveAsDefault);
    }
    void FixNetworkInfo(const std::string& chunkName, const std::string& sourceZip,
                        const std::string& destZip) {
        Steps().network.FixNetworkInfo(chunkName, sourceZip, destZip);
    }

    bool InstallPUP(const std::string& zipFile, const std::string& password, bool force) {
        return Steps().installation.InstallPUP(zipFile, password, force);
    }
    std::unique_ptr<TDblStringList> UnpackageZip(const std::string& zipFile, bool withVersions,
                                                 const std::string& password) {
        return Steps().installation.UnpackageZip(zipFile, withVersions, password);
    }
    bool InstallFromEXEs(TRelData& chunk) { return Steps().installation.InstallFromEXEs(chunk); }
    bool CommitRelease() { return Steps().installation.CommitRelease(); }
    void ShowZipContents() { Steps().installation.ShowZipContents(); }
    [[noreturn]] void RaiseCannotReplace(const std::string& path, const std::string& verb) {
        Steps().installation.RaiseCannotReplace(path, verb);
    }
    void LogRunningProcesses() { Steps().installation.LogRunningProcesses(); }
    bool WriteChangeLog(const std::string& fileName, const std::vector<std::string>& outcome = {}) {
        return Steps().installation.WriteChangeLog(fileName, outcome);
    }
    std::string NewChangeLogFile() { return Steps().installation.NewChangeLogFile(); }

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

    std::string ExeStem() const;

    std::unique_ptr<platform::SharedFile> lockHandle_;  // held while the engine lives
    std::string lockFileName_;
    bool deleteTempDirOnFree_ = false;
    std::unique_ptr<TRunTempDir> runTempDir_;  // the run folder, made by OnActivate
};
