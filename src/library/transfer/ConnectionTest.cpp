#include "ConnectionTest.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>

#include "CurlEasy.h"
#include "FileSystem.h"
#include "SystemProxy.h"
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

using Clock = std::chrono::steady_clock;

// The steady clock keeps the duration right even when the system time is changed during the test.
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

// unique_ptr calls the deleter only for a non-null pointer, so fclose never receives null when
// fopen fails.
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
    // An empty password is found at every position, so the loop would insert masks without end.
    if (password.empty()) return;
    // The search resumes behind the inserted mask. Otherwise a password such as "*" would match
    // the mask itself and the loop would not finish.
    for (size_t at = text.find(password); at != std::string::npos;
         at = text.find(password, at + mask.size()))
        text.replace(at, password.size(), mask);
}

// The body into the scratch file; every status line is watched for the proxy's 407.
class TTrialReceiver : public TCurlReceiver {
  public:
    // The receiver keeps the file pointer and the reference without owning them, so both must
    // outlive the transfer.
    TTrialReceiver(std::FILE* file, const std::atomic<bool>& cancel)
        : file_(file), cancel_(cancel) {}

    // Stays true once set: a 407 followed by a 200 means that the proxy asked and then accepted,
    // which the last status alone would not show.
    bool askedForCredentials = false;
    int64_t bytes = 0;  // of the last answer's body

  protected:
    bool OnHeaderLine(std::string line) override {
        // In "HTTP/1.1 407 Proxy Authentication Required" the first blank is at 8, so the three
        // characters from 9 are compared with "407". The blank's position is searched because the
        // version may be shorter, as in "HTTP/2".
        if (line.rfind("HTTP/", 0) == 0) {
            // Each answer of an authentication handshake starts the file afresh.
            bytes = 0;
            // Rewinding does not shorten the file, so after a long refusal page and a shorter
            // answer its size can exceed the last body. The report therefore uses bytes.
            std::rewind(file_);
            const size_t code = line.find(' ');
            if (code != std::string::npos && line.compare(code + 1, 3, "407") == 0)
                askedForCredentials = true;
        }
        return !cancel_;
    }
    bool OnBody(const char* data, size_t size) override {
        bytes += int64_t(size);
        // A short write, as on a full disk, answers false just as a cancel does. The block is
        // already counted by then, so bytes tells what arrived, not what was stored.
        return !cancel_ && std::fwrite(data, 1, size, file_) == size;
    }
    bool OnTick() override { return !cancel_; }

  private:
    std::FILE* file_;
    const std::atomic<bool>& cancel_;
};

// The proxy of an HTTP-based test: (url, port, schemes, user, password); url empty for none.
struct TProxyRoute {
    std::string url;
    // 0 when no port is set apart from url. The reported port is then the one within url, else
    // kDefaultProxyPort.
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
            // Domain "CORP" and user "ann" give "CORP\ann". The backslash keeps the text non-empty
            // even when both are blank, so with a proxy this protocol always counts as giving
            // credentials.
            route.user = settings.Domain + "\\" + settings.ProxyUserName;
            route.password = settings.ProxyPassword;
            break;
        default:
            route.url = settings.ProxyHost;
            route.port = settings.ProxyPort;
            route.schemes = settings.BasicAuthentication ? CURLAUTH_BASIC : CURLAUTH_ANY;
            // The password is taken over only along with a user name; without one the proxy gets
            // no credentials.
            if (!settings.ProxyUserName.empty()) {
                route.user = settings.ProxyUserName;
                route.password = settings.ProxyPassword;
            }
    }
    // Without a proxy there is nobody to log on to. The empty user makes the result say that no
    // credentials were given, and FetchByHttp then passes on neither name nor password.
    if (route.url.empty()) route.user.clear();
    return route;
}

void FetchByHttp(const std::string& url, const TConnectionTestSettings& settings,
                 const std::string& target, const std::atomic<bool>& cancel,
                 TTransferReport& result) {
    const TProxyRoute proxy = ProxyRouteFor(url, settings);
    result = HttpTransferReport(url, proxy.url, proxy.port, !proxy.user.empty(), proxy.schemes);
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
    result.ProxyAskedForCredentials = receiver.askedForCredentials;
    ReadCurlTransfer(curl, code, errorBuffer, result);
    result.Bytes = receiver.bytes;
    if (cancel) result.Failure = TConnectionFailure::Cancelled;
}

// The FTP client's meter checks the clock at least once a second during every wait and during
// the retrieval. Once the user cancels, this clock runs past the deadline, which ends the wait.
TTransferMeter::TClock CancellableClock(const std::atomic<bool>& cancel) {
    // The flag is captured by reference, so it must outlive every use of the returned clock.
    return [&cancel] {
        const auto now =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
                .count();
        // The clock counts milliseconds, so 2000 per second is twice the deadline. A deadline of
        // 10 seconds would give a jump of 20000 ms, beyond the end of any wait already begun.
        return cancel ? now + TTransferBounds::kDeadlineSeconds * 2000 : now;
    };
}

void FetchByFtp(const TFtpSite& site, const TConnectionTestSettings& settings,
                const std::string& target, const std::atomic<bool>& cancel,
                TTransferReport& result) {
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
    result = FtpTransferReport(site.Host, site.Port, site.Path, proxy, settings.FtpProxy.Host,
                               settings.FtpProxy.Port);
    try {
        client.Connect();
        result.Reached = true;
        client.Get(site.Path, target);
        result.Failure = TConnectionFailure::None;
    } catch (const std::exception& e) {
        ReadFtpFailure(e, result);
    }
    if (cancel) result.Failure = TConnectionFailure::Cancelled;
    client.Disconnect();
}

}  // namespace

TTransferReport TestConnection(const TConnectionTarget& target,
                               const TConnectionTestSettings& settings,
                               const std::atomic<bool>& cancel) {
    TTransferReport result;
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

std::string DescribeConnectionTest(const TTransferReport& result) {
    return DescribeTransfer(result, true);
}
