// The user-interface tests' entry: reporting as the program puts it in place, then Qt's
// application as an interactive run makes it, on the offscreen platform unless another is chosen.
#include <gmock/gmock.h>

#include <cstdlib>

#include "Environment.h"
#include "ProgramReporting.h"
#include "TestTempFolder.h"
#include "UiApplication.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleMock(&argc, argv);
    const TTestTempFolder temp;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    InstallProgramReporting(platform::ExecutablePath());
    TUiApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
