/*
 * Converts between day-count values, calendar fields and text. Decoding and shifting first turn a
 * value into whole milliseconds with ToMSecs, then split it by floor division into a day number
 * and a time of day; encoding builds the day number and the fraction separately and joins them
 * with CombineDateAndTime. Formatting decodes a value once and walks a picture, while parsing
 * scans a text left to right and ends in the same Try encoders. Both read the global
 * FormatSettings as they run, so a change there takes effect on the next call.
 */
#include "DateUtils.h"

#include <cctype>
#include <cmath>
#include <string_view>

#include <fmt/format.h>

#include "FormatSettings.h"
#include "SysUtils.h"

namespace {

// The 64-bit type matters: sums and products with these constants are then done in 64 bits, where
// the milliseconds of a month would already overflow 32.
constexpr int64_t kMSecsPerDay = 86'400'000;
constexpr int64_t kMSecsPerHour = 3'600'000;
constexpr int64_t kMSecsPerMinute = 60'000;
constexpr int64_t kMSecsPerSecond = 1'000;
// Day numbers of 0001-01-01 and of the day after 9999-12-31; values must lie strictly between
// the first one minus one and the second.
constexpr double kFirstDay = -693593;
constexpr double kDayAfterLast = 2958466;
// 1899-12-30 counted from 1970-01-01.
constexpr int64_t kEpochFromUnix = -25569;

// Rounds towards minus infinity, where plain division rounds towards zero. One millisecond before
// day 0 must fall on day -1: -1 / 86'400'000 is 0, and the correction makes it -1. Subtracting the
// floored part then leaves a remainder that is never negative for a positive b.
int64_t FloorDiv(int64_t a, int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// Days since 1970-01-01 of a proleptic Gregorian date (eras of 400 years, March-based years).
int64_t DaysFromCivil(int64_t year, int month, int day) {
    // January and February count as the end of the year before, which puts the leap day last in
    // its year, where it shifts no other month.
    year -= month <= 2;
    const int64_t era = FloorDiv(year, 400);
    const int64_t yearOfEra = year - era * 400;
    // With March as month 0, (153 * m + 2) / 5 gives the days before month m: 0, 31, 61, 92 and so
    // on.
    const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // An era of 400 years has 146097 days, and 719468 is the distance from 0000-03-01 to
    // 1970-01-01. For 1970-01-01 the era is 4 and dayOfEra 135080, so the result is 584388 +
    // 135080 - 719468 = 0.
    return era * 146097 + dayOfEra - 719468;
}

// The inverse of DaysFromCivil, with the same eras and March-based years; the two must be changed
// together.
void CivilFromDays(int64_t days, int& year, int& month, int& day) {
    days += 719468;
    const int64_t era = FloorDiv(days, 146097);
    const int64_t dayOfEra = days - era * 146097;
    // Takes the leap days out before dividing by 365. The last term matters on the final day of an
    // era: 146096 - 100 + 4 - 1 = 145999 gives year 399, where 146000 would give 400.
    const int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t monthIndex = (5 * dayOfYear + 2) / 153;
    day = int(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    month = int(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    // January and February were counted in the year before, so they get their year back here.
    year = int(yearOfEra + era * 400 + (month <= 2));
}

// Milliseconds on the time line since 1899-12-30 00:00; the time of day counts forward from
// the day's midnight also for negative values.
int64_t ToMSecs(TDateTime value) {
    // Written as a negated "inside" test so that NaN, for which both comparisons are false, is
    // refused too. It also keeps the conversion to int64_t below within range.
    if (!(value > kFirstDay - 1 && value < kDayAfterLast))
        throw EConvertError("Invalid argument to date decode");
    // The whole part carries the sign and the fraction is added as a positive time. For -1.25 this
    // gives -86'400'000 + 21'600'000 = -64'800'000, which floors to day -1 at 06:00. Rounding may
    // carry into the next day, so callers split the returned count, not the original value.
    const double days = std::trunc(value);
    return int64_t(days) * kMSecsPerDay + std::llround(std::fabs(value - days) * kMSecsPerDay);
}

// Undoes ToMSecs: -64'800'000 floors to day -1 with 0.25 left over, and a negative day subtracts
// that time, giving -1.25.
TDateTime FromMSecs(int64_t msecs) {
    const int64_t days = FloorDiv(msecs, kMSecsPerDay);
    const double time = double(msecs - days * kMSecsPerDay) / kMSecsPerDay;
    return days >= 0 ? double(days) + time : double(days) - time;
}

// Below zero the time must move the value away from zero: day -1 at 06:00 is -1 - 0.25, since
// -0.75 would read as 18:00 on day 0.
TDateTime CombineDateAndTime(TDateTime date, TDateTime time) {
    return date >= 0 ? date + time : date - time;
}

TDateTime FromLocal(const platform::LocalDateTime& local) {
    return EncodeDateTime(local.year, local.month, local.day, local.hour, local.minute,
                          local.second, local.millisecond);
}

// Fields of one value, decoded once for a whole picture.
struct DateTimeFields {
    int year, month, day, hour, minute, second, millisecond, dayOfWeek;
    // A value out of range raises here, before the formatter has produced any text.
    explicit DateTimeFields(TDateTime value) {
        DecodeDateTime(value, year, month, day, hour, minute, second, millisecond);
        dayOfWeek = DayOfWeek(value);
    }
    // Tests the rounded fields, so a value a fraction of a millisecond off midnight counts as
    // midnight.
    bool IsMidnight() const { return hour == 0 && minute == 0 && second == 0 && millisecond == 0; }
};

// The prefix must be given in capitals, since the text alone is converted. `at` must not exceed
// the text's size, or the unsigned subtraction wraps.
bool StartsWithNoCase(std::string_view text, size_t at, std::string_view prefix) {
    if (text.size() - at < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(text[at + i])) != prefix[i]) return false;
    return true;
}

bool IsAsciiLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The end of a quoted text starting at `at` (the quote); the end of the picture when unclosed.
size_t QuotedEnd(std::string_view format, size_t at) {
    // The search is for the same quote character, so a double quote may stand inside single quotes
    // and the other way round.
    const size_t close = format.find(format[at], at + 1);
    return close == std::string_view::npos ? format.size() : close + 1;
}

// Meant for one Format call: out_ and lastToken_ build up across nested pictures and are not
// reset, so a second call on the same object would append to the first result.
class DateTimeFormatter {
  public:
    explicit DateTimeFormatter(TDateTime value) : fields_(value), settings_(FormatSettings) {}

    std::string Format(std::string_view format) {
        Append(format.empty() ? "c" : format, 0);
        return out_;
    }

  private:
    // Pictures nest through c, ddddd, dddddd, t and tt; two levels are enough for any sane
    // setting and stop a setting that names itself.
    static constexpr int kMaxDepth = 2;

    void Append(std::string_view format, int depth) {
        // The caller's picture is depth 0 and settings nest at 1 and 2. A ShortDateFormat of
        // "ddddd" calls itself until depth 3, which adds nothing and ends the recursion.
        if (depth > kMaxDepth) return;
        size_t i = 0;
        while (i < format.size()) {
            const char c = format[i];
            if (!IsAsciiLetter(c)) {
                i = AppendNonLetter(format, i);
                continue;
            }
            char token = char(std::toupper(static_cast<unsigned char>(c)));
            // Separators and quoted text leave lastToken_ alone, so "hh:mm" gives minutes. The
            // token is then stored as 'N', which makes the second mm in "hh:mm mm" a month again.
            // As a member, lastToken_ also carries over into and out of nested pictures.
            if (token == 'M' && lastToken_ == 'H') token = 'N';
            lastToken_ = token;
            // The am/pm forms are words, not runs of one letter, so they are matched before the
            // repeat count.
            if (token == 'A') {
                i = AppendAmPm(format, i);
                continue;
            }
            // A run ends where the case changes: "dD" is two one-letter tokens, not one dd.
            size_t count = 1;
            while (i + count < format.size() && format[i + count] == c) ++count;
            AppendToken(token, count, format, i + count, depth);
            i += count;
        }
    }

    size_t AppendNonLetter(std::string_view format, size_t i) {
        const char c = format[i];
        if (c == '\'' || c == '"') {
            // An unclosed quote copies the rest of the picture. The test end > i + 1 keeps a lone
            // quote at the very end from being taken as its own closing quote.
            const size_t end = QuotedEnd(format, i);
            const size_t textEnd = end > i + 1 && format[end - 1] == c ? end - 1 : end;
            out_.append(format.substr(i + 1, textEnd - i - 1));
            return end;
        }
        if (c == '/')
            out_ += settings_.DateSeparator;
        else if (c == ':')
            out_ += settings_.TimeSeparator;
        else
            out_ += c;
        return i + 1;
    }

    void AppendToken(char token, size_t count, std::string_view format, size_t rest, int depth) {
        switch (token) {
            case 'Y':
                // yy keeps the last two digits, so 2005 gives "05"; three or more letters give
                // four digits.
                if (count <= 2)
                    AppendNumber(fields_.year % 100, 2);
                else
                    AppendNumber(fields_.year, 4);
                break;
            case 'M':
                // The count serves as the minimum width: March is "3" for m and "03" for mm, and
                // December is "12" for both. Months run from 1, hence the - 1 into the name
                // arrays.
                if (count <= 2)
                    AppendNumber(fields_.month, int(count));
                else if (count == 3)
                    out_ += settings_.ShortMonthNames[fields_.month - 1];
                else
                    out_ += settings_.LongMonthNames[fields_.month - 1];
                break;
            case 'D':
                // dayOfWeek runs from 1 for Sunday, so the name arrays are expected to start with
                // Sunday at index 0.
                if (count <= 2)
                    AppendNumber(fields_.day, int(count));
                else if (count == 3)
                    out_ += settings_.ShortDayNames[fields_.dayOfWeek - 1];
                else if (count == 4)
                    out_ += settings_.LongDayNames[fields_.dayOfWeek - 1];
                else if (count == 5)
                    Append(settings_.ShortDateFormat, depth + 1);
                else
                    Append(settings_.LongDateFormat, depth + 1);
                break;
            case 'H': {
                int hour = fields_.hour;
                // Maps 0 to 12, 12 to 12 and 13 to 1. The search covers the rest of the current
                // picture alone; an am/pm in the picture around a nested one does not count.
                if (HasAmPmAhead(format, rest)) hour = hour % 12 == 0 ? 12 : hour % 12;
                AppendNumber(hour, count == 1 ? 1 : 2);
                break;
            }
            case 'N':
                AppendNumber(fields_.minute, count == 1 ? 1 : 2);
                break;
            case 'S':
                AppendNumber(fields_.second, count == 1 ? 1 : 2);
                break;
            case 'Z':
                // A single z is unpadded, so 7 ms gives "7"; longer runs give "007".
                AppendNumber(fields_.millisecond, count == 1 ? 1 : 3);
                break;
            case 'T':
                Append(count == 1 ? settings_.ShortTimeFormat : settings_.LongTimeFormat,
                       depth + 1);
                break;
            case 'C':
                Append(settings_.ShortDateFormat, depth + 1);
                // The blank belongs to the time and is left out with it, so a pure date ends
                // without a trailing blank.
                if (!fields_.IsMidnight()) {
                    out_ += ' ';
                    Append(settings_.LongTimeFormat, depth + 1);
                }
                break;
            default:
                // Letters without a meaning are copied as written; rest is the index just past the
                // run, so the run starts at rest - count.
                out_.append(format.substr(rest - count, count));
        }
    }

    // am/pm and a/p keep the case in which the picture writes them; ampm uses the settings.
    size_t AppendAmPm(std::string_view format, size_t i) {
        const bool afternoon = fields_.hour >= 12;
        if (StartsWithNoCase(format, i, "AM/PM")) {
            // Copies from the picture itself, so "am/pm" gives "pm" and "AM/PM" gives "PM" at
            // 15:00; the offset of 3 skips "am/".
            out_.append(format.substr(afternoon ? i + 3 : i, 2));
            return i + 5;
        }
        if (StartsWithNoCase(format, i, "A/P")) {
            out_ += format[afternoon ? i + 2 : i];
            return i + 3;
        }
        if (StartsWithNoCase(format, i, "AMPM")) {
            out_ += afternoon ? settings_.TimePMString : settings_.TimeAMString;
            return i + 4;
        }
        // An A that starts none of the forms is plain text. One letter is consumed, and the
        // letters after it are read as specifiers again.
        out_ += format[i];
        return i + 1;
    }

    // A 12-hour clock applies to an hour that an am/pm specifier follows.
    static bool HasAmPmAhead(std::string_view format, size_t from) {
        for (size_t i = from; i < format.size();) {
            // Quoted text is skipped so that a literal 'a/p' does not switch the hour to the
            // 12-hour clock.
            if (format[i] == '\'' || format[i] == '"') {
                i = QuotedEnd(format, i);
                continue;
            }
            if (StartsWithNoCase(format, i, "AM/PM") || StartsWithNoCase(format, i, "A/P") ||
                StartsWithNoCase(format, i, "AMPM"))
                return true;
            ++i;
        }
        return false;
    }

    // The width is a minimum filled with zeros; longer numbers are not cut.
    void AppendNumber(int value, int width) { out_ += fmt::format("{:0{}d}", value, width); }

    DateTimeFields fields_;
    // A reference, not a copy: the settings must not change while a picture is being formatted.
    const TFormatSettings& settings_;
    char lastToken_ = 0;
    std::string out_;
};

// Reads date and time texts left to right.
class DateTimeScanner {
  public:
    explicit DateTimeScanner(std::string_view text) : text_(text) {}

    bool AtEnd() const { return pos_ == text_.size(); }
    // Skips blanks and answers whether there were any.
    bool SkipBlanks() {
        const size_t start = pos_;
        while (pos_ < text_.size() && text_[pos_] == ' ') ++pos_;
        return pos_ > start;
    }

    // Reads three numbers in text order first and gives them their meaning afterwards, because the
    // order depends on the settings.
    bool Date(TDateTime& date) {
        int numbers[3];
        // The digit counts are kept since the values lose them: "05" is a short year to be
        // expanded, "0005" is year 5.
        int digits[3];
        char separator = 0;
        for (int i = 0; i < 3; ++i) {
            if (i > 0 && !DateSeparator(separator)) return false;
            if (!Number(4, numbers[i], digits[i])) return false;
        }
        const char order = ShortDateOrder();
        // Order D puts day, month, year at 0, 1, 2; order M puts the month at 0 and the day at 1;
        // order Y puts the year at 0, the month at 1 and the day at 2.
        const int dayAt = order == 'D' ? 0 : order == 'M' ? 1 : 2;
        const int monthAt = order == 'M' ? 0 : 1;
        const int yearAt = order == 'Y' ? 0 : 2;
        if (digits[dayAt] > 2 || digits[monthAt] > 2) return false;
        int year = numbers[yearAt];
        if (digits[yearAt] <= 2) year = ExpandTwoDigitYear(year);
        // Impossible dates such as 31/02 are refused here, not while scanning.
        return TryEncodeDate(year, numbers[monthAt], numbers[dayAt], date);
    }

    // A date, optionally followed by blanks and a time.
    bool DateAndTime(TDateTime& value) {
        TDateTime date, time;
        if (!Date(date)) return false;
        // A time counts only after a blank. With blanks alone after the date the value is the
        // date; other text directly after it is left for ParseWhole to refuse.
        if (SkipBlanks() && !AtEnd()) {
            if (!Time(time)) return false;
            date = CombineDateAndTime(date, time);
        }
        value = date;
        return true;
    }

    bool Time(TDateTime& time) {
        int hour, minute, second = 0, millisecond = 0, digits;
        if (!Number(2, hour, digits) || !Char(FormatSettings.TimeSeparator) ||
            !Number(2, minute, digits))
            return false;
        // Seconds are optional, but once the separator is read a number must follow: "12:30:"
        // fails. The same holds for the decimal separator.
        if (Char(FormatSettings.TimeSeparator)) {
            if (!Number(2, second, digits)) return false;
            if (Char(FormatSettings.DecimalSeparator)) {
                if (!Number(3, millisecond, digits)) return false;
                // A fraction of a second: ".5" is 500 ms.
                for (; digits < 3; ++digits) millisecond *= 10;
            }
        }
        return TryEncodeTime(hour, minute, second, millisecond, time);
    }

  private:
    // 1 to maxDigits decimal digits, not followed by another digit.
    bool Number(int maxDigits, int& value, int& digits) {
        value = 0;
        digits = 0;
        while (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_]))) {
            if (++digits > maxDigits) return false;
            value = value * 10 + (text_[pos_++] - '0');
        }
        return digits > 0;
    }

    // Consumes the character on a match and otherwise leaves the position alone, which lets Time
    // use it to test for optional parts.
    bool Char(char c) {
        if (pos_ >= text_.size() || text_[pos_] != c) return false;
        ++pos_;
        return true;
    }

    // The first separator may be the setting's, "/", "." or "-"; the second must repeat it.
    bool DateSeparator(char& separator) {
        if (pos_ >= text_.size()) return false;
        const char c = text_[pos_];
        // A separator of 0 means none has been read yet. "1/2/2024" passes; "1/2-2024" fails at
        // the dash.
        const bool accepted =
            separator ? c == separator
                      : c == FormatSettings.DateSeparator || c == '/' || c == '.' || c == '-';
        if (!accepted) return false;
        separator = c;
        ++pos_;
        return true;
    }

    // 'D', 'M' or 'Y': which field the short date format names first.
    static char ShortDateOrder() {
        for (char c : FormatSettings.ShortDateFormat) {
            const char upper = char(std::toupper(static_cast<unsigned char>(c)));
            if (upper == 'D' || upper == 'M' || upper == 'Y') return upper;
        }
        return 'D';
    }

    // Picks the year with these last two digits in the hundred years that begin at earliest. With
    // 2024 as the current year and a window of 50, earliest is 1974: 80 becomes 1980, while 30
    // first gives 1930 and moves on to 2030.
    static int ExpandTwoDigitYear(int year) {
        const int earliest =
            platform::CurrentLocalTime().year - FormatSettings.TwoDigitYearCenturyWindow;
        int result = earliest / 100 * 100 + year;
        if (result < earliest) result += 100;
        return result;
    }

    std::string_view text_;
    size_t pos_ = 0;
};

// Parses the whole text with one scanner step; blanks may surround it.
bool ParseWhole(const std::string& text, bool (DateTimeScanner::*step)(TDateTime&),
                TDateTime& value) {
    DateTimeScanner scanner(text);
    scanner.SkipBlanks();
    // The step may have written value even if text left over then makes the answer false, so
    // callers must go by the result.
    if (!(scanner.*step)(value)) return false;
    scanner.SkipBlanks();
    return scanner.AtEnd();
}

}  // namespace

// 2000 is a leap year by the 400 rule, 1900 is not, and 2024 is by the 4 rule.
bool IsLeapYear(int year) {
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int DaysInMonth(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // With 0 days no day can be valid, which is how TryEncodeDate refuses a bad month without a
    // test of its own. The check must also come before the array index.
    if (month < 1 || month > 12) return 0;
    return kDays[month - 1] + (month == 2 && IsLeapYear(year));
}

bool TryEncodeDate(int year, int month, int day, TDateTime& date) {
    if (year < 1 || year > 9999 || day < 1 || day > DaysInMonth(year, month)) return false;
    // Moves the count from 1970 to 1899-12-30: 1970-01-01 is day 0 there and becomes 25569. On
    // failure date is left untouched.
    date = double(DaysFromCivil(year, month, day) - kEpochFromUnix);
    return true;
}

bool TryEncodeTime(int hour, int minute, int second, int millisecond, TDateTime& time) {
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 ||
        millisecond < 0 || millisecond > 999)
        return false;
    // The milliseconds are summed exactly as integers and divided once, so 06:00 is 21'600'000 /
    // 86'400'000 = 0.25 and the result stays below 1.
    time = double(hour * kMSecsPerHour + minute * kMSecsPerMinute + second * kMSecsPerSecond +
                  millisecond) /
           kMSecsPerDay;
    return true;
}

TDateTime EncodeDate(int year, int month, int day) {
    TDateTime date;
    if (!TryEncodeDate(year, month, day, date))
        throw EConvertError("Invalid argument to date encode");
    return date;
}

TDateTime EncodeTime(int hour, int minute, int second, int millisecond) {
    TDateTime time;
    if (!TryEncodeTime(hour, minute, second, millisecond, time))
        throw EConvertError("Invalid argument to time encode");
    return time;
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second,
                         int millisecond) {
    // The date and the time are checked separately, and either check raises its own message.
    return CombineDateAndTime(EncodeDate(year, month, day),
                              EncodeTime(hour, minute, second, millisecond));
}

void DecodeDate(TDateTime value, int& year, int& month, int& day) {
    // kEpochFromUnix turns day 0 into -25569, the count CivilFromDays expects.
    CivilFromDays(FloorDiv(ToMSecs(value), kMSecsPerDay) + kEpochFromUnix, year, month, day);
}

void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& millisecond) {
    int64_t msecs = ToMSecs(value);
    // Removing the floored day leaves 0 to 86'399'999 also for values below zero, so none of the
    // fields can be negative.
    msecs -= FloorDiv(msecs, kMSecsPerDay) * kMSecsPerDay;
    hour = int(msecs / kMSecsPerHour);
    minute = int(msecs / kMSecsPerMinute % 60);
    second = int(msecs / kMSecsPerSecond % 60);
    millisecond = int(msecs % kMSecsPerSecond);
}

void DecodeDateTime(TDateTime value, int& year, int& month, int& day, int& hour, int& minute,
                    int& second, int& millisecond) {
    // Both decoders round through ToMSecs, so they agree when rounding crosses midnight: the date
    // moves on and the time is 00:00.
    DecodeDate(value, year, month, day);
    DecodeTime(value, hour, minute, second, millisecond);
}

int DayOfWeek(TDateTime value) {
    // Day 0, 1899-12-30, was a Saturday.
    const int64_t days = FloorDiv(ToMSecs(value), kMSecsPerDay);
    // days % 7 lies between -6 and 6, and adding 13 makes it positive. Day 0 gives 13 % 7 + 1 = 7,
    // Saturday; day -1 gives 12 % 7 + 1 = 6, Friday.
    return int((days % 7 + 13) % 7) + 1;
}

TDateTime Now() {
    return FromLocal(platform::CurrentLocalTime());
}

TDateTime Date() {
    // The clock is read once, so the fields belong to the same moment even around midnight.
    const platform::LocalDateTime now = platform::CurrentLocalTime();
    return EncodeDate(now.year, now.month, now.day);
}

TDateTime Time() {
    const platform::LocalDateTime now = platform::CurrentLocalTime();
    return EncodeTime(now.hour, now.minute, now.second, now.millisecond);
}

TDateTime DateOf(TDateTime value) {
    // Truncation towards zero is right on both sides of day 0: -1.25 gives -1, the midnight of its
    // day. Unlike the decoders, this neither rounds to a millisecond nor checks the range.
    return std::trunc(value);
}

TDateTime TimeOf(TDateTime value) {
    return std::fabs(value - std::trunc(value));
}

TDateTime IncDay(TDateTime value, int64_t days) {
    // Goes through milliseconds because adding to the value fails across day 0: -1.25 plus 2 would
    // be 0.75, or 18:00, while here -64'800'000 + 172'800'000 gives 1.25, still 06:00.
    return IncMilliSecond(value, days * kMSecsPerDay);
}

TDateTime IncHour(TDateTime value, int64_t hours) {
    return IncMilliSecond(value, hours * kMSecsPerHour);
}

TDateTime IncMinute(TDateTime value, int64_t minutes) {
    return IncMilliSecond(value, minutes * kMSecsPerMinute);
}

TDateTime IncSecond(TDateTime value, int64_t seconds) {
    return IncMilliSecond(value, seconds * kMSecsPerSecond);
}

TDateTime IncMilliSecond(TDateTime value, int64_t milliseconds) {
    return FromMSecs(ToMSecs(value) + milliseconds);
}

bool SameDateTime(TDateTime a, TDateTime b) {
    // Compares rounded counts, since values reached by different calculations can differ in their
    // last bits.
    return ToMSecs(a) == ToMSecs(b);
}

TDateTime PosixTimeToDateTime(platform::PosixTime time) {
    return FromLocal(platform::PosixTimeToLocal(time));
}

platform::PosixTime DateTimeToPosixTime(TDateTime value) {
    platform::LocalDateTime local;
    // Raises for a value outside the supported years before the platform conversion is reached.
    DecodeDateTime(value, local.year, local.month, local.day, local.hour, local.minute,
                   local.second, local.millisecond);
    return platform::LocalToPosixTime(local);
}

std::string FormatDateTime(const std::string& format, TDateTime value) {
    // A new formatter for each call gives it empty output and no earlier token.
    return DateTimeFormatter(value).Format(format);
}

std::string DateToStr(TDateTime value) {
    return FormatDateTime("ddddd", value);
}

std::string TimeToStr(TDateTime value) {
    return FormatDateTime("tt", value);
}

std::string DateTimeToStr(TDateTime value) {
    return FormatDateTime("c", value);
}

bool TryStrToDate(const std::string& text, TDateTime& value) {
    return ParseWhole(text, &DateTimeScanner::Date, value);
}

bool TryStrToTime(const std::string& text, TDateTime& value) {
    return ParseWhole(text, &DateTimeScanner::Time, value);
}

bool TryStrToDateTime(const std::string& text, TDateTime& value) {
    // The second attempt starts again at the beginning with its own scanner. A text such as
    // "12:30" has no third number, so it fails as a date and is then read as a time.
    return ParseWhole(text, &DateTimeScanner::DateAndTime, value) ||
           ParseWhole(text, &DateTimeScanner::Time, value);
}

TDateTime StrToDate(const std::string& text) {
    TDateTime value;
    // value is uninitialised until the parser succeeds, so it must not be read before this test.
    if (!TryStrToDate(text, value)) throw EConvertError("'" + text + "' is not a valid date");
    return value;
}

TDateTime StrToTime(const std::string& text) {
    TDateTime value;
    if (!TryStrToTime(text, value)) throw EConvertError("'" + text + "' is not a valid time");
    return value;
}

TDateTime StrToDateTime(const std::string& text) {
    TDateTime value;
    if (!TryStrToDateTime(text, value))
        throw EConvertError("'" + text + "' is not a valid date and time");
    return value;
}

TDateTime StrToDateDef(const std::string& text, TDateTime fallback) {
    TDateTime value;
    // Parsing into a local keeps a partly accepted text from leaking into the result: on failure
    // the caller gets fallback unchanged.
    return TryStrToDate(text, value) ? value : fallback;
}

TDateTime StrToTimeDef(const std::string& text, TDateTime fallback) {
    TDateTime value;
    return TryStrToTime(text, value) ? value : fallback;
}

TDateTime StrToDateTimeDef(const std::string& text, TDateTime fallback) {
    TDateTime value;
    return TryStrToDateTime(text, value) ? value : fallback;
}
