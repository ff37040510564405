#include "CorvDlgCore.h"

#include <bit>
#include <iostream>

#include "AppExceptions.h"
#include "Classes.h"
#include "Console.h"
#include "DateUtils.h"
#include "ProgramVersion.h"
#include "RzCsIntf.h"
#include "SysUtils.h"
#include "UOSInfo.h"
#include "uCorGlobals.h"
#include "uDebug.h"
#include "uFileLib.h"
#include "uStrLib.h"

namespace {
TMessagePresenter* presenter = nullptr;

// The dialog's own colours and font size, which its HTML view follows.
const char* const kTextColour = "#000000";
const char* const kBackgroundColour = "#F0F0F0";
const char* const kFontSize = "8pt";

// Pairs a button with the modal result it closes the dialog with; mrNone marks a button that
// leaves the dialog open.
struct ButtonResult {
    TMsgDlgBtn button;
    int result;
};
// Display order; Help and Print close nothing.
constexpr ButtonResult kButtonResults[] = {
    {mbYes, mrYes},     {mbNo, mrNo},         {mbOK, mrOk},         {mbCancel, mrCancel},
    {mbAbort, mrAbort}, {mbRetry, mrRetry},   {mbIgnore, mrIgnore}, {mbAll, mrAll},
    {mbHelp, mrNone},   {mbAccept, mrAccept}, {mbPrint, mrNone},
};

// A question is a message with more than one button other than Help and Print: it still needs
// an answer when dialogs are switched off.
bool IsQuestion(TMsgDlgButtons buttons) {
    // An empty button set counts 0 and a lone mbOK counts 1, so neither is a question; mbYes with
    // mbNo and mbPrint counts 2 and is one.
    return std::popcount(buttons & ~unsigned(mbHelp | mbPrint)) > 1;
}

// What a time-out answers when the caller named nothing: the first button that has a result.
int FirstButtonResult(TMsgDlgButtons buttons) {
    // The table's order decides, not the caller's: mbCancel with mbNo answers mrNo (7), because
    // mbNo comes earlier. Help and Print are passed over even when set, so mbHelp with mbAccept
    // answers mrAccept (9).
    for (const ButtonResult& entry : kButtonResults)
        if ((buttons & entry.button) && entry.result != mrNone) return entry.result;
    return mrNone;
}

std::string DialogLogName(TMsgDlgType type) {
    // Custom messages take their caption from the application title, so a fixed name is used here
    // to keep the log entry the same whatever that title is.
    return type == TMsgDlgType::mtCustom ? "Custom Dialog" : MsgDlgTypeCaption(type) + " Dialog";
}

// Every CR LF, lone CR and lone LF becomes CR LF.
std::string AdjustLineBreaks(const std::string& text) {
    std::string result;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            // Skips the LF of a CR LF pair so that it counts as one break. Text that already has
            // CR LF breaks therefore comes out unchanged, and running this twice does no harm.
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            result += "\r\n";
        } else {
            result += text[i];
        }
    }
    return result;
}

// The text in single quotes, inner quotes doubled.
std::string QuotedStr(const std::string& text) {
    return "'" + ReplaceText(text, "'", "''", true) + "'";
}

// Every "<ext>"..."</ext>" part removed, in any case; an unclosed one runs to the end.
std::string RemoveDetails(const std::string& text) {
    // Offsets found in this copy are used to cut the original text, so UpperCase must keep the
    // length of the text.
    const std::string upper = UpperCase(text);
    std::string result;
    size_t pos = 0;
    for (size_t open; (open = upper.find("<EXT>", pos)) != std::string::npos;) {
        result += text.substr(pos, open - pos);
        size_t close = upper.find("</EXT>", open);
        // 6 is the length of "</EXT>". For "A<ext>B</ext>C" the tags open at 1 and close at 7, so
        // copying goes on at 13 and the result is "AC".
        pos = close == std::string::npos ? text.size() : close + 6;
    }
    return result + text.substr(std::min(pos, text.size()));
}

// The focus as the user interface reports it; nothing when it cannot tell.
TFocus SafeFocus() {
    try {
        return CurrentFocus();
    } catch (const std::exception&) {
        return {};
    }
}

std::string FormAndControlText(const TFocus& focus) {
    auto describe = [](const char* kind, const TObject* object) {
        // A missing object gives "nil;" without its kind, so position tells form from control: the
        // form's part always comes first.
        return object ? kind + ControlNameOf(object) + ":" + object->ClassName() + ";"
                      : std::string("nil;");
    };
    return describe("Form:", focus.form) + describe("Control:", focus.control);
}

// The program, machine, user and active window, starting with a line break.
std::string DiagnosticsBlock(const TFocus& focus) {
    const std::string exe = GetExePath() + GetExeFileName();
    std::string block = "Program: " + exe + "\r" + "Version: " + ProgramVersionText(exe) + " " +
                        FormatDateTime("DD/MM/YYYY HH:NN", GetFileDateTime(exe)) + "\r";
    if (GlobalsClass()) block += "Provider: " + GetGlobals().ProviderName + "\r";
    block += "Host: " + GetComputerNameStr() + "\r" + "User: " + GetLoginUserName() + "\r";
    if (focus.form) {
        auto captioned = dynamic_cast<const TFormCaption*>(focus.form);
        block += "Screen: \"" + (captioned ? captioned->Caption() : std::string()) + "\" [" +
                 ControlNameOf(focus.form) + "." + focus.form->ClassName() + "]" + "\r";
    }
    if (focus.control)
        block +=
            "Control: " + ControlNameOf(focus.control) + "." + focus.control->ClassName() + "\r";
    return "\r" + block;
}

// The block for a message, or only a note of why there is none: the message must still show.
std::string SafeDiagnosticsBlock(const TFocus& focus) {
    try {
        return DiagnosticsBlock(focus);
    } catch (const std::exception& e) {
        CodeSiteLog().SendException("[CorvDlg.DoStringListDlgPos] no diagnostics block", e);
        return {};
    }
}

TMessageRequest BuildRequest(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons) {
    TMessageRequest request;
    request.type = type;
    request.caption = MsgDlgTypeCaption(type);
    request.buttons = buttons;
    request.hasDetails = ContainsText("<EXT>", text);
    request.shownText = TrimTrailingNewlines(RemoveDetails(text));
    request.isHtml = request.shownText.find('<') != std::string::npos &&
                     request.shownText.find("</") != std::string::npos;
    request.fullText = text;
    if (request.hasDetails)
        request.fullText =
            request.isHtml
                ? ReplaceText(ReplaceText(text, "</ext>", "</div>"), "<ext>", "<div class='hide'>")
                : ReplaceText(ReplaceText(text, "</ext>", ""), "<ext>", "");
    request.fullText = TrimTrailingNewlines(request.fullText);
    if (request.isHtml) request.html = MessageHtml(request.fullText, request.hasDetails);
    const std::string exe = GetExePath() + GetExeFileName();
    request.statusDate = DateTimeToStr(Now());
    request.statusProgram =
        ChangeFileExt(GetExeFileName(), "") + " " + ProgramVersionText(exe) + " ";
    return request;
}

// Without a window: a person at the terminal still reads the message.
void WriteToStandardError(const TMessageRequest& request) {
    // With standard error redirected to a file or pipe nothing is written, and the log is the only
    // record.
    if (!platform::StandardErrorIsTerminal()) return;
    std::cerr << request.caption << ": " << ReplaceText(request.shownText, "\r\n", "\n", true)
              << std::endl;
}

// Returns the presenter's result, or mrNone when there is no presenter or it raised. An exception
// is logged and then handled like a missing presenter, so the message still has a chance to reach
// a terminal.
int Present(const TMessageRequest& request, bool& checked) {
    if (presenter) {
        try {
            const TMessageReply reply = presenter->ShowMessage(request);
            if (reply.timedOut)
                CodeSiteLog().SendInteger("TCorvMessageDlgForm.TimeOutTimer ModalResult",
                                          reply.modalResult);
            // Without a check box the reply's state means nothing, so the caller's variable keeps
            // its value.
            if (!request.checkBoxCaption.empty()) checked = reply.checked;
            LogDebugValue(DialogLogName(request.type), ModalResultName(reply.modalResult));
            return reply.modalResult;
        } catch (const std::exception& e) {
            CodeSiteLog().SendException("[CorvDlg.DoStringListDlgPos] the dialog failed", e);
        }
    }
    WriteToStandardError(request);
    // The caller gets 0 although it asked for a choice, so the log records which question went
    // unanswered.
    if (IsQuestion(request.buttons))
        LogDebug("[CorvDlg.DoStringListDlgPos] no dialog to ask the user: the answer is 0\r" +
                 QuotedStr(request.shownText));
    return mrNone;
}
}  // namespace

void SetMessagePresenter(TMessagePresenter* newPresenter) {
    presenter = newPresenter;
}

TMessagePresenter* MessagePresenter() {
    return presenter;
}

std::string TakeScreenShot() {
    TMessagePresenter* presenter = MessagePresenter();
    if (!presenter) return {};
    std::string file;
    try {
        file = GetUniqueAppTempFileName("ScreenShot", "jpg");
        if (presenter->SaveScreenShot(file)) return file;
    } catch (const std::exception& e) {
        CodeSiteLog().SendException("TakeScreenShot", e);
    }
    if (!file.empty()) DeleteFileWithRetry(file, 0);
    return {};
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
            return ApplicationTitle();
        case TMsgDlgType::mtUnexpectedError:
            return "Unexpected Error";
    }
    // Reached only by a value outside the enumeration, such as a cast integer; it is treated like
    // a custom message.
    return ApplicationTitle();
}

std::string ActiveFormAndControlText() {
    return FormAndControlText(SafeFocus());
}

std::string MessageHtml(const std::string& text, bool detailsHidden) {
    std::string body = AdjustLineBreaks(text);
    // Counted before the breaks turn into "<br />", after which there would be none to find. A
    // text of one or two lines has at most one break and gets the larger top margin of 10px.
    const bool fewLines = CountSub("\r\n", body, true) < 2;
    body = ReplaceText(body, "\r\n", "<br />", true);
    // The literal characters "#13" in a text also count as a line break.
    body = ReplaceText(body, "#13", "<br />", true);
    // Blanks are replaced in pairs because HTML collapses runs of them; single blanks stay
    // ordinary so that lines can still wrap. The replacements run before the style block is put in
    // front, which keeps its own line breaks intact.
    body = ReplaceText(body, "  ", "&nbsp;&nbsp;", true);
    const std::string topMargin = fewLines ? "10px" : "5px";
    std::string html =
        std::string("<style type=\"text/css\">\r\n") + "body {color: " + kTextColour +
        "; background-color: " + kBackgroundColour + "; margin: " + topMargin +
        " 5px 5px 5px; font-family: Tahoma, Arial; font-size: " + kFontSize + ";}\r\n" +
        "table, caption, tr, th, td, div {font-family: Arial; font-size: 8pt; margin: 0; "
        "padding: 0;}\r\n" +
        "caption {line-height: 200%; font-weight: 900;}\r\n" + "th, td {padding: 2px 4px;}\r\n" +
        "th {text-align: left;}\r\n" + (detailsHidden ? "div.hide {display: none;}\r\n" : "") +
        "</style>\r\n" + body;
    LogDebugValue("HTML", html);
    return html;
}

namespace {
// Holds no state of its own; the presenter is looked up at each call, so it can be set, replaced
// or removed at any time between messages.
class TCorvDlgCore : public TMessageSink {
  public:
    int DoStringListDlgPos(const TStringList& lines, TMsgDlgType type, TMsgDlgButtons buttons,
                           int timeoutResult, int timeoutSeconds, const std::string& helpKeyword,
                           bool& checked, const std::string& checkBoxCaption, int left, int top,
                           int helpContext) override;
    int ScreenPixelsPerInch() const override {
        return presenter ? presenter->ScreenPixelsPerInch() : 0;
    }
};
}  // namespace

int TCorvDlgCore::DoStringListDlgPos(const TStringList& lines, TMsgDlgType type,
                                     TMsgDlgButtons buttons, int timeoutResult, int timeoutSeconds,
                                     const std::string& helpKeyword, bool& checked,
                                     const std::string& checkBoxCaption, int left, int top,
                                     int helpContext) {
    // Read once, before any dialog can take the focus, and used for both the diagnostics block and
    // the log line so that they name the same form and control.
    const TFocus focus = SafeFocus();
    const std::string message = lines.Text();
    std::string block = SafeDiagnosticsBlock(focus);
    // Details stay hidden behind "More >>" unless the message reports an exception; a warning
    // always hides them.
    const bool aboutException =
        type == TMsgDlgType::mtUnexpectedError || ContainsText("Exception", message);
    // An empty block is not wrapped, as the tags alone would make the dialog offer details that do
    // not exist. An mtError text containing "Exception" shows its block at once, while an
    // mtWarning with the same text hides it.
    if (!block.empty() && (type == TMsgDlgType::mtWarning || !aboutException))
        block = "<ext>" + block + "</ext>";
    const std::string text = AdjustLineBreaks(message + block);

    // Logged before the decision to show, so a skipped message is recorded too. The entry still
    // contains the "<ext>" tags.
    if (CorvDlgActions & pmaLog)
        LogDebugValue(DialogLogName(type), text + "\r" + FormAndControlText(focus));
    const bool question = IsQuestion(buttons);
    // Only a message that needs no choice may be dropped; a question goes on to the presenter even
    // with pmaDialog cleared.
    if (!(CorvDlgActions & pmaDialog) && !question) {
        LogDebug("Skipping Dialog");
        return mrNone;
    }
    if (!(CorvDlgActions & pmaDialog))
        LogDebug(
            "[CorvDlg.DoStringListDlgPos] not (pmaDialog in CorvDlgActions) and button count > "
            "1\r" +
            QuotedStr(text));

    TMessageRequest request = BuildRequest(text, type, buttons);
    request.helpKeyword = helpKeyword;
    request.helpContext = helpContext;
    request.checkBoxCaption = checkBoxCaption;
    request.checked = checked;
    // Below 1 second both time-out fields keep their defaults and the dialog waits. With mbYes and
    // mbNo and no timeoutResult given, the time-out answers mrYes (6).
    if (timeoutSeconds >= 1) {
        request.timeoutSeconds = timeoutSeconds;
        request.timeoutResult =
            timeoutResult != mrNone ? timeoutResult : FirstButtonResult(buttons);
    }
    request.left = left;
    request.top = top;
    return Present(request, checked);
}

TMessageSink& CorvDlgCore() {
    // Created on the first call, so it is ready even for callers that run during static
    // initialization.
    static TCorvDlgCore core;
    return core;
}
