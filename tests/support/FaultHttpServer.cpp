/*
 * One thread takes connections in turn: it collects the header block, stores it and hands the
 * socket to the script. The test's thread shares two things with it, requests_ under mutex_ and
 * the atomic stopping_. The functions at the end build scripts that keep their own copy of the
 * bytes to send.
 */
#include "FaultHttpServer.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

namespace {}  // namespace

FaultHttpServer::FaultHttpServer(Script script, int port) : script_(std::move(script)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(uint16_t(port));
    socklen_t length = sizeof address;
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length);
    ::listen(listener_, 8);
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    // With port 0 the system chose the port in bind, so the real number is read back before anyone
    // can ask for it.
    port_ = ntohs(address.sin_port);
    // Started last, because Serve uses listener_ without a lock.
    thread_ = std::thread([this] { Serve(); });
}

// The order matters: the flag ends the loops, join waits for the script in progress, and only then
// is the listener closed, which the thread polls until its end.
FaultHttpServer::~FaultHttpServer() {
    stopping_ = true;
    thread_.join();
    ::close(listener_);
}

std::vector<std::string> FaultHttpServer::Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

bool FaultHttpServer::Readable(int fd) const {
    // poll also reports a hangup as ready; the recv that follows then returns 0 or less and ends
    // the reading.
    pollfd entry{fd, POLLIN, 0};
    return !stopping_ && ::poll(&entry, 1, 50) > 0;
}

void FaultHttpServer::Serve() {
    while (!stopping_) {
        if (!Readable(listener_)) continue;
        const int fd = ::accept(listener_, nullptr, nullptr);
        if (fd < 0) continue;
        std::string request;
        char buffer[4096];
        // The whole text is searched after each recv, so a blank line split between two reads is
        // still found. A client that closes early is recorded with what it sent.
        while (request.find("\r\n\r\n") == std::string::npos && !stopping_) {
            if (!Readable(fd)) continue;
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            request.append(buffer, size_t(n));
        }
        {
            // Recorded before the script runs, so a client that has its answer finds its request
            // in the list. The lock ends here, or Requests() would block for as long as the script
            // lasts.
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
        }
        script_(fd, stopping_);
        ::close(fd);
    }
}

bool SendAll(int fd, const std::string& data) {
    for (size_t sent = 0; sent < data.size();) {
        // send may take only part of the data, hence the loop. Without MSG_NOSIGNAL a closed
        // connection would raise SIGPIPE and end the test program.
        const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += size_t(n);
    }
    return true;
}

FaultHttpServer::Script Answer(std::string reply) {
    return [reply](int fd, const std::atomic<bool>&) { SendAll(fd, reply); };
}

FaultHttpServer::Script EndlessBody(std::string head) {
    return [head](int fd, const std::atomic<bool>& stopping) {
        const std::string block(1 << 16, 'x');
        for (bool open = SendAll(fd, head); open && !stopping;) open = SendAll(fd, block);
    };
}

FaultHttpServer::Script EndlessChunks(std::string head) {
    return [head](int fd, const std::atomic<bool>& stopping) {
        // The chunk size is hexadecimal: 10000 is 65536, the 1 << 16 bytes that follow. Change
        // both together.
        const std::string chunk = "10000\r\n" + std::string(1 << 16, 'x') + "\r\n";
        for (bool open = SendAll(fd, head); open && !stopping;) open = SendAll(fd, chunk);
    };
}

FaultHttpServer::Script Trickle(std::string head, int bytesPerSecond) {
    return [head, bytesPerSecond](int fd, const std::atomic<bool>& stopping) {
        // Ten sends a second, or one byte per send when slower.
        const int perSend = std::max(1, bytesPerSecond / 10);
        // At 1000 bytes a second this is 100 bytes every 100000 microseconds; at 5 it is one byte
        // every 200000. bytesPerSecond must be above 0, as it divides here.
        const auto pause = std::chrono::microseconds(1000000LL * perSend / bytesPerSecond);
        const std::string piece(size_t(perSend), 't');
        for (bool open = SendAll(fd, head); open && !stopping;) {
            std::this_thread::sleep_for(pause);
            open = SendAll(fd, piece);
        }
    };
}

FaultHttpServer::Script StallAfter(std::string sent) {
    return [sent](int fd, const std::atomic<bool>& stopping) {
        SendAll(fd, sent);
        while (!stopping) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    };
}

FaultHttpServer::Script ResetAfter(std::string sent) {
    return [sent](int fd, const std::atomic<bool>&) {
        SendAll(fd, sent);
        // Gives the client time to read the bytes, since a reset can discard data still waiting at
        // the receiver.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // A zero linger time makes the close that follows send a reset.
        const linger reset{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    };
}
