/*
 * Keeps a process-wide list of timers so that they can be paused and resumed together. A timer
 * joins the list when constructed and leaves it when destroyed, both under registryMutex.
 * SetTimersPaused and SetTimersResumed walk a copy of the list and move each timer's pause count,
 * which Tick checks before it runs OnTimer.
 */
#include "CorTimer.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace {
// The registry does not own the timers; a timer leaves it when it is freed.
std::mutex registryMutex;
std::vector<TCorTimer*>& Registry() {
    // Allocated once and never deleted, so a timer destroyed late in process shutdown can still
    // take itself off the list.
    static auto* timers = new std::vector<TCorTimer*>();
    return *timers;
}

// The timers, last registered first, copied so that no lock is held while they change.
std::vector<TCorTimer*> TimersNewestFirst() {
    std::lock_guard lock(registryMutex);
    return {Registry().rbegin(), Registry().rend()};
}
}  // namespace

TCorTimer::TCorTimer(std::string name) : name_(std::move(name)) {
    std::lock_guard lock(registryMutex);
    Registry().push_back(this);
}

TCorTimer::~TCorTimer() {
    std::lock_guard lock(registryMutex);
    auto& timers = Registry();
    timers.erase(std::remove(timers.begin(), timers.end(), this), timers.end());
}

bool TCorTimer::Paused() const {
    return pauseCount_ > 0;
}

void TCorTimer::SetPaused(bool paused) {
    if (paused)
        ++pauseCount_;
    else if (pauseCount_ > 0)
        --pauseCount_;
}

void TCorTimer::Tick() {
    if (!enabled_) return;
    if (Paused()) {
        DebugCodeSiteLog().Send("Timer Paused", this);
        return;
    }
    if (OnTimer) OnTimer();
}

std::vector<std::pair<std::string, std::string>> TCorTimer::PublishedProperties() const {
    return {{"Name", name_},
            {"Enabled", enabled_ ? "True" : "False"},
            {"Interval", std::to_string(interval_)},
            {"Paused", Paused() ? "True" : "False"}};
}

void SetTimersPaused(const std::string& reason) {
    DebugCodeSiteLog().EnterMethod("SetTimersPaused " + reason);
    for (TCorTimer* timer : TimersNewestFirst()) timer->SetPaused(true);
}

void SetTimersResumed(const std::string& reason) {
    DebugCodeSiteLog().ExitMethod("SetTimersPaused " + reason);
    for (TCorTimer* timer : TimersNewestFirst()) timer->SetPaused(false);
}
