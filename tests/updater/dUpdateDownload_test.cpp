/*
 * Runs the update engine's package download against sites served from a folder of the test and
 * checks what it leaves behind: memo lines, log entries, access log, update folder and kept
 * unpackings. A typical test puts packages under "www", starts nginx, builds an engine with
 * ActiveEngine, loads matching release lines with Release, selects the chunks and calls
 * GoDownload; some go on to GoInstall. That order matters, because Release and SelectAll work on
 * the engine ActiveEngine has made. Other tests call VerifyPUP or PurgeBadDownloads directly on
 * files they wrote. Several repeat a scenario with PackageCheckThreads at 0 and above, since
 * checking in turn and on workers must give the same outcome.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>

#include "ShareMode.h"
#include "TestData.h"
#include "UIHooks.h"
#include "UpdateStepFixture.h"
#include "uFileTransfer.h"

namespace {

namespace fs = std::filesystem;

// Builds the release text and the packages it describes. The sizes SoundPackage returns are meant
// to be fed into Chunk, so that a test decides whether the release tells the truth about a package
// or is off by a few bytes.
class DownloadTest : public UpdateStepTest {
  protected:
    // Release lines of a chunk whose package is name + ".zip"; bytes < 0 gives the real size.
    std::string Chunk(const std::string& name, int64_t bytes, const std::string& extra = "") {
        // The extra lines come last, so they still belong to this chunk's section. They need their
        // own line end, because the next section header is appended straight after them.
        return "[" + name + "]\r\nVersion=2.0\r\nReleaseDate=01/03/2026\r\nVersionFile=" + name +
               ".exe\r\nPupFilename=" + name + ".zip\r\nBytes=" + std::to_string(bytes) + "\r\n" +
               extra;
    }
    // The order of the names here does not set the order of the download: the release lists its
    // chunks by name, so {"KEPT", "B"} is worked through as B, then KEPT. Memo expectations have
    // to follow the sorted order.
    std::string ChunkList(const std::vector<std::string>& names) {
        std::string text = "[chunks]\r\n";
        for (const std::string& name : names) text += name + "=1\r\n";
        return text;
    }
    // A sound package of one file at path; its size.
    int64_t SoundPackage(const std::string& path) {
        // The path is part of the content, so packages made at different places differ in their
        // data even though each holds a "file.txt". Installing several of them into one folder
        // leaves the last one's file.
        Package(path, {{"file.txt", std::string(5000, 'x') + path}});
        return int64_t(fs::file_size(path));
    }
    // Needs an engine and its release information: called before ActiveEngine it would go through
    // a null pointer, and before Release it would find none of the test's chunks.
    void SelectAll() { engine->ReleaseInfo().SelectAll(true); }
    std::string UpdateDir() const { return programDir + "updates/"; }
};

// A exists only under "two" and B only under "one", so A forces a change of site and B shows
// whether that change outlives the package it was made for.
TEST_F(DownloadTest,
       APackageMissingOnTheFirstSiteComesFromTheNextAndTheNextPackageStartsOnTheFirst) {
    fs::create_directories(root.Path() + "www/one");
    const int64_t a = SoundPackage(root.Path() + "www/two/A.zip");
    const int64_t b = SoundPackage(root.Path() + "www/one/B.zip");
    NginxSite nginx(root.Path() + "www");
    ASSERT_TRUE(nginx.Ready());
    // The addresses become HTTPDir0 and HTTPDir1 in this order, so site index 0 is "one".
    TdmUpdate& update = ActiveEngine({nginx.Url("/one/"), nginx.Url("/two/")});
    Release(ChunkList({"A", "B"}) + Chunk("A", a) + Chunk("B", b));
    SelectAll();

    EXPECT_TRUE(update.GoDownload());
    // The index is back at the first site after the step, although A came from the second.
    EXPECT_EQ(update.State().SiteIndex, 0);
    // The access log holds one line per request with its status, in the order they were served.
    // Comparing the two positions proves that A had arrived from "two" before B was fetched from
    // "one".
    const std::string access = nginx.AccessLog();
    const size_t onTwo = access.find("GET /two/A.zip 200");
    const size_t bOnOne = access.find("GET /one/B.zip 200");
    ASSERT_NE(onTwo, std::string::npos) << access;
    ASSERT_NE(bOnOne, std::string::npos) << access;
    EXPECT_LT(onTwo, bOnOne);
    EXPECT_EQ(access.find("/two/B.zip"), std::string::npos) << "B starts on the first site";
    // The failed attempt at A on the first site leaves no line in the memo: a package that arrives
    // in the end is reported as complete and nothing else.
    EXPECT_EQ(memo.Lines(), (std::vector<std::string>{
                                "Update (1 of 2): A downloading - complete",
                                "Update (2 of 2): B downloading - complete",
                                "Updates downloaded successfully, click next to install updates"}));
    EXPECT_TRUE(update.ReleaseInfo().FindChunk("A")->Downloaded);
    EXPECT_EQ(int64_t(fs::file_size(UpdateDir() + "A.zip")), a);
}

// A status label that keeps every caption it was given.
class CaptionsLabel : public TStatusLabel {
  public:
    // An empty list has no last element to return, so a label not yet written to reads as an empty
    // caption.
    std::string Caption() const override { return captions.empty() ? "" : captions.back(); }
    void SetCaption(const std::string& caption) override { captions.push_back(caption); }
    // Kept in full because the tests check the whole sequence, including the final empty caption
    // that clears the label.
    std::vector<std::string> captions;
};

// The host's panel steps through every chunk of the release and its label names each; only the
// selected chunks are counted; the transfer's status reaches the host; the panel is hidden and the
// label cleared at the end.
TEST_F(DownloadTest, TheDownloadShowsItsProgressThroughTheHost) {
    const int64_t c = SoundPackage(root.Path() + "www/site/C.zip");
    NginxSite nginx(root.Path() + "www");
    ASSERT_TRUE(nginx.Ready());
    RecordingProgressPanel panel;
    CaptionsLabel label;
    host.progressPanel = &panel;
    host.statusLabel = &label;
    TdmUpdate& update = ActiveEngine({nginx.Url("/site/")});
    // A is placed in the update folder and C on the site, so one run covers a package already
    // there and one that must be fetched.
    const int64_t a = SoundPackage(UpdateDir() + "A.zip");
    Release(ChunkList({"A", "B", "C"}) + Chunk("A", a) + Chunk("B", 0) + Chunk("C", c));
    SelectAll();
    // B stays in the release but leaves the selection. It therefore still takes a panel step and a
    // caption, while the memo counts "1 of 2" and "2 of 2" without it.
    update.ReleaseInfo().FindChunk("B")->Selected = false;
    // Drops the statuses of the activation, so a download status found afterwards must come from
    // GoDownload.
    host.statuses.clear();

    EXPECT_TRUE(update.GoDownload());
    EXPECT_EQ(memo.Lines(), (std::vector<std::string>{
                                "Update (1 of 2): A version 2.0 already downloaded - complete",
                                "Update (2 of 2): C downloading - complete",
                                "Updates downloaded successfully, click next to install updates"}));
    // One step per chunk; C's transfer then moves the same panel by its bytes.
    ASSERT_GE(panel.stepsTaken.size(), 3u);
    // Only the first three steps are compared, one each for A, B and C. C's transfer may add any
    // number of further steps, which depend on how its bytes come in.
    EXPECT_EQ(std::vector<int>(panel.stepsTaken.begin(), panel.stepsTaken.begin() + 3),
              (std::vector<int>{1, 1, 1}));
    EXPECT_FALSE(panel.visible);
    EXPECT_EQ(label.captions, (std::vector<std::string>{"A", "B", "C", ""}));
    EXPECT_TRUE(std::any_of(host.statuses.begin(), host.statuses.end(),
                            [](const auto& status) { return status.first == uskDownload; }));
}

// Every status line of a transfer begins with the package arriving, its total is that package's,
// and the host's label names it too: also while a package whose check on a worker failed comes
// again after a later one has passed. In turn and on workers alike.
TEST_F(DownloadTest, TheStatusNamesThePackageThatIsArriving) {
    const std::string damagedPath = root.Path() + "www/DAMAGED.zip";
    // Random data hardly compresses, so the archive stays near 3 MB and its transfer gives the
    // status lines time to appear.
    Package(damagedPath, {{"big.dat", RandomBytes(3u << 20, 5)}});
    std::string damaged = Read(damagedPath);
    // Changing one byte a third of the way in hits the packed data, not the archive's directory at
    // the end. The size stays right and the file still looks like a zip, so only the CRC test can
    // reject it.
    damaged[damaged.size() / 3] ^= 0x55;
    root.Write("www/DAMAGED.zip", damaged);
    const int64_t later = SoundPackage(root.Path() + "www/LATER.zip");
    NginxSite nginx(root.Path() + "www");
    ASSERT_TRUE(nginx.Ready());
    CaptionsLabel label;
    host.statusLabel = &label;
    TdmUpdate& update = ActiveEngine({nginx.Url("/")});
    // The sizes the release states, keyed by the name that begins a status line. A line naming
    // anything else is not found here and is counted as misnamed.
    const std::map<std::string, int64_t> sizes{{"DAMAGED", int64_t(damaged.size())},
                                               {"LATER", later}};
    Release(ChunkList({"DAMAGED", "LATER"}) + Chunk("DAMAGED", sizes.at("DAMAGED")) +
            Chunk("LATER", later));
    SelectAll();
    std::vector<std::string> misnamed;
    std::map<std::string, int> named;
    // Checks each download status at the moment it is reported, because the label's caption has to
    // match then and not at the end. A line passes if it names a known package, the label shows
    // the same name, and its total is that package's size, is still 0, or is missing from the
    // line.
    host.onStatus = [&](TUpdateStatusKind kind, const std::string& text) {
        if (kind != uskDownload) return;
        // A text without ": " is taken whole as the name, which is then not in the map and so is
        // reported too.
        const std::string name = text.substr(0, text.find(": "));
        // A total is "(n of m bytes)"; the wait for an answer counts seconds instead.
        const bool ownTotal =
            text.find(" bytes)") == std::string::npos ||
            text.find(" of 0 bytes)") != std::string::npos ||
            (sizes.count(name) &&
             text.find(" of " + std::to_string(sizes.at(name)) + " bytes)") != std::string::npos);
        if (!sizes.count(name) || !ownTotal || label.Caption() != name)
            misnamed.push_back(label.Caption() + " | " + text);
        // Counting per package proves below that both really produced statuses; an empty misnamed
        // list alone would also result from no status at all.
        ++named[name];
    };
    for (const int threads : {0, 2}) {
        SCOPED_TRACE(threads);
        // Without emptying the folder the second round would find LATER already there, fetch
        // nothing for it and report no status under its name.
        fs::remove_all(UpdateDir());
        fs::create_directories(UpdateDir());
        update.Context().Params.PackageCheckThreads = threads;
        misnamed.clear();
        named.clear();
        // The step succeeds with one of two packages, as neither is marked mandatory.
        EXPECT_TRUE(update.GoDownload()) << "LATER arrives; DAMAGED never passes its check";
        EXPECT_EQ(misnamed, std::vector<std::string>{});
        EXPECT_GT(named["DAMAGED"], 0);
        EXPECT_GT(named["LATER"], 0);
    }
}

// The host hears where the selection stands: a package found in the update folder counts as
// done, an arriving one adds its bytes as they come, the last report has them all, and the rate
// is the one measured. The site's rate is kept for the next estimate.
TEST_F(DownloadTest, TheSelectionsProgressCountsWhatIsDoneAndWhatArrives) {
    const std::string bPath = root.Path() + "www/B.zip", cPath = root.Path() + "www/C.zip";
    Package(bPath, {{"b.dat", RandomBytes(1u << 20, 8)}});
    Package(cPath, {{"c.dat", RandomBytes(1u << 20, 9)}});
    const int64_t b = int64_t(fs::file_size(bPath)), c = int64_t(fs::file_size(cPath));
    // The limit stretches each package of about 1 MB to roughly half a second, long enough for
    // progress reports in between and for a rate that can be predicted.
    NginxSite nginx(root.Path() + "www", "limit_rate 2m;");
    ASSERT_TRUE(nginx.Ready());
    TdmUpdate& update = ActiveEngine({nginx.Url("/")});
    const int64_t a = SoundPackage(UpdateDir() + "A.zip");
    Release(ChunkList({"A", "B", "C"}) + Chunk("A", a) + Chunk("B", b) + Chunk("C", c));
    SelectAll();
    // Checking in turn keeps the arrivals strictly one after the other, which the bounds in the
    // loop below rely on.
    update.Context().Params.PackageCheckThreads = 0;

    EXPECT_TRUE(update.GoDownload());
    const std::vector<TDownloadProgress>& reports = host.downloadProgress;
    ASSERT_FALSE(reports.empty());
    for (const TDownloadProgress& report : reports) {
        SCOPED_TRACE(report.Package + " " + std::to_string(report.DoneBytes));
        EXPECT_EQ(report.SelectionBytes, a + b + c);
        ASSERT_TRUE(report.Package == "B" || report.Package == "C");
        // What is complete before the package arriving now. While B comes, the done bytes lie
        // between a and a + b; while C comes, between a + b and a + b + c. A appears in no report
        // of its own, as it was found in the folder, but its bytes count from the start.
        const int64_t before = report.Package == "B" ? a : a + b;
        EXPECT_GE(report.DoneBytes, before);
        EXPECT_LE(report.DoneBytes, before + (report.Package == "B" ? b : c));
        EXPECT_GE(report.BytesPerSecond, 0);
    }
    EXPECT_EQ(reports.back().Package, "C");
    EXPECT_EQ(reports.back().DoneBytes, a + b + c);
    // Two megabytes at two a second: the rate comes from this run's bytes.
    EXPECT_GT(reports.back().BytesPerSecond, 1 << 20);
    EXPECT_LT(reports.back().BytesPerSecond, 3 << 20);
    // The rate is stored per site, under a key that holds the address with its scheme in capitals.
    // The default of 0 makes a missing entry fail the lower bound below.
    const int rate = update.Context().ProductIni->ReadInteger(
        "SoftwareUpdates", "DownloadRate HTTP://127.0.0.1:" + std::to_string(nginx.Port()) + "/",
        0);
    EXPECT_GT(rate, 1 << 20);
    EXPECT_LT(rate, 3 << 20);
}

// The release claims 7 bytes more than the package has. An archive that passes its CRC test is
// still accepted, so the difference goes to the log and the memo shows a plain success.
TEST_F(DownloadTest, ASoundPackageOfAnotherSizeIsDownloadedAndTheSizeErrorLogged) {
    const int64_t a = SoundPackage(root.Path() + "www/site/A.zip");
    NginxSite nginx(root.Path() + "www");
    ASSERT_TRUE(nginx.Ready());
    TdmUpdate& update = ActiveEngine({nginx.Url("/site/")});
    Release(ChunkList({"A"}) + Chunk("A", a + 7));
    SelectAll();
    EXPECT_TRUE(update.GoDownload());
    EXPECT_EQ(memo.Lines().front(), "Update (1 of 1): A downloading - complete");
    // The log receives the errors as one titled list, which ListRecordingLogger writes as "list:
    // title: line|". The closing bar shows that the size error ends there with nothing appended to
    // it.
    EXPECT_TRUE(
        StepLogged("list: Errors encountered but download was successful: FILE SIZE ERROR "
                   "expected " +
                   std::to_string(a + 7) + " bytes, downloaded " + std::to_string(a) + " bytes|"));
}

TEST_F(DownloadTest, FailuresOnEverySiteAreNumberedAndNothingIsLeft) {
    // Made first under "one" to get its size and bytes, then removed from there once the damaged
    // copy is written. The first site thus answers that it has no such file, and the second serves
    // a file of the stated size that fails its test.
    const int64_t a = SoundPackage(root.Path() + "www/one/A.zip");
    // The second site serves a damaged copy: the CRC test finds it.
    fs::create_directories(root.Path() + "www/two");
    std::string damaged = Read(root.Path() + "www/one/A.zip");
    damaged[damaged.size() / 3] ^= 0x55;
    damaged[damaged.size() / 3 + 1] ^= 0x55;
    root.Write("www/two/A.zip", damaged);
    fs::remove(root.Path() + "www/one/A.zip");
    NginxSite nginx(root.Path() + "www");
    ASSERT_TRUE(nginx.Ready());
    TdmUpdate& update = ActiveEngine({nginx.Url("/one/"), nginx.Url("/two/")});
    Release(ChunkList({"A"}) + Chunk("A", a));
    SelectAll();

    EXPECT_FALSE(update.GoDownload());
    EXPECT_EQ(update.State().SiteIndex, 0);
    // One heading, four numbered errors and one summary. Each of the two sites is tried twice, and
    // the numbering runs on across the sites: 1 and 2 are the missing file, 3 and 4 the damaged
    // one.
    ASSERT_EQ(memo.Lines().size(), 6u) << MemoText();
    EXPECT_EQ(memo.Lines()[0], "Update (1 of 1): A downloading - FAILED ");
    // A search from position 0 that must match at 0 is a test for a prefix. The wording after the
    // number comes from the transfer and is left open.
    EXPECT_EQ(memo.Lines()[1].rfind("   1) ", 0), 0u) << memo.Lines()[1];
    EXPECT_EQ(memo.Lines()[2].rfind("   2) ", 0), 0u) << memo.Lines()[2];
    EXPECT_EQ(memo.Lines()[3], "   3) CRC ERROR ");
    EXPECT_EQ(memo.Lines()[4], "   4) CRC ERROR ");
    EXPECT_EQ(memo.Lines()[5], "None of the 1 updates could be downloaded");
    EXPECT_FALSE(FileExists(UpdateDir() + "A.zip")) << "a damaged package is not kept";
}

// A package found in the update folder counts only once it passes the checks of a fresh
// download: one damaged at the right size is deleted and fetched again, and so, with signing on,
// is a sound zip that is not the package the signed release names; a sound one is taken as it
// is. In turn and on workers alike.
TEST_F(DownloadTest, PackagesFoundInTheUpdateFolderAreCheckedAndFetchedAgainWhenTheyFail) {
    // The map keeps the good bytes of each package for the comparisons below. Its sorted order is
    // also the order in which the release works through the chunks.
    std::map<std::string, std::string> served;
    for (const std::string name : {"DAMAGED", "FORGED", "SOUND"}) {
        SoundPackage(root.Path() + "www/" + name + ".zip");
        served[name] = Read(root.Path() + "www/" + name + ".zip");
    }
    NginxSite nginx(root.Path() + "www");
    ASSERT_TRUE(nginx.Ready());
    TdmUpdate& update = ActiveEngine({nginx.Url("/")});
    std::string release = ChunkList({"DAMAGED", "FORGED", "SOUND"});
    TReleaseManifest manifest;
    for (const auto& [name, bytes] : served) {
        release += Chunk(name, int64_t(bytes.size()));
        // The manifest describes the files the site serves, so a fetched copy matches it while the
        // forged one in the update folder does not.
        manifest.Packages.push_back(
            DescribeFile(root.Path() + "www/" + name + ".zip", name + ".zip"));
    }
    Release(release);
    SelectAll();
    // Damage in the data keeps the size; the forged package is a sound zip of its own.
    std::string damaged = served["DAMAGED"];
    damaged[damaged.size() / 3] ^= 0x55;
    const std::string forgedPath = root.Path() + "forged/FORGED.zip";
    // Only the repeated letter differs from the served package; the length and the trailing path
    // of the content are the same. The archive is sound in itself, so nothing but the signed
    // release can tell it apart.
    Package(forgedPath, {{"file.txt", std::string(5000, 'y') + root.Path() + "www/FORGED.zip"}});
    const std::string forged = Read(forgedPath);

    for (const bool signing : {false, true}) {
        // Both are reset at the start of each round, so that the unsigned round runs with neither
        // keys nor a signed release.
        update.Context().Params.SigningKeys.clear();
        update.Context().State.SignedRelease.reset();
        if (signing) {
            update.Context().Params.SigningKeys = {"the maker's key"};
            update.Context().State.SignedRelease = manifest;
        }
        for (const int threads : {0, 2}) {
            SCOPED_TRACE(std::string(signing ? "signed, " : "") + std::to_string(threads));
            // The previous round has replaced the damaged package, and with signing the forged one
            // too, so each round must lay out the same three files again.
            fs::remove_all(UpdateDir());
            root.Write("program/updates/DAMAGED.zip", damaged);
            root.Write("program/updates/FORGED.zip", forged);
            root.Write("program/updates/SOUND.zip", served["SOUND"]);
            update.Context().Params.PackageCheckThreads = threads;
            memo.Clear();
            stepLog.entries.clear();
            // The access log grows over all four rounds. Remembering it here lets the last check
            // look only at the requests this round added.
            const std::string access = nginx.AccessLog();

            EXPECT_TRUE(update.GoDownload());
            EXPECT_EQ(memo.Lines(),
                      (std::vector<std::string>{
                          "Update (1 of 3): DAMAGED downloading - complete",
                          signing ? "Update (2 of 3): FORGED downloading - complete"
                                  : "Update (2 of 3): FORGED version 2.0 already downloaded - "
                                    "complete",
                          "Update (3 of 3): SOUND version 2.0 already downloaded - complete",
                          "Updates downloaded successfully, click next to install updates"}));
            // Comparing inside EXPECT_TRUE keeps a mismatch from printing whole binary archives
            // into the test output.
            EXPECT_TRUE(Read(UpdateDir() + "DAMAGED.zip") == served["DAMAGED"]);
            EXPECT_TRUE(Read(UpdateDir() + "FORGED.zip") == (signing ? served["FORGED"] : forged));
            EXPECT_TRUE(Read(UpdateDir() + "SOUND.zip") == served["SOUND"]);
            EXPECT_TRUE(StepLogged("warning: Fetched again, the copy kept failed its checks: " +
                                   UpdateDir() + "DAMAGED.zip"));
            // The damaged package breaks both rules, but with signing on the signature error is
            // what the list shows, where the unsigned run reports the CRC error.
            const std::string why =
                signing ? "SIGNATURE ERROR DAMAGED.zip does not match the signed release|"
                        : "CRC ERROR |";
            EXPECT_TRUE(StepLogged("list: Errors encountered but download was successful: " + why));
            const auto fetched = [&](const std::string& name) {
                return "GET /" + name + ".zip 200 " + std::to_string(served[name].size()) + "\n";
            };
            // An exact comparison: the damaged package is requested once, the forged one once and
            // only with signing, and the sound one not at all.
            EXPECT_EQ(nginx.AccessLog().substr(access.size()),
                      fetched("DAMAGED") + (signing ? fetched("FORGED") : ""));
        }
    }
}

// A Cancel during a download ends the step as the user's, not as a failure, and offers nothing
// to install; the chunks after it are not begun. In turn and on workers alike.
TEST_F(DownloadTest, ACancelledDownloadSaysSoAndOffersNoInstallation) {
    const std::string big = root.Path() + "www/BIG.zip";
    // About 4 MB at 200 KB a second would take some twenty seconds, so the Cancel is certain to
    // fall within the transfer and not after it.
    Package(big, {{"big.dat", RandomBytes(4u << 20, 7)}});
    const int64_t bigBytes = int64_t(fs::file_size(big));
    const int64_t later = SoundPackage(root.Path() + "www/LATER.zip");
    NginxSite nginx(root.Path() + "www", "limit_rate 200k;");
    ASSERT_TRUE(nginx.Ready());
    TdmUpdate& update = ActiveEngine({nginx.Url("/")});
    Release(ChunkList({"BIG", "LATER"}) + Chunk("BIG", bigBytes) + Chunk("LATER", later));
    SelectAll();
    // The user presses Cancel while the transfer pumps the window's messages.
    SetProcessMessagesHook([&] {
        // The hook runs again and again while messages are pumped; this makes one Cancel abort the
        // transfer once.
        if (update.Choices().Cancelled) return;
        update.FileTransfer().Abort();
        update.Choices().Cancelled = true;
    });
    // A shared pointer calls its deleter even when it holds null, so the hook is removed however
    // the test is left, also by a failed ASSERT. The hook refers to the engine of this test and
    // must not outlive it.
    const std::shared_ptr<void> unhook(nullptr, [](void*) { SetProcessMessagesHook(nullptr); });
    for (const int threads : {0, 2}) {
        SCOPED_TRACE(threads);
        update.Context().Params.PackageCheckThreads = threads;
        memo.Clear();
        EXPECT_FALSE(update.GoDownload());
        // BIG gets its line and the closing text follows at once. LATER has no line, not even a
        // failure, because the step ends at the cancelled package.
        EXPECT_EQ(memo.Lines(),
                  (std::vector<std::string>{"Update (1 of 2): BIG downloading - cancelled",
                                            "Action cancelled by user."}));
        EXPECT_FALSE(update.ReleaseInfo().FindChunk("BIG")->Downloaded);
        EXPECT_FALSE(FileExists(UpdateDir() + "BIG.zip"));
    }
    // Looked at once after both rounds, as the log covers them together.
    EXPECT_EQ(nginx.AccessLog().find("LATER.zip"), std::string::npos) << nginx.AccessLog();
}

// Each case places some packages in the update folder and lets the rest fail. Missing packages are
// tolerated as long as at least one is there and none of the missing is mandatory: 1 of 2 may go
// on, 3 of 5 with mandatory ones missing may not.
TEST_F(DownloadTest, TheSummaryDecidesWhetherInstallationMayGoOn) {
    struct Case {
        const char* name;
        int selected, present;
        bool missingOneExclusive;
        bool result;
        const char* summary;
    } cases[] = {
        {"all there", 2, 2, false, true,
         "Updates downloaded successfully, click next to install updates"},
        {"one missing", 2, 1, false, true,
         "Only 1 of the 2 modules was downloaded, but you may continue with the install"},
        {"a mandatory one missing", 5, 3, true, false,
         "You cannot install these updates because only 3  of the 5 updates were downloaded "
         "and some of the updates are mandatory"},
        {"nothing there", 1, 0, false, false, "None of the 1 updates could be downloaded"},
        {"nothing due", 0, 0, false, false, "There are no updates to install"},
    };
    // No package can be had from this address, so the number downloaded is exactly the number the
    // case placed in the folder.
    const std::string closedSite = "http://127.0.0.1:" + std::to_string(RefusingPort()) + "/";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TdmUpdate& update = ActiveEngine({closedSite});
        std::vector<std::string> names;
        std::string chunks;
        for (int i = 0; i < c.selected; ++i) {
            const std::string name = "C" + std::to_string(i);
            names.push_back(name);
            // The first packages are present and the others missing. With 5 selected and 3
            // present, C0 to C2 are written and C3 and C4 are missing, both marked NeedsExclusive.
            const bool present = i < c.present;
            if (present) SoundPackage(UpdateDir() + name + ".zip");
            // A size of 0 means none is stated, so the packages placed in the folder pass without
            // a size error.
            chunks +=
                Chunk(name, 0, !present && c.missingOneExclusive ? "NeedsExclusive=1\r\n" : "");
        }
        Release(ChunkList(names) + chunks);
        SelectAll();
        memo.Clear();
        EXPECT_EQ(update.GoDownload(), c.result);
        // The summary is compared as a whole, so its spacing counts too, including the two spaces
        // after "only 3".
        EXPECT_EQ(memo.Lines().back(), c.summary);
        EXPECT_EQ(update.State().SelectedCount, c.selected);
        EXPECT_EQ(update.State().DownloadedCount, c.present);
        if (c.present > 0) {
            EXPECT_EQ(memo.Lines().front(), "Update (1 of " + std::to_string(c.selected) +
                                                "): C0 version 2.0 already downloaded - complete");
        }
        // MakeEngine builds the new engine before its assignment destroys the old one, so without
        // this reset two engines would exist at the start of the next case. The reference update
        // is dead from here on.
        engine.reset();
        fs::remove_all(UpdateDir());
    }
}

// A climbs out of the update folder with a relative name and B names a full path. Both must be
// turned down before anything is requested, written or deleted.
TEST_F(DownloadTest, APackageNameLeadingOutOfTheUpdateFolderIsRefused) {
    fs::create_directories(root.Path() + "www/site");
    root.Write("www/evil.zip", "served");
    NginxSite nginx(root.Path() + "www");
    ASSERT_TRUE(nginx.Ready());
    TdmUpdate& update = ActiveEngine({nginx.Url("/site/")});
    const std::string outside = root.Path() + "outside.zip";
    Release(
        "[chunks]\r\nA=1\r\nB=1\r\n[A]\r\nVersion=2\r\nPupFilename=../../evil.zip\r\n"
        "[B]\r\nVersion=2\r\nPupFilename=" +
        outside + "\r\n");
    SelectAll();
    // From "program/updates/" the name "../../evil.zip" leads exactly here, so this file would be
    // overwritten or deleted if the name were simply joined to the folder.
    root.Write("evil.zip", "a file of the user's that must survive");
    EXPECT_FALSE(update.GoDownload());
    // Each refused chunk takes two lines, the heading and the reason, which puts B's reason at
    // index 3. The reason has no number because no site was tried.
    EXPECT_EQ(memo.Lines()[0], "Update (1 of 2): A - FAILED ");
    EXPECT_EQ(memo.Lines()[1],
              "   Refused package file name '../../evil.zip': a package name may not contain a "
              "folder");
    EXPECT_EQ(memo.Lines()[3], "   Refused package file name '" + outside +
                                   "': a package name may not contain a folder");
    EXPECT_EQ(nginx.AccessLog(), "") << "nothing is requested";
    EXPECT_EQ(Read(root.Path() + "evil.zip"), "a file of the user's that must survive");
    EXPECT_FALSE(FileExists(outside));
}

// Calls VerifyPUP directly on files, with no release loaded and no transfer. A wrong size alone
// adds an error but still returns true; a file that is no zip or fails its CRC test returns false.
TEST_F(DownloadTest, VerifyPUPChecksSizeSignatureAndCRC) {
    // "Q=1" makes this a quiet run, so the page that is no zip must be rejected without the
    // question an attended run asks.
    TdmUpdate& update = ActiveEngine({"http://127.0.0.1:9/"}, "Q=1");
    const std::string sound = root.Path() + "sound.zip";
    const int64_t size = SoundPackage(sound);
    std::string damagedBytes = Read(sound);
    damagedBytes[damagedBytes.size() / 3] ^= 0x55;
    damagedBytes[damagedBytes.size() / 3 + 1] ^= 0x55;
    struct Case {
        const char* name;
        std::string path;
        // The size the release would state; 0 stands for none given and skips the comparison, as
        // the second case shows.
        int64_t expected;
        bool result;
        std::vector<std::string> errors;
    } cases[] = {
        {"sound", sound, size, true, {}},
        {"sound, size not given", sound, 0, true, {}},
        {"sound, other size",
         sound,
         size + 1,
         true,
         {"FILE SIZE ERROR expected " + std::to_string(size + 1) + " bytes, downloaded " +
          std::to_string(size) + " bytes"}},
        {"a proxy's page",
         root.Write("page.zip", "<html>logon</html>"),
         0,
         false,
         {"Not a PK zip file "}},
        {"one byte", root.Write("byte.zip", "P"), 0, false, {"Not a PK zip file "}},
        {"damaged", root.Write("damaged.zip", damagedBytes), size, false, {"CRC ERROR "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new list for each case, so the comparison sees the errors of this one call.
        TCorStringList errors;
        EXPECT_EQ(update.VerifyPUP(c.path, c.expected, errors), c.result);
        EXPECT_EQ(errors.ToVector(), c.errors);
    }
    EXPECT_TRUE(presenter.shown.empty()) << "a quiet run asks nothing";
}

// Someone attends the run: a page that came instead of a package is offered, and opened on Yes.
// VerifyPUP reads a sound package without keeping anything of it.
TEST_F(DownloadTest, AnAttendedRunIsOfferedThePageThatCameInsteadOfAPackage) {
    TdmUpdate& update = ActiveEngine();
    const std::string page = root.Write("page.zip", "<html>logon</html>");
    // The recording host answers No by default; Yes is needed here to see the page opened.
    host.answers[TUpdateQuestion::OpenNotAZipFile] = true;
    // Forgets whatever the activation asked, so the single question counted below is the one about
    // the page.
    host.questions.clear();
    TCorStringList errors;
    EXPECT_FALSE(update.VerifyPUP(page, 0, errors));
    ASSERT_EQ(host.questions.size(), 1u);
    EXPECT_EQ(host.questions[0].first, TUpdateQuestion::OpenNotAZipFile);
    EXPECT_EQ(host.questions[0].second,
              page +
                  " is not a PK zip file.\rThis could be a HTML response from a Proxy "
                  "server.\rDo you want to open this file?");
    // Opening the page leaves it beside the package under the extension "htm", with its content
    // unchanged.
    EXPECT_EQ(Read(root.Path() + "page.htm"), "<html>logon</html>");

    const std::string sound = root.Path() + "sound.zip";
    // The arguments are evaluated before the call, so SoundPackage has written the file by the
    // time VerifyPUP opens it. The list still holds the error about the page, which does not
    // affect the result.
    EXPECT_TRUE(update.VerifyPUP(sound, SoundPackage(sound), errors));
    EXPECT_FALSE(fs::exists(engine->Parameters().sTempDir + "unpacked"))
        << "nothing is unpacked to keep";
}

// The purge is stricter than the download. SIZE is sound but one byte larger than stated, and
// NOBYTES has no size stated; a download would accept both, the purge deletes them. PAGE has the
// stated 13 bytes but is no zip, and ABSENT has no file and must be passed over quietly.
TEST_F(DownloadTest, PurgeBadDownloadsKeepsOnlySoundPackagesOfTheRightSize) {
    TdmUpdate& update = ActiveEngine();
    const int64_t good = SoundPackage(UpdateDir() + "GOOD.zip");
    const int64_t other = SoundPackage(UpdateDir() + "SIZE.zip");
    SoundPackage(UpdateDir() + "NOBYTES.zip");
    root.Write("program/updates/PAGE.zip", "<html></html>");
    Release(ChunkList({"GOOD", "SIZE", "NOBYTES", "PAGE", "ABSENT"}) + Chunk("GOOD", good) +
            Chunk("SIZE", other - 1) + Chunk("NOBYTES", 0) + Chunk("PAGE", 13) +
            Chunk("ABSENT", 10));
    update.PurgeBadDownloads();
    EXPECT_TRUE(FileExists(UpdateDir() + "GOOD.zip"));
    for (const char* gone : {"SIZE.zip", "NOBYTES.zip", "PAGE.zip"})
        EXPECT_FALSE(FileExists(UpdateDir() + gone)) << gone;

    // The first purge deleted the page, so it is written again to give the second one something to
    // remove.
    root.Write("program/updates/PAGE.zip", "<html></html>");
    // While this handle is open nobody else can get exclusive access to the file, even though it
    // is opened for reading only and denies others nothing. It must live until the purge below has
    // run.
    auto holder =
        platform::OpenShared(UpdateDir() + "PAGE.zip", platform::kAccessRead, platform::kDenyNone);
    ASSERT_TRUE(holder);
    // Caught by hand because the message itself is checked: it has to name the file that is in
    // use.
    try {
        update.PurgeBadDownloads();
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Cannot get exclusive access to " + UpdateDir() +
                                   "PAGE.zip [TdmUpdate.tsInstallEnter]");
    }
}

// With signing on, a sound package of the size the release gives goes as well when the signed
// release does not vouch for it.
TEST_F(DownloadTest, PurgeBadDownloadsKeepsOnlyPackagesTheSignedReleaseNames) {
    TdmUpdate& update = ActiveEngine();
    const int64_t signedBytes = SoundPackage(UpdateDir() + "SIGNED.zip");
    const int64_t otherBytes = SoundPackage(UpdateDir() + "OTHER.zip");
    TReleaseManifest manifest;
    manifest.Packages.push_back(DescribeFile(UpdateDir() + "SIGNED.zip", "SIGNED.zip"));
    // The signed release describes this archive under the name OTHER.zip, while the update folder
    // holds a different one of that name. The chunk states the size of the file in the folder, so
    // neither the size nor the CRC test gives a reason to delete it.
    const std::string released = root.Path() + "released/OTHER.zip";
    Package(released, {{"file.txt", std::string(5000, 'y') + UpdateDir() + "OTHER.zip"}});
    manifest.Packages.push_back(DescribeFile(released, "OTHER.zip"));
    Release(ChunkList({"SIGNED", "OTHER"}) + Chunk("SIGNED", signedBytes) +
            Chunk("OTHER", otherBytes));
    // Both are needed for the check: the keys switch signing on, and the manifest says which
    // packages are vouched for.
    update.Context().Params.SigningKeys = {"the maker's key"};
    update.Context().State.SignedRelease = manifest;
    update.PurgeBadDownloads();
    EXPECT_TRUE(FileExists(UpdateDir() + "SIGNED.zip"));
    EXPECT_FALSE(FileExists(UpdateDir() + "OTHER.zip"));
}

// A download keeps what it unpacked while verifying, and the installation takes that over if the
// package is still the same. A is left alone and B replaced in between, so each path is covered
// once.
TEST_F(DownloadTest, APackageVerifiedForItsInstallationIsReadOnceUnlessItChangesMeanwhile) {
    const int64_t a = SoundPackage(root.Path() + "www/A.zip");
    const int64_t b = SoundPackage(root.Path() + "www/B.zip");
    NginxSite nginx(root.Path() + "www");
    ASSERT_TRUE(nginx.Ready());
    TdmUpdate& update = ActiveEngine({nginx.Url("/")});
    Release(ChunkList({"A", "B"}) + Chunk("A", a) + Chunk("B", b));
    SelectAll();
    ASSERT_TRUE(update.GoDownload());
    // B changes after its check: the installation unpacks what is there now.
    Package(UpdateDir() + "B.zip", {{"file.txt", "B replaced after its check"}});

    EXPECT_TRUE(update.GoInstall());
    EXPECT_TRUE(StepLogged("Unpacked while verified: " + UpdateDir() + "A.zip"));
    EXPECT_FALSE(StepLogged("Unpacked while verified: " + UpdateDir() + "B.zip"));
    // Both packages hold a "file.txt" and B is installed after A, so this content also shows that
    // B's new archive was unpacked and not the copy kept from its check.
    EXPECT_EQ(Read(programDir + "file.txt"), "B replaced after its check");
    // The first kept unpacking is A's. Its folder is gone afterwards because the files were moved
    // into place.
    EXPECT_FALSE(fs::exists(engine->Parameters().sTempDir + "unpacked/1")) << "taken, not copied";
}

TEST_F(DownloadTest, PackagesFetchedOnlyForTheNetworkFolderAreNotUnpacked) {
    const int64_t a = SoundPackage(root.Path() + "www/A.zip");
    NginxSite nginx(root.Path() + "www");
    ASSERT_TRUE(nginx.Ready());
    // With this parameter the packages are only passed on, so unpacking them during the check
    // would be wasted; they still count as downloaded.
    TdmUpdate& update = ActiveEngine({nginx.Url("/")}, "JustInstallPUPs=1");
    Release(ChunkList({"A"}) + Chunk("A", a));
    SelectAll();
    EXPECT_TRUE(update.GoDownload());
    EXPECT_TRUE(update.ReleaseInfo().FindChunk("A")->Downloaded);
    EXPECT_FALSE(fs::exists(engine->Parameters().sTempDir + "unpacked"));
}

// The packages verified on workers while the next ones download give the memo, the packages
// kept and the files installed of checking each in turn: a package already there, sound ones, one
// damaged on the first site and sound on the second, one missing everywhere, a page instead of a
// package, and one of another size.
TEST_F(DownloadTest, PackagesCheckedOnWorkersGiveWhatCheckingInTurnGives) {
    const std::vector<std::string> names = {"KEPT", "B", "C", "D", "PAGE", "SIZE", "G"};
    std::map<std::string, int64_t> bytes;
    // Each package installs a file of its own name.
    const auto package = [&](const std::string& name, const std::string& path) {
        // A file named after its package lets the installation check tell which packages were
        // installed and that their contents did not get mixed up.
        Package(path, {{name + ".txt", std::string(5000, 'x') + name}});
        bytes[name] = int64_t(fs::file_size(path));
    };
    for (const std::string name : {"B", "C", "G", "SIZE"})
        package(name, root.Path() + "www/one/" + name + ".zip");
    fs::create_directories(root.Path() + "www/two");
    // The good C moves to the second site and a damaged copy takes its place on the first, so C
    // arrives only after its check has failed and the site has changed. With workers that failure
    // may become known while later packages are already coming.
    fs::rename(root.Path() + "www/one/C.zip", root.Path() + "www/two/C.zip");
    std::string damaged = Read(root.Path() + "www/two/C.zip");
    damaged[damaged.size() / 3] ^= 0x55;
    root.Write("www/one/C.zip", damaged);
    root.Write("www/one/PAGE.zip", "<html>logon</html>");
    root.Write("www/two/PAGE.zip", "<html>logon</html>");
    NginxSite nginx(root.Path() + "www");
    ASSERT_TRUE(nginx.Ready());
    TdmUpdate& update = ActiveEngine({nginx.Url("/one/"), nginx.Url("/two/")});
    const std::string kept = UpdateDir() + "KEPT.zip";
    package("KEPT", kept);
    // Read before the first run, as each run deletes the whole update folder and puts this package
    // back.
    const std::string keptBytes = Read(kept);
    std::string release = ChunkList(names);
    // D and PAGE were not packed, so the lookup yields 0 and their sections state no size. SIZE is
    // given 3 bytes too many and must still be accepted.
    for (const std::string& name : names)
        release += Chunk(name, name == "SIZE" ? bytes[name] + 3 : bytes[name]);
    Release(release);
    SelectAll();

    // Each run starts from the same update folder: only the package that was there before. The
    // log holds the memo's texts in the same order too.
    std::vector<std::string> loggedInTurn;
    // One complete download with the given number of workers; returns a copy of the memo. The call
    // with 0 threads has to come first, since it records the log order that the later calls are
    // compared with.
    const auto download = [&](int threads) {
        fs::remove_all(UpdateDir());
        root.Write("program/updates/KEPT.zip", keptBytes);
        update.Context().Params.PackageCheckThreads = threads;
        memo.Clear();
        stepLog.entries.clear();
        EXPECT_TRUE(update.GoDownload()) << "threads " << threads;
        std::vector<std::string> logged;
        // Picks the chunk headings and the indented error lines from the log and leaves out the
        // rest, whose order may differ when workers log at the same time.
        for (const std::string& entry : stepLog.entries)
            if (entry.rfind("msg: Update (", 0) == 0 || entry.rfind("msg:  ", 0) == 0)
                logged.push_back(entry);
        if (threads == 0)
            loggedInTurn = logged;
        else
            EXPECT_EQ(logged, loggedInTurn);
        return memo.Lines();
    };
    const std::vector<std::string> inTurn = download(0);
    // Makes sure the filter above really matched entries; otherwise the later comparisons could
    // agree on empty lists.
    EXPECT_GE(loggedInTurn.size(), inTurn.size());
    // B, C, G, KEPT and SIZE give one line each, D and PAGE a heading and four errors each, and
    // the summary one: 5 + 10 + 1 = 16. In name order D starts at index 2, KEPT is at 8, PAGE
    // starts at 9 and its fourth error is at 13.
    ASSERT_EQ(inTurn.size(), 16u) << MemoText();
    // The release lists its chunks by name.
    EXPECT_EQ(inTurn[2], "Update (3 of 7): D downloading - FAILED ");
    EXPECT_EQ(inTurn[8], "Update (5 of 7): KEPT version 2.0 already downloaded - complete");
    EXPECT_EQ(inTurn[13], "   4) Not a PK zip file ");
    for (const int threads : {1, 2, 4}) {
        SCOPED_TRACE(threads);
        EXPECT_EQ(download(threads), inTurn);
        for (const std::string name : {"KEPT", "B", "C", "SIZE", "G"})
            EXPECT_TRUE(FileExists(UpdateDir() + name + ".zip")) << name;
        for (const std::string name : {"D", "PAGE"})
            EXPECT_FALSE(FileExists(UpdateDir() + name + ".zip")) << name;
    }

    memo.Clear();
    stepLog.entries.clear();
    // Installs from the folder the last run left, the one with four workers. The result is false
    // because of the two missing packages, yet the five others are installed.
    EXPECT_FALSE(update.GoInstall()) << "D and PAGE are left out";
    // The package found in the update folder was verified as a download is.
    for (const std::string name : {"KEPT", "B", "C", "SIZE", "G"})
        EXPECT_TRUE(StepLogged("Unpacked while verified: " + UpdateDir() + name + ".zip")) << name;
    for (const std::string name : {"KEPT", "B", "C", "SIZE", "G"})
        EXPECT_TRUE(Read(programDir + name + ".txt") == std::string(5000, 'x') + name) << name;
    for (const std::string name : {"D", "PAGE"})
        EXPECT_FALSE(FileExists(programDir + name + ".txt"));
    // Number 1 was given out in the first of the four runs, so finding it here would mean that a
    // later run had left old unpackings behind.
    EXPECT_FALSE(fs::exists(engine->Parameters().sTempDir + "unpacked/1"))
        << "the first runs' unpackings are gone";
}

// Past the bound of kept unpackings a package is only tested when it arrives and is unpacked
// when it is installed; the installation is the same.
TEST_F(DownloadTest, APackagePastTheUnpackingBoundIsUnpackedWhenInstalled) {
    std::string release = ChunkList({"A", "B", "C"});
    for (const char* name : {"A", "B", "C"}) {
        const std::string path = root.Path() + "www/" + name + ".zip";
        // Each package unpacks to one file of 3000 bytes filled with its own letter, which makes
        // the sum against the bound easy to follow.
        Package(path, {{std::string(name) + ".txt", std::string(3000, *name)}});
        release += Chunk(name, int64_t(fs::file_size(path)));
    }
    NginxSite nginx(root.Path() + "www");
    ASSERT_TRUE(nginx.Ready());
    TdmUpdate& update = ActiveEngine({nginx.Url("/")});
    Release(release);
    SelectAll();
    // A's 3000 bytes fill the bound exactly and are still kept. B would bring the total to 6000,
    // so it is tested without being kept. The bound has to be set before the download, as that is
    // when the unpackings are made.
    update.Context().Params.UnpackedKeepMaxBytes = 3000;
    ASSERT_TRUE(update.GoDownload());
    EXPECT_TRUE(fs::exists(engine->Parameters().sTempDir + "unpacked/1/A.txt"));
    EXPECT_FALSE(fs::exists(engine->Parameters().sTempDir + "unpacked/2")) << "no room left for B";

    EXPECT_TRUE(update.GoInstall());
    EXPECT_TRUE(StepLogged("Unpacked while verified: " + UpdateDir() + "A.zip"));
    EXPECT_FALSE(StepLogged("Unpacked while verified: " + UpdateDir() + "B.zip"));
    // The installed files are the same whether a package was taken from its kept unpacking, as A
    // was, or unpacked only now, as B was.
    for (const char* name : {"A", "B", "C"})
        EXPECT_EQ(Read(programDir + name + ".txt"), std::string(3000, *name)) << name;
}

}  // namespace
