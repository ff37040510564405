/*
 * Checks how the locale variables of the environment decide the user's locale name and short date
 * format, and how locale names map to Windows locale numbers.
 */
#include "Locale.h"

#include <gtest/gtest.h>

#include "TempDir.h"

namespace {

// An empty variable counts as unset and passes the choice on, but "POSIX" in LC_ALL ends the
// search with an empty name although LANG says en_GB. Codeset and modifier are dropped:
// "de_DE.UTF-8@euro" gives "de_DE".
TEST(Locale, UserLocaleFollowsThePosixOrderOfVariables) {
    struct Case {
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        const char* expected;
    } cases[] = {
        {"en_GB.UTF-8", "de_DE.UTF-8", "fr_FR", "en_GB"},
        {"", "de_DE.UTF-8@euro", "fr_FR", "de_DE"},
        {"", "", "en_US.utf8", "en_US"},
        {"", "", "C.UTF-8", ""},
        {"POSIX", "", "en_GB", ""},
        {"", "", "", ""},
    };
    for (const Case& c : cases) {
        ScopedEnv all("LC_ALL", c.lcAll), messages("LC_MESSAGES", c.lcMessages),
            lang("LANG", c.lang);
        EXPECT_EQ(platform::UserLocaleName(), c.expected) << c.lcAll << "|" << c.lcMessages;
    }
}

TEST(Locale, WindowsLocaleIds) {
    EXPECT_EQ(platform::LocaleIdOf("en_GB"), 2057);
    EXPECT_EQ(platform::LocaleIdOf("en_US"), 1033);
    EXPECT_EQ(platform::LocaleIdOf("de_DE"), 1031);
    EXPECT_EQ(platform::LocaleIdOf("xx_YY"), 0);
    EXPECT_EQ(platform::LocaleIdOf(""), 0);
}

TEST(Locale, ShortDateFormatOfTheTimeLocale) {
    ScopedEnv messages("LC_MESSAGES", ""), time("LC_TIME", "");
    {
        ScopedEnv all("LC_ALL", "C.UTF-8");
        EXPECT_EQ(platform::UserShortDateFormat(), "MM/dd/yy") << "strftime's %m/%d/%y";
    }
    ScopedEnv missing("LC_ALL", "xx_YY.UTF-8");
    EXPECT_EQ(platform::UserShortDateFormat(), "") << "a locale that is not installed";
}

}  // namespace
