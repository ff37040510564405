#include "liteWeightDownloadFile.h"

#include "RzCsIntf.h"
#include "SysUtils.h"
#include "uStrLib.h"

namespace {
// Indexed by the numeric value of TDownloadStatus, so the order here must match the enum entry for
// entry.
constexpr const char* kStatusTexts[] = {"NULL",
                                        "Finding resource",
                                        "Connecting",
                                        "Redirecting",
                                        "Begin download data",
                                        "Downloading data",
                                        "End download data",
                                        "Begin download components",
                                        "Installing components",
                                        "End download components",
                                        "Using cached copy",
                                        "Sending request",
                                        "Classid available",
                                        "Mime type available",
                                        "Cache filename available",
                                        "Begin sync operation",
                                        "End sync operation",
                                        "Begin upload data",
                                        "Uploading data",
                                        "End uploading data",
                                        "Protocol classid",
                                        "Encoding",
                                        "Verfied mime type available",
                                        "Class install location",
                                        "Decoding",
                                        "Loading mime handler",
                                        "Content disposition attach",
                                        "Filter report mime type",
                                        "Clsid can instantiate",
                                        "Iunknown available",
                                        "Direct bind",
                                        "Raw mime type",
                                        "Proxy detecting",
                                        "Accept ranges"};
// Catches a missing or surplus text (33 + 1 = 34 entries), but not two texts that have changed
// places.
static_assert(std::size(kStatusTexts) == dsAcceptranges + 1);
}  // namespace

TDownloadStatus DownloadStatusOf(uint32_t statusCode) {
    // The comparison is made on the full 32 bits, before the cast narrows to the enum's single
    // byte. Without it code 261 would wrap to 5 and pass for "Downloading data".
    return statusCode > dsAcceptranges ? dsNULL : TDownloadStatus(statusCode);
}

const char* DownloadStatusText(TDownloadStatus status) {
    // There is no range check here: the status must be 0 to 33, which DownloadStatusOf ensures for
    // codes from the service.
    return kStatusTexts[status];
}

std::string DecodeUrlFileName(const std::string& url) {
    const std::string piece = url.substr(url.rfind('/') + 1);
    std::string name;
    for (size_t i = 0; i < piece.size(); ++i) {
        if (piece[i] == '+') {
            name += ' ';
        } else if (piece[i] == '%' && i + 1 < piece.size() && piece[i + 1] == '%') {
            name += '%';
            ++i;
        } else if (piece[i] == '%' && i + 2 < piece.size() && HexDigitValue(piece[i + 1]) >= 0 &&
                   HexDigitValue(piece[i + 2]) >= 0) {
            name += char(HexDigitValue(piece[i + 1]) * 16 + HexDigitValue(piece[i + 2]));
            i += 2;
        } else {
            // A "%" that starts no valid escape stays as it is, so "50%.txt" comes out unchanged.
            name += piece[i];
        }
    }
    // Decoding can bring in new slashes: "..%2Fa.txt" becomes "../a.txt", and this second cut
    // leaves "a.txt".
    name = name.substr(name.rfind('/') + 1);
    // "." and ".." would name a folder instead of a file, so they count as no name, like a URL
    // that ends in "/".
    return name == "." || name == ".." ? "" : name;
}

HRESULT TUrlCallBack::OnStartBinding() {
    downloader_.DoBegin();
    return S_OK;
}

HRESULT TUrlCallBack::OnProgress(uint64_t progress, uint64_t progressMax, uint32_t statusCode,
                                 const std::string& statusText) {
    bool cancel = false;
    try {
        // The flag is set before the handler runs, so OnBeginDownloading fires once per download
        // even if the status repeats or the handler throws.
        if (statusCode == dsBegindownloaddata && !beginReported_) {
            cached_ = false;
            beginReported_ = true;
            if (downloader_.OnBeginDownloading)
                downloader_.OnBeginDownloading(&downloader_, int64_t(progressMax), cancel);
            // Cancelling here returns at once, so OnProgress is not raised for this status.
            if (cancel) return E_ABORT;
        }
        if (statusCode == dsDownloadingdata && !downloadingReported_) {
            downloadingReported_ = true;
            if (downloader_.OnDownloading)
                downloader_.OnDownloading(&downloader_, int64_t(progressMax), cancel);
            if (cancel) return E_ABORT;
        }
        if (statusCode == dsCachefilenameavailable) cached_ = true;
        const TDownloadStatus status = DownloadStatusOf(statusCode);
        // Must come before DoProgress, which passes statusText_ to the handler.
        downloader_.statusText_ = DownloadStatusText(status);
        downloader_.DoProgress(int64_t(progress), int64_t(progressMax), status, statusText, cancel);
    } catch (const std::exception& e) {
        // Only the first exception is kept. The download goes on unless the handler had set cancel
        // before it threw, because cancel keeps its value for the return below.
        if (!caught_) caught_ = std::current_exception();
        CodeSiteLog().SendException("TUrlCallBack.handleException", e);
    }
    return cancel ? E_ABORT : S_OK;
}

HRESULT TUrlCallBack::OnTick() {
    bool cancel = false;
    try {
        downloader_.DoTick(cancel);
    } catch (const std::exception& e) {
        if (!caught_) caught_ = std::current_exception();
        CodeSiteLog().SendException("TUrlCallBack.handleException", e);
    }
    return cancel ? E_ABORT : S_OK;
}

void TUrlCallBack::OnStopBinding(HRESULT result, const std::string& errorText) {
    lastResult_ = result;
    // A cancelled download is reported as aborted and as an error at once, since E_ABORT also
    // differs from S_OK.
    downloader_.DoEnd(result == E_ABORT, result != S_OK, result, errorText);
}

void TgfglLiteWeightDownLoader::DoBegin() {
    if (OnBegin) OnBegin(this);
}

void TgfglLiteWeightDownLoader::DoEnd(bool aborted, bool error, HRESULT errorCode,
                                      const std::string& errorStr) {
    if (OnEnd) OnEnd(this, aborted, error, errorCode, errorStr);
}

void TgfglLiteWeightDownLoader::DoProgress(int64_t position, int64_t max, TDownloadStatus status,
                                           const std::string& extraInfo, bool& cancel) {
    if (OnProgress) OnProgress(this, position, max, status, statusText_, extraInfo, cancel);
}

void TgfglLiteWeightDownLoader::DoTick(bool& cancel) {
    if (OnTick) OnTick(this, cancel);
}

std::string TgfglLiteWeightDownLoader::TargetFile() const {
    if (!FilePath.empty()) return FilePath;
    return AddBackslash(TrimBlanks(DestinationFolder)) + DecodeUrlFileName(TrimBlanks(Url));
}

bool TgfglLiteWeightDownLoader::Download() {
    statusText_.clear();
    TUrlCallBack callback(*this);
    TTransferMeter meter(Bounds);
    const HRESULT code = URLDownloadToFile(Url, TargetFile(), &callback, meter);
    lastResult_ = code;
    cachedDownload_ = callback.Cached();
    if (code == E_OUTOFMEMORY) throw EOSError(ResultCodeMessage(code));
    const bool ok = code == S_OK;
    if (!ok) {
        CodeSiteLog().SendError("hr: " + std::to_string(code));
        CodeSiteLog().SendError("GetLastError: " + std::to_string(LastDownloadOsError()));
    }
    // The service's own failures stay quiet; a broken site's is the caller's to report.
    meter.RaiseExceeded();
    if (callback.CaughtException()) std::rethrow_exception(callback.CaughtException());
    return ok;
}
