/*
 * Logs a message and passes it to the presenter that is plugged in. The Show functions end in
 * MsgDlg, which tests the log and dialog bits of CorvDlgActions separately, so a message can be
 * logged without being shown. A question overrides a cleared dialog bit but still needs a
 * presenter.
 */
#include "CorvDlg.h"

#include <bit>

#include "RzCsIntf.h"
#include "SysUtils.h"

unsigned CorvDlgActions = pmaDialog | pmaLog;

namespace {
TMessagePresenter* presenter = nullptr;

// A question is a message with more than one button other than Help and Print: it still needs
// an answer when dialogs are switched off.
bool IsQuestion(TMsgDlgButtons buttons) {
    // Clearing Help and Print first makes mbOK with mbHelp count as 1, no question, while mbYes
    // with mbNo counts as 2.
    return std::popcount(buttons & ~unsigned(mbHelp | mbPrint)) > 1;
}
}  // namespace

void SetMessagePresenter(TMessagePresenter* newPresenter) {
    presenter = newPresenter;
}

std::string MsgDlgTypeCaption(TMsgDlgType type) {
    switch (type) {
        case TMsgDlgType::mtWarning:
            return "Warning";
        case TMsgDlgType::mtError:
            return "Error";
        case TMsgDlgType::mtInformation:
            return "Information";
        case TMsgDlgType::mtConfirmation:
            return "Confirm";
        case TMsgDlgType::mtCustom:
            return "Custom";
        case TMsgDlgType::mtUnexpectedError:
            return "Unexpected Error";
    }
    return "Custom";
}

int MsgDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons) {
    if (CorvDlgActions & pmaLog) CodeSiteLog().SendValue(MsgDlgTypeCaption(type) + " Dialog", text);
    if (presenter && ((CorvDlgActions & pmaDialog) || IsQuestion(buttons)))
        return presenter->ShowMessage(text, type, buttons);
    // Nothing was shown, so callers must not read this 0 as a button the user chose.
    return mrNone;
}

void ShowTypedMsg(const std::string& text, TMsgDlgType type) {
    MsgDlg(text, type, mbOK);
}
void ShowInfoMsg(const std::string& text) {
    ShowTypedMsg(text, TMsgDlgType::mtInformation);
}
void ShowErrorMsg(const std::string& text) {
    ShowTypedMsg(text, TMsgDlgType::mtError);
}

void ShowExceptionMsg(const std::exception& e, TMsgDlgButtons buttons, const std::string& text) {
    MsgDlg(ExceptionClassName(e) + ": " + e.what() + "\r" + text, TMsgDlgType::mtUnexpectedError,
           buttons);
}
