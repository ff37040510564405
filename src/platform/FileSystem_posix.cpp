#include "FileSystem.h"

#include <acl/libacl.h>
#include <fcntl.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>
#include <limits.h>
#include <sys/statfs.h>
#include <sys/time.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

namespace platform {

namespace {
// A file the program makes for itself: its owner alone reads and writes it.
constexpr mode_t kPrivateFilePermissions = S_IRUSR | S_IWUSR;
}  // namespace

bool FileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool CreateDirectories(const std::string& path) {
    if (path.empty()) return false;
    if (DirectoryExists(path)) return true;
    size_t pos = 0;
    // The search starts after the first character, so a leading "/" is never created. For "/a/b/c"
    // the loop makes "/a" and "/a/b", and the call after it makes the last folder. Existing parts
    // are passed over, also when another process makes them meanwhile.
    while ((pos = path.find('/', pos + 1)) != std::string::npos) {
        std::string part = path.substr(0, pos);
        if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return false;
    }
    if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) return false;
    // EEXIST is also given for a plain file of that name, so only this check tells that a folder
    // is there.
    return DirectoryExists(path);
}

bool CreateNewFile(const std::string& path) {
    // O_EXCL makes the check for the name and the creation one step, so two callers cannot both
    // succeed.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    return ::close(fd) == 0;
}

bool CreateNewPrivateFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    kPrivateFilePermissions);
    if (fd < 0) return false;
    // The file-creation mask may have taken the owner's own bits.
    bool ok = ::fchmod(fd, kPrivateFilePermissions) == 0;
    const int code = errno;
    ok = ::close(fd) == 0 && ok;
    if (!ok) {
        ::unlink(path.c_str());
        errno = code;
    }
    return ok;
}

bool DeleteFile(const std::string& path) {
    // The read-only attribute protects a file from deletion, also from a privileged user.
    struct stat st {};
    // lstat looks at the entry itself, so a symbolic link can be deleted whatever its target's
    // permissions are.
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR)) {
        errno = EACCES;
        return false;
    }
    return ::unlink(path.c_str()) == 0;
}

bool RemoveDirectory(const std::string& path) {
    return ::rmdir(path.c_str()) == 0;
}

bool CreateDirectoryWithMode(const std::string& path, uint32_t permissions) {
    if (::mkdir(path.c_str(), mode_t(permissions)) != 0) return false;
    // mkdir applies the file-creation mask and may drop the sticky bit.
    return ::chmod(path.c_str(), mode_t(permissions)) == 0;
}

std::optional<std::string> CreateUniqueDirectory(const std::string& prefix) {
    std::string pattern = prefix + "XXXXXX";
    // mkdtemp overwrites the six X characters in place, which is why pattern holds the finished
    // name afterwards.
    if (!::mkdtemp(pattern.data())) return std::nullopt;
    if (::chmod(pattern.c_str(), S_IRWXU) != 0) {
        ::rmdir(pattern.c_str());
        return std::nullopt;
    }
    return pattern;
}

namespace {
// Removes everything in the folder open as dirFd (which it closes), reached through descriptors
// so that no link is followed.
bool EmptyDirectoryAt(int dirFd) {
    // On success the stream owns the descriptor and closedir closes it; only a failure leaves it
    // to be closed by hand.
    DIR* dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return false;
    }
    bool emptied = true;
    while (dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        if (::unlinkat(::dirfd(dir), name, 0) == 0) continue;
        // Linux answers EISDIR for a folder, which is handled below. After another error the loop
        // goes on, so that as much as possible is removed.
        if (errno != EISDIR) {
            emptied = false;
            continue;
        }
        const int sub =
            ::openat(::dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // The earlier result stands last in the chain: this folder is still removed after a
        // previous failure, yet that failure is not forgotten.
        emptied = sub >= 0 && EmptyDirectoryAt(sub) &&
                  ::unlinkat(::dirfd(dir), name, AT_REMOVEDIR) == 0 && emptied;
    }
    ::closedir(dir);
    return emptied;
}
}  // namespace

bool RemoveTree(const std::string& path) {
    // A trailing delimiter would make the system follow a link at path.
    std::string entry = path;
    while (entry.size() > 1 && entry.back() == '/') entry.pop_back();
    // A missing entry counts as success, because nothing of it is left.
    if (::unlink(entry.c_str()) == 0 || errno == ENOENT) return true;
    if (errno != EISDIR) return false;
    const int dirFd = ::open(entry.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    return dirFd >= 0 && EmptyDirectoryAt(dirFd) && ::rmdir(entry.c_str()) == 0;
}

std::string LastErrorText() {
    return std::strerror(errno);
}

std::optional<FileFacts> GetFileFacts(const std::string& path, bool followLinks) {
    struct stat st {};
    if ((followLinks ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0)
        return std::nullopt;
    FileFacts facts;
    facts.isDirectory = S_ISDIR(st.st_mode);
    facts.isSymbolicLink = S_ISLNK(st.st_mode);
    facts.size = st.st_size;
    facts.modified = PosixTime{st.st_mtim.tv_sec, int32_t(st.st_mtim.tv_nsec)};
    facts.readOnly = !(st.st_mode & S_IWUSR);
    facts.ownerId = uint32_t(st.st_uid);
    facts.permissions = uint32_t(st.st_mode & 07777);
    facts.device = st.st_dev;
    facts.inode = st.st_ino;
    return facts;
}

bool SetFileModifiedTime(const std::string& path, PosixTime time) {
    timespec times[2];
    times[0].tv_sec = 0;
    // Leaves the access time as it is.
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = time.seconds;
    times[1].tv_nsec = time.nanoseconds;
    return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

bool SetReadOnly(const std::string& path, bool readOnly) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    mode_t mode = st.st_mode & 07777;
    if (readOnly) {
        // Clears all three write bits: 0644 becomes 0444.
        mode &= ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH);
    } else {
        // Writable again for whoever may read it, within the process's file-creation mask.
        mode_t mask = ::umask(0);
        ::umask(mask);
        // Shifting a read bit right by one gives the write bit of the same class. With mode 0444
        // and mask 022, group and others would gain 022 but the mask removes it, leaving 0644;
        // with mask 002 the result is 0664.
        mode |= S_IWUSR | (mode_t((mode & (S_IRGRP | S_IROTH)) >> 1) & ~mask);
    }
    return ::chmod(path.c_str(), mode) == 0;
}

bool AddExecutePermission(const std::string& path, uint32_t permissions) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // Execute where the file may be read: owner, group, others each by their read bit.
    const mode_t readers = (st.st_mode & (S_IRUSR | S_IRGRP | S_IROTH)) >> 2;
    // With mode 0640, permissions 0755 and mask 022, the readers give 0110, which passes both
    // filters, and the file becomes 0750. Others gain nothing as they cannot read it.
    const mode_t execute = mode_t(permissions) & readers & (S_IXUSR | S_IXGRP | S_IXOTH) & ~mask;
    return ::chmod(path.c_str(), (st.st_mode & 07777) | execute) == 0;
}

std::vector<std::string> ListDirectory(const std::string& path) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(path.c_str());
    if (!dir) return names;
    while (dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        names.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    return names;
}

namespace {
bool WriteAll(int fd, const char* data, size_t size) {
    for (size_t done = 0; done < size;) {
        ssize_t written = ::write(fd, data + done, size - done);
        if (written < 0 && errno == EINTR) continue;
        // Zero bytes written counts as failure, since retrying could loop forever.
        if (written <= 0) return false;
        done += size_t(written);
    }
    return true;
}

std::string DirectoryOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The read and write bits of an ACL entry, as the mode bits of one class.
uint32_t ReadWriteBits(acl_entry_t entry) {
    acl_permset_t permissions = nullptr;
    if (acl_get_permset(entry, &permissions) != 0) return 0;
    return (acl_get_perm(permissions, ACL_READ) == 1 ? 4u : 0u) |
           (acl_get_perm(permissions, ACL_WRITE) == 1 ? 2u : 0u);
}

// The permission bits the folder's default ACL gives a file created for all to read and write:
// its owner's, mask's (group's, without a mask) and others' entries, without execute. Nothing
// when the folder has no default ACL or its file system no ACLs.
std::optional<uint32_t> DefaultAclPermissions(const std::string& folder) {
    const std::unique_ptr<std::remove_pointer_t<acl_t>, int (*)(void*)> acl(
        acl_get_file(folder.c_str(), ACL_TYPE_DEFAULT), &acl_free);
    if (!acl) return std::nullopt;
    std::optional<uint32_t> owner, group, mask, other;
    acl_entry_t entry = nullptr;
    for (int which = ACL_FIRST_ENTRY; acl_get_entry(acl.get(), which, &entry) == 1;
         which = ACL_NEXT_ENTRY) {
        acl_tag_t tag = ACL_UNDEFINED_TAG;
        if (acl_get_tag_type(entry, &tag) != 0) continue;
        if (tag == ACL_USER_OBJ) owner = ReadWriteBits(entry);
        if (tag == ACL_GROUP_OBJ) group = ReadWriteBits(entry);
        if (tag == ACL_MASK) mask = ReadWriteBits(entry);
        if (tag == ACL_OTHER) other = ReadWriteBits(entry);
    }
    if (!owner || !group || !other) return std::nullopt;
    return *owner << 6 | mask.value_or(*group) << 3 | *other;
}

// A file shared through a folder without a default ACL: whoever may open files there reads it.
constexpr uint32_t kSharedFilePermissions = 0644;

// Copies in to out up to its end: the bytes copied, -1 after a read or write error (errno set),
// or more than maxBytes once more than that arrived (the rest is not read).
int64_t CopyAll(int in, int out, int64_t maxBytes = INT64_MAX) {
    std::vector<char> buffer(size_t(1) << 20);
    int64_t copied = 0;
    for (;;) {
        ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) return copied;
        copied += n;
        if (copied > maxBytes) return copied;
        if (!WriteAll(out, buffer.data(), size_t(n))) return -1;
    }
}
}  // namespace

bool CopyFileContents(const std::string& source, const std::string& dest,
                      CopyPermissions permissions) {
    int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    struct stat st {};
    // Under a default ACL a shared file is created for all and the ACL decides (the file-creation
    // mask plays no part then); other bits are set once it is open, past the mask.
    const bool shared = permissions == CopyPermissions::ForFolderReaders;
    const bool aclDecides = shared && DefaultAclPermissions(DirectoryOf(dest));
    int out = ::fstat(in, &st) == 0
                  ? ::open(dest.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                           aclDecides ? 0666 : 0600)
                  : -1;
    const mode_t mode = shared                                      ? kSharedFilePermissions
                        : permissions == CopyPermissions::OwnerOnly ? kPrivateFilePermissions
                                                                    : st.st_mode & 07777;
    // Stamped like its source, as a copy on Windows is.
    const timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
    bool ok = out >= 0 && CopyAll(in, out) >= 0 && (aclDecides || ::fchmod(out, mode) == 0) &&
              ::futimens(out, times) == 0;
    int code = errno;
    if (out >= 0 && ::close(out) != 0 && ok) {
        ok = false;
        code = errno;
    }
    ::close(in);
    if (!ok) {
        if (out >= 0) ::unlink(dest.c_str());
        errno = code;
    }
    return ok;
}

BoundedCopy CopyFileBounded(const std::string& source, const std::string& dest, int64_t maxBytes) {
    struct stat entry {};
    if (::lstat(source.c_str(), &entry) != 0)
        return errno == ENOENT ? BoundedCopy::Missing : BoundedCopy::Failed;
    // Opening a device can act on it; only a plain file is opened. The entry may change in
    // between: a link is then not followed, and a pipe does not hold the open.
    if (!S_ISREG(entry.st_mode)) return BoundedCopy::NotAFile;
    const int in = ::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (in < 0) {
        if (errno == ENOENT) return BoundedCopy::Missing;
        return errno == ELOOP ? BoundedCopy::NotAFile : BoundedCopy::Failed;
    }
    struct stat before {};
    BoundedCopy outcome = BoundedCopy::Failed;
    int code = 0;
    int out = -1;
    if (::fstat(in, &before) != 0) {
        code = errno;
    } else if (!S_ISREG(before.st_mode)) {
        outcome = BoundedCopy::NotAFile;
    } else if (before.st_size > maxBytes) {
        outcome = BoundedCopy::TooLarge;
    } else if ((out = ::open(dest.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                             0600)) < 0) {
        code = errno;
    } else {
        // A file that grows while it is read is stopped at the bound.
        const int64_t copied = CopyAll(in, out, maxBytes);
        if (copied < 0)
            code = errno;
        else
            outcome = copied > maxBytes ? BoundedCopy::TooLarge : BoundedCopy::Copied;
        struct stat after {};
        const timespec times[2] = {{0, UTIME_OMIT}, before.st_mtim};
        if (outcome == BoundedCopy::Copied &&
            (::fstat(in, &after) != 0 || copied != before.st_size ||
             after.st_size != before.st_size || after.st_mtim.tv_sec != before.st_mtim.tv_sec ||
             after.st_mtim.tv_nsec != before.st_mtim.tv_nsec))
            outcome = BoundedCopy::Changed;
        if (outcome == BoundedCopy::Copied &&
            (::fchmod(out, before.st_mode & 0777) != 0 || ::futimens(out, times) != 0)) {
            outcome = BoundedCopy::Failed;
            code = errno;
        }
        if (::close(out) != 0 && outcome == BoundedCopy::Copied) {
            outcome = BoundedCopy::Failed;
            code = errno;
        }
        if (outcome != BoundedCopy::Copied) ::unlink(dest.c_str());
    }
    ::close(in);
    errno = code;
    return outcome;
}

namespace {
// What the entry is instead of a plain file (or, asked for one, a folder) of the running user
// with no other name; empty when it is one.
std::string ForeignEntryReason(const struct stat& entry, bool folder) {
    if (S_ISLNK(entry.st_mode)) return "a symbolic link";
    if (S_ISFIFO(entry.st_mode)) return "a pipe";
    if (S_ISSOCK(entry.st_mode)) return "a socket";
    if (!S_ISDIR(entry.st_mode) && !S_ISREG(entry.st_mode)) return "a device";
    if (S_ISDIR(entry.st_mode) != folder) return folder ? "a file" : "a folder";
    const char* kind = folder ? "a folder" : "a file";
    if (entry.st_uid != ::geteuid())
        return std::string(kind) + " of user " + std::to_string(entry.st_uid);
    // A second name may be a hard link to a file the user is not meant to reach through here. An
    // open file with no name left was replaced or removed since it was opened: it is still the
    // one that was there.
    if (!folder && entry.st_nlink > 1)
        return "a file with " + std::to_string(entry.st_nlink) + " names (hard links)";
    return "";
}

std::string ForeignEntryReason(const std::string& path, bool folder) {
    struct stat entry {};
    if (::lstat(path.c_str(), &entry) != 0)
        return errno == ENOENT ? "" : std::string("unreachable: ") + std::strerror(errno);
    return ForeignEntryReason(entry, folder);
}
}  // namespace

std::string ForeignFileReason(const std::string& path) {
    return ForeignEntryReason(path, false);
}

std::string ForeignFolderReason(const std::string& path) {
    // A trailing delimiter would make the system follow a link at path.
    std::string entry = path;
    while (entry.size() > 1 && entry.back() == '/') entry.pop_back();
    return ForeignEntryReason(entry, true);
}

std::FILE* OpenOwnFile(const std::string& path, OwnFileMode mode, std::string* refusal) {
    const auto refuse = [&](std::string reason) -> std::FILE* {
        if (refusal) *refusal = std::move(reason);
        errno = EPERM;
        return nullptr;
    };
    // Opening a device can act on it, and a pipe can keep the open waiting: only a plain file,
    // or nothing, is opened. O_NOFOLLOW and the check of the open file cover a change between.
    if (mode != OwnFileMode::Create) {
        struct stat entry {};
        if (::lstat(path.c_str(), &entry) == 0) {
            if (std::string reason = ForeignEntryReason(entry, false); !reason.empty())
                return refuse(std::move(reason));
        } else if (errno != ENOENT || mode == OwnFileMode::Read) {
            return nullptr;
        }
    }
    const int access = mode == OwnFileMode::Read     ? O_RDONLY
                       : mode == OwnFileMode::Update ? O_RDWR | O_CREAT
                                                     : O_WRONLY | O_CREAT | O_EXCL;
    const int fd = ::open(path.c_str(), access | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) return errno == ELOOP ? refuse("a symbolic link") : nullptr;
    struct stat opened {};
    std::string reason;
    if (::fstat(fd, &opened) != 0 || !(reason = ForeignEntryReason(opened, false)).empty() ||
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        const int code = errno;
        ::close(fd);
        if (!reason.empty()) return refuse(std::move(reason));
        errno = code;
        return nullptr;
    }
    std::FILE* file = ::fdopen(fd, mode == OwnFileMode::Read     ? "rb"
                                   : mode == OwnFileMode::Update ? "r+b"
                                                                 : "wb");
    if (!file) {
        const int code = errno;
        ::close(fd);
        errno = code;
    }
    return file;
}

int64_t OpenFileSize(std::FILE* file) {
    struct stat st {};
    return ::fstat(::fileno(file), &st) == 0 ? int64_t(st.st_size) : -1;
}

bool TouchOpenFile(std::FILE* file) {
    return ::futimens(::fileno(file), nullptr) == 0;
}

bool TruncateOpenFile(std::FILE* file, int64_t size) {
    return std::fflush(file) == 0 && ::ftruncate(::fileno(file), off_t(size)) == 0;
}

uint32_t FolderReadersPermissions(const std::string& folder) {
    return DefaultAclPermissions(folder).value_or(kSharedFilePermissions);
}

bool ReadableByFolderReaders(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    const uint32_t readers = FolderReadersPermissions(DirectoryOf(path)) & 0444;
    return (st.st_mode & readers) == readers;
}

std::string WhyUnreadable(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::strerror(errno);
    ::close(fd);
    return "";
}

namespace {
// A symbolic link is replaced where it points, so that the link stays.
std::string ResolveLink(const std::string& file) {
    struct stat st {};
    if (::lstat(file.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        char resolved[PATH_MAX];
        if (::realpath(file.c_str(), resolved)) return resolved;
    }
    return file;
}
}  // namespace

bool ReplaceFileContent(const std::string& path, const std::string& content) {
    const std::string target = ResolveLink(path);
    struct stat old {};
    const bool existed = ::stat(target.c_str(), &old) == 0;
    std::string temp = DirectoryOf(target) + "/.ini-XXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0) return false;
    bool ok = WriteAll(fd, content.data(), content.size());
    if (ok) {
        if (existed) {
            ::fchmod(fd, old.st_mode & 07777);
            if (::fchown(fd, old.st_uid, old.st_gid) != 0) { /* another owner needs privileges */
            }
        } else {
            mode_t mask = ::umask(0);
            ::umask(mask);
            ::fchmod(fd, 0666 & ~mask);
        }
    }
    ok = ok && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    // A read-only file stays unchanged, also for a privileged user.
    if (ok && existed && ((old.st_mode & S_IWUSR) == 0 || ::access(target.c_str(), W_OK) != 0))
        ok = false;
    if (ok) ok = ReplaceDurably(temp, target, {.data = true});
    if (!ok) {
        const int code = errno;
        ::unlink(temp.c_str());
        errno = code;
    }
    return ok;
}

namespace {
bool SyncPath(const std::string& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    int result;
    do result = ::fsync(fd);
    while (result != 0 && errno == EINTR);
    const int code = errno;
    ::close(fd);
    errno = code;
    // A file system that cannot sync (some network ones) keeps nothing to make durable.
    return result == 0 || errno == EINVAL || errno == ENOTSUP;
}
}  // namespace

bool SyncFile(const std::string& path) {
    return SyncPath(path, O_NOFOLLOW);
}

bool SyncFolder(const std::string& folder) {
    return SyncPath(folder.empty() ? "." : folder, O_DIRECTORY);
}

bool ReplaceDurably(const std::string& written, const std::string& target, DeferredSyncs deferred) {
    if (!deferred.data && !SyncFile(written)) return false;
    if (::rename(written.c_str(), target.c_str()) != 0) return false;
    return deferred.folder || SyncFolder(DirectoryOf(target));
}

bool RemoveDurably(const std::string& path) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return false;
    return SyncFolder(DirectoryOf(path));
}

bool IsNetworkFileSystem(const std::string& path) {
    // Magic numbers of the network file systems (linux/magic.h and the CIFS/SMB2 clients).
    static constexpr unsigned long kNetworkTypes[] = {
        0x6969,      // NFS
        0x517B,      // SMB
        0xFF534D42,  // CIFS
        0xFE534D42,  // SMB2
        0x564C,      // NCP
        0x73757245,  // CODA
        0x5346414F,  // AFS
        0x01021997,  // 9P
    };
    std::string probe = path.empty() ? "." : path;
    struct statfs fs {};
    // Climbs to the nearest parent that can be queried: "/mnt/x/new" is tried first, then
    // "/mnt/x", "/mnt" and "/". A relative path ends with false when no "/" is left to cut at.
    while (::statfs(probe.c_str(), &fs) != 0) {
        size_t slash = probe.find_last_of('/');
        if (slash == std::string::npos || probe == "/") return false;
        probe = slash == 0 ? "/" : probe.substr(0, slash);
    }
    // Only the low 32 bits are compared, because f_type is signed on some platforms and values
    // such as 0xFF534D42 may arrive sign-extended.
    for (unsigned long type : kNetworkTypes)
        if ((static_cast<unsigned long>(fs.f_type) & 0xFFFFFFFFul) == type) return true;
    return false;
}

}  // namespace platform
