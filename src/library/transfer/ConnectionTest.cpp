#include "ConnectionTest.h"

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "CurlEasy.h"
#include "FileSystem.h"
#include "SystemProxy.h"
#include "TcpStream.h"
#include "uCorGlobals.h"
#include "uFileLib.h"
#include "uTCPSettings.h"
#include "uTransferBounds.h"

namespace {

const char kScratchFile[] = "update.zip";
// Long enough for a slow proxy, short enough that a dropped connection attempt does not keep the
// user waiting for the system's own timeout.
constexpr long kConnectTimeoutSeconds = 15;
// A transfer without a byte for this long has stalled.
constexpr long kStallSeconds = 60;
constexpr int kFtpReplyLogonRefused = 530;
constexpr int kDefaultHttpPort = 80;
constexpr int kDefaultFtpPort = 21;
// curl's port for a proxy named without one.
constexpr int kDefaultProxyPort = 1080;

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A private folder for the fetched file; it goes with everything in it, however the test ends.
class TScratchFolder {
  public:
    TScratchFolder() : path_(platform::CreateUniqueDirectory(GetAppTempDir() + "qlConnTest.")) {}
    ~TScratchFolder() {
        if (path_) platform::RemoveTree(*path_);
    }
    TScratchFolder(const TScratchFolder&) = delete;
    TScratchFolder& operator=(const TScratchFolder&) = delete;

    // The file inside; raises when the folder could not be made.
    std::string File(const std::string& name) const {
        if (!path_) throw Exception("Cannot make a scratch folder in " + GetAppTempDir());
        return *path_ + "/" + name;
    }

  private:
    std::optional<std::string> path_;
};

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using TFile = std::unique_ptr<std::FILE, FileCloser>;

TFile OpenForWriting(const std::string& path) {
    TFile file(std::fopen(path.c_str(), "wb"));
    if (!file) throw Exception("Cannot write " + path + ": " + platform::LastErrorText());
    return file;
}

void MaskPassword(std::string& text, const std::string& password) {
    static const std::string mask = "********";
    if (password.empty()) return;
    for (size_t at = text.find(password); at != std::string::npos;
         at = text.find(password, at + mask.size()))
        text.replace(at, password.size(), mask);
}

// The body into the scratch file; every status line is watched for the proxy's 407.
class TTrialReceiver : public TCurlReceiver {
  public:
    TTrialReceiver(std::FILE* file, const std::atomic<bool>& cancel)
        : file_(file), cancel_(cancel) {}

    bool askedForCredentials = false;
    int64_t bytes = 0;  // of the last answer's body

  protected:
    bool OnHeaderLine(std::string line) override {
        if (line.rfind("HTTP/", 0) == 0) {
            // Each answer of an authentication handshake starts the file afresh.
            bytes = 0;
            std::rewind(file_);
            const size_t code = line.find(' ');
            if (code != std::string::npos && line.compare(code + 1, 3, "407") == 0)
                askedForCredentials = true;
        }
        return !cancel_;
    }
    bool OnBody(const char* data, size_t size) override {
        bytes += int64_t(size);
        return !cancel_ && std::fwrite(data, 1, size, file_) == size;
    }
    bool OnTick() override { return !cancel_; }

  private:
    std::FILE* file_;
    const std::atomic<bool>& cancel_;
};

// The scheme curl answers a challenge with: the strongest of those offered and allowed.
long SchemeChosen(long offered, long allowed) {
    for (long scheme : {long(CURLAUTH_NEGOTIATE), long(CURLAUTH_NTLM), long(CURLAUTH_DIGEST),
                        long(CURLAUTH_BASIC)})
        if (offered & allowed & scheme) return scheme;
    return 0;
}

// The proxy of an HTTP-based test: (url, port, schemes, user, password); url empty for none.
struct TProxyRoute {
    std::string url;
    int port = 0;
    long schemes = CURLAUTH_BASIC;
    std::string user;
    std::string password;
};

TProxyRoute ProxyRouteFor(const std::string& url, const TConnectionTestSettings& settings) {
    TProxyRoute route;
    switch (settings.Protocol) {
        case tcpIETP: {
            // The first choice of the system settings, as the download service tries first.
            route.url = platform::SystemProxiesFor(url).front();
            if (route.url == "direct://") route.url.clear();
            if (route.url.rfind("socks://", 0) == 0) route.url.replace(0, 5, "socks5");
            route.schemes = CURLAUTH_ANY;
            break;
        }
        case tcpAPS:
            route.url = settings.ProxyHost;
            route.port = settings.ProxyPort;
            route.schemes = CURLAUTH_NTLM;
            route.user = settings.Domain + "\\" + settings.ProxyUserName;
            route.password = settings.ProxyPassword;
            break;
        default:
            route.url = settings.ProxyHost;
            route.port = settings.ProxyPort;
            route.schemes = settings.BasicAuthentication ? CURLAUTH_BASIC : CURLAUTH_ANY;
            if (!settings.ProxyUserName.empty()) {
                route.user = settings.ProxyUserName;
                route.password = settings.ProxyPassword;
            }
    }
    if (route.url.empty()) route.user.clear();
    return route;
}

// The host and port a URL names (the protocol's port when it names none).
void HostAndPortOf(const std::string& url, int defaultPort, std::string& host, int& port) {
    TCurlUrl parsed;
    if (!parsed || !parsed.Set(CURLUPART_URL, url.c_str())) {
        host = url;
        port = defaultPort;
        return;
    }
    host = parsed.Get(CURLUPART_HOST).value_or(url);
    const std::optional<std::string> named = parsed.Get(CURLUPART_PORT);
    port = named ? std::stoi(*named) : defaultPort;
}

TConnectionFailure HttpFailure(CURLcode code, long status, bool proxy) {
    switch (code) {
        case CURLE_OK:
            return status == 200   ? TConnectionFailure::None
                   : status == 407 ? TConnectionFailure::ProxyCredentials
                                   : TConnectionFailure::FileRefused;
        case CURLE_COULDNT_RESOLVE_HOST:
            return TConnectionFailure::HostNotFound;
        case CURLE_COULDNT_RESOLVE_PROXY:
            return TConnectionFailure::ProxyNotFound;
        case CURLE_COULDNT_CONNECT:
            return proxy ? TConnectionFailure::ProxyUnreachable
                         : TConnectionFailure::SiteUnreachable;
        case CURLE_OPERATION_TIMEDOUT:
            return TConnectionFailure::TimedOut;
        default:
            return TConnectionFailure::Other;
    }
}

void FetchByHttp(const std::string& url, const TConnectionTestSettings& settings,
                 const std::string& target, const std::atomic<bool>& cancel,
                 TConnectionTestResult& result) {
    const TProxyRoute proxy = ProxyRouteFor(url, settings);
    result.ThroughProxy = !proxy.url.empty();
    result.ProxyCredentialsGiven = !proxy.user.empty();
    result.ProxySchemesAllowed = proxy.schemes;
    if (result.ThroughProxy)
        HostAndPortOf(
            proxy.url.find("://") == std::string::npos ? "http://" + proxy.url : proxy.url,
            proxy.port ? proxy.port : kDefaultProxyPort, result.Address, result.Port);
    else
        HostAndPortOf(url, kDefaultHttpPort, result.Address, result.Port);

    if (StartCurl() != CURLE_OK) throw Exception("libcurl cannot start");
    TCurlEasy curl;
    if (!curl.Handle()) throw Exception("libcurl cannot create a transfer handle");
    TFile file = OpenForWriting(target);
    TTrialReceiver receiver(file.get(), cancel);
    char errorBuffer[CURL_ERROR_SIZE] = "";
    CURLcode set = curl.SetRoute(url, "http,https", proxy.url, proxy.schemes);
    if (set == CURLE_OK) set = curl.SetReceiveBuffer();
    if (set == CURLE_OK) set = receiver.Attach(curl);
    curl.SetNext(set, CURLOPT_ERRORBUFFER, errorBuffer);
    curl.SetNext(set, CURLOPT_HTTPGET, 1L);
    curl.SetNext(set, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    curl.SetNext(set, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl.SetNext(set, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
    curl.SetNext(set, CURLOPT_PROXYPORT, long(proxy.port));
    const bool credentials = result.ProxyCredentialsGiven;
    curl.SetNext(set, CURLOPT_PROXYUSERNAME, credentials ? proxy.user.c_str() : nullptr);
    curl.SetNext(set, CURLOPT_PROXYPASSWORD, credentials ? proxy.password.c_str() : nullptr);
    if (set != CURLE_OK) throw Exception(curl_easy_strerror(set));

    const CURLcode code = receiver.Perform(curl);
    char* ip = nullptr;
    long port = 0, status = 0, connectStatus = 0, offered = 0;
    curl_easy_getinfo(curl.Handle(), CURLINFO_PRIMARY_IP, &ip);
    curl_easy_getinfo(curl.Handle(), CURLINFO_PRIMARY_PORT, &port);
    curl_easy_getinfo(curl.Handle(), CURLINFO_RESPONSE_CODE, &status);
    curl_easy_getinfo(curl.Handle(), CURLINFO_HTTP_CONNECTCODE, &connectStatus);
    curl_easy_getinfo(curl.Handle(), CURLINFO_PROXYAUTH_AVAIL, &offered);
    if (status == 0) status = connectStatus;

    result.Reached = ip && *ip && code != CURLE_COULDNT_CONNECT;
    if (result.Reached) {
        result.Address = ip;
        result.Port = int(port);
    }
    result.Status = int(status);
    result.Bytes = receiver.bytes;
    result.ProxyAskedForCredentials = receiver.askedForCredentials;
    result.ProxySchemesOffered = offered;
    if (credentials)
        result.ProxySchemeUsed = receiver.askedForCredentials ? SchemeChosen(offered, proxy.schemes)
                                 // Unasked, curl sends only Basic credentials.
                                 : proxy.schemes == CURLAUTH_BASIC ? long(CURLAUTH_BASIC)
                                                                   : 0;
    result.Failure =
        cancel ? TConnectionFailure::Cancelled : HttpFailure(code, status, result.ThroughProxy);
    if (code != CURLE_OK) result.Error = *errorBuffer ? errorBuffer : curl_easy_strerror(code);
}

// The FTP client's meter checks the clock at least once a second during every wait and during
// the retrieval. Once the user cancels, this clock runs past the deadline, which ends the wait.
TTransferMeter::TClock CancellableClock(const std::atomic<bool>& cancel) {
    return [&cancel] {
        const auto now =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
                .count();
        return cancel ? now + TTransferBounds::kDeadlineSeconds * 2000 : now;
    };
}

TConnectionFailure FtpSocketFailure(int code, bool proxy) {
    switch (code) {
        case platform::kSocketHostNotFound:
            return proxy ? TConnectionFailure::ProxyNotFound : TConnectionFailure::HostNotFound;
        case platform::kSocketConnectionRefused:
        case platform::kSocketHostUnreachable:
            return proxy ? TConnectionFailure::ProxyUnreachable
                         : TConnectionFailure::SiteUnreachable;
        case platform::kSocketTimedOut:
            return TConnectionFailure::TimedOut;
        default:
            return TConnectionFailure::Other;
    }
}

void FetchByFtp(const TFtpSite& site, const TConnectionTestSettings& settings,
                const std::string& target, const std::atomic<bool>& cancel,
                TConnectionTestResult& result) {
    result.Ftp = true;
    TFtpClient client;
    client.Host = site.Host;
    client.Port = site.Port;
    client.UserName = site.UserName;
    client.Password = site.Password;
    client.ProxySettings = settings.FtpProxy;
    client.Passive = settings.Passive;
    client.ConnectTimeoutMs = int(kConnectTimeoutSeconds * 1000);
    TTransferMeter meter(TTransferBounds{}, CancellableClock(cancel));
    client.Meter = &meter;
    client.OnWork = [&result](int64_t received) { result.Bytes = received; };

    const bool proxy = settings.FtpProxy.ProxyType != TFtpProxyType::None;
    result.ThroughProxy = proxy;
    result.Address = proxy ? settings.FtpProxy.Host : site.Host;
    result.Port =
        proxy ? (settings.FtpProxy.Port ? settings.FtpProxy.Port : kDefaultFtpPort) : site.Port;
    try {
        client.Connect();
        result.Reached = true;
        client.Get(site.Path, target);
        result.Failure = TConnectionFailure::None;
    } catch (const EIdSocketError& e) {
        result.Error = e.Message();
        result.Failure = FtpSocketFailure(e.LastError(), proxy);
    } catch (const EIdReplyFTPError& e) {
        result.Reached = true;
        result.Error = e.Message();
        result.Status = e.ReplyCode();
        result.Failure = e.ReplyCode() == kFtpReplyLogonRefused ? TConnectionFailure::LogonRefused
                                                                : TConnectionFailure::FileRefused;
    } catch (const Exception& e) {
        result.Error = e.Message();
        result.Failure = TConnectionFailure::Other;
    }
    if (cancel) result.Failure = TConnectionFailure::Cancelled;
    client.Disconnect();
}

std::string GroupedThousands(int64_t value) {
    std::string digits = std::to_string(value < 0 ? -value : value);
    for (int at = int(digits.size()) - 3; at > 0; at -= 3) digits.insert(size_t(at), ",");
    return value < 0 ? "-" + digits : digits;
}

std::string SchemeNames(long schemes) {
    std::string names;
    for (auto [bit, name] :
         {std::pair{long(CURLAUTH_BASIC), "Basic"}, std::pair{long(CURLAUTH_DIGEST), "Digest"},
          std::pair{long(CURLAUTH_NTLM), "NTLM"}, std::pair{long(CURLAUTH_NEGOTIATE), "Negotiate"}})
        if (schemes & bit) names += (names.empty() ? "" : ", ") + std::string(name);
    return names.empty() ? "no scheme named" : names;
}

std::string ConnectionLine(const TConnectionTestResult& result) {
    const std::string where = fmt::format("{} port {}{}", result.Address, result.Port,
                                          result.ThroughProxy ? " (proxy)" : "");
    if (result.Reached) return "Connected to " + where + ".";
    switch (result.Failure) {
        case TConnectionFailure::HostNotFound:
        case TConnectionFailure::ProxyNotFound:
            return "Could not find the address of " + result.Address +
                   (result.ThroughProxy ? " (proxy)." : ".");
        case TConnectionFailure::Cancelled:
            return "Not connected to " + where + ".";
        default:
            return "Could not connect to " + where + ".";
    }
}

// "" when no proxy answered about credentials.
std::string CredentialsLine(const TConnectionTestResult& result) {
    if (!result.ThroughProxy || result.Status == 0) return "";
    const std::string offered = SchemeNames(result.ProxySchemesOffered);
    if (result.Failure == TConnectionFailure::ProxyCredentials) {
        if (!result.ProxyCredentialsGiven)
            return "The proxy asked for credentials (" + offered + ") and none were given.";
        if (result.ProxySchemeUsed == 0)
            return "The proxy asked for credentials (" + offered +
                   ") in a scheme the settings do not allow.";
        return "The proxy asked for credentials (" + offered +
               ") and refused the user name and password given.";
    }
    if (result.ProxySchemeUsed == 0) return "";
    const std::string used = SchemeNames(result.ProxySchemeUsed);
    if (result.ProxyAskedForCredentials)
        return "The proxy asked for credentials (" + offered +
               ") and accepted the user name and password given (" + used + ").";
    return "The proxy took the user name and password given (" + used + ") without asking.";
}

std::string AnswerLine(const TConnectionTestResult& result) {
    const std::string received = fmt::format("{} bytes received in {:.1f} seconds.",
                                             GroupedThousands(result.Bytes), result.Seconds);
    if (result.Failure == TConnectionFailure::Cancelled)
        return fmt::format("The test was cancelled after {:.1f} seconds.", result.Seconds);
    if (result.Ftp) {
        if (result.Failure == TConnectionFailure::None) return "FTP transfer complete, " + received;
        if (result.Status) return fmt::format("FTP reply {}, {}", result.Status, received);
    } else if (result.Status) {
        return fmt::format("HTTP status {}, {}", result.Status, received);
    }
    return fmt::format("No answer after {:.1f} seconds.", result.Seconds);
}

std::string Advice(const TConnectionTestResult& result) {
    switch (result.Failure) {
        case TConnectionFailure::None:
        case TConnectionFailure::Cancelled:
            return "";
        case TConnectionFailure::HostNotFound:
            return "Next: check the site address or your DNS settings.";
        case TConnectionFailure::ProxyNotFound:
        case TConnectionFailure::ProxyUnreachable:
            return "Next: check the proxy address and port.";
        case TConnectionFailure::SiteUnreachable:
            return "Next: check whether your network needs a proxy to reach the site.";
        case TConnectionFailure::ProxyCredentials:
            if (!result.ProxyCredentialsGiven)
                return "Next: fill in the proxy user name and password.";
            if (result.ProxySchemeUsed == 0)
                return result.ProxySchemesAllowed == CURLAUTH_BASIC
                           ? "Next: untick \"Basic Authentication\"."
                           : "Next: choose the HTTP protocol, which answers the schemes this "
                             "proxy offers.";
            return "Next: check the proxy user name and password.";
        case TConnectionFailure::LogonRefused:
            return result.ThroughProxy ? "Next: check the proxy type, user name and password."
                                       : "Next: check the site's FTP user name and password.";
        case TConnectionFailure::FileRefused:
            return "Next: check the update site's address.";
        case TConnectionFailure::TimedOut:
            return "Next: check whether a firewall blocks the connection.";
        case TConnectionFailure::Other:
            break;
    }
    return "Next: pass these lines on to your support contact.";
}

}  // namespace

TConnectionTestResult TestConnection(const TConnectionTarget& target,
                                     const TConnectionTestSettings& settings,
                                     const std::atomic<bool>& cancel) {
    TConnectionTestResult result;
    const Clock::time_point start = Clock::now();
    try {
        const TScratchFolder scratch;
        const std::string file = scratch.File(kScratchFile);
        if (settings.Protocol == tcpFTP)
            FetchByFtp(target.Ftp, settings, file, cancel, result);
        else
            FetchByHttp(target.HttpUrl, settings, file, cancel, result);
    } catch (const std::exception& e) {
        result.Failure = cancel ? TConnectionFailure::Cancelled : TConnectionFailure::Other;
        result.Error = e.what();
    }
    result.Seconds = SecondsSince(start);
    for (const std::string* password :
         {&settings.ProxyPassword, &settings.FtpProxy.Password, &target.Ftp.Password})
        MaskPassword(result.Error, *password);
    return result;
}

std::string DescribeConnectionTest(const TConnectionTestResult& result) {
    std::vector<std::string> lines{ConnectionLine(result), CredentialsLine(result),
                                   AnswerLine(result)};
    if (result.Failure != TConnectionFailure::None &&
        result.Failure != TConnectionFailure::Cancelled && !result.Error.empty())
        lines.push_back("Error: " + result.Error);
    lines.push_back(Advice(result));
    std::string text;
    for (const std::string& line : lines)
        if (!line.empty()) text += (text.empty() ? "" : "\n") + line;
    return text;
}
