// The progress window through its module functions, with a registered main window as the wizard
// has one.
#include "fProgress.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTest>

#include "CorButton.h"
#include "CorvDlg.h"
#include "Recorders.h"

namespace {

// The module functions all work on one current progress window that is shared by the whole
// process, so each test has to leave none behind for the next.
class ProgressWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        main.setGeometry(100, 100, 600, 400);
        main.show();
        SetMainForm(&main);
    }
    void TearDown() override {
        // The order counts: end the window, run its deletion while the main window still exists,
        // then unregister that main window before the fixture destroys it. Qt's processEvents
        // leaves deferred deletions waiting when called outside an event loop, so they are sent
        // explicitly.
        EndProgress();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SetMainForm(nullptr);
    }

    // Lets the posted activation run.
    static void Settle() {
        // Several rounds are run so that events posted while earlier ones are handled get their
        // turn too.
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
    }

    TCorFormNoDB main;
};

// An empty caption keeps the current one. An empty text 1 is kept only while text 2 is given; with
// both empty, both are cleared.
TEST_F(ProgressWindow, LogsEveryChangeWithItsTextsAndKeepsTheCurrentOnesForEmptyOnes) {
    RecordingLogger log;
    ShowProgress("Sending", "Please wait", "/var/logs/run.log", false);
    Settle();
    UpdateProgress("", "", "step 2");
    TfmProgress* form = ProgressForm();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->windowTitle(), "Sending");
    EXPECT_EQ(form->lbText1->text(), "Please wait") << "text 1 stays while text 2 is given";
    EXPECT_EQ(form->lbText2->text(), "step 2");
    EXPECT_TRUE(form->lbText2->isVisible());
    UpdateProgress("", "", "");
    EXPECT_EQ(form->lbText1->text(), "") << "text 1 goes with an empty text 2";
    EXPECT_FALSE(form->lbText2->isVisible());
    EndProgress();
    // The second call finds no window and must log nothing, so a single end line is expected.
    EndProgress();
    EXPECT_EQ(ProgressForm(), nullptr);
    // Starting logs twice, once as the start and once as the update that puts the texts in. The
    // end line shows the texts as they last stood, here both empty.
    const std::vector<std::string> expected = {
        "value: Progress Start = 'Sending / Please wait / /var/logs/run.log'",
        "value: Progress Update = 'Sending / Please wait / /var/logs/run.log'",
        "value: Progress Update = 'Sending / Please wait / step 2'",
        "value: Progress Update = 'Sending / Please wait / '",
        "value: Progress end = 'Sending /  / '",
    };
    // The log may hold entries of other kinds, so only the progress lines are compared.
    std::vector<std::string> progressLines;
    for (const std::string& entry : log.entries)
        if (entry.rfind("value: Progress", 0) == 0) progressLines.push_back(entry);
    EXPECT_EQ(progressLines, expected);
}

TEST_F(ProgressWindow, UpdateWithoutAWindowShowsOne) {
    UpdateProgress("Copying", "Please wait", "");
    TfmProgress* form = ProgressForm();
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(form->Active()) << "a start lets the posted activation run";
    EXPECT_TRUE(ProgressActive());
    EXPECT_EQ(form->windowTitle(), "Copying");
    EXPECT_EQ(form->lbText1->text(), "Please wait");
}

// Hiding and showing again must not rerun the activation, since the work hangs on it and would
// start twice. A start that is not modal returns 0.
TEST_F(ProgressWindow, ActivatesOnceAndHidesAndShowsWhileActive) {
    int activations = 0;
    TfmProgress& form = NewProgressForm();
    form.OnProgressActivate = [&] { ++activations; };
    EXPECT_EQ(StartProgress("Copying", "Please wait", "", false), 0);
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(activations, 1);
    SetProgressVisible(false);
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(ProgressActive()) << "an active window stays active while hidden";
    SetProgressVisible(true);
    Settle();
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(activations, 1) << "showing again does not activate again";
}

TEST_F(ProgressWindow, CaptionStartsAsProgressAndFallsBackToProgressDots) {
    TfmProgress& form = NewProgressForm();
    EXPECT_EQ(form.windowTitle(), "Progress");
    // The title is emptied directly because an empty caption passed to the update would only keep
    // the current one.
    form.setWindowTitle("");
    UpdateProgress("", "Working", "");
    EXPECT_EQ(form.windowTitle(), "Progress...");
}

TEST_F(ProgressWindow, TheUserCannotCloseIt) {
    ShowProgress("Sending", "Please wait", "", false);
    TfmProgress* form = ProgressForm();
    ASSERT_NE(form, nullptr);
    EXPECT_FALSE(form->windowFlags() & Qt::WindowCloseButtonHint);
    // QWidget::close returns false when the window ignores the close event.
    EXPECT_FALSE(form->close());
    QTest::keyClick(form, Qt::Key_F4, Qt::AltModifier);
    QTest::keyClick(form, Qt::Key_Escape);
    Settle();
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(ProgressForm(), form);
}

// Showing works only on a window that has been started; a new form that was never started stays
// hidden.
TEST_F(ProgressWindow, HidingOrShowingNeedsAnActiveWindow) {
    SetProgressVisible(true);
    EXPECT_FALSE(ProgressActive()) << "no window";
    TfmProgress& form = NewProgressForm();
    EXPECT_FALSE(ProgressActive()) << "never shown";
    SetProgressVisible(true);
    EXPECT_FALSE(form.isVisible());
}

TEST_F(ProgressWindow, AModalStartRunsTheActivationAndClosesWithOK) {
    std::vector<bool> visibleDuringActivation;
    TfmProgress& form = NewProgressForm();
    form.OnProgressActivate = [&] {
        visibleDuringActivation.push_back(ProgressForm() && ProgressForm()->isVisible());
        UpdateProgress("", "Half way", "");
    };
    // The form is freed before this returns, so form must not be used below; ProgressForm is asked
    // instead.
    EXPECT_EQ(StartProgress("Sending", "Please wait", "", true), mrOk);
    EXPECT_EQ(visibleDuringActivation, std::vector<bool>{true});
    EXPECT_EQ(ProgressForm(), nullptr) << "a modal window is freed after its use";
}

// Ending from inside the activation must give the same result as letting the activation run out.
TEST_F(ProgressWindow, EndProgressClosesAModalWindowWithOK) {
    NewProgressForm().OnProgressActivate = [] { EndProgress(); };
    EXPECT_EQ(StartProgress("Sending", "Please wait", "", true), mrOk);
    EXPECT_EQ(ProgressForm(), nullptr);
}

// A modal start then returns 0 instead of mrOk but still does its work once. A start that is not
// modal creates the form but leaves it hidden and inactive.
TEST_F(ProgressWindow, WithoutAMainWindowNothingShows) {
    SetMainForm(nullptr);
    int activations = 0;
    NewProgressForm().OnProgressActivate = [&] {
        ++activations;
        EXPECT_FALSE(ProgressForm()->isVisible());
    };
    EXPECT_EQ(StartProgress("Sending", "Please wait", "", true), 0);
    EXPECT_EQ(activations, 1) << "the modal start only runs the activation";
    ShowProgress("Sending", "Please wait", "", false);
    Settle();
    ASSERT_NE(ProgressForm(), nullptr);
    EXPECT_FALSE(ProgressForm()->isVisible());
    EXPECT_FALSE(ProgressActive());
}

}  // namespace
