#include "dUpdateDownload.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <deque>

#include "FileSystem.h"
#include "TryFinally.h"
#include "WorkerPool.h"
#include "dUpdateArchives.h"
#include "dUpdateFiles.h"
#include "dUpdateMethodLog.h"
#include "dUpdateNames.h"
#include "dUpdateNetworkCopies.h"
#include "dUpdatePaths.h"
#include "dUpdateSites.h"
#include "uCorIETP.h"
#include "uDebug.h"
#include "uFileLib.h"
#include "uFileTransfer.h"
#include "uPizLib.h"
#include "uProductSettings.h"
#include "uStrLib.h"

namespace {

// "was" for one, "were" otherwise.
std::string WasOrWere(int count) {
    return count == 1 ? "was" : "were";
}

// A sound package whose size differs from its Bytes value is kept (the difference is only
// logged), so its cap leaves a generous margin: this share of Bytes, and at least a megabyte.
constexpr int64_t kPackageBytesMarginPercent = 100;
constexpr int64_t kPackageMarginFloor = 1024 * 1024;
// The cap of a package whose release information gives no Bytes value.
constexpr int64_t kPackageMaxBytes = int64_t(2) * 1024 * 1024 * 1024;
// The window's messages run at least this often while a worker finishes a package's check.
constexpr auto kVerdictWait = std::chrono::milliseconds(10);
// A rate measured on fewer bytes says more about the latency than about the line.
constexpr int64_t kRateSampleBytes = 64 * 1024;

}  // namespace

TPackageDownload::TPackageDownload(TUserChannel& user, const TRunParameters& params,
                                   TRunState& state, TWizardChoices& choices, TReleaseInfo& release,
                                   uFileTransfer::TCorFileTransfer& transfer, TUpdateSites& sites,
                                   TReleaseSigning& signing, TNetworkCopies& networkCopies,
                                   TUnpackedPackages& unpacked)
    : user_(user),
      params_(params),
      state_(state),
      choices_(choices),
      release_(release),
      transfer_(transfer),
      sites_(sites),
      signing_(signing),
      networkCopies_(networkCopies),
      unpacked_(unpacked) {}

int64_t TPackageDownload::PackageCap(int64_t expectedBytes) {
    if (expectedBytes <= 0) return ProductLimit("PackageMaxBytes", kPackageMaxBytes);
    const long double percent =
        ProductLimit("PackageBytesMarginPercent", kPackageBytesMarginPercent);
    const long double cap =
        expectedBytes + std::max<long double>(expectedBytes * percent / 100, kPackageMarginFloor);
    return cap >= static_cast<long double>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(cap);
}

bool TPackageDownload::DownloadPUP(const std::string& fileName, const std::string& folder,
                                   int64_t expectedBytes, TCorStringList& errors) {
    transfer_.SetMaxBytes(PackageCap(expectedBytes));
    const bool arrived = transfer_.DownLoad(state_.SiteDir + fileName, folder);
    if (!arrived) {
        const std::string error = transfer_.LastIndyError();
        errors.Add(error.empty() ? transfer_.sLastErrorMsg() : error);
    }
    return arrived;
}

bool TPackageDownload::VerifyPUP(const std::string& path, int64_t expectedBytes,
                                 TCorStringList& errors) {
    return VerifyPackage(path, expectedBytes, errors, nullptr);
}

bool TPackageDownload::VerifyPackage(const std::string& path, int64_t expectedBytes,
                                     TCorStringList& errors, TUnpackedPackages* keepUnpacked) {
    // The signature check reads the package on a thread of its own while this one unpacks it:
    // each takes about as long.
    TReleaseSigning::TPackageCheck signature = signing_.StartSignedPackageCheck(path);
    const TPackageVerdict verdict = CheckPackageFile(
        path, ArchivePassword(), keepUnpacked ? keepUnpacked->NewFolder(path) : std::string(),
        CheckSyncs(path));
    return AcceptPackageVerdict(path, expectedBytes, verdict,
                                signing_.FinishSignedPackageCheck(signature), errors, keepUnpacked);
}

TPackageDownload::TCheckSyncs TPackageDownload::CheckSyncs(const std::string& path) const {
    const auto temporary = platform::GetFileFacts(params_.sTempDir);
    const auto program = platform::GetFileFacts(params_.ProgramDir);
    return {ExtractFilePath(path) == params_.UpdateDir,
            temporary && program && temporary->device == program->device};
}

bool TPackageDownload::PassesPackageChecks(const std::string& path) {
    TReleaseSigning::TPackageCheck signature = signing_.StartSignedPackageCheck(path);
    const TPackageVerdict verdict =
        CheckPackageFile(path, ArchivePassword(), std::string(), CheckSyncs(path));
    return signing_.FinishSignedPackageCheck(signature).empty() && verdict.isZip && verdict.sound;
}

TPackageDownload::TPackageVerdict TPackageDownload::CheckPackageFile(
    const std::string& path, const std::string& password, const std::string& unpackFolder,
    TCheckSyncs syncs) {
    TPackageVerdict verdict;
    verdict.size = GetFileSize64(path);
    verdict.unreadable = LowerCase(platform::WhyUnreadable(path));
    if (!verdict.unreadable.empty()) return verdict;
    verdict.isZip = StartsWithPK(path);
    if (!verdict.isZip) return verdict;
    if (!unpackFolder.empty())
        verdict.unpacked =
            TUnpackedPackages::UnpackInto(path, password, unpackFolder, syncs.unpacked);
    verdict.sound = verdict.unpacked || VerifyZipArchive(path, password);
    // A package that takes its name before its data is durable is found damaged after a power
    // cut and fetched again; a sound one is made durable here, beside the next downloads.
    if (verdict.sound && syncs.package) platform::SyncFile(path);
    return verdict;
}

bool TPackageDownload::AcceptPackageVerdict(const std::string& path, int64_t expectedBytes,
                                            const TPackageVerdict& verdict,
                                            std::string signatureMismatch, TCorStringList& errors,
                                            TUnpackedPackages* keepUnpacked) {
    // Only the unpacking of a sound package is kept; nothing else of one stays behind.
    const bool sound = signatureMismatch.empty() && verdict.isZip && verdict.sound;
    if (keepUnpacked && sound && verdict.unpacked)
        keepUnpacked->Keep(path, ArchivePassword(), *verdict.unpacked);
    else if (keepUnpacked)
        keepUnpacked->Drop(path);
    // A file this user may not read is neither a proxy's page nor checkable against its
    // signature: it says what stops it.
    if (!verdict.unreadable.empty()) {
        errors.Add(path + " cannot be read: " + verdict.unreadable);
        return false;
    }
    // A package that does not match its signature is refused with only that error.
    if (!signatureMismatch.empty()) {
        errors.Add(signatureMismatch);
        return false;
    }
    if (expectedBytes > 0 && verdict.size != expectedBytes)
        errors.Add("FILE SIZE ERROR expected " + IntToStr(expectedBytes) + " bytes, downloaded " +
                   IntToStr(verdict.size) + " bytes");
    if (!verdict.isZip) {
        errors.Add("Not a PK zip file ");
        // What is no zip is offered as a web page only when it is what the release signed.
        user_.OfferToOpenAsWebPage(networkCopies_.ShownPath(path), path);
        return false;
    }
    if (!verdict.sound) errors.Add("CRC ERROR ");
    return sound;
}

void TPackageDownload::RecordFailedPackage(const TRelData& chunk) {
    if (IsPlainFileName(chunk.PupFileName()))
        ForceDeleteFile(params_.UpdateDir + chunk.PupFileName());
}

bool TPackageDownload::DownloadFromSites(TChunkDownload& download, TUnpackedPackages* keepUnpacked,
                                         int firstAttempt) {
    TRelData& chunk = *download.chunk;
    const int startIndex = state_.SiteIndex;
    bool movedSite = false;
    const bool arrived = TryFinally(
        [&] {
            for (;;) {
                if (DownloadFromCurrentSite(download, keepUnpacked, firstAttempt)) return true;
                const int next = sites_.NextSite(state_.SiteIndex);
                // A cancelled download is not fetched again from the next site.
                if (next == startIndex || choices_.Cancelled) return false;
                state_.SiteIndex = next;
                transfer_.Close();
                sites_.SelectSiteProtocol();
                movedSite = true;
                firstAttempt = 0;
            }
        },
        // Every package starts from the site that delivered the release information.
        [&] {
            state_.SiteIndex = startIndex;
            if (movedSite) sites_.SelectSiteProtocol();
        });
    download.cancelled = !arrived && choices_.Cancelled;
    return arrived;
}

bool TPackageDownload::DownloadFromCurrentSite(TChunkDownload& download,
                                               TUnpackedPackages* keepUnpacked, int firstAttempt) {
    TRelData& chunk = *download.chunk;
    const std::string path = params_.UpdateDir + chunk.PupFileName();
    // A Cancel (which also aborts the transfer in hand) ends the attempts too: the user asked to
    // stop, not to start the package over.
    for (int attempt = firstAttempt;
         attempt <= params_.Retries && !(attempt > 0 && choices_.Cancelled); ++attempt) {
        if (!TransferPackage(download)) continue;
        if (VerifyPackage(path, chunk.Bytes, chunk.FErrors, keepUnpacked)) return true;
        RecordFailedPackage(chunk);
    }
    return false;
}

bool TPackageDownload::GoDownload() {
    TStepLog stepLog("TdmUpdate.GoDownload");
    choices_.Cancelled = false;
    // The packages of a run that goes on to install them are read once, while they are verified.
    TUnpackedPackages* const keepUnpacked = params_.JustInstallPUPs ? nullptr : &unpacked_;
    unpacked_.SetMaxBytes(params_.UnpackedKeepMaxBytes);
    ShowDownloadProgress();
    TryFinally([&] { DownloadSelectedChunks(keepUnpacked); }, [this] { HideDownloadProgress(); });
    RecordRates();
    // The packages' names reach the disk once for all, their data having been made durable by
    // the checks.
    platform::SyncFolder(params_.UpdateDir);
    return SummariseDownloads();
}

void TPackageDownload::DownloadSelectedChunks(TUnpackedPackages* keepUnpacked) {
    const int threads = std::max(params_.PackageCheckThreads, 0);
    std::optional<TWorkerPool> pool;
    if (threads > 0) pool.emplace(threads);
    // Chunks begun and not yet reported, oldest first; a deque keeps them in place.
    std::deque<TChunkDownload> begun;
    // Reports the oldest chunks that are done, or until no more than waiting are left.
    const auto reportDone = [&](size_t waiting) {
        while (!begun.empty() && (begun.size() > waiting || !begun.front().verification ||
                                  begun.front().verification->verdict.wait_for(
                                      std::chrono::seconds(0)) == std::future_status::ready)) {
            EndChunkDownload(begun.front(), keepUnpacked);
            begun.pop_front();
            if (!begun.empty()) GoLive(begun.front());
        }
    };
    ForEachSelectedChunk(
        release_, choices_, user_,
        [&](TRelData& chunk, int j, int selectedCount) {
            TChunkDownload& download = begun.emplace_back();
            download.chunk = &chunk;
            download.j = j;
            download.selectedCount = selectedCount;
            download.live = begun.size() == 1;
            BeginChunkDownload(download, keepUnpacked, pool ? &*pool : nullptr);
            Settle(download);
            reportDone(size_t(threads));
        },
        // The panel steps through every chunk of the release, selected or not.
        [this](const TRelData& chunk) {
            if (user_.ProgressPanel) user_.ProgressPanel->StepBy(1);
            if (user_.StatusLabel) user_.StatusLabel->SetCaption(chunk.Name);
        });
    reportDone(0);
}

void TPackageDownload::ShowDownloadProgress() {
    selectionBytes_ = settledBytes_ = 0;
    measured_ = {};
    measuredBySite_.clear();
    for (int i = 0; i < release_.Count(); ++i)
        if (const TRelData& chunk = *release_.chunkRelData(i); chunk.Selected)
            selectionBytes_ += std::max<int64_t>(chunk.Bytes, 0);
    transfer_.SetOnChange([this](TObject*) { ReportTransfer(); });
    transfer_.SetQuiet(true);
    // UpdateDir is the installation's own: a package a broken attempt (or run) began is
    // continued there, and the size and CRC checks judge it as they judge a fresh one.
    transfer_.SetResumable(true);
    if (user_.ProgressPanel) {
        user_.ProgressPanel->SetSteps(release_.Count());
        user_.ProgressPanel->Reset();
        user_.ProgressPanel->SetVisible(true);
    }
}

void TPackageDownload::HideDownloadProgress() {
    transfer_.SetOnChange(nullptr);
    transfer_.SetQuiet(false);
    transfer_.SetResumable(false);
    if (user_.ProgressPanel) user_.ProgressPanel->SetVisible(false);
    if (user_.StatusLabel) user_.StatusLabel->SetCaption("");
}

bool TPackageDownload::TransferPackage(TChunkDownload& download) {
    TRelData& chunk = *download.chunk;
    // A package fetched again after later ones have passed is named again.
    if (user_.StatusLabel && user_.StatusLabel->Caption() != chunk.Name)
        user_.StatusLabel->SetCaption(chunk.Name);
    const std::string site = sites_.CurrentSiteAddress();
    transferring_ = &download;
    transferStart_ = std::chrono::steady_clock::now();
    return TryFinally(
        [&] {
            return DownloadPUP(chunk.PupFileName(), params_.UpdateDir, chunk.Bytes, chunk.FErrors);
        },
        [&] {
            transferring_ = nullptr;
            // A copy from the system download service's cache measures the disk, not the line.
            const bool cached = transfer_.Protocol() == uFileTransfer::tpIETP &&
                                transfer_.IETPProtocol().CachedDownload();
            if (cached) return;
            const TRateSample sample{
                transfer_.nWorkBytes() - transfer_.nResumedBytes(),
                std::chrono::duration<double>(std::chrono::steady_clock::now() - transferStart_)
                    .count()};
            for (TRateSample* total : {&measured_, &measuredBySite_[site]}) {
                total->bytes += sample.bytes;
                total->seconds += sample.seconds;
            }
        });
}

void TPackageDownload::ReportTransfer() {
    const TRelData* chunk = transferring_ ? transferring_->chunk : nullptr;
    user_.TransferStatus(uskDownload, transfer_, chunk ? chunk->Name : "");
    if (!chunk) return;
    const int64_t packageBytes = std::max<int64_t>(chunk->Bytes, 0);
    const int64_t before = settledBytes_ - (transferring_->settled ? packageBytes : 0);
    const double seconds =
        measured_.seconds +
        std::chrono::duration<double>(std::chrono::steady_clock::now() - transferStart_).count();
    const int64_t bytes = measured_.bytes + transfer_.nWorkBytes() - transfer_.nResumedBytes();
    // Under half a second measures the latency more than the line.
    const int64_t rate = seconds >= 0.5 ? int64_t(double(bytes) / seconds) : 0;
    user_.DownloadProgress({chunk->Name, selectionBytes_,
                            before + std::min(transfer_.nWorkBytes(), packageBytes), rate});
}

void TPackageDownload::Settle(TChunkDownload& download) {
    if (download.settled) return;
    download.settled = true;
    settledBytes_ += std::max<int64_t>(download.chunk->Bytes, 0);
}

void TPackageDownload::RecordRates() {
    for (const auto& [site, sample] : measuredBySite_)
        if (sample.bytes >= kRateSampleBytes && sample.seconds > 0)
            sites_.RecordDownloadRate(site, int64_t(double(sample.bytes) / sample.seconds));
}

void TPackageDownload::ChunkMsg(TChunkDownload& download, const std::string& text,
                                bool completesLast) {
    if (!download.live)
        download.waiting.emplace_back(completesLast, text);
    else if (completesLast)
        user_.AppendMsg(user_.DownloadMemo, text);
    else
        user_.AddMsg(user_.DownloadMemo, text);
}

void TPackageDownload::GoLive(TChunkDownload& download) {
    download.live = true;
    for (const auto& [completesLast, text] : download.waiting)
        ChunkMsg(download, text, completesLast);
    download.waiting.clear();
}

void TPackageDownload::BeginChunkDownload(TChunkDownload& download, TUnpackedPackages* keepUnpacked,
                                          TWorkerPool* pool) {
    TRelData& chunk = *download.chunk;
    chunk.FErrors.Clear();
    ChunkMsg(download, "Update (" + IntToStr(download.j) + " of " +
                           IntToStr(download.selectedCount) + "): " + chunk.Name);
    chunk.Downloaded = false;
    const std::string pupFileName = chunk.PupFileName();
    if (const auto refusal = PackageNameRefusal(pupFileName)) {
        // The name would lead out of the update folder (or the site's folder).
        chunk.FErrors.Add(*refusal);
        return;
    }
    // A LAN update installs the network update directory's packages, whatever this folder holds.
    // Only the user's own plain file is kept: a planted link or another's file goes, unread.
    if (const std::string path = params_.UpdateDir + pupFileName;
        !choices_.NetworkUpdate && ClearForeignEntry(path) && FileExists(path)) {
        // Left by an earlier run: it counts once it passes the checks of a fresh download.
        if (pool) {
            StartVerification(download, path, keepUnpacked, *pool);
            download.verification->kept = true;
        } else if (VerifyPackage(path, chunk.Bytes, chunk.FErrors, keepUnpacked)) {
            AcceptKeptPackage(download);
        } else {
            chunk.Downloaded = FetchInsteadOfKeptPackage(download, keepUnpacked);
        }
        return;
    }
    if (state_.InstallFromEXEsMode) {
        ChunkMsg(download, " downloading...", true);
        chunk.Downloaded = true;
        return;
    }
    if (choices_.NetworkUpdate) {
        ChunkMsg(download, " verifying...", true);
        // The folder's package is read once, into the private copy that is checked and
        // installed; the next copy goes on while a worker checks this one.
        if (const std::string error =
                networkCopies_.CopyFromNetworkUpdateDir(pupFileName, PackageCap(chunk.Bytes));
            !error.empty()) {
            chunk.FErrors.Add(error);
            return;
        }
        const std::string path = networkCopies_.NetworkCopyPath(pupFileName);
        if (pool) {
            StartVerification(download, path, keepUnpacked, *pool);
            return;
        }
        chunk.Downloaded = VerifyPackage(path, chunk.Bytes, chunk.FErrors, keepUnpacked);
        if (!chunk.Downloaded) NetworkPackageFailed(download);
        return;
    }
    ChunkMsg(download, " downloading...", true);
    if (!pool) {
        chunk.Downloaded = DownloadFromSites(download, keepUnpacked);
        return;
    }
    // The first attempt's verification goes to a worker while the next packages download; a
    // failed one is taken up again in turn (EndChunkDownload).
    if (!TransferPackage(download)) {
        chunk.Downloaded = DownloadFromSites(download, keepUnpacked, 1);
        return;
    }
    StartVerification(download, params_.UpdateDir + pupFileName, keepUnpacked, *pool);
}

void TPackageDownload::StartVerification(TChunkDownload& download, const std::string& path,
                                         TUnpackedPackages* keepUnpacked, TWorkerPool& pool) {
    const std::string unpackFolder = keepUnpacked ? keepUnpacked->NewFolder(path) : std::string();
    download.verification.emplace();
    download.verification->path = path;
    download.verification->kept = false;
    download.verification->signature = signing_.StartSignedPackageCheck(path);
    download.verification->verdict =
        pool.Submit([path, password = ArchivePassword(), unpackFolder, syncs = CheckSyncs(path)] {
            return CheckPackageFile(path, password, unpackFolder, syncs);
        });
}

void TPackageDownload::NetworkPackageFailed(TChunkDownload& download) {
    ChunkMsg(download, " - FAILED ", true);
    RecordFailedPackage(*download.chunk);
    ForceDeleteFile(networkCopies_.NetworkCopyPath(download.chunk->PupFileName()));
}

void TPackageDownload::AcceptKeptPackage(TChunkDownload& download) {
    ChunkMsg(download, " version " + download.chunk->Version + " already downloaded", true);
    download.chunk->Downloaded = true;
}

bool TPackageDownload::FetchInsteadOfKeptPackage(TChunkDownload& download,
                                                 TUnpackedPackages* keepUnpacked) {
    TRelData& chunk = *download.chunk;
    CodeSiteLog().SendWarning("Fetched again, the copy kept failed its checks: " +
                              params_.UpdateDir + chunk.PupFileName());
    RecordFailedPackage(chunk);
    ChunkMsg(download, " downloading...", true);
    // Its check may end after the user's Cancel: nothing new starts then.
    download.cancelled = choices_.Cancelled;
    return !choices_.Cancelled && DownloadFromSites(download, keepUnpacked);
}

void TPackageDownload::EndChunkDownload(TChunkDownload& download, TUnpackedPackages* keepUnpacked) {
    TRelData& chunk = *download.chunk;
    if (download.verification) {
        auto& pending = *download.verification;
        // The window stays responsive while the worker finishes.
        while (pending.verdict.wait_for(kVerdictWait) != std::future_status::ready)
            user_.ProcessMessages();
        chunk.Downloaded = AcceptPackageVerdict(
            pending.path, chunk.Bytes, pending.verdict.get(),
            signing_.FinishSignedPackageCheck(pending.signature), chunk.FErrors, keepUnpacked);
        const bool kept = pending.kept;
        download.verification.reset();
        // A package of the network update directory is not fetched again; a download is, and so
        // is a package of the update folder that was there before.
        if (kept && chunk.Downloaded) {
            AcceptKeptPackage(download);
        } else if (kept) {
            chunk.Downloaded = FetchInsteadOfKeptPackage(download, keepUnpacked);
        } else if (!chunk.Downloaded && choices_.NetworkUpdate) {
            NetworkPackageFailed(download);
        } else if (!chunk.Downloaded) {
            RecordFailedPackage(chunk);
            chunk.Downloaded = DownloadFromSites(download, keepUnpacked, 1);
        }
    }
    ReportChunkDownload(download);
}

void TPackageDownload::ReportChunkDownload(TChunkDownload& download) {
    TRelData& chunk = *download.chunk;
    if (chunk.Downloaded) {
        ChunkMsg(download, " - complete", true);
        if (chunk.FErrors.Count() > 0)
            CodeSiteLog().SendStringList("Errors encountered but download was successful",
                                         chunk.FErrors);
        return;
    }
    RecordFailedPackage(chunk);
    if (download.cancelled) {
        // The user stopped it: that is no failure of the package.
        ChunkMsg(download, " - cancelled", true);
        if (chunk.FErrors.Count() > 0)
            CodeSiteLog().SendStringList("Errors encountered before the download was cancelled",
                                         chunk.FErrors);
        return;
    }
    ChunkMsg(download, " - FAILED ", true);
    const int errorCount = chunk.FErrors.Count();
    for (int e = 0; e < errorCount; ++e)
        ChunkMsg(download,
                 "   " + (errorCount > 1 ? IntToStr(e + 1) + ") " : "") + chunk.FErrors[e]);
}

bool TPackageDownload::SummariseDownloads() {
    state_.SelectedCount = release_.CountSelected();
    state_.DownloadedCount = 0;
    for (int i = 0; i < release_.Count(); ++i)
        if (release_.chunkRelData(i)->Downloaded) ++state_.DownloadedCount;

    std::string summary;
    bool result = true;
    if (choices_.Cancelled) {
        // What the user stopped is not to be installed in part.
        summary = "Action cancelled by user.";
        result = false;
    } else if (state_.DownloadedCount == 0 && state_.SelectedCount > 0) {
        // Updates are due but none arrived: that is a failure, not an installation up to date.
        summary = "None of the " + IntToStr(state_.SelectedCount) + " updates could be downloaded";
        CodeSiteLog().SendError(summary);
        result = false;
    } else if (state_.DownloadedCount == 0) {
        summary = "There are no updates to install";
        result = false;
    } else if (state_.DownloadedCount < state_.SelectedCount && release_.NeedsExclusiveInstall()) {
        summary = "You cannot install these updates because only " +
                  IntToStr(state_.DownloadedCount) + "  of the " + IntToStr(state_.SelectedCount) +
                  " updates " + WasOrWere(state_.DownloadedCount) +
                  " downloaded and some of the updates are mandatory";
        result = false;
    } else if (state_.DownloadedCount < state_.SelectedCount) {
        summary = "Only " + IntToStr(state_.DownloadedCount) + " of the " +
                  IntToStr(state_.SelectedCount) + " modules " + WasOrWere(state_.DownloadedCount) +
                  " downloaded, but you may continue with the install";
    } else {
        summary = "Updates downloaded successfully, click next to install updates";
    }
    user_.AddMsg(user_.DownloadMemo, summary);
    return result;
}

void TPackageDownload::PurgeBadDownloads() {
    for (int i = 0; i < release_.Count(); ++i) {
        const TRelData& chunk = *release_.chunkRelData(i);
        if (!IsPlainFileName(chunk.PupFileName())) continue;
        const std::string path = params_.UpdateDir + chunk.PupFileName();
        if (!ClearForeignEntry(path) || !FileExists(path)) continue;
        if (chunk.Bytes != 0 && GetFileSize64(path) == chunk.Bytes && PassesPackageChecks(path))
            continue;
        if (!CanOpenExclusive(path, false))
            throw Exception("Cannot get exclusive access to " + path +
                            " [TdmUpdate.tsInstallEnter]");
        if (!ForceDeleteFile(path))
            throw Exception("Cannot overwrite " + path + " [TdmUpdate.tsInstallEnter]");
    }
}
