// Tests of the names that release information and packages hand the engine, so that no value
// from a site makes it read or write outside the update folder, the network update directory or
// the program folder.
#pragma once

#include <optional>
#include <string>

// Why a package file name is refused (it is not a plain file name, IsPlainFileName of uUpdLib);
// nothing for a plain one.
std::optional<std::string> PackageNameRefusal(const std::string& name);
// A relative path that stays below its folder: not empty, not absolute, no drive, no ".."
// component ("/" and "\" both separate).
bool IsContainedRelativePath(const std::string& path);
