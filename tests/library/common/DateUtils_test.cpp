/*
 * Checks the conversions between calendar fields, TDateTime values, POSIX times and text. A
 * TDateTime is a double that counts days from 30 December 1899, with the time of day as its
 * fraction. The first tests establish encoding and decoding, and the later ones use EncodeDate and
 * EncodeDateTime to build their expected values, so a fault there shows up in many places.
 * Formatting and parsing both read the global FormatSettings, which some tests alter.
 */
#include "DateUtils.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>

#include "../../platform/ScopedTimeZone.h"
#include "FormatSettings.h"
#include "SysUtils.h"

namespace {

// Every test starts and ends with the British formats.
class DateUtils : public ::testing::Test {
  protected:
    // FormatSettings is shared by the whole program, so a separator or pattern changed by one test
    // would otherwise alter the results of the next.
    void SetUp() override { FormatSettings = BritishFormatSettings(); }
    void TearDown() override { FormatSettings = BritishFormatSettings(); }
};

// Returns the message so that a test can compare its exact words. A call that raises nothing
// yields a text no message equals, and an exception of another type passes through and fails the
// test.
template <typename F>
std::string ConvertErrorOf(F call) {
    try {
        call();
    } catch (const EConvertError& e) {
        return e.Message();
    }
    return "(no EConvertError)";
}

TEST_F(DateUtils, EncodeDateCountsDaysFrom30December1899) {
    // Day 0 is 30 December 1899, so 1 January 1900 is 2 and earlier days are negative. The
    // Gregorian rules are applied backwards without a break: 1800 to 1900 is 36,524 days, less
    // those 2, which gives -36522. The last two rows are the ends of the supported range.
    const struct {
        int year, month, day;
        double serial;
    } cases[] = {
        {1899, 12, 30, 0},    {1899, 12, 31, 1},       {1900, 1, 1, 2},      {2000, 1, 1, 36526},
        {2012, 2, 29, 40968}, {2012, 11, 21, 41234},   {1800, 1, 1, -36522}, {1752, 9, 14, -53797},
        {1, 1, 1, -693593},   {9999, 12, 31, 2958465},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EncodeDate(c.year, c.month, c.day), c.serial) << c.year << "-" << c.month;
        int y, m, d;
        DecodeDate(c.serial, y, m, d);
        EXPECT_EQ((std::array{y, m, d}), (std::array{c.year, c.month, c.day})) << c.serial;
    }
}

TEST_F(DateUtils, NegativeValuesKeepTheTimeOfDayAsAbsoluteFraction) {
    // The fraction is added to the day as an amount, not along the number line: 29 December is -1
    // and 06:00 is 0.25, which gives -1.25. So -1.75 is 18:00 on that same day, later than -1.25
    // although the number is smaller.
    const TDateTime value = EncodeDateTime(1899, 12, 29, 6, 0, 0, 0);
    EXPECT_EQ(value, -1.25);
    int y, m, d, h, n, s, z;
    DecodeDateTime(-1.75, y, m, d, h, n, s, z);
    EXPECT_EQ((std::array{y, m, d, h, n, s, z}), (std::array{1899, 12, 29, 18, 0, 0, 0}));
    EXPECT_EQ(DateOf(-1.25), -1);
    EXPECT_EQ(TimeOf(-1.25), 0.25);
    EXPECT_EQ(DayOfWeek(-1.25), 6) << "29 December 1899 was a Friday";
}

TEST_F(DateUtils, EncodeDecodeRoundTripsAcrossTheWholeRange) {
    // Steps through the years with months 1, 6 and 11 and the last day of each, while the other
    // fields are derived from year and month. The year 1999 with month 6, for example, gives 30
    // June 1999 07:24:19.999.
    for (int year = 1; year <= 9999; year += 37) {
        for (int month = 1; month <= 12; month += 5) {
            const int day = DaysInMonth(year, month);
            const int hour = year % 24, minute = month * 4, second = year % 60,
                      millisecond = year % 1000;
            const TDateTime value =
                EncodeDateTime(year, month, day, hour, minute, second, millisecond);
            int y, m, d, h, n, s, z;
            DecodeDateTime(value, y, m, d, h, n, s, z);
            ASSERT_EQ((std::array{y, m, d, h, n, s, z}),
                      (std::array{year, month, day, hour, minute, second, millisecond}))
                << value;
        }
    }
}

TEST_F(DateUtils, DecodeRoundsToTheNearestMillisecond) {
    int y, m, d, h, n, s, z;
    // This lies 0.4 ms before midnight. Rounding gives 86,400,000 ms, a full day, which must carry
    // into 29 February and not come out as hour 24.
    DecodeDateTime(EncodeDate(2012, 2, 28) + (86400000 - 0.4) / 86400000, y, m, d, h, n, s, z);
    EXPECT_EQ((std::array{y, m, d, h, n, s, z}), (std::array{2012, 2, 29, 0, 0, 0, 0}));
    DecodeTime(EncodeTime(10, 0, 0, 0) + 0.6 / 86400000, h, n, s, z);
    EXPECT_EQ((std::array{h, n, s, z}), (std::array{10, 0, 0, 1}));
}

TEST_F(DateUtils, InvalidFieldsAreRejected) {
    const struct {
        // 1900 is divisible by 100 but not by 400, so it has no 29 February, while 2012 has one.
        // The other rows sit just outside the limits of month, day and year.
        int year, month, day;
    } badDates[] = {{2011, 2, 29}, {1900, 2, 29}, {2012, 13, 1}, {2012, 0, 1},
                    {2012, 4, 31}, {0, 1, 1},     {10000, 1, 1}, {2012, 1, 0}};
    for (const auto& c : badDates) {
        TDateTime unused;
        EXPECT_FALSE(TryEncodeDate(c.year, c.month, c.day, unused)) << c.year << "-" << c.month;
        EXPECT_EQ(ConvertErrorOf([&] { EncodeDate(c.year, c.month, c.day); }),
                  "Invalid argument to date encode");
    }
    const struct {
        int hour, minute, second, millisecond;
    } badTimes[] = {{24, 0, 0, 0}, {0, 60, 0, 0}, {0, 0, 60, 0}, {0, 0, 0, 1000}, {-1, 0, 0, 0}};
    for (const auto& c : badTimes) {
        TDateTime unused;
        EXPECT_FALSE(TryEncodeTime(c.hour, c.minute, c.second, c.millisecond, unused));
        EXPECT_EQ(ConvertErrorOf([&] { EncodeTime(c.hour, c.minute, c.second, c.millisecond); }),
                  "Invalid argument to time encode");
    }
    // The date is valid here, so the message must name the time as the part that failed.
    EXPECT_EQ(ConvertErrorOf([] { EncodeDateTime(2012, 2, 29, 24, 0, 0, 0); }),
              "Invalid argument to time encode");
}

TEST_F(DateUtils, ValuesOutsideTheCalendarCannotBeDecoded) {
    // The first two values are one day beyond either end of the calendar. NaN compares false with
    // every bound, so a check that only asks whether a value is too small or too large would let
    // it through.
    for (double value : {2958466.0, -693594.0, 1e300, std::numeric_limits<double>::quiet_NaN(),
                         std::numeric_limits<double>::infinity()}) {
        int y, m, d;
        EXPECT_THROW(DecodeDate(value, y, m, d), EConvertError) << value;
        EXPECT_THROW(FormatDateTime("yyyy", value), EConvertError) << value;
    }
}

TEST_F(DateUtils, LeapYearsAndMonthLengths) {
    EXPECT_TRUE(IsLeapYear(2000));
    EXPECT_TRUE(IsLeapYear(2012));
    EXPECT_FALSE(IsLeapYear(1900));
    EXPECT_FALSE(IsLeapYear(2013));
    EXPECT_EQ(DaysInMonth(2012, 2), 29);
    EXPECT_EQ(DaysInMonth(2100, 2), 28);
    EXPECT_EQ(DaysInMonth(2012, 4), 30);
    EXPECT_EQ(DaysInMonth(2012, 12), 31);
    // A month that does not exist has 0 days and raises nothing.
    EXPECT_EQ(DaysInMonth(2012, 13), 0);
}

TEST_F(DateUtils, IncrementsCountOnTheTimeLineAcrossDayZero) {
    // 23:00 on 29 December is about -1.958. Adding two hours to that number would give -1.875,
    // which is 21:00 on the same day. The increment has to go through real elapsed time to reach
    // 01:00 on day 0.
    const TDateTime lateOn29th = EncodeDateTime(1899, 12, 29, 23, 0, 0, 0);
    EXPECT_EQ(IncHour(lateOn29th, 2), EncodeTime(1, 0, 0, 0));
    EXPECT_EQ(IncHour(EncodeTime(1, 0, 0, 0), -2), lateOn29th);
    // One day after 06:00 on the 29th is 06:00 on the 30th, so 0.25; simply adding 1 would give
    // -0.25.
    EXPECT_EQ(IncDay(-1.25), 0.25);
    EXPECT_EQ(IncDay(EncodeDate(2012, 2, 28), 2), EncodeDate(2012, 3, 1));
    // 361 minutes back from 06:00 passes midnight by one minute, into 28 December. Compared to the
    // millisecond because the fractions are not exact in a double.
    EXPECT_TRUE(
        SameDateTime(IncMinute(-1.25, -6 * 60 - 1), EncodeDateTime(1899, 12, 28, 23, 59, 0, 0)));
    EXPECT_TRUE(SameDateTime(IncSecond(EncodeDate(2012, 11, 21), -2),
                             EncodeDateTime(2012, 11, 20, 23, 59, 58, 0)));
    EXPECT_TRUE(SameDateTime(IncMilliSecond(EncodeDate(2012, 11, 21), 1),
                             EncodeDateTime(2012, 11, 21, 0, 0, 0, 1)));
}

TEST_F(DateUtils, SameDateTimeComparesToTheMillisecond) {
    const TDateTime value = EncodeDateTime(2012, 11, 21, 14, 5, 9, 7);
    // A difference of 0.4 ms vanishes in the rounding, while the full millisecond of the next line
    // counts.
    EXPECT_TRUE(SameDateTime(value, value + 0.4 / 86400000));
    EXPECT_FALSE(SameDateTime(value, IncMilliSecond(value)));
}

// Sunday is 1 and Saturday 7. The last millisecond of a day still belongs to it, and day 0 was a
// Saturday.
TEST_F(DateUtils, DayOfWeekStartsOnSunday) {
    EXPECT_EQ(DayOfWeek(EncodeDate(2012, 11, 21)), 4);
    EXPECT_EQ(DayOfWeek(EncodeDateTime(2012, 11, 25, 23, 59, 59, 999)), 1);
    EXPECT_EQ(DayOfWeek(0), 7);
    EXPECT_EQ(DayOfWeek(EncodeDate(1, 1, 1)), 2);
}

TEST_F(DateUtils, NowDateAndTimeFollowTheSystemClock) {
    const auto toDateTime = [](std::chrono::system_clock::time_point t) {
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
        // The remainder of up to 999 ms becomes at most 999,000,000 ns, which fits in 32 bits.
        return PosixTimeToDateTime({ms / 1000, int32_t(ms % 1000) * 1'000'000});
    };
    // The two clock readings enclose the calls, so now must lie between them. The order of these
    // lines is part of the test.
    const TDateTime before = toDateTime(std::chrono::system_clock::now());
    const TDateTime now = Now();
    const TDateTime today = Date();
    const TDateTime time = Time();
    const TDateTime after = toDateTime(std::chrono::system_clock::now());
    EXPECT_GE(now, before);
    EXPECT_LE(now, after);
    EXPECT_EQ(today, DateOf(now)) << "fails only when the test runs across midnight";
    // 1e-9 of a day is about 0.09 ms. It covers what the fraction loses when the large day count
    // is taken off.
    EXPECT_GE(time + 1e-9, TimeOf(now)) << "a later reading, up to the rounding of the fraction";
    EXPECT_LT(time, 1);
}

TEST_F(DateUtils, PosixTimesConvertInLocalTime) {
    // The rule is spelled out in the POSIX form, so the test needs no time zone database. Local
    // time is one hour ahead of UTC, and two from the last Sunday of March to the last Sunday of
    // October. Hence midnight UTC in November reads 01:00 and noon in July 14:00.
    ScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    // 2012-11-21 00:00:00 UTC and 2012-07-01 12:00:00 UTC.
    EXPECT_EQ(
        FormatDateTime("dd/mm/yyyy hh:nn:ss.zzz", PosixTimeToDateTime({1353456000, 7'000'000})),
        "21/11/2012 01:00:00.007");
    EXPECT_EQ(FormatDateTime("dd/mm/yyyy hh:nn", PosixTimeToDateTime({1341144000, 0})),
              "01/07/2012 14:00");
    const platform::PosixTime back = DateTimeToPosixTime(EncodeDateTime(2012, 7, 1, 14, 0, 0, 250));
    EXPECT_EQ(back.seconds, 1341144000);
    EXPECT_EQ(back.nanoseconds, 250'000'000);
    // 29 December 1899 lies 25,570 days before 1 January 1970, and local midnight is an hour
    // earlier in UTC. The product is above 2,147,483,647, so it has to be computed in 64 bits.
    EXPECT_EQ(DateTimeToPosixTime(EncodeDate(1899, 12, 29)).seconds, -25570LL * 86400 - 3600);
}

struct FormatCase {
    const char* format;
    const char* expected;
};

TEST_F(DateUtils, FormatDateTimeSpecifiers) {
    // Wednesday 29 February 2012, 14:05:09.007.
    const TDateTime value = EncodeDateTime(2012, 2, 29, 14, 5, 9, 7);
    // Specifiers ignore case. An m means the month unless it follows an hour, where it means
    // minutes: in "hh:mm:ss dd/mm" the first pair gives 05 and the last 02. An n always means
    // minutes. A marker such as am/pm turns an hour before it into the 12-hour form, but not one
    // after it, so "am/pm hh" gives "pm 14".
    const FormatCase cases[] = {
        {"dd/mm/yyyy", "29/02/2012"},
        {"dd/mm/yyyy hh:nn:ss", "29/02/2012 14:05:09"},
        {"yymmdd", "120229"},
        {"hhnnss", "140509"},
        {"yyyymmdd", "20120229"},
        {"YYMMDD", "120229"},
        {"YYYY-MM-DD\tHH:NN:SS:ZZZ", "2012-02-29\t14:05:09:007"},
        {"NN.SS.ZZZ", "05.09.007"},
        {"DD/MM/YYYY HH:NN", "29/02/2012 14:05"},
        {"DD/MM/YYYY HH:NN:SS.ZZZ", "29/02/2012 14:05:09.007"},
        {"d/m/y", "29/2/12"},
        {"ddd dddd", "Wed Wednesday"},
        {"mmm mmmm", "Feb February"},
        {"ddddd", "29/02/2012"},
        {"dddddd", "29 February 2012"},
        {"h:n:s.z", "14:5:9.7"},
        {"hh:mm", "14:05"},
        {"hh:mm:ss dd/mm", "14:05:09 29/02"},
        {"h:mm am/pm", "2:05 pm"},
        {"h:mm AM/PM", "2:05 PM"},
        {"hh A/P", "02 P"},
        {"hh ampm", "02 PM"},
        {"am/pm hh", "pm 14"},
        {"t", "14:05"},
        {"tt", "14:05:09"},
        {"c", "29/02/2012 14:05:09"},
        {"", "29/02/2012 14:05:09"},
        {"'day' d \"of\" mmmm", "day 29 of February"},
        {"'unclosed dd", "unclosed dd"},
        {"dd.mm.yyyy", "29.02.2012"},
        {"x-dd", "x-29"},
    };
    // An empty format acts like "c", quoted text is copied as it stands, and a quote left open
    // runs to the end of the format.
    for (const auto& c : cases) EXPECT_EQ(FormatDateTime(c.format, value), c.expected) << c.format;
}

TEST_F(DateUtils, FormatDateTimeEdgeDates) {
    // In the 12-hour form midnight and noon both read 12, told apart by am and pm. Years are
    // filled up to four digits, so the year 5 is 0005, and "c" leaves out the time at exact
    // midnight.
    const struct {
        TDateTime value;
        const char* format;
        const char* expected;
    } cases[] = {
        {EncodeDate(2012, 11, 21), "hh:nn:ss.zzz", "00:00:00.000"},
        {EncodeDate(2012, 11, 21), "h am/pm", "12 am"},
        {EncodeDateTime(2012, 11, 21, 12, 0, 0, 0), "h am/pm", "12 pm"},
        {EncodeDateTime(2012, 11, 21, 23, 59, 59, 999), "hh:nn:ss.zzz", "23:59:59.999"},
        {-1.25, "dd/mm/yyyy hh:nn", "29/12/1899 06:00"},
        {EncodeDate(1752, 9, 14), "dddd d mmmm yyyy", "Thursday 14 September 1752"},
        {EncodeDate(5, 3, 1), "yyyy yy", "0005 05"},
        {0, "c", "30/12/1899"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatDateTime(c.format, c.value), c.expected) << c.format << " " << c.value;
}

TEST_F(DateUtils, FormatDateTimeUsesTheSettings) {
    // A slash or colon in a format stands for the separator of the settings, not for itself. With
    // these values "dd/mm/yyyy hh:nn" gives 29-02-2012 09.05, and the slashes in ShortDateFormat
    // are replaced in the same way.
    FormatSettings.DateSeparator = '-';
    FormatSettings.TimeSeparator = '.';
    FormatSettings.ShortDateFormat = "yyyy/mm/dd";
    FormatSettings.TimeAMString = "vorm.";
    const TDateTime value = EncodeDateTime(2012, 2, 29, 9, 5, 0, 0);
    EXPECT_EQ(FormatDateTime("dd/mm/yyyy hh:nn", value), "29-02-2012 09.05");
    EXPECT_EQ(DateTimeToStr(value), "2012-02-29 09.05.00");
    EXPECT_EQ(FormatDateTime("h ampm", value), "9 vorm.");
    // A format that names itself stops instead of recursing without end.
    FormatSettings.ShortDateFormat = "ddddd|c";
    EXPECT_NO_THROW(DateToStr(value));
}

TEST_F(DateUtils, DateAndTimeTexts) {
    const TDateTime day = EncodeDate(2012, 11, 21);
    EXPECT_EQ(DateToStr(day + EncodeTime(14, 5, 9, 0)), "21/11/2012");
    EXPECT_EQ(TimeToStr(day + EncodeTime(14, 5, 9, 7)), "14:05:09");
    EXPECT_EQ(DateTimeToStr(day), "21/11/2012") << "the time is left out at midnight";
    // Half a second past midnight is no longer midnight, so the time is written although it reads
    // 00:00:00.
    EXPECT_EQ(DateTimeToStr(day + EncodeTime(0, 0, 0, 500)), "21/11/2012 00:00:00");
    EXPECT_EQ(DateTimeToStr(day + EncodeTime(14, 5, 9, 0)), "21/11/2012 14:05:09");
}

TEST_F(DateUtils, ParsingAcceptsTheShortDateWithAnyOfItsSeparators) {
    // The day comes first, so 1/2/2012 is 1 February. The digits after the seconds are a decimal
    // fraction: .5 is 500 ms and .007 is 7 ms. A time alone falls on day 0, and a date before that
    // day uses the negative form, -1.25 for 06:00 on 29 December 1899.
    const struct {
        const char* text;
        TDateTime expected;
    } cases[] = {
        {"21/11/2012", EncodeDate(2012, 11, 21)},
        {"21.11.2012", EncodeDate(2012, 11, 21)},
        {"21-11-2012", EncodeDate(2012, 11, 21)},
        {"  1/2/2012 ", EncodeDate(2012, 2, 1)},
        {"29/02/2012", EncodeDate(2012, 2, 29)},
        {"01/01/0001", EncodeDate(1, 1, 1)},
        {"31/12/999", EncodeDate(999, 12, 31)},
        {"21/11/2012 14:05", EncodeDateTime(2012, 11, 21, 14, 5, 0, 0)},
        {"21/11/2012   14:05:09", EncodeDateTime(2012, 11, 21, 14, 5, 9, 0)},
        {"21/11/2012 14:05:09.007", EncodeDateTime(2012, 11, 21, 14, 5, 9, 7)},
        {"21/11/2012 4:5:9.5", EncodeDateTime(2012, 11, 21, 4, 5, 9, 500)},
        {"29/12/1899 06:00", -1.25},
        {"14:05", EncodeTime(14, 5, 0, 0)},
    };
    for (const auto& c : cases) {
        // The starting value equals no expected result, so a call that returns true without
        // storing anything is caught.
        TDateTime value = -99;
        EXPECT_TRUE(TryStrToDateTime(c.text, value)) << c.text;
        EXPECT_TRUE(SameDateTime(value, c.expected)) << c.text;
        EXPECT_TRUE(SameDateTime(StrToDateTime(c.text), c.expected)) << c.text;
    }
    EXPECT_EQ(StrToDate(" 21.11.2012"), EncodeDate(2012, 11, 21));
    EXPECT_TRUE(SameDateTime(StrToTime("23:59:59.999"), EncodeTime(23, 59, 59, 999)));
}

TEST_F(DateUtils, ParsingRejectsMalformedAndImpossibleTexts) {
    // The date needs all three parts with the same separator twice, and at least one blank before
    // a time. The time needs its minutes and takes at most three digits after the seconds. Nothing
    // may be left over at the end, and a well-formed text with an impossible day, month or hour is
    // refused too.
    const char* badDateTimes[] = {"",
                                  "   ",
                                  "21/11",
                                  "21/11/",
                                  "32/01/2012",
                                  "29/02/2011",
                                  "21/13/2012",
                                  "00/01/2012",
                                  "21/11/2012x",
                                  "21/11.2012",
                                  "21/11/12345",
                                  "123/11/2012",
                                  "21,11,2012",
                                  "21/11/2012 25:00",
                                  "21/11/2012 14",
                                  "21/11/2012 14:60",
                                  "21/11/2012 14:05:09.1234",
                                  "21/11/2012 14:05:",
                                  "21/11/2012 14:05 x",
                                  "21/11/201214:05",
                                  "-21/11/2012",
                                  "abc"};
    // Each text goes through all three forms: the one that returns false, the one that raises and
    // the one that gives back a default. The message quotes the text as passed, blanks included.
    for (const char* text : badDateTimes) {
        TDateTime value;
        EXPECT_FALSE(TryStrToDateTime(text, value)) << text;
        EXPECT_EQ(ConvertErrorOf([&] { StrToDateTime(text); }),
                  std::string("'") + text + "' is not a valid date and time");
        EXPECT_EQ(StrToDateTimeDef(text, 7.5), 7.5) << text;
    }
    // The narrower functions take only their own part: a date with a time is no date, and a date
    // alone is no time.
    EXPECT_EQ(ConvertErrorOf([] { StrToDate("21/11/2012 14:05"); }),
              "'21/11/2012 14:05' is not a valid date");
    EXPECT_EQ(ConvertErrorOf([] { StrToTime("21/11/2012"); }), "'21/11/2012' is not a valid time");
    EXPECT_EQ(ConvertErrorOf([] { StrToTime("24:00"); }), "'24:00' is not a valid time");
    EXPECT_EQ(StrToDateDef("31/04/2012", 1), 1);
    EXPECT_EQ(StrToTimeDef("12:3x", 0.5), 0.5);
}

TEST_F(DateUtils, TwoDigitYearsFallInTheWindowBeforeTheCurrentYear) {
    int currentYear, m, d;
    DecodeDate(Date(), currentYear, m, d);
    // The window covers 100 years, from 70 before the current one to 29 after it. If the current
    // year were 2012, it would run from 1942 to 2041, so "42" would mean 1942 and "41" would mean
    // 2041.
    const int earliest = currentYear - 70;
    // A year before the earliest one of the window comes back a century later.
    const struct {
        int written, expected;
    } cases[] = {
        {earliest - 1, earliest + 99},        {earliest, earliest},
        {earliest + 1, earliest + 1},         {currentYear, currentYear},
        {currentYear + 29, currentYear + 29},
    };
    for (const auto& c : cases) {
        // Below 10 the two patterns differ, "5" against "05", and both must be read as a short
        // year.
        for (const char* pattern : {"15/06/%d", "15/06/%02d"}) {
            char text[16];
            std::snprintf(text, sizeof text, pattern, c.written % 100);
            EXPECT_EQ(StrToDate(text), EncodeDate(c.expected, 6, 15)) << text;
        }
    }
    char threeDigits[16];
    // Padding to three digits turns 42 into "042", which must mean the year 42 and not one in the
    // window.
    std::snprintf(threeDigits, sizeof threeDigits, "15/06/%03d", earliest % 100);
    EXPECT_EQ(StrToDate(threeDigits), EncodeDate(earliest % 100, 6, 15))
        << "three digits are taken as written";
}

TEST_F(DateUtils, ParsingFollowsTheOrderOfTheShortDateFormat) {
    FormatSettings.ShortDateFormat = "yyyy-mm-dd";
    EXPECT_EQ(StrToDate("2012-11-21"), EncodeDate(2012, 11, 21));
    // The yy in the pattern gives only the position of the year; a year written with four digits
    // is still taken in full.
    FormatSettings.ShortDateFormat = "m/d/yy";
    EXPECT_EQ(StrToDate("11/21/2012"), EncodeDate(2012, 11, 21));
    TDateTime unused;
    // With the month first, 21 would be the month. The text is refused and the order is not
    // swapped to make it fit.
    EXPECT_FALSE(TryStrToDate("21/11/2012", unused));
}

}  // namespace
