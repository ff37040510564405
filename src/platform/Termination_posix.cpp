#include "Termination.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

namespace {

constexpr int kTerminationSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Lives as long as the process: objects of static storage may still give their clean-ups back
// while the program ends normally.
struct CleanupRegistry {
    // Recursive: a clean-up that gives back another one does not wait for itself.
    std::recursive_mutex mutex;
    std::map<uint64_t, std::function<void()>> cleanups;
    uint64_t lastId = 0;
};

CleanupRegistry& Registry() {
    static CleanupRegistry* const registry = new CleanupRegistry;
    return *registry;
}

sigset_t TerminationSet() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : kTerminationSignals) sigaddset(&set, signal);
    return set;
}

std::string SignalName(int signal) {
    switch (signal) {
        case SIGTERM:
            return "SIGTERM";
        case SIGINT:
            return "SIGINT";
        case SIGHUP:
            return "SIGHUP";
    }
    return "signal " + std::to_string(signal);
}

// Ends the process by the signal, as if nobody had caught it, so that whoever waits for it sees
// why it ended.
[[noreturn]] void EndBy(int signal) {
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    ::sigaction(signal, &standard, nullptr);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    ::raise(signal);
    ::_exit(128 + signal);
}

void RunCleanups() {
    CleanupRegistry& registry = Registry();
    // Held until the process ends: whoever gives a clean-up back from now on waits.
    registry.mutex.lock();
    std::vector<std::function<void()>> cleanups;
    for (auto& [id, cleanup] : registry.cleanups) cleanups.push_back(std::move(cleanup));
    registry.cleanups.clear();
    for (auto cleanup = cleanups.rbegin(); cleanup != cleanups.rend(); ++cleanup) {
        try {
            (*cleanup)();
        } catch (...) {
        }
    }
}

}  // namespace

void EndInOrderOnTerminationSignals(std::function<void(const std::string& signalName)> announce) {
    const sigset_t set = TerminationSet();
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread([set, announce = std::move(announce)] {
        int signal = 0;
        while (::sigwait(&set, &signal) != 0) {
        }
        try {
            if (announce) announce(SignalName(signal));
        } catch (...) {
        }
        RunCleanups();
        EndBy(signal);
    }).detach();
}

TerminationCleanup::TerminationCleanup(std::function<void()> cleanup) {
    CleanupRegistry& registry = Registry();
    std::lock_guard lock(registry.mutex);
    id_ = ++registry.lastId;
    registry.cleanups.emplace(id_, std::move(cleanup));
}

TerminationCleanup& TerminationCleanup::operator=(TerminationCleanup&& other) noexcept {
    if (this != &other) {
        Reset();
        id_ = other.id_;
        other.id_ = 0;
    }
    return *this;
}

void TerminationCleanup::Reset() {
    if (id_ == 0) return;
    CleanupRegistry& registry = Registry();
    std::lock_guard lock(registry.mutex);
    registry.cleanups.erase(id_);
    id_ = 0;
}

}  // namespace platform
