#include "ShareMode.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <random>

namespace platform {

namespace {

// One byte each, far past any data a file can hold. A holder keeps a shared lock on the bytes
// that describe its open; a newcomer tests for holders with exclusive-lock queries. The gate
// byte makes a newcomer's test and claim one step.
constexpr off_t kBase = std::numeric_limits<off_t>::max() - 16;
constexpr off_t kGate = kBase;
constexpr off_t kHasRead = kBase + 1;
constexpr off_t kHasWrite = kBase + 2;
constexpr off_t kDeniesRead = kBase + 3;
constexpr off_t kDeniesWrite = kBase + 4;

bool SetLock(int fd, short type, off_t offset, bool wait) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = offset;
    lock.l_len = 1;
    for (;;) {
        if (::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock) == 0) return true;
        if (errno != EINTR) return false;
    }
}

// Whether another open holds a shared lock on the byte.
bool Held(int fd, off_t offset) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = offset;
    lock.l_len = 1;
    if (::fcntl(fd, F_OFD_GETLK, &lock) != 0) return true;  // cannot tell: refuse
    return lock.l_type != F_UNLCK;
}

bool Conflicts(int fd, unsigned access, unsigned deny) {
    return ((access & kAccessRead) && Held(fd, kDeniesRead)) ||
           ((access & kAccessWrite) && Held(fd, kDeniesWrite)) ||
           ((deny & kDenyRead) && Held(fd, kHasRead)) ||
           ((deny & kDenyWrite) && Held(fd, kHasWrite));
}

bool Claim(int fd, unsigned access, unsigned deny) {
    const struct {
        bool wanted;
        off_t offset;
    } claims[] = {{(access & kAccessRead) != 0, kHasRead},
                  {(access & kAccessWrite) != 0, kHasWrite},
                  {(deny & kDenyRead) != 0, kDeniesRead},
                  {(deny & kDenyWrite) != 0, kDeniesWrite}};
    for (const auto& claim : claims)
        if (claim.wanted && !SetLock(fd, F_RDLCK, claim.offset, false)) return false;
    return true;
}

// Whether path names the file open on fd.
bool NamesFile(const std::string& path, int fd) {
    struct stat named {
    }, open{};
    errno = 0;
    return ::stat(path.c_str(), &named) == 0 && ::fstat(fd, &open) == 0 &&
           named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

bool WriteAll(int fd, const std::string& content) {
    size_t done = 0;
    while (done < content.size()) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

// A lock file made whole and claimed before it gets its name: unnamed where the file system has
// unnamed files, else under a hidden name of its own beside the lock (kept in hiddenName).
struct PreparedLock {
    int fd = -1;
    std::string hiddenName;

    ~PreparedLock() {
        if (!hiddenName.empty()) ::unlink(hiddenName.c_str());
        if (fd >= 0) ::close(fd);
    }
    // Gives the name path to the file; false (errno set) when the name is taken or cannot be made.
    bool Link(const std::string& path) const {
        if (!hiddenName.empty()) return ::link(hiddenName.c_str(), path.c_str()) == 0;
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0;
    }
};

bool Prepare(PreparedLock& lock, const std::string& path, const std::string& content,
             unsigned access, unsigned deny) {
    const std::filesystem::path name(path);
    const std::string folder = name.has_parent_path() ? name.parent_path().string() : ".";
    lock.fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    // Network file systems have no unnamed files; the hidden name is new on every computer.
    for (int attempt = 0; lock.fd < 0 && attempt < 16; ++attempt) {
        char suffix[24];
        std::snprintf(
            suffix, sizeof suffix, ".%016llx",
            static_cast<unsigned long long>(std::random_device{}()) << 32 ^ std::random_device{}());
        const std::string hidden = folder + "/." + name.filename().string() + suffix;
        lock.fd = ::open(hidden.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (lock.fd >= 0)
            lock.hiddenName = hidden;
        else if (errno != EEXIST)
            return false;
    }
    return lock.fd >= 0 && WriteAll(lock.fd, content) && Claim(lock.fd, access, deny);
}

}  // namespace

SharedFile::~SharedFile() {
    // The clean-up looks at the descriptor: it goes first.
    removeNameOnTermination_.Reset();
    ::close(fd_);
}

std::unique_ptr<SharedFile> OpenShared(const std::string& path, unsigned access, unsigned deny,
                                       ShareCreate create, int* error) {
    auto fail = [&](int code) {
        if (error) *error = code;
        return std::unique_ptr<SharedFile>();
    };
    const bool writing = (access & kAccessWrite) != 0;
    struct stat st {};
    const bool exists = ::stat(path.c_str(), &st) == 0;
    if (!exists && create == ShareCreate::OpenExisting) return fail(ENOENT);
    if (exists && S_ISDIR(st.st_mode)) return fail(EISDIR);
    // The read-only attribute refuses writers, also a privileged one.
    if (exists && writing && !(st.st_mode & S_IWUSR)) return fail(EACCES);

    // Locks need a descriptor open for the matching access; the claim decides what is allowed.
    int flags = O_CLOEXEC | (create != ShareCreate::OpenExisting ? O_CREAT : 0);
    flags |= writing ? O_RDWR : O_RDONLY;
    // Without O_NONBLOCK a pipe of that name would block the open until a writer came.
    int fd = ::open(path.c_str(), flags | O_NONBLOCK, 0666);
    if (fd < 0) return fail(errno);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // The gate is an exclusive lock, which only a writable descriptor can take: a reader opens a
    // second descriptor for it when it may. Without one the test and the claim stay two steps.
    const int gateFd = writing ? fd : ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    auto release = [&](int code) {
        if (gateFd >= 0 && gateFd != fd) ::close(gateFd);
        ::close(fd);
        return fail(code);
    };
    const bool gated = gateFd >= 0 && SetLock(gateFd, F_WRLCK, kGate, true);
    if (Conflicts(fd, access, deny) || !Claim(fd, access, deny)) {
        if (gated) SetLock(gateFd, F_UNLCK, kGate, false);
        return release(EBUSY);
    }
    if (gated) SetLock(gateFd, F_UNLCK, kGate, false);
    if (gateFd >= 0 && gateFd != fd) ::close(gateFd);
    if (create == ShareCreate::CreateAlways && ::ftruncate(fd, 0) != 0) {
        int code = errno;
        ::close(fd);
        return fail(code);
    }
    return std::unique_ptr<SharedFile>(new SharedFile(fd, path));
}

LockFileTaking TakeLockFile(const std::string& path, const std::string& content, unsigned access,
                            unsigned deny) {
    LockFileTaking taking;
    PreparedLock lock;
    if (!Prepare(lock, path, content, access, deny)) {
        taking.error = errno;
        return taking;
    }
    // An abandoned file is removed and the name tried again; a rival may take it first.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (lock.Link(path)) {
            taking.outcome = LockFileOutcome::Taken;
            taking.file.reset(new SharedFile(lock.fd, path));
            taking.file->removeNameOnTermination_ = TerminationCleanup([fd = lock.fd, path] {
                if (NamesFile(path, fd)) ::unlink(path.c_str());
            });
            lock.fd = -1;
            return taking;
        }
        if (errno != EEXIST) {
            taking.error = errno;
            return taking;
        }
        switch (RemoveAbandonedLockFile(path)) {
            case AbandonedLockFile::Removed:
                continue;
            case AbandonedLockFile::Held:
                taking.outcome = LockFileOutcome::Held;
                return taking;
            case AbandonedLockFile::NotRemoved:
                taking.outcome = LockFileOutcome::AbandonedNotRemoved;
                taking.error = errno;
                return taking;
        }
    }
    taking.outcome = LockFileOutcome::Held;
    return taking;
}

AbandonedLockFile RemoveAbandonedLockFile(const std::string& path) {
    int error = 0;
    // Held exclusively, the file cannot be taken or removed by anybody else meanwhile.
    const auto file =
        OpenShared(path, kAccessRead | kAccessWrite, kDenyAll, ShareCreate::OpenExisting, &error);
    if (!file) return error == ENOENT ? AbandonedLockFile::Removed : AbandonedLockFile::Held;
    // Under the name now is a file that a rival made after removing this one, or none.
    if (!NamesFile(path, file->Descriptor()))
        return errno == ENOENT ? AbandonedLockFile::Removed : AbandonedLockFile::Held;
    return ::unlink(path.c_str()) == 0 || errno == ENOENT ? AbandonedLockFile::Removed
                                                          : AbandonedLockFile::NotRemoved;
}

void ReleaseLockFile(std::unique_ptr<SharedFile> file) {
    if (file && NamesFile(file->Path(), file->Descriptor())) ::unlink(file->Path().c_str());
}

unsigned AccessOfOpenMode(int openMode) {
    switch (openMode & 3) {
        case 0:
            return kAccessRead;
        case 1:
            return kAccessWrite;
        default:
            return kAccessRead | kAccessWrite;
    }
}

unsigned DenyOfOpenMode(int openMode) {
    switch (openMode & 0xF0) {
        case 32:
            return kDenyWrite;
        case 48:
            return kDenyRead;
        case 64:
            return kDenyNone;
        default:
            return kDenyAll;  // 0 (compatibility) and 16 (exclusive)
    }
}

bool AllowEveryoneToClaim(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if ((st.st_mode & 0666) == 0666) return true;
    return st.st_uid == ::geteuid() && ::chmod(path.c_str(), 0666) == 0;
}

}  // namespace platform
