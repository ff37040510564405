#include "CorMailer.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "CorvDlg.h"
#include "CurlEasy.h"
#include "DateUtils.h"
#include "Environment.h"
#include "FileSystem.h"
#include "RzCsIntf.h"
#include "SenderThreads.h"
#include "UOSInfo.h"
#include "cZip.h"
#include "uCorGlobals.h"
#include "uDebug.h"
#include "uFileLib.h"
#include "uProductSettings.h"
#include "uStrLib.h"

namespace {

// The server refused a command: its reply code tells why.
class ESMTPProtocolError : public Exception {
  public:
    // Deliver raises this only with codes of 400 and above.
    ESMTPProtocolError(const std::string& message, long replyCode)
        : Exception(message), replyCode_(replyCode) {}
    const char* ClassName() const override { return "ESMTPProtocolError"; }
    long ReplyCode() const { return replyCode_; }

  private:
    long replyCode_;
};
// The server could not be reached or the session broke below SMTP (TLS included).
QL_DECLARE_EXCEPTION(ESMTPConnectionError, Exception);

const char* const kStaffOnlyMessage =
    "You have been identified as CORVANTA. Preventing mailing to external email addresses.";

// The "@" in front ties the match to the whole domain: for "corp.test" neither a mailbox at
// "mycorp.test" nor one at "mail.corp.test" counts. Trimming keeps a trailing blank from spoiling
// the comparison.
bool IsMakersAddress(const std::string& address, const std::string& domain) {
    return EndsText(TrimBlanks(address), "@" + domain);
}

// Bare CR, LF or CR LF become CR LF, as SMTP wants its lines.
std::string CrLfLines(const std::string& text) {
    std::string result;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            result += "\r\n";
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            result += text[i];
        }
    }
    return result;
}

// A line break inside a header value would end that header and start another. The breaks are
// removed, not replaced: "one\r\ntwo" becomes "onetwo".
std::string WithoutLineBreaks(std::string text) {
    std::erase_if(text, [](char c) { return c == '\r' || c == '\n'; });
    return text;
}

std::string AngleAddress(const std::string& address) {
    return "<" + TrimBlanks(address) + ">";
}

// curl's informational lines and the server's replies: the session's progress for the status
// list. What the client says is left out, since it carries the credentials.
int CollectStatus(CURL*, curl_infotype type, char* data, size_t size, void* target) {
    // The debug callback has to return 0 whatever it does with the data.
    if (type != CURLINFO_TEXT && type != CURLINFO_HEADER_IN) return 0;
    // The data has no terminating NUL, so the size must be given.
    std::string line(data, size);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (!line.empty()) static_cast<TStringList*>(target)->Add(line);
    return 0;
}

struct TCurlSlistFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using TCurlSlist = std::unique_ptr<curl_slist, TCurlSlistFree>;

// Adds a line while the list stays owned throughout. On failure curl returns null and leaves the
// old list alone, so it is still freed by its owner.
void Append(TCurlSlist& list, const std::string& line) {
    curl_slist* appended = curl_slist_append(list.get(), line.c_str());
    if (!appended) throw ESMTPConnectionError("Out of memory for the mail headers");
    // curl returns the head of the list, normally the very pointer already held. Without the
    // release, reset would free the list it has just been given.
    list.release();
    list.reset(appended);
}

struct TCurlMimeFree {
    void operator()(curl_mime* mime) const { curl_mime_free(mime); }
};

}  // namespace

namespace {
// Guards chosenAccount, which may be set on one thread while a mailer is being created on another.
std::mutex accountMutex;
TMailAccount chosenAccount;
}  // namespace

// Returns a copy of the account set with SetMailAccount or, while that has no host, one read
// afresh from the product settings. The lock covers only the shared account and is released before
// the settings are read.
TMailAccount MailAccount() {
    {
        std::lock_guard lock(accountMutex);
        if (!chosenAccount.host.empty()) return chosenAccount;
    }
    TMailAccount account;
    account.host = ProductSetting("Mail", "SmtpHost");
    // 587 is the standard port for mail submission, used when the setting is no number.
    account.port = StrToIntDef(ProductSetting("Mail", "SmtpPort"), 587);
    account.userName = ProductSetting("Mail", "SmtpUserName");
    account.password = ProductSetting("Mail", "SmtpPassword");
    account.from = ProductSetting("Mail", "SenderAddress");
    account.replyTo = ProductSetting("Mail", "ReplyToAddress");
    account.makerDomain = ProductSetting("Mail", "MakerMailDomain");
    account.timeout = std::chrono::seconds(ProductLimit("DiagnosticsTimeoutSeconds", 60));
    return account;
}

// An account with an empty host brings the product settings back into force. Mailers that already
// exist keep the values they copied.
void SetMailAccount(const TMailAccount& account) {
    std::lock_guard lock(accountMutex);
    chosenAccount = account;
}

TCorMailer::TCorMailer() {
    const TMailAccount account = MailAccount();
    Host = account.host;
    Port = account.port;
    UseTLS = account.useTLS;
    UserName = account.userName;
    Password = account.password;
    From = account.from;
    ReplyTo = account.replyTo;
    MakerDomain = account.makerDomain;
    Timeout = account.timeout;
}

// Takes external addresses off the list when the user belongs to the maker. It works once per
// mailer and later calls repeat the first outcome, so Recipients must be complete before the first
// call. False means that screening emptied the list; a list that was empty from the start gives
// true and fails later in SendMail.
bool TCorMailer::ScreenRecipients(TStringList* statusList) {
    if (screened_) return !screenedEmpty_;
    screened_ = true;
    if (!GlobalsClass() || !GetGlobals().IsCorvanta()) return true;
    bool asked = false, keepExternal = false, removedAny = false;
    for (auto recipient = Recipients.begin(); recipient != Recipients.end();) {
        if (IsMakersAddress(*recipient, MakerDomain)) {
            ++recipient;
            continue;
        }
        // The first external address brings up the message or question, and its outcome holds for
        // the rest. Unless the debug option or debug mode is on there is no choice: keepExternal
        // stays false and the addresses go.
        if (!asked) {
            asked = true;
            if (!DebugOption("SendExternalEmails") && !IsDebugMode()) {
                InfoMsgTimed(kStaffOnlyMessage, 10);
            } else {
                keepExternal =
                    MsgDlgEx(
                        "DEBUG: External email addresses found.\nContinue sending "
                        "to external email addresses?",
                        TMsgDlgType::mtConfirmation, mbYes | mbNo, mrNo, 10, "", 0) == mrYes;
            }
        }
        if (keepExternal) {
            ++recipient;
            continue;
        }
        if (statusList)
            statusList->Add(*recipient + " removed from recipient list before sending.");
        // erase returns the element after the removed one, so the loop must not advance again.
        recipient = Recipients.erase(recipient);
        removedAny = true;
    }
    if (removedAny && Recipients.empty()) {
        InfoMsgTimed("No Corvanta recipients found after removing external addresses.", 5);
        if (statusList) statusList->Add("NO MAILS SENT DUE TO CORVANTA INTERNAL USAGE");
        screenedEmpty_ = true;
    }
    return !screenedEmpty_;
}

// Returns true only when the server took the mail. Errors go to statusList if there is one,
// otherwise to an error message on screen, so a caller on a background thread should pass a list.
bool TCorMailer::SendMail(TStringList* statusList) {
    if (!ScreenRecipients(statusList)) return false;
    std::string error;
    try {
        if (Recipients.empty()) throw Exception("No recipients found");
        Deliver(statusList);
        if (statusList) statusList->Add("MAIL SENT SUCCESSFULLY");
        return true;
    } catch (const ESMTPProtocolError& e) {
        // Handled ahead of the general case so that the server's reply code gets into the text,
        // for example "(Code: 550)".
        error = std::string(e.ClassName()) + ": " + e.what() +
                " (Code: " + std::to_string(e.ReplyCode()) + ")";
    } catch (const std::exception& e) {
        error = ExceptionClassName(e) + ": " + e.what();
    }
    if (statusList) {
        statusList->Add("Error encountered while sending mail :\r" + error);
        statusList->Add("MAIL NOT SENT !!");
    } else {
        ShowErrorMsg("[TCorMailer.SendMail] Error encountered while sending mail :\r" + error);
    }
    return false;
}

// Runs one SMTP session for all recipients and returns only on success. The lists, the MIME tree
// and the error buffer are used by curl during the transfer, so they have to live until
// curl_easy_perform returns.
void TCorMailer::Deliver(TStringList* statusList) {
    if (StartCurl() != CURLE_OK) throw ESMTPConnectionError("libcurl cannot start");
    TCurlEasy curl;
    if (!curl.Handle()) throw ESMTPConnectionError("libcurl cannot create a handle");

    // The recipients list decides who receives the mail; the "To" header built below is only what
    // readers see, and it shows every address to everyone.
    TCurlSlist recipients, headers;
    for (const std::string& recipient : Recipients) Append(recipients, AngleAddress(recipient));
    Append(headers, "Date: " + FormatDateTime("ddd, d mmm yyyy hh:nn:ss", Now()));
    Append(headers, "From: " + AngleAddress(From));
    std::string to;
    for (const std::string& recipient : Recipients)
        to += (to.empty() ? "" : ", ") + TrimBlanks(recipient);
    Append(headers, "To: " + to);
    // Cleaned here as well as in the thread's Send, because SendMail can be called without a
    // thread.
    Append(headers, "Subject: " + WithoutLineBreaks(Subject));
    if (!ReplyTo.empty()) Append(headers, "Reply-To: " + AngleAddress(ReplyTo));

    std::unique_ptr<curl_mime, TCurlMimeFree> mime(curl_mime_init(curl.Handle()));
    curl_mimepart* text = curl_mime_addpart(mime.get());
    const std::string body = CrLfLines(Body);
    curl_mime_data(text, body.c_str(), body.size());
    curl_mime_type(text, "text/plain; charset=utf-8");
    // Quoted-printable keeps lines short and in plain ASCII, which lets UTF-8 text pass through
    // servers that take only 7-bit mail.
    curl_mime_encoder(text, "quoted-printable");
    for (const std::string& file : Attachments) {
        curl_mimepart* part = curl_mime_addpart(mime.get());
        // This records the file and its base name, while the contents are read during the
        // transfer. Attachments must therefore stay on disk until the mail has gone.
        if (curl_mime_filedata(part, file.c_str()) != CURLE_OK)
            throw EInOutError("Cannot attach " + file);
        curl_mime_encoder(part, "base64");
    }

    char error[CURL_ERROR_SIZE] = "";
    TStringList ignoredStatus;
    // CollectStatus writes to its target unconditionally, so a throwaway list stands in when the
    // caller gave none.
    TStringList* status = statusList ? statusList : &ignoredStatus;
    const std::string url = "smtp://" + Host + ":" + std::to_string(Port);
    CURLcode setUp = curl.SetRoute(url, "smtp", "", 0);
    curl.SetNext(setUp, CURLOPT_ERRORBUFFER, error);
    // The session starts unencrypted and is upgraded by STARTTLS. CURLUSESSL_ALL makes curl give
    // up if the server cannot do that; CURLUSESSL_NONE stays in clear text.
    curl.SetNext(setUp, CURLOPT_USE_SSL, UseTLS ? long(CURLUSESSL_ALL) : long(CURLUSESSL_NONE));
    // Servers have long refused TLS 1.0 and 1.1.
    curl.SetNext(setUp, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
    curl.SetNext(setUp, CURLOPT_SSL_VERIFYPEER, 1L);
    curl.SetNext(setUp, CURLOPT_SSL_VERIFYHOST, 2L);
    if (auto authorities = platform::GetEnv("SSL_CERT_FILE"))
        curl.SetNext(setUp, CURLOPT_CAINFO, authorities->c_str());
    // Without a user name no credentials are set, for servers that accept mail without a logon.
    if (!UserName.empty()) {
        curl.SetNext(setUp, CURLOPT_USERNAME, UserName.c_str());
        curl.SetNext(setUp, CURLOPT_PASSWORD, Password.c_str());
        // The credentials go with the AUTH command itself, one round trip less.
        curl.SetNext(setUp, CURLOPT_SASL_IR, 1L);
    }
    // The temporary string may go at the end of the statement because curl copies it.
    curl.SetNext(setUp, CURLOPT_MAIL_FROM, AngleAddress(From).c_str());
    curl.SetNext(setUp, CURLOPT_MAIL_RCPT, recipients.get());
    curl.SetNext(setUp, CURLOPT_HTTPHEADER, headers.get());
    curl.SetNext(setUp, CURLOPT_MIMEPOST, mime.get());
    curl.SetNext(setUp, CURLOPT_TIMEOUT, long(Timeout.count()));
    curl.SetNext(setUp, CURLOPT_NOPROGRESS, 0L);
    curl.SetNext(setUp, CURLOPT_XFERINFOFUNCTION, StopWhenSendersStop);
    // curl calls the debug function only in verbose mode.
    curl.SetNext(setUp, CURLOPT_VERBOSE, 1L);
    curl.SetNext(setUp, CURLOPT_DEBUGFUNCTION, CollectStatus);
    curl.SetNext(setUp, CURLOPT_DEBUGDATA, status);
    if (setUp != CURLE_OK)
        throw ESMTPConnectionError(std::string("libcurl refused an option: ") +
                                   curl_easy_strerror(setUp));

    const CURLcode result = curl_easy_perform(curl.Handle());
    if (result == CURLE_OK) return;
    long replyCode = 0;
    curl_easy_getinfo(curl.Handle(), CURLINFO_RESPONSE_CODE, &replyCode);
    const std::string message = *error ? error : curl_easy_strerror(result);
    // SMTP refuses with 4xx for the moment and 5xx for good. A rejected logon with 535 is thus a
    // protocol error, while a session that breaks after a 220 greeting, or before any reply (0),
    // is a connection error.
    if (replyCode >= 400) throw ESMTPProtocolError(message, replyCode);
    throw ESMTPConnectionError(message);
}

TEmailFilesThread::TEmailFilesThread() : DebugMode(IsDebugMode()) {}

// Catches what Send raises, so the zip is removed and Done gets its turn after a failure too.
void TEmailFilesThread::Execute() {
    std::string zip;
    try {
        Send(zip);
    } catch (const std::exception& e) {
        result_ = -1;
        CodeSiteLog().SendException("TEmailFilesThread.Execute", e);
    }
    // Send stores the name before it creates the zip, so one left by a failed attempt is deleted
    // as well. By now the transfer that reads it has ended.
    if (!zip.empty()) platform::DeleteFile(zip);
    // The captured shared pointer keeps the thread object alive until Done has run, even if the
    // caller has dropped its own.
    RunOnMainThread(
        [self = std::static_pointer_cast<TEmailFilesThread>(shared_from_this())] { self->Done(); });
}

void TEmailFilesThread::Send(std::string& zip) {
    if (Mailer.Host.empty()) {
        CodeSiteLog().Send("No host settings, skipping email");
        result_ = -1;
        return;
    }
    std::erase_if(Mailer.Recipients, [](const std::string& r) { return TrimBlanks(r).empty(); });
    Mailer.Subject = WithoutLineBreaks(Mailer.Subject);
    if (!Files.empty()) {
        zip = GetUniqueAppTempFileName("AutoZip", ".zip");
        TStringList specs;
        for (const std::string& file : Files) specs.Add(file);
        if (TCorZip::ZipFiles(zip, specs, true, 4, ""))
            Mailer.Attachments.push_back(zip);
        else
            Mailer.Body += "\rFailed to Zip attachments";
    }
    TStringList settings;
    settings.Add("Host: " + Mailer.Host);
    settings.Add("Port: " + std::to_string(Mailer.Port));
    settings.Add(std::string("UseTLS: ") + (Mailer.UseTLS ? "True" : "False"));
    settings.Add("Username: " + Mailer.UserName);
    settings.Add("Password: " + std::string(Mailer.Password.empty() ? "nil" : "********"));
    settings.Add("From: " + Mailer.From);
    std::string recipients;
    for (const std::string& r : Mailer.Recipients)
        recipients += (recipients.empty() ? "" : ";") + r;
    settings.Add("Recipients: " + recipients);
    settings.Add("Subject: " + Mailer.Subject);
    settings.Add("Body: " + Mailer.Body);
    CodeSiteLog().SendStringList("Email Settings", settings);

    result_ = Mailer.SendMail(&Status) ? 1 : -1;
    CodeSiteLog().SendStringList("Log after SendMail", Status);
}

// Execute passes this to the main thread, so OnDone may touch the user interface. It receives the
// thread object itself, with its result and status list filled.
void TEmailFilesThread::Done() {
    CodeSiteLog().Send(std::string("TEmailFilesThread ") + (Result() == 1 ? "Success" : "Fail"));
    if (DebugMode) {
        TStringList recipients;
        for (const std::string& r : Mailer.Recipients) recipients.Add(r);
        CodeSiteLog().SendStringList("Recipients", recipients);
        CodeSiteLog().SendValue("From", Mailer.From);
    }
    if (OnDone) OnDone(*this);
}

// Everything the thread reads has to be set before Start. An empty sender keeps the account's own,
// and an empty body is replaced by a line naming computer, user and time.
std::shared_ptr<TEmailFilesThread> ThreadedEmailFiles(const std::string& to,
                                                      const std::string& from,
                                                      const std::string& subject,
                                                      TEmailFilesThread::TDoneEvent onDone,
                                                      const std::vector<std::string>& files,
                                                      const std::string& body) {
    auto thread = std::make_shared<TEmailFilesThread>();
    TCorMailer& mailer = thread->Mailer;
    const auto addresses = SplitStr(to, ";");
    // Blank entries are skipped, so "a; ;b" gives two recipients.
    for (int i = 0; i < addresses->Count(); ++i)
        if (!TrimBlanks((*addresses)[i]).empty())
            mailer.Recipients.push_back(TrimBlanks((*addresses)[i]));
    if (!from.empty()) mailer.From = from;
    mailer.Subject = subject;
    mailer.Body = !body.empty()
                      ? body
                      : "Sent from " + GetComputerNameStr() + " by " + GetLoginUserName() + " " +
                            FormatDateTime("dd'/'mm'/'yyyy hh':'nn", Now());
    thread->Files = files;
    thread->OnDone = std::move(onDone);
    // Screening may open a dialog, so it happens here on the calling thread. Its return value can
    // be ignored because the mailer remembers it and SendMail then stops by itself.
    mailer.ScreenRecipients(&thread->Status);
    thread->Start();
    return thread;
}
