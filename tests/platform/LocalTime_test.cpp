/*
 * Pins the conversions between UTC times in seconds and nanoseconds and broken-down local times,
 * in both directions and through the system clock. Each test sets its zone first and keeps the
 * ScopedTimeZone alive during the conversions, since they depend on the zone of the whole process.
 */
#include "LocalTime.h"

#include <gtest/gtest.h>

#include <chrono>

#include "ScopedTimeZone.h"

namespace {

using platform::LocalDateTime;
using platform::PosixTime;

// 2012-11-21 00:00:00 UTC.
constexpr int64_t kNov21 = 1353456000;

void ExpectFields(const LocalDateTime& t, int year, int month, int day, int hour, int minute,
                  int second, int millisecond) {
    EXPECT_EQ(t.year, year);
    EXPECT_EQ(t.month, month);
    EXPECT_EQ(t.day, day);
    EXPECT_EQ(t.hour, hour);
    EXPECT_EQ(t.minute, minute);
    EXPECT_EQ(t.second, second);
    EXPECT_EQ(t.millisecond, millisecond);
}

TEST(LocalTime, PosixTimeToLocalAppliesTheZoneAndCutsToMilliseconds) {
    // POSIX offsets count westwards, so -5:30 lies east of Greenwich: 3661 s is 01:01:01 UTC, and
    // 5:30 more gives 06:31:01. The nanoseconds are cut, not rounded, so 123'999'999 stays 123 ms.
    ScopedTimeZone zone("<+0530>-5:30");
    ExpectFields(platform::PosixTimeToLocal({kNov21 + 3661, 123'999'999}), 2012, 11, 21, 6, 31, 1,
                 123);
}

TEST(LocalTime, DaylightSavingFollowsTheZoneRules) {
    ScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    ExpectFields(platform::PosixTimeToLocal({kNov21 + 12 * 3600, 0}), 2012, 11, 21, 13, 0, 0, 0);
    // 2012-07-01 12:00 UTC is summer time.
    ExpectFields(platform::PosixTimeToLocal({1341144000, 0}), 2012, 7, 1, 14, 0, 0, 0);
    const PosixTime back = platform::LocalToPosixTime({2012, 7, 1, 14, 0, 0, 250});
    EXPECT_EQ(back.seconds, 1341144000);
    EXPECT_EQ(back.nanoseconds, 250'000'000);
}

TEST(LocalTime, TimesBefore1970) {
    ScopedTimeZone zone("UTC0");
    // Nanoseconds count forward from the second even before 1970: second -1 plus half a second is
    // 23:59:59.500.
    ExpectFields(platform::PosixTimeToLocal({-1, 500'000'000}), 1969, 12, 31, 23, 59, 59, 500);
    // 1899-12-30, the day the date-time type counts from.
    EXPECT_EQ(platform::LocalToPosixTime({1899, 12, 30, 0, 0, 0, 0}).seconds, -25569LL * 86400);
}

TEST(LocalTime, LocalToPosixTimeCarriesFieldsOutOfRange) {
    ScopedTimeZone zone("UTC0");
    // 1500 ms carries one second, -1 ms borrows one and leaves 999 ms, hour 24 is the next
    // midnight, and October 52 is November 21 (52 - 31).
    const struct {
        LocalDateTime local;
        int64_t seconds;
        int32_t nanoseconds;
    } cases[] = {
        {{2012, 11, 21, 0, 0, 0, 1500}, kNov21 + 1, 500'000'000},
        {{2012, 11, 21, 0, 0, 0, -1}, kNov21 - 1, 999'000'000},
        {{2012, 11, 20, 24, 0, 0, 0}, kNov21, 0},
        {{2012, 10, 52, 0, 0, 0, 0}, kNov21, 0},
    };
    for (const auto& c : cases) {
        const PosixTime t = platform::LocalToPosixTime(c.local);
        EXPECT_EQ(t.seconds, c.seconds) << c.local.day << " " << c.local.millisecond;
        EXPECT_EQ(t.nanoseconds, c.nanoseconds) << c.local.day << " " << c.local.millisecond;
    }
}

TEST(LocalTime, CurrentLocalTimeIsTheSystemClockInTheZone) {
    ScopedTimeZone zone("<+0530>-5:30");
    const auto before = std::chrono::system_clock::now();
    const LocalDateTime now = platform::CurrentLocalTime();
    const auto after = std::chrono::system_clock::now();
    // The bounds are cut to milliseconds like the local time between them; with finer bounds, a
    // time taken within the same millisecond could seem to lie before the first one.
    const auto toPosix = [](std::chrono::system_clock::time_point t) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
    };
    const PosixTime back = platform::LocalToPosixTime(now);
    const int64_t nowMs = back.seconds * 1000 + back.nanoseconds / 1'000'000;
    EXPECT_GE(nowMs, toPosix(before));
    EXPECT_LE(nowMs, toPosix(after));
}

}  // namespace
