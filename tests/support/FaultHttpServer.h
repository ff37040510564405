// A loopback HTTP server for the faults a real server cannot produce (a reset in mid-body, a
// stall, a body shorter than its length, garbage, a huge header line, ...). It reads each
// request's header block, records it, lets a script answer, and closes the connection; one
// connection at a time.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class FaultHttpServer {
  public:
    // Runs for each connection after its request has been read; the connection closes after it.
    // A script that waits must end once stopping turns true, or the server cannot be destroyed.
    using Script = std::function<void(int fd, const std::atomic<bool>& stopping)>;

    // port 0: any free port of the loopback interface.
    explicit FaultHttpServer(Script script, int port = 0);
    ~FaultHttpServer();
    FaultHttpServer(const FaultHttpServer&) = delete;
    FaultHttpServer& operator=(const FaultHttpServer&) = delete;

    int Port() const { return port_; }
    // "127.0.0.1:PORT".
    std::string Host() const { return "127.0.0.1:" + std::to_string(port_); }
    // The header blocks of the requests so far, in the order they came.
    std::vector<std::string> Requests() const;

  private:
    // Waits up to 50 ms for fd to become readable; false while it is not, or when stopping.
    bool Readable(int fd) const;
    void Serve();

    Script script_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
    std::thread thread_;
};

// Sends all of data to the connection; false once the peer is gone.
bool SendAll(int fd, const std::string& data);
// Sends reply exactly as given.
FaultHttpServer::Script Answer(std::string reply);
// The head, then a body without end for as long as the client reads it.
FaultHttpServer::Script EndlessBody(std::string head);
// The head, then a chunked body without end (each chunk 64 KiB) for as long as the client reads.
FaultHttpServer::Script EndlessChunks(std::string head);
// The head, then a body without end at bytesPerSecond, a few bytes at a time.
FaultHttpServer::Script Trickle(std::string head, int bytesPerSecond);
// Sends the bytes, then nothing more while the connection stays open until the server stops.
FaultHttpServer::Script StallAfter(std::string sent);
// Sends the bytes, and a moment later resets the connection instead of closing it.
FaultHttpServer::Script ResetAfter(std::string sent);
