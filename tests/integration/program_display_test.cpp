// The installed program asked for its window where there is no display.
#include <gtest/gtest.h>

#include "EngineRun.h"

namespace {

class ProgramDisplayTest : public EngineRunTest {};

TEST_F(ProgramDisplayTest, WithoutADisplayAWindowedRunSaysSoNamesTheQuietSwitchAndEndsWell) {
    const std::string output = root.File("output.txt");
    // No switch at all, /Q:0 and /A must all count as interactive runs and end the same way.
    for (const std::vector<std::string>& switches :
         std::vector<std::vector<std::string>>{{}, {"/Q:0"}, {"/A"}}) {
        // env removes the three variables for the child alone, so the test gives the same result
        // on a desktop as on a machine without a screen.
        std::vector<std::string> argv{
            "/usr/bin/env",    "-u", "DISPLAY",         "-u",
            "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM", programDir + "qlUpdate"};
        argv.insert(argv.end(), switches.begin(), switches.end());
        // Log and output are emptied before each run, so a message from an earlier pass cannot
        // satisfy the checks.
        ClearLog();
        std::filesystem::remove(output);
        EXPECT_EQ(ChildProcess(argv, output).Wait(), 0);
        const std::string said = TempDir::Read(output);
        EXPECT_NE(said.find("no display"), std::string::npos) << said;
        EXPECT_NE(said.find("qlUpdate /Q"), std::string::npos) << said;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << "one sentence: " << said;
        EXPECT_TRUE(Logged("Running in interactive mode"));
        EXPECT_TRUE(Logged("there is no display"));
    }
}

}  // namespace
