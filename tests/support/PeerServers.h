// Real servers for tests, started on free loopback ports in a folder of the test's own and stopped
// when the object dies: a child process, an nginx site and a squid proxy.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "TempDir.h"

// A loopback port that was free a moment ago, for a server that binds it itself and can be handed
// neither a socket nor port 0 (the FTP benchmark's): another program may take it meanwhile.
int FreePort(bool udp = false);
// A loopback port that refuses TCP connections until this process ends: a socket of this process
// is bound to it and never listens, so no server can take the port meanwhile.
int RefusingPort();
// The loopback UDP port the process has bound, 0 while it has none: for a server that binds port 0
// and says nowhere which port it got.
int BoundUdpPort(pid_t process);
// A TCP socket of this process bound to a free loopback port, closed when the object dies.
class LoopbackSocket {
  public:
    ~LoopbackSocket();
    LoopbackSocket(const LoopbackSocket&) = delete;
    LoopbackSocket& operator=(const LoopbackSocket&) = delete;
    // -1 when none could be made.
    int Descriptor() const { return fd_; }
    int Port() const { return port_; }

  protected:
    // listening: the socket takes connections; else it is bound with SO_REUSEADDR and never
    // listens.
    explicit LoopbackSocket(bool listening);

  private:
    int fd_ = -1;
    int port_ = 0;
};
// A listening socket for a server to take over as its child's descriptor: no other server can
// take the port between its choice and the server's start (the child keeps its own copy).
class ListeningSocket : public LoopbackSocket {
  public:
    ListeningSocket() : LoopbackSocket(true) {}
};
// A port kept for a server that binds it itself and can be handed neither a socket nor port 0
// (squid): a socket of this process stays bound to it with SO_REUSEADDR and never listens. The
// system hands a bound port to no one who asks it for a free one, and Linux lets sockets that all
// set SO_REUSEADDR bind one port while none of them listens: a server that sets it too (squid
// does) still binds the port and listens on it.
class ReservedPort : public LoopbackSocket {
  public:
    ReservedPort() : LoopbackSocket(false) {}
};
// True when something accepts TCP connections on 127.0.0.1:port.
bool AcceptsConnections(int port);
// The whole answer (headers and body) of an HTTP/1.0 GET of path from 127.0.0.1:port; empty when
// there is none within two seconds.
std::string HttpGetLoopback(int port, const std::string& path);
// Polls the port until it accepts connections; false after timeoutMs.
bool WaitForPort(int port, int timeoutMs = 10000);

// A child process, sent SIGTERM and reaped when the object dies (unless it ended before).
class ChildProcess {
  public:
    // argv[0] is the program's full path. Output goes to the given file when one is named. The
    // child also gets the descriptors in inherited (under their numbers) and the extra
    // environment entries ("NAME=value").
    explicit ChildProcess(const std::vector<std::string>& argv, const std::string& outputFile = "",
                          const std::vector<int>& inherited = {},
                          const std::vector<std::string>& extraEnvironment = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const { return pid_ > 0; }
    pid_t Pid() const { return pid_; }
    // True while the child has not ended; it stays a child to reap (nothing is waited for).
    bool Running() const;
    // Sends the signal and reaps the child; its exit status, or -1 when it was not running.
    int Stop(int signal);
    // Waits for the child to end by itself; its exit status (-1 when killed by a signal). With
    // usage, the child's resource use (peak memory, CPU time) lands there.
    int Wait(rusage* usage = nullptr);

  private:
    pid_t pid_ = 0;
};

// nginx serving a folder. Extra server-block directives (for example
// "location = /moved { return 302 /update.zip; }") come before the catch-all location.
class NginxSite {
  public:
    explicit NginxSite(const std::string& siteFolder, const std::string& extraDirectives = "");
    NginxSite(const NginxSite&) = delete;
    NginxSite& operator=(const NginxSite&) = delete;

    // True once nginx accepts connections.
    bool Ready() const { return ready_; }
    int Port() const { return port_; }
    // "http://127.0.0.1:PORT" + path (path begins with "/").
    std::string Url(const std::string& path = "/") const;
    // The access log: one line per request, "METHOD URI STATUS BYTES".
    std::string AccessLog() const;
    // One line per request: "URI range=... if-range=... if-none-match=... if-modified-since=...",
    // the headers that make it conditional ("-" for one it did not send).
    std::string ConditionsLog() const;
    // Every byte of every answer so far, headers included.
    int64_t BytesSent() const;
    // Waits (at most five seconds) until every request answered so far is in the logs; the log
    // readers above call it first.
    bool WaitForAnswersLogged() const;

  private:
    TempDir folder_;
    int port_;
    std::unique_ptr<ChildProcess> process_;
    bool ready_ = false;
};

// squid as a forwarding HTTP proxy that caches nothing; with a user name it demands basic
// authentication with that user and password (407 otherwise).
class SquidProxy {
  public:
    explicit SquidProxy(const std::string& user = "", const std::string& password = "");
    // Demands NTLM: squid's fake helper runs a real handshake and takes any credentials; a
    // request without them gets 407. The access log then names an authenticated user. With an
    // origin port, every request goes to that port of the loopback interface, whatever port its
    // address names (a site on port 80 for clients that leave the port out).
    struct DemandNtlm {
        int originPort = 0;
    };
    explicit SquidProxy(DemandNtlm ntlm);
    ~SquidProxy();
    SquidProxy(const SquidProxy&) = delete;
    SquidProxy& operator=(const SquidProxy&) = delete;

    // True once squid answers on its port.
    bool Ready() const { return ready_; }
    int Port() const { return port_.Port(); }
    // The access log: one line per request with the status squid answered; read once every
    // request answered so far is in it (or after five seconds).
    std::string AccessLog() const;

  private:
    // Writes the configuration with these access rules and starts squid.
    void Start(const std::string& access);
    // Waits (at most five seconds) until every request answered so far is in the access log.
    bool WaitForAnswersLogged() const;

    TempDir folder_;
    // squid binds the port itself: it takes no socket and refuses port 0.
    ReservedPort port_;
    std::unique_ptr<ChildProcess> process_;
    bool ready_ = false;
};
