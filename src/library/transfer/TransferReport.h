// What one fetch of a file tells a person: where it connected, what a proxy asked for, what the
// server answered, and why it failed, sorted into the kinds a person can act on. The connection
// test and the protocol objects fill it in the same way, and both show it in the same words.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

class TCurlEasy;

// Why a fetch did not get the file; each kind has its own advice.
enum class TConnectionFailure : uint8_t {
    None,
    Cancelled,
    HostNotFound,
    ProxyNotFound,
    SiteUnreachable,
    ProxyUnreachable,
    ProxyCredentials,  // the proxy still wants credentials after those given, if any
    LogonRefused,      // FTP reply 530
    FileRefused,       // an HTTP status other than 200, or an FTP reply that refuses the file
    TimedOut,          // no answer, or too little of one, within the limits
    Certificate,       // no secure connection: the certificate offered is not trusted
    Other,
};

struct TTransferReport {
    std::string Source;  // what was asked for: the file's URL
    bool Ftp = false;
    bool ThroughProxy = false;
    // A connection stood to Address; else Address is the name that was tried.
    bool Reached = false;
    std::string Address;
    int Port = 0;
    // The peer refused the connection (rather than not answering or not being reachable).
    bool Refused = false;
    bool ProxyCredentialsGiven = false;
    // The proxy answered 407 at least once.
    bool ProxyAskedForCredentials = false;
    long ProxySchemesAllowed = 0;  // CURLAUTH_* bits the settings let curl answer with
    long ProxySchemesOffered = 0;  // CURLAUTH_* bits of its challenges
    long ProxySchemeUsed = 0;      // the scheme the credentials went with; 0 when none went
    int Status = 0;                // the last HTTP status, or the FTP reply that ended the fetch
    int64_t Bytes = 0;             // body bytes received
    double Seconds = 0;
    TConnectionFailure Failure = TConnectionFailure::Other;
    std::string Error;  // curl's or the FTP client's message
};

// The report of an HTTP fetch of url about to start: directly, or through proxy ("" for none; a
// host or a URL) on proxyPort (0: curl's default port for proxies), with or without credentials
// for the proxy, which may answer in the schemes allowed (CURLAUTH_* bits).
TTransferReport HttpTransferReport(const std::string& url, const std::string& proxy, int proxyPort,
                                   bool proxyCredentialsGiven, long schemesAllowed);
// The report of an FTP fetch of path from host:port about to start, through an FTP proxy at
// proxyHost:proxyPort when throughProxy.
TTransferReport FtpTransferReport(const std::string& host, int port, const std::string& path,
                                  bool throughProxy, const std::string& proxyHost, int proxyPort);

// What curl tells of its finished transfer on curl (code is its CURLcode, errorBuffer the text
// of its CURLOPT_ERRORBUFFER): the address it reached, the last status, the proxy's challenges
// and the kind of failure. The report's route, proxy credentials and ProxyAskedForCredentials
// are set before.
void ReadCurlTransfer(const TCurlEasy& curl, int code, const char* errorBuffer,
                      TTransferReport& report);
// What a result code of the system download service (UrlDownloadService.h) tells, osError being
// the system's error number behind it.
void ReadServiceResult(int32_t result, int osError, TTransferReport& report);
// What an exception of an FTP fetch (a socket error, a refusing reply, a passed time limit) tells.
void ReadFtpFailure(const std::exception& e, TTransferReport& report);
// The kind of failure a socket error code of the platform (platform::kSocket...) stands for.
TConnectionFailure SocketFailure(int code, bool proxy);

// "Connected to HOST port N." or why not.
std::string ConnectionLine(const TTransferReport& report);
// What a proxy said about credentials; "" when no proxy answered about them.
std::string CredentialsLine(const TTransferReport& report);
// What came back: a status and the bytes and seconds, a refusal, or no answer.
std::string AnswerLine(const TTransferReport& report);
// "Next: ..." for a failure; "" for none and for a cancelled fetch.
std::string NextStepLine(const TTransferReport& report);
// The lines above that apply, one per line ("\n"); withError adds "Error: " + the message of a
// failure before the advice.
std::string DescribeTransfer(const TTransferReport& report, bool withError);
