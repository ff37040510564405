// Facts about this process and the machine it runs on, for logs.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform {

int CurrentProcessId();
// The system's number of the calling thread (distinct between the threads of all processes).
int CurrentThreadId();
// The processors this process may keep busy: those of its CPU affinity, bounded by the CPU quota
// of its control groups (cgroup v2 cpu.max of its group and every parent; v1
// cpu.cfs_quota_us / cpu.cfs_period_us), rounded up; at least 1.
int UsableProcessorCount();
// The quota bound alone, as the files below root say ("/" for this system): nothing when no group
// of the process has a quota.
std::optional<int> ProcessorQuotaIn(const std::string& root);
// Name and value pairs describing the machine: operating system, release, architecture,
// processors, physical memory.
std::vector<std::pair<std::string, std::string>> MachineFacts();

}  // namespace platform
