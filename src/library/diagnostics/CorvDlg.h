// The one way messages reach the user. Whether a message is shown, logged or both is decided
// here (`CorvDlgActions`); the window that shows it is plugged in as a presenter, so the core
// never depends on a user interface. Without a presenter (quiet and terminal runs) a message that
// would be shown goes to standard error when that is a terminal, and a question answers 0.
// None of these functions raises for a problem of its own.
#pragma once

#include <exception>
#include <string>

class TStringList;

enum class TMsgDlgType {
    mtWarning = 0,
    mtError = 1,
    mtInformation = 2,
    mtConfirmation = 3,
    mtCustom = 4,
    mtUnexpectedError = 5
};

// Buttons in display order; a button set is a bit mask of them.
enum TMsgDlgBtn : unsigned {
    mbYes = 1u << 0,
    mbNo = 1u << 1,
    mbOK = 1u << 2,
    mbCancel = 1u << 3,
    mbAbort = 1u << 4,
    mbRetry = 1u << 5,
    mbIgnore = 1u << 6,
    mbAll = 1u << 7,
    mbHelp = 1u << 8,
    mbAccept = 1u << 9,
    mbPrint = 1u << 10
};
using TMsgDlgButtons = unsigned;

// Modal results as the platform numbers them.
enum TModalResult : int {
    mrNone = 0,
    mrOk = 1,
    mrCancel = 2,
    mrAbort = 3,
    mrRetry = 4,
    mrIgnore = 5,
    mrYes = 6,
    mrNo = 7,
    mrAll = 8,
    mrAccept = 9
};

// pmaDialog shows messages, pmaLog logs them; both at start, pmaLog alone in quiet runs.
enum TCorvDlgAction : unsigned { pmaDialog = 1u << 0, pmaLog = 1u << 1 };
extern unsigned CorvDlgActions;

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

// The core. Appends the diagnostics block (as hidden details unless the message is about an
// exception), logs the message as "<type caption> Dialog" when pmaLog is set, and shows it when
// pmaDialog is set or the buttons ask a question (more than one button besides Help and Print).
// checked gives the check box's first state and receives its last one. left/top < 0 centre the
// dialog. Answers the modal result; 0 when the message was not shown or nobody answered.
int DoStringListDlgPos(const TStringList& lines, TMsgDlgType type, TMsgDlgButtons buttons,
                       int timeoutResult, int timeoutSeconds, const std::string& helpKeyword,
                       bool& checked, const std::string& checkBoxCaption, int left, int top,
                       int helpContext);
// The core for text: the lines of text (split at "\r"), no check box, centred. A timeoutResult
// of 0 makes the time-out answer with the first button that has a result.
int MsgDlgEx(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons, int timeoutResult,
             int timeoutSeconds, const std::string& helpKeyword, int helpContext);
int MsgDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons);
int MsgDlgHelp(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons, int helpContext);
// With a check box of checkBoxCaption; checked gives its first state and receives its last one.
int MsgDlgCheck(const std::string& text, const std::string& checkBoxCaption, bool& checked,
                TMsgDlgType type, TMsgDlgButtons buttons);
// The core for a string list, no check box, no time-out, centred.
int StringListDlg(const TStringList& lines, TMsgDlgType type, TMsgDlgButtons buttons,
                  const std::string& helpKeyword, int helpContext);
// OK only.
void ShowTypedMsg(const std::string& text, TMsgDlgType type);
void ShowInfoMsg(const std::string& text);
void ShowErrorMsg(const std::string& text);
// An error with the given buttons (OK when none).
void ShowErrorMsgButtons(const std::string& text, TMsgDlgButtons buttons);
// Information with OK that closes itself after seconds.
void InfoMsgTimed(const std::string& text, int seconds);
// Yes and No; true for Yes. A non-zero timeoutResult answers for the user after 10 seconds.
bool ConfirmMsg(const std::string& text, int timeoutResult = mrNone);
// The exception box: "Unexpected Error" with the exception's class and message and the text,
// the diagnostics shown at once; the given buttons (OK when none).
void ShowExceptionMsg(const std::exception& e, TMsgDlgButtons buttons, const std::string& text);
