/*
 * Drives TTransferMeter with a simulated clock and checks when its bounds stop a transfer, with
 * what message and with which kind of exception. Time bounds go through Meter, which plays a list
 * of arrivals against the clock and turns the result into an Outcome. Byte bounds need no passing
 * time, so their test calls the meter directly. In both, Received is given the running total and
 * not the size of the last block.
 */
#include "uTransferBounds.h"

#include <vector>

#include <gtest/gtest.h>

namespace {

// Arguments run floor, window, deadline, cap. Zero stands for no bound, so a test sets only what
// it is about.
TTransferBounds Bounds(int64_t floor, int64_t window, int64_t deadline, int64_t cap = 0) {
    TTransferBounds bounds;
    bounds.StallBytesPerSecond = floor;
    bounds.StallSeconds = window;
    bounds.DeadlineSeconds = deadline;
    bounds.MaxBytes = cap;
    return bounds;
}

// A transfer seen by its meter: bytes that arrive at given milliseconds, with checks in between
// every 100 ms, as the protocols make them while they wait.
struct Arrival {
    int64_t atMs;
    int64_t bytes;
};

// The message of the bound that stopped the transfer, when, and whether it was one of time;
// nothing when it ran to endMs.
struct Outcome {
    std::string message;
    int64_t atMs = -1;
    bool timedOut = false;
};

// Whether the exception stands for a bound of time.
bool TimedOut(const ETransferBoundExceeded& e) {
    // Casting the address gives null for another kind of exception, where casting the reference
    // would throw.
    return dynamic_cast<const ETransferTimedOut*>(&e) != nullptr;
}

// Moves the clock from 0 to endMs in steps of 100 ms, delivers what is due and then checks. Every
// run also tests that the stop is lasting: after a bound is passed, RaiseExceeded must raise the
// same message and kind again, and after a clean run it must do nothing.
Outcome Meter(const TTransferBounds& bounds, const std::vector<Arrival>& arrivals, int64_t endMs) {
    int64_t now = 0;
    // The meter reads the loop's own variable through this clock, so minutes pass without any
    // waiting.
    TTransferMeter meter(bounds, [&now] { return now; });
    int64_t total = 0;
    size_t next = 0;
    try {
        for (; now <= endMs; now += 100) {
            // A loop and not a single test, because several arrivals may be due in one step. They
            // are handed over before the check, so bytes due now count in it.
            for (; next < arrivals.size() && arrivals[next].atMs <= now; ++next) {
                total += arrivals[next].bytes;
                meter.Received(total);
            }
            meter.Check();
        }
    } catch (const ETransferBoundExceeded& e) {
        EXPECT_EQ(meter.Exceeded(), e.Message());
        try {
            meter.RaiseExceeded();
            ADD_FAILURE() << "a stopped transfer raises again";
        } catch (const ETransferBoundExceeded& again) {
            EXPECT_EQ(again.Message(), e.Message());
            EXPECT_EQ(TimedOut(again), TimedOut(e)) << "of the same kind";
        }
        return {e.Message(), now, TimedOut(e)};
    }
    EXPECT_NO_THROW(meter.RaiseExceeded());
    EXPECT_EQ(meter.Exceeded(), "");
    return {};
}

// bytes every interval milliseconds from 0 to endMs.
std::vector<Arrival> Steady(int64_t bytes, int64_t interval, int64_t endMs) {
    std::vector<Arrival> arrivals;
    // Includes endMs itself: 1000 ms steps up to 120000 give 121 arrivals.
    for (int64_t at = 0; at <= endMs; at += interval) arrivals.push_back({at, bytes});
    return arrivals;
}

const std::string kStalled = "The transfer stalled: under 1024 bytes a second for 60 seconds";

TEST(TransferMeter, TheFloorIsAnAverageOverTheWindow) {
    // The floor asks for 1024 * 60 = 61440 bytes in a window. 1100 a second make 66000 and one
    // burst of 62000 is enough too, while 2 a second make only 120.
    struct Case {
        std::string what;
        std::vector<Arrival> arrivals;
        std::string message;
        int64_t fromMs, toMs;  // when the stall shows
    } cases[] = {
        {"silent from the start", {}, kStalled, 60000, 60000},
        {"two bytes a second", Steady(2, 1000, 600000), kStalled, 60000, 60000},
        {"just above the floor", Steady(1100, 1000, 300000), "", 0, 0},
        // 100 KB in the first second carry the average of the first window only.
        {"a burst, then silence", {{0, 100000}}, kStalled, 60000, 61000},
        {"bursts of a minute's worth each minute", Steady(62000, 60000, 300000), "", 0, 0},
        {"fast for two minutes, then silent", Steady(100000, 1000, 120000), kStalled, 180000,
         181000},
    };
    for (const Case& c : cases) {
        const Outcome outcome = Meter(Bounds(1024, 60, 0), c.arrivals, 300000);
        EXPECT_EQ(outcome.message, c.message) << c.what;
        // Without a cap here, a stop can only come from a bound of time.
        EXPECT_EQ(outcome.timedOut, !c.message.empty()) << c.what;
        if (!c.message.empty()) {
            EXPECT_GE(outcome.atMs, c.fromMs) << c.what;
            EXPECT_LE(outcome.atMs, c.toMs) << c.what;
        }
    }
}

TEST(TransferMeter, TheDeadlineHoldsHoweverFastTheBytesCome) {
    // A megabyte every 100 ms keeps far above the floor, so only the deadline can stop this run.
    // 30000 ms falls on a step of the clock, which is why the time can be compared exactly.
    const Outcome outcome = Meter(Bounds(1024, 60, 30), Steady(1 << 20, 100, 100000), 100000);
    EXPECT_EQ(outcome.message, "The transfer passed its deadline of 30 seconds");
    EXPECT_EQ(outcome.atMs, 30000);
    EXPECT_TRUE(outcome.timedOut);
}

TEST(TransferMeter, ZeroTurnsAFloorOrDeadlineOff) {
    // Total silence for 1000 seconds is accepted when either the floor or the window is zero, as
    // both are needed to define a stall.
    EXPECT_EQ(Meter(Bounds(0, 60, 0), {}, 1000000).message, "");
    EXPECT_EQ(Meter(Bounds(1024, 0, 0), {}, 1000000).message, "");
}

TEST(TransferMeter, BytesPastTheCapOrTheAnnouncedLengthAreRefusedBeforeTheyAreStored) {
    int64_t now = 0;
    const auto clock = [&now] { return now; };
    {
        TTransferMeter meter(Bounds(0, 0, 0, 1000), clock);
        // A length of -1 is no announcement to hold the transfer to, and the cap still applies.
        meter.Announced(-1);
        // The cap itself is allowed: 1000 of 1000 passes, and the total of 1001 is the first one
        // refused.
        meter.Received(1000);
        try {
            meter.Received(1001);
            ADD_FAILURE() << "a byte past the cap is refused";
        } catch (const ETransferBoundExceeded& e) {
            EXPECT_EQ(e.Message(), "The transfer passed its limit of 1000 bytes");
            EXPECT_FALSE(TimedOut(e)) << "a cap is no time limit";
        }
        EXPECT_THROW(meter.Check(), ETransferBoundExceeded) << "a stopped transfer stays stopped";
    }
    {
        TTransferMeter meter(Bounds(0, 0, 0, 1000), clock);
        // An announced length over the cap raises at once, before a single byte is received.
        EXPECT_THROW(meter.Announced(1001), ETransferBoundExceeded);
        EXPECT_EQ(meter.Exceeded(), "The file of 1001 bytes passes its limit of 1000 bytes");
    }
    {
        TTransferMeter meter(Bounds(0, 0, 0, 0), clock);
        // With the cap off, the announced length becomes the limit: a total of 10 passes and 11
        // raises.
        meter.Announced(10);
        meter.Received(10);
        EXPECT_THROW(meter.Received(11), ETransferBoundExceeded);
        EXPECT_EQ(meter.Exceeded(), "The server sent more than the 10 bytes it announced");
    }
}

}  // namespace
