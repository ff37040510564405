// The wizard's commands outside the page flow: the main menu's settings and modes, the database
// client switch, help, the About box, the change log export and the maker's last-updated button.
#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QMenu>
#include <QMenuBar>
#include <QStyle>

#include "ChildProcess.h"
#include "CorButton.h"
#include "CorvDlg.h"
#include "Environment.h"
#include "Fabout.h"
#include "Ffastexe.h"
#include "RzCsIntf.h"
#include "StrGrids.h"
#include "TryFinally.h"
#include "UOSInfo.h"
#include "VersInfo.h"
#include "cBackupNoDB.h"
#include "dUpdate.h"
#include "fNewInstall.h"
#include "fProtocolCfg.h"
#include "fSitesCfg.h"
#include "fUpdate.h"
#include "uFileLib.h"
#include "uFileTransfer.h"
#include "uStrLib.h"
#include "uUpdLib.h"

namespace {

constexpr char kDBClientLibrary[] = "ACE32.DLL";
constexpr char kDBClientWorkingCopy[] = "ACEPiz.zip";
constexpr char kHelpFileName[] = "VESKHelp.chm";
constexpr char kCloseAllApplications[] =
    "Check that all VESK applications are closed and try again.";

// The archive holding the client files of a version code.
std::string DBClientArchive(const std::string& code) {
    // These are the only two codes with an archive, and the file name is looked up relative to the
    // updater's own folder by the callers.
    if (code == "100") return "ACE10.piz";
    if (code == "101") return "ACE101.piz";
    // Any other code throws, and because SwitchDBClient asks for the archive name first, it stops
    // before a file is touched.
    throw Exception("Invalid DB Client version: " + code);
}

}  // namespace

std::string FormatDBClientVersion(const std::string& code) {
    if (code.empty()) return "missing";
    // A two-character code comes from a one-digit major version, as GetDBClientVersion joins the
    // major part and one minor digit: 1.0 gives "10", shown as "1.0". The codes "100" and "101"
    // have three characters and are shown as they are.
    if (code.size() == 2) return code.substr(0, 1) + "." + code.substr(1);
    return code;
}

QMenuBar* TfmUpdate::BuildMenus() {
    auto* menuBar = new QMenuBar(this);
    const auto add = [this](QMenu* menu, const char* name, const QString& caption,
                            void (TfmUpdate::*handler)()) {
        QAction* action = menu->addAction(caption);
        action->setObjectName(name);
        connect(action, &QAction::triggered, this,
                [this, handler] { RunGuarded(this, [&] { (this->*handler)(); }); });
        return action;
    };
    miMain = menuBar->addMenu("&Main");
    miMain->setObjectName("miMain");
    miFirewallSettings = add(miMain, "miFirewallSettings", "&Firewall Settings",
                             &TfmUpdate::miFirewallSettingsClick);
    miLocalUpdates =
        add(miMain, "miLocalUpdates", "&Local Network Settings", &TfmUpdate::miLocalUpdatesClick);
    miForceDownloadAll = add(miMain, "miForceDownloadAll", "Force &download of all components",
                             &TfmUpdate::miForceDownloadAllClick);
    miForceDownloadAll->setCheckable(true);
    miLanOrWebMode = add(miMain, "miLanOrWebMode", "&Install from Local Area Network",
                         &TfmUpdate::miLanOrWebModeClick);
    miRunPriorVersion = add(miMain, "miRunPriorVersion", "Run &prior version compatibility mode",
                            &TfmUpdate::miRunPriorVersionClick);
    miRunPriorVersion->setVisible(false);
    mItmRemSites = add(miMain, "mItmRemSites", "&Remote Sites", &TfmUpdate::mItmRemSitesClick);
    miSwitchDBClient = miMain->addMenu("&Switch DB Client");
    miSwitchDBClient->setObjectName("miSwitchDBClient");
    miSwitchDBClient10 =
        add(miSwitchDBClient, "miSwitchDBClient10", "10.&0", &TfmUpdate::miSwitchDBClient10Click);
    miSwitchDBClient101 =
        add(miSwitchDBClient, "miSwitchDBClient101", "10.&1", &TfmUpdate::miSwitchDBClient101Click);

    miHelpMain = menuBar->addMenu("&Help");
    miHelpMain->setObjectName("miHelpMain");
    miHelp = add(miHelpMain, "miHelp", "&Help", &TfmUpdate::miHelpClick);
    miAbout = add(miHelpMain, "miAbout", "&About", &TfmUpdate::miAboutClick);
    miAbout->setShortcut(QKeySequence("Ctrl+A"));

    miExport = new QAction(style()->standardIcon(QStyle::SP_DialogSaveButton),
                           "Save change log CSV", sgDownIntro);
    miExport->setObjectName("miExport");
    connect(miExport, &QAction::triggered, this,
            [this] { RunGuarded(this, [this] { miExportClick(); }); });
    sgDownIntro->addAction(miExport);
    sgDownIntro->setContextMenuPolicy(Qt::ActionsContextMenu);
    return menuBar;
}

std::string TfmUpdate::ExeDir() const {
    return ExtractFilePath(engine_->ExePath());
}

void TfmUpdate::SetUpHelpFile() {
    // The existence check is made on the path HTMLNetworkFix returns, which can differ from the
    // one beside the updater. If there is no file there, an empty name is set and the Help entry
    // is disabled.
    const std::string helpFile = HTMLNetworkFix(ExeDir() + kHelpFileName);
    SetApplicationHelpFile(FileExists(helpFile) ? helpFile : "");
    miHelp->setEnabled(!ApplicationHelpFile().empty());
}

void TfmUpdate::miFirewallSettingsClick() {
    ShowProtocolDialog(engine_->ConnectionTestTarget());
    // Whatever the dialog did, the current site is reached with the settings now stored.
    engine_->FileTransfer().LoadSettings("");
    engine_->SelectSiteProtocol();
}

void TfmUpdate::miLocalUpdatesClick() {
    if (EditLocalNetworkSettings(*engine_, this)) SetLanMode(engine_->Choices().NetworkUpdate);
}

void TfmUpdate::miForceDownloadAllClick() {
    // The action has ticked or unticked itself; the command decides.
    const bool wasChecked = !miForceDownloadAll->isChecked();
    miForceDownloadAll->setChecked(wasChecked);
    QWidget* page = ActivePage();
    if (page != tsWelcome && page != tsDownIntro) {
        ShowInfoMsg("You must select this option before starting download and install");
        return;
    }
    if (wasChecked) {
        miForceDownloadAll->setChecked(false);
    } else if (MsgDlg("Are you sure you want to force download of all " +
                          engine_->Parameters().AppName +
                          " components?\rThis may take some time, but may be required for "
                          "initial setup of Local Network Updates.",
                      TMsgDlgType::mtConfirmation, mbYes | mbNo) == mrYes) {
        miForceDownloadAll->setChecked(true);
    }
    engine_->Choices().ForceDownloadAll = miForceDownloadAll->isChecked();
    if (page == tsDownIntro) pcWizardChange();
}

void TfmUpdate::miLanOrWebModeClick() {
    SetLanMode(!engine_->Choices().NetworkUpdate);
}

std::string TfmUpdate::PriorVersionProgram() const {
    // A prior updater of another platform (a Windows program file) cannot run here.
    for (const char* name : {"vkUpdtPrior.exe", "vkUpdate.exe"})
        if (platform::IsExecutableFile(engine_->Parameters().ProgramDir + name)) return name;
    return {};
}

void TfmUpdate::miRunPriorVersionClick() {
    const std::string program = PriorVersionProgram();
    if (program.empty()) return;
    ShowInfoMsg(
        "Software Updates will now close and start the previous version of Software Updates");
    // A program that does not start has said why; the window stays.
    if (!FastExecModule(engine_->Parameters().ProgramDir, program, platform::ProgramArguments(),
                        false, false, false))
        return;
    engine_->Choices().NoReturnToCaller = true;
    close();
}

void TfmUpdate::mItmRemSitesClick() {
    if (engine_->State().OnBetaSite) {
        MsgDlg("You cannot configure sites once you have connected \rto the Beta site.",
               TMsgDlgType::mtInformation, mbOK);
        return;
    }
    ConfigureSites(*engine_, this);
}

void TfmUpdate::miSwitchDBClient10Click() {
    SwitchDBClient("100");
}

void TfmUpdate::miSwitchDBClient101Click() {
    SwitchDBClient("101");
}

void TfmUpdate::miHelpClick() {
    ShowHelpTopic(1);
}

void TfmUpdate::miAboutClick() {
    TfmAbout about({engine_->Parameters().AppName, engine_->ExePath(),
                    engine_->Parameters().ProgramDir, engine_->Parameters().UpdateDir,
                    engine_->State().NetworkUpdateDir, engine_->Parameters().sTempDir},
                   this);
    // The box shows with the normal arrow whatever the wizard's cursor; the wizard's comes back.
    QApplication::setOverrideCursor(Qt::ArrowCursor);
    TryFinally([&] { about.exec(); }, [] { QApplication::restoreOverrideCursor(); });
}

void TfmUpdate::miExportClick() {
    QFileDialog dialog(this, "Save change log CSV", QString::fromStdString(ExeDir()),
                       "csv files (*.csv)");
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // A name typed without an extension gets one: "changes" is saved as "changes.csv".
    dialog.setDefaultSuffix("csv");
    dialog.selectFile("ChangeLog.csv");
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    engine_->WriteChangeLog(dialog.selectedFiles().first().toStdString());
}

void TfmUpdate::btnForceLastUpdatedClick() {
    engine_->Choices().CancelPrompt.clear();
    engine_->SetLastUpdated();
    engine_->SetInfoFileDateTime();
    btnCancelClick();
}

std::string TfmUpdate::GetDBClientVersion() {
    const std::string library = ExeDir() + kDBClientLibrary;
    // No library gives the same empty code as an unreadable one, which FormatDBClientVersion shows
    // as "missing".
    if (!FileExists(library)) return {};
    std::string version;
    try {
        version = TVersionInfo(library).GetVersionString("FileVersion");
    } catch (const std::exception& e) {
        // A damaged library has no version to offer; the menu shows none as current.
        CodeSiteLog().SendException("GetDBClientVersion", e);
        return {};
    }
    version = NormaliseFileVersion(version);
    const std::string major = SubstrBefore(version, ".", false, true);
    const std::string minor = SubstrAfter(version, ".");
    return major + minor.substr(0, 1);
}

void TfmUpdate::UpdateDBClientMenu() {
    const std::string folder = ExeDir();
    miSwitchDBClient10->setEnabled(FileExists(folder + DBClientArchive("100")));
    miSwitchDBClient101->setEnabled(FileExists(folder + DBClientArchive("101")));
    miSwitchDBClient101->setVisible(miSwitchDBClient101->isEnabled());
    miSwitchDBClient->menuAction()->setVisible(miSwitchDBClient10->isEnabled() ||
                                               miSwitchDBClient101->isEnabled());
    if (!FileExists(folder + kDBClientLibrary)) return;
    const std::string installed = GetDBClientVersion();
    miSwitchDBClient10->setText(installed == "100" ? "10.&0 (Current)" : "10.&0");
    miSwitchDBClient101->setText(installed == "101" ? "10.&1 (Current)" : "10.&1");
}

void TfmUpdate::SwitchDBClient(const std::string& code) {
    const std::string folder = ExeDir();
    const std::string archive = folder + DBClientArchive(code);
    const std::string library = folder + kDBClientLibrary;
    if (FileExists(library) && !CanOpenExclusive(library, false)) {
        ShowErrorMsg(std::string("Failed to get exclusive access to ACE32.DLL\r") +
                     kCloseAllApplications);
        return;
    }
    if (MsgDlg("Switching to a DB client version newer than the installed database server will\r"
               "prevent VESK from working. Are you sure you want to switch to version " +
                   FormatDBClientVersion(code) + "?",
               TMsgDlgType::mtWarning, mbYes | mbCancel) != mrYes)
        return;
    const std::string workingCopy =
        AddBackslash(engine_->Parameters().sTempDir) + kDBClientWorkingCopy;
    if (!CopyFileBIN(archive, workingCopy, false)) return;
    const std::unique_ptr<TExtStringList> entries = ListZipContents(workingCopy);
    unzipFilesInList(workingCopy, folder, entries.get(), "");
    // The extraction's own answer does not tell whether a file in use kept its old version.
    const std::string installed = GetDBClientVersion();
    if (installed != code) {
        ShowErrorMsg("Failed to switch DB client to version " + FormatDBClientVersion(code) +
                     " version " + FormatDBClientVersion(installed) + " is currently installed.\r" +
                     kCloseAllApplications);
        return;
    }
    UpdateDBClientMenu();
    ShowInfoMsg("DB client successfully switched to version " + FormatDBClientVersion(code));
}
