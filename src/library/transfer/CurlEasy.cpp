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
    curl_easy_setopt(attached_, CURLOPT_HEADERDATA, nullptr);
    curl_easy_setopt(attached_, CURLOPT_WRITEDATA, nullptr);
}

CURLcode TCurlReceiver::Attach(TCurlEasy& curl) {
    attached_ = curl.Handle();
    CURLcode result = CURLE_OK;
    curl.SetNext(result, CURLOPT_HEADERFUNCTION, &HeaderCallback);
    curl.SetNext(result, CURLOPT_HEADERDATA, this);
    curl.SetNext(result, CURLOPT_WRITEFUNCTION, &WriteCallback);
    curl.SetNext(result, CURLOPT_WRITEDATA, this);
    return result;
}

CURLcode TCurlReceiver::Perform(TCurlEasy& curl) {
    CURLM* const multi = curl.multi_;
    if (curl_multi_add_handle(multi, curl.handle_) != CURLM_OK) return CURLE_FAILED_INIT;
    std::optional<CURLcode> result;
    while (!result) {
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
        } else if (!(result = Finished(multi)) && !OnTick()) {
            result = CURLE_ABORTED_BY_CALLBACK;
        } else if (!result &&
                   curl_multi_poll(multi, nullptr, 0, kTransferClockMs, nullptr) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
        }
    }
    curl_multi_remove_handle(multi, curl.handle_);
    return *result;
}

std::optional<CURLcode> TCurlReceiver::Finished(CURLM* multi) {
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &queued))
        if (message->msg == CURLMSG_DONE) return message->data.result;
    return std::nullopt;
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
