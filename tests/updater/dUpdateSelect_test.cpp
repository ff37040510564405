#include <gtest/gtest.h>

#include "IniFiles.h"
#include "UpdateStepFixture.h"
#include "uAccessCode.h"

namespace {

class SelectTest : public UpdateStepTest {
  protected:
    std::string Recorded(const std::string& key) {
        return TIniFile(programDir + "CorQuillet.ini").ReadString("SoftwareUpdates", key, "");
    }
};

// Two chunks; the installed program file is current, the help file is missing.
const char kTwoChunks[] =
    "[header]\r\nCreated=01/03/2026 09:00:00\r\n[chunks]\r\nMAIN=1\r\nHELP=1\r\n"
    "[MAIN]\r\nVersion=\r\nReleaseDate=01/03/2026\r\nVersionFile=CorQuillet.exe\r\n"
    "[HELP]\r\nVersion=\r\nReleaseDate=01/03/2026\r\nVersionFile=Help.chm\r\n";

TEST_F(SelectTest, NothingToUpdateRecordsThatTheInstallationIsCurrent) {
    TdmUpdate& update = ActiveEngine();
    root.Write("program/CorQuillet.exe", "program");
    root.Write("program/Help.chm", "help");
    root.Write(engine->Parameters().sTempDir.substr(root.Path().size()) + "update.zip",
               "release information");
    Release(kTwoChunks);
    ASSERT_TRUE(update.GoDownIntro());
    EXPECT_EQ(update.ReleaseInfo().CountSelected(), 0);
    EXPECT_FALSE(Recorded("LastUpdated").empty());
    EXPECT_FALSE(Recorded("InfoFileDateTime").empty());
}

TEST_F(SelectTest, AMissingFileIsSelectedAndForceDownloadAllSelectsEverything) {
    TdmUpdate& update = ActiveEngine();
    root.Write("program/CorQuillet.exe", "program");
    Release(kTwoChunks);
    ASSERT_TRUE(update.GoDownIntro());
    EXPECT_FALSE(update.ReleaseInfo().FindChunk("MAIN")->Selected);
    EXPECT_TRUE(update.ReleaseInfo().FindChunk("HELP")->Selected);

    root.Write("program/Help.chm", "help");
    update.Choices().ForceDownloadAll = true;
    ASSERT_TRUE(update.GoDownIntro());
    EXPECT_EQ(update.ReleaseInfo().CountSelected(), 2);
    EXPECT_EQ(Recorded("LastUpdated"), "") << "a forced download is no proof of a current install";
}

// The database and special-access checks, by installed and released version of the main
// program, the switch Q and the customer's UPINs.
TEST_F(SelectTest, DatabaseUpgradeAndSpecialAccess) {
    struct Case {
        const char* name;
        const char* params;
        const char* installed;
        const char* released;
        const char* upins;
        const char* raised;  // "" when the check passes
    } cases[] = {
        {"14.20 over 14.10, quiet", "Q=1", "14.10.0.3", "14.20.0.1", "AB1234",
         "Detected database upgrade which cannnot be installed automatically."},
        {"14.20 over 14.10, interactive", "", "14.10.0.3", "14.20.0.1", "AB1234", ""},
        {"14.30 over 14.20, quiet", "Q=1", "14.20.0.3", "14.30.0.1", "AB1234", ""},
        {"special customer, new build, quiet", "Q=1", "14.20.0.3", "14.20.1.1", "AB1234,990001",
         "Detected database patch so updates cannnot be installed automatically."},
        {"special customer, same build, quiet", "Q=1", "14.20.1.2", "14.20.1.2", "990001",
         "updates cannnot be installed automatically."},
        {"special customer, interactive, no answer", "", "14.20.0.3", "14.20.1.1", "990001",
         "Detected database patch so updates cannot be installed without special access "
         "password."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TdmUpdate& update = ActiveEngine({"http://127.0.0.1:9/"}, c.params);
        update.Context().Params.UPINs = c.upins;
        Release(std::string("[chunks]\r\nMAIN=1\r\n[MAIN]\r\nVersionFile=CorQuillet.exe\r\n") +
                "Version=" + c.released + "\r\n");
        update.ReleaseInfo().MainChunk->InstalledVersion = c.installed;
        if (*c.raised) {
            try {
                update.CheckDatabaseUpgrade();
                ADD_FAILURE() << "no exception";
            } catch (const Exception& e) {
                EXPECT_EQ(e.Message(), c.raised);
            }
        } else {
            EXPECT_NO_THROW(update.CheckDatabaseUpgrade());
        }
        engine.reset();
    }
}

TEST_F(SelectTest, TheSpecialAccessPasswordIsAskedOnceAndUntilAnEmptyEntry) {
    TdmUpdate& update = ActiveEngine();
    update.Context().Params.UPINs = "990001";
    Release("[chunks]\r\nMAIN=1\r\n[MAIN]\r\nVersionFile=CorQuillet.exe\r\nVersion=2.0\r\n");
    std::vector<std::string> entries;
    std::vector<std::string> prompts;
    host.enterCode = [&](const std::string& caption,
                         const std::string& prompt) -> std::optional<std::string> {
        prompts.push_back(caption + ": " + prompt);
        if (entries.empty()) return std::nullopt;
        const std::string entry = entries.front();
        entries.erase(entries.begin());
        return entry;
    };

    entries = {"1234", "wrong1", ""};
    EXPECT_THROW(update.CheckDatabaseUpgrade(), Exception);
    EXPECT_EQ(prompts.size(), 3u) << "asked again after each refused entry";
    EXPECT_EQ(prompts.front(),
              "Corvanta Software Updates: Special Access Password required to download and "
              "install updates");
    EXPECT_FALSE(update.State().SpecialAccessGiven);

    prompts.clear();
    entries = {"abc", CurrentSpecialAccessCode()};
    EXPECT_NO_THROW(update.CheckDatabaseUpgrade());
    EXPECT_TRUE(update.State().SpecialAccessGiven);
    EXPECT_NO_THROW(update.CheckDatabaseUpgrade());
    EXPECT_EQ(prompts.size(), 2u) << "not asked again in the same run";

    host.enterCode = nullptr;
    update.Context().State.SpecialAccessGiven = false;
    EXPECT_FALSE(update.AskSpecialAccessPassword("c", "p")) << "no input box: not accepted";
}

TEST_F(SelectTest, ACustomerWithoutASpecialAccessUPINIsNeverAsked) {
    TdmUpdate& update = ActiveEngine();
    update.Context().Params.UPINs = "AB1234,990002";
    Release("[chunks]\r\nMAIN=1\r\n[MAIN]\r\nVersionFile=CorQuillet.exe\r\nVersion=2.0\r\n");
    bool asked = false;
    host.enterCode = [&](const std::string&, const std::string&) -> std::optional<std::string> {
        asked = true;
        return std::nullopt;
    };
    EXPECT_NO_THROW(update.CheckDatabaseUpgrade());
    EXPECT_FALSE(asked);
}

}  // namespace
