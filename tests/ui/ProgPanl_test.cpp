// The progress bar's block arithmetic, its drawing and its message pumping, on real panels.
#include "ProgPanl.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTest>
#include <memory>

#include "Recorders.h"

namespace {

// A panel shown at the given size, so that it has laid out its bar.
std::unique_ptr<TProgPanel> ShownBar(int width = 684, int height = 20) {
    // Sized before it is shown, so the first layout already has the wanted size. The default size
    // gives the 67 blocks that most numbers below are worked out from.
    auto bar = std::make_unique<TProgPanel>();
    bar->resize(width, height);
    bar->show();
    return bar;
}

// The blocks as drawn: runs of the bar colour along the bar's middle line.
int DrawnBlocks(TProgPanel& bar) {
    const QImage image = bar.grab().toImage();
    int runs = 0;
    bool inRun = false;
    for (int x = 0; x < image.width(); ++x) {
        // Counts a block where the colour begins, so two blocks need a gap between them to count
        // as two: bar, bar, gap, bar makes 2.
        const bool block = image.pixelColor(x, image.height() / 2) == bar.BarColor();
        if (block && !inRun) ++runs;
        inRun = block;
    }
    return runs;
}

TEST(ProgPanel, LaysOutItsBarFromItsSize) {
    // The rows agree with a font of half the height, at least 8, and a capacity of the width
    // divided by the font, rounded, less one, kept within 0 to 255. So 684 / 10 = 68.4 gives 68
    // and then 67, and 3000 / 10 = 300 gives 299, cut to 255.
    struct Case {
        int width, height, fontSize, capacity;
    } cases[] = {
        {684, 20, 10, 67},    // the wizard's bar
        {100, 10, 8, 11},     // font at least 8; 12.5 rounds to 12
        {105, 21, 10, 9},     // halves round to even: 10.5 -> 10 twice
        {3000, 20, 10, 255},  // at most 255 blocks
        {8, 20, 10, 0},       // too narrow for any block
    };
    for (const Case& c : cases) {
        auto bar = ShownBar(c.width, c.height);
        EXPECT_EQ(bar->FontSize(), c.fontSize) << c.width << "x" << c.height;
        EXPECT_EQ(bar->Capacity(), c.capacity) << c.width << "x" << c.height;
        EXPECT_EQ(bar->Available(), c.capacity);
        // A bar with no room for a block still has one step.
        EXPECT_EQ(bar->Steps(), std::max(1, c.capacity)) << "steps follow the capacity";
    }
    auto bar = ShownBar();
    // The resize below discards this value and sets the steps to the new capacity: 342 / 10 = 34.2
    // gives 34, less one is 33. Steps of one's own must therefore be set after the last resize.
    bar->SetSteps(10);
    bar->resize(342, 20);
    QApplication::processEvents();
    EXPECT_EQ(bar->Capacity(), 33) << "a resize lays the bar out again";
    EXPECT_EQ(bar->Steps(), 33);
}

TEST(ProgPanel, StepsAddThePositionsShareOfTheBarAndStopOrRestartAtTheEnd) {
    for (bool autoRestart : {false, true}) {
        auto bar = ShownBar();
        bar->SetSteps(10);
        bar->SetAutoRestart(autoRestart);
        // Blocks are the position's share of 67, rounded down: 3/10 gives 20.1, 6/10 gives 40.2
        // and 9/10 gives 60.3.
        for (int expected : {20, 40, 60}) {
            bar->StepBy(3);
            EXPECT_EQ(bar->BlockCount(), expected);
        }
        EXPECT_EQ(DrawnBlocks(*bar), 60);
        // Would lead to 12 of 10 steps. Without a restart the step is ignored and the bar stays at
        // 9; with one it begins again at 0 and takes the whole step, giving 3 rather than a
        // wrapped 2.
        bar->StepBy(3);
        EXPECT_EQ(bar->Position(), autoRestart ? 3 : 9) << autoRestart;
        EXPECT_EQ(bar->BlockCount(), autoRestart ? 20 : 60) << autoRestart;
    }
}

TEST(ProgPanel, SetPositionAndBlocksInAdvance) {
    auto fresh = ShownBar();
    fresh->SetSteps(10);
    fresh->SetPosition(5);
    EXPECT_EQ(fresh->Position(), 5);
    // Half of 67 is 33.5, and the integer division expects it cut to 33.
    EXPECT_EQ(fresh->BlockCount(), fresh->Available() / 2);

    auto bar = ShownBar();
    // Blocks in advance are taken off the room for steps: 67 - 7 leaves 60, and 5 of 10 steps then
    // add 30.
    bar->SetBlocks(7);
    EXPECT_EQ(bar->BlockCount(), 7);
    EXPECT_EQ(bar->Available(), 60);
    bar->SetSteps(10);
    bar->StepBy(5);
    EXPECT_EQ(bar->BlockCount(), 7 + 30) << "the steps share what the advance left";

    struct Case {
        int asked, drawn;
    } cases[] = {{-3, 0}, {0, 0}, {1000, 67}};
    // The same bar is used on, with its 30 stepped blocks still drawn. Setting the advance drops
    // them, and the number asked for is held between 0 and the capacity.
    for (const Case& c : cases) {
        bar->SetBlocks(c.asked);
        EXPECT_EQ(bar->Blocks(), c.drawn) << c.asked;
        EXPECT_EQ(bar->BlockCount(), c.drawn) << c.asked;
        EXPECT_EQ(bar->Available(), 67 - c.drawn) << c.asked;
    }
}

TEST(ProgPanel, OnBlockHearsEachBlockAndTheReset) {
    auto bar = ShownBar();
    bar->SetSteps(67);
    bar->SetInitialText("Connecting");
    bar->SetBlocks(2);
    std::vector<int> heard;
    // Set after the preparation, so that only blocks from the steps and the reset are heard. The
    // number passed on is the position, not the block's index: both blocks of the second call
    // report 3.
    bar->OnBlock = [&](TProgPanel* sender, int progress) {
        EXPECT_EQ(sender, bar.get());
        heard.push_back(progress);
    };
    bar->StepBy(1);
    EXPECT_EQ(heard, (std::vector<int>{1, 1})) << "the advance is drawn again; 1/67 of 65 is 0";
    bar->StepBy(2);
    EXPECT_EQ(heard, (std::vector<int>{1, 1, 3, 3})) << "3/67 of 65 is 2";
    heard.clear();
    // Tells the handler once, with 0, and clears the advance, the text and the clock along with
    // the position.
    bar->Reset();
    EXPECT_EQ(heard, std::vector<int>{0});
    EXPECT_EQ(bar->Position(), 0);
    EXPECT_EQ(bar->BlockCount(), 0);
    EXPECT_EQ(bar->Blocks(), 0);
    EXPECT_EQ(bar->Available(), 67);
    EXPECT_EQ(bar->InitialText(), "");
    EXPECT_EQ(bar->TimeTaken(), 0);
}

TEST(ProgPanel, InitialTextStaysUntilTheFirstBlock) {
    auto bar = ShownBar();
    // As many steps as blocks, so each step is worth exactly one block.
    bar->SetSteps(67);
    bar->StepBy(5);
    bar->SetInitialText("Connecting");
    EXPECT_EQ(bar->BlockCount(), 0) << "the text takes the bar's place";
    EXPECT_EQ(DrawnBlocks(*bar), 0);
    bar->StepBy(10);
    // The position went on counting behind the text: 5 steps before it and 10 after it give 15
    // blocks, not 10.
    EXPECT_EQ(bar->BlockCount(), 15);
    EXPECT_EQ(DrawnBlocks(*bar), 15);
    EXPECT_EQ(bar->InitialText(), "Connecting") << "kept until a reset";
}

TEST(ProgPanel, EventsRunPerBlockOrPerStepAsTheFlagsSay) {
    struct Case {
        bool eachBlock, eachStep;
        // Each block posts one event after noting how many have arrived. Events run after each
        // block show as 0, 1, 2; run after the whole step, they leave 0, 0, 0 and then arrive
        // together as 3.
        std::vector<int> seenAtEachBlock;  // posted events delivered when each block starts
        int deliveredAfterStep;
    } cases[] = {
        {false, false, {0, 0, 0}, 0},
        {true, false, {0, 1, 2}, 3},
        {false, true, {0, 0, 0}, 3},
        {true, true, {0, 0, 0}, 3},  // once per step wins
    };
    for (const Case& c : cases) {
        auto bar = ShownBar();
        bar->SetSteps(67);
        bar->SetProcessEachBlock(c.eachBlock);
        bar->SetProcessEachStep(c.eachStep);
        int delivered = 0;
        std::vector<int> seen;
        QObject receiver;
        bar->OnBlock = [&](TProgPanel*, int) {
            seen.push_back(delivered);
            // A queued call waits for the event loop even on the same thread, so the count rises
            // only when the bar lets events run.
            QMetaObject::invokeMethod(
                &receiver, [&] { ++delivered; }, Qt::QueuedConnection);
        };
        bar->StepBy(3);
        EXPECT_EQ(seen, c.seenAtEachBlock) << c.eachBlock << c.eachStep;
        EXPECT_EQ(delivered, c.deliveredAfterStep) << c.eachBlock << c.eachStep;
        // Delivers what the bar left in the queue, so that each case starts with none pending.
        QApplication::processEvents();
    }
}

TEST(ProgPanel, TimesCountFromTheFirstStep) {
    auto bar = ShownBar();
    bar->SetSteps(10);
    EXPECT_EQ(bar->TimeTaken(), 0);
    EXPECT_EQ(bar->TimeLeft(), 0);
    bar->StepBy(1);
    QTest::qWait(60);
    const double taken = bar->TimeTaken();
    // Times are fractions of a day, and a day has 86,400,000 ms. The wait is 60 ms; the wide upper
    // limit allows for a busy machine.
    EXPECT_GE(taken * 86'400'000, 50);
    EXPECT_LT(taken * 86'400'000, 5'000);
    // After 60 ms for one step, nine more come to 540 ms. The clock runs on between the two
    // readings and any delay counts ninefold, so 2 ms already shift the result by 18 of the 20 ms
    // allowed.
    EXPECT_NEAR(bar->TimeLeft(), taken * 9, 20 / 86'400'000.0) << "taken / 1 step x 9 to go";
    bar->SetSteps(20);
    EXPECT_EQ(bar->TimeTaken(), 0) << "new steps restart the clock";
}

TEST(ProgPanel, VisibilityIsThePanelsOwn) {
    QWidget form;
    TProgPanel bar(&form);
    // The panel's own setting, whereas Qt's isVisible() is false as long as the form is not shown.
    EXPECT_TRUE(bar.Visible()) << "visible on a form not yet shown";
    bar.SetVisible(false);
    form.show();
    EXPECT_FALSE(bar.Visible());
    EXPECT_FALSE(bar.isVisible());
    bar.SetVisible(true);
    EXPECT_TRUE(bar.isVisible());
}

TEST(ProgPanel, LogsItsCreationAndItsLabel) {
    // Has to exist before the panel, whose constructor writes the entries.
    RecordingLogger log;
    TProgPanel bar;
    // The whole list is compared, so the order and nesting count, and the names must match letter
    // for letter as the panel logs them.
    EXPECT_EQ(log.entries, (std::vector<std::string>{
                               "enter: TProgPanel.Create", "value: DesignMode = 'False'",
                               "enter: TProgPanel.InitalizeLabel",
                               "exit: TProgPanel.InitalizeLabel", "exit: TProgPanel.Create"}));
    EXPECT_EQ(bar.BarColor(), QColor(0, 0, 128));
    EXPECT_EQ(bar.frameShadow(), QFrame::Sunken);
}

}  // namespace
