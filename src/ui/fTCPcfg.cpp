#include "fTCPcfg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "CorButton.h"
#include "CorvDlg.h"
#include "HostLookup.h"
#include "RzCsIntf.h"
#include "SystemProxy.h"
#include "UOSInfo.h"
#include "oCorINI.h"
#include "uDebug.h"
#include "uStrLib.h"
#include "uTCPSettings.h"

namespace {

// The texts a field shows while it is empty; never values of their own.
const char* const kDefaultProxyHost = "Proxy server NetBIOS name";
const char* const kDefaultUser = "username";
const char* const kDefaultDomain = "domain name";
const char* const kNothingImported = "Import did not discover any proxy settings";
const char* const kImportIgnored =
    "Imported proxy settings but Internet Explorer is configured to ignore them";
// Any plain web address: the system settings choose the proxy per address.
const char* const kProxyProbeUrl = "http://www.example.com/";
const int kPortDigits = 5;
const char* const kTestCaption = "Test connection";
const char* const kCancelTestCaption = "Cancel test";
// Room for the few lines of a test's result without scrolling, and the least it keeps where the
// screen is too low for the whole dialog.
const int kTestResultLines = 6;
const int kLeastTestResultLines = 2;

// The system's proxy for web addresses as "host:port", and whether the system uses it.
struct TImportedProxy {
    std::string server;
    bool enabled = false;
};

// "scheme://user:password@host:port/" -> "host:port".
std::string ServerOfProxyUrl(std::string url) {
    const size_t scheme = url.find("://");
    if (scheme != std::string::npos) url.erase(0, scheme + 3);
    const size_t path = url.find('/');
    if (path != std::string::npos) url.erase(path);
    const size_t credentials = url.rfind('@');
    if (credentials != std::string::npos) url.erase(0, credentials + 1);
    return url;
}

// The proxy in force for web addresses; when none is, the one the environment names but the
// system bypasses (for example through no_proxy).
TImportedProxy SystemHTTPProxy() {
    for (const std::string& proxy : platform::SystemProxiesFor(kProxyProbeUrl))
        if (proxy != "direct://") return {ServerOfProxyUrl(proxy), true};
    for (const char* name : {"http_proxy", "HTTP_PROXY"}) {
        const std::string configured = GetEnvVar(name);
        if (!configured.empty()) return {ServerOfProxyUrl(configured), false};
    }
    return {};
}

// Host before the first colon, port after it; both empty without a colon.
std::pair<std::string, std::string> SplitServer(const std::string& server) {
    const size_t colon = server.find(':');
    if (colon == std::string::npos) return {};
    return {server.substr(0, colon), server.substr(colon + 1)};
}

// The user's domain, empty when it is only this computer's name.
std::string UserDomain() {
    const std::string domain = GetEnvVar("USERDOMAIN");
    return UpperCase(domain) == UpperCase(GetEnvVar("COMPUTERNAME")) ? std::string() : domain;
}

void ReportImport(const std::string& server, bool enabled) {
    if (server.empty())
        ShowInfoMsg(kNothingImported);
    else if (!enabled)
        ShowInfoMsg(kImportIgnored);
}

std::string AddressOrZero(const std::string& host) {
    return platform::FirstIPv4Address(host).value_or("0.0.0.0");
}

QLineEdit* NewEdit(QWidget* parent, bool password = false, int maxLength = 0,
                   const char* placeholder = "") {
    auto* edit = new QLineEdit(parent);
    if (password) edit->setEchoMode(QLineEdit::Password);
    if (maxLength > 0) edit->setMaxLength(maxLength);
    edit->setPlaceholderText(placeholder);
    return edit;
}

// A setting equal to its field's placeholder (the default of a file without it) leaves the field
// empty, showing the placeholder.
void ShowSetting(QLineEdit* edit, const std::string& value) {
    const QString text = QString::fromStdString(value);
    edit->setText(text == edit->placeholderText() ? QString() : text);
}

// What a field holds as a value: its text, never its placeholder.
std::string FieldValue(const QLineEdit* edit) {
    return edit->text() == edit->placeholderText() ? std::string() : edit->text().toStdString();
}

// The family's check boxes carry their caption on the left.
QCheckBox* NewCheckBox(const QString& caption, QWidget* parent) {
    auto* box = new QCheckBox(caption, parent);
    box->setLayoutDirection(Qt::RightToLeft);
    return box;
}

QLabel* AddRow(QFormLayout* rows, const QString& caption, QWidget* field) {
    auto* label = new QLabel(caption, field->parentWidget());
    label->setBuddy(field);
    rows->addRow(label, field);
    return label;
}

void SetLabelledEnabled(QLabel* label, QWidget* field, bool on) {
    field->setEnabled(on);
    label->setEnabled(on);
}

int PortOnScreen(const QLineEdit* edit) {
    return StrToIntDef(edit->text().toStdString(), 0);
}

}  // namespace

TfmTCPcfg::TfmTCPcfg(QWidget* owner) : TCorFormNoDB(owner) {
    setObjectName("fmTCPcfg");
    pcSetup = new QTabWidget(this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pcSetup);

    tsFTP = new QWidget;
    auto* ftpRows = new QFormLayout(tsFTP);
    cbFTPProxyType = new QComboBox(tsFTP);
    cbFTPProxyType->addItems({"None (No Proxy)", "UserSite (Simple Proxy)",
                              "Site (SITE with logon)", "Open ", "UserPass", "Transparent"});
    lblFTPProxyType = AddRow(ftpRows, "Proxy/firewall type", cbFTPProxyType);
    edFTPHost = NewEdit(tsFTP, false, 0, kDefaultProxyHost);
    lblFTPHost = AddRow(ftpRows, "Proxy server", edFTPHost);
    edFTPPort = NewEdit(tsFTP, false, kPortDigits);
    lblFTPPort = AddRow(ftpRows, "Proxy port", edFTPPort);
    edFTPUser = NewEdit(tsFTP);
    lblFTPUser = AddRow(ftpRows, "User name", edFTPUser);
    edFTPPassword = NewEdit(tsFTP, true);
    lblFTPPassword = AddRow(ftpRows, "Password", edFTPPassword);
    chkFTPPassive = NewCheckBox("Use passive FTP", tsFTP);
    ftpRows->addRow(chkFTPPassive);
    ftpRows->addRow(NewTestPanel(tcpFTP, tsFTP));
    pcSetup->addTab(tsFTP, "FTP setup");

    tsHTTP = new QWidget;
    auto* httpRows = new QFormLayout(tsHTTP);
    chkHTTPUseProxy = NewCheckBox("Use Proxy server", tsHTTP);
    btnHTTPImport = new TCorButton("Import settings", tsHTTP);
    btnHTTPImport->setObjectName("btnHTTPImport");
    auto* httpTop = new QHBoxLayout;
    httpTop->addWidget(chkHTTPUseProxy);
    httpTop->addStretch();
    httpTop->addWidget(btnHTTPImport);
    httpRows->addRow(httpTop);
    edHTTPHost = NewEdit(tsHTTP, false, 0, kDefaultProxyHost);
    lblHTTPHost = AddRow(httpRows, "Proxy server", edHTTPHost);
    edHTTPPort = NewEdit(tsHTTP, false, kPortDigits);
    lblHTTPPort = AddRow(httpRows, "Proxy port", edHTTPPort);
    edHTTPUser = NewEdit(tsHTTP, false, 0, kDefaultUser);
    edHTTPUser->setToolTip(
        "Prefix with '\\' if either the proxy server or the user account are not on a domain");
    lblHTTPUser = AddRow(httpRows, "Proxy user name", edHTTPUser);
    edHTTPPassword = NewEdit(tsHTTP, true);
    lblHTTPPassword = AddRow(httpRows, "Proxy password", edHTTPPassword);
    chkHTTPBasicAuth = NewCheckBox("Basic Authentication", tsHTTP);
    httpRows->addRow(chkHTTPBasicAuth);
    chkHTTPDebug = NewCheckBox("Debug", tsHTTP);
    httpRows->addRow(chkHTTPDebug);
    httpRows->addRow(NewTestPanel(tcpHTTP, tsHTTP));
    pcSetup->addTab(tsHTTP, "HTTP setup");

    tsIETP = new QWidget;
    auto* ietpLayout = new QVBoxLayout(tsIETP);
    lblIETP = new QLabel("Uses settings directly from Internet Explorer", tsIETP);
    lblIETP->setAlignment(Qt::AlignCenter);
    QFont bold = lblIETP->font();
    bold.setBold(true);
    lblIETP->setFont(bold);
    ietpLayout->addWidget(lblIETP);
    ietpLayout->addWidget(NewTestPanel(tcpIETP, tsIETP));
    pcSetup->addTab(tsIETP, "IE setup");

    tsAPS = new QWidget;
    auto* apsRows = new QFormLayout(tsAPS);
    btnAPSImport = new TCorButton("Import settings", tsAPS);
    btnAPSImport->setObjectName("btnAPSImport");
    btnAPSGetIP = new TCorButton("Get IP", tsAPS);
    btnAPSGetIP->setObjectName("btnAPSGetIP");
    auto* apsTop = new QHBoxLayout;
    apsTop->addStretch();
    apsTop->addWidget(btnAPSImport);
    apsTop->addWidget(btnAPSGetIP);
    apsRows->addRow(apsTop);
    edAPSHost = NewEdit(tsAPS, false, 0, kDefaultProxyHost);
    lblAPSHost = AddRow(apsRows, "Proxy server", edAPSHost);
    edAPSPort = NewEdit(tsAPS, false, kPortDigits);
    lblAPSPort = AddRow(apsRows, "Proxy port", edAPSPort);
    edAPSDomain = NewEdit(tsAPS, false, 0, kDefaultDomain);
    lblAPSDomain = AddRow(apsRows, "Domain name", edAPSDomain);
    edAPSUser = NewEdit(tsAPS, false, 0, kDefaultUser);
    lblAPSUser = AddRow(apsRows, "Proxy user name", edAPSUser);
    edAPSPassword = NewEdit(tsAPS, true);
    lblAPSPassword = AddRow(apsRows, "Proxy password", edAPSPassword);
    chkAPSBasicAuth = NewCheckBox("Basic Authentication", tsAPS);
    apsRows->addRow(chkAPSBasicAuth);
    chkAPSFullNTLM = NewCheckBox("Full NTLM", tsAPS);
    apsRows->addRow(chkAPSFullNTLM);
    chkAPSDebug = NewCheckBox("Debug", tsAPS);
    apsRows->addRow(chkAPSDebug);
    apsRows->addRow(NewTestPanel(tcpAPS, tsAPS));
    pcSetup->addTab(tsAPS, "APS");

    pcSetup->setCurrentIndex(0);
    for (QLineEdit* port : {edFTPPort, edHTTPPort, edAPSPort}) port->installEventFilter(this);
    connect(cbFTPProxyType, &QComboBox::currentIndexChanged, this, [this] { ApplyFTPProxyType(); });
    connect(chkHTTPUseProxy, &QCheckBox::toggled, this, [this] { ApplyHTTPUseProxy(); });
    connect(btnHTTPImport, &TCorButton::Click, this, [this] { ImportHTTPSettings(); });
    connect(btnAPSImport, &TCorButton::Click, this, [this] { ImportAPSSettings(); });
    connect(btnAPSGetIP, &TCorButton::Click, this, [this] { GetAPSProxyIP(); });
    ApplyTestEnables();
}

TfmTCPcfg::~TfmTCPcfg() {
    StopConnectionTest();
}

QWidget* TfmTCPcfg::PageOf(int protocolId) const {
    switch (protocolId) {
        case tcpFTP:
            return tsFTP;
        case tcpHTTP:
            return tsHTTP;
        case tcpIETP:
            return tsIETP;
        case tcpAPS:
            return tsAPS;
        default:
            return nullptr;
    }
}

bool TfmTCPcfg::Prepare(bool ShowSmtp) {
    if (ShowSmtp && IsDebugMode())
        ShowInfoMsg(
            "DEBUG: You are asking TfmTCPcfg to display the SMTP config page, this is no longer "
            "supported with Indy 9");
    SetPages(1u << tcpFTP | 1u << tcpHTTP | 1u << tcpAPS);
    if (sIniFile.empty())
        sIniFile = IsLocal ? GetLocalTCPIniFile(FallBackToExeFolder) : GetSharedTCPIniFile();
    if (!sIniFile.empty()) {
        MigrateFirewallSection(sIniFile);
        LoadControls();
    } else {
        for (int i = 0; i < pcSetup->count(); ++i) pcSetup->widget(i)->setEnabled(false);
    }
    return true;
}

void TfmTCPcfg::SetPages(TTCPPageFlags bits) {
    PageFlags = bits;
    if (!SinglePage) {
        for (int id = tcpFTP; id <= tcpAPS; ++id)
            pcSetup->setTabVisible(pcSetup->indexOf(PageOf(id)), (bits >> id & 1u) != 0);
        return;
    }
    for (int id = tcpSMTP; id <= tcpAPS; ++id) {
        if ((bits >> id & 1u) == 0) continue;
        if (QWidget* page = PageOf(id)) pcSetup->setCurrentWidget(page);
        return;
    }
}

void TfmTCPcfg::SetSinglePage(bool on) {
    SinglePage = on;
    // Every page stays reachable while the tabs are hidden; back from single page, only the
    // page in view has its tab.
    const int current = pcSetup->currentIndex();
    for (int i = 0; i < pcSetup->count(); ++i) pcSetup->setTabVisible(i, on || i == current);
    pcSetup->tabBar()->setVisible(!on);
    // The tab widget hands the focus to its tab bar: a hidden one would hold Tab where it is.
    pcSetup->tabBar()->setFocusPolicy(on ? Qt::NoFocus : Qt::TabFocus);
}

void TfmTCPcfg::LoadControls() {
    TCorIniFile ini(sIniFile);
    ShowSetting(edFTPHost, ini.ReadString("FTP", "host", kDefaultProxyHost));
    ShowSetting(edFTPPort, ini.ReadString("FTP", "port", "21"));
    ShowSetting(edFTPUser, ini.ReadString("FTP", "user", ""));
    ShowSetting(edFTPPassword, Rot13(ini.ReadString("FTP", "password", "")));
    cbFTPProxyType->setCurrentIndex(ini.ReadInteger("FTP", "FTPProxyType", 0));
    chkFTPPassive->setChecked(ini.ReadBool("FTP", "passive", true));

    const QString placeholder = QString::fromStdString(PlaceholderProxyPassword());
    for (QLineEdit* password : {edHTTPPassword, edAPSPassword})
        password->setPlaceholderText(placeholder);
    const std::string storedPlaceholder = Rot13(PlaceholderProxyPassword());
    chkHTTPUseProxy->setChecked(ini.ReadBool("HTTP", "UseProxy", false));
    ShowSetting(edHTTPHost, ini.ReadString("HTTP", "ProxyHost", kDefaultProxyHost));
    ShowSetting(edHTTPPort, ini.ReadString("HTTP", "ProxyPort", "80"));
    ShowSetting(edHTTPUser, ini.ReadString("HTTP", "ProxyUser", kDefaultUser));
    ShowSetting(edHTTPPassword, Rot13(ini.ReadString("HTTP", "ProxyPassword", storedPlaceholder)));
    chkHTTPBasicAuth->setChecked(ini.ReadBool("HTTP", "BasicAuthentication", true));
    chkHTTPDebug->setChecked(ini.ReadBool("HTTP", "Debug", false));

    ShowSetting(edAPSHost, ini.ReadString("APS", "ProxyHost", kDefaultProxyHost));
    ShowSetting(edAPSPort, ini.ReadString("APS", "ProxyPort", "80"));
    ShowSetting(edAPSDomain, ini.ReadString("APS", "Domain", kDefaultDomain));
    ShowSetting(edAPSUser, ini.ReadString("APS", "ProxyUser", kDefaultUser));
    ShowSetting(edAPSPassword, Rot13(ini.ReadString("APS", "ProxyPassword", storedPlaceholder)));
    chkAPSDebug->setChecked(ini.ReadBool("APS", "Debug", false));
    chkAPSBasicAuth->setChecked(ini.ReadBool("APS", "BasicAuthentication", false));
    chkAPSFullNTLM->setChecked(ini.ReadBool("APS", "FullNTLM", false));
    WaitForProc = ini.ReadInteger("APS", "WaitForProc", 500);

    ApplyFTPProxyType();
    ApplyHTTPUseProxy();
}

void TfmTCPcfg::SaveControls() {
    // Without a file the controls were disabled and there is nowhere safe to write.
    if (sIniFile.empty()) return;
    TCorIniFile ini(sIniFile);
    ini.WriteString("FTP", "host", FieldValue(edFTPHost));
    ini.WriteString("FTP", "port", FieldValue(edFTPPort));
    ini.WriteString("FTP", "user", FieldValue(edFTPUser));
    ini.WriteString("FTP", "password", Rot13(FieldValue(edFTPPassword)));
    ini.WriteInteger("FTP", "FTPProxyType", cbFTPProxyType->currentIndex());
    ini.WriteBool("FTP", "passive", chkFTPPassive->isChecked());

    ini.WriteBool("HTTP", "UseProxy", chkHTTPUseProxy->isChecked());
    ini.WriteString("HTTP", "ProxyHost", FieldValue(edHTTPHost));
    ini.WriteString("HTTP", "ProxyPort", FieldValue(edHTTPPort));
    ini.WriteString("HTTP", "ProxyUser", FieldValue(edHTTPUser));
    ini.WriteString("HTTP", "ProxyPassword", Rot13(FieldValue(edHTTPPassword)));
    ini.WriteBool("HTTP", "BasicAuthentication", chkHTTPBasicAuth->isChecked());
    ini.WriteBool("HTTP", "Debug", chkHTTPDebug->isChecked());

    ini.WriteString("APS", "ProxyHost", FieldValue(edAPSHost));
    ini.WriteString("APS", "ProxyPort", FieldValue(edAPSPort));
    ini.WriteString("APS", "Domain", FieldValue(edAPSDomain));
    ini.WriteString("APS", "ProxyUser", FieldValue(edAPSUser));
    ini.WriteString("APS", "ProxyPassword", Rot13(FieldValue(edAPSPassword)));
    ini.WriteBool("APS", "Debug", chkAPSDebug->isChecked());
    ini.WriteBool("APS", "BasicAuthentication", chkAPSBasicAuth->isChecked());
    ini.WriteBool("APS", "FullNTLM", chkAPSFullNTLM->isChecked());
    ini.WriteInteger("APS", "WaitForProc", WaitForProc);

    // Changed settings deserve a fresh first contact with every protocol.
    for (const char* section : {"FTP", "HTTP", "APS", "IETP"})
        ini.WriteDate(section, "FirstContacted", 0);
}

bool TfmTCPcfg::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusOut)
        for (QLineEdit* port : {edFTPPort, edHTTPPort, edAPSPort})
            if (watched == port && TrimRightBlanks(port->text().toStdString()).empty())
                port->setText("0");
    return TCorFormNoDB::eventFilter(watched, event);
}

void TfmTCPcfg::ApplyFTPProxyType() {
    const int type = cbFTPProxyType->currentIndex();
    SetLabelledEnabled(lblFTPHost, edFTPHost, type > 0);
    SetLabelledEnabled(lblFTPPort, edFTPPort, type > 0);
    SetLabelledEnabled(lblFTPUser, edFTPUser, type > 1);
    SetLabelledEnabled(lblFTPPassword, edFTPPassword, type > 1);
}

void TfmTCPcfg::ApplyHTTPUseProxy() {
    const bool on = chkHTTPUseProxy->isChecked();
    SetLabelledEnabled(lblHTTPHost, edHTTPHost, on);
    SetLabelledEnabled(lblHTTPPort, edHTTPPort, on);
    SetLabelledEnabled(lblHTTPUser, edHTTPUser, on);
    SetLabelledEnabled(lblHTTPPassword, edHTTPPassword, on);
    chkHTTPBasicAuth->setEnabled(on);
}

void TfmTCPcfg::ImportHTTPSettings() {
    const TImportedProxy proxy = SystemHTTPProxy();
    chkHTTPUseProxy->setChecked(proxy.enabled);
    const auto [host, port] = SplitServer(proxy.server);
    edHTTPHost->setText(QString::fromStdString(host));
    edHTTPPort->setText(QString::fromStdString(port));
    edHTTPUser->setText(QString::fromStdString(UserDomain() + "\\" + GetEnvVar("USERNAME")));
    edHTTPPassword->clear();
    ReportImport(host, proxy.enabled);
}

void TfmTCPcfg::ImportAPSSettings() {
    const TImportedProxy proxy = SystemHTTPProxy();
    const auto [host, port] = SplitServer(proxy.server);
    edAPSHost->setText(QString::fromStdString(host));
    edAPSPort->setText(QString::fromStdString(port));
    edAPSDomain->setText(QString::fromStdString(UserDomain()));
    edAPSUser->setText(QString::fromStdString(GetEnvVar("USERNAME")));
    edAPSPassword->clear();
    ReportImport(host, proxy.enabled);
    std::string wpad = AddressOrZero("wpad");
    if (wpad == "0.0.0.0") wpad = AddressOrZero("wpad." + GetEnvVar("USERDNSDOMAIN"));
    if (wpad != "0.0.0.0")
        ShowInfoMsg(
            "Detected wpad entry in DNS but this feature is not currently supported\rWPAD server "
            "IP: " +
            wpad);
}

void TfmTCPcfg::GetAPSProxyIP() {
    const std::string server = edAPSHost->text().toStdString();
    const std::string address = AddressOrZero(server);
    if (MsgDlg("IP for " + server + " is " + address + "\r" +
                   "Do you want to use this IP address instead of the server's name?",
               TMsgDlgType::mtInformation, mbYes | mbNo) == mrYes)
        edAPSHost->setText(QString::fromStdString(address));
}

QWidget* TfmTCPcfg::NewTestPanel(int protocolId, QWidget* page) {
    const QString name = QString::fromStdString(ProtocolIdToStr(protocolId));
    auto* panel = new QWidget(page);
    auto* button = new TCorButton(kTestCaption, panel);
    button->setObjectName("btn" + name + "Test");
    auto* result = new QPlainTextEdit(panel);
    result->setObjectName("mem" + name + "Test");
    result->setReadOnly(true);
    const int line = result->fontMetrics().lineSpacing();
    result->setMinimumHeight(line * kLeastTestResultLines);
    result->setMaximumHeight(line * kTestResultLines);
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addWidget(button);
    buttonRow->addStretch();
    auto* rows = new QVBoxLayout(panel);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->addLayout(buttonRow);
    rows->addWidget(result);
    testPanels_[size_t(protocolId)] = {button, result};
    connect(button, &TCorButton::Click, this,
            [this, protocolId] { TestConnectionClick(protocolId); });
    return panel;
}

TCorButton* TfmTCPcfg::TestButtonOf(int protocolId) const {
    return protocolId > tcpSMTP && protocolId <= tcpAPS ? testPanels_[size_t(protocolId)].button
                                                        : nullptr;
}

QPlainTextEdit* TfmTCPcfg::TestResultOf(int protocolId) const {
    return protocolId > tcpSMTP && protocolId <= tcpAPS ? testPanels_[size_t(protocolId)].result
                                                        : nullptr;
}

void TfmTCPcfg::SetTestTarget(const TConnectionTarget& target) {
    testTarget_ = target;
    ApplyTestEnables();
}

std::string TfmTCPcfg::TestAddressOf(int protocolId) const {
    if (protocolId != tcpFTP) return testTarget_.HttpUrl;
    const TFtpSite& site = testTarget_.Ftp;
    if (site.Host.empty()) return "";
    return "ftp://" + site.Host + ":" + std::to_string(site.Port) + site.Path;
}

void TfmTCPcfg::ApplyTestEnables() {
    for (int id = tcpFTP; id <= tcpAPS; ++id) {
        TCorButton* button = TestButtonOf(id);
        // A cancelled test keeps its button disabled until its result arrives.
        button->setEnabled(testingProtocol_ == id
                               ? !cancelTest_
                               : testingProtocol_ < 0 && !TestAddressOf(id).empty());
    }
}

TConnectionTestSettings TfmTCPcfg::SettingsOnScreen(int protocolId) const {
    TConnectionTestSettings settings;
    settings.Protocol = protocolId;
    switch (protocolId) {
        case tcpFTP: {
            TFtpProxySettings& proxy = settings.FtpProxy;
            proxy.ProxyType = TFtpProxyType(std::max(0, cbFTPProxyType->currentIndex()));
            proxy.Host = FieldValue(edFTPHost);
            if (IsDigits(FieldValue(edFTPPort))) proxy.Port = PortOnScreen(edFTPPort);
            proxy.UserName = FieldValue(edFTPUser);
            proxy.Password = FieldValue(edFTPPassword);
            settings.Passive = chkFTPPassive->isChecked();
            break;
        }
        case tcpHTTP:
            if (!chkHTTPUseProxy->isChecked()) break;
            settings.ProxyHost = FieldValue(edHTTPHost);
            settings.ProxyPort = PortOnScreen(edHTTPPort);
            settings.ProxyUserName = FieldValue(edHTTPUser);
            settings.ProxyPassword = FieldValue(edHTTPPassword);
            settings.BasicAuthentication = chkHTTPBasicAuth->isChecked();
            break;
        case tcpAPS:
            settings.ProxyHost = FieldValue(edAPSHost);
            settings.ProxyPort = PortOnScreen(edAPSPort);
            settings.Domain = FieldValue(edAPSDomain);
            settings.ProxyUserName = FieldValue(edAPSUser);
            settings.ProxyPassword = FieldValue(edAPSPassword);
            break;
    }
    return settings;
}

void TfmTCPcfg::TestConnectionClick(int protocolId) {
    if (testingProtocol_ == protocolId) {
        cancelTest_ = true;
        ApplyTestEnables();
        return;
    }
    const TConnectionTestSettings settings = SettingsOnScreen(protocolId);
    const std::string address = TestAddressOf(protocolId);
    cancelTest_ = false;
    testThread_ = std::thread([this, protocolId, target = testTarget_, settings] {
        const TTransferReport result = TestConnection(target, settings, cancelTest_);
        QMetaObject::invokeMethod(
            this,
            [this, protocolId, result] {
                RunGuarded(this, [&] { ShowTestResult(protocolId, result); });
            },
            Qt::QueuedConnection);
    });
    testingProtocol_ = protocolId;
    CodeSiteLog().SendValue("TestConnection", ProtocolIdToStr(protocolId) + " " + address);
    if (!settings.ProxyHost.empty())
        CodeSiteLog().SendValue("TestConnectionProxy",
                                settings.ProxyHost + ":" + std::to_string(settings.ProxyPort) +
                                    " user '" + settings.ProxyUserName + "'");
    const TTestPanel& panel = testPanels_[size_t(protocolId)];
    panel.result->setPlainText(QString::fromStdString("Testing " + address + " ..."));
    panel.button->setText(kCancelTestCaption);
    ApplyTestEnables();
}

void TfmTCPcfg::ShowTestResult(int protocolId, const TTransferReport& result) {
    if (testThread_.joinable()) testThread_.join();
    testingProtocol_ = -1;
    const std::string text = DescribeConnectionTest(result);
    CodeSiteLog().SendValue("TestConnectionResult", text);
    const TTestPanel& panel = testPanels_[size_t(protocolId)];
    panel.result->setPlainText(QString::fromStdString(text));
    panel.button->setText(kTestCaption);
    ApplyTestEnables();
}

void TfmTCPcfg::StopConnectionTest() {
    if (!testThread_.joinable()) return;
    cancelTest_ = true;
    testThread_.join();
}

void TfmTCPcfg::hideEvent(QHideEvent* event) {
    StopConnectionTest();
    TCorFormNoDB::hideEvent(event);
}
