// Information about the machine the program runs on: the release tests and the OS report, user
// and computer names, environment variables, network paths, a local copy of a help file on a
// network path, the running processes and a screen shot. Every function answers a neutral value
// (empty, false, "0.0.0.0" or the path it was given) instead of raising.
#pragma once

#include <string>

class TExtStringList;

// Release tests answer as a current Windows would: never an old release, always Vista and 8 or
// later, whatever the kernel's own numbers.
bool IsOldWindows();
bool IsVistaOrLater();
bool IsWindows8OrLater();

// The OS report. Outside Windows the kernel is "any other platform": name "Unknown " + the short
// version (major.minor), kind 0, and the version text "<major.minor> build <patch> <rest>" of the
// kernel release ("6.1 build 0 18-amd64" for 6.1.0-18-amd64).
struct TOSInfo {
    std::string versionText;
    std::string name;
    int kind = 0;
    int major = 0;
    int minor = 0;
};
TOSInfo GetOSInfo();
std::string GetOSName();
int GetOSKind();
std::string GetOSVersionText();
int GetOSMajorVersion();
int GetOSMinorVersion();

// The program runs in a session opened from another machine (remote desktop, secure shell).
bool IsTerminalSession();

// The user name in a variant: '@' user@dnsdomain, 'U' user@upn, '\' domain\user, any other
// character the plain user name. A missing domain leaves no stray separator.
std::string GetLoginUserName(char variant = ' ');
// The computer's name, at most 15 characters.
std::string GetComputerNameStr();
// The first IPv4 address of host in dotted form; an empty host means this computer; "0.0.0.0"
// when the name cannot be resolved.
std::string GetHostIPAddress(const std::string& host);
// The variable's value (names without regard to case; the Windows well-known folders answer
// their POSIX places), at most 1,024 characters, empty when unset.
std::string GetEnvVar(const std::string& name);
// Every %NAME% replaced by the variable's value; unknown names stay as written. At most 1,024
// characters.
std::string ExpandEnvVars(const std::string& text);

// The UNC form "//server/share/rest" of a path on a network share; a UNC path and any other path
// as they are.
std::string ExpandUNCFileName(const std::string& path);
// The path's UNC form ("//server/share/rest" for a path on a network share; a UNC path as it is;
// any other path unchanged) is a network path: it begins with two delimiters. Logs
// "IsNetworkPath In: " + path + " UNC: " + the UNC form.
bool IsNetworkPath(const std::string& path);
// The server of a network path (the text after the two leading delimiters up to the next one);
// this computer's name for any other path.
std::string GetPathServer(const std::string& path);
// The path lies in the Windows folder or the program-files folder ($ProgramFiles, else /usr/),
// or is the system drive ($SystemDrive, else the root "/"). Case is ignored.
bool IsSystemLocation(const std::string& path);
// The installed version of an Office application ("Word", "Excel"); empty where Office
// automation does not exist, as here.
std::string GetOfficeVersion(const std::string& application);
// For a file on a network path, a local copy under the user's application-data folder in "VESK/",
// refreshed when the network file is newer; the path itself when there is no network path or no
// local copy.
std::string HTMLNetworkFix(const std::string& path);
// Fills list with one row per running process: executable file name, full path (empty when it
// cannot be read), process id, resident size in kilobytes, usage count ("0"), all as text.
void ListProcesses(TExtStringList& list);
