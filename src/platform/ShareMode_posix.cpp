#include "ShareMode.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <limits>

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

}  // namespace

SharedFile::~SharedFile() {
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

}  // namespace platform
