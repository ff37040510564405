// The local network update directory: its default place, the release check that reads it, and
// the sharing of freshly downloaded packages into it under the lock file "sitelock.ini".
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "RunContext.h"

namespace platform {
class SharedFile;
}
class TNetworkCopies;
class TPackageDownload;
class TReleaseSigning;
class TUpdateSelection;

class TNetworkFolder {
  public:
    // Reads the parameters and the wizard's choices (network mode, a chosen zip); changes the
    // release information (a LAN update's), the run state's network fields, the product INI's
    // network folder and the folder itself; checks packages and signatures as a reader does.
    TNetworkFolder(TUserChannel& user, const TRunParameters& params, TRunState& state,
                   const TWizardChoices& choices, TReleaseInfo& release, TCorIniFile& productIni,
                   TReleaseSigning& signing, TNetworkCopies& networkCopies,
                   TPackageDownload& download, TUpdateSelection& selection);
    ~TNetworkFolder();

    // Release information from the network update directory in a LAN update (plain-files mode
    // when its "update.ini" is newer than its "update.zip"); true at once otherwise. False while
    // another installation copies into the folder.
    bool GoDownCheckLAN();
    // Shares the downloaded packages through the network update directory, under its lock, the
    // release information last. True when nothing had to be copied or everything was.
    bool GoCopyPUPs();
    // With no directory configured and a data folder given (parameter D), its "netupdt" folder
    // becomes the directory and is recorded in the product INI, with its UNC form for the other
    // computers.
    void DefaultNetworkUpdateDir();
    // The network update directory the user chose for this run, recorded in the product INI
    // (with its UNC form) when it is to be the default.
    void ChooseNetworkUpdateDir(const std::string& dir, bool saveAsDefault);
    // The chunk's section of sourceZip's "update.ini" copied into destZip's, so that the
    // release information published describes the package the folder really holds.
    void FixNetworkInfo(const std::string& chunkName, const std::string& sourceZip,
                        const std::string& destZip);

  private:
    // The sharing of packages: why GoCopyPUPs has nothing to do (empty
    // when the reason was already shown); the lock of the network update directory (nothing,
    // with the reason in the memo, when it is not taken); the copies under it; the outcome.
    std::optional<std::string> CopyPUPsSkipReason();
    std::unique_ptr<platform::SharedFile> LockNetworkUpdateDir();
    // Readers of the network update directory hold a shared claim on one file of it for their
    // whole run; a copier removes the packages of a release it replaced only under an exclusive
    // claim, so that no reader finds a package of its release gone. Each waits a while for the
    // other; false when the claim could not be had.
    bool JoinNetworkReaders();
    std::unique_ptr<platform::SharedFile> networkReaders_;
    // The folder's readers file open with that sharing, waiting at most
    // NetworkReadersWaitSeconds while the other side holds it; nothing (error: the errno value)
    // otherwise.
    std::unique_ptr<platform::SharedFile> ClaimNetworkReadersFile(unsigned access, unsigned deny,
                                                                  int& error);
    // After a refill: the other versions of the packages the folder now holds go, once no
    // reader can still be using them.
    void PruneNetworkUpdateDir(const std::vector<const TRelData*>& held);
    bool CopySelectedPUPs();
    // Found: the folder's copy passes a reader's checks, all its readers may read it, and it is
    // kept; InUse: a copy that does not is held open by a reader and stays.
    enum class TCopyOutcome { Copied, Found, InUse, Failed };
    TCopyOutcome CopyPUP(TRelData& chunk, int j, int selectedCount);
    // Why the folder is left as it is: it holds a newer release than this run's (a higher
    // signed serial; unsigned, a later [header] Created), both named. Nothing otherwise.
    std::optional<std::string> NewerReleaseInNetworkDir();
    // This run's "update.sig" and "update.zip" in place of the folder's where those differ.
    bool PublishReleaseInformation();
    bool ReportSharing(bool copiedAll);

    // Copies source to target in the network update directory so that target only ever names a
    // whole file: the bytes go to a hidden file beside it that is made durable and renamed over
    // it once complete. A copier killed or cut off half-way leaves at most that hidden file, which
    // no reader looks for. False on any failure (reported), with nothing left behind.
    bool CopyWhole(const std::string& source, const std::string& target);
    // The release information of GoDownCheckLAN from the copies of the folder's files, the
    // signature verified first when releases are signed. Raises with the reason.
    void LoadNetworkRelease();

    TUserChannel& user_;
    const TRunParameters& params_;
    TRunState& state_;
    const TWizardChoices& choices_;
    TReleaseInfo& release_;
    TCorIniFile& productIni_;
    TReleaseSigning& signing_;
    TNetworkCopies& networkCopies_;
    TPackageDownload& download_;
    TUpdateSelection& selection_;
};
