/*
 * Checks the login name forms, the reading and expansion of environment variables and the Windows
 * release tests, using temporary variables where the machine's own values would affect the answer.
 */
#include "UOSInfo.h"

#include <gtest/gtest.h>

#include "Identity.h"
#include "TempDir.h"

namespace {

TEST(OSInfo, LoginUserNameVariants) {
    const std::string user = platform::LoginUserName();
    ScopedEnv dns("USERDNSDOMAIN", "CORP.Example");
    ScopedEnv upn("USERUPN", "");
    ScopedEnv domain("USERDOMAIN", "");
    EXPECT_EQ(GetLoginUserName('@'), user + "@corp.example");
    EXPECT_EQ(GetLoginUserName('U'), user) << "no stray @ without a UPN domain";
    EXPECT_EQ(GetLoginUserName('\\'), user) << "no leading backslash without a domain";
    EXPECT_EQ(GetLoginUserName('x'), user);
    // The domain is used as given in the backslash form, whereas the '@' form puts it in lower
    // case.
    ScopedEnv withDomain("USERDOMAIN", "CORP");
    EXPECT_EQ(GetLoginUserName('\\'), "CORP\\" + user);
}

// Names ignore case, and unknown names stay as written. In "100% of %QL_EXPAND%" the text between
// the first two percent signs is no variable, so the second sign must remain free to open the real
// name.
TEST(OSInfo, EnvironmentVariablesAndExpansion) {
    ScopedEnv a("QL_EXPAND", "value");
    ScopedEnv long_("QL_LONG", std::string(2000, 'x'));
    ScopedEnv appData("APPDATA", "/x/app");
    struct Case {
        const char* text;
        std::string expected;
    } cases[] = {
        {"%QL_EXPAND%", "value"},
        {"%ql_expand%\\logs", "value\\logs"},
        {"%APPDATA%/CORVANTA", "/x/app/CORVANTA"},
        {"100% of %QL_EXPAND%", "100% of value"},
        {"%QL_UNKNOWN_NAME%", "%QL_UNKNOWN_NAME%"},
        {"%%", "%%"},
        {"plain", "plain"},
        {"%QL_LONG%", std::string(1024, 'x')},
    };
    for (const Case& c : cases) EXPECT_EQ(ExpandEnvVars(c.text), c.expected) << c.text;
    EXPECT_EQ(GetEnvVar("ql_expand"), "value");
    // Values are cut at 1024 characters, here from 2000.
    EXPECT_EQ(GetEnvVar("QL_LONG").size(), 1024u);
    EXPECT_EQ(GetEnvVar("QL_NOT_SET_ANYWHERE"), "");
}

TEST(OSInfo, ReleaseTestsAnswerAsACurrentWindows) {
    EXPECT_FALSE(IsOldWindows());
    EXPECT_TRUE(IsVistaOrLater());
    EXPECT_TRUE(IsWindows8OrLater());
    EXPECT_EQ(GetComputerNameStr(), platform::ComputerName());
}

}  // namespace
