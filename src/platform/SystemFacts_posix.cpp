/*
 * Asks the system for process and thread numbers and gathers machine facts as text pairs in a
 * fixed order. A fact whose query fails is left out, so callers cannot rely on positions.
 */
#include "SystemFacts.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <thread>

namespace platform {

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
    facts.emplace_back("Processors", std::to_string(std::thread::hardware_concurrency()));
    long pages = ::sysconf(_SC_PHYS_PAGES);
    long pageSize = ::sysconf(_SC_PAGESIZE);
    // sysconf gives -1 for an unknown value. For example, 2097152 pages of 4096 bytes make 8192
    // MB.
    if (pages > 0 && pageSize > 0)
        facts.emplace_back("Physical Memory",
                           std::to_string(int64_t(pages) * pageSize / (1024 * 1024)) + " MB");
    return facts;
}

}  // namespace platform
