// The editor of one transfer settings file ("CorTCPIP.ini"): a page per protocol with its proxy
// settings. It is embedded twice in the firewall settings dialog, once for each copy of the file.
#pragma once

#include <string>

#include "CorForm.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QTabWidget;
class TCorButton;

// Page bits, one per protocol id of the settings (1 << tcpFTP and so on).
using TTCPPageFlags = unsigned;

class TfmTCPcfg : public TCorFormNoDB {
    Q_OBJECT
  public:
    explicit TfmTCPcfg(QWidget* owner = nullptr);

    // Chooses the file when none is set, then loads it; without a file every control is disabled.
    bool Prepare(bool ShowSmtp);
    void LoadControls();
    void SaveControls();
    void SetPages(TTCPPageFlags bits);
    void SetSinglePage(bool on);
    // The page of a protocol id; nullptr for the mail page, which this system never shows.
    QWidget* PageOf(int protocolId) const;

    std::string sIniFile;
    std::string sIniAppSectionName;
    bool IsLocal = false;
    bool FallBackToExeFolder = true;
    int WaitForProc = 500;
    TTCPPageFlags PageFlags = 0;
    bool SinglePage = false;

    QTabWidget* pcSetup;

    QWidget* tsFTP;
    QLabel* lblFTPProxyType;
    QComboBox* cbFTPProxyType;
    QLabel* lblFTPHost;
    QLineEdit* edFTPHost;
    QLabel* lblFTPPort;
    QLineEdit* edFTPPort;
    QLabel* lblFTPUser;
    QLineEdit* edFTPUser;
    QLabel* lblFTPPassword;
    QLineEdit* edFTPPassword;
    QCheckBox* chkFTPPassive;

    QWidget* tsHTTP;
    QCheckBox* chkHTTPUseProxy;
    TCorButton* btnHTTPImport;
    QLabel* lblHTTPHost;
    QLineEdit* edHTTPHost;
    QLabel* lblHTTPPort;
    QLineEdit* edHTTPPort;
    QLabel* lblHTTPUser;
    QLineEdit* edHTTPUser;
    QLabel* lblHTTPPassword;
    QLineEdit* edHTTPPassword;
    QCheckBox* chkHTTPBasicAuth;
    QCheckBox* chkHTTPDebug;

    QWidget* tsIETP;
    QLabel* lblIETP;

    QWidget* tsAPS;
    TCorButton* btnAPSImport;
    TCorButton* btnAPSGetIP;
    QLabel* lblAPSHost;
    QLineEdit* edAPSHost;
    QLabel* lblAPSPort;
    QLineEdit* edAPSPort;
    QLabel* lblAPSDomain;
    QLineEdit* edAPSDomain;
    QLabel* lblAPSUser;
    QLineEdit* edAPSUser;
    QLabel* lblAPSPassword;
    QLineEdit* edAPSPassword;
    QCheckBox* chkAPSBasicAuth;
    QCheckBox* chkAPSFullNTLM;
    QCheckBox* chkAPSDebug;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void ApplyFTPProxyType();
    void ApplyHTTPUseProxy();
    void ImportHTTPSettings();
    void ImportAPSSettings();
    void GetAPSProxyIP();
};
