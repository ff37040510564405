// The message core: what a message becomes (the diagnostics block, hidden details, HTML, the
// status line), whether it is shown or logged (`CorvDlgActions`), and the presenter through which
// the user interface shows it. Without a presenter (quiet and terminal runs) a message that would
// be shown goes to standard error when that is a terminal, and a question answers 0.
#pragma once

#include <string>

#include "CorvDlg.h"

// What a form shows as its title. The user interface's forms implement it (beside
// TControlIdentity) so that the diagnostics block can name the active screen.
class TFormCaption {
  public:
    virtual ~TFormCaption() = default;
    virtual std::string Caption() const = 0;
};

// One message as the dialog shows it. Texts use CR LF line breaks.
struct TMessageRequest {
    TMsgDlgType type = TMsgDlgType::mtInformation;
    // The window title: the type caption, the application title for custom messages.
    std::string caption;
    TMsgDlgButtons buttons = mbOK;
    // What the dialog shows first: the text without its hidden details.
    std::string shownText;
    // The text with the details, shown after "More >>" (offered only when hasDetails).
    std::string fullText;
    bool hasDetails = false;
    // The text carries HTML: show `html` in an HTML view instead of shownText in a memo. After
    // "More >>" show MessageHtml(fullText, false).
    bool isHtml = false;
    std::string html;
    std::string helpKeyword;
    int helpContext = 0;
    // A check box under the buttons when checkBoxCaption is not empty, first set to checked.
    std::string checkBoxCaption;
    bool checked = false;
    // With timeoutSeconds >= 1 the dialog closes itself after that time with timeoutResult.
    int timeoutSeconds = 0;
    int timeoutResult = mrNone;
    // Top-left corner on the screen; a negative value centres the dialog.
    int left = -1;
    int top = -1;
    // The status line: the date and time on the left, program name and version on the right.
    std::string statusDate;
    std::string statusProgram;
};

// How the dialog closed.
struct TMessageReply {
    int modalResult = mrNone;
    // The check box's state when it closed.
    bool checked = false;
    // The time-out closed it (modalResult is then the request's timeoutResult).
    bool timedOut = false;
};

// What the user interface implements: the message dialog itself and the facts about its screen
// that the core asks for. The presenter keeps the screen cursor, scales the dialog to the screen
// and runs its menu (copy, print, send); the core has decided everything else.
class TMessagePresenter {
  public:
    virtual ~TMessagePresenter() = default;
    // Shows the dialog modally. May raise: the core then falls back as without a presenter.
    virtual TMessageReply ShowMessage(const TMessageRequest& request) = 0;
    // Pixels per inch of the screen; 0 when there is no display.
    virtual int ScreenPixelsPerInch() const { return 0; }
    // Captures the whole screen into jpegFile (JPEG, quality 60); false when it cannot.
    virtual bool SaveScreenShot(const std::string& jpegFile) { return false; }
};
// The presenter stays owned by the caller; nullptr removes it.
void SetMessagePresenter(TMessagePresenter* presenter);
// The current presenter, nullptr in quiet and terminal runs.
TMessagePresenter* MessagePresenter();

// The whole screen saved as a new JPEG file "ScreenShot<nnn>.jpg" in the temporary folder
// (GetAppTempDir), taken by the user interface; empty in quiet runs or when it fails.
std::string TakeScreenShot();

// The caption of a message type: "Warning", "Error", "Information", "Confirm", the application
// title for custom messages, "Unexpected Error".
std::string MsgDlgTypeCaption(TMsgDlgType type);
// The focused form and control (CurrentFocus) for a log line: "Form:" + name + ":" + class + ";"
// (or "nil;") followed by "Control:" + name + ":" + class + ";" (or "nil;").
std::string ActiveFormAndControlText();
// The HTML version of a message text: line breaks as "<br />", double blanks kept, and a style
// block in front; with detailsHidden the division of class "hide" is not displayed. Logs the
// result as "HTML".
std::string MessageHtml(const std::string& text, bool detailsHidden);

// The message sink the program installs (InstallMessageSink) at start.
TMessageSink& CorvDlgCore();
