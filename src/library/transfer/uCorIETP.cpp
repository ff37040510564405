/*
 * Fetches one file per DownLoad call through the owned Downloader, whose three callbacks are wired
 * up once in the constructor. While Download() runs, these callbacks feed position, size and clock
 * ticks into the base class and carry AbortRequested back as the cancel flag. DownLoad builds the
 * URL and the target path, then sorts the outcome into success, abort or failure, while a scope
 * guard ends the transfer on the way out.
 */
#include "uCorIETP.h"

#include "FileSystem.h"
#include "Ticks.h"
#include "oCorINI.h"
#include "uDebug.h"
#include "uFileLib.h"
#include "uStrLib.h"

using namespace uTransferProtocol;

namespace {
// Only text is lowercased, so part has to be passed in lower case; the match may lie anywhere in
// text.
bool ContainsNoCase(const std::string& text, const std::string& part) {
    return LowerCase(text).find(part) != std::string::npos;
}
}  // namespace

TCorIETP::TCorIETP() {
    Downloader.OnProgress = [this](TObject*, int64_t position, int64_t, TDownloadStatus status,
                                   const std::string&, const std::string&, bool& cancel) {
        // Read before ProgressStep runs, so an abort requested from within that call takes effect
        // at a later event.
        cancel = AbortRequested;
        // Each bind status is a stage the handler hears of; its repeats are progress.
        const bool newStage = status != bindStatus_;
        bindStatus_ = status;
        ProgressStep(position, newStage);
    };
    Downloader.OnTick = [this](TObject*, bool& cancel) {
        ClockTick();
        cancel = AbortRequested;
    };
    Downloader.OnBeginDownloading = [this](TObject*, int64_t size, bool&) {
        nWorkBytesTotal = size;
        BeginTransfer();
    };
}

bool TCorIETP::DownLoad(const std::string& sRemoteFile, const std::string& sLocalDir,
                        const std::string& sLocalFile) {
    std::string localDir = sLocalDir;
    std::string localFile = sLocalFile;
    CheckDownloadArguments(sRemoteFile, localDir, localFile, false);
    // front() needs a non-empty name, so the argument check has to come first. One leading slash
    // is dropped because the URL below puts its own between host and path: Host "srv" or "srv/"
    // with "/a/b.txt" both give "srv/a/b.txt" after the prefix.
    const std::string remoteFile = sRemoteFile.front() == '/' ? sRemoteFile.substr(1) : sRemoteFile;
    StartDownload();
    bindStatus_ = dsNULL;

    std::string prefix;
    if (!ContainsNoCase(Host, "http://") && !ContainsNoCase(Host, "https://"))
        prefix = DebugOption("IETPS") ? "https://" : "http://";
    const std::string url =
        prefix + Host + (!Host.empty() && Host.back() == '/' ? "" : "/") + remoteFile;
    const std::string target = localDir + localFile;
    Downloader.Url = url;
    Downloader.FilePath = target;
    Downloader.Bounds = Bounds;

    LastReport = HttpTransferReport(url, "", 0, false, 0);
    // Runs on every way out of the transfer.
    struct Cleanup {
        TCorIETP& self;
        uint32_t startTick;
        ~Cleanup() {
            // Unsigned 32-bit subtraction stays right when the tick counter wraps: from 4294967290
            // to 4 is 10 ms, stored as 0.01.
            self.LastReport.Seconds = uint32_t(platform::TickCount() - startTick) / 1000.0;
            self.EndTransfer();
            self.DoOnChange(ftsDisconnected);
        }
    } cleanup{*this, platform::TickCount()};
    try {
        DoOnChange(ftsDownloading);
        const bool ok = Downloader.Download();
        ReadServiceResult(Downloader.LastResult(), LastDownloadOsError(), LastReport);
        LastReport.Bytes = nWorkBytes;
        if (AbortRequested) {
            LastReport.Failure = TConnectionFailure::Cancelled;
            AbortRequested = false;
            DoOnChange(ftsNone);
            // An abort asked for at the last notification finds the file complete: an aborted
            // download leaves no file all the same.
            platform::DeleteFile(target);
            return false;
        }
        return ok && FileExists(target);
    } catch (const std::exception& e) {
        platform::DeleteFile(target);
        LastReport.Error = e.what();
        LastReport.Failure = AbortRequested ? TConnectionFailure::Cancelled
                             : dynamic_cast<const ETransferTimedOut*>(&e)
                                 ? TConnectionFailure::TimedOut
                                 : TConnectionFailure::Other;
        if (!AbortRequested) ReportDownloadFailure(url, target, e.what());
        // Cleared only now, as the cause of the failure and the choice to stay silent both depend
        // on it.
        AbortRequested = false;
        DoOnChange(ftsNone);
        return false;
    }
}

bool TCorIETP::HasStatusText(TFileTransferStatus status) const {
    return status == ftsDisconnected || status == ftsGettingFileSize || status == ftsDownloading ||
           status == ftsAborting;
}

std::string TCorIETP::UnlistedStatusText() const {
    return Downloader.StatusText();
}

void TCorIETP::ReadSettings(TCorIniFile& ini) {
    dFirstContacted = ini.ReadDate(SettingsSection(), "FirstContacted", 0);
}
