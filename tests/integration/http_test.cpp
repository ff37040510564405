// TCorHTTP against real peers on loopback: nginx serving a published update site, squid as an
// authenticating proxy, and a small server of our own for the faults neither can produce.
#include "uHTTP.h"

#include <algorithm>
#include <chrono>
#include <filesystem>

#include <gtest/gtest.h>

#include "FaultHttpServer.h"
#include "PartFile.h"
#include "PeerServers.h"
#include "Recorders.h"
#include "TempDir.h"
#include "TestData.h"
#include "UIHooks.h"
#include "uFileLib.h"
#include "uPublish.h"

using namespace uTransferProtocol;

namespace {

class HTTPDownload : public ::testing::Test {
  protected:
    void SetUp() override {
        // Failures have to reach the presenter, since ExpectCleanFailure counts the messages
        // shown.
        http.bQuiet = false;
        http.ProxyHost = "";
        http.UserName = "";
        http.BasicAuthentication = true;
        http.bHidePort = false;
    }
    // A test's hook captures its local variables by reference, so it must be gone before the next
    // test pumps messages.
    void TearDown() override { SetProcessMessagesHook(nullptr); }

    // The failure message the object composes for remote in target's folder.
    std::string FailurePrefix(const std::string& host, const std::string& remote) const {
        // The slash is added here, so remote has to come without a leading one. For "missing.zip"
        // the text names the URL ending in /missing.zip and the file missing.zip in the target
        // folder.
        return "Failed to download file http://" + host + "/" + remote + " to " +
               target.File(remote) + "\r\rError: ";
    }
    // A failed download leaves nothing behind, and shows the message it stored.
    void ExpectCleanFailure(const std::string& what) {
        EXPECT_TRUE(FolderEntries(target.Path()).empty()) << what;
        // Exactly one message is expected, so a test that loops over cases clears presenter.shown
        // before each download. The ASSERT also guards the [0] reads below, but it leaves only
        // this helper, not the calling test.
        ASSERT_EQ(presenter.shown.size(), 1u) << what;
        EXPECT_TRUE(presenter.shown[0].starts_with("Failed to download file ")) << what;
        EXPECT_EQ(presenter.requests[0].type, TMsgDlgType::mtInformation);
        EXPECT_EQ(presenter.requests[0].buttons, mbOK);
    }

    TempDir appData;
    ScopedEnv env{"APPDATA", appData.Path()};
    // Downloads never take a proxy from the environment.
    ScopedEnv proxyVariable{"http_proxy", "http://127.0.0.1:9"};
    RecordingPresenter presenter;
    RecordingLogger log;
    TempDir target;
    TCorHTTP http;
};

// --- nginx ---

class HTTPSiteDownload : public HTTPDownload {
  protected:
    static void SetUpTestSuite() {
        site_ = new TempDir;
        // These two folders vanish when the function ends. nginx serves only site_, so everything
        // the tests fetch has to be in there by then.
        TempDir product, description;
        product.Write("Tool.dat", std::string(5000, 't'));
        TPublishOptions options;
        options.ProductDir = product.Path();
        options.DescriptionFile = description.Write(
            "release.ini",
            "[release]\r\nVersion=1.0.0.1\r\nReleaseDate=01/02/2024\r\n[chunks]\r\nTool=1\r\n"
            "[Tool]\r\nDesc=Tool\r\n0=Tool.dat\r\n");
        options.SiteDir = site_->Path();
        // The package's name is taken from the result of publishing rather than written into the
        // tests; at(0) throws if no package was made.
        package_ = PublishRelease(options).Packages.at(0).FileName;
        // 48 << 20 is 50331648 bytes, enough for a download to be watched, or aborted, while it is
        // still running.
        site_->Write("big.bin", RandomBytes(48 << 20, 7));
        // Both locations answer from the configuration alone, so the site holds no moved.zip or
        // secret.zip.
        nginx_ = new NginxSite(site_->Path(),
                               "location = /moved.zip { return 302 /update.zip; }\n"
                               "location = /secret.zip { return 403; }\n");
    }
    static void TearDownTestSuite() {
        // The server ends before the folder it serves is deleted.
        delete nginx_;
        delete site_;
    }
    void SetUp() override {
        // The base class clears the host-independent settings first; the Host can be set only once
        // nginx is known to be up, as it holds nginx's port.
        HTTPDownload::SetUp();
        ASSERT_TRUE(nginx_->Ready());
        http.Host = Host();
    }
    static std::string Host() { return "127.0.0.1:" + std::to_string(nginx_->Port()); }

    static TempDir* site_;
    static NginxSite* nginx_;
    static std::string package_;
};
TempDir* HTTPSiteDownload::site_ = nullptr;
NginxSite* HTTPSiteDownload::nginx_ = nullptr;
std::string HTTPSiteDownload::package_;

TEST_F(HTTPSiteDownload, StoresTheSitesFilesUnderTheirNames) {
    for (const std::string& remote : {std::string("/update.zip"), package_}) {
        presenter.shown.clear();
        // Old error values are planted so that the checks below prove that a success clears them.
        http.sLastErrorMsg = "old";
        http.LastErrorCode = 5;
        EXPECT_TRUE(http.DownLoad(remote, target.Path())) << remote;
        // The stored name is the last part of the remote path, so "/update.zip" lands as
        // update.zip.
        const std::string file = std::filesystem::path(remote).filename().string();
        EXPECT_EQ(TempDir::Read(target.File(file)), TempDir::Read(site_->File(file))) << remote;
        EXPECT_EQ(http.sLastErrorMsg, "");
        EXPECT_EQ(http.LastErrorCode, 0);
        EXPECT_EQ(http.GetStatus(), ftsDisconnected);
        EXPECT_TRUE(presenter.shown.empty());
    }
    EXPECT_EQ(FolderEntries(target.Path()).size(), 2u);
}

TEST_F(HTTPSiteDownload, ErrorRepliesFailWithTheReplyCodeAndStatusLine) {
    struct Case {
        std::string remote;
        int code;
        std::string statusLine;
    } cases[] = {
        {"missing.zip", 404, "HTTP/1.1 404 Not Found"},
        {"secret.zip", 403, "HTTP/1.1 403 Forbidden"},
    };
    http.bDebug = true;
    for (const Case& c : cases) {
        presenter.shown.clear();
        log.entries.clear();
        EXPECT_FALSE(http.DownLoad(c.remote, target.Path())) << c.remote;
        EXPECT_EQ(http.LastErrorCode, c.code);
        // The status line of the reply stands as the error text after the prefix, and
        // LastErrorCode holds its number, such as 404.
        EXPECT_EQ(http.sLastErrorMsg, FailurePrefix(Host(), c.remote) + c.statusLine);
        ExpectCleanFailure(c.remote);
        // Debug mode logs the request, the exception with its code and the server's page.
        const auto& entries = log.entries;
        EXPECT_NE(std::find(entries.begin(), entries.end(),
                            "msg: DownLoad.Get: http://" + Host() + "/" + c.remote),
                  entries.end());
        EXPECT_NE(std::find(entries.begin(), entries.end(),
                            "exception: DownLoad.Exception: [" + std::to_string(c.code) +
                                "]: " + c.statusLine),
                  entries.end());
        EXPECT_NE(std::find_if(entries.begin(), entries.end(),
                               [&](const std::string& entry) {
                                   // substr(9) drops "HTTP/1.1 " and leaves "404 Not Found", which
                                   // nginx's error page repeats in its HTML.
                                   return entry.starts_with("error: <html>") &&
                                          entry.find(c.statusLine.substr(9)) != std::string::npos;
                               }),
                  entries.end());
    }
}

TEST_F(HTTPSiteDownload, ARedirectIsLoggedNotFollowedAndLeavesAnEmptyFile) {
    // A redirect counts as a success here: the result is true and the file exists, with nothing in
    // it.
    EXPECT_TRUE(http.DownLoad("moved.zip", target.Path()));
    EXPECT_EQ(std::filesystem::file_size(target.File("moved.zip")), 0u);
    const auto& entries = log.entries;
    EXPECT_NE(std::find(entries.begin(), entries.end(),
                        "value: Dest = 'http://" + Host() + "/update.zip'"),
              entries.end())
        << ::testing::PrintToString(entries);
    EXPECT_NE(
        std::find(entries.begin(), entries.end(),
                  "value: TIdCustomHTTP(Sender).Request.URL = 'http://" + Host() + "/moved.zip'"),
        entries.end());
    const std::string access = nginx_->AccessLog();
    const size_t redirect = access.find("GET /moved.zip 302");
    ASSERT_NE(redirect, std::string::npos) << access;
    // The search starts at the redirect's own line, because other tests of the suite fetch
    // /update.zip from the same nginx and their lines may stand before it.
    EXPECT_EQ(access.find("GET /update.zip", redirect), std::string::npos) << access;
}

TEST_F(HTTPSiteDownload, ALargeFileStreamsWithProgressAndNoPartialFileUnderItsName) {
    RecordingProgressPanel panel;
    http.ProgressPanel = &panel;
    int notifications = 0;
    std::string lastProgress;
    std::vector<std::string> entriesWhileRunning;
    // The handler runs inside DownLoad, so it sees the state between blocks. The last text is
    // taken only while the status is ftsDownloading, because the final change reports
    // "Disconnected". The folder is listed once, after the first bytes have arrived.
    http.OnChange = [&](TObject*) {
        ++notifications;
        if (http.Status == ftsDownloading) lastProgress = http.GetStatusText();
        if (http.nWorkBytes > 0 && entriesWhileRunning.empty())
            entriesWhileRunning = FolderEntries(target.Path());
    };
    const int64_t size = int64_t(std::filesystem::file_size(site_->File("big.bin")));
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(http.DownLoad("big.bin", target.Path()));
    const auto elapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now() - start)
                               .count();

    // One entry means that the bytes go to a part file and that big.bin does not exist before the
    // download is complete.
    ASSERT_EQ(entriesWhileRunning.size(), 1u);
    EXPECT_TRUE(MatchesMask(entriesWhileRunning[0], kPartFileMask)) << entriesWhileRunning[0];
    EXPECT_EQ(FolderEntries(target.Path()), std::vector<std::string>{"big.bin"});
    EXPECT_TRUE(TempDir::Read(target.File("big.bin")) == TempDir::Read(site_->File("big.bin")));
    EXPECT_EQ(http.nWorkBytesTotal, size);
    EXPECT_EQ(http.nWorkBytes, size);
    // The panel has to be advanced by the byte counts in full: steps left out by the limit on
    // notifications would make the sum too small.
    EXPECT_EQ(panel.steps, size);
    EXPECT_EQ(panel.position, size);
    EXPECT_FALSE(panel.visible);
    // The start, the first and the last bytes and the end, and at most ten a second between
    // them, however many blocks arrive.
    EXPECT_GE(notifications, 4);
    // A run of 730 ms, for example, allows 4 + 7 = 11 notifications.
    EXPECT_LE(notifications, 4 + int(elapsedMs / 100)) << elapsedMs << " ms";
    EXPECT_EQ(lastProgress,
              "Downloading (" + std::to_string(size) + " of " + std::to_string(size) + " bytes)");
    EXPECT_EQ(http.GetStatusText(), "Disconnected");
}

TEST_F(HTTPSiteDownload, AbortFromTheChangeHandlerStopsQuietlyAndLeavesNothing) {
    bool aborted = false;
    http.OnChange = [&](TObject*) {
        // Waiting for nWorkBytes above 0 puts the abort in the middle of the body, and the flag
        // keeps later notifications from calling Abort again.
        if (http.nWorkBytes > 0 && !aborted) {
            aborted = true;
            http.Abort();
        }
    };
    // An abort is not a failure: it shows no message and leaves these earlier values as they were,
    // whereas a success would clear them.
    http.sLastErrorMsg = "earlier failure";
    http.LastErrorCode = 404;
    EXPECT_FALSE(http.DownLoad("big.bin", target.Path()));
    EXPECT_TRUE(aborted);
    // Fewer bytes than announced shows that the transfer really stopped early and did not just
    // report false at its end.
    EXPECT_LT(http.nWorkBytes, http.nWorkBytesTotal);
    EXPECT_TRUE(FolderEntries(target.Path()).empty());
    EXPECT_TRUE(presenter.shown.empty());
    EXPECT_EQ(http.sLastErrorMsg, "earlier failure");
    EXPECT_EQ(http.LastErrorCode, 404);
    // If the request stayed set, the next download would be stopped too.
    EXPECT_FALSE(http.AbortRequested);
    EXPECT_EQ(http.GetStatus(), ftsDisconnected);

    // The object is ready for the next download.
    http.OnChange = nullptr;
    EXPECT_TRUE(http.DownLoad("update.zip", target.Path()));
}

// --- squid ---

TEST_F(HTTPSiteDownload, AnAuthenticatingProxyPassesTheRightCredentialsAndAnswers407ToWrongOnes) {
    SquidProxy squid("carol", "secret");
    ASSERT_TRUE(squid.Ready());
    // A code of 0 stands for a download that succeeds; it is compared with both the result and
    // LastErrorCode.
    struct Case {
        std::string user, password;
        bool basic;
        int code;
    } cases[] = {
        {"carol", "secret", true, 0},
        // Without the basic switch the scheme is agreed on the proxy's challenge.
        {"carol", "secret", false, 0},
        {"carol", "wrong", true, 407},
        {"carol", "wrong", false, 407},
        {"", "", true, 407},
    };
    http.ProxyHost = "127.0.0.1";
    http.ProxyPort = squid.Port();
    for (const Case& c : cases) {
        const std::string what = c.user + ":" + c.password + (c.basic ? " basic" : " agreed");
        presenter.shown.clear();
        http.ProxyUserName = c.user;
        http.ProxyPassword = c.password;
        http.BasicAuthentication = c.basic;
        EXPECT_EQ(http.DownLoad("update.zip", target.Path()), c.code == 0) << what;
        EXPECT_EQ(http.LastErrorCode, c.code) << what;
        if (c.code == 0) {
            EXPECT_EQ(TempDir::Read(target.File("update.zip")),
                      TempDir::Read(site_->File("update.zip")));
            // ExpectCleanFailure wants an empty folder, so a stored file must not stay for the
            // failing cases that follow.
            std::filesystem::remove(target.File("update.zip"));
        } else {
            // The message names the site's address, not the proxy's, although the 407 comes from
            // the proxy.
            EXPECT_EQ(http.sLastErrorMsg, FailurePrefix(Host(), "update.zip") +
                                              "HTTP/1.1 407 Proxy Authentication Required");
            ExpectCleanFailure(what);
        }
    }
    // Squid's own log proves that the good downloads went through it; a direct connection to nginx
    // would have stored the same file.
    EXPECT_NE(squid.AccessLog().find("TCP_MISS/200"), std::string::npos);
}

// --- faults and bad input ---

class HTTPFaultDownload : public HTTPDownload {};

const std::string kHtmlPage = "<html><body>Proxy says hello</body></html>";

// Neither the content type nor the content is judged: a 200 reply with a complete body is a good
// download, even if a proxy made the page up.
TEST_F(HTTPFaultDownload, AnHtmlPageWithStatus200IsStoredAsTheFile) {
    FaultHttpServer server(Answer("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                                  std::to_string(kHtmlPage.size()) + "\r\n\r\n" + kHtmlPage));
    http.Host = server.Host();
    EXPECT_TRUE(http.DownLoad("update.zip", target.Path()));
    EXPECT_EQ(TempDir::Read(target.File("update.zip")), kHtmlPage);
}

TEST_F(HTTPFaultDownload, ARedirectWithAnEndlessPageEndsAtOnceWithAnEmptyFile) {
    // The body never ends, so the download can return only if it stops at the redirect instead of
    // reading the page to its end.
    FaultHttpServer server(EndlessBody("HTTP/1.1 302 Found\r\nLocation: /elsewhere.zip\r\n\r\n"));
    http.Host = server.Host();
    EXPECT_TRUE(http.DownLoad("update.zip", target.Path()));
    EXPECT_EQ(std::filesystem::file_size(target.File("update.zip")), 0u);
    EXPECT_EQ(FolderEntries(target.Path()).size(), 1u);
}

// Bounds that let a broken site show in seconds.
TTransferBounds QuickBounds(int64_t maxBytes = 0) {
    TTransferBounds bounds;
    // The stall time is shorter than the deadline, so a silent server is reported as stalled; only
    // a transfer above the floor lives long enough to meet the deadline.
    bounds.StallSeconds = 2;
    bounds.DeadlineSeconds = 4;
    // With 0 there is no cap: in the table below even an announced length of 10^15 bytes gets as
    // far as its body.
    bounds.MaxBytes = maxBytes;
    return bounds;
}

TEST_F(HTTPFaultDownload, BrokenRepliesFailWithAMessageAndLeaveNothing) {
    // The announced 100000 bytes are more than any of the finite bodies that follow. "only this"
    // has 9 bytes, which leaves the 99991 of the expected text.
    const std::string headers = "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n";
    // Without a length only the closing of the connection ends the body, so a cap has to work by
    // counting the bytes as they come.
    const std::string noLength = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n";
    // Trickling 2 bytes a second falls under the floor of 1024, while 8192 stays above it and so
    // runs into the deadline of 4 seconds instead.
    const std::string stalled = "The transfer stalled: under 1024 bytes a second for 2 seconds";
    struct Case {
        std::string what;
        FaultHttpServer::Script script;
        // An error reply gives its HTTP status and a reset gives 10054; the other failures in this
        // table have no number of their own and give -1.
        int code;
        // It is "" for the huge header line, where only the presence of some text is checked.
        std::string error;  // the start of the error text
        // Cases that leave this out get the time bounds without a cap. The caps given are 1 << 20,
        // met by counting, and 1 << 16, which the announced 100000 bytes pass before the body
        // matters.
        TTransferBounds bounds = QuickBounds();
    } cases[] = {
        {"reset in mid-body", ResetAfter(headers + std::string(5000, 'x')), 10054,
         "Socket Error # 10054\r\nConnection reset by peer."},
        {"stall", StallAfter(headers + std::string(1000, 'x')), -1, stalled},
        {"no answer after the connection", StallAfter(""), -1, stalled},
        {"two bytes a second without a length", Trickle(noLength, 2), -1, stalled},
        {"above the floor for longer than the deadline", Trickle(noLength, 8192), -1,
         "The transfer passed its deadline of 4 seconds"},
        {"endless body past the cap", EndlessBody(noLength), -1,
         "The transfer passed its limit of 1048576 bytes", QuickBounds(1 << 20)},
        {"Content-Length over the cap", EndlessBody(headers), -1,
         "The file of 100000 bytes passes its limit of 65536 bytes", QuickBounds(1 << 16)},
        {"chunked body longer than its Content-Length",
         EndlessChunks("HTTP/1.1 200 OK\r\nContent-Length: 100\r\nTransfer-Encoding: "
                       "chunked\r\n\r\n"),
         -1, "The server sent more than the 100 bytes it announced"},
        {"body shorter than its Content-Length", Answer(headers + "only this"), -1,
         "transfer closed with 99991 bytes remaining to read"},
        {"no reply at all", Answer(""), -1, "Empty reply from server"},
        {"garbage instead of HTTP", Answer(std::string("\x01\x02garbage\r\n\r\n") + kHtmlPage), -1,
         "Received HTTP/0.9 when not allowed"},
        {"header line of 1 MB",
         Answer("HTTP/1.1 200 OK\r\nX-Filler: " + std::string(1 << 20, 'f') +
                "\r\nContent-Length: 2\r\n\r\nok"),
         -1, ""},
        {"endless error page",
         EndlessBody("HTTP/1.1 404 Not Found\r\nContent-Length: 1000000000000\r\n\r\n"), 404,
         "HTTP/1.1 404 Not Found"},
        {"Content-Length of 10^15",
         Answer("HTTP/1.1 200 OK\r\nContent-Length: 1000000000000000\r\n\r\nsome bytes"), -1,
         "transfer closed with 999999999999990 bytes remaining to read"},
    };
    for (const Case& c : cases) {
        // Each case has its own server, so the address in the expected message is asked from it
        // anew. The TCorHTTP stays the same, which also shows that one failure does not spoil the
        // next download.
        FaultHttpServer server(c.script);
        presenter.shown.clear();
        presenter.requests.clear();
        http.Host = server.Host();
        http.Bounds = c.bounds;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(http.DownLoad("pkg.zip", target.Path())) << c.what;
        // Twice the deadline: this leaves room for a slow machine but catches a transfer that
        // ignores its bounds.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8)) << c.what;
        EXPECT_EQ(http.LastErrorCode, c.code) << c.what;
        EXPECT_TRUE(
            http.sLastErrorMsg.starts_with(FailurePrefix(server.Host(), "pkg.zip") + c.error))
            << c.what << ": " << http.sLastErrorMsg;
        // The text after "Error: " must not be empty. This is the real check for the case whose
        // expected error is "".
        EXPECT_GT(http.sLastErrorMsg.size(), FailurePrefix(server.Host(), "pkg.zip").size());
        ExpectCleanFailure(c.what);
    }
}

// squid relays what the site sends as it comes: the bounds hold on the proxy path too.
TEST_F(HTTPFaultDownload, ATrickleOrAnEndlessBodyThroughAProxyEndsAtItsBounds) {
    // Without a user and password this squid asks for no credentials, so only the bounds can end
    // these downloads.
    SquidProxy squid;
    ASSERT_TRUE(squid.Ready());
    const std::string noLength = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n";
    struct Case {
        std::string what;
        FaultHttpServer::Script script;
        std::string error;
    } cases[] = {
        {"two bytes a second", Trickle(noLength, 2),
         "The transfer stalled: under 1024 bytes a second for 2 seconds"},
        {"an endless body", EndlessBody(noLength),
         "The transfer passed its limit of 1048576 bytes"},
    };
    http.ProxyHost = "127.0.0.1";
    http.ProxyPort = squid.Port();
    // The trickle never gets near the 1048576 bytes and ends as a stall; the endless body reaches
    // them first.
    http.Bounds = QuickBounds(1 << 20);
    for (const Case& c : cases) {
        FaultHttpServer server(c.script);
        presenter.shown.clear();
        presenter.requests.clear();
        http.Host = server.Host();
        EXPECT_FALSE(http.DownLoad("pkg.zip", target.Path())) << c.what;
        // The error has to be the end of the message, so nothing may follow it; the test above
        // compares only its start.
        EXPECT_TRUE(http.sLastErrorMsg.ends_with("\r\rError: " + c.error))
            << c.what << ": " << http.sLastErrorMsg;
        ExpectCleanFailure(c.what);
    }
}

TEST_F(HTTPFaultDownload, UnreachableServersGiveTheSocketErrorCodes) {
    // DNS names are limited to 253 characters, so 300 cannot be resolved. The failure has to look
    // like that of any unknown host.
    const std::string longHost = std::string(300, 'h');
    // The .invalid domain is reserved and never resolves. The codes are those of Windows sockets,
    // 10061 for a refused connection and 11001 for an unknown host, whatever the platform's own
    // numbers are.
    struct Case {
        std::string host;
        int code;
        std::string error;
    } cases[] = {
        {"127.0.0.1:" + std::to_string(RefusingPort()), 10061,
         "Socket Error # 10061\r\nConnection refused."},
        {"nonexistent.invalid", 11001, "Socket Error # 11001\r\nHost not found."},
        {longHost, 11001, "Socket Error # 11001\r\nHost not found."},
    };
    for (const Case& c : cases) {
        presenter.shown.clear();
        http.Host = c.host;
        EXPECT_FALSE(http.DownLoad("pkg.zip", target.Path())) << c.host;
        EXPECT_EQ(http.LastErrorCode, c.code) << c.host;
        EXPECT_EQ(http.sLastErrorMsg, FailurePrefix(c.host, "pkg.zip") + c.error);
        ExpectCleanFailure(c.host);
    }
}

TEST_F(HTTPFaultDownload, AUrlWithBlanksOrControlCharactersIsNeverRequested) {
    FaultHttpServer server(Answer("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"));
    http.Host = server.Host();
    // The last name holds a line break: sent as it is, it would end the request line and add a
    // header of its own.
    for (const std::string remote : {"my update.zip", "my\x01update.zip", "a\r\nX-Evil: 1.zip"}) {
        presenter.shown.clear();
        EXPECT_FALSE(http.DownLoad(remote, target.Path())) << remote;
        EXPECT_EQ(http.LastErrorCode, -1);
        ExpectCleanFailure(remote);
    }
    // The names are refused before a request goes out. An error reply from the server would fail
    // the download as well, so only this check tells the two apart.
    EXPECT_TRUE(server.Requests().empty());
}

TEST_F(HTTPFaultDownload, AbortReachesAStalledTransferThroughTheMessagePump) {
    // Two of the 100000 announced bytes arrive and then nothing, so no further data can bring
    // control back to the caller.
    FaultHttpServer server(StallAfter("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\nxx"));
    http.Host = server.Host();
    const auto start = std::chrono::steady_clock::now();
    bool aborted = false;
    // A Cancel button: pressed half a second into the stall.
    SetProcessMessagesHook([&] {
        if (!aborted && std::chrono::steady_clock::now() - start > std::chrono::milliseconds(500)) {
            aborted = true;
            http.Abort();
        }
    });
    EXPECT_FALSE(http.DownLoad("pkg.zip", target.Path()));
    EXPECT_TRUE(aborted);
    // The bounds are not set in this test, so the abort at half a second is what has to end the
    // transfer.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_TRUE(presenter.shown.empty());
    EXPECT_TRUE(FolderEntries(target.Path()).empty());
}

// The request as it leaves: version, credentials, and the port through a proxy.
TEST_F(HTTPFaultDownload, RequestsCarryTheVersionTheCredentialsAndThePortAsSet) {
    FaultHttpServer server(Answer("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"));
    // In the proxy cases the request line holds the full URL, as a proxy needs it; direct requests
    // hold only the path.
    struct Case {
        std::string what;
        bool viaProxy, hidePort;
        THTTPProtocolVersion version;
        std::string user;
        std::string requestStart;
        std::string header;        // a line the request holds
        std::string absentHeader;  // one it must not hold, or ""
    } cases[] = {
        {"direct 1.1", false, false, pv1_1, "", "GET /pkg.zip HTTP/1.1\r\n",
         "Host: " + server.Host() + "\r\n", "Authorization:"},
        {"direct 1.0 with credentials", false, false, pv1_0, "carol", "GET /pkg.zip HTTP/1.0\r\n",
         "Authorization: Basic Y2Fyb2w6c2VjcmV0\r\n", ""},
        {"proxy with port", true, false, pv1_1, "", "GET http://127.0.0.1:9999/pkg.zip HTTP/1.1",
         "Host: 127.0.0.1:9999\r\n", ""},
        {"proxy, port hidden", true, true, pv1_0, "", "GET http://127.0.0.1/pkg.zip HTTP/1.0",
         "Host: 127.0.0.1\r\n", ""},
    };
    for (const Case& c : cases) {
        // In the proxy cases the test server plays the proxy and answers by itself, so nothing has
        // to listen on port 9999.
        http.Host = c.viaProxy ? "127.0.0.1:9999" : server.Host();
        http.ProxyHost = c.viaProxy ? "127.0.0.1" : "";
        // Set in the direct cases too, where it has no effect because ProxyHost is "".
        http.ProxyPort = server.Port();
        // Hiding the port takes ":9999" out of both the URL in the request line and the Host
        // header.
        http.bHidePort = c.hidePort;
        http.ProtocolVersion = c.version;
        http.UserName = c.user;
        // The password is set in each case, but with an empty user name no Authorization header
        // may go out, which the first case checks.
        http.Password = "secret";
        EXPECT_TRUE(http.DownLoad("pkg.zip", target.Path())) << c.what << http.sLastErrorMsg;
        // The server collects the requests of all cases, so the one just made is the last.
        const std::string request = server.Requests().back();
        EXPECT_TRUE(request.starts_with(c.requestStart)) << c.what << "\n" << request;
        EXPECT_NE(request.find(c.header), std::string::npos) << c.what << "\n" << request;
        // An empty string is found at position 0 of any request, so the check would fail if it
        // were not skipped.
        if (!c.absentHeader.empty()) {
            EXPECT_EQ(request.find(c.absentHeader), std::string::npos) << c.what;
        }
    }
}

}  // namespace
