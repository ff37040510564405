// The keyboard on the program's dialogs, as they show on real files and folders: Tab and
// Shift+Tab go round every control that takes input, and the focused control shows its mark.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>
#include <functional>
#include <memory>

#include "../updater/EngineFixture.h"
#include "CorButton.h"
#include "CorvDlgForm.h"
#include "Fabout.h"
#include "KeyboardWalk.h"
#include "RadioGroup.h"
#include "StrGrids.h"
#include "TcpDialogFixture.h"
#include "TestData.h"
#include "fBrowse.h"
#include "fFind.h"
#include "fNewInstall.h"
#include "fProtocolCfg.h"
#include "fSitesCfg.h"
#include "fTCPcfg.h"
#include "uFileLib.h"

namespace {

using namespace keyboardtest;

// Chooses an item of a radio group with a click on its round button.
void Choose(TRadioGroup* group, const QString& caption) {
    for (QRadioButton* item : group->findChildren<QRadioButton*>())
        if (item->text() == caption)
            return QTest::mouseClick(item, Qt::LeftButton, {}, QPoint(6, item->height() / 2));
    ADD_FAILURE() << "no item " << caption.toStdString();
}

QRadioButton* Chosen(TRadioGroup* group) {
    return group->findChildren<QRadioButton*>().value(group->ItemIndex());
}

// Both copies of the transfer settings with every proxy field in use, so that each page's
// controls are enabled.
class FirewallKeys : public TcpDialogFixture {
  protected:
    void SetUp() override {
        const std::string settings =
            "[SoftwareUpdates]\r\nProtocol=FTP\r\n[FTP]\r\nFTPProxyType=2\r\n"
            "[HTTP]\r\nUseProxy=1\r\n";
        root.Write("appdata/VESK/CorTCPIP.ini", settings);
        root.Write("CorTCPIP.ini", settings);
    }
};

TEST_F(FirewallKeys, TabGoesRoundEachSourceAndProtocolPageOfTheFirewallSettings) {
    TfmProtocolCfg dialog;
    dialog.SetIniAppSectionName("SoftwareUpdates");
    dialog.SetProtocols({tcpIETP, tcpFTP, tcpHTTP, tcpAPS});
    dialog.SharedForm->sIniFile = SharedFile();
    for (TfmTCPcfg* editor : {dialog.SharedForm, dialog.LocalForm})
        editor->SetTestTarget(
            {"http://127.0.0.1:9/site/update.zip", {"127.0.0.1", 21, "/", "", ""}});
    ShowActive(dialog);
    // Its protocol radio buttons are entered at FTP, the stored choice, before any has had the
    // focus.
    ExpectTabGoesRound(&dialog, "as it opens");
    for (const auto& [source, group] : {std::pair{"Shared", dialog.rgProtocolShared},
                                        std::pair{"Local", dialog.rgProtocolLocal}}) {
        Choose(dialog.rgSettingSource, source);
        for (const char* protocol : {"IETP", "FTP", "HTTP", "APS"}) {
            const std::string name = std::string(source) + " " + protocol;
            Choose(group, protocol);
            ExpectTabGoesRound(&dialog, name);
            // As they show: the protocols below the source, the page's fields below them.
            Chosen(dialog.rgSettingSource)->setFocus(Qt::OtherFocusReason);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            EXPECT_EQ(QApplication::focusWidget(), Chosen(group)) << name;
        }
    }
}

TEST_F(FirewallKeys, TabReachesTheTabsOfTheFrameThatShowsThem) {
    TfmProxyCfg frame;
    frame.SharedForm->sIniFile = SharedFile();
    frame.LoadAll();
    ShowActive(frame);
    for (const char* source : {"Local", "Shared"}) {
        Choose(frame.rgSettingSource, source);
        ExpectTabGoesRound(&frame, source);
    }
}

// The dialogs that need neither an engine nor settings files, each as it opens.
TEST(DialogKeys, TabGoesRoundEachDialog) {
    TempDir dir;
    const std::string program = dir.File("qlUpdate.exe");
    CopyFileBIN(TestDataFile("versinfo/app32.exe"), program, true);
    QWidget owner;
    const struct Case {
        const char* name;
        std::function<std::unique_ptr<QWidget>()> open;
    } cases[] = {
        {"folder browser, tree",
         [&] { return std::make_unique<TfmDirBrowse>(dir.Path(), "", kBrowseTreeView, "", ""); }},
        {"folder browser, list, scanning",
         [&] {
             return std::make_unique<TfmDirBrowse>(dir.Path(), "update.zip", kBrowseListView, "",
                                                   "");
         }},
        {"find", [&] { return std::make_unique<TfmFind>(&owner, false); }},
        {"about",
         [&] {
             return std::make_unique<TfmAbout>(
                 TAboutDetails{"Quillet", program, dir.Path(), dir.Path() + "updates/", "",
                               dir.Path()},
                 nullptr);
         }},
        {"network folder",
         [&] {
             auto form = std::make_unique<TfmNewInstall>(dir.Path());
             form->CurrentNetworkDir = dir.Path();
             form->DatabaseDir = dir.Path();
             return form;
         }},
        {"message",
         [] {
             TMessageRequest request;
             request.type = TMsgDlgType::mtConfirmation;
             request.buttons = mbYes | mbNo | mbCancel | mbHelp;
             request.shownText = "Install the updates now?";
             request.fullText = "Install the updates now?\rThe program closes meanwhile.";
             request.hasDetails = true;
             request.checkBoxCaption = "Do not ask again";
             return std::make_unique<TCorvMessageDlgForm>(request);
         }},
        {"message in HTML",
         [] {
             TMessageRequest request;
             request.buttons = mbOK;
             request.isHtml = true;
             request.shownText = request.fullText = "<b>Updates ready</b>";
             request.html = "<b>Updates ready</b>";
             return std::make_unique<TCorvMessageDlgForm>(request);
         }},
    };
    for (const Case& c : cases) {
        const std::unique_ptr<QWidget> window = c.open();
        ShowActive(*window);
        ExpectTabGoesRound(window.get(), c.name);
    }
}

using SiteKeys = EngineTest;

TEST_F(SiteKeys, TabGoesRoundTheSiteDialogAndLeavesItsGrid) {
    TransferProtocol("HTTP");
    Config(
        "[CorQuillet.exe]\r\nHTTPDir0=http://www.zero.example/rel/\r\n"
        "HTTPDir1=http://one.example/\r\nUPIN=AB1234\r\n");
    TfmSitesCfg dialog(MakeEngine());
    dialog.BetaAvailable = true;
    dialog.LoadGrid();
    ShowActive(dialog);
    // In the grid, on a site's cell, as after a click or the arrows.
    dialog.sgSites->SetCurrentCell(2, 1);
    dialog.sgSites->setFocus();
    ExpectTabGoesRound(&dialog, "sites");
}

// Qt's styles mark the focus only once the keyboard has moved it; here the mark shows however
// the focus came to a control.
TEST_F(FirewallKeys, TheFocusedControlShowsItsMarkWhereverTheFocusCameFrom) {
    TfmProtocolCfg dialog;
    dialog.SetIniAppSectionName("SoftwareUpdates");
    dialog.SetProtocols({tcpIETP, tcpFTP, tcpHTTP, tcpAPS});
    dialog.SharedForm->sIniFile = SharedFile();
    ShowActive(dialog);
    Choose(dialog.rgProtocolShared, "HTTP");
    TfmTCPcfg& editor = *dialog.SharedForm;
    QRadioButton* http = dialog.rgProtocolShared->findChildren<QRadioButton*>().at(2);
    EXPECT_TRUE(ShowsFocusMark(http, editor.edHTTPHost)) << "a radio button";
    EXPECT_TRUE(ShowsFocusMark(editor.chkHTTPUseProxy, editor.edHTTPHost)) << "a check box";
    EXPECT_TRUE(ShowsFocusMark(dialog.btnSave, editor.edHTTPHost)) << "the default button";
    EXPECT_TRUE(ShowsFocusMark(dialog.btnCancel, editor.edHTTPHost)) << "a button";
}

}  // namespace
