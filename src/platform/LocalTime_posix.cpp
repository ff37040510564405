/*
 * Converts between POSIX times and local calendar fields through the C library's time zone rules;
 * the current time takes the same path as any other POSIX time.
 */
#include "LocalTime.h"

#include <ctime>

namespace platform {

namespace {

LocalDateTime FromTm(const std::tm& fields, int millisecond) {
    // std::tm counts years from 1900 and months from 0, so 124 and 2 mean March 2024.
    return {fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday, fields.tm_hour,
            fields.tm_min,         fields.tm_sec,     millisecond};
}

}  // namespace

LocalDateTime CurrentLocalTime() {
    std::timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return PosixTimeToLocal({int64_t(now.tv_sec), int32_t(now.tv_nsec)});
}

LocalDateTime PosixTimeToLocal(PosixTime time) {
    const std::time_t seconds = std::time_t(time.seconds);
    std::tm fields{};
    ::localtime_r(&seconds, &fields);
    return FromTm(fields, time.nanoseconds / 1'000'000);
}

PosixTime LocalToPosixTime(const LocalDateTime& local) {
    std::tm fields{};
    fields.tm_year = local.year - 1900;
    fields.tm_mon = local.month - 1;
    fields.tm_mday = local.day;
    fields.tm_hour = local.hour;
    fields.tm_min = local.minute;
    // Milliseconds carry into the seconds like the other fields.
    const int carried =
        local.millisecond >= 0 ? local.millisecond / 1000 : -((999 - local.millisecond) / 1000);
    fields.tm_sec = local.second + carried;
    // Let the C library decide whether daylight saving applies at that moment.
    fields.tm_isdst = -1;
    const std::time_t seconds = std::mktime(&fields);
    // What is left is 0 to 999: 1500 carries 1 and leaves 500, while -1 carries -1 and leaves 999,
    // which keeps the nanoseconds from going negative.
    return {int64_t(seconds), int32_t(local.millisecond - carried * 1000) * 1'000'000};
}

}  // namespace platform
