// The libcurl set-up that HTTP (uHTTP) and the system download service share: starting libcurl,
// an easy handle with the options both set alike, curl's callbacks as the virtual functions of
// one receiver, and URLs in curl's parsed form.
#pragma once

#include <curl/curl.h>

#include <cstddef>
#include <optional>
#include <string>

#include "uTransferBounds.h"

// Starts libcurl on the first call; every call answers the result of that start.
CURLcode StartCurl();

// One easy handle; it may serve one transfer after another, and keeps its connections between
// them.
class TCurlEasy {
  public:
    TCurlEasy() : handle_(curl_easy_init()), multi_(curl_multi_init()) {}
    ~TCurlEasy() {
        curl_multi_cleanup(multi_);
        curl_easy_cleanup(handle_);
    }
    TCurlEasy(const TCurlEasy&) = delete;
    TCurlEasy& operator=(const TCurlEasy&) = delete;

    // Null when curl cannot create a handle.
    CURL* Handle() const { return multi_ ? handle_ : nullptr; }

    template <typename T>
    CURLcode Set(CURLoption option, T value) {
        return curl_easy_setopt(handle_, option, value);
    }
    // Sets option as the next of a series that keeps its first refusal in series: once curl has
    // refused one option, the later ones are not set.
    template <typename T>
    void SetNext(CURLcode& series, CURLoption option, T value) {
        if (series == CURLE_OK) series = Set(option, value);
    }

    // Large receive blocks keep the per-call work small. Once curl has allocated its buffer the
    // size is fixed, so a handle sets it before its first transfer.
    CURLcode SetReceiveBuffer();
    // Where the next transfer goes: url, over one of protocols (curl's list, "http,https"), through
    // proxy alone ("" for none: curl never takes one from the environment), which may ask for
    // the schemes of proxyAuth. A redirect comes back to the caller, who decides on the next hop;
    // no signals, so a transfer may run on any thread.
    CURLcode SetRoute(const std::string& url, const char* protocols, const std::string& proxy,
                      long proxyAuth);
    // The operating system's error number behind the last transfer's failure; 0 when none.
    long OsErrno() const;

  private:
    friend class TCurlReceiver;

    CURL* handle_;
    // Runs the handle's transfers, so that they wait for the peer in short waits; its connection
    // cache is the handle's.
    CURLM* multi_;
};

// What one transfer does with curl's callbacks. The handle may outlive the receiver: it takes
// its pointers back from the handle when it ends.
class TCurlReceiver {
  public:
    virtual ~TCurlReceiver();
    TCurlReceiver(const TCurlReceiver&) = delete;
    TCurlReceiver& operator=(const TCurlReceiver&) = delete;

    // Sends the header and body callbacks of the handle's transfers to this receiver.
    CURLcode Attach(TCurlEasy& curl);
    // Runs the attached handle's transfer to its end, as curl_easy_perform would, but waits for
    // the peer at most kTransferClockMs at a time and calls OnTick between the waits.
    CURLcode Perform(TCurlEasy& curl);

  protected:
    TCurlReceiver() = default;

    // A header line without its line end; the empty line ends a head. False stops the transfer.
    virtual bool OnHeaderLine(std::string line) = 0;
    // Bytes of a body; false stops the transfer.
    virtual bool OnBody(const char* data, size_t size) = 0;
    // Runs at least every kTransferClockMs while Perform runs, also while no bytes arrive; false
    // stops the transfer with CURLE_ABORTED_BY_CALLBACK.
    virtual bool OnTick() = 0;

  private:
    static size_t HeaderCallback(char* data, size_t size, size_t count, void* self);
    static size_t WriteCallback(char* data, size_t size, size_t count, void* self);
    // The result of the multi handle's transfer once it has ended; nothing while it runs.
    static std::optional<CURLcode> Finished(CURLM* multi);

    CURL* attached_ = nullptr;
};

// A URL in curl's parsed form.
class TCurlUrl {
  public:
    TCurlUrl() : handle_(curl_url()) {}
    ~TCurlUrl() { curl_url_cleanup(handle_); }
    TCurlUrl(const TCurlUrl&) = delete;
    TCurlUrl& operator=(const TCurlUrl&) = delete;

    // False when curl cannot create one.
    explicit operator bool() const { return handle_ != nullptr; }

    // Sets one part; a relative URL resolves against the URL held, and null clears the part.
    // False when curl refuses the value.
    bool Set(CURLUPart part, const char* value);
    // One part; nothing when the URL has none or curl cannot give it.
    std::optional<std::string> Get(CURLUPart part) const;

  private:
    CURLU* handle_;
};
