// The program's number, currency and date formats, and the number conversions that use them.
// The program never follows the OS's regional settings: the values are British from the start.
#pragma once

#include <array>
#include <string>

struct TFormatSettings {
    // Texts are UTF-8, so the pound sign is two bytes.
    std::string CurrencyString;
    // Place of symbol and amount: 0 "£1", 1 "1£", 2 "£ 1", 3 "1 £".
    int CurrencyFormat = 0;
    // Negative amounts: 0 "(£1)", 1 "-£1", 2 "£-1", 3 "£1-", 4 "(1£)", 5 "-1£", 6 "1-£",
    // 7 "1£-", 8 "-1 £", 9 "-£ 1", 10 "1 £-", 11 "£ 1-", 12 "£ -1", 13 "1- £", 14 "(£ 1)",
    // 15 "(1 £)".
    int NegCurrFormat = 0;
    int CurrencyDecimals = 0;
    char ThousandSeparator = 0;
    char DecimalSeparator = 0;
    char DateSeparator = 0;
    char TimeSeparator = 0;
    std::string ShortDateFormat;
    std::string LongDateFormat;
    std::string ShortTimeFormat;
    std::string LongTimeFormat;
    std::string TimeAMString;
    std::string TimePMString;
    // January first.
    std::array<std::string, 12> ShortMonthNames;
    std::array<std::string, 12> LongMonthNames;
    // Sunday first.
    std::array<std::string, 7> ShortDayNames;
    std::array<std::string, 7> LongDayNames;
    // A two-digit year becomes the year with those last two digits that is not earlier than
    // this many years before the current year.
    int TwoDigitYearCenturyWindow = 0;
};

// The British values: "£1,234.50", "£-1,234.50", "dd/mm/yyyy", "hh:nn:ss", window 70.
TFormatSettings BritishFormatSettings();

// The process-wide formats, British at program start. Not for use by static initialisers.
extern TFormatSettings FormatSettings;

// Which layout FloatToStrF-style currency text takes.
enum class TFloatFormat {
    ffGeneral,   // as FloatToStr; the digits are ignored
    ffFixed,     // "-1234.50"
    ffNumber,    // "-1,234.50"
    ffCurrency,  // "£-1,234.50", by CurrencyFormat and NegCurrFormat
};

// Shortest text of up to 15 significant digits: 0.1 "0.1", 1234.5 "1234.5", 1e20 "1E20",
// 0.00001 "0.00001", 0.000001 "1E-6". NaN and infinities give "NAN", "INF", "-INF".
std::string FloatToStr(double value);

// Formats by a picture: "0" digit, "#" optional digit, "." decimal point, "," anywhere before the
// point groups thousands, "E+00"/"E-00" scientific, '...' or "..." copied text; up to three
// sections "positive;negative;zero". Halves round away from zero. An empty picture is FloatToStr.
std::string FormatFloat(const std::string& format, double value);

// Decimal point ".", optional sign and exponent, blanks around the number allowed. StrToFloat
// raises EConvertError "'text' is not a valid floating point value".
bool TryStrToFloat(const std::string& text, double& value);
double StrToFloat(const std::string& text);
double StrToFloatDef(const std::string& text, double fallback);

// Currency amounts keep four decimals: the value is rounded to them first.
std::string CurrToStr(double value);
std::string FormatCurr(const std::string& format, double value);
// digits is the number of decimals, for example FormatSettings.CurrencyDecimals.
std::string CurrToStrF(double value, TFloatFormat format, int digits);
