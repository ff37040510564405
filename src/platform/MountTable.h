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

}  // namespace platform
