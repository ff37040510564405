// The message dialog as the message functions show it: each test calls a real entry point and
// answers the dialog that opens through its widgets.
#include "CorvDlgForm.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QScreen>
#include <QStyle>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <optional>
#include <thread>

#include "Classes.h"
#include "CorButton.h"
#include "CorvDlg.h"
#include "Recorders.h"

namespace {

// Runs `answer` on the next modal dialog of type Dialog once it shows; the answer closes it unless
// it leaves that to the dialog. Destroyed with the scope, so a dialog that never shows leaves
// nothing behind.
template <class Dialog>
class Answerer {
  public:
    // Must be made before the call that opens the dialog: that call blocks, and the timer fires
    // from the dialog's own event loop. Being single shot, one object answers at most one dialog.
    explicit Answerer(std::function<void(Dialog&)> answer, bool answerCloses = true) {
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, [this, answer, answerCloses] {
            // Null when no modal widget is open or it is of another type; then nothing is answered
            // and `answered` stays false.
            auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
            if (!dialog) return;
            // Set before the answer runs, so it holds even when an ASSERT inside the answer
            // returns early.
            answered = true;
            answer(*dialog);
            // A dialog left open would keep its caller blocked and hang the run, so this turns it
            // into a failure and closes it.
            if (answerCloses && dialog->isVisible()) {
                ADD_FAILURE() << "the answer left the dialog open";
                dialog->done(mrNone);
            }
        });
        // A delay of 0 fires as soon as an event loop runs, not at once.
        timer_.start(0);
    }
    bool answered = false;

  private:
    // Its slot captures this, so the timer must die with the object; a member does, and a timer
    // still pending is dropped.
    QTimer timer_;
};
using MessageAnswerer = Answerer<TCorvMessageDlgForm>;

// A missing child is reported by name and comes back as null, so Click tests the pointer before
// pressing.
template <class Widget = QWidget>
Widget* Child(const QWidget& parent, const char* name) {
    auto* child = parent.findChild<Widget*>(name);
    EXPECT_NE(child, nullptr) << name;
    return child;
}

void Click(const QWidget& form, const char* button) {
    if (auto* found = Child<TCorButton>(form, button)) QTest::mouseClick(found, Qt::LeftButton);
}

// The view is a text browser for HTML messages and a plain editor for the others, both named
// "MessageView". Either way the text comes back without markup; another widget type gives an empty
// string.
QString ViewText(const QWidget& form) {
    const QWidget* view = Child(form, "MessageView");
    if (auto* browser = qobject_cast<const QTextBrowser*>(view)) return browser->toPlainText();
    if (auto* memo = qobject_cast<const QPlainTextEdit*>(view)) return memo->toPlainText();
    return {};
}

// Compares whole entries, unlike AnyContains, which accepts a part of one.
int Count(const std::vector<std::string>& entries, const std::string& entry) {
    return int(std::count(entries.begin(), entries.end(), entry));
}

bool AnyContains(const std::vector<std::string>& entries, const std::string& part) {
    return std::any_of(entries.begin(), entries.end(),
                       [&](const std::string& entry) { return entry.find(part) != entry.npos; });
}

// Restores the process-wide dialog actions however the test ends.
struct ActionsRestored {
    // Read when the object is made, so it has to be declared before the test changes the actions.
    unsigned saved = CorvDlgActions;
    ~ActionsRestored() { CorvDlgActions = saved; }
};

TEST(CorvMessageDlgForm, EachTypeShowsItsCaptionAndIcon) {
    struct Case {
        TMsgDlgType type;
        std::string caption;
        // Without a value the icon panel must be hidden.
        std::optional<QStyle::StandardPixmap> icon;
    } cases[] = {
        {TMsgDlgType::mtWarning, "Warning", QStyle::SP_MessageBoxWarning},
        {TMsgDlgType::mtError, "Error", QStyle::SP_MessageBoxCritical},
        {TMsgDlgType::mtInformation, "Information", QStyle::SP_MessageBoxInformation},
        {TMsgDlgType::mtConfirmation, "Confirm", QStyle::SP_MessageBoxQuestion},
        {TMsgDlgType::mtCustom, ApplicationTitle(), std::nullopt},
        {TMsgDlgType::mtUnexpectedError, "Unexpected Error", QStyle::SP_MessageBoxCritical},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        RecordingLogger log;
        MessageAnswerer answerer([&](TCorvMessageDlgForm& form) {
            EXPECT_EQ(form.windowTitle().toStdString(), c.caption);
            EXPECT_EQ(Child(form, "IconPanel")->isVisible(), c.icon.has_value());
            if (c.icon) {
                const QPixmap shown = Child<QLabel>(form, "IconImage")->pixmap();
                EXPECT_EQ(Child(form, "IconImage")->pos(), QPoint(8, 8));
                // The icon sits 8 pixels from the left and leaves 8 on the right: an icon 32 wide
                // needs a panel of 48.
                EXPECT_EQ(Child(form, "IconPanel")->width(), shown.width() + 16);
                // Draws the style's icon at the size shown and compares pixels, so the test
                // depends on no particular style.
                EXPECT_EQ(shown.toImage(),
                          form.style()->standardIcon(*c.icon).pixmap(shown.size()).toImage());
            }
            EXPECT_EQ(form.findChild<QCheckBox*>(), nullptr);
            Click(form, "OK");
        });
        // Blocks until the answerer's click closes the dialog; what the button returned comes out
        // as the result.
        EXPECT_EQ(MsgDlg("A message of its type", c.type, mbOK), mrOk);
        EXPECT_TRUE(answerer.answered);
        // The log names the dialog after its caption, as in "Warning Dialog", but a custom one is
        // "Custom Dialog" although its caption is the application title.
        const std::string dialog = c.icon ? c.caption + " Dialog" : "Custom Dialog";
        EXPECT_EQ(Count(log.entries, "value: " + dialog + " = 'mrOk'"), 1) << "the closing";
    }
}

TEST(CorvMessageDlgForm, ButtonsShowInDisplayOrderCentredAndCloseWithTheirResult) {
    struct Case {
        const char* name;
        const char* caption;
        int result;  // 0: the button leaves the dialog open
    } cases[] = {
        {"Yes", "&Yes", mrYes},          {"No", "&No", mrNo},          {"OK", "OK", mrOk},
        {"Cancel", "Cancel", mrCancel},  {"Abort", "&Abort", mrAbort}, {"Retry", "&Retry", mrRetry},
        {"Ignore", "&Ignore", mrIgnore}, {"All", "&All", mrAll},       {"Help", "&Help", 0},
        {"Accept", "Accept", mrAccept},  {"Print", "&Print", 0},
    };
    // Sets each bit up to and including mbPrint's; a flag of 4, for example, would give 8 - 1 = 7.
    const TMsgDlgButtons all = (mbPrint << 1) - 1;
    MessageAnswerer layout([&](TCorvMessageDlgForm& form) {
        const QWidget* panel = Child(form, "ButtonPanel");
        EXPECT_EQ(panel->height(), 30);
        std::vector<TCorButton*> buttons;
        for (const Case& c : cases) buttons.push_back(Child<TCorButton>(form, c.name));
        for (size_t i = 0; i < buttons.size(); ++i) {
            EXPECT_EQ(buttons[i]->text().toStdString(), cases[i].caption);
            EXPECT_EQ(buttons[i]->geometry().size(), QSize(77, 25)) << cases[i].name;
            EXPECT_EQ(buttons[i]->y(), 4);
            if (i > 0) {
                // right() is the last pixel inside a button, so + 1 gives the first one after it
                // and + 8 the gap. A button at x 0 and 77 wide has right() 76, and the next starts
                // at 85.
                EXPECT_EQ(buttons[i]->x(), buttons[i - 1]->geometry().right() + 1 + 8);
            }
        }
        // Checks the first width and one 101 pixels larger. The odd step changes whether the spare
        // space divides evenly, so the two gaps may differ by one pixel.
        for (int width : {panel->width(), panel->width() + 101}) {
            form.resize(width, form.height());
            const int leftGap = buttons.front()->x();
            const int rightGap = panel->width() - 1 - buttons.back()->geometry().right();
            EXPECT_LE(std::abs(leftGap - rightGap), 1) << "centred at width " << width;
        }
        // Room for the eleven buttons and two more widths: 13 * 77 = 1001.
        EXPECT_GE(form.minimumWidth(), (11 + 2) * 77);
        form.done(mrNone);
    });
    MsgDlg("Pick one", TMsgDlgType::mtCustom, all);

    for (const Case& c : cases) {
        // Help and Print do not close the dialog, so the answerer would report them as a failure.
        if (!c.result) continue;
        MessageAnswerer answerer([&](TCorvMessageDlgForm& form) { Click(form, c.name); });
        EXPECT_EQ(MsgDlg("Pick " + std::string(c.name), TMsgDlgType::mtCustom, all), c.result)
            << c.name;
    }
}

// A context wins over a keyword: with "updates" and 15 the topic 15 is logged, while a context of
// 0 lets the keyword through.
TEST(CorvMessageDlgForm, HelpLogsTheKeywordOrTheContextAndLeavesTheDialogOpen) {
    struct Case {
        std::string keyword;
        int context;
        std::string logged;
    } cases[] = {
        {"updates", 0, "value: Help keyword = 'updates'"},
        {"updates", 15, "int: Help topic = 15"},
    };
    for (const Case& c : cases) {
        RecordingLogger log;
        MessageAnswerer answerer([&](TCorvMessageDlgForm& form) {
            Click(form, "Help");
            // Help must not end the dialog; the OK click after it does, and gives the result.
            EXPECT_TRUE(form.isVisible());
            Click(form, "OK");
        });
        EXPECT_EQ(MsgDlgEx("Help me", TMsgDlgType::mtInformation, mbOK | mbHelp, mrNone, 0,
                           c.keyword, c.context),
                  mrOk);
        EXPECT_EQ(Count(log.entries, c.logged), 1) << c.logged;
    }
}

// Ordinary messages hide the details until More is pressed. The two texts with "Exception" show
// them at once, also when the word stands inside a tag.
TEST(CorvMessageDlgForm, DetailsWaitBehindMoreUnlessTheMessageIsAboutAnException) {
    struct Case {
        std::string text;
        bool html;
        bool detailsHidden;
    } cases[] = {
        {"The update is ready.\rInstall it now.", false, true},
        {"The update <b>7.2</b> is ready.<br />Install it now.", true, true},
        {"Exception while installing the update.", false, false},
        {"<i>Exception</i> while installing the update.", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        MessageAnswerer answerer([&](TCorvMessageDlgForm& form) {
            const QWidget* view = Child(form, "MessageView");
            EXPECT_EQ(qobject_cast<const QTextBrowser*>(view) != nullptr, c.html);
            EXPECT_EQ(qobject_cast<const QPlainTextEdit*>(view) != nullptr, !c.html);
            // Ignores case because two texts say "Install" and the others "installing".
            EXPECT_TRUE(ViewText(form).contains("install", Qt::CaseInsensitive));
            EXPECT_FALSE(ViewText(form).contains("<b>"));
            EXPECT_EQ(ViewText(form).contains("Program: "), !c.detailsHidden);
            TCorButton* more = Child<TCorButton>(form, "MoreButton");
            EXPECT_EQ(more->isVisible(), c.detailsHidden);
            if (c.detailsHidden) {
                EXPECT_EQ(more->toolTip(), "More details");
                EXPECT_EQ(more->width(), 64);
                // Flush with the panel's right edge: the last pixel of a panel of width w is w -
                // 1.
                EXPECT_EQ(more->geometry().right(), Child(form, "ButtonPanel")->width() - 1);
                // Taken before the click, since showing the details resizes the form.
                const int heightBefore = form.height();
                QTest::mouseClick(more, Qt::LeftButton);
                EXPECT_TRUE(ViewText(form).contains("Program: "));
                EXPECT_TRUE(ViewText(form).contains("install", Qt::CaseInsensitive));
                EXPECT_FALSE(more->isVisible());
                EXPECT_GT(form.height(), heightBefore) << "sized to the details";
            }
            Click(form, "OK");
        });
        MsgDlg(c.text, TMsgDlgType::mtInformation, mbOK);
        EXPECT_TRUE(answerer.answered);
    }
}

TEST(CorvMessageDlgForm, TheCheckBoxStateComesBackThroughMsgDlgCheck) {
    struct Case {
        bool initial;
        bool click;
    } cases[] = {{false, true}, {true, false}, {true, true}};
    for (const Case& c : cases) {
        // Passed by reference: it sets the box's first state and receives the last one.
        bool checked = c.initial;
        MessageAnswerer answerer([&](TCorvMessageDlgForm& form) {
            auto* box = Child<QCheckBox>(form, "CheckBox");
            EXPECT_EQ(box->text(), "Do not ask again");
            EXPECT_EQ(box->isChecked(), c.initial);
            EXPECT_GT(box->y(), Child(form, "ButtonPanel")->y()) << "under the buttons";
            // Presses 4 pixels from the left, on the box itself, as the middle of a wide check box
            // may lie beyond the part that reacts.
            if (c.click) QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(4, box->height() / 2));
            Click(form, "No");
        });
        EXPECT_EQ(MsgDlgCheck("Check again?", "Do not ask again", checked,
                              TMsgDlgType::mtConfirmation, mbYes | mbNo),
                  mrNo);
        // A click flips the state: true with a click gives false, true without one stays true. The
        // answer No does not discard it.
        EXPECT_EQ(checked, c.initial != c.click);
    }
}

TEST(CorvMessageDlgForm, TheTimeOutAnswersForTheUser) {
    struct Case {
        int timeoutResult;
        int answer;
    } cases[] = {{mrNone, mrYes}, {mrNo, mrNo}};
    for (const Case& c : cases) {
        RecordingLogger log;
        // The false at the end tells the answerer to leave the dialog open, so that the time-out
        // can close it.
        MessageAnswerer answerer(
            [](TCorvMessageDlgForm& form) {
                // A time-out that fails to fire fails the test instead of hanging it.
                QTimer::singleShot(5000, &form, [&form] {
                    ADD_FAILURE() << "no time-out";
                    form.done(mrNone);
                });
            },
            false);
        QElapsedTimer clock;
        clock.start();
        // The time-out is 1 second. With mrNone as its result the answer falls to mrYes, while
        // mrNo is returned as given.
        EXPECT_EQ(MsgDlgEx("Continue?", TMsgDlgType::mtConfirmation, mbYes | mbNo, c.timeoutResult,
                           1, "", 0),
                  c.answer);
        EXPECT_TRUE(answerer.answered);
        // Below the full 1000 ms because a coarse Qt timer may fire slightly early; an answer
        // given at once would still fail.
        EXPECT_GE(clock.elapsed(), 900);
        EXPECT_EQ(Count(log.entries, "int: TCorvMessageDlgForm.TimeOutTimer ModalResult = " +
                                         std::to_string(c.answer)),
                  1);
    }
}

// With pmaLog alone, a message with one button is logged and not shown. One with two buttons needs
// a decision, so it still opens, and the log says why.
TEST(CorvMessageDlgForm, AQuietRunShowsOnlyQuestions) {
    ActionsRestored restored;
    CorvDlgActions = pmaLog;
    RecordingLogger log;
    {
        // ShowInfoMsg opens nothing here, so this timer may still be pending afterwards. The block
        // destroys it; otherwise it could answer the question below by looking for an OK button.
        MessageAnswerer answerer([](TCorvMessageDlgForm& form) { Click(form, "OK"); });
        ShowInfoMsg("Nothing to update.");
        EXPECT_FALSE(answerer.answered);
        // The text has no closing quote, so whatever the entry holds after the message does not
        // matter.
        EXPECT_TRUE(AnyContains(log.entries, "value: Information Dialog = 'Nothing to update."));
    }
    MessageAnswerer answerer([](TCorvMessageDlgForm& form) { Click(form, "Yes"); });
    EXPECT_EQ(MsgDlg("Install now?", TMsgDlgType::mtConfirmation, mbYes | mbNo), mrYes);
    EXPECT_TRUE(answerer.answered);
    EXPECT_TRUE(AnyContains(log.entries,
                            "[CorvDlg.DoStringListDlgPos] not (pmaDialog in CorvDlgActions) and "
                            "button count > 1\r'Install now?"));
}

TEST(CorvMessageDlgForm, CopyTakesTheWholeTextWithItsDetailsAndCtrlShiftCTheSelection) {
    // Runs once for the plain editor and once for the HTML view, which must copy alike.
    for (const std::string text : {"Line one\rLine two", "<b>Line one</b><br />Line two"}) {
        SCOPED_TRACE(text);
        MessageAnswerer answerer([](TCorvMessageDlgForm& form) {
            // Keys and focus need an active window. A failed ASSERT leaves just this lambda, and
            // the answerer then closes the dialog.
            ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
            QWidget* view = Child(form, "MessageView");
            view->setFocus();
            // Nothing is selected yet, so Ctrl+C takes the whole text and reveals the details on
            // the way.
            QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
            EXPECT_FALSE(form.DetailsHidden());
            const QString copied = QGuiApplication::clipboard()->text();
            EXPECT_TRUE(copied.contains("Line one")) << copied.toStdString();
            EXPECT_TRUE(copied.contains("Line two"));
            EXPECT_TRUE(copied.contains("Program: "));

            // Going to the end and back to the start leaves the cursor before the first character
            // with nothing selected; two steps with Shift then select "Li".
            QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
            QTest::keyClick(view, Qt::Key_Home, Qt::ControlModifier);
            QTest::keyClick(view, Qt::Key_Right, Qt::ShiftModifier);
            QTest::keyClick(view, Qt::Key_Right, Qt::ShiftModifier);
            QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
            EXPECT_EQ(QGuiApplication::clipboard()->text(), "Li");
            // With a selection in place Ctrl+C must not bring the whole text back to the
            // clipboard.
            QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
            EXPECT_EQ(QGuiApplication::clipboard()->text(), "Li") << "a selection stays";
            Click(form, "OK");
        });
        MsgDlg(text, TMsgDlgType::mtInformation, mbOK);
        EXPECT_TRUE(answerer.answered);
    }
}

TEST(CorvMessageDlgForm, TheContextMenuOffersCopySelectAllSendingAndPrintButNotWord) {
    MessageAnswerer answerer([](TCorvMessageDlgForm& form) {
        const QMenu* menu = form.findChild<QMenu*>();
        ASSERT_NE(menu, nullptr);
        // Pairs each text with its visibility, so the comparison covers the order too, and an item
        // that exists but is hidden must show up as false.
        std::vector<std::pair<std::string, bool>> items;
        for (const QAction* action : menu->actions())
            items.emplace_back(action->text().toStdString(), action->isVisible());
        const std::vector<std::pair<std::string, bool>> expected = {
            {"Copy", true},          {"Select All", true},    {"Send to Corvanta", true},
            {"Send to Word", false}, {"Send to Email", true}, {"Print", true}};
        EXPECT_EQ(items, expected);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
        // Sent to the form and not to the text view, so selecting all must work without the key
        // going to the view.
        QTest::keyClick(&form, Qt::Key_A, Qt::ControlModifier);
        const auto* memo = Child<QPlainTextEdit>(form, "MessageView");
        EXPECT_EQ(memo->textCursor().selectedText(), "Select me");
        // Copy from a button reveals the details, and with the new text nothing is selected.
        QTest::keyClick(Child(form, "OK"), Qt::Key_C, Qt::ControlModifier);
        const QString copied = QGuiApplication::clipboard()->text();
        // The line break after the message shows that more text follows it, here the details.
        EXPECT_TRUE(copied.startsWith("Select me\n")) << copied.toStdString();
        EXPECT_TRUE(copied.contains("Program: "));
        form.done(mrNone);
    });
    MsgDlg("Select me", TMsgDlgType::mtError, mbOK);
    EXPECT_TRUE(answerer.answered);
}

TEST(CorvMessageDlgForm, PrintSavesTheTextBeforeThePrintDialog) {
    RecordingLogger log;
    MessageAnswerer answerer([](TCorvMessageDlgForm& form) {
        // Made inside the running answer and before the click: Print opens a second modal dialog,
        // whose event loop fires this timer. Rejecting it means nothing gets printed.
        Answerer<QPrintDialog> cancelPrinting([](QPrintDialog& dialog) { dialog.reject(); });
        Click(form, "Print");
        EXPECT_TRUE(cancelPrinting.answered);
        // Cancelling the print dialog must leave the message open, so OK is still needed to end
        // it.
        EXPECT_TRUE(form.isVisible());
        Click(form, "OK");
    });
    MsgDlg("Print this message", TMsgDlgType::mtInformation, mbOK | mbPrint);
    const auto saved = std::find_if(log.entries.begin(), log.entries.end(), [](auto& entry) {
        return entry.rfind("value: Print = '", 0) == 0;
    });
    // Stops the test here when nothing was logged, as the next line reads through the iterator.
    ASSERT_NE(saved, log.entries.end());
    // Cuts the path out of "value: Print = 'PATH'": 16 characters stand before it and one quote
    // after, 17 in all. An entry of 23 characters holds a path of 6.
    const std::string file = saved->substr(16, saved->size() - 17);
    EXPECT_NE(file.find("Dialog"), std::string::npos);
    QFile printed(QString::fromStdString(file));
    ASSERT_TRUE(printed.open(QIODevice::ReadOnly));
    EXPECT_TRUE(printed.readAll().contains("Print this message"));
    // The file is still there after the dialog has closed, so the test removes it.
    printed.remove();
}

TEST(CorvMessageDlgForm, TheFormFitsItsTextWithinTheScreen) {
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // Small screens give the form a larger share. On a screen of 1920 by 1080 the limits are 1536
    // and 1026 pixels.
    const double widthShare = screen.width() <= 800 ? 0.95 : 0.80;
    const double heightShare = screen.height() <= 600 ? 0.99 : 0.95;
    TStringList longLines;
    // Eighty lines of 300 wide letters ask for more width than the form may take, so it must stop
    // at its limit.
    for (int i = 0; i < 80; ++i) longLines.Add(std::string(300, 'W'));
    struct Case {
        std::string text;
        bool fills;
    } cases[] = {{"Short", false}, {longLines.Text(), true}};
    for (const Case& c : cases) {
        MessageAnswerer answerer([&](TCorvMessageDlgForm& form) {
            const auto* memo = Child<QPlainTextEdit>(form, "MessageView");
            if (c.fills) {
                EXPECT_LE(form.width(), int(screen.width() * widthShare));
                // With the check above, this allows a width one pixel below the limit, for
                // rounding.
                EXPECT_GE(form.width(), int(screen.width() * widthShare) - 1);
                EXPECT_LE(form.height(), int(screen.height() * heightShare));
                EXPECT_EQ(memo->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
            } else {
                EXPECT_EQ(form.size(), QSize(250, 130)) << "the minimum";
                // A text that fits needs no scroll bar; the long one gets a bar when needed.
                EXPECT_EQ(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
                form.resize(250, 130);
            }
            Click(form, "OK");
        });
        MsgDlg(c.text, TMsgDlgType::mtWarning, mbOK);
        EXPECT_TRUE(answerer.answered);
    }
}

TEST(CorvMessageDlgForm, ShowsOverTheActiveWindowOrWhereAsked) {
    TCorFormNoDB main;
    main.setGeometry(100, 80, 600, 400);
    main.show();
    // The dialog is centred over the active window, so main has to be that window before the
    // dialog opens.
    QApplication::setActiveWindow(&main);
    struct Case {
        int left, top;
    } cases[] = {{-1, -1}, {20, 30}};
    for (const Case& c : cases) {
        MessageAnswerer answerer([&](TCorvMessageDlgForm& form) {
            // A left of -1 stands for no given place, and the dialog goes over the active window.
            // 20, 30 is taken as it is.
            if (c.left < 0) {
                // Placed before it shows, when its frame is not known yet.
                const QSize frame = form.frameGeometry().size() - form.size();
                // The difference between frame and form size is the window's border and title bar.
                // Centring without them may be off by that much: with 2 and 30 pixels the limit is
                // 2 + 30 + 2 = 34.
                EXPECT_LE((form.frameGeometry().center() - main.frameGeometry().center())
                              .manhattanLength(),
                          frame.width() + frame.height() + 2);
            } else {
                EXPECT_EQ(form.pos(), QPoint(c.left, c.top));
            }
            Click(form, "OK");
        });
        TStringList lines;
        lines.Add("Where am I?");
        bool checked = false;
        DoStringListDlgPos(lines, TMsgDlgType::mtInformation, mbOK, mrNone, 0, "", checked, "",
                           c.left, c.top, 0);
        EXPECT_TRUE(answerer.answered);
    }
}

// Widgets belong to the user interface thread, so a call from a worker must show nothing, log an
// exception and answer mrNone without letting the exception reach the worker.
TEST(TQtMessagePresenter, AnswersNothingInsteadOfRaisingOffTheUserInterfaceThread) {
    RecordingLogger log;
    TQtMessagePresenter presenter;
    TMessageRequest request;
    request.caption = "Error";
    request.shownText = request.fullText = "From a worker";
    TMessageReply reply;
    // Starts from a value other than the expected one, so mrNone can come just from ShowMessage.
    reply.modalResult = -1;
    std::thread worker([&] { reply = presenter.ShowMessage(request); });
    // After the join the reply and the log entries can be read without a lock; this thread touches
    // neither while the worker runs.
    worker.join();
    EXPECT_EQ(reply.modalResult, mrNone);
    EXPECT_TRUE(AnyContains(log.entries, "exception: [TQtMessagePresenter.ShowMessage] Error: "));
}

}  // namespace
