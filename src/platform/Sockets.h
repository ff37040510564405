// Outgoing network connections for senders that only talk: a TCP stream and UDP datagrams.
// Every wait is bounded, so a silent or unreachable peer never holds the caller for long.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace platform {

class TcpSender {
  public:
    // Resolves host and connects within timeoutMs; nothing on failure, with the reason in error.
    static std::unique_ptr<TcpSender> Connect(const std::string& host, int port, int timeoutMs,
                                              std::string* error = nullptr);
    ~TcpSender();
    TcpSender(const TcpSender&) = delete;
    TcpSender& operator=(const TcpSender&) = delete;

    // Sends every byte; false when the peer went away or a send waited longer than the timeout
    // given at Connect. A closed peer never raises a signal.
    bool Send(std::string_view data);

  private:
    TcpSender(int fd) : fd_(fd) {}
    int fd_;
};

class UdpSender {
  public:
    // Resolves host once; nothing when it cannot be resolved.
    static std::unique_ptr<UdpSender> Open(const std::string& host, int port,
                                           std::string* error = nullptr);
    ~UdpSender();
    UdpSender(const UdpSender&) = delete;
    UdpSender& operator=(const UdpSender&) = delete;

    // One datagram; false when the system refuses it (too large, no route).
    bool Send(std::string_view datagram);

  private:
    UdpSender(int fd) : fd_(fd) {}
    int fd_;
};

}  // namespace platform
