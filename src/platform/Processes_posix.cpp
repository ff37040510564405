#include "Processes.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace platform {

namespace {
std::string BaseName(const std::string& path) {
    return path.substr(path.find_last_of('/') + 1);
}

// The executable's path; a replaced or deleted executable keeps its old path.
std::string ExecutableOf(const std::filesystem::path& processDir) {
    std::error_code error;
    std::string path = std::filesystem::read_symlink(processDir / "exe", error).string();
    if (error) return {};
    const std::string deleted = " (deleted)";
    if (path.size() > deleted.size() && path.ends_with(deleted))
        path.erase(path.size() - deleted.size());
    return path;
}

// The first word of the command line, which other users' processes show too.
std::string CommandName(const std::filesystem::path& processDir) {
    std::ifstream cmdline(processDir / "cmdline", std::ios::binary);
    std::string first;
    std::getline(cmdline, first, '\0');
    if (!first.empty()) return BaseName(first);
    std::ifstream comm(processDir / "comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

int64_t ResidentKB(const std::filesystem::path& processDir) {
    std::ifstream statm(processDir / "statm");
    int64_t sizePages = 0, residentPages = 0;
    if (!(statm >> sizePages >> residentPages)) return 0;
    return residentPages * ::sysconf(_SC_PAGESIZE) / 1024;
}
}  // namespace

std::vector<ProcessRecord> RunningProcesses() {
    std::vector<ProcessRecord> processes;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string id = entry.path().filename().string();
        if (id.empty() || id.find_first_not_of("0123456789") != std::string::npos) continue;
        ProcessRecord record;
        record.pid = std::atoi(id.c_str());
        record.path = ExecutableOf(entry.path());
        record.name = record.path.empty() ? CommandName(entry.path()) : BaseName(record.path);
        if (record.name.empty()) continue;
        record.residentKB = ResidentKB(entry.path());
        processes.push_back(record);
    }
    return processes;
}

std::vector<ProcessRecord> ProcessesHolding(const std::string& path) {
    std::vector<ProcessRecord> holders;
    struct stat file {};
    if (::stat(path.c_str(), &file) != 0) return holders;
    const int self = ::getpid();
    for (const ProcessRecord& process : RunningProcesses()) {
        if (process.pid == self) continue;
        std::error_code error;
        const std::filesystem::path fds = "/proc/" + std::to_string(process.pid) + "/fd";
        for (const auto& fd : std::filesystem::directory_iterator(fds, error)) {
            struct stat open {};
            if (::stat(fd.path().c_str(), &open) == 0 && open.st_dev == file.st_dev &&
                open.st_ino == file.st_ino) {
                holders.push_back(process);
                break;
            }
        }
    }
    return holders;
}

void RaiseOpenFileLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace platform
