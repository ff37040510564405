// qlUpdate: the Software Updates program.
#include "Environment.h"
#include "ProgramReporting.h"
#include "qlUpdtRun.h"

int main(int argc, char** argv) {
    platform::SetProgramArguments(argc, argv);
    InstallProgramReporting(platform::ExecutablePath());
    return RunQlUpdate(platform::ExecutablePath());
}
