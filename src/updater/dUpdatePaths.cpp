#include "dUpdatePaths.h"

#include "uUpdLib.h"

namespace {

bool HasDrive(const std::string& path) {
    return path.find(':') != std::string::npos;
}

}  // namespace

bool IsContainedRelativePath(const std::string& path) {
    if (path.empty() || path[0] == '/' || path[0] == '\\' || HasDrive(path)) return false;
    size_t start = 0;
    // Whole components are compared, so "a/../b" is refused at its second component while "a..b"
    // passes. After the last one, start becomes size + 1, which ends the loop.
    while (start <= path.size()) {
        size_t end = path.find_first_of("/\\", start);
        if (end == std::string::npos) end = path.size();
        if (path.compare(start, end - start, "..") == 0) return false;
        start = end + 1;
    }
    return true;
}

std::optional<std::string> PackageNameRefusal(const std::string& name) {
    if (IsPlainFileName(name)) return std::nullopt;
    return "Refused package file name '" + name + "': a package name may not contain a folder";
}
