// File utilities: where the executable and the temporary folders are, unique file names, write
// tests and path pieces. Folder values end with the platform delimiter (`AddBackslash`).
#pragma once

#include <string>

#include "SysUtils.h"

// Folder of the running executable, delimiter added.
std::string GetExePath();
// File name of the running executable, without folder.
std::string GetExeFileName();
// The folder standing in for the Windows folder, delimiter added.
std::string GetWindowsDir();
// The user's temporary folder, delimiter added.
std::string GetTempDir();

// Creates a new empty file in dir named prefix + a three-digit counter (000..999) + ext and
// returns its path. Raises EInOutError for a missing folder and Exception when every name is
// taken.
std::string GetUniqueFileName(const std::string& dir, const std::string& prefix,
                              const std::string& ext);
// Removes the characters a file name cannot hold (quotes, * / < > ? |; "\" unless a UNC or drive
// path; ":" unless a drive path).
std::string MakeValidFileName(const std::string& text);

// Opens the file with an access and sharing mode (0 read, 1 write, 2 read and write; plus 16
// exclusive, 32 deny write, 48 deny read, 64 deny none), closes it at once and answers whether the
// open succeeded. Raises "<file> does not exist [CheckFileAccess]" for a missing file.
bool CheckFileAccess(const std::string& fileName, int openMode);
// Whether a test file can be created in dir (a long test-file name with longName); never raises.
bool CanWriteToDir(const std::string& dir, bool longName);
// Whether the file can be written: an existing one opens for reading and writing, a missing one
// could be created in its existing folder. Never raises.
bool CanWriteFile(const std::string& fileName);

bool FileExists(const std::string& fileName);
bool DirectoryExists(const std::string& dir);

// Path pieces, split at the last delimiter.
std::string ExtractFilePath(const std::string& fileName);  // with the delimiter
std::string ExtractFileDir(const std::string& fileName);   // without it
std::string ExtractFileName(const std::string& fileName);
// The extension with its dot, empty when the name has none.
std::string ExtractFileExt(const std::string& fileName);
std::string ChangeFileExt(const std::string& fileName, const std::string& ext);
