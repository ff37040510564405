#include "Processes.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "Environment.h"

namespace {

TEST(Processes, ListIncludesThisProcessWithItsExecutable) {
    const std::vector<platform::ProcessRecord> processes = platform::RunningProcesses();
    auto self = std::find_if(processes.begin(), processes.end(),
                             [](const platform::ProcessRecord& p) { return p.pid == ::getpid(); });
    ASSERT_NE(self, processes.end());
    EXPECT_EQ(self->path, platform::ExecutablePath());
    EXPECT_EQ(self->name, "unit_tests");
    EXPECT_GT(self->residentKB, 0);
    EXPECT_GT(processes.size(), 1u);
    for (const platform::ProcessRecord& process : processes)
        EXPECT_FALSE(process.name.empty()) << process.pid;
}

TEST(Processes, TheOpenFileLimitRisesToTheHardLimit) {
    // In a child, so that this process keeps its own limits.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        rlimit limit{};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        const rlim_t hard = limit.rlim_max;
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
