// Plain file-system queries and changes. Paths use the platform delimiter "/".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "LocalTime.h"

namespace platform {

// An entry exists at path and is not a folder.
bool FileExists(const std::string& path);
bool DirectoryExists(const std::string& path);
// Creates the folder and every missing parent; true when the folder exists afterwards.
bool CreateDirectories(const std::string& path);
// Creates a new empty file; false when the name is taken or the file cannot be created.
bool CreateNewFile(const std::string& path);
// Refuses a file with the read-only attribute, as Windows does.
bool DeleteFile(const std::string& path);

bool RemoveDirectory(const std::string& path);
// Creates one folder whose permissions are exactly these mode bits (the file-creation mask does
// not apply); false when the name is taken or the folder cannot be made.
bool CreateDirectoryWithMode(const std::string& path, uint32_t permissions);
// Creates a new folder that only its owner may enter, named prefix + six characters that make the
// name new; its path without the delimiter, or nothing when it cannot be made.
std::optional<std::string> CreateUniqueDirectory(const std::string& prefix);
// Removes the entry and, for a folder, everything in it. Symbolic links inside and at path are
// removed themselves, never followed. True when nothing of it is left.
bool RemoveTree(const std::string& path);
// The text of the last failed call's error (errno), as the system words it.
std::string LastErrorText();

// Facts of one entry, without following a final symbolic link when asked not to.
struct FileFacts {
    bool isDirectory = false;
    bool isSymbolicLink = false;
    int64_t size = 0;
    PosixTime modified;
    bool readOnly = false;  // the owner-write bit is clear
    uint32_t ownerId = 0;
    uint32_t permissions = 0;  // the mode bits, sticky and set-id bits included (07777)
    // Tells files apart: two paths with the same identity name one file.
    uint64_t device = 0, inode = 0;
};
std::optional<FileFacts> GetFileFacts(const std::string& path, bool followLinks = true);

bool SetFileModifiedTime(const std::string& path, PosixTime time);
// Sets or clears the read-only attribute (the owner-write bit; group and others follow it).
bool SetReadOnly(const std::string& path, bool readOnly);
// Adds the execute bits of permissions (for those who may read the file, within the process's
// file-creation mask) to the file's own.
bool AddExecutePermission(const std::string& path, uint32_t permissions);

// The names in a folder (without "." and ".."), in the order the file system gives them.
std::vector<std::string> ListDirectory(const std::string& path);

// Copies the content, the permission bits and the last-write time of source over dest, creating
// or emptying dest in place (a symbolic link there is not followed: ELOOP). False with errno set
// when it fails; a partly written dest is removed.
bool CopyFileContents(const std::string& source, const std::string& dest);

// Writes content as the whole new file: a temporary file in the same folder, flushed to disk and
// renamed over the old one (keeping its permissions and owner), so that a crash leaves the old or
// the new content. False when it cannot be written; a read-only file stays unchanged.
bool ReplaceFileContent(const std::string& path, const std::string& content);

// Whether the path (or its nearest existing parent) lies on a network file system.
bool IsNetworkFileSystem(const std::string& path);

}  // namespace platform
