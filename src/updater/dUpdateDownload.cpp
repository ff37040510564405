// Download and verification of the selected chunks' packages: from the current site and, when a
// package cannot be fetched there, from the other sites in turn; or, in a LAN update, checked in
// the network update directory.

#include <algorithm>
#include <climits>

#include "ZipKit.h"
#include "dUpdate.h"
#include "dUpdateArchives.h"
#include "dUpdateMethodLog.h"
#include "dUpdateNames.h"
#include "dUpdatePaths.h"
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
    const int64_t size = GetFileSize64(path);
    if (expectedBytes > 0 && size != expectedBytes)
        errors.Add("FILE SIZE ERROR expected " + IntToStr(expectedBytes) + " bytes, downloaded " +
                   IntToStr(size) + " bytes");
    if (StartsWithPK(path)) {
        if ((unpackWhileVerifying_ && UnpackWhileVerifying(path)) || VerifyZipArchive(path))
            return true;
        errors.Add("CRC ERROR ");
        return false;
    }
    errors.Add("Not a PK zip file ");
    OfferToOpenAsWebPage(path, path);
    return false;
}

bool TdmUpdate::UnpackWhileVerifying(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // A package checked again (the wizard repeats its download page) drops its earlier unpacking.
    if (const auto earlier = unpackedPackages_.find(path); earlier != unpackedPackages_.end()) {
        fs::remove_all(earlier->second.folder, ec);
        unpackedPackages_.erase(earlier);
    }
    const std::string folder =
        AddBackslash(sTempDir) + "unpacked/" + IntToStr(++unpackCount_) + "/";
    // Without room the archive test decides, which writes nothing.
    if (const auto shortfall = LackOfRoomToUnpack(path, sTempDir)) {
        LogDebug("[UnpackWhileVerifying] " + *shortfall);
        return false;
    }
    try {
        if (TryForceDirectories(folder)) {
            // Opened as the archive test opens it, so that a package it refuses is refused here.
            const std::string password = ArchivePassword();
            TUnZipper unZipper(path, password, true);
            bool failed = false;
            unZipper.SetOnItemFailure([&failed](const TZipItem&, TZipErrorClass, int, bool& abort) {
                failed = abort = true;
            });
            unZipper.SetBaseDirectory(folder);
            unZipper.TagItems("*.*");
            if (unZipper.ExtractTaggedItems() && !failed) {
                unpackedPackages_[path] = {folder, GetFileSize64(path), fs::last_write_time(path),
                                           password};
                return true;
            }
        }
    } catch (const std::exception& e) {
        LogDebug("[UnpackWhileVerifying] " + path + ": " + e.what());
    }
    // Whatever went wrong, the archive test decides as it always does.
    fs::remove_all(folder, ec);
    return false;
}

void TdmUpdate::RecordFailedPackage(const TRelData& chunk) {
    if (IsPlainFileName(chunk.PupFileName())) ForceDeleteFile(UpdateDir + chunk.PupFileName());
}

bool TdmUpdate::DownloadFromSites(TRelData& chunk) {
    const int startIndex = SiteIndex;
    bool movedSite = false;
    bool downloaded = false;
    try {
        for (;;) {
            for (int attempt = 0; attempt <= Retries && !downloaded; ++attempt) {
                if (!DownloadPUP(chunk.PupFileName(), UpdateDir, chunk.Bytes, chunk.FErrors))
                    continue;
                downloaded = VerifyPUP(UpdateDir + chunk.PupFileName(), chunk.Bytes, chunk.FErrors);
                if (!downloaded) RecordFailedPackage(chunk);
            }
            if (downloaded) break;
            const int next = NextSite(SiteIndex);
            if (next == startIndex) break;
            SiteIndex = next;
            FileTransfer->Close();
            SelectSiteProtocol();
            movedSite = true;
        }
    } catch (...) {
        SiteIndex = startIndex;
        if (movedSite) SelectSiteProtocol();
        throw;
    }
    // Every package starts from the site that delivered the release information.
    SiteIndex = startIndex;
    if (movedSite) SelectSiteProtocol();
    return downloaded;
}

bool TdmUpdate::GoDownload() {
    TStepLog stepLog("TdmUpdate.GoDownload");
    Cancelled = false;
    // The packages of a run that goes on to install them are read once, while they are verified.
    unpackWhileVerifying_ = !JustInstallPUPs;
    FileTransfer->SetOnChange([this](TObject* sender) { TransferStatusDownload(sender); });
    FileTransfer->SetQuiet(true);
    if (ProgressPanel) {
        ProgressPanel->SetSteps(ReleaseInfo.Count());
        ProgressPanel->Reset();
        ProgressPanel->SetVisible(true);
    }
    auto cleanUp = [this] {
        unpackWhileVerifying_ = false;
        FileTransfer->SetOnChange(nullptr);
        FileTransfer->SetQuiet(false);
        if (ProgressPanel) ProgressPanel->SetVisible(false);
        if (StatusLabel) StatusLabel->SetCaption("");
    };
    try {
        const int selectedCount = ReleaseInfo.CountSelected();
        int j = 0;
        for (int i = 0; i < ReleaseInfo.Count() && !Cancelled; ++i) {
            TRelData& chunk = *ReleaseInfo.chunkRelData(i);
            if (ProgressPanel) ProgressPanel->StepBy(1);
            if (StatusLabel) StatusLabel->SetCaption(chunk.Name);
            if (!chunk.Selected) continue;
            ++j;
            chunk.FErrors.Clear();
            AddMsg(DownloadMemo, "Update (" + IntToStr(j) + " of " + IntToStr(selectedCount) +
                                     "): " + chunk.Name);
            const std::string pupFileName = chunk.PupFileName();
            if (const auto refusal = PackageNameRefusal(pupFileName)) {
                // The name would lead out of the update folder (or the site's folder).
                chunk.Downloaded = false;
                chunk.FErrors.Add(*refusal);
            } else if (FileExists(UpdateDir + pupFileName)) {
                AppendMsg(DownloadMemo, " version " + chunk.Version + " already downloaded");
                chunk.Downloaded = true;
            } else if (InstallFromEXEsMode) {
                AppendMsg(DownloadMemo, " downloading...");
                chunk.Downloaded = true;
            } else if (NetworkUpdate) {
                AppendMsg(DownloadMemo, " verifying...");
                chunk.Downloaded = false;
                const std::string path = NetworkUpdateDir + pupFileName;
                if (FileExists(path) || CanOpenReadOnly(path)) {
                    chunk.Downloaded = VerifyPUP(path, chunk.Bytes, chunk.FErrors);
                    if (!chunk.Downloaded) {
                        AppendMsg(DownloadMemo, " - FAILED ");
                        RecordFailedPackage(chunk);
                    }
                } else {
                    chunk.FErrors.Add("FILE NOT FOUND ERROR, " + path);
                }
            } else {
                AppendMsg(DownloadMemo, " downloading...");
                chunk.Downloaded = DownloadFromSites(chunk);
            }

            if (chunk.Downloaded) {
                AppendMsg(DownloadMemo, " - complete");
                if (chunk.FErrors.Count() > 0)
                    CodeSiteLog().SendStringList("Errors encountered but download was successful",
                                                 chunk.FErrors);
            } else {
                AppendMsg(DownloadMemo, " - FAILED ");
                const int errorCount = chunk.FErrors.Count();
                for (int e = 0; e < errorCount; ++e)
                    AddMsg(DownloadMemo, "   " + (errorCount > 1 ? IntToStr(e + 1) + ") " : "") +
                                             chunk.FErrors[e]);
                RecordFailedPackage(chunk);
            }
            host_.ProcessMessages();
        }
    } catch (...) {
        cleanUp();
        throw;
    }
    cleanUp();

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
            VerifyZipArchive(path))
            continue;
        if (!CanOpenExclusive(path, false))
            throw Exception("Cannot get exclusive access to " + path +
                            " [TdmUpdate.tsInstallEnter]");
        if (!ForceDeleteFile(path))
            throw Exception("Cannot overwrite " + path + " [TdmUpdate.tsInstallEnter]");
    }
}
