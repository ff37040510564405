// The worker threads that send diagnostics (reports to the maker's web service, mail): each runs
// its work once, on a thread of its own that keeps it alive until the work ends, or on the caller's
// thread. The program waits for the ones still running before it ends.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <functional>
#include <memory>

class TSenderThread : public std::enable_shared_from_this<TSenderThread> {
  public:
    virtual ~TSenderThread() = default;
    TSenderThread(const TSenderThread&) = delete;
    TSenderThread& operator=(const TSenderThread&) = delete;

    // Runs Execute on a new detached thread; the thread holds the object until Execute returns,
    // so a caller may drop its reference at once. The object must be owned by a shared_ptr.
    void Start();
    // Runs Execute on the calling thread.
    void RunHere() { Execute(); }

  protected:
    TSenderThread() = default;
    // The work; must not raise.
    virtual void Execute() = 0;
};

// How many sender threads are running now.
int RunningSenderThreads();
// Waits until no sender thread runs; false when some still run after timeout.
bool WaitForSenderThreads(std::chrono::milliseconds timeout);
// The program's end: gives the running senders grace to finish, then makes their transfers stop
// (SendersStopping) and waits for them once more, as long again at most. True when none is left.
bool FinishSenderThreads(std::chrono::milliseconds grace);
// Set while FinishSenderThreads stops the senders: their transfers poll it and stop.
bool SendersStopping();
// A libcurl progress callback (CURLOPT_XFERINFOFUNCTION) that stops the transfer once the senders
// are stopping.
int StopWhenSendersStop(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t);

// Hands a completion callback to the main thread. The user interface installs the queue at start;
// without one (quiet runs, tests of the core) the callback runs on the calling thread.
void SetMainThreadQueue(std::function<void(std::function<void()>)> queue);
void RunOnMainThread(std::function<void()> work);
