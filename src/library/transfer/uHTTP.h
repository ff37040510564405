// Downloads one file at a time from a web server with a GET request, optionally through an HTTP
// proxy, over libcurl. The body streams into a hidden part file beside the target and takes the
// target's name only when the last byte is in, so no partial file ever stands under that name.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "RzCsIntf.h"
#include "uTransferProtocol.h"

class TCurlEasy;
class THttpCache;

// The URL of a download: "http://" in front unless host holds "http://" anywhere (in any case),
// then host, a "/" unless host ends in one, and remoteFile without its leading "/".
std::string ComposeDownloadURL(const std::string& host, const std::string& remoteFile);

// The HTTP version of the requests.
enum THTTPProtocolVersion : uint8_t { pv1_0, pv1_1 };

// One line "Set" + name + ": " + value of the debug text log.
void TraceHTTPSetting(const char* name, const std::string& value);

// A setting of TCorHTTP that reads like a plain field; each write first puts
// "Set<Name>: " + value into the debug text log while the owner's bDebug is on. Password
// settings log "********" instead of their value.
template <typename T>
class THTTPSetting {
  public:
    THTTPSetting(const bool& debug, const char* name, bool masked, T initial = T{})
        : debug_(debug), name_(name), masked_(masked), value_(std::move(initial)) {}
    THTTPSetting(const THTTPSetting&) = delete;

    THTTPSetting& operator=(const T& value) {
        if (debug_) TraceHTTPSetting(name_, masked_ ? "********" : Text(value));
        value_ = value;
        return *this;
    }
    THTTPSetting& operator=(const THTTPSetting& other) { return *this = other.value_; }
    operator const T&() const { return value_; }
    const T& Value() const { return value_; }
    friend bool operator==(const THTTPSetting& setting, const T& value) {
        return setting.value_ == value;
    }

  private:
    static std::string Text(const std::string& value) { return value; }
    static std::string Text(bool value) { return value ? "True" : "False"; }
    static std::string Text(int value) { return std::to_string(value); }

    const bool& debug_;
    const char* name_;
    bool masked_;
    T value_;
};

// The HTTP protocol object of the transfer facade. Host (of the base) may carry the scheme and a
// leading folder; the port, when any, is part of Host.
class TCorHTTP : public uTransferProtocol::TDownloadProtocol, public TPublishedProperties {
  public:
    TCorHTTP();
    ~TCorHTTP() override;
    TCorHTTP(const TCorHTTP&) = delete;
    TCorHTTP& operator=(const TCorHTTP&) = delete;
    const char* ClassName() const override { return "TCorHTTP"; }
    const char* SettingsSection() const override { return "HTTP"; }
    void ReadSettings(TCorIniFile& ini) override;
    void UseLocalProxy() override;

    // GETs Host + sRemoteFile into sLocalDir + sLocalFile (the remote name cut before "?" when
    // sLocalFile is empty). Raises the argument errors of the base; a network or server failure
    // or an abort answers false. A redirect is logged, not followed, and leaves an empty file.
    bool DownLoad(const std::string& sRemoteFile, const std::string& sLocalDir,
                  const std::string& sLocalFile = "") override;
    // Logs a redirect reply (sender, request URL, destination, number, Handled) and marks it
    // handled; the redirect is never followed.
    void OnRedirectReportAll(TObject* Sender, const std::string& Dest, int NumRedirect,
                             bool& Handled);

    // The settings and the object's state for an object entry of the log; passwords masked.
    std::vector<std::pair<std::string, std::string>> PublishedProperties() const override;

    // Not used for the connection: the URL (through Host) names the port. Kept for the settings.
    THTTPSetting<int> Port{bDebug, "Port", false, 80};
    // Request credentials, sent to the web server as basic authentication when UserName is set.
    THTTPSetting<std::string> UserName{bDebug, "User", false};
    THTTPSetting<std::string> Password{bDebug, "Password", true};
    // No proxy while ProxyHost is empty; the environment's proxy variables are never used.
    THTTPSetting<std::string> ProxyHost{bDebug, "ProxyHost", false};
    THTTPSetting<int> ProxyPort{bDebug, "ProxyPort", false, 0};
    THTTPSetting<std::string> ProxyUserName{bDebug, "ProxyUser", false};
    THTTPSetting<std::string> ProxyPassword{bDebug, "ProxyPassword", true};
    // On: the proxy gets basic credentials with the first request. Off: the scheme is agreed
    // with the proxy's challenge (digest, NTLM, Negotiate, or basic when it offers nothing else).
    THTTPSetting<bool> BasicAuthentication{bDebug, "BasicAuthentication", false, true};
    // The request goes out as if the URL named no port: no port in the Host header or in the
    // proxy's request line, and a direct connection goes to port 80.
    THTTPSetting<bool> bHidePort{bDebug, "HidePort", false, false};
    THTTPProtocolVersion ProtocolVersion = pv1_1;
    // When set, a GET of a URL whose copy it keeps asks only whether the file changed, and a
    // 304 answer stores that copy; a new body that comes with a validator is kept there. The
    // copy stands for the server's file, so the cache must be one only this installation writes.
    const THttpCache* KeptCopies = nullptr;

  protected:
    const char* ProtocolClassName() const override { return "TCorHTTP"; }
    // Drops the connection: the GET ends at curl's next callback.
    void FollowUpAbort() override { dropConnection_ = true; }
    // Disconnected, getting file size, downloading, uploading and aborting; the others read
    // "unknown status [TCorHTTP.GetStatusText]".
    bool HasStatusText(uTransferProtocol::TFileTransferStatus status) const override;

  private:
    class TGet;

    // Sets every option of the easy handle for one GET of url; the handle is reused, so nothing
    // of an earlier GET carries over.
    void ConfigureRequest(const std::string& url);

    std::unique_ptr<TCurlEasy> curl_;
    // Of the running or last GET.
    std::string requestUrl_;
    // Set by the abort follow-up; the next curl callback ends the GET.
    bool dropConnection_ = false;
};
