// Every window on the small screens it must fit, with a product name of 60 characters and a
// program folder path of 120: each screen is a child run of this test binary on Qt's offscreen
// platform with a screen of that size (its "configfile" option), at scale 1 and at
// QT_SCALE_FACTOR=2.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QInputDialog>
#include <QRadioButton>
#include <QScreen>
#include <QToolBar>

#include "CorButton.h"
#include "CorvDlg.h"
#include "Environment.h"
#include "Fabout.h"
#include "PeerServers.h"
#include "TestData.h"
#include "fBrowse.h"
#include "fNewInstall.h"
#include "fProgress.h"
#include "fProtocolCfg.h"
#include "fSitesCfg.h"
#include "fTCPcfg.h"
#include "fUpdate.h"
#include "uFileLib.h"

#include "WizardFixture.h"

namespace {

using namespace wizardtest;

// The child's screen, "WIDTHxHEIGHT" in logical pixels; set by the parent test only.
constexpr const char* kScreenVariable = "QL_SMALL_SCREEN";

TEST(SmallScreens, EveryWindowFitsWithALongProductNameAndProgramFolder) {
    const struct {
        int width, height, scale;
    } screens[] = {{1024, 768, 1}, {2048, 1536, 2}, {1024, 600, 1}};
    TempDir dir;
    for (const auto& screen : screens) {
        const std::string name = std::to_string(screen.width) + "x" +
                                 std::to_string(screen.height) + " at scale " +
                                 std::to_string(screen.scale);
        SCOPED_TRACE(name);
        const std::string config = dir.Write(
            "screen.json", "{\"screens\": [{\"name\": \"small\", \"x\": 0, \"y\": 0, \"width\": " +
                               std::to_string(screen.width) +
                               ", \"height\": " + std::to_string(screen.height) +
                               ", \"logicalDpi\": 96, \"logicalBaseDpi\": 96}]}");
        const ScopedEnv platformName{"QT_QPA_PLATFORM", "offscreen:configfile=" + config};
        const ScopedEnv scale{"QT_SCALE_FACTOR", std::to_string(screen.scale)};
        const ScopedEnv expected{kScreenVariable, std::to_string(screen.width / screen.scale) +
                                                      "x" +
                                                      std::to_string(screen.height / screen.scale)};
        const std::string output = dir.File("output.txt");
        std::remove(output.c_str());
        ChildProcess child({platform::ExecutablePath(), "--gtest_also_run_disabled_tests",
                            "--gtest_filter=SmallScreen.DISABLED_*"},
                           output);
        EXPECT_EQ(child.Wait(), 0) << TempDir::Read(output);
    }
}

// Runs in the child, on the screen its environment gives.
class SmallScreen : public Wizard {
  protected:
    void SetUp() override {
        Wizard::SetUp();
        if (HasFatalFailure()) return;
        const QStringList size = qEnvironmentVariable(kScreenVariable).split('x');
        ASSERT_EQ(size.size(), 2) << "SmallScreens.EveryWindowFits... runs this test";
        area = QGuiApplication::primaryScreen()->availableGeometry();
        ASSERT_EQ(area.size(), QSize(size[0].toInt(), size[1].toInt())) << "the screen asked for";
        // The program in a folder of 120 characters.
        longDir = FolderOfLength(root.Path(), 120);
        InstallProgram(longDir);
        Sites({DeadSite()});
        ASSERT_TRUE(CopyFileBIN(programDir + "qlUpdate.cfg", longDir + "qlUpdate.cfg", false));
        root.Write(longDir.substr(root.Path().size()) + "CorQuillet.exe",
                   VersionedProgram("app32.exe"));
    }

    // The window lies inside the screen's work area and so does every button, check box and
    // radio button it shows.
    void ExpectOnScreen(QWidget* window, const std::string& name) {
        SCOPED_TRACE(name);
        QApplication::processEvents();
        if (!window || !window->isVisible()) return ADD_FAILURE() << "not showing";
        EXPECT_TRUE(area.contains(window->frameGeometry()))
            << window->frameGeometry().width() << "x" << window->frameGeometry().height() << " at "
            << window->frameGeometry().x() << "," << window->frameGeometry().y();
        for (const QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
            if (!button->isVisible()) continue;
            if (!qobject_cast<const TCorButton*>(button) &&
                !qobject_cast<const QRadioButton*>(button) &&
                !qobject_cast<const QCheckBox*>(button))
                continue;
            const QRect placed(button->mapTo(window, QPoint(0, 0)), button->size());
            EXPECT_TRUE(window->rect().contains(placed)) << S(button->text());
        }
        // A tool bar squeezed by a long folder hides its buttons behind an extension arrow.
        for (QToolBar* bar : window->findChildren<QToolBar*>())
            for (QAction* action : bar->actions())
                if (action->isVisible())
                    EXPECT_TRUE(bar->widgetForAction(action)->isVisible()) << S(action->text());
    }

    // Opens a modal window with open() and checks it once it shows; then closes it.
    template <class T>
    void ExpectModalOnScreen(const std::string& name, const std::function<void()>& open) {
        OnModal<T> check([&](T& window) {
            ExpectOnScreen(&window, name);
            static_cast<QDialog&>(window).reject();
        });
        open();
        EXPECT_TRUE(check.seen) << name;
    }

    // The wizard started by the product with the long name, from the long folder.
    TfmUpdate& OpenLong(const std::string& paramsLines) {
        return OpenIn(longDir,
                      "VERCHANGE_FILE=CorQuillet.exe\r\nAPPNAME=" + kName + "\r\n" + paramsLines);
    }

    const std::string kName = "Corvanta Quillet Practice Manager for the Veterinary Clinics";
    QRect area;
    std::string longDir;
};

TEST_F(SmallScreen, DISABLED_EveryWindowFitsThisScreen) {
    ASSERT_EQ(kName.size(), 60u);
    {
        // The password prompt names the product; cancelled, it ends the run after a message.
        OnModal<TCorvMessageDlgForm> refused(
            [](TCorvMessageDlgForm& message) { message.done(mrOk); });
        ExpectModalOnScreen<QInputDialog>("password prompt", [&] { OpenLong(""); });
        EXPECT_TRUE(refused.seen);
        wizard.reset();
    }
    {
        ModalAnswers answers;
        OpenLong(NoPrompt());
        EXPECT_EQ(answers.All(), "");
    }
    TfmUpdate& w = *wizard;
    ASSERT_EQ(w.ActivePage(), w.tsWelcome);
    ExpectOnScreen(&w, "wizard");
    SetMainForm(&w);

    const std::string netDir = longDir + "NetUpDt/";
    {
        TfmAbout about(
            {kName, longDir + "qlUpdate", longDir, longDir + "updates/", netDir, longDir + "tmp/"},
            &w);
        about.show();
        ExpectOnScreen(&about, "About box");
    }
    {
        TfmNewInstall lan(longDir, &w);
        lan.CurrentNetworkDir = netDir;
        lan.DatabaseDir = longDir + "data/";
        lan.show();
        ExpectOnScreen(&lan, "LAN dialog");
    }
    {
        TfmProtocolCfg firewall(&w);
        firewall.SetIniAppSectionName("SoftwareUpdates");
        firewall.SetProtocols({tcpIETP, tcpFTP, tcpHTTP, tcpAPS});
        firewall.SharedForm->sIniFile = root.Write("CorTCPIP.ini", "[SoftwareUpdates]\r\n");
        firewall.LocalForm->sIniFile = root.Write("local/CorTCPIP.ini", "[SoftwareUpdates]\r\n");
        firewall.show();
        for (TfmTCPcfg* editor : {firewall.SharedForm, firewall.LocalForm})
            editor->SetPages(1u << tcpAPS);
        ExpectOnScreen(&firewall, "firewall settings");
    }
    ShowProgress("Sending diagnostics", "Please wait while the report is sent to Corvanta...",
                 longDir + "ScreenShot001.jpg", false);
    ExpectOnScreen(ProgressForm(), "progress window");
    EndProgress();
    ExpectModalOnScreen<TCorvMessageDlgForm>("message", [&] {
        ShowErrorMsg("Failed to get exclusive access to '" + longDir +
                     "CorQuillet.exe', another PC might be using this file\rUpdates installed, "
                     "press OK to return to " +
                     kName);
    });
    ExpectModalOnScreen<TfmDirBrowse>("folder browser", [&] {
        BrowseForFolder(longDir, "", "", kBrowseTreeView, "", "Network Update Directory");
    });
    ExpectModalOnScreen<TfmSitesCfg>("site dialog", [&] { ConfigureSites(w.Engine(), &w); });
    SetMainForm(nullptr);
}

}  // namespace
