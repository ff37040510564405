// A small component that downloads one URL to one file through the system download service and
// turns the service's bind statuses into events.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <string>

#include "SysUtils.h"
#include "UrlDownloadService.h"

// The service's bind statuses 0 to 33, in the service's order.
enum TDownloadStatus : uint8_t {
    dsNULL,
    dsFindingresource,
    dsConnecting,
    dsRedirecting,
    dsBegindownloaddata,
    dsDownloadingdata,
    dsEnddownloaddata,
    dsBegindownloadcomponents,
    dsInstallingcomponents,
    dsEnddownloadcomponents,
    dsUsingcachedcopy,
    dsSendingrequest,
    dsClassidavailable,
    dsMimetypeavailable,
    dsCachefilenameavailable,
    dsBeginsyncoperation,
    dsEndsyncoperation,
    dsBeginuploaddata,
    dsUploadingdata,
    dsEnduploadingdata,
    dsProtocolclassid,
    dsEncoding,
    dsVerfiedmimetypeavailable,
    dsClassinstalllocation,
    dsDecoding,
    dsLoadingmimehandler,
    dsContentdispositionattach,
    dsFilterreportmimetype,
    dsClsidcaninstantiate,
    dsIunknownavailable,
    dsDirectbind,
    dsRawmimetype,
    dsProxydetecting,
    dsAcceptranges
};

// The status for a code of the service; a code above 33 counts as dsNULL.
TDownloadStatus DownloadStatusOf(uint32_t statusCode);
// The text of a status: "Finding resource", "Using cached copy", ...
const char* DownloadStatusText(TDownloadStatus status);

// An operating-system error raised by the download (the service ran out of memory).
QL_DECLARE_EXCEPTION(EOSError, Exception);

class TgfglLiteWeightDownLoader;

// The callback of one download: hands the service's statuses to the downloader's events, keeps
// the last result, whether the body came from the cache, and the first exception an event
// handler raised (the service must not see it; Download raises it again afterwards).
class TUrlCallBack : public IBindStatusCallback {
  public:
    explicit TUrlCallBack(TgfglLiteWeightDownLoader& downloader) : downloader_(downloader) {}

    HRESULT OnStartBinding() override;
    HRESULT OnProgress(uint64_t progress, uint64_t progressMax, uint32_t statusCode,
                       const std::string& statusText) override;
    HRESULT OnTick() override;
    void OnStopBinding(HRESULT result, const std::string& errorText) override;

    HRESULT LastResult() const { return lastResult_; }
    // Set by "Cache filename available", cleared by the first "Begin download data".
    bool Cached() const { return cached_; }
    // The exception an event handler raised, or null.
    std::exception_ptr CaughtException() const { return caught_; }

  private:
    TgfglLiteWeightDownLoader& downloader_;
    std::exception_ptr caught_;
    HRESULT lastResult_ = S_OK;
    bool beginReported_ = false;
    bool downloadingReported_ = false;
    bool cached_ = false;
};

class TgfglLiteWeightDownLoader : public TObject {
  public:
    using TNotifyEvent = std::function<void(TObject* sender)>;
    // size: the expected byte count, 0 when unknown; cancel = true stops the download.
    using TLWOnDownloading = std::function<void(TObject* sender, int64_t size, bool& cancel)>;
    using TLWDOnProgress = std::function<void(TObject* sender, int64_t position, int64_t max,
                                              TDownloadStatus status, const std::string& statusStr,
                                              const std::string& extraInfoStr, bool& cancel)>;
    // errorCode is the service's result, ErrorStr its message.
    using TOnDownloadEnded = std::function<void(TObject* sender, bool aborted, bool Error,
                                                HRESULT errorCode, const std::string& ErrorStr)>;

    TgfglLiteWeightDownLoader() = default;
    TgfglLiteWeightDownLoader(const TgfglLiteWeightDownLoader&) = delete;
    TgfglLiteWeightDownLoader& operator=(const TgfglLiteWeightDownLoader&) = delete;
    const char* ClassName() const override { return "TgfglLiteWeightDownLoader"; }

    std::string Url;
    // Used only when FilePath is empty: the file goes there under the URL's last piece.
    std::string DestinationFolder;
    std::string FilePath;
    // What one download may take (the built-in stall floor and deadline, no cap unless set).
    TTransferBounds Bounds;
    TNotifyEvent OnBegin;
    // The first "Downloading data".
    TLWOnDownloading OnDownloading;
    // The first "Begin download data"; size is the expected byte count.
    TLWOnDownloading OnBeginDownloading;
    // Every bind status.
    TLWDOnProgress OnProgress;
    // The download's clock: at least every kTransferClockMs while it waits or works.
    std::function<void(TObject* sender, bool& cancel)> OnTick;
    TOnDownloadEnded OnEnd;

    // True when the last download's body came from the cache.
    bool CachedDownload() const { return cachedDownload_; }
    // The text of the last bind status; "" before the first one of a download.
    const std::string& StatusText() const { return statusText_; }
    // The service's result of the last download; S_OK before the first.
    HRESULT LastResult() const { return lastResult_; }

    // Downloads Url to the target; true when the service reports success. A failure of the
    // service is logged and answers false; E_OUTOFMEMORY raises EOSError, a transfer stopped by
    // one of its Bounds raises ETransferBoundExceeded, and an exception of an event handler is
    // raised again once the service has returned.
    virtual bool Download();
    // The target of Download: FilePath, or DestinationFolder + the URL's decoded last piece.
    std::string TargetFile() const;

    // Raise the events; the callback calls them.
    virtual void DoBegin();
    virtual void DoEnd(bool aborted, bool error, HRESULT errorCode, const std::string& errorStr);
    virtual void DoProgress(int64_t position, int64_t max, TDownloadStatus status,
                            const std::string& extraInfo, bool& cancel);
    virtual void DoTick(bool& cancel);

  private:
    friend class TUrlCallBack;
    bool cachedDownload_ = false;
    std::string statusText_;
    HRESULT lastResult_ = S_OK;
};

// The file name a URL's last "/"-separated piece stands for: "%" and two hexadecimal digits give
// that byte, "%%" gives "%", "+" gives a blank.
std::string DecodeUrlFileName(const std::string& url);
