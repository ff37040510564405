// Download and verification of the selected chunks' packages: from the current site and, when a
// package cannot be fetched there, from the other sites in turn; or, in a LAN update, checked in
// the network update directory.

#include <algorithm>
#include <climits>

#include "dUpdate.h"
#include "dUpdateArchives.h"
#include "dUpdateMethodLog.h"
#include "dUpdateNames.h"
#include "dUpdatePaths.h"
#include "dUpdateTryFinally.h"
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

// The most bytes the download of a package of expectedBytes may store.
int64_t PackageCap(int64_t expectedBytes) {
    if (expectedBytes <= 0) return ProductLimit("PackageMaxBytes", kPackageMaxBytes);
    const long double percent =
        ProductLimit("PackageBytesMarginPercent", kPackageBytesMarginPercent);
    const long double cap =
        expectedBytes + std::max<long double>(expectedBytes * percent / 100, kPackageMarginFloor);
    return cap >= static_cast<long double>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(cap);
}

}  // namespace

bool TdmUpdate::DownloadPUP(const std::string& fileName, const std::string& folder,
                            int64_t expectedBytes, TCorStringList& errors) {
    FileTransfer->SetMaxBytes(PackageCap(expectedBytes));
    const bool arrived = FileTransfer->DownLoad(SiteDir + fileName, folder);
    if (!arrived) {
        const std::string error = FileTransfer->LastIndyError();
        errors.Add(error.empty() ? FileTransfer->sLastErrorMsg() : error);
    }
    return arrived;
}

bool TdmUpdate::VerifyPUP(const std::string& path, int64_t expectedBytes, TCorStringList& errors) {
    return VerifyPackage(path, expectedBytes, errors, nullptr);
}

bool TdmUpdate::VerifyPackage(const std::string& path, int64_t expectedBytes,
                              TCorStringList& errors, TUnpackedPackages* keepUnpacked) {
    // The signature check reads the package on a thread of its own while this one unpacks it:
    // each takes about as long. A package that does not match is refused with only that error,
    // and nothing unpacked from it is kept.
    TPackageCheck signature = StartSignedPackageCheck(path);
    // What is no zip is offered as a web page only when it is what the release signed.
    if (!StartsWithPK(path)) {
        const std::string mismatch = FinishSignedPackageCheck(signature);
        if (!mismatch.empty()) errors.Add(mismatch);
        return mismatch.empty() && VerifyUnsignedPackage(path, expectedBytes, errors, keepUnpacked);
    }
    const int firstError = errors.Count();
    const bool sound = VerifyUnsignedPackage(path, expectedBytes, errors, keepUnpacked);
    const std::string mismatch = FinishSignedPackageCheck(signature);
    if (mismatch.empty()) return sound;
    while (errors.Count() > firstError) errors.Delete(errors.Count() - 1);
    errors.Add(mismatch);
    if (keepUnpacked) keepUnpacked->Drop(path);
    return false;
}

bool TdmUpdate::VerifyUnsignedPackage(const std::string& path, int64_t expectedBytes,
                                      TCorStringList& errors, TUnpackedPackages* keepUnpacked) {
    const int64_t size = GetFileSize64(path);
    if (expectedBytes > 0 && size != expectedBytes)
        errors.Add("FILE SIZE ERROR expected " + IntToStr(expectedBytes) + " bytes, downloaded " +
                   IntToStr(size) + " bytes");
    if (StartsWithPK(path)) {
        if ((keepUnpacked && keepUnpacked->Unpack(path)) ||
            VerifyZipArchive(path, ArchivePassword()))
            return true;
        errors.Add("CRC ERROR ");
        return false;
    }
    errors.Add("Not a PK zip file ");
    OfferToOpenAsWebPage(path, path);
    return false;
}

void TdmUpdate::RecordFailedPackage(const TRelData& chunk) {
    if (IsPlainFileName(chunk.PupFileName())) ForceDeleteFile(UpdateDir + chunk.PupFileName());
}

bool TdmUpdate::DownloadFromSites(TRelData& chunk, TUnpackedPackages* keepUnpacked) {
    const int startIndex = SiteIndex;
    bool movedSite = false;
    return TryFinally(
        [&] {
            for (;;) {
                if (DownloadFromCurrentSite(chunk, keepUnpacked)) return true;
                const int next = NextSite(SiteIndex);
                // A cancelled download is not fetched again from the next site.
                if (next == startIndex || Cancelled) return false;
                SiteIndex = next;
                FileTransfer->Close();
                SelectSiteProtocol();
                movedSite = true;
            }
        },
        // Every package starts from the site that delivered the release information.
        [&] {
            SiteIndex = startIndex;
            if (movedSite) SelectSiteProtocol();
        });
}

bool TdmUpdate::DownloadFromCurrentSite(TRelData& chunk, TUnpackedPackages* keepUnpacked) {
    const std::string path = UpdateDir + chunk.PupFileName();
    // A Cancel (which also aborts the transfer in hand) ends the attempts too: the user asked to
    // stop, not to start the package over.
    for (int attempt = 0; attempt <= Retries && !(attempt > 0 && Cancelled); ++attempt) {
        if (!DownloadPUP(chunk.PupFileName(), UpdateDir, chunk.Bytes, chunk.FErrors)) continue;
        if (VerifyPackage(path, chunk.Bytes, chunk.FErrors, keepUnpacked)) return true;
        RecordFailedPackage(chunk);
    }
    return false;
}

bool TdmUpdate::GoDownload() {
    TStepLog stepLog("TdmUpdate.GoDownload");
    Cancelled = false;
    // The packages of a run that goes on to install them are read once, while they are verified.
    TUnpackedPackages* const keepUnpacked = JustInstallPUPs ? nullptr : &unpackedPackages_;
    ShowDownloadProgress();
    TryFinally([&] { DownloadSelectedChunks(keepUnpacked); }, [this] { HideDownloadProgress(); });
    return SummariseDownloads();
}

void TdmUpdate::DownloadSelectedChunks(TUnpackedPackages* keepUnpacked) {
    ForEachSelectedChunk(
        [&](TRelData& chunk, int j, int selectedCount) {
            DownloadChunk(chunk, j, selectedCount, keepUnpacked);
        },
        // The panel steps through every chunk of the release, selected or not.
        [this](const TRelData& chunk) {
            if (ProgressPanel) ProgressPanel->StepBy(1);
            if (StatusLabel) StatusLabel->SetCaption(chunk.Name);
        });
}

void TdmUpdate::ShowDownloadProgress() {
    FileTransfer->SetOnChange([this](TObject* sender) { TransferStatusDownload(sender); });
    FileTransfer->SetQuiet(true);
    // UpdateDir is the installation's own: a package a broken attempt (or run) began is
    // continued there, and the size and CRC checks judge it as they judge a fresh one.
    FileTransfer->SetResumable(true);
    if (ProgressPanel) {
        ProgressPanel->SetSteps(ReleaseInfo.Count());
        ProgressPanel->Reset();
        ProgressPanel->SetVisible(true);
    }
}

void TdmUpdate::HideDownloadProgress() {
    FileTransfer->SetOnChange(nullptr);
    FileTransfer->SetQuiet(false);
    FileTransfer->SetResumable(false);
    if (ProgressPanel) ProgressPanel->SetVisible(false);
    if (StatusLabel) StatusLabel->SetCaption("");
}

void TdmUpdate::DownloadChunk(TRelData& chunk, int j, int selectedCount,
                              TUnpackedPackages* keepUnpacked) {
    chunk.FErrors.Clear();
    AddMsg(DownloadMemo,
           "Update (" + IntToStr(j) + " of " + IntToStr(selectedCount) + "): " + chunk.Name);
    chunk.Downloaded = FetchPackage(chunk, keepUnpacked);
    if (chunk.Downloaded) {
        AppendMsg(DownloadMemo, " - complete");
        if (chunk.FErrors.Count() > 0)
            CodeSiteLog().SendStringList("Errors encountered but download was successful",
                                         chunk.FErrors);
        return;
    }
    AppendMsg(DownloadMemo, " - FAILED ");
    const int errorCount = chunk.FErrors.Count();
    for (int e = 0; e < errorCount; ++e)
        AddMsg(DownloadMemo,
               "   " + (errorCount > 1 ? IntToStr(e + 1) + ") " : "") + chunk.FErrors[e]);
    RecordFailedPackage(chunk);
}

bool TdmUpdate::FetchPackage(TRelData& chunk, TUnpackedPackages* keepUnpacked) {
    const std::string pupFileName = chunk.PupFileName();
    if (const auto refusal = PackageNameRefusal(pupFileName)) {
        // The name would lead out of the update folder (or the site's folder).
        chunk.FErrors.Add(*refusal);
        return false;
    }
    if (FileExists(UpdateDir + pupFileName)) {
        AppendMsg(DownloadMemo, " version " + chunk.Version + " already downloaded");
        return true;
    }
    if (InstallFromEXEsMode) {
        AppendMsg(DownloadMemo, " downloading...");
        return true;
    }
    if (NetworkUpdate) {
        AppendMsg(DownloadMemo, " verifying...");
        const std::string path = NetworkUpdateDir + pupFileName;
        if (!FileExists(path) && !CanOpenReadOnly(path)) {
            chunk.FErrors.Add("FILE NOT FOUND ERROR, " + path);
            return false;
        }
        if (VerifyPackage(path, chunk.Bytes, chunk.FErrors, keepUnpacked)) return true;
        AppendMsg(DownloadMemo, " - FAILED ");
        RecordFailedPackage(chunk);
        return false;
    }
    AppendMsg(DownloadMemo, " downloading...");
    return DownloadFromSites(chunk, keepUnpacked);
}

bool TdmUpdate::SummariseDownloads() {
    SelectedCount = ReleaseInfo.CountSelected();
    DownloadedCount = 0;
    for (int i = 0; i < ReleaseInfo.Count(); ++i)
        if (ReleaseInfo.chunkRelData(i)->Downloaded) ++DownloadedCount;

    std::string summary;
    bool result = true;
    if (DownloadedCount == 0 && SelectedCount > 0) {
        // Updates are due but none arrived: that is a failure, not an installation up to date.
        summary = "None of the " + IntToStr(SelectedCount) + " updates could be downloaded";
        CodeSiteLog().SendError(summary);
        result = false;
    } else if (DownloadedCount == 0) {
        summary = "There are no updates to install";
        result = false;
    } else if (DownloadedCount < SelectedCount && ReleaseInfo.NeedsExclusiveInstall()) {
        summary = "You cannot install these updates because only " + IntToStr(DownloadedCount) +
                  "  of the " + IntToStr(SelectedCount) + " updates " + WasOrWere(DownloadedCount) +
                  " downloaded and some of the updates are mandatory";
        result = false;
    } else if (DownloadedCount < SelectedCount) {
        summary = "Only " + IntToStr(DownloadedCount) + " of the " + IntToStr(SelectedCount) +
                  " modules " + WasOrWere(DownloadedCount) +
                  " downloaded, but you may continue with the install";
    } else {
        summary = "Updates downloaded successfully, click next to install updates";
    }
    AddMsg(DownloadMemo, summary);
    return result;
}

void TdmUpdate::PurgeBadDownloads() {
    for (int i = 0; i < ReleaseInfo.Count(); ++i) {
        const TRelData& chunk = *ReleaseInfo.chunkRelData(i);
        if (!IsPlainFileName(chunk.PupFileName())) continue;
        const std::string path = UpdateDir + chunk.PupFileName();
        if (!FileExists(path)) continue;
        if (chunk.Bytes != 0 && GetFileSize64(path) == chunk.Bytes && StartsWithPK(path) &&
            VerifyZipArchive(path, ArchivePassword()))
            continue;
        if (!CanOpenExclusive(path, false))
            throw Exception("Cannot get exclusive access to " + path +
                            " [TdmUpdate.tsInstallEnter]");
        if (!ForceDeleteFile(path))
            throw Exception("Cannot overwrite " + path + " [TdmUpdate.tsInstallEnter]");
    }
}
