/*
 * Checks how timers are held back: pauses are counted, and one call pauses or resumes the
 * registered timers while an error is shown, logging what it did to a file.
 */
#include "CorTimer.h"

#include <gtest/gtest.h>

#include "DebugOptionFile.h"
#include "LogDestinations.h"
#include "TempDir.h"

namespace {

TEST(CorTimer, PausesNestAndNeverGoBelowZero) {
    TCorTimer timer("tmrPoll");
    int ticks = 0;
    timer.OnTimer = [&] { ++ticks; };
    timer.SetPaused(true);
    timer.SetPaused(true);
    timer.SetPaused(false);
    timer.Tick();
    EXPECT_EQ(ticks, 0) << "one pause is still open";
    timer.SetPaused(false);
    // This resume is one too many and must not be stored, or it would cancel the next pause and
    // the timer would go on firing.
    timer.SetPaused(false);
    timer.Tick();
    EXPECT_EQ(ticks, 1);
    timer.SetPaused(true);
    EXPECT_TRUE(timer.Paused()) << "the extra resume did not count below zero";
    timer.SetEnabled(false);
    timer.SetPaused(false);
    timer.Tick();
    EXPECT_EQ(ticks, 1) << "a disabled timer does not fire";
}

TEST(CorTimer, EveryRegisteredTimerPausesWhileAnErrorIsShown) {
    DebugOptionFile options("Main1480Debug=1");
    TempDir folder;
    TCodeSiteLogger log;
    TLogFileSettings file;
    file.folder = folder.Path();
    file.fileName = "timers.csl";
    file.logByDate = false;
    log.AddDestination(std::make_shared<TLogFileDestination>(file));
    InstallCodeSiteLogger(&log);
    TCorTimer first("first"), second("second");
    { TCorTimer freed("freed"); }
    // The timer that was freed just before must have left the registry by now, or this call would
    // reach a destroyed object.
    SetTimersPaused("test");
    EXPECT_TRUE(first.Paused());
    EXPECT_TRUE(second.Paused());
    second.Tick();
    SetTimersResumed("test");
    // The logger is a local object, so it is taken out of use before it goes away.
    InstallCodeSiteLogger(nullptr);
    EXPECT_FALSE(first.Paused());
    EXPECT_FALSE(second.Paused());
    const std::string text = TempDir::Read(folder.File("timers.csl"));
    EXPECT_NE(text.find("EnterMethod [] SetTimersPaused test\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Object      [] Timer Paused: TCorTimer\n    Name = 'second'\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("ExitMethod  [] SetTimersPaused test\n"), std::string::npos) << text;
}

}  // namespace
