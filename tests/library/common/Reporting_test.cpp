// The reporting layer before the program has put its parts in place: nothing below diagnostics
// builds them itself, so a message is only logged, a question answers 0 and no option is set.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "CorvDlg.h"
#include "CorvDlgCore.h"
#include "DebugOptionFile.h"
#include "DebugOptions.h"
#include "Recorders.h"
#include "uDebug.h"

namespace {

using ::testing::Contains;

// Takes the message core and the debug options away for one test and puts them back after it.
class NothingInstalled {
  public:
    NothingInstalled() {
        InstallMessageSink(nullptr);
        InstallDebugOptionSource(nullptr);
    }
    ~NothingInstalled() {
        InstallDebugOptions();
        InstallMessageSink(&CorvDlgCore());
    }
};

TEST(Reporting, WithNothingInstalledMessagesAreOnlyLoggedAndNoOptionIsSet) {
    DebugOptionFile options("Corvanta=1\nWebDocDir=/srv/web");
    ASSERT_TRUE(IsCorvantaMode()) << "the installed options read the file";
    RecordingPresenter presenter(mrYes);
    RecordingLogger log;
    {
        NothingInstalled nothing;
        EXPECT_FALSE(ConfirmMsg("Go on?"));
        ShowErrorMsg("Something failed");
        EXPECT_TRUE(presenter.requests.empty()) << "no message core, no dialog";
        EXPECT_THAT(log.entries, Contains("value: Message without a message core = 'Go on?'"));
        EXPECT_THAT(log.entries,
                    Contains("value: Message without a message core = 'Something failed'"));
        EXPECT_EQ(ScreenPixelsPerInch(), 0);

        EXPECT_FALSE(IsCorvantaMode());
        EXPECT_FALSE(IsDebugMode());
        EXPECT_EQ(DebugOptionValue("WebDocDir"), "");
        EXPECT_TRUE(DebugOptionEquals("WebDocDir", "")) << "an option nobody set is empty";
    }
    EXPECT_TRUE(IsCorvantaMode()) << "put back";
    EXPECT_EQ(DebugOptionValue("WebDocDir"), "/srv/web");
}

}  // namespace
