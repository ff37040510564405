/*
 * Resolves a host to a list of addresses and tries them in order until one connects, then hands
 * the descriptor to a sender that owns it and closes it on destruction. Stream and datagram
 * senders share the resolver but differ afterwards: a stream connects under a poll timeout and
 * gets a send timeout, while a datagram socket connects only to fix its destination. Failed
 * attempts close their own descriptor before the next address is tried.
 */
#include "Sockets.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

namespace {
// Frees the resolver's list on every way out of the caller; head stays null when nothing was
// resolved.
struct AddressList {
    addrinfo* head = nullptr;
    ~AddressList() {
        if (head) ::freeaddrinfo(head);
    }
};

bool Resolve(const std::string& host, int port, int socketType, AddressList& list,
             std::string* error) {
    addrinfo hints{};
    // Both IPv4 and IPv6 addresses are wanted.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = socketType;
    const std::string service = std::to_string(port);
    int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list.head);
    if (rc != 0 && error) *error = ::gai_strerror(rc);
    return rc == 0;
}

// Connects a non-blocking socket and waits at most timeoutMs; the socket is blocking afterwards.
bool ConnectWithin(int fd, const addrinfo& address, int timeoutMs) {
    int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    int rc = ::connect(fd, address.ai_addr, address.ai_addrlen);
    if (rc != 0 && errno == EINPROGRESS) {
        pollfd waiter{fd, POLLOUT, 0};
        if (::poll(&waiter, 1, timeoutMs) != 1) {
            errno = ETIMEDOUT;
            return false;
        }
        // A socket also turns writable when its connect failed, so the real result is fetched here
        // and put into errno, where the caller reads it for its message.
        int soError = 0;
        socklen_t length = sizeof soError;
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &length);
        errno = soError;
        rc = soError == 0 ? 0 : -1;
    }
    ::fcntl(fd, F_SETFL, flags);
    return rc == 0;
}
}  // namespace

std::unique_ptr<TcpSender> TcpSender::Connect(const std::string& host, int port, int timeoutMs,
                                              std::string* error) {
    AddressList addresses;
    if (!Resolve(host, port, SOCK_STREAM, addresses, error)) return nullptr;
    for (addrinfo* address = addresses.head; address; address = address->ai_next) {
        int fd =
            ::socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC, address->ai_protocol);
        if (fd < 0) continue;
        if (ConnectWithin(fd, *address, timeoutMs)) {
            // 2500 ms becomes 2 s and 500000 µs. The limit takes effect because the socket is
            // blocking again by now.
            timeval timeout{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
            ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
            return std::unique_ptr<TcpSender>(new TcpSender(fd));
        }
        // Holds the latest failure and is not cleared if a later address succeeds, so success is
        // told by the returned pointer.
        if (error) *error = std::strerror(errno);
        ::close(fd);
    }
    return nullptr;
}

TcpSender::~TcpSender() {
    ::close(fd_);
}

bool TcpSender::Send(std::string_view data) {
    // The system may accept only part of the data, so the rest is offered again. On false, earlier
    // parts may already have been sent.
    while (!data.empty()) {
        ssize_t sent = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        data.remove_prefix(size_t(sent));
    }
    return true;
}

std::unique_ptr<UdpSender> UdpSender::Open(const std::string& host, int port, std::string* error) {
    AddressList addresses;
    if (!Resolve(host, port, SOCK_DGRAM, addresses, error)) return nullptr;
    for (addrinfo* address = addresses.head; address; address = address->ai_next) {
        int fd =
            ::socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC, address->ai_protocol);
        if (fd < 0) continue;
        // A connected datagram socket keeps the resolved address for every send.
        if (::connect(fd, address->ai_addr, address->ai_addrlen) == 0)
            return std::unique_ptr<UdpSender>(new UdpSender(fd));
        if (error) *error = std::strerror(errno);
        ::close(fd);
    }
    return nullptr;
}

UdpSender::~UdpSender() {
    ::close(fd_);
}

bool UdpSender::Send(std::string_view datagram) {
    ssize_t sent;
    do {
        sent = ::send(fd_, datagram.data(), datagram.size(), MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    // An empty datagram counts as sent, since 0 equals its size.
    return sent == ssize_t(datagram.size());
}

}  // namespace platform
