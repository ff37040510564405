#include "uFileLib.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

#include "CorvDlg.h"
#include "Environment.h"
#include "FileSystem.h"
#include "Folders.h"
#include "Identity.h"
#include "RzCsIntf.h"
#include "ShareMode.h"
#include "SystemFacts.h"
#include "VersInfo.h"
#include "oDbStLst.h"
#include "uStrLib.h"

namespace {
// The path functions built on this split at the slash alone; to them a backslash is an ordinary
// character.
constexpr char kDelimiter = '/';

size_t LastDelimiter(const std::string& fileName) {
    return fileName.rfind(kDelimiter);
}

// The test file that stands for a file name of the given length class.
std::string TestFilePrefix(bool longName) {
    return longName ? "TestLongFileName" : "TEST";
}

// A name is taken when something of that name exists, or a file of that name waits in
// alsoTakenIn (documents are copied to the web document folder under their own names).
bool FileTakenAnywhere(const std::string& candidate, const std::string& alsoTakenIn) {
    // Asks about the name itself and not about a link's target, so a link that points nowhere also
    // counts as taken.
    if (platform::GetFileFacts(candidate, false).has_value()) return true;
    return !alsoTakenIn.empty() && platform::DirectoryExists(alsoTakenIn) &&
           platform::FileExists(AddBackslash(alsoTakenIn) + ExtractFileName(candidate));
}

// Walks both strings in step. On a mismatch it returns to the latest "*" and lets that swallow one
// more character. With "a.b.c" and "*.c", the first dot matches but "b" is not "c", so the star
// grows until the second dot and "c" fit. Only the latest star has to be remembered, because an
// earlier one need not take more once the part after it has matched.
bool MatchesFrom(const std::string& name, size_t n, const std::string& mask, size_t m) {
    // Iterative wildcard match with one back-tracking point per "*".
    size_t starMask = std::string::npos, starName = 0;
    while (n < name.size()) {
        if (m < mask.size() && mask[m] == '*') {
            // The star is first tried as matching nothing; starName marks where its text would
            // end.
            starMask = m++;
            starName = n;
        } else if (m < mask.size() &&
                   (mask[m] == '?' || std::tolower(static_cast<unsigned char>(mask[m])) ==
                                          std::tolower(static_cast<unsigned char>(name[n])))) {
            ++m;
            ++n;
        } else if (starMask != std::string::npos) {
            // Starts again just behind the star, which now covers one more character of the name.
            m = starMask + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    while (m < mask.size() && mask[m] == '*') ++m;
    // Whatever is left of the mask now is no star and would need a character that the name no
    // longer has.
    return m == mask.size();
}

// Reports a failure of CopyFileBIN: raised or shown, once.
bool ReportCopyFailure(const std::string& text, const std::string& source, const std::string& dest,
                       bool raiseOnError) {
    const std::string message = text + " [CopyFileBIN]";
    if (raiseOnError) throw ECopyFileException(message, source, dest);
    ShowErrorMsg(message);
    // Either throws or returns false, so CopyFileBIN can hand the result straight back.
    return false;
}
}  // namespace

// --- Folders and names ---

std::string GetExePath() {
    return ExtractFilePath(platform::ExecutablePath());
}
std::string GetExeFileName() {
    return ExtractFileName(platform::ExecutablePath());
}
std::string GetWindowsDir() {
    return AddBackslash(platform::WindowsFolder());
}
std::string GetSystemDir() {
    return AddBackslash(platform::SystemFolder());
}
// Ends with the delimiter, and callers append names to it directly.
std::string GetTempDir() {
    return AddBackslash(platform::TempFolder());
}

// A name without an inner slash goes below "Corvanta/": "Reports" and "/Reports" both give
// "Corvanta/Reports/", while "A/b" stays "A/b/". The folder is returned with its delimiter. It
// need not lie in the temp folder, since a failure there leads to a second try at the root.
std::string ForceTempSubDir(const std::string& name) {
    std::string subDir = name;
    if (!subDir.empty() && subDir[0] == kDelimiter) subDir.erase(0, 1);
    if (subDir.find(kDelimiter) == std::string::npos) subDir = "Corvanta/" + subDir;
    subDir = AddBackslash(subDir);
    std::string path = GetTempDir() + subDir;
    if (platform::CreateDirectories(path)) return path;
    // The error text is fetched before the message box, which could change the system's last
    // error.
    const std::string error =
        "EInOutError : Unable to create directory " + path + " (" + platform::LastErrorText() + ")";
    ShowErrorMsg(error + "\r" + platform::ExecutablePath() +
                 " failed to create temporary directory " + path + "\r" +
                 "One of the directories is inaccessible. Please contact system support");
    // The same subfolder directly under the root. If this fails as well, the caller gets an
    // exception and no path.
    path = "/" + subDir;
    if (!platform::CreateDirectories(path))
        throw EInOutError("Unable to create directory " + path + " [ForceTempSubDir]");
    return path;
}

namespace {
constexpr char kRunPrefix[] = "run-";
constexpr char kRunLock[] = "run.lck";
// Every user may add entries; only an entry's owner may rename or remove it.
constexpr uint32_t kSharedParentMode = 01777;
constexpr uint32_t kPrivateMode = 0700;
// Write permission for the group or for others; either bit is enough to trigger the check.
constexpr uint32_t kOthersWrite = 0022;
constexpr uint32_t kSticky = 01000;

// Why runs must not work in dir; empty when they may.
std::string UnsafeParentReason(const std::string& dir) {
    // Looks at the entry itself, so a symbolic link is recognised as one and not judged by the
    // folder it leads to.
    const auto facts = platform::GetFileFacts(dir, false);
    if (!facts) return "cannot be made";
    if (facts->isSymbolicLink) return "is a symbolic link";
    if (!facts->isDirectory) return "is not a folder";
    // Its owner could rename our folder away and put one of theirs in its place.
    if (facts->ownerId != platform::EffectiveUserId() &&
        facts->ownerId != platform::kAdministratorId)
        return "belongs to another user";
    // Write access for others is accepted when the sticky bit is set: 01777 and 0755 pass, 0777
    // does not.
    if ((facts->permissions & kOthersWrite) && !(facts->permissions & kSticky))
        return "lets other users rename what it holds";
    return "";
}

void LogRefusedParent(const std::string& dir, const std::string& reason) {
    CodeSiteLog().SendWarning("Temp folder '" + dir + "' " + reason + ": no run works in it");
}

// base + the folders one below the other, each made with mode when missing: the last one, with
// the delimiter, when every one is safe; empty (and logged) otherwise.
std::string SafeParent(const std::string& base, const std::vector<std::string>& folders,
                       uint32_t mode) {
    std::string dir = base;
    for (const std::string& folder : folders) {
        dir += folder;
        // Another run may make it at the same moment: what counts is what is there afterwards.
        platform::CreateDirectoryWithMode(dir, mode);
        const std::string reason = UnsafeParentReason(dir);
        if (!reason.empty()) {
            LogRefusedParent(dir, reason);
            return "";
        }
        dir += kDelimiter;
    }
    return dir;
}

// The user's runtime folder + "Corvanta/" + program + "/", private to the user; empty (and
// logged) when there is no runtime folder or it is unsafe. It is never made here: the session
// manager makes it for the user alone.
std::string RuntimeParent(const std::string& programName) {
    const std::string runtime = platform::RuntimeFolder();
    if (runtime.empty()) {
        CodeSiteLog().SendWarning("XDG_RUNTIME_DIR is not set: no run works under it");
        return "";
    }
    const std::string reason =
        platform::GetFileFacts(runtime, false) ? UnsafeParentReason(runtime) : "does not exist";
    if (!reason.empty()) {
        LogRefusedParent(runtime, reason);
        return "";
    }
    return SafeParent(AddBackslash(runtime), {"Corvanta", programName}, kPrivateMode);
}

// The start of the names of this process's run folders in parent.
std::string RunFolderPrefix(const std::string& parent, const std::string& namePrefix) {
    return parent + namePrefix + std::to_string(platform::CurrentProcessId()) + "-";
}

// Removes the user's run folders in parent named namePrefix... whose lock nobody holds: their
// runs have ended.
void RemoveEndedRuns(const std::string& parent, const std::string& namePrefix) {
    for (const std::string& name : platform::ListDirectory(parent)) {
        if (name.rfind(namePrefix, 0) != 0) continue;
        const std::string dir = parent + name;
        const auto facts = platform::GetFileFacts(dir, false);
        if (!facts || !facts->isDirectory || facts->ownerId != platform::EffectiveUserId())
            continue;
        // A folder whose lock has no name yet is still being made.
        const auto lock = platform::OpenShared(dir + kDelimiter + kRunLock, platform::kAccessWrite,
                                               platform::kDenyAll);
        if (lock && platform::RemoveTree(dir))
            CodeSiteLog().Send("Removed the temp folder of an ended run: " + dir);
    }
}

// The run folder of the process's scratch files. It goes with the process, after the reports
// still on their way have ended, so that they never find their attachments gone.
struct TProcessRunFolder {
    std::mutex mutex;
    std::unique_ptr<TRunTempDir> folder;  // guarded by mutex
    ~TProcessRunFolder() {
        if (folder) folder->Remove();
    }
};
TProcessRunFolder processRun;
}  // namespace

TRunTempDir::TRunTempDir(const std::string& programName) {
    const std::string temp = GetTempDir();
    const std::string ownFolder = "Corvanta-" + std::to_string(platform::EffectiveUserId());
    path_ = RunFolderPrefix(temp + "Corvanta/" + programName + "/", kRunPrefix) + "XXXXXX/";
    if (MakeIn(SafeParent(temp, {"Corvanta", programName}, kSharedParentMode), kRunPrefix)) return;
    // Then folders of the user's own: in the temporary folder, under the runtime folder, and
    // last a new one, which nobody else can have made.
    const bool madeElsewhere =
        MakeIn(SafeParent(temp, {ownFolder, programName}, kPrivateMode), kRunPrefix) ||
        MakeIn(RuntimeParent(programName), kRunPrefix) ||
        MakeIn(temp, ownFolder + "-" + programName + "-" + kRunPrefix);
    if (madeElsewhere) CodeSiteLog().Send("The run works in the temp folder '" + path_ + "'");
}

// Does not delete the folder. Unless Remove was called, it stays until a later run finds its lock
// free and clears it in RemoveEndedRuns.
TRunTempDir::~TRunTempDir() = default;

bool TRunTempDir::MakeIn(const std::string& parent, const std::string& namePrefix) {
    if (parent.empty()) return false;
    RemoveEndedRuns(parent, namePrefix);
    const std::string prefix = RunFolderPrefix(parent, namePrefix);
    path_ = prefix + "XXXXXX/";
    const auto made = platform::CreateUniqueDirectory(prefix);
    if (!made) {
        CodeSiteLog().SendWarning("Cannot create a run folder in '" + parent + "' (" +
                                  platform::LastErrorText() + ")");
        return false;
    }
    // The lock appears under its name already held, so that no newcomer takes this folder for
    // the leftover of an ended run.
    platform::LockFileTaking taking = platform::TakeLockFile(
        *made + kDelimiter + kRunLock, "", platform::kAccessWrite, platform::kDenyAll);
    if (taking.outcome != platform::LockFileOutcome::Taken) {
        CodeSiteLog().SendWarning("Cannot lock the run folder '" + *made + "'");
        platform::RemoveTree(*made);
        return false;
    }
    lock_ = std::move(taking.file);
    path_ = *made + kDelimiter;
    removeOnTermination_ =
        platform::TerminationCleanup([path = path_] { platform::RemoveTree(path); });
    return true;
}

void TRunTempDir::Remove() {
    if (!lock_) return;
    removeOnTermination_.Reset();
    platform::RemoveTree(path_);
    lock_.reset();
}

std::string GetRunTempDir() {
    std::lock_guard lock(processRun.mutex);
    if (!processRun.folder || !platform::DirectoryExists(processRun.folder->Path())) {
        processRun.folder.reset();
        processRun.folder = std::make_unique<TRunTempDir>(ChangeFileExt(GetExeFileName(), ""));
    }
    return processRun.folder->Path();
}

// Drops characters instead of replacing them. Backslashes survive in a path that starts with two
// of them or with a drive, colons only in one with a drive: "a/b:c" becomes "abc", while "C:\a?b"
// becomes "C:\ab". A slash is dropped in every case, so pass a name and not a path with slashes.
// The result can be empty.
std::string MakeValidFileName(const std::string& text) {
    const bool unc = text.size() >= 2 && text[0] == '\\' && text[1] == '\\';
    const char first = char(std::toupper(static_cast<unsigned char>(text.empty() ? ' ' : text[0])));
    const bool drive = text.size() >= 2 && first >= 'A' && first <= 'Z' && text[1] == ':';
    std::string result;
    for (char c : text) {
        if (std::string("\"'*/<>?|").find(c) != std::string::npos) continue;
        if (c == '\\' && !unc && !drive) continue;
        if (c == ':' && !drive) continue;
        result += c;
    }
    return result;
}

std::string RemoveNumberedSuffix(const std::string& fileName) {
    const std::string ext = ExtractFileExt(fileName);
    const std::string base = fileName.substr(0, fileName.size() - ext.size());
    // Removes a dot and exactly three digits before the extension: "letter.001.doc" becomes
    // "letter.doc", while "letter.01.doc" stays. In "letter.001" the digits are themselves the
    // extension, so that name stays as well.
    if (base.size() >= 4 && base[base.size() - 4] == '.' &&
        std::all_of(base.end() - 3, base.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return base.substr(0, base.size() - 4) + ext;
    return fileName;
}

namespace {
// GetUniqueFileName with the file made by create.
std::string MakeUniqueFile(const std::string& dir, const std::string& prefix,
                           const std::string& ext, const std::string& alsoTakenIn,
                           bool (*create)(const std::string&)) {
    std::string extension = ext.empty() ? "TMP" : ext;
    std::string name = TrimRightBlanks(MakeValidFileName(prefix));
    if (name.empty()) name = "TMP";
    if (dir.empty() || !platform::DirectoryExists(dir))
        throw EInOutError("Invalid directory name \"" + dir + "\" [GetUniqueFileName]");
    if (extension.find('.') == std::string::npos) extension = "." + extension;
    const std::string folder = AddBackslash(dir);
    // 000 to 999, then 000 once more before giving up.
    for (int n = 0;; ++n) {
        std::string candidate = folder + name + ZeroPad(n, 3) + extension;
        // Made only when new, so that a rival taking the same name moves on to the next one.
        if (!FileTakenAnywhere(candidate, alsoTakenIn)) {
            if (create(candidate)) return candidate;
            // Taken by a rival, which may have removed it again by now: only another error
            // means the folder cannot take the file.
            if (errno != EEXIST) {
                throw EInOutError("Cannot create file \"" + candidate + "\" (" +
                                  platform::LastErrorText() + ")");
            }
        }
        if (n > 999)
            throw Exception("Failed to create unique file in: " + folder + "\r" +
                            "To many unique files exist.");
    }
}
}  // namespace

std::string GetUniqueFileName(const std::string& dir, const std::string& prefix,
                              const std::string& ext, const std::string& alsoTakenIn) {
    return MakeUniqueFile(dir, prefix, ext, alsoTakenIn, platform::CreateNewFile);
}

std::string GetUniquePrivateFileName(const std::string& dir, const std::string& prefix,
                                     const std::string& ext, const std::string& alsoTakenIn) {
    return MakeUniqueFile(dir, prefix, ext, alsoTakenIn, platform::CreateNewPrivateFile);
}

std::string GetUniqueTempFileName(const std::string& prefix, const std::string& ext) {
    return GetUniquePrivateFileName(GetRunTempDir(), prefix, ext);
}

// --- Tests ---

bool CheckFileAccess(const std::string& fileName, int openMode) {
    if (!platform::FileExists(fileName))
        throw Exception(fileName + " does not exist [CheckFileAccess]");
    // The file opened here is closed again at the end of the statement, so the answer holds for
    // this moment only. A missing file raises above instead of giving false.
    return platform::OpenShared(fileName, platform::AccessOfOpenMode(openMode),
                                platform::DenyOfOpenMode(openMode)) != nullptr;
}

bool CanWriteToDir(const std::string& dir, bool longName) {
    try {
        if (!platform::DirectoryExists(dir)) return false;
        std::string test = GetUniqueFileName(dir, TestFilePrefix(longName), "TMP");
        // Noted before the probe file is deleted, since it is the result. A failure to create the
        // file arrives as an exception and becomes false.
        bool exists = platform::FileExists(test);
        platform::DeleteFile(test);
        return exists;
    } catch (const std::exception&) {
        return false;
    }
}

bool CanWriteFile(const std::string& fileName) {
    // Declared outside the try block so that the handler can still delete a probe file made before
    // the exception.
    std::string test;
    try {
        // An existing file is only opened and keeps its contents. For a new name the folder is
        // tested instead, with a probe file that has a long name when the wanted one has 12
        // characters or more.
        if (platform::FileExists(fileName)) return CheckFileAccess(fileName, 66);
        std::string dir = ExtractFilePath(fileName);
        // A bare file name without a folder gives false, not a test of the current folder.
        if (dir.empty() || !platform::DirectoryExists(dir)) return false;
        test =
            GetUniqueFileName(dir, TestFilePrefix(ExtractFileName(fileName).size() >= 12), "TMP");
        bool ok = platform::FileExists(test) && CheckFileAccess(test, 66);
        platform::DeleteFile(test);
        return ok;
    } catch (const std::exception&) {
        if (!test.empty()) platform::DeleteFile(test);
        return false;
    }
}

bool IsFileReadOnly(const std::string& fileName) {
    auto facts = platform::GetFileFacts(fileName);
    // A missing file counts as not read-only.
    return facts && facts->readOnly;
}

bool SetFileReadOnly(const std::string& fileName, bool readOnly) {
    return platform::SetReadOnly(fileName, readOnly);
}

bool IsUNCPath(const std::string& path) {
    return path.size() >= 2 && ((path[0] == '\\' && path[1] == '\\') ||
                                (path[0] == kDelimiter && path[1] == kDelimiter));
}

bool IsNetworkDrivePath(const std::string& path) {
    if (path.empty()) return false;
    if (IsUNCPath(path)) return true;
    try {
        // A file system that cannot be asked is treated as local.
        return platform::IsNetworkFileSystem(path);
    } catch (...) {
        return false;
    }
}

bool IsURL(const std::string& text) {
    for (const char* scheme : {"HTTP://", "HTTPS://", "FTP://", "MAILTO:"})
        if (StartsText(text, scheme)) return true;
    return false;
}

bool FileExists(const std::string& fileName) {
    return platform::FileExists(fileName);
}
bool DirectoryExists(const std::string& dir) {
    return platform::DirectoryExists(dir);
}

bool FileExistsByFind(const std::string& fileName) {
    auto facts = platform::GetFileFacts(fileName);
    // GetFileDateTime returns -1 when it has no date to give, so the file needs a readable time
    // stamp besides being there.
    return facts && !facts->isDirectory && GetFileDateTime(fileName) >= 0;
}

bool WildcardFileExists(const std::string& path) {
    return FindFiles(ExtractFilePath(path), ExtractFileName(path), false)->Count() > 0;
}

bool MatchesMask(const std::string& name, const std::string& mask) {
    // "*.*" stands for every name here. Without this line it would demand a dot and miss a name
    // such as "readme".
    if (mask == "*" || mask == "*.*") return true;
    return MatchesFrom(name, 0, mask, 0);
}

// --- Information ---

TDateTime GetFileDateTime(const std::string& fileName) {
    auto facts = platform::GetFileFacts(fileName);
    if (!facts || facts->isDirectory) return -1;
    // A DOS date stamp holds even seconds: round the local time down to them.
    platform::LocalDateTime local = platform::PosixTimeToLocal(facts->modified);
    // Odd seconds lose one: 12:00:07 becomes 12:00:06. Compare stamps from this function with each
    // other, not with the exact file time.
    return EncodeDateTime(local.year, local.month, local.day, local.hour, local.minute,
                          local.second - local.second % 2, 0);
}

bool SetFileDateTime(const std::string& fileName, TDateTime value) {
    try {
        return platform::SetFileModifiedTime(fileName, DateTimeToPosixTime(value));
    } catch (const std::exception&) {
        return false;
    }
}

int64_t GetFileSize64(const std::string& fileName) {
    const std::string name = ExtractFileName(fileName);
    // A name with a wildcard gives the size of the first match in directory order, not a sum. -1
    // means nothing was found, so an empty file's 0 stays distinct.
    if (name.find_first_of("*?") == std::string::npos) {
        auto facts = platform::GetFileFacts(fileName);
        return facts ? facts->size : -1;
    }
    auto found = FindFiles(ExtractFilePath(fileName), name, true);
    if (found->Count() == 0) return -1;
    // The match was listed with its path, which this query needs; it can still be gone by now,
    // hence the second test.
    auto facts = platform::GetFileFacts((*found)[0]);
    return facts ? facts->size : -1;
}

std::string GetFileVersionStr(const std::string& fileName, bool normalise) {
    std::string version;
    if (platform::FileExists(fileName))
        version = TVersionInfo(fileName).GetVersionString("FileVersion");
    else if (ExtractFilePath(fileName).empty() && platform::FileExists(GetExePath() + fileName))
        version = TVersionInfo(GetExePath() + fileName).GetVersionString("FileVersion");
    if (normalise) version = KeepChars(ReplaceChars(version, ",", '.'), ".0123456789");
    return version;
}

// Masks are separated by "|", as in "*.doc|*.txt". The result is grouped by mask, and a name that
// fits two masks appears twice. Names are not checked for being files, so a folder that matches is
// listed as well.
std::unique_ptr<TCorStringList> FindFiles(const std::string& dir, const std::string& masks,
                                          bool withPath) {
    auto found = std::make_unique<TCorStringList>("FindFiles");
    auto maskList = SplitStr(masks, "|", false, true, true);
    const std::string folder = dir.empty() ? std::string() : AddBackslash(dir);
    // Read once for all masks. An empty dir means the current folder, and its names come back
    // without any path.
    const std::vector<std::string> names = platform::ListDirectory(folder.empty() ? "." : folder);
    for (int m = 0; m < maskList->Count(); ++m) {
        for (const std::string& name : names)
            if (MatchesMask(name, (*maskList)[m])) found->Add(withPath ? folder + name : name);
    }
    return found;
}

std::string ExtractURLDir(const std::string& url) {
    size_t slash = url.rfind('/');
    // Leaves out the slash, unlike ExtractFilePath: "a/b/c.pdf" gives "a/b".
    return slash == std::string::npos ? std::string() : url.substr(0, slash);
}

std::string ExtractURLFileName(const std::string& url) {
    size_t slash = url.rfind('/');
    return slash == std::string::npos ? url : url.substr(slash + 1);
}

// --- Changing the file system ---

bool CopyFileBIN(const std::string& source, const std::string& dest, bool raiseOnError,
                 platform::CopyPermissions permissions) {
    if (source == dest) return true;
    if (ExtractFileName(dest).empty())
        return ReportCopyFailure("Destination filename \"" + dest + "'\" not specified", source,
                                 dest, raiseOnError);
    if (!platform::FileExists(source))
        return ReportCopyFailure("Source file \"" + source + "\" could not be found", source, dest,
                                 raiseOnError);
    // Overwritten in place rather than deleted first: the name may be one that GetUniqueFileName
    // reserved, and a rival run would take it in between. A symbolic link is replaced, never
    // written through.
    const auto existing = platform::GetFileFacts(dest, false);
    if (existing && !existing->isDirectory &&
        (existing->isSymbolicLink ? !platform::DeleteFile(dest) : existing->readOnly))
        return ReportCopyFailure(
            "Destination file \"" + dest + "\" already exists and cannot be overwritten", source,
            dest, raiseOnError);
    const std::string folder = ExtractFilePath(dest);
    if (!folder.empty() && !platform::DirectoryExists(folder))
        return ReportCopyFailure("Destination directory \"" + folder + "\" does not exist", source,
                                 dest, raiseOnError);
    if (!platform::CopyFileContents(source, dest, permissions)) {
        const std::string error = platform::LastErrorText();
        const bool longName = ChangeFileExt(ExtractFileName(source), "").size() > 8;
        std::string text = "Write fail copying \"" + source + "\" to \"" + dest + "\".\r";
        if (!CanWriteToDir(folder.empty() ? "." : folder, longName))
            text += std::string("Unable to write a test file with ") +
                    (longName ? "long" : "short") + " filename to directory \"" + dest + "\"\r";
        return ReportCopyFailure(text + "Windows Error: " + error, source, dest, raiseOnError);
    }
    if (IsFileReadOnly(dest)) platform::SetReadOnly(dest, false);
    return true;
}

int DeleteFiles(const std::string& dir, const std::string& mask, bool recurse, bool clearReadOnly) {
    const std::string trimmed = TrimRightBlanks(dir);
    // A blank folder name must not reach AddBackslash and the deletion below. The -1 tells this
    // refusal from 0, which means that nothing was deleted.
    if (trimmed.empty()) {
        MsgDlg(
            "DeleteFiles called with blank sPath, no files will be deleted [DeleteFiles]\r"
            "Please contact system support immediately",
            TMsgDlgType::mtError, mbOK);
        return -1;
    }
    const std::string folder = AddBackslash(trimmed);
    int deleted = 0;
    for (const std::string& name : platform::ListDirectory(folder)) {
        // The mask applies to folder names too: with "*.tmp" a recursive call enters only
        // subfolders whose own names match.
        if (!MatchesMask(name, mask)) continue;
        const std::string path = folder + name;
        // Asks about the entry itself, so a link to a folder is deleted as a link and its target
        // is not entered.
        auto facts = platform::GetFileFacts(path, false);
        if (!facts) continue;
        if (facts->isDirectory) {
            if (!recurse) continue;  // a folder is no file: nothing deleted
            deleted += DeleteFiles(path, mask, true, false);
            // The subfolder itself goes only when the mask covers everything. Folders are not part
            // of the returned count, which holds deleted files alone.
            if (mask == "*.*") platform::RemoveDirectory(path);
            continue;
        }
        if (clearReadOnly && facts->readOnly) platform::SetReadOnly(path, false);
        if (platform::DeleteFile(path)) ++deleted;
    }
    return deleted;
}

bool DeleteFileWithRetry(const std::string& fileName, int retries) {
    bool deleted = false;
    // Makes up to retries + 1 attempts, with a pause before each but the first: 2 retries mean
    // three attempts and at most 200 ms of waiting. The loop ends as soon as the name is gone. A
    // file that was missing from the start gives false, since nothing was deleted.
    for (int attempt = 0; attempt <= retries && platform::GetFileFacts(fileName, false);
         ++attempt) {
        if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        deleted = platform::DeleteFile(fileName);
    }
    return deleted;
}

void DropForeignEntry(const std::string& path, const std::string& reason) {
    std::string text = "Not used: " + path + " is " + reason;
    // Without facts it is gone meanwhile, or out of reach: nothing to remove.
    const auto facts = platform::GetFileFacts(path, false);
    if (facts && facts->isDirectory)
        text += "; left in place";
    else if (facts && !platform::DeleteFile(path))
        text += "; cannot be removed: " + platform::LastErrorText();
    else if (facts)
        text += "; removed";
    CodeSiteLog().SendWarning(text);
}

bool ClearForeignEntry(const std::string& path) {
    const std::string reason = platform::ForeignFileReason(path);
    if (reason.empty()) return true;
    DropForeignEntry(path, reason);
    return false;
}

bool TryForceDirectories(const std::string& dir) {
    try {
        return platform::DirectoryExists(dir) || platform::CreateDirectories(dir);
    } catch (...) {
        return false;
    }
}

// --- Path pieces ---

std::string ExtractFilePath(const std::string& fileName) {
    size_t slash = LastDelimiter(fileName);
    // Keeps the final slash, so path plus file name gives the original text again: "/a/b.txt"
    // splits into "/a/" and "b.txt".
    return slash == std::string::npos ? std::string() : fileName.substr(0, slash + 1);
}

std::string ExtractFileDir(const std::string& fileName) {
    size_t slash = LastDelimiter(fileName);
    if (slash == std::string::npos) return {};
    // A file directly under the root has the folder "/"; cutting at position 0 would leave an
    // empty string, which here means no folder.
    return slash == 0 ? "/" : fileName.substr(0, slash);
}

std::string ExtractFileName(const std::string& fileName) {
    size_t slash = LastDelimiter(fileName);
    return slash == std::string::npos ? fileName : fileName.substr(slash + 1);
}

std::string ExtractFileExt(const std::string& fileName) {
    size_t dot = fileName.rfind('.');
    size_t slash = LastDelimiter(fileName);
    // A dot before the last slash belongs to a folder: "/a.b/c" has no extension. The extension
    // includes its dot, so ".profile" is all extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    return fileName.substr(dot);
}

std::string ChangeFileExt(const std::string& fileName, const std::string& ext) {
    // The new extension must bring its own dot; an empty one just strips the old, so "a.txt"
    // becomes "a".
    return fileName.substr(0, fileName.size() - ExtractFileExt(fileName).size()) + ext;
}
