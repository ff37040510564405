#include "Processes.h"

#include <gtest/gtest.h>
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

}  // namespace
