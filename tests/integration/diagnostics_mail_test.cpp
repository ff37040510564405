// Mail of diagnostics through a real SMTP server (aiosmtpd) on loopback: STARTTLS with a test
// authority, authentication, the zipped attachment, the refusals and the maker's staff rule.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <map>

#include "CorMailer.h"
#include "DebugOptionFile.h"
#include "DiagnosticsPeers.h"
#include "FileSystem.h"
#include "TestData.h"
#include "ThreadSafeLogger.h"
#include "UOSInfo.h"
#include "uCorGlobals.h"
#include "uFileLib.h"

namespace {

// The server is started with this password and UseServer sends it by default, so a test has to
// pass another one to be refused. The log checks search for this exact text, so it must not occur
// in anything else that gets logged.
const char* const kPassword = "s3cret-Pw";

// Returns the text from prefix up to the line end, with prefix itself included, so expected values
// repeat the header name. A missing prefix yields a marker that names it, which makes the failed
// comparison readable.
std::string Line(const std::string& text, const std::string& prefix) {
    const size_t at = text.find(prefix);
    if (at == std::string::npos) return "<missing " + prefix + ">";
    // Without a closing newline find gives npos, and the huge count that results makes substr stop
    // at the end of the text.
    return text.substr(at, text.find('\n', at) - at);
}

// The attachment of a received mail: the one file named AutoZip*.zip.
std::string ZipIn(const std::string& mailFolder) {
    // The result is the bare file name, so callers prepend the mail folder. It is empty when the
    // mail had no attachment.
    for (const std::string& entry : FolderEntries(mailFolder))
        if (entry.rfind("AutoZip", 0) == 0) return entry;
    return {};
}

// Sends run on their own threads and report back into status and logger, which is why the
// destructor waits before the members go away. The mail account is shared by all tests of the
// process and is set anew by those that send through a server.
class MailTest : public ::testing::Test {
  protected:
    MailTest() : trust_("SSL_CERT_FILE", certificates.Authority()) {}
    ~MailTest() override {
        // Has to come first: a thread still running could write to members that are about to be
        // destroyed.
        WaitForSenderThreads(std::chrono::seconds(30));
        SetMailAccount({});
    }

    // The empty string after the sender is the reply address, and the domain after it is the one
    // that the staff rule treats as internal.
    void UseServer(const SmtpPeer& server, bool useTLS, const std::string& password = kPassword) {
        SetMailAccount({"127.0.0.1", server.Port(), useTLS, "diag", password,
                        "diaglogs@corvanta.example", "", "corvanta.example",
                        std::chrono::seconds(5)});
    }

    // Mails the files and waits for the thread; its result.
    int Mail(const std::string& to, const std::string& subject, const std::string& body,
             const std::vector<std::string>& attachments) {
        // Stays 0 if the callback never runs, which differs from both outcomes the tests expect: 1
        // for sent and -1 for failed.
        int result = 0;
        // The callback writes to this frame's result and to the fixture's status by reference,
        // which is why Mail waits for the thread before it returns.
        ThreadedEmailFiles(
            to, "", subject,
            [&](TEmailFilesThread& thread) {
                result = thread.Result();
                status = thread.Status.Text();
            },
            attachments, body);
        // EXPECT and not ASSERT, because ASSERT macros can only be used in functions that return
        // void.
        EXPECT_TRUE(WaitForSenderThreads(std::chrono::seconds(20)));
        return result;
    }

    TestCertificates certificates;
    TempDir files;
    ThreadSafeLogger logger;
    std::string status;

  private:
    // Declared after certificates, because members are initialised in order of declaration and the
    // constructor passes certificates.Authority() to it.
    ScopedEnv trust_;
};

TEST_F(MailTest, FilesArriveZippedThroughStartTlsWithoutThePasswordInTheLog) {
    ASSERT_TRUE(certificates.Ready());
    // The server lists the temporary folder as the mail arrives.
    TempDir temp;
    SmtpPeer server(&certificates, "diag", kPassword, temp.Path());
    ScratchTmpDir scratch(temp.Path());
    ASSERT_TRUE(server.Ready());
    UseServer(server, true);
    const std::string log = files.Write("user_261216.csl", "the log\r\n");
    const std::string shot = files.Write("ScreenShot001.jpg", RandomBytes(150000, 3));
    const mode_t savedMask = ::umask(0);

    const int sent = Mail("support@corvanta.example; ;second@corvanta.example",
                          "Quillet Dialog:\r\nError", "Line one\rLine two", {log, shot});

    ::umask(savedMask);
    ASSERT_EQ(sent, 1) << status;

    ASSERT_EQ(server.MailCount(), 1);
    EXPECT_EQ(TempDir::Read(server.Mail(1) + "envelope.txt"),
              "from: diaglogs@corvanta.example\nto: support@corvanta.example\n"
              "to: second@corvanta.example\n");
    const std::string headers = TempDir::Read(server.Mail(1) + "headers.txt");
    EXPECT_EQ(Line(headers, "Subject: "), "Subject: Quillet Dialog:Error");
    EXPECT_EQ(Line(headers, "From: "), "From: diaglogs@corvanta.example");
    EXPECT_EQ(TempDir::Read(server.Mail(1) + "body.txt"), "Line one\r\nLine two");

    const std::string zip = ZipIn(server.Mail(1));
    ASSERT_FALSE(zip.empty());
    std::map<std::string, unsigned> seen = server.Seen(1);
    seen.erase(scratch.RunFolder() + "run.lck");
    EXPECT_EQ(seen, (std::map<std::string, unsigned>{{scratch.RunFolder() + zip, 0600}}))
        << "the zip is in the run folder, for its owner alone, while it is sent";
    EXPECT_FALSE(platform::FileExists(GetRunTempDir() + zip)) << "the temporary zip is gone";
    TempDir unzipped;
    ASSERT_TRUE(Unzip(server.Mail(1) + zip, unzipped.Path()));
    EXPECT_EQ(TempDir::Read(unzipped.File("user_261216.csl")), TempDir::Read(log));
    EXPECT_EQ(TempDir::Read(unzipped.File("ScreenShot001.jpg")), TempDir::Read(shot));

    EXPECT_TRUE(
        logger.Has("list: Email Settings = Host: 127.0.0.1|Port: " + std::to_string(server.Port()) +
                   "|UseTLS: True|Username: diag|Password: ********|"
                   "From: diaglogs@corvanta.example|"
                   "Recipients: support@corvanta.example;second@corvanta.example|"
                   "Subject: Quillet Dialog:Error|Body: Line one\rLine two"));
    EXPECT_TRUE(logger.Mentions("MAIL SENT SUCCESSFULLY"));
    EXPECT_TRUE(logger.Has("msg: TEmailFilesThread Success"));
    EXPECT_FALSE(logger.Mentions(kPassword)) << "the password never reaches the log";
    EXPECT_FALSE(logger.Mentions("AUTH PLAIN")) << "nor the command that carries it";
}

// Without certificates the server offers no STARTTLS, and the account has no user name or
// password. The empty body makes the mailer write its own.
TEST_F(MailTest, APlainServerGetsTheDefaultBodyAndTheReplyAddress) {
    SmtpPeer server(nullptr);
    ASSERT_TRUE(server.Ready());
    SetMailAccount({"127.0.0.1", server.Port(), false, "", "", "diaglogs@corvanta.example",
                    "help@corvanta.example", "corvanta.example", std::chrono::seconds(5)});

    ASSERT_EQ(Mail("support@corvanta.example", "Report", "", {}), 1) << status;

    EXPECT_EQ(Line(TempDir::Read(server.Mail(1) + "headers.txt"), "Reply-To: "),
              "Reply-To: help@corvanta.example");

    const std::string body = TempDir::Read(server.Mail(1) + "body.txt");
    // rfind with position 0 matches only at the start of the body, so this is a prefix test.
    EXPECT_EQ(
        body.rfind("Sent from " + GetComputerNameStr() + " by " + GetLoginUserName() + " ", 0), 0u)
        << body;
    // The time of sending is unknown here, so only its length is checked. The fixed text and a
    // stamp such as dd/mm/yyyy hh:nn take 31 characters, to which the computer and user names are
    // added.
    EXPECT_EQ(body.size(), std::string("Sent from  by  dd/mm/yyyy hh:nn").size() +
                               GetComputerNameStr().size() + GetLoginUserName().size());
    EXPECT_TRUE(logger.Mentions("Password: nil"));
}

TEST_F(MailTest, RefusalsAreReportedAndNothingIsSent) {
    ASSERT_TRUE(certificates.Ready());
    struct Case {
        const char* name;
        bool serverTls;
        bool trusted;
        const char* password;
        const char* error;
    };
    // Each row breaks one condition and leaves the others right, so the error class can be traced
    // to it. Failures to set up TLS count as connection errors, a rejected password as a protocol
    // error.
    const Case cases[] = {
        {"untrusted certificate", true, false, kPassword, "ESMTPConnectionError: "},
        {"wrong password", true, true, "wrong", "ESMTPProtocolError: "},
        {"no STARTTLS offered", false, true, kPassword, "ESMTPConnectionError: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SmtpPeer server(c.serverTls ? &certificates : nullptr, "diag", kPassword);
        ASSERT_TRUE(server.Ready());
        UseServer(server, true, c.password);
        // Takes the place of the fixture's authority for this case and has to stay in scope until
        // Mail returns, because the certificate is checked during the send.
        ScopedEnv trust("SSL_CERT_FILE",
                        c.trusted ? certificates.Authority() : certificates.OtherAuthority());
        const std::string log = files.Write("copy.csl", "log");

        EXPECT_EQ(Mail("support@corvanta.example", "Report", "body", {log}), -1);

        EXPECT_EQ(server.MailCount(), 0);
        // The heading is followed by a lone \r, so the error class must come directly after it.
        EXPECT_NE(status.find("Error encountered while sending mail :\r" + std::string(c.error)),
                  std::string::npos)
            << status;
        EXPECT_NE(status.find("MAIL NOT SENT !!"), std::string::npos);
        EXPECT_TRUE(logger.Has("msg: TEmailFilesThread Fail"));
    }
}

// 535 is SMTP's reply for rejected credentials. It has to reach the status text, so that the user
// can tell a wrong password from other failures.
TEST_F(MailTest, WrongCredentialsReportTheServersReplyCode) {
    ASSERT_TRUE(certificates.Ready());
    SmtpPeer server(&certificates, "diag", kPassword);
    ASSERT_TRUE(server.Ready());
    UseServer(server, true, "wrong");

    EXPECT_EQ(Mail("support@corvanta.example", "Report", "body", {}), -1);

    EXPECT_NE(status.find("(Code: 535)"), std::string::npos) << status;
}

TEST_F(MailTest, AStaffUserMailsOnlyInsideTheMakerUnlessAllowed) {
    SmtpPeer server(nullptr);
    ASSERT_TRUE(server.Ready());
    SetMailAccount({"127.0.0.1", server.Port(), false, "", "", "diaglogs@corvanta.example", "",
                    "corvanta.example", std::chrono::seconds(5)});
    // The globals class is registered before GetGlobals is called on the next line.
    SetCorGlobalsClass(CorGlobalsClassOf<TCorGlobals>());
    GetGlobals().SetIsCorvanta(true);
    struct Case {
        const char* to;
        const char* debugOptions;
        int answer;
        int result;
        const char* received;  // the envelope's recipients, "" for no mail
        const char* shown;     // the first message the user saw
        const char* status;
    };
    // Without the debug option external addresses are dropped whatever the answer, and if none is
    // left the result is -1. With SendExternalEmails=1 the user decides: mrYes keeps all
    // recipients, mrNo drops the external ones and still mails the rest.
    const Case cases[] = {
        {"out@example.org;in@corvanta.example", "", mrOk, 1, "to: in@corvanta.example\n",
         "You have been identified as CORVANTA. Preventing mailing to external email addresses.",
         "out@example.org removed from recipient list before sending."},
        {"out@example.org", "", mrOk, -1, "",
         "You have been identified as CORVANTA. Preventing mailing to external email addresses.",
         "NO MAILS SENT DUE TO CORVANTA INTERNAL USAGE"},
        {"out@example.org;in@corvanta.example", "SendExternalEmails=1", mrYes, 1,
         "to: out@example.org\nto: in@corvanta.example\n",
         "DEBUG: External email addresses found.\r\nContinue sending to external email "
         "addresses?",
         "MAIL SENT SUCCESSFULLY"},
        {"out@example.org;in@corvanta.example", "SendExternalEmails=1", mrNo, 1,
         "to: in@corvanta.example\n",
         "DEBUG: External email addresses found.\r\nContinue sending to external email "
         "addresses?",
         "out@example.org removed from recipient list before sending."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.to) + " " + c.debugOptions + " " + std::to_string(c.answer));
        DebugOptionFile options(c.debugOptions);
        RecordingPresenter user(c.answer);
        // One server serves all rows and its count keeps growing, so each row compares with the
        // count at its start. The first row takes it from 0 to 1, the second leaves it at 1, and
        // the third expects its mail as number 2.
        const int before = server.MailCount();

        EXPECT_EQ(Mail(c.to, "Report", "body", {}), c.result);

        // Guards front(), which is undefined on an empty container.
        ASSERT_FALSE(user.shown.empty());
        EXPECT_EQ(user.shown.front(), c.shown);
        EXPECT_NE(status.find(c.status), std::string::npos) << status;
        if (*c.received) {
            ASSERT_EQ(server.MailCount(), before + 1);
            const std::string envelope = TempDir::Read(server.Mail(before + 1) + "envelope.txt");
            // Cuts off the first line, which holds the sender, and leaves the recipients.
            EXPECT_EQ(envelope.substr(envelope.find('\n') + 1), c.received);
        } else {
            EXPECT_EQ(server.MailCount(), before);
        }
    }
    // The globals outlive this test, and later ones would otherwise run under the staff rule.
    GetGlobals().SetIsCorvanta(false);
}

// The two checks sit at different levels: the thread skips a mail without a host, even with
// recipients given, while the mailer itself reports missing recipients as an exception in its
// status.
TEST_F(MailTest, AMailWithoutHostOrRecipientsIsNotSent) {
    auto thread = std::make_shared<TEmailFilesThread>();
    thread->Mailer.Host.clear();
    thread->Mailer.Recipients = {"support@corvanta.example"};
    thread->RunHere();
    EXPECT_EQ(thread->Result(), -1);
    EXPECT_TRUE(logger.Has("msg: No host settings, skipping email"));

    TCorMailer mailer;
    TStringList mailerStatus;
    // Called directly, without a thread, so the status list holds only the mailer's own lines.
    EXPECT_FALSE(mailer.SendMail(&mailerStatus));
    EXPECT_EQ(mailerStatus.Text(),
              "Error encountered while sending mail :\rException: No recipients found\r\n"
              "MAIL NOT SENT !!\r\n");
}

}  // namespace
