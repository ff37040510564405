// qlScreenshots DIR: renders every window of the program, and one message dialog of each kind, to
// PNG files in DIR, so that they can be looked at without a desktop (scripts/screenshots runs it
// under Xvfb). Each window is opened the way the program opens it; modal ones are captured from
// inside their own event loop and then closed. A window that does not lie inside the screen's
// work area is reported and fails the run. QL_SCREENSHOT_PRODUCT and QL_SCREENSHOT_PROGRAM_DIR
// give the product name and program folder the About box shows.
//
// qlScreenshots --wizard DIR ZIP [program arguments]: run from a program folder, goes through the
// wizard as a user would (the zip pages with ZIP, then a whole Internet update), pressing Next on
// each page and OK in each message, and saves every page as it stands when the user leaves it.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSet>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CorButton.h"
#include "CorForm.h"
#include "CorvDlg.h"
#include "Environment.h"
#include "Fabout.h"
#include "ProgPanl.h"
#include "ProgramReporting.h"
#include "RadioGroup.h"
#include "ShareMode.h"
#include "StrGrids.h"
#include "UiApplication.h"
#include "dUpdate.h"
#include "fBrowse.h"
#include "fFind.h"
#include "fNewInstall.h"
#include "fProgress.h"
#include "fProtocolCfg.h"
#include "fSitesCfg.h"
#include "fTCPcfg.h"
#include "fUpdate.h"
#include "uFileLib.h"
#include "uStrLib.h"

namespace {

QString outputDir;
int failures = 0;

// Whether the window lies inside the work area of its screen; says so when it does not.
bool FitsScreen(const QWidget* window, const QString& name) {
    const QScreen* screen = window->screen();
    const QRect area = screen ? screen->availableGeometry() : QRect();
    const QRect frame = window->frameGeometry();
    if (area.contains(frame)) return true;
    std::fprintf(stderr, "qlScreenshots: %s (%dx%d at %d,%d) does not fit the screen (%dx%d)\n",
                 name.toLocal8Bit().constData(), frame.width(), frame.height(), frame.x(),
                 frame.y(), area.width(), area.height());
    return false;
}

void Save(QWidget* window, const QString& name) {
    QApplication::processEvents();
    if (window && !FitsScreen(window, name)) ++failures;
    const QString file = QDir(outputDir).filePath(name + ".png");
    // A page saved again as it changes is named once.
    static QSet<QString> named;
    if (window && window->grab().save(file)) {
        if (!named.contains(file)) std::printf("%s\n", file.toLocal8Bit().constData());
        named.insert(file);
    } else {
        std::fprintf(stderr, "qlScreenshots: could not render %s\n",
                     name.toLocal8Bit().constData());
        ++failures;
    }
}

// Opens a modal window with open(); once it shows, prepare() may act on it, then it is saved
// and closed.
void ShotModal(const QString& name, const std::function<void()>& open,
               const std::function<void(QWidget*)>& prepare = {}) {
    QTimer::singleShot(300, [name, prepare] {
        QWidget* window = QApplication::activeModalWidget();
        if (window && prepare) prepare(window);
        Save(window, name);
        if (auto* dialog = qobject_cast<QDialog*>(window)) dialog->reject();
    });
    open();
}

void ClickButtonNamed(QWidget* window, const QString& text) {
    for (auto* button : window->findChildren<QAbstractButton*>())
        if (button->text() == text) button->click();
}

void MessageDialogs() {
    ShotModal("message-information", [] { ShowInfoMsg("The updates were installed."); });
    ShotModal("message-warning", [] {
        MsgDlg("The network update directory could not be found.", TMsgDlgType::mtWarning, mbOK);
    });
    ShotModal("message-error", [] { ShowErrorMsg("Failed to copy in /opt/quillet/CorQuillet."); });
    ShotModal("message-confirm", [] { ConfirmMsg("Do you wish to cancel the update?", 0); });
    ShotModal("message-details-hidden", [] {
        MsgDlg("Could not reach the update site.\rThe site may be down.", TMsgDlgType::mtWarning,
               mbOK | mbCancel | mbRetry);
    });
    ShotModal(
        "message-details-shown",
        [] {
            MsgDlg("Could not reach the update site.\rThe site may be down.",
                   TMsgDlgType::mtWarning, mbOK | mbCancel | mbRetry);
        },
        [](QWidget* window) { ClickButtonNamed(window, "More >>"); });
    const char* html =
        "<b>Updates ready</b>\r<table><tr><th>Module</th><th>Version</th></tr>"
        "<tr><td>CorQuillet</td><td>10.2.0.14</td></tr></table>";
    ShotModal("message-html-details-hidden",
              [html] { MsgDlg(html, TMsgDlgType::mtInformation, mbOK); });
    ShotModal(
        "message-html-details-shown", [html] { MsgDlg(html, TMsgDlgType::mtInformation, mbOK); },
        [](QWidget* window) { ClickButtonNamed(window, "More >>"); });
    ShotModal("message-check-box", [] {
        bool checked = true;
        MsgDlgCheck("The release changes the database.", "Do not show this again", checked,
                    TMsgDlgType::mtConfirmation, mbYes | mbNo);
    });
    ShotModal("message-time-out", [] { InfoMsgTimed("Software Updates will close now.", 30); });
}

// The wizard's bar, a third of the way, with one in the initial text, and the site grid's kind of
// grid with its check boxes, in a window of their own; then the grid's find dialog.
void PanelAndGrid() {
    TCorFormNoDB window;
    window.setWindowTitle("Progress panel and grid");
    auto* layout = new QVBoxLayout(&window);
    auto* started = new TProgPanel(&window);
    auto* running = new TProgPanel(&window);
    for (TProgPanel* bar : {started, running}) {
        bar->setFixedSize(684, 20);
        layout->addWidget(bar);
    }
    auto* grid = new TStringGridCb(&window);
    grid->SetColCount(3);
    grid->SetRowCount(4);
    const char* rows[][3] = {{"", "Site", "Protocol"},
                             {"", "updates.example.com", "HTTP"},
                             {"", "mirror.example.com", "FTP"},
                             {"", "System download service", "IETP"}};
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 3; ++col) grid->SetCells(col, row, rows[row][col]);
    for (int row = 1; row < 4; ++row) grid->SetCheckBox(0, row, row != 2);
    grid->SetColWidth(1, 300);
    layout->addWidget(grid);
    window.resize(720, 240);
    window.show();
    QApplication::processEvents();
    started->SetInitialText("Checking the update sites...");
    running->SetSteps(67);
    running->StepBy(22);
    Save(&window, "progress-panel-and-grid");
    ShotModal("find", [grid] { FindInGrid(*grid, false); });
}

// The small forms: the About box of a sample installation, the progress window over the main
// window, the folder browser in both views.
void SmallForms() {
    const std::string home = AddBackslash(QDir::homePath().toStdString());
    const std::string product =
        platform::GetEnv("QL_SCREENSHOT_PRODUCT").value_or("Corvanta Quillet");
    const std::string programDir =
        AddBackslash(platform::GetEnv("QL_SCREENSHOT_PROGRAM_DIR").value_or("/opt/quillet/"));
    TfmAbout about({product, platform::ExecutablePath(), programDir, programDir + "updates/",
                    programDir + "NetUpDt/", "/tmp/Corvanta/qlUpdate/"});
    about.show();
    Save(&about, "about");
    about.close();

    TCorFormNoDB main;
    main.setWindowTitle("Quillet Updates");
    main.resize(640, 480);
    main.show();
    SetMainForm(&main);
    ShowProgress("Sending diagnostics", "Please wait while the report is sent to Corvanta...",
                 programDir + "ScreenShot001.jpg", false);
    Save(ProgressForm(), "progress");
    EndProgress();
    SetMainForm(nullptr);

    // As the network folder dialog browses: from the program's folder.
    ShotModal("browse-tree", [programDir] {
        BrowseForFolder(programDir, "", "", 1, "", "Network Update Directory");
    });
    ShotModal("browse-list", [home] { BrowseForFolder(home, "", "update.zip", 0, "", ""); });
}

// Lets events run until ready() or ten seconds have passed.
bool WaitFor(const std::function<bool()>& ready) {
    QElapsedTimer waited;
    waited.start();
    while (!ready() && waited.elapsed() < 10000)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    return ready();
}

// Chooses a radio group's item as a click on it would.
void Choose(TRadioGroup* group, int index) {
    group->findChildren<QAbstractButton*>().at(index)->click();
}

// The firewall settings after a connection test of the HTTP page: through the proxy that
// QL_SCREENSHOT_PROXY names ("host:port:user:password"), else straight to the site.
void TestConnectionShot(TfmUpdate& wizard) {
    ShotModal(
        "dialog-test-connection", [&wizard] { wizard.miFirewallSettings->trigger(); },
        [](QWidget* window) {
            auto* dialog = qobject_cast<TfmProtocolCfg*>(window);
            if (!dialog) return;
            TRadioGroup* group =
                dialog->UseLocal ? dialog->rgProtocolLocal : dialog->rgProtocolShared;
            TfmTCPcfg* editor = dialog->UseLocal ? dialog->LocalForm : dialog->SharedForm;
            ClickButtonNamed(group, "HTTP");
            const QStringList proxy = qEnvironmentVariable("QL_SCREENSHOT_PROXY").split(':');
            if (proxy.size() == 4) {
                editor->chkHTTPUseProxy->setChecked(true);
                editor->edHTTPHost->setText(proxy[0]);
                editor->edHTTPPort->setText(proxy[1]);
                editor->edHTTPUser->setText(proxy[2]);
                editor->edHTTPPassword->setText(proxy[3]);
            }
            TCorButton* test = editor->TestButtonOf(tcpHTTP);
            const QString idle = test->text();
            test->click();
            WaitFor([editor, test, idle] {
                return test->text() == idle &&
                       !editor->TestResultOf(tcpHTTP)->toPlainText().isEmpty();
            });
        });
}

void WizardPages(const std::string& zip) {
    TfmUpdate wizard(false, ExtractFilePath(platform::ExecutablePath()) + "qlUpdate");
    SetMainForm(&wizard);
    wizard.show();
    // The dialogs over the wizard's engine, each cancelled after its picture.
    ShotModal("dialog-sites", [&wizard] { ConfigureSites(wizard.Engine(), &wizard); });
    ShotModal("dialog-network-folder",
              [&wizard] { EditLocalNetworkSettings(wizard.Engine(), &wizard); });
    ShotModal("dialog-firewall-settings", [&wizard] { wizard.miFirewallSettings->trigger(); });
    TestConnectionShot(wizard);
    // The messages of the run are saved and answered with OK.
    int messages = 0;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog || dialog == &wizard) return;
        Save(dialog, QString("wizard-message-%1").arg(++messages));
        dialog->done(mrOk);
    });
    answer.start(200);
    const auto onPage = [&wizard](QWidget* page) {
        return WaitFor(
            [&wizard, page] { return wizard.ActivePage() == page && wizard.btnNext->isEnabled(); });
    };
    if (!onPage(wizard.tsWelcome)) {
        Save(&wizard, "wizard-not-started");
        return;
    }
    Save(&wizard, "wizard-1-welcome");
    // The main menu, open under its title.
    wizard.miMain->popup(wizard.mapToGlobal(QPoint(0, 0)));
    WaitFor([&wizard] { return wizard.miMain->isVisible(); });
    Save(wizard.miMain, "wizard-menu-main");
    wizard.miMain->hide();

    Choose(wizard.rgWelSource, 1);
    wizard.btnNext->click();
    wizard.edCDBrow->setText(QString::fromStdString(zip));
    // "No password" on the encrypted package: the wizard offers the default password or a
    // typed one, and the answer (not Yes) chooses a typed one.
    Choose(wizard.rgCDBrowPassword, 0);
    wizard.btnNext->click();
    Choose(wizard.rgCDBrowPassword, 1);
    Save(&wizard, "wizard-2-zip");
    wizard.btnNext->click();
    Save(&wizard, "wizard-3-zip-contents");
    wizard.btnPrev->click();
    wizard.btnPrev->click();
    Choose(wizard.rgWelSource, 0);

    // The check page shows while its step runs: saved as it opens and again whenever its
    // transfers let events run.
    QTimer during;
    QObject::connect(&during, &QTimer::timeout, [&] {
        if (wizard.ActivePage() == wizard.tsDownCheck) Save(&wizard, "wizard-4-check");
    });
    QObject::connect(wizard.pcWizard, &QStackedWidget::currentChanged, &wizard, [&] {
        if (wizard.ActivePage() == wizard.tsDownCheck) Save(&wizard, "wizard-4-check");
    });
    during.start(0);
    wizard.btnNext->click();
    during.stop();
    Save(&wizard, "wizard-5-updates");
    wizard.btnNext->click();
    Save(&wizard, "wizard-6-download");
    wizard.btnNext->click();
    Save(&wizard, "wizard-7-install-intro");
    // The first installation meets the program folder's files held open, as a running product
    // holds them; Retry, once they are free, installs the release.
    std::vector<std::unique_ptr<platform::SharedFile>> held;
    for (const auto& entry :
         std::filesystem::directory_iterator(wizard.Engine().Parameters().ProgramDir))
        if (entry.is_regular_file())
            held.push_back(platform::OpenShared(entry.path().string(), platform::kAccessRead,
                                                platform::kDenyNone));
    wizard.btnNext->click();
    Save(&wizard, "wizard-8-install-held");
    held.clear();
    wizard.btnRetryInstall->click();
    Save(&wizard, "wizard-9-install-retried");
    SetMainForm(nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    const bool wizard = argc >= 4 && std::string(argv[1]) == "--wizard";
    if (argc != 2 && !wizard) {
        std::fprintf(stderr, "usage: qlScreenshots DIR | qlScreenshots --wizard DIR ZIP [args]\n");
        return 2;
    }
    outputDir = QString::fromLocal8Bit(argv[wizard ? 2 : 1]);
    if (!QDir().mkpath(outputDir)) {
        std::fprintf(stderr, "qlScreenshots: cannot create %s\n", argv[1]);
        return 1;
    }
    InstallProgramReporting(platform::ExecutablePath());
    TUiApplication application(argc, argv);
    if (wizard) {
        // The wizard reads the program's own arguments: those after the zip.
        platform::SetProgramArguments(std::vector<std::string>(argv + 4, argv + argc));
        WizardPages(argv[3]);
    } else {
        SmallForms();
        PanelAndGrid();
        MessageDialogs();
    }
    return failures == 0 ? 0 : 1;
}
