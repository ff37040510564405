/*
 * Checks the process list, the search for listeners reachable through loopback, the test of a
 * process's working folder, and the raising of the open file limit. The test process is its own
 * specimen: it looks itself up, opens the sockets it then searches for, and forks a child where
 * limits must change.
 */
#include "Processes.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "Environment.h"
#include "Identity.h"

namespace {

TEST(Processes, ListIncludesThisProcessWithItsExecutable) {
    const std::vector<platform::ProcessRecord> processes = platform::RunningProcesses();
    auto self = std::find_if(processes.begin(), processes.end(),
                             [](const platform::ProcessRecord& p) { return p.pid == ::getpid(); });
    ASSERT_NE(self, processes.end());
    EXPECT_EQ(self->path, platform::ExecutablePath());
    // Holds only while the test program's executable carries this name.
    EXPECT_EQ(self->name, "unit_tests");
    EXPECT_GT(self->residentKB, 0);
    EXPECT_GT(processes.size(), 1u);
    for (const platform::ProcessRecord& process : processes)
        EXPECT_FALSE(process.name.empty()) << process.pid;
}

// A socket of this process listening on address and a port the system chooses; -1 when the
// address cannot be bound here.
int ListenOn(const char* address, int& port) {
    // Zeroed, so the port stays 0 and bind lets the system choose one. Both typed pointers view
    // this same storage, so the family set through either is read back as ss_family.
    sockaddr_storage storage{};
    socklen_t length = 0;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
    if (::inet_pton(AF_INET, address, &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        length = sizeof *v4;
    } else if (::inet_pton(AF_INET6, address, &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        length = sizeof *v6;
    }
    const int fd = ::socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    // Without this, a socket on "::" could also take IPv4 connections, and the IPv6 case would no
    // longer stand for IPv6 alone.
    if (storage.ss_family == AF_INET6) ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    // The order matters: getsockname comes last because it overwrites storage with the bound
    // address, which is where the chosen port is read from.
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&storage), length) != 0 ||
        ::listen(fd, 1) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &length) != 0) {
        if (fd >= 0) ::close(fd);
        return -1;
    }
    port = ntohs(storage.ss_family == AF_INET ? v4->sin_port : v6->sin6_port);
    return fd;
}

TEST(Processes, LoopbackListenersAreFoundWithTheProcessHoldingThem) {
    const struct {
        const char* address;
        bool reachedThroughLoopback;
    } cases[] = {
        {"127.0.0.1", true}, {"0.0.0.0", true}, {"::1", true}, {"::", true}, {"127.0.0.2", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        int port = 0;
        const int fd = ListenOn(c.address, port);
        if (fd < 0) {
            // A machine without IPv6 has nothing to find there.
            if (std::strchr(c.address, ':') == nullptr)
                ADD_FAILURE() << "cannot listen: " << std::strerror(errno);
            continue;
        }
        // The search must run while the socket is still open; it is closed straight after, so that
        // no later check can leave it behind and the repeated search below must come back empty.
        const std::vector<platform::PortListener> listeners = platform::LoopbackListeners(port);
        ::close(fd);
        if (!c.reachedThroughLoopback) {
            EXPECT_TRUE(listeners.empty());
            continue;
        }
        ASSERT_EQ(listeners.size(), 1u);
        EXPECT_EQ(listeners[0].userId, platform::EffectiveUserId());
        ASSERT_EQ(listeners[0].holders.size(), 1u);
        EXPECT_EQ(listeners[0].holders[0].pid, ::getpid());
        EXPECT_EQ(listeners[0].holders[0].path, platform::ExecutablePath());
        EXPECT_TRUE(platform::LoopbackListeners(port).empty()) << "closed";
    }
    EXPECT_TRUE(platform::ProcessWorksIn(::getpid(), std::filesystem::current_path()));
    EXPECT_FALSE(platform::ProcessWorksIn(::getpid(), "/proc"));
}

TEST(Processes, TheOpenFileLimitRisesToTheHardLimit) {
    // In a child, so that this process keeps its own limits.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child reports through its exit status: 0 when the soft limit reached the hard one, 1
    // when it did not, 2 when the starting position could not be set up. It leaves by _exit so
    // that it never runs on into the test framework.
    if (child == 0) {
        rlimit limit{};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        const rlim_t hard = limit.rlim_max;
        // Lowered first, since a soft limit already equal to the hard one would let the test pass
        // without any raise.
        limit.rlim_cur = 64;
        if (hard <= 64 || ::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(2);
        platform::RaiseOpenFileLimit();
        ::getrlimit(RLIMIT_NOFILE, &limit);
        ::_exit(limit.rlim_cur == hard ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "the hard limit leaves no room to raise";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
