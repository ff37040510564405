// A small FTP client (RFC 959) for binary retrieval: control connection with multi-line replies,
// passive (PASV, EPSV) and active (PORT, EPRT) data connections, SIZE, RETR, ABOR, QUIT, explicit
// TLS (AUTH TLS, PBSZ 0, PROT P), and the logon sequences of FTP proxies and firewalls.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "PartFile.h"
#include "SysUtils.h"
#include "TcpStream.h"
#include "uTransferBounds.h"

// A failure of a socket of the FTP client, with the portable socket error code.
class EIdSocketError : public Exception {
  public:
    EIdSocketError(int code, const std::string& message) : Exception(message), code_(code) {}
    const char* ClassName() const override { return "EIdSocketError"; }
    int LastError() const { return code_; }

  private:
    int code_;
};

// The server answered a command with another reply than the dialogue allows.
class EIdReplyFTPError : public Exception {
  public:
    EIdReplyFTPError(int code, const std::string& message) : Exception(message), code_(code) {}
    const char* ClassName() const override { return "EIdReplyFTPError"; }
    int ReplyCode() const { return code_; }

  private:
    int code_;
};

// The server broke the protocol: a malformed or oversized reply, a data address elsewhere.
QL_DECLARE_EXCEPTION(EIdFTPProtocolError, Exception);
// The TLS handshake or a TLS read or write failed.
QL_DECLARE_EXCEPTION(EIdTLSError, Exception);
// The transfer ended by ABOR.
QL_DECLARE_EXCEPTION(EIdFTPTransferAborted, Exception);

// The logon schemes of FTP proxies and firewalls, numbered as the settings store them.
enum class TFtpProxyType : uint8_t {
    None = 0,         // straight to the server
    UserSite = 1,     // USER user@site through the proxy
    Site = 2,         // proxy logon, SITE site, then USER and PASS
    Open = 3,         // proxy logon, OPEN site, then USER and PASS
    UserPass = 4,     // USER user@proxyuser@site, PASS pass@proxypass
    Transparent = 5,  // proxy logon, then USER and PASS of the site
};

// Where and how to reach the proxy or firewall; unused with TFtpProxyType::None.
struct TFtpProxySettings {
    TFtpProxyType ProxyType = TFtpProxyType::None;
    std::string Host;
    int Port = 0;  // 0 means the FTP port 21
    std::string UserName;
    std::string Password;
};

// One reply of the server: its code and its lines without line ends.
struct TFtpReply {
    int Code = 0;
    std::vector<std::string> Lines;
    // The lines joined by CR LF, the way the reply came.
    std::string Text() const;
};

class TFtpClient {
  public:
    TFtpClient();
    ~TFtpClient();
    TFtpClient(const TFtpClient&) = delete;
    TFtpClient& operator=(const TFtpClient&) = delete;

    // Limits of a reply: longer lines or more lines end the connection with an error.
    static constexpr std::size_t kMaxReplyLineLength = 8192;
    static constexpr std::size_t kMaxReplyLines = 1000;

    // Where to log on; read by Connect.
    std::string Host;
    int Port = 21;
    std::string UserName;
    std::string Password;
    TFtpProxySettings ProxySettings;
    // Data connections: the client connects (passive) or the server does (active).
    bool Passive = false;
    // Explicit TLS on the control and data connections. The server's certificate must verify
    // against the system's trusted authorities (SSL_CERT_FILE/SSL_CERT_DIR name others) and
    // name the host.
    bool UseTLS = false;
    // The buffer size of the connections. A data read takes at least kMinDataReadSize bytes:
    // reads of 1 KB cost a third of the throughput on a fast line.
    int BufferSize = 1024;
    static constexpr int kMinDataReadSize = 64 * 1024;
    int ConnectTimeoutMs = 30000;
    // Longest wait for a reply or for data; a stalled server ends the transfer after it.
    int ReadTimeoutMs = 60000;
    // TCP keep-alive on the control connection; applied at Connect. 0 leaves it off.
    int KeepAliveIdleMs = 0;
    int KeepAliveIntervalMs = 0;
    // Called with the bytes received so far after each read of a retrieval. It may call Abort.
    std::function<void(int64_t)> OnWork;
    // Called once a retrieval's data connection is open, with the bytes the file holds already
    // (those of a broken retrieval it continues; 0 for a fresh one).
    std::function<void(int64_t)> OnDataStart;
    // While set, every wait for the server is cut into waits of at most kTransferClockMs, and
    // this runs between them. It may call Abort.
    std::function<void()> OnClock;
    // While set, every wait for the server is checked against its bounds at least once a second
    // and the bytes of a retrieval are metered; a bound passed ends the connection with
    // ETransferBoundExceeded. Not owned.
    TTransferMeter* Meter = nullptr;

    // Connects, reads the greeting, secures the connection when asked, logs on by the proxy
    // type and selects binary transfers (TYPE I). Raises; leaves the client disconnected then.
    void Connect();
    bool Connected() const;
    // QUIT when possible, then closes. Never raises.
    void Disconnect();

    // The size the server gives for the file (reply 213), or -1 for any other reply.
    int64_t Size(const std::string& path);
    // Retrieves the file into target through a part file beside it, which takes the target's
    // name only when the retrieval ends whole and, with an expected size of 0 or more, of that
    // size. Raises EIdFTPTransferAborted after Abort, and an error when the server or a
    // connection fails or the size differs; the target is then untouched. A resumable part file
    // of a file of the expected size continues where a broken retrieval stopped (REST); a server
    // that refuses the restart sends the whole file again.
    void Get(const std::string& path, const std::string& target, int64_t expectedSize = -1,
             TPartFile::TKind kind = TPartFile::TKind::Unique);
    // Sends ABOR. During a retrieval (from OnWork) the retrieval ends at once and its replies
    // (426 and 226, or 226 and 226) are read. While a command of a retrieval waits for its reply
    // (from OnClock) the retrieval stops once the reply is in: before RETR it sends nothing more,
    // after it ABOR. Otherwise the server's reply is read at once.
    void Abort();

    // Sends one command and reads its reply. Raises on socket and protocol failures.
    TFtpReply SendCommand(const std::string& command);
    // Keep-alive of the control connection, for checks; off when not connected.
    platform::KeepAliveSettings ControlKeepAlive() const;

  private:
    class Channel;
    struct TlsContext;
    struct LogonStep {
        std::string user;
        std::string password;
    };

    void Logon();
    void LogonAs(const LogonStep& step);
    void Secure();
    TFtpReply ReadReply();
    TFtpReply Expect(const std::string& command, std::initializer_list<int> accepted);
    // Any 2xx reply.
    TFtpReply ExpectCompletion(const std::string& command);
    std::unique_ptr<Channel> OpenPassiveData();
    std::unique_ptr<Channel> AcceptActiveData(platform::TcpListener& listener);
    std::unique_ptr<platform::TcpListener> OfferActiveData();
    void SecureData(Channel& data);
    // received: the bytes the file holds already.
    void ReceiveInto(Channel& data, std::FILE* file, int64_t received);
    void FinishAbort();
    void Retrieve(const std::string& path, TPartFile& part);
    Channel& Control();

    std::unique_ptr<Channel> control_;
    std::unique_ptr<TlsContext> tls_;  // while the control connection is secured
    std::string tlsName_;              // the name the server's certificate must carry
    bool retrieving_ = false;
    bool abortSent_ = false;
    // A command is on its way or waits for its reply: an ABOR now would cut into its dialogue.
    bool exchanging_ = false;
    // Abort was called while exchanging_; the retrieval acts on it.
    bool abortPending_ = false;
};

// Takes the first whole line (without its line end) off the front of the bytes received on the
// control connection; nothing while the line is still incomplete. Raises EIdFTPProtocolError for
// a line longer than TFtpClient::kMaxReplyLineLength.
std::optional<std::string> TakeFtpReplyLine(std::string& pending);
// Reads one reply whose lines come from nextLine: "ddd text", or "ddd-text" and further lines up
// to the one that begins "ddd " (or is "ddd" alone). Raises EIdFTPProtocolError for a malformed
// first line or a reply of more than TFtpClient::kMaxReplyLines lines.
TFtpReply ReadFtpReply(const std::function<std::string()>& nextLine);
// The host and port of a PASV reply's text, "227 Entering Passive Mode (h1,h2,h3,h4,p1,p2)".
bool ParsePasvReply(const std::string& text, std::string& host, int& port);
// The port of an EPSV reply's text, "229 Entering Extended Passive Mode (|||port|)".
bool ParseEpsvReply(const std::string& text, int& port);
// The size a SIZE reply (213) gives; raises EIdFTPProtocolError when it is not a number.
int64_t FtpReplySize(const TFtpReply& reply);
