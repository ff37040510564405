// Where things live: the folders that Windows names by well-known variables, mapped to their
// POSIX places.
#pragma once

#include <optional>
#include <string>

namespace platform {

// $TMPDIR, else /tmp. No trailing delimiter.
std::string TempFolder();
// $XDG_RUNTIME_DIR when it names an absolute path: the user's own folder for the files of running
// programs, which the session manager makes for that user alone. Empty when there is none. No
// trailing delimiter.
std::string RuntimeFolder();
// The user's application-data folder: $APPDATA when set, else $XDG_CONFIG_HOME, else ~/.config.
std::string AppDataFolder();
// The user's local application-data folder: $LOCALAPPDATA, else $XDG_DATA_HOME, else
// ~/.local/share.
std::string LocalAppDataFolder();
// The user's home folder.
std::string HomeFolder();
// The folder that stands in for the Windows folder: $SystemRoot when set, else /etc.
std::string WindowsFolder();

// The folder that stands in for the Windows system folder: WindowsFolder() + "/system32".
std::string SystemFolder();

// The POSIX value of a Windows well-known variable that the environment does not set (APPDATA,
// LOCALAPPDATA, TEMP, TMP, USERPROFILE, SystemRoot, windir, COMPUTERNAME, USERNAME); nothing for
// any other name. Names are matched without regard to case, as Windows does.
std::optional<std::string> WellKnownVariable(const std::string& name);

}  // namespace platform
