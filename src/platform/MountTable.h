// Network paths: which mount a path lies on, and its UNC form when that mount is a network share.
#pragma once

#include <optional>
#include <string>

namespace platform {

// The UNC form "//server/share/rest" of a path on a network file system (NFS, CIFS/SMB),
// worked out from the mount table; nothing for a path on any other file system. A relative path
// counts from the current folder; symbolic links of its existing part are followed.
std::optional<std::string> NetworkUNCPath(const std::string& path);
// The same against a mount table in the format of /proc/self/mountinfo, for an absolute path
// taken exactly as written.
std::optional<std::string> NetworkUNCPathIn(const std::string& path, const std::string& mountInfo);

// Where a UNC path ("//server/share/rest", "/" or "\\" as delimiters) lies on this computer: the
// path under the mount of that share; nothing when the share is not mounted here.
std::optional<std::string> LocalPathOfUNC(const std::string& unc);
// The same against a mount table in the format of /proc/self/mountinfo.
std::optional<std::string> LocalPathOfUNCIn(const std::string& unc, const std::string& mountInfo);

}  // namespace platform
