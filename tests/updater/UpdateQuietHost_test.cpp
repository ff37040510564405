/*
 * Checks what the engine is told when no one attends the run, and how TMemoLines edits its last
 * line. The host tests need no engine: each makes its own TQuietHost and calls it directly. The
 * memo test counts notifications beside the lines, so an edit that reports nothing fails too.
 */
#include "UpdateQuietHost.h"

#include <gtest/gtest.h>

namespace {

TEST(QuietHostTest, AnswersEveryQuestionAsAnUnattendedRun) {
    const struct Case {
        TUpdateQuestion question;
        bool answer;
        const char* why;
    } cases[] = {
        {TUpdateQuestion::OpenNotAZipFile, false, "no browser is opened"},
        {TUpdateQuestion::IgnoreSiteLock, false, "a locked site stays locked"},
        {TUpdateQuestion::AbortReleaseWalk, true, "the long walk is abandoned"},
        {TUpdateQuestion::InstallDatabaseChange, false, "a database change waits for a user"},
        {TUpdateQuestion::ReturnToCaller, false, "nothing is started at the end"},
    };
    TQuietHost host;
    for (const Case& c : cases)
        EXPECT_EQ(host.Ask(c.question, "Do you want to?"), c.answer) << c.why;
    EXPECT_EQ(host.EnterSpecialAccessCode("Corvanta Software Updates", "Special Access Password"),
              std::nullopt)
        << "no one types a password";
}

TEST(QuietHostTest, ShowsNoMemoPanelOrLabel) {
    TQuietHost host;
    // With null for all three names, code that writes to a memo has to test the pointer first.
    for (TMemoName name : {TMemoName::CDConf, TMemoName::Download, TMemoName::Install})
        EXPECT_EQ(host.Memo(name), nullptr);
    EXPECT_EQ(host.ProgressPanel(), nullptr);
    EXPECT_EQ(host.StatusLabel(), nullptr);
}

TEST(MemoLinesTest, CompletesTheLastLineAndReportsEveryChange) {
    TMemoLines memo;
    int changes = 0;
    memo.OnChange = [&](const TMemoLines&) { ++changes; };
    EXPECT_EQ(memo.CompleteLast(" OK"), std::nullopt) << "no line to complete";
    memo.Add("Update (1 of 2): MAIN downloading...");
    memo.Add("Update (2 of 2): HELP... verifying...");
    // Both "..." of the last line go before the text is appended; the line above keeps its own.
    EXPECT_EQ(memo.CompleteLast(" - complete"), "Update (2 of 2): HELP verifying - complete");
    EXPECT_EQ(memo.Lines(),
              (std::vector<std::string>{"Update (1 of 2): MAIN downloading...",
                                        "Update (2 of 2): HELP verifying - complete"}));
    memo.Clear();
    EXPECT_TRUE(memo.Lines().empty());
    // Two Adds, one CompleteLast and one Clear; the CompleteLast on the empty memo must not
    // notify.
    EXPECT_EQ(changes, 4);
}

}  // namespace
