/*
 * Finds the settings file in force and copies its values into a transfer object. LoadTCPSettings
 * is the entry: GetTCPIniFile settles on one path, that file is opened once, and the run-time
 * class of the object picks the loader that reads its section. Choosing the path can itself change
 * the disk, since it may create the application data folder and rewrite an old section header, and
 * both happen before the file is opened for loading. Passwords pass through Rot13 on the way in,
 * and a missing key takes the default written beside it.
 */
#include "uTCPSettings.h"

#include "Classes.h"
#include "CorvDlg.h"
#include "Environment.h"
#include "Folders.h"
#include "UOSInfo.h"
#include "oCorINI.h"
#include "uApsWrapper.h"
#include "uCorIETP.h"
#include "uFTP.h"
#include "uFileLib.h"
#include "uHTTP.h"
#include "uProductSettings.h"
#include "uStrLib.h"

namespace {

const char* const kTCPIniName = "CorTCPIP.ini";
// The position is the protocol id, so the order must match TTCPProtocol. The names must stay in
// capitals because StrToProtocolId compares them with an upper-cased input. Both lookups hold the
// last index, 4, as a literal, which has to grow with the table.
const char* const kProtocolNames[] = {"SMTP", "FTP", "HTTP", "IETP", "APS"};

}  // namespace

std::string ProtocolIdToStr(int id) {
    return id >= 0 && id <= 4 ? kProtocolNames[id] : "";
}

// The input is upper-cased once and compared with the table in id order, so "ftp" becomes "FTP"
// and gives 1. The whole name must match; an empty one raises like any unknown name.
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
    // Without APPDATA there is no per-user place, so the caller gets the fallback: the shared path
    // or "".
    const std::string appData = GetEnvVar("APPDATA");
    if (appData.empty()) return fallBack;
    const std::string folder = AddBackslash(AddBackslash(appData) + "VESK");
    // Asking for the path creates the folder as a side effect. The write test follows because a
    // folder that exists may still refuse new files.
    if (TryForceDirectories(folder) && CanWriteToDir(folder, false)) return folder + kTCPIniName;
    return fallBack;
}

std::string GetTCPIniFile(const std::string& LocalIni, const std::string& SharedIni) {
    const std::string local = LocalIni.empty() ? GetLocalTCPIniFile(true) : LocalIni;
    const std::string shared = SharedIni.empty() ? GetSharedTCPIniFile() : SharedIni;
    bool useLocal = false;
    if (!local.empty()) {
        // The header is renamed before anything else reads the file, so LoadFTPSettings finds the
        // old values under "FTP".
        MigrateFirewallSection(local);
        // The default is the file's existence. A local file without the key is used, one that sets
        // the key to false gives way to the shared file, and a local file that does not exist
        // yields false and so the shared path.
        useLocal = ReadIniBool(local, "Options", "UseLocalSettings", FileExists(local));
    }
    return useLocal ? local : shared;
}

void MigrateFirewallSection(const std::string& IniFile) {
    if (!FileExists(IniFile)) return;
    TStringList lines;
    lines.LoadFromFile(IniFile);
    for (int i = 0; i < lines.Count(); ++i) {
        // The whole line has to match apart from case. The file is saved only inside this branch,
        // so one without the old header is not rewritten.
        if (UpperCase(lines[i]) != "[FIREWALL]") continue;
        lines.Put(i, "[FTP]");
        lines.SaveToFile(IniFile);
    }
}

namespace {

void LoadHTTPSettings(TCorHTTP& http, TCorIniFile& ini) {
    const char* const section = "HTTP";
    http.bDebug = ini.ReadBool(section, "Debug", false);
    // The proxy keys count only while UseProxy is set. The other branch clears the same fields, so
    // reloading an object that had a proxy leaves no old host or login behind.
    if (ini.ReadBool(section, "UseProxy", false)) {
        http.ProxyHost = ini.ReadString(section, "ProxyHost", "Proxy server NetBIOS name");
        // Two defaults apply: a missing key reads as "80" and gives 80, while text that is no
        // number gives 0.
        http.ProxyPort = StrToIntDef(ini.ReadString(section, "ProxyPort", "80"), 0);
        http.ProxyUserName = ini.ReadString(section, "ProxyUser", "username");
        // Rot13 is its own inverse, so one function both encodes and decodes. The plain
        // placeholder is encoded first so that the outer call turns it back; without the inner
        // call a missing key would yield a scrambled default.
        http.ProxyPassword =
            Rot13(ini.ReadString(section, "ProxyPassword", Rot13(PlaceholderProxyPassword())));
        http.BasicAuthentication = ini.ReadBool(section, "BasicAuthentication", true);
    } else {
        http.ProxyHost = std::string();
        http.ProxyPort = 0;
        http.ProxyUserName = std::string();
        http.ProxyPassword = std::string();
        http.BasicAuthentication = true;
    }
    http.ProtocolVersion = pv1_1;
    http.bHidePort = false;
    http.dFirstContacted = ini.ReadDate(section, "FirstContacted", 0);
}

void LoadFTPSettings(uFTP::TCorFTP& ftp, TCorIniFile& ini) {
    const char* const section = "FTP";
    TFtpProxySettings& proxy = ftp.ProxySettings();
    const int proxyType = ini.ReadInteger(section, "FTPProxyType", 0);
    // The range is tested before the cast so that no value outside 0 to 5 becomes a TFtpProxyType.
    // An illegal number leaves the type as it was, and the remaining keys are still loaded.
    if (proxyType >= 0 && proxyType <= 5)
        proxy.ProxyType = TFtpProxyType(proxyType);
    else
        MsgDlg("Illegal FTPProxyType '" + std::to_string(proxyType) + "' [LoadClientSettings]",
               TMsgDlgType::mtWarning, mbOK);
    proxy.Host = ini.ReadString(section, "host", "");
    // An empty port passes the digits test but is no number: the port stays as it was.
    const std::string port = ini.ReadString(section, "port", "0");
    // A missing key reads as "0" and sets port 0. Text with other characters, or digits that
    // StrToIntDef cannot convert, leaves the current port.
    if (!port.empty() && IsDigits(port)) proxy.Port = StrToIntDef(port, proxy.Port);
    proxy.UserName = ini.ReadString(section, "user", "");
    proxy.Password = Rot13(ini.ReadString(section, "password", ""));
    ftp.SetPassive(ini.ReadBool(section, "passive", false));
    ftp.dFirstContacted = ini.ReadDate(section, "FirstContacted", 0);
}

void LoadAPSSettings(TApsWrapper& aps, TCorIniFile& ini) {
    const char* const section = "APS";
    // The listening port comes from the constant, not from the file. The parent proxy fields below
    // are filled without a UseProxy switch, unlike those of HTTP.
    aps.ListenPort = kApsListenPort;
    aps.ParentProxyHost = ini.ReadString(section, "ProxyHost", "Proxy server NetBIOS name");
    aps.ParentProxyPort = StrToIntDef(ini.ReadString(section, "ProxyPort", "80"), 0);
    aps.Domain = ini.ReadString(section, "Domain", "domain name");
    aps.ProxyUser = ini.ReadString(section, "ProxyUser", "username");
    aps.ProxyPassword =
        Rot13(ini.ReadString(section, "ProxyPassword", Rot13(PlaceholderProxyPassword())));
    aps.bDebug = ini.ReadBool(section, "Debug", false);
    aps.BasicAuthentication = ini.ReadBool(section, "BasicAuthentication", false);
    aps.FullNTLM = ini.ReadBool(section, "FullNTLM", false);
    aps.WaitForProc = ini.ReadInteger(section, "WaitForProc", 500);
    aps.dFirstContacted = ini.ReadDate(section, "FirstContacted", 0);
}

}  // namespace

void LoadTCPSettings(TObject* Component, const std::string& LocalIni,
                     const std::string& SharedIni) {
    TCorIniFile ini(GetTCPIniFile(LocalIni, SharedIni));
    // This runs before the class of the object is tested, so the section goes even when the call
    // then raises for an incompatible object.
    ini.EraseSection("Protocol");
    if (auto* http = dynamic_cast<TCorHTTP*>(Component))
        LoadHTTPSettings(*http, ini);
    else if (auto* ftp = dynamic_cast<uFTP::TCorFTP*>(Component))
        LoadFTPSettings(*ftp, ini);
    else if (auto* ietp = dynamic_cast<TCorIETP*>(Component))
        ietp->dFirstContacted = ini.ReadDate("IETP", "FirstContacted", 0);
    else if (auto* aps = dynamic_cast<TApsWrapper*>(Component))
        LoadAPSSettings(*aps, ini);
    else
        throw Exception(std::string("LoadTCPSettings called with incompatible component '") +
                        Component->ClassName() + "'");
}

std::string PlaceholderProxyPassword() {
    return ProductSetting("Passwords", "PlaceholderProxyPassword");
}
