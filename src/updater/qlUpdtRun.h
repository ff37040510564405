// The updater's run from start to end: the start-up checks, the usage switches, the choice of
// quiet or interactive mode, and the quiet sequence of engine steps per sub-mode.
#pragma once

#include <string>

// Runs the updater for the command line staged with platform::SetProgramArguments; exePath is
// the updater's own executable (its folder is the program folder by default). Always answers 0,
// the process's exit code: the outcome of a run is in the log and the product INI.
int RunQlUpdate(const std::string& exePath);
