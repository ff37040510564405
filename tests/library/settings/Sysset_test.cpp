#include "Sysset.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DateUtils.h"
#include "FormatSettings.h"
#include "RzCsIntf.h"

namespace {

class MethodRecorder : public TCodeSiteLogger {
  public:
    void EnterMethod(const std::string& name) override { entries.push_back("Enter " + name); }
    void ExitMethod(const std::string& name) override { entries.push_back("Exit " + name); }
    std::vector<std::string> entries;
};

TEST(SetSystem, LogsItsBlockAndRestoresTheBritishFormats) {
    FormatSettings.CurrencyString = "$";
    FormatSettings.NegCurrFormat = 1;
    FormatSettings.DecimalSeparator = ',';
    FormatSettings.ThousandSeparator = '.';
    FormatSettings.DateSeparator = '-';
    FormatSettings.ShortDateFormat = "mm/dd/yy";
    FormatSettings.TwoDigitYearCenturyWindow = 0;

    MethodRecorder recorder;
    InstallCodeSiteLogger(&recorder);
    SetSystem(false);
    InstallCodeSiteLogger(nullptr);

    EXPECT_EQ(recorder.entries, (std::vector<std::string>{"Enter SetSystem", "Exit SetSystem"}));
    const int decimals = FormatSettings.CurrencyDecimals;
    EXPECT_EQ(CurrToStrF(1234.5, TFloatFormat::ffCurrency, decimals),
              "\xC2\xA3"
              "1,234.50");
    EXPECT_EQ(CurrToStrF(-1234.5, TFloatFormat::ffCurrency, decimals), "\xC2\xA3-1,234.50");
    EXPECT_EQ(DateToStr(EncodeDate(2012, 11, 5)), "05/11/2012");
    EXPECT_EQ(StrToDate("05/11/2012"), EncodeDate(2012, 11, 5));
    EXPECT_EQ(FloatToStr(1234.5), "1234.5");
    EXPECT_EQ(FormatSettings.TwoDigitYearCenturyWindow, 70);
}

}  // namespace
