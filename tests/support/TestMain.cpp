// The tests' entry: reporting is put in place as the program puts it at start, so that the code
// under test logs, asks for debug options and shows messages as it does in the program.
#include <gmock/gmock.h>

#include "Environment.h"
#include "ProgramReporting.h"
#include "TestTempFolder.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleMock(&argc, argv);
    const TTestTempFolder temp;
    InstallProgramReporting(platform::ExecutablePath());
    return RUN_ALL_TESTS();
}
