#include "qlUpdtRun.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "../updater/EngineFixture.h"
#include "CorvDlg.h"
#include "PeerServers.h"
#include "uFileLib.h"

namespace {

class RunTest : public EngineTest {
  protected:
    void TearDown() override {
        CorvDlgActions = savedActions_;
        EngineTest::TearDown();
    }
    int Run(std::vector<std::string> arguments) {
        platform::SetProgramArguments(arguments);
        FreeParamCache();
        interactiveRuns = 0;
        return RunQlUpdate(exePath, [this] { ++interactiveRuns; });
    }
    int Count(const std::string& entry) const {
        return int(std::count(log.entries.begin(), log.entries.end(), entry));
    }

    int interactiveRuns = 0;

  private:
    unsigned savedActions_ = CorvDlgActions;
};

const char kUsage[] =
    "    \r\nUSAGE:\r\n  qlUpdate /Q \r\n\r\nOPTIONS:\r\n  /Q    Run without displaying GUI";

TEST_F(RunTest, UsageSwitchesShowTheUsageAndEnd) {
    for (const char* usage : {"/h", "/?", "/H"}) {
        RecordingPresenter presenter;
        log.entries.clear();
        EXPECT_EQ(Run({usage, "/Q"}), 0);
        ASSERT_EQ(presenter.shown.size(), 1u) << usage;
        EXPECT_EQ(presenter.shown[0], kUsage);
        EXPECT_EQ(Count("msg: Running in quiet mode"), 0) << usage;
    }
}

TEST_F(RunTest, TheModeComesFromTheSwitchOrTheParamsFile) {
    const std::string params = root.Write("quiet.ini", "[Params]\r\nQ=1\r\n");
    struct Case {
        std::vector<std::string> arguments;
        bool quiet;
    } cases[] = {
        {{}, false},         {{"/q"}, true},    {{"/Q:1"}, true},
        {{"/Q:0"}, false},   {{"/h:1"}, false}, {{"/PARAMS:" + params}, true},
        {{"/Q:yes"}, false},
    };
    for (const Case& c : cases) {
        RecordingPresenter presenter;
        log.entries.clear();
        EXPECT_EQ(Run(c.arguments), 0);
        SCOPED_TRACE(c.arguments.empty() ? "no arguments" : c.arguments[0]);
        EXPECT_EQ(Count("msg: Running in quiet mode"), c.quiet ? 1 : 0);
        EXPECT_EQ(Count("msg: Running in interactive mode"), c.quiet ? 0 : 1);
        EXPECT_EQ(interactiveRuns, c.quiet ? 0 : 1);
        CorvDlgActions = pmaDialog | pmaLog;
    }
}

TEST_F(RunTest, QuietRunStopsWhenActivationFails) {
    EXPECT_EQ(Run({"/Q"}), 0);
    EXPECT_TRUE(Logged("Failed to find Config file " + programDir + "qlUpdate.cfg"));
    EXPECT_TRUE(Logged("msg: No sites are defined. Contact Corvanta support."));
    EXPECT_EQ(CorvDlgActions, unsigned(pmaLog)) << "message boxes only log from here on";
    EXPECT_FALSE(Logged("Software Updates Quiet Completed"));
    EXPECT_FALSE(Logged("Performing Internet update"));
}

TEST_F(RunTest, AStepThatRaisesEndsTheRunWithItsMessage) {
    const int closedPort = RefusingPort();
    Config("[CorQuillet.exe]\r\nHTTPDir0=http://127.0.0.1:" + std::to_string(closedPort) +
           "/site/\r\n");
    TransferProtocol("HTTP");
    Params("JustGetSiteInfo=1\r\nJustInstallPUPs=1");
    EXPECT_EQ(Run({"/PARAMS:" + root.File("params.ini"), "/Q"}), 0);
    EXPECT_EQ(Count("msg: Just checking Release Info. on site"), 1)
        << "JustGetSiteInfo wins over JustInstallPUPs";
    const std::string site = "127.0.0.1:" + std::to_string(closedPort);
    EXPECT_EQ(Count("error: [DPR] \rFailed to download latest release information from http://" +
                    site + "/site/update.zip\rCould not connect to 127.0.0.1 port " +
                    std::to_string(closedPort) +
                    ".\rThe connection was refused.\rNext: check whether your network needs a "
                    "proxy to reach the site."),
              1);
    EXPECT_FALSE(Logged("GoDownIntro"));
    EXPECT_FALSE(Logged("Software Updates Quiet Completed"));
    EXPECT_FALSE(FileExists(programDir + "qlUpdate.lck")) << "the engine was freed";
    EXPECT_TRUE(RunFolders().empty()) << "the run's temporary folder is removed";
}

}  // namespace
