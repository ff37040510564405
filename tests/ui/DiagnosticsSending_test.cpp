// Sending diagnostics from the windows: Alt+F10 in the message dialog and in any other window, and
// the dialog's "Send to Email", against the stand-in diagnostics service and a real mail server.
#include "DiagnosticsSending.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QTest>
#include <chrono>
#include <map>

#include "AppExceptions.h"
#include "CorMailer.h"
#include "CorvDlgForm.h"
#include "DiagnosticsPeers.h"
#include "FileSystem.h"
#include "Recorders.h"
#include "SendDiagnostics.h"
#include "TestData.h"
#include "UOSInfo.h"
#include "uCorGlobals.h"
#include "uFileLib.h"

namespace {

// Answers the core's messages as recorded, and takes real screen shots.
class ScreenPresenter : public RecordingPresenter {
  public:
    using RecordingPresenter::RecordingPresenter;
    // Overrides the recording base for screen shots alone, because the tests unzip the attachment
    // and look for a real JPEG in it. The questions are still answered and recorded by the base
    // class.
    bool SaveScreenShot(const std::string& jpegFile) override {
        return TQtMessagePresenter().SaveScreenShot(jpegFile);
    }
};

// The shown and full texts differ on purpose of the checks: "Host: here" stands in the full text
// alone, so finding it in a report or a mail shows which of the two was sent.
TMessageRequest ErrorRequest() {
    TMessageRequest request;
    request.type = TMsgDlgType::mtError;
    request.caption = "Error";
    request.shownText = "Disk full";
    request.fullText = "Disk full\r\n\r\nHost: here";
    request.hasDetails = true;
    return request;
}

// Computed at run time because the login name differs from machine to machine. The first test
// expects it inside the question, the second also as the notes of the report.
std::string ReportTitle() {
    return "Software Updates Report from " + GetLoginUserName('\\');
}

// The entry of folder whose name begins with prefix; empty when there is none.
std::string EntryStarting(const std::string& folder, const std::string& prefix) {
    // A search with rfind from position 0 can match at the start alone, so this is a prefix test.
    // With several matches the first in the folder's listing wins; callers assert that the result
    // is not empty before they build a path from it.
    for (const std::string& entry : FolderEntries(folder))
        if (entry.rfind(prefix, 0) == 0) return entry;
    return {};
}

// A JPEG file begins with the start-of-image marker.
bool IsJpeg(const std::string& file) {
    return TempDir::Read(file).rfind("\xFF\xD8", 0) == 0;
}

class SendingTest : public ::testing::Test {
  protected:
    // OpenSSL takes its trusted authorities from the file this variable names, so the peers'
    // certificates are accepted. It is set before any test body runs and thus before the first
    // connection.
    SendingTest() : trust_("SSL_CERT_FILE", certificates.Authority()) {}
    ~SendingTest() override {
        // Comes first, so that a sender still running can finish with the service and account it
        // was started for, and before the members below are destroyed. The result is not checked:
        // after 30 seconds the teardown goes on regardless.
        WaitForSenderThreads(std::chrono::seconds(30));
        SetDiagnosticsService({});
        SetMailAccount({});
    }

    // Must stay declared before trust_, whose initializer reads the authority from it; members are
    // built in the order of their declaration.
    TestCertificates certificates;
    RecordingLogger logger;

  private:
    ScopedEnv trust_;
};

// The key press handles the whole report before it returns: the question, the upload and the
// closing message are all checked straight after it, with no wait.
TEST_F(SendingTest, AltF10InTheMessageDialogReportsItsFullTextWithAScreenShot) {
    ASSERT_TRUE(certificates.Ready());
    // The service lists the temporary folder as the upload arrives.
    TempDir temp;
    SoapServicePeer service(certificates, "ok", 9, temp.Path());
    // Puts the program's run folder under the folder that the service lists, so the listing can be
    // compared with RunFolder() further down.
    ScratchTmpDir scratch(temp.Path());
    ASSERT_TRUE(service.Ready());
    SetDiagnosticsService({service.Endpoint(), std::chrono::seconds(10)});
    // Has to exist before the key press, since it gives the answer to the question asked there.
    ScreenPresenter user(mrYes);
    TCorvMessageDlgForm form(ErrorRequest());
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));

    QTest::keyClick(&form, Qt::Key_F10, Qt::AltModifier);

    // Fatal on a mismatch, because the next lines index both entries.
    ASSERT_EQ(user.shown.size(), 2u);
    EXPECT_EQ(user.shown[0],
              "Send to Corvanta?\r\nThe message title will be \"" + ReportTitle() + "\"");
    EXPECT_EQ(user.shown[1], "Send to Corvanta complete");
    const std::string requests = service.RequestLog();
    EXPECT_EQ(requests.find("ERROR"), std::string::npos) << requests;
    // The log writes the line breaks as backslash sequences, hence the doubled backslashes: the
    // text itself holds a plain CR LF pair twice.
    EXPECT_NE(requests.find("  sNotes=\"Disk full\\r\\n\\r\\nHost: here\"\n"), std::string::npos)
        << requests;
    const std::string zip = EntryStarting(service.Uploads(), "AutoZip");
    ASSERT_FALSE(zip.empty());
    TempDir unzipped;
    ASSERT_TRUE(Unzip(service.Uploads() + zip, unzipped.Path()));
    const std::string shot = EntryStarting(unzipped.Path(), "ScreenShot");
    ASSERT_FALSE(shot.empty());
    EXPECT_TRUE(IsJpeg(unzipped.File(shot)));
    // Maps each path listed during the upload to its permission bits. Octal 0600 means that the
    // owner alone may read and write, so neither the shot nor the archive is open to other users
    // while it waits to be sent.
    const std::map<std::string, unsigned> seen = service.Seen("UploadFile");
    for (const std::string& file : {shot, zip}) {
        const auto found = seen.find(scratch.RunFolder() + file);
        ASSERT_NE(found, seen.end()) << file << " is not in the run folder while it is sent";
        EXPECT_EQ(found->second, 0600u) << file;
    }
    EXPECT_FALSE(platform::FileExists(GetAppTempDir() + shot)) << "attachments are deleted";
}

// The window is a bare QWidget with no handler attached, so the key has to work without any help
// from the window that has the focus.
TEST_F(SendingTest, AltF10InAnyWindowAsksAndReportsUnderTheUsersTitle) {
    ASSERT_TRUE(certificates.Ready());
    // Each answer gets a new service and presenter, so the requests and messages of one pass can't
    // count in the other.
    for (int answer : {mrNo, mrYes}) {
        SCOPED_TRACE(answer);
        SoapServicePeer service(certificates, "ok", 9);
        ASSERT_TRUE(service.Ready());
        SetDiagnosticsService({service.Endpoint(), std::chrono::seconds(10)});
        ScreenPresenter user(answer);
        QWidget window;
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

        QTest::keyClick(&window, Qt::Key_F10, Qt::AltModifier);

        ASSERT_FALSE(user.shown.empty());
        EXPECT_EQ(user.shown[0].rfind("Send to Corvanta?", 0), 0u);
        const std::string requests = service.RequestLog();
        if (answer == mrNo) {
            EXPECT_EQ(user.shown.size(), 1u);
            // Declining must keep the service from receiving any request at all, not merely the
            // upload.
            EXPECT_TRUE(requests.empty()) << requests;
        } else {
            EXPECT_EQ(user.shown.back(), "Send to Corvanta complete");
            // A plain window has no message text to report, so the title itself goes out as the
            // notes.
            EXPECT_NE(requests.find("  sNotes=\"" + ReportTitle() + "\"\n"), std::string::npos)
                << requests;
        }
    }
}

TEST_F(SendingTest, AFailedReportSaysSo) {
    // Nothing accepts connections on this port, so the report fails at the connection instead of
    // waiting for an answer.
    SetDiagnosticsService({"https://127.0.0.1:" + std::to_string(RefusingPort()) + "/CorDebugSvc/",
                           std::chrono::seconds(5)});
    ScreenPresenter user(mrYes);
    TCorvMessageDlgForm form(ErrorRequest());
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));

    QTest::keyClick(&form, Qt::Key_F10, Qt::AltModifier);

    ASSERT_FALSE(user.shown.empty());
    EXPECT_EQ(user.shown.back(), "Send to Corvanta failed");
}

TEST_F(SendingTest, SendToEmailMailsTheScreenShotAndTheFullText) {
    SmtpPeer server(nullptr);
    ASSERT_TRUE(server.Ready());
    // Filled in after the server is ready, as its port is needed here. The sender given here must
    // come back in the envelope below.
    SetMailAccount({"127.0.0.1", server.Port(), false, "", "", "diaglogs@corvanta.example", "",
                    "corvanta.example", std::chrono::seconds(10)});
    ScreenPresenter user(mrYes);
    TCorvMessageDlgForm form(ErrorRequest());
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    QAction* sendToEmail = nullptr;
    // Finds the entry by its exact caption, so the menu may be reordered but a changed caption
    // ends the test at the assertion below.
    for (QAction* action : form.findChild<QMenu*>()->actions())
        if (action->text() == "Send to Email") sendToEmail = action;
    ASSERT_NE(sendToEmail, nullptr);

    // Runs the menu entry without opening the menu. The mail is sent on a thread of its own, so at
    // this point the question is the one message shown.
    sendToEmail->trigger();

    ASSERT_EQ(user.shown.size(), 1u);
    EXPECT_EQ(user.shown[0],
              "Do you wish to email a screen shot and diagnostics file to\r\n"
              "support@corvanta.example ?");
    // The count and the mail's files may be read only once the sender has finished; reading them
    // earlier would race with the delivery.
    ASSERT_TRUE(WaitForSenderThreads(std::chrono::seconds(20)));
    ASSERT_EQ(server.MailCount(), 1);
    EXPECT_EQ(TempDir::Read(server.Mail(1) + "envelope.txt"),
              "from: diaglogs@corvanta.example\nto: support@corvanta.example\n");
    EXPECT_NE(TempDir::Read(server.Mail(1) + "headers.txt")
                  .find("Subject: " + ApplicationTitle() + " Dialog: Error\n"),
              std::string::npos);
    EXPECT_EQ(TempDir::Read(server.Mail(1) + "body.txt"), "Disk full\r\n\r\nHost: here");
    const std::string zip = EntryStarting(server.Mail(1), "AutoZip");
    ASSERT_FALSE(zip.empty());
    TempDir unzipped;
    ASSERT_TRUE(Unzip(server.Mail(1) + zip, unzipped.Path()));
    const std::string shot = EntryStarting(unzipped.Path(), "ScreenShot");
    ASSERT_FALSE(shot.empty());
    EXPECT_TRUE(IsJpeg(unzipped.File(shot)));
    // The mail's completion runs on the main thread and deletes the screen shot.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !platform::FileExists(GetAppTempDir() + shot); }));
}

// Calls the function directly, with no window and no mail account. A count of zero running threads
// right after the call shows that the refusal stops the work before a sender is started.
TEST_F(SendingTest, DeclinedEmailSendsNothing) {
    ScreenPresenter user(mrNo);
    EmailDiagnostics("subject", "body");
    EXPECT_EQ(user.shown.size(), 1u);
    EXPECT_EQ(RunningSenderThreads(), 0);
}

}  // namespace
