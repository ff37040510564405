// The update sites: "qlUpdate.cfg" beside the updater, the built-in sites of the maker's own
// products, the choice of protocol and site for the transfer facade, and saving the site dialog.
#include "dUpdate.h"
#include "dUpdateNames.h"

#include "RzCsIntf.h"
#include "oURI.h"
#include "uDebug.h"
#include "uFileLib.h"
#include "uFileTransfer.h"
#include "uHTTP.h"
#include "uParamLib.h"
#include "uProductSettings.h"
#include "uStrLib.h"
#include "uTCPSettings.h"

using namespace uFileTransfer;

namespace {

const char kConfigFileName[] = "qlUpdate.cfg";
// Site entries written before this date predate the current built-in sites.
const char kBuiltInSitesDate[] = "2012-11-21";

std::string FtpAddress(const std::string& hostKey, const std::string& folder) {
    return "ftp://" + ProductSetting("SiteLogons", hostKey + "FTPUserName") + ":" +
           ProductSetting("SiteLogons", hostKey + "FTPPassword") + "@" +
           ProductSetting("Hosts", hostKey) + folder;
}

std::string HttpAddress(const std::string& hostKey, const std::string& folder) {
    return "http://" + ProductSetting("Hosts", hostKey) + folder;
}

}  // namespace

void TdmUpdate::WriteBuiltInSites() {
    const std::string section = ConfigSection();
    const std::string updateSection = section + "_Update";
    const bool current =
        ConfigIni->SectionExists(section) &&
        ConfigIni->ReadString(updateSection, "LastUpdate", "2000-01-01") >= kBuiltInSitesDate &&
        ConfigIni->ValueExists(section, "FTPDir0") && ConfigIni->ValueExists(section, "HTTPDir0");
    if (current) return;
    if (SameText(VersionExeName, "VESKMAIN.EXE") || SameText(VersionExeName, "VESK.EXE")) {
        ConfigIni->EraseSection(section);
        ConfigIni->WriteString(section, "FTPDir0",
                               FtpAddress("Download", "/Release/VESK/SWUpdate/"));
        ConfigIni->WriteString(section, "HTTPDir0",
                               HttpAddress("Download", "/public/Release/VESK/SWUpdate/"));
        ConfigIni->WriteString(section, "FTPDir1", FtpAddress("Mirror", "/"));
        ConfigIni->WriteString(section, "HTTPDir1",
                               HttpAddress("Mirror", "/Release/VESK/SWUpdate/"));
        ConfigIni->WriteString(updateSection, "LastUpdate", kBuiltInSitesDate);
    } else if (SameText(VersionExeName, "MARDLE.EXE")) {
        ConfigIni->WriteString(section, "FTPDir0", FtpAddress("Web", "/Release/Mardle/SWUpdate/"));
        ConfigIni->WriteString(section, "HTTPDir0",
                               HttpAddress("Web", "/public/Release/Mardle/SWUpdate/"));
    }
}

void TdmUpdate::LoadConfig() {
    const std::string configFile = ExtractFilePath(exePath_) + kConfigFileName;
    ConfigIni = std::make_unique<TCorIniFile>(configFile);
    WriteBuiltInSites();

    const std::string section = ConfigSection();
    Sites.Clear();
    TStringList keys;
    ConfigIni->ReadSection(section, keys);
    for (int i = 0; i < keys.Count(); ++i) {
        const std::string key = UpperCase(keys[i]);
        std::string siteKey;
        if (StartsText(key, "FTPDIR", true))
            siteKey = key.substr(6);
        else if (StartsText(key, "HTTPDIR", true))
            siteKey = key.substr(7);
        else
            continue;
        if (Sites.IndexOf(siteKey) >= 0) continue;
        Sites.AddTriple(siteKey, ConfigIni->ReadString(section, "FTPDir" + siteKey, ""),
                        ConfigIni->ReadString(section, "HTTPDir" + siteKey, ""));
    }
    Sites.Sort();

    if (!FileExists(configFile))
        ShowMsg("Failed to find Config file " + configFile, TMsgDlgType::mtError);
    LogDebug("TdmUpdate.LoadConfig - Loaded Site Lists");

    const std::string fileUPINs = ConfigIni->ReadString(section, "UPIN", "");
    if (!UPINs.empty() && UPINs != fileUPINs)
        ConfigIni->WriteString(section, "UPIN", UPINs);
    else if (UPINs.empty())
        UPINs = fileUPINs;
    CodeSiteLog().SendValue("UPINs", UPINs);
}

int TdmUpdate::NextSite(int index) const {
    return Sites.Count() == 0 ? 0 : (index + 1) % Sites.Count();
}

namespace {
// The host of a site address with the port the address names, so that the HTTP and IETP
// objects reach a site on another port than the protocol's own.
std::string HostWithPort(const std::string& address) {
    const ToURI uri(address);
    return uri.Port.empty() ? uri.Host : uri.Host + ":" + uri.Port;
}
}  // namespace

void TdmUpdate::SelectSiteProtocol() {
    ProtocolId = uint8_t(
        StrToProtocolId(ReadIniString(GetTCPIniFile(), "SoftwareUpdates", "Protocol", "IETP")));
    const bool hasSite = SiteIndex >= 0 && SiteIndex < Sites.Count();
    const std::string ftpAddress = hasSite ? Sites.GetCol2(SiteIndex) : "";
    const std::string httpAddress = hasSite ? Sites.GetCol3(SiteIndex) : "";
    TCorFileTransfer& transfer = *FileTransfer;
    if (ProtocolId == tcpFTP) {
        LogDebug("Protocol = FTP");
        transfer.SetProtocol(tpFTP);
        transfer.SetUseAPS(false);
        const TFtpSite site = FtpLogonOf(ftpAddress);
        transfer.SetHost(site.Host);
        transfer.SetPort(site.Port);
        SiteDir = ExtractURIPath(ftpAddress);
        transfer.SetUserName(site.UserName);
        transfer.SetPassword(site.Password);
    } else {
        const bool http = ProtocolId == tcpHTTP || ProtocolId == tcpAPS;
        LogDebug(ProtocolId == tcpHTTP  ? "Protocol = HTTP"
                 : ProtocolId == tcpAPS ? "Protocol = APS"
                                        : "Protocol = IETP");
        transfer.SetProtocol(http ? tpHTTP : tpIETP);
        transfer.SetUseAPS(ProtocolId == tcpAPS);
        transfer.SetHost(HostWithPort(httpAddress));
        SiteDir = ExtractURIPath(httpAddress);
        transfer.SetUserName("");
        transfer.SetPassword("");
    }
    host_.Status(uskSiteChanged, "");
}

TFtpSite TdmUpdate::FtpLogonOf(const std::string& address) const {
    const ToURI uri(address);
    TFtpSite site;
    site.Host = uri.Host;
    site.Port = uri.Port.empty() ? 21 : StrToIntDef(uri.Port, 21);
    site.UserName = ExtractURIUserName(address, "ftp");
    site.Password = ExtractURIPassword(address, GetParam("FTPUserName"));
    if (site.Password == "*") site.Password = ExtractFileName(exePath_);
    return site;
}

TConnectionTarget TdmUpdate::ConnectionTestTarget() const {
    TConnectionTarget target;
    if (SiteIndex < 0 || SiteIndex >= Sites.Count()) return target;
    const std::string httpAddress = Sites.GetCol3(SiteIndex);
    if (const std::string host = HostWithPort(httpAddress); !host.empty())
        target.HttpUrl = ComposeDownloadURL(host, ExtractURIPath(httpAddress) + kReleaseZip);
    const std::string ftpAddress = Sites.GetCol2(SiteIndex);
    target.Ftp = FtpLogonOf(ftpAddress);
    target.Ftp.Path = ExtractURIPath(ftpAddress) + kReleaseZip;
    return target;
}

void TdmUpdate::SaveSiteConfiguration(const TSiteDialogAnswers& answers) {
    const std::string section = ConfigSection();
    ConfigIni->EraseSection(section);
    for (int row = 0; row < Sites.Count(); ++row) {
        ConfigIni->WriteString(section, "FTPDir" + IntToStr(row), Sites.GetCol2(row));
        ConfigIni->WriteString(section, "HTTPDir" + IntToStr(row), Sites.GetCol3(row));
    }
    TryOtherSites = answers.TryOtherSites;
    ProductIni->WriteBool(kSoftwareUpdates, "TryOtherSites", TryOtherSites);
    if (answers.BetaAvailible) {
        ConfigIni->WriteBool(section, "BetaAvailible", true);
        ConfigIni->WriteBool(section, "ForceBeta", answers.ForceBeta);
    }
    if (answers.ChosenSite > 0 && answers.ChosenSite < Sites.Count())
        Sites.Move(answers.ChosenSite, 0);
    SiteIndex = 0;
    SelectSiteProtocol();
}
