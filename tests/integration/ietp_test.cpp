// The IETP protocol against real peers: nginx serving a site, squid reached through the
// environment's proxy variables, and a loopback server with broken replies. Every test has its
// own cache folder, so the cache holds only what the test put there.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "FaultHttpServer.h"
#include "PeerServers.h"
#include "Recorders.h"
#include "TempDir.h"
#include "TestData.h"
#include "uCorIETP.h"

using namespace uTransferProtocol;

namespace {

// Environment for one test: its own cache folder and no proxy unless the test sets one.
class IETPDownload : public ::testing::Test {
  protected:
    // The bind-status texts of the last download, each run of equal texts once.
    std::vector<std::string> statuses;

    // A protocol object for host that records its bind statuses.
    std::unique_ptr<TCorIETP> Protocol(const std::string& host) {
        auto ietp = std::make_unique<TCorIETP>();
        ietp->Host = host;
        ietp->bQuiet = true;
        // Saw must speak of the newest object only; texts left by an earlier protocol of the same
        // test would satisfy it.
        statuses.clear();
        // The handler is a member of the object it watches, so the raw pointer cannot outlive its
        // target. Capturing the unique_ptr by reference would dangle once this method returns.
        ietp->OnChange = [this, raw = ietp.get()](TObject*) {
            const std::string& text = raw->Downloader.StatusText();
            // OnChange also fires without a new status, so a text equal to the last one is
            // dropped. A, B, B, A is kept as A, B, A, which lets a test compare the whole
            // sequence.
            if (!text.empty() && (statuses.empty() || statuses.back() != text))
                statuses.push_back(text);
        };
        return ietp;
    }
    bool Saw(const std::string& status) const {
        return std::find(statuses.begin(), statuses.end(), status) != statuses.end();
    }
    bool Logged(const std::string& entry) const {
        return std::find(log.entries.begin(), log.entries.end(), entry) != log.entries.end();
    }

    // cacheHome reads cache.Path() in its initialiser, so cache has to stay declared above it.
    TempDir cache;
    TempDir target;
    ScopedEnv cacheHome{"XDG_CACHE_HOME", cache.Path()};
    ScopedEnv httpProxy{"http_proxy", ""};
    ScopedEnv httpsProxy{"https_proxy", ""};
    // A no_proxy inherited from the machine could exempt the loopback host, and the proxy tests
    // would then reach nginx directly.
    ScopedEnv noProxy{"no_proxy", ""};
    RecordingLogger log;
    RecordingPresenter presenter;
};

// nginx serving a site folder with a few answers of its configuration.
class IETPSiteDownload : public IETPDownload {
  protected:
    // Members are built in the order of their declaration: site, update, nginx. SiteFolder() runs
    // while nginx is being initialised and uses the other two, so nginx must stay the last of the
    // three.
    IETPSiteDownload()
        : update(RandomBytes(300'000, 1)),
          nginx(SiteFolder(),
                "location = /site/moved.zip { return 302 /site/update.zip; }\n"
                "location = /site/loop.zip { return 302 /site/loop.zip; }\n"
                "location = /site/secret.zip { return 403; }\n") {}
    // ASSERT macros return from a void function and cannot be used in a constructor. A failure
    // here also keeps the test body from running against a server that is not up.
    void SetUp() override { ASSERT_TRUE(nginx.Ready()); }

    const std::string& SiteFolder() {
        std::filesystem::create_directories(site.File("site"));
        site.Write("site/update.zip", update);
        return site.Path();
    }
    std::string Host() const { return nginx.Url("/site"); }

    TempDir site;
    std::string update;
    NginxSite nginx;
};

TEST_F(IETPSiteDownload, FileArrivesWithTheBindStatusesInOrder) {
    auto ietp = Protocol(Host());
    ASSERT_TRUE(ietp->DownLoad("update.zip", target.Path()));
    EXPECT_EQ(TempDir::Read(target.File("update.zip")), update);
    // The exact list also proves that no temporary or partial file stays beside the finished one.
    EXPECT_EQ(FolderEntries(target.Path()), std::vector<std::string>({"update.zip"}));
    // Compared as a whole, so a missing, extra or reordered status fails. "Downloading data" may
    // be told many times during 300,000 bytes and still counts once here.
    EXPECT_EQ(statuses,
              std::vector<std::string>({"Finding resource", "Connecting", "Sending request",
                                        "Mime type available", "Begin download data",
                                        "Downloading data", "End download data"}));
    EXPECT_FALSE(ietp->CachedDownload());
    EXPECT_EQ(ietp->nWorkBytes, 300'000);
    EXPECT_EQ(ietp->nWorkBytesTotal, 300'000);
    EXPECT_EQ(ietp->Status, ftsDisconnected);
    EXPECT_TRUE(ietp->sLastErrorMsg.empty());
}

TEST_F(IETPSiteDownload, ServerRefusalsFailWithTheirResultCodesAndLeaveNoFile) {
    // nginx answers 404 for missing.zip, which neither the site folder nor a location provides,
    // 403 for secret.zip, and for loop.zip a 302 that points back to itself.
    const std::pair<std::string, HRESULT> cases[] = {
        {"missing.zip", INET_E_OBJECT_NOT_FOUND},
        {"secret.zip", E_ACCESSDENIED},
        {"loop.zip", INET_E_REDIRECT_FAILED},
    };
    for (const auto& [file, code] : cases) {
        SCOPED_TRACE(file);
        auto ietp = Protocol(Host());
        EXPECT_FALSE(ietp->DownLoad(file, target.Path()));
        // The log is not cleared between the cases. The codes differ from each other, so an entry
        // can only stem from its own case.
        EXPECT_TRUE(Logged("error: hr: " + std::to_string(code)));
        // A failure that has a result code leaves this text empty; the bounds test further down
        // expects the opposite for the limits it sets.
        EXPECT_TRUE(ietp->sLastErrorMsg.empty());
        EXPECT_TRUE(FolderEntries(target.Path()).empty());
    }
    EXPECT_TRUE(presenter.shown.empty());
}

// The file is stored under the name given to DownLoad, not under update.zip, the last part of the
// redirect's address.
TEST_F(IETPSiteDownload, RedirectIsFollowedAndTheTargetKeepsTheAskedName) {
    auto ietp = Protocol(Host());
    ASSERT_TRUE(ietp->DownLoad("moved.zip", target.Path()));
    EXPECT_EQ(TempDir::Read(target.File("moved.zip")), update);
    EXPECT_TRUE(Saw("Redirecting"));
    // The two log lines show that both requests reached nginx: the asked address got the 302 and
    // its destination the 200.
    const std::string access = nginx.AccessLog();
    EXPECT_NE(access.find("GET /site/moved.zip 302"), std::string::npos) << access;
    EXPECT_NE(access.find("GET /site/update.zip 200"), std::string::npos) << access;
}

TEST_F(IETPSiteDownload, SecondFetchComesFromTheCacheAfterTheServerConfirmsIt) {
    // This protocol object is gone at the end of the statement, so the second download can know of
    // the first only through the cache folder.
    ASSERT_TRUE(Protocol(Host())->DownLoad("update.zip", target.Path()));
    auto ietp = Protocol(Host());
    ASSERT_TRUE(ietp->DownLoad("update.zip", target.Path(), "again.zip"));
    EXPECT_TRUE(ietp->CachedDownload());
    EXPECT_TRUE(Saw("Using cached copy"));
    EXPECT_TRUE(Saw("Cache filename available"));
    EXPECT_EQ(TempDir::Read(target.File("again.zip")), update);
    // The 304 reply carries no body, yet the counter reports the full size of the copy taken from
    // the cache.
    EXPECT_EQ(ietp->nWorkBytes, 300'000);
    EXPECT_NE(nginx.AccessLog().find("GET /site/update.zip 304"), std::string::npos);
}

TEST_F(IETPSiteDownload, ChangedFileOnTheServerIsFetchedAfreshAndCachedAgain) {
    ASSERT_TRUE(Protocol(Host())->DownLoad("update.zip", target.Path()));
    // Another seed and another size. nginx forms its ETag from modification time and length, so a
    // file of equal size written within the same second could still be confirmed as unchanged.
    const std::string changed = RandomBytes(200'000, 2);
    site.Write("site/update.zip", changed);

    auto fresh = Protocol(Host());
    // The target already holds the old update.zip, so this also checks that a download replaces an
    // existing file.
    ASSERT_TRUE(fresh->DownLoad("update.zip", target.Path()));
    EXPECT_FALSE(fresh->CachedDownload());
    EXPECT_FALSE(Saw("Using cached copy"));
    EXPECT_EQ(TempDir::Read(target.File("update.zip")), changed);

    // A third fetch tells whether the cache took the new content: it must be a hit and deliver the
    // 200,000 changed bytes, not the first version.
    auto cached = Protocol(Host());
    ASSERT_TRUE(cached->DownLoad("update.zip", target.Path()));
    EXPECT_TRUE(cached->CachedDownload());
    EXPECT_EQ(TempDir::Read(target.File("update.zip")), changed);
}

TEST_F(IETPSiteDownload, CancelFromTheProgressEventAbortsAndLeavesNoFileAndNoCacheEntry) {
    // 16 << 20 is 16,777,216 bytes, large enough that the transfer is still under way when the
    // first progress event asks for the abort.
    site.Write("site/big.zip", RandomBytes(16 << 20, 3));
    auto ietp = Protocol(Host());
    // This replaces the recorder set by Protocol, so statuses stays empty and Saw cannot be used
    // for this download. The AbortRequested check keeps later events from calling Abort again.
    ietp->OnChange = [&](TObject*) {
        // The first bytes are always told.
        if (ietp->nWorkBytes > 0 && !ietp->AbortRequested) ietp->Abort();
    };
    EXPECT_FALSE(ietp->DownLoad("big.zip", target.Path()));
    EXPECT_TRUE(Logged("error: hr: " + std::to_string(E_ABORT)));
    EXPECT_LT(ietp->nWorkBytes, 16 << 20);
    EXPECT_TRUE(FolderEntries(target.Path()).empty());
    EXPECT_TRUE(ietp->sLastErrorMsg.empty());
    EXPECT_TRUE(presenter.shown.empty());

    // Had the aborted part been cached, this fetch could report a cached download. It must load
    // the whole file from the server.
    auto again = Protocol(Host());
    ASSERT_TRUE(again->DownLoad("big.zip", target.Path()));
    EXPECT_FALSE(again->CachedDownload());
}

TEST_F(IETPSiteDownload, ProxyFromTheEnvironmentCarriesTheDownload) {
    SquidProxy squid;
    ASSERT_TRUE(squid.Ready());
    // Set after the fixture's empty http_proxy and before DownLoad.
    ScopedEnv proxy("http_proxy", "http://127.0.0.1:" + std::to_string(squid.Port()));
    auto ietp = Protocol(Host());
    ASSERT_TRUE(ietp->DownLoad("update.zip", target.Path()));
    EXPECT_EQ(TempDir::Read(target.File("update.zip")), update);
    // The download would succeed without a proxy too; only the full address in squid's log proves
    // which way it went.
    EXPECT_NE(squid.AccessLog().find(nginx.Url("/site/update.zip")), std::string::npos)
        << squid.AccessLog();
}

TEST_F(IETPSiteDownload, AuthenticatingProxyTakesTheCredentialsOfTheProxySetting) {
    SquidProxy squid("updater", "s3cret");
    ASSERT_TRUE(squid.Ready());
    const std::string at = "@127.0.0.1:" + std::to_string(squid.Port());
    {
        // The block ends this setting before the wrong password is set below, so the two values of
        // http_proxy do not overlap.
        ScopedEnv proxy("http_proxy", "http://updater:s3cret" + at);
        auto ietp = Protocol(Host());
        ASSERT_TRUE(ietp->DownLoad("update.zip", target.Path()))
            << ::testing::PrintToString(log.entries) << squid.AccessLog();
        EXPECT_EQ(TempDir::Read(target.File("update.zip")), update);
    }
    ScopedEnv proxy("http_proxy", "http://updater:wrong" + at);
    auto ietp = Protocol(Host());
    // secret2.zip is neither on the site nor in the cache or target folder. If the proxy let the
    // request through, the result would be "not found"; the authentication code therefore shows
    // that the refusal came from squid.
    EXPECT_FALSE(ietp->DownLoad("secret2.zip", target.Path()));
    EXPECT_TRUE(Logged("error: hr: " + std::to_string(INET_E_AUTHENTICATION_REQUIRED)));
    EXPECT_FALSE(std::filesystem::exists(target.File("secret2.zip")));
}

TEST_F(IETPDownload, BrokenRepliesFailAndLeaveNothing) {
    // Two of the replies announce 10^15 and 100 bytes and deliver the five of "short". The last
    // one is complete and valid except for a header value of 1,048,576 characters.
    const std::pair<const char*, std::string> cases[] = {
        {"garbage", "\x16\x03\x01 this is not HTTP at all\r\n\r\n"},
        {"length of 10^15", "HTTP/1.1 200 OK\r\nContent-Length: 1000000000000000\r\n\r\nshort"},
        {"shorter than its length", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nshort"},
        {"header line of 1 MB", "HTTP/1.1 200 OK\r\nX-Big: " + std::string(1 << 20, 'x') +
                                    "\r\nContent-Length: 2\r\n\r\nok"},
    };
    for (const auto& [what, reply] : cases) {
        SCOPED_TRACE(what);
        FaultHttpServer server(Answer(reply));
        auto ietp = Protocol(server.Host());
        EXPECT_FALSE(ietp->DownLoad("u.zip", target.Path()));
        EXPECT_TRUE(FolderEntries(target.Path()).empty());
        EXPECT_EQ(ietp->Status, ftsDisconnected);
    }
    // Either the cache folder was never filled or its http folder is empty. The order matters: the
    // subfolder is read only when the cache folder has entries.
    EXPECT_TRUE(FolderEntries(cache.Path()).empty() ||
                FolderEntries(cache.Path() + "qlUpdate/http").empty())
        << "nothing broken is cached";
}

TEST_F(IETPDownload, ABrokenSiteEndsTheDownloadAtItsBounds) {
    const std::string noLength = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n";
    // The 2 seconds come from Bounds below, but the 1024 is not set by this test and has to match
    // the downloader's own floor.
    const std::string stalled = "The transfer stalled: under 1024 bytes a second for 2 seconds";
    struct Case {
        std::string what;
        FaultHttpServer::Script script;
        std::string error;
        // With 0 the byte limit is off: the trickled body must run into the deadline, not into a
        // size limit.
        int64_t cap = 0;
    } cases[] = {
        {"never answers", StallAfter(""), stalled},
        {"two bytes a second", Trickle(noLength, 2), stalled},
        {"above the floor without end", Trickle(noLength, 16384),
         "The transfer passed its deadline of 4 seconds"},
        {"an endless body", EndlessBody(noLength), "The transfer passed its limit of 1048576 bytes",
         1 << 20},
        {"a body longer than its Content-Length",
         EndlessChunks(
             "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nTransfer-Encoding: chunked\r\n\r\n"),
         "The server sent more than the 100 bytes it announced"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FaultHttpServer server(c.script);
        auto ietp = Protocol(server.Host());
        // The stall time is below the deadline, so the two slow cases end as stalls after 2
        // seconds. 16384 bytes a second stays above the floor and lasts until the deadline of 4.
        ietp->Bounds.StallSeconds = 2;
        ietp->Bounds.DeadlineSeconds = 4;
        ietp->Bounds.MaxBytes = c.cap;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(ietp->DownLoad("u.zip", target.Path()));
        // Twice the deadline leaves room for a slow machine and still catches a download that
        // ignores its bounds.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
        EXPECT_TRUE(ietp->sLastErrorMsg.ends_with("\r\rError: " + c.error)) << ietp->sLastErrorMsg;
        EXPECT_TRUE(FolderEntries(target.Path()).empty());
    }
}

}  // namespace
