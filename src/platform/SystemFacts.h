// Facts about this process and the machine it runs on, for logs.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace platform {

int CurrentProcessId();
// The system's number of the calling thread (distinct between the threads of all processes).
int CurrentThreadId();
// Name and value pairs describing the machine: operating system, release, architecture,
// processors, physical memory.
std::vector<std::pair<std::string, std::string>> MachineFacts();

}  // namespace platform
