// The downloader and its callback without a server: status codes and texts, the events the
// callback raises and their cancel answers, the cached flag, handler exceptions, file names from
// URLs, and failures of the service.
#include "liteWeightDownloadFile.h"

#include <filesystem>
#include <vector>

#include <gtest/gtest.h>

#include "PeerServers.h"
#include "Recorders.h"
#include "TempDir.h"

namespace {

TEST(DownloadStatus, CodesAndTextsFollowTheServiceAndUnknownCodesReadNull) {
    // The rows run up to 33, the highest code with a text, and then past it. 34 and 0xFFFFFFFF
    // both give dsNULL, the same answer as code 0, so a caller cannot tell an unknown code from 0.
    struct Case {
        uint32_t code;
        TDownloadStatus status;
        std::string text;
    } cases[] = {
        {0, dsNULL, "NULL"},
        {1, dsFindingresource, "Finding resource"},
        {4, dsBegindownloaddata, "Begin download data"},
        {10, dsUsingcachedcopy, "Using cached copy"},
        {11, dsSendingrequest, "Sending request"},
        {13, dsMimetypeavailable, "Mime type available"},
        {14, dsCachefilenameavailable, "Cache filename available"},
        {22, dsVerfiedmimetypeavailable, "Verfied mime type available"},
        {33, dsAcceptranges, "Accept ranges"},
        {34, dsNULL, "NULL"},
        {0xFFFFFFFF, dsNULL, "NULL"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DownloadStatusOf(c.code), c.status) << c.code;
        EXPECT_EQ(DownloadStatusText(DownloadStatusOf(c.code)), c.text) << c.code;
    }
}

TEST(DownloadStatus, FileNameOfAUrlIsItsDecodedLastPiece) {
    // The piece after the last "/" is decoded, then cut again at any "/" the decoding produced:
    // "..%2F..%2Fetc%2Fpasswd" becomes "../../etc/passwd" and leaves "passwd". "+" turns into a
    // blank and "%%" into one "%", while a broken escape such as "%zz" or a cut-off "%4" stays as
    // written. A name that decodes to ".." reads as empty, just like a URL ending in "/".
    const std::pair<std::string, std::string> cases[] = {
        {"http://h/site/PUP_Main_1.0.ZIP", "PUP_Main_1.0.ZIP"},
        {"http://h/a%20b%2Ezip", "a b.zip"},
        {"http://h/a+b.zip", "a b.zip"},
        {"http://h/100%%.txt", "100%.txt"},
        {"http://h/bad%zzname%4", "bad%zzname%4"},
        {"http://h/dir/", ""},
        // A decoded "/" must not lead out of the destination folder.
        {"http://h/..%2F..%2Fetc%2Fpasswd", "passwd"},
        {"http://h/%2E%2E", ""},
    };
    for (const auto& [url, name] : cases) EXPECT_EQ(DecodeUrlFileName(url), name) << url;
}

// Records what the downloader's events see.
struct EventLog {
    // The handlers capture this, so the log must stay at its address and outlive every event the
    // downloader raises; the tests therefore keep it as a local that is not copied.
    explicit EventLog(TgfglLiteWeightDownLoader& downloader) {
        downloader.OnBeginDownloading = [this](TObject*, int64_t size, bool& cancel) {
            begins.push_back(size);
            // Read when the event comes, so a test may set the flag after the log is constructed.
            cancel = cancelAtBegin;
        };
        downloader.OnDownloading = [this](TObject*, int64_t size, bool&) {
            downloads.push_back(size);
        };
        downloader.OnProgress = [this](TObject*, int64_t position, int64_t, TDownloadStatus status,
                                       const std::string& text, const std::string&, bool& cancel) {
            statuses.push_back(status);
            texts.push_back(text);
            positions.push_back(position);
            cancel = position >= cancelAtPosition;
        };
    }
    std::vector<int64_t> begins, downloads, positions;
    std::vector<TDownloadStatus> statuses;
    std::vector<std::string> texts;
    bool cancelAtBegin = false;
    // The largest value serves as "do not cancel", since the handler compares with >= and the
    // positions used here stay far below it.
    int64_t cancelAtPosition = INT64_MAX;
};

TEST(UrlCallBack, BeginAndDownloadingEventsComeOnceAndProgressComesForEveryStatus) {
    TgfglLiteWeightDownLoader downloader;
    EventLog events(downloader);
    TUrlCallBack callback(downloader);
    // Code 1 with a size of 0 raises progress alone; the begin event waits for code 4, which
    // brings the size 300.
    EXPECT_EQ(callback.OnProgress(0, 0, 1, "host"), S_OK);
    EXPECT_EQ(callback.OnProgress(0, 300, 4, "url"), S_OK);
    EXPECT_EQ(callback.OnProgress(100, 300, 5, "url"), S_OK);
    EXPECT_EQ(callback.OnProgress(200, 300, 5, "url"), S_OK);
    EXPECT_EQ(callback.OnProgress(300, 300, 6, "url"), S_OK);
    // An unknown code is no error: it still raises progress, with dsNULL, and S_OK lets the
    // transfer go on.
    EXPECT_EQ(callback.OnProgress(300, 300, 99, ""), S_OK);
    EXPECT_EQ(events.begins, std::vector<int64_t>({300}));
    EXPECT_EQ(events.downloads, std::vector<int64_t>({300}));
    // Six calls give six positions, whereas 300 stands once in begins and once in downloads
    // although code 5 came twice.
    EXPECT_EQ(events.positions, std::vector<int64_t>({0, 0, 100, 200, 300, 300}));
    EXPECT_EQ(events.statuses, std::vector<TDownloadStatus>({dsFindingresource, dsBegindownloaddata,
                                                             dsDownloadingdata, dsDownloadingdata,
                                                             dsEnddownloaddata, dsNULL}));
    EXPECT_EQ(events.texts.front(), "Finding resource");
    EXPECT_EQ(downloader.StatusText(), "NULL");
    EXPECT_FALSE(callback.Cached());
}

TEST(UrlCallBack, CancelAnswersAbortFromTheBeginEventAndFromProgress) {
    {
        TgfglLiteWeightDownLoader downloader;
        EventLog events(downloader);
        events.cancelAtBegin = true;
        TUrlCallBack callback(downloader);
        // The begin event is raised ahead of the progress event for the same call, so its cancel
        // answer leaves the log of statuses empty.
        EXPECT_EQ(callback.OnProgress(0, 10, 4, ""), E_ABORT);
        EXPECT_TRUE(events.statuses.empty()) << "the progress event is not raised after a cancel";
    }
    TgfglLiteWeightDownLoader downloader;
    EventLog events(downloader);
    events.cancelAtPosition = 50;
    TUrlCallBack callback(downloader);
    EXPECT_EQ(callback.OnProgress(40, 100, 5, ""), S_OK);
    // The handler cancels from 50 on: 40 passes with S_OK and 50 itself aborts.
    EXPECT_EQ(callback.OnProgress(50, 100, 5, ""), E_ABORT);
}

TEST(UrlCallBack, CachedFlagIsSetByTheCacheFileAndClearedByTheFirstBeginOnly) {
    TgfglLiteWeightDownLoader downloader;
    TUrlCallBack callback(downloader);
    // Code 14 sets the flag even before the transfer has begun. The first code 4 clears such an
    // early mark, and a code 14 after that sets it for good, as the second code 4 no longer
    // touches it.
    callback.OnProgress(0, 0, 14, "early");
    EXPECT_TRUE(callback.Cached());
    callback.OnProgress(0, 10, 4, "");
    EXPECT_FALSE(callback.Cached());
    callback.OnProgress(0, 10, 14, "/cache/entry");
    EXPECT_TRUE(callback.Cached());
    callback.OnProgress(0, 10, 4, "");
    EXPECT_TRUE(callback.Cached());
}

TEST(UrlCallBack, HandlerExceptionIsLoggedKeptAndTheServiceGoesOn) {
    RecordingLogger log;
    TgfglLiteWeightDownLoader downloader;
    downloader.OnProgress = [](TObject*, int64_t position, int64_t, TDownloadStatus,
                               const std::string&, const std::string&, bool&) {
        throw EConvertError("bad position " + std::to_string(position));
    };
    TUrlCallBack callback(downloader);
    // The handler throws, yet the call returns S_OK: the exception is caught inside the callback
    // and stored instead of passing through the service that made the call.
    EXPECT_EQ(callback.OnProgress(1, 2, 5, ""), S_OK);
    EXPECT_EQ(callback.OnProgress(2, 2, 5, ""), S_OK);
    ASSERT_TRUE(callback.CaughtException());
    try {
        // An exception_ptr cannot be inspected directly; throwing it again brings back the
        // original type and message.
        std::rethrow_exception(callback.CaughtException());
    } catch (const Exception& e) {
        EXPECT_STREQ(e.ClassName(), "EConvertError");
        EXPECT_EQ(e.Message(), "bad position 1") << "the first exception is kept";
    }
    // Each of the two exceptions is logged, though only the first is stored for the caller.
    EXPECT_EQ(log.entries, std::vector<std::string>(
                               {"exception: TUrlCallBack.handleException: bad position 1",
                                "exception: TUrlCallBack.handleException: bad position 2"}));
}

TEST(UrlCallBack, StopReportsTheResultToTheEndEvent) {
    TgfglLiteWeightDownLoader downloader;
    std::vector<std::string> ends;
    downloader.OnEnd = [&](TObject*, bool aborted, bool error, HRESULT code,
                           const std::string& text) {
        // The two flags print as digits, so "11" means aborted and error together, which is what
        // E_ABORT gives. S_OK gives "00 0 ", with a blank at the end because the text is empty.
        ends.push_back(std::to_string(aborted) + std::to_string(error) + " " +
                       std::to_string(code) + " " + text);
    };
    TUrlCallBack callback(downloader);
    callback.OnStopBinding(E_ABORT, "Operation aborted.");
    callback.OnStopBinding(S_OK, "");
    // The second call replaces the E_ABORT of the first, so the value is that of the latest stop.
    EXPECT_EQ(callback.LastResult(), S_OK);
    EXPECT_EQ(ends, std::vector<std::string>(
                        {"11 " + std::to_string(E_ABORT) + " Operation aborted.", "00 0 "}));
}

// The service fails before any server answers: nothing listens on the port, the URL is not one it
// can fetch, or it names no file to go into the destination folder.
TEST(LiteWeightDownLoader, FailureOfTheServiceAnswersFalseWithTwoLogLinesAndNoFile) {
    const std::string refused = "http://127.0.0.1:" + std::to_string(RefusingPort()) + "/f.zip";
    struct Case {
        std::string url;
        HRESULT code;
        bool intoFolder = false;  // DestinationFolder instead of FilePath
    } cases[] = {
        {refused, INET_E_CANNOT_CONNECT},
        {"http://127.0.0.1/with blank.zip", INET_E_INVALID_URL},
        {"http://127.0.0.1/ctrl\x01.zip", INET_E_INVALID_URL},
        {"ftp://127.0.0.1/f.zip", INET_E_UNKNOWN_PROTOCOL},
        {"http://" + std::string(300, 'h') + ".invalid/f.zip", INET_E_RESOURCE_NOT_FOUND},
        {refused + "/site/", E_INVALIDARG, true},
        {refused + "/%2E%2E", E_INVALIDARG, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        RecordingLogger log;
        TempDir dir;
        TgfglLiteWeightDownLoader downloader;
        HRESULT ended = S_OK;
        downloader.OnEnd = [&](TObject*, bool, bool, HRESULT code, const std::string&) {
            ended = code;
        };
        downloader.Url = c.url;
        if (c.intoFolder)
            downloader.DestinationFolder = dir.Path();
        else
            downloader.FilePath = dir.File("f.zip");
        EXPECT_FALSE(downloader.Download());
        EXPECT_EQ(ended, c.code);
        ASSERT_EQ(log.entries.size(), 2u);
        EXPECT_EQ(log.entries[0], "error: hr: " + std::to_string(c.code));
        EXPECT_EQ(log.entries[1].rfind("error: GetLastError: ", 0), 0u);
        EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
        EXPECT_FALSE(downloader.CachedDownload());
    }
}

TEST(LiteWeightDownLoader, HandlerExceptionIsRaisedAgainAfterTheService) {
    TgfglLiteWeightDownLoader downloader;
    downloader.OnProgress = [](TObject*, int64_t, int64_t, TDownloadStatus status,
                               const std::string&, const std::string&, bool&) {
        if (status == dsConnecting) throw EInOutError("panel gone");
    };
    TempDir dir;
    downloader.Url = "http://127.0.0.1:" + std::to_string(RefusingPort()) + "/f.zip";
    downloader.DestinationFolder = dir.Path();
    try {
        downloader.Download();
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.ClassName(), "EInOutError");
        EXPECT_EQ(e.Message(), "panel gone");
    }
    EXPECT_EQ(downloader.StatusText(), "Connecting");
}

TEST(LiteWeightDownLoader, TargetIsFilePathOrTheFolderAndTheUrlsFileName) {
    TgfglLiteWeightDownLoader downloader;
    // Blanks around the URL and the folder are trimmed, but the one decoded from "%20" belongs to
    // the name and stays.
    downloader.Url = " http://h/site/PUP%20A.ZIP ";
    downloader.DestinationFolder = "/tmp/updates ";
    EXPECT_EQ(downloader.TargetFile(), "/tmp/updates/PUP A.ZIP");
    // Once FilePath is set it wins, even though the URL and the folder still hold values.
    downloader.FilePath = "/tmp/x/y.zip";
    EXPECT_EQ(downloader.TargetFile(), "/tmp/x/y.zip");
}

}  // namespace
