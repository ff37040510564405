#include "CorvDlg.h"

#include <atomic>

#include "Classes.h"
#include "RzCsIntf.h"
#include "SysUtils.h"
#include "uStrLib.h"

unsigned CorvDlgActions = pmaDialog | pmaLog;

namespace {
// Release on store and acquire on load let a thread that sees the pointer also see the finished
// sink object behind it. The atomic covers the pointer alone: the owner must keep the object alive
// until calls already running in it have returned.
std::atomic<TMessageSink*> sink{nullptr};
}  // namespace

void InstallMessageSink(TMessageSink* newSink) {
    sink.store(newSink, std::memory_order_release);
}

int ScreenPixelsPerInch() {
    TMessageSink* installed = sink.load(std::memory_order_acquire);
    return installed ? installed->ScreenPixelsPerInch() : 0;
}

int DoStringListDlgPos(const TStringList& lines, TMsgDlgType type, TMsgDlgButtons buttons,
                       int timeoutResult, int timeoutSeconds, const std::string& helpKeyword,
                       bool& checked, const std::string& checkBoxCaption, int left, int top,
                       int helpContext) {
    // One load serves both the test and the call, so a sink removed in between cannot turn the
    // pointer null here.
    if (TMessageSink* installed = sink.load(std::memory_order_acquire))
        return installed->DoStringListDlgPos(lines, type, buttons, timeoutResult, timeoutSeconds,
                                             helpKeyword, checked, checkBoxCaption, left, top,
                                             helpContext);
    // On this path checked keeps its first state, and ConfirmMsg reads the mrNone result as "not
    // Yes".
    CodeSiteLog().SendValue("Message without a message core", TrimTrailingNewlines(lines.Text()));
    return mrNone;
}

int MsgDlgEx(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons, int timeoutResult,
             int timeoutSeconds, const std::string& helpKeyword, int helpContext) {
    TStringList lines;
    lines.SetText(text);
    // The core takes checked by reference, so a call without a check box still needs a variable to
    // bind.
    bool unused = false;
    return DoStringListDlgPos(lines, type, buttons, timeoutResult, timeoutSeconds, helpKeyword,
                              unused, "", -1, -1, helpContext);
}

int MsgDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons) {
    return MsgDlgEx(text, type, buttons, mrNone, 0, "", 0);
}

int MsgDlgHelp(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons, int helpContext) {
    return MsgDlgEx(text, type, buttons, mrNone, 0, "", helpContext);
}

int MsgDlgCheck(const std::string& text, const std::string& checkBoxCaption, bool& checked,
                TMsgDlgType type, TMsgDlgButtons buttons) {
    TStringList lines;
    lines.SetText(text);
    return DoStringListDlgPos(lines, type, buttons, mrNone, 0, "", checked, checkBoxCaption, -1, -1,
                              0);
}

int StringListDlg(const TStringList& lines, TMsgDlgType type, TMsgDlgButtons buttons,
                  const std::string& helpKeyword, int helpContext) {
    bool unused = false;
    return DoStringListDlgPos(lines, type, buttons, mrNone, 0, helpKeyword, unused, "", -1, -1,
                              helpContext);
}

std::string WithDetails(const std::string& text, const std::string& details) {
    return details.empty() ? text : text + "\r<ext>\r" + details + "</ext>";
}

std::string MessageWithDetails(const std::exception& e) {
    const auto* ours = dynamic_cast<const Exception*>(&e);
    return ours ? WithDetails(ours->Message(), ours->Details()) : e.what();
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

void ShowErrorMsgButtons(const std::string& text, TMsgDlgButtons buttons) {
    // An empty mask is 0 and would leave the box without a button, hence the fall back to mbOK.
    MsgDlg(text, TMsgDlgType::mtError, buttons ? buttons : mbOK);
}

void InfoMsgTimed(const std::string& text, int seconds) {
    MsgDlgEx(text, TMsgDlgType::mtInformation, mbOK, mrNone, seconds, "", 0);
}

bool ConfirmMsg(const std::string& text, int timeoutResult) {
    // The time-out runs when there is an answer to give: mrYes passes 10 seconds and can end in
    // true, while mrNone passes 0.
    const int seconds = timeoutResult != mrNone ? 10 : 0;
    return MsgDlgEx(text, TMsgDlgType::mtConfirmation, mbYes | mbNo, timeoutResult, seconds, "",
                    0) == mrYes;
}

void ShowExceptionMsg(const std::exception& e, TMsgDlgButtons buttons, const std::string& text) {
    // The "\r" starts a new line, so class and message stand above the caller's text.
    MsgDlg(ExceptionClassName(e) + ": " + e.what() + "\r" + text, TMsgDlgType::mtUnexpectedError,
           buttons ? buttons : mbOK);
}
