// The family's timer, which error boxes pause: while an error is on screen no timer event may
// run behind it. Every timer registers itself in a process-wide list that SetTimersPaused and
// SetTimersResumed walk. The clock itself belongs to the user interface, which calls Tick.
#pragma once

#include <functional>
#include <string>

#include "RzCsIntf.h"

class TCorTimer : public TObject, public TPublishedProperties {
  public:
    explicit TCorTimer(std::string name = "");
    // Leaves the registry.
    ~TCorTimer() override;
    TCorTimer(const TCorTimer&) = delete;
    TCorTimer& operator=(const TCorTimer&) = delete;
    const char* ClassName() const override { return "TCorTimer"; }

    const std::string& Name() const { return name_; }
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled) { enabled_ = enabled; }
    // Milliseconds between ticks.
    int Interval() const { return interval_; }
    void SetInterval(int interval) { interval_ = interval; }
    std::function<void()> OnTimer;

    // Paused while a count above zero: true adds one, false takes one away (never below zero),
    // so nested pauses need as many resumes.
    bool Paused() const;
    void SetPaused(bool paused);

    // One interval has passed: runs OnTimer when enabled; while paused the tick is dropped and
    // logged as "Timer Paused" to the optional-debug log.
    void Tick();

    std::vector<std::pair<std::string, std::string>> PublishedProperties() const override;

  private:
    std::string name_;
    bool enabled_ = true;
    int interval_ = 1000;
    int pauseCount_ = 0;
};

// Logs method entry "SetTimersPaused " + reason to the optional-debug log, then pauses every
// registered timer, last registered first.
void SetTimersPaused(const std::string& reason);
// The companion: logs method exit "SetTimersPaused " + reason, then resumes every timer, last
// registered first.
void SetTimersResumed(const std::string& reason);
