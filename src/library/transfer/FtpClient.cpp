/*
 * Downloads files over FTP, plain or under TLS, straight from the server or through a proxy.
 * Connect brings up the control connection in a fixed order (greeting, TLS, logon, transfer
 * settings); Get then has Retrieve open a data connection for one file and stream it into a part
 * file, which is committed after the size check. Both kinds of connection are a Channel, whose
 * sliced waits let the meter and the clock act meanwhile. Four flags tell Abort and Retrieve what
 * may be sent at that moment. A failure that leaves the dialogue in doubt drops control_, so the
 * caller must connect again.
 */
#include "FtpClient.h"

#include <fmt/format.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <regex>
#include <vector>

#include "HostLookup.h"
#include "PartFile.h"
#include "TryFinally.h"

using platform::IsNumericAddress;
using platform::SocketFailure;
using platform::TcpListener;
using platform::TcpStream;

namespace {

constexpr int kFtpPort = 21;
// QUIT is a courtesy: a server that does not answer it soon is not waited for.
constexpr int kQuitTimeoutMs = 5000;
constexpr std::size_t kControlReadSize = 4096;
// Longest single wait while a meter watches the transfer: its bounds are checked between waits.
constexpr int kMeteredWaitMs = 250;

[[noreturn]] void RaiseSocketError(const SocketFailure& failure) {
    throw EIdSocketError(failure.code,
                         fmt::format("Socket Error # {}\r\n{}", failure.code, failure.text));
}

// Empties OpenSSL's error queue for this thread, oldest entry first, so that entries of this
// failure cannot colour the next one. The result is empty when nothing was queued.
std::string OpenSslErrors() {
    std::string text;
    while (unsigned long error = ERR_get_error()) {
        char line[256];
        ERR_error_string_n(error, line, sizeof line);
        if (!text.empty()) text += "; ";
        text += line;
    }
    return text;
}

// "user@host", with ":port" when the server is not on the FTP port.
std::string SiteName(const std::string& host, int port) {
    return port == kFtpPort ? host : host + ":" + std::to_string(port);
}

}  // namespace

// Joins the lines with CRLF between them and none at the end, so that the reply parsers can search
// the whole reply at once.
std::string TFtpReply::Text() const {
    std::string text;
    for (const std::string& line : Lines) {
        if (!text.empty()) text += "\r\n";
        text += line;
    }
    return text;
}

// The TLS settings of one secured session: every data connection verifies the same name.
struct TFtpClient::TlsContext {
    // Owned, and freed with this object. Each SSL made from it holds a reference of its own, so a
    // Channel may outlive this struct.
    SSL_CTX* ctx;
    explicit TlsContext(SSL_CTX* context) : ctx(context) {}
    ~TlsContext() { SSL_CTX_free(ctx); }
};

// A connection of the client, plain or secured by TLS, with a buffer for line reads.
class TFtpClient::Channel {
  public:
    // meter and clock are the client's: whatever is set when a wait begins takes part in it.
    Channel(std::unique_ptr<TcpStream> stream, TTransferMeter* const& meter,
            const std::function<void()>& clock)
        : stream_(std::move(stream)), meter_(meter), clock_(clock) {}
    // Runs before the members are destroyed, so the socket is still open when the closing alert
    // goes out. The SSL does not own the socket; stream_ does.
    ~Channel() {
        if (ssl_) {
            SSL_shutdown(ssl_);  // one try: the socket never blocks here
            SSL_free(ssl_);
        }
    }

    TcpStream& Stream() { return *stream_; }
    SSL* Ssl() const { return ssl_; }

    // Client side of a TLS handshake; session resumes the control connection's session.
    void StartTls(SSL_CTX* ctx, const std::string& name, SSL_SESSION* session, int timeoutMs) {
        ssl_ = SSL_new(ctx);
        if (!ssl_ || SSL_set_fd(ssl_, stream_->NativeHandle()) != 1) {
            throw EIdTLSError("TLS set-up failed: " + OpenSslErrors());
        }
        // A numeric address is matched against the certificate's IP entries, a name against its
        // host names. The server name extension carries host names only, so it is left out for an
        // address.
        if (IsNumericAddress(name)) {
            X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_), name.c_str());
        } else {
            SSL_set1_host(ssl_, name.c_str());
            SSL_set_tlsext_host_name(ssl_, name.c_str());
        }
        // The SSL takes its own reference to the session; the caller still has to release the one
        // it holds.
        if (session) SSL_set_session(ssl_, session);
        // The handshake is called again after each wait until it ends. timeoutMs therefore bounds
        // one wait for the peer, not the handshake as a whole.
        for (;;) {
            int rc = SSL_connect(ssl_);
            if (rc == 1) return;
            if (!WaitForTls(rc, timeoutMs)) {
                // A refused certificate is explained by its verify result, which says more than
                // the queued errors; these serve for other failures.
                long verify = SSL_get_verify_result(ssl_);
                std::string reason =
                    verify != X509_V_OK ? X509_verify_cert_error_string(verify) : OpenSslErrors();
                throw EIdTLSError("TLS handshake failed: " + reason);
            }
        }
    }

    // The count read, 0 at the end of the stream. Raises on failure and timeout.
    std::size_t Read(char* buffer, std::size_t size, int timeoutMs) {
        if (!ssl_) {
            SocketFailure failure;
            std::ptrdiff_t count = -1;
            // A count of 0 is the end of the stream and counts as success; only a negative one
            // makes Metered wait again or give up.
            if (!Metered(timeoutMs, failure, [&](int waitMs) {
                    count = stream_->Read(buffer, size, waitMs, failure);
                    return count >= 0;
                }))
                RaiseSocketError(failure);
            return static_cast<std::size_t>(count);
        }
        for (;;) {
            std::size_t count = 0;
            // Reading comes before waiting: OpenSSL may already hold decrypted bytes, and a wait
            // on the socket would not notice them.
            int rc = SSL_read_ex(ssl_, buffer, size, &count);
            if (rc == 1) return count;
            int error = SSL_get_error(ssl_, rc);
            // The peer's orderly end must be picked out before WaitForTls, which answers false for
            // it just as for a failure.
            if (error == SSL_ERROR_ZERO_RETURN) return 0;
            if (!WaitForTls(rc, timeoutMs)) {
                // Many servers end data connections without close_notify; the size check of
                // the caller catches a cut file.
                if (error == SSL_ERROR_SYSCALL || error == SSL_ERROR_SSL) {
                    // Peeking leaves any other error queued for the message below. On a match the
                    // queue is cleared, because SSL_get_error consults it and a stale entry would
                    // make a later call look failed.
                    if (ERR_GET_REASON(ERR_peek_error()) == SSL_R_UNEXPECTED_EOF_WHILE_READING) {
                        ERR_clear_error();
                        return 0;
                    }
                }
                throw EIdTLSError("TLS read failed: " + OpenSslErrors());
            }
        }
    }

    void Write(const std::string& data, int timeoutMs) {
        SocketFailure failure;
        if (!ssl_) {
            if (!stream_->Write(data, timeoutMs, failure)) RaiseSocketError(failure);
            return;
        }
        std::size_t done = 0;
        // After an unfinished write OpenSSL expects the same data again. done moves only on
        // success, so the retry passes the same pointer and length.
        while (done < data.size()) {
            std::size_t count = 0;
            int rc = SSL_write_ex(ssl_, data.data() + done, data.size() - done, &count);
            if (rc == 1) {
                done += count;
            } else if (!WaitForTls(rc, timeoutMs)) {
                throw EIdTLSError("TLS write failed: " + OpenSslErrors());
            }
        }
    }

    // One line without its line end; raises for a line longer than the limit.
    std::string ReadLine(int timeoutMs) {
        // Lines already buffered are served before the socket is read. If one read brings
        // "220-Hi\r\n220 Ok\r\n", the first call returns "220-Hi" and the second takes "220 Ok"
        // from pending_ without waiting.
        for (;;) {
            if (std::optional<std::string> line = TakeFtpReplyLine(pending_))
                return std::move(*line);
            char chunk[kControlReadSize];
            std::size_t count = Read(chunk, sizeof chunk, timeoutMs);
            if (count == 0) {
                throw EIdSocketError(platform::kSocketConnectionReset,
                                     "Connection Closed Gracefully.");
            }
            pending_.append(chunk, count);
        }
    }

  private:
    // After a TLS call that did not finish: waits for what it wants; false for a real failure
    // or a wait that ran out.
    bool WaitForTls(int rc, int timeoutMs) {
        // Has to follow the TLS call directly, as the answer depends on that call's result and on
        // the error queue.
        int error = SSL_get_error(ssl_, rc);
        if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) return false;
        SocketFailure failure;
        // A wait that fails or runs out does not return false: it raises EIdSocketError. False is
        // left for TLS errors other than the two that ask for more reading or writing, with their
        // queue untouched for the caller's message.
        if (!Metered(timeoutMs, failure, [&](int waitMs) {
                return stream_->Wait(error == SSL_ERROR_WANT_WRITE, waitMs, failure);
            }))
            RaiseSocketError(failure);
        return true;
    }

    // Runs wait (one wait of the stream, bounded by the milliseconds it is given) until it
    // succeeds or timeoutMs has run out; under a meter or a clock in short waits, checking the
    // transfer's bounds and running the clock between them.
    template <class Wait>
    bool Metered(int timeoutMs, SocketFailure& failure, Wait wait) {
        // Without a meter or a clock there is one wait of the full timeoutMs. With a meter alone,
        // 600 ms becomes waits of 250, 250 and 100 ms, with a check after the first two. A clock
        // sets the slice length even when there is a meter too.
        const bool sliced = meter_ || clock_;
        const int most = clock_ ? kTransferClockMs : kMeteredWaitMs;
        for (int waited = 0;;) {
            // The lower limit of 1 keeps a timeout of zero from producing an empty slice, so
            // waited always grows and the loop ends.
            const int slice = sliced ? std::clamp(timeoutMs - waited, 1, most) : timeoutMs;
            if (wait(slice)) return true;
            waited += slice;
            // Only a slice that timed out is followed by another; any other failure goes back at
            // once, with its code still in failure.
            if (!sliced || failure.code != platform::kSocketTimedOut || waited >= timeoutMs)
                return false;
            // Both calls may throw, which leaves the wait through Read or WaitForTls. The clock
            // may also call Abort, which is why the client keeps flags about what is under way.
            if (meter_) meter_->Check();
            if (clock_) clock_();
        }
    }

    std::unique_ptr<TcpStream> stream_;
    TTransferMeter* const& meter_;
    const std::function<void()>& clock_;
    SSL* ssl_ = nullptr;
    // Bytes received beyond the last line handed out; they may already hold the next line or part
    // of it.
    std::string pending_;
};

namespace {

// Runs work; a failure of a connection or of the protocol leaves the dialogue in an unknown
// state, so the control connection is dropped before the error goes on. Reply errors keep it.
template <class Connection, class Work>
auto DroppingOnFailure(std::unique_ptr<Connection>& control, Work&& work) {
    try {
        return work();
    } catch (const EIdSocketError&) {
        // This ends any reference obtained from Control(), so nothing may use one after the throw.
        // In nested uses, such as SendCommand within Retrieve, the outer handler finds the pointer
        // already null and the reset does nothing.
        control.reset();
        throw;
    } catch (const EIdFTPProtocolError&) {
        control.reset();
        throw;
    } catch (const EIdTLSError&) {
        control.reset();
        throw;
    } catch (const ETransferBoundExceeded&) {
        control.reset();
        throw;
    }
}

// Sets a flag for its lifetime and then puts back what it was.
class TFlagScope {
  public:
    // Restoring the old value, not false, matters for nesting: ReadReply inside SendCommand sets
    // exchanging_ again, and its end must leave the flag true until SendCommand itself is done.
    explicit TFlagScope(bool& flag) : flag_(flag), before_(flag) { flag_ = true; }
    ~TFlagScope() { flag_ = before_; }
    TFlagScope(const TFlagScope&) = delete;
    TFlagScope& operator=(const TFlagScope&) = delete;

  private:
    bool& flag_;
    bool before_;
};

}  // namespace

// Defined here, where Channel and TlsContext are complete types, as the owning pointers to them
// need.
TFtpClient::TFtpClient() = default;

// May wait for the server, since an open connection is closed with QUIT first.
TFtpClient::~TFtpClient() {
    Disconnect();
}

bool TFtpClient::Connected() const {
    return control_ != nullptr;
}

TFtpClient::Channel& TFtpClient::Control() {
    if (!control_) throw EIdSocketError(platform::kSocketNotConnected, "Not Connected");
    return *control_;
}

// Does nothing when already connected. Otherwise it either ends with a logged-on session in binary
// mode or throws with no control connection left.
void TFtpClient::Connect() {
    if (control_) return;
    const bool direct = ProxySettings.ProxyType == TFtpProxyType::None;
    const std::string host = direct ? Host : ProxySettings.Host;
    // A proxy port of zero or less means the FTP port; the port of a direct connection is taken as
    // given.
    const int port = direct ? Port : (ProxySettings.Port > 0 ? ProxySettings.Port : kFtpPort);
    SocketFailure failure;
    std::unique_ptr<TcpStream> stream = TcpStream::Connect(host, port, ConnectTimeoutMs, failure);
    if (!stream) RaiseSocketError(failure);
    if (KeepAliveIdleMs > 0) stream->EnableKeepAlive(KeepAliveIdleMs, KeepAliveIntervalMs);
    control_ = std::make_unique<Channel>(std::move(stream), Meter, OnClock);
    // DroppingOnFailure resets control_ but not tls_, so a context from an earlier session may
    // still be here. Retrieve secures data connections whenever tls_ is set, and a stale one would
    // start TLS in a plain session.
    tls_.reset();
    // The name of the host actually connected to: through a proxy, the certificate is checked
    // against the proxy's name.
    tlsName_ = host;
    try {
        DroppingOnFailure(control_, [&] {
            // Code 120 announces a delay, and a further reply follows on the same connection, so
            // it is skipped until the real greeting comes.
            TFtpReply greeting = ReadReply();
            while (greeting.Code == 120) greeting = ReadReply();
            if (greeting.Code != 220) throw EIdReplyFTPError(greeting.Code, greeting.Text());
            // TLS comes before the logon so that the user name and password travel encrypted.
            if (UseTLS) Secure();
            Logon();
            if (UseTLS) {
                // The protocol wants PBSZ before PROT, with 0 as the size under TLS. PROT P then
                // makes the server expect TLS on data connections too, which SecureData provides.
                Expect("PBSZ 0", {200});
                Expect("PROT P", {200});
            }
            // Binary mode: without it the server might convert line ends, and SIZE, REST and the
            // local file would no longer count the same bytes.
            Expect("TYPE I", {200});
        });
    } catch (...) {
        // A refused logon or setting passes DroppingOnFailure with the connection intact. It is
        // dropped here, as a half-prepared session would otherwise count as connected and make the
        // next Connect return at once.
        control_.reset();
        throw;
    }
}

void TFtpClient::Secure() {
    Expect("AUTH TLS", {234});
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    if (!ctx) throw EIdTLSError("TLS set-up failed: " + OpenSslErrors());
    // Ownership is taken at once, so the context is freed even if a later step throws.
    tls_ = std::make_unique<TlsContext>(ctx);
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    // A peer that closes without the closing alert is then reported as an ordinary end of stream,
    // which Read returns as 0.
    SSL_CTX_set_options(ctx, SSL_OP_IGNORE_UNEXPECTED_EOF);
    SSL_CTX_set_default_verify_paths(ctx);
    // Makes the handshake fail when the certificate chain or the name set in StartTls does not
    // verify.
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    control_->StartTls(ctx, tlsName_, nullptr, ConnectTimeoutMs);
}

void TFtpClient::SecureData(Channel& data) {
    // Fetched anew for each data connection, because TLS 1.3 delivers its session tickets after
    // the handshake. Some servers refuse a data connection that does not resume the control
    // session. The call adds a reference, released below even when the handshake throws.
    SSL_SESSION* session = SSL_get1_session(control_->Ssl());
    TryFinally([&] { data.StartTls(tls_->ctx, tlsName_, session, ConnectTimeoutMs); },
               [&] { SSL_SESSION_free(session); });
}

void TFtpClient::Logon() {
    const LogonStep site{UserName, Password};
    const LogonStep proxy{ProxySettings.UserName, ProxySettings.Password};
    const std::string siteName = SiteName(Host, Port);
    // With user u and password p for site h on port 2121, and proxy user q with password r,
    // UserSite sends "USER u@h:2121", while UserPass sends "USER u@q@h:2121" and "PASS p@r". Site,
    // Open and Transparent log on twice over the same connection, first to the proxy and then to
    // the site.
    switch (ProxySettings.ProxyType) {
        case TFtpProxyType::None:
            LogonAs(site);
            break;
        case TFtpProxyType::UserSite:
            LogonAs({UserName + "@" + siteName, Password});
            break;
        case TFtpProxyType::Site:
            LogonAs(proxy);
            ExpectCompletion("SITE " + siteName);
            LogonAs(site);
            break;
        case TFtpProxyType::Open:
            LogonAs(proxy);
            ExpectCompletion("OPEN " + siteName);
            LogonAs(site);
            break;
        case TFtpProxyType::UserPass:
            LogonAs({UserName + "@" + ProxySettings.UserName + "@" + siteName,
                     Password + "@" + ProxySettings.Password});
            break;
        case TFtpProxyType::Transparent:
            LogonAs(proxy);
            LogonAs(site);
            break;
    }
}

// The password goes out only if the server asks for it with 331. A 230 straight after USER
// completes the logon, and 202 is taken as success too; anything else, such as 530, raises.
void TFtpClient::LogonAs(const LogonStep& step) {
    TFtpReply reply = SendCommand("USER " + step.user);
    if (reply.Code == 331) reply = SendCommand("PASS " + step.password);
    if (reply.Code != 230 && reply.Code != 202) throw EIdReplyFTPError(reply.Code, reply.Text());
}

void TFtpClient::Disconnect() {
    if (!control_) return;
    try {
        // Written directly, not through SendCommand, so that the short QUIT timeout applies. One
        // line of the answer is enough, as the connection is dropped afterwards.
        control_->Write("QUIT\r\n", kQuitTimeoutMs);
        control_->ReadLine(std::min(ReadTimeoutMs, kQuitTimeoutMs));
    } catch (const std::exception&) {
        // The connection goes anyway.
    }
    control_.reset();
    tls_.reset();
}

TFtpReply TFtpClient::SendCommand(const std::string& command) {
    // A name with a line break would smuggle a second command onto the control connection.
    if (command.find_first_of("\r\n") != std::string::npos) {
        throw EIdFTPProtocolError("FTP command with a line break refused");
    }
    Channel& control = Control();
    // While this is set, an Abort called from the clock only leaves a note and does not write a
    // second command into the running exchange.
    const TFlagScope exchanging(exchanging_);
    return DroppingOnFailure(control_, [&] {
        control.Write(command + "\r\n", ReadTimeoutMs);
        return ReadReply();
    });
}

TFtpReply TFtpClient::ReadReply() {
    Channel& control = Control();
    const TFlagScope exchanging(exchanging_);
    return ReadFtpReply([&] {
        // A reply dripped line by line must not outlast the transfer's bounds either.
        if (Meter) Meter->Check();
        return control.ReadLine(ReadTimeoutMs);
    });
}

// A reply outside the accepted codes raises but has been read to its end, so the dialogue stays in
// step and the connection can be used further.
TFtpReply TFtpClient::Expect(const std::string& command, std::initializer_list<int> accepted) {
    TFtpReply reply = SendCommand(command);
    if (std::find(accepted.begin(), accepted.end(), reply.Code) == accepted.end()) {
        throw EIdReplyFTPError(reply.Code, reply.Text());
    }
    return reply;
}

TFtpReply TFtpClient::ExpectCompletion(const std::string& command) {
    TFtpReply reply = SendCommand(command);
    if (reply.Code / 100 != 2) throw EIdReplyFTPError(reply.Code, reply.Text());
    return reply;
}

// Returns -1 when the server gives no size, for instance with 550 or 500; Get takes a negative
// size as unknown and skips its size check.
int64_t TFtpClient::Size(const std::string& path) {
    TFtpReply reply = SendCommand("SIZE " + path);
    if (reply.Code != 213) return -1;
    return FtpReplySize(reply);
}

std::unique_ptr<TFtpClient::Channel> TFtpClient::OpenPassiveData() {
    // The data connection goes to the address the control connection reached, so through a proxy
    // it goes to the proxy.
    const std::string server = control_->Stream().PeerAddress();
    int port = 0;
    // PASV can express only an IPv4 address. EPSV names just a port, which also leaves no address
    // to compare.
    if (control_->Stream().LocalIsIPv6()) {
        TFtpReply reply = Expect("EPSV", {229});
        if (!ParseEpsvReply(reply.Text(), port)) {
            throw EIdFTPProtocolError("Malformed EPSV reply: " + reply.Lines[0].substr(0, 80));
        }
    } else {
        TFtpReply reply = Expect("PASV", {227});
        std::string host;
        if (!ParsePasvReply(reply.Text(), host, port)) {
            throw EIdFTPProtocolError("Malformed PASV reply: " + reply.Lines[0].substr(0, 80));
        }
        // Connecting wherever a server points would let it aim the client at third parties.
        if (host != server) {
            throw EIdFTPProtocolError("PASV reply names " + host + ", not the server's address " +
                                      server);
        }
    }
    SocketFailure failure;
    std::unique_ptr<TcpStream> stream = TcpStream::Connect(server, port, ConnectTimeoutMs, failure);
    if (!stream) RaiseSocketError(failure);
    return std::make_unique<Channel>(std::move(stream), Meter, OnClock);
}

// Listens on the address the control connection uses locally, which the server is known to reach.
// The listener is returned because it must stay open until AcceptActiveData has taken the server's
// connection.
std::unique_ptr<TcpListener> TFtpClient::OfferActiveData() {
    const std::string local = control_->Stream().LocalAddress();
    SocketFailure failure;
    std::unique_ptr<TcpListener> listener = TcpListener::Listen(local, failure);
    if (!listener) RaiseSocketError(failure);
    const int port = listener->Port();
    if (control_->Stream().LocalIsIPv6()) {
        Expect(fmt::format("EPRT |2|{}|{}|", local, port), {200});
    } else {
        std::string address = local;
        std::replace(address.begin(), address.end(), '.', ',');
        Expect(fmt::format("PORT {},{},{}", address, port / 256, port % 256), {200});
    }
    return listener;
}

std::unique_ptr<TFtpClient::Channel> TFtpClient::AcceptActiveData(TcpListener& listener) {
    SocketFailure failure;
    std::unique_ptr<TcpStream> stream = listener.Accept(ConnectTimeoutMs, failure);
    if (!stream) RaiseSocketError(failure);
    return std::make_unique<Channel>(std::move(stream), Meter, OnClock);
}

void TFtpClient::Get(const std::string& path, const std::string& target, int64_t expectedSize,
                     TPartFile::TKind kind) {
    // Called for its exception: without a connection Get fails before it touches the part file.
    Control();
    TPartFile part(target, kind);
    // FTP has no validator: kept bytes are continued only for a remote file of the size they
    // were part of, and the archive checks judge the result.
    const std::string validator = expectedSize > 0 ? fmt::format("size {}", expectedSize) : "";
    int error = part.Open();
    // With 1000 bytes expected, 400 kept bytes marked "size 1000" are continued, while 1000 or
    // more start over. With an unknown size the second test holds for any kept bytes, so they are
    // never continued.
    if (!error && part.Kept() > 0 && (part.Validator() != validator || part.Kept() >= expectedSize))
        error = part.Restart();
    if (error) {
        throw EInOutError(
            fmt::format("Cannot create file \"{}\". {}", part.Path(), std::strerror(error)));
    }
    part.SetValidator(validator);
    std::vector<char> fileBuffer(1 << 16);
    std::setvbuf(part.Stream(), fileBuffer.data(), _IOFBF, fileBuffer.size());
    try {
        DroppingOnFailure(control_, [&] { Retrieve(path, part); });
    } catch (const ETransferBoundExceeded&) {
        // A file over the size bound would exceed it again if continued, so its bytes are dropped.
        // After other broken bounds they are not discarded here.
        if (Meter && Meter->Oversized()) part.Discard();
        throw;
    }
    // Bytes still buffered may fail to reach the disk, so that failure is raised before the size
    // is judged and the file committed.
    if (std::fflush(part.Stream()) != 0) {
        throw EInOutError(
            fmt::format("Cannot write file \"{}\". {}", part.Path(), std::strerror(errno)));
    }
    const int64_t size = int64_t(std::ftell(part.Stream()));
    // A short file, say 900 of 1000 bytes, raises without being discarded, so a later Get may
    // continue it. A longer one cannot be the start of the expected file and is discarded.
    if (expectedSize >= 0 && size != expectedSize) {
        if (size > expectedSize) part.Discard();
        throw Exception("Remote file is " + std::to_string(expectedSize) +
                        " bytes but local file is " + std::to_string(size) +
                        " bytes [TCorFTP.DownLoad]");
    }
    if (int error = part.Commit()) {
        throw EInOutError(
            fmt::format("Cannot write file \"{}\". {}", target, std::strerror(error)));
    }
}

void TFtpClient::Retrieve(const std::string& path, TPartFile& part) {
    // A request noted during an earlier command, such as SIZE, must not stop this retrieval.
    abortSent_ = false;
    abortPending_ = false;
    std::unique_ptr<Channel> data;
    std::unique_ptr<TcpListener> listener;
    // The data connection is arranged before REST, because REST has to be followed directly by the
    // transfer command.
    if (Passive) {
        data = OpenPassiveData();
    } else {
        listener = OfferActiveData();
    }
    // A server that refuses REST sends the file from its first byte; added to the kept bytes that
    // would corrupt it, so the part starts over.
    if (part.Kept() > 0 && SendCommand(fmt::format("REST {}", part.Kept())).Code != 350) {
        if (int error = part.Restart()) {
            throw EInOutError(
                fmt::format("Cannot write the received file. {}", std::strerror(error)));
        }
    }
    // An abort asked for while the commands before RETR waited: the dialogue is in step, and
    // nothing was asked for yet.
    if (abortPending_) throw EIdFTPTransferAborted("Transfer aborted");
    TFtpReply reply = SendCommand("RETR " + path);
    if (reply.Code != 125 && reply.Code != 150) throw EIdReplyFTPError(reply.Code, reply.Text());
    // In active mode the server connects only after it has accepted RETR, so the accept cannot
    // come earlier.
    if (!data) data = AcceptActiveData(*listener);
    if (tls_) SecureData(*data);
    // Abort was called while RETR waited for its reply. The transfer has begun by now, so ABOR is
    // sent here; ReceiveInto then reads nothing and FinishAbort collects the replies.
    if (abortPending_) {
        Control().Write("ABOR\r\n", ReadTimeoutMs);
        abortSent_ = true;
    }
    if (OnDataStart) OnDataStart(part.Kept());
    retrieving_ = true;
    TryFinally([&] { ReceiveInto(*data, part.Stream(), part.Kept()); },
               [&] { retrieving_ = false; });
    // Closed before the final reply is read: after an abort the server may still be blocked
    // sending data, and the close releases it.
    data.reset();
    if (abortSent_) {
        // Reading the outstanding replies before throwing keeps the dialogue in step, so the
        // control connection survives an abort.
        FinishAbort();
        throw EIdFTPTransferAborted("Transfer aborted");
    }
    reply = ReadReply();
    if (reply.Code != 226 && reply.Code != 250) throw EIdReplyFTPError(reply.Code, reply.Text());
}

// received starts at the number of kept bytes, so the meter and OnWork see positions in the whole
// file: with 400 kept, a first block of 100 reports 500.
void TFtpClient::ReceiveInto(Channel& data, std::FILE* file, int64_t received) {
    std::vector<char> buffer(static_cast<std::size_t>(std::max(BufferSize, kMinDataReadSize)));
    while (!abortSent_) {
        std::size_t count = data.Read(buffer.data(), buffer.size(), ReadTimeoutMs);
        if (count == 0) return;
        // The meter comes before the write, so a block that breaks a bound is not stored.
        if (Meter) Meter->Received(received + static_cast<int64_t>(count));
        if (std::fwrite(buffer.data(), 1, count, file) != count) {
            throw EInOutError(
                fmt::format("Cannot write the received file. {}", std::strerror(errno)));
        }
        received += static_cast<int64_t>(count);
        if (OnWork) OnWork(received);
    }
}

// During a retrieval ABOR is only written; its reply is left to FinishAbort, since the retrieval's
// own reply comes too. During an exchange the request is noted for Retrieve to act on. Otherwise
// ABOR is an ordinary command, and its reply code is not examined.
void TFtpClient::Abort() {
    if (retrieving_) {
        Control().Write("ABOR\r\n", ReadTimeoutMs);
        abortSent_ = true;
    } else if (exchanging_) {
        abortPending_ = true;
    } else {
        SendCommand("ABOR");
    }
}

void TFtpClient::FinishAbort() {
    // Two replies are due: the retrieval's own (426 when cut, 226 when it had ended) and the
    // one to ABOR.
    ReadReply();
    ReadReply();
}

platform::KeepAliveSettings TFtpClient::ControlKeepAlive() const {
    return control_ ? control_->Stream().KeepAlive() : platform::KeepAliveSettings{};
}

std::optional<std::string> TakeFtpReplyLine(std::string& pending) {
    const auto tooLong = [] {
        return EIdFTPProtocolError(
            fmt::format("Reply line longer than {} characters", TFtpClient::kMaxReplyLineLength));
    };
    const std::size_t end = pending.find('\n');
    if (end == std::string::npos) {
        // The limit applies to an unfinished line as well; otherwise a peer that never ends its
        // line could make the buffer grow without end.
        if (pending.size() > TFtpClient::kMaxReplyLineLength) throw tooLong();
        return std::nullopt;
    }
    std::string line = pending.substr(0, end);
    // Only the line and its end are removed: "220 Hi\r\n230" yields "220 Hi" and leaves "230". A
    // bare line feed ends a line too.
    pending.erase(0, end + 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > TFtpClient::kMaxReplyLineLength) throw tooLong();
    return line;
}

TFtpReply ReadFtpReply(const std::function<std::string()>& nextLine) {
    TFtpReply reply;
    std::string line = nextLine();
    // The length is tested first, so the index accesses stay in range and the conversion of the
    // three digits below cannot fail.
    const bool wellFormed = line.size() >= 3 && line[0] >= '1' && line[0] <= '5' &&
                            std::isdigit(static_cast<unsigned char>(line[1])) &&
                            std::isdigit(static_cast<unsigned char>(line[2])) &&
                            (line.size() == 3 || line[3] == ' ' || line[3] == '-');
    if (!wellFormed) throw EIdFTPProtocolError("Malformed FTP reply: " + line.substr(0, 80));
    reply.Code = std::stoi(line.substr(0, 3));
    const bool multiLine = line.size() > 3 && line[3] == '-';
    reply.Lines.push_back(std::move(line));
    if (multiLine) {
        // A reply opened by "220-Welcome" runs until a line that starts with "220 " or is just
        // "220". Lines in between may hold anything, even another code.
        const std::string last = reply.Lines.front().substr(0, 3) + " ";
        for (;;) {
            if (reply.Lines.size() >= TFtpClient::kMaxReplyLines) {
                throw EIdFTPProtocolError(
                    fmt::format("FTP reply of more than {} lines", TFtpClient::kMaxReplyLines));
            }
            line = nextLine();
            const bool done = line.compare(0, 4, last) == 0 || line == last.substr(0, 3);
            reply.Lines.push_back(std::move(line));
            if (done) break;
        }
    }
    return reply;
}

bool ParsePasvReply(const std::string& text, std::string& host, int& port) {
    static const std::regex numbers(
        R"((\d{1,3}),(\d{1,3}),(\d{1,3}),(\d{1,3}),(\d{1,3}),(\d{1,3}))");
    std::smatch match;
    if (!std::regex_search(text, match, numbers)) return false;
    int values[6];
    for (int i = 0; i < 6; ++i) {
        values[i] = std::stoi(match[i + 1].str());
        if (values[i] > 255) return false;
    }
    host = fmt::format("{}.{}.{}.{}", values[0], values[1], values[2], values[3]);
    port = values[4] * 256 + values[5];
    return port > 0;
}

bool ParseEpsvReply(const std::string& text, int& port) {
    // The delimiter may be any character, as long as the same one stands in all four places:
    // "(|||6446|)" gives port 6446. Five digits can exceed the port range, hence the check below.
    static const std::regex delimited(R"(\((.)\1\1(\d{1,5})\1\))");
    std::smatch match;
    if (!std::regex_search(text, match, delimited)) return false;
    port = std::stoi(match[2].str());
    return port > 0 && port < 65536;
}

// Needs a reply with at least one line, which ReadFtpReply guarantees. It reads what follows the
// code and its separator, so "213 1048576" gives 1048576.
int64_t FtpReplySize(const TFtpReply& reply) {
    const std::string& line = reply.Lines.back();
    // A bare "213" is shorter than four characters; the minimum keeps the pointer within the line,
    // and the empty range is refused below.
    const char* first = line.data() + std::min<std::size_t>(4, line.size());
    const char* end = line.data() + line.size();
    while (end > first && (end[-1] == ' ' || end[-1] == '\t')) --end;
    int64_t size = -1;
    auto [stop, error] = std::from_chars(first, end, size);
    // Stopping short of the end refuses text such as "12 bytes". Overflow sets error, and the sign
    // test is needed because from_chars accepts a minus.
    if (error != std::errc() || stop != end || first == end || size < 0) {
        throw EIdFTPProtocolError("Invalid SIZE reply: " + line.substr(0, 80));
    }
    return size;
}
