#include "TransferReport.h"

#include <fmt/format.h>

#include <cerrno>
#include <optional>
#include <vector>

#include "CurlEasy.h"
#include "FtpClient.h"
#include "TcpStream.h"
#include "UrlDownloadService.h"
#include "uTransferBounds.h"

namespace {

constexpr int kFtpReplyLogonRefused = 530;
constexpr int kDefaultHttpPort = 80;
constexpr int kDefaultFtpPort = 21;
// curl's port for a proxy named without one.
constexpr int kDefaultProxyPort = 1080;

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

TConnectionFailure CurlFailure(CURLcode code, long status, bool proxy) {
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
        case CURLE_PEER_FAILED_VERIFICATION:
            return TConnectionFailure::Certificate;
        default:
            return TConnectionFailure::Other;
    }
}

// The scheme curl answers a challenge with: the strongest of those offered and allowed.
long SchemeChosen(long offered, long allowed) {
    for (long scheme : {long(CURLAUTH_NEGOTIATE), long(CURLAUTH_NTLM), long(CURLAUTH_DIGEST),
                        long(CURLAUTH_BASIC)})
        if (offered & allowed & scheme) return scheme;
    return 0;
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

// The plain words of the HTTP statuses that refuse a file most often; "" for the others.
std::string StatusWords(int status) {
    switch (status) {
        case 403:
            return " (forbidden)";
        case 404:
        case 410:
            return " (not found)";
        default:
            return "";
    }
}

}  // namespace

TTransferReport HttpTransferReport(const std::string& url, const std::string& proxy, int proxyPort,
                                   bool proxyCredentialsGiven, long schemesAllowed) {
    TTransferReport report;
    report.Source = url;
    report.ThroughProxy = !proxy.empty();
    report.ProxyCredentialsGiven = report.ThroughProxy && proxyCredentialsGiven;
    report.ProxySchemesAllowed = schemesAllowed;
    if (report.ThroughProxy)
        HostAndPortOf(proxy.find("://") == std::string::npos ? "http://" + proxy : proxy,
                      proxyPort ? proxyPort : kDefaultProxyPort, report.Address, report.Port);
    else
        HostAndPortOf(url, kDefaultHttpPort, report.Address, report.Port);
    return report;
}

TTransferReport FtpTransferReport(const std::string& host, int port, const std::string& path,
                                  bool throughProxy, const std::string& proxyHost, int proxyPort) {
    TTransferReport report;
    report.Source =
        fmt::format("ftp://{}:{}/{}", host, port, path.starts_with('/') ? path.substr(1) : path);
    report.Ftp = true;
    report.ThroughProxy = throughProxy;
    report.Address = throughProxy ? proxyHost : host;
    report.Port = throughProxy ? (proxyPort ? proxyPort : kDefaultFtpPort) : port;
    return report;
}

void ReadCurlTransfer(const TCurlEasy& curl, int code, const char* errorBuffer,
                      TTransferReport& report) {
    char* ip = nullptr;
    long port = 0, status = 0, connectStatus = 0, offered = 0;
    curl_easy_getinfo(curl.Handle(), CURLINFO_PRIMARY_IP, &ip);
    curl_easy_getinfo(curl.Handle(), CURLINFO_PRIMARY_PORT, &port);
    curl_easy_getinfo(curl.Handle(), CURLINFO_RESPONSE_CODE, &status);
    curl_easy_getinfo(curl.Handle(), CURLINFO_HTTP_CONNECTCODE, &connectStatus);
    curl_easy_getinfo(curl.Handle(), CURLINFO_PROXYAUTH_AVAIL, &offered);
    if (status == 0) status = connectStatus;

    const auto result = CURLcode(code);
    report.Reached = ip && *ip && result != CURLE_COULDNT_CONNECT;
    if (report.Reached) {
        report.Address = ip;
        report.Port = int(port);
    }
    report.Refused = result == CURLE_COULDNT_CONNECT && curl.OsErrno() == ECONNREFUSED;
    report.Status = int(status);
    report.ProxySchemesOffered = offered;
    if (report.ProxyCredentialsGiven)
        report.ProxySchemeUsed =
            report.ProxyAskedForCredentials ? SchemeChosen(offered, report.ProxySchemesAllowed)
            // Unasked, curl sends only Basic credentials.
            : report.ProxySchemesAllowed == CURLAUTH_BASIC ? long(CURLAUTH_BASIC)
                                                           : 0;
    report.Failure = CurlFailure(result, status, report.ThroughProxy);
    if (result != CURLE_OK)
        report.Error = errorBuffer && *errorBuffer ? errorBuffer : curl_easy_strerror(result);
}

void ReadServiceResult(int32_t result, int osError, TTransferReport& report) {
    report.Error = ResultCodeMessage(result);
    report.Refused = result == INET_E_CANNOT_CONNECT && osError == ECONNREFUSED;
    switch (result) {
        case S_OK:
            report.Failure = TConnectionFailure::None;
            break;
        case E_ABORT:
            report.Failure = TConnectionFailure::Cancelled;
            break;
        case INET_E_RESOURCE_NOT_FOUND:
            report.Failure = TConnectionFailure::HostNotFound;
            break;
        case INET_E_CANNOT_CONNECT:
            report.Failure = TConnectionFailure::SiteUnreachable;
            break;
        case INET_E_CONNECTION_TIMEOUT:
            report.Failure = TConnectionFailure::TimedOut;
            break;
        case INET_E_SECURITY_PROBLEM:
            // A secure connection is agreed over a connection that stands.
            report.Reached = true;
            report.Failure = TConnectionFailure::Certificate;
            break;
        case INET_E_AUTHENTICATION_REQUIRED:
            report.Failure = TConnectionFailure::ProxyCredentials;
            break;
        case INET_E_OBJECT_NOT_FOUND:
        case INET_E_INVALID_REQUEST:
        case E_ACCESSDENIED:
            report.Reached = true;
            report.Failure = TConnectionFailure::FileRefused;
            break;
        default:
            report.Failure = TConnectionFailure::Other;
    }
}

TConnectionFailure SocketFailure(int code, bool proxy) {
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

void ReadFtpFailure(const std::exception& e, TTransferReport& report) {
    report.Error = e.what();
    if (const auto* socket = dynamic_cast<const EIdSocketError*>(&e)) {
        report.Failure = SocketFailure(socket->LastError(), report.ThroughProxy);
        report.Refused = socket->LastError() == platform::kSocketConnectionRefused;
    } else if (const auto* reply = dynamic_cast<const EIdReplyFTPError*>(&e)) {
        report.Reached = true;
        report.Status = reply->ReplyCode();
        report.Failure = reply->ReplyCode() == kFtpReplyLogonRefused
                             ? TConnectionFailure::LogonRefused
                             : TConnectionFailure::FileRefused;
    } else if (dynamic_cast<const ETransferTimedOut*>(&e)) {
        report.Failure = TConnectionFailure::TimedOut;
    } else {
        report.Failure = TConnectionFailure::Other;
    }
}

std::string ConnectionLine(const TTransferReport& report) {
    const std::string where = fmt::format("{} port {}{}", report.Address, report.Port,
                                          report.ThroughProxy ? " (proxy)" : "");
    if (report.Reached) return "Connected to " + where + ".";
    switch (report.Failure) {
        case TConnectionFailure::HostNotFound:
        case TConnectionFailure::ProxyNotFound:
            return "Could not find the address of " + report.Address +
                   (report.ThroughProxy ? " (proxy)." : ".");
        case TConnectionFailure::Cancelled:
            return "Not connected to " + where + ".";
        default:
            return "Could not connect to " + where + ".";
    }
}

std::string CredentialsLine(const TTransferReport& report) {
    if (!report.ThroughProxy || report.Status == 0) return "";
    const std::string offered = SchemeNames(report.ProxySchemesOffered);
    if (report.Failure == TConnectionFailure::ProxyCredentials) {
        if (!report.ProxyCredentialsGiven)
            return "The proxy asked for credentials (" + offered + ") and none were given.";
        if (report.ProxySchemeUsed == 0)
            return "The proxy asked for credentials (" + offered +
                   ") in a scheme the settings do not allow.";
        return "The proxy asked for credentials (" + offered +
               ") and refused the user name and password given.";
    }
    if (report.ProxySchemeUsed == 0) return "";
    const std::string used = SchemeNames(report.ProxySchemeUsed);
    if (report.ProxyAskedForCredentials)
        return "The proxy asked for credentials (" + offered +
               ") and accepted the user name and password given (" + used + ").";
    return "The proxy took the user name and password given (" + used + ") without asking.";
}

std::string AnswerLine(const TTransferReport& report) {
    const std::string received = fmt::format("{} bytes received in {:.1f} seconds.",
                                             GroupedThousands(report.Bytes), report.Seconds);
    switch (report.Failure) {
        case TConnectionFailure::Cancelled:
            return fmt::format("The test was cancelled after {:.1f} seconds.", report.Seconds);
        case TConnectionFailure::Certificate:
            return "No secure connection: the certificate it offered is not one this computer "
                   "trusts.";
        default:
            break;
    }
    if (report.Refused) return "The connection was refused.";
    if (report.Failure == TConnectionFailure::FileRefused && report.Status == 0)
        return "The site refused the file.";
    if (report.Ftp) {
        if (report.Failure == TConnectionFailure::None) return "FTP transfer complete, " + received;
        if (report.Status) return fmt::format("FTP reply {}, {}", report.Status, received);
    } else if (report.Status) {
        return fmt::format("HTTP status {}{}, {}", report.Status, StatusWords(report.Status),
                           received);
    }
    return fmt::format("No answer after {:.1f} seconds.", report.Seconds);
}

std::string NextStepLine(const TTransferReport& report) {
    switch (report.Failure) {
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
            if (!report.ProxyCredentialsGiven)
                return "Next: fill in the proxy user name and password.";
            if (report.ProxySchemeUsed == 0)
                return report.ProxySchemesAllowed == CURLAUTH_BASIC
                           ? "Next: untick \"Basic Authentication\"."
                           : "Next: choose the HTTP protocol, which answers the schemes this "
                             "proxy offers.";
            return "Next: check the proxy user name and password.";
        case TConnectionFailure::LogonRefused:
            return report.ThroughProxy ? "Next: check the proxy type, user name and password."
                                       : "Next: check the site's FTP user name and password.";
        case TConnectionFailure::FileRefused:
            return "Next: check the update site's address.";
        case TConnectionFailure::TimedOut:
            return "Next: check whether a firewall blocks the connection.";
        case TConnectionFailure::Certificate:
            return "Next: check this computer's date and time; if they are right, ask whoever "
                   "runs your network whether something between replaces the site's "
                   "certificate.";
        case TConnectionFailure::Other:
            break;
    }
    return "Next: pass these lines on to your support contact.";
}

std::string DescribeTransfer(const TTransferReport& report, bool withError) {
    std::vector<std::string> lines{ConnectionLine(report), CredentialsLine(report),
                                   AnswerLine(report)};
    if (withError && report.Failure != TConnectionFailure::None &&
        report.Failure != TConnectionFailure::Cancelled && !report.Error.empty())
        lines.push_back("Error: " + report.Error);
    lines.push_back(NextStepLine(report));
    std::string text;
    for (const std::string& line : lines)
        if (!line.empty()) text += (text.empty() ? "" : "\n") + line;
    return text;
}
