// The form base, the form functions and the family's push button, driven through real widgets.
#include "CorForm.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QTest>
#include <optional>

#include "CorButton.h"
#include "CorvDlg.h"
#include "Recorders.h"

namespace {

// The handler presses its own button again. If that press got through, the handler would run
// inside itself and handled would pass 1.
TEST(CorButton, LogsEachClickAndIgnoresOneWhileItsHandlerRuns) {
    RecordingLogger log;
    TCorFormNoDB form;
    // Both object names are needed, since the log entry looked for below is made of them.
    form.setObjectName("fmTest");
    TCorButton button("Go", &form);
    button.setObjectName("btnGo");
    form.show();
    int handled = 0;
    QObject::connect(&button, &TCorButton::Click, [&] {
        ++handled;
        // A second press reaches the button while the first handler lets events run.
        QTest::mouseClick(&button, Qt::LeftButton);
        // Delivers whatever the second press may have queued while the first handler is still
        // running, so a click that was merely postponed would be counted too.
        QApplication::processEvents();
    });
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(handled, 1);
    EXPECT_FALSE(button.Clicking());
    // One entry for two presses: the ignored press must not be logged either. The text has the
    // form RecordingLogger::SendValue gives it.
    EXPECT_EQ(std::count(log.entries.begin(), log.entries.end(), "value: CLICK = 'fmTest.btnGo'"),
              1);
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(handled, 2) << "a later click runs again";
}

TEST(CorButton, KindsCloseTheirFormWithTheirResult) {
    struct Case {
        TCorButtonKind kind;
        int result;
        bool closes;
    } cases[] = {
        {TCorButtonKind::pbkOK, mrOk, true},
        {TCorButtonKind::pbkCancel, mrCancel, true},
        {TCorButtonKind::pbkClose, QDialog::Rejected, true},
        {TCorButtonKind::pbkOKNoMR, 0, false},
        {TCorButtonKind::pbkCustom, 0, false},
    };
    for (const Case& c : cases) {
        // A new form for each case, so that neither the result nor the closed state of one kind
        // carries over to the next.
        TCorFormNoDB form;
        TCorButton button("B", &form, c.kind);
        form.show();
        bool handled = false;
        QObject::connect(&button, &TCorButton::Click, [&] { handled = true; });
        QTest::mouseClick(&button, Qt::LeftButton);
        EXPECT_TRUE(handled);
        EXPECT_EQ(form.isVisible(), !c.closes) << int(c.kind);
        // The result counts only for kinds that close the form; the 0 in the other rows is never
        // compared.
        if (c.closes) EXPECT_EQ(form.result(), c.result) << int(c.kind);
    }
}

// The form has context 12 and the edit in it 34. With the focus in the edit, the nearer 34 must be
// logged, and the Click handler must stay silent.
TEST(CorButton, HelpShowsTheNearestHelpContextInsteadOfTheHandler) {
    RecordingLogger log;
    TCorFormNoDB form;
    SetHelpContext(&form, 12);
    QLineEdit edit(&form);
    SetHelpContext(&edit, 34);
    TCorButton help("Help", &form, TCorButtonKind::pbkHelp);
    bool handled = false;
    QObject::connect(&help, &TCorButton::Click, [&] { handled = true; });
    form.show();
    // The edit can hold the keyboard focus only in an active window, so the form is activated
    // before setFocus.
    QApplication::setActiveWindow(&form);
    edit.setFocus();
    help.click();
    EXPECT_FALSE(handled);
    EXPECT_NE(std::find(log.entries.begin(), log.entries.end(), "int: Help topic = 34"),
              log.entries.end());
}

TEST(FormFunctions, PostClickRunsTheClickFromTheEventLoop) {
    TCorFormNoDB form;
    TCorButton hidden("Activate", &form);
    // PostClick has to work for a button the user cannot see, so the button is hidden before the
    // click is posted.
    hidden.hide();
    int clicks = 0;
    QObject::connect(&hidden, &TCorButton::Click, [&] { ++clicks; });
    PostClick(&hidden);
    // Still 0 straight after the call, which shows the click was queued and not run inside
    // PostClick; processEvents then delivers it.
    EXPECT_EQ(clicks, 0) << "not before the work in hand ends";
    QApplication::processEvents();
    EXPECT_EQ(clicks, 1);
}

TEST(FormFunctions, SafeFocusOnlyFocusesWhatCanTakeIt) {
    TCorFormNoDB form;
    QLineEdit shown(&form), disabled(&form), hidden(&form);
    disabled.setEnabled(false);
    hidden.hide();
    // Must simply return; there is no result to check beyond the test going on.
    SafeFocus(nullptr);
    SafeFocus(&shown);  // the form is not showing yet
    EXPECT_FALSE(shown.hasFocus());
    form.show();
    QApplication::setActiveWindow(&form);
    SafeFocus(&shown);
    EXPECT_TRUE(shown.hasFocus());
    SafeFocus(&disabled);
    SafeFocus(&hidden);
    // The focus staying where it was shows that both calls were refused: a disabled or hidden
    // target must not take it from the present holder.
    EXPECT_TRUE(shown.hasFocus());
}

TEST(FormFunctions, KeepFormOnScreenMovesAndShrinksIntoTheWorkArea) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    TCorFormNoDB form;
    form.resize(300, 200);
    form.show();
    // Puts the top left corner beyond the work area's bottom right one, so no part of the form is
    // inside to begin with.
    form.move(area.right() + 50, area.bottom() + 50);
    KeepFormOnScreen(&form);
    EXPECT_TRUE(area.contains(form.frameGeometry())) << "bottom right pulled in";
    form.move(area.left() - 100, area.top() - 100);
    KeepFormOnScreen(&form);
    EXPECT_TRUE(area.contains(form.frameGeometry())) << "top left pushed in";
    // Moving alone cannot fit a form 200 pixels too large each way, so this passes only if the
    // form is shrunk as well. The frame is measured too, not just the client area.
    form.resize(area.width() + 200, area.height() + 200);
    KeepFormOnScreen(&form);
    EXPECT_TRUE(area.contains(form.frameGeometry())) << "larger than the work area";
}

TEST(CorFormNoDB, AWindowOpensInsideTheScreenAndOneThatFitsKeepsItsPlace) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    struct Case {
        const char* name;
        QRect geometry;
        // Empty means the place is not checked, as for the oversized form, where only lying within
        // the work area matters.
        std::optional<bool> kept;  // at the place it was given
    } cases[] = {
        {"off the bottom right", QRect(area.right() - 100, area.bottom() - 50, 300, 200), false},
        {"larger than the screen", QRect(area.topLeft(), area.size() + QSize(200, 200)), {}},
        {"inside", QRect(area.left() + 40, area.top() + 30, 300, 200), true},
    };
    // The first case starts 100 pixels left of the right edge and is 300 wide, so it sticks out
    // and must move; the inside case must keep its top left corner.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TCorFormNoDB form;
        form.setGeometry(c.geometry);
        form.show();
        EXPECT_TRUE(area.contains(form.frameGeometry()));
        // Tests whether an expectation is present, not whether it is true; its value is what the
        // comparison is held against.
        if (c.kept) EXPECT_EQ(form.geometry().topLeft() == c.geometry.topLeft(), *c.kept);
        // Shown again after it was moved off the screen, it comes back.
        form.hide();
        form.move(area.right() + 10, area.bottom() + 10);
        form.show();
        EXPECT_TRUE(area.contains(form.frameGeometry()));
    }
}

TEST(FormFunctions, PositionFormOverCentresOverTheOtherForm) {
    TCorFormNoDB main, dialog;
    main.setGeometry(100, 100, 600, 400);
    main.show();
    dialog.resize(200, 100);
    dialog.show();
    PositionFormOver(&dialog, &main);
    // The distance adds the horizontal and vertical offsets, so 2 leaves room for one pixel each
    // way, as centres of whole-pixel rectangles are rounded.
    EXPECT_LE((dialog.frameGeometry().center() - main.frameGeometry().center()).manhattanLength(),
              2);
}

TEST(FormFunctions, FitTextToLabelShortensPathsInTheMiddleAndTextsAtTheEnd) {
    QLabel label;
    const QFontMetrics metrics(label.font());
    // The width comes from a sample text in the label's own font, so the cases do not depend on
    // which font the machine has.
    const int width = metrics.horizontalAdvance("/home/...xxxxxxxxxxxxxxxx");
    label.resize(width, 20);
    struct Case {
        // What the shown text must begin and end with. "/short/" fits, yet must lose its closing
        // slash; the longer paths keep their last folder, and plain text ends in dots.
        std::string text, start, end;
    } cases[] = {
        {"/short/", "/short", "/short"},
        {"/home/someone/a/rather/long/path/to/the/network/updates/folder/", "/...", "folder"},
        {"//server/share/a/rather/long/path/to/the/updates/folder", "//...", "folder"},
        {"relative/a/rather/long/path/to/the/updates/folder", "rela...", "folder"},
        {"A text without any separators that is much too long for the label", "A text", ".."},
    };
    for (const Case& c : cases) {
        FitTextToLabel(&label, c.text);
        const std::string shown = label.text().toStdString();
        // Searching backwards from position 0 can match only at the very start, so this is a test
        // for a prefix.
        EXPECT_EQ(shown.rfind(c.start, 0), 0u) << shown;
        // The min keeps the start position from wrapping below zero when the shown text is shorter
        // than the expected end.
        EXPECT_EQ(shown.substr(shown.size() - std::min(shown.size(), c.end.size())), c.end)
            << shown;
        EXPECT_LE(metrics.horizontalAdvance(label.text()), width) << shown;
    }
}

TEST(CorFormNoDB, AnEmbeddedFormFillsItsOwnerAndKnowsItsEnclosingForm) {
    TCorFormNoDB window;
    QWidget holder(&window);
    holder.setGeometry(10, 10, 300, 200);
    // Declared after holder so that it is destroyed first and leaves its parent; otherwise holder
    // would delete a child that lives on the stack.
    TCorFormNoDB embedded;
    embedded.CreateEmbedded(&holder);
    window.show();
    EXPECT_TRUE(embedded.Embedded());
    EXPECT_EQ(embedded.EnclosingForm(), &window);
    EXPECT_FALSE(embedded.isWindow());
    // A child's geometry is relative to its parent, so although holder sits at 10, 10, the
    // embedded form must be at 0, 0 with size 300 by 200.
    EXPECT_EQ(embedded.geometry(), holder.rect());
    // Resized after embedding, to show that the form keeps following its owner and is not just
    // fitted once.
    holder.resize(400, 250);
    EXPECT_EQ(embedded.geometry(), holder.rect());
}

TEST(CorFormNoDB, AButtonFaceFormShowsWhite) {
    TCorFormNoDB form;
    form.show();
    EXPECT_EQ(form.palette().color(QPalette::Window), QColor(Qt::white));
}

}  // namespace
