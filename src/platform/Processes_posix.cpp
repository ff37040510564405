/*
 * Answers questions about processes, open files and listening ports by reading Linux's /proc
 * afresh at each call, with no state kept between calls. RunningProcesses turns the numeric
 * folders into records; ProcessesWithOpen walks those records and puts their descriptors to a test
 * that its caller supplies. ProcessesHolding tests for a file's device and inode, while
 * LoopbackListeners first picks sockets from the kernel's TCP tables and then tests for the link
 * text of their inode. Processes may end between two reads, so a file that cannot be read counts
 * as an empty or zero value.
 */
#include "Processes.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

namespace platform {

namespace {
std::string BaseName(const std::string& path) {
    // Without a slash, find_last_of gives npos, and npos + 1 wraps to 0, so the whole string is
    // kept. "/usr/bin/cat" has its last slash at 8 and gives "cat".
    return path.substr(path.find_last_of('/') + 1);
}

// The executable's path; a replaced or deleted executable keeps its old path.
std::string ExecutableOf(const std::filesystem::path& processDir) {
    std::error_code error;
    std::string path = std::filesystem::read_symlink(processDir / "exe", error).string();
    // Kernel threads have no executable to link to; the empty path makes RunningProcesses fall
    // back on CommandName.
    if (error) return {};
    // The kernel adds this suffix to the link's target once the file is unlinked; left in place,
    // it would end up in the record's name and path.
    const std::string deleted = " (deleted)";
    if (path.size() > deleted.size() && path.ends_with(deleted))
        path.erase(path.size() - deleted.size());
    return path;
}

// The first word of the command line, which other users' processes show too.
std::string CommandName(const std::filesystem::path& processDir) {
    std::ifstream cmdline(processDir / "cmdline", std::ios::binary);
    std::string first;
    // Arguments are separated by zero bytes, so "/usr/bin/python3", zero, "job.py" stops after the
    // first and yields "python3".
    std::getline(cmdline, first, '\0');
    if (!first.empty()) return BaseName(first);
    // Kernel threads and zombies have an empty command line, but the kernel still keeps a short
    // name for them here.
    std::ifstream comm(processDir / "comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

int64_t ResidentKB(const std::filesystem::path& processDir) {
    std::ifstream statm(processDir / "statm");
    int64_t sizePages = 0, residentPages = 0;
    // The first two numbers are total and resident size in pages. A file that did not open fails
    // here too. With 4096-byte pages, 2560 resident pages make 2560 * 4096 / 1024 = 10240 KB.
    if (!(statm >> sizePages >> residentPages)) return 0;
    return residentPages * ::sysconf(_SC_PAGESIZE) / 1024;
}

// The processes with an open descriptor that matches its entry in /proc/PID/fd; those whose
// descriptors this user may not see are left out.
std::vector<ProcessRecord> ProcessesWithOpen(
    const std::function<bool(const std::filesystem::path&)>& matches, bool includeSelf) {
    std::vector<ProcessRecord> holders;
    const int self = ::getpid();
    for (const ProcessRecord& process : RunningProcesses()) {
        if (process.pid == self && !includeSelf) continue;
        std::error_code error;
        const std::filesystem::path fds = "/proc/" + std::to_string(process.pid) + "/fd";
        // A descriptor folder that may not be opened sets error and gives an end iterator: the
        // loop body does not run and the process is passed over.
        for (const auto& fd : std::filesystem::directory_iterator(fds, error)) {
            if (matches(fd.path())) {
                holders.push_back(process);
                // One match is enough; going on would list a process again for a second descriptor
                // of the same file.
                break;
            }
        }
    }
    return holders;
}

// The state /proc/net/tcp gives a listening socket.
constexpr int kListening = 0x0A;

// One socket of /proc/net/tcp or /proc/net/tcp6.
struct SocketLine {
    // The local address's bytes in network order.
    std::vector<unsigned char> address;
    int port = 0;
    int state = 0;
    uint32_t userId = 0;
    // Ties a table line to its holders, whose descriptor links carry the same number.
    uint64_t inode = 0;
};

// "sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode ...": the local
// address is hexadecimal 32-bit words as this computer stores them, then ":" and the port.
std::optional<SocketLine> ParseSocketLine(const std::string& line, int addressBytes) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, timeout;
    SocketLine socket;
    if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >>
          socket.userId >> timeout >> socket.inode))
        return std::nullopt;
    const size_t colon = local.find(':');
    // Two hexadecimal digits stand for a byte, so the colon must be at 8 for IPv4 and at 32 for
    // IPv6. This also rejects a missing colon and keeps the substr calls below within the text.
    if (colon != size_t(addressBytes) * 2) return std::nullopt;
    try {
        for (int word = 0; word < addressBytes / 4; ++word) {
            const auto value = uint32_t(std::stoul(local.substr(size_t(word) * 8, 8), nullptr, 16));
            unsigned char bytes[4];
            std::memcpy(bytes, &value, sizeof bytes);
            socket.address.insert(socket.address.end(), bytes, bytes + 4);
        }
        // Port and state are hexadecimal as well: "1F90" is port 8080, and "0A" equals kListening.
        socket.port = int(std::stoul(local.substr(colon + 1), nullptr, 16));
        socket.state = int(std::stoul(state, nullptr, 16));
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return socket;
}

// A socket bound there takes connections to 127.0.0.1 or ::1: a loopback address, or every
// address (also in IPv4-mapped form).
bool ReachedThroughLoopback(const std::vector<unsigned char>& address) {
    const auto ipv4 = [](const unsigned char* bytes) {
        const bool any = bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 0 && bytes[3] == 0;
        const bool loopback = bytes[0] == 127 && bytes[1] == 0 && bytes[2] == 0 && bytes[3] == 1;
        return any || loopback;
    };
    // ParseSocketLine delivers 4 or 16 bytes, so past this line the indexes up to 15 are valid.
    if (address.size() == 4) return ipv4(address.data());
    const bool zeroPrefix = std::all_of(address.begin(), address.begin() + 10,
                                        [](unsigned char byte) { return byte == 0; });
    if (!zeroPrefix) return false;
    if (address[10] == 0xff && address[11] == 0xff) return ipv4(address.data() + 12);
    const bool zeroRest = address[10] == 0 && address[11] == 0 && address[12] == 0 &&
                          address[13] == 0 && address[14] == 0;
    return zeroRest && (address[15] == 0 || address[15] == 1);
}
}  // namespace

std::vector<ProcessRecord> RunningProcesses() {
    std::vector<ProcessRecord> processes;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string id = entry.path().filename().string();
        // /proc also holds entries such as "self" and "meminfo"; process folders are named by
        // digits alone.
        if (id.empty() || id.find_first_not_of("0123456789") != std::string::npos) continue;
        ProcessRecord record;
        record.pid = std::atoi(id.c_str());
        record.path = ExecutableOf(entry.path());
        record.name = record.path.empty() ? CommandName(entry.path()) : BaseName(record.path);
        // A process that ended after its folder was listed has neither a readable link nor a
        // command name, and is dropped here.
        if (record.name.empty()) continue;
        record.residentKB = ResidentKB(entry.path());
        processes.push_back(record);
    }
    return processes;
}

std::vector<ProcessRecord> ProcessesHolding(const std::string& path) {
    struct stat file {};
    if (::stat(path.c_str(), &file) != 0) return {};
    return ProcessesWithOpen(
        [&file](const std::filesystem::path& fd) {
            struct stat open {};
            // Device and inode identify the file itself, so a holder that opened it through
            // another hard link or a symbolic link is found too.
            return ::stat(fd.c_str(), &open) == 0 && open.st_dev == file.st_dev &&
                   open.st_ino == file.st_ino;
        },
        false);
}

std::vector<PortListener> LoopbackListeners(int port) {
    std::vector<PortListener> listeners;
    for (const auto& [table, addressBytes] :
         {std::pair{"/proc/net/tcp", 4}, {"/proc/net/tcp6", 16}}) {
        // Where the system has no IPv6 table, the stream fails to open and both getline calls
        // simply read nothing.
        std::ifstream sockets(table);
        std::string line;
        std::getline(sockets, line);  // the column names
        while (std::getline(sockets, line)) {
            const std::optional<SocketLine> socket = ParseSocketLine(line, addressBytes);
            if (!socket || socket->state != kListening || socket->port != port ||
                !ReachedThroughLoopback(socket->address))
                continue;
            const std::string link = "socket:[" + std::to_string(socket->inode) + "]";
            PortListener listener;
            listener.userId = socket->userId;
            // The list may stay empty when the holders belong to another user; the listener is
            // still reported, with its userId from the table.
            listener.holders = ProcessesWithOpen(
                [&link](const std::filesystem::path& fd) {
                    std::error_code error;
                    // A link that cannot be read gives an empty path, which never equals link, so
                    // error needs no check.
                    return std::filesystem::read_symlink(fd, error).string() == link;
                },
                true);
            listeners.push_back(std::move(listener));
        }
    }
    return listeners;
}

bool ProcessWorksIn(int pid, const std::string& dir) {
    struct stat current {
    }, wanted{};
    // stat follows the cwd link to the folder itself, so dir may be spelled differently or lead
    // through symbolic links.
    return ::stat(("/proc/" + std::to_string(pid) + "/cwd").c_str(), &current) == 0 &&
           ::stat(dir.c_str(), &wanted) == 0 && current.st_dev == wanted.st_dev &&
           current.st_ino == wanted.st_ino;
}

void RaiseOpenFileLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
    // Raising the soft limit up to the hard one needs no privilege. rlim_max goes back unchanged,
    // as an ordinary process could not raise it again once lowered.
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace platform
