#include "CorvDlg.h"
#include "CorvDlgCore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>

#include "../../platform/ScopedStdErr.h"
#include "AppExceptions.h"
#include "Classes.h"
#include "DateUtils.h"
#include "ProgramVersion.h"
#include "Recorders.h"
#include "TempDir.h"
#include "UOSInfo.h"
#include "uCorGlobals.h"
#include "uFileLib.h"

namespace {

using Strings = std::vector<std::string>;

// CorvDlgActions for one test.
class ScopedActions {
  public:
    explicit ScopedActions(unsigned actions) : saved_(CorvDlgActions) { CorvDlgActions = actions; }
    // Restoring in the destructor keeps the flags right for later tests even when an ASSERT leaves
    // the test early.
    ~ScopedActions() { CorvDlgActions = saved_; }

  private:
    unsigned saved_;
};

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

bool AnyEntry(const Strings& entries, const std::string& prefix) {
    // rfind with position 0 can match only at the start, so this tests a prefix without searching
    // the rest of the entry.
    return std::any_of(entries.begin(), entries.end(),
                       [&](const std::string& e) { return e.rfind(prefix, 0) == 0; });
}

// The block as the dialog appends it, with CR LF line breaks.
std::string ExpectedBlock() {
    const std::string exe = GetExePath() + GetExeFileName();
    return "Program: " + exe + "\r\n" + "Version: " + ProgramVersionText(exe) + " " +
           FormatDateTime("DD/MM/YYYY HH:NN", GetFileDateTime(exe)) + "\r\n" +
           "Host: " + GetComputerNameStr() + "\r\n" + "User: " + GetLoginUserName();
}

TEST(MessageDialog, DiagnosticsWaitBehindMoreUnlessTheMessageIsAboutAnException) {
    struct Case {
        TMsgDlgType type;
        const char* text;
        bool detailsHidden;
    } cases[] = {
        {TMsgDlgType::mtError, "Disk full", true},
        {TMsgDlgType::mtInformation, "An exception occurred", false},
        {TMsgDlgType::mtUnexpectedError, "Disk full", false},
        {TMsgDlgType::mtWarning, "Exception in the copy", true},
    };
    for (const Case& c : cases) {
        RecordingPresenter presenter;
        MsgDlg(c.text, c.type, mbOK);
        ASSERT_EQ(presenter.requests.size(), 1u);
        const TMessageRequest& request = presenter.requests[0];
        const std::string withBlock = std::string(c.text) + "\r\n\r\n" + ExpectedBlock();
        // The full text carries the block in both situations; what differs is whether it is shown
        // at once or kept back and announced through hasDetails.
        EXPECT_EQ(request.fullText, withBlock) << c.text;
        EXPECT_EQ(request.hasDetails, c.detailsHidden) << c.text;
        EXPECT_EQ(request.shownText, c.detailsHidden ? c.text : withBlock) << c.text;
        EXPECT_FALSE(request.isHtml);
    }
}

// A form of the user interface as the dialog sees it through the focus query.
class FakeControl : public TObject, public TControlIdentity, public TFormCaption {
  public:
    FakeControl(std::string name, const char* className, std::string caption)
        : name_(std::move(name)), className_(className), caption_(std::move(caption)) {}
    const char* ClassName() const override { return className_; }
    std::string ControlName() const override { return name_; }
    bool IsWindowed() const override { return true; }
    std::string Caption() const override { return caption_; }

  private:
    std::string name_;
    // Only the pointer is kept, so the class name must outlive the control; the tests pass
    // literals.
    const char* className_;
    std::string caption_;
};

TEST(MessageDialog, BlockAndLogNameTheProviderAndTheFocusedScreen) {
    SetCorGlobalsClass(CorGlobalsClassOf<TCorGlobals>());
    GetGlobals().ProviderName = "Acme Health";
    FakeControl form("fmUpdate", "TfmUpdate", "Software Updates"), edit("edDir", "TEdit", "");
    // The lambda holds references to form and edit, so the query has to be cleared while both
    // still exist. That is done ahead of the first ASSERT, which could leave the test early.
    SetFocusQuery([&] { return TFocus{&form, &edit}; });
    RecordingLogger logger;
    RecordingPresenter presenter;

    ShowErrorMsg("Cannot copy");

    SetFocusQuery(nullptr);
    ResetCorGlobals();
    ASSERT_EQ(presenter.requests.size(), 1u);
    const std::string& full = presenter.requests[0].fullText;
    EXPECT_TRUE(Contains(full, "\r\nProvider: Acme Health\r\nHost: ")) << full;
    EXPECT_TRUE(Contains(full,
                         "\r\nScreen: \"Software Updates\" [fmUpdate.TfmUpdate]\r\n"
                         "Control: edDir.TEdit"))
        << full;
    // In the log the block stands between ext marks, and the focused form and control follow the
    // closing mark.
    const std::string logged = "value: Error Dialog = 'Cannot copy\r\n<ext>\r\nProgram: ";
    ASSERT_TRUE(AnyEntry(logger.entries, logged));
    // The ASSERT above has shown that such an entry exists, so the iterator can be dereferenced.
    const std::string& entry = *std::find_if(logger.entries.begin(), logger.entries.end(),
                                             [&](auto& e) { return e.rfind(logged, 0) == 0; });
    EXPECT_TRUE(Contains(entry, "</ext>\rForm:fmUpdate:TfmUpdate;Control:edDir:TEdit;'")) << entry;
    EXPECT_EQ(logger.entries.back(), "value: Error Dialog = 'mrOk'") << "the closing is logged";
}

TEST(MessageDialog, LineBreaksBecomeCrLfAndTrailingOnesGo) {
    RecordingPresenter presenter;
    // CR LF, a lone CR and a lone LF each become one CR LF, and the two CRs at the end vanish.
    // List items are joined by the same break, and a break inside an item is converted too.
    MsgDlg("one\r\ntwo\rthree\nfour\r\r", TMsgDlgType::mtInformation, mbOK);
    TStringList lines;
    lines.Add("first");
    lines.Add("second\nhalf");
    StringListDlg(lines, TMsgDlgType::mtInformation, mbOK, "", 0);
    EXPECT_EQ(presenter.shown, (Strings{"one\r\ntwo\r\nthree\r\nfour", "first\r\nsecond\r\nhalf"}));
}

TEST(MessageDialog, HtmlTextsGetTheHtmlViewWithHiddenDetails) {
    RecordingLogger logger;
    RecordingPresenter presenter;
    // The tags in the text select the HTML view. There the block goes into a div that a style rule
    // hides, in place of the ext marks.
    ShowInfoMsg("<b>Release</b> notes\rsee  below");
    ASSERT_EQ(presenter.requests.size(), 1u);
    const TMessageRequest& request = presenter.requests[0];
    EXPECT_TRUE(request.isHtml);
    EXPECT_TRUE(request.hasDetails);
    EXPECT_EQ(request.shownText, "<b>Release</b> notes\r\nsee  below");
    EXPECT_TRUE(Contains(request.fullText, "see  below\r\n<div class='hide'>\r\nProgram: "));
    EXPECT_TRUE(Contains(request.fullText, "</div>"));
    EXPECT_FALSE(Contains(request.fullText, "<ext>"));
    EXPECT_TRUE(Contains(request.html, "div.hide {display: none;}"));
    EXPECT_TRUE(Contains(request.html, "<b>Release</b> notes<br />see&nbsp;&nbsp;below<br />"));
    EXPECT_TRUE(AnyEntry(logger.entries, "value: HTML = '<style type=\"text/css\">"));

    // With false the hiding rule is left out, so the same text now displays its details.
    const std::string revealed = MessageHtml(request.fullText, false);
    EXPECT_FALSE(Contains(revealed, "div.hide"));
    EXPECT_TRUE(Contains(revealed, "margin: 5px 5px 5px 5px")) << "more than two lines";
    // The written-out #13 counts as a line break, which makes two lines; so short a text gets a
    // top margin of 10px instead of 5px.
    const std::string shortText = MessageHtml("a#13b", true);
    EXPECT_TRUE(Contains(shortText, "margin: 10px 5px 5px 5px"));
    EXPECT_TRUE(Contains(shortText, "a<br />b"));
}

TEST(MessageDialog, QuietRunsLogAndSkipAllButQuestions) {
    // Without pmaDialog a message is skipped and gives mrNone, unless there is more than one
    // answer to choose from. Help and Print do not count as answers, so OK with those two is
    // skipped while Yes with No is shown. pmaLog decides separately whether the message is logged.
    struct Case {
        unsigned actions;
        TMsgDlgType type;
        TMsgDlgButtons buttons;
        bool shown;
        const char* logName;  // nullptr: the message is not logged
    } cases[] = {
        {pmaLog, TMsgDlgType::mtInformation, mbOK, false, "Information Dialog"},
        {pmaLog, TMsgDlgType::mtError, mbOK | mbHelp | mbPrint, false, "Error Dialog"},
        {pmaLog, TMsgDlgType::mtConfirmation, mbYes | mbNo, true, "Confirm Dialog"},
        {pmaLog, TMsgDlgType::mtCustom, mbOK, false, "Custom Dialog"},
        {pmaDialog, TMsgDlgType::mtWarning, mbOK, true, nullptr},
        {0, TMsgDlgType::mtInformation, mbOK, false, nullptr},
    };
    for (const Case& c : cases) {
        ScopedActions actions(c.actions);
        RecordingLogger logger;
        RecordingPresenter presenter(mrYes);
        const int result = MsgDlg("Proceed?", c.type, c.buttons);
        EXPECT_EQ(presenter.shown.size(), c.shown ? 1u : 0u) << c.actions << " " << c.buttons;
        EXPECT_EQ(result, c.shown ? mrYes : mrNone);
        EXPECT_EQ(AnyEntry(logger.entries, "msg: Skipping Dialog"), !c.shown);
        // True for the Yes/No row alone, where the question is put although the flags leave
        // dialogs out; the log must then say why.
        const bool askedAnyway = c.shown && !(c.actions & pmaDialog);
        EXPECT_EQ(AnyEntry(logger.entries,
                           "msg: [CorvDlg.DoStringListDlgPos] not (pmaDialog in CorvDlgActions) "
                           "and button count > 1\r'Proceed?\r\n<ext>"),
                  askedAnyway);
        if (c.logName)
            EXPECT_TRUE(AnyEntry(logger.entries,
                                 "value: " + std::string(c.logName) + " = 'Proceed?\r\n<ext>"))
                << c.logName;
        else
            EXPECT_FALSE(AnyEntry(logger.entries, "value: Warning Dialog = 'Proceed?"));
    }
}

TEST(MessageDialog, CustomMessagesCarryTheApplicationTitle) {
    SetApplicationTitle("Quillet Updates");
    RecordingPresenter presenter;
    MsgDlg("Hello", TMsgDlgType::mtCustom, mbOK);
    ShowErrorMsg("Bad");
    // The title belongs to the whole program, so it is cleared before the ASSERT can end the test.
    SetApplicationTitle("");
    ASSERT_EQ(presenter.requests.size(), 2u);
    EXPECT_EQ(presenter.requests[0].caption, "Quillet Updates");
    EXPECT_EQ(presenter.requests[1].caption, "Error");
}

TEST(MessageDialog, TimeOutsAnswerTheirResultOrTheFirstButtons) {
    // A given result is used as it is. With mrNone the dialog takes its first answer button and
    // passes over Help; the order is the dialog's own, as the flags are merged into one number.
    // Without a time-out the result is mrNone, even though mrNo was passed.
    struct Case {
        TMsgDlgButtons buttons;
        int timeoutResult;
        int timeoutSeconds;
        int expectedSeconds;
        int expectedResult;
    } cases[] = {
        {mbYes | mbNo | mbCancel, mrNone, 10, 10, mrYes},
        {mbHelp | mbCancel | mbRetry, mrNone, 5, 5, mrCancel},
        {mbHelp | mbAccept, mrNone, 3, 3, mrAccept},
        {mbYes | mbNo, mrNo, 10, 10, mrNo},
        {mbYes | mbNo, mrNo, 0, 0, mrNone},
    };
    for (const Case& c : cases) {
        RecordingPresenter presenter;
        MsgDlgEx("Wait", TMsgDlgType::mtConfirmation, c.buttons, c.timeoutResult, c.timeoutSeconds,
                 "", 0);
        ASSERT_EQ(presenter.requests.size(), 1u);
        EXPECT_EQ(presenter.requests[0].timeoutSeconds, c.expectedSeconds) << c.buttons;
        EXPECT_EQ(presenter.requests[0].timeoutResult, c.expectedResult) << c.buttons;
    }

    RecordingPresenter presenter;
    // Plays a dialog that closed by its timer with mrNo, whose number is the 7 in the log.
    presenter.reply = {mrNo, false, true};
    RecordingLogger logger;
    EXPECT_FALSE(ConfirmMsg("Go on?", mrNo));
    // Naming a result is enough to start a time-out, of ten seconds by default; the last call of
    // this test names none and gets no time-out.
    EXPECT_EQ(presenter.requests[0].timeoutSeconds, 10);
    EXPECT_EQ(presenter.requests[0].buttons, unsigned(mbYes | mbNo));
    EXPECT_TRUE(AnyEntry(logger.entries, "int: TCorvMessageDlgForm.TimeOutTimer ModalResult = 7"));
    EXPECT_EQ(logger.entries.back(), "value: Confirm Dialog = 'mrNo'");
    InfoMsgTimed("Done", 4);
    EXPECT_EQ(presenter.requests[1].timeoutSeconds, 4);
    EXPECT_EQ(presenter.requests[1].timeoutResult, mrOk);
    ConfirmMsg("No time-out");
    EXPECT_EQ(presenter.requests[2].timeoutSeconds, 0);
}

TEST(MessageDialog, RequestCarriesCheckBoxHelpAndPosition) {
    RecordingPresenter presenter;
    presenter.reply.checked = true;
    bool checked = false;
    EXPECT_EQ(MsgDlgCheck("Large fonts", "Skip this check in future?", checked,
                          TMsgDlgType::mtWarning, mbOK),
              mrOk);
    EXPECT_TRUE(checked) << "the box's last state comes back";
    EXPECT_EQ(presenter.requests[0].checkBoxCaption, "Skip this check in future?");
    EXPECT_FALSE(presenter.requests[0].checked);

    TStringList lines;
    lines.Add("Placed");
    bool untouched = true;
    presenter.reply.checked = false;
    DoStringListDlgPos(lines, TMsgDlgType::mtInformation, mbOK | mbHelp, mrNone, 0, "VESKHelp",
                       untouched, "", 20, 30, 0);
    EXPECT_TRUE(untouched) << "without a check box the flag stays";
    const TMessageRequest& placed = presenter.requests[1];
    EXPECT_EQ(placed.left, 20);
    EXPECT_EQ(placed.top, 30);
    EXPECT_EQ(placed.helpKeyword, "VESKHelp");
    EXPECT_EQ(placed.buttons, unsigned(mbOK | mbHelp));
    MsgDlgHelp("Help", TMsgDlgType::mtInformation, mbOK, 77);
    EXPECT_EQ(presenter.requests[2].helpContext, 77);
    EXPECT_EQ(presenter.requests[2].left, -1);
    ShowErrorMsgButtons("No buttons", 0);
    EXPECT_EQ(presenter.requests[3].buttons, unsigned(mbOK));
    EXPECT_FALSE(presenter.requests[3].statusDate.empty());
    EXPECT_EQ(presenter.requests[3].statusProgram,
              "unit_tests " + ProgramVersionText(GetExePath() + GetExeFileName()) + " ");
}

TEST(MessageDialog, ExceptionBoxShowsClassMessageAndDiagnosticsAtOnce) {
    RecordingPresenter presenter;
    ShowExceptionMsg(EInOutError("Disk gone"), 0, "Please contact system support");
    ASSERT_EQ(presenter.requests.size(), 1u);
    const TMessageRequest& request = presenter.requests[0];
    EXPECT_EQ(request.type, TMsgDlgType::mtUnexpectedError);
    EXPECT_EQ(request.caption, "Unexpected Error");
    EXPECT_EQ(request.buttons, unsigned(mbOK));
    // Only the start is compared, since the program path after it varies. The class name leads the
    // message, the extra text gets its own line, and the block follows after a blank line.
    EXPECT_EQ(request.shownText.rfind("EInOutError: Disk gone\r\nPlease contact system support\r\n"
                                      "\r\nProgram: ",
                                      0),
              0u);
}

TEST(MessageDialog, WithoutAPresenterTheTerminalSeesItAndQuestionsAnswerNothing) {
    struct Case {
        ScopedStdErr::Target target;
        TMsgDlgButtons buttons;
        const char* expectedOutput;
        bool questionLogged;
    } cases[] = {
        {ScopedStdErr::Target::terminal, mbOK, "Error: Disk full\nfree some space\n", false},
        {ScopedStdErr::Target::terminal, mbYes | mbNo, "Error: Disk full\nfree some space\n", true},
        {ScopedStdErr::Target::file, mbOK, "", false},
        {ScopedStdErr::Target::file, mbRetry | mbCancel, "", true},
    };
    for (const Case& c : cases) {
        RecordingLogger logger;
        ScopedStdErr stderrCapture(c.target);
        // Nobody can answer here, so even a question gives mrNone, which callers must not read as
        // a choice. A terminal gets the text with LF breaks, while standard error sent to a file
        // stays empty. The log entry appears for the rows that offer two answers.
        EXPECT_EQ(MsgDlg("Disk full\rfree some space", TMsgDlgType::mtError, c.buttons), mrNone);
        EXPECT_EQ(stderrCapture.Captured(), c.expectedOutput) << c.buttons;
        EXPECT_EQ(AnyEntry(logger.entries,
                           "msg: [CorvDlg.DoStringListDlgPos] no dialog to ask the user: the "
                           "answer is 0\r'Disk full\r\nfree some space'"),
                  c.questionLogged)
            << c.buttons;
    }
}

class FailingPresenter : public TMessagePresenter {
  public:
    // The presenter registers its own address, so the destructor has to take it back before the
    // object is gone.
    FailingPresenter() { SetMessagePresenter(this); }
    ~FailingPresenter() override { SetMessagePresenter(nullptr); }
    TMessageReply ShowMessage(const TMessageRequest&) override {
        // A standard exception and not one of the library's own, so the dialog code has to catch
        // more than Exception.
        throw std::runtime_error("no window");
    }
};

TEST(MessageDialog, AFailingDialogNeverRaisesToTheCaller) {
    FailingPresenter presenter;
    RecordingLogger logger;
    int result = -1;
    EXPECT_NO_THROW(result = MsgDlg("Anything", TMsgDlgType::mtError, mbYes | mbNo));
    EXPECT_EQ(result, mrNone);
    EXPECT_TRUE(AnyEntry(logger.entries,
                         "exception: [CorvDlg.DoStringListDlgPos] the dialog failed: no window"));
}

class ScreenPresenter : public RecordingPresenter {
  public:
    explicit ScreenPresenter(bool succeeds) : succeeds_(succeeds) {}
    bool SaveScreenShot(const std::string& jpegFile) override {
        saved = jpegFile;
        // The temporary stream closes at the end of the statement, so the file is complete before
        // the method returns. When told to fail, the presenter writes nothing but has still
        // recorded the name.
        if (succeeds_) std::ofstream(jpegFile, std::ios::binary) << "\xFF\xD8jpeg";
        return succeeds_;
    }
    std::string saved;

  private:
    bool succeeds_;
};

TEST(MessageCore, ScreenShotsComeFromTheUserInterface) {
    EXPECT_EQ(TakeScreenShot(), "") << "a quiet run has no screen";
    TempDir dir;
    SetCorGlobalsClass(CorGlobalsClassOf<TCorGlobals>());
    GetGlobals().SetsTempDir(dir.Path());
    {
        ScreenPresenter presenter(true);
        EXPECT_EQ(TakeScreenShot(), dir.File("ScreenShot000.jpg"));
        EXPECT_EQ(PermissionBits(dir.File("ScreenShot000.jpg")), 0600u) << "the user's alone";
        EXPECT_EQ(TakeScreenShot(), dir.File("ScreenShot001.jpg"));
    }
    ScreenPresenter failing(false);
    EXPECT_EQ(TakeScreenShot(), "");
    EXPECT_EQ(failing.saved, dir.File("ScreenShot002.jpg"));
    EXPECT_FALSE(FileExists(failing.saved)) << "no empty file is left behind";
    ResetCorGlobals();
}

}  // namespace
