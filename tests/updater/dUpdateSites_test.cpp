#include <gtest/gtest.h>

#include "EngineFixture.h"
#include "IniFiles.h"
#include "uFileTransfer.h"

namespace {

using SitesTest = EngineTest;

std::vector<std::string> SiteKeys(const TdmUpdate& update) {
    std::vector<std::string> keys;
    for (int i = 0; i < update.Sites().Count(); ++i) keys.push_back(update.Sites()[i]);
    return keys;
}

TEST_F(SitesTest, BuiltInSitesReplaceOutdatedEntries) {
    struct Case {
        const char* verChange;
        std::string config;
        std::vector<std::string> http;  // HTTP addresses of the loaded sites
        const char* lastUpdate;
    } cases[] = {
        {"VESKMAIN.EXE",
         "[VESKMAIN.exe]\r\nHTTPDir0=http://old/\r\nFTPDir0=ftp://old/\r\nHTTPDir5=http://gone/\r\n"
         "[VESKMAIN.exe_Update]\r\nLastUpdate=2011-01-01\r\n",
         {"http://download.corvanta.example/public/Release/VESK/SWUpdate/",
          "http://mirror.corvanta.example/Release/VESK/SWUpdate/"},
         "2012-11-21"},
        {"VESKMAIN.EXE",
         "[VESKMAIN.exe]\r\nHTTPDir0=http://own/\r\nFTPDir0=ftp://own/\r\n"
         "[VESKMAIN.exe_Update]\r\nLastUpdate=2012-11-21\r\n",
         {"http://own/"},
         "2012-11-21"},
        {"Other.exe", "[Other.exe]\r\nHTTPDir0=http://other/\r\n", {"http://other/"}, ""},
        {"MARDLE.EXE",
         "[MARDLE.exe]\r\nHTTPDir3=http://three/\r\n",
         {"http://www.corvanta.example/public/Release/Mardle/SWUpdate/", "http://three/"},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.verChange);
        Config(c.config);
        Params(std::string("VERCHANGE_FILE=") + c.verChange);
        TdmUpdate& update = MakeEngine();
        std::vector<std::string> http;
        for (int i = 0; i < update.Sites().Count(); ++i) http.push_back(update.Sites().GetCol3(i));
        EXPECT_EQ(http, c.http);
        TIniFile config(programDir + "qlUpdate.cfg");
        EXPECT_EQ(
            config.ReadString(update.Parameters().VersionExeName + "_Update", "LastUpdate", ""),
            c.lastUpdate);
    }
    // The Mardle case came last: its built-in FTP site carries the logon of the settings.
    EXPECT_EQ(TIniFile(programDir + "qlUpdate.cfg").ReadString("MARDLE.exe", "FTPDir0", ""),
              "ftp://mardleupdates:wb3605@www.corvanta.example/Release/Mardle/SWUpdate/");
}

TEST_F(SitesTest, SiteKeysOrderedAsText) {
    Config(
        "[CorQuillet.exe]\r\nFTPDir2=ftp://two/\r\nHTTPDir2=http://two/\r\nHTTPDIR7=http://seven/"
        "\r\n"
        "HTTPDir10=http://ten/\r\nFTPDir1=ftp://one/\r\nHTTPDir0=http://zero/\r\nUPIN=AB1234\r\n");
    TdmUpdate& update = MakeEngine();
    EXPECT_EQ(SiteKeys(update), (std::vector<std::string>{"0", "1", "10", "2", "7"}));
    EXPECT_EQ(update.Sites().GetCol2(3), "ftp://two/");
    EXPECT_EQ(update.Sites().GetCol3(3), "http://two/");
    EXPECT_EQ(update.Sites().GetCol2(4), "") << "a lone HTTP address makes a site too";
    EXPECT_EQ(update.Sites().GetCol3(1), "");
    EXPECT_EQ(update.Parameters().UPINs, "AB1234") << "the file's UPINs when none were given";
    EXPECT_EQ(update.NextSite(4), 0);
    EXPECT_EQ(update.NextSite(1), 2);

    Params("UPIN=CD5678");
    MakeEngine();
    EXPECT_EQ(TIniFile(programDir + "qlUpdate.cfg").ReadString("CorQuillet.exe", "UPIN", ""),
              "CD5678")
        << "given UPINs are kept for later runs";
}

TEST_F(SitesTest, AMissingConfigFileIsReported) {
    RecordingPresenter presenter;
    TdmUpdate& update = MakeEngine();
    EXPECT_EQ(update.Sites().Count(), 0);
    ASSERT_FALSE(presenter.shown.empty());
    EXPECT_EQ(presenter.shown[0], "Failed to find Config file " + programDir + "qlUpdate.cfg");
}

TEST_F(SitesTest, ProtocolAndSiteReachTheFacade) {
    Config(
        "[CorQuillet.exe]\r\nFTPDir0=ftp://host.example:2121/updates/ql/\r\n"
        "HTTPDir0=http://user:secret@host.example:8080/dir/\r\n"
        "FTPDir1=ftp://anna:pw@ftp.example/r/\r\nHTTPDir1=http://web.example/r/\r\n");
    struct Case {
        const char* protocol;
        int site;
        uFileTransfer::TTransferProtocol expected;
        const char* host;
        int port;  // -1: not looked at
        const char* siteDir;
        const char* user;
        const char* password;
    } cases[] = {
        {"HTTP", 0, uFileTransfer::tpHTTP, "host.example:8080", -1, "/dir/", "", ""},
        {"IETP", 1, uFileTransfer::tpIETP, "web.example", -1, "/r/", "", ""},
        {"SMTP", 0, uFileTransfer::tpIETP, "host.example:8080", -1, "/dir/", "", ""},
        {"FTP", 0, uFileTransfer::tpFTP, "host.example", 2121, "/updates/ql/", "ftp", "qlUpdate"},
        {"FTP", 1, uFileTransfer::tpFTP, "ftp.example", 21, "/r/", "anna", "pw"},
    };
    TdmUpdate& update = MakeEngine();
    host.statuses.clear();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.protocol) + " site " + std::to_string(c.site));
        TransferProtocol(c.protocol);
        update.Context().State.SiteIndex = c.site;
        update.SelectSiteProtocol();
        uFileTransfer::TCorFileTransfer& transfer = update.FileTransfer();
        EXPECT_EQ(transfer.Protocol(), c.expected);
        EXPECT_EQ(transfer.Host(), c.host);
        if (c.port >= 0) {
            EXPECT_EQ(transfer.Port(), c.port);
        }
        EXPECT_EQ(update.State().SiteDir, c.siteDir);
        EXPECT_EQ(transfer.UserName(), c.user);
        EXPECT_EQ(transfer.Password(), c.password);
    }
    std::vector<int> kinds;
    for (const auto& [kind, text] : host.statuses) kinds.push_back(kind);
    EXPECT_EQ(kinds, std::vector<int>(std::size(cases), int(uskSiteChanged)));

    Params("FTPUserName=guest@example");
    TransferProtocol("FTP");
    update.Context().State.SiteIndex = 0;
    update.SelectSiteProtocol();
    EXPECT_EQ(update.FileTransfer().Password(), "guest@example");

    TransferProtocol("GOPHER");
    EXPECT_THROW(update.SelectSiteProtocol(), Exception);
}

TEST_F(SitesTest, TheSiteDialogsAnswersAreSaved) {
    Config(
        "[CorQuillet.exe]\r\nHTTPDir0=http://zero/\r\nHTTPDir1=http://one/\r\nFTPDir1=ftp://one/"
        "\r\n"
        "HTTPDir7=http://seven/\r\nUPIN=AB1234\r\n");
    TransferProtocol("HTTP");
    TdmUpdate& update = MakeEngine();
    update.Context().State.SiteIndex = 1;
    update.SaveSiteConfiguration({2, true, true, true});

    EXPECT_EQ(SiteKeys(update), (std::vector<std::string>{"7", "0", "1"}));
    EXPECT_EQ(update.State().SiteIndex, 0);
    EXPECT_EQ(update.FileTransfer().Host(), "seven");
    EXPECT_TRUE(update.State().TryOtherSites);
    TIniFile config(programDir + "qlUpdate.cfg");
    TStringList keys;
    config.ReadSection("CorQuillet.exe", keys);
    EXPECT_EQ(keys.ToVector(),
              (std::vector<std::string>{"FTPDir0", "HTTPDir0", "FTPDir1", "HTTPDir1", "FTPDir2",
                                        "HTTPDir2", "BetaAvailible", "ForceBeta"}))
        << "the dialog's order numbered from 0; UPIN is gone";
    EXPECT_EQ(config.ReadString("CorQuillet.exe", "HTTPDir2", ""), "http://seven/");
    EXPECT_EQ(config.ReadString("CorQuillet.exe", "FTPDir1", ""), "ftp://one/");
    EXPECT_EQ(
        TIniFile(programDir + "CorQuillet.ini").ReadString("SoftwareUpdates", "TryOtherSites", ""),
        "1");
}

}  // namespace
