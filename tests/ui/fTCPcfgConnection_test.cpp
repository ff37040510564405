// "Test connection" on the pages of the settings editor, pressed like a user against real peers on
// loopback: nginx, squid with basic authentication, pyftpdlib, a dead port and an unknown host.
#include <gtest/gtest.h>

#include <curl/curl.h>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "../updater/EngineFixture.h"
#include "ConnectionTest.h"
#include "CorButton.h"
#include "FileSystem.h"
#include "PeerServers.h"
#include "TcpDialogFixture.h"
#include "TestData.h"
#include "fProtocolCfg.h"
#include "fTCPcfg.h"
#include "uTCPSettings.h"

namespace {

const char kProxyUser[] = "alice";
const char kProxyPassword[] = "Wonder-7319";
const char kWrongPassword[] = "Blunder-4826";
// Seconds vary from run to run; 12,345 bytes do not.
const int kZipBytes = 12345;
const int kTestTimeoutMs = 30000;

// Seconds as "N"; an error line as "Error: ..." (curl words its messages by release).
std::string Normalized(std::string text) {
    text = std::regex_replace(text, std::regex(R"(\d+\.\d seconds)"), "N seconds");
    return std::regex_replace(text, std::regex(R"(Error: [^\n]+)"), "Error: ...");
}

// The size of squid's error page is its own affair.
std::string WithoutErrorPageSize(const std::string& text) {
    return std::regex_replace(text, std::regex(R"(407, [\d,]+ bytes)"), "407, BYTES bytes");
}

class ConnectionTestPage : public TcpDialogFixture {
  protected:
    TempDir www;
    TfmTCPcfg form;

    void SetUp() override {
        www.Write("update.zip", std::string(kZipBytes, 'z'));
        www.Write("slow.zip", std::string(4 * 1024 * 1024, 's'));
        form.sIniFile = root.File("t.ini");
        form.Prepare(false);
        form.show();
    }

    // Presses the page's "Test connection" and waits for the text the user then reads. The
    // scratch folder lands in the run folder, in a temporary folder of the test's own, and
    // nothing of it must be left there after.
    std::string PressTest(int protocolId) {
        form.pcSetup->setCurrentWidget(form.PageOf(protocolId));
        TCorButton* button = form.TestButtonOf(protocolId);
        EXPECT_TRUE(button->isEnabled());
        const std::string temp = root.Path() + "tmp/";
        platform::CreateDirectories(temp);
        {
            ScratchTmpDir tmpdir(temp);
            QTest::mouseClick(button, Qt::LeftButton);
            EXPECT_TRUE(QTest::qWaitFor([&] { return button->text() == "Test connection"; },
                                        kTestTimeoutMs));
            EXPECT_EQ(platform::ListDirectory(temp + tmpdir.RunFolder()),
                      std::vector<std::string>{"run.lck"})
                << "the scratch folder is removed";
        }
        EXPECT_EQ(platform::ListDirectory(temp), std::vector<std::string>{"Corvanta"})
            << "nothing lands beside the run folder";
        return form.TestResultOf(protocolId)->toPlainText().toStdString();
    }

    // pyftpdlib serving www to anonymous users and to bob (password "secret") on the listening
    // socket (connections wait in its queue until the server serves).
    std::unique_ptr<ChildProcess> StartFtpServer(const ListeningSocket& listening,
                                                 const std::vector<std::string>& options = {}) {
        std::vector<std::string> argv{"/usr/bin/python3",
                                      "-B",
                                      TestDataFile("ftp/ftp_server.py"),
                                      "--listen-fd",
                                      std::to_string(listening.Descriptor()),
                                      "--root",
                                      www.Path(),
                                      "--user",
                                      "bob:secret"};
        argv.insert(argv.end(), options.begin(), options.end());
        auto server = std::make_unique<ChildProcess>(argv, root.File("ftp.log"),
                                                     std::vector<int>{listening.Descriptor()});
        EXPECT_TRUE(listening.Descriptor() >= 0 && server->Started());
        return server;
    }

    void UseHttpProxy(int port, const std::string& user, const std::string& password,
                      bool basic = true) {
        form.chkHTTPUseProxy->setChecked(true);
        form.edHTTPHost->setText("127.0.0.1");
        form.edHTTPPort->setText(QString::number(port));
        form.edHTTPUser->setText(QString::fromStdString(user));
        form.edHTTPPassword->setText(QString::fromStdString(password));
        form.chkHTTPBasicAuth->setChecked(basic);
    }

    // No password of the test reaches the log.
    void ExpectNoPasswordLogged() {
        for (const std::string& entry : log.entries)
            for (const char* password : {kProxyPassword, kWrongPassword, "secret"})
                EXPECT_EQ(entry.find(password), std::string::npos) << entry;
    }
};

TEST_F(ConnectionTestPage, TheHttpPageSaysWhatHappenedDirectlyAndThroughAProxy) {
    NginxSite nginx(www.Path());
    SquidProxy squid(kProxyUser, kProxyPassword);
    ASSERT_TRUE(nginx.Ready() && squid.Ready());
    const std::string site = "127.0.0.1 port " + std::to_string(nginx.Port());
    const std::string proxy = "127.0.0.1 port " + std::to_string(squid.Port()) + " (proxy)";
    const std::string zip = "HTTP status 200, 12,345 bytes received in N seconds.";
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string expected;
    } cases[] = {
        {"direct", [&] { form.chkHTTPUseProxy->setChecked(false); },
         "Connected to " + site + ".\n" + zip},
        {"basic, right password", [&] { UseHttpProxy(squid.Port(), kProxyUser, kProxyPassword); },
         "Connected to " + proxy +
             ".\nThe proxy took the user name and password given (Basic) without asking.\n" + zip},
        {"any scheme, right password",
         [&] { UseHttpProxy(squid.Port(), kProxyUser, kProxyPassword, false); },
         "Connected to " + proxy +
             ".\nThe proxy asked for credentials (Basic) and accepted the user name and password "
             "given (Basic).\n" +
             zip},
        {"basic, wrong password", [&] { UseHttpProxy(squid.Port(), kProxyUser, kWrongPassword); },
         "Connected to " + proxy +
             ".\nThe proxy asked for credentials (Basic) and refused the user name and password "
             "given.\nHTTP status 407, BYTES bytes received in N seconds.\n"
             "Next: check the proxy user name and password."},
        {"no user name", [&] { UseHttpProxy(squid.Port(), "", ""); },
         "Connected to " + proxy +
             ".\nThe proxy asked for credentials (Basic) and none were given.\n"
             "HTTP status 407, BYTES bytes received in N seconds.\n"
             "Next: fill in the proxy user name and password."},
    };
    form.SetTestTarget({nginx.Url("/update.zip"), {}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        EXPECT_EQ(WithoutErrorPageSize(Normalized(PressTest(tcpHTTP))), c.expected);
    }
    EXPECT_NE(squid.AccessLog().find(kProxyUser), std::string::npos) << squid.AccessLog();
    const std::string proxyEntry =
        "value: TestConnectionProxy = '127.0.0.1:" + std::to_string(squid.Port()) +
        " user 'alice''";
    EXPECT_NE(std::find(log.entries.begin(), log.entries.end(), proxyEntry), log.entries.end());
    ExpectNoPasswordLogged();
}

TEST_F(ConnectionTestPage, FailuresToConnectNameTheAddressAndTheNextStep) {
    const int deadPort = RefusingPort();
    const std::string dead = "127.0.0.1 port " + std::to_string(deadPort);
    struct Case {
        const char* name;
        std::string url;
        bool proxy;
        std::string expected;
    } cases[] = {
        {"dead port", "http://127.0.0.1:" + std::to_string(deadPort) + "/update.zip", false,
         "Could not connect to " + dead +
             ".\nThe connection was refused.\nError: ...\n"
             "Next: check whether your network needs a proxy to reach the site."},
        {"dead proxy", "http://127.0.0.1/update.zip", true,
         "Could not connect to " + dead +
             " (proxy).\nThe connection was refused.\nError: ...\n"
             "Next: check the proxy address and port."},
        {"unknown host", "http://no-such-site.invalid/update.zip", false,
         "Could not find the address of no-such-site.invalid.\nNo answer after N seconds.\n"
         "Error: ...\nNext: check the site address or your DNS settings."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        form.SetTestTarget({c.url, {}});
        if (c.proxy)
            UseHttpProxy(deadPort, kProxyUser, kProxyPassword);
        else
            form.chkHTTPUseProxy->setChecked(false);
        EXPECT_EQ(Normalized(PressTest(tcpHTTP)), c.expected);
    }
    ExpectNoPasswordLogged();
}

TEST_F(ConnectionTestPage, CancelEndsASlowFetchPromptlyAndSaysSo) {
    NginxSite nginx(www.Path(), "location = /slow.zip { limit_rate 4k; }");
    const ListeningSocket ftpListening;
    const int ftpPort = ftpListening.Port();
    const std::unique_ptr<ChildProcess> ftpServer =
        StartFtpServer(ftpListening, {"--send-rate", "4096"});
    ASSERT_TRUE(nginx.Ready());
    form.SetTestTarget({nginx.Url("/slow.zip"), {"127.0.0.1", ftpPort, "/slow.zip", "ftp", ""}});
    form.chkFTPPassive->setChecked(true);
    struct Case {
        int protocol, other;
        int port;
    } cases[] = {{tcpHTTP, tcpFTP, nginx.Port()}, {tcpFTP, tcpHTTP, ftpPort}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.protocol);
        form.pcSetup->setCurrentWidget(form.PageOf(c.protocol));
        TCorButton* button = form.TestButtonOf(c.protocol);
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(button->text(), "Cancel test");
        EXPECT_FALSE(form.TestButtonOf(c.other)->isEnabled()) << "one test at a time";
        // The form stays responsive while bytes trickle in.
        QTest::qWait(1500);
        form.edHTTPUser->setText("typed meanwhile");
        EXPECT_EQ(form.edHTTPUser->text(), "typed meanwhile");
        QElapsedTimer timer;
        timer.start();
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return button->text() == "Test connection"; }, 5000));
        EXPECT_LT(timer.elapsed(), 3000);
        EXPECT_EQ(Normalized(form.TestResultOf(c.protocol)->toPlainText().toStdString()),
                  "Connected to 127.0.0.1 port " + std::to_string(c.port) +
                      ".\nThe test was cancelled after N seconds.");
        EXPECT_TRUE(form.TestButtonOf(c.other)->isEnabled());
    }
}

TEST_F(ConnectionTestPage, ClosingTheFormCancelsARunningTestAndWaitsForIt) {
    NginxSite nginx(www.Path(), "location = /slow.zip { limit_rate 4k; }");
    ASSERT_TRUE(nginx.Ready());
    form.SetTestTarget({nginx.Url("/slow.zip"), {}});
    form.pcSetup->setCurrentWidget(form.tsHTTP);
    QTest::mouseClick(form.TestButtonOf(tcpHTTP), Qt::LeftButton);
    QTest::qWait(500);
    QElapsedTimer timer;
    timer.start();
    form.close();
    EXPECT_LT(timer.elapsed(), 3000);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return form.TestButtonOf(tcpHTTP)->text() == "Test connection"; }, 5000));
    EXPECT_NE(form.TestResultOf(tcpHTTP)->toPlainText().toStdString().find("cancelled"),
              std::string::npos);
}

TEST_F(ConnectionTestPage, TheFtpPageLogsOnAsTheSiteAddressSays) {
    const ListeningSocket listening;
    const int port = listening.Port();
    const std::unique_ptr<ChildProcess> ftpServer = StartFtpServer(listening);
    const std::string server = "Connected to 127.0.0.1 port " + std::to_string(port) + ".\n";
    struct Case {
        const char* password;
        std::string expected;
    } cases[] = {
        {"secret", server + "FTP transfer complete, 12,345 bytes received in N seconds."},
        {"not-it", server + "FTP reply 530, 0 bytes received in N seconds.\nError: ...\n"
                            "Next: check the site's FTP user name and password."},
    };
    form.cbFTPProxyType->setCurrentIndex(0);
    form.chkFTPPassive->setChecked(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.password);
        form.SetTestTarget({"", {"127.0.0.1", port, "/update.zip", "bob", c.password}});
        EXPECT_EQ(Normalized(PressTest(tcpFTP)), c.expected);
    }
    ExpectNoPasswordLogged();
}

TEST_F(ConnectionTestPage, TheIePageTakesTheSystemProxy) {
    NginxSite nginx(www.Path());
    SquidProxy squid;
    ASSERT_TRUE(nginx.Ready() && squid.Ready());
    ScopedEnv systemProxy("http_proxy", "http://127.0.0.1:" + std::to_string(squid.Port()));
    form.SetTestTarget({nginx.Url("/update.zip"), {}});
    EXPECT_EQ(Normalized(PressTest(tcpIETP)),
              "Connected to 127.0.0.1 port " + std::to_string(squid.Port()) +
                  " (proxy).\nHTTP status 200, 12,345 bytes received in N seconds.");
    EXPECT_NE(squid.AccessLog().find("update.zip"), std::string::npos);
}

// The APS page asks its parent proxy directly, with NTLM only: a proxy that takes anyone lets the
// test through, one that offers only Basic cannot be answered.
TEST_F(ConnectionTestPage, TheApsPageAsksTheParentProxyWithNtlm) {
    NginxSite nginx(www.Path());
    SquidProxy open;
    SquidProxy basic(kProxyUser, kProxyPassword);
    ASSERT_TRUE(nginx.Ready() && open.Ready() && basic.Ready());
    const auto connected = [](const SquidProxy& squid) {
        return "Connected to 127.0.0.1 port " + std::to_string(squid.Port()) + " (proxy).\n";
    };
    struct Case {
        const SquidProxy& squid;
        std::string expected;
    } cases[] = {
        {open, connected(open) + "HTTP status 200, 12,345 bytes received in N seconds."},
        {basic, connected(basic) +
                    "The proxy asked for credentials (Basic) in a scheme the settings do not "
                    "allow.\nHTTP status 407, BYTES bytes received in N seconds.\n"
                    "Next: choose the HTTP protocol, which answers the schemes this proxy offers."},
    };
    form.SetTestTarget({nginx.Url("/update.zip"), {}});
    form.edAPSHost->setText("127.0.0.1");
    form.edAPSDomain->setText("CORP");
    form.edAPSUser->setText(kProxyUser);
    form.edAPSPassword->setText(kProxyPassword);
    for (const Case& c : cases) {
        form.edAPSPort->setText(QString::number(c.squid.Port()));
        EXPECT_EQ(WithoutErrorPageSize(Normalized(PressTest(tcpAPS))), c.expected);
    }
    ExpectNoPasswordLogged();
}

TEST_F(ConnectionTestPage, EachButtonNeedsItsPagesAddress) {
    struct Case {
        TConnectionTarget target;
        bool ftp, others;
    } cases[] = {
        {{}, false, false},
        {{"http://site.example/update.zip", {}}, false, true},
        {{"", {"ftp.example", 21, "/update.zip", "ftp", ""}}, true, false},
    };
    for (const Case& c : cases) {
        form.SetTestTarget(c.target);
        EXPECT_EQ(form.TestButtonOf(tcpFTP)->isEnabled(), c.ftp);
        for (int id : {tcpHTTP, tcpIETP, tcpAPS})
            EXPECT_EQ(form.TestButtonOf(id)->isEnabled(), c.others) << id;
    }
    EXPECT_EQ(form.TestButtonOf(tcpSMTP), nullptr);
}

// The engine's target is the "update.zip" its release check fetches from the current site.
using FirewallSettingsTarget = EngineTest;

TEST_F(FirewallSettingsTarget, IsTheUpdateZipOfTheCurrentSiteByEitherProtocol) {
    Config(
        "[CorQuillet.exe]\r\nFTPDir0=ftp://host.example:2121/updates/ql/\r\n"
        "HTTPDir0=http://user:secret@host.example:8080/dir/\r\n"
        "FTPDir1=ftp://anna:pw@ftp.example/r/\r\nHTTPDir1=http://web.example/r/\r\n"
        "HTTPDir2=http://only.example/\r\n");
    struct Case {
        int site;
        const char* http;
        TFtpSite ftp;
    } cases[] = {
        {0,
         "http://host.example:8080/dir/update.zip",
         {"host.example", 2121, "/updates/ql/update.zip", "ftp", "qlUpdate"}},
        {1, "http://web.example/r/update.zip", {"ftp.example", 21, "/r/update.zip", "anna", "pw"}},
        {2, "http://only.example/update.zip", {}},
        {7, "", {}},
    };
    TdmUpdate& update = MakeEngine();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.site);
        update.Context().State.SiteIndex = c.site;
        const TConnectionTarget target = update.ConnectionTestTarget();
        EXPECT_EQ(target.HttpUrl, c.http);
        EXPECT_EQ(target.Ftp.Host, c.ftp.Host);
        if (c.ftp.Host.empty()) continue;
        EXPECT_EQ(target.Ftp.Port, c.ftp.Port);
        EXPECT_EQ(target.Ftp.Path, c.ftp.Path);
        EXPECT_EQ(target.Ftp.UserName, c.ftp.UserName);
        EXPECT_EQ(target.Ftp.Password, c.ftp.Password);
    }
}

// The wizard's entry hands the target to both editors; Cancel writes nothing.
TEST_F(ConnectionTestPage, TheDialogsEntryGivesBothEditorsTheTarget) {
    QTimer::singleShot(0, [] {
        auto* shown = qobject_cast<TfmProtocolCfg*>(QApplication::activeModalWidget());
        ASSERT_NE(shown, nullptr) << "no dialog";
        for (TfmTCPcfg* editor : {shown->SharedForm, shown->LocalForm}) {
            EXPECT_TRUE(editor->TestButtonOf(tcpHTTP)->isEnabled());
            EXPECT_FALSE(editor->TestButtonOf(tcpFTP)->isEnabled());
        }
        QTest::mouseClick(shown->btnCancel, Qt::LeftButton);
    });
    EXPECT_FALSE(ShowProtocolDialog({"http://site.example/update.zip", {}}));
}

// The advice when a proxy wants credentials turns on what was given and allowed.
TEST(DescribeConnectionTest, ProxyCredentialAdviceFollowsWhatWasGivenAndAllowed) {
    struct Case {
        bool given;
        long allowed, used;
        const char* credentials;
        const char* next;
    } cases[] = {
        {false, CURLAUTH_BASIC, 0, "The proxy asked for credentials (NTLM) and none were given.",
         "Next: fill in the proxy user name and password."},
        {true, CURLAUTH_BASIC, 0,
         "The proxy asked for credentials (NTLM) in a scheme the settings do not allow.",
         "Next: untick \"Basic Authentication\"."},
        {true, CURLAUTH_NTLM, 0,
         "The proxy asked for credentials (NTLM) in a scheme the settings do not allow.",
         "Next: choose the HTTP protocol, which answers the schemes this proxy offers."},
        {true, long(CURLAUTH_ANY), CURLAUTH_NTLM,
         "The proxy asked for credentials (NTLM) and refused the user name and password given.",
         "Next: check the proxy user name and password."},
    };
    for (const Case& c : cases) {
        TTransferReport result;
        result.ThroughProxy = true;
        result.Reached = true;
        result.Address = "10.0.0.8";
        result.Port = 8080;
        result.ProxyCredentialsGiven = c.given;
        result.ProxyAskedForCredentials = true;
        result.ProxySchemesAllowed = c.allowed;
        result.ProxySchemesOffered = CURLAUTH_NTLM;
        result.ProxySchemeUsed = c.used;
        result.Status = 407;
        result.Bytes = 1234;
        result.Seconds = 0.3;
        result.Failure = TConnectionFailure::ProxyCredentials;
        EXPECT_EQ(DescribeConnectionTest(result),
                  std::string("Connected to 10.0.0.8 port 8080 (proxy).\n") + c.credentials +
                      "\nHTTP status 407, 1,234 bytes received in 0.3 seconds.\n" + c.next);
    }
}

}  // namespace
