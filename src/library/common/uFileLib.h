// File utilities: where the executable and the temporary folders are, unique file names, write
// tests, a guarded copy, mass deletion, file dates, sizes and versions, and small path and URL
// tests. Folder values end with the platform delimiter (`AddBackslash`). File-name masks match
// without regard to case, as Windows does.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "DateUtils.h"
#include "FileSystem.h"
#include "SysUtils.h"
#include "Termination.h"
#include "oDbStLst.h"

namespace platform {
class SharedFile;
}

// A failed copy, with the two file names involved.
class ECopyFileException : public Exception {
  public:
    ECopyFileException(const std::string& message, std::string source, std::string dest)
        : Exception(message), source_(std::move(source)), dest_(std::move(dest)) {}
    const char* ClassName() const override { return "ECopyFileException"; }
    const std::string& Source() const { return source_; }
    const std::string& Dest() const { return dest_; }

  private:
    std::string source_, dest_;
};

// --- Folders and names ---

// Folder of the running executable, delimiter added.
std::string GetExePath();
// File name of the running executable, without folder.
std::string GetExeFileName();
// The folder standing in for the Windows folder, delimiter added.
std::string GetWindowsDir();
// The folder standing in for the Windows system folder, delimiter added.
std::string GetSystemDir();
// The user's temporary folder, delimiter added.
std::string GetTempDir();
// Creates (with parents) and returns a sub-folder of GetTempDir: name without a leading
// delimiter, under "Corvanta/" unless it names its own sub-folder. On failure shows an error box
// and falls back to a folder under the file-system root.
std::string ForceTempSubDir(const std::string& name);

// The private working folder of one run of a program: made fresh, only its owner may enter it,
// named after the process. It lives under GetTempDir() + "Corvanta/" + program + "/", folders
// every user shares, made so that nobody can rename another user's entries. When one of them is a
// symbolic link, no folder, owned by another user than the administrator, or open to such
// renaming, the run works under "Corvanta-<user id>/" + program + "/", private to the user; when
// that is unsafe too, under the user's runtime folder ($XDG_RUNTIME_DIR) + "Corvanta/" + program
// + "/"; and without a safe one there, in a fresh folder of its own in GetTempDir(), named
// "Corvanta-<user id>-" + program + "-run-...". Each folder refused is logged with the reason,
// and so is the folder taken instead. Making one removes the folders of the user's runs that have
// ended: a run holds a lock in its folder for as long as the object lives, and a lock dies with
// its process. A run that a termination signal ends removes its folder itself.
class TRunTempDir {
  public:
    explicit TRunTempDir(const std::string& programName);
    ~TRunTempDir();
    TRunTempDir(const TRunTempDir&) = delete;
    TRunTempDir& operator=(const TRunTempDir&) = delete;

    // The folder, with the delimiter. When none could be made (the reason is logged), the folder
    // that was attempted, which does not exist.
    const std::string& Path() const { return path_; }
    // Removes the folder with everything in it, following no link.
    void Remove();

  private:
    // Makes the folder in parent, named namePrefix + the process id + six characters, after
    // removing the user's ended runs named so there, and takes its lock; false after logging why
    // it could not (false at once for an empty parent).
    bool MakeIn(const std::string& parent, const std::string& namePrefix);

    std::string path_;
    std::unique_ptr<platform::SharedFile> lock_;
    platform::TerminationCleanup removeOnTermination_;
};

// The run folder where this process keeps the scratch files it makes for itself (copies of the
// log, screen shots, zips of attachments), with the delimiter: a TRunTempDir of its own, named
// after the executable, made on first use, made again should it vanish, and removed when the
// process ends (so it outlives the engine's, and reports still on their way keep their files).
// Another user can neither read nor replace anything in it. When no folder can be made (the reason
// is logged), the folder that was attempted, which does not exist.
std::string GetRunTempDir();

// Creates a new empty file in dir named prefix + a three-digit counter (000..999) + ext and
// returns its path; a name is also taken by a file of that name in alsoTakenIn (the web document
// folder of the global settings, where documents are copied under their own names). Raises
// EInOutError for a missing folder and Exception when every name is taken.
std::string GetUniqueFileName(const std::string& dir, const std::string& prefix,
                              const std::string& ext, const std::string& alsoTakenIn = {});
// GetUniqueFileName for a file that its owner alone may read and write (0600), whatever the
// file-creation mask: a scratch file the program makes for itself. Content written into it
// later keeps that.
std::string GetUniquePrivateFileName(const std::string& dir, const std::string& prefix,
                                     const std::string& ext, const std::string& alsoTakenIn = {});
// GetUniquePrivateFileName in GetRunTempDir.
std::string GetUniqueTempFileName(const std::string& prefix, const std::string& ext);
// Removes the characters a file name cannot hold (quotes, * / < > ? |; "\" unless a UNC or drive
// path; ":" unless a drive path).
std::string MakeValidFileName(const std::string& text);
// name.001.ext becomes name.ext; other names stay.
std::string RemoveNumberedSuffix(const std::string& fileName);

// --- Tests ---

// Opens the file with an access and sharing mode (0 read, 1 write, 2 read and write; plus 16
// exclusive, 32 deny write, 48 deny read, 64 deny none), closes it at once and answers whether the
// open succeeded. Raises "<file> does not exist [CheckFileAccess]" for a missing file.
bool CheckFileAccess(const std::string& fileName, int openMode);
// Whether a test file can be created in dir (a long test-file name with longName); never raises.
bool CanWriteToDir(const std::string& dir, bool longName);
// Whether the file can be written: an existing one opens for reading and writing, a missing one
// could be created in its existing folder. Never raises.
bool CanWriteFile(const std::string& fileName);
// The read-only attribute (the owner-write bit is clear).
bool IsFileReadOnly(const std::string& fileName);
// Sets or clears the read-only attribute; false when the attributes cannot be changed.
bool SetFileReadOnly(const std::string& fileName, bool readOnly);
// Begins with two backslashes (or, in platform form, two slashes).
bool IsUNCPath(const std::string& path);
// A UNC path, or a path on a network file system (NFS, SMB/CIFS and the like).
bool IsNetworkDrivePath(const std::string& path);
// Begins, in any case, with "HTTP://", "HTTPS://", "FTP://" or "MAILTO:".
bool IsURL(const std::string& text);
bool FileExists(const std::string& fileName);
bool DirectoryExists(const std::string& dir);
// A search finds the name, it is not a folder, and its date converts to a valid local date.
bool FileExistsByFind(const std::string& fileName);
// A file matches the path's name part (with wildcards) in the path's folder.
bool WildcardFileExists(const std::string& path);
// Whether name matches mask ("*" any run, "?" one character; "*" and "*.*" match every name),
// without regard to case.
bool MatchesMask(const std::string& name, const std::string& mask);

// --- Information ---

// Last-write time in local time, rounded down to the 2 seconds of a DOS date stamp; -1 when the
// name is not found or is a folder.
TDateTime GetFileDateTime(const std::string& fileName);
// Sets the last-write time (local time); false when it cannot be set.
bool SetFileDateTime(const std::string& fileName, TDateTime value);
// Size of the first entry a search for the name (or mask) finds; -1 when none.
int64_t GetFileSize64(const std::string& fileName);
// The "FileVersion" of the file's version resource (or of a file of that bare name beside the
// executable); with normalise, "," becomes "." and all but digits and "." go. Empty without one.
std::string GetFileVersionStr(const std::string& fileName, bool normalise);
// Every entry (folders too, but not "." and "..") matching one of the masks (separated by "|";
// each distinct mask once, in sorted order) in dir, in the order found; with withPath each
// prefixed by dir. The caller owns the list.
std::unique_ptr<TCorStringList> FindFiles(const std::string& dir, const std::string& masks,
                                          bool withPath);
// The part before the last "/", empty when none.
std::string ExtractURLDir(const std::string& url);
// The part after the last "/", the whole text when none.
std::string ExtractURLFileName(const std::string& url);

// --- Changing the file system ---

// Guarded copy with one report per failure (raised as ECopyFileException with raiseOnError,
// else shown as an error box). A copied read-only file arrives writable.
bool CopyFileBIN(const std::string& source, const std::string& dest, bool raiseOnError,
                 platform::CopyPermissions permissions = platform::CopyPermissions::FromSource);
// Deletes the files matching mask in dir (and below with recurse); returns the count, or -1 after
// an error box for a blank dir.
int DeleteFiles(const std::string& dir, const std::string& mask, bool recurse, bool clearReadOnly);
// Deletes the file, retrying after 100 ms up to retries more times; whether a delete succeeded.
bool DeleteFileWithRetry(const std::string& fileName, int retries);
// Logs that the entry at path is not used, being reason (platform::ForeignFileReason's words),
// and removes it unless it is a folder: a link itself goes, never what it points at.
void DropForeignEntry(const std::string& path, const std::string& reason);
// False when something other than a plain file of the running user with no other name stands at
// path: DropForeignEntry refuses it. True for such a file, and when nothing is there.
bool ClearForeignEntry(const std::string& path);
// True when the folder exists or could be created with its parents; never raises.
bool TryForceDirectories(const std::string& dir);

// --- Path pieces, split at the last delimiter ---

std::string ExtractFilePath(const std::string& fileName);  // with the delimiter
std::string ExtractFileDir(const std::string& fileName);   // without it
std::string ExtractFileName(const std::string& fileName);
// The extension with its dot, empty when the name has none.
std::string ExtractFileExt(const std::string& fileName);
std::string ChangeFileExt(const std::string& fileName, const std::string& ext);
