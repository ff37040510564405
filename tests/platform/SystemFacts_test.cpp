#include "SystemFacts.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "TempDir.h"

namespace {

// A file system root with the control-group files a process would see.
struct CgroupTree {
    TempDir root;
    void Mounts(const std::string& lines) { root.Write("proc/self/mountinfo", lines); }
    void Groups(const std::string& lines) { root.Write("proc/self/cgroup", lines); }
    void File(const std::string& path, const std::string& content) { root.Write(path, content); }
};

const char kHybridMounts[] =
    "36 27 0:32 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n"
    "37 36 0:33 / /sys/fs/cgroup/cpu rw,relatime - cgroup cgroup rw,cpu\n"
    "38 36 0:34 / /sys/fs/cgroup/cpuacct rw,relatime - cgroup cgroup rw,cpuacct\n"
    "46 36 0:42 / /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw\n";
const char kUnifiedMounts[] = "30 23 0:26 / /sys/fs/cgroup rw,nosuid - cgroup2 cgroup2 rw\n";

// The quota of the process's groups and of every parent counts, the smallest one wins, and what
// is missing, unlimited or unreadable bounds nothing.
TEST(UsableProcessors, TheSmallestQuotaOfTheGroupsAndTheirParentsBounds) {
    struct Case {
        const char* name;
        const char* mounts;
        const char* groups;
        std::vector<std::pair<std::string, std::string>> files;
        std::optional<int> quota;
    } cases[] = {
        {"unified: the parent's 2 CPUs bound the child's 3",
         kUnifiedMounts,
         "0::/a/b\n",
         {{"sys/fs/cgroup/a/cpu.max", "200000 100000\n"},
          {"sys/fs/cgroup/a/b/cpu.max", "300000 100000\n"}},
         2},
        {"unified: 1.5 CPUs round up",
         kUnifiedMounts,
         "0::/job\n",
         {{"sys/fs/cgroup/job/cpu.max", "150000 100000\n"}},
         2},
        {"unified: max is no bound",
         kUnifiedMounts,
         "0::/job\n",
         {{"sys/fs/cgroup/job/cpu.max", "max 100000\n"}},
         std::nullopt},
        {"v1 cpu controller",
         kHybridMounts,
         "2:cpuacct:/\n1:cpu:/batch\n0::/\n",
         {{"sys/fs/cgroup/cpu/batch/cpu.cfs_quota_us", "400000\n"},
          {"sys/fs/cgroup/cpu/batch/cpu.cfs_period_us", "100000\n"},
          {"sys/fs/cgroup/cpu/cpu.cfs_quota_us", "-1\n"},
          {"sys/fs/cgroup/cpu/cpu.cfs_period_us", "100000\n"}},
         4},
        {"v1 unlimited",
         kHybridMounts,
         "1:cpu:/\n0::/\n",
         {{"sys/fs/cgroup/cpu/cpu.cfs_quota_us", "-1\n"},
          {"sys/fs/cgroup/cpu/cpu.cfs_period_us", "100000\n"}},
         std::nullopt},
        {"a container's mount shows its own group as the root",
         "30 23 0:26 /docker/abc /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n",
         "0::/docker/abc\n",
         {{"sys/fs/cgroup/cpu.max", "100000 100000\n"}},
         1},
        {"a group outside what the mount shows",
         "30 23 0:26 /docker/abc /sys/fs/cgroup rw - "
         "cgroup2 cgroup2 rw\n",
         "0::/other\n",
         {},
         std::nullopt},
        {"no control groups at all", "", "", {}, std::nullopt},
        {"unreadable quota files",
         kUnifiedMounts,
         "0::/job\n",
         {{"sys/fs/cgroup/job/cpu.max", "garbage"}},
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CgroupTree tree;
        tree.Mounts(c.mounts);
        tree.Groups(c.groups);
        for (const auto& [path, content] : c.files) tree.File(path, content);
        EXPECT_EQ(platform::ProcessorQuotaIn(tree.root.Path()), c.quota);
    }
}

// The affinity mask of the process bounds the count, whatever the machine has.
TEST(UsableProcessors, FollowTheAffinityOfTheProcess) {
    cpu_set_t saved;
    ASSERT_EQ(::sched_getaffinity(0, sizeof saved, &saved), 0);
    if (CPU_COUNT(&saved) < 2) GTEST_SKIP() << "one processor only";
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &saved)) {
            CPU_SET(cpu, &one);
            break;
        }
    ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
    const int count = platform::UsableProcessorCount();
    ::sched_setaffinity(0, sizeof saved, &saved);
    EXPECT_EQ(count, 1);
    EXPECT_GE(platform::UsableProcessorCount(), 1);
}

// A real CPU quota of the kernel's cpu controller: the process moves into a group of its own with
// 1.5 processors' worth and back.
TEST(UsableProcessors, FollowARealQuotaOfTheProcessGroup) {
    const std::string v1 = "/sys/fs/cgroup/cpu/";
    if (!std::filesystem::exists(v1 + "cgroup.procs") || ::access(v1.c_str(), W_OK) != 0)
        GTEST_SKIP() << "no writable cgroup v1 cpu controller here";
    // The process goes back to the top group afterwards: it must have started there.
    if (TempDir::Read("/proc/self/cgroup").find(":cpu:/\n") == std::string::npos)
        GTEST_SKIP() << "the process starts in a cpu group of its own";
    const std::string group = v1 + "qltest-" + std::to_string(::getpid()) + "/";
    std::error_code error;
    if (!std::filesystem::create_directory(group, error))
        GTEST_SKIP() << "cannot make a control group: " << error.message();
    const auto write = [](const std::string& path, const std::string& value) {
        std::ofstream out(path);
        out << value;
        out.flush();
        return bool(out);
    };
    const std::string pid = std::to_string(::getpid());
    std::optional<int> count;
    if (write(group + "cpu.cfs_period_us", "100000") &&
        write(group + "cpu.cfs_quota_us", "150000") && write(group + "cgroup.procs", pid)) {
        count = platform::UsableProcessorCount();
        write(v1 + "cgroup.procs", pid);
    }
    std::filesystem::remove(group, error);
    ASSERT_TRUE(count) << "the quota could not be set";
    cpu_set_t affinity;
    ::sched_getaffinity(0, sizeof affinity, &affinity);
    EXPECT_EQ(*count, std::min(2, CPU_COUNT(&affinity)));
}

}  // namespace
