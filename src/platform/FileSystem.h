// Plain file-system queries and changes. Paths use the platform delimiter "/".
#pragma once

#include <cstdint>
#include <cstdio>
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
// The same for a file that its owner alone may read and write (0600, whatever the file-creation
// mask allows).
bool CreateNewPrivateFile(const std::string& path);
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

// How a copy's permission bits are chosen.
enum class CopyPermissions {
    FromSource,
    // Those of a file shared through dest's folder (FolderReadersPermissions), whatever the
    // source's bits and the process's file-creation mask.
    ForFolderReaders,
    // Readable and writable by its owner alone (0600), whatever the source's bits: a copy the
    // program makes for itself.
    OwnerOnly,
};
// Copies the content, the permission bits (as asked) and the last-write time of source over
// dest, creating or emptying dest in place (a symbolic link there is not followed: ELOOP). False
// with errno set when it fails; a partly written dest is removed.
bool CopyFileContents(const std::string& source, const std::string& dest,
                      CopyPermissions permissions = CopyPermissions::FromSource);

// The permission bits of a file shared through folder, so that whoever may open files there may
// read it: where the folder has a default ACL, what the ACL gives a file made for all to read and
// write (the ACL then applies in full); otherwise 0644, the folder's own permissions deciding who
// reaches it. A set-group-id folder gives the file its group as it does any file.
uint32_t FolderReadersPermissions(const std::string& folder);
// Everybody FolderReadersPermissions of the file's folder lets read may read the file.
bool ReadableByFolderReaders(const std::string& path);
// Why the file does not open for reading, in the system's words ("Permission denied"); empty
// when it opens.
std::string WhyUnreadable(const std::string& path);

// How a copy out of a folder that others may write into ended.
enum class BoundedCopy {
    Copied,
    Missing,   // nothing of that name
    NotAFile,  // a symbolic link, a folder, a pipe, a device or a socket, never opened or read
    TooLarge,  // more than the bound, found before the bound is passed on the disk
    Changed,   // its size or time changed while it was copied, or fewer bytes were read
    Failed,    // a read or write error, errno set
};
// Copies the plain file source into dest, a new file, dated as source and with its permission
// bits (without the set-id and sticky bits; only the owner may read it while it is written): at
// most maxBytes bytes are read, and the copy counts only when it holds the whole file as it was
// when opened. Anything but Copied leaves nothing at dest.
BoundedCopy CopyFileBounded(const std::string& source, const std::string& dest, int64_t maxBytes);

// Files in a folder that others may write into: only a plain file of the running user with no
// other name is ever opened there, and a symbolic link at the path is never followed.
//
// What stands at path instead of such a file, in words for a log line ("a symbolic link", "a
// folder", "a file of user 1001", ...); empty when it is one, or when nothing is there.
std::string ForeignFileReason(const std::string& path);
// The same for a folder of the running user, in which such files are kept.
std::string ForeignFolderReason(const std::string& path);
// How OpenOwnFile opens.
enum class OwnFileMode {
    Read,    // an existing file, for reading
    Update,  // an existing file, or a new empty one when nothing is there; read and written
    Create,  // a new file only (EEXIST when the name is taken), for writing
};
// Opens path as a binary stdio stream at its start, as the mode says, when it is a plain file of
// the running user with no other name; a new file gets only the owner's read and write bits.
// Null otherwise, with errno set: ENOENT when nothing is there (Read), EPERM when something else
// stands there, with ForeignFileReason's words in refusal when given.
std::FILE* OpenOwnFile(const std::string& path, OwnFileMode mode, std::string* refusal = nullptr);
// The open file's size; -1 when unknown.
int64_t OpenFileSize(std::FILE* file);
// Sets the open file's last-write time to now.
bool TouchOpenFile(std::FILE* file);
// Truncates the open file (its buffered writes flushed first) to size bytes.
bool TruncateOpenFile(std::FILE* file, int64_t size);

// Durability. A file written whole beside its target takes the target's name so that a power cut
// at any moment leaves the old content or the new one under that name, never an empty or torn
// file: the new file's data reaches the disk before the rename, and the rename reaches the disk
// before the caller goes on.
//
// Makes the file's data, size, permissions and times durable. False with errno set.
bool SyncFile(const std::string& path);
// Makes the folder's entries durable: names created, renamed or removed in it. False with errno
// set.
bool SyncFolder(const std::string& folder);

// What ReplaceDurably leaves to its caller, who makes it durable for many files at once.
struct DeferredSyncs {
    bool data = false;    // the written file's data is durable already
    bool folder = false;  // the caller syncs the target's folder afterwards
};
// Renames written (a whole file, usually a hidden one beside target) over target: written's data
// is made durable first, then the rename, unless the caller takes a step over. False with errno
// set; written is left where it is then.
bool ReplaceDurably(const std::string& written, const std::string& target,
                    DeferredSyncs deferred = {});
// Removes the file and makes its removal durable. True when it is gone.
bool RemoveDurably(const std::string& path);

// Writes content as the whole new file: a temporary file in the same folder, put in place with
// ReplaceDurably (keeping the old file's permissions and owner), so that a crash or a power cut
// leaves the old or the new content. False when it cannot be written; a read-only file stays
// unchanged.
bool ReplaceFileContent(const std::string& path, const std::string& content);

// Whether the path (or its nearest existing parent) lies on a network file system.
bool IsNetworkFileSystem(const std::string& path);

}  // namespace platform
