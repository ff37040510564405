// The system download service that stands in for the URL moniker service: it downloads one URL to
// one file through libcurl, with the system proxy for each URL, redirects followed as a browser
// follows them, and a per-user HTTP cache that revalidates its copies with the server. It reports
// bind statuses to a callback, which may cancel, and answers a result code.
#pragma once

#include <cstdint>
#include <string>

#include "uTransferBounds.h"

// Result codes of the service, with the values of the platform they come from.
using HRESULT = int32_t;

constexpr HRESULT S_OK = 0;
constexpr HRESULT E_NOTIMPL = HRESULT(0x80004001);
constexpr HRESULT E_ABORT = HRESULT(0x80004004);
constexpr HRESULT E_FAIL = HRESULT(0x80004005);
constexpr HRESULT E_ACCESSDENIED = HRESULT(0x80070005);
constexpr HRESULT E_INVALIDARG = HRESULT(0x80070057);
constexpr HRESULT E_OUTOFMEMORY = HRESULT(0x8007000E);
constexpr HRESULT STG_E_PATHNOTFOUND = HRESULT(0x80030003);
constexpr HRESULT STG_E_ACCESSDENIED = HRESULT(0x80030005);
constexpr HRESULT STG_E_WRITEFAULT = HRESULT(0x8003001D);
constexpr HRESULT STG_E_MEDIUMFULL = HRESULT(0x80030070);
constexpr HRESULT INET_E_INVALID_URL = HRESULT(0x800C0002);
constexpr HRESULT INET_E_CANNOT_CONNECT = HRESULT(0x800C0004);
constexpr HRESULT INET_E_RESOURCE_NOT_FOUND = HRESULT(0x800C0005);
constexpr HRESULT INET_E_OBJECT_NOT_FOUND = HRESULT(0x800C0006);
constexpr HRESULT INET_E_DATA_NOT_AVAILABLE = HRESULT(0x800C0007);
constexpr HRESULT INET_E_DOWNLOAD_FAILURE = HRESULT(0x800C0008);
constexpr HRESULT INET_E_AUTHENTICATION_REQUIRED = HRESULT(0x800C0009);
constexpr HRESULT INET_E_CONNECTION_TIMEOUT = HRESULT(0x800C000B);
constexpr HRESULT INET_E_INVALID_REQUEST = HRESULT(0x800C000C);
constexpr HRESULT INET_E_UNKNOWN_PROTOCOL = HRESULT(0x800C000D);
constexpr HRESULT INET_E_SECURITY_PROBLEM = HRESULT(0x800C000E);
constexpr HRESULT INET_E_REDIRECT_FAILED = HRESULT(0x800C0014);

// The bind statuses the service reports (the callback's status codes run from 0 to 33).
enum TBindStatus : uint32_t {
    BINDSTATUS_FINDINGRESOURCE = 1,
    BINDSTATUS_CONNECTING = 2,
    BINDSTATUS_REDIRECTING = 3,
    BINDSTATUS_BEGINDOWNLOADDATA = 4,
    BINDSTATUS_DOWNLOADINGDATA = 5,
    BINDSTATUS_ENDDOWNLOADDATA = 6,
    BINDSTATUS_USINGCACHEDCOPY = 10,
    BINDSTATUS_SENDINGREQUEST = 11,
    BINDSTATUS_MIMETYPEAVAILABLE = 13,
    BINDSTATUS_CACHEFILENAMEAVAILABLE = 14,
};

// What a download reports to. The service calls it on the downloading thread.
class IBindStatusCallback {
  public:
    virtual ~IBindStatusCallback() = default;
    // The download starts; any answer but S_OK cancels it.
    virtual HRESULT OnStartBinding() = 0;
    // A bind status: bytes so far, the expected total (0 when the server gives none), and a text
    // that depends on the status (host name, address, new URL, MIME type, cache file). Any answer
    // but S_OK cancels the download, which then ends with E_ABORT.
    virtual HRESULT OnProgress(uint64_t progress, uint64_t progressMax, uint32_t statusCode,
                               const std::string& statusText) = 0;
    // Runs at least every kTransferClockMs while the download exchanges with a server, whether
    // bytes move or not. Any answer but S_OK cancels the download, which then ends with E_ABORT.
    virtual HRESULT OnTick() = 0;
    // The download has ended with result; errorText is the result's message.
    virtual void OnStopBinding(HRESULT result, const std::string& errorText) = 0;
};

// Downloads url into fileName. The body goes to a temporary file beside fileName that is renamed
// into place when complete, so no partial file ever stands under fileName; a file already there
// is replaced only on success. A body that the cache holds and the server confirms as unchanged
// is copied from the cache, with the statuses "Using cached copy" and "Cache filename available".
// Answers S_OK, E_ABORT when the callback cancelled, E_INVALIDARG for a fileName that names a
// folder, or an INET_E_* (or file) code per failure. The body is metered by meter: a transfer that
// passes one of its bounds ends with INET_E_DOWNLOAD_FAILURE, the bound's message as the error
// text of OnStopBinding, and the message kept in the meter.
HRESULT URLDownloadToFile(const std::string& url, const std::string& fileName,
                          IBindStatusCallback* callback, TTransferMeter& meter);

// The text of a result code, as the system words it; a generic text with the code in hexadecimal
// for codes it does not know.
std::string ResultCodeMessage(HRESULT code);

// The operating system's error number behind the last failed download of this thread (a socket
// or file error), 0 when there was none.
int LastDownloadOsError();
