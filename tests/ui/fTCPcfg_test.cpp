// The settings editor of one transfer settings file, on real files in a temporary folder.
#include "fTCPcfg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <tuple>

#include "CorButton.h"
#include "DebugOptionFile.h"
#include "Recorders.h"
#include "TcpDialogFixture.h"
#include "oCorINI.h"
#include "uStrLib.h"
#include "uTCPSettings.h"

namespace {

using TCPcfg = TcpDialogFixture;

// Converts to std::string so that the expectations compare fields with plain literals.
std::string Text(const QLineEdit* edit) {
    return edit->text().toStdString();
}

TEST_F(TCPcfg, AFileWithoutKeysShowsTheEditorsDefaultsOnTheThreePages) {
    TfmTCPcfg form;
    form.sIniFile = root.File("none.ini");
    EXPECT_TRUE(form.Prepare(false));
    // The descriptive defaults are placeholders of empty fields, never values.
    const std::pair<QLineEdit*, std::string> placeholders[] = {
        {form.edFTPHost, "Proxy server NetBIOS name"},
        {form.edHTTPHost, "Proxy server NetBIOS name"},
        {form.edHTTPUser, "username"},
        {form.edHTTPPassword, PlaceholderProxyPassword()},
        {form.edAPSHost, "Proxy server NetBIOS name"},
        {form.edAPSDomain, "domain name"},
        {form.edAPSUser, "username"},
        {form.edAPSPassword, PlaceholderProxyPassword()},
    };
    for (const auto& [edit, placeholder] : placeholders) {
        EXPECT_EQ(Text(edit), "") << placeholder;
        EXPECT_EQ(edit->placeholderText().toStdString(), placeholder);
    }
    EXPECT_EQ(Text(form.edFTPPort), "21");
    EXPECT_EQ(Text(form.edFTPUser), "");
    EXPECT_EQ(Text(form.edFTPPassword), "");
    EXPECT_EQ(form.cbFTPProxyType->currentIndex(), 0);
    EXPECT_TRUE(form.chkFTPPassive->isChecked());
    EXPECT_FALSE(form.chkHTTPUseProxy->isChecked());
    EXPECT_EQ(Text(form.edHTTPPort), "80");
    EXPECT_TRUE(form.chkHTTPBasicAuth->isChecked());
    EXPECT_FALSE(form.chkHTTPDebug->isChecked());
    EXPECT_EQ(Text(form.edAPSPort), "80");
    EXPECT_FALSE(form.chkAPSBasicAuth->isChecked());
    EXPECT_FALSE(form.chkAPSFullNTLM->isChecked());
    EXPECT_FALSE(form.chkAPSDebug->isChecked());
    EXPECT_EQ(form.WaitForProc, 500);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(form.sIniFile))) << "loading writes nothing";

    EXPECT_EQ(form.pcSetup->currentWidget(), form.tsFTP);
    EXPECT_EQ(form.PageFlags, 1u << tcpFTP | 1u << tcpHTTP | 1u << tcpAPS);
    for (QWidget* page : {form.tsFTP, form.tsHTTP, form.tsAPS})
        EXPECT_TRUE(form.pcSetup->isTabVisible(form.pcSetup->indexOf(page)));
    EXPECT_FALSE(form.pcSetup->isTabVisible(form.pcSetup->indexOf(form.tsIETP)));
    EXPECT_EQ(form.edFTPPassword->echoMode(), QLineEdit::Password);
    for (QLineEdit* port : {form.edFTPPort, form.edHTTPPort, form.edAPSPort})
        EXPECT_EQ(port->maxLength(), 5);
}

// The FTP values stand under [FIREWALL] here, while saving is expected to write them under [FTP].
// Loading therefore has to accept the older section as well.
TEST_F(TCPcfg, LoadsEveryValueDecodingPasswordsAndMigratingTheFirewallSection) {
    TfmTCPcfg form;
    // Each switch is stored as the opposite of its default, and WaitForProc as 750 instead of 500.
    // A key that was not read would thus show up as a wrong value instead of passing by luck.
    form.sIniFile = root.Write(
        "t.ini",
        "[FIREWALL]\r\nhost=ftpproxy\r\nport=2121\r\nuser=fu\r\npassword=" + Rot13("ftpSecret") +
            "\r\nFTPProxyType=3\r\npassive=0\r\n"
            "[HTTP]\r\nUseProxy=1\r\nProxyHost=squid\r\nProxyPort=3128\r\n"
            "ProxyUser=dom\\hu\r\nProxyPassword=" +
            Rot13("httpSecret") +
            "\r\nBasicAuthentication=0\r\nDebug=1\r\n"
            "[APS]\r\nProxyHost=aps\r\nProxyPort=8080\r\nDomain=corp\r\n"
            "ProxyUser=au\r\nProxyPassword=" +
            Rot13("apsSecret") +
            "\r\nDebug=1\r\nBasicAuthentication=1\r\nFullNTLM=1\r\n"
            "WaitForProc=750\r\n");
    form.Prepare(false);
    EXPECT_EQ(Text(form.edFTPHost), "ftpproxy");
    EXPECT_EQ(Text(form.edFTPPort), "2121");
    EXPECT_EQ(Text(form.edFTPUser), "fu");
    EXPECT_EQ(Text(form.edFTPPassword), "ftpSecret");
    // The item's text ends in a blank, which the comparison needs.
    EXPECT_EQ(form.cbFTPProxyType->currentText().toStdString(), "Open ");
    // Type 3 uses both a server and an account, so the four fields must be enabled by loading
    // alone, before anyone touches the combo box.
    for (QWidget* field : {form.edFTPHost, form.edFTPPort, form.edFTPUser, form.edFTPPassword})
        EXPECT_TRUE(field->isEnabled());
    EXPECT_FALSE(form.chkFTPPassive->isChecked());
    EXPECT_TRUE(form.chkHTTPUseProxy->isChecked());
    EXPECT_EQ(Text(form.edHTTPHost), "squid");
    EXPECT_EQ(Text(form.edHTTPPort), "3128");
    EXPECT_EQ(Text(form.edHTTPUser), "dom\\hu");
    EXPECT_EQ(Text(form.edHTTPPassword), "httpSecret");
    EXPECT_FALSE(form.chkHTTPBasicAuth->isChecked());
    EXPECT_TRUE(form.chkHTTPDebug->isChecked());
    EXPECT_EQ(Text(form.edAPSHost), "aps");
    EXPECT_EQ(Text(form.edAPSPort), "8080");
    EXPECT_EQ(Text(form.edAPSDomain), "corp");
    EXPECT_EQ(Text(form.edAPSUser), "au");
    EXPECT_EQ(Text(form.edAPSPassword), "apsSecret");
    EXPECT_TRUE(form.chkAPSDebug->isChecked());
    EXPECT_TRUE(form.chkAPSBasicAuth->isChecked());
    EXPECT_TRUE(form.chkAPSFullNTLM->isChecked());
    EXPECT_EQ(form.WaitForProc, 750);
}

TEST_F(TCPcfg, EnableRulesFollowTheFTPProxyTypeAndTheHTTPProxyBox) {
    TfmTCPcfg form;
    form.sIniFile = root.File("t.ini");
    form.Prepare(false);
    form.show();
    // The flag server covers host and port, account covers user and password, each with its label.
    // Type 1 needs a server but no account. The last row goes back to type 0, so that disabling is
    // also checked after the fields have been enabled.
    struct FtpCase {
        int type;
        bool server, account;
    } ftpCases[] = {{0, false, false}, {1, true, false}, {2, true, true},
                    {3, true, true},   {5, true, true},  {0, false, false}};
    for (const FtpCase& c : ftpCases) {
        form.cbFTPProxyType->setCurrentIndex(c.type);
        EXPECT_EQ(form.edFTPHost->isEnabled(), c.server) << c.type;
        EXPECT_EQ(form.lblFTPHost->isEnabled(), c.server) << c.type;
        EXPECT_EQ(form.edFTPPort->isEnabled(), c.server) << c.type;
        EXPECT_EQ(form.lblFTPPort->isEnabled(), c.server) << c.type;
        EXPECT_EQ(form.edFTPUser->isEnabled(), c.account) << c.type;
        EXPECT_EQ(form.lblFTPUser->isEnabled(), c.account) << c.type;
        EXPECT_EQ(form.edFTPPassword->isEnabled(), c.account) << c.type;
        EXPECT_EQ(form.lblFTPPassword->isEnabled(), c.account) << c.type;
    }

    // The click below is meant for a check box the user can see, so its page has to come to the
    // front first.
    form.pcSetup->setCurrentWidget(form.tsHTTP);
    // The debug box and the import button are left out on purpose: they are expected to stay
    // enabled whether or not a proxy is used.
    const QWidget* followers[] = {form.edHTTPHost,     form.lblHTTPHost,     form.edHTTPPort,
                                  form.lblHTTPPort,    form.edHTTPUser,      form.lblHTTPUser,
                                  form.edHTTPPassword, form.lblHTTPPassword, form.chkHTTPBasicAuth};
    // The box starts unticked, so the first pass checks the state as loaded without a click. The
    // second pass ticks it and the third unticks it again.
    for (bool ticked : {false, true, false}) {
        // A click toggles the box, so it is sent only when the state differs from the wanted one.
        if (form.chkHTTPUseProxy->isChecked() != ticked)
            QTest::mouseClick(form.chkHTTPUseProxy, Qt::LeftButton);
        // Stops here if the click missed, since the checks on the followers would then compare
        // against a state that was never reached.
        ASSERT_EQ(form.chkHTTPUseProxy->isChecked(), ticked);
        for (const QWidget* w : followers) EXPECT_EQ(w->isEnabled(), ticked);
        EXPECT_TRUE(form.chkHTTPDebug->isEnabled());
        EXPECT_TRUE(form.btnHTTPImport->isEnabled());
    }
}

TEST_F(TCPcfg, AnEmptyPortBecomesZeroWhenLeft) {
    TfmTCPcfg form;
    form.sIniFile = root.File("t.ini");
    form.Prepare(false);
    // With the default type 0 the host and port fields are disabled and could not take the focus.
    // Type 1 is enough to enable both.
    form.cbFTPProxyType->setCurrentIndex(1);
    form.show();
    // Qt moves the keyboard focus only within the active window. Without this line the port field
    // would not get the focus-out event that the correction depends on.
    QApplication::setActiveWindow(&form);
    form.edFTPPort->setFocus();
    // Two blanks must count as empty: moving the focus to the host field turns them into "0". The
    // later "21 " keeps even its trailing blank, so the correction replaces blank text and does
    // not trim.
    form.edFTPPort->setText("  ");
    form.edFTPHost->setFocus();
    EXPECT_EQ(Text(form.edFTPPort), "0");
    form.edFTPPort->setFocus();
    form.edFTPPort->setText("21 ");
    form.edFTPHost->setFocus();
    EXPECT_EQ(Text(form.edFTPPort), "21 ") << "a port with digits stays as typed";
}

TEST_F(TCPcfg, SavingWritesEveryValueWithPasswordsEncodedAndResetsFirstContacts) {
    // The four dates are there to be reset by the save. WaitForProc has no control set in this
    // test, so its 42 must travel from the file through the form and back.
    const std::string file =
        root.Write("t.ini",
                   "[FTP]\r\nFirstContacted=01/02/2024\r\n[HTTP]\r\nFirstContacted=01/02/2024\r\n"
                   "[APS]\r\nFirstContacted=01/02/2024\r\nWaitForProc=42\r\n"
                   "[IETP]\r\nFirstContacted=01/02/2024\r\n");
    TfmTCPcfg form;
    form.sIniFile = file;
    form.Prepare(false);
    // From here on each control gets a value other than its default, so an expected value in the
    // file can only come from the control.
    form.cbFTPProxyType->setCurrentIndex(4);
    form.edFTPHost->setText("fh");
    form.edFTPPort->setText("2121");
    form.edFTPUser->setText("fu");
    form.edFTPPassword->setText("ftpSecret");
    form.chkFTPPassive->setChecked(false);
    form.chkHTTPUseProxy->setChecked(true);
    form.edHTTPHost->setText("hh");
    form.edHTTPPort->setText("3128");
    // A user without a domain, written with a leading backslash, has to reach the file unchanged.
    form.edHTTPUser->setText("\\hu");
    form.edHTTPPassword->setText("httpSecret");
    form.chkHTTPBasicAuth->setChecked(false);
    form.chkHTTPDebug->setChecked(true);
    form.edAPSHost->setText("ah");
    form.edAPSPort->setText("8080");
    form.edAPSDomain->setText("corp");
    form.edAPSUser->setText("au");
    form.edAPSPassword->setText("apsSecret");
    form.chkAPSDebug->setChecked(true);
    form.chkAPSBasicAuth->setChecked(true);
    form.chkAPSFullNTLM->setChecked(true);
    form.SaveControls();

    struct Key {
        const char *section, *key, *value;
    } keys[] = {
        {"FTP", "host", "fh"},
        {"FTP", "port", "2121"},
        {"FTP", "user", "fu"},
        {"FTP", "FTPProxyType", "4"},
        {"FTP", "passive", "0"},
        {"HTTP", "UseProxy", "1"},
        {"HTTP", "ProxyHost", "hh"},
        {"HTTP", "ProxyPort", "3128"},
        {"HTTP", "ProxyUser", "\\hu"},
        {"HTTP", "BasicAuthentication", "0"},
        {"HTTP", "Debug", "1"},
        {"APS", "ProxyHost", "ah"},
        {"APS", "ProxyPort", "8080"},
        {"APS", "Domain", "corp"},
        {"APS", "ProxyUser", "au"},
        {"APS", "Debug", "1"},
        {"APS", "BasicAuthentication", "1"},
        {"APS", "FullNTLM", "1"},
        {"APS", "WaitForProc", "42"},
    };
    for (const Key& k : keys)
        EXPECT_EQ(ReadIniString(file, k.section, k.key, "<none>"), k.value)
            << k.section << "." << k.key;
    // The raw text is searched as well, because a clear password under some other key or section
    // would escape the lookup by key.
    const std::string content = TempDir::Read(file);
    for (auto [section, key, secret] : {std::tuple{"FTP", "password", "ftpSecret"},
                                        std::tuple{"HTTP", "ProxyPassword", "httpSecret"},
                                        std::tuple{"APS", "ProxyPassword", "apsSecret"}}) {
        EXPECT_EQ(ReadIniString(file, section, key, ""), Rot13(secret)) << section;
        EXPECT_EQ(content.find(secret), std::string::npos) << "clear text in the file";
        // The log entries must not show a password either, so each one is searched for the same
        // clear text.
        for (const std::string& entry : log.entries)
            EXPECT_EQ(entry.find(secret), std::string::npos) << entry;
    }
    // The fallback 1.0 differs from the expected 0.0, so a key that was merely removed would fail
    // the check. [IETP] is reset too, although its page is hidden.
    TCorIniFile ini(file);
    for (const char* section : {"FTP", "HTTP", "APS", "IETP"})
        EXPECT_EQ(ini.ReadDate(section, "FirstContacted", 1.0), 0.0) << section;
}

TEST_F(TCPcfg, APlaceholderIsNeverSavedAsAValue) {
    const std::string placeholderKeys =
        "[FTP]\r\nhost=Proxy server NetBIOS name\r\n"
        "[HTTP]\r\nProxyHost=Proxy server NetBIOS name\r\nProxyUser=username\r\n"
        "ProxyPassword=" +
        Rot13(PlaceholderProxyPassword()) +
        "\r\n"
        "[APS]\r\nProxyHost=Proxy server NetBIOS name\r\nDomain=domain name\r\n"
        "ProxyUser=username\r\nProxyPassword=" +
        Rot13(PlaceholderProxyPassword()) + "\r\n";
    const struct {
        const char* name;
        std::string content;    // the file before
        bool typePlaceholders;  // the user types each placeholder into its field
    } cases[] = {
        {"a file without the keys", "", false},
        {"a file an earlier version saved the placeholders into", placeholderKeys, false},
        {"placeholders typed as values", "", true},
    };
    const struct {
        const char *section, *key;
        QLineEdit* TfmTCPcfg::*edit;
    } fields[] = {
        {"FTP", "host", &TfmTCPcfg::edFTPHost},
        {"HTTP", "ProxyHost", &TfmTCPcfg::edHTTPHost},
        {"HTTP", "ProxyUser", &TfmTCPcfg::edHTTPUser},
        {"HTTP", "ProxyPassword", &TfmTCPcfg::edHTTPPassword},
        {"APS", "ProxyHost", &TfmTCPcfg::edAPSHost},
        {"APS", "Domain", &TfmTCPcfg::edAPSDomain},
        {"APS", "ProxyUser", &TfmTCPcfg::edAPSUser},
        {"APS", "ProxyPassword", &TfmTCPcfg::edAPSPassword},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = root.Write("t.ini", c.content);
        TfmTCPcfg form;
        form.sIniFile = file;
        form.Prepare(false);
        for (const auto& field : fields) {
            QLineEdit* edit = form.*field.edit;
            EXPECT_EQ(Text(edit), "") << field.key;
            if (c.typePlaceholders) edit->setText(edit->placeholderText());
        }
        form.SaveControls();
        for (const auto& field : fields)
            EXPECT_EQ(ReadIniString(file, field.section, field.key, "<none>"), "")
                << field.section << "." << field.key;
        EXPECT_EQ(TempDir::Read(file).find("NetBIOS"), std::string::npos);
    }
}

TEST_F(TCPcfg, WithoutAFileEveryControlIsDisabledAndNothingIsWritten) {
    // An empty APPDATA leaves local settings without a folder, and FallBackToExeFolder = false
    // rules out the other place. Both must be set before Prepare, which then leaves sIniFile
    // empty.
    ScopedEnv noAppData{"APPDATA", ""};
    TfmTCPcfg form;
    form.IsLocal = true;
    form.FallBackToExeFolder = false;
    form.Prepare(false);
    EXPECT_EQ(form.sIniFile, "");
    // The casts give the list a single element type, which the loop needs to deduce it from
    // different widget classes. The controls are samples from each of the three pages.
    for (QWidget* control :
         {static_cast<QWidget*>(form.cbFTPProxyType), static_cast<QWidget*>(form.chkHTTPUseProxy),
          static_cast<QWidget*>(form.btnAPSImport), static_cast<QWidget*>(form.chkAPSFullNTLM)})
        EXPECT_FALSE(control->isEnabled());
    // An empty name may still resolve to some path, and a file may already be there. Its presence
    // is noted before saving and compared afterwards, instead of demanding that it be absent.
    const QFileInfo unnamed(QString::fromStdString(LocateCorIniFile("")));
    const bool existed = unnamed.isFile();
    form.SaveControls();
    // QFileInfo caches what it has read, so a new object is built from the path to see the state
    // after the save.
    EXPECT_EQ(QFileInfo(unnamed.filePath()).isFile(), existed);
}

TEST_F(TCPcfg, AskingForTheMailPageOnlyWarnsInDebugMode) {
    const std::string warning =
        "DEBUG: You are asking TfmTCPcfg to display the SMTP config page, this is no longer "
        "supported with Indy 9";
    // The warning needs both the debug option and the request for the mail page. The second and
    // third rows each take away one of the two.
    struct Case {
        const char* options;
        bool showSmtp, warns;
    } cases[] = {
        {"Main1480Debug=1", true, true}, {"Main1480Debug=1", false, false}, {"", true, false}};
    for (const Case& c : cases) {
        // The options must be in place before Prepare runs, as that call is where the warning is
        // expected.
        DebugOptionFile debug(c.options);
        RecordingPresenter shown;
        TfmTCPcfg form;
        form.sIniFile = root.File("t.ini");
        // Prepare succeeds even when it warns, and PageFlags below gains no bit for the mail page.
        EXPECT_TRUE(form.Prepare(c.showSmtp));
        EXPECT_EQ(shown.shown,
                  c.warns ? std::vector<std::string>{warning} : std::vector<std::string>{})
            << c.options << c.showSmtp;
        EXPECT_EQ(form.PageFlags, 1u << tcpFTP | 1u << tcpHTTP | 1u << tcpAPS);
    }
}

TEST_F(TCPcfg, SinglePageShowsOnlyThePageOfTheLowestBit) {
    TfmTCPcfg form;
    // Prepare is not called: choosing pages has to work on a form that has loaded no file.
    form.SetSinglePage(true);
    // The form is never shown, so isVisible would be false in either mode. isVisibleTo tells
    // whether the tab bar would appear if the form did.
    EXPECT_FALSE(form.pcSetup->tabBar()->isVisibleTo(&form));
    // With two bits set one page has to win, and here it is tcpIETP over tcpAPS.
    form.SetPages(1u << tcpIETP | 1u << tcpAPS);
    EXPECT_EQ(form.pcSetup->currentWidget(), form.tsIETP);
    form.SetPages(0);
    EXPECT_EQ(form.pcSetup->currentWidget(), form.tsIETP) << "no bit changes nothing";
    form.SetPages(1u << tcpHTTP);
    EXPECT_EQ(form.pcSetup->currentWidget(), form.tsHTTP);
    // Leaving single page mode brings back the tab bar but not the other tabs. The last mask, with
    // tcpHTTP alone, still decides which tab is visible.
    form.SetSinglePage(false);
    EXPECT_TRUE(form.pcSetup->tabBar()->isVisibleTo(&form));
    for (QWidget* page : {form.tsFTP, form.tsHTTP, form.tsIETP, form.tsAPS})
        EXPECT_EQ(form.pcSetup->isTabVisible(form.pcSetup->indexOf(page)), page == form.tsHTTP);
}

// The system proxy stands in for the browser's settings.
TEST_F(TCPcfg, ImportTakesTheSystemProxyAndTheUserIntoTheHTTPPage) {
    // A null message means that none is expected. In the second row the account and the slash in
    // the address are dropped, and the domain PC1 equals the computer name pc1 apart from case, so
    // the user gets no domain: \jdoe. An address without a port counts as no settings. A no_proxy
    // entry keeps host and port but leaves the box unticked.
    struct Case {
        const char *httpProxy, *noProxy, *domain;
        bool useProxy;
        const char *host, *port, *user, *message;
    } cases[] = {
        {"http://squid.corp:3128", "", "CORP", true, "squid.corp", "3128", "CORP\\jdoe", nullptr},
        {"http://u:p@squid.corp:8080/", "", "PC1", true, "squid.corp", "8080", "\\jdoe", nullptr},
        {"", "", "CORP", false, "", "", "CORP\\jdoe", "Import did not discover any proxy settings"},
        {"http://squid.corp", "", "CORP", true, "", "", "CORP\\jdoe",
         "Import did not discover any proxy settings"},
        {"http://squid.corp:3128", "www.example.com", "CORP", false, "squid.corp", "3128",
         "CORP\\jdoe",
         "Imported proxy settings but Internet Explorer is configured to ignore them"},
    };
    for (const Case& c : cases) {
        ScopedEnv httpProxy{"http_proxy", c.httpProxy};
        ScopedEnv noProxy{"no_proxy", c.noProxy};
        ScopedEnv domain{"USERDOMAIN", c.domain};
        ScopedEnv computer{"COMPUTERNAME", "pc1"};
        ScopedEnv user{"USERNAME", "jdoe"};
        RecordingPresenter shown;
        TfmTCPcfg form;
        form.sIniFile = root.File("t.ini");
        form.Prepare(false);
        form.pcSetup->setCurrentWidget(form.tsHTTP);
        form.show();
        QTest::mouseClick(form.btnHTTPImport, Qt::LeftButton);
        EXPECT_EQ(form.chkHTTPUseProxy->isChecked(), c.useProxy) << c.httpProxy;
        // Finding no proxy empties host and port instead of leaving the defaults, while the user
        // is filled in all the same.
        EXPECT_EQ(Text(form.edHTTPHost), c.host) << c.httpProxy;
        EXPECT_EQ(Text(form.edHTTPPort), c.port) << c.httpProxy;
        EXPECT_EQ(Text(form.edHTTPUser), c.user) << c.httpProxy;
        // The import clears the sample password that the page shows after loading.
        EXPECT_EQ(Text(form.edHTTPPassword), "");
        EXPECT_EQ(shown.shown,
                  c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{})
            << c.httpProxy;
    }
}

// The HTTP page joins domain and user as CORP\jdoe; this page has a field for each and must
// receive them apart.
TEST_F(TCPcfg, ImportIntoTheAPSPageSplitsDomainAndUser) {
    ScopedEnv httpProxy{"http_proxy", "http://aps.corp:8080"};
    ScopedEnv domain{"USERDOMAIN", "CORP"};
    ScopedEnv computer{"COMPUTERNAME", "pc1"};
    ScopedEnv user{"USERNAME", "jdoe"};
    RecordingPresenter shown;
    TfmTCPcfg form;
    form.sIniFile = root.File("t.ini");
    form.Prepare(false);
    form.pcSetup->setCurrentWidget(form.tsAPS);
    form.show();
    QTest::mouseClick(form.btnAPSImport, Qt::LeftButton);
    EXPECT_EQ(Text(form.edAPSHost), "aps.corp");
    EXPECT_EQ(Text(form.edAPSPort), "8080");
    EXPECT_EQ(Text(form.edAPSDomain), "CORP");
    EXPECT_EQ(Text(form.edAPSUser), "jdoe");
    EXPECT_EQ(Text(form.edAPSPassword), "");
    // Only texts containing "Import" are ruled out, so other messages would not fail this test.
    for (const std::string& text : shown.shown)
        EXPECT_EQ(text.find("Import"), std::string::npos) << text;
}

TEST_F(TCPcfg, GetIPOffersTheServersAddressAndTakesItOnYes) {
    for (int answer : {mrNo, mrYes}) {
        // The presenter gives the loop's answer to the question, so each pass needs its own
        // presenter and form.
        RecordingPresenter asked(answer);
        TfmTCPcfg form;
        form.sIniFile = root.File("t.ini");
        form.Prepare(false);
        form.pcSetup->setCurrentWidget(form.tsAPS);
        form.show();
        // This name resolves without a network. It is set after Prepare, which fills the field
        // from the file or the defaults.
        form.edAPSHost->setText("localhost");
        QTest::mouseClick(form.btnAPSGetIP, Qt::LeftButton);
        // Must stop the test on failure, because the next lines read element 0.
        ASSERT_EQ(asked.shown.size(), 1u);
        EXPECT_NE(asked.shown[0].find("IP for localhost is 127.0.0.1"), std::string::npos)
            << asked.shown[0];
        EXPECT_NE(asked.shown[0].find("Do you want to use this IP address instead of the "
                                      "server's name?"),
                  std::string::npos);
        EXPECT_EQ(Text(form.edAPSHost), answer == mrYes ? "127.0.0.1" : "localhost");
    }
}

}  // namespace
