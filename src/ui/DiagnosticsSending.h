// The user interface's side of sending diagnostics: Alt+F10 starts the user's report from any
// window, the progress window shows while it is sent, and the senders' completion callbacks run on
// the main thread.
#pragma once

#include <QObject>
#include <memory>
#include <string>
#include <vector>

class TReportProgressWindow;

class TDiagnosticsSending : public QObject {
    Q_OBJECT
  public:
    // Installs itself on the running application; one at a time.
    TDiagnosticsSending();
    // Gives the senders still running a few seconds, stops the rest, then removes what it
    // installed.
    ~TDiagnosticsSending() override;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    std::unique_ptr<TReportProgressWindow> progressWindow_;
};

// "Send to Email": asks whether to mail a screen shot and the diagnostics (the log) to the
// maker's diagnostics address, and on Yes mails them with subject and body; the files are deleted
// once the mail is done.
void EmailDiagnostics(const std::string& subject, const std::string& body);
