// The updater's run from start to end: the start-up checks, the usage switches, the choice of
// quiet or interactive mode, and the quiet sequence of engine steps per sub-mode.
#pragma once

#include <functional>
#include <string>

// How a quiet run ended, as its exit code when the parameter ExitCode is 1.
enum class TQuietExitCode : int {
    Success = 0,             // every step went through, or the installation was up to date
    NotStarted = 1,          // locked out by another run, or the start-up checks failed
    CheckFailed = 2,         // no usable release information
    DownloadFailed = 3,      // an update that was due did not arrive
    SharingFailed = 4,       // the network update directory could not be filled
    InstallationFailed = 5,  // the installation reported errors or left a chunk that was due out
};

// Whether the command line asks for a quiet run: the switch Q bare or with the value 1. A quiet run
// gets the quiet host; any other gets the wizard.
bool QuietRunRequested();

// Runs the updater for the command line staged with platform::SetProgramArguments; exePath is
// the updater's own executable (its folder is the program folder by default). An interactive run
// is handed to runInteractive (the user interface's) once the entry has logged it. Answers the
// process's exit code: 0, or with the parameter ExitCode=1 the quiet run's TQuietExitCode. The
// outcome of a run is also in the log and the product INI.
int RunQlUpdate(const std::string& exePath, const std::function<void()>& runInteractive);
