// Files opened with Windows' sharing rules. Every open states what it does (read, write) and what
// it denies others (read, write); an open fails exactly when an open of another holder denies
// what it wants to do, or when it would deny what another holder already does. This holds
// between processes and between two opens inside one process, and a holder keeps its claim for
// as long as its file stays open. Only programs that open files through this layer take part.
#pragma once

#include <memory>
#include <string>

#include "Termination.h"

namespace platform {

enum ShareAccess : unsigned { kAccessRead = 1, kAccessWrite = 2 };
enum ShareDeny : unsigned { kDenyNone = 0, kDenyRead = 1, kDenyWrite = 2, kDenyAll = 3 };

enum class ShareCreate {
    OpenExisting,  // the file must exist
    OpenAlways,    // created when missing, kept otherwise
    CreateAlways,  // created when missing, emptied otherwise
};

struct LockFileTaking;

// An open file with its sharing claim; closing it (destruction) gives the claim up.
class SharedFile {
  public:
    ~SharedFile();
    SharedFile(const SharedFile&) = delete;
    SharedFile& operator=(const SharedFile&) = delete;

    int Descriptor() const { return fd_; }
    const std::string& Path() const { return path_; }

  private:
    friend std::unique_ptr<SharedFile> OpenShared(const std::string&, unsigned, unsigned,
                                                  ShareCreate, int*);
    friend LockFileTaking TakeLockFile(const std::string&, const std::string&, unsigned, unsigned);
    SharedFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    int fd_;
    std::string path_;
    // A lock file's name goes with a program that a termination signal ends.
    TerminationCleanup removeNameOnTermination_;
};

// Opens path with the access wanted (kAccessRead and/or kAccessWrite) and the sharing denied to
// others. Nothing when the open fails; error then receives the errno value (EBUSY for a sharing
// violation, EACCES for the read-only attribute or missing rights, ENOENT for a missing file).
std::unique_ptr<SharedFile> OpenShared(const std::string& path, unsigned access, unsigned deny,
                                       ShareCreate create = ShareCreate::OpenExisting,
                                       int* error = nullptr);

// Lets every user open the file for reading and writing, so that all may claim it; false when
// this user may not change its permissions (it is another user's file).
bool AllowEveryoneToClaim(const std::string& path);

// Lock files: a file that stands for a lock between processes while its holder keeps it open
// with its sharing claim. A holder that ends, however it ends, gives the claim up; its file is
// then abandoned, and the next taker removes it. A holder that a termination signal ends
// (Termination.h) removes it itself.

enum class LockFileOutcome {
    Taken,                // the file is ours
    Held,                 // another holder has it open (or it cannot be opened exclusively)
    AbandonedNotRemoved,  // an abandoned file could not be removed
    NotCreated,           // no file could be made under the name
};
struct LockFileTaking {
    LockFileOutcome outcome = LockFileOutcome::NotCreated;
    std::unique_ptr<SharedFile> file;  // when Taken
    int error = 0;                     // the errno value of a failure
};
// Takes the lock file path holding content, open with the sharing claim: made when missing, and
// in place of an abandoned one. The file appears under its name with the whole content and the
// claim already taken, so that nobody reads it half-written or finds it free to take; of runs
// racing for the name exactly one takes it.
LockFileTaking TakeLockFile(const std::string& path, const std::string& content, unsigned access,
                            unsigned deny);
// What became of an abandoned lock file when asked to remove it.
enum class AbandonedLockFile { Removed, Held, NotRemoved };
// Removes path when nobody holds it open (also answers Removed when it is gone already); a held
// one, or one that cannot be opened exclusively, stays.
AbandonedLockFile RemoveAbandonedLockFile(const std::string& path);
// Gives up a lock file taken by TakeLockFile: removes it while still holding it, and only while
// its name still names it, then closes it.
void ReleaseLockFile(std::unique_ptr<SharedFile> file);

// The sharing the Windows open-mode numbers ask for: 0 read, 1 write, 2 read and write, plus 0 or
// 16 exclusive, 32 deny write, 48 deny read, 64 deny none.
unsigned AccessOfOpenMode(int openMode);
unsigned DenyOfOpenMode(int openMode);

}  // namespace platform
