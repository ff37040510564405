// TCorIETP without a server: argument checks, the URL it composes, status texts, and how service
// failures, handler exceptions and aborts end a DownLoad.
#include "uCorIETP.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "DebugOptionFile.h"
#include "PeerServers.h"
#include "Recorders.h"
#include "TempDir.h"
#include "UIHooks.h"

using namespace uTransferProtocol;

namespace {

// Gives the loopback address with a port from RefusingPort, without a scheme or a closing slash,
// so each test can add its own scheme, path or slash around it.
std::string RefusedHost() {
    return "127.0.0.1:" + std::to_string(RefusingPort());
}

TEST(CorIETP, ArgumentErrorsRaiseWithTheClassName) {
    TempDir dir;
    TCorIETP ietp;
    struct Case {
        std::string remote, localDir, text;
    } cases[] = {
        {"", dir.Path(), "sRemoteFile is blank [TCorIETP.DownLoad]"},
        {"a.zip", "", "sLocalDir is blank [TCorIETP.DownLoad]"},
        {"a.zip", dir.File("none"),
         "sLocalDir " + dir.File("none") + " does not exist [TCorIETP.DownLoad]"},
        {"site/", dir.Path(), "sRemoteFile site/ does not include a filename [TCorIETP.DownLoad]"},
    };
    // Bad arguments must arrive as exceptions and not as a false result, so a call that returns at
    // all is a failure. The texts are compared whole, class and method name included.
    for (const Case& c : cases) {
        try {
            ietp.DownLoad(c.remote, c.localDir);
            ADD_FAILURE() << "no exception for " << c.text;
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), c.text);
        }
    }
}

TEST(CorIETP, UrlIsTheHostWithItsSchemeOrHttpOrHttpsUnderTheDebugOption) {
    RecordingLogger log;
    TempDir dir;
    // Taken once, so the hosts in the table and the URLs expected of them carry the same port.
    const std::string host = RefusedHost();
    struct Case {
        bool ietps;
        std::string host, remote, url;
    } cases[] = {
        {false, host, "site/u.zip", "http://" + host + "/site/u.zip"},
        {false, host + "/", "/site/u.zip", "http://" + host + "/site/u.zip"},
        {true, host + "/dl", "u.zip", "https://" + host + "/dl/u.zip"},
        {true, "HTTP://" + host, "u.zip", "HTTP://" + host + "/u.zip"},
        {false, "Https://" + host + "/", "u.zip", "Https://" + host + "/u.zip"},
    };
    for (const Case& c : cases) {
        // In place before the object is made and kept until the pass ends, so the option holds for
        // the constructor as well as for the download.
        DebugOptionFile options(c.ietps ? "IETPS=1" : "IETPS=0");
        TCorIETP ietp;
        ietp.Host = c.host;
        EXPECT_FALSE(ietp.DownLoad(c.remote, dir.Path(), "local.zip"));
        EXPECT_EQ(ietp.Downloader.Url, c.url);
        EXPECT_EQ(ietp.Downloader.FilePath, dir.File("local.zip"));
    }
}

TEST(CorIETP, ServiceFailureAnswersFalseQuietlyAndEndsDisconnected) {
    RecordingLogger log;
    RecordingPresenter presenter;
    TempDir dir;
    TCorIETP ietp;
    EXPECT_EQ(ietp.GetStatusText(), "") << "no bind status before the first transfer";
    ietp.Host = RefusedHost();
    // A marker: a service failure must neither clear nor replace the message that was there
    // before.
    ietp.sLastErrorMsg = "earlier";
    std::vector<std::string> seen;
    ietp.OnChange = [&](TObject*) { seen.push_back(ietp.GetStatusText()); };
    EXPECT_FALSE(ietp.DownLoad("u.zip", dir.Path()));
    EXPECT_EQ(ietp.sLastErrorMsg, "earlier");
    EXPECT_TRUE(presenter.shown.empty());
    EXPECT_EQ(ietp.Status, ftsDisconnected);
    EXPECT_EQ(ietp.GetStatusText(), "Disconnected");
    EXPECT_FALSE(ietp.CachedDownload());
    // Stops the test when nothing was seen, since front and back of an empty vector are undefined.
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), "Downloading (0 of 0 bytes)");
    EXPECT_EQ(seen.back(), "Disconnected");
    // The failure is silent for the user but not for the log. The search covers every entry, so
    // others may stand before or after this one.
    EXPECT_NE(std::find(log.entries.begin(), log.entries.end(),
                        "error: hr: " + std::to_string(INET_E_CANNOT_CONNECT)),
              log.entries.end());
}

// A panel that breaks on its first step: the exception passes through the service.
class BrokenPanel : public TProgressPanel {
  public:
    int Steps() const override { return 0; }
    void SetSteps(int) override {}
    int Position() const override { return 0; }
    void StepBy(int) override { throw EInOutError("panel broke"); }
    void SetPosition(int) override {}
    void Reset() override {}
    bool Visible() const override { return visible; }
    void SetVisible(bool v) override { visible = v; }
    void SetInitialText(const std::string&) override {}
    bool visible = false;
};

TEST(CorIETP, ExceptionDuringTheTransferIsReportedUnlessQuiet) {
    // Logger, presenter and protocol are made anew in each pass, so the count of shown messages
    // starts from zero both times.
    for (bool quiet : {false, true}) {
        RecordingLogger log;
        RecordingPresenter presenter;
        TempDir dir;
        BrokenPanel panel;
        TCorIETP ietp;
        ietp.Host = RefusedHost();
        ietp.bQuiet = quiet;
        ietp.ProgressPanel = &panel;
        EXPECT_FALSE(ietp.DownLoad("u.zip", dir.Path()));
        // No local name is passed, so the target takes the remote one, u.zip. The message is
        // stored in both passes; bQuiet only decides whether the presenter shows it.
        const std::string message = "Failed to download file http://" + ietp.Host + "/u.zip to " +
                                    dir.File("u.zip") + "\r\rError: panel broke";
        EXPECT_EQ(ietp.sLastErrorMsg, message);
        EXPECT_EQ(presenter.shown.size(), quiet ? 0u : 1u);
        EXPECT_FALSE(ietp.AbortRequested);
        EXPECT_EQ(ietp.Status, ftsDisconnected);
    }
}

TEST(CorIETP, AbortFromAChangeHandlerEndsTheDownloadWithoutAMessage) {
    RecordingLogger log;
    RecordingPresenter presenter;
    TempDir dir;
    TCorIETP ietp;
    ietp.Host = RefusedHost();
    bool asked = false;
    ietp.OnChange = [&](TObject*) {
        // Asks once, at the first notification with the downloading status; the flag keeps later
        // notifications from asking again.
        if (ietp.Status == ftsDownloading && !asked) {
            asked = true;
            ietp.Abort();
        }
    };
    EXPECT_FALSE(ietp.DownLoad("u.zip", dir.Path()));
    // The request is spent by the time DownLoad returns, although the handler did make it.
    EXPECT_FALSE(ietp.AbortRequested);
    EXPECT_FALSE(ietp.DisconnectRequested());
    EXPECT_TRUE(ietp.sLastErrorMsg.empty());
    EXPECT_TRUE(presenter.shown.empty());
    // An aborted download leaves no partial file behind in the target folder.
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
}

}  // namespace
