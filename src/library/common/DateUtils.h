// The date-time type and its calendar arithmetic, formatting and parsing. Texts use the
// process-wide FormatSettings (FormatSettings.h): day/month/year with "/" after SetSystem.
#pragma once

#include <string>

#include "LocalTime.h"

// Days since 1899-12-30 00:00 local time; the fraction is the time of day. For values below zero
// the fraction still counts forward from the day's midnight: -1.25 is 1899-12-29 06:00.
using TDateTime = double;

bool IsLeapYear(int year);
// Days of the month (1-12) in the year; 0 for a month out of range.
int DaysInMonth(int year, int month);

// Encoders for years 1-9999. The Try forms answer false for fields out of range; the others raise
// EConvertError "Invalid argument to date encode" / "Invalid argument to time encode".
bool TryEncodeDate(int year, int month, int day, TDateTime& date);
bool TryEncodeTime(int hour, int minute, int second, int millisecond, TDateTime& time);
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int minute, int second, int millisecond);
TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second,
                         int millisecond);

// Decoders; the time is rounded to the nearest millisecond (23:59:59.9996 becomes the next day's
// midnight). A value outside years 1-9999 (or not a number) raises EConvertError "Invalid
// argument to date decode"; so do the formatters and Inc functions, which decode.
void DecodeDate(TDateTime value, int& year, int& month, int& day);
void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& millisecond);
void DecodeDateTime(TDateTime value, int& year, int& month, int& day, int& hour, int& minute,
                    int& second, int& millisecond);
// 1 for Sunday to 7 for Saturday.
int DayOfWeek(TDateTime value);

// The current local date and time, the date alone (midnight) and the time alone (day 0).
TDateTime Now();
TDateTime Date();
TDateTime Time();
// The date part (midnight of the value's day) and the time-of-day part (0 <= result < 1).
TDateTime DateOf(TDateTime value);
TDateTime TimeOf(TDateTime value);

// Shifts by whole units, counting on the time line (also across 1899-12-30), to the millisecond.
TDateTime IncDay(TDateTime value, int64_t days = 1);
TDateTime IncHour(TDateTime value, int64_t hours = 1);
TDateTime IncMinute(TDateTime value, int64_t minutes = 1);
TDateTime IncSecond(TDateTime value, int64_t seconds = 1);
TDateTime IncMilliSecond(TDateTime value, int64_t milliseconds = 1);
// True when both values denote the same millisecond.
bool SameDateTime(TDateTime a, TDateTime b);

// A POSIX time (for example a file's modification time) as a local date-time, and back.
TDateTime PosixTimeToDateTime(platform::PosixTime time);
platform::PosixTime DateTimeToPosixTime(TDateTime value);

// Formats value by a picture of specifiers, in any case: c, d, dd, ddd, dddd, ddddd, dddddd, m,
// mm, mmm, mmmm, yy, yyyy, h, hh, n, nn, s, ss, z, zzz, t, tt, am/pm, a/p, ampm, "/" (date
// separator), ":" (time separator); text in '...' or "..." is copied. An m right after h or hh
// (separators between them allowed) means minutes. An empty picture formats as "c".
std::string FormatDateTime(const std::string& format, TDateTime value);

// ShortDateFormat; LongTimeFormat; the date alone at midnight, else date, blank and time.
std::string DateToStr(TDateTime value);
std::string TimeToStr(TDateTime value);
std::string DateTimeToStr(TDateTime value);

// Parsers of the short date's day/month/year order with "/", "." or "-" between the numbers and
// times "hh:nn[:ss[.zzz]]"; a year of one or two digits goes through the two-digit-year window.
// StrToDateTime takes a date, a date and a time, or a time alone. The Str forms raise
// EConvertError "'text' is not a valid date" / "... valid time" / "... valid date and time".
bool TryStrToDate(const std::string& text, TDateTime& value);
bool TryStrToTime(const std::string& text, TDateTime& value);
bool TryStrToDateTime(const std::string& text, TDateTime& value);
TDateTime StrToDate(const std::string& text);
TDateTime StrToTime(const std::string& text);
TDateTime StrToDateTime(const std::string& text);
TDateTime StrToDateDef(const std::string& text, TDateTime fallback);
TDateTime StrToTimeDef(const std::string& text, TDateTime fallback);
TDateTime StrToDateTimeDef(const std::string& text, TDateTime fallback);
