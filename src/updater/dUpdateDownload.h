// Download and verification of the selected chunks' packages: from the current site and, when a
// package cannot be fetched there, from the other sites in turn; or, in a LAN update, checked in
// the network update directory.
#pragma once

#include <chrono>
#include <cstdint>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "RunContext.h"
#include "dUpdateSignature.h"
#include "oUnpackedPackages.h"

class TNetworkCopies;
class TUpdateSites;
class TWorkerPool;

class TPackageDownload {
  public:
    // Reads the parameters, the wizard's choices (a Cancel of an earlier step it clears) and the
    // release information's selection; changes the chunks' download state, the run state's counts
    // and the update folder; moves between sites, checks packages against the signed release,
    // copies from the network update directory and keeps the unpackings for the installation.
    TPackageDownload(TUserChannel& user, const TRunParameters& params, TRunState& state,
                     TWizardChoices& choices, TReleaseInfo& release,
                     uFileTransfer::TCorFileTransfer& transfer, TUpdateSites& sites,
                     TReleaseSigning& signing, TNetworkCopies& networkCopies,
                     TUnpackedPackages& unpacked);

    bool GoDownload();
    // One transfer of SiteDir + fileName into folder; a failure's text goes to errors. The
    // transfer stops once the file passes expectedBytes (the release's Bytes value, 0 when it
    // gives none) by the margin of the product settings.
    bool DownloadPUP(const std::string& fileName, const std::string& folder, int64_t expectedBytes,
                     TCorStringList& errors);
    // Size (logged only), "PK" signature and CRC test of a package; the problems go to errors.
    bool VerifyPUP(const std::string& path, int64_t expectedBytes, TCorStringList& errors);
    // Removes package files of earlier runs that are incomplete or damaged. Raises when one
    // cannot be removed.
    void PurgeBadDownloads();
    // The most bytes a package of expectedBytes (0: the release gives none) may have when it is
    // downloaded or copied from the network update directory.
    static int64_t PackageCap(int64_t expectedBytes);
    // The zip signature, CRC and signed-release checks of VerifyPackage, with nothing offered,
    // reported or kept: whether the package passes them.
    bool PassesPackageChecks(const std::string& path);
    // A package that failed its checks in the update folder is deleted.
    void RecordFailedPackage(const TRelData& chunk);

  private:
    // keepUnpacked, when given, keeps each package's unpacking made while it is verified, for
    // the installation of this run.
    void ShowDownloadProgress();
    void HideDownloadProgress();
    // Downloads the chunks in turn; with PackageCheckThreads above 0, each fresh package (or
    // package of the network update directory) is verified on a worker while the next ones
    // download (at most one more than there are workers wait), and every chunk's memo lines
    // still appear in the order of the chunks.
    void DownloadSelectedChunks(TUnpackedPackages* keepUnpacked);
    struct TChunkDownload;
    void BeginChunkDownload(TChunkDownload& download, TUnpackedPackages* keepUnpacked,
                            TWorkerPool* pool);
    void EndChunkDownload(TChunkDownload& download, TUnpackedPackages* keepUnpacked);
    // Hands the verification of the package at path to the pool.
    void StartVerification(TChunkDownload& download, const std::string& path,
                           TUnpackedPackages* keepUnpacked, TWorkerPool& pool);
    // A package of the network update directory that is not sound.
    void NetworkPackageFailed(TChunkDownload& download);
    // A package found in the update folder that passed its checks counts as downloaded; one that
    // failed them is deleted and fetched again.
    void AcceptKeptPackage(TChunkDownload& download);
    bool FetchInsteadOfKeptPackage(TChunkDownload& download, TUnpackedPackages* keepUnpacked);
    // AddMsg (or AppendMsg when completesLast) of the chunk's line; held back, log included,
    // until every chunk before it is done, so that the page and the log read in chunk order.
    void ChunkMsg(TChunkDownload& download, const std::string& text, bool completesLast = false);
    // The chunk's held-back lines go out, and it writes directly from now on.
    void GoLive(TChunkDownload& download);
    // The chunk's package from the current site, then the others; notes whether the user's
    // Cancel stopped it.
    bool DownloadFromSites(TChunkDownload& download, TUnpackedPackages* keepUnpacked,
                           int firstAttempt = 0);
    bool DownloadFromCurrentSite(TChunkDownload& download, TUnpackedPackages* keepUnpacked,
                                 int firstAttempt);
    // One transfer of the chunk's package from the current site (DownloadPUP), named to the user
    // while it arrives and measured for the rate.
    bool TransferPackage(TChunkDownload& download);
    // At every notification of a transfer: the status line, and where the selection stands.
    void ReportTransfer();
    // The chunk has been dealt with (its package arrived, was there, or failed): its bytes
    // count as done, unless its package comes again.
    void Settle(TChunkDownload& download);
    // Keeps the rate of each site this step downloaded enough from, for the next estimate.
    void RecordRates();
    bool VerifyPackage(const std::string& path, int64_t expectedBytes, TCorStringList& errors,
                       TUnpackedPackages* keepUnpacked);
    // The checks of a package that read only the file, so that they run on any thread: its
    // size, whether it is a zip, and whether every entry reads whole with a good CRC (while it is
    // unpacked into unpackFolder, when one is given).
    struct TPackageVerdict {
        int64_t size = 0;
        std::string unreadable;  // why the file cannot be read, in the system's words; or empty
        bool isZip = false;
        bool sound = false;
        std::optional<TUnpackedFiles> unpacked;  // nothing: not unpacked
    };
    // What a check makes durable besides, off the main thread: a sound package downloaded into
    // the update folder, and an unpacking that the installation moves on the same disk.
    struct TCheckSyncs {
        bool package = false;
        bool unpacked = false;
    };
    TCheckSyncs CheckSyncs(const std::string& path) const;
    static TPackageVerdict CheckPackageFile(const std::string& path, const std::string& password,
                                            const std::string& unpackFolder, TCheckSyncs syncs);
    // What the verdict and the signature check mean for the package: its errors added, the
    // unpacking kept in keepUnpacked, the page offered for what is no zip. True when sound.
    bool AcceptPackageVerdict(const std::string& path, int64_t expectedBytes,
                              const TPackageVerdict& verdict, std::string signatureMismatch,
                              TCorStringList& errors, TUnpackedPackages* keepUnpacked);
    // The lines that end a chunk's download in its memo.
    void ReportChunkDownload(TChunkDownload& download);
    // The counts and the closing memo line; false when nothing can be installed.
    bool SummariseDownloads();

    // A chunk of the download step: its memo lines wait here until the chunks before it are
    // done, and the verification of its fresh download may still run on a worker.
    // Without member initializers: clang takes a nested struct that has them as not
    // default-constructible while the class around it is incomplete. StartVerification sets
    // every field.
    struct TPendingVerification {
        std::string path;
        bool kept;  // found in the update folder, not downloaded in this run
        TReleaseSigning::TPackageCheck signature;
        std::future<TPackageVerdict> verdict;
    };
    struct TChunkDownload {
        TRelData* chunk = nullptr;
        int j = 0;
        int selectedCount = 0;
        bool live = false;       // writes to DownloadMemo itself
        bool cancelled = false;  // the user's Cancel stopped the download of its package
        bool settled = false;    // its bytes count as done
        std::vector<std::pair<bool, std::string>> waiting;  // (completes the last line, text)
        std::optional<TPendingVerification> verification;
    };

    TUserChannel& user_;
    const TRunParameters& params_;
    TRunState& state_;
    TWizardChoices& choices_;
    TReleaseInfo& release_;
    uFileTransfer::TCorFileTransfer& transfer_;
    TUpdateSites& sites_;
    TReleaseSigning& signing_;
    TNetworkCopies& networkCopies_;
    TUnpackedPackages& unpacked_;

    // What the transfers of the step tell the user.
    TChunkDownload* transferring_ = nullptr;  // the chunk whose package is arriving
    std::chrono::steady_clock::time_point transferStart_;
    int64_t selectionBytes_ = 0;  // the release's sizes of the selected chunks' packages
    int64_t settledBytes_ = 0;    // those of the chunks settled
    // Bytes the step's transfers received themselves, and the seconds they took.
    struct TRateSample {
        int64_t bytes = 0;
        double seconds = 0;
    };
    TRateSample measured_;
    std::map<std::string, TRateSample> measuredBySite_;
};
