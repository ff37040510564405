// Steps of the local network update that are not built yet. Until they are, a quiet run that
// reaches one stops there with a plain message instead of pretending to have done the work.
#include "dUpdate.h"

namespace {
[[noreturn]] void NotBuiltYet(const std::string& step) {
    throw Exception("TdmUpdate." + step + " is not part of this build yet");
}
}  // namespace

bool TdmUpdate::GoDownCheckLAN() {
    NotBuiltYet("GoDownCheckLAN");
}
// Without a network update directory there is nothing to share, which an Internet update
// needs to get past; copying into one is not built yet.
bool TdmUpdate::GoCopyPUPs() {
    CheckDatabaseUpgrade();
    if (!NetworkUpdateDir.empty()) NotBuiltYet("GoCopyPUPs");
    AddMsg(InstallMemo, "Network update directory not set, skipping copy PUPs");
    return true;
}
