/*
 * Turns floating-point numbers into text and back, using one global set of separators and currency
 * patterns. A finite value to be shown first becomes a Decimal, a string of digits with an
 * exponent, and rounding works on those digits, not on the binary value. From there the plain
 * functions write general or fixed notation, while the picture functions split the format into
 * sections, pick one by sign and zero, and let Picture round and render it. Currency takes the
 * same path after a first rounding to four decimals. Reading checks the text, rebuilds it with a
 * point and hands it to std::from_chars.
 */
#include "FormatSettings.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "SysUtils.h"

TFormatSettings BritishFormatSettings() {
    TFormatSettings s;
    s.CurrencyString = "\u00A3";
    s.CurrencyFormat = 0;
    // An index into kNegative in CurrToStrF: 2 is "$-1", so the sign stands between the symbol and
    // the amount.
    s.NegCurrFormat = 2;
    s.CurrencyDecimals = 2;
    s.ThousandSeparator = ',';
    s.DecimalSeparator = '.';
    s.DateSeparator = '/';
    s.TimeSeparator = ':';
    s.ShortDateFormat = "dd/mm/yyyy";
    s.LongDateFormat = "dd mmmm yyyy";
    s.ShortTimeFormat = "hh:nn";
    s.LongTimeFormat = "hh:nn:ss";
    s.TimeAMString = "AM";
    s.TimePMString = "PM";
    s.ShortMonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    s.LongMonthNames = {"January", "February", "March",     "April",   "May",      "June",
                        "July",    "August",   "September", "October", "November", "December"};
    s.ShortDayNames = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    s.LongDayNames = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
    s.TwoDigitYearCenturyWindow = 70;
    return s;
}

// Filled while static objects are constructed, in no fixed order across source files, so
// constructors of static objects elsewhere must not format or parse numbers. The functions below
// read it without a lock.
TFormatSettings FormatSettings = BritishFormatSettings();

namespace {

// A non-negative decimal number: 0.digits × 10^exponent. Digits carry no trailing zeros; no
// digits means zero.
struct Decimal {
    // 1234.5 is held as "12345" with exponent 4, and 0.05 as "5" with exponent -1 once rounded.
    std::string digits;
    int exponent = 0;

    bool IsZero() const { return digits.empty(); }
    // The digit at a position counted from the first significant one; zeros beyond the digits.
    char DigitAt(int index) const {
        return index >= 0 && index < int(digits.size()) ? digits[size_t(index)] : '0';
    }

    // Keeps the first `count` significant digits, halves rounding away from zero.
    void RoundToDigits(int count) {
        if (count >= int(digits.size())) return;
        // A negative count means the value lies well below the last decimal kept: 0.001 to one
        // decimal has exponent -2 and count -1, and becomes zero. A count of 0 can still round up:
        // 0.5 to no decimals drops its '5' and becomes 1.
        const bool up = count >= 0 && digits[size_t(count)] >= '5';
        digits.resize(size_t(std::max(count, 0)));
        if (up) {
            // Nines carry over; they would be trailing zeros afterwards.
            while (!digits.empty() && digits.back() == '9') digits.pop_back();
            if (digits.empty()) {
                // No digit is left to raise, so the result is the next power of ten: 0.998 to two
                // decimals goes from "99" to "1" and its exponent from 0 to 1, which reads 1.00.
                digits = "1";
                ++exponent;
            } else {
                ++digits.back();
            }
        }
        // Rounding down can leave a zero at the end, as 1.203 to two decimals leaves "120";
        // GeneralText counts decimals by the digits' length and relies on its removal.
        TrimZeros();
    }

    void TrimZeros() {
        while (!digits.empty() && digits.back() == '0') digits.pop_back();
    }

    // The exponent is the number of digits before the point, so 1234.567 to two decimals keeps 4 +
    // 2 = 6 significant digits.
    void RoundToDecimals(int decimals) { RoundToDigits(exponent + decimals); }
};

// The magnitude of value to 18 significant digits, as the 80-bit arithmetic of the system's
// original runtime sees a double; rounding then happens on these decimal digits.
Decimal ToDecimal(double value) {
    Decimal d;
    // Going on would give zero an exponent of 1 and thus an integer digit, and the picture "#"
    // would show "0" instead of nothing.
    if (value == 0) return d;
    char buffer[40];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value),
                                      std::chars_format::scientific, 17);
    // "d.ddddddddddddddddde+XX"
    const std::string text(buffer, result.ptr);
    const size_t e = text.find('e');
    d.digits = text.substr(0, 1) + text.substr(2, e - 2);
    // The point moves from behind the first digit to before it, hence the added one: 1234.5 is
    // written with e+03 and gets exponent 4.
    d.exponent = std::atoi(text.c_str() + e + 1) + 1;
    d.TrimZeros();
    return d;
}

// The integer part's digits, "" below one.
std::string IntegerDigits(const Decimal& d) {
    std::string digits;
    // DigitAt restores the trimmed zeros: "12" with exponent 4 gives "1200".
    for (int i = 0; i < d.exponent; ++i) digits += d.DigitAt(i);
    return digits;
}

// The first `decimals` digits after the point.
std::string FractionDigits(const Decimal& d, int decimals) {
    std::string digits;
    // Below 0.1 the index starts negative, where DigitAt answers '0': "5" with exponent -1 gives
    // "05" for two decimals.
    for (int i = 0; i < decimals; ++i) digits += d.DigitAt(d.exponent + i);
    return digits;
}

std::string GroupThousands(const std::string& digits) {
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        out += digits[i];
        // Grouping counts from the right, so "1234567" gets a separator with 6 and with 3 digits
        // remaining.
        const size_t remaining = digits.size() - i - 1;
        if (remaining > 0 && remaining % 3 == 0) out += FormatSettings.ThousandSeparator;
    }
    return out;
}

// "1234.50" or with thousands "1,234.50" of an already rounded magnitude.
std::string FixedText(const Decimal& d, int decimals, bool thousands) {
    std::string integer = IntegerDigits(d);
    if (integer.empty()) integer = "0";
    std::string text = thousands ? GroupThousands(integer) : integer;
    if (decimals > 0) text += FormatSettings.DecimalSeparator + FractionDigits(d, decimals);
    return text;
}

std::string GeneralText(bool negative, Decimal d, int precision) {
    d.RoundToDigits(precision);
    // Tested after rounding and before the sign is written, so there is no "-0".
    if (d.IsZero()) return "0";
    std::string text = negative ? "-" : "";
    // Fixed notation while the integer part fits the precision and the value is at least 1E-5.
    if (d.exponent <= precision && d.exponent >= -4) {
        const std::string integer = IntegerDigits(d);
        text += integer.empty() ? "0" : integer;
        // The difference is the number of decimals needed: 0.00001 has one digit and exponent -4,
        // so five decimals.
        if (int(d.digits.size()) > d.exponent)
            text += FormatSettings.DecimalSeparator +
                    FractionDigits(d, int(d.digits.size()) - d.exponent);
        return text;
    }
    text += d.digits[0];
    if (d.digits.size() > 1) text += FormatSettings.DecimalSeparator + d.digits.substr(1);
    // One digit stands before the point here, so the exponent drops by one. It gets no plus sign
    // and no padding: with precision 15, 1E15 has exponent 16 and reads "1E15".
    return text + "E" + std::to_string(d.exponent - 1);
}

const char* NonFiniteText(double value) {
    // NaN must be tested first: it is not below zero either and would come out as "INF".
    if (std::isnan(value)) return "NAN";
    return value < 0 ? "-INF" : "INF";
}

// Answers the position just past the closing quote of the same kind, or the picture's end when the
// quote is never closed.
size_t QuotedEnd(const std::string& picture, size_t at) {
    const size_t close = picture.find(picture[at], at + 1);
    return close == std::string::npos ? picture.size() : close + 1;
}

std::vector<std::string> SplitSections(const std::string& format) {
    std::vector<std::string> sections(1);
    for (size_t i = 0; i < format.size();) {
        const char c = format[i];
        if (c == '\'' || c == '"') {
            const size_t end = QuotedEnd(format, i);
            // The quotes stay in the section, because Picture needs them to tell literal text from
            // placeholders.
            sections.back() += format.substr(i, end - i);
            i = end;
        } else if (c == ';' && sections.size() < 3) {
            // A third section takes any further semicolons as plain text.
            sections.emplace_back();
            ++i;
        } else {
            sections.back() += c;
            ++i;
        }
    }
    return sections;
}

// An E without a sign after it is an ordinary letter and is copied as it stands.
bool IsExponentAt(const std::string& picture, size_t i) {
    return (picture[i] == 'E' || picture[i] == 'e') && i + 1 < picture.size() &&
           (picture[i + 1] == '+' || picture[i + 1] == '-');
}

// One section of a FormatFloat picture.
class Picture {
  public:
    explicit Picture(const std::string& text) : text_(text) {
        bool afterPoint = false;
        for (size_t i = 0; i < text_.size(); ++i) {
            const char c = text_[i];
            if (c == '\'' || c == '"') {
                // One less than the end, since the loop's own step moves past the closing quote.
                i = QuotedEnd(text_, i) - 1;
            } else if (c == ',') {
                thousands_ = true;
            } else if (c == '.') {
                afterPoint = true;
            } else if (IsExponentAt(text_, i)) {
                scientific_ = true;
                // The zeros after the sign set the exponent's width and must not be counted as
                // digit placeholders.
                break;
            } else if (c == '0' || c == '#') {
                if (!afterPoint) {
                    // For "#,##0.0#" the integer places are 4 and the first zero is at 3, so one
                    // integer digit is compulsory; of the two decimals, one is.
                    if (c == '0' && firstIntegerZero_ < 0) firstIntegerZero_ = integerPlaces_;
                    ++integerPlaces_;
                } else {
                    ++fractionPlaces_;
                    if (c == '0') minFraction_ = fractionPlaces_;
                }
            }
        }
    }

    // The magnitude rounded as this picture shows it.
    Decimal Rounded(Decimal d) const {
        if (scientific_)
            d.RoundToDigits(integerPlaces_ + fractionPlaces_);
        else
            d.RoundToDecimals(fractionPlaces_);
        return d;
    }

    std::string Render(const Decimal& rounded) const {
        std::string integer, fraction;
        int exponent = 0;
        if (scientific_) {
            // The exponent leaves as many digits before the point as there are placeholders.
            if (!rounded.IsZero()) exponent = rounded.exponent - integerPlaces_;
            // 12345 in "0.00E+00" is rounded to "123" with exponent 5, giving "1", "23" and 5 - 1
            // = 4, shown as "1.23E+04".
            for (int i = 0; i < integerPlaces_; ++i) integer += rounded.DigitAt(i);
            for (int i = 0; i < fractionPlaces_; ++i)
                fraction += rounded.DigitAt(integerPlaces_ + i);
        } else {
            integer = IntegerDigits(rounded);
            fraction = FractionDigits(rounded, fractionPlaces_);
        }
        // Leading zeros up to the first "0" placeholder, trailing zeros down to the last one.
        const int minInteger = firstIntegerZero_ < 0 ? 0 : integerPlaces_ - firstIntegerZero_;
        // 5 in "000" becomes "005", while 0.5 in "#.##" keeps an empty integer part and shows
        // ".5".
        if (int(integer.size()) < minInteger)
            integer.insert(0, size_t(minInteger) - integer.size(), '0');
        while (int(fraction.size()) > minFraction_ && fraction.back() == '0') fraction.pop_back();
        return Emit(integer, fraction, exponent);
    }

  private:
    // Walks the picture a second time, replacing placeholders with digits and copying other
    // characters. It must read quotes and exponents as the constructor did, or the counted places
    // no longer match.
    std::string Emit(const std::string& integer, const std::string& fraction, int exponent) const {
        std::string out;
        int integerSeen = 0;
        int fractionSeen = 0;
        bool afterPoint = false;
        const int integerCount = int(integer.size());
        auto emitInteger = [&](int from, int to) {
            for (int k = from; k < to; ++k) {
                out += integer[size_t(k)];
                // Separators follow the digits still to come, not the place of the comma, which
                // only switches grouping on.
                const int remaining = integerCount - k - 1;
                if (thousands_ && remaining > 0 && remaining % 3 == 0)
                    out += FormatSettings.ThousandSeparator;
            }
        };
        for (size_t i = 0; i < text_.size(); ++i) {
            const char c = text_[i];
            if (c == '\'' || c == '"') {
                const size_t end = QuotedEnd(text_, i);
                // Leaves out the closing quote if there is one. The first test keeps a lone quote
                // at the picture's end from being taken as its own closing quote.
                const size_t textEnd = end > i + 1 && text_[end - 1] == c ? end - 1 : end;
                out += text_.substr(i + 1, textEnd - i - 1);
                i = end - 1;
            } else if (c == ',') {
            } else if (c == '.' && !afterPoint) {
                afterPoint = true;
                // Without integer placeholders the integer digits stand before the point.
                if (integerPlaces_ == 0) emitInteger(0, integerCount);
                // With all decimals trimmed the separator goes too: 5 in "0.##" shows "5".
                if (!fraction.empty()) out += FormatSettings.DecimalSeparator;
            } else if (c == '.') {
            } else if (IsExponentAt(text_, i)) {
                out += c;
                // A minus always shows; a plus only when the picture asks for it with "E+".
                if (exponent < 0)
                    out += '-';
                else if (text_[i + 1] == '+')
                    out += '+';
                size_t zeros = 0;
                while (i + 2 + zeros < text_.size() && text_[i + 2 + zeros] == '0') ++zeros;
                std::string digits = std::to_string(std::abs(exponent));
                if (digits.size() < zeros) digits.insert(0, zeros - digits.size(), '0');
                out += digits;
                // Skips the sign and the zeros; the loop's step accounts for the E.
                i += 1 + zeros;
            } else if ((c == '0' || c == '#') && !afterPoint) {
                // Placeholder k from the left stands for the digit integerPlaces_-k from the
                // right; the first one also takes every digit beyond the placeholders.
                const int position = integerCount - (integerPlaces_ - integerSeen);
                // With 7 digits and 4 placeholders the first position is 3, so digits 0 to 3 go
                // out at once and the other placeholders take one each. With too few digits the
                // position is negative and nothing is written.
                emitInteger(integerSeen == 0 ? 0 : std::max(position, 0),
                            std::max(position + 1, 0));
                ++integerSeen;
            } else if (c == '0' || c == '#') {
                // Trimmed decimals leave their placeholders blank.
                if (fractionSeen < int(fraction.size())) out += fraction[size_t(fractionSeen)];
                ++fractionSeen;
            } else {
                out += c;
            }
        }
        return out;
    }

    std::string text_;
    bool thousands_ = false;
    bool scientific_ = false;
    int integerPlaces_ = 0;
    // Counted from the left; -1 means no "0" placeholder before the point, so no leading zeros are
    // forced.
    int firstIntegerZero_ = -1;
    int fractionPlaces_ = 0;
    int minFraction_ = 0;
};

std::string FormatDecimal(const std::string& format, bool negative, const Decimal& magnitude) {
    const std::vector<std::string> sections = SplitSections(format);
    // A negative section supplies its own sign: -5 in "0;(0)" shows "(5)". If that section is
    // absent or empty, the first one is used with a minus in front.
    const bool ownNegative = negative && sections.size() >= 2 && !sections[1].empty();
    const Picture picture(ownNegative ? sections[1] : sections[0]);
    const Decimal rounded = picture.Rounded(magnitude);
    // Decided after rounding, so -0.001 in "0.00" shows "0.00" even when there is a negative
    // section.
    if (rounded.IsZero()) {
        // A value that shows as zero takes the zero section, and never a minus sign.
        const bool ownZero = sections.size() >= 3 && !sections[2].empty();
        const Picture zeroPicture(ownZero ? sections[2] : sections[0]);
        return zeroPicture.Render(rounded);
    }
    const std::string text = picture.Render(rounded);
    return negative && !ownNegative ? "-" + text : text;
}

// A currency amount: the value rounded to the four decimals that currency keeps.
Decimal CurrencyMagnitude(double value) {
    Decimal d = ToDecimal(value);
    // A later rounding starts from this result, so halves can differ from FormatFloat: 1.005 is
    // stored slightly lower and shows "1.00" in "0.00", but here it first becomes exactly 1.005
    // and FormatCurr shows "1.01".
    d.RoundToDecimals(4);
    return d;
}

// In a pattern "$" stands for the currency string and "1" for the amount. Inserted text is not
// scanned again, so digits in the amount cannot be mistaken for pattern marks.
std::string ApplyCurrencyPattern(const char* pattern, const std::string& amount) {
    std::string out;
    for (const char* p = pattern; *p; ++p) {
        if (*p == '$')
            out += FormatSettings.CurrencyString;
        else if (*p == '1')
            out += amount;
        else
            out += *p;
    }
    return out;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

std::string FloatToStr(double value) {
    if (!std::isfinite(value)) return NonFiniteText(value);
    // Fifteen digits hide binary noise: the sum of 0.1 and 0.2 shows as "0.3".
    return GeneralText(value < 0, ToDecimal(value), 15);
}

std::string FormatFloat(const std::string& format, double value) {
    if (!std::isfinite(value)) return NonFiniteText(value);
    if (format.empty()) return FloatToStr(value);
    return FormatDecimal(format, value < 0, ToDecimal(value));
}

// Leaves value untouched on failure. Blanks may surround the number, but thousands separators are
// refused, so grouped output does not read back.
bool TryStrToFloat(const std::string& text, double& value) {
    size_t i = 0;
    auto skipBlanks = [&] {
        while (i < text.size() && text[i] == ' ') ++i;
    };
    skipBlanks();
    // from_chars takes neither a plus sign nor the setting's separator: rebuild the number.
    std::string number;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        if (text[i] == '-') number += '-';
        ++i;
    }
    int mantissaDigits = 0;
    for (; i < text.size() && IsDigit(text[i]); ++i, ++mantissaDigits) number += text[i];
    if (i < text.size() && text[i] == FormatSettings.DecimalSeparator) {
        number += '.';
        for (++i; i < text.size() && IsDigit(text[i]); ++i, ++mantissaDigits) number += text[i];
    }
    // Digits on either side of the separator will do, so ".5" and "5." pass, while a lone sign or
    // separator and words such as "INF" fail.
    if (mantissaDigits == 0) return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        number += 'e';
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) number += text[i++];
        int exponentDigits = 0;
        for (; i < text.size() && IsDigit(text[i]); ++i, ++exponentDigits) number += text[i];
        if (exponentDigits == 0) return false;
    }
    skipBlanks();
    // Anything left over makes the whole text invalid; no leading part is accepted.
    if (i != text.size()) return false;
    double parsed;
    const auto result = std::from_chars(number.data(), number.data() + number.size(), parsed);
    // The form is already checked, so this catches numbers out of a double's range, such as
    // "1E999".
    if (result.ec != std::errc()) return false;
    value = parsed;
    return true;
}

double StrToFloat(const std::string& text) {
    double value;
    if (!TryStrToFloat(text, value))
        throw EConvertError("'" + text + "' is not a valid floating point value");
    return value;
}

double StrToFloatDef(const std::string& text, double fallback) {
    double value;
    return TryStrToFloat(text, value) ? value : fallback;
}

std::string CurrToStr(double value) {
    // The general format ignores the digits argument, so up to four decimals show, without symbol
    // or grouping.
    return CurrToStrF(value, TFloatFormat::ffGeneral, 0);
}

std::string FormatCurr(const std::string& format, double value) {
    if (!std::isfinite(value)) return NonFiniteText(value);
    if (format.empty()) return CurrToStr(value);
    return FormatDecimal(format, value < 0, CurrencyMagnitude(value));
}

std::string CurrToStrF(double value, TFloatFormat format, int digits) {
    if (!std::isfinite(value)) return NonFiniteText(value);
    Decimal magnitude = CurrencyMagnitude(value);
    if (format == TFloatFormat::ffGeneral) return GeneralText(value < 0, magnitude, 15);
    // The caller sets the number of decimals; FormatSettings.CurrencyDecimals is not consulted.
    digits = std::max(digits, 0);
    magnitude.RoundToDecimals(digits);
    // Must follow the rounding, so that -0.001 with two digits shows no sign.
    const bool negative = value < 0 && !magnitude.IsZero();
    // The amount carries no sign; the sign or brackets are added below. Only ffFixed goes without
    // thousands separators.
    const std::string amount = FixedText(magnitude, digits, format != TFloatFormat::ffFixed);
    if (format != TFloatFormat::ffCurrency) return negative ? "-" + amount : amount;

    static constexpr const char* kPositive[] = {"$1", "1$", "$ 1", "1 $"};
    static constexpr const char* kNegative[] = {"($1)", "-$1",  "$-1",   "$1-",  "(1$)", "-1$",
                                                "1-$",  "1$-",  "-1 $",  "-$ 1", "1 $-", "$ 1-",
                                                "$ -1", "1- $", "($ 1)", "(1 $)"};
    const int positiveIndex = FormatSettings.CurrencyFormat;
    const int negativeIndex = FormatSettings.NegCurrFormat;
    // With the British settings, -1234.5 and two digits give "£-1,234.50". An index outside the
    // table falls back to the first pattern, here brackets.
    if (negative)
        return ApplyCurrencyPattern(
            kNegative[negativeIndex >= 0 && negativeIndex < 16 ? negativeIndex : 0], amount);
    return ApplyCurrencyPattern(
        kPositive[positiveIndex >= 0 && positiveIndex < 4 ? positiveIndex : 0], amount);
}
