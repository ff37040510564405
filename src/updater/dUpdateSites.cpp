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
    const bool current = run_.ConfigIni->SectionExists(section) &&
                         run_.ConfigIni->ReadString(updateSection, "LastUpdate", "2000-01-01") >=
                             kBuiltInSitesDate &&
                         run_.ConfigIni->ValueExists(section, "FTPDir0") &&
                         run_.ConfigIni->ValueExists(section, "HTTPDir0");
    if (current) return;
    if (SameText(params_.VersionExeName, "VESKMAIN.EXE") ||
        SameText(params_.VersionExeName, "VESK.EXE")) {
        run_.ConfigIni->EraseSection(section);
        run_.ConfigIni->WriteString(section, "FTPDir0",
                                    FtpAddress("Download", "/Release/VESK/SWUpdate/"));
        run_.ConfigIni->WriteString(section, "HTTPDir0",
                                    HttpAddress("Download", "/public/Release/VESK/SWUpdate/"));
        run_.ConfigIni->WriteString(section, "FTPDir1", FtpAddress("Mirror", "/"));
        run_.ConfigIni->WriteString(section, "HTTPDir1",
                                    HttpAddress("Mirror", "/Release/VESK/SWUpdate/"));
        run_.ConfigIni->WriteString(updateSection, "LastUpdate", kBuiltInSitesDate);
    } else if (SameText(params_.VersionExeName, "MARDLE.EXE")) {
        run_.ConfigIni->WriteString(section, "FTPDir0",
                                    FtpAddress("Web", "/Release/Mardle/SWUpdate/"));
        run_.ConfigIni->WriteString(section, "HTTPDir0",
                                    HttpAddress("Web", "/public/Release/Mardle/SWUpdate/"));
    }
}

void TdmUpdate::LoadConfig() {
    const std::string configFile = ExtractFilePath(run_.ExePath) + kConfigFileName;
    run_.ConfigIni = std::make_unique<TCorIniFile>(configFile);
    WriteBuiltInSites();

    const std::string section = ConfigSection();
    run_.Sites.Clear();
    TStringList keys;
    run_.ConfigIni->ReadSection(section, keys);
    for (int i = 0; i < keys.Count(); ++i) {
        const std::string key = UpperCase(keys[i]);
        std::string siteKey;
        if (StartsText(key, "FTPDIR", true))
            siteKey = key.substr(6);
        else if (StartsText(key, "HTTPDIR", true))
            siteKey = key.substr(7);
        else
            continue;
        if (run_.Sites.IndexOf(siteKey) >= 0) continue;
        run_.Sites.AddTriple(siteKey, run_.ConfigIni->ReadString(section, "FTPDir" + siteKey, ""),
                             run_.ConfigIni->ReadString(section, "HTTPDir" + siteKey, ""));
    }
    run_.Sites.Sort();

    if (!FileExists(configFile))
        user_.ShowMsg("Failed to find Config file " + configFile, TMsgDlgType::mtError);
    LogDebug("TdmUpdate.LoadConfig - Loaded Site Lists");

    const std::string fileUPINs = run_.ConfigIni->ReadString(section, "UPIN", "");
    if (!params_.UPINs.empty() && params_.UPINs != fileUPINs)
        run_.ConfigIni->WriteString(section, "UPIN", params_.UPINs);
    else if (params_.UPINs.empty())
        params_.UPINs = fileUPINs;
    CodeSiteLog().SendValue("UPINs", params_.UPINs);
}

int TdmUpdate::NextSite(int index) const {
    return run_.Sites.Count() == 0 ? 0 : (index + 1) % run_.Sites.Count();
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
    state_.ProtocolId = uint8_t(
        StrToProtocolId(ReadIniString(GetTCPIniFile(), "SoftwareUpdates", "Protocol", "IETP")));
    const bool hasSite = state_.SiteIndex >= 0 && state_.SiteIndex < run_.Sites.Count();
    const std::string ftpAddress = hasSite ? run_.Sites.GetCol2(state_.SiteIndex) : "";
    const std::string httpAddress = hasSite ? run_.Sites.GetCol3(state_.SiteIndex) : "";
    TCorFileTransfer& transfer = *run_.FileTransfer;
    if (state_.ProtocolId == tcpFTP) {
        LogDebug("Protocol = FTP");
        transfer.SetProtocol(tpFTP);
        transfer.SetUseAPS(false);
        const TFtpSite site = FtpLogonOf(ftpAddress);
        transfer.SetHost(site.Host);
        transfer.SetPort(site.Port);
        state_.SiteDir = ExtractURIPath(ftpAddress);
        transfer.SetUserName(site.UserName);
        transfer.SetPassword(site.Password);
    } else {
        const bool http = state_.ProtocolId == tcpHTTP || state_.ProtocolId == tcpAPS;
        LogDebug(state_.ProtocolId == tcpHTTP  ? "Protocol = HTTP"
                 : state_.ProtocolId == tcpAPS ? "Protocol = APS"
                                               : "Protocol = IETP");
        transfer.SetProtocol(http ? tpHTTP : tpIETP);
        transfer.SetUseAPS(state_.ProtocolId == tcpAPS);
        transfer.SetHost(HostWithPort(httpAddress));
        state_.SiteDir = ExtractURIPath(httpAddress);
        transfer.SetUserName("");
        transfer.SetPassword("");
    }
    user_.Status(uskSiteChanged, "");
}

TFtpSite TdmUpdate::FtpLogonOf(const std::string& address) const {
    const ToURI uri(address);
    TFtpSite site;
    site.Host = uri.Host;
    site.Port = uri.Port.empty() ? 21 : StrToIntDef(uri.Port, 21);
    site.UserName = ExtractURIUserName(address, "ftp");
    site.Password = ExtractURIPassword(address, GetParam("FTPUserName"));
    if (site.Password == "*") site.Password = ExtractFileName(run_.ExePath);
    return site;
}

TConnectionTarget TdmUpdate::ConnectionTestTarget() const {
    TConnectionTarget target;
    if (state_.SiteIndex < 0 || state_.SiteIndex >= run_.Sites.Count()) return target;
    const std::string httpAddress = run_.Sites.GetCol3(state_.SiteIndex);
    if (const std::string host = HostWithPort(httpAddress); !host.empty())
        target.HttpUrl = ComposeDownloadURL(host, ExtractURIPath(httpAddress) + kReleaseZip);
    const std::string ftpAddress = run_.Sites.GetCol2(state_.SiteIndex);
    target.Ftp = FtpLogonOf(ftpAddress);
    target.Ftp.Path = ExtractURIPath(ftpAddress) + kReleaseZip;
    return target;
}

void TdmUpdate::SaveSiteConfiguration(const TSiteDialogAnswers& answers) {
    const std::string section = ConfigSection();
    run_.ConfigIni->EraseSection(section);
    for (int row = 0; row < run_.Sites.Count(); ++row) {
        run_.ConfigIni->WriteString(section, "FTPDir" + IntToStr(row), run_.Sites.GetCol2(row));
        run_.ConfigIni->WriteString(section, "HTTPDir" + IntToStr(row), run_.Sites.GetCol3(row));
    }
    state_.TryOtherSites = answers.TryOtherSites;
    run_.ProductIni->WriteBool(kSoftwareUpdates, "TryOtherSites", state_.TryOtherSites);
    if (answers.BetaAvailible) {
        run_.ConfigIni->WriteBool(section, "BetaAvailible", true);
        run_.ConfigIni->WriteBool(section, "ForceBeta", answers.ForceBeta);
    }
    if (answers.ChosenSite > 0 && answers.ChosenSite < run_.Sites.Count())
        run_.Sites.Move(answers.ChosenSite, 0);
    state_.SiteIndex = 0;
    SelectSiteProtocol();
}
