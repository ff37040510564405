#include "fisCmdProcess.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "RzCsIntf.h"

namespace {
// How long a forced stop gives the process to end by itself before it is killed.
constexpr int kTerminateGraceMs = 500;
// How long a stop lets the reader pass on what is left in the pipe before releasing it.
constexpr int kReaderFinishMs = 500;
// How often the waiter looks at its stop request while the process runs.
constexpr int kWaiterStepMs = 20;

// Events run on our threads, where nothing may escape.
template <class Call>
void CallEvent(const char* name, Call&& call) {
    try {
        call();
    } catch (const std::exception& e) {
        CodeSiteLog().SendException(std::string("TfisCmdProcess.") + name, e);
    } catch (...) {
        CodeSiteLog().SendError(std::string("TfisCmdProcess.") + name + ": unknown exception");
    }
}

// Asks the process and its group to end, and kills what has not ended in time.
void EndProcessGroup(int pid) {
    int exitCode = 0;
    platform::TerminateProcess(pid, true);
    const bool ended = platform::WaitForProcess(pid, kTerminateGraceMs, exitCode);
    // The group's other members may ignore the request and would keep the pipe open.
    platform::KillProcess(pid, true);
    if (!ended) platform::WaitForProcess(pid, -1, exitCode);
}
}  // namespace

// Reads the pipe until the output ends or the pipe is released, handing each chunk on.
class TfisCmdProcess::TPipeThread {
  public:
    TPipeThread(TfisCmdProcess& process, platform::OutputPipe& pipe, unsigned bufferSize,
                TProcessTextEvent onText)
        : buffer_(std::max(1u, bufferSize)),
          onText_(std::move(onText)),
          thread_([this, &process, &pipe] { Run(process, pipe); }) {}
    ~TPipeThread() { thread_.join(); }

    bool WaitFinished(int ms) {
        std::unique_lock lock(mutex_);
        return finishedChanged_.wait_for(lock, std::chrono::milliseconds(ms),
                                         [this] { return finished_; });
    }

  private:
    void Run(TfisCmdProcess& process, platform::OutputPipe& pipe) {
        while ((bytesRead_ = pipe.Read(buffer_.data(), buffer_.size())) > 0) {
            const std::string text(buffer_.data(), size_t(bytesRead_));
            CallEvent("OnProcessText", [&] { onText_(process, text); });
        }
        {
            std::lock_guard lock(mutex_);
            finished_ = true;
        }
        finishedChanged_.notify_all();
    }

    std::vector<char> buffer_;
    long bytesRead_ = 0;
    TProcessTextEvent onText_;
    std::mutex mutex_;
    std::condition_variable finishedChanged_;
    bool finished_ = false;
    std::thread thread_;
};

// Waits for the process's end (reaping it) or a stop request, whichever comes first.
class TfisCmdProcess::TWaitThread {
  public:
    TWaitThread(TfisCmdProcess& process, int pid, TProcessCompleteEvent onComplete)
        : onComplete_(std::move(onComplete)),
          thread_([this, &process, pid] { Run(process, pid); }) {}
    ~TWaitThread() { StopWaiting(); }

    // The process has ended and was reaped; its completion may still be being reported.
    bool ProcessEnded() const { return processEnded_; }
    // Ends the wait once a completion being reported is done; answers ProcessEnded().
    bool StopWaiting() {
        stopRequested_ = true;
        if (thread_.joinable()) thread_.join();
        return processEnded_;
    }

  private:
    void Run(TfisCmdProcess& process, int pid) {
        int exitCode = 0;
        while (!stopRequested_) {
            if (platform::WaitForProcess(pid, kWaiterStepMs, exitCode)) {
                processEnded_ = true;
                if (onComplete_) CallEvent("OnProcessComplete", [&] { onComplete_(process); });
                break;
            }
        }
    }

    TProcessCompleteEvent onComplete_;
    std::atomic<bool> stopRequested_{false}, processEnded_{false};
    std::thread thread_;
};

TfisCmdProcess::TfisCmdProcess() = default;

TfisCmdProcess::~TfisCmdProcess() {
    Stop(true);
}

bool TfisCmdProcess::Start() {
    if (!Stop(false)) return false;
    int error = 0;
    if (!pipe_.Open(BufferSize, error)) {
        CodeSiteLog().SendError("TfisCmdProcess: no pipe: " + platform::ErrorText(error));
        return false;
    }
    if (OnProcessText)
        reader_ = std::make_unique<TPipeThread>(*this, pipe_, BufferSize, OnProcessText);
    platform::SpawnOptions options;
    options.workingDir = CurrentDir;
    options.standardOutput = pipe_.WriteEnd();
    options.ownProcessGroup = true;
    platform::TextPipe input;
    if (StandardInput) {
        if (!input.Open(*StandardInput, error)) {
            CodeSiteLog().SendError("TfisCmdProcess: no input pipe: " + platform::ErrorText(error));
            ClosePipe();
            return false;
        }
        options.standardInput = input.ReadEnd();
    }
    std::vector<std::string> argv{ProcessName};
    argv.insert(argv.end(), Arguments.begin(), Arguments.end());
    pid_ = platform::SpawnProcess(argv, options, error);
    pipe_.CloseWriteEnd();
    input.Close();
    if (pid_ < 0) {
        CodeSiteLog().SendError("TfisCmdProcess: cannot start \"" + ProcessName +
                                "\": " + platform::ErrorText(error));
        ClosePipe();
        return false;
    }
    if (Suspended) platform::SuspendProcess(pid_);
    waiter_ = std::make_unique<TWaitThread>(*this, pid_, OnProcessComplete);
    endOnTermination_ = platform::TerminationCleanup([pid = pid_, waiter = waiter_.get()] {
        // Once the process has been reaped its id may belong to another.
        if (!waiter->ProcessEnded()) EndProcessGroup(pid);
    });
    return true;
}

bool TfisCmdProcess::Running() const {
    return waiter_ && !waiter_->ProcessEnded();
}

bool TfisCmdProcess::WaitForEnd(int timeoutMs) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Running()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(kWaiterStepMs / 4));
    }
    return true;
}

bool TfisCmdProcess::Stop(bool force) {
    bool processEnded = false;
    if (waiter_) {
        if (!force && !waiter_->ProcessEnded()) return false;
        endOnTermination_.Reset();
        processEnded = waiter_->StopWaiting();
        waiter_.reset();
    }
    if (pid_ > 0) {
        if (!processEnded) EndProcessGroup(pid_);
        pid_ = -1;
    }
    ClosePipe();
    return true;
}

void TfisCmdProcess::ClosePipe() {
    if (reader_) {
        if (!reader_->WaitFinished(kReaderFinishMs)) pipe_.Release();
        reader_.reset();
    }
    pipe_.Close();
}
