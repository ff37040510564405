/*
 * Checks how a host and a remote name become one download address, and what the HTTP object writes
 * to the log or publishes when its properties change. The object tests share a fixture that holds
 * temporary settings and a recording logger, which also notes objects sent to it. They compare the
 * complete list of log entries, so the tests that do this after creating the object empty the list
 * first. No test here opens a connection.
 */
#include "uHTTP.h"

#include <gtest/gtest.h>

#include "Recorders.h"
#include "TempDir.h"
#include "uFileLib.h"

namespace {

TEST(ComposeDownloadURL, PrefixesTheSchemeOnceAndJoinsWithOneSlash) {
    struct Case {
        std::string host, remote, url;
    } cases[] = {
        {"download.corvanta.example", "updates/ql/a.zip",
         "http://download.corvanta.example/updates/ql/a.zip"},
        {"download.corvanta.example", "/updates/ql/a.zip",
         "http://download.corvanta.example/updates/ql/a.zip"},
        {"download.corvanta.example/", "/a.zip", "http://download.corvanta.example/a.zip"},
        {"http://mirror.corvanta.example/ql", "a.zip", "http://mirror.corvanta.example/ql/a.zip"},
        {"HTTP://mirror.corvanta.example/ql/", "/a.zip", "HTTP://mirror.corvanta.example/ql/a.zip"},
        {"127.0.0.1:8080", "dir/list.asp?id=3", "http://127.0.0.1:8080/dir/list.asp?id=3"},
        // Only the first slash of the remote name goes.
        {"host", "//a.zip", "http://host//a.zip"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ComposeDownloadURL(c.host, c.remote), c.url) << c.host << " + " << c.remote;
}

// Also records object entries, by title and class.
class ObjectRecordingLogger : public RecordingLogger {
  public:
    using RecordingLogger::Send;
    // Overriding one Send overload hides the others of the base class, hence the using declaration
    // above. The component must not be null, since its class name is read here.
    void Send(const std::string& title, const TObject* component) override {
        entries.push_back("object: " + title + " " + component->ClassName());
    }
};

class HTTPObject : public ::testing::Test {
  protected:
    // Settings come from a folder of the test's own, never from the user's.
    TempDir appData;
    ScopedEnv env{"APPDATA", appData.Path()};
    // As a fixture member it exists before the HTTP object of a test is created and outlives it.
    ObjectRecordingLogger log;
};

TEST_F(HTTPObject, SettingWritesLeaveDebugLinesOnlyInDebugModeAndNeverAPassword) {
    TCorHTTP http;
    http.bDebug = false;
    // Drops whatever was logged while the object was made, so that the emptiness check covers the
    // single write below.
    log.entries.clear();
    http.ProxyHost = "quiet.example";
    EXPECT_TRUE(log.entries.empty());

    http.bDebug = true;
    http.Port = 8080;
    http.UserName = "carol";
    http.Password = "secret1";
    http.ProxyHost = "proxy.example";
    http.ProxyPort = 3128;
    http.ProxyUserName = "DOMAIN\\carol";
    http.ProxyPassword = "secret2";
    http.BasicAuthentication = false;
    http.bHidePort = true;
    // Comparing the whole list fixes the order and the number of the lines: one for each
    // assignment. The mask has eight asterisks although "secret1" has seven characters, so the
    // line does not give away the length.
    EXPECT_EQ(log.entries, (std::vector<std::string>{
                               "msg: SetPort: 8080",
                               "msg: SetUser: carol",
                               "msg: SetPassword: ********",
                               "msg: SetProxyHost: proxy.example",
                               "msg: SetProxyPort: 3128",
                               "msg: SetProxyUser: DOMAIN\\carol",
                               "msg: SetProxyPassword: ********",
                               "msg: SetBasicAuthentication: False",
                               "msg: SetHidePort: True",
                           }));
    // The masking affects the log line; the property itself still returns the real value.
    EXPECT_EQ(http.Password, "secret1");
    EXPECT_EQ(http.ProxyPort.Value(), 3128);
}

TEST_F(HTTPObject, StartsIdleWithTheUnknownStatusText) {
    TCorHTTP http;
    EXPECT_EQ(http.GetStatus(), uTransferProtocol::ftsNone);
    EXPECT_EQ(http.GetStatusText(), "unknown status [TCorHTTP.GetStatusText]");
    // With no transfer running there is nothing to stop, so the request is not remembered and
    // cannot cancel a later download.
    http.Abort();
    EXPECT_FALSE(http.AbortRequested);
}

// The handler is called directly, so the request address is still empty. It logs the value of
// handled as it came in and then sets it, which is why the entry says 'False' while the variable
// ends up true.
TEST_F(HTTPObject, RedirectReportNamesTheRequestAndTheDestinationAndMarksItHandled) {
    TCorHTTP http;
    log.entries.clear();
    bool handled = false;
    http.OnRedirectReportAll(&http, "http://mirror.corvanta.example/a.zip", 1, handled);
    EXPECT_TRUE(handled);
    EXPECT_EQ(log.entries, (std::vector<std::string>{
                               "enter: TCorHTTP.OnRedirectReportAll",
                               "object: Sender TCorHTTP",
                               "value: TIdCustomHTTP(Sender).Request.URL = ''",
                               "value: Dest = 'http://mirror.corvanta.example/a.zip'",
                               "int: NumRedirect = 1",
                               "value: Handled = 'False'",
                               "exit: TCorHTTP.OnRedirectReportAll",
                           }));
}

TEST_F(HTTPObject, PublishedPropertiesMaskThePasswords) {
    TCorHTTP http;
    http.Password = "secret1";
    http.ProxyPassword = "secret2";
    // Both passwords contain "secret", so one search over the published values finds either of
    // them, whatever property it might appear under.
    for (const auto& [name, value] : http.PublishedProperties())
        EXPECT_EQ(value.find("secret"), std::string::npos) << name;
}

}  // namespace
