/*
 * Reads and changes the process environment, and keeps the program's path and arguments in two
 * file-wide variables that SetProgramArguments fills. ProgramArguments and ProgramCommandLine show
 * what was last recorded there, while the executable's path and the debugger state are asked from
 * /proc on each call.
 */
#include "Environment.h"

#include <unistd.h>

#include <strings.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace platform {

namespace {
std::string programPath;
std::vector<std::string> arguments;
}  // namespace

std::optional<std::string> GetEnv(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    if (!value) return std::nullopt;
    return std::string(value);
}

std::optional<std::string> GetEnvIgnoringCase(const std::string& name) {
    // An exact match wins when several variables differ only in case.
    if (auto exact = GetEnv(name)) return exact;
    for (char** entry = environ; *entry; ++entry) {
        const char* eq = std::strchr(*entry, '=');
        // Comparing the lengths first keeps PATH from matching an entry such as PATHEXT=x.
        if (eq && size_t(eq - *entry) == name.size() &&
            ::strncasecmp(*entry, name.c_str(), name.size()) == 0)
            return std::string(eq + 1);
    }
    return std::nullopt;
}

void SetEnv(const std::string& name, const std::string& value) {
    ::setenv(name.c_str(), value.c_str(), 1);
}

void UnsetEnv(const std::string& name) {
    ::unsetenv(name.c_str());
}

std::string ExecutablePath() {
    char buffer[PATH_MAX];
    ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    // The recorded argv[0] stands in when /proc cannot be read.
    if (length <= 0) return programPath;
    // readlink writes no terminating zero, so the length must be passed.
    return std::string(buffer, size_t(length));
}

void SetProgramArguments(int argc, const char* const* argv) {
    programPath = argc > 0 ? argv[0] : "";
    // With argc 0 there is no program path to skip, and the list becomes empty.
    arguments.assign(argv + (argc > 0 ? 1 : 0), argv + argc);
}

void SetProgramArguments(const std::vector<std::string>& newArguments) {
    arguments = newArguments;
}

const std::vector<std::string>& ProgramArguments() {
    return arguments;
}

std::string ProgramCommandLine() {
    std::string line = ExecutablePath();
    for (const std::string& argument : arguments) {
        line += ' ';
        if (argument.find(' ') != std::string::npos)
            line += '"' + argument + '"';
        else
            line += argument;
    }
    return line;
}

bool IsDebuggerAttached() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // The label is 10 characters long, and atoi skips the blank space after it; a tracer's pid
        // is non-zero, no tracer reads as 0.
        if (line.rfind("TracerPid:", 0) == 0) return std::atoi(line.c_str() + 10) != 0;
    }
    return false;
}

}  // namespace platform
