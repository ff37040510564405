// The one way messages reach the user, as every layer calls it. The calls go to the message sink
// the program installs (the message core in CorvDlgCore.h, which decides by `CorvDlgActions`
// whether a message is shown, logged or both, and shows it through the user interface's
// presenter). None of these functions raises for a problem of its own.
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

// What shows the messages: the message core (CorvDlgCore.h), which the program installs at start.
class TMessageSink {
  public:
    virtual ~TMessageSink() = default;
    // See DoStringListDlgPos below.
    virtual int DoStringListDlgPos(const TStringList& lines, TMsgDlgType type,
                                   TMsgDlgButtons buttons, int timeoutResult, int timeoutSeconds,
                                   const std::string& helpKeyword, bool& checked,
                                   const std::string& checkBoxCaption, int left, int top,
                                   int helpContext) = 0;
    // Pixels per inch of the screen the messages show on; 0 when there is no display.
    virtual int ScreenPixelsPerInch() const { return 0; }
};
// The sink stays owned by the caller; nullptr removes it. Without a sink a message is only
// logged and a question answers 0.
void InstallMessageSink(TMessageSink* sink);
// The installed sink's ScreenPixelsPerInch; 0 without a sink.
int ScreenPixelsPerInch();

// The core, as the sink does it. Appends the diagnostics block (as hidden details unless the
// message is about an exception), logs the message as "<type caption> Dialog" when pmaLog is set,
// and shows it when pmaDialog is set or the buttons ask a question (more than one button besides
// Help and Print). checked gives the check box's first state and receives its last one. left/top <
// 0 centre the dialog. Answers the modal result; 0 when the message was not shown or nobody
// answered.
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
// text followed by details that the message dialog keeps behind "More >>" (and a log shows).
std::string WithDetails(const std::string& text, const std::string& details);
// The exception's message, with its details (Exception::Details) behind "More >>".
std::string MessageWithDetails(const std::exception& e);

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
