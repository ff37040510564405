// The update sites: "qlUpdate.cfg" beside the updater (with the built-in sites of the maker's own
// products), the site in use and its protocol on the transfer facade, the beta site, and the
// site dialog's answers.
#pragma once

#include <memory>
#include <string>

#include "ConnectionTest.h"
#include "RunContext.h"

namespace uFileTransfer {
class TCorFileTransfer;
}

// What the site dialog answers when the user presses OK; the dialog has already edited Sites in
// place.
struct TSiteDialogAnswers {
    int ChosenSite = 0;  // row of Sites to use first from now on
    bool TryOtherSites = false;
    bool BetaAvailible = false;
    bool ForceBeta = false;
};

class TUpdateSites {
  public:
    // Reads the parameters (LoadConfig settles their UPINs with the file) and the updater's path;
    // changes the run state's site fields, the product INI's TryOtherSites, and the facade's
    // protocol, host and logon.
    TUpdateSites(TUserChannel& user, TRunParameters& params, TRunState& state,
                 TCorIniFile& productIni, uFileTransfer::TCorFileTransfer& transfer,
                 const std::string& exePath);

    // Row key: site key; column 2: FTP folder address; column 3: HTTP folder address.
    TExtStringList Sites{"TdmUpdate.Sites"};
    // "qlUpdate.cfg", opened by LoadConfig.
    TCorIniFile& ConfigIni() { return *configIni_; }

    // Loads Sites from "qlUpdate.cfg" beside the updater (built-in defaults first for the
    // maker's own products) and settles the UPINs between the parameters and the file.
    void LoadConfig();
    // Applies the configured protocol and the current site to the facade. Raises for a protocol
    // name the transfer settings do not know.
    void SelectSiteProtocol();
    // The row after index, wrapping to 0.
    int NextSite(int index) const;
    // Makes row index the current site.
    void MoveToSite(int index);
    // The site dialog's OK: rewrites the site section from Sites, stores TryOtherSites and the
    // beta flags, puts the chosen site first and selects it.
    void SaveSiteConfiguration(const TSiteDialogAnswers& answers);
    // The current site's "update.zip" by HTTP and by FTP, the addresses the release check
    // fetches, for the firewall settings dialog's connection test. Empty parts for no site.
    TConnectionTarget ConnectionTestTarget() const;
    // The current site as the measured rates know it: the protocol, the host (with an FTP
    // site's port) and the folder, without any logon.
    std::string CurrentSiteAddress() const;
    // Bytes a second of this computer's last download of packages from the current site, kept in
    // the product INI; 0 when there is none.
    int64_t RecordedDownloadRate() const;
    // Keeps the rate of this run's download of packages from site (a CurrentSiteAddress).
    void RecordDownloadRate(const std::string& site, int64_t bytesPerSecond);
    // The UPINs that decide whether this customer gets the beta site.
    std::string GetBetaUPIN() const;
    // Follows the [Beta] instructions of the release information the site gave: records whether
    // a beta is available and, for a beta customer (or ForceBeta), makes the beta site the
    // current one. True when it did, and the release information must be fetched again.
    bool SwitchToBetaSite(TCorIniFile& release);
    // A release installed from the beta site keeps this installation on it.
    void StayOnBetaSite();

  private:
    std::string ConfigSection() const { return params_.VersionExeName; }
    void WriteBuiltInSites();
    // Host, port, user name and password of an FTP site address, with the defaults of the
    // FTP object (user "ftp"; the FTPUserName parameter, else the updater's file name).
    TFtpSite FtpLogonOf(const std::string& address) const;

    TUserChannel& user_;
    TRunParameters& params_;
    TRunState& state_;
    TCorIniFile& productIni_;
    uFileTransfer::TCorFileTransfer& transfer_;
    const std::string& exePath_;
    std::unique_ptr<TCorIniFile> configIni_;
};
