#include "UrlDownloadService.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "CurlEasy.h"
#include "HttpCache.h"
#include "PartFile.h"
#include "SystemProxy.h"

namespace fs = std::filesystem;

namespace {
// Counts redirects, not requests: hops 0 to 20 give 21 URLs, and a redirect answered by the last
// of them fails.
constexpr int kMaxRedirects = 20;  // as browsers allow
constexpr long kConnectTimeoutSeconds = 30;
constexpr size_t kCopyChunkBytes = 256 * 1024;
constexpr const char* kUserAgent = "Mozilla/4.0 (compatible; qlUpdate)";

// One value per thread, so parallel downloads do not overwrite each other's error.
thread_local int lastOsError = 0;

struct CurlHeadersDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlHeaders = std::unique_ptr<curl_slist, CurlHeadersDeleter>;

std::string Lower(std::string text) {
    // The unsigned char parameter matters: tolower is undefined for negative values, which a plain
    // char can hold for bytes above 0x7F.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// Header lines arrive with their line end. The bare line end that closes a response head becomes
// empty here, which is how OnHeaderLine recognises it.
std::string TrimmedLine(std::string line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' '))
        line.pop_back();
    return line;
}

// Translates an errno value from opening, writing or committing a file; the number itself stays
// available through LastDownloadOsError.
HRESULT FileErrorCode(int error) {
    switch (error) {
        case ENOSPC:
        case EDQUOT:
            return STG_E_MEDIUMFULL;
        case EACCES:
        case EPERM:
        case EROFS:
            return STG_E_ACCESSDENIED;
        case ENOENT:
        case ENOTDIR:
            return STG_E_PATHNOTFOUND;
        default:
            return STG_E_WRITEFAULT;
    }
}

// Serves both the server's final status and a proxy's refusal of a tunnel. Statuses without a case
// of their own, such as 500, become the general download failure.
HRESULT HttpStatusCode(long status) {
    switch (status) {
        case 400:
            return INET_E_INVALID_REQUEST;
        case 401:
        case 407:
            return INET_E_AUTHENTICATION_REQUIRED;
        case 403:
            return E_ACCESSDENIED;
        case 404:
        case 410:
            return INET_E_OBJECT_NOT_FOUND;
        case 408:
        case 504:
            return INET_E_CONNECTION_TIMEOUT;
        default:
            return INET_E_DOWNLOAD_FAILURE;
    }
}

// Used only when curl failed by itself; a transfer stopped by our callbacks carries its own result
// and does not come here.
HRESULT CurlResultCode(CURLcode code) {
    switch (code) {
        case CURLE_UNSUPPORTED_PROTOCOL:
            return INET_E_UNKNOWN_PROTOCOL;
        case CURLE_URL_MALFORMAT:
            return INET_E_INVALID_URL;
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_RESOLVE_HOST:
            return INET_E_RESOURCE_NOT_FOUND;
        case CURLE_COULDNT_CONNECT:
        case CURLE_PROXY:
            return INET_E_CANNOT_CONNECT;
        case CURLE_OPERATION_TIMEDOUT:
            return INET_E_CONNECTION_TIMEOUT;
        case CURLE_OUT_OF_MEMORY:
            return E_OUTOFMEMORY;
        case CURLE_ABORTED_BY_CALLBACK:
            return E_ABORT;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
            return INET_E_SECURITY_PROBLEM;
        case CURLE_PARTIAL_FILE:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
            return INET_E_DATA_NOT_AVAILABLE;
        default:
            return INET_E_DOWNLOAD_FAILURE;
    }
}

// An absolute http or https URL without blanks or control characters. Fills its host and, for a
// relative reference, resolves it against base first.
HRESULT ParseUrl(const std::string& url, std::string& absolute, std::string& host,
                 const std::string& base = "") {
    // Checked before curl sees the text, so a blank inside a Location header fails as an invalid
    // URL too.
    for (unsigned char c : url)
        if (c <= ' ' || c == 0x7f) return INET_E_INVALID_URL;
    TCurlUrl parts;
    if (!parts) return E_OUTOFMEMORY;
    // The base has to be set first: curl then resolves the second URL against it. With a base path
    // of /files/a.zip, the reference b.zip becomes /files/b.zip, while an absolute URL replaces
    // the base altogether.
    if (!base.empty() && !parts.Set(CURLUPART_URL, base.c_str())) return INET_E_INVALID_URL;
    if (!parts.Set(CURLUPART_URL, url.c_str())) return INET_E_INVALID_URL;
    const std::optional<std::string> scheme = parts.Get(CURLUPART_SCHEME);
    const std::optional<std::string> partHost = parts.Get(CURLUPART_HOST);
    const std::optional<std::string> whole = parts.Get(CURLUPART_URL);
    if (!scheme || !partHost || !whole) return INET_E_INVALID_URL;
    // Both outputs are filled before the scheme is checked, so they may have changed even when an
    // unknown protocol is returned.
    host = *partHost;
    absolute = *whole;
    if (Lower(*scheme) != "http" && Lower(*scheme) != "https") return INET_E_UNKNOWN_PROTOCOL;
    return S_OK;
}

// One download: the hops of its redirects, each a request through the proxies the system names
// for that URL, and the body into the target, from the network or from the cache.
class TDownload {
  public:
    TDownload(const std::string& target, IBindStatusCallback& callback, TTransferMeter& meter)
        : target_(target),
          callback_(callback),
          meter_(meter),
          cache_(THttpCache::DefaultFolder()) {}

    HRESULT Run(const std::string& url);

  private:
    // One request and its answer.
    struct TExchange : TCurlReceiver {
        TExchange(TDownload& owner, std::string url, THttpCacheEntry* cached)
            : owner(owner), url(std::move(url)), cached(cached) {}

        bool OnHeaderLine(std::string line) override;
        bool OnBody(const char* data, size_t size) override;
        // The transfer's time is checked here, and the callback's clock runs.
        bool OnTick() override;

        // The exchange lives on the stack of Request, inside a call on this owner, so the
        // reference stays valid for the whole transfer.
        TDownload& owner;
        std::string url;
        THttpCacheEntry* cached;  // sent as conditions; null when the cache has nothing
        long status = 0;
        std::map<std::string, std::string> headers;  // of the current response, names in lower case
        bool stopped = false;                        // a callback ended the transfer on purpose
        HRESULT stopResult = S_OK;
        std::string redirectTo;
        bool notModified = false;
        // Set only once a 200 response has been accepted. While it is empty, OnBody discards the
        // data, and after the transfer Request takes the result from the status.
        std::optional<TPartFile> part;
        // Null when the response must not be stored, or after a failed cache write.
        std::unique_ptr<THttpCacheWriter> store;
        uint64_t received = 0;
        uint64_t expected = 0;  // 0 when the server gives no length
    };
    // Built implicitly from a bare result in most returns. A non-empty redirectTo takes
    // precedence: Run then follows it and does not look at the result.
    struct TOutcome {
        TOutcome(HRESULT result = S_OK, std::string redirectTo = "", bool tryNextProxy = false)
            : result(result), redirectTo(std::move(redirectTo)), tryNextProxy(tryNextProxy) {}
        HRESULT result;
        std::string redirectTo;
        bool tryNextProxy;  // the proxy itself could not be reached
    };

    // False when the callback cancels.
    bool Report(TBindStatus status, uint64_t progress, uint64_t max, const std::string& text) {
        return callback_.OnProgress(progress, max, status, text) == S_OK;
    }
    TOutcome Request(const std::string& url, const std::string& host, const std::string& proxy,
                     THttpCacheEntry* cached);
    HRESULT ServeFromCache(const std::string& url, THttpCacheEntry& entry);
    // Ends the transfer from inside a curl callback with result.
    static bool Stop(TExchange& exchange, HRESULT result) {
        exchange.stopped = true;
        exchange.stopResult = result;
        return false;
    }
    // The final response's head is complete: false stops the transfer.
    bool HeadersComplete(TExchange& exchange);

    static int OnRequestReady(void* context, char* address, char*, int, int);
    // Runs a check of the meter; false, with the transfer stopped, when a bound is passed.
    static bool WithinBounds(TExchange& exchange, const std::function<void()>& check);

    std::string target_;
    IBindStatusCallback& callback_;
    TTransferMeter& meter_;
    THttpCache cache_;
};

// Follows the redirects itself, because each new URL may have its own cache entry and its own list
// of proxies.
HRESULT TDownload::Run(const std::string& url) {
    std::string current, host;
    if (HRESULT parsed = ParseUrl(url, current, host); parsed != S_OK) return parsed;
    for (int hop = 0; hop <= kMaxRedirects; ++hop) {
        if (!Report(BINDSTATUS_FINDINGRESOURCE, 0, 0, host)) return E_ABORT;
        // Looked up under the absolute URL and held for the whole hop, since each proxy attempt
        // uses the same entry.
        const std::unique_ptr<THttpCacheEntry> cached = cache_.Lookup(current);
        TOutcome outcome;
        // The next proxy is tried only when this one could not be reached. An answer from the
        // server, even an error, ends the loop.
        for (const std::string& proxy : platform::SystemProxiesFor(current)) {
            outcome = Request(current, host, proxy, cached.get());
            if (!outcome.tryNextProxy) break;
        }
        if (outcome.redirectTo.empty()) return outcome.result;
        if (!Report(BINDSTATUS_REDIRECTING, 0, 0, outcome.redirectTo)) return E_ABORT;
        // The target was made absolute in HeadersComplete, so no base is needed; parsing it again
        // supplies the host for the next hop and rejects schemes other than http and https.
        if (ParseUrl(outcome.redirectTo, current, host) != S_OK) return INET_E_REDIRECT_FAILED;
    }
    return INET_E_REDIRECT_FAILED;
}

TDownload::TOutcome TDownload::Request(const std::string& url, const std::string& host,
                                       const std::string& proxy, THttpCacheEntry* cached) {
    TCurlEasy curl;
    if (!curl.Handle()) return {E_OUTOFMEMORY};
    TExchange exchange(*this, url, cached);
    std::string proxyUrl = proxy == "direct://" ? "" : proxy;
    if (proxyUrl.rfind("socks://", 0) == 0) proxyUrl.replace(0, 5, "socks5");
    CurlHeaders conditions;
    auto addHeader = [&](const std::string& line) {
        if (curl_slist* list = curl_slist_append(conditions.get(), line.c_str())) {
            conditions.release();
            conditions.reset(list);
        }
    };
    if (cached && !cached->Meta().ETag.empty()) addHeader("If-None-Match: " + cached->Meta().ETag);
    if (cached && !cached->Meta().LastModified.empty())
        addHeader("If-Modified-Since: " + cached->Meta().LastModified);

    // The system's choice is the only one: curl must not consult the environment again.
    // Redirects are followed hop by hop, each with the proxy for its own URL.
    CURLcode set = curl.SetRoute(url, "http,https", proxyUrl, long(CURLAUTH_ANY));
    if (set == CURLE_OK) set = curl.SetReceiveBuffer();
    if (set == CURLE_OK) set = exchange.Attach(curl);
    curl.SetNext(set, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl.SetNext(set, CURLOPT_USERAGENT, kUserAgent);
    curl.SetNext(set, CURLOPT_HTTPHEADER, conditions.get());
    curl.SetNext(set, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    curl.SetNext(set, CURLOPT_PREREQFUNCTION, &TDownload::OnRequestReady);
    curl.SetNext(set, CURLOPT_PREREQDATA, &exchange);
    if (set != CURLE_OK) return {E_OUTOFMEMORY};

    if (!Report(BINDSTATUS_CONNECTING, 0, 0, host)) return {E_ABORT};
    const CURLcode code = exchange.Perform(curl);
    if (exchange.stopped) return {exchange.stopResult, exchange.redirectTo};
    if (code != CURLE_OK) {
        lastOsError = int(curl.OsErrno());
        long connectStatus = 0;
        curl_easy_getinfo(curl.Handle(), CURLINFO_HTTP_CONNECTCODE, &connectStatus);
        if (connectStatus >= 300) return {HttpStatusCode(connectStatus)};
        const bool proxyUnreachable = !proxyUrl.empty() && (code == CURLE_COULDNT_CONNECT ||
                                                            code == CURLE_COULDNT_RESOLVE_PROXY);
        return {CurlResultCode(code), "", proxyUnreachable};
    }
    if (exchange.notModified) return {ServeFromCache(url, *cached)};
    if (!exchange.part) return {HttpStatusCode(exchange.status)};
    if (!Report(BINDSTATUS_ENDDOWNLOADDATA, exchange.received,
                std::max(exchange.expected, exchange.received), url))
        return {E_ABORT};
    if (int error = exchange.part->Commit()) {
        lastOsError = error;
        return {FileErrorCode(error)};
    }
    if (exchange.store) exchange.store->Commit();
    return {S_OK};
}

// Decides what becomes of the response before any of its body arrives: serve the cache, follow a
// redirect, let curl authenticate, fail, or open the target.
bool TDownload::HeadersComplete(TExchange& exchange) {
    const long status = exchange.status;
    auto header = [&](const char* name) {
        auto found = exchange.headers.find(name);
        return found == exchange.headers.end() ? std::string() : found->second;
    };
    // A 304 to a request without a cache entry is no use and falls through to the failure for
    // statuses other than 200.
    if (status == 304 && exchange.cached) {
        exchange.notModified = true;
        return true;
    }
    if (status == 301 || status == 302 || status == 303 || status == 307 || status == 308) {
        std::string target, host;
        if (ParseUrl(header("location"), target, host, exchange.url) != S_OK)
            return Stop(exchange, INET_E_REDIRECT_FAILED);
        // The reference is resolved against the URL of this hop. Stopping with S_OK saves reading
        // the redirect's body, and the filled redirectTo tells Run to go on.
        exchange.redirectTo = target;
        return Stop(exchange, S_OK);
    }
    // curl answers an authentication challenge itself with the next request when it can; the
    // last answer decides once the transfer is over.
    if (status == 401 || status == 407) return true;
    // Other success statuses fail as well; a 206, for instance, would bring only part of the file.
    if (status != 200) return Stop(exchange, HttpStatusCode(status));

    const std::string length = header("content-length");
    // Progress reports use 0 for an unknown length, while the meter and the cache get -1, so they
    // can tell it from a body announced as empty.
    exchange.expected = length.empty() ? 0 : std::strtoull(length.c_str(), nullptr, 10);
    // Done before the target is opened, so a body announced as too large is refused without
    // touching the disk.
    if (!WithinBounds(exchange, [&] {
            exchange.owner.meter_.Announced(length.empty() ? -1 : int64_t(exchange.expected));
        }))
        return false;
    const std::string contentType = header("content-type");
    if (!Report(BINDSTATUS_MIMETYPEAVAILABLE, 0, 0, contentType)) return Stop(exchange, E_ABORT);
    exchange.part.emplace(target_);
    if (int error = exchange.part->Open()) {
        lastOsError = error;
        return Stop(exchange, FileErrorCode(error));
    }
    // Searched in the lower-cased header, so "private, No-Store" is found too and leaves store
    // null.
    if (Lower(header("cache-control")).find("no-store") == std::string::npos) {
        // The ETag and modification date saved here become the conditions of a later request for
        // the same URL.
        exchange.store =
            cache_.BeginStore({exchange.url, header("etag"), header("last-modified"), contentType,
                               length.empty() ? -1 : int64_t(exchange.expected)});
    }
    if (!Report(BINDSTATUS_BEGINDOWNLOADDATA, 0, exchange.expected, exchange.url))
        return Stop(exchange, E_ABORT);
    return true;
}

bool TDownload::TExchange::OnHeaderLine(std::string text) {
    const std::string line = TrimmedLine(std::move(text));
    if (line.rfind("HTTP/", 0) == 0) {
        // A new response begins (after an interim one such as 100 Continue).
        const size_t blank = line.find(' ');
        // Reads the number after the first blank: in "HTTP/1.1 200 OK" the blank is at index 8, so
        // parsing starts at 9 and gives 200. A status line without a blank gives 0.
        status = blank == std::string::npos ? 0 : std::atol(line.c_str() + blank + 1);
        // Headers of an earlier response, such as an authentication challenge, must not mix with
        // those of the next one.
        headers.clear();
    } else if (line.empty()) {
        // The blank line after an interim response, with a status below 200, is passed over; the
        // final head is still to come.
        if (status >= 200) return owner.HeadersComplete(*this);
    } else if (const size_t colon = line.find(':'); colon != std::string::npos) {
        const size_t value = line.find_first_not_of(' ', colon + 1);
        // Names are stored in lower case, as the lookups expect. When a header is repeated, the
        // last value wins; a line without a colon is ignored.
        headers[Lower(line.substr(0, colon))] =
            value == std::string::npos ? "" : line.substr(value);
    }
    return true;
}

bool TDownload::TExchange::OnBody(const char* data, size_t size) {
    if (!part) return true;  // a body the answer has no use for
    // The meter gets the total including this block before it is written: with 100 bytes received
    // and 50 arriving it checks 150, so a block over the bound never reaches the file.
    if (!WithinBounds(*this, [&] { owner.meter_.Received(int64_t(received + size)); }))
        return false;
    if (int error = part->Write(data, size)) {
        lastOsError = error;
        return Stop(*this, FileErrorCode(error));
    }
    // A failed cache write gives up only the cached copy; the download itself goes on.
    if (store && !store->Write(data, size)) store.reset();
    received += size;
    if (!owner.Report(BINDSTATUS_DOWNLOADINGDATA, received, expected, url))
        return Stop(*this, E_ABORT);
    return true;
}

// Turns the meter's exception into a normal stop, since it must not travel through curl's C code.
// Other exceptions are not caught here.
bool TDownload::WithinBounds(TExchange& exchange, const std::function<void()>& check) {
    try {
        check();
        return true;
    } catch (const ETransferBoundExceeded&) {
        return Stop(exchange, INET_E_DOWNLOAD_FAILURE);
    }
}

bool TDownload::TExchange::OnTick() {
    if (!WithinBounds(*this, [&] { owner.meter_.Check(); })) return false;
    return owner.callback_.OnTick() == S_OK || Stop(*this, E_ABORT);
}

int TDownload::OnRequestReady(void* context, char* address, char*, int, int) {
    TExchange& exchange = *static_cast<TExchange*>(context);
    if (exchange.owner.Report(BINDSTATUS_SENDINGREQUEST, 0, 0, address)) return CURL_PREREQFUNC_OK;
    Stop(exchange, E_ABORT);
    return CURL_PREREQFUNC_ABORT;
}

// Copies the cached body into the target with the same begin, progress and end reports as a
// network download, so the callback needs no separate path; two further reports name the cache as
// the source.
HRESULT TDownload::ServeFromCache(const std::string& url, THttpCacheEntry& entry) {
    const uint64_t length = uint64_t(entry.Meta().Length);
    if (!Report(BINDSTATUS_MIMETYPEAVAILABLE, 0, 0, entry.Meta().ContentType) ||
        !Report(BINDSTATUS_USINGCACHEDCOPY, 0, length, url) ||
        !Report(BINDSTATUS_BEGINDOWNLOADDATA, 0, length, url) ||
        !Report(BINDSTATUS_CACHEFILENAMEAVAILABLE, 0, length, entry.FileName()))
        return E_ABORT;
    TPartFile part(target_);
    if (int error = part.Open()) {
        lastOsError = error;
        return FileErrorCode(error);
    }
    std::vector<char> buffer(kCopyChunkBytes);
    uint64_t copied = 0;
    // Read gives 0 both at the end and when it can go no further; the comparison of lengths after
    // the loop tells the two apart.
    while (size_t bytes = entry.Read(buffer.data(), buffer.size())) {
        if (int error = part.Write(buffer.data(), bytes)) {
            lastOsError = error;
            return FileErrorCode(error);
        }
        copied += bytes;
        try {
            // Cached bytes count against the same bound as network bytes. The block is already
            // written at this point, but the early return skips the commit.
            meter_.Received(int64_t(copied));
        } catch (const ETransferBoundExceeded&) {
            return INET_E_DOWNLOAD_FAILURE;
        }
        if (!Report(BINDSTATUS_DOWNLOADINGDATA, copied, length, url)) return E_ABORT;
    }
    if (copied != length) {
        // The copy could not be read whole: it is of no further use.
        cache_.Remove(url);
        // With 1000 bytes recorded and only 700 read, for example, the download fails; since the
        // entry has been removed, a later attempt fetches the whole body again.
        return INET_E_DATA_NOT_AVAILABLE;
    }
    if (!Report(BINDSTATUS_ENDDOWNLOADDATA, length, length, url)) return E_ABORT;
    if (int error = part.Commit()) {
        lastOsError = error;
        return FileErrorCode(error);
    }
    return S_OK;
}
}  // namespace

// The callback must not be null: it is used without a check, and OnStopBinding is called for each
// outcome, even for a bad file name or a refused start.
HRESULT URLDownloadToFile(const std::string& url, const std::string& fileName,
                          IBindStatusCallback* callback, TTransferMeter& meter) {
    StartCurl();
    // Cleared first, so an error left by an earlier download on this thread is not taken for this
    // one's.
    lastOsError = 0;
    // This value stands when OnStartBinding returns anything but S_OK.
    HRESULT result = E_ABORT;
    // Selects the overload of is_directory that does not throw; a path that does not exist yet
    // simply counts as no folder.
    std::error_code error;
    // A folder (or no name at all) would only fail at the end, after the whole body.
    if (fileName.empty() || fileName.back() == '/' || fs::is_directory(fileName, error))
        result = E_INVALIDARG;
    else if (callback->OnStartBinding() == S_OK)
        result = TDownload(fileName, *callback, meter).Run(url);
    // When a bound was passed, the meter's own text replaces the message for the general download
    // failure, which would hide the cause.
    callback->OnStopBinding(
        result, meter.Exceeded().empty() ? ResultCodeMessage(result) : meter.Exceeded());
    return result;
}

std::string ResultCodeMessage(HRESULT code) {
    switch (code) {
        case S_OK:
            return "The operation completed successfully.";
        case E_NOTIMPL:
            return "Not implemented.";
        case E_ABORT:
            return "Operation aborted.";
        case E_FAIL:
            return "Unspecified error.";
        case E_ACCESSDENIED:
            return "Access is denied.";
        case E_INVALIDARG:
            return "The parameter is incorrect.";
        case E_OUTOFMEMORY:
            return "Not enough memory is available to complete this operation.";
        case STG_E_PATHNOTFOUND:
            return "The path could not be found.";
        case STG_E_ACCESSDENIED:
            return "Access to the file is denied.";
        case STG_E_WRITEFAULT:
            return "The file could not be written.";
        case STG_E_MEDIUMFULL:
            return "There is not enough space on the disk.";
        case INET_E_INVALID_URL:
            return "The URL is invalid.";
        case INET_E_CANNOT_CONNECT:
            return "Cannot connect to the server.";
        case INET_E_RESOURCE_NOT_FOUND:
            return "The server or proxy was not found.";
        case INET_E_OBJECT_NOT_FOUND:
            return "The object was not found.";
        case INET_E_DATA_NOT_AVAILABLE:
            return "The data is not available.";
        case INET_E_DOWNLOAD_FAILURE:
            return "The download has failed.";
        case INET_E_AUTHENTICATION_REQUIRED:
            return "Authentication is required.";
        case INET_E_CONNECTION_TIMEOUT:
            return "The connection timed out.";
        case INET_E_INVALID_REQUEST:
            return "The request was invalid.";
        case INET_E_UNKNOWN_PROTOCOL:
            return "The protocol is not known.";
        case INET_E_SECURITY_PROBLEM:
            return "A security problem occurred.";
        case INET_E_REDIRECT_FAILED:
            return "The redirection failed.";
        default:
            // The cast keeps the digits unsigned: a code of -1 prints as 0xFFFFFFFF instead of a
            // negative number.
            return fmt::format("Unknown error 0x{:08X}", uint32_t(code));
    }
}

// Has to be called on the thread that ran the download. The value is an errno number, or 0 when
// none was recorded, and lasts until the next download on that thread.
int LastDownloadOsError() {
    return lastOsError;
}
