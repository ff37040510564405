// Process environment: variables, the running program, its arguments, and whether a debugger
// watches it.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform {

// The variable's value, or nothing when it is not set.
std::optional<std::string> GetEnv(const std::string& name);
// The variable's value looked up without regard to case, as Windows names variables.
std::optional<std::string> GetEnvIgnoringCase(const std::string& name);
void SetEnv(const std::string& name, const std::string& value);
void UnsetEnv(const std::string& name);

// Full path of the running executable.
std::string ExecutablePath();

// Records the program's arguments; main() calls it once, tests may call it to stage a command
// line. The program path itself is argv[0] and is not among ProgramArguments().
void SetProgramArguments(int argc, const char* const* argv);
void SetProgramArguments(const std::vector<std::string>& arguments);
const std::vector<std::string>& ProgramArguments();
// The whole command line as one text: the program path and the arguments joined by blanks,
// arguments with blanks enclosed in double quotes.
std::string ProgramCommandLine();

// True when a debugger (a tracer) is attached to this process.
bool IsDebuggerAttached();

}  // namespace platform
