// qlUpdate: the Software Updates program.
#include "Environment.h"
#include "qlUpdtRun.h"

int main(int argc, char** argv) {
    platform::SetProgramArguments(argc, argv);
    return RunQlUpdate(platform::ExecutablePath());
}
