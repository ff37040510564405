// Steps of the update that come after the release check. Until they are built, a quiet run that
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
bool TdmUpdate::GoDownIntro() {
    NotBuiltYet("GoDownIntro");
}
bool TdmUpdate::GoDownload() {
    NotBuiltYet("GoDownload");
}
bool TdmUpdate::GoCopyPUPs() {
    NotBuiltYet("GoCopyPUPs");
}
bool TdmUpdate::GoInstall() {
    NotBuiltYet("GoInstall");
}
