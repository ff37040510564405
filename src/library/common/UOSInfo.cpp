/*
 * Answers questions about the machine, the user, environment variables and where a path lives,
 * mostly by shaping what the platform layer reports. Environment access goes through LookUp, and
 * network tests go through ExpandUNCFileName, which turns a path into its server form where there
 * is one. HTMLNetworkFix builds on both to swap a network file for a local copy. Failed lookups
 * give plain substitutes, such as an empty text or the unchanged path.
 */
#include "UOSInfo.h"

#include <algorithm>

#include "CorvDlg.h"
#include "Environment.h"
#include "Folders.h"
#include "HostLookup.h"
#include "Identity.h"
#include "KernelVersion.h"
#include "MountTable.h"
#include "Processes.h"
#include "RemoteSession.h"
#include "RzCsIntf.h"
#include "oDbStLst.h"
#include "uDebug.h"
#include "uFileLib.h"
#include "uStrLib.h"

namespace {
// In bytes. Bounds a single value in GetEnvVar and the whole result in ExpandEnvVars.
constexpr size_t kEnvLimit = 1024;
constexpr size_t kUserNameLimit = 400;

// The real environment wins; the platform's well-known names only fill in for variables that are
// not set.
std::optional<std::string> LookUp(const std::string& name) {
    if (auto value = platform::GetEnvIgnoringCase(name)) return value;
    return platform::WellKnownVariable(name);
}

bool IsDelimiter(char c) {
    return c == '/' || c == '\\';
}

// Two leading delimiters, in platform or Windows form.
bool BeginsAsUNC(const std::string& path) {
    return path.size() >= 2 && IsDelimiter(path[0]) && IsDelimiter(path[1]);
}

// The folder under which HTMLNetworkFix keeps its copies: the first existing local one of the
// user's folders, else the Windows folder.
std::string LocalCopyBaseFolder() {
    for (const char* name : {"APPDATA", "LOCALAPPDATA", "USERPROFILE"}) {
        const std::string dir = GetEnvVar(name);
        if (dir.empty()) continue;
        if (!DirectoryExists(dir)) {
            CodeSiteLog().SendWarning("Directory does not exist: " + dir);
            continue;
        }
        // A folder that is itself on a network would defeat the purpose of the copy, so the next
        // candidate is tried.
        if (IsNetworkPath(dir)) continue;
        CodeSiteLog().SendValue(name, dir);
        return dir;
    }
    CodeSiteLog().SendWarning("HTMLNetworkFix is using Windows directory.");
    return GetWindowsDir();
}
}  // namespace

// This and the next two tests are fixed answers; the running kernel's version is not consulted.
bool IsOldWindows() {
    return false;
}
bool IsVistaOrLater() {
    return true;
}
bool IsWindows8OrLater() {
    return true;
}

// Reads the kernel version afresh on each call, and the single-value getters below each call it.
// Kernel 6.1 gives the name "Unknown 6.1" and a version text starting "6.1 build ".
TOSInfo GetOSInfo() {
    const platform::KernelVersion kernel = platform::RunningKernelVersion();
    const std::string shortVersion = IntToStr(kernel.major) + "." + IntToStr(kernel.minor);
    TOSInfo info;
    info.major = kernel.major;
    info.minor = kernel.minor;
    info.name = "Unknown " + shortVersion;
    info.kind = 0;
    info.versionText = shortVersion + " build " + kernel.patch + " " + kernel.rest;
    return info;
}
std::string GetOSName() {
    return GetOSInfo().name;
}
int GetOSKind() {
    return GetOSInfo().kind;
}
std::string GetOSVersionText() {
    return GetOSInfo().versionText;
}
int GetOSMajorVersion() {
    return GetOSInfo().major;
}
int GetOSMinorVersion() {
    return GetOSInfo().minor;
}

bool IsTerminalSession() {
    return platform::IsRemoteSession();
}

std::string GetLoginUserName(char variant) {
    std::string user = platform::LoginUserName().substr(0, kUserNameLimit);
    switch (variant) {
        case '@':
        case 'U': {
            std::string domain = LowerCase(GetEnvVar(variant == '@' ? "USERDNSDOMAIN" : "USERUPN"));
            return domain.empty() ? user : user + "@" + domain;
        }
        case '\\': {
            std::string domain = GetEnvVar("USERDOMAIN");
            return domain.empty() ? user : domain + "\\" + user;
        }
        default:
            return user;
    }
}

std::string GetComputerNameStr() {
    return platform::ComputerName();
}

std::string GetHostIPAddress(const std::string& host) {
    return platform::FirstIPv4Address(host).value_or("0.0.0.0");
}

// An unset variable and an empty one look the same to the caller: both give "".
std::string GetEnvVar(const std::string& name) {
    auto value = LookUp(name);
    return value ? value->substr(0, kEnvLimit) : std::string();
}

// Replaces %name% in one pass; inserted values are not scanned again. In "100% of %HOME%" the text
// " of " between the first two signs is no variable, so the first "%" is kept, and the second then
// opens HOME.
std::string ExpandEnvVars(const std::string& text) {
    std::string result;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t open = text.find('%', pos);
        // With no opening sign, close also becomes npos, so the one test below covers both a
        // missing and an unpaired "%".
        size_t close = open == std::string::npos ? open : text.find('%', open + 1);
        if (close == std::string::npos) {
            result += text.substr(pos);
            break;
        }
        result += text.substr(pos, open - pos);
        // The length test keeps "%%" from looking up an empty name; both signs stay in the result.
        auto value =
            close > open + 1 ? LookUp(text.substr(open + 1, close - open - 1)) : std::nullopt;
        if (value) {
            result += *value;
            pos = close + 1;
        } else {
            // Not a variable: keep the first "%" and look again from the second.
            result += '%';
            pos = open + 1;
        }
    }
    return result.substr(0, kEnvLimit);
}

std::string ExpandUNCFileName(const std::string& path) {
    if (BeginsAsUNC(path)) return path;
    return platform::NetworkUNCPath(path).value_or(path);
}

bool IsNetworkPath(const std::string& path) {
    const std::string unc = ExpandUNCFileName(path);
    LogDebug("IsNetworkPath In: " + path + " UNC: " + unc);
    return BeginsAsUNC(unc);
}

// A path with no server form belongs to this computer. Otherwise the server is the part between
// the two leading delimiters and the next one: "\\srv\share\a" gives "srv".
std::string GetPathServer(const std::string& path) {
    const std::string unc = ExpandUNCFileName(path);
    if (!BeginsAsUNC(unc)) return GetComputerNameStr();
    const auto end = std::find_if(unc.begin() + 2, unc.end(), IsDelimiter);
    return std::string(unc.begin() + 2, end);
}

bool IsSystemLocation(const std::string& path) {
    const std::string programFiles = FirstNonEmpty({GetEnvVar("ProgramFiles"), "/usr/"});
    const std::string systemDrive = FirstNonEmpty({GetEnvVar("SystemDrive"), "/"});
    // Compares the whole path, so the drive's root matches with or without its closing delimiter,
    // but a folder below it does not match by this test.
    return StartsText(path, GetWindowsDir()) || StartsText(path, AddBackslash(programFiles)) ||
           SameText(AddBackslash(path), AddBackslash(systemDrive));
}

std::string GetOfficeVersion(const std::string& /*application*/) {
    // No Office automation outside Windows.
    return {};
}

// Whatever goes wrong, the caller gets a usable path: exceptions are logged and the original path
// is returned.
std::string HTMLNetworkFix(const std::string& path) {
    try {
        if (!IsNetworkPath(path)) return path;
        const std::string localDir = AddBackslash(LocalCopyBaseFolder()) + "VESK/";
        TryForceDirectories(localDir);
        // The reverse search's base() points just past the last delimiter, so "\\srv\docs\a.htm"
        // leaves "a.htm"; a path without delimiters is taken whole.
        const auto nameStart = std::find_if(path.rbegin(), path.rend(), IsDelimiter).base();
        const std::string local = localDir + std::string(nameStart, path.end());
        // Copies only when the local file is missing or older than the source. The existence test
        // comes first, so the date is read only from a local file that is there.
        if (!FileExists(local) || GetFileDateTime(local) < GetFileDateTime(path))
            CopyFileBIN(path, local, false);
        // Checked again because the copy may not have been made; then the original path is used.
        if (FileExists(local)) return local;
    } catch (const std::exception& e) {
        CodeSiteLog().SendException("HTMLNetworkFix failed on " + path, e);
    }
    return path;
}

// Adds one row per process: name, path, process id, resident memory in KB and a constant "0". The
// list is not cleared first, so rows already in it stay.
void ListProcesses(TExtStringList& list) {
    for (const platform::ProcessRecord& process : platform::RunningProcesses())
        list.AddRow(
            {process.name, process.path, IntToStr(process.pid), IntToStr(process.residentKB), "0"});
}
