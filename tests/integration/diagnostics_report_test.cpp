// Reports to the maker's diagnostics web service against our stand-in for it over TLS: the SOAP
// exchange, the zipped attachments, the temporary files, and every way the service can fail.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <map>

#include "CorCodeSite.h"
#include "CorvDlgCore.h"
#include "DiagnosticsPeers.h"
#include "FileSystem.h"
#include "SendDiagnostics.h"
#include "SysUtils.h"
#include "TestData.h"
#include "ThreadSafeLogger.h"
#include "uFileLib.h"

namespace {

// The search resumes one character after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa". Callers append \n to a method name to match the end of its line in the request
// log.
int CountOf(const std::string& text, const std::string& part) {
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// A screen that saves a few JPEG bytes as the screen shot.
class JpegScreen : public TMessagePresenter {
  public:
    JpegScreen() : previous_(MessagePresenter()) { SetMessagePresenter(this); }
    ~JpegScreen() override { SetMessagePresenter(previous_); }
    TMessageReply ShowMessage(const TMessageRequest&) override { return {}; }
    bool SaveScreenShot(const std::string& jpegFile) override {
        std::ofstream(jpegFile, std::ios::binary) << "\xFF\xD8jpeg";
        return true;
    }

  private:
    TMessagePresenter* previous_;
};

// The value of header in the request log (the first request that has it), as JSON.
std::string LoggedHeader(const std::string& log, const std::string& header) {
    // The leading spaces and the equals sign keep a shorter name from matching inside a longer
    // one: "ID" is not found in "  MessageID=42".
    const std::string key = "  " + header + "=";
    const size_t at = log.find(key);
    if (at == std::string::npos) return "<missing>";
    const size_t end = log.find('\n', at);
    // The value keeps its JSON quotes, so expected strings carry them as well. JSON escapes line
    // breaks, which is why a value always ends at the first newline.
    return log.substr(at + key.size(), end - at - key.size());
}

// The service address is shared by the whole process, so the destructor clears it, but only after
// the sender threads have ended, since they still use the logger and the callbacks of the test.
class ReportTest : public ::testing::Test {
  protected:
    ReportTest() : trust_("SSL_CERT_FILE", certificates.Authority()) {}
    ~ReportTest() override {
        WaitForSenderThreads(std::chrono::seconds(30));
        SetDiagnosticsService({});
    }

    // Tests of failures pass a shorter timeout to stay quick, or a very long one to show that
    // something else ended the wait.
    void UseService(const SoapServicePeer& service,
                    std::chrono::seconds timeout = std::chrono::seconds(10)) {
        SetDiagnosticsService({service.Endpoint(), timeout});
    }

    TestCertificates certificates;
    TempDir files;
    ThreadSafeLogger logger;

  private:
    // Must stay below certificates, which has to exist before its authority can be passed on.
    ScopedEnv trust_;
};

TEST_F(ReportTest, AReportWithAttachmentsArrivesWholeAndLeavesNoZipBehind) {
    ASSERT_TRUE(certificates.Ready());
    SoapServicePeer service(certificates, "ok", 42);
    ASSERT_TRUE(service.Ready());
    UseService(service);
    const std::string log = files.Write("user_261216.csl", "log <lines> & \"more\"\r\n");
    const std::string shot = files.Write("ScreenShot000.jpg", RandomBytes(200000, 7));

    auto thread = SendSoapLogThreaded("SendTo", "Title <&> \"quoted\"", "first\rsecond ]]>", true,
                                      false, nullptr, {log, shot});

    EXPECT_EQ(thread->ReturnValue(), 1);
    const std::string requests = service.RequestLog();
    EXPECT_EQ(requests.find("ERROR"), std::string::npos) << requests;
    EXPECT_EQ(requests.rfind("SendDebugInfo\n", 0), 0u) << requests;
    EXPECT_EQ(CountOf(requests, "UploadFile\n"), 1) << requests;
    EXPECT_EQ(LoggedHeader(requests, "MessageCode"), "\"SendTo\"");
    EXPECT_EQ(LoggedHeader(requests, "sMessageText"), "\"Title <&> \\\"quoted\\\"\"");
    EXPECT_EQ(LoggedHeader(requests, "sNotes"), "\"first\\rsecond ]]>\"");
    EXPECT_EQ(LoggedHeader(requests, "sApplication"), "\"integration_tests\"");
    EXPECT_EQ(LoggedHeader(requests, "sDatasetGUID"), "\"\"");
    EXPECT_EQ(LoggedHeader(requests, "MessageID"), "\"42\"");

    // The upload is the zip of both files, and the zip itself is gone.
    std::string zipName = LoggedHeader(requests, "Filename");
    ASSERT_GE(zipName.size(), 2u);
    zipName = zipName.substr(1, zipName.size() - 2);
    EXPECT_EQ(zipName.rfind("AutoZip", 0), 0u) << zipName;
    EXPECT_FALSE(platform::FileExists(GetRunTempDir() + zipName));
    TempDir unzipped;
    ASSERT_TRUE(Unzip(service.Uploads() + zipName, unzipped.Path()));
    EXPECT_EQ(TempDir::Read(unzipped.File("user_261216.csl")), TempDir::Read(log));
    EXPECT_EQ(TempDir::Read(unzipped.File("ScreenShot000.jpg")), TempDir::Read(shot));
    EXPECT_TRUE(platform::FileExists(log)) << "kept without DeleteAfter";
    EXPECT_TRUE(logger.Has("msg: TSoapSendLogThread Success"));
}

TEST_F(ReportTest, AStartedReportRunsAloneDeletesItsAttachmentsAndEnds) {
    ASSERT_TRUE(certificates.Ready());
    SoapServicePeer service(certificates, "ok", 7);
    ASSERT_TRUE(service.Ready());
    UseService(service);
    const std::string log = files.Write("copy.csl", "log");
    int done = 0;

    // Held only weakly, because a shared pointer in the test would itself keep the thread object
    // alive and expired() could not become true.
    std::weak_ptr<TSoapSendLogThread> started = SendSoapLogThreaded(
        "Exception", "EInOutError", "[EInOutError] disk gone", false, true,
        [&](TSoapSendLogThread& thread) { done = thread.ReturnValue(); }, {log});

    // done and the attachment's removal are settled only once the thread has ended, so the checks
    // follow the wait.
    ASSERT_TRUE(WaitForSenderThreads(std::chrono::seconds(20)));
    EXPECT_EQ(done, 1);
    EXPECT_TRUE(started.expired()) << "the thread frees itself";
    EXPECT_FALSE(platform::FileExists(log));
    EXPECT_TRUE(logger.Has("value: Deleting = '" + log + "'"));
    EXPECT_EQ(CountOf(service.RequestLog(), "UploadFile\n"), 1);
}

// An attachment is given in both rounds, so an upload would be due if there were an ID to attach
// it to. An ID of 0 counts the same as an answer that has none.
TEST_F(ReportTest, NoIdFromTheServiceMeansNoUpload) {
    ASSERT_TRUE(certificates.Ready());
    const std::string log = files.Write("copy.csl", "log");
    for (const auto& [mode, id] : {std::pair{"ok", 0}, std::pair{"noid", 42}}) {
        SCOPED_TRACE(mode);
        // A new service for each round, so its request log holds that round's requests alone.
        SoapServicePeer service(certificates, mode, id);
        ASSERT_TRUE(service.Ready());
        UseService(service);
        auto thread = SendSoapLogThreaded("SendTo", "t", "n", true, false, nullptr, {log});
        EXPECT_EQ(thread->ReturnValue(), 1) << "an answer without ID is still an answer";
        EXPECT_EQ(service.RequestLog().find("UploadFile"), std::string::npos);
    }
}

TEST_F(ReportTest, AFailingServiceIsLoggedInBoundedTimeAndLeavesNoThread) {
    ASSERT_TRUE(certificates.Ready());
    struct Case {
        const char* mode;  // nullptr: nothing listens
        const char* authority;
        const char* logged;
    };
    const Case cases[] = {
        {nullptr, "ca", "exception: SendSoapLog: "},
        {"garbage", "ca", "exception: SendSoapLog: The service's answer is not a SOAP envelope"},
        {"fault", "ca", "exception: SendSoapLog: SOAP fault: Service exploded"},
        {"hang", "ca", "exception: SendSoapLog: "},
        {"ok", "other", "exception: SendSoapLog: "},
    };
    const std::string log = files.Write("copy.csl", "log");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode ? c.mode : "down") + " " + c.authority);
        std::unique_ptr<SoapServicePeer> service;
        if (c.mode) {
            service = std::make_unique<SoapServicePeer>(certificates, c.mode);
            ASSERT_TRUE(service->Ready());
            UseService(*service, std::chrono::seconds(2));
        } else {
            SetDiagnosticsService(
                {"https://127.0.0.1:" + std::to_string(RefusingPort()) + "/CorDebugSvc/",
                 std::chrono::seconds(2)});
        }
        ScopedEnv trust("SSL_CERT_FILE", std::string(c.authority) == "ca"
                                             ? certificates.Authority()
                                             : certificates.OtherAuthority());
        logger.entries.clear();
        int result = -9;
        const auto start = std::chrono::steady_clock::now();
        SendSoapLogThreaded("Exception", "t", "n", false, false,
                            [&](TSoapSendLogThread& thread) { result = thread.ReturnValue(); },
                            {log});
        ASSERT_TRUE(WaitForSenderThreads(std::chrono::seconds(15)));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
        EXPECT_EQ(result, 0);
        EXPECT_TRUE(logger.Has(c.logged));
        EXPECT_TRUE(logger.Has("msg: TSoapSendLogThread Fail"));
        if (service) {
            EXPECT_EQ(service->RequestLog().find("UploadFile"), std::string::npos);
        }
    }
}

TEST_F(ReportTest, TheProgramsEndStopsAReportThatNeverGetsAnAnswer) {
    ASSERT_TRUE(certificates.Ready());
    SoapServicePeer service(certificates, "hang");
    ASSERT_TRUE(service.Ready());
    // So long that the timeout cannot be what ends the report within the three seconds allowed
    // below.
    UseService(service, std::chrono::seconds(600));
    SendSoapLogThreaded("Exception", "t", "n", false, false, nullptr, {});
    const auto start = std::chrono::steady_clock::now();

    // The thread gets one second to finish by itself and is then stopped. True means that it has
    // ended, which the count of running threads confirms.
    EXPECT_TRUE(FinishSenderThreads(std::chrono::seconds(1)));

    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_EQ(RunningSenderThreads(), 0);
    // The interrupted request takes the usual failure path and is logged like any other.
    EXPECT_TRUE(logger.Has("exception: SendSoapLog: "));
}

// The copies a report makes of the log and of the screen, and the zip of them, live in the
// process's run folder while they are sent, for their owner alone whatever the file-creation
// mask, and go once it is sent: the service lists the whole temporary folder as the upload
// arrives.
TEST_F(ReportTest, TheCopiesOfAReportAreTheOwnersAloneInTheRunFolderWhileTheyAreSent) {
    ASSERT_TRUE(certificates.Ready());
    TempDir temp;
    SoapServicePeer service(certificates, "ok", 42, temp.Path());
    ScratchTmpDir scratch(temp.Path());
    ASSERT_TRUE(service.Ready());
    UseService(service);
    files.Write("program/CSDispatcher.ini", "[Options]\nLogDir=" + files.Path() + "logs\n");
    TCorCodeSiteLogger corLogger;
    corLogger.Configure(files.Path() + "program/qlUpdate");
    corLogger.Send("a line for the copy");
    InstallCodeSiteLogger(&corLogger);
    JpegScreen screen;
    const mode_t savedMask = ::umask(0);

    auto thread = ThreadedSoapSendLog(TReportKind::rkInformation, "SendTo", true, true, nullptr,
                                      true, true, true, "notes", "title");

    ::umask(savedMask);
    InstallCodeSiteLogger(&logger);
    ASSERT_TRUE(thread);
    EXPECT_EQ(thread->ReturnValue(), 1);
    const std::string logCopy = ChangeFileExt(ExtractFileName(corLogger.GetLogFileName()), "") +
                                "_000" + ExtractFileExt(corLogger.GetLogFileName());
    const std::map<std::string, unsigned> expected = {
        {scratch.RunFolder() + logCopy, 0600},
        {scratch.RunFolder() + "ScreenShot000.jpg", 0600},
        {scratch.RunFolder() + "AutoZip000.zip", 0600},
    };
    std::map<std::string, unsigned> seen = service.Seen("UploadFile");
    seen.erase(scratch.RunFolder() + "run.lck");
    EXPECT_EQ(seen, expected) << service.RequestLog();
    EXPECT_EQ(FolderEntries(temp.Path() + scratch.RunFolder()), std::vector<std::string>{"run.lck"})
        << "every copy goes once sent";
}

TEST_F(ReportTest, LoggedExceptionsAreReportedOnlyWhenErrorReportsAreOn) {
    ASSERT_TRUE(certificates.Ready());
    SoapServicePeer service(certificates, "ok", 5);
    ASSERT_TRUE(service.Ready());
    UseService(service);
    // Connects the logger to the sender through process-wide hooks, which are taken out again
    // below.
    InstallDiagnosticsSender();
    TCorCodeSiteLogger corLogger;
    InstallCodeSiteLogger(&corLogger);

    corLogger.SetSoapSendErrors(false);
    corLogger.LogException(EInOutError("quiet"));
    // Checked at once, without a wait, since an exception logged with reports off must not start a
    // thread at all.
    EXPECT_EQ(RunningSenderThreads(), 0);

    corLogger.SetSoapSendErrors(true);
    corLogger.LogException("[TdmUpdate.GoInstall]", EInOutError("disk gone"));
    ASSERT_TRUE(WaitForSenderThreads(std::chrono::seconds(20)));
    // corLogger is local, so the fixture's logger has to replace it before the test returns. This
    // comes after the wait because a running sender may still log.
    InstallCodeSiteLogger(&logger);
    SetExceptionReportHook(nullptr);
    SetSendReportHook(nullptr);

    const std::string requests = service.RequestLog();
    // One request in total shows that the first exception was not merely delayed and sent along
    // with the second.
    EXPECT_EQ(CountOf(requests, "SendDebugInfo\n"), 1) << requests;
    EXPECT_EQ(requests.find("quiet"), std::string::npos);
    EXPECT_EQ(LoggedHeader(requests, "MessageCode"), "\"Exception\"");
    // The notes combine class and message, so EInOutError("disk gone") becomes "[EInOutError] disk
    // gone", while the place given to LogException becomes the message text.
    EXPECT_EQ(LoggedHeader(requests, "sNotes"), "\"[EInOutError] disk gone\"");
    EXPECT_EQ(LoggedHeader(requests, "sMessageText"), "\"[TdmUpdate.GoInstall]\"");
}

}  // namespace
