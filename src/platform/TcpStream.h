// TCP connections for protocols that talk both ways: a client stream with bounded waits and a
// listener that accepts one peer at a time. Failures carry the portable socket error codes the
// transfer classes report (Windows Sockets numbering), whatever the system below.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

// The portable socket error codes.
constexpr int kSocketConnectionReset = 10054;
constexpr int kSocketNotConnected = 10057;
constexpr int kSocketTimedOut = 10060;
constexpr int kSocketConnectionRefused = 10061;
constexpr int kSocketHostUnreachable = 10065;
constexpr int kSocketHostNotFound = 11001;
// Any other failure of the system's socket calls.
constexpr int kSocketOtherError = 10000;

// Why a socket call failed: a portable code and the system's text.
struct SocketFailure {
    int code = 0;
    std::string text;
};

// TCP keep-alive as the socket has it.
struct KeepAliveSettings {
    bool enabled = false;
    int idleMs = 0;      // idle time before the first probe
    int intervalMs = 0;  // between probes
};

class TcpStream {
  public:
    // Resolves host (a name or a numeric address) and connects within timeoutMs; nothing on
    // failure, with the reason in failure (kSocketHostNotFound for a name that does not resolve).
    static std::unique_ptr<TcpStream> Connect(const std::string& host, int port, int timeoutMs,
                                              SocketFailure& failure);
    ~TcpStream();
    TcpStream(const TcpStream&) = delete;
    TcpStream& operator=(const TcpStream&) = delete;

    // Reads at most size bytes, waiting at most timeoutMs for the first of them. The count read,
    // 0 at the end of the stream, or -1 with the reason in failure (kSocketTimedOut on a wait
    // that ran out).
    std::ptrdiff_t Read(char* buffer, std::size_t size, int timeoutMs, SocketFailure& failure);
    // Sends every byte, each wait bounded by timeoutMs; false with the reason in failure. A
    // closed peer never raises a signal.
    bool Write(std::string_view data, int timeoutMs, SocketFailure& failure);
    // Waits until the stream can be read (or written, with forWrite); false with
    // kSocketTimedOut when timeoutMs ran out. For a TLS layer, whose reads and writes return
    // early because the stream never blocks.
    bool Wait(bool forWrite, int timeoutMs, SocketFailure& failure);
    // Switches TCP keep-alive on with the given first-probe delay and probe interval (whole
    // seconds on this system; rounded up).
    bool EnableKeepAlive(int idleMs, int intervalMs);
    KeepAliveSettings KeepAlive() const;
    // Numeric addresses of the two ends ("127.0.0.1", "::1").
    std::string PeerAddress() const;
    std::string LocalAddress() const;
    bool LocalIsIPv6() const;
    // The system handle, for a TLS layer that runs over this stream. Stays owned by the stream.
    int NativeHandle() const { return fd_; }

  private:
    friend class TcpListener;
    explicit TcpStream(int fd) : fd_(fd) {}
    int fd_;
};

class TcpListener {
  public:
    // Listens on a free port of the given local numeric address.
    static std::unique_ptr<TcpListener> Listen(const std::string& localAddress,
                                               SocketFailure& failure);
    ~TcpListener();
    TcpListener(const TcpListener&) = delete;
    TcpListener& operator=(const TcpListener&) = delete;

    int Port() const;
    // The next peer, waiting at most timeoutMs; nothing with the reason in failure.
    std::unique_ptr<TcpStream> Accept(int timeoutMs, SocketFailure& failure);

  private:
    explicit TcpListener(int fd) : fd_(fd) {}
    int fd_;
};

}  // namespace platform
