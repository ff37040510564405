#include "ProgramReporting.h"

#include "CorCodeSite.h"
#include "CorvDlgCore.h"
#include "DebugOptions.h"

void InstallProgramReporting(const std::string& exePath) {
    // The logger reads the debug options while it configures itself, and reports through the
    // message core from its first entry on.
    InstallDebugOptions();
    InstallMessageSink(&CorvDlgCore());
    InstallProgramLogger(exePath);
}
