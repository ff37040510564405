/*
 * Checks the platform helpers for environment variables, well-known folders, machine and user
 * names, program arguments and GUIDs. Folder tests set variables for the length of a scope, so
 * later declarations override earlier ones until the scope ends.
 */
#include "Environment.h"

#include <gtest/gtest.h>

#include "Folders.h"
#include "Guid.h"
#include "Identity.h"
#include "TempDir.h"

namespace {

TEST(Environment, VariablesAndTheirCaseInsensitiveLookup) {
    ScopedEnv env("QL_TEST_Variable", "v1");
    EXPECT_EQ(platform::GetEnv("QL_TEST_Variable"), "v1");
    // The plain lookup respects case and reports a missing variable as an empty optional.
    EXPECT_FALSE(platform::GetEnv("QL_TEST_VARIABLE").has_value());
    EXPECT_EQ(platform::GetEnvIgnoringCase("ql_test_variable"), "v1");
}

TEST(Environment, WellKnownFoldersFollowTheirVariables) {
    {
        ScopedEnv appData("APPDATA", "/x/app");
        ScopedEnv tmp("TMPDIR", "/x/tmp/");
        EXPECT_EQ(platform::AppDataFolder(), "/x/app");
        // The trailing slash is removed, so callers add their own separator.
        EXPECT_EQ(platform::TempFolder(), "/x/tmp");
        EXPECT_EQ(platform::WellKnownVariable("appdata"), "/x/app");
        EXPECT_EQ(platform::WellKnownVariable("TEMP"), "/x/tmp");
    }
    // The folder is sought in APPDATA, then XDG_CONFIG_HOME, then .config under HOME; an empty
    // variable is passed over like a missing one.
    ScopedEnv appData("APPDATA", "");
    ScopedEnv xdg("XDG_CONFIG_HOME", "/x/config");
    EXPECT_EQ(platform::AppDataFolder(), "/x/config");
    ScopedEnv noXdg("XDG_CONFIG_HOME", "");
    ScopedEnv home("HOME", "/home/someone");
    EXPECT_EQ(platform::AppDataFolder(), "/home/someone/.config");
    EXPECT_FALSE(platform::WellKnownVariable("NOT_A_KNOWN_ONE").has_value());
}

TEST(Environment, ComputerAndUserNames) {
    EXPECT_FALSE(platform::ComputerName().empty());
    EXPECT_LE(platform::ComputerName().size(), 15u);
    EXPECT_FALSE(platform::LoginUserName().empty());
}

TEST(Environment, ExecutableAndArguments) {
    EXPECT_NE(platform::ExecutablePath().find("unit_tests"), std::string::npos);
    platform::SetProgramArguments(std::vector<std::string>{"/A", "/PARAMS:with blank.ini"});
    // Only the argument with a blank is put in quotes.
    EXPECT_EQ(platform::ProgramCommandLine(),
              platform::ExecutablePath() + " /A \"/PARAMS:with blank.ini\"");
    // The arguments belong to the whole process, so later tests must not inherit these.
    platform::SetProgramArguments(std::vector<std::string>{});
}

TEST(Environment, GuidsAreRandomVersion4) {
    std::string a = platform::NewGuidString(), b = platform::NewGuidString();
    // 36 characters plus two braces. Position 15 holds the version digit and position 20 the
    // variant, which is 8, 9, A or B.
    ASSERT_EQ(a.size(), 38u);
    EXPECT_EQ(a.front(), '{');
    EXPECT_EQ(a[15], '4');
    EXPECT_NE(std::string("89AB").find(a[20]), std::string::npos);
    EXPECT_NE(a, b);
}

}  // namespace
