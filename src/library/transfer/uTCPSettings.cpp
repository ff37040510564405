/*
 * Works out which of two settings files applies and hands it, opened, to a transfer object.
 * LoadTCPSettings asks GetTCPIniFile for the path, which fills in the default paths, migrates an
 * old section header in the local file and then reads that file's own switch. Nothing is cached
 * between calls, so a changed switch or a newly created local file counts from the next call on.
 */
#include "uTCPSettings.h"

#include "Classes.h"
#include "Environment.h"
#include "Folders.h"
#include "UOSInfo.h"
#include "oCorINI.h"
#include "uFileLib.h"
#include "uProductSettings.h"
#include "uStrLib.h"
#include "uTransferProtocol.h"

namespace {

const char* const kTCPIniName = "CorTCPIP.ini";
// The position in this array is the protocol id, so its order must follow TTCPProtocol. The limit
// 4 in the two functions below goes with it.
const char* const kProtocolNames[] = {"SMTP", "FTP", "HTTP", "IETP", "APS"};

}  // namespace

std::string ProtocolIdToStr(int id) {
    return id >= 0 && id <= 4 ? kProtocolNames[id] : "";
}

int StrToProtocolId(const std::string& name) {
    const std::string upper = UpperCase(name);
    for (int id = 0; id <= 4; ++id)
        if (upper == kProtocolNames[id]) return id;
    throw Exception("Protocol not recognised. \"" + name + "\"");
}

std::string GetSharedTCPIniFile() {
    return ExtractFilePath(platform::ExecutablePath()) + kTCPIniName;
}

std::string GetLocalTCPIniFile(bool FallBackToExeFolder) {
    const std::string fallBack = FallBackToExeFolder ? GetSharedTCPIniFile() : "";
    // Releases up to 6.1 kept it in the Windows folder; every release this runs on is newer.
    if (!IsWindows8OrLater()) {
        const std::string windowsFolder = AddBackslash(platform::WindowsFolder());
        if (CanWriteToDir(windowsFolder, false)) return windowsFolder + kTCPIniName;
    }
    const std::string appData = GetEnvVar("APPDATA");
    if (appData.empty()) return fallBack;
    // An APPDATA of "C:\Data" gives "C:\Data\VESK\" here. The folder is created before the write
    // test, which needs it to exist.
    const std::string folder = AddBackslash(AddBackslash(appData) + "VESK");
    if (TryForceDirectories(folder) && CanWriteToDir(folder, false)) return folder + kTCPIniName;
    return fallBack;
}

std::string GetTCPIniFile(const std::string& LocalIni, const std::string& SharedIni) {
    const std::string local = LocalIni.empty() ? GetLocalTCPIniFile(true) : LocalIni;
    const std::string shared = SharedIni.empty() ? GetSharedTCPIniFile() : SharedIni;
    bool useLocal = false;
    if (!local.empty()) {
        MigrateFirewallSection(local);
        // The default is whether the file exists: a local file without the key is in force, a
        // missing one never displaces the shared file.
        useLocal = ReadIniBool(local, "Options", "UseLocalSettings", FileExists(local));
    }
    return useLocal ? local : shared;
}

void MigrateFirewallSection(const std::string& IniFile) {
    if (!FileExists(IniFile)) return;
    TStringList lines;
    lines.LoadFromFile(IniFile);
    for (int i = 0; i < lines.Count(); ++i) {
        // The whole line must match, in any case. A file without such a line is never saved, so
        // repeated calls leave a migrated file alone.
        if (UpperCase(lines[i]) != "[FIREWALL]") continue;
        lines.Put(i, "[FTP]");
        lines.SaveToFile(IniFile);
    }
}

void LoadTCPSettings(TObject* Component, const std::string& LocalIni,
                     const std::string& SharedIni) {
    TCorIniFile ini(GetTCPIniFile(LocalIni, SharedIni));
    ini.EraseSection("Protocol");
    auto* protocol = dynamic_cast<uTransferProtocol::TTransferProtocol*>(Component);
    if (!protocol)
        throw Exception(std::string("LoadTCPSettings called with incompatible component '") +
                        Component->ClassName() + "'");
    protocol->ReadSettings(ini);
}

std::string PlaceholderProxyPassword() {
    return ProductSetting("Passwords", "PlaceholderProxyPassword");
}
