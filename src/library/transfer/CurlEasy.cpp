/*
 * Wraps libcurl's calls for start-up, transfer options, callbacks and URL parsing. A route is set
 * on an easy handle and a receiver attached to it; curl then hands the receiver's address back to
 * static callbacks, which forward to its virtual functions. Options are set in series through one
 * result, so the first refusal is what the caller gets.
 */
#include "CurlEasy.h"

#include <utility>

namespace {
constexpr long kReceiveBufferBytes = 256 * 1024;
}  // namespace

CURLcode StartCurl() {
    // The static local runs the initialisation once, even when several threads make the first call
    // together; a failed start is not tried again.
    static const CURLcode result = curl_global_init(CURL_GLOBAL_DEFAULT);
    return result;
}

CURLcode TCurlEasy::SetReceiveBuffer() {
    return Set(CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
}

CURLcode TCurlEasy::SetRoute(const std::string& url, const char* protocols,
                             const std::string& proxy, long proxyAuth) {
    CURLcode result = CURLE_OK;
    SetNext(result, CURLOPT_URL, url.c_str());
    SetNext(result, CURLOPT_PROTOCOLS_STR, protocols);
    SetNext(result, CURLOPT_FOLLOWLOCATION, 0L);
    SetNext(result, CURLOPT_NOSIGNAL, 1L);
    SetNext(result, CURLOPT_PROXY, proxy.c_str());
    // An empty list overrides the environment's no_proxy, which could otherwise send some hosts
    // past the given proxy.
    SetNext(result, CURLOPT_NOPROXY, "");
    SetNext(result, CURLOPT_PROXYAUTH, proxyAuth);
    return result;
}

long TCurlEasy::OsErrno() const {
    long osErrno = 0;
    curl_easy_getinfo(handle_, CURLINFO_OS_ERRNO, &osErrno);
    return osErrno;
}

TCurlReceiver::~TCurlReceiver() {
    if (!attached_) return;
    // The handle must still exist here. The callback functions stay installed, so another receiver
    // has to attach before the next transfer.
    curl_easy_setopt(attached_, CURLOPT_HEADERDATA, nullptr);
    curl_easy_setopt(attached_, CURLOPT_WRITEDATA, nullptr);
    curl_easy_setopt(attached_, CURLOPT_XFERINFODATA, nullptr);
}

CURLcode TCurlReceiver::Attach(TCurlEasy& curl) {
    attached_ = curl.Handle();
    CURLcode result = CURLE_OK;
    curl.SetNext(result, CURLOPT_HEADERFUNCTION, &HeaderCallback);
    curl.SetNext(result, CURLOPT_HEADERDATA, this);
    curl.SetNext(result, CURLOPT_WRITEFUNCTION, &WriteCallback);
    curl.SetNext(result, CURLOPT_WRITEDATA, this);
    curl.SetNext(result, CURLOPT_XFERINFOFUNCTION, &ProgressCallback);
    curl.SetNext(result, CURLOPT_XFERINFODATA, this);
    // curl leaves progress off by default, and OnTick would then never run.
    curl.SetNext(result, CURLOPT_NOPROGRESS, 0L);
    return result;
}

size_t TCurlReceiver::HeaderCallback(char* data, size_t size, size_t count, void* self) {
    const size_t bytes = size * count;
    std::string line(data, bytes);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return static_cast<TCurlReceiver*>(self)->OnHeaderLine(std::move(line)) ? bytes : 0;
}

size_t TCurlReceiver::WriteCallback(char* data, size_t size, size_t count, void* self) {
    const size_t bytes = size * count;
    // Any count but the one offered stops curl, also for an empty write.
    return static_cast<TCurlReceiver*>(self)->OnBody(data, bytes) ? bytes : bytes == 0 ? 1 : 0;
}

int TCurlReceiver::ProgressCallback(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<TCurlReceiver*>(self)->OnTick() ? 0 : 1;
}

bool TCurlUrl::Set(CURLUPart part, const char* value) {
    return curl_url_set(handle_, part, value, 0) == CURLUE_OK;
}

std::optional<std::string> TCurlUrl::Get(CURLUPart part) const {
    char* text = nullptr;
    if (curl_url_get(handle_, part, &text, 0) != CURLUE_OK) return std::nullopt;
    // The text belongs to curl, so it is copied before it is freed.
    std::string value = text;
    curl_free(text);
    return value;
}
