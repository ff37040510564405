#include "uDebug.h"

#include <fstream>

#include <gtest/gtest.h>

#include "DebugOptionFile.h"
#include "Recorders.h"

namespace {

TEST(DebugOptions, OnlyExactlyOneSetsAnOptionAndNamesIgnoreCase) {
    DebugOptionFile options("logtotext=1\nNoLogging=yes\nMain1480Debug=1\nWebDocDir=/srv/web");
    EXPECT_TRUE(DebugOption("LogToText"));
    EXPECT_FALSE(DebugOption("NoLogging"));
    EXPECT_TRUE(DebugOptionEquals("nologging", "yes"));
    EXPECT_FALSE(DebugOption("Corvanta"));
    EXPECT_TRUE(IsDebugMode());
    EXPECT_EQ(DebugOptionValue("WebDocDir"), "/srv/web");
}

TEST(DebugOptions, CachedValuesStayButAValueQueryReadsAfresh) {
    TempDir folder;
    ScopedEnv appData("APPDATA", folder.Path());
    std::ofstream(folder.File("CorDebug.ini")) << "[Options]\nCorvanta=1\nWebDocDir=/a\n";
    ResetDebugOptions();
    EXPECT_TRUE(IsCorvantaMode());
    EXPECT_EQ(DebugOptionValue("WebDocDir"), "/a");
    folder.Write("CorDebug.ini", "[Options]\nCorvanta=0\nWebDocDir=/b\n");
    EXPECT_TRUE(IsCorvantaMode()) << "an option is read once per process";
    EXPECT_EQ(DebugOptionValue("WebDocDir"), "/b");
    EXPECT_TRUE(DebugOptionEquals("WEBDOCDIR", "/b")) << "the value query refreshes the cache";
    ResetDebugOptions();
}

TEST(DebugOptions, WithoutAnOptionFileNothingIsSet) {
    TempDir empty;
    ScopedEnv appData("APPDATA", empty.Path());
    ResetDebugOptions();
    EXPECT_FALSE(IsDebugMode());
    EXPECT_EQ(DebugOptionValue("WebDocDir"), "");
    ResetDebugOptions();
}

TEST(DebugOptions, DebugEntriesReachTheLogOnlyInDebugMode) {
    RecordingLogger logger;
    {
        DebugOptionFile options("");
        DebugCodeSiteLog().Send("hidden");
    }
    {
        DebugOptionFile options("Main1480Debug=1");
        DebugCodeSiteLog().Send("shown");
    }
    EXPECT_EQ(logger.entries, std::vector<std::string>{"msg: shown"});
}

}  // namespace
