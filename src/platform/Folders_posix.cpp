#include "Folders.h"

#include <pwd.h>
#include <unistd.h>

#include <strings.h>

#include "Environment.h"
#include "Identity.h"

namespace platform {

namespace {
// An unset variable and an empty one both come back as an empty string, so callers test only
// empty().
std::string NonEmptyEnv(const char* name) {
    auto value = GetEnv(name);
    return value ? *value : std::string();
}

// A lone "/" stays, so the root never becomes an empty path; "/home/a//" gives "/home/a".
std::string WithoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}
}  // namespace

std::string HomeFolder() {
    std::string home = NonEmptyEnv("HOME");
    if (!home.empty()) return WithoutTrailingSlash(home);
    if (passwd* entry = ::getpwuid(::geteuid())) return entry->pw_dir;
    return "/";
}

std::string TempFolder() {
    std::string temp = NonEmptyEnv("TMPDIR");
    return temp.empty() ? "/tmp" : WithoutTrailingSlash(temp);
}

std::string RuntimeFolder() {
    std::string runtime = NonEmptyEnv("XDG_RUNTIME_DIR");
    return runtime.rfind('/', 0) == 0 ? WithoutTrailingSlash(runtime) : std::string();
}

std::string AppDataFolder() {
    for (const char* name : {"APPDATA", "XDG_CONFIG_HOME"}) {
        std::string value = NonEmptyEnv(name);
        if (!value.empty()) return WithoutTrailingSlash(value);
    }
    return HomeFolder() + "/.config";
}

std::string LocalAppDataFolder() {
    for (const char* name : {"LOCALAPPDATA", "XDG_DATA_HOME"}) {
        std::string value = NonEmptyEnv(name);
        if (!value.empty()) return WithoutTrailingSlash(value);
    }
    return HomeFolder() + "/.local/share";
}

std::string WindowsFolder() {
    std::string root = NonEmptyEnv("SystemRoot");
    return root.empty() ? "/etc" : WithoutTrailingSlash(root);
}

std::string SystemFolder() {
    return WindowsFolder() + "/system32";
}

// Names match without regard to case, as on Windows. A known name gives a value even when that is
// empty, as USERNAME does when no login name is found; only an unknown name gives nothing.
std::optional<std::string> WellKnownVariable(const std::string& name) {
    auto is = [&](const char* known) { return ::strcasecmp(name.c_str(), known) == 0; };
    if (is("APPDATA")) return AppDataFolder();
    if (is("LOCALAPPDATA")) return LocalAppDataFolder();
    if (is("TEMP") || is("TMP")) return TempFolder();
    if (is("USERPROFILE")) return HomeFolder();
    if (is("SystemRoot") || is("windir")) return WindowsFolder();
    if (is("COMPUTERNAME")) return ComputerName();
    if (is("USERNAME")) return LoginUserName();
    return std::nullopt;
}

}  // namespace platform
