// Quiet release checks of the installed qlUpdate program against update sites published by the
// publisher and served by nginx on loopback. Each test lays out a program folder with
// `cmake --install`, writes the product INI, "qlUpdate.cfg" and "CorTCPIP.ini", runs the program
// as a child process and reads the outcome from its log and the INI files.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

#include "EngineRun.h"
#include "IniFiles.h"
#include "PeerServers.h"
#include "TempDir.h"
#include "uFileLib.h"

namespace {

namespace fs = std::filesystem;

// A release description with one chunk, created at the given time.
std::string Description(const std::string& created, const std::string& extra = "") {
    // Text in extra lands after the last key of [MAIN], so it has to open a section of its own, as
    // "[status]" and "[Beta]" do below; a bare key would become part of MAIN. The Created value is
    // what a successful run records as RelInfoDownloaded, so each test picks a date it can
    // recognise.
    return "[release]\r\nVersion=2.0.0.0\r\nReleaseDate=01/03/2026\r\n[header]\r\nCreated=" +
           created + "\r\n[chunks]\r\nMAIN=1\r\n[MAIN]\r\n0=CorQuillet.exe\r\n" + extra;
}

// Every check publishes the same program file.
class EngineRun : public EngineRunTest {
  protected:
    // The description names CorQuillet.exe, so the file has to be in product before a test calls
    // Publish.
    void SetUp() override {
        EngineRunTest::SetUp();
        product.Write("CorQuillet.exe", "version 2 of the program" + std::string(2000, 'q'));
    }
    // The trailing slash matters because the program's requests append the file name: folder
    // "site" leads to "GET /site/update.zip".
    std::string Url(const NginxSite& nginx, const std::string& folder) {
        return nginx.Url("/" + folder + "/");
    }
};

TEST_F(EngineRun, JustGetSiteInfoRecordsTheDownload) {
    Publish("site", Description("20/02/2026 10:15:00"));
    NginxSite nginx(root.Path() + "www");
    ASSERT_TRUE(nginx.Ready());
    Sites({Url(nginx, "site")});
    EXPECT_EQ(Run("JustGetSiteInfo=1"), 0);
    EXPECT_TRUE(Logged("Software Updates Quiet Completed")) << Log();
    EXPECT_TRUE(Logged("Just checking Release Info. on site"));
    // The test cannot predict this value, so it only checks that one was written;
    // RelInfoDownloaded, by contrast, must equal the Created text of the release.
    EXPECT_FALSE(Recorded("LastDownloaded").empty());
    EXPECT_EQ(Recorded("RelInfoDownloaded"), "20/02/2026 10:15:00");
    EXPECT_EQ(Recorded("TryOtherSites"), "1");
    EXPECT_FALSE(FileExists(programDir + "qlUpdate.lck"));
    // This overload of is_empty throws when the folder does not exist, so the check also demands
    // that the parent folder is still there and only the run's own folder inside it is gone.
    EXPECT_TRUE(std::filesystem::is_empty(root.Path() + "Corvanta/qlUpdate"))
        << "the run's folder is removed";
}

// Runs the program three times against one server. A 304 can only answer a conditional request, so
// the second run must have sent back something it kept from the first download.
TEST_F(EngineRun, AnUnchangedReleaseCostsTheSiteA304AndAChangedOneIsFetchedWhole) {
    Publish("site", Description("20/02/2026 10:15:00"));
    NginxSite nginx(root.Path() + "www");
    ASSERT_TRUE(nginx.Ready());
    Sites({Url(nginx, "site")});
    // Rereads the whole access log at each call, so the result grows with every run. "GET
    // /site/update.zip " is 21 characters long, which puts the three-digit status at offset 21: a
    // line starting "GET /site/update.zip 304" adds "304 ".
    const auto releaseRequests = [&] {
        std::string lines;
        std::istringstream log(nginx.AccessLog());
        for (std::string line; std::getline(log, line);)
            if (line.starts_with("GET /site/update.zip ")) lines += line.substr(21, 3) + " ";
        return lines;
    };
    const std::string changed = "21/02/2026 08:00:00";
    struct Step {
        const char* what;
        std::string created;
        std::string requests;  // the status of every release request so far
    };
    // The requests are cumulative: the third run adds one "200 " to the "200 304 " that the first
    // two left behind.
    const Step steps[] = {
        {"first check", "20/02/2026 10:15:00", "200 "},
        {"unchanged release", "20/02/2026 10:15:00", "200 304 "},
        {"changed release", changed, "200 304 200 "},
    };
    for (const Step& step : steps) {
        // Only the last step carries the changed date, so the site is published again just before
        // the third run and stays untouched between the first two.
        if (step.created == changed) Publish("site", Description(changed));
        EXPECT_EQ(Run("JustGetSiteInfo=1"), 0) << step.what;
        EXPECT_TRUE(Logged("Software Updates Quiet Completed")) << step.what << Log();
        EXPECT_EQ(Recorded("RelInfoDownloaded"), step.created) << step.what;
        EXPECT_EQ(releaseRequests(), step.requests) << step.what;
    }
}

TEST_F(EngineRun, TheNextSiteDeliversWhenTheFirstIsDown) {
    Publish("site", Description("20/02/2026 10:15:00"));
    NginxSite nginx(root.Path() + "www");
    ASSERT_TRUE(nginx.Ready());
    const int closedPort = RefusingPort();
    Sites({"http://127.0.0.1:" + std::to_string(closedPort) + "/site/", Url(nginx, "site")});
    ProductIni("[SoftwareUpdates]\r\nTryOtherSites=1\r\n");
    EXPECT_EQ(Run("JustGetSiteInfo=1"), 0);
    EXPECT_TRUE(Logged("Software Updates Quiet Completed")) << Log();
    EXPECT_EQ(Recorded("RelInfoDownloaded"), "20/02/2026 10:15:00");
}

TEST_F(EngineRun, EverySiteDownListsEachFailureOnce) {
    const std::string down1 = "http://127.0.0.1:" + std::to_string(RefusingPort()) + "/site/";
    const std::string down2 = "http://127.0.0.1:" + std::to_string(RefusingPort()) + "/other/";
    Sites({down1, down2, down1});
    ProductIni("[SoftwareUpdates]\r\nTryOtherSites=1\r\n");
    EXPECT_EQ(Run("JustGetSiteInfo=1"), 0);
    const std::string log = Log();
    EXPECT_NE(log.find("All sites are un-reachable. Contact Corvanta support."), std::string::npos)
        << log;
    for (const std::string& site : {down1, down2}) {
        const std::string line = "HTTP: " + site.substr(7, site.find('/', 7) - 7) +
                                 " - Failed to download latest release information";
        size_t first = log.find(line);
        EXPECT_NE(first, std::string::npos) << line;
        EXPECT_EQ(log.find(line, first + 1), std::string::npos) << "one line per distinct failure";
    }
    EXPECT_FALSE(Logged("Software Updates Quiet Completed"));
    EXPECT_EQ(Recorded("LastDownloaded"), "");
}

// The release file is fetched and read, since the log quotes its date and reason, but a locked
// release must not be recorded as downloaded.
TEST_F(EngineRun, ALockedSiteWithoutRedirectStopsTheCheck) {
    Publish("site",
            Description("20/02/2026 10:15:00",
                        "[status]\r\nLocked=1\r\nReason=new updates are being uploaded\r\n"));
    NginxSite nginx(root.Path() + "www");
    ASSERT_TRUE(nginx.Ready());
    Sites({Url(nginx, "site")});
    EXPECT_EQ(Run("JustGetSiteInfo=1"), 0);
    const std::string log = Log();
    for (const char* line :
         {"20/02/2026 10:15:00", "Unable to check for updates at the moment because",
          "new updates are being uploaded", "Please try later"})
        EXPECT_NE(log.find(line), std::string::npos) << line;
    EXPECT_FALSE(Logged("Software Updates Quiet Completed"));
    EXPECT_EQ(Recorded("LastDownloaded"), "");
}

// Unlike a plain lock, Redirect=1 sends the run on to the next site. With both sites locked this
// way it runs out of sites and has to say so instead of completing.
TEST_F(EngineRun, EverySiteLockedWithRedirect) {
    const std::string locked = "[status]\r\nLocked=1\r\nRedirect=1\r\n";
    Publish("one", Description("20/02/2026 10:15:00", locked));
    Publish("two", Description("20/02/2026 10:15:00", locked));
    NginxSite nginx(root.Path() + "www");
    ASSERT_TRUE(nginx.Ready());
    Sites({Url(nginx, "one"), Url(nginx, "two")});
    EXPECT_EQ(Run("JustGetSiteInfo=1"), 0);
    EXPECT_TRUE(Logged("[DPR]")) << Log();
    EXPECT_TRUE(Logged("All sites are locked and set to redirect."));
    // Shows that the second site was really asked, not just assumed to be locked like the first.
    EXPECT_NE(nginx.AccessLog().find("GET /two/update.zip 200"), std::string::npos);
}

TEST_F(EngineRun, ABetaCustomerIsFetchedAgainFromTheBetaSite) {
    // The server starts before anything is published because the main site's description contains
    // the beta address, and that needs the server's port.
    NginxSite nginx(root.Path() + "www");
    ASSERT_TRUE(nginx.Ready());
    Publish("beta", Description("25/02/2026 08:00:00"));
    // The customer's UPIN has to fall within this range for the beta site to be used; the test
    // itself does not set it.
    Publish("site", Description("20/02/2026 10:15:00",
                                "[Beta]\r\nUPINs=AB1000-AB2000\r\nSiteHTTP=" + Url(nginx, "beta") +
                                    "\r\n"));
    Sites({Url(nginx, "site")});
    EXPECT_EQ(Run("JustGetSiteInfo=1"), 0);
    EXPECT_TRUE(Logged("Software Updates Quiet Completed")) << Log();
    // The beta release's date is recorded, not the 20/02/2026 of the main site that pointed to it.
    EXPECT_EQ(Recorded("RelInfoDownloaded"), "25/02/2026 08:00:00");
    const std::string access = nginx.AccessLog();
    EXPECT_NE(access.find("GET /site/update.zip 200"), std::string::npos) << access;
    EXPECT_NE(access.find("GET /beta/update.zip 200"), std::string::npos) << access;
    // The key is spelled as the program writes it; a corrected spelling here would read the empty
    // default.
    EXPECT_EQ(
        TIniFile(programDir + "qlUpdate.cfg").ReadString("CorQuillet.exe", "BetaAvailible", ""),
        "1");
}

TEST_F(EngineRun, AProxyPageInsteadOfTheArchiveFails) {
    Publish("site", Description("20/02/2026 10:15:00"));
    // The exact-match location wins over the real archive on disk. The answer has status 200, so
    // only a look at the content can show that it is no zip file.
    NginxSite nginx(root.Path() + "www",
                    "location = /site/update.zip { default_type text/html; "
                    "return 200 '<html>Proxy logon required</html>'; }");
    ASSERT_TRUE(nginx.Ready());
    Sites({Url(nginx, "site")});
    EXPECT_EQ(Run("JustGetSiteInfo=1"), 0);
    // The program logs the path directly behind the message, without a space.
    EXPECT_TRUE(Logged("Download Info File V1 - Not a PK zip file/site/update.zip")) << Log();
    EXPECT_TRUE(Logged("Failed to download latest release information"));
    EXPECT_FALSE(Logged("Software Updates Quiet Completed"));
}

// Three numbered publications leave update2.zip as the newest. The run starts from an outdated
// update.zip naming update1.zip, so it has to try higher numbers itself until one is missing.
TEST_F(EngineRun, TheNumberedWalkFindsTheNewestReleaseFile) {
    const std::string site = Publish("site", Description("01/02/2026 09:00:00"), true);
    Publish("site", Description("02/02/2026 09:00:00"), true);
    // Must be copied between the second and third publication: earlier it would not name
    // update1.zip, later it would already know the newest file.
    fs::copy_file(site + "update.zip", root.File("stale.zip"));
    Publish("site", Description("03/02/2026 09:00:00"), true);
    // A cache in between still hands out the update.zip that names update1.zip as the last.
    fs::copy_file(root.File("stale.zip"), site + "update.zip",
                  fs::copy_options::overwrite_existing);
    NginxSite nginx(root.Path() + "www");
    ASSERT_TRUE(nginx.Ready());
    Sites({Url(nginx, "site")});
    TransferProtocol("IETP");
    EXPECT_EQ(Run("JustGetSiteInfo=1"), 0);
    EXPECT_TRUE(Logged("Latest IF info found: update2.zip")) << Log();
    EXPECT_TRUE(Logged("Software Updates Quiet Completed"));
    // This date belongs to update2.zip; the stale update.zip carries 02/02/2026.
    EXPECT_EQ(Recorded("RelInfoDownloaded"), "03/02/2026 09:00:00");
    // The 404 for the next number is what ends the walk, so it is expected and no failure.
    EXPECT_NE(nginx.AccessLog().find("GET /site/update3.zip 404"), std::string::npos);
}

// The slow download keeps the first run inside its lock long enough for a second run to meet it,
// and later for the kill to hit a run that still holds the lock.
TEST_F(EngineRun, TwoRunsAtOnceAndALockLeftByAKilledRun) {
    Publish("site", Description("20/02/2026 10:15:00"));
    // limit_rate counts bytes per second: a 1200-byte archive is served at 401, taking about three
    // seconds. The added 1 keeps the rate above 0, which nginx takes as no limit.
    const auto zipSize = fs::file_size(root.Path() + "www/site/update.zip");
    // The first run takes about three seconds to fetch the release file.
    NginxSite nginx(root.Path() + "www", "location = /slow/update.zip { alias " + root.Path() +
                                             "www/site/update.zip; limit_rate " +
                                             std::to_string(zipSize / 3 + 1) + "; }");
    ASSERT_TRUE(nginx.Ready());
    Sites({nginx.Url("/slow/")});
    const std::string lockFile = programDir + "qlUpdate.lck";
    // Polls for at most 200 times 25 ms, five seconds, and returns false if the lock file never
    // appears.
    auto waitForLock = [&] {
        for (int i = 0; i < 200 && !FileExists(lockFile); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        return FileExists(lockFile);
    };

    auto first = Start("JustGetSiteInfo=1");
    ASSERT_TRUE(waitForLock());
    // Runs while the first is still downloading. It must give up without removing the other run's
    // lock or disturbing its download, which the checks after Wait confirm.
    EXPECT_EQ(Run("JustGetSiteInfo=1"), 0);
    EXPECT_TRUE(Logged("Another user is running Software Updates, please try later")) << Log();
    EXPECT_TRUE(Logged("Machine: "));
    EXPECT_EQ(first->Wait(), 0);
    EXPECT_TRUE(Logged("Software Updates Quiet Completed"));
    // Also needed by the next step: a lock file left here would make the second waitForLock return
    // before the new run has started.
    EXPECT_FALSE(FileExists(lockFile));

    auto killed = Start("JustGetSiteInfo=1");
    ASSERT_TRUE(waitForLock());
    // SIGKILL cannot be caught, so the program gets no chance to clean up.
    killed->Stop(SIGKILL);
    EXPECT_TRUE(FileExists(lockFile)) << "a killed run leaves its lock file";
    // Drops the first run's log, whose "Completed" line would otherwise satisfy the check below.
    fs::remove_all(programDir + "Logs");
    Sites({Url(nginx, "site")});
    EXPECT_EQ(Run("JustGetSiteInfo=1"), 0);
    EXPECT_TRUE(Logged("Software Updates Quiet Completed")) << Log();
    EXPECT_FALSE(FileExists(lockFile));
}

}  // namespace
