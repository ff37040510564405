// The message dialog the core's messages show in (CorvDlgCore.h decides what a message says and
// whether it shows; this form shows it).
#pragma once

#include <QTimer>
#include <memory>

#include "CorForm.h"
#include "CorvDlgCore.h"

class QAbstractScrollArea;
class QCheckBox;
class QMenu;
class QPlainTextEdit;
class QTextBrowser;
class TCorButton;
class TCorTimer;

// One message: its icon, the text (HTML in a text browser, else a plain memo), the buttons, the
// status line, the details behind "More >>", an optional check box and an optional time-out.
class TCorvMessageDlgForm : public TCorFormNoDB {
    Q_OBJECT
  public:
    explicit TCorvMessageDlgForm(const TMessageRequest& request, QWidget* owner = nullptr);
    ~TCorvMessageDlgForm() override;

    // How the form closed: valid once it has.
    TMessageReply Reply() const;
    // The details are still behind "More >>".
    bool DetailsHidden() const { return detailsHidden_; }
    // What "More >>" does: the full text in place of the shown one, the form sized to it.
    void ShowDetails();
    // "Copy": the whole text with its details, unless part of it is selected.
    void CopyText();
    // "Print": the text as shown saved as HTML ("Dialog<nnn>.htm" in the temporary folder, logged
    // as "Print"), then printed through the print dialog. Raises when the file cannot be written.
    void PrintText();

  protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The window's close box and Escape answer Cancel, as a modal window's close does.
    void reject() override;

  private:
    class TButtonPanel;

    void BuildIconPanel(QWidget* body);
    void BuildMessageView(QWidget* body);
    QWidget* BuildStatusPanel();
    TButtonPanel* BuildButtonPanel();
    void BuildMenu();
    QAbstractScrollArea* MessageView() const;
    void TimeOut();
    void SetMessageText(const std::string& text);
    void FitToText(const std::string& text);
    void UpdateScrollBars();
    void Position();
    int Scaled(int pixels) const;

    TMessageRequest request_;
    double scale_ = 1.0;
    bool detailsHidden_ = false;
    bool timedOut_ = false;
    bool shownBefore_ = false;
    // The height of everything but the text.
    int extraHeight_ = 0;
    // The form's size as measured from its text, and whether the screen cut it.
    QSize fittedSize_;
    bool limited_ = false;
    int lineCount_ = 0;
    // The HTML the browser shows; empty for the memo.
    std::string html_;
    QWidget* centredOn_ = nullptr;
    QWidget* iconPanel_ = nullptr;
    QTextBrowser* browser_ = nullptr;
    QPlainTextEdit* memo_ = nullptr;
    TCorButton* moreButton_ = nullptr;
    QCheckBox* checkBox_ = nullptr;
    QMenu* menu_ = nullptr;
    // The family's timer, so that an error box pauses the time-out; the clock ticks it.
    std::unique_ptr<TCorTimer> timeOutTimer_;
    QTimer clock_;
};

// Shows the core's messages in the message dialog form.
class TQtMessagePresenter : public TMessagePresenter {
  public:
    // Never raises: a dialog that cannot show answers mrNone.
    TMessageReply ShowMessage(const TMessageRequest& request) override;
    int ScreenPixelsPerInch() const override;
    bool SaveScreenShot(const std::string& jpegFile) override;
};
