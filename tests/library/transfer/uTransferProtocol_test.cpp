/*
 * Checks what the downloading protocols share: status texts, notifications, aborts, progress,
 * rates, argument checks, failure reports and the first contact date. A small subclass stands in
 * for a real protocol and opens some protected steps, so the tests play the part of the transfer
 * themselves. They set Status, the byte counts and StartTick directly, then call steps such as
 * BeginTransfer and ProgressStep in the order a transfer would. Rates are tested by moving
 * StartTick back instead of waiting.
 */
#include "uTransferProtocol.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "Recorders.h"
#include "TempDir.h"
#include "Ticks.h"
#include "oCorINI.h"
#include "uTCPSettings.h"

using namespace uTransferProtocol;

namespace {

// The smallest downloading protocol: it lists the statuses HTTP lists and counts its abort
// follow-ups, so the shared behaviour can be watched without a network.
class TTestProtocol : public TDownloadProtocol {
  public:
    const char* ClassName() const override { return "TTestProtocol"; }
    const char* SettingsSection() const override { return "HTTP"; }
    // Reads nothing, so the fields keep what each test gives them.
    void ReadSettings(TCorIniFile&) override {}
    bool DownLoad(const std::string& remote, const std::string& dir,
                  const std::string& file) override {
        // Copies, because CheckDownloadArguments completes both in place: it fills in a missing
        // file name and closes the folder with a separator, so that the two can simply be joined.
        std::string localDir = dir, localFile = file;
        CheckDownloadArguments(remote, localDir, localFile, true);
        lastTarget = localDir + localFile;
        return true;
    }
    using TDownloadProtocol::BeginWaitingForAnswer;
    using TDownloadProtocol::ClockTick;
    using TDownloadProtocol::ProgressStep;
    using TDownloadProtocol::ReportDownloadFailure;

    std::string lastTarget;
    // Goes up with each FollowUpAbort, so a test can tell a request that was acted on twice from
    // one that was acted on once.
    int followUps = 0;

  protected:
    void FollowUpAbort() override { ++followUps; }
    // A status outside this list has no text of its own and gets the "unknown status" answer, as
    // ftsConnected does in the first test.
    bool HasStatusText(TFileTransferStatus status) const override {
        return status == ftsDisconnected || status == ftsGettingFileSize ||
               status == ftsDownloading || status == ftsUploading || status == ftsAborting;
    }
    // Differs from ClassName on purpose: the messages in these tests carry this name, not
    // TTestProtocol.
    const char* ProtocolClassName() const override { return "TCorHTTP"; }
};

TEST(TransferStatus, TextsFollowTheStatusTheCountsAndAPendingAbort) {
    TTestProtocol protocol;
    EXPECT_EQ(protocol.GetStatusText(), "unknown status [TCorHTTP.GetStatusText]");
    struct Case {
        TFileTransferStatus status;
        int64_t bytes, total;
        std::string text;
    } cases[] = {
        {ftsDisconnected, 0, 0, "Disconnected"},
        {ftsGettingFileSize, 0, 0, "Getting file size"},
        {ftsDownloading, 10, 20, "Downloading (10 of 20 bytes)"},
        {ftsDownloading, 10, -1, "Downloading (10 bytes)"},
        {ftsUploading, 3, 9, "Uploading (3 of 9 bytes)"},
        {ftsConnected, 0, 0, "unknown status [TCorHTTP.GetStatusText]"},
        {ftsConnecting, 0, 0, "unknown status [TCorHTTP.GetStatusText]"},
    };
    // A total of -1 drops the "of" part: 10 bytes of an unknown length read "Downloading (10
    // bytes)".
    for (const Case& c : cases) {
        protocol.Status = c.status;
        protocol.nWorkBytes = c.bytes;
        protocol.nWorkBytesTotal = c.total;
        EXPECT_EQ(protocol.GetStatusText(), c.text) << int(c.status);
    }
    // Status is still ftsConnecting from the last case, which has no text here; a pending abort is
    // answered before the status is looked at.
    protocol.AbortRequested = true;
    EXPECT_EQ(protocol.GetStatusText(), "Aborting");
}

TEST(TransferStatus, ADownloadWaitingForItsAnswerSaysHowLongAndForHowLongAtMost) {
    // The limit shown is the smaller of the bounds in force: window 60 against deadline 20 gives
    // 20. A floor of 0 switches the window off, so 300 remains in the third case, and with no
    // bound left the text names no limit.
    struct Case {
        int64_t floor, window, deadline;
        std::string text;
    } cases[] = {
        {1024, 60, 14400, "Waiting for an answer from site.example:8080 (0 of 60 seconds)"},
        {1024, 60, 20, "Waiting for an answer from site.example:8080 (0 of 20 seconds)"},
        {0, 60, 300, "Waiting for an answer from site.example:8080 (0 of 300 seconds)"},
        {0, 0, 0, "Waiting for an answer from site.example:8080 (0 seconds)"},
    };
    for (const Case& c : cases) {
        TTestProtocol protocol;
        protocol.Host = "site.example:8080";
        protocol.Bounds.StallBytesPerSecond = c.floor;
        protocol.Bounds.StallSeconds = c.window;
        protocol.Bounds.DeadlineSeconds = c.deadline;
        // A leftover of an earlier download, which the start of the wait must clear.
        protocol.RateText = "12.00 KBytes/s";
        protocol.nWorkBytesTotal = 0;
        protocol.BeginWaitingForAnswer();
        protocol.DoOnChange(ftsDownloading);
        EXPECT_EQ(protocol.GetStatusText(), c.text) << c.deadline;
        EXPECT_EQ(protocol.GetTransferRateText(), "") << "no rate of an earlier download";
        // The answer begins: the bytes are counted again.
        protocol.nWorkBytesTotal = 20;
        // Ends the wait: from here the status text counts bytes again and no longer seconds.
        protocol.BeginTransfer();
        EXPECT_EQ(protocol.GetStatusText(), "Downloading (0 of 20 bytes)") << c.deadline;
    }
}

TEST(TransferStatus, ARaisingHandlerIsLoggedOncePerNotificationAndTheTransferGoesOn) {
    RecordingLogger log;
    TTestProtocol protocol;
    int calls = 0;
    protocol.OnChange = [&](TObject* sender) {
        EXPECT_EQ(sender, &protocol);
        ++calls;
        // Must not leave DoOnChange, or a faulty display would end the transfer.
        throw Exception("handler broke");
    };
    protocol.DoOnChange(ftsDownloading);
    // ftsNone notifies without changing the status, so the protocol is still downloading
    // afterwards.
    protocol.DoOnChange(ftsNone);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(protocol.Status, ftsDownloading);
    // Both notifications are logged, one entry each; the test stops here if not, as the first
    // entry is read next.
    ASSERT_EQ(log.entries.size(), 2u);
    EXPECT_EQ(log.entries[0],
              "error: Exception in user OnChange event [TCorHTTP.DoOnChange]\rException handler "
              "broke");
}

TEST(TransferAbort, ActsOnlyWhileTransferringAndFollowsUpAtTheNextNotification) {
    TTestProtocol protocol;
    int notifications = 0;
    protocol.OnChange = [&](TObject*) { ++notifications; };
    // In these statuses there is nothing to stop, or an abort is already under way. The request is
    // dropped altogether: no flag, no notification and no follow-up.
    for (TFileTransferStatus idle : {ftsNone, ftsDisconnected, ftsConnected, ftsAborting}) {
        protocol.Status = idle;
        protocol.Abort();
        EXPECT_FALSE(protocol.AbortRequested) << int(idle);
    }
    EXPECT_EQ(notifications, 0);
    EXPECT_EQ(protocol.followUps, 0);

    protocol.Status = ftsDownloading;
    // Abort notifies by itself, and the follow-up has run by the time it returns.
    protocol.Abort();
    EXPECT_TRUE(protocol.AbortRequested);
    EXPECT_EQ(notifications, 1);
    EXPECT_EQ(protocol.followUps, 1);
    protocol.DoOnChange(ftsNone);
    EXPECT_EQ(protocol.followUps, 1) << "the follow-up runs once per request";
}

TEST(TransferAbort, AHandlerThatAbortsOnEveryNotificationDoesNotReenterItself) {
    TTestProtocol protocol;
    int notifications = 0;
    protocol.OnChange = [&](TObject*) {
        ++notifications;
        protocol.Abort();
    };
    // The handler's first Abort sets the request and brings the second notification. The Abort
    // made in that one brings no third, so the calls end at two with a single follow-up.
    protocol.DoOnChange(ftsDownloading);
    EXPECT_TRUE(protocol.AbortRequested);
    EXPECT_EQ(notifications, 2);
    EXPECT_EQ(protocol.followUps, 1);
}

TEST(TransferProgress, StepsThePanelByWhatArrivedAndRestoresItsVisibility) {
    RecordingProgressPanel panel;
    TTestProtocol protocol;
    protocol.ProgressPanel = &panel;
    protocol.nWorkBytesTotal = 1000;
    protocol.BeginTransfer();
    EXPECT_TRUE(panel.visible);
    EXPECT_EQ(panel.steps, 1000);
    // Takes the running count, not the size of a block. The panel is moved by the difference: 300
    // first, then 1000 - 300 = 700.
    protocol.ProgressStep(300);
    protocol.ProgressStep(1000);
    EXPECT_EQ(panel.stepsTaken, (std::vector<int>{300, 700}));
    EXPECT_EQ(protocol.nWorkBytes, 1000);
    protocol.EndTransfer();
    EXPECT_FALSE(panel.visible);
}

// Blocks arrive within a moment, then more after a pause: the handler hears of the first bytes,
// of those after the pause (from the clock) and of the last, each time with the count that has
// just arrived, while the panel moves with every block.
TEST(TransferProgress, IsToldAtTheFirstAndLastBytesAndAtMostTenTimesASecondBetween) {
    RecordingProgressPanel panel;
    TTestProtocol protocol;
    protocol.ProgressPanel = &panel;
    std::vector<int64_t> told;
    protocol.OnChange = [&](TObject*) { told.push_back(protocol.nWorkBytes); };
    // Set directly and not through DoOnChange, which would add an entry to the list.
    protocol.Status = ftsDownloading;
    protocol.nWorkBytesTotal = 3000;
    protocol.BeginTransfer();
    // 101 blocks in far less than a tenth of a second: only the first, 1000, is told. The clock
    // tick right after them is still too early to tell more.
    for (int64_t count = 1000; count <= 2000; count += 10) protocol.ProgressStep(count);
    protocol.ClockTick();
    // Longer than the 100 ms between two notifications, so the next tick may tell the 2000 held
    // back until now.
    std::this_thread::sleep_for(std::chrono::milliseconds(110));
    protocol.ClockTick();
    // Follows the tick at once and is held back. 3000 is told without a wait because it reaches
    // the total.
    protocol.ProgressStep(2500);
    protocol.ProgressStep(3000);
    EXPECT_EQ(told, (std::vector<int64_t>{1000, 2000, 3000}));
    EXPECT_EQ(panel.position, 3000);
}

TEST(TransferRates, CountOnlyTheBytesThisTransferReceivedAfterAResume) {
    RecordingProgressPanel panel;
    TTestProtocol protocol;
    protocol.ProgressPanel = &panel;
    protocol.Status = ftsDownloading;
    protocol.nWorkBytesTotal = 1000 * 1024;
    protocol.BeginTransfer();
    // Comes after BeginTransfer, and marks the first 990 KB as kept from before and not as
    // received now.
    protocol.ResumedFrom(990 * 1024);
    EXPECT_EQ(panel.position, 990 * 1024) << "the kept bytes are progress";
    protocol.ProgressStep(1000 * 1024);
    // Makes the transfer look two seconds old. Only the 10 KB received count: 10240 / 2 = 5120
    // bytes a second, where the full count would give 512000.
    protocol.StartTick = platform::TickCount() - 2000;
    EXPECT_NEAR(protocol.nWorkBytesRate(), 5120, 10);
    const std::string text = protocol.GetTransferRateText();
    // A few milliseconds pass between setting the start and reading the rate, which can push 5.00
    // just below itself; the margin of 10 above has the same reason.
    EXPECT_TRUE(text == "5.00 KBytes/s" || text == "4.99 KBytes/s") << text;
    EXPECT_EQ(protocol.GetStatusText(), "Downloading (1024000 of 1024000 bytes)");
}

TEST(TransferRates, StayPositiveAcrossATickWrapAndNeverRaise) {
    TTestProtocol protocol;
    protocol.nWorkBytes = 2048;
    protocol.nWorkBytesTotal = 4096;
    protocol.Status = ftsDownloading;
    // A start "in the future" is what a wrapped counter looks like: about 49 days have passed.
    protocol.StartTick = platform::TickCount() + 1000;
    EXPECT_GT(protocol.nTransferRate(), 0);
    EXPECT_GE(protocol.nWorkBytesRate(), 0);
    // Counted in kilobytes: 2048 / 1024 = 2.
    EXPECT_DOUBLE_EQ(protocol.nTransfered(), 2.0);

    // No time at all has passed: no error, and the rate text keeps its last value.
    protocol.RateText = "1.00 KBytes/s";
    // The elapsed time can now be zero, which a rate must not divide by.
    protocol.StartTick = platform::TickCount();
    EXPECT_NO_THROW(protocol.nTransferRate());
    EXPECT_NO_THROW(protocol.nWorkBytesRate());

    protocol.StartTick = platform::TickCount() - 2000;
    // 2048 bytes in two seconds are 1.00 KBytes/s, the same as the text set above.
    EXPECT_EQ(protocol.GetTransferRateText(), "1.00 KBytes/s");
    protocol.nWorkBytes = int64_t(1) << 40;  // far more than 2^31 bytes a second
    // 2^40 bytes in two seconds are about 2^39 a second, more than the result can hold, so it
    // stops at the largest 32-bit value instead of wrapping to a negative one.
    EXPECT_EQ(protocol.nWorkBytesRate(), INT32_MAX);

    // Outside a transfer the text is not worked out again; the zero count would otherwise show as
    // a rate of zero.
    protocol.Status = ftsDisconnected;
    protocol.nWorkBytes = 0;
    EXPECT_EQ(protocol.GetTransferRateText(), "1.00 KBytes/s") << "the last rate stays on show";
}

TEST(TransferRates, TheRateTextIsKilobytesPerSecond) {
    TTestProtocol protocol;
    protocol.Status = ftsDownloading;
    protocol.nWorkBytes = 10240;
    protocol.nWorkBytesTotal = 20480;
    // 10 KB in two seconds make 5.00, or 4.99 when a few milliseconds more have passed.
    protocol.StartTick = platform::TickCount() - 2000;
    const std::string text = protocol.GetTransferRateText();
    EXPECT_TRUE(text == "5.00 KBytes/s" || text == "4.99 KBytes/s") << text;
}

TEST(DownloadArguments, EachMistakeHasItsMessage) {
    TempDir folder;
    TTestProtocol protocol;
    struct Case {
        std::string remote, dir, error;
    } cases[] = {
        {"", folder.Path(), "sRemoteFile is blank [TCorHTTP.DownLoad]"},
        {"a.zip", "", "sLocalDir is blank [TCorHTTP.DownLoad]"},
        {"a.zip", folder.File("missing"),
         "sLocalDir " + folder.File("missing") + " does not exist [TCorHTTP.DownLoad]"},
        {"dir/", folder.Path(), "sRemoteFile dir/ does not include a filename [TCorHTTP.DownLoad]"},
    };
    for (const Case& c : cases) {
        try {
            protocol.DownLoad(c.remote, c.dir, "");
            ADD_FAILURE() << "no error for " << c.remote << " into " << c.dir;
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), c.error);
        }
    }
}

TEST(DownloadArguments, TheTargetNameAndAnOldFileUnderIt) {
    TempDir folder;
    TTestProtocol protocol;
    // Cuts the separator that Path ends with, to show that a folder given without one still gives
    // a proper target.
    const std::string bare = folder.Path().substr(0, folder.Path().size() - 1);
    // The name comes from the remote path: the folder before the last slash and the query from "?"
    // on are dropped, which leaves list.asp.
    protocol.DownLoad("dir/list.asp?id=3", bare, "");
    EXPECT_EQ(protocol.lastTarget, folder.File("list.asp"));

    folder.Write("update.zip", "old");
    // DownLoad transfers nothing in this class, so it is the argument check that removes the old
    // file.
    protocol.DownLoad("update.zip", folder.Path(), "");
    EXPECT_FALSE(std::filesystem::exists(folder.File("update.zip"))) << "the old copy goes first";

    folder.Write("kept.zip", "old");
    ::chmod(folder.File("kept.zip").c_str(), 0444);
    // The name given as third argument wins over y.zip from the remote path, so the check meets
    // the read-only file.
    try {
        protocol.DownLoad("x/y.zip", folder.Path(), "kept.zip");
        ADD_FAILURE() << "a read-only file was replaced";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Local file " + folder.File("kept.zip") +
                                   " already exists and cannot be overwritten [TCorHTTP.DownLoad]");
    }
}

TEST(DownloadFailure, IsStoredAndShownUnlessQuiet) {
    RecordingPresenter user;
    TTestProtocol protocol;
    protocol.ReportDownloadFailure("http://h/a.zip", "/tmp/a.zip", "Socket Error # 10061");
    const std::string message =
        "Failed to download file http://h/a.zip to /tmp/a.zip\r\rError: Socket Error # 10061";
    EXPECT_EQ(protocol.sLastErrorMsg, message);
    // Stops the test before the first request is read from an empty list.
    ASSERT_EQ(user.requests.size(), 1u);
    EXPECT_EQ(user.requests[0].type, TMsgDlgType::mtInformation);

    // Quiet keeps the count of requests at one, yet the stored message moves on to the second
    // file.
    protocol.bQuiet = true;
    protocol.ReportDownloadFailure("http://h/b.zip", "/tmp/b.zip", "gone");
    EXPECT_EQ(user.requests.size(), 1u);
    EXPECT_NE(protocol.sLastErrorMsg.find("b.zip"), std::string::npos);
}

TEST(FirstContact, IsWrittenOnceIntoTheSettingsInForce) {
    TempDir appData;
    // Has to come before the path is asked for, so that the settings file lies in the temporary
    // folder and not among the user's own.
    ScopedEnv env("APPDATA", appData.Path());
    const std::string local = GetLocalTCPIniFile(false);
    ASSERT_EQ(local, appData.File("VESK/CorTCPIP.ini"));
    // Puts the local file in force, so the date is written there and can be read back from it.
    WriteIniBool(local, "Options", "UseLocalSettings", true);

    TTestProtocol protocol;
    protocol.SaveFirstContacted();
    const TDateTime first = protocol.dFirstContacted;
    EXPECT_GT(first, 0);
    // The file keeps the day only, so the time of day, the fraction of the TDateTime, is cut off
    // before comparing.
    EXPECT_EQ(TCorIniFile(local).ReadDate("HTTP", "FirstContacted", 0), int(first));

    // A date other than today's, since a second write on the same day would otherwise look like
    // none.
    WriteIniString(local, "HTTP", "FirstContacted", "01/02/2003");
    protocol.SaveFirstContacted();
    EXPECT_EQ(ReadIniString(local, "HTTP", "FirstContacted", ""), "01/02/2003");
}

}  // namespace
