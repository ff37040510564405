#include "ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

extern char** environ;

namespace platform {

namespace {
// How often a timed wait looks at the child again.
constexpr int kPollSliceMs = 10;

// A child ended by SIGKILL (9) gives 137, as shells report it; a status that is neither an exit
// nor a signal gives -1.
int ExitCodeOf(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// One waitpid, retried when a signal interrupts it; true when the child was reaped (or is no
// longer ours to reap).
bool ReapChild(int pid, int flags, int& exitCode) {
    int status = 0;
    pid_t result;
    do result = ::waitpid(pid, &status, flags);
    while (result < 0 && errno == EINTR);
    // Zero comes back only with WNOHANG, while the child is still running.
    if (result == 0) return false;
    // A failed waitpid, such as for a child already reaped elsewhere, counts as ended with code
    // -1, so that the loop in WaitForProcess stops.
    exitCode = result < 0 ? -1 : ExitCodeOf(status);
    return true;
}

void Signal(int pid, int signal, bool wholeGroup) {
    // The guard matters because kill gives 0 and -1 special meanings: the caller's own group and
    // every process it may signal. A negated pid addresses the group of that number.
    if (pid > 0) ::kill(wholeGroup ? -pid : pid, signal);
}

void CloseEnd(int& fd) {
    if (fd >= 0) ::close(fd);
    // Forgetting the number keeps a second call from closing an unrelated descriptor that has
    // since reused it.
    fd = -1;
}

bool MakePipe(int& readEnd, int& writeEnd, int& error) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        error = errno;
        return false;
    }
    readEnd = ends[0];
    writeEnd = ends[1];
    return true;
}

// posix_spawn's attribute and file-action objects, released however the start ends.
class SpawnSetup {
  public:
    SpawnSetup() {
        ::posix_spawnattr_init(&attributes);
        ::posix_spawn_file_actions_init(&actions);
    }
    ~SpawnSetup() {
        ::posix_spawn_file_actions_destroy(&actions);
        ::posix_spawnattr_destroy(&attributes);
    }
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_t actions;
};
}  // namespace

int SpawnProcess(const std::vector<std::string>& argv, const SpawnOptions& options, int& error) {
    if (argv.empty() || argv[0].empty()) {
        error = ENOENT;
        return -1;
    }
    SpawnSetup setup;
    short flags = 0;
    if (options.ownProcessGroup) {
        // Group 0 means the child's own pid becomes the group's number, which is what Signal
        // relies on when it negates the pid.
        flags |= POSIX_SPAWN_SETPGROUP;
        ::posix_spawnattr_setpgroup(&setup.attributes, 0);
    }
    // The child starts with default signal handling and nothing blocked, whatever this process
    // (or its user interface) has set up.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    ::posix_spawnattr_setsigmask(&setup.attributes, &none);
    ::posix_spawnattr_setsigdefault(&setup.attributes, &all);
    flags |= POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    ::posix_spawnattr_setflags(&setup.attributes, flags);
    if (options.standardInput >= 0)
        ::posix_spawn_file_actions_adddup2(&setup.actions, options.standardInput, STDIN_FILENO);
    if (options.standardOutput >= 0)
        ::posix_spawn_file_actions_adddup2(&setup.actions, options.standardOutput, STDOUT_FILENO);
    // File actions run before the program is executed, so a relative argv[0] containing "/" is
    // looked up from this folder.
    if (!options.workingDir.empty())
        ::posix_spawn_file_actions_addchdir_np(&setup.actions, options.workingDir.c_str());

    std::vector<char*> args;
    // The pointers borrow argv's strings, which must stay alive and unchanged until the call
    // returns; the cast only satisfies the C signature.
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int result =
        ::posix_spawnp(&pid, args[0], &setup.actions, &setup.attributes, args.data(), environ);
    // posix_spawnp returns its error number directly instead of setting errno.
    if (result != 0) {
        error = result;
        return -1;
    }
    return pid;
}

int ExecProgram(const std::vector<std::string>& argv, int keptDescriptor) {
    if (argv.empty() || argv[0].empty()) return ENOENT;
    if (keptDescriptor >= 0) {
        const int flags = ::fcntl(keptDescriptor, F_GETFD);
        // Without clearing this flag the descriptor would close at the moment the new program
        // takes over.
        if (flags < 0 || ::fcntl(keptDescriptor, F_SETFD, flags & ~FD_CLOEXEC) != 0) return errno;
    }
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    // Reached only when execvp failed, since success never returns.
    return errno;
}

bool EndWithParent() {
    const pid_t parent = ::getppid();
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) return false;
    // A parent that ended before this process asked would have gone unnoticed: it has closed
    // its end of the output pipe, which a write end reports as an error.
    pollfd output{STDOUT_FILENO, 0, 0};
    return ::poll(&output, 1, 0) <= 0 || (output.revents & POLLERR) == 0;
}

bool WaitForProcess(int pid, int timeoutMs, int& exitCode) {
    if (timeoutMs < 0) return ReapChild(pid, 0, exitCode);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The child is looked at before the clock, so a timeout of 0 still gives one look. With 25 ms
    // the looks fall at about 0, 10, 20 and 25 ms: the last sleep is cut to the time left and one
    // more look follows it.
    while (!ReapChild(pid, WNOHANG, exitCode)) {
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::milliseconds(0)) return false;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
            left, std::chrono::milliseconds(kPollSliceMs)));
    }
    return true;
}

void ReapWhenEnded(int pid) {
    // The thread blocks in waitpid until the child ends and is detached, so nobody has to join it.
    // It takes pid by value because the caller's variable may be gone by then.
    std::thread([pid] {
        int exitCode = 0;
        ReapChild(pid, 0, exitCode);
    }).detach();
}

void TerminateProcess(int pid, bool wholeGroup) {
    // SIGTERM goes first, so that it is already pending when SIGCONT wakes a stopped process.
    Signal(pid, SIGTERM, wholeGroup);
    Signal(pid, SIGCONT, wholeGroup);
}

void KillProcess(int pid, bool wholeGroup) {
    Signal(pid, SIGKILL, wholeGroup);
}

void SuspendProcess(int pid) {
    Signal(pid, SIGSTOP, false);
}

bool IsExecutableFile(const std::string& path) {
    struct stat facts {};
    return ::stat(path.c_str(), &facts) == 0 && S_ISREG(facts.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

std::string ErrorText(int error) {
    return std::strerror(error);
}

bool TextPipe::Open(const std::string& text, int& error) {
    Close();
    // The write end lives only within this call. Once it is closed, the reader meets the end of
    // the data right after the text.
    int writeEnd = -1;
    if (!MakePipe(readEnd_, writeEnd, error)) return false;
    // Written whole before anyone reads, so the text must fit the pipe's buffer; the write then
    // never blocks and no reader that ends early can raise SIGPIPE here.
    const int capacity = ::fcntl(writeEnd, F_GETPIPE_SZ);
    if (capacity < 0 || text.size() > size_t(capacity)) {
        error = capacity < 0 ? errno : EMSGSIZE;
        CloseEnd(writeEnd);
        Close();
        return false;
    }
    size_t written = 0;
    while (written < text.size()) {
        const ssize_t count = ::write(writeEnd, text.data() + written, text.size() - written);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) {
            error = errno;
            CloseEnd(writeEnd);
            Close();
            return false;
        }
        written += size_t(count);
    }
    CloseEnd(writeEnd);
    return true;
}

void TextPipe::Close() {
    CloseEnd(readEnd_);
}

bool OutputPipe::Open(size_t bufferSize, int& error) {
    Close();
    if (!MakePipe(readEnd_, writeEnd_, error)) return false;
    // The second pipe exists only to wake a waiting reader. If it cannot be made, Close gives back
    // the first one too.
    if (!MakePipe(releaseRead_, releaseWrite_, error)) {
        Close();
        return false;
    }
    // The system keeps its own size when it refuses this one; the pipe works either way.
    ::fcntl(writeEnd_, F_SETPIPE_SZ, static_cast<int>(std::min<size_t>(bufferSize, 1 << 20)));
    return true;
}

void OutputPipe::CloseWriteEnd() {
    CloseEnd(writeEnd_);
}

long OutputPipe::Read(char* buffer, size_t size) {
    pollfd watched[2] = {{readEnd_, POLLIN, 0}, {releaseRead_, POLLIN, 0}};
    for (;;) {
        const int ready = ::poll(watched, 2, -1);
        if (ready < 0 && errno == EINTR) continue;
        // The release pipe is checked before the data, so a release wins even when output is
        // waiting. Its byte is never read, which keeps every later Read answering -1.
        if (ready < 0 || watched[1].revents != 0) return -1;
        // Poll also wakes when the last writer has closed; read then drains what is left and
        // finally returns 0.
        const ssize_t count = ::read(readEnd_, buffer, size);
        if (count < 0 && errno == EINTR) continue;
        return count;
    }
}

void OutputPipe::Release() {
    const char zero = 0;
    // The byte's value carries nothing; its arrival alone wakes the poll in Read.
    if (releaseWrite_ >= 0) (void)!::write(releaseWrite_, &zero, 1);
}

void OutputPipe::Close() {
    CloseEnd(readEnd_);
    CloseEnd(writeEnd_);
    CloseEnd(releaseRead_);
    CloseEnd(releaseWrite_);
}

}  // namespace platform
