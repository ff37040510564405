// Local wall-clock time: the current time and the conversion of POSIX times (such as a file's
// modification time) to and from local broken-down time.
#pragma once

#include <cstdint>

namespace platform {

// A local date and time in calendar fields: month 1-12, day 1-31, hour 0-23, millisecond 0-999.
struct LocalDateTime {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
};

// Seconds and nanoseconds since 1970-01-01 00:00 UTC; nanoseconds are always 0 to 999,999,999,
// also for times before 1970.
struct PosixTime {
    int64_t seconds = 0;
    int32_t nanoseconds = 0;
};

// The current local time to the millisecond.
LocalDateTime CurrentLocalTime();

// The local time of a POSIX time in the process's time zone; nanoseconds are cut to whole
// milliseconds.
LocalDateTime PosixTimeToLocal(PosixTime time);

// The POSIX time of a local time. Fields out of range are carried over as mktime does; a local
// time that occurs twice (when clocks go back) or not at all (when they go forward) is resolved
// the way the C library resolves it.
PosixTime LocalToPosixTime(const LocalDateTime& local);

}  // namespace platform
