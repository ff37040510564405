/*
 * Checks that SetSystem restores British number, currency and date formats and warns when the
 * user's locale, screen resolution or date format does not suit the program. Each test chooses a
 * locale through LC_ALL, sets up its recorders and then calls SetSystem. Results are read from the
 * process-wide FormatSettings, the logged entries and the messages that would have been shown.
 */
#include "Sysset.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "AppExceptions.h"
#include "CorvDlgCore.h"
#include "DateUtils.h"
#include "FormatSettings.h"
#include "Recorders.h"
#include "TempDir.h"
#include "oCorINI.h"

namespace {

using Strings = std::vector<std::string>;

// Compares whole entries, so a longer entry that merely contains the text does not count.
bool AnyEntry(const Strings& entries, const std::string& entry) {
    return std::find(entries.begin(), entries.end(), entry) != entries.end();
}

// The user's locale for one test: LC_ALL wins over the other variables.
class ScopedLocale {
  public:
    explicit ScopedLocale(const char* locale) : all_("LC_ALL", locale) {}

  private:
    ScopedEnv all_;
};

TEST(SetSystem, LogsItsBlockAndRestoresTheBritishFormats) {
    // Spoils the shared settings first, so that the checks below cannot pass on values that were
    // right already.
    FormatSettings.CurrencyString = "$";
    FormatSettings.NegCurrFormat = 1;
    FormatSettings.DecimalSeparator = ',';
    FormatSettings.ThousandSeparator = '.';
    FormatSettings.DateSeparator = '-';
    FormatSettings.ShortDateFormat = "mm/dd/yy";
    FormatSettings.TwoDigitYearCenturyWindow = 0;

    ScopedLocale locale("en_GB.UTF-8");
    RecordingLogger logger;
    SetSystem(false);

    EXPECT_EQ(logger.entries.front(), "enter: SetSystem");
    EXPECT_EQ(logger.entries.back(), "exit: SetSystem");
    const int decimals = FormatSettings.CurrencyDecimals;
    // The pound sign is two bytes in UTF-8. The literal is split after it because a hex escape
    // takes in all hex digits that follow, and would swallow the "1".
    EXPECT_EQ(CurrToStrF(1234.5, TFloatFormat::ffCurrency, decimals),
              "\xC2\xA3"
              "1,234.50");
    // The minus sign belongs between the currency sign and the number.
    EXPECT_EQ(CurrToStrF(-1234.5, TFloatFormat::ffCurrency, decimals), "\xC2\xA3-1,234.50");
    EXPECT_EQ(DateToStr(EncodeDate(2012, 11, 5)), "05/11/2012");
    EXPECT_EQ(StrToDate("05/11/2012"), EncodeDate(2012, 11, 5));
    EXPECT_EQ(FloatToStr(1234.5), "1234.5");
    EXPECT_EQ(FormatSettings.TwoDigitYearCenturyWindow, 70);
}

const char* const kLocaleWarning =
    "Your system is not set to use English (U.K.) as the default locale.\r\n"
    "This will cause problems with Microsoft Office, especially printing and date formats.\r\n"
    "You can correct this in Regional Setting in Control Panel";

// American and French locales bring the warning and British English does not. The C locale has the
// id 0 and is let through as well.
TEST(SetSystem, WarnsAboutAUserLocaleOtherThanBritishEnglish) {
    struct Case {
        const char* locale;
        int localeId;
        bool warned;
    } cases[] = {
        {"en_US.UTF-8", 1033, true},
        {"fr_FR.UTF-8", 1036, true},
        {"en_GB.UTF-8", 2057, false},
        {"C.UTF-8", 0, false},
    };
    for (const Case& c : cases) {
        ScopedLocale locale(c.locale);
        RecordingLogger logger;
        RecordingPresenter presenter;
        SetSystem(false);
        EXPECT_EQ(presenter.shown, c.warned ? Strings{kLocaleWarning} : Strings{}) << c.locale;
        const std::string idEntry = "int: GetUserDefaultLCID = " + std::to_string(c.localeId);
        // The id is logged once in every case and a second time when the warning is given.
        EXPECT_EQ(std::count(logger.entries.begin(), logger.entries.end(), idEntry),
                  c.warned ? 2 : 1)
            << c.locale;
        EXPECT_TRUE(AnyEntry(logger.entries, "int: LOCALE_SYSTEM_DEFAULT = 2048"));
        EXPECT_TRUE(AnyEntry(logger.entries, "value: GetWordRegistryLanguage = ''"));
    }
}

// Lets a test choose the screen resolution that SetSystem sees, while still recording the
// messages.
class DpiPresenter : public RecordingPresenter {
  public:
    explicit DpiPresenter(int pixelsPerInch) : pixelsPerInch_(pixelsPerInch) {}
    int ScreenPixelsPerInch() const override { return pixelsPerInch_; }

  private:
    int pixelsPerInch_;
};

TEST(SetSystem, LargeFontsWarningUntilTheUserSkipsIt) {
    TempDir appData;
    // Keeps the stored "skip" answer in a temporary folder, so an answer from the real profile
    // cannot hide the warning.
    ScopedEnv appDataVariable("APPDATA", appData.Path());
    ScopedLocale locale("en_GB.UTF-8");
    SetApplicationTitle("Quillet Updates");
    {
        DpiPresenter standard(96);
        SetSystem(false);
        EXPECT_TRUE(standard.shown.empty());
    }
    DpiPresenter large(120);
    // Ticks the check box in advance, since the reply is taken during the call.
    large.reply.checked = true;
    SetSystem(false);
    // The title is process-wide and must not leak: the date format test expects "unit_tests" in
    // its message.
    SetApplicationTitle("");
    ASSERT_EQ(large.requests.size(), 1u);
    const TMessageRequest& warning = large.requests[0];
    EXPECT_EQ(warning.shownText,
              "Quillet Updates has detected that the system is set to use \"Large Fonts\" with a "
              "DPI greater than 96.\r\n"
              "On this setting, you will need to resize all screens, some information may still "
              "be hidden.\r\n"
              "We strongly recommend that you leave the program, reset to \"Small Fonts\" with a "
              "DPI of 96 or less, and re-run.This can normally be done in the \"Advanced\" "
              "section of Display Settings");
    EXPECT_EQ(warning.type, TMsgDlgType::mtWarning);
    EXPECT_EQ(warning.checkBoxCaption, "Skip this check in future?");
    EXPECT_TRUE(ReadIniBool(appData.File("Corvanta.ini"), "Display", "HideDPIWarning", false));

    // The resolution is still 120 and the recorder is the same, so only the stored answer can keep
    // the count at 1.
    SetSystem(false);
    EXPECT_EQ(large.requests.size(), 1u) << "skipped from now on";
}

TEST(SetSystem, DateFormatCheckOnlyWhenAskedFor) {
    // The C locale's dates put the month first.
    ScopedLocale locale("C.UTF-8");
    RecordingPresenter presenter;
    // This first call also shows that the C locale brings no other warning, so the one message
    // after the second call must be about dates.
    SetSystem(false);
    EXPECT_TRUE(presenter.shown.empty());
    SetSystem(true);
    ASSERT_EQ(presenter.shown.size(), 1u);
    EXPECT_EQ(presenter.shown[0],
              "unit_tests has detected that the system is set to use \"MM/dd/yy\" as a date "
              "format.\r\n"
              "This may cause problems when importing data from other applications.\r\n"
              "We strongly recommend that you leave the program, reset to a British date format, "
              "and re-run.");
}

}  // namespace
