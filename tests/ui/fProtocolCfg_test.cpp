// The firewall settings dialog and its two-file frame, on real files in a temporary folder.
#include "fProtocolCfg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <fstream>

#include "CorButton.h"
#include "Environment.h"
#include "RadioGroup.h"
#include "TcpDialogFixture.h"
#include "fTCPcfg.h"
#include "oCorINI.h"
#include "uFileLib.h"
#include "uStrLib.h"

namespace {

using ProxyCfg = TcpDialogFixture;
using ProtocolCfg = TcpDialogFixture;

// The captions come in the order of the group's children, so comparing the list checks the order
// of the items as well as their names.
QStringList Items(const TRadioGroup* group) {
    QStringList items;
    for (const QRadioButton* item : group->findChildren<QRadioButton*>()) items << item->text();
    return items;
}

// Clicks with the mouse instead of setting the index, so the group's own handlers run as they do
// for a user. An unknown caption is recorded as a failure and the test goes on.
void ClickItem(TRadioGroup* group, const QString& caption) {
    for (QRadioButton* item : group->findChildren<QRadioButton*>())
        // On the indicator: a stretched button takes no click right of its text.
        if (item->text() == caption)
            return QTest::mouseClick(item, Qt::LeftButton, {}, QPoint(6, item->height() / 2));
    ADD_FAILURE() << "no item " << caption.toStdString();
}

// The local file is in force as soon as it exists, unless it holds UseLocalSettings=0. A file
// without that key, like the one with only an HTTP section, therefore counts as a yes.
TEST_F(ProxyCfg, TheSourceInForceFollowsTheLocalFile) {
    struct Case {
        const char* name;
        const char* localContent;  // nullptr: no local file
        bool useLocal;
    } cases[] = {
        {"no local file", nullptr, false},
        {"a local file says nothing", "[HTTP]\r\nUseProxy=0\r\n", true},
        {"a local file declines", "[Options]\r\nUseLocalSettings=0\r\n", false},
        {"a local file accepts", "[Options]\r\nUseLocalSettings=1\r\n", true},
    };
    for (const Case& c : cases) {
        // A new folder for each case keeps the local file of one row out of the next. APPDATA is
        // set before the frame is made, so both its construction and LoadAll see this folder.
        TempDir appDataRoot;
        ScopedEnv appDataEnv{"APPDATA", appDataRoot.Path()};
        if (c.localContent) appDataRoot.Write("VESK/CorTCPIP.ini", c.localContent);
        TfmProxyCfg frame;
        // Has to come before LoadAll, which reads the settings; the frame would otherwise work on
        // a shared file outside the temporary folder.
        frame.SharedForm->sIniFile = SharedFile();
        frame.LoadAll();
        EXPECT_EQ(frame.windowTitle().toStdString(), "Firewall settings");
        EXPECT_EQ(frame.LocalForm->sIniFile, appDataRoot.File("VESK/CorTCPIP.ini")) << c.name;
        EXPECT_EQ(frame.UseLocal, c.useLocal) << c.name;
        // Item 0 is Shared and item 1 is Local; the page shown must agree with the item.
        EXPECT_EQ(frame.rgSettingSource->ItemIndex(), c.useLocal ? 1 : 0) << c.name;
        EXPECT_EQ(frame.pcSource->currentWidget(), c.useLocal ? frame.tsLocal : frame.tsShared)
            << c.name;
    }
}

TEST_F(ProxyCfg, ChoosingTheSourceSwitchesThePageAndSavingRecordsIt) {
    TfmProxyCfg frame;
    frame.SharedForm->sIniFile = SharedFile();
    frame.LoadAll();
    frame.show();
    EXPECT_FALSE(frame.LocalForm->FallBackToExeFolder);
    EXPECT_TRUE(frame.LocalForm->IsLocal);
    EXPECT_FALSE(frame.SharedForm->IsLocal);
    // Goes there, back and there again, so both directions are tried and the frame ends on Local,
    // the state that SaveAll has to record below.
    for (const char* source : {"Local", "Shared", "Local"}) {
        ClickItem(frame.rgSettingSource, source);
        const bool local = std::string(source) == "Local";
        EXPECT_EQ(frame.UseLocal, local);
        EXPECT_EQ(frame.pcSource->currentWidget(), local ? frame.tsLocal : frame.tsShared);
    }
    // Different hosts on the two sides would reveal a page saved into the other's file.
    frame.LocalForm->edHTTPHost->setText("local-squid");
    frame.SharedForm->edHTTPHost->setText("shared-squid");
    frame.SaveAll();
    EXPECT_EQ(ReadIniString(LocalFile(), "Options", "UseLocalSettings", ""), "1");
    EXPECT_EQ(ReadIniString(LocalFile(), "HTTP", "ProxyHost", ""), "local-squid");
    EXPECT_EQ(ReadIniString(SharedFile(), "HTTP", "ProxyHost", ""), "shared-squid");
    // The default "none" comes back only if the key is absent: the choice of source is recorded in
    // the local file alone.
    EXPECT_EQ(ReadIniString(SharedFile(), "Options", "UseLocalSettings", "none"), "none");
}

TEST_F(ProxyCfg, WithoutALocalFileTheLocalPageIsDisabledAndOnlyTheSharedFileIsWritten) {
    ScopedEnv noAppData{"APPDATA", ""};
    TfmProxyCfg frame;
    frame.SharedForm->sIniFile = SharedFile();
    frame.LoadAll();
    // With no place for a local file the shared source is in force, and the local fields are
    // switched off while the shared ones stay usable.
    EXPECT_FALSE(frame.UseLocal);
    EXPECT_FALSE(frame.LocalForm->edHTTPHost->isEnabled());
    EXPECT_FALSE(frame.LocalForm->cbFTPProxyType->isEnabled());
    EXPECT_TRUE(frame.SharedForm->cbFTPProxyType->isEnabled());
    frame.SaveAll();
    EXPECT_TRUE(FileExists(SharedFile()));
    EXPECT_FALSE(FileExists(LocalFile()));
}

// The dialog as the wizard opens it, but on a shared file in the temporary folder.
class ProtocolDialog : public TcpDialogFixture {
  protected:
    TfmProtocolCfg dialog;

    // Everything is set before the dialog shows, because showing it is what loads the settings; a
    // missing section name or an unknown protocol is reported at that point.
    void SetUp() override {
        dialog.SetIniAppSectionName("SoftwareUpdates");
        // The order given here is the order of the radio items, so IETP is item 0, FTP 1, HTTP 2
        // and APS 3.
        dialog.SetProtocols({tcpIETP, tcpFTP, tcpHTTP, tcpAPS});
        dialog.SharedForm->sIniFile = SharedFile();
    }
};

TEST_F(ProtocolDialog, ShowsEachSidesProtocolAsItsOnlyPage) {
    // The lower case "http" checks that the name is matched regardless of case. The two files name
    // different protocols, so mixing up the sides would show.
    root.Write("appdata/VESK/CorTCPIP.ini", "[SoftwareUpdates]\r\nProtocol=http\r\n");
    root.Write("CorTCPIP.ini", "[SoftwareUpdates]\r\nProtocol=APS\r\n");
    dialog.show();
    const QStringList names{"IETP", "FTP", "HTTP", "APS"};
    EXPECT_EQ(dialog.ProtocolNames, names);
    EXPECT_EQ(Items(dialog.rgProtocolLocal), names);
    EXPECT_EQ(Items(dialog.rgProtocolShared), names);
    EXPECT_EQ(dialog.rgProtocolLocal->title().toStdString(), "Connect using Protocol:");
    EXPECT_EQ(HelpContextOf(&dialog), 1);
    EXPECT_TRUE(dialog.btnSave->isDefault());
    EXPECT_EQ(dialog.LocalProtocol, tcpHTTP);
    EXPECT_EQ(dialog.SharedProtocol, tcpAPS);
    EXPECT_EQ(dialog.rgProtocolLocal->ItemIndex(), 2);
    EXPECT_EQ(dialog.rgProtocolShared->ItemIndex(), 3);
    EXPECT_EQ(dialog.LocalForm->pcSetup->currentWidget(), dialog.LocalForm->tsHTTP);
    EXPECT_EQ(dialog.SharedForm->pcSetup->currentWidget(), dialog.SharedForm->tsAPS);
    // With the tab bar hidden, the user can change the page only through the protocol group.
    EXPECT_FALSE(dialog.LocalForm->pcSetup->tabBar()->isVisible());
    // The local file exists and says nothing about UseLocalSettings, so it is in force.
    EXPECT_TRUE(dialog.UseLocal);
    EXPECT_TRUE(dialog.tsLocal->isVisible());

    ClickItem(dialog.rgProtocolLocal, "IETP");
    EXPECT_EQ(dialog.LocalProtocol, tcpIETP);
    EXPECT_TRUE(dialog.LocalForm->tsIETP->isVisible());
    // The shared protocol group lies on the other source page, which has to be brought up before
    // one of its items can be clicked.
    ClickItem(dialog.rgSettingSource, "Shared");
    ClickItem(dialog.rgProtocolShared, "FTP");
    EXPECT_EQ(dialog.SharedProtocol, tcpFTP);
    EXPECT_TRUE(dialog.SharedForm->tsFTP->isVisible());
}

// The group's items side by side in one row, each starting a column of a quarter of its width.
void ExpectFourColumns(const TRadioGroup* group) {
    SCOPED_TRACE(group->title().toStdString());
    const QList<QRadioButton*> items = group->findChildren<QRadioButton*>();
    // A failed assertion leaves only this function and the calling test goes on. Two items are the
    // least that can show any spacing.
    ASSERT_GE(items.size(), 2);
    // In a group 400 pixels wide a column is 100, so item 3 must start 300 to the right of item 0,
    // give or take 8. In the group of two sources this tells quarter columns from two halves.
    const int column = group->contentsRect().width() / 4;
    for (int i = 1; i < items.size(); ++i) {
        EXPECT_EQ(items[i]->y(), items[0]->y()) << "one row";
        EXPECT_NEAR(items[i]->x() - items[0]->x(), i * column, 8) << i;
    }
}

TEST_F(ProtocolDialog, TheRadioGroupsLayTheirItemsSideBySideInFourColumns) {
    dialog.show();
    // Each source page has its own protocol group, so each group is measured while its page is the
    // one on show.
    for (const char* source : {"Shared", "Local"}) {
        ClickItem(dialog.rgSettingSource, source);
        TRadioGroup* protocols = dialog.UseLocal ? dialog.rgProtocolLocal : dialog.rgProtocolShared;
        ASSERT_TRUE(protocols->isVisible()) << source;
        ExpectFourColumns(dialog.rgSettingSource);
        ExpectFourColumns(protocols);
    }
}

TEST_F(ProtocolDialog, SaveWritesBothFilesAndResetsEveryFirstContact) {
    // Every section carries a date in both files, so the reset has to reach the protocols that are
    // not selected and the side that is not in force.
    const std::string contacted =
        "[FTP]\r\nFirstContacted=01/02/2024\r\n[HTTP]\r\nFirstContacted=01/02/2024\r\n"
        "[APS]\r\nFirstContacted=01/02/2024\r\n[IETP]\r\nFirstContacted=01/02/2024\r\n";
    // The 0 opens the dialog on the shared page, where the first click is made. It also means that
    // the 1 expected later can only come from the save.
    root.Write("appdata/VESK/CorTCPIP.ini", contacted + "[Options]\r\nUseLocalSettings=0\r\n");
    root.Write("CorTCPIP.ini", contacted);
    dialog.show();
    ClickItem(dialog.rgProtocolShared, "HTTP");
    ClickItem(dialog.rgSettingSource, "Local");
    ClickItem(dialog.rgProtocolLocal, "APS");
    dialog.LocalForm->edAPSPassword->setText("localSecret");
    // Enter in an edit of the embedded editor presses the default button.
    QTest::keyClick(dialog.LocalForm->edAPSPassword, Qt::Key_Return);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), mrOk);

    EXPECT_EQ(ReadIniString(LocalFile(), "SoftwareUpdates", "Protocol", ""), "APS");
    EXPECT_EQ(ReadIniString(SharedFile(), "SoftwareUpdates", "Protocol", ""), "HTTP");
    EXPECT_EQ(ReadIniString(LocalFile(), "Options", "UseLocalSettings", ""), "1");
    // The stored password is the Rot13 form of the typed one. The checks after it make sure that
    // the typed text appears neither in the file nor in the log.
    EXPECT_EQ(ReadIniString(LocalFile(), "APS", "ProxyPassword", ""), Rot13("localSecret"));
    EXPECT_EQ(TempDir::Read(LocalFile()).find("localSecret"), std::string::npos);
    for (const std::string& entry : log.entries)
        EXPECT_EQ(entry.find("localSecret"), std::string::npos) << entry;
    for (const std::string& file : {LocalFile(), SharedFile()}) {
        TCorIniFile ini(file);
        // The default of 1.0 differs from the expected 0.0, so a missing key would fail here: the
        // save must store a zero date and not just drop the entry. Two files with four sections
        // make eight dates.
        for (const char* section : {"FTP", "HTTP", "APS", "IETP"})
            EXPECT_EQ(ini.ReadDate(section, "FirstContacted", 1.0), 0.0) << file << section;
    }
}

TEST_F(ProtocolDialog, ASaveThatFailsIsReportedAndTheDialogStaysOpen) {
    // The folder is never created, so writing the shared file has to fail.
    dialog.SharedForm->sIniFile = root.File("missing folder/CorTCPIP.ini");
    RecordingPresenter shown;
    dialog.show();
    QTest::mouseClick(dialog.btnSave, Qt::LeftButton);
    EXPECT_TRUE(dialog.isVisible());
    // The failure must be told once, in a message that names the path, and the dialog must stay
    // open so that the entries are not lost.
    ASSERT_EQ(shown.shown.size(), 1u);
    EXPECT_NE(shown.shown[0].find("missing folder"), std::string::npos) << shown.shown[0];
}

TEST_F(ProtocolDialog, CancelAndEscapeLeaveBothFilesUntouched) {
    const std::string local = "[SoftwareUpdates]\r\nProtocol=FTP\r\n[FTP]\r\nhost=h\r\n";
    root.Write("appdata/VESK/CorTCPIP.ini", local);
    // The same dialog goes through both passes, so the second one also checks that it can be shown
    // again after a cancel.
    for (bool escape : {false, true}) {
        dialog.show();
        ClickItem(dialog.rgProtocolLocal, "HTTP");
        dialog.LocalForm->edFTPUser->setText("changed");
        // Escape typed into the embedded editor closes the dialog, not only the editor.
        if (escape)
            QTest::keyClick(dialog.LocalForm->edFTPUser, Qt::Key_Escape);
        else
            QTest::mouseClick(dialog.btnCancel, Qt::LeftButton);
        EXPECT_FALSE(dialog.isVisible()) << escape;
        EXPECT_EQ(dialog.result(), mrCancel) << escape;
        EXPECT_EQ(TempDir::Read(LocalFile()), local) << escape;
        // The shared file did not exist to begin with, and cancelling must not create it.
        EXPECT_FALSE(FileExists(SharedFile())) << escape;
        // Asks whether the editor would show if the dialog did, because plain isVisible() is false
        // for every child of a closed dialog. If Escape had closed the editor itself, the dialog
        // would come back without it.
        EXPECT_TRUE(dialog.LocalForm->isVisibleTo(&dialog));
    }
}

TEST_F(ProtocolCfg, SettingsThatCannotBeReadKeepTheDialogClosed) {
    struct Case {
        const char* sectionName;
        const char* message;
    } cases[] = {
        {"SoftwareUpdates", "Protocol not recognised. \"Gopher\""},
        {"", "sIniAppSectionName not specified"},
    };
    // Both cases read this same file, so in the second the missing section name must be reported
    // instead of the unknown protocol.
    root.Write("appdata/VESK/CorTCPIP.ini", "[SoftwareUpdates]\r\nProtocol=Gopher\r\n");
    for (const Case& c : cases) {
        RecordingPresenter shown;
        TfmProtocolCfg dialog;
        dialog.SetIniAppSectionName(c.sectionName);
        dialog.SharedForm->sIniFile = SharedFile();
        dialog.show();
        // Gives a close that was left to the event loop its turn before the visibility is checked.
        QApplication::processEvents();
        EXPECT_FALSE(dialog.isVisible()) << c.message;
        ASSERT_EQ(shown.shown.size(), 1u) << c.message;
        EXPECT_NE(shown.shown[0].find(c.message), std::string::npos) << shown.shown[0];
    }
}

// The wizard's entry works on the shared file beside the program, put back as it was after.
TEST_F(ProtocolCfg, TheEntryAnswersWhetherTheDialogWasSaved) {
    const std::string sharedFile = GetSharedTCPIniFile();
    // Kept apart from the content, so that a file absent before the test is deleted afterwards and
    // not left behind empty.
    const bool existed = FileExists(sharedFile);
    const std::string before = TempDir::Read(sharedFile);
    for (bool save : {false, true}) {
        // Written again on each pass, so the cancelled and the saved run both start from IETP and
        // the final check shows what that run did.
        root.Write("appdata/VESK/CorTCPIP.ini", "[SoftwareUpdates]\r\nProtocol=IETP\r\n");
        // Fires inside the modal loop of ShowProtocolDialog, which blocks until the dialog closes.
        QTimer::singleShot(0, [save] {
            auto* shown = qobject_cast<TfmProtocolCfg*>(QApplication::activeModalWidget());
            ASSERT_NE(shown, nullptr) << "no dialog";
            EXPECT_EQ(shown->LocalProtocol, tcpIETP);
            ClickItem(shown->rgProtocolLocal, "FTP");
            QTest::mouseClick(save ? shown->btnSave : shown->btnCancel, Qt::LeftButton);
            // Ends the modal loop even if the button did not, so a broken button gives a failed
            // check and not a hanging test.
            if (shown->isVisible()) shown->reject();
        });
        EXPECT_EQ(ShowProtocolDialog(), save);
        EXPECT_EQ(ReadIniString(LocalFile(), "SoftwareUpdates", "Protocol", ""),
                  save ? "FTP" : "IETP");
    }
    // Binary mode writes the old line ends back unchanged, and the unnamed stream closes the file
    // at the end of its statement.
    if (existed)
        std::ofstream(sharedFile, std::ios::binary) << before;
    else
        std::remove(sharedFile.c_str());
}

}  // namespace
