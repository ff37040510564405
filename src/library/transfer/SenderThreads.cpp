/*
 * Runs each sender on a detached thread and counts the running ones, so that the program's end can
 * wait for threads it cannot join. If the first wait runs out, a stop flag polled by the transfers
 * ends them, and a second wait follows. Completion callbacks go through an installable queue.
 */
#include "SenderThreads.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {
std::mutex runningMutex;
std::condition_variable runningChanged;
int running = 0;
std::atomic<bool> stopping{false};

std::mutex queueMutex;
std::function<void(std::function<void()>)> mainThreadQueue;
}  // namespace

void TSenderThread::Start() {
    {
        std::lock_guard lock(runningMutex);
        // Counted before the thread exists, so a wait begun right after Start cannot miss it.
        ++running;
    }
    std::thread([self = shared_from_this()]() mutable {
        self->Execute();
        // The object goes before the count drops, so that waiting for the threads also waits
        // for what they own (temporary files, curl handles).
        self.reset();
        std::lock_guard lock(runningMutex);
        --running;
        runningChanged.notify_all();
    }).detach();
}

int RunningSenderThreads() {
    std::lock_guard lock(runningMutex);
    return running;
}

bool WaitForSenderThreads(std::chrono::milliseconds timeout) {
    std::unique_lock lock(runningMutex);
    return runningChanged.wait_for(lock, timeout, [] { return running == 0; });
}

bool FinishSenderThreads(std::chrono::milliseconds grace) {
    if (WaitForSenderThreads(grace)) return true;
    stopping = true;
    const bool finished = WaitForSenderThreads(grace);
    // Cleared even when some senders remain, so that later transfers are not stopped at once.
    stopping = false;
    return finished;
}

bool SendersStopping() {
    return stopping.load();
}

int StopWhenSendersStop(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return SendersStopping() ? 1 : 0;
}

void SetMainThreadQueue(std::function<void(std::function<void()>)> queue) {
    std::lock_guard lock(queueMutex);
    mainThreadQueue = std::move(queue);
}

void RunOnMainThread(std::function<void()> work) {
    std::function<void(std::function<void()>)> queue;
    {
        std::lock_guard lock(queueMutex);
        // Copied so that the queue runs without the lock; work run in place may then call back
        // into these functions.
        queue = mainThreadQueue;
    }
    if (queue)
        queue(std::move(work));
    else
        work();
}
