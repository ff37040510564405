// The transfer settings: the two copies of "CorTCPIP.ini" (shared beside the executable, local in
// the user's application data), which of them is in force, the protocol names and numbers, the
// stored form of passwords (Rot13 of uStrLib), and LoadTCPSettings, which pours a file's values
// into a transfer object.
#pragma once

#include <string>

// The local authenticating proxy's port on "localhost".
inline constexpr int kApsListenPort = 5865;

class TObject;

// Settings protocol ids, as the settings files name them and the dialogs number them.
enum TTCPProtocol { tcpSMTP = 0, tcpFTP = 1, tcpHTTP = 2, tcpIETP = 3, tcpAPS = 4 };

// "SMTP", "FTP", "HTTP", "IETP", "APS"; "" for an id outside 0 to 4.
std::string ProtocolIdToStr(int id);
// The id of a protocol name (any case); raises "Protocol not recognised. \"" + name + "\"".
int StrToProtocolId(const std::string& name);

// The executable's folder + "CorTCPIP.ini".
std::string GetSharedTCPIniFile();
// The local copy: APPDATA + "VESK/CorTCPIP.ini" when that folder can be made and written; else the
// shared file when FallBackToExeFolder, else "".
std::string GetLocalTCPIniFile(bool FallBackToExeFolder);
// The file in force: the local one when its "UseLocalSettings" says so (default: when it
// exists), else the shared one. "" stands for the default of each.
std::string GetTCPIniFile(const std::string& LocalIni = "", const std::string& SharedIni = "");
// Renames a legacy "[FIREWALL]" section header of the file to "[FTP]".
void MigrateFirewallSection(const std::string& IniFile);

// Loads the settings of the file in force into a TCorHTTP, TCorFTP, TCorIETP or TApsWrapper and
// erases the legacy section "Protocol"; raises "LoadTCPSettings called with incompatible
// component '" + class name + "'" for any other object.
void LoadTCPSettings(TObject* Component, const std::string& LocalIni = "",
                     const std::string& SharedIni = "");

// The placeholder proxy password of the product settings.
std::string PlaceholderProxyPassword();
