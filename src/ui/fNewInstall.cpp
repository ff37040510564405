/*
 * Lets the user choose the folder that shares update packages, and passes the choice to the update
 * engine. EditLocalNetworkSettings fills in the configured and database folders before the dialog
 * runs; on show, FormShow derives the remaining folder, writes the captions and picks the first
 * option. OK takes the checked option's folder through acceptance, the check against the program's
 * own updates folder, and creation, and closes the dialog only when all of them succeed. Double
 * clicks arrive through an event filter and either open an option's folder or act as OK.
 */
#include "fNewInstall.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QRadioButton>
#include <QShowEvent>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>

#include "CorButton.h"
#include "CorvDlg.h"
#include "PathCaption.h"
#include "RadioGroup.h"
#include "UOSInfo.h"
#include "dUpdate.h"
#include "dUpdateNames.h"
#include "fBrowse.h"
#include "uFileLib.h"
#include "uStrLib.h"

namespace {

// Used when a folder name is built; recognising one compares in lower case, so "NETUPDT" counts
// too.
const char kNetUpDt[] = "NetUpDt";
const char kBrowseTitle[] = "Network Update Directory";
// The widest the dialog grows for its folders.
constexpr int kWidestDialog = 720;

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// The last folder name of dir, whether or not it ends with the delimiter.
std::string LastFolderName(const std::string& dir) {
    return ExtractFileName(RemoveBackslash(dir));
}

// dir must end with the delimiter, since the file names are appended to it directly. One of the
// two files is enough.
bool HoldsRelease(const std::string& dir) {
    return FileExists(dir + kReleaseZip) || FileExists(dir + kReleaseIni);
}

// A folder as the comparison with the updates folder sees it: links resolved (the way another
// mount reaches the same folder), its UNC form, upper case, with the delimiter.
std::string ComparableDir(const std::string& dir) {
    // weakly_canonical also takes a path whose last parts do not exist yet, which matters because
    // the folder may be created only after this comparison. If it fails, the path is compared as
    // given.
    std::error_code ec;
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(dir, ec);
    return UpperCase(AddBackslash(ExpandUNCFileName(ec ? dir : resolved.string())));
}

}  // namespace

TfmNewInstall::TfmNewInstall(const std::string& programDir, QWidget* owner)
    : TCorFormNoDB(owner),
      OpenUrl([](const QUrl& url) { QDesktopServices::openUrl(url); }),
      programDir_(AddBackslash(programDir)) {
    setObjectName("fmNewInstall");
    setWindowTitle("LAN Update directory");
    setMinimumWidth(460);
    auto* layout = new QVBoxLayout(this);

    RadioGroup1 = new QGroupBox("Network Update Directory", this);
    RadioGroup1->setObjectName("RadioGroup1");
    auto* options = new QVBoxLayout(RadioGroup1);
    // The filter installed here is what brings an option's double clicks to eventFilter; an option
    // made without it would ignore them.
    const auto addOption = [&](const char* name, const QString& caption) {
        auto* option = new QRadioButton(caption, RadioGroup1);
        option->setObjectName(name);
        option->installEventFilter(this);
        options->addWidget(option);
        return option;
    };
    rbNetworkUpdateDir = addOption("rbNetworkUpdateDir", "LAN Folder: ");
    rbDataUpdateDir = addOption("rbDataUpdateDir", "Database Folder: ");
    rbExeUpdateDir = addOption("rbExeUpdateDir", "Exe Folder: ");
    rbBrowseForPUPs = addOption("rbBrowseForPUPs", "Browse for folder...");
    rbInternet = addOption("rbInternet", "Clear and Install from Internet");
    // Has to follow the last addOption, since it collects the radio buttons that exist at this
    // moment.
    EnterRadiosAtChosenItem(RadioGroup1->findChildren<QRadioButton*>());
    options->addStretch();
    cbSaveAsDefult = new QCheckBox("Save As Default Network Folder", RadioGroup1);
    cbSaveAsDefult->setObjectName("cbSaveAsDefult");
    options->addWidget(cbSaveAsDefult);
    layout->addWidget(RadioGroup1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    btnInstall = new TCorButton("OK", this, TCorButtonKind::pbkOKNoMR);
    btnInstall->setObjectName("btnInstall");
    btnInstall->setDefault(true);
    // btnInstallClick closes the dialog itself through done, so a refused folder leaves it open
    // for another choice.
    connect(btnInstall, &TCorButton::Click, this,
            [this] { RunGuarded(this, [this] { btnInstallClick(); }); });
    btnCancel = new TCorButton("Cancel", this, TCorButtonKind::pbkCancel);
    btnCancel->setObjectName("btnCancel");
    SetCancelButton(btnCancel);
    buttons->addWidget(btnInstall);
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons);
}

void TfmNewInstall::showEvent(QShowEvent* event) {
    TCorFormNoDB::showEvent(event);
    // A spontaneous show event comes from the window system, for instance when a minimised window
    // is restored. Running FormShow then would reset the option the user had chosen.
    if (!event->spontaneous()) RunGuarded(this, [this] { FormShow(); });
}

// The event is passed on after the handler has run, so the radio button still gets its normal
// treatment.
bool TfmNewInstall::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonDblClick) {
        if (watched == rbNetworkUpdateDir)
            RunGuarded(this, [this] { rbNetworkUpdateDirDblClick(); });
        if (watched == rbDataUpdateDir) RunGuarded(this, [this] { rbDataUpdateDirDblClick(); });
        if (watched == rbExeUpdateDir) RunGuarded(this, [this] { rbExeUpdateDirDblClick(); });
        if (watched == rbBrowseForPUPs || watched == rbInternet)
            RunGuarded(this, [this] { rbBrowseForPUPsDblClick(); });
    }
    return TCorFormNoDB::eventFilter(watched, event);
}

std::string TfmNewInstall::ExeNetDir() const {
    return AddBackslash(programDir_ + kNetUpDt);
}

// Resets the choice and rebuilds the captions from the input fields, which therefore must be set
// beforehand. A DatabaseDir of "/srv/data" gives "/srv/data/NetUpDt/", while "/srv/netupdt" is
// already such a folder and is used unchanged.
void TfmNewInstall::FormShow() {
    SelectedDir.clear();
    rbNetworkUpdateDir->setEnabled(!CurrentNetworkDir.empty());
    rbDataUpdateDir->setEnabled(!DatabaseDir.empty());
    if (DatabaseDir.empty())
        DatabaseNetDir.clear();
    else if (LowerCase(LastFolderName(DatabaseDir)) == "netupdt")
        DatabaseNetDir = DatabaseDir;
    else
        DatabaseNetDir = AddBackslash(AddBackslash(DatabaseDir) + kNetUpDt);
    // A long folder is shortened in the middle; its tooltip shows it whole.
    ShowPathCaption(rbNetworkUpdateDir,
                    "LAN Folder: ", CurrentNetworkDir.empty() ? "Not Set" : CurrentNetworkDir);
    ShowPathCaption(rbDataUpdateDir,
                    "Database Folder: ", DatabaseNetDir.empty() ? "Not set" : DatabaseNetDir);
    ShowPathCaption(rbExeUpdateDir, "Exe Folder: ", ExeNetDir());
    // The dialog widens for its folders, as far as kWidestDialog; past it they are shortened.
    if (const int wanted = std::min(sizeHint().width(), kWidestDialog); wanted > width()) {
        // Growing keeps the top left corner in place, so the dialog is positioned again
        // afterwards.
        resize(wanted, height());
        PositionFormOver(this, MainForm());
    }
    // The configured folder comes before the database's; with neither set, browsing is
    // preselected. The Exe folder is left for the user to pick.
    QRadioButton* initial = rbNetworkUpdateDir->isEnabled() ? rbNetworkUpdateDir
                            : rbDataUpdateDir->isEnabled()  ? rbDataUpdateDir
                                                            : rbBrowseForPUPs;
    initial->setChecked(true);
    cbSaveAsDefult->setChecked(true);
}

// Only tests for a release and asks the user; the folder itself may not exist yet, as
// btnInstallClick creates it later.
std::string TfmNewInstall::AcceptedDir(const std::string& dir) const {
    const std::string candidate = AddBackslash(dir);
    if (HoldsRelease(candidate)) return candidate;
    const int answer =
        MsgDlg(candidate + "update.zip not found\rDo you want to use this directory anyway?",
               TMsgDlgType::mtInformation, mbYes | mbNo);
    return answer == mrYes ? candidate : std::string();
}

std::string TfmNewInstall::BrowseForAcceptedDir() const {
    const std::string start = !CurrentNetworkDir.empty() ? CurrentNetworkDir
                              : !DatabaseNetDir.empty()  ? DatabaseNetDir
                                                         : programDir_;
    // Answering No to a folder without a release reopens the browser at the same start folder;
    // cancelling the browser ends the loop.
    for (;;) {
        const std::string chosen =
            BrowseForFolder(start, "", "", kBrowseTreeView, "", kBrowseTitle);
        // The cancel result passed above is empty, so an empty answer can only mean that the user
        // gave up.
        if (chosen.empty()) return {};
        if (std::string accepted = AcceptedDir(chosen); !accepted.empty()) return accepted;
    }
}

// Both sides are normalised the same way, so a symbolic link to the updates folder or a different
// letter case is recognised as well.
bool TfmNewInstall::IsOwnUpdatesDir(const std::string& dir) const {
    return ComparableDir(dir) == ComparableDir(programDir_ + "updates");
}

void TfmNewInstall::btnInstallClick() {
    // An earlier attempt may have stopped at an error with its folder still stored here.
    SelectedDir.clear();
    if (rbNetworkUpdateDir->isChecked())
        SelectedDir = AcceptedDir(CurrentNetworkDir);
    else if (rbDataUpdateDir->isChecked())
        SelectedDir = AcceptedDir(DatabaseNetDir);
    else if (rbExeUpdateDir->isChecked())
        SelectedDir = AcceptedDir(ExeNetDir());
    else if (rbBrowseForPUPs->isChecked())
        SelectedDir = BrowseForAcceptedDir();
    // Only the Internet is a choice without a folder.
    if (SelectedDir.empty() && !rbInternet->isChecked()) return;
    if (!SelectedDir.empty()) {
        // Tested before the creation below, so a refused choice leaves no new folder on disk.
        if (IsOwnUpdatesDir(SelectedDir)) {
            ShowInfoMsg("You cannot use the Software Updates directory " + programDir_ +
                        "updates as you LAN Update directory");
            return;
        }
        // The second test catches a path that still is not a folder although the creation reported
        // success.
        if (!TryForceDirectories(SelectedDir) || !DirectoryExists(SelectedDir)) {
            ShowErrorMsg("The directory \"" + SelectedDir + "\" could not be created");
            return;
        }
    }
    // Read only once the folder has passed, so the caller sees the outputs change together with
    // mrOk.
    SaveAsDefault = cbSaveAsDefult->isChecked();
    done(mrOk);
}

void TfmNewInstall::OpenCaptionFolder(const QRadioButton* option, bool createNetUpdt) {
    // The visible caption may be shortened in the middle, so the path is taken from the whole one.
    const QString caption = WholePathCaption(option);
    // The first ": " separates label and path, so a later one inside the path does no harm. In
    // "Exe Folder: /opt/app/NetUpDt/" it is at 10 and the path starts at 12.
    const int colon = caption.indexOf(": ");
    if (colon < 0) return;
    const std::string dir = caption.mid(colon + 2).toStdString();
    // Requiring the parent to exist limits the creation to the last level; a path on an unmounted
    // drive is not built up from nothing.
    if (createNetUpdt && LowerCase(LastFolderName(dir)) == "netupdt" &&
        DirectoryExists(ExtractFilePath(RemoveBackslash(dir))))
        TryForceDirectories(dir);
    if (DirectoryExists(dir)) OpenUrl(QUrl::fromLocalFile(Q(dir)));
}

void TfmNewInstall::rbNetworkUpdateDirDblClick() {
    // The configured folder is opened only if it exists; unlike the two below it is not created.
    OpenCaptionFolder(rbNetworkUpdateDir, false);
}

void TfmNewInstall::rbDataUpdateDirDblClick() {
    OpenCaptionFolder(rbDataUpdateDir, true);
}

void TfmNewInstall::rbExeUpdateDirDblClick() {
    OpenCaptionFolder(rbExeUpdateDir, true);
}

void TfmNewInstall::rbBrowseForPUPsDblClick() {
    // The first click of the double click has already checked the option, so this acts on the one
    // under the mouse.
    btnInstallClick();
}

// Cancel returns before the engine is touched, leaving its settings as they were.
bool EditLocalNetworkSettings(TdmUpdate& engine, QWidget* owner) {
    TfmNewInstall form(engine.Parameters().ProgramDir, owner);
    // The product INI wins; the engine's current folder serves as the default when the entry is
    // missing.
    form.CurrentNetworkDir = engine.ProductIni().ReadString(kSoftwareUpdates, "NetworkUpdateDir",
                                                            engine.State().NetworkUpdateDir);
    // Without a data folder among the parameters, the entry "0" of the Data_History section is
    // used; if that is missing too, the database option is disabled.
    form.DatabaseDir = !engine.Parameters().DataDir.empty()
                           ? engine.Parameters().DataDir
                           : engine.ProductIni().ReadString("Data_History", "0", "");
    PositionFormOver(&form, MainForm());
    if (form.exec() != mrOk) return false;
    engine.ChooseNetworkUpdateDir(form.SelectedDir, form.SaveAsDefault);
    // Can only switch network mode off, not on. Choosing the Internet leaves SelectedDir empty and
    // so ends it; a folder accepted without a release ends it too.
    engine.Choices().NetworkUpdate = engine.Choices().NetworkUpdate && !form.SelectedDir.empty() &&
                                     HoldsRelease(form.SelectedDir);
    return true;
}
