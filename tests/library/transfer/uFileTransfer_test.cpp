/*
 * Checks how a download address is cut into its parts and how one transfer object passes its
 * settings on to the HTTP, FTP and IETP objects behind it. The address tests work on strings
 * alone. The facade tests first point APPDATA at a temporary folder and write a settings file
 * there, and then the test body creates the transfer object, so that order has to stay. They set a
 * property on the facade and read it back from a protocol object, or change a protocol object and
 * watch what the facade reports.
 */
#include "uFileTransfer.h"

#include <gtest/gtest.h>

#include "Recorders.h"
#include "TempDir.h"
#include "oURI.h"
#include "uCorIETP.h"
#include "uFTP.h"
#include "uHTTP.h"

using namespace uFileTransfer;

namespace {

// Without "://" nothing counts as a host, so "host/updates/a.zip" is all path and document. An
// address that ends at the host gets the path "/", and backslashes are read as slashes. Params
// begins at the first "?" or "=" and keeps that character: "/cgi/run=1/x" gives the path "/cgi/",
// the document "run" and the params "=1/x", so the later slash does not split the path. Bookmark
// loses its "#".
TEST(SiteAddress, SplitsIntoItsParts) {
    struct Case {
        std::string url, protocol, user, password, host, port, path, document, params, bookmark;
    } cases[] = {
        {"ftp://host:2121/updates/ql/", "ftp", "", "", "host", "2121", "/updates/ql/", "", "", ""},
        {"ftp://h/dir/file.asp?x=1#top", "ftp", "", "", "h", "", "/dir/", "file.asp", "?x=1",
         "top"},
        {"host/updates/a.zip", "", "", "", "", "", "host/updates/", "a.zip", "", ""},
        {"http://jo:pw@site.example/a/b/page.htm#part", "http", "jo", "pw", "site.example", "",
         "/a/b/", "page.htm", "", "part"},
        {"http://:pw@site.example/", "http", "", "", "site.example", "", "/", "", "", ""},
        {"http://site.example", "http", "", "", "site.example", "", "/", "", "", ""},
        {"http:\\\\site.example\\dir\\f.zip", "http", "", "", "site.example", "", "/dir/", "f.zip",
         "", ""},
        {"http://s/cgi/run=1/x", "http", "", "", "s", "", "/cgi/", "run", "=1/x", ""},
    };
    for (const Case& c : cases) {
        ToURI uri(c.url);
        EXPECT_EQ(uri.Protocol, c.protocol) << c.url;
        EXPECT_EQ(uri.UserName, c.user) << c.url;
        EXPECT_EQ(uri.Password, c.password) << c.url;
        EXPECT_EQ(uri.Host, c.host) << c.url;
        EXPECT_EQ(uri.Port, c.port) << c.url;
        EXPECT_EQ(uri.Path, c.path) << c.url;
        EXPECT_EQ(uri.Document, c.document) << c.url;
        EXPECT_EQ(uri.Params, c.params) << c.url;
        EXPECT_EQ(uri.Bookmark, c.bookmark) << c.url;
    }
}

// The second argument comes back when the address has no usable value of its own; with "jo:pw@" in
// the address the default "x" is ignored.
TEST(SiteAddress, CredentialsFallBackToTheCallersDefaults) {
    EXPECT_EQ(ExtractURIUserName("ftp://h/dir/", "ftp"), "ftp");
    EXPECT_EQ(ExtractURIPassword("ftp://:secret@h/dir/", "qlUpdate"), "qlUpdate")
        << "a password without a user name is dropped";
    EXPECT_EQ(ExtractURIUserName("ftp://jo:pw@h/dir/", "ftp"), "jo");
    EXPECT_EQ(ExtractURIPassword("ftp://jo:pw@h/dir/", "x"), "pw");
    EXPECT_EQ(ExtractURIHost("http://h:8080/dir/"), "h");
    EXPECT_EQ(ExtractURIPath("http://h:8080/dir/"), "/dir/");
}

// Every facade below reads its settings from a temporary application-data folder.
class Facade : public ::testing::Test {
  protected:
    TempDir appData;
    // Must stay below appData: members are initialised in order of declaration, and this one needs
    // the folder's path.
    ScopedEnv env{"APPDATA", appData.Path()};
    void SetUp() override {
        std::filesystem::create_directories(appData.File("VESK"));
        appData.Write("VESK/CorTCPIP.ini", "[Options]\r\nUseLocalSettings=1\r\n");
    }
};

// Each value is set once on the facade and looked up on a different protocol object, which shows
// that the facade passes it on and does not just keep it.
TEST_F(Facade, RoutesPropertiesToTheProtocolObjects) {
    TCorFileTransfer transfer;
    EXPECT_EQ(transfer.BaseAddress(), "HTTP://");
    transfer.SetHost("updates.example");
    transfer.SetPort(2121);
    transfer.SetUserName("jo");
    transfer.SetPassword("pw");
    EXPECT_EQ(transfer.IETPProtocol().Host, "updates.example");
    EXPECT_EQ(transfer.FTPProtocol().Port, 2121);
    EXPECT_EQ(transfer.HTTPProtocol().UserName.Value(), "jo");

    // Switching the protocol changes the scheme in the base address, while host, user name and
    // password carry over.
    transfer.SetProtocol(tpFTP);
    EXPECT_EQ(transfer.BaseAddress(), "FTP://updates.example");
    EXPECT_EQ(transfer.UserName(), "jo");
    EXPECT_EQ(transfer.Password(), "pw");

    transfer.SetQuiet(true);
    EXPECT_TRUE(transfer.FTPProtocol().bQuiet);
    EXPECT_TRUE(transfer.HTTPProtocol().bQuiet);
    EXPECT_FALSE(transfer.IETPProtocol().bQuiet) << "the IETP object keeps its own";

    // IETP addresses carry the HTTP scheme. In this mode the facade answers "Undefined" for the
    // last error message even though the IETP object holds one, but it does pass on LastIndyError.
    transfer.SetProtocol(tpIETP);
    EXPECT_EQ(transfer.BaseAddress(), "HTTP://updates.example");
    transfer.IETPProtocol().sLastErrorMsg = "the service failed";
    transfer.IETPProtocol().LastIndyError = "indy";
    EXPECT_EQ(transfer.sLastErrorMsg(), "Undefined");
    EXPECT_EQ(transfer.LastIndyError(), "indy");
}

TEST_F(Facade, OneChangeHandlerForEveryProtocolAndTheAuthenticatingProxysRoute) {
    TCorFileTransfer transfer;
    int calls = 0;
    transfer.SetOnChange([&](TObject*) { ++calls; });
    // ftsNone fires the handler without naming a new status, so each call adds exactly one to the
    // count.
    transfer.HTTPProtocol().DoOnChange(uTransferProtocol::ftsNone);
    transfer.FTPProtocol().DoOnChange(uTransferProtocol::ftsNone);
    transfer.IETPProtocol().DoOnChange(uTransferProtocol::ftsNone);
    EXPECT_EQ(calls, 3);
    transfer.SetOnChange(nullptr);
    transfer.HTTPProtocol().DoOnChange(uTransferProtocol::ftsNone);
    EXPECT_EQ(calls, 3);

    transfer.SetUseAPS(true);
    EXPECT_TRUE(transfer.UseAPS());
    EXPECT_FALSE(transfer.APSRunning()) << "the first download starts it";
    EXPECT_EQ(transfer.HTTPProtocol().ProxyHost.Value(), "localhost");
    EXPECT_EQ(transfer.HTTPProtocol().ProxyPort.Value(), 5865);
    EXPECT_EQ(transfer.FTPProtocol().ProxySettings().Host, "localhost");
    // The file has to change before SetUseAPS(false), because that call reads the settings again
    // and the proxy host must come from the new content. The file stays in force although it has
    // no Options section.
    appData.Write("VESK/CorTCPIP.ini", "[HTTP]\r\nUseProxy=1\r\nProxyHost=squid\r\n");
    transfer.SetUseAPS(false);
    EXPECT_FALSE(transfer.UseAPS());
    EXPECT_EQ(transfer.HTTPProtocol().ProxyHost.Value(), "squid") << "settings reloaded";
}

}  // namespace
