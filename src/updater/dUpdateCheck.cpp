/*
 * Finds the current release information on the update sites and loads it into the run. GoDownCheck
 * walks the sites; for each one FetchReleaseInformation picks a scheme by protocol: V1 fetches a
 * single release archive, V2 follows numbered archives to the latest. Both go through
 * FetchReleaseFile, extract the release INI into the run folder and let EvaluateSiteStatus decide
 * whether to use the site, fetch again or give up. The site index in the run state is shared by
 * all of them and may move during an attempt. Failures travel as exceptions, which GoDownCheck
 * collects before it tries the next site.
 */
#include "dUpdateCheck.h"

#include <filesystem>

#include "HttpCache.h"
#include "RzCsIntf.h"
#include "TransferReport.h"
#include "TryFinally.h"
#include "cBackupNoDB.h"
#include "dUpdateArchives.h"
#include "dUpdateFiles.h"
#include "dUpdateMethodLog.h"
#include "dUpdateNames.h"
#include "dUpdateSignature.h"
#include "dUpdateSites.h"
#include "uDebug.h"
#include "uFileLib.h"
#include "uFileTransfer.h"
#include "uHTTP.h"
#include "uPizLib.h"
#include "uProductSettings.h"
#include "uStrLib.h"

using uFileTransfer::TCorFileTransfer;

// What differs between the two fetch schemes: their name in texts and the numbered walk's
// behaviour when the user overrides a site lock.
struct TReleaseCheck::TFetchScheme {
    // Besides labelling messages, it decides in FetchReleaseFile whether a 403 through the proxy
    // earns a second try: only "V1" does.
    std::string version;  // "V1" or "V2"
    // Also rules out the kept copies: a numbered fetch is never made conditional.
    bool numbered;
};

namespace {

// In the update folder, which only this installation writes: the last sound "update.zip" of
// each HTTP site, so that a check of an unchanged release costs the site a 304.
constexpr const char* kKeptReleaseFolder = ".release";

// The number of a [status] lastfile value: its digits, modulo 1000 (0 when there are none).
int StartNumber(const std::string& lastFile) {
    // Taking the remainder at each digit keeps the last three and prevents overflow:
    // "update1234.zip" runs through 1, 12, 123 and ends at 234. Digits anywhere in the text count,
    // not just a trailing group.
    int number = 0;
    for (char c : lastFile)
        if (c >= '0' && c <= '9') number = (number * 10 + (c - '0')) % 1000;
    return number;
}

// What a failed transfer tells a person, as lines of a message: where it went, what answered
// and what to do next.
std::string Explained(const TTransferReport& report) {
    // The message texts here separate their lines with "\r", so the report's "\n" is converted to
    // match.
    return ReplaceText(DescribeTransfer(report, false), "\n", "\r", true);
}

}  // namespace

TReleaseCheck::TReleaseCheck(TUserChannel& user, const TRunParameters& params, TRunState& state,
                             TWizardChoices& choices, TReleaseInfo& release,
                             TCorIniFile& productIni, TCorFileTransfer& transfer,
                             TUpdateSites& sites, TReleaseSigning& signing)
    : user_(user),
      params_(params),
      state_(state),
      choices_(choices),
      release_(release),
      productIni_(productIni),
      transfer_(transfer),
      sites_(sites),
      signing_(signing) {}

// The facade's connection and handler last only as long as one site's attempt.
class TSiteSession {
  public:
    // If Open raises, no session exists and the destructor does not run, so nothing is closed that
    // was not opened.
    explicit TSiteSession(TCorFileTransfer& transfer) : transfer_(transfer) {
        transfer_.Open();
        transfer_.SetKeepConnected(true);
    }
    // A destructor may run while a site failure is already unwinding, and a second exception then
    // would end the program; a failed close is therefore only logged.
    ~TSiteSession() {
        try {
            transfer_.SetKeepConnected(false);
            transfer_.Close();
        } catch (const std::exception& e) {
            CodeSiteLog().SendException("Closing the site connection", e);
        }
    }
    TSiteSession(const TSiteSession&) = delete;
    TSiteSession& operator=(const TSiteSession&) = delete;

  private:
    TCorFileTransfer& transfer_;
};

// A connection that cannot be opened becomes the same kind of site failure as a failed download,
// so GoDownCheck can treat both alike. RaiseSiteFailure always throws, which is why the handler
// returns nothing.
std::unique_ptr<TSiteSession> TReleaseCheck::OpenSite(TSiteAttempts& attempts) {
    try {
        return std::make_unique<TSiteSession>(transfer_);
    } catch (const Exception& e) {
        attempts.details.Add(e.Message());
        attempts.explanation = Explained(transfer_.LastReport());
        RaiseSiteFailure(attempts);
    }
}

// Accepts the file only if it starts as a zip and its contents verify with the archive password.
// Either failure adds a line to the details, replaces the explanation and deletes the file, so
// that a later FileExists test cannot take it for a good download.
bool TReleaseCheck::CheckReleaseArchive(const TFetchScheme& scheme, const std::string& fileName,
                                        TSiteAttempts& attempts) {
    const std::string file = params_.sTempDir + fileName;
    const std::string prefix = "Download Info File " + scheme.version;
    if (!StartsWithPK(file)) {
        const std::string listed = prefix + " - Not a PK zip file " + state_.SiteDir + fileName;
        CodeSiteLog().SendError(
            scheme.numbered ? listed : prefix + " - Not a PK zip file" + state_.SiteDir + fileName);
        attempts.details.Add(listed);
        attempts.explanation = listed;
        // The offer is given the file's path, so it has to come before the deletion.
        user_.OfferToOpenAsWebPage(prefix, file);
        ForceDeleteFile(file);
        return false;
    }
    if (!VerifyZipArchive(file, ArchivePassword())) {
        const std::string text = prefix + " - CRC ERROR " + state_.SiteDir + fileName;
        CodeSiteLog().SendError(text);
        attempts.details.Add(text);
        attempts.explanation = text;
        ForceDeleteFile(file);
        return false;
    }
    return true;
}

// Always throws. The message carries only the last explanation, for the user; the exception's
// details carry every line gathered during the attempt, and GoDownCheck collects the two
// separately.
void TReleaseCheck::RaiseSiteFailure(const TSiteAttempts& attempts) {
    const std::string details =
        TrimTrailingNewlines("Errors were encountered\r\r" + attempts.details.Text());
    CodeSiteLog().SendError(details);
    const std::string& source = transfer_.LastReport().Source;
    throw Exception(
        "Failed to download latest release information" +
            (source.empty() ? std::string() : " from " + source) +
            (attempts.explanation.empty() ? std::string() : "\r" + attempts.explanation),
        details);
}

int64_t TReleaseCheck::ReleaseFileMaxBytes() {
    // Real release archives are kilobytes: an endless answer must not fill the disk.
    return ProductLimit("UpdateZipMaxBytes", 4 * 1024 * 1024);
}

// Makes up to Retries + 1 attempts (Retries = 2 gives three) and succeeds only when the file has
// arrived and passed CheckReleaseArchive. False is not yet an error: V1 turns it into a site
// failure, while V2 takes it as the end of its numbered walk. The reasons stay in attempts either
// way.
bool TReleaseCheck::FetchReleaseFile(const TFetchScheme& scheme, const std::string& fileName,
                                     TSiteAttempts& attempts, bool countsAsReached) {
    transfer_.SetMaxBytes(ReleaseFileMaxBytes());
    TCorHTTP& http = transfer_.HTTPProtocol();
    const THttpCache keptReleases(params_.UpdateDir + kKeptReleaseFolder);
    // Kept copies serve only the unnumbered scheme over HTTP. The update folder must be known too,
    // or the kept folder would be a relative path.
    const bool conditional = !scheme.numbered && transfer_.Protocol() == uFileTransfer::tpHTTP &&
                             !params_.UpdateDir.empty();
    // Each failed transfer adds its own line to the details, while the explanation is overwritten,
    // so the user is told about the latest failure.
    const auto fetch = [&] {
        const bool arrived = transfer_.DownLoad(state_.SiteDir + fileName, params_.sTempDir);
        if (!arrived) {
            // The message of the protocol in use (HTTP's for HTTP): an FTP failure keeps its
            // own reason instead of HTTP's last one.
            // The facade has no message of the system download service's: its result's text.
            const std::string message = transfer_.Protocol() == uFileTransfer::tpIETP
                                            ? transfer_.LastReport().Error
                                            : transfer_.sLastErrorMsg();
            attempts.details.Add(IntToStr(http.LastErrorCode) + ": " + message + "\r\n");
            attempts.explanation = Explained(transfer_.LastReport());
        }
        return arrived;
    };
    // This points the HTTP object at a local variable. The final block below clears the pointer on
    // every way out; otherwise it would dangle once this method returns.
    http.KeptCopies = conditional ? &keptReleases : nullptr;
    return TryFinally(
        [&] {
            for (int attempt = 0; attempt <= params_.Retries; ++attempt) {
                // A Cancel ends the check at once: the user asked to stop, not to try again.
                if (choices_.Cancelled) throw EAbort("Operation aborted");
                bool arrived = fetch();
                // A refusal through the authenticating proxy: a fresh proxy may log on afresh.
                if (!arrived && scheme.version == "V1" && transfer_.UseAPS() &&
                    http.LastErrorCode == 403) {
                    // The proxy is stopped before fetching again so that the old logon is not
                    // reused. This extra fetch does not use up one of the retries.
                    transfer_.Abort();
                    transfer_.StopAPS();
                    arrived = fetch();
                }
                // Noted before the archive is checked, because ForgetKeptRelease needs the URL to
                // remove a copy that fails.
                if (arrived && conditional)
                    keptReleaseUrl_ = ComposeDownloadURL(http.Host, state_.SiteDir + fileName);
                if (arrived && CheckReleaseArchive(scheme, fileName, attempts)) {
                    // GoDownCheck uses this to choose its final message: sites that answered but
                    // are locked, or no site reachable at all.
                    if (countsAsReached) state_.SiteReached = true;
                    return true;
                }
                // A copy that fails its checks is never offered again.
                if (arrived) ForgetKeptRelease();
            }
            // A Cancel during the last attempt must also end as an abort; returning false would be
            // read as a site failure and reported as one.
            if (choices_.Cancelled) throw EAbort("Operation aborted");
            return false;
        },
        [&] { http.KeptCopies = nullptr; });
}

// Does nothing without a noted URL, and clears it after the removal, so several handlers may call
// this for the same failure.
void TReleaseCheck::ForgetKeptRelease() {
    if (keptReleaseUrl_.empty()) return;
    CodeSiteLog().SendWarning("The kept copy of " + keptReleaseUrl_ +
                              " failed a check: removed, the next check fetches it whole");
    THttpCache(params_.UpdateDir + kKeptReleaseFolder).Remove(keptReleaseUrl_);
    keptReleaseUrl_.clear();
}

// Judges the site from the release INI the caller has just extracted. The order matters: a switch
// to the beta site comes first, then an unlocked site is usable, and only a locked one goes on to
// the override, the redirect and finally the message. FetchAgain means the site in use has changed
// and its INI must be fetched before anything can be judged.
TReleaseCheck::TSiteVerdict TReleaseCheck::EvaluateSiteStatus(const TFetchScheme& scheme,
                                                              int startIndex) {
    TCorIniFile release(params_.sTempDir + kReleaseIni);
    if (sites_.SwitchToBetaSite(release)) return TSiteVerdict::FetchAgain;
    if (!release.ReadBool("status", "Locked", false)) return TSiteVerdict::Usable;

    const std::string overrideQuestion =
        "Site is locked but as you have SoftwareUpdatesWhenLocked=1 in c:\\CorDebug.ini \ryou "
        "can ignore the site lock and try to update at your own risk" +
        std::string(scheme.numbered ? ".\r\rWARNING! Resorting to cached info file, continue?"
                                    : ", continue?");
    // The question is asked only when the debug option is "1"; otherwise a lock cannot be
    // overridden.
    if (DebugOptionValue("SoftwareUpdatesWhenLocked") == "1" &&
        user_.Ask(TUpdateQuestion::IgnoreSiteLock, overrideQuestion)) {
        if (scheme.numbered)
            ExtractReleaseIni(params_.sTempDir + kReleaseZip, params_.sTempDir, ArchivePassword());
        return TSiteVerdict::Usable;
    }
    // A locked site may pass the run on to the next one. Arriving back at the index the scheme
    // started from means the redirects have gone full circle, and raising here keeps them from
    // going round forever.
    if (release.ReadBool("status", "Redirect", false)) {
        sites_.MoveToSite(sites_.NextSite(state_.SiteIndex));
        if (state_.SiteIndex == startIndex)
            throw Exception("All sites are locked and set to redirect.");
        return TSiteVerdict::FetchAgain;
    }
    TStringList lines;
    const std::string created = release.ReadString("header", "Created", "");
    if (!created.empty()) lines.Add(created);
    lines.Add("Unable to check for updates at the moment because");
    lines.Add(release.ReadString("status", "Reason", "Corvanta is updating the site"));
    lines.Add("Please try later");
    // Unusable is an answer, not a failure: the scheme returns false without an exception, so
    // GoDownCheck stops here and does not try other sites.
    user_.ShowMsg(TrimTrailingNewlines(lines.Text()));
    return TSiteVerdict::Unusable;
}

// Fetches one archive per site until a verdict settles it. The loop ends when the index still
// equals the site just tried; FetchAgain resets lastTried to -1, which no site index equals, and
// so forces another pass even at an unchanged index.
bool TReleaseCheck::DownloadUpdateInfoFileV1(const std::string& fileName) {
    TStepLog methodLog("TdmUpdate.DownloadUpdateInfoFileV1");
    const TFetchScheme scheme{"V1", false};
    const int startIndex = state_.SiteIndex;
    int lastTried = -1;
    bool result = false;
    while (state_.SiteIndex != lastTried) {
        // Sites without a host are stepped over. If that leads back to the start there is nothing
        // to contact, and the result stays false.
        if (transfer_.Host().empty()) {
            const int next = sites_.NextSite(state_.SiteIndex);
            if (next == startIndex) break;
            sites_.MoveToSite(next);
            continue;
        }
        lastTried = state_.SiteIndex;
        user_.Status(uskReleaseCheck, "Contacting Site " + transfer_.Host());
        TSiteAttempts attempts;
        // The session lives until the end of this pass, so the connection is closed before the
        // next site is opened, also when an exception leaves the loop.
        const auto session = OpenSite(attempts);
        transfer_.SetQuiet(true);
        // The errors are told once, by the message of the raise.
        if (!FetchReleaseFile(scheme, fileName, attempts, true)) RaiseSiteFailure(attempts);
        // Fetched while this site is still the current one, since EvaluateSiteStatus may move to
        // another. Without signing keys no signature is requested.
        if (!params_.SigningKeys.empty()) signing_.FetchReleaseSignature(fileName);
        ExtractReleaseIni(params_.sTempDir + fileName, params_.sTempDir, ArchivePassword());
        const TSiteVerdict verdict = EvaluateSiteStatus(scheme, startIndex);
        result = verdict == TSiteVerdict::Usable;
        // The beta site takes the place of the current one: fetch again at the same index.
        if (verdict == TSiteVerdict::FetchAgain) lastTried = -1;
    }
    return result;
}

// The plain archive only tells where to start; the release itself is the last in a run of numbered
// archives. With a lastfile of "update041.zip" the walk starts at "update41.zip" (the number is
// not padded); if 41 and 42 are found and 43 is not, "update42.zip" is the release. Redirects and
// the beta site repeat the loop as in V1.
bool TReleaseCheck::DownloadUpdateInfoFileV2(const std::string& fileName) {
    TStepLog methodLog("TdmUpdate.DownloadUpdateInfoFileV2");
    const TFetchScheme scheme{"V2", true};
    const std::string base = ChangeFileExt(fileName, "");
    const std::string ext = ExtractFileExt(fileName);
    const int startIndex = state_.SiteIndex;
    int lastTried = -1;
    bool result = false;
    while (state_.SiteIndex != lastTried) {
        lastTried = state_.SiteIndex;
        user_.Status(uskReleaseCheck, "Contacting Site " + transfer_.Host());
        TSiteAttempts attempts;
        const auto session = OpenSite(attempts);
        // Getting the plain archive does not mark the site as reached; only a numbered archive
        // does.
        if (!FetchReleaseFile(scheme, fileName, attempts, false)) RaiseSiteFailure(attempts);
        ExtractReleaseIni(params_.sTempDir + fileName, params_.sTempDir, ArchivePassword());
        int number = StartNumber(
            TCorIniFile(params_.sTempDir + kReleaseIni).ReadString("status", "lastfile", "0"));
        std::string latest = base + IntToStr(number) + ext;
        std::string candidate = latest;
        // A candidate that cannot be fetched or fails its checks ends the walk normally. Each
        // fetch has its own retries, so even the number just past the latest is tried Retries + 1
        // times.
        for (int walked = 1; FetchReleaseFile(scheme, candidate, attempts, true); ++walked) {
            const std::string headerIni = base + IntToStr(number) + ".ini";
            // The header goes to an INI named after the candidate, such as "update41.ini", and
            // leaves the release INI in the run folder untouched during the walk.
            ExtractReleaseIni(params_.sTempDir + candidate, params_.sTempDir + headerIni,
                              ArchivePassword());
            const std::string header =
                TCorIniFile(params_.sTempDir + headerIni).ReadString("header", "Filename", "*");
            LogDebug("Reading: " + params_.sTempDir + candidate + " Header Filename: " + header);
            // An archive must name itself in its header; a mismatch, or a missing name read as
            // "*", ends the walk and latest keeps the value it had.
            if (!SameText(ChangeFileExt(header, ""), ChangeFileExt(candidate, ""))) {
                LogDebug("Faild to find IE info: " + latest);
                break;
            }
            latest = candidate;
            LogDebug("Found IE info: " + latest);
            // Numbers wrap from 999 to 0, matching the three digits StartNumber keeps.
            number = (number + 1) % 1000;
            candidate = base + IntToStr(number) + ext;
            // Asked after every hundredth archive accepted. As the numbers go round, this is also
            // a way out of a walk in which every number is found. Agreeing raises EAbort, which
            // stops the whole check and not just this site.
            if (walked % 100 == 0 &&
                user_.Ask(TUpdateQuestion::AbortReleaseWalk,
                          "It is taking a long time to find the version infomation. "
                          "\rDo you want to abort?")) {
                throw EAbort("Operation aborted");
            }
        }
        LogDebug("Latest IF info found: " + latest);
        // If not even the first candidate arrived, latest names a file that is not there, and the
        // site fails.
        if (!FileExists(params_.sTempDir + latest)) {
            throw Exception("Failed to download latest IE release information");
        }
        if (!params_.SigningKeys.empty()) signing_.FetchReleaseSignature(latest);
        // GoDownCheck loads the release from the plain name, so the latest archive has to take the
        // place of the one fetched first.
        if (!SameText(latest, fileName))
            CopyFileBIN(params_.sTempDir + latest, params_.sTempDir + fileName, true);
        // Replaces the INI extracted from the plain archive, so that the lock and redirect
        // settings judged next are those of the latest release.
        ExtractReleaseIni(params_.sTempDir + latest, params_.sTempDir, ArchivePassword());
        const TSiteVerdict verdict = EvaluateSiteStatus(scheme, startIndex);
        result = verdict == TSiteVerdict::Usable;
        if (verdict == TSiteVerdict::FetchAgain) lastTried = -1;
    }
    return result;
}

bool TReleaseCheck::FetchReleaseInformation() {
    // The facade reports to the release-check handler while the scheme runs.
    transfer_.SetOnChange([this](TObject*) { user_.TransferStatus(uskReleaseCheck, transfer_); });
    return TryFinally(
        [this] {
            // Only the system download service uses the numbered scheme; every other protocol uses
            // V1.
            return transfer_.Protocol() == uFileTransfer::tpIETP
                       ? DownloadUpdateInfoFileV2(kReleaseZip)
                       : DownloadUpdateInfoFileV1(kReleaseZip);
        },
        [this] { transfer_.SetOnChange(nullptr); });
}

// Returns true once a site's release is accepted, and false when a site answered but cannot be
// used now. It raises when the user aborts, when trying other sites is not allowed, or when all of
// them have failed.
bool TReleaseCheck::GoDownCheck() {
    TStepLog methodLog("TdmUpdate.GoDownCheck");
    choices_.Cancelled = false;
    // Later steps test whether these files exist to tell if something was downloaded, so leftovers
    // of an earlier check would pass for this one's result.
    for (const char* name : {kReleaseIni, kReleaseZip}) {
        const std::string file = params_.sTempDir + name;
        if (FileExists(file) && !ForceDeleteFile(file))
            throw Exception("Cannot overwrite " + file + " [TdmUpdate.goDownCheck]");
    }
    TCorStringList failures("TdmUpdate.GoDownCheck.Failures");
    TCorStringList details("TdmUpdate.GoDownCheck.Details");
    // What an earlier check accepted must not vouch for the release about to be fetched.
    state_.SignedRelease.reset();
    keptReleaseUrl_.clear();
    const int startIndex = state_.SiteIndex;
    bool result = false;
    for (;;) {
        try {
            result = FetchReleaseInformation();
            // A release file that arrives but describes nothing usable fails the site.
            if (result && FileExists(params_.sTempDir + kReleaseZip))
                CheckReleaseInformation(params_.sTempDir + kReleaseIni);
            break;
        } catch (const EAbort&) {
            // The check is abandoned (the user's Cancel, the long walk): no other site is tried.
            ForgetKeptRelease();
            throw;
        } catch (const Exception& e) {
            // Whatever failed, the copy the site's check stood on is not offered to it again.
            ForgetKeptRelease();
            // The line names protocol, host and reason. The same failure met twice is listed once,
            // and its details are added only along with a new line.
            const std::string line =
                TrimTrailingNewlines(uFileTransfer::TransferProtocolToStr(transfer_.Protocol()) +
                                     ": " + transfer_.Host() + " - " + e.Message());
            if (failures.IndexOf(line) < 0) {
                failures.Add(line);
                if (!e.Details().empty()) details.Add(e.Details());
            }
            LogDebug(e.Message());
            // The original exception goes on unchanged when only one site may be tried or the user
            // has cancelled.
            if (!state_.TryOtherSites || choices_.Cancelled) throw;
            const int next = sites_.NextSite(state_.SiteIndex);
            // Counted from the site now in use, which a redirect may have changed. With two sites
            // and a start at 0, a failure at 0 moves to 1; a failure at 1 leads back to 0, and the
            // collected failures are raised together.
            if (next == startIndex) {
                const std::string lines = RemoveChars(failures.JoinText("\r", "\r"), "\n");
                throw Exception(
                    (state_.SiteReached
                         ? "All reachable sites are currently locked. This is most likely "
                           "to be because new updates are being uploaded. Please try "
                           "again later.\r\r"
                         : "All sites are un-reachable. Contact Corvanta support.\r\r") +
                        lines,
                    TrimTrailingNewlines(details.Text()));
            }
            sites_.MoveToSite(next);
        }
    }
    // Reached when the loop ended without raising although earlier sites had failed. Only Corvanta
    // mode is told; other users see nothing of those failures.
    if (IsCorvantaMode() && failures.Count() > 0)
        user_.ShowMsg("[Corvanta Only] Fatal errors with site(s) please inform development.\r\r" +
                          RemoveChars(failures.JoinText("\r", "\r"), "\n"),
                      TMsgDlgType::mtError);
    if (result && FileExists(params_.sTempDir + kReleaseZip)) {
        try {
            // The site loop is over, so a release that cannot be loaded ends the check instead of
            // moving on to another site.
            release_.LoadFromZip(params_.sTempDir + kReleaseZip, params_.UPINs);
        } catch (...) {
            ForgetKeptRelease();
            throw;
        }
        // The release has loaded, so its kept copy stays for the next check; clearing the URL puts
        // it out of reach of ForgetKeptRelease.
        keptReleaseUrl_.clear();
        productIni_.WriteDateTime(kSoftwareUpdates, "LastDownloaded", Now());
        productIni_.WriteDateTime(kSoftwareUpdates, "RelInfoDownloaded", release_.Created);
        signing_.AcceptSignedRelease();
        // Setup reads this setting with a default of false, so until a check has succeeded once,
        // the first failing site ends it. From here on, failures move on to the other sites.
        productIni_.WriteBool(kSoftwareUpdates, "TryOtherSites", true);
        state_.TryOtherSites = true;
        // Read last, when the index points at the site that actually delivered the release.
        state_.SiteDownloadRate = sites_.RecordedDownloadRate();
    }
    return result;
}
