/*
 * Counts the processors this process may use and gathers process, thread and machine facts for
 * logs. ProcessorQuotaIn maps the control-group mounts, matches the process's groups to them, and
 * climbs from each group's folder to the mount point, keeping the smallest quota on the way.
 * UsableProcessorCount bounds the CPU affinity by that result. Throughout the quota code an empty
 * optional means "no limit", which is also what missing files lead to.
 */
#include "SystemFacts.h"

#include <sched.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

namespace platform {

namespace {

// A missing file reads as an empty string, which the quota code turns into "no limit": Fields
// gives no fields and atoll gives 0.
std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<std::string> Fields(const std::string& line, char separator) {
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, separator)) fields.push_back(field);
    return fields;
}

// Processors allowed by a quota of quota microseconds per period, rounded up.
std::optional<int> QuotaProcessors(long long quota, long long period) {
    // Version 1 writes -1 for "no quota" and a missing file arrives as 0. Refusing a period of 0
    // also avoids a division by zero.
    if (quota <= 0 || period <= 0) return std::nullopt;
    // Adding period - 1 rounds up: 150000 per 100000 gives 249999 / 100000 = 2, and a small quota
    // still gives 1.
    return int((quota + period - 1) / period);
}

// An empty side sets no bound, so the other one wins; the result is empty only when both are.
std::optional<int> Smaller(std::optional<int> a, std::optional<int> b) {
    if (!a) return b;
    if (!b) return a;
    return std::min(*a, *b);
}

// Where each control-group hierarchy is mounted, from mountinfo: "cgroup2" for the unified one,
// each v1 controller by its name. A mount whose root is not "/" shows the group of that root,
// whose path is taken off the process's group path.
struct TCgroupMount {
    std::string root;
    std::string point;
};

std::map<std::string, TCgroupMount> CgroupMounts(const std::string& mountInfo) {
    std::map<std::string, TCgroupMount> mounts;
    std::istringstream lines(mountInfo);
    std::string line;
    while (std::getline(lines, line)) {
        // A varying number of optional fields precedes the dash, so each side is split by itself
        // to keep positions fixed. In "36 25 0:31 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw",
        // before[3] is the root "/", before[4] the mount point and after[0] the type.
        const size_t dash = line.find(" - ");
        if (dash == std::string::npos) continue;
        const std::vector<std::string> before = Fields(line.substr(0, dash), ' ');
        const std::vector<std::string> after = Fields(line.substr(dash + 3), ' ');
        if (before.size() < 5 || after.size() < 3) continue;
        const TCgroupMount mount{before[3], before[4]};
        if (after[0] == "cgroup2") {
            // emplace keeps the first mount found when the hierarchy is mounted more than once.
            mounts.emplace("cgroup2", mount);
        } else if (after[0] == "cgroup") {
            // Version 1 names its controllers among the mount's options, as in "rw,cpu,cpuacct".
            for (const std::string& option : Fields(after[2], ','))
                if (option == "cpu") mounts.emplace("cpu", mount);
        }
    }
    return mounts;
}

// The folder of the group at groupPath within the mount, below root; empty when the group is
// outside what the mount shows.
std::string GroupFolder(const std::string& root, const TCgroupMount& mount,
                        const std::string& groupPath) {
    std::string relative = groupPath;
    if (mount.root != "/") {
        if (relative.compare(0, mount.root.size(), mount.root) != 0) return "";
        // With mount root "/box" and group "/box/web", "/web" remains and is looked up below the
        // mount point. The group "/box" itself leaves nothing, which means the mount point.
        relative = relative.substr(mount.root.size());
    }
    return root + mount.point + relative;
}

// The smallest quota of the folder and its parents up to the mount point.
template <class QuotaOf>
std::optional<int> QuotaUpTo(std::string folder, const std::string& top, QuotaOf quotaOf) {
    std::optional<int> smallest;
    for (;;) {
        // A parent's quota also binds the groups below it, so a looser one further down must not
        // replace it.
        smallest = Smaller(smallest, quotaOf(folder));
        if (folder.size() <= top.size()) return smallest;
        const size_t slash = folder.find_last_of('/');
        if (slash == std::string::npos || slash < top.size()) return smallest;
        // From "/sys/fs/cgroup/a/b" with top "/sys/fs/cgroup" (14 characters), the slash at 16
        // leads to "/sys/fs/cgroup/a", the slash at 14 to top, and the size test then ends the
        // climb.
        folder = slash == top.size() ? top : folder.substr(0, slash);
    }
}

}  // namespace

std::optional<int> ProcessorQuotaIn(const std::string& root) {
    // Paths are joined as base + "/proc/...", so the root "/" becomes empty to avoid a double
    // slash.
    const std::string base = root == "/" ? "" : root;
    const auto mounts = CgroupMounts(ReadText(base + "/proc/self/mountinfo"));
    std::optional<int> quota;
    std::istringstream groups(ReadText(base + "/proc/self/cgroup"));
    std::string line;
    while (std::getline(groups, line)) {
        // "id:controllers:path"; the unified hierarchy has id 0 and no controllers.
        const size_t first = line.find(':');
        const size_t second = line.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos) continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        // Everything after the second colon belongs to the path, which may contain colons itself.
        const std::string path = line.substr(second + 1);
        if (controllers.empty()) {
            const auto mount = mounts.find("cgroup2");
            if (mount == mounts.end()) continue;
            const std::string folder = GroupFolder(base, mount->second, path);
            if (folder.empty()) continue;
            quota = Smaller(quota, QuotaUpTo(folder, base + mount->second.point,
                                             [](const std::string& dir) -> std::optional<int> {
                                                 const auto max =
                                                     Fields(ReadText(dir + "/cpu.max"), ' ');
                                                 // "200000 100000" allows 2 processors, while "max
                                                 // 100000" sets no limit. The hierarchy's root group
                                                 // has no such file and gives too few fields.
                                                 if (max.size() < 2 || max[0] == "max")
                                                     return std::nullopt;
                                                 return QuotaProcessors(std::atoll(max[0].c_str()),
                                                                        std::atoll(max[1].c_str()));
                                             }));
        } else {
            bool cpu = false;
            // Whole names are compared, so "cpuset" and "cpuacct" do not pass for "cpu".
            for (const std::string& name : Fields(controllers, ',')) cpu = cpu || name == "cpu";
            const auto mount = mounts.find("cpu");
            if (!cpu || mount == mounts.end()) continue;
            const std::string folder = GroupFolder(base, mount->second, path);
            if (folder.empty()) continue;
            quota = Smaller(
                quota, QuotaUpTo(folder, base + mount->second.point, [](const std::string& dir) {
                    return QuotaProcessors(
                        std::atoll(ReadText(dir + "/cpu.cfs_quota_us").c_str()),
                        std::atoll(ReadText(dir + "/cpu.cfs_period_us").c_str()));
                }));
        }
    }
    return quota;
}

int UsableProcessorCount() {
    // hardware_concurrency may answer 0 when the number is unknown.
    int count = int(std::max(1u, std::thread::hardware_concurrency()));
    cpu_set_t affinity;
    CPU_ZERO(&affinity);
    // The affinity replaces the hardware count; if the call fails, that count stands. With 8
    // processors in the mask and a quota of 2, the result is 2.
    if (::sched_getaffinity(0, sizeof affinity, &affinity) == 0)
        count = std::max(1, CPU_COUNT(&affinity));
    if (const std::optional<int> quota = ProcessorQuotaIn("/")) count = std::min(count, *quota);
    return std::max(count, 1);
}

int CurrentProcessId() {
    return int(::getpid());
}

int CurrentThreadId() {
    return int(::gettid());
}

std::vector<std::pair<std::string, std::string>> MachineFacts() {
    std::vector<std::pair<std::string, std::string>> facts;
    utsname names{};
    if (::uname(&names) == 0) {
        facts.emplace_back("Operating System", std::string(names.sysname) + " " + names.release);
        facts.emplace_back("Architecture", names.machine);
    }
    // The quota is not applied here, so this number can be larger than UsableProcessorCount.
    facts.emplace_back("Processors", std::to_string(std::thread::hardware_concurrency()));
    long pages = ::sysconf(_SC_PHYS_PAGES);
    long pageSize = ::sysconf(_SC_PAGESIZE);
    // sysconf answers -1 for a value it cannot give, and the entry is then omitted. Otherwise
    // 4194304 pages of 4096 bytes come out as 16384 MB.
    if (pages > 0 && pageSize > 0)
        facts.emplace_back("Physical Memory",
                           std::to_string(int64_t(pages) * pageSize / (1024 * 1024)) + " MB");
    return facts;
}

}  // namespace platform
