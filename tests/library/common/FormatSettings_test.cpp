/*
 * Converts numbers to text and back under the global FormatSettings and compares the results with
 * tables of expected text. The cases cover the general shortest form, picture formats, parsing and
 * currency layouts. Because the conversions read shared settings, tests that change a separator or
 * a currency layout depend on the fixture to restore the British values.
 */
#include "FormatSettings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "SysUtils.h"

namespace {

// Resets the global settings on both sides of a test, so that changed separators or currency
// patterns reach no later test and none are inherited.
class NumberFormats : public ::testing::Test {
  protected:
    void SetUp() override { FormatSettings = BritishFormatSettings(); }
    void TearDown() override { FormatSettings = BritishFormatSettings(); }
};

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Does without the fixture on purpose of the check: SetUp would assign the very values being
// tested. The name arrays count from zero, with December at 11 and Sunday at 0.
TEST(FormatSettingsAtStart, AreBritish) {
    EXPECT_EQ(FormatSettings.CurrencyString, "\xC2\xA3");
    EXPECT_EQ(FormatSettings.DecimalSeparator, '.');
    EXPECT_EQ(FormatSettings.ThousandSeparator, ',');
    EXPECT_EQ(FormatSettings.DateSeparator, '/');
    EXPECT_EQ(FormatSettings.ShortDateFormat, "dd/mm/yyyy");
    EXPECT_EQ(FormatSettings.LongTimeFormat, "hh:nn:ss");
    EXPECT_EQ(FormatSettings.TwoDigitYearCenturyWindow, 70);
    EXPECT_EQ(FormatSettings.LongMonthNames[11], "December");
    EXPECT_EQ(FormatSettings.ShortDayNames[0], "Sun");
}

TEST_F(NumberFormats, FloatToStrGivesTheShortestGeneralText) {
    // At most 15 significant digits are kept, which turns 0.1 + 0.2 into 0.3. Plain notation runs
    // up to 999999999999999 and down to 0.00001; beyond that an exponent without plus sign or
    // padding is used. Negative zero loses its sign.
    const struct {
        double value;
        const char* expected;
    } cases[] = {
        {0, "0"},
        {-0.0, "0"},
        {0.1, "0.1"},
        {0.5, "0.5"},
        {100, "100"},
        {1234.5, "1234.5"},
        {-1.5, "-1.5"},
        {1.0 / 3, "0.333333333333333"},
        {2.0 / 3, "0.666666666666667"},
        {0.1 + 0.2, "0.3"},
        {999999999999999, "999999999999999"},
        {1e15, "1E15"},
        {1e20, "1E20"},
        {-123456789012345678.0, "-1.23456789012346E17"},
        {0.00001, "0.00001"},
        {0.000001, "1E-6"},
        {1.5e-7, "1.5E-7"},
        {9.9999999999999999e-6, "0.00001"},
        {kNaN, "NAN"},
        {kInf, "INF"},
        {-kInf, "-INF"},
    };
    for (const auto& c : cases) EXPECT_EQ(FloatToStr(c.value), c.expected) << c.expected;
}

TEST_F(NumberFormats, FormatFloatPictures) {
    // Halves are rounded away from zero, so 2.5 gives 3 and -2.5 gives -3. The sign is settled
    // after rounding: -0.001 under "0.00" has no minus, and under "0.00;;Nil" it takes the zero
    // section. An empty negative section falls back to the first one with a minus in front.
    const struct {
        // A 0 forces a digit and a # shows one only if needed, yet whole digits are not cut off:
        // "000" turns 12345 into 12345. Literals may stand between digits, which fill from the
        // right, so "00-00" makes 12-34 of 1234. With an exponent, the zeros before the point fix
        // the digits there: -1234.5 under "00.0E+0" is -12.3E+2. Rounding can raise the exponent,
        // as 9.999 becomes 1.00E+01.
        const char* format;
        double value;
        const char* expected;
    } cases[] = {
        {"0", 2.5, "3"},
        {"0", -2.5, "-3"},
        {"0.00", 0.125, "0.13"},
        {"0.00", 2.675, "2.67"},  // the double lies just below 2.675
        {"0.00", -1.5, "-1.50"},
        {"0.00", -0.001, "0.00"},
        {"#,##0.00", 1234567.891, "1,234,567.89"},
        {"#,##0.00", 1234.5, "1,234.50"},
        {"#,##0.00", 0, "0.00"},
        {"#,##0", 999.5, "1,000"},
        {"#,##0", 12, "12"},
        {"#", 0, ""},
        {"#", 42, "42"},
        {"0.###", 1, "1"},
        {"0.###", 1.23456, "1.235"},
        {"0.###", 0.5, "0.5"},
        {"0.0#", 2, "2.0"},
        {"000", 5, "005"},
        {"000", 12345, "12345"},
        {"#.##", 0.5, ".5"},
        {".00", 12.5, "12.50"},
        {"00-00", 1234, "12-34"},
        {"0 kg", 12, "12 kg"},
        {"'#'0", 7, "#7"},
        {"\"\xC2\xA3\"#,##0.00", 1234.5,
         "\xC2\xA3"
         "1,234.50"},
        {"0.00;(0.00)", -5, "(5.00)"},
        {"0.00;(0.00)", 5, "5.00"},
        {"0.00;(0.00);Nil", 0, "Nil"},
        {"0.00;;Nil", -0.001, "Nil"},
        {"0.00;;", -2, "-2.00"},
        {"0.00E+00", 1234.5, "1.23E+03"},
        {"0.00E+00", 9.999, "1.00E+01"},
        {"0.00E+00", 0, "0.00E+00"},
        {"0.0E-0", 0.000123, "1.2E-4"},
        {"0.0E-0", 12, "1.2E1"},
        {"00.0E+0", -1234.5, "-12.3E+2"},
        {"", 1234.5, "1234.5"},
        {"0.00", kNaN, "NAN"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatFloat(c.format, c.value), c.expected) << c.format << " " << c.value;
}

TEST_F(NumberFormats, FormatFloatUsesTheSeparatorsOfTheSettings) {
    FormatSettings.DecimalSeparator = ',';
    FormatSettings.ThousandSeparator = '.';
    // In a picture the comma and the point keep their roles as grouping and decimal marks; only
    // the output takes the characters from the settings.
    EXPECT_EQ(FormatFloat("#,##0.00", 1234.5), "1.234,50");
    EXPECT_EQ(FloatToStr(1234.5), "1234,5");
    EXPECT_EQ(StrToFloat("1234,5"), 1234.5);
    // The point is now the thousand separator, and parsing does not accept grouping.
    EXPECT_THROW(StrToFloat("1234.5"), EConvertError);
}

TEST_F(NumberFormats, StrToFloatParsesDecimalPointNumbers) {
    const struct {
        const char* text;
        double expected;
    } good[] = {{"1.5", 1.5},
                {" -2.5e3 ", -2500},
                {"+7", 7},
                {".5", 0.5},
                {"5.", 5},
                {"1E-6", 1e-6},
                {"0.1", 0.1},
                {"-0", 0},
                {"1e+2", 100},
                {"00012", 12},
                {"123456789.125", 123456789.125}};
    for (const auto& c : good) {
        // No case expects -1, so an output that was left untouched would be noticed.
        double value = -1;
        EXPECT_TRUE(TryStrToFloat(c.text, value)) << c.text;
        EXPECT_EQ(value, c.expected) << c.text;
        EXPECT_EQ(StrToFloat(c.text), c.expected) << c.text;
    }
    // The whole text has to be a number. Blanks around it are accepted, but not within it, as in
    // "- 1". Overflow such as 1e400 is an error, and so are the hexadecimal, inf and nan forms
    // that strtod would take.
    const char* bad[] = {"",
                         "  ",
                         "1,5",
                         "abc",
                         "1e",
                         "1e+",
                         "1.2.3",
                         "- 1",
                         ".",
                         "-",
                         "1e400",
                         "\xC2\xA3"
                         "1",
                         "1 2",
                         "0x10",
                         "inf",
                         "nan"};
    for (const char* text : bad) {
        double value;
        EXPECT_FALSE(TryStrToFloat(text, value)) << text;
        EXPECT_EQ(StrToFloatDef(text, 9.5), 9.5) << text;
        try {
            StrToFloat(text);
            ADD_FAILURE() << text;
        } catch (const EConvertError& e) {
            // The message quotes the text exactly as given, including blanks.
            EXPECT_EQ(e.Message(),
                      std::string("'") + text + "' is not a valid floating point value");
        }
    }
}

TEST_F(NumberFormats, CurrencyTextPutsTheMinusBetweenSymbolAndAmount) {
    // Taken from the settings; the expected texts rely on this being 2.
    const int decimals = FormatSettings.CurrencyDecimals;
    // An amount that rounds to zero loses its minus, as -0.001 does. ffFixed leaves out the
    // grouping that ffNumber adds, and ffGeneral ignores the number of decimals, so 1234.5678
    // stays whole.
    const struct {
        double value;
        TFloatFormat format;
        const char* expected;
    } cases[] = {
        {1234.5, TFloatFormat::ffCurrency,
         "\xC2\xA3"
         "1,234.50"},
        {-1234.5, TFloatFormat::ffCurrency, "\xC2\xA3-1,234.50"},
        {0, TFloatFormat::ffCurrency,
         "\xC2\xA3"
         "0.00"},
        {-0.001, TFloatFormat::ffCurrency,
         "\xC2\xA3"
         "0.00"},
        {0.125, TFloatFormat::ffCurrency,
         "\xC2\xA3"
         "0.13"},
        {1234567.5, TFloatFormat::ffCurrency,
         "\xC2\xA3"
         "1,234,567.50"},
        {-1234.5, TFloatFormat::ffFixed, "-1234.50"},
        {-1234.5, TFloatFormat::ffNumber, "-1,234.50"},
        {1234.5678, TFloatFormat::ffGeneral, "1234.5678"},
    };
    for (const auto& c : cases) EXPECT_EQ(CurrToStrF(c.value, c.format, decimals), c.expected);
    EXPECT_EQ(CurrToStrF(2.5, TFloatFormat::ffFixed, 0), "3");
}

TEST_F(NumberFormats, CurrencyKeepsFourDecimals) {
    EXPECT_EQ(CurrToStr(1234.5), "1234.5");
    EXPECT_EQ(CurrToStr(1.23456), "1.2346");
    EXPECT_EQ(CurrToStr(-0.00004), "0");
    // The value is rounded to four decimals before the picture is applied: 1.23456789 becomes
    // 1.2346, and the last two places are filled with zeros.
    EXPECT_EQ(FormatCurr("0.000000", 1.23456789), "1.234600");
    EXPECT_EQ(FormatCurr("#,##0.00", 1234.5), "1,234.50");
    EXPECT_EQ(FormatCurr("", 1.23456), "1.2346");
}

TEST_F(NumberFormats, CurrencyPatternsFollowTheSettings) {
    // The two codes are independent. With 1 and 1 the symbol follows a positive amount but
    // precedes a negative one: 1.50$ and -$1.50. Codes 0, 14 and 15 for negatives use brackets
    // instead of a minus.
    const struct {
        int currencyFormat, negCurrFormat;
        const char* positive;
        const char* negative;
    } cases[] = {
        {0, 0, "$1.50", "($1.50)"},  {1, 1, "1.50$", "-$1.50"},    {2, 5, "$ 1.50", "-1.50$"},
        {3, 8, "1.50 $", "-1.50 $"}, {0, 14, "$1.50", "($ 1.50)"}, {0, 15, "$1.50", "(1.50 $)"},
        {0, 3, "$1.50", "$1.50-"},
    };
    FormatSettings.CurrencyString = "$";
    for (const auto& c : cases) {
        FormatSettings.CurrencyFormat = c.currencyFormat;
        FormatSettings.NegCurrFormat = c.negCurrFormat;
        EXPECT_EQ(CurrToStrF(1.5, TFloatFormat::ffCurrency, 2), c.positive) << c.currencyFormat;
        EXPECT_EQ(CurrToStrF(-1.5, TFloatFormat::ffCurrency, 2), c.negative) << c.negCurrFormat;
    }
}

}  // namespace
