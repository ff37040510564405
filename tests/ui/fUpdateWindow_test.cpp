// The wizard's window as the keyboard and the window system use it, on a release served by nginx
// on loopback: Tab round every page, Enter, the access keys of the buttons and menus, the focus
// mark, and the close box while a step runs, before the installation and during it.
#include "fUpdate.h"

#include <gtest/gtest.h>

#include <QtTest/qtestspontaneevent.h>
#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <optional>
#include <set>

#include "Fabout.h"
#include "KeyboardWalk.h"
#include "ShareMode.h"
#include "TestData.h"
#include "cZip.h"
#include "fNewInstall.h"
#include "fProtocolCfg.h"

#include "WizardFixture.h"

namespace {

using namespace wizardtest;
using namespace keyboardtest;
namespace fs = std::filesystem;

constexpr char kNotInstalled[] =
    "The updates have NOT been installed.  Are you sure you want to cancel?";

// What the window system sends for the close box, and for Alt+F4 through the window manager.
void PressCloseBox(QWidget& window) {
    QCloseEvent event;
    QSpontaneKeyEvent::setSpontaneous(&event);
    QApplication::instance()->notify(&window, &event);
    QApplication::processEvents();
}

// A release of two chunks newer than the installed program, served by nginx; with a rate the
// site sends that slowly, and the first chunk is large enough to take a while.
class ServedWizard : public Wizard {
  protected:
    void Serve(const std::string& rateLimit = "") {
        product.Write("CorQuillet.exe", VersionedProgram("app32.exe"));
        product.Write("Reports.dll", VersionedProgram("app64.exe"));
        std::vector<std::string> mainFiles{"CorQuillet.exe"};
        if (!rateLimit.empty()) {
            product.Write("Big.dat", RandomBytes(8u << 20, 4));
            mainFiles.push_back("Big.dat");
        }
        PublishInto(root.Path() + "www/site/",
                    ReleaseDescription({{"MAIN", mainFiles, "Version=4.1.0.7\r\n"},
                                        {"REPORTS", {"Reports.dll"}, "Version=5.0.12.300\r\n"}}));
        root.Write("program/CorQuillet.exe", VersionedProgram("noversion.exe"));
        nginx.emplace(root.Path() + "www",
                      rateLimit.empty() ? "" : "limit_rate " + rateLimit + ";");
        ASSERT_TRUE(nginx->Ready());
        Sites({nginx->Url("/site/")});
    }
    void SetUp() override {
        Wizard::SetUp();
        if (HasFatalFailure()) return;
        Serve();
    }
    // The wizard open and active, on the welcome page.
    TfmUpdate& OpenActive() {
        TfmUpdate& w = Open(NoPrompt());
        ShowActive(w);
        EXPECT_EQ(w.ActivePage(), w.tsWelcome);
        return w;
    }
    // An update zip of the release's program in the test's folder.
    std::string UpdateZip() {
        TStringList specs;
        specs.Add(product.File("CorQuillet.exe"));
        const std::string zip = root.File("update.zip");
        EXPECT_TRUE(TCorZip::ZipFiles(zip, specs, true, 4, ""));
        return zip;
    }

    std::optional<NginxSite> nginx;
};

TEST_F(ServedWizard, TabGoesRoundEveryPage) {
    ModalAnswers answers;
    TfmUpdate& w = OpenActive();
    // A message box may have closed before: here no window manager gives the wizard the keyboard
    // again.
    const auto walk = [&w](const std::string& page) {
        ShowActive(w);
        ExpectTabGoesRound(&w, page);
    };
    walk("welcome");
    Press(w.btnNext);
    ASSERT_EQ(w.ActivePage(), w.tsDownIntro) << answers.All();
    // With a row chosen, as after a click or the arrows.
    w.sgDownIntro->SetCurrentCell(0, 1);
    walk("the updates");
    Press(w.btnNext);
    ASSERT_EQ(w.ActivePage(), w.tsDownload) << answers.All();
    walk("the download");
    Press(w.btnNext);
    ASSERT_EQ(w.ActivePage(), w.tsInstallIntro) << answers.All();
    walk("before the installation");
    {
        // A held file fails the installation: the page stays, with Retry.
        const auto held = platform::OpenShared(programDir + "CorQuillet.exe", platform::kAccessRead,
                                               platform::kDenyNone);
        ASSERT_TRUE(held);
        Press(w.btnNext);
    }
    ASSERT_EQ(w.ActivePage(), w.tsInstall);
    ASSERT_TRUE(w.btnRetryInstall->isVisible());
    walk("the failed installation");
    Press(w.btnPrev);
    Press(w.btnPrev);
    ASSERT_EQ(w.ActivePage(), w.tsWelcome);
    Choose(w.rgWelSource, 1);
    Press(w.btnNext);
    ASSERT_EQ(w.ActivePage(), w.tsCDBrowse);
    Choose(w.rgCDBrowPassword, 2);
    walk("the zip, another password");
    Choose(w.rgCDBrowPassword, 0);
    w.edCDBrow->setText(QString::fromStdString(UpdateZip()));
    Press(w.btnNext);
    ASSERT_EQ(w.ActivePage(), w.tsCDConf) << answers.All();
    walk("the zip's contents");
}

TEST_F(ServedWizard, EnterMovesOnUnlessAButtonHasTheFocus) {
    ModalAnswers answers;
    TfmUpdate& w = OpenActive();
    bool chooserOpened = false;
    QTimer chooser;
    QObject::connect(&chooser, &QTimer::timeout, [&] {
        if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            chooserOpened = true;
            dialog->reject();
        }
    });
    chooser.start(20);
    const std::string zip = UpdateZip();
    QRadioButton* fromZip = w.rgWelSource->findChildren<QRadioButton*>().at(1);
    const struct Case {
        const char* name;
        std::function<QWidget*()> focus;  // prepares the page and answers the control to focus
        QWidget* before;                  // the page Enter is pressed on
        QWidget* after;                   // the page it leads to
        bool opensChooser;
    } cases[] = {
        {"a radio button",
         [&] {
             Choose(w.rgWelSource, 1);
             return fromZip;
         },
         w.tsWelcome, w.tsCDBrowse, false},
        {"the browse button", [&] { return w.btnCDBrow; }, w.tsCDBrowse, w.tsCDBrowse, true},
        {"the zip path",
         [&] {
             w.edCDBrow->setText(QString::fromStdString(zip));
             return w.edCDBrow;
         },
         w.tsCDBrowse, w.tsCDConf, false},
        {"the Back button", [&] { return w.btnPrev; }, w.tsCDConf, w.tsCDBrowse, false},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(w.ActivePage(), c.before) << c.name;
        QWidget* control = c.focus();
        control->setFocus(Qt::OtherFocusReason);
        chooserOpened = false;
        QTest::keyClick(control, Qt::Key_Return);
        EXPECT_EQ(w.ActivePage(), c.after) << c.name << answers.All();
        EXPECT_EQ(chooserOpened, c.opensChooser) << c.name;
    }
}

TEST_F(ServedWizard, TheAccessKeysPressTheButtonsAndOpenTheMenus) {
    ModalAnswers answers;
    TfmUpdate& w = OpenActive();
    Choose(w.rgWelSource, 1);
    const struct {
        Qt::Key key;
        QWidget* after;
    } buttons[] = {{Qt::Key_N, w.tsCDBrowse}, {Qt::Key_B, w.tsWelcome}, {Qt::Key_N, w.tsCDBrowse}};
    // A button's key clicks it as a mouse click would, a moment later.
    for (const auto& press : buttons) {
        QTest::keyClick(&w, press.key, Qt::AltModifier);
        EXPECT_TRUE(QTest::qWaitFor([&] { return w.ActivePage() == press.after; }, 2000))
            << QKeySequence(press.key).toString().toStdString();
    }

    // Each menu command has a key of its own within its menu.
    for (QMenu* menu : {w.miMain, w.miSwitchDBClient, w.miHelpMain}) {
        std::set<QString> keys;
        for (const QAction* action : menu->actions()) {
            if (action->isSeparator()) continue;
            const QKeySequence key = QKeySequence::mnemonic(action->text());
            EXPECT_FALSE(key.isEmpty()) << S(action->text());
            EXPECT_TRUE(keys.insert(key.toString()).second) << S(action->text());
        }
    }
    std::string opened;
    const auto open = [&](Qt::Key menuKey, Qt::Key commandKey) {
        opened.clear();
        // The dialog before has closed: here no window manager gives the wizard the keyboard
        // again.
        ShowActive(w);
        QTest::keyClick(&w, menuKey, Qt::AltModifier);
        QWidget* menu = QApplication::activePopupWidget();
        if (!menu) return;
        QTest::keyClick(menu, commandKey);
    };
    OnModal<TfmProtocolCfg> firewall([&](TfmProtocolCfg& dialog) {
        opened = "firewall";
        dialog.reject();
    });
    open(Qt::Key_M, Qt::Key_F);
    EXPECT_EQ(opened, "firewall");
    OnModal<TfmNewInstall> network([&](TfmNewInstall& dialog) {
        opened = "network";
        dialog.reject();
    });
    open(Qt::Key_M, Qt::Key_L);
    EXPECT_EQ(opened, "network");
    OnModal<TfmAbout> about([&](TfmAbout& box) {
        opened = "about";
        box.reject();
    });
    open(Qt::Key_H, Qt::Key_A);
    EXPECT_EQ(opened, "about");

    // Cancel, with nothing to lose, closes.
    ShowActive(w);
    QTest::keyClick(&w, Qt::Key_C, Qt::AltModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w.isVisible(); }, 2000));
    EXPECT_EQ(answers.All(), "");
}

TEST_F(ServedWizard, TheFocusShowsThoughTheProgramPutItThere) {
    ModalAnswers answers;
    TfmUpdate& w = OpenActive();
    ASSERT_TRUE(w.btnNext->hasFocus()) << "Next has the focus at the start";
    QRadioButton* internet = w.rgWelSource->findChildren<QRadioButton*>().at(0);
    EXPECT_TRUE(ShowsFocusMark(w.btnNext, internet)) << "Next, the default button";
    EXPECT_TRUE(ShowsFocusMark(w.btnCancel, internet));
    EXPECT_TRUE(ShowsFocusMark(internet, w.btnCancel));
}

// After the download and before the installation, the close box asks what Cancel asks.
TEST_F(ServedWizard, TheCloseBoxAsksCancelsQuestionBeforeTheInstallation) {
    for (const char* reply : {"No", "Yes"}) {
        ModalAnswers answers([&](const std::string&) { return reply; });
        TfmUpdate& w = OpenActive();
        Press(w.btnNext);
        Press(w.btnNext);
        Press(w.btnNext);
        ASSERT_EQ(w.ActivePage(), w.tsInstallIntro) << answers.All();
        answers.messages.clear();
        PressCloseBox(w);
        EXPECT_EQ(answers.messages, std::vector<std::string>{kNotInstalled}) << reply;
        EXPECT_EQ(w.isVisible(), std::string(reply) == "No") << reply;
        wizard.reset();
    }
}

// Exit on the installation page, once the packages are in the network folder: the installation
// stops where it can, the status says so, and then the window closes.
TEST_F(ServedWizard, ExitDuringTheInstallationClosesOnceItHasStopped) {
    const std::string netDir = root.Path() + "netupdt/";
    fs::create_directories(netDir);
    ProductIni("[SoftwareUpdates]\r\nNetworkUpdateDir=" + netDir + "\r\n");
    ModalAnswers answers([](const std::string& text) {
        return text.find("Are you sure you want to exit?") != std::string::npos ? "Yes" : "OK";
    });
    TfmUpdate& w = OpenActive();
    Press(w.btnNext);
    Press(w.btnNext);
    Press(w.btnNext);
    ASSERT_EQ(w.ActivePage(), w.tsInstallIntro) << answers.All();
    // Exit is pressed, by its key, at the first moment the installation lets window events run.
    std::string status;
    bool closedAtOnce = true;
    QTimer presser;
    QObject::connect(&presser, &QTimer::timeout, [&] {
        if (Caption(w.btnCancel->text()) != "Exit" || !w.btnCancelInstall->isEnabled()) return;
        presser.stop();
        QTest::keyClick(&w, Qt::Key_X, Qt::AltModifier);
        // The key clicks the button a moment later, while the installation lets events run.
        (void)QTest::qWaitFor([&] { return w.lbCloseStatus->isVisible(); }, 2000);
        closedAtOnce = !w.isVisible();
        status = w.lbCloseStatus->isVisible() ? S(w.lbCloseStatus->text()) : "";
    });
    presser.start(0);
    Press(w.btnNext);
    EXPECT_FALSE(presser.isActive()) << "Exit was never offered during the installation";
    EXPECT_FALSE(closedAtOnce) << "the installation was still running";
    EXPECT_EQ(status, "The installation is stopping: the window closes when it has stopped.");
    ASSERT_EQ(answers.messages.size(), 1u) << answers.All();
    EXPECT_NE(answers.messages[0].find("were copied\nto the network directory"), std::string::npos)
        << answers.All();
    EXPECT_EQ(S(w.lbInstallHeading->text()), "Update cancelled: nothing was installed");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w.isVisible(); }, 5000));
    EXPECT_TRUE(Read("CorQuillet.exe") == VersionedProgram("noversion.exe"));
    EXPECT_TRUE(FileExists(netDir + "update.zip")) << "the release stays in the network folder";
}

class SlowServedWizard : public ServedWizard {
  protected:
    void SetUp() override {
        Wizard::SetUp();
        if (HasFatalFailure()) return;
        Serve("200k");
    }
};

// While the download runs, Cancel waits for it, and so does the close box: it says why.
TEST_F(SlowServedWizard, TheCloseBoxDuringTheDownloadSaysHowToStopIt) {
    ModalAnswers answers([](const std::string&) { return "No"; });
    TfmUpdate& w = OpenActive();
    Press(w.btnNext);
    ASSERT_EQ(w.ActivePage(), w.tsDownIntro) << answers.All();
    bool stayed = false;
    std::string status;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (!w.btnDownloadCancel->isEnabled()) return;
        closer.stop();
        PressCloseBox(w);
        stayed = w.isVisible();
        status = w.lbCloseStatus->isVisible() ? S(w.lbCloseStatus->text()) : "";
        QTest::mouseClick(w.btnDownloadCancel, Qt::LeftButton);
    });
    closer.start(200);
    Press(w.btnNext);
    EXPECT_TRUE(stayed);
    EXPECT_EQ(status,
              "The download is running: press \"Cancel download\" to stop it before closing.");
    EXPECT_EQ(answers.All(), "") << "nothing is asked while the download runs";
    EXPECT_FALSE(w.lbCloseStatus->isVisible()) << "the status goes with the download";
    // Now the close box asks what Cancel asks.
    PressCloseBox(w);
    EXPECT_EQ(answers.messages, std::vector<std::string>{kNotInstalled});
    EXPECT_TRUE(w.isVisible());
}

}  // namespace
