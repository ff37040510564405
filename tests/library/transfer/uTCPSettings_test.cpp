/*
 * Checks which settings file is in force, how its values reach the HTTP and FTP objects, and how
 * old section names are brought up to date. A test writes a local file into a temporary
 * application-data folder and then creates a protocol object, which loads the file during
 * construction, or calls LoadSettings on an existing one. Repeated loads on the same object show
 * which values are reset by a missing or bad entry and which are kept. The lookup of the file is
 * also tested by itself, against a shared file in a second folder.
 */
#include "uTCPSettings.h"

#include <gtest/gtest.h>

#include "Recorders.h"
#include "TempDir.h"
#include "oCorINI.h"
#include "uCorIETP.h"
#include "uFTP.h"
#include "uHTTP.h"

namespace {

// A user whose application data is a temporary folder, so that no test touches the real
// settings or the ones beside the test program.
class TransferSettings : public ::testing::Test {
  protected:
    TempDir appData;
    ScopedEnv env{"APPDATA", appData.Path()};
    // Initialised after appData, whose path it uses; this is the file the settings code is
    // expected to find through APPDATA.
    const std::string local = appData.File("VESK/CorTCPIP.ini");

    // Makes the local file the one in force with the given content.
    void WriteLocal(const std::string& content) {
        std::filesystem::create_directories(appData.File("VESK"));
        // The content follows the Options section directly, so it has to begin with a section
        // heading of its own or its keys would land in Options. The previous file is replaced as a
        // whole.
        appData.Write("VESK/CorTCPIP.ini", "[Options]\r\nUseLocalSettings=1\r\n" + content);
    }
};

// The two directions treat bad input differently: a number outside 0 to 4 gives an empty name,
// while an unknown name raises. Names are matched without regard to case.
TEST_F(TransferSettings, ProtocolNamesAndNumbers) {
    for (int id = 0; id <= 4; ++id) EXPECT_EQ(StrToProtocolId(ProtocolIdToStr(id)), id);
    EXPECT_EQ(StrToProtocolId("ietp"), tcpIETP);
    EXPECT_EQ(ProtocolIdToStr(5), "");
    EXPECT_EQ(ProtocolIdToStr(-1), "");
    try {
        StrToProtocolId("gopher");
        ADD_FAILURE() << "an unknown name was accepted";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Protocol not recognised. \"gopher\"");
    }
}

TEST_F(TransferSettings, TheFileInForce) {
    TempDir program;
    const std::string shared = program.File("CorTCPIP.ini");
    EXPECT_EQ(GetLocalTCPIniFile(false), local);
    EXPECT_EQ(GetTCPIniFile("", shared), shared) << "no local file: the shared one";

    appData.Write("VESK/CorTCPIP.ini", "[HTTP]\r\nDebug=1\r\n");
    EXPECT_EQ(GetTCPIniFile("", shared), local) << "a local file without Options is in force";

    // The lookup itself renames [firewall] to FTP in the local file, so the host can be read under
    // FTP only after GetTCPIniFile has run, even though that call returns the shared file.
    appData.Write("VESK/CorTCPIP.ini",
                  "[Options]\r\nUseLocalSettings=0\r\n[firewall]\r\nhost=gate\r\n");
    EXPECT_EQ(GetTCPIniFile("", shared), shared);
    EXPECT_EQ(ReadIniString(local, "FTP", "host", ""), "gate")
        << "the legacy section is renamed even when the file is not in force";
}

// Three loads in a row: a proxy with missing or malformed values, a complete one, and one that is
// switched off. With UseProxy=1 a missing host or password is replaced by a placeholder text and
// not left empty.
TEST_F(TransferSettings, HttpProxyValuesAndTheirDefaults) {
    WriteLocal(
        "[Protocol]\r\nName=FTP\r\n[HTTP]\r\nUseProxy=1\r\nProxyPort=eighty\r\n"
        "ProxyUser=CORP\\jo\r\nBasicAuthentication=0\r\nDebug=1\r\n");
    TCorHTTP http;  // loads the file in force while it is made
    EXPECT_EQ(http.ProxyHost.Value(), "Proxy server NetBIOS name");
    EXPECT_EQ(http.ProxyPort.Value(), 0) << "a port that is not a number counts as 0";
    EXPECT_EQ(http.ProxyUserName.Value(), "CORP\\jo");
    EXPECT_EQ(http.ProxyPassword.Value(), PlaceholderProxyPassword());
    EXPECT_FALSE(http.BasicAuthentication.Value());
    EXPECT_TRUE(http.bDebug);
    EXPECT_FALSE(TCorIniFile(local).SectionExists("Protocol")) << "the legacy section goes";

    WriteLocal(
        "[HTTP]\r\nUseProxy=1\r\nProxyHost=squid\r\nProxyPort=3128\r\n"
        "ProxyPassword=Frperg-99!\r\n");
    // An empty file name means the file in force, the one that was just rewritten.
    http.LoadSettings("");
    EXPECT_EQ(http.ProxyHost.Value(), "squid");
    EXPECT_EQ(http.ProxyPort.Value(), 3128);
    // ROT13 moves letters by 13 places and leaves the rest alone: "Frperg" becomes "Secret" and
    // "-99!" stays.
    EXPECT_EQ(http.ProxyPassword.Value(), "Secret-99!") << "stored in ROT13";

    WriteLocal("[HTTP]\r\nUseProxy=0\r\nProxyHost=squid\r\n");
    http.LoadSettings("");
    // UseProxy=0 wins over the ProxyHost line in the same file and clears the value of the
    // previous load.
    EXPECT_EQ(http.ProxyHost.Value(), "");
    EXPECT_TRUE(http.BasicAuthentication.Value());
}

// The first file uses the legacy section name FIREWALL, and its values still arrive. The password
// is stored in ROT13 here too: "tngr" is read as "gate".
TEST_F(TransferSettings, FtpProxyValuesAndAnIllegalType) {
    WriteLocal(
        "[FIREWALL]\r\nFTPProxyType=3\r\nhost=gate\r\nport=2121\r\nuser=fw\r\n"
        "password=tngr\r\npassive=1\r\nFirstContacted=02/03/2024\r\n");
    uFTP::TCorFTP ftp;
    EXPECT_EQ(ftp.ProxySettings().ProxyType, TFtpProxyType::Open);
    EXPECT_EQ(ftp.ProxySettings().Host, "gate");
    EXPECT_EQ(ftp.ProxySettings().Port, 2121);
    EXPECT_EQ(ftp.ProxySettings().UserName, "fw");
    EXPECT_EQ(ftp.ProxySettings().Password, "gate");
    EXPECT_TRUE(ftp.Passive());
    EXPECT_GT(ftp.dFirstContacted, 0);

    // Has to exist before LoadSettings, because an illegal type is shown to the user and not
    // raised. Loading then goes on with the next values.
    RecordingPresenter user;
    WriteLocal("[FTP]\r\nFTPProxyType=9\r\nport=21a\r\n");
    ftp.LoadSettings("");
    ASSERT_EQ(user.shown.size(), 1u);
    EXPECT_EQ(user.shown[0], "Illegal FTPProxyType '9' [LoadClientSettings]");
    EXPECT_EQ(ftp.ProxySettings().ProxyType, TFtpProxyType::Open) << "the type stays";
    // Unlike the HTTP proxy port, which falls back to 0, a malformed FTP port leaves the 2121 of
    // the earlier load in place.
    EXPECT_EQ(ftp.ProxySettings().Port, 2121) << "a port that is not all digits is ignored";
}

// A plain TObject stands for any class the loader does not know; the message takes the name from
// the object's class.
TEST_F(TransferSettings, OtherComponentsAreRefused) {
    WriteLocal("");
    TObject other;
    try {
        LoadTCPSettings(&other);
        ADD_FAILURE() << "a foreign component was loaded";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "LoadTCPSettings called with incompatible component 'TObject'");
    }
}

}  // namespace
