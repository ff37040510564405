// Ending in order when the program is asked to end (SIGTERM, SIGINT, SIGHUP): a thread of its own
// takes the request, runs the clean-ups that the program's objects registered (the latest first)
// and then ends the process by the same signal. No signal handler runs: the signals stay blocked
// in every thread and the watching thread waits for them, so a clean-up is ordinary code.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace platform {

// Starts the watching thread. Call it first in main, before any other thread exists: the signals
// are blocked in the calling thread, and every thread started later inherits that (children
// started through SpawnProcess get them unblocked). announce runs first on the watching thread,
// with the signal's name ("SIGTERM"); it must not wait for the program's other threads.
void EndInOrderOnTerminationSignals(std::function<void(const std::string& signalName)> announce);

// A clean-up that runs when a termination signal ends the process while the object holds it. It
// runs on the watching thread, beside whatever the other threads are doing, and the process ends
// right after: it may touch only what stays valid while the object holds it (a copy of a path, a
// process id, a descriptor its owner keeps open) and must not wait for the other threads. Without
// the watching thread it never runs.
class TerminationCleanup {
  public:
    TerminationCleanup() = default;
    explicit TerminationCleanup(std::function<void()> cleanup);
    // Gives the clean-up back; waits while it runs.
    ~TerminationCleanup() { Reset(); }
    TerminationCleanup(TerminationCleanup&& other) noexcept : id_(other.id_) { other.id_ = 0; }
    TerminationCleanup& operator=(TerminationCleanup&& other) noexcept;
    TerminationCleanup(const TerminationCleanup&) = delete;
    TerminationCleanup& operator=(const TerminationCleanup&) = delete;

    // Gives the clean-up back now; waits while it runs.
    void Reset();

  private:
    uint64_t id_ = 0;
};

}  // namespace platform
