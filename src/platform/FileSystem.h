// Plain file-system queries and changes. Paths use the platform delimiter "/".
#pragma once

#include <string>

namespace platform {

// An entry exists at path and is not a folder.
bool FileExists(const std::string& path);
bool DirectoryExists(const std::string& path);
// Creates the folder and every missing parent; true when the folder exists afterwards.
bool CreateDirectories(const std::string& path);
// Creates a new empty file; false when the name is taken or the file cannot be created.
bool CreateNewFile(const std::string& path);
bool DeleteFile(const std::string& path);

enum class FileAccess { Read, Write, ReadWrite };
// Whether the file opens with the given access right now (opened and closed at once).
bool CanOpen(const std::string& path, FileAccess access);

}  // namespace platform
