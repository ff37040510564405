// Mail of diagnostics over SMTP (libcurl): `TCorMailer` sends one prepared message with explicit
// TLS (STARTTLS, TLS 1.2 at least, the server's certificate and name verified) and
// authentication; `TEmailFilesThread` zips files and mails them on a worker thread with the
// product's mail account.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Classes.h"
#include "SenderThreads.h"

// The account diagnostics are mailed with.
struct TMailAccount {
    std::string host;
    int port = 587;
    bool useTLS = true;
    std::string userName;
    std::string password;
    std::string from;
    // Empty: replies go to the sender.
    std::string replyTo;
    // A staff user mails only to addresses in this domain.
    std::string makerDomain;
    std::chrono::seconds timeout{60};
};
// The product settings' account (section "Mail", Limits.DiagnosticsTimeoutSeconds), unless
// SetMailAccount chose another.
TMailAccount MailAccount();
// Mails with another account from now on (a test's own server); an empty host goes back to the
// product settings.
void SetMailAccount(const TMailAccount& account);

// One message and the server it goes through.
class TCorMailer {
  public:
    // The mail account's server, credentials and sender; no recipients yet.
    TCorMailer();

    std::string Host;
    int Port = 587;
    // Explicit TLS: the session turns to TLS (STARTTLS) before anything else is said.
    bool UseTLS = true;
    std::string UserName;
    std::string Password;
    std::string From;
    std::string ReplyTo;
    std::vector<std::string> Recipients;
    std::string Subject;
    // Plain text; lines end with CR LF.
    std::string Body;
    // Files attached as they are.
    std::vector<std::string> Attachments;
    std::string MakerDomain;
    std::chrono::seconds Timeout{60};

    // The maker's staff rule: a staff user (global settings) mails only inside the maker's mail
    // domain unless the debug option "SendExternalEmails" or debug mode lets the user decide.
    // Asks its questions on the calling thread, so a caller off the user interface's thread
    // calls it before. False when the rule left no recipient. Runs once per message.
    bool ScreenRecipients(TStringList* statusList);
    // Sends the message (screening the recipients first when that has not happened); progress and
    // errors go to statusList, or, without one, errors to an error box. True when the server took
    // it.
    bool SendMail(TStringList* statusList);

  private:
    // Connects, says everything and disconnects; raises the server's refusal.
    void Deliver(TStringList* statusList);

    bool screened_ = false;
    bool screenedEmpty_ = false;
};

// Files mailed on a worker thread; the mail account's settings to start with.
class TEmailFilesThread : public TSenderThread {
  public:
    using TDoneEvent = std::function<void(TEmailFilesThread&)>;

    TEmailFilesThread();

    TCorMailer Mailer;
    std::vector<std::string> Files;
    bool ZipAttachments = true;
    bool DebugMode = false;
    TDoneEvent OnDone;
    // The mailer's progress and errors; logged as "Log after SendMail".
    TStringList Status;
    // 1 sent, -1 not sent, 0 while running.
    int Result() const { return result_.load(); }

  protected:
    void Execute() override;

  private:
    // zip receives the temporary zip of the files as soon as it exists.
    void Send(std::string& zip);
    // On the main thread once the work is done.
    void Done();

    std::atomic<int> result_{0};
};

// Mails files zipped to the addresses in to (split at ";", blanks skipped) from the product's
// account (from, when given, as the sender); an empty body becomes "Sent from " + computer +
// " by " + user + " " + the time as DD/MM/YYYY HH:NN. The recipients are screened by the staff
// rule on the calling thread; the mail goes on a worker thread, whose OnDone runs on the main
// thread.
std::shared_ptr<TEmailFilesThread> ThreadedEmailFiles(const std::string& to,
                                                      const std::string& from,
                                                      const std::string& subject,
                                                      TEmailFilesThread::TDoneEvent onDone,
                                                      const std::vector<std::string>& files,
                                                      const std::string& body = "");
