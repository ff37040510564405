// The core's hooks as the user interface sets them: message pumping inside a long step, and a
// modal message opened from inside such a step.
#include "UiApplication.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QTimer>

#include "CorButton.h"
#include "CorForm.h"
#include "CorvDlg.h"
#include "UIHooks.h"

namespace {

// A step as the engine runs one: items worked through, ProcessMessages between them.
struct Step {
    bool cancelled = false;
    int itemsDone = 0;
    bool Run(int items, const std::function<void(int)>& atItem = {}) {
        for (int item = 0; item < items && !cancelled; ++item) {
            if (atItem) atItem(item);
            ++itemsDone;
            ProcessMessages();
        }
        return !cancelled;
    }
};

TEST(MessagePumping, ACancelPressedDuringAStepReachesItThroughProcessMessages) {
    TCorFormNoDB form;
    TCorButton start("Start", &form), cancel("Cancel", &form);
    form.show();
    Step step;
    bool finished = true;
    QObject::connect(&cancel, &TCorButton::Click, [&] { step.cancelled = true; });
    QObject::connect(&start, &TCorButton::Click, [&] {
        finished = step.Run(1000, [&](int item) {
            if (item == 3) PostClick(&cancel);
        });
    });
    start.click();
    EXPECT_FALSE(finished);
    EXPECT_EQ(step.itemsDone, 4) << "the step stops at the item after the click";
}

TEST(MessagePumping, AModalQuestionFromInsideAStepIsAnsweredAndTheStepGoesOn) {
    TCorFormNoDB form;
    TCorButton start("Start", &form);
    form.show();
    Step step;
    int answer = -1;
    QObject::connect(&start, &TCorButton::Click, [&] {
        step.Run(10, [&](int item) {
            if (item != 5) return;
            QTimer::singleShot(50, [] {
                if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                    dialog->done(mrYes);
            });
            answer = MsgDlg("Install the release that changes the database?",
                            TMsgDlgType::mtConfirmation, mbYes | mbNo);
        });
    });
    start.click();
    EXPECT_EQ(answer, mrYes);
    EXPECT_EQ(step.itemsDone, 10);
}

}  // namespace
