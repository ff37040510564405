#include "dUpdateSites.h"

#include <algorithm>
#include <cstdint>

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

TUpdateSites::TUpdateSites(TUserChannel& user, TRunParameters& params, TRunState& state,
                           TCorIniFile& productIni, TCorFileTransfer& transfer,
                           const std::string& exePath)
    : user_(user),
      params_(params),
      state_(state),
      productIni_(productIni),
      transfer_(transfer),
      exePath_(exePath) {}

void TUpdateSites::WriteBuiltInSites() {
    const std::string section = ConfigSection();
    const std::string updateSection = section + "_Update";
    const bool current =
        configIni_->SectionExists(section) &&
        configIni_->ReadString(updateSection, "LastUpdate", "2000-01-01") >= kBuiltInSitesDate &&
        configIni_->ValueExists(section, "FTPDir0") && configIni_->ValueExists(section, "HTTPDir0");
    if (current) return;
    if (SameText(params_.VersionExeName, "VESKMAIN.EXE") ||
        SameText(params_.VersionExeName, "VESK.EXE")) {
        configIni_->EraseSection(section);
        configIni_->WriteString(section, "FTPDir0",
                                FtpAddress("Download", "/Release/VESK/SWUpdate/"));
        configIni_->WriteString(section, "HTTPDir0",
                                HttpAddress("Download", "/public/Release/VESK/SWUpdate/"));
        configIni_->WriteString(section, "FTPDir1", FtpAddress("Mirror", "/"));
        configIni_->WriteString(section, "HTTPDir1",
                                HttpAddress("Mirror", "/Release/VESK/SWUpdate/"));
        configIni_->WriteString(updateSection, "LastUpdate", kBuiltInSitesDate);
    } else if (SameText(params_.VersionExeName, "MARDLE.EXE")) {
        configIni_->WriteString(section, "FTPDir0", FtpAddress("Web", "/Release/Mardle/SWUpdate/"));
        configIni_->WriteString(section, "HTTPDir0",
                                HttpAddress("Web", "/public/Release/Mardle/SWUpdate/"));
    }
}

void TUpdateSites::LoadConfig() {
    const std::string configFile = ExtractFilePath(exePath_) + kConfigFileName;
    configIni_ = std::make_unique<TCorIniFile>(configFile);
    WriteBuiltInSites();

    const std::string section = ConfigSection();
    Sites.Clear();
    TStringList keys;
    configIni_->ReadSection(section, keys);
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
        Sites.AddTriple(siteKey, configIni_->ReadString(section, "FTPDir" + siteKey, ""),
                        configIni_->ReadString(section, "HTTPDir" + siteKey, ""));
    }
    Sites.Sort();

    if (!FileExists(configFile))
        user_.ShowMsg("Failed to find Config file " + configFile, TMsgDlgType::mtError);
    LogDebug("TdmUpdate.LoadConfig - Loaded Site Lists");

    const std::string fileUPINs = configIni_->ReadString(section, "UPIN", "");
    if (!params_.UPINs.empty() && params_.UPINs != fileUPINs)
        configIni_->WriteString(section, "UPIN", params_.UPINs);
    else if (params_.UPINs.empty())
        params_.UPINs = fileUPINs;
    CodeSiteLog().SendValue("UPINs", params_.UPINs);
}

int TUpdateSites::NextSite(int index) const {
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

void TUpdateSites::SelectSiteProtocol() {
    state_.ProtocolId = uint8_t(
        StrToProtocolId(ReadIniString(GetTCPIniFile(), "SoftwareUpdates", "Protocol", "IETP")));
    const bool hasSite = state_.SiteIndex >= 0 && state_.SiteIndex < Sites.Count();
    const std::string ftpAddress = hasSite ? Sites.GetCol2(state_.SiteIndex) : "";
    const std::string httpAddress = hasSite ? Sites.GetCol3(state_.SiteIndex) : "";
    if (state_.ProtocolId == tcpFTP) {
        LogDebug("Protocol = FTP");
        transfer_.SetProtocol(tpFTP);
        transfer_.SetUseAPS(false);
        const TFtpSite site = FtpLogonOf(ftpAddress);
        transfer_.SetHost(site.Host);
        transfer_.SetPort(site.Port);
        state_.SiteDir = ExtractURIPath(ftpAddress);
        transfer_.SetUserName(site.UserName);
        transfer_.SetPassword(site.Password);
    } else {
        const bool http = state_.ProtocolId == tcpHTTP || state_.ProtocolId == tcpAPS;
        LogDebug(state_.ProtocolId == tcpHTTP  ? "Protocol = HTTP"
                 : state_.ProtocolId == tcpAPS ? "Protocol = APS"
                                               : "Protocol = IETP");
        transfer_.SetProtocol(http ? tpHTTP : tpIETP);
        transfer_.SetUseAPS(state_.ProtocolId == tcpAPS);
        transfer_.SetHost(HostWithPort(httpAddress));
        state_.SiteDir = ExtractURIPath(httpAddress);
        transfer_.SetUserName("");
        transfer_.SetPassword("");
    }
    user_.Status(uskSiteChanged, "");
}

TFtpSite TUpdateSites::FtpLogonOf(const std::string& address) const {
    const ToURI uri(address);
    TFtpSite site;
    site.Host = uri.Host;
    site.Port = uri.Port.empty() ? 21 : StrToIntDef(uri.Port, 21);
    site.UserName = ExtractURIUserName(address, "ftp");
    site.Password = ExtractURIPassword(address, GetParam("FTPUserName"));
    if (site.Password == "*") site.Password = ExtractFileName(exePath_);
    return site;
}

TConnectionTarget TUpdateSites::ConnectionTestTarget() const {
    TConnectionTarget target;
    if (state_.SiteIndex < 0 || state_.SiteIndex >= Sites.Count()) return target;
    const std::string httpAddress = Sites.GetCol3(state_.SiteIndex);
    if (const std::string host = HostWithPort(httpAddress); !host.empty())
        target.HttpUrl = ComposeDownloadURL(host, ExtractURIPath(httpAddress) + kReleaseZip);
    const std::string ftpAddress = Sites.GetCol2(state_.SiteIndex);
    target.Ftp = FtpLogonOf(ftpAddress);
    target.Ftp.Path = ExtractURIPath(ftpAddress) + kReleaseZip;
    return target;
}

void TUpdateSites::SaveSiteConfiguration(const TSiteDialogAnswers& answers) {
    const std::string section = ConfigSection();
    configIni_->EraseSection(section);
    for (int row = 0; row < Sites.Count(); ++row) {
        configIni_->WriteString(section, "FTPDir" + IntToStr(row), Sites.GetCol2(row));
        configIni_->WriteString(section, "HTTPDir" + IntToStr(row), Sites.GetCol3(row));
    }
    state_.TryOtherSites = answers.TryOtherSites;
    productIni_.WriteBool(kSoftwareUpdates, "TryOtherSites", state_.TryOtherSites);
    if (answers.BetaAvailible) {
        configIni_->WriteBool(section, "BetaAvailible", true);
        configIni_->WriteBool(section, "ForceBeta", answers.ForceBeta);
    }
    if (answers.ChosenSite > 0 && answers.ChosenSite < Sites.Count())
        Sites.Move(answers.ChosenSite, 0);
    state_.SiteIndex = 0;
    SelectSiteProtocol();
}

namespace {
// The product INI's key of a site's measured rate. The product INI is where the runs record
// what they found; the transfer settings are the user's choices, and writing there would put
// the user's local copy in force.
std::string DownloadRateKey(const std::string& site) {
    return "DownloadRate " + site;
}
}  // namespace

std::string TUpdateSites::CurrentSiteAddress() const {
    const std::string port =
        transfer_.Protocol() == tpFTP ? ":" + std::to_string(transfer_.Port()) : "";
    return transfer_.BaseAddress() + port + state_.SiteDir;
}

int64_t TUpdateSites::RecordedDownloadRate() const {
    return std::max(
        0, productIni_.ReadInteger(kSoftwareUpdates, DownloadRateKey(CurrentSiteAddress()), 0));
}

void TUpdateSites::RecordDownloadRate(const std::string& site, int64_t bytesPerSecond) {
    productIni_.WriteInteger(kSoftwareUpdates, DownloadRateKey(site),
                             int(std::clamp<int64_t>(bytesPerSecond, 1, INT32_MAX)));
}

void TUpdateSites::MoveToSite(int index) {
    state_.SiteIndex = index;
    SelectSiteProtocol();
}

std::string TUpdateSites::GetBetaUPIN() const {
    std::string betaUPIN = productIni_.ReadString(kSoftwareUpdates, "BetaUPIN", "");
    if (betaUPIN.empty() && !IsCorvantaMode()) betaUPIN = params_.UPINs;
    return betaUPIN;
}

bool TUpdateSites::SwitchToBetaSite(TCorIniFile& release) {
    const std::string section = ConfigSection();
    if (state_.OnBetaSite) {
        state_.BetaUPINs.clear();
    } else {
        state_.BetaUPINs = release.ReadString("Beta", "UPINs", "");
        if (!state_.BetaUPINs.empty()) {
            if (!configIni_->ReadBool(section, "BetaAvailible", false))
                configIni_->WriteBool(section, "BetaAvailible", true);
        } else {
            for (const char* key : {"BetaAvailible", "ForceBeta"})
                if (configIni_->ValueExists(section, key)) configIni_->DeleteKey(section, key);
        }
    }
    if (state_.BetaUPINs.empty() || (!MatchUPIN(GetBetaUPIN(), state_.BetaUPINs) &&
                                     !configIni_->ReadBool(section, "ForceBeta", false)))
        return false;
    state_.OnBetaSite = true;
    Sites.SetCol2(state_.SiteIndex, release.ReadString("Beta", "SiteFTP", ""));
    Sites.SetCol3(state_.SiteIndex, release.ReadString("Beta", "SiteHTTP", ""));
    CodeSiteLog().SendValue("Beta site", Sites.GetCol3(state_.SiteIndex));
    SelectSiteProtocol();
    return true;
}

void TUpdateSites::StayOnBetaSite() {
    if (state_.OnBetaSite && configIni_ &&
        !configIni_->ReadBool(params_.VersionExeName, "ForceBeta", false))
        configIni_->WriteBool(params_.VersionExeName, "ForceBeta", true);
}
