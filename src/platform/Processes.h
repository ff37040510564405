// The processes running on this machine.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct ProcessRecord {
    int pid = 0;
    // The executable's file name; for processes of other users whose executable cannot be read,
    // the name the process gives itself (at most 15 characters).
    std::string name;
    // The executable's full path; empty when it cannot be read.
    std::string path;
    // Resident memory in kilobytes; 0 when it cannot be read.
    int64_t residentKB = 0;
};

// One record per process, from /proc, in the order the system lists them. Processes that end
// while the list is taken are left out.
std::vector<ProcessRecord> RunningProcesses();

// The processes that hold the file open, as far as this user may see them (its own processes;
// all of them for a privileged user); the calling process is left out.
std::vector<ProcessRecord> ProcessesHolding(const std::string& path);

// A socket that listens for TCP connections.
struct PortListener {
    // The user who made it.
    uint32_t userId = 0;
    // The processes that hold it, the calling one included, as far as this user may see them.
    std::vector<ProcessRecord> holders;
};
// The sockets that a connection to port of the loopback interface may reach: those listening on
// a loopback address or on every address, IPv4 or IPv6.
std::vector<PortListener> LoopbackListeners(int port);

// Whether the process's current folder is dir; false when this user may not see it.
bool ProcessWorksIn(int pid, const std::string& dir);

// Lets this process open as many files as the system allows it: the soft limit is raised to the
// hard one. An installation holds a claim on every file of a release while it replaces them.
void RaiseOpenFileLimit();

}  // namespace platform
