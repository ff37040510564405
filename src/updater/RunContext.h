// What one run of the engine shares between its steps, in three kinds of state and one channel to
// the user:
// - TRunParameters: set by Setup, LoadConfig and OnActivate, read-only for every step after;
// - TRunState: what the steps find and change, read-only for the wizard;
// - TWizardChoices: the few things the wizard's user chooses, read by the steps;
// - TUserChannel: every memo line, message, question, status text and event pump of a step.
// TRunContext holds them with the run's shared objects (the product INI, the transfer facade, the
// release information, the sites). Each step object (TSiteSteps, TReleaseCheck, …) is given the
// parts of it that it reads or changes in its constructor.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "UpdateHost.h"
#include "oCorINI.h"
#include "oDbStLst.h"
#include "uReleaseSignature.h"
#include "uUpdLib.h"

namespace uFileTransfer {
class TCorFileTransfer;
}

// A step abandoned on purpose (the long walk over numbered release files); carries no message
// of its own for the user.
QL_DECLARE_EXCEPTION(EAbort, Exception);

struct TRunParameters {
    std::string CallingProg;
    std::string VersionExeName;  // the executable whose version identifies the installation
    std::string AppName;
    std::string IniFileName;
    std::string Password;    // the Software Updates password the wizard asks for
    std::string ProgramDir;  // with the delimiter
    std::string UpdateDir;   // ProgramDir + "updates/", made by OnActivate
    std::string DataDir;
    std::string UPINs;
    // The run's private temporary folder, with the delimiter; made by OnActivate.
    std::string sTempDir;
    bool Auto = false;  // kept for the wizard
    bool JustGetSiteInfo = false;
    bool JustInstallPUPs = false;  // quiet sub-mode
    TCorStringList SharedLibraries{"TdmUpdate.SharedLibraries"};
    TCorStringList OwnExecutables{"TdmUpdate.OwnExecutables"};
    int32_t Retries = 1;  // extra attempts per download
    // Packages verified at once on workers while the next ones download; 0: each in turn.
    int32_t PackageCheckThreads = 0;
    // The most bytes of verified packages' files kept unpacked for this run's installation.
    uint64_t UnpackedKeepMaxBytes = UINT64_MAX;
    // How long a reader of the network update directory waits for a copier that removes old
    // packages, and a copier for the readers of the release it replaced.
    int32_t NetworkReadersWaitSeconds = 10;
    // Product.ini's [Signing] keys; with none, release information and packages are not signed.
    std::vector<std::string> SigningKeys;
};

struct TRunState {
    TCorStringList ErrorList{"TdmUpdate.ErrorList"};  // error lines of the running step
    // With the delimiter, or empty: from the product INI, its default, or the user's choice.
    std::string NetworkUpdateDir;
    bool TryOtherSites = false;  // from the product INI, the site dialog
    int32_t SiteIndex = 0;       // row of Sites in use
    std::string SiteDir;         // folder of the current site, beginning and ending with "/"
    uint8_t ProtocolId = 0;      // TTCPProtocol of the transfer settings
    bool SiteReached = false;    // some site delivered a release file in this run
    bool OnBetaSite = false;     // the current site was switched to the beta site
    // Bytes a second of this computer's last download of packages from the site that gave the
    // release information; 0 when there is none.
    int64_t SiteDownloadRate = 0;
    std::string BetaUPINs;  // [Beta] UPINs of the release information
    bool InstallFromEXEsMode = false;
    bool NewDataVersion = false;
    bool SpecialAccessGiven = false;  // the special access password was accepted
    int32_t SelectedCount = 0, DownloadedCount = 0;
    bool ZipHasDataFiles = false;
    int InstalledCount = 0;  // the updates the last installation step put in place
    // The manifest of the release information in use, once its signature verified.
    std::optional<TReleaseManifest> SignedRelease;
    // The recovery found files it could not make whole (they are named in the log): the run
    // ends with an error whatever its steps do.
    bool RecoveryFailed = false;
};

struct TWizardChoices {
    // Install from the network update directory; Setup sets it from the command line.
    bool NetworkUpdate = false;
    // The run must not restart the calling program; Setup sets it from the command line and the
    // host.
    bool NoReturnToCaller = false;
    bool ForceDownloadAll = false;
    std::string ZipFileName;  // a zip chosen in the wizard to install from
    std::string ZipPassword;
    bool Cancelled = false;  // set by the wizard's Cancel; loops stop at the next item
    // What the wizard asks before it cancels the step in hand; empty: it asks nothing.
    std::string CancelPrompt;
};

// The engine's only way to its user. Memos are nullptr where the host shows no such thing; every
// line also goes to the log.
class TUserChannel {
  public:
    TUserChannel(TUpdateHost& host, TCorStringList& errorList);

    TMemoLines* const CDConfMemo;
    TMemoLines* const DownloadMemo;
    TMemoLines* const InstallMemo;
    TProgressPanel* const ProgressPanel;
    TStatusLabel* const StatusLabel;

    // The host's message box, then the log (an error entry for mtError).
    void ShowMsg(const std::string& text, TMsgDlgType type = TMsgDlgType::mtInformation);
    // A line of the memo (when the host shows it), then the log.
    void AddMsg(TMemoLines* memo, const std::string& text);
    // ErrorList gets the text, then AddMsg.
    void AddError(TMemoLines* memo, const std::string& text);
    // Completes the memo's last line: "..." removed, text appended. Logs the text.
    void AppendMsg(TMemoLines* memo, const std::string& text);
    // AppendMsg; the completed line joins ErrorList when that already holds a line.
    void AppendError(TMemoLines* memo, const std::string& text);
    void Status(TUpdateStatusKind kind, const std::string& text) { host_.Status(kind, text); }
    void DownloadProgress(const TDownloadProgress& progress) { host_.DownloadProgress(progress); }
    bool Ask(TUpdateQuestion question, const std::string& text) {
        return host_.Ask(question, text);
    }
    std::optional<std::string> EnterSpecialAccessCode(const std::string& caption,
                                                      const std::string& prompt) {
        return host_.EnterSpecialAccessCode(caption, prompt);
    }
    void ProcessMessages() { host_.ProcessMessages(); }
    std::string HowToRetry() const { return host_.HowToRetry(); }
    // Asks whether the file that arrived instead of an archive (subject names it) is to be opened
    // as a web page, and opens it on Yes.
    void OfferToOpenAsWebPage(const std::string& subject, const std::string& path);
    // The facade's status text and rate as a status line of this kind; after subject + ": "
    // when a subject (the package arriving) is given.
    void TransferStatus(TUpdateStatusKind kind, uFileTransfer::TCorFileTransfer& transfer,
                        const std::string& subject = "");

  private:
    TUpdateHost& host_;
    TCorStringList& errorList_;
};

// The run's shared objects. The product INI and the transfer facade are made by Setup.
struct TRunContext {
    TRunContext(std::string exePath, TUpdateHost& host);
    ~TRunContext();
    TRunContext(const TRunContext&) = delete;
    TRunContext& operator=(const TRunContext&) = delete;

    const std::string ExePath;  // the updater's executable; its folder holds "qlUpdate.cfg"
    TRunParameters Params;
    TRunState State;
    TWizardChoices Choices;
    TUserChannel User;
    std::unique_ptr<TCorIniFile> ProductIni;                        // IniFileName, opened by Setup
    std::unique_ptr<uFileTransfer::TCorFileTransfer> FileTransfer;  // created by Setup
    TReleaseInfo ReleaseInfo;
};

// Each selected chunk of the release in list order, numbered j of selectedCount, until the user
// cancels; window messages run after each. passing, when given, sees every chunk first, selected
// or not.
using TChunkVisit = std::function<void(TRelData& chunk, int j, int selectedCount)>;
void ForEachSelectedChunk(TReleaseInfo& release, const TWizardChoices& choices, TUserChannel& user,
                          const TChunkVisit& visit,
                          const std::function<void(const TRelData&)>& passing = nullptr);
