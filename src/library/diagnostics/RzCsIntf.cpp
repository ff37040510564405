/*
 * Callers get the installed logger or else one shared disabled stand-by, so neither getter has a
 * null result.
 */
#include "RzCsIntf.h"

#include "uDebug.h"

namespace {
TCodeSiteLogger& StandBy() {
    static TCodeSiteLogger standBy = [] {
        TCodeSiteLogger logger;
        logger.SetEnabled(false);
        return logger;
    }();
    return standBy;
}
TCodeSiteLogger* installed = nullptr;
}  // namespace

TCodeSiteLogger& CodeSiteLog() {
    return installed ? *installed : StandBy();
}

TCodeSiteLogger& DebugCodeSiteLog() {
    // IsDebugMode comes last because its first call may read the option file.
    if (installed && installed->Enabled() && IsDebugMode()) return *installed;
    return StandBy();
}

void InstallCodeSiteLogger(TCodeSiteLogger* logger) {
    installed = logger;
}
