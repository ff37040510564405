// The release check's failures as the wizard's user meets them, against real peers on loopback:
// one message per failed check that names the site, says in plain words what failed and what to
// do next, and keeps the transfers' own lines (socket codes, temporary paths) behind "More >>";
// the status of a site that never answers; Cancel during the check.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <optional>
#include <regex>
#include <set>

#include "DiagnosticsPeers.h"
#include "PeerServers.h"
#include "TestCertificates.h"
#include "WizardFixture.h"
#include "dUpdate.h"
#include "uFileTransfer.h"
#include "uHTTP.h"
#include "uStrLib.h"

namespace {

using namespace wizardtest;
namespace fs = std::filesystem;

// Seconds and the size of a server's error page vary from run to run and by release.
std::string Normalized(std::string text) {
    text = std::regex_replace(text, std::regex(R"(\d+\.\d seconds)"), "N seconds");
    return std::regex_replace(text, std::regex(R"(, [\d,]+ bytes)"), ", B bytes");
}

class CheckErrorsWizard : public Wizard {
  protected:
    void SetUp() override {
        Wizard::SetUp();
        if (HasFatalFailure()) return;
        root.Write("program/CorQuillet.exe", VersionedProgram("noversion.exe"));
    }
    // The transfer settings of the user's folder: the protocol and its lines.
    void TransferSettings(const std::string& protocol, const std::string& lines = "") {
        root.Write("appdata/VESK/CorTCPIP.ini",
                   "[SoftwareUpdates]\r\nProtocol=" + protocol + "\r\n" + lines);
    }
    // The wizard's HTTP object gives up on a silent site after this many seconds.
    void StallAfter(int seconds) {
        wizard->Engine().FileTransfer().HTTPProtocol().Bounds.StallSeconds = seconds;
    }
    // Next on the welcome page; the check runs to its end.
    void Check() {
        ASSERT_EQ(wizard->ActivePage(), wizard->tsWelcome);
        Press(wizard->btnNext);
    }
    // The texts the check page's status line showed, sampled while the check ran.
    std::set<std::string> statusTexts;
    void SampleStatus(QTimer& sampler) {
        QObject::connect(&sampler, &QTimer::timeout, [this] {
            statusTexts.insert(S(wizard->lbDownCheckProgress->text().trimmed()));
        });
        sampler.start(50);
    }
};

TEST_F(CheckErrorsWizard, ASiteThatFailsGivesOneMessageThatSaysWhatFailedAndWhatToDoNext) {
    const int refusing = RefusingPort();
    TempDir emptySite;
    NginxSite nginx(emptySite.Path());
    ASSERT_TRUE(nginx.Ready());
    std::optional<SquidProxy> squid;
    {
        // squid's own user must reach its folder, which the test's private root keeps out.
        const ScopedEnv beside("TMPDIR", fs::path(root.Path()).parent_path().parent_path());
        squid.emplace("alice", "Wonder-7319");
    }
    ASSERT_TRUE(squid->Ready());
    const ListeningSocket silent;
    ASSERT_GE(silent.Descriptor(), 0);
    TestCertificates certificates;
    ASSERT_TRUE(certificates.Ready());
    SoapServicePeer tls(certificates, "ok");
    ASSERT_TRUE(tls.Ready());
    const std::string untrusted = tls.Endpoint().substr(8, tls.Endpoint().find('/', 8) - 8);

    const auto site = [](const std::string& host) { return "http://" + host + "/site/"; };
    const auto port = [](int number) { return "127.0.0.1 port " + std::to_string(number); };
    struct Case {
        std::string what;
        std::string site;
        std::string protocol;
        std::string settings;
        std::string lines;   // the message after its first line, its lines joined by "\n"
        std::string detail;  // what the details hold besides
    } cases[] = {
        {"refused", site("127.0.0.1:" + std::to_string(refusing)), "HTTP", "",
         "Could not connect to " + port(refusing) +
             ".\nThe connection was refused.\n"
             "Next: check whether your network needs a proxy to reach the site.",
         "10061: Failed to download file " + site("127.0.0.1:" + std::to_string(refusing)) +
             "update.zip to RUN/update.zip\n\nError: Socket Error # 10061\nConnection refused."},
        {"FTP refused", "ftp://127.0.0.1:" + std::to_string(refusing) + "/site/", "FTP", "",
         "Could not connect to " + port(refusing) +
             ".\nThe connection was refused.\n"
             "Next: check whether your network needs a proxy to reach the site.",
         "Socket Error # 10061"},
        {"host not found", site("no-such-site.invalid"), "HTTP", "",
         "Could not find the address of no-such-site.invalid.\nNo answer after N seconds.\n"
         "Next: check the site address or your DNS settings.",
         "11001: Failed to download file " + site("no-such-site.invalid") +
             "update.zip to RUN/update.zip\n\nError: Socket Error # 11001\nHost not found."},
        {"not found", nginx.Url("/site/"), "HTTP", "",
         "Connected to " + port(nginx.Port()) +
             ".\nHTTP status 404 (not found), B bytes received in N seconds.\n"
             "Next: check the update site's address.",
         "404: Failed to download file " + nginx.Url("/site/") + "update.zip to RUN/update.zip"},
        {"never answers", site("127.0.0.1:" + std::to_string(silent.Port())), "HTTP", "",
         "Connected to " + port(silent.Port()) +
             ".\nNo answer after N seconds.\n"
             "Next: check whether a firewall blocks the connection.",
         "Error: The transfer stalled: under 1024 bytes a second for 1 seconds"},
        {"proxy asks for credentials", nginx.Url("/site/"), "HTTP",
         "[HTTP]\r\nUseProxy=1\r\nProxyHost=127.0.0.1\r\nProxyPort=" +
             std::to_string(squid->Port()) + "\r\nProxyUser=\r\n",
         "Connected to " + port(squid->Port()) +
             " (proxy).\nThe proxy asked for credentials (Basic) and none were given.\n"
             "HTTP status 407, B bytes received in N seconds.\n"
             "Next: fill in the proxy user name and password.",
         "407: Failed to download file " + nginx.Url("/site/") + "update.zip to RUN/update.zip"},
        {"certificate not trusted", site(untrusted), "IETP", "",
         "Connected to " + port(std::stoi(untrusted.substr(10))) +
             ".\nNo secure connection: the certificate it offered is not one this computer "
             "trusts.\nNext: check this computer's date and time; if they are right, ask "
             "whoever runs your network whether something between replaces the site's "
             "certificate.",
         "0: A security problem occurred."},
    };
    // The system download service asks for https only with this debug option.
    root.Write("appdata/CorDebug.ini", "[Options]\r\nIETPS=1\r\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        wizard.reset();
        ResetDebugOptions();
        if (c.protocol == "FTP")
            FtpSites({c.site});
        else
            Sites({c.site});
        TransferSettings(c.protocol, c.settings);
        ModalAnswers answers;
        Open(NoPrompt());
        StallAfter(1);
        Check();
        EXPECT_EQ(wizard->ActivePage(), wizard->tsWelcome);
        ASSERT_EQ(answers.messages.size(), 1u) << answers.All();
        const std::string& message = answers.messages[0];
        const std::string file = c.protocol == "IETP"  ? "https://" + untrusted + "/site/update.zip"
                                 : c.protocol == "FTP" ? c.site.substr(0, c.site.find("site/"))
                                                       : c.site + "update.zip";
        EXPECT_EQ(Normalized(message),
                  "Failed to download latest release information from " + file + "\n" + c.lines);
        const std::string runFolder = wizard->Engine().Parameters().sTempDir;
        for (const std::string& technical :
             {runFolder, std::string("Socket Error"), std::string("Errors were encountered")})
            EXPECT_EQ(message.find(technical), std::string::npos) << technical;
        // Behind "More >>": the transfers' own lines, one per attempt.
        const std::string& details = answers.details[0];
        EXPECT_EQ(details.rfind(message + "\n", 0), 0u) << details;
        EXPECT_NE(details.find("Errors were encountered"), std::string::npos) << details;
        EXPECT_NE(details.find(ReplaceText(c.detail, "RUN/", runFolder)), std::string::npos)
            << details;
    }
}

TEST_F(CheckErrorsWizard, ASiteThatNeverAnswersShowsHowLongItWaitedAndTheLimit) {
    const ListeningSocket silent;
    ASSERT_GE(silent.Descriptor(), 0);
    const std::string host = "127.0.0.1:" + std::to_string(silent.Port());
    Sites({"http://" + host + "/site/"});
    ModalAnswers answers;
    Open(NoPrompt());
    StallAfter(2);
    QTimer sampler;
    SampleStatus(sampler);
    Check();
    sampler.stop();
    ASSERT_EQ(answers.messages.size(), 1u) << answers.All();
    // Each attempt waits its two seconds: the line counts them, nothing else.
    EXPECT_EQ(statusTexts.count("Waiting for an answer from " + host + " (1 of 2 seconds)"), 1u);
    const std::regex waiting("Waiting for an answer from " +
                             std::regex_replace(host, std::regex("\\."), "\\.") +
                             " \\([0-2] of 2 seconds\\)");
    for (const std::string& text : statusTexts)
        EXPECT_TRUE(text == "Contacting Site " + host || text == "Disconnected" ||
                    std::regex_match(text, waiting))
            << text;
}

TEST_F(CheckErrorsWizard, CancelEndsTheCheckAtOncePressedOnceAndShowsNoErrors) {
    const ListeningSocket silent;
    ASSERT_GE(silent.Descriptor(), 0);
    Sites({"http://127.0.0.1:" + std::to_string(silent.Port()) + "/site/"});
    ModalAnswers answers;
    Open(NoPrompt());
    // A check that fails first, so that there are errors a later check could show again.
    StallAfter(1);
    Check();
    ASSERT_EQ(answers.messages.size(), 1u) << answers.All();

    StallAfter(60);
    int presses = 0;
    QTimer::singleShot(500, [&] {
        ++presses;
        Press(wizard->btnDownCheckCancel);
    });
    QElapsedTimer clock;
    clock.start();
    Check();
    EXPECT_EQ(presses, 1);
    EXPECT_LT(clock.elapsed(), 5000) << "one press ends the check, both attempts included";
    EXPECT_EQ(answers.messages.size(), 1u) << answers.All();
    EXPECT_EQ(wizard->ActivePage(), wizard->tsWelcome);
    EXPECT_TRUE(wizard->btnNext->isEnabled());
    EXPECT_TRUE(wizard->btnCancel->isEnabled());
    EXPECT_FALSE(wizard->btnDownCheckCancel->isEnabled());
}

}  // namespace
