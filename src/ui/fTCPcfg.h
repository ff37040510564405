// The editor of one transfer settings file ("CorTCPIP.ini"): a page per protocol with its proxy
// settings. It is embedded twice in the firewall settings dialog, once for each copy of the file.
#pragma once

#include <array>
#include <atomic>
#include <string>
#include <thread>

#include "ConnectionTest.h"
#include "CorForm.h"
#include "uTCPSettings.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QTabWidget;
class TCorButton;

// Page bits, one per protocol id of the settings (1 << tcpFTP and so on).
using TTCPPageFlags = unsigned;

class TfmTCPcfg : public TCorFormNoDB {
    Q_OBJECT
  public:
    explicit TfmTCPcfg(QWidget* owner = nullptr);
    // Cancels a running connection test and waits for it.
    ~TfmTCPcfg() override;

    // Chooses the file when none is set, then loads it; without a file every control is disabled.
    bool Prepare(bool ShowSmtp);
    void LoadControls();
    void SaveControls();
    void SetPages(TTCPPageFlags bits);
    void SetSinglePage(bool on);
    // The page of a protocol id; nullptr for the mail page, which this system never shows.
    QWidget* PageOf(int protocolId) const;

    // What "Test connection" fetches, set by the owner: the current site's "update.zip". A page
    // whose address is empty (the FTP page's for FTP, the HTTP address for the others) has its
    // button disabled.
    void SetTestTarget(const TConnectionTarget& target);
    // The "Test connection" button and the read-only result text of a protocol's page; nullptr
    // for the mail page.
    TCorButton* TestButtonOf(int protocolId) const;
    QPlainTextEdit* TestResultOf(int protocolId) const;
    // Cancels a running connection test and waits until its thread has ended; its result still
    // arrives as a cancelled test.
    void StopConnectionTest();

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
    // A test whose result nobody can see any more is cancelled: the dialog closed, or the other
    // settings file came into view.
    void hideEvent(QHideEvent* event) override;

  private:
    void ApplyFTPProxyType();
    void ApplyHTTPUseProxy();
    void ImportHTTPSettings();
    void ImportAPSSettings();
    void GetAPSProxyIP();

    struct TTestPanel {
        TCorButton* button = nullptr;
        QPlainTextEdit* result = nullptr;
    };
    // The page's "Test connection" button above its result text, for the page's layout.
    QWidget* NewTestPanel(int protocolId, QWidget* page);
    void TestConnectionClick(int protocolId);
    // The page's values as the transfer would take them from the saved file.
    TConnectionTestSettings SettingsOnScreen(int protocolId) const;
    // The address the page's test fetches; "" when the owner gave none.
    std::string TestAddressOf(int protocolId) const;
    void ShowTestResult(int protocolId, const TTransferReport& result);
    // Each button is enabled when its page has an address and no other page's test runs.
    void ApplyTestEnables();

    std::array<TTestPanel, tcpAPS + 1> testPanels_;
    TConnectionTarget testTarget_;
    std::thread testThread_;
    std::atomic<bool> cancelTest_{false};
    int testingProtocol_ = -1;  // the page whose test runs, -1 for none
};
