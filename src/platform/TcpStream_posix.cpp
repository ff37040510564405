/*
 * Keeps connected and listening sockets non-blocking and does their waiting in poll: reads, writes
 * and accepts try the system call first, and when it would block they wait through WaitFor and try
 * again. The reason for a failure travels in errno from the failing call or wait to Fail, which
 * turns it into a portable code and text, so no other system call may come in between. A failed
 * name lookup has its own error numbers and goes round Fail. Each stream or listener owns one
 * descriptor, which its destructor closes.
 */
#include "TcpStream.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

namespace {

// EPIPE counts as a reset because sending on a connection that is already closed reports it
// instead of ECONNRESET. Errors without a case share kSocketOtherError; the text that Fail adds
// still tells them apart.
int PortableCode(int error) {
    switch (error) {
        case ECONNREFUSED:
            return kSocketConnectionRefused;
        case ETIMEDOUT:
            return kSocketTimedOut;
        case ECONNRESET:
        case EPIPE:
            return kSocketConnectionReset;
        case EHOSTUNREACH:
        case ENETUNREACH:
            return kSocketHostUnreachable;
        case ENOTCONN:
            return kSocketNotConnected;
        default:
            return kSocketOtherError;
    }
}

// The constant false lets a caller record the reason and fail in one expression; Read and Accept
// put their own result after a comma, -1 or a null pointer.
bool Fail(SocketFailure& failure, int error) {
    failure.code = PortableCode(error);
    failure.text = std::strerror(error);
    return false;
}

// Waits for the events on fd; false with ETIMEDOUT in errno when timeoutMs ran out.
bool WaitFor(int fd, short events, int timeoutMs) {
    pollfd waiter{fd, events, 0};
    int rc;
    do {
        rc = ::poll(&waiter, 1, timeoutMs);
    } while (rc < 0 && errno == EINTR);
    // poll does not set errno when time runs out, and the callers take their reason from there.
    if (rc == 0) errno = ETIMEDOUT;
    // An error or hang-up on the socket also counts as ready, so the caller's next socket call is
    // the one that meets the actual error.
    return rc > 0;
}

// The socket is non-blocking from here on; every wait goes through poll with its own limit.
bool ConnectWithin(int fd, const addrinfo& address, int timeoutMs) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    if (::connect(fd, address.ai_addr, address.ai_addrlen) == 0) return true;
    if (errno != EINPROGRESS) return false;
    if (!WaitFor(fd, POLLOUT, timeoutMs)) return false;
    // Writable only means that the attempt has ended. SO_ERROR holds its outcome: 0 when
    // connected, or for example ECONNREFUSED, which is put in errno for Connect to report.
    int soError = 0;
    socklen_t length = sizeof soError;
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &length);
    errno = soError;
    return soError == 0;
}

// Any family but IPv4 and IPv6 gives an empty string. That covers a failed address query too,
// since the callers zero the structure first.
std::string NumericAddress(const sockaddr_storage& address) {
    char text[INET6_ADDRSTRLEN] = "";
    if (address.ss_family == AF_INET) {
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(address).sin_addr, text,
                    sizeof text);
    } else if (address.ss_family == AF_INET6) {
        ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(address).sin6_addr, text,
                    sizeof text);
    }
    return text;
}

sockaddr_storage LocalEnd(int fd) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return address;
}

// An option that cannot be read counts as 0, so KeepAlive then shows it as off or as 0 ms.
int GetIntOption(int fd, int level, int name) {
    int value = 0;
    socklen_t length = sizeof value;
    ::getsockopt(fd, level, name, &value, &length);
    return value;
}

}  // namespace

std::unique_ptr<TcpStream> TcpStream::Connect(const std::string& host, int port, int timeoutMs,
                                              SocketFailure& failure) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* addresses = nullptr;
    const std::string service = std::to_string(port);
    int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &addresses);
    if (rc != 0) {
        failure.code = kSocketHostNotFound;
        failure.text = ::gai_strerror(rc);
        return nullptr;
    }
    std::unique_ptr<TcpStream> stream;
    // The addresses are tried in the resolver's order until one connects. Each failure overwrites
    // the last, so the final one is reported; after a success failure may still hold an earlier
    // address's error, and only the returned pointer tells the outcome.
    for (addrinfo* address = addresses; address && !stream; address = address->ai_next) {
        int fd =
            ::socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC, address->ai_protocol);
        if (fd < 0) {
            Fail(failure, errno);
            continue;
        }
        if (ConnectWithin(fd, *address, timeoutMs)) {
            stream.reset(new TcpStream(fd));
        } else {
            Fail(failure, errno);
            ::close(fd);
        }
    }
    ::freeaddrinfo(addresses);
    return stream;
}

TcpStream::~TcpStream() {
    ::close(fd_);
}

std::ptrdiff_t TcpStream::Read(char* buffer, std::size_t size, int timeoutMs,
                               SocketFailure& failure) {
    for (;;) {
        ssize_t count = ::recv(fd_, buffer, size, 0);
        // A count of 0 is the end of the stream and is passed on as it is, not treated as an
        // error.
        if (count >= 0) return count;
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return Fail(failure, errno), -1;
        if (!WaitFor(fd_, POLLIN, timeoutMs)) return Fail(failure, errno), -1;
    }
}

bool TcpStream::Write(std::string_view data, int timeoutMs, SocketFailure& failure) {
    while (!data.empty()) {
        ssize_t count = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
        if (count >= 0) {
            // send may take only part of the data: if 4000 of 10000 bytes go out, the loop
            // continues with the other 6000. After a failure some bytes may therefore have been
            // sent already.
            data.remove_prefix(static_cast<std::size_t>(count));
            continue;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return Fail(failure, errno);
        if (!WaitFor(fd_, POLLOUT, timeoutMs)) return Fail(failure, errno);
    }
    return true;
}

bool TcpStream::Wait(bool forWrite, int timeoutMs, SocketFailure& failure) {
    return WaitFor(fd_, forWrite ? POLLOUT : POLLIN, timeoutMs) || Fail(failure, errno);
}

bool TcpStream::EnableKeepAlive(int idleMs, int intervalMs) {
    int on = 1;
    // Rounding up turns 1500 ms into 2 s and keeps 1 to 999 ms from becoming 0, which the system
    // refuses.
    int idle = (idleMs + 999) / 1000;
    int interval = (intervalMs + 999) / 1000;
    return ::setsockopt(fd_, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) == 0 &&
           ::setsockopt(fd_, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle) == 0 &&
           ::setsockopt(fd_, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval) == 0;
}

KeepAliveSettings TcpStream::KeepAlive() const {
    KeepAliveSettings settings;
    settings.enabled = GetIntOption(fd_, SOL_SOCKET, SO_KEEPALIVE) != 0;
    settings.idleMs = GetIntOption(fd_, IPPROTO_TCP, TCP_KEEPIDLE) * 1000;
    settings.intervalMs = GetIntOption(fd_, IPPROTO_TCP, TCP_KEEPINTVL) * 1000;
    return settings;
}

std::string TcpStream::PeerAddress() const {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    ::getpeername(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    return NumericAddress(address);
}

std::string TcpStream::LocalAddress() const {
    return NumericAddress(LocalEnd(fd_));
}

bool TcpStream::LocalIsIPv6() const {
    return LocalEnd(fd_).ss_family == AF_INET6;
}

std::unique_ptr<TcpListener> TcpListener::Listen(const std::string& localAddress,
                                                 SocketFailure& failure) {
    // The port stays 0 from this zeroing, which makes bind choose a free one; Port reads it back
    // from the socket. Only numeric addresses parse here, so a host name fails with EINVAL.
    sockaddr_storage address{};
    socklen_t length;
    auto& v4 = reinterpret_cast<sockaddr_in&>(address);
    auto& v6 = reinterpret_cast<sockaddr_in6&>(address);
    if (::inet_pton(AF_INET, localAddress.c_str(), &v4.sin_addr) == 1) {
        v4.sin_family = AF_INET;
        length = sizeof v4;
    } else if (::inet_pton(AF_INET6, localAddress.c_str(), &v6.sin6_addr) == 1) {
        v6.sin6_family = AF_INET6;
        length = sizeof v6;
    } else {
        Fail(failure, EINVAL);
        return nullptr;
    }
    int fd = ::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        Fail(failure, errno);
        return nullptr;
    }
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd, 1) != 0) {
        Fail(failure, errno);
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<TcpListener>(new TcpListener(fd));
}

TcpListener::~TcpListener() {
    ::close(fd_);
}

int TcpListener::Port() const {
    sockaddr_storage address = LocalEnd(fd_);
    if (address.ss_family == AF_INET6) {
        return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
    }
    return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
}

std::unique_ptr<TcpStream> TcpListener::Accept(int timeoutMs, SocketFailure& failure) {
    for (;;) {
        // An accepted socket does not inherit the listener's non-blocking mode on Linux, so it is
        // asked for again; without it the stream's Read could block past its limit.
        int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd >= 0) return std::unique_ptr<TcpStream>(new TcpStream(fd));
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return Fail(failure, errno), nullptr;
        if (!WaitFor(fd_, POLLIN, timeoutMs)) return Fail(failure, errno), nullptr;
    }
}

}  // namespace platform
