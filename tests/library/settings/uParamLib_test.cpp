/*
 * Checks how a named parameter is found: in the file given by the PARAMS switch first, then among
 * the command line switches. The answer "*" means not given, while an empty string means given
 * without a value. Answers are cached for the process and a missing file turns its own warning
 * off, so the fixture resets both around each test.
 */
#include "uParamLib.h"

#include <gtest/gtest.h>

#include "Environment.h"
#include "Recorders.h"
#include "TempDir.h"

namespace {

class ParamLookup : public ::testing::Test {
  protected:
    void SetUp() override { Reset(); }
    void TearDown() override {
        platform::SetProgramArguments(std::vector<std::string>{});
        Reset();
    }
    static void Reset() {
        FreeParamCache();
        // The first missing file switches the warning off, which would hide the message from later
        // tests.
        SetParamsFileWarning(true);
    }
    static void CommandLine(std::vector<std::string> arguments) {
        platform::SetProgramArguments(arguments);
    }
    TempDir dir;
};

TEST_F(ParamLookup, SwitchesOnTheCommandLine) {
    // The value is all that follows the first colon, so /Q:a:b gives "a:b". Names ignore case but
    // must match whole, so /QUIET is not Q. Only a leading slash makes a switch, and of /Q:2 and
    // /Q:3 the first wins.
    struct Case {
        std::vector<std::string> arguments;
        const char* name;
        const char* expected;
    } cases[] = {
        {{"/q"}, "Q", ""},
        {{"/Q:1"}, "Q", "1"},
        {{"/Q:0"}, "q", "0"},
        {{}, "Q", "*"},
        {{"/QUIET"}, "Q", "*"},
        {{"/Q:"}, "Q", ""},
        {{"/Q:a:b"}, "Q", "a:b"},
        {{"/Q more"}, "Q", ""},
        {{"Q:1", "-Q"}, "Q", "*"},
        {{"/A", "/Q:2", "/Q:3"}, "Q", "2"},
        {{"/PARAMS:C:\\x y\\p.ini"}, "PARAMS", "C:\\x y\\p.ini"},
    };
    for (const Case& c : cases) {
        CommandLine(c.arguments);
        EXPECT_EQ(GetCmdLineParam(c.name), c.expected) << c.name << " from " << c.arguments.size();
        // Clears the cache so that GetParam has to work the answer out from the current arguments.
        Reset();
        EXPECT_EQ(GetParam(c.name), c.expected) << "without a PARAMS file GetParam is the switch";
    }
}

TEST_F(ParamLookup, TheParamsFileComesBeforeTheCommandLine) {
    std::string params = dir.Write("params.ini", "[Params]\r\nQ=1\r\nA=\r\n[Other]\r\nX=other\r\n");
    // Q and X are given in both places with different values, so the result shows which source
    // answered.
    CommandLine({"/PARAMS:" + params, "/Q:0", "/UPIN:123", "/X:switch"});
    EXPECT_EQ(GetParam("Q"), "1");
    EXPECT_EQ(GetParam("a"), "") << "a key with nothing after = is given, not missing";
    EXPECT_EQ(GetParam("UPIN"), "123") << "a key the file lacks can still be a switch";
    EXPECT_EQ(GetParam("X", "Other"), "other");
    EXPECT_EQ(GetParam("Q", "Other"), "*")
        << "the switch only answers for a section the command line names";
    EXPECT_EQ(GetParam("params"), params);
}

TEST_F(ParamLookup, AnswersFromTheFileAreCachedForTheProcess) {
    std::string params = dir.Write("params.ini", "[Params]\r\nQ=1\r\n");
    CommandLine({"/PARAMS:" + params});
    EXPECT_EQ(GetParam("UPIN"), "*");
    EXPECT_EQ(GetParam("Q"), "1");
    // Changes both answers on disk; neither is seen until FreeParamCache runs.
    dir.Write("params.ini", "[Params]\r\nQ=0\r\nUPIN=999999\r\n");
    EXPECT_EQ(GetParam("UPIN"), "*") << "\"*\" is cached too";
    EXPECT_EQ(GetParam("q"), "1");
    FreeParamCache();
    EXPECT_EQ(GetParam("UPIN"), "999999");
}

TEST_F(ParamLookup, MissingParamsFileIsShownOnceThenLogged) {
    RecordingPresenter presenter;
    RecordingLogger logger;
    const std::string missing = dir.File("gone.ini");
    CommandLine({"/PARAMS:" + missing, "/Q"});
    // The switch /Q is present, yet the answer is "*": a named but missing file also rules out the
    // switches.
    EXPECT_EQ(GetParam("Q"), "*");
    EXPECT_EQ(GetParam("UPIN", "Params"), "*");
    const std::string text = "PARAMS file '" + missing + "' not found reading Params.Q [GetParam]";
    // Two lookups failed but one message was shown, because the first turned the warning off. The
    // second went to the log only.
    ASSERT_EQ(presenter.shown.size(), 1u);
    EXPECT_EQ(presenter.shown[0], text + "\r\n" + platform::ExecutablePath());
    EXPECT_FALSE(ParamsFileWarning());
    EXPECT_EQ(logger.entries.back(),
              "error: PARAMS file '" + missing + "' not found reading Params.UPIN [GetParam]");

    // Nothing is cached while the file is missing: once it appears, it answers.
    dir.Write("gone.ini", "[Params]\r\nQ=1\r\n");
    EXPECT_EQ(GetParam("Q"), "1");
}

TEST_F(ParamLookup, BareOrEmptyParamsSwitchIsAMissingFile) {
    RecordingLogger logger;
    SetParamsFileWarning(false);
    for (const char* argument : {"/PARAMS", "/PARAMS:"}) {
        // No cache reset is needed between the rounds, since nothing is cached while the file is
        // missing.
        CommandLine({argument});
        EXPECT_EQ(GetParam("Q"), "*") << argument;
        EXPECT_EQ(logger.entries.back(),
                  "error: PARAMS file '' not found reading Params.Q [GetParam]");
        EXPECT_EQ(GetParam("PARAMS"), "");
    }
}

TEST_F(ParamLookup, EmptyOrUnreadableParamsFileFallsBackToSwitches) {
    std::string empty = dir.Write("empty.ini", "");
    CommandLine({"/PARAMS:" + empty, "/Q:1"});
    EXPECT_EQ(GetParam("Q"), "1");
    EXPECT_EQ(GetParam("A"), "*");
    CommandLine({"/PARAMS:" + dir.Path(), "/Q:1"});
    // Drops the answer "1" obtained through the empty file, which could otherwise hide the
    // failure, and turns the warning back on for the presenter.
    Reset();
    RecordingPresenter presenter;
    EXPECT_EQ(GetParam("Q"), "*") << "a folder is no PARAMS file";
    EXPECT_EQ(presenter.shown.size(), 1u);
}

}  // namespace
