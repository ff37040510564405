// The one way messages reach the user. Whether a message is shown, logged or both is decided
// here (`CorvDlgActions`); the window that shows it is plugged in as a presenter, so the core
// never depends on a user interface and quiet runs only log.
#pragma once

#include <exception>
#include <string>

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

// What the user interface implements to show a message and return the button pressed.
class TMessagePresenter {
  public:
    virtual ~TMessagePresenter() = default;
    virtual int ShowMessage(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons) = 0;
};
// The presenter stays owned by the caller; nullptr removes it.
void SetMessagePresenter(TMessagePresenter* presenter);

// The caption of a message type: "Warning", "Error", "Information", "Confirm", the application
// title for custom messages, "Unexpected Error".
std::string MsgDlgTypeCaption(TMsgDlgType type);

int MsgDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons);
void ShowTypedMsg(const std::string& text, TMsgDlgType type);
void ShowInfoMsg(const std::string& text);
void ShowErrorMsg(const std::string& text);
// The exception box: "Unexpected Error" with the exception's class and message and the text.
void ShowExceptionMsg(const std::exception& e, TMsgDlgButtons buttons, const std::string& text);
