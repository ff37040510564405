// The transfer facade against a real web server: one log entry before and one after every
// download, the first contact recorded once, failures reported through the protocol in use.
#include <gtest/gtest.h>

#include "PeerServers.h"
#include "Recorders.h"
#include "TempDir.h"
#include "oCorINI.h"
#include "uCorIETP.h"
#include "uFileTransfer.h"
#include "uHTTP.h"

using namespace uFileTransfer;

namespace {

// Gives each test its own settings file, web root and download folder, so a recorded first contact
// cannot leak from one test into the next. The settings file must exist before a transfer object
// is built, which SetUp ensures because it runs ahead of the test body.
class FacadeDownload : public ::testing::Test {
  protected:
    TempDir appData, site, target;
    // Members are built in declaration order, so appData has to stay above the two environment
    // overrides that take its path.
    ScopedEnv env{"APPDATA", appData.Path()};
    ScopedEnv cache{"XDG_CACHE_HOME", appData.Path()};
    std::string settings = appData.File("VESK/CorTCPIP.ini");

    void SetUp() override {
        std::filesystem::create_directories(appData.File("VESK"));
        appData.Write("VESK/CorTCPIP.ini", "[Options]\r\nUseLocalSettings=1\r\n");
        site.Write("update.ini", "[Release]\r\nVersion=14.10\r\n");
    }
};

TEST_F(FacadeDownload, LogsBothEndsAndRecordsTheFirstContactOnce) {
    NginxSite nginx(site.Path());
    ASSERT_TRUE(nginx.Ready());
    RecordingLogger log;
    TCorFileTransfer transfer;
    transfer.SetQuiet(true);
    const std::string host = "127.0.0.1:" + std::to_string(nginx.Port());
    transfer.SetHost(host);

    ASSERT_TRUE(transfer.DownLoad("update.ini", target.Path()));
    EXPECT_EQ(TempDir::Read(target.File("update.ini")), "[Release]\r\nVersion=14.10\r\n");
    // The expected source joins host and file name exactly as given, with no slash between them.
    // Both entries must come in this order and no third one may start with "value: Download".
    const std::vector<std::string> expected = {
        "value: Download = 'Source: HTTP://" + host + "update.ini\rDestination: " +
            target.Path() + "'",
        "value: Download = 'Complete'"};
    std::vector<std::string> downloads;
    for (const std::string& entry : log.entries)
        if (entry.rfind("value: Download", 0) == 0) downloads.push_back(entry);
    EXPECT_EQ(downloads, expected);
    const std::string first = ReadIniString(settings, "HTTP", "FirstContacted", "");
    EXPECT_FALSE(first.empty());
    EXPECT_GT(transfer.dFirstContacted(), 0);

    // Planting an old date makes a rewrite visible: comparing with the date recorded a moment ago
    // could pass even if the second download had written it again.
    WriteIniString(settings, "HTTP", "FirstContacted", "01/01/2020");
    ASSERT_TRUE(transfer.DownLoad("update.ini", target.Path(), "again.ini"));
    EXPECT_EQ(ReadIniString(settings, "HTTP", "FirstContacted", ""), "01/01/2020")
        << "a later download does not rewrite it";

    // The protocol object keeps the HTTP status while the facade hands out the composed message,
    // so the failure is checked at both levels.
    EXPECT_FALSE(transfer.DownLoad("missing.zip", target.Path()));
    EXPECT_EQ(log.entries.back(), "value: Download = 'Failed'");
    EXPECT_EQ(transfer.HTTPProtocol().LastErrorCode, 404);
    EXPECT_NE(transfer.sLastErrorMsg().find("Failed to download file"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(target.File("missing.zip")));
}

TEST_F(FacadeDownload, TheSystemDownloadServiceThroughTheFacade) {
    NginxSite nginx(site.Path());
    ASSERT_TRUE(nginx.Ready());
    TCorFileTransfer transfer;
    transfer.SetQuiet(true);
    // The protocol object has a quiet flag of its own, which is set here in addition to the
    // facade's.
    transfer.IETPProtocol().bQuiet = true;
    transfer.SetProtocol(tpIETP);
    transfer.SetHost("127.0.0.1:" + std::to_string(nginx.Port()));
    transfer.LoadSettings("");

    ASSERT_TRUE(transfer.DownLoad("update.ini", target.Path()));
    EXPECT_EQ(TempDir::Read(target.File("update.ini")), "[Release]\r\nVersion=14.10\r\n");
    EXPECT_FALSE(ReadIniString(settings, "IETP", "FirstContacted", "").empty());

    EXPECT_FALSE(transfer.DownLoad("missing.zip", target.Path()));
    EXPECT_EQ(transfer.sLastErrorMsg(), "Undefined");
}

}  // namespace
