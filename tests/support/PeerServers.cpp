#include "PeerServers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <thread>

extern char** environ;

namespace {

// nginx's own counts of the requests under way, for the readers of its logs.
const char kNginxStatusPath[] = "/.ql-nginx-status";
// squid's manager listing the requests under way, the one asking among them.
const char kSquidActiveRequests[] = "/squid-internal-mgr/active_requests";

// Takes the port in host byte order; port 0 leaves the choice to bind.
sockaddr_in Loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// How a socket of this process is bound to a free loopback port.
enum class Binding {
    Alone,      // no other socket may bind the port
    Listening,  // alone, and taking connections
    Shared,     // with SO_REUSEADDR, never listening: a server that sets it may bind the port too
};

// A socket of this process bound to a free loopback port; -1 when none can be made. port
// receives the port.
int BoundLoopbackSocket(int type, Binding binding, int& port) {
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    const int on = 1;
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof address;
    if (fd < 0 ||
        (binding == Binding::Shared &&
         ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        (binding == Binding::Listening && ::listen(fd, 128) != 0) ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (fd >= 0) ::close(fd);
        port = 0;
        return -1;
    }
    port = ntohs(address.sin_port);
    return fd;
}

// The output of a short command, "" when it fails.
std::string CommandOutput(const std::string& command) {
    std::string output;
    // Only standard output is captured; error messages go where those of the test program go.
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (size_t n = ::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
        ::pclose(pipe);
    }
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
    return output;
}

// The folder without its trailing "/", as server configurations want it.
std::string Bare(const std::string& folder) {
    // Drops the last character whatever it is, so folder must end with "/": "/tmp/x/" becomes
    // "/tmp/x".
    return folder.substr(0, folder.size() - 1);
}

// Asks the process on 127.0.0.1:port for path until done takes the answer (an empty one while
// nothing answers); false when the process ends first or after timeoutMs.
bool PollAnswer(const ChildProcess& process, int port, const std::string& path, int timeoutMs,
                const std::function<bool(const std::string&)>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (process.Running()) {
        if (done(HttpGetLoopback(port, path))) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// How many requests squid's manager lists as under way in its answer to kSquidActiveRequests.
int SquidActiveRequests(const std::string& answer) {
    int requests = 0;
    for (size_t at = answer.find("\nuri "); at != std::string::npos;
         at = answer.find("\nuri ", at + 1))
        ++requests;
    return requests;
}

}  // namespace

int FreePort(bool udp) {
    int port = 0;
    const int fd = BoundLoopbackSocket(udp ? SOCK_DGRAM : SOCK_STREAM, Binding::Alone, port);
    if (fd >= 0) ::close(fd);
    return port;
}

int RefusingPort() {
    int port = 0;
    const int fd = BoundLoopbackSocket(SOCK_STREAM, Binding::Alone, port);
    // Held, not listening, for the rest of the process: a connection gets a reset.
    static std::vector<int> held;
    if (fd >= 0) held.push_back(fd);
    return port;
}

int BoundUdpPort(pid_t process) {
    const std::string proc = "/proc/" + std::to_string(process);
    // The process's sockets, as its descriptors name them: "socket:[inode]".
    std::set<std::string> sockets;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(proc + "/fd", error)) {
        const std::filesystem::path target = std::filesystem::read_symlink(entry.path(), error);
        if (!error) sockets.insert(target.string());
    }
    // A line per UDP socket: slot, local address and port (hex, the address as the kernel keeps
    // it), remote, state, queues, timer, retransmits, uid, timeout, inode, ...
    std::istringstream table(TempDir::Read(proc + "/net/udp"));
    std::string line;
    std::getline(table, line);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
            timeout >> inode;
        const size_t colon = local.find(':');
        if (colon == std::string::npos || !sockets.count("socket:[" + inode + "]")) continue;
        if (std::stoul(local.substr(0, colon), nullptr, 16) == htonl(INADDR_LOOPBACK))
            return int(std::stoul(local.substr(colon + 1), nullptr, 16));
    }
    return 0;
}

LoopbackSocket::LoopbackSocket(bool listening) {
    fd_ = BoundLoopbackSocket(SOCK_STREAM, listening ? Binding::Listening : Binding::Shared, port_);
}

LoopbackSocket::~LoopbackSocket() {
    if (fd_ >= 0) ::close(fd_);
}

// This is a real connection, opened and closed without a request, so the server behind the port
// sees it too.
bool AcceptsConnections(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = Loopback(port);
    bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

std::string HttpGetLoopback(int port, const std::string& path) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return "";
    sockaddr_in address = Loopback(port);
    std::string answer;
    timeval timeout{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        const std::string request =
            "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
        if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size())) {
            char buffer[4096];
            for (ssize_t got; (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
                answer.append(buffer, size_t(got));
        }
    }
    ::close(fd);
    return answer;
}

// Counts only the pauses, not the time spent connecting: 20000 means 400 tries 50 ms apart. A
// timeout of 0 still gets the one try after the loop.
bool WaitForPort(int port, int timeoutMs) {
    for (int waited = 0; waited < timeoutMs; waited += 50) {
        if (AcceptsConnections(port)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Covers a server that came up during the last pause.
    return AcceptsConnections(port);
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::string& outputFile,
                           const std::vector<int>& inherited,
                           const std::vector<std::string>& extraEnvironment) {
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    std::vector<char*> environment;
    for (char** entry = environ; *entry; ++entry) environment.push_back(*entry);
    for (const std::string& entry : extraEnvironment)
        environment.push_back(const_cast<char*>(entry.c_str()));
    environment.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    if (!outputFile.empty()) {
        ::posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(),
                                           O_WRONLY | O_CREAT | O_APPEND, 0644);
        ::posix_spawn_file_actions_adddup2(&actions, 1, 2);
    }
    // A descriptor duplicated onto itself loses its close-on-exec flag in the child alone.
    for (int fd : inherited) ::posix_spawn_file_actions_adddup2(&actions, fd, fd);
    pid_t pid = 0;
    if (::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environment.data()) == 0)
        pid_ = pid;
    ::posix_spawn_file_actions_destroy(&actions);
}

// Waits until the child has ended, so no process outlives its object. After an earlier Stop or
// Wait it does nothing.
ChildProcess::~ChildProcess() {
    Stop(SIGTERM);
}

// WNOHANG makes waitid return at once, leaving si_pid 0 while the child runs. WNOWAIT leaves an
// ended child unreaped, so a later Wait still gets its exit status.
bool ChildProcess::Running() const {
    siginfo_t info{};
    return pid_ > 0 && ::waitid(P_PID, id_t(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == 0;
}

// A child that ended by itself but was not yet waited for keeps its pid, so the signal cannot hit
// another process, and its own exit status is answered.
int ChildProcess::Stop(int signal) {
    if (pid_ <= 0) return -1;
    ::kill(pid_, signal);
    return Wait();
}

int ChildProcess::Wait(rusage* usage) {
    if (pid_ <= 0) return -1;
    int status = 0;
    ::wait4(pid_, &status, 0, usage);
    // The system may give the number to another process from here on, so it is forgotten: a second
    // Wait answers -1 and Stop sends no signal.
    pid_ = 0;
    // An exit with 3 answers 3; death by a signal answers -1, as does having no child.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

NginxSite::NginxSite(const std::string& siteFolder, const std::string& extraDirectives) {
    // nginx takes over a socket this process made listen, as it does its own on an upgrade: no
    // other server can take the port between its choice and nginx's start.
    const ListeningSocket listening;
    port_ = listening.Port();
    if (listening.Descriptor() < 0) return;
    const std::string dir = folder_.Path();
    std::string root = siteFolder;
    if (!root.empty() && root.back() == '/') root.pop_back();
    // As root the workers would drop to nobody, who cannot read the tests' 0700 folders.
    folder_.Write(
        "nginx.conf",
        "user root;\nworker_processes 1;\ndaemon off;\n"
        "pid " +
            dir + "nginx.pid;\nerror_log " + dir +
            "error.log;\n"
            "events { worker_connections 64; }\n"
            "http {\n"
            "  log_format plain '$request_method $request_uri $status $body_bytes_sent';\n"
            "  access_log " +
            dir +
            "access.log plain;\n"
            "  log_format wire '$bytes_sent';\n"
            "  access_log " +
            dir +
            "sent.log wire;\n"
            "  log_format conditions '$request_uri range=$http_range if-range=$http_if_range "
            "if-none-match=$http_if_none_match if-modified-since=$http_if_modified_since';\n"
            "  access_log " +
            dir +
            "conditions.log conditions;\n"
            "  client_body_temp_path " +
            dir +
            "client_body;\n"
            "  proxy_temp_path " +
            dir +
            "proxy;\n"
            "  fastcgi_temp_path " +
            dir +
            "fastcgi;\n"
            "  uwsgi_temp_path " +
            dir +
            "uwsgi;\n"
            "  scgi_temp_path " +
            dir +
            "scgi;\n"
            "  default_type application/octet-stream;\n"
            "  server {\n"
            "    listen 127.0.0.1:" +
            std::to_string(port_) +
            ";\n"
            "    root " +
            root + ";\n" + extraDirectives +
            "\n    location / { }\n"
            // What the logs' readers ask before they read; never logged itself.
            "    location = " +
            std::string(kNginxStatusPath) +
            " { stub_status; access_log off; }\n"
            "  }\n"
            "}\n");
    process_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"/usr/sbin/nginx", "-p", Bare(dir), "-c", dir + "nginx.conf"},
        dir + "nginx.out", std::vector<int>{listening.Descriptor()},
        std::vector<std::string>{"NGINX=" + std::to_string(listening.Descriptor()) + ";"});
    // The socket takes connections at once; nginx is ready once it answers one.
    ready_ = PollAnswer(*process_, port_, kNginxStatusPath, 10000, [](const std::string& answer) {
        return answer.find("Active connections") != std::string::npos;
    });
}

// path must start with "/", since it follows the port number directly.
std::string NginxSite::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

bool NginxSite::WaitForAnswersLogged() const {
    // nginx logs a request before it stops counting it as read or written: once only the status
    // request itself is under way, every earlier one is in the logs.
    return process_ &&
           PollAnswer(*process_, port_, kNginxStatusPath, 5000, [](const std::string& status) {
               int reading = -1, writing = -1, waiting = -1;
               const size_t at = status.find("Reading:");
               return at != std::string::npos &&
                      std::sscanf(status.c_str() + at, "Reading: %d Writing: %d Waiting: %d",
                                  &reading, &writing, &waiting) == 3 &&
                      reading == 0 && writing == 1;
           });
}

std::string NginxSite::AccessLog() const {
    WaitForAnswersLogged();
    return TempDir::Read(folder_.File("access.log"));
}

std::string NginxSite::ConditionsLog() const {
    WaitForAnswersLogged();
    return TempDir::Read(folder_.File("conditions.log"));
}

int64_t NginxSite::BytesSent() const {
    WaitForAnswersLogged();
    std::istringstream lines(TempDir::Read(folder_.File("sent.log")));
    int64_t total = 0;
    for (int64_t bytes = 0; lines >> bytes;) total += bytes;
    return total;
}

SquidProxy::SquidProxy(const std::string& user, const std::string& password) {
    const std::string dir = folder_.Path();
    // squid runs as the proxy user: it must read the folder and its files.
    ::chmod(Bare(dir).c_str(), 0755);
    std::string access;
    if (user.empty()) {
        access = "http_access allow all\n";
    } else {
        const std::string hash = CommandOutput("openssl passwd -apr1 '" + password + "'");
        folder_.Write("passwd", user + ":" + hash + "\n");
        ::chmod(folder_.File("passwd").c_str(), 0644);
        access = "auth_param basic program /usr/lib/squid/basic_ncsa_auth " + dir +
                 "passwd\n"
                 "auth_param basic realm qlUpdate tests\n"
                 "acl authed proxy_auth REQUIRED\n"
                 "http_access allow authed\n"
                 "http_access deny all\n";
    }
    Start(access);
}

SquidProxy::SquidProxy(DemandNtlm ntlm) {
    ::chmod(Bare(folder_.Path()).c_str(), 0755);
    std::string origin;
    if (ntlm.originPort != 0)
        origin = "cache_peer 127.0.0.1 parent " + std::to_string(ntlm.originPort) +
                 " 0 no-query originserver name=origin\n"
                 "cache_peer_access origin allow all\n"
                 "never_direct allow all\n";
    Start(origin +
          "auth_param ntlm program /usr/lib/squid/ntlm_fake_auth\n"
          "auth_param ntlm children 2\n"
          "acl authed proxy_auth REQUIRED\n"
          "http_access allow authed\n"
          "http_access deny all\n");
}

void SquidProxy::Start(const std::string& access) {
    if (port_.Descriptor() < 0) return;
    const std::string dir = folder_.Path();
    const passwd* proxyUser = ::getpwnam("proxy");
    // The manager's list of requests under way tells the readers of the access log when it is
    // whole; its own requests are not logged.
    folder_.Write("squid.conf", "http_port 127.0.0.1:" + std::to_string(port_.Port()) +
                                    "\n"
                                    "pid_filename " +
                                    dir +
                                    "squid.pid\n"
                                    "cache_log " +
                                    dir +
                                    "cache.log\n"
                                    "access_log " +
                                    dir +
                                    "access.log !manager\n"
                                    "coredump_dir " +
                                    Bare(dir) +
                                    "\n"
                                    "cache deny all\n"
                                    "buffered_logs off\n"
                                    "cache_effective_user proxy\n"
                                    "shutdown_lifetime 1 second\n"
                                    // Its ICMP helper would outlive squid by many seconds.
                                    "pinger_enable off\n"
                                    "http_access allow localhost manager\n" +
                                    access);
    for (const char* log : {"cache.log", "access.log"}) {
        folder_.Write(log, "");
        if (proxyUser) ::chown(folder_.File(log).c_str(), proxyUser->pw_uid, proxyUser->pw_gid);
    }
    // squid names its shared memory segments after its instance: two of one name that start
    // together fail on each other's ("shm_open(/squid-cf__metadata.shm): File exists"). The port
    // is this instance's alone.
    process_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"/usr/sbin/squid", "-N", "-n",
                                 "qltests" + std::to_string(port_.Port()), "-f",
                                 dir + "squid.conf"},
        dir + "squid.out");
    // Asking the manager, not merely connecting, leaves no line in the access log.
    ready_ = PollAnswer(*process_, port_.Port(), kSquidActiveRequests, 20000,
                        [](const std::string& answer) { return SquidActiveRequests(answer) > 0; });
}

// Runs before the members are destroyed; otherwise ChildProcess would send SIGTERM first. After
// this Stop its destructor finds no child left.
SquidProxy::~SquidProxy() {
    // SIGINT makes squid shut down at once instead of draining for shutdown_lifetime.
    if (process_) process_->Stop(SIGINT);
}

bool SquidProxy::WaitForAnswersLogged() const {
    // squid logs a request before it drops it from the manager's list: once the list holds only
    // the request asking, every earlier one is in the access log.
    return process_ &&
           PollAnswer(*process_, port_.Port(), kSquidActiveRequests, 5000,
                      [](const std::string& answer) { return SquidActiveRequests(answer) == 1; });
}

std::string SquidProxy::AccessLog() const {
    WaitForAnswersLogged();
    return TempDir::Read(folder_.File("access.log"));
}
