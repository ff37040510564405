// The release check: "update.zip" (or the newest numbered release file) from the current site,
// its archive checks, the site's lock, redirect and beta instructions, and the walk over the sites.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "RunContext.h"

class TReleaseSigning;
class TSiteSession;
class TUpdateSites;

class TReleaseCheck {
  public:
    // Reads the parameters and the wizard's Cancel (one of an earlier step it clears; one during
    // the check stops it); changes the release information, the run state's site and release
    // fields and the product INI's record of the check; moves between sites and verifies the
    // signature of what a site gave.
    TReleaseCheck(TUserChannel& user, const TRunParameters& params, TRunState& state,
                  TWizardChoices& choices, TReleaseInfo& release, TCorIniFile& productIni,
                  uFileTransfer::TCorFileTransfer& transfer, TUpdateSites& sites,
                  TReleaseSigning& signing);

    // Fetches and loads the release information from the current site, moving on to other sites
    // when allowed. Raises when every site failed: the message says in a person's words which
    // site failed, how and what to do next, and its details hold the transfers' own messages.
    // A Cancel raises EAbort.
    bool GoDownCheck();
    // The most bytes "update.zip" and "update.sig" may hold (the limit "UpdateZipMaxBytes").
    static int64_t ReleaseFileMaxBytes();

  private:
    // The release information by the scheme of the protocol in use with the facade's status
    // reported meanwhile: fetch "update.zip" itself (HTTP, APS, FTP) or walk the numbered files
    // (IETP). True when a usable, unlocked release file is in the run folder; raise when no attempt
    // delivered one.
    bool FetchReleaseInformation();
    bool DownloadUpdateInfoFileV1(const std::string& fileName);
    bool DownloadUpdateInfoFileV2(const std::string& fileName);
    // Shared by both fetch schemes.
    enum class TSiteVerdict { Usable, Unusable, FetchAgain };
    struct TFetchScheme;
    // What the attempts at one site went through: the last failure in a person's words, and the
    // technical lines of every failure (codes, temporary paths).
    struct TSiteAttempts {
        std::string explanation;
        TCorStringList details{"TdmUpdate.SiteErrors"};
    };
    bool FetchReleaseFile(const TFetchScheme& scheme, const std::string& fileName,
                          TSiteAttempts& attempts, bool countsAsReached);
    bool CheckReleaseArchive(const TFetchScheme& scheme, const std::string& fileName,
                             TSiteAttempts& attempts);
    // The current site's connection for one attempt (FTP connects here); a connection that
    // fails fails the site as a fetch does.
    std::unique_ptr<TSiteSession> OpenSite(TSiteAttempts& attempts);
    // Logs the attempts' lines and raises "Failed to download latest release information" with
    // the explanation, the lines as its details.
    [[noreturn]] void RaiseSiteFailure(const TSiteAttempts& attempts);
    // Removes the kept copy the check stands on (keptReleaseUrl_) with its validators, so that
    // the next check asks for the release file whole.
    void ForgetKeptRelease();
    TSiteVerdict EvaluateSiteStatus(const TFetchScheme& scheme, int startIndex);

    TUserChannel& user_;
    const TRunParameters& params_;
    TRunState& state_;
    TWizardChoices& choices_;
    TReleaseInfo& release_;
    TCorIniFile& productIni_;
    uFileTransfer::TCorFileTransfer& transfer_;
    TUpdateSites& sites_;
    TReleaseSigning& signing_;
    // The URL of the kept copy of "update.zip" in the update folder that the release check in
    // hand stands on (a 304 answered from it, or the copy just kept); "" when none. A release
    // that fails any check takes its copy with it: its validators may be the genuine site's.
    std::string keptReleaseUrl_;
};
