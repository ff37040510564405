/*
 * Translates between local paths and UNC paths with the help of the kernel's mount table. The
 * table text is parsed into mounts, ShareOf turns the source of a network mount into
 * "//server/share", and the lookup picks the deepest mount that covers the path. The functions
 * ending in In work on a given table text alone; the others read the live table anew at each call
 * and pass it on.
 */
#include "MountTable.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace platform {

namespace {
struct Mount {
    std::string root;        // the folder of the file system that is mounted
    std::string mountPoint;  // where it is mounted
    std::string type;
    std::string source;
};

// The table writes blanks, tabs, newlines and backslashes of names as octal escapes ("\040").
std::string Unescape(const std::string& field) {
    std::string text;
    for (size_t i = 0; i < field.size(); ++i) {
        // Three characters must follow the backslash; "\040" becomes character 32, a blank.
        // Anything else stays as written.
        if (field[i] == '\\' && i + 3 < field.size()) {
            const std::string octal = field.substr(i + 1, 3);
            if (octal.find_first_not_of("01234567") == std::string::npos) {
                text += char(std::stoi(octal, nullptr, 8));
                i += 3;
                continue;
            }
        }
        text += field[i];
    }
    return text;
}

std::optional<Mount> ParseMountLine(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> fields;
    // Splitting at blanks works because blanks within names are still escaped here; Unescape runs
    // only on the separate fields.
    for (std::string field; in >> field;) fields.push_back(field);
    // id, parent, device, root, mount point, options, optional fields, "-", type, source, ...
    size_t separator = 6;
    while (separator < fields.size() && fields[separator] != "-") ++separator;
    // With one optional field the "-" is field 7, the type 8 and the source 9; a line that ends
    // before its source is dropped.
    if (fields.size() < 7 || separator + 2 >= fields.size()) return std::nullopt;
    return Mount{Unescape(fields[3]), Unescape(fields[4]), fields[separator + 1],
                 Unescape(fields[separator + 2])};
}

bool LiesUnder(const std::string& path, const std::string& mountPoint) {
    // Every absolute path lies under the root, whose own "/" would fail the delimiter test below.
    if (mountPoint == "/") return !path.empty() && path[0] == '/';
    // The match must end at a delimiter, so "/mnt/ab" does not lie under "/mnt/a".
    return path.compare(0, mountPoint.size(), mountPoint) == 0 &&
           (path.size() == mountPoint.size() || path[mountPoint.size()] == '/');
}

// "//server/share" of a network mount, without a trailing "/"; nothing for other file systems.
std::optional<std::string> ShareOf(const Mount& mount) {
    std::string share;
    if (mount.type == "cifs" || mount.type == "smb3" || mount.type == "smbfs") {
        share = mount.source;
        for (char& c : share)
            if (c == '\\') c = '/';
        if (share.rfind("//", 0) != 0) return std::nullopt;
    } else if (mount.type == "nfs" || mount.type == "nfs4") {
        // "server:/export"; an IPv6 server is written in brackets.
        size_t colon = mount.source.rfind(":/");
        if (colon == std::string::npos || colon == 0) return std::nullopt;
        // The slash after the colon is kept: "srv:/export" gives "//srv/export".
        share = "//" + mount.source.substr(0, colon) + mount.source.substr(colon + 1);
    } else {
        return std::nullopt;
    }
    while (share.size() > 2 && share.back() == '/') share.pop_back();
    return share;
}
std::vector<Mount> ParseMountTable(const std::string& mountInfo) {
    std::istringstream lines(mountInfo);
    std::vector<Mount> mounts;
    for (std::string line; std::getline(lines, line);)
        if (std::optional<Mount> mount = ParseMountLine(line)) mounts.push_back(*mount);
    return mounts;
}

std::string MountTableText() {
    // A table that cannot be opened gives an empty text, hence no mounts.
    std::ifstream table("/proc/self/mountinfo");
    std::stringstream text;
    text << table.rdbuf();
    return text.str();
}

// Share names of SMB compare without regard to case; NFS exports keep theirs.
bool SameShare(const std::string& a, const std::string& b, bool ignoreCase) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (ignoreCase ? std::tolower(static_cast<unsigned char>(a[i])) !=
                             std::tolower(static_cast<unsigned char>(b[i]))
                       : a[i] != b[i])
            return false;
    return true;
}
}  // namespace

std::optional<std::string> NetworkUNCPathIn(const std::string& path, const std::string& mountInfo) {
    std::optional<Mount> best;
    for (const Mount& mount : ParseMountTable(mountInfo)) {
        // A later mount on the same point covers the earlier one.
        if (LiesUnder(path, mount.mountPoint) &&
            (!best || mount.mountPoint.size() >= best->mountPoint.size()))
            best = mount;
    }
    if (!best) return std::nullopt;
    // The deepest mount is chosen before its type is looked at, so a local file system mounted
    // inside a share gives nothing.
    std::optional<std::string> share = ShareOf(*best);
    if (!share) return std::nullopt;
    const std::string root = best->root == "/" ? "" : best->root;
    const std::string rest = best->mountPoint == "/" ? path : path.substr(best->mountPoint.size());
    // With "//srv/export", root "/sub" and mount point "/mnt/a", the path "/mnt/a/x" gives
    // "//srv/export/sub/x".
    return *share + root + rest;
}

std::optional<std::string> NetworkUNCPath(const std::string& path) {
    if (path.empty()) return std::nullopt;
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::weakly_canonical(path, error);
    // When the links cannot be followed, the path is only made absolute and tidied as text.
    if (error) absolute = std::filesystem::absolute(path, error).lexically_normal();
    std::string normal = absolute.string();
    while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
    std::optional<std::string> unc = NetworkUNCPathIn(normal, MountTableText());
    // A folder value keeps its final delimiter.
    if (unc && path.back() == '/' && unc->back() != '/') *unc += '/';
    return unc;
}

std::optional<std::string> LocalPathOfUNCIn(const std::string& unc, const std::string& mountInfo) {
    std::string wanted = unc;
    for (char& c : wanted)
        if (c == '\\') c = '/';
    if (wanted.rfind("//", 0) != 0) return std::nullopt;
    std::optional<std::string> best;
    size_t bestLength = 0;
    for (const Mount& mount : ParseMountTable(mountInfo)) {
        const std::optional<std::string> share = ShareOf(mount);
        if (!share) continue;
        // The mount's root belongs to the prefix, since only that folder of the share can be
        // reached through the mount.
        const std::string prefix = *share + (mount.root == "/" ? "" : mount.root);
        // ShareOf lets only SMB and NFS types through, so whatever is not NFS is SMB.
        const bool smb = mount.type != "nfs" && mount.type != "nfs4";
        if (wanted.size() < prefix.size() ||
            !SameShare(wanted.substr(0, prefix.size()), prefix, smb) ||
            (wanted.size() > prefix.size() && wanted[prefix.size()] != '/'))
            continue;
        // The mount of the deepest folder of the share wins; a later one covers an earlier one.
        if (best && prefix.size() < bestLength) continue;
        const std::string rest = wanted.substr(prefix.size());
        // "//srv/share/a" with "//srv/share" mounted on "/mnt/s" gives "/mnt/s" plus "/a".
        best = (mount.mountPoint == "/" ? "" : mount.mountPoint) + (rest.empty() ? "" : rest);
        // Both parts are empty when the share itself is asked for and is mounted on "/".
        if (best->empty()) *best = "/";
        bestLength = prefix.size();
    }
    return best;
}

std::optional<std::string> LocalPathOfUNC(const std::string& unc) {
    return LocalPathOfUNCIn(unc, MountTableText());
}

}  // namespace platform
