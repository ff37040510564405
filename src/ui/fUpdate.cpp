/*
 * Runs the software update wizard: a stack of pages whose entry methods call the steps of the
 * TdmUpdate engine, which reports back through the host object. An entry sets the pages that Back
 * and Next lead to, and a null pointer there disables the button. SetActivePage shows a page and
 * pcWizardChange then runs its entry, so callers use the two in that order. Steps go through
 * RunGuardedStep, which counts them and holds back the main menu and any close until they have
 * ended. The choices, such as the cancel question and the network mode, live in the engine and are
 * shared by the pages. Closing the window may start the calling program again.
 */
#include "fUpdate.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "AppExceptions.h"
#include "ChildProcess.h"
#include "CorButton.h"
#include "CorvDlg.h"
#include "DateUtils.h"
#include "Ffastexe.h"
#include "ProgPanl.h"
#include "ProgramVersion.h"
#include "RadioGroup.h"
#include "RzCsIntf.h"
#include "StrGrids.h"
#include "TryFinally.h"
#include "ZipKit.h"
#include "dUpdate.h"
#include "dUpdateNames.h"
#include "oCorINI.h"
#include "uCorGlobals.h"
#include "uDebug.h"
#include "uFileLib.h"
#include "uFileTransfer.h"
#include "uParamLib.h"
#include "uProductSettings.h"
#include "uStrLib.h"

namespace {

constexpr int kHelpContext = 1524;
// The rate the selection page estimates the download time with when this computer has not
// measured one on the site: 512 KB a second.
constexpr int64_t kAssumedBytesPerSecond = 524288;
// Widths of File, Description, Installed and Latest in that order. The second is also the least
// width FitDescriptionColumn leaves the description.
constexpr int kGridColumnWidths[] = {69, 172, 192, 192};
// How often the transfer's status text is painted at most.
constexpr qint64 kStatusIntervalMs = 100;
// Replaces the caption of the Cancel button where leaving loses nothing: no updates to fetch, or
// updates already copied to the network folder.
constexpr char kExitCaption[] = "E&xit";
// How long an automatic run's installation message waits for a click.
constexpr int kAutomaticMessageSeconds = 5;
// Stored as the engine's CancelPrompt by the download and install pages. btnCancelClick asks it
// before it closes, and an empty prompt closes without a question.
constexpr char kNotInstalledPrompt[] =
    "The updates have NOT been installed.  Are you sure you want to cancel?";

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// The parameter Q given at all, even as Q=0: the run is not one someone fully attends.
bool QuietGiven() {
    // GetParam answers "*" for a parameter that was not given, so Q=0 yields "0" and counts as
    // given.
    return GetParam("Q") != "*";
}

// The word wrap matters because many texts hold the product name or a path, whose length is not
// known when the page is laid out.
QLabel* NewLabel(const QString& text, QWidget* parent, bool bold = false) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    if (bold) {
        QFont font = label->font();
        font.setBold(true);
        label->setFont(font);
    }
    return label;
}

void SetBold(QLabel* label, bool bold) {
    QFont font = label->font();
    font.setBold(bold);
    label->setFont(font);
}

// Read-only, since the text mirrors lines the engine keeps and the next change replaces all of it.
QPlainTextEdit* NewMemo(QWidget* parent) {
    auto* memo = new QPlainTextEdit(parent);
    memo->setReadOnly(true);
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    return memo;
}

// Whether an entry of the zip is encrypted. A file that is no readable zip needs none here: the
// contents page says what is wrong with it.
bool ZipNeedsPassword(const std::string& path) {
    try {
        const TUnZipper zip(path, "");
        for (int i = 0; i < zip.Count(); ++i)
            if (zip.Item(i).Encrypted) return true;
    } catch (const std::exception&) {
    }
    // Reached both when no entry is encrypted and when the file could not be opened. In either
    // case CheckZipPath goes on without asking for a password.
    return false;
}

// The released or installed state of a chunk as the grid shows it.
std::string ChunkState(const std::string& version, TDateTime date) {
    // With version "7.2" the result is "7.2 (date and time)"; without a version it is the date
    // alone, so a cell never shows empty brackets.
    if (version.empty()) return DateToStr(date);
    return version + " (" + DateTimeToStr(date) + ")";
}

// The engine's status label: the selection page's message line.
class TLabelCaption : public TStatusLabel {
  public:
    // The label stays the property of its page; this object just reads and writes its text.
    explicit TLabelCaption(QLabel* label) : label_(label) {}
    std::string Caption() const override { return label_->text().toStdString(); }
    void SetCaption(const std::string& caption) override { label_->setText(Q(caption)); }

  private:
    QLabel* label_;
};

}  // namespace

// The engine's host in a run someone attends: the memos and labels of the pages, message boxes,
// questions put to the user, and Qt's events between the items of a step.
class TfmUpdate::THost : public TUpdateHost {
  public:
    // Takes the form's label and memo pointers as they are now, so the pages must have been built
    // before the host is made.
    explicit THost(TfmUpdate& form) : form_(form), status_(form.lbDownIntroMessage) {
        Mirror(TMemoName::CDConf, form.memCDConfFiles);
        Mirror(TMemoName::Download, form.memDownloadProgress);
        Mirror(TMemoName::Install, form.memInstall);
    }

    // The enum value is the index, so the memo names in use must keep the values 0 to 2 that
    // memos_ has room for.
    TMemoLines* Memo(TMemoName name) override { return &memos_[int(name)]; }
    TProgressPanel* ProgressPanel() override { return form_.ppProg; }
    TStatusLabel* StatusLabel() override { return &status_; }
    void Status(TUpdateStatusKind kind, const std::string& text) override {
        form_.EngineStatus(kind, text);
    }
    void DownloadProgress(const TDownloadProgress& progress) override {
        form_.ShowDownloadProgress(progress);
    }
    void ShowMessage(const std::string& text, TMsgDlgType type) override {
        // An automatic run closes by itself: the installation's information ("Updates
        // installed, press OK ...") waits a few seconds for a click, not for ever.
        if (form_.autoRun_ && form_.ActivePage() == form_.tsInstall &&
            type == TMsgDlgType::mtInformation)
            InfoMsgTimed(text, kAutomaticMessageSeconds);
        else
            ShowTypedMsg(text, type);
    }
    // Two of the questions are answered here without a message box: yes in an ordinary run, no
    // when the parameter Q was given. The other three go to the user.
    bool Ask(TUpdateQuestion question, const std::string& text) override {
        switch (question) {
            case TUpdateQuestion::InstallDatabaseChange:
            case TUpdateQuestion::ReturnToCaller:
                return !QuietGiven();
            case TUpdateQuestion::OpenNotAZipFile:
            case TUpdateQuestion::IgnoreSiteLock:
            case TUpdateQuestion::AbortReleaseWalk:
                break;
        }
        // Just mrYes counts as consent; a box left in another way means no.
        return MsgDlg(text, TMsgDlgType::mtConfirmation, mbYes | mbNo) == mrYes;
    }
    // A dismissed dialog gives nullopt, which the engine can tell from an accepted but empty
    // entry.
    std::optional<std::string> EnterSpecialAccessCode(const std::string& caption,
                                                      const std::string& prompt) override {
        QInputDialog dialog(&form_);
        dialog.setWindowTitle(Q(caption));
        dialog.setLabelText(Q(prompt));
        dialog.setTextEchoMode(QLineEdit::Password);
        if (dialog.exec() != QDialog::Accepted) return std::nullopt;
        return dialog.textValue().toStdString();
    }
    // Called from inside a running step, so clicks and close requests are handled while the step
    // is still on the stack. The stop buttons depend on this, and stepsRunning_ exists because of
    // it.
    void ProcessMessages() override { QApplication::processEvents(); }
    std::string HowToRetry() const override { return "press Retry"; }

  private:
    // The memo widget follows the engine's lines.
    void Mirror(TMemoName name, QPlainTextEdit* memo) {
        // The widget pointer is captured by value and the whole text is rebuilt on each change.
        // Moving the cursor to the end afterwards keeps the newest line in view.
        memos_[int(name)].OnChange = [memo](const TMemoLines& lines) {
            QStringList text;
            for (const std::string& line : lines.Lines()) text << Q(line);
            memo->setPlainText(text.join('\n'));
            memo->moveCursor(QTextCursor::End);
        };
    }

    TfmUpdate& form_;
    TMemoLines memos_[3];
    TLabelCaption status_;
};

// The order here matters: the pages come first, then the host that points at their widgets, then
// the engine that is given the host. Setup and LoadConfig follow, because ApplyProductName reads
// the engine's parameters. The first page is chosen later, by the click on btnActivate.
TfmUpdate::TfmUpdate(bool autoRun, const std::string& exePath, QWidget* owner)
    : TCorFormNoDB(owner), autoRun_(autoRun) {
    setObjectName("fmUpdate");
    SetHelpContext(this, kHelpContext);
    setWindowFlags(Qt::Window);
    resize(680, 470);
    auto* layout = new QVBoxLayout(this);
    pcWizard = new QStackedWidget(this);
    layout->addWidget(pcWizard, 1);
    BuildWelcomePage();
    BuildZipPages();
    BuildCheckPage();
    BuildSelectionPage();
    BuildDownloadPage();
    BuildInstallPages();
    layout->addWidget(BuildButtonPanel());
    // Overrides the hidden state BuildInstallPages gave the button when the debug option is on. It
    // stays disabled until an installation has been cancelled or has failed.
    btnForceLastUpdated->setVisible(DebugOption("corvanta"));
    btnForceLastUpdated->setEnabled(false);
    layout->setMenuBar(BuildMenus());

    host_ = std::make_unique<THost>(*this);
    engine_ = std::make_unique<TdmUpdate>(exePath, *host_);
    engine_->Setup();
    engine_->LoadConfig();
    SetUpHelpFile();
    ApplyProductName();
    // The engine uses this label as its status line, so text left there by Setup or LoadConfig is
    // wiped before the page is shown.
    lbDownIntroMessage->clear();
    UpdateDBClientMenu();
    // Single shot, because ShowTransferStatus starts the timer again whenever a text has to wait.
    statusTimer_.setSingleShot(true);
    connect(&statusTimer_, &QTimer::timeout, this, &TfmUpdate::ShowPendingStatus);
    // Nothing leads anywhere until the activation has chosen the first page.
    UpdateNavButtons();
    PostClick(btnActivate);
    // FormCreate: the global settings' class, once Setup and LoadConfig have run.
    SetCorGlobalsClass(CorGlobalsClassOf<TCorGlobals>());
}

TfmUpdate::~TfmUpdate() {
    // The engine goes first: it still reports to the host and the widgets while it ends.
    engine_.reset();
}

// Gives the page a QVBoxLayout, which the Build methods cast back to and add to. A heading, if
// there is one, becomes the first item. Pages are found by pointer later, so the order in which
// they are added does not matter.
QWidget* TfmUpdate::AddPage(const char* name, const QString& heading) {
    auto* page = new QWidget(pcWizard);
    page->setObjectName(name);
    auto* layout = new QVBoxLayout(page);
    if (!heading.isEmpty()) layout->addWidget(NewLabel(heading, page, true));
    pcWizard->addWidget(page);
    return page;
}

void TfmUpdate::BuildWelcomePage() {
    tsWelcome = AddPage("tsWelcome", "");
    auto* layout = static_cast<QVBoxLayout*>(tsWelcome->layout());
    lbWelcome = NewLabel("", tsWelcome, true);
    // The first item is empty until ApplyProductName can fill in the name. The positions are
    // fixed: rgWelSourceClick takes 0 as the web check and 1 as the zip file.
    rgWelSource =
        new TRadioGroup("Do you want to", {"", "Update from a CD or other location"}, tsWelcome);
    rgWelSource->SetItemIndex(0);
    connect(rgWelSource, &TRadioGroup::Click, this, &TfmUpdate::rgWelSourceClick);
    lbWelcomeDialUp = NewLabel(
        "If you use a modem (dial up) Internet connection please connect before pressing the "
        "Next button.",
        tsWelcome, true);
    // rgWelSourceClick shows this hint while the Internet choice is selected.
    lbWelcomeDialUp->hide();
    layout->addWidget(lbWelcome);
    layout->addWidget(rgWelSource);
    layout->addWidget(lbWelcomeDialUp);
    layout->addStretch();
}

void TfmUpdate::BuildZipPages() {
    tsCDBrowse = AddPage("tsCDBrowse", "Upgrade from CD or other location");
    auto* layout = static_cast<QVBoxLayout*>(tsCDBrowse->layout());
    lbZipPath = NewLabel("", tsCDBrowse);
    edCDBrow = new QLineEdit(tsCDBrowse);
    btnCDBrow = new TCorButton("...", tsCDBrowse);
    btnCDBrow->setObjectName("btnCDBrow");
    btnCDBrow->setFixedWidth(30);
    connect(btnCDBrow, &TCorButton::Click, this, &TfmUpdate::btnCDBrowClick);
    auto* pathRow = new QHBoxLayout;
    pathRow->addWidget(edCDBrow);
    pathRow->addWidget(btnCDBrow);
    // CheckZipPath and rgCDBrowPasswordClick depend on this order: 0 no password, 1 the default
    // one, 2 the one typed below.
    rgCDBrowPassword = new TRadioGroup(
        "Password for opening zip file",
        {"No password", "Default password", "Other password - enter below"}, tsCDBrowse);
    rgCDBrowPassword->SetItemIndex(0);
    connect(rgCDBrowPassword, &TRadioGroup::Click, this, &TfmUpdate::rgCDBrowPasswordClick);
    panCDBrow = new QWidget(tsCDBrowse);
    auto* passwordRow = new QHBoxLayout(panCDBrow);
    edCDBrowPassword = new QLineEdit(panCDBrow);
    edCDBrowPassword->setEchoMode(QLineEdit::Password);
    passwordRow->addWidget(new QLabel("Enter zip password", panCDBrow));
    passwordRow->addWidget(edCDBrowPassword);
    // Shown for choice 2. CheckZipPath takes the panel's hidden state as the sign that no typed
    // password is required.
    panCDBrow->hide();
    layout->addWidget(lbZipPath);
    layout->addLayout(pathRow);
    layout->addWidget(rgCDBrowPassword);
    layout->addWidget(panCDBrow);
    layout->addStretch();

    tsCDConf = AddPage("tsCDConf", "Confirm update from zip file");
    layout = static_cast<QVBoxLayout*>(tsCDConf->layout());
    lbCDConfZip = NewLabel("", tsCDConf);
    memCDConfFiles = NewMemo(tsCDConf);
    memCDConfFiles->setFrameShape(QFrame::NoFrame);
    QFont bold = memCDConfFiles->font();
    bold.setBold(true);
    memCDConfFiles->setFont(bold);
    panCDConfUnzip = NewLabel("Checking file contents...", tsCDConf, true);
    panCDConfUnzip->setStyleSheet("color: navy");
    panCDConfUnzip->setAlignment(Qt::AlignCenter);
    panCDConfUnzip->hide();
    lbCDConfDbfs = NewLabel("", tsCDConf, true);
    lbCDConfDbfs->hide();
    // Item 0 opens the way to the installation and item 1 closes it, see rgCDConfClick.
    // tsCDConfEnter picks the first selection once the zip has been read.
    rgCDConf = new TRadioGroup("Install files?", {"Install", "Do not install"}, tsCDConf);
    connect(rgCDConf, &TRadioGroup::Click, this, &TfmUpdate::rgCDConfClick);
    layout->addWidget(new QLabel("The zip:", tsCDConf));
    layout->addWidget(lbCDConfZip);
    layout->addWidget(new QLabel("Contains the files:", tsCDConf));
    layout->addWidget(panCDConfUnzip);
    layout->addWidget(memCDConfFiles, 1);
    layout->addWidget(lbCDConfDbfs);
    layout->addWidget(rgCDConf);
}

void TfmUpdate::BuildCheckPage() {
    tsDownCheck =
        AddPage("tsDownCheck", "Checking latest release information on Corvanta website...");
    auto* layout = static_cast<QVBoxLayout*>(tsDownCheck->layout());
    // The system's file-copy clip: a busy indicator while the check runs.
    aniDownCheck = new QProgressBar(tsDownCheck);
    // A range of 0 to 1 leaves the bar idle. The check sets 0 to 0, which Qt draws as a moving
    // busy bar, and puts this range back afterwards.
    aniDownCheck->setRange(0, 1);
    aniDownCheck->setTextVisible(false);
    lbDownCheckProgress = NewLabel("Connecting to", tsDownCheck);
    btnDownCheckCancel = new TCorButton("Cancel download", tsDownCheck);
    btnDownCheckCancel->setObjectName("btnDownCheckCancel");
    connect(btnDownCheckCancel, &TCorButton::Click, this, &TfmUpdate::btnDownCheckCancelClick);
    layout->addWidget(aniDownCheck);
    layout->addWidget(lbDownCheckProgress);
    layout->addWidget(btnDownCheckCancel, 0, Qt::AlignLeft);
    layout->addStretch();
}

void TfmUpdate::BuildSelectionPage() {
    tsDownIntro = AddPage("tsDownIntro", "The following updates are available:");
    auto* layout = static_cast<QVBoxLayout*>(tsDownIntro->layout());
    // The grid and the notice share one place; the notice comes to the front when it speaks.
    gridStack_ = new QStackedWidget(tsDownIntro);
    sgDownIntro = new TExtStringGrid(gridStack_);
    sgDownIntro->setObjectName("sgDownIntro");
    sgDownIntro->SetFixedCols(0);
    // No fixed row yet: FillGrid makes the header row fixed once there is a data row beneath it.
    sgDownIntro->SetFixedRows(0);
    sgDownIntro->SetColCount(4);
    sgDownIntro->SetRowCount(1);
    sgDownIntro->SetDefaultRowHeight(17);
    sgDownIntro->SetColSizing(true);
    sgDownIntro->SetRowSelect(true);
    pnDownIntroNoRecords = NewLabel("", gridStack_, true);
    pnDownIntroNoRecords->setAlignment(Qt::AlignCenter);
    pnDownIntroNoRecords->setStyleSheet("color: blue");
    gridStack_->addWidget(sgDownIntro);
    gridStack_->addWidget(pnDownIntroNoRecords);
    lbDownIntroTotalSize = NewLabel("", tsDownIntro);
    lbDownIntroTotalSize->hide();
    // Serves two writers, the page itself and the engine, which gets it from the host as its
    // status label.
    lbDownIntroMessage = NewLabel("", tsDownIntro);
    layout->addWidget(gridStack_, 1);
    layout->addWidget(lbDownIntroTotalSize);
    layout->addWidget(lbDownIntroMessage);
}

void TfmUpdate::BuildDownloadPage() {
    tsDownload = AddPage("tsDownload", "Downloading updates from Corvanta website...");
    auto* layout = static_cast<QVBoxLayout*>(tsDownload->layout());
    memDownloadProgress = NewMemo(tsDownload);
    // Holds the transfer's latest status text, while lbDownloadTotal shows how far the whole
    // selection has come. Both are painted through ShowTransferStatus.
    lbDownloadProgress = NewLabel("", tsDownload);
    lbDownloadTotal = NewLabel("", tsDownload);
    btnDownloadCancel = new TCorButton("Cancel download", tsDownload);
    btnDownloadCancel->setObjectName("btnDownloadCancel");
    connect(btnDownloadCancel, &TCorButton::Click, this, &TfmUpdate::btnDownloadCancelClick);
    layout->addWidget(memDownloadProgress, 1);
    layout->addWidget(lbDownloadProgress);
    layout->addWidget(lbDownloadTotal);
    layout->addWidget(btnDownloadCancel, 0, Qt::AlignLeft);
}

void TfmUpdate::BuildInstallPages() {
    tsInstallIntro = AddPage("tsInstallIntro", "Install update");
    auto* layout = static_cast<QVBoxLayout*>(tsInstallIntro->layout());
    lbInstallIntroWarning1 = NewLabel("", tsInstallIntro);
    lbInstallIntroWarning2 = NewLabel("", tsInstallIntro);
    auto* network = new QGroupBox("Local Network Updates", tsInstallIntro);
    gbInstallIntroNetwork = network;
    auto* networkLayout = new QVBoxLayout(network);
    // Stays empty here, since ApplyProductName writes its text when the product name is known.
    MemoLocalUpd = new QPlainTextEdit(network);
    MemoLocalUpd->setReadOnly(true);
    auto* onNetwork = new QCheckBox("Install updates on the local network if available", network);
    onNetwork->setChecked(true);
    onNetwork->setEnabled(false);
    networkLayout->addWidget(MemoLocalUpd);
    networkLayout->addWidget(onNetwork);
    layout->addWidget(new QLabel("You are now ready to install the updates.", tsInstallIntro));
    layout->addWidget(lbInstallIntroWarning1);
    layout->addWidget(lbInstallIntroWarning2);
    layout->addWidget(network, 1);

    tsInstall = AddPage("tsInstall", "");
    layout = static_cast<QVBoxLayout*>(tsInstall->layout());
    lbInstallHeading = NewLabel("Installing updates", tsInstall, true);
    memInstall = NewMemo(tsInstall);
    btnCancelInstall = new TCorButton("Cancel Install", tsInstall);
    btnCancelInstall->setObjectName("btnCancelInstall");
    connect(btnCancelInstall, &TCorButton::Click, this, &TfmUpdate::btnCancelInstallClick);
    btnForceLastUpdated = new TCorButton("Force Last Updated and Quit (Corvanta)", tsInstall);
    btnForceLastUpdated->setObjectName("btnForceLastUpdated");
    connect(btnForceLastUpdated, &TCorButton::Click, this, &TfmUpdate::btnForceLastUpdatedClick);
    btnForceLastUpdated->hide();
    btnRetryInstall = new TCorButton("Retry", tsInstall);
    btnRetryInstall->setObjectName("btnRetryInstall");
    connect(btnRetryInstall, &TCorButton::Click, this, &TfmUpdate::btnRetryInstallClick);
    // tsInstallEnter shows the button after a failed installation and hides it again when the step
    // restarts.
    btnRetryInstall->hide();
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnRetryInstall);
    buttons->addWidget(btnCancelInstall);
    buttons->addWidget(btnForceLastUpdated);
    buttons->addStretch();
    layout->addWidget(lbInstallHeading);
    layout->addWidget(memInstall, 1);
    layout->addLayout(buttons);
}

// The panel lies below the page stack and so stays in view on all pages. Its progress bar is the
// one the host hands to the engine.
QWidget* TfmUpdate::BuildButtonPanel() {
    auto* pnButtons = new QWidget(this);
    pnButtons->setObjectName("pnButtons");
    auto* layout = new QVBoxLayout(pnButtons);
    ppProg = new TProgPanel(pnButtons);
    ppProg->setObjectName("ppProg");
    ppProg->setFixedHeight(20);
    ppProg->SetBarColor(QColor(0, 0, 128));
    ppProg->SetProcessEachBlock(true);
    ppProg->SetVisible(false);
    lbExeName = new QLabel(pnButtons);
    lbExeName->setWordWrap(true);
    lbCloseStatus = NewLabel("", pnButtons);
    lbCloseStatus->setObjectName("lbCloseStatus");
    // Appears when a close has to wait for a step, and StepsEnded hides it again if the window
    // stays open.
    lbCloseStatus->hide();
    btnPrev = new TCorButton("<< &Back", pnButtons);
    btnPrev->setObjectName("btnPrev");
    btnNext = new TCorButton("&Next >>", pnButtons);
    btnNext->setObjectName("btnNext");
    // Enter moves on from wherever the focus is, unless a button has it.
    btnNext->setDefault(true);
    btnCancel = new TCorButton("&Cancel", pnButtons);
    btnCancel->setObjectName("btnCancel");
    SetCancelButton(btnCancel);
    // Never shown. It exists so that the activation can run as a click, outside the constructor.
    btnActivate = new TCorButton("", pnButtons);
    btnActivate->setObjectName("btnActivate");
    btnActivate->hide();
    connect(btnPrev, &TCorButton::Click, this, &TfmUpdate::btnPrevClick);
    connect(btnNext, &TCorButton::Click, this, &TfmUpdate::btnNextClick);
    connect(btnCancel, &TCorButton::Click, this, &TfmUpdate::btnCancelClick);
    connect(btnActivate, &TCorButton::Click, this, &TfmUpdate::btnActivateClick);
    auto* row = new QHBoxLayout;
    row->addWidget(lbExeName, 1);
    row->addWidget(btnPrev);
    row->addWidget(btnNext);
    row->addWidget(btnCancel);
    layout->addWidget(ppProg);
    layout->addWidget(lbCloseStatus);
    layout->addLayout(row);
    return pnButtons;
}

QWidget* TfmUpdate::ActivePage() const {
    return pcWizard->currentWidget();
}

// Must run after the engine's Setup and LoadConfig. It fills the texts that the Build methods left
// empty because they contain the product name.
void TfmUpdate::ApplyProductName() {
    const std::string name = engine_->Parameters().AppName;
    const std::string exe = engine_->ExePath();
    setWindowTitle(Q(name + " Software updates"));
    // The application title captions the messages; it never becomes Qt's display name, which
    // Qt would append to every window's title.
    SetApplicationTitle(name + " Software Updates");
    std::string exeLine = exe + " Version:" + ProgramVersionText(exe);
    // The update folder is named just when it differs from the program's own folder, so the usual
    // line stays short.
    if (engine_->Parameters().ProgramDir != ExtractFilePath(exe))
        exeLine += " UpdateDir:" + engine_->Parameters().ProgramDir;
    // A long path breaks between its folders rather than widening the window past the screen.
    lbExeName->setText(Q(exeLine).replace(QChar('/'), QStringLiteral("/\u200B")));
    lbWelcome->setText(Q("Welcome to " + name + " Software updates"));
    rgWelSource->SetItem(0, Q("Check for " + name + " updates (requires Internet access)"));
    lbZipPath->setText(Q("Specify path to " + name + " software update zip file"));
    pnDownIntroNoRecords->setText(Q("Your " + name + " software is fully up to date."));
    lbCDConfDbfs->setText(
        Q("This zip contains data files, not a software update.  If you are "
          "trying to restore a backup of your " +
          name + " data please use the Restore facility from the " + name + " login screen."));
    lbInstallIntroWarning1->setText(
        Q("Certain updates can only be installed when you are the only " + name + " user.  "));
    lbInstallIntroWarning2->setText(Q("Please check nobody else is running " + name +
                                      " and press Next to install the updates."));
    const char* localUpdates[] = {
        "This facility stores a copy of the most current downloaded updates on your local "
        "network allowing other copies of ",
        "VESK ",
        "to update without downloading from the Corvanta website.",
        "",
        "By default updates are copied to a subfolder of your database directory called NetUpdt. "
        "If you have multiple ",
        "databases ",
        "you may want to change this setting using Main-> Local Network Settings. If you change "
        "this setting you must ",
        "repeat ",
        "this step for each separate copy of the VESK EXE files. Refer to the VESK help file for "
        "further instructions.",
    };
    // The lines were broken for one width of the memo: joined into paragraphs, they wrap to
    // the memo's width.
    QStringList paragraphs{QString()};
    // An empty piece opens a new paragraph and any other piece is added to the current one. The
    // list starts with one empty paragraph, so back() is valid for the first piece.
    for (const char* line : localUpdates) {
        if (*line == '\0')
            paragraphs << QString();
        else
            paragraphs.back() += Q(ReplaceText(line, "VESK", name));
    }
    // The pieces end in blanks so that they join into sentences; the blank left at a paragraph's
    // end goes here.
    for (QString& paragraph : paragraphs) paragraph = paragraph.trimmed();
    MemoLocalUpd->setPlainText(paragraphs.join("\n\n"));
}

// Called by the host during a step and directly by SetLanMode. For uskSiteChanged the text is
// ignored and the title is built from the engine's current choices. A kind not listed changes
// nothing.
void TfmUpdate::EngineStatus(int kind, const std::string& text) {
    switch (kind) {
        case uskSiteChanged: {
            std::string caption = engine_->Parameters().AppName + " Software updates ";
            if (engine_->Choices().NetworkUpdate) {
                caption += "(Local Network Updates)";
            } else {
                const auto& transfer = engine_->FileTransfer();
                caption +=
                    "(Protocol: " + uFileTransfer::TransferProtocolToStr(transfer.Protocol()) +
                    ", Site: " + transfer.Host() + ")";
            }
            setWindowTitle(Q(caption));
            break;
        }
        case uskReleaseCheck:
            ShowTransferStatus(lbDownCheckProgress, Q(text));
            break;
        case uskDownload:
            ShowTransferStatus(lbDownloadProgress, Q(text));
            break;
    }
}

void TfmUpdate::ShowTransferStatus(QLabel* label, const QString& text) {
    // The status comes with every block a transfer receives; painting each one would cost the
    // download most of its speed. The label shows the latest text at most every
    // kStatusIntervalMs, and the last one always.
    pendingStatus_[label] = text;
    // The first text is painted at once because the clock has not started. Later, a text that
    // comes 40 ms after the last painting starts the timer for the remaining 60 ms. Texts that
    // arrive meanwhile replace the waiting one for the same label, so the timer paints the newest.
    if (!statusShown_.isValid() || statusShown_.elapsed() >= kStatusIntervalMs)
        ShowPendingStatus();
    else if (!statusTimer_.isActive())
        statusTimer_.start(int(kStatusIntervalMs - statusShown_.elapsed()));
}

void TfmUpdate::ShowDownloadProgress(const TDownloadProgress& progress) {
    ShowTransferStatus(lbDownloadTotal, Q(DownloadProgressText(progress)));
}

// With 10,000,000 bytes selected, 2,500,000 done and 50,000 a second, 25% is reported. The
// 7,500,000 bytes left take 150 seconds, or 2.5 minutes, and lround makes that "about 3 minutes
// left".
std::string DownloadProgressText(const TDownloadProgress& progress) {
    // Also keeps the division below from meeting a zero total.
    if (progress.SelectionBytes <= 0) return "";
    // Holds the percentage between 0 and 100 even if the count of bytes done runs past the
    // selected size.
    const int64_t done = std::clamp<int64_t>(progress.DoneBytes, 0, progress.SelectionBytes);
    std::string text = std::to_string(done * 100 / progress.SelectionBytes) +
                       "% of the selected updates downloaded";
    // Without a measured rate there is no time to give, and the percentage stands alone.
    if (progress.BytesPerSecond <= 0) return text;
    const double secondsLeft = double(progress.SelectionBytes - done) / progress.BytesPerSecond;
    const auto minutes = int64_t(std::lround(secondsLeft / 60));
    // Tested on the seconds, not the rounded minutes: 45 seconds would round to 1 minute. Past
    // this line minutes is at least 1.
    if (secondsLeft < 60) return text + ", less than a minute left";
    return text + ", about " +
           (minutes == 1 ? std::string("1 minute") : std::to_string(minutes) + " minutes") +
           " left";
}

// Also called before the timer is due, hence the stop. Restarting the clock makes the next text
// wait its full interval.
void TfmUpdate::ShowPendingStatus() {
    statusTimer_.stop();
    for (const auto& [label, text] : pendingStatus_) label->setText(text);
    pendingStatus_.clear();
    statusShown_.start();
}

// For labels that are about to be cleared: a text still waiting would otherwise be painted over
// the empty label by the timer.
void TfmUpdate::DropPendingStatus() {
    statusTimer_.stop();
    pendingStatus_.clear();
}

void TfmUpdate::btnActivateClick() {
    ActivateWizard();
    // ActivateWizard may have closed the window, after a failed start or a refused password, and
    // then there is nothing left to run.
    if (autoRun_ && isVisible()) RunAutomatically();
}

// The engine's own activation comes first, because the password question and the choice of the
// first page both read what it has set. A failure at either point leaves through Cancel.
void TfmUpdate::ActivateWizard() {
    if (!RunStep(&TdmUpdate::OnActivate)) {
        btnCancelClick();
        return;
    }
    repaint();
    if (!PasswordAccepted()) {
        MsgDlgHelp("Password not accepted, " + engine_->Parameters().AppName +
                       " Software Updates will now quit",
                   TMsgDlgType::mtInformation, mbOK, HelpContextOf(this));
        btnCancelClick();
        return;
    }
    // Passes the mode the engine already holds. The call is made for its effect: it shows the
    // first page of that mode and runs its entry.
    SetLanMode(engine_->Choices().NetworkUpdate);
    SafeFocus(btnNext->isEnabled() ? btnNext : btnCancel);
}

// The question is put when all the conditions hold together; if one of them fails, the method
// answers true at once. Network, automatic and Q runs are among those that go on without it.
bool TfmUpdate::PasswordAccepted() {
    const bool prompt =
        FileExists(engine_->Parameters().ProgramDir + engine_->Parameters().VersionExeName) &&
        !ContainsText("45*", GetParam("CanDo2")) && !engine_->Choices().NetworkUpdate &&
        !QuietGiven() && !autoRun_ &&
        LowerCase(engine_->Parameters().Password) !=
            ProductSetting("Passwords", "NoPromptPassword");
    if (!prompt) return true;
    QInputDialog dialog(this);
    dialog.setWindowTitle("Software Updates Password");
    dialog.setLabelText(
        Q("Please enter password for " + engine_->Parameters().AppName + " Software Update"));
    dialog.setTextEchoMode(QLineEdit::Password);
    if (auto* entry = dialog.findChild<QLineEdit*>()) entry->setMaxLength(255);
    // A cancelled dialog is treated like an empty entry and goes through the same comparison.
    const std::string entered =
        dialog.exec() == QDialog::Accepted ? dialog.textValue().toStdString() : std::string();
    // The entry is put in upper case first, so the user may type it in any case, while the stored
    // password has to be in upper case to match.
    return UpperCase(entered) == engine_->Parameters().Password;
}

// Relies on a press of Next returning after the entered page's step has ended. The active page
// then tells whether the run got further.
void TfmUpdate::RunAutomatically() {
    // Next pressed by the wizard itself, only where the page and the button say a run may go on.
    const auto pressNextOn = [this](QWidget* page) {
        // A page that was not reached, a disabled button or a closed window makes the press do
        // nothing, so a run that stops early falls through to close().
        if (isVisible() && ActivePage() == page && btnNext->isEnabled()) btnNext->click();
    };
    // In network mode the selection page leads straight to the installation, so one press is
    // enough.
    if (engine_->Choices().NetworkUpdate) {
        pressNextOn(tsDownIntro);
    } else {
        // The check page is left out because it moves on by itself, and the install page because
        // it closes the window on success. If there are no updates, Next is disabled on the
        // selection page and none of the later pages becomes active.
        for (QWidget* page : {tsWelcome, tsDownIntro, tsDownload, tsInstallIntro})
            pressNextOn(page);
    }
    close();
}

// Turning the mode on needs a folder that is set and exists. Otherwise the method returns before
// it has changed the mode, the menu or the page.
void TfmUpdate::SetLanMode(bool on) {
    if (on) {
        const std::string folder = engine_->State().NetworkUpdateDir;
        if (TrimBlanks(folder).empty()) {
            ShowInfoMsg("You have not yet set a Local Network directory");
            return;
        }
        if (!DirectoryExists(folder)) {
            ShowInfoMsg("Local Network Update directory '" + folder + "' does not exist.");
            return;
        }
        engine_->Choices().NetworkUpdate = true;
        // The menu item names the mode it would switch to, not the one now in force.
        miLanOrWebMode->setText("&Install from Internet");
        SetActivePage(tsDownIntro);
    } else {
        engine_->Choices().NetworkUpdate = false;
        miLanOrWebMode->setText("&Install from Local Area Network");
        SetActivePage(tsWelcome);
    }
    // The title shows either the network mode or the protocol and site, so it is rebuilt after the
    // switch.
    EngineStatus(uskSiteChanged, "");
    pcWizardChange();
}

// Changes the visible page and nothing else. Without a following pcWizardChange the page's entry
// does not run and Back and Next keep their old targets.
void TfmUpdate::SetActivePage(QWidget* page) {
    pcWizard->setCurrentWidget(page);
}

// A new page needs a row here, since pcWizardChange raises an exception for a page without an
// entry.
TfmUpdate::TPageEntry TfmUpdate::EntryOf(QWidget* page) const {
    const std::pair<QWidget*, TPageEntry> entries[] = {
        {tsWelcome, &TfmUpdate::tsWelcomeEnter},
        {tsCDBrowse, &TfmUpdate::tsCDBrowseEnter},
        {tsCDConf, &TfmUpdate::tsCDConfEnter},
        {tsDownCheck, &TfmUpdate::tsDownCheckEnter},
        {tsDownIntro, &TfmUpdate::tsDownIntroEnter},
        {tsDownload, &TfmUpdate::tsDownloadEnter},
        {tsInstallIntro, &TfmUpdate::tsInstallIntroEnter},
        {tsInstall, &TfmUpdate::tsInstallEnter},
    };
    for (const auto& [entryPage, entry] : entries)
        if (entryPage == page) return entry;
    return nullptr;
}

// Runs the entry of the page now shown, which may last as long as a download or an installation.
// Calls can nest, because an entry may move to another page and call this method again.
void TfmUpdate::pcWizardChange() {
    QWidget* page = ActivePage();
    // Off by default; tsWelcomeEnter turns it on again for its own page.
    mItmRemSites->setEnabled(false);
    miRunPriorVersion->setVisible((page == tsWelcome || page == tsDownIntro) &&
                                  !PriorVersionProgram().empty());
    try {
        const TPageEntry entry = EntryOf(page);
        if (!entry)
            throw Exception("No OnEnterMethod defined for " + page->objectName().toStdString() +
                            "[TfmUpdate.pcWizardChange]");
        (this->*entry)();
        // Reads the active page afresh, because the entry may have moved on: the release check
        // ends on the selection page, and that is the page to return to later.
        tsLastPage_ = ActivePage();
    } catch (const std::exception& e) {
        // An abort has had its say already (or has nothing to say): it only takes the user back.
        if (!dynamic_cast<const EAbort*>(&e)) ShowErrorMsg(MessageWithDetails(e));
        ReturnToLastPage();
    }
    // The entry has set the targets by now, or the return to the last page has.
    UpdateNavButtons();
    SafeFocus(btnNext);
}

// The remembered page is cleared before it is entered. If its entry fails too, the nested
// pcWizardChange comes back here, finds nothing and stops, so two failing pages cannot send each
// other round in a loop.
void TfmUpdate::ReturnToLastPage() {
    QWidget* last = tsLastPage_;
    tsLastPage_ = nullptr;
    if (!last) return;
    SetActivePage(last);
    pcWizardChange();
}

void TfmUpdate::UpdateNavButtons() {
    btnPrev->setEnabled(tsPrevPage_ != nullptr);
    btnNext->setEnabled(tsNextPage_ != nullptr);
}

// Lets a page name an engine step by its member pointer. The result is the step's own verdict, and
// exceptions pass through to the page.
bool TfmUpdate::RunStep(bool (TdmUpdate::*step)()) {
    return RunGuardedStep([&] { return ((*engine_).*step)(); });
}

// For steps that return nothing: they count as done unless they throw.
void TfmUpdate::RunStep(void (TdmUpdate::*step)()) {
    RunGuardedStep([&] {
        ((*engine_).*step)();
        return true;
    });
}

// The surrounding guard for all engine steps. A counter is used rather than a flag, as events
// handled within a step could start another, and the menu must stay off until the outermost has
// ended.
bool TfmUpdate::RunGuardedStep(const std::function<bool()>& step) {
    // The main menu's commands change what a step works with: they wait until it has ended.
    ++stepsRunning_;
    miMain->menuAction()->setEnabled(false);
    return TryFinally([&] { return step(); },
                      [&] {
                          // Runs after an exception as well, so a failed step neither leaves the
                          // menu disabled nor blocks the window from closing.
                          if (--stepsRunning_ == 0) StepsEnded();
                      });
}

void TfmUpdate::StepsEnded() {
    miMain->menuAction()->setEnabled(true);
    if (!closeAfterStep_) {
        lbCloseStatus->hide();
        return;
    }
    // The close that waited runs once the page's entry has returned to the event loop.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // The window may be closed already by the time this runs, as tsDownCheckEnter closes
            // it directly when a close is waiting.
            if (isVisible()) close();
        },
        Qt::QueuedConnection);
}

// Tells from the visible page what is running and which button stops it, for the messages of
// Cancel and of the close box. Pages without a stop button give nullptr, so callers test the
// pointer first.
TfmUpdate::TRunningStep TfmUpdate::RunningStep() const {
    const QWidget* page = ActivePage();
    if (page == tsDownCheck) return {"The release check", btnDownCheckCancel};
    if (page == tsDownload) return {"The download", btnDownloadCancel};
    if (page == tsInstall) return {"The installation", btnCancelInstall};
    return {"A step of the update", nullptr};
}

void TfmUpdate::ShowCloseStatus(const std::string& text) {
    CodeSiteLog().SendValue("Close waits", text);
    lbCloseStatus->setText(Q(text));
    lbCloseStatus->show();
}

void TfmUpdate::btnNextClick() {
    // The zip page is left just when its path and password choice hold up; otherwise the user
    // stays there with the message.
    if (ActivePage() == tsCDBrowse && !CheckZipPath()) return;
    // The button is disabled while there is no next page, so this catches a call made in another
    // way.
    if (!tsNextPage_) throw Exception("tsNextPage = nil [TfmUpdate.btnNextClick]");
    SetActivePage(tsNextPage_);
    pcWizardChange();
}

void TfmUpdate::btnPrevClick() {
    if (!tsPrevPage_) throw Exception("tsPrevPage = nil [TfmUpdate.btnPrevClick]");
    SetActivePage(tsPrevPage_);
    pcWizardChange();
}

// Asks the page's question first, if it has one, then stops a running step, then closes. With a
// step still running, close() does not close at once: closeEvent notes the wish and StepsEnded
// carries it out.
void TfmUpdate::btnCancelClick() {
    if (!engine_->Choices().CancelPrompt.empty() &&
        MsgDlg(engine_->Choices().CancelPrompt, TMsgDlgType::mtConfirmation, mbYes | mbNo) != mrYes)
        return;
    if (stepsRunning_ > 0) {
        // The step stops where its own stop button would stop it; the window closes after it.
        const TRunningStep step = RunningStep();
        const bool stoppable = step.stop && step.stop->isEnabled();
        ShowCloseStatus(step.name + (stoppable
                                         ? " is stopping: the window closes when it has stopped."
                                         : " is running: the window closes when it has ended."));
        // Pressing the step's own button keeps one way of stopping, with the flags and the
        // transfer abort that belong to it.
        if (stoppable) step.stop->click();
    }
    close();
}

void TfmUpdate::tsWelcomeEnter() {
    rgWelSourceClick();
    engine_->Choices().CancelPrompt.clear();
    mItmRemSites->setEnabled(true);
}

// Turns the choice into the next page: 0 the release check, 1 the zip page, and no selection
// disables Next. It is called by the page's entry and by the user's clicks, so it updates the
// buttons itself.
void TfmUpdate::rgWelSourceClick() {
    tsPrevPage_ = nullptr;
    switch (const int index = rgWelSource->ItemIndex()) {
        case -1:
            tsNextPage_ = nullptr;
            break;
        case 0:
            tsNextPage_ = tsDownCheck;
            break;
        case 1:
            tsNextPage_ = tsCDBrowse;
            break;
        default:
            throw Exception("Unhandled rgWelSource.ItemIndex: " + std::to_string(index) +
                            " [TfmUpdate.rgWelSourceClick]");
    }
    lbWelcomeDialUp->setVisible(rgWelSource->ItemIndex() == 0);
    UpdateNavButtons();
}

void TfmUpdate::tsCDBrowseEnter() {
    tsPrevPage_ = tsWelcome;
    tsNextPage_ = tsCDConf;
    // The box is filled from the product settings on each entry, with "/" when nothing is stored.
    // CheckZipPath saves the path there, so a return to the page finds it again.
    edCDBrow->setText(Q(engine_->ProductIni().ReadString(kSoftwareUpdates, "edCDBrow", "/")));
    engine_->Choices().CancelPrompt.clear();
}

void TfmUpdate::btnCDBrowClick() {
    const std::string path = edCDBrow->text().toStdString();
    QFileDialog dialog(this, "Sel", Q(ExtractFilePath(path)), "zip files (*.zip)");
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::ReadOnly);
    // If the box holds a folder without a file name, the mask "*.zip" stands in for the name.
    dialog.selectFile(Q(ExtractFileName(path).empty() ? AddBackslash(path) + "*.zip" : path));
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        edCDBrow->setText(dialog.selectedFiles().first());
}

void TfmUpdate::rgCDBrowPasswordClick() {
    panCDBrow->setVisible(rgCDBrowPassword->ItemIndex() == 2);
}

// Checks what the page holds, from the cheapest test to the opening of the file, and hands path
// and password to the engine. False keeps the wizard on the page, after a message or with the
// password box opened.
bool TfmUpdate::CheckZipPath() {
    const std::string path = TrimRightBlanks(edCDBrow->text().toStdString());
    const auto refuse = [](const std::string& text) {
        ShowErrorMsg(text);
        return false;
    };
    if (path.empty()) return refuse("You must specify a path before continuing");
    const std::string folder = ExtractFilePath(path);
    if (!DirectoryExists(folder)) return refuse("Directory " + folder + " does not exist");
    if (UpperCase(ExtractFileExt(path)) != ".ZIP")
        return refuse("File " + path + " is not a zip file");
    const std::string entered = TrimRightBlanks(edCDBrowPassword->text().toStdString());
    // isHidden is the panel's own setting, whether or not the page around it is on screen, so it
    // matches the radio choice.
    if (!panCDBrow->isHidden() && entered.empty())
        return refuse("You must enter a password or select 'No password', or 'Default password'");
    switch (rgCDBrowPassword->ItemIndex()) {
        case 1:
            engine_->Choices().ZipPassword = ArchivePassword();
            break;
        case 2:
            engine_->Choices().ZipPassword = entered;
            break;
        default:
            engine_->Choices().ZipPassword.clear();
            break;
    }
    const bool exists = FileExists(path);
    if (!exists) ShowErrorMsg("Zip file " + path + " not found");
    // Path and setting are stored even when the file is missing, so a mistyped path is still there
    // to correct when the page is entered again.
    engine_->Choices().ZipFileName = path;
    engine_->ProductIni().WriteString(kSoftwareUpdates, "edCDBrow", path);
    if (!exists) return false;
    // "No password" cannot open an encrypted zip: the default password or a typed one can.
    if (rgCDBrowPassword->ItemIndex() == 0 && ZipNeedsPassword(path)) {
        if (MsgDlg("The zip file " + path +
                       " needs a password.\rPress Yes to open it with the default password, or "
                       "No to type its password.",
                   TMsgDlgType::mtConfirmation, mbYes | mbNo) != mrYes) {
            // "No" selects the typed password, opens its box and stays on the page; the next press
            // of Next then comes with choice 2 and skips this question.
            rgCDBrowPassword->SetItemIndex(2);
            rgCDBrowPasswordClick();
            SafeFocus(edCDBrowPassword);
            return false;
        }
        rgCDBrowPassword->SetItemIndex(1);
        // Called by hand after the selection is set, so that the password panel follows it.
        rgCDBrowPasswordClick();
        engine_->Choices().ZipPassword = ArchivePassword();
    }
    return true;
}

void TfmUpdate::tsCDConfEnter() {
    engine_->Choices().CancelPrompt.clear();
    tsPrevPage_ = tsCDBrowse;
    lbCDConfZip->setText(Q(engine_->Choices().ZipFileName));
    host_->Memo(TMemoName::CDConf)->Clear();
    panCDConfUnzip->show();
    // Lets the "Checking file contents" notice appear before the step takes over the thread.
    QApplication::processEvents();
    // The notice is hidden again even when the reading of the zip throws.
    TryFinally([&] { RunStep(&TdmUpdate::ShowZipContents); }, [&] { panCDConfUnzip->hide(); });
    lbCDConfDbfs->setVisible(engine_->State().ZipHasDataFiles);
    // A zip with data files starts at "Do not install". The handler is then called directly so
    // that Next agrees with the selection.
    rgCDConf->SetItemIndex(engine_->State().ZipHasDataFiles ? 1 : 0);
    rgCDConfClick();
}

void TfmUpdate::rgCDConfClick() {
    // Puts the selection back if the user picks "Install" for a zip with data files, so Next stays
    // disabled for it.
    if (rgCDConf->ItemIndex() == 0 && engine_->State().ZipHasDataFiles) rgCDConf->SetItemIndex(1);
    // A zip needs no download, so the way leads directly to the page before the installation.
    tsNextPage_ = rgCDConf->ItemIndex() == 0 ? tsInstallIntro : nullptr;
    UpdateNavButtons();
}

void TfmUpdate::tsDownCheckEnter() {
    engine_->Choices().CancelPrompt.clear();
    // Forgets a zip chosen earlier on the zip page, so that the web route does not start with its
    // name.
    engine_->Choices().ZipFileName.clear();
    tsPrevPage_ = tsNextPage_ = nullptr;
    UpdateNavButtons();
    downCheckCancelCount_ = 0;
    btnDownCheckCancel->setEnabled(true);
    // While the check runs it is stopped by the page's own button; the cleanup below gives Cancel
    // back.
    btnCancel->setEnabled(false);
    aniDownCheck->setRange(0, 0);
    bool checked = false;
    try {
        // The cleanup runs for success, failure and abort alike. It paints a status text still
        // held back by the timer, then resets the buttons and the bar. Errors other than an abort
        // go on to pcWizardChange, which reports them.
        checked = TryFinally([&] { return RunStep(&TdmUpdate::GoDownCheck); },
                             [&] {
                                 ShowPendingStatus();
                                 btnCancel->setEnabled(true);
                                 aniDownCheck->setRange(0, 1);
                                 btnDownCheckCancel->setEnabled(false);
                             });
    } catch (const EAbort&) {
        // Cancelled: back to the page the check started from, with nothing to say.
    }
    // Comes before the result is looked at, so a wish to quit wins even over a check that
    // succeeded.
    if (closeAfterStep_) {
        close();
        return;
    }
    if (checked) {
        // The page has no use for Next: a successful check goes straight to the selection.
        SetActivePage(tsDownIntro);
        pcWizardChange();
        return;
    }
    ReturnToLastPage();
    UpdateNavButtons();
    SafeFocus(btnNext);
}

// Can run while the check is on the stack, so it just aborts the transfer and sets flags. The
// fifth click asks whether to quit. After a "No" the count starts again, so the question returns
// at the tenth click.
void TfmUpdate::btnDownCheckCancelClick() {
    engine_->FileTransfer().Abort();
    if (++downCheckCancelCount_ >= 5) {
        if (MsgDlg("Do you want to abort the operation and quit Software Updates?",
                   TMsgDlgType::mtConfirmation, mbYes | mbNo) == mrYes) {
            // The process ends once the aborted check has unwound, so that the run's lock and
            // folder go with it; the calling program is not started again.
            engine_->Choices().NoReturnToCaller = true;
            closeAfterStep_ = true;
        } else {
            downCheckCancelCount_ = 0;
        }
    }
    engine_->Choices().Cancelled = true;
}

// Prepares the list of updates. In network mode it also reads the folder's release information and
// verifies the packages, work that the check and download pages do on the web route.
void TfmUpdate::tsDownIntroEnter() {
    TdmUpdate& engine = *engine_;
    engine.Choices().CancelPrompt.clear();
    tsNextPage_ = nullptr;
    // The network mode starts on this page and so has nothing to go back to.
    tsPrevPage_ = engine.Choices().NetworkUpdate ? nullptr : tsWelcome;
    UpdateNavButtons();
    lbDownIntroTotalSize->clear();
    lbDownIntroMessage->clear();
    pnDownIntroNoRecords->setText("Checking local file versions");
    // Brings the notice to the front and, with the repaint below, on screen before the file
    // versions are compared.
    gridStack_->setCurrentWidget(pnDownIntroNoRecords);
    repaint();
    // A step that fails has said why; the ones after it have nothing to work on.
    bool ready = !engine.Choices().NetworkUpdate || RunStep(&TdmUpdate::GoDownCheckLAN);
    // Keeps an earlier failure: once ready is false, the remaining steps are skipped.
    ready = ready && RunStep(&TdmUpdate::GoDownIntro);
    // The folder's packages that fail their checks leave nothing to install, as a failed
    // download does.
    const bool verified =
        ready && engine.Choices().NetworkUpdate && RunStep(&TdmUpdate::GoDownload);
    if (engine.Choices().ForceDownloadAll)
        lbDownIntroMessage->setText(
            "You have chosen to download all components, press next to continue");
    else if (engine.State().NewDataVersion)
        lbDownIntroMessage->setText(Q("The latest " + engine.Parameters().AppName +
                                      " update is a new data version, press next to continue"));
    FillGrid();
    if (gridChunks_.empty()) {
        pnDownIntroNoRecords->setText(
            Q("Your " + engine.Parameters().AppName + " software is fully up to date."));
        // Replaces whatever the step or the lines above put there, because an empty list has one
        // message.
        lbDownIntroMessage->setText("There are no updates to download");
        btnCancel->setText(kExitCaption);
    } else {
        gridStack_->setCurrentWidget(sgDownIntro);
        if (!engine.Choices().ForceDownloadAll && !engine.State().NewDataVersion)
            lbDownIntroMessage->clear();
    }
    if (engine.ReleaseInfo().CountSelected() > 0 && engine.Choices().NetworkUpdate && !verified) {
        // The network mode has no download page: its verdict shows here.
        const auto& lines = host_->Memo(TMemoName::Download)->Lines();
        if (ready && !lines.empty()) lbDownIntroMessage->setText(Q(lines.back()));
    } else if (engine.ReleaseInfo().CountSelected() > 0) {
        // Next is enabled on this one path, with something selected. The network mode skips the
        // download page, its packages having been verified above.
        tsNextPage_ = engine.Choices().NetworkUpdate ? tsInstall : tsDownload;
    }
    // The rate this computer measured on its last download from the site, when there is one.
    const int64_t measured = engine.State().SiteDownloadRate;
    ShowSelectionTotals(measured > 0 ? measured : kAssumedBytesPerSecond);
    UpdateNavButtons();
}

// Rebuilds the list from the release information. gridChunks_ takes one pointer per data row in
// the same order, so chunk i stands in row i + 1. The pointers belong to the engine's release
// information and have to be refilled when that changes.
void TfmUpdate::FillGrid() {
    TExtStringGrid& grid = *sgDownIntro;
    gridChunks_.clear();
    grid.SetFixedRows(0);
    grid.SetRowCount(1);
    for (int col = 0; col < 4; ++col) grid.SetColWidth(col, kGridColumnWidths[col]);
    const char* headers[] = {"File", "Description", "Installed", "Latest"};
    for (int col = 0; col < 4; ++col) grid.SetCells(col, 0, headers[col]);
    const TReleaseInfo& release = engine_->ReleaseInfo();
    for (int i = 0; i < release.Count(); ++i) {
        TRelData* chunk = release.chunkRelData(i);
        // With ForceDownloadAll the up-to-date components are listed as well.
        if (!chunk->NeedsUpdate() && !engine_->Choices().ForceDownloadAll) continue;
        const int row = grid.RowCount();
        grid.SetRowCount(row + 1);
        grid.SetCells(0, row, chunk->Name);
        grid.SetCells(1, row, chunk->Desc);
        grid.SetCells(2, row,
                      chunk->InstalledDate == 0
                          ? "<not found>"
                          : ChunkState(chunk->InstalledVersion, chunk->InstalledDate));
        grid.SetCells(3, row, ChunkState(chunk->Version, chunk->ReleaseDate));
        gridChunks_.push_back(chunk);
    }
    // The header becomes fixed once it has data below it, which is why the fixed rows were set to
    // 0 before the grid was cut back to one row.
    if (!gridChunks_.empty()) grid.SetFixedRows(1);
    FitDescriptionColumn();
}

// Gives the description the width the others leave. In a grid 680 wide the columns take 69 + 172 +
// 192 + 192 = 625, and after 30 held back 25 are spare, so the column grows to 197. At 600 the
// spare is -55, and the minimum of 172 holds.
void TfmUpdate::FitDescriptionColumn() {
    TExtStringGrid& grid = *sgDownIntro;
    int total = 0;
    for (int col = 0; col < grid.ColCount(); ++col) total += grid.columnWidth(col);
    const int spare = grid.width() - total - 30;
    grid.SetColWidth(1, std::max(kGridColumnWidths[1], grid.columnWidth(1) + spare));
}

void TfmUpdate::resizeEvent(QResizeEvent* event) {
    TCorFormNoDB::resizeEvent(event);
    // Resizing can happen before the grid exists, hence the test.
    if (sgDownIntro) FitDescriptionColumn();
}

// Adds up the rows of the grid, so FillGrid has to run first. The rate is the measured one or the
// assumed one, as tsDownIntroEnter decides.
void TfmUpdate::ShowSelectionTotals(int64_t bytesPerSecond) {
    int64_t size = 0;
    for (const TRelData* chunk : gridChunks_) size += chunk->Bytes;
    const size_t count = gridChunks_.size();
    std::string text;
    if (count == 0) {
        text = "No files selected for download";
    } else {
        text = (count == 1 ? std::string("1 file selected, ")
                           : std::to_string(count) + " files selected, ") +
               "total " + FormatByteSize(2, size);
        // Copying from the network folder gets no time estimate, and a rate of 0 would leave
        // nothing to divide by.
        if (!engine_->Choices().NetworkUpdate && bytesPerSecond > 0) {
            // Rounded half to even, as the estimate always was.
            const auto minutes =
                int64_t(std::nearbyint(double(size) / (double(bytesPerSecond) * 60) + 0.5));
            // The added half pushes a started minute up: 36,000,000 bytes at 524,288 a second are
            // about 1.14 minutes, 1.64 with the half, and the text says 2 minutes. 3,000,000 bytes
            // come to 0.6 and give 1 minute.
            text += ", estimated " +
                    (minutes > 1 ? std::to_string(minutes) + " minutes download at "
                                 : std::string("1 minute download at ")) +
                    FormatByteSize(0, bytesPerSecond) + " per second";
        }
    }
    lbDownIntroTotalSize->setText(Q(text));
    lbDownIntroTotalSize->show();
}

// The download runs within this entry. The question set here stays in force afterwards, so Cancel
// asks about the uninstalled updates until another page changes it.
void TfmUpdate::tsDownloadEnter() {
    TdmUpdate& engine = *engine_;
    engine.Choices().CancelPrompt = kNotInstalledPrompt;
    tsPrevPage_ = tsNextPage_ = nullptr;
    UpdateNavButtons();
    btnCancelInstall->setEnabled(!engine.State().NewDataVersion);
    lbDownloadProgress->clear();
    lbDownloadTotal->clear();
    SetBold(lbDownloadProgress, false);
    host_->Memo(TMemoName::Download)->Clear();
    // Done before the download starts, so that the step does not meet the bad files of an earlier
    // run.
    engine.PurgeBadDownloads();
    btnDownloadCancel->setEnabled(true);
    // While the transfer runs, the page's own button is the way to stop it.
    btnCancel->setEnabled(false);
    TryFinally(
        [&] {
            // Without success Next stays disabled, and Back is the way on.
            if (RunStep(&TdmUpdate::GoDownload)) tsNextPage_ = tsInstallIntro;
        },
        [&] {
            btnDownloadCancel->setEnabled(false);
            btnCancel->setEnabled(true);
            // The waiting texts go before the labels are cleared, or the timer could write an old
            // one back.
            DropPendingStatus();
            lbDownloadProgress->clear();
            lbDownloadTotal->clear();
            SetBold(lbDownloadProgress, true);
            // Back leads to the welcome page rather than the selection, so a new attempt starts
            // from the choice of source.
            tsPrevPage_ = tsWelcome;
            UpdateNavButtons();
        });
}

void TfmUpdate::btnDownloadCancelClick() {
    // The abort ends the transfer in progress, and the flag tells the engine that the user wanted
    // it.
    engine_->FileTransfer().Abort();
    engine_->Choices().Cancelled = true;
}

void TfmUpdate::tsInstallIntroEnter() {
    tsPrevPage_ = tsWelcome;
    tsNextPage_ = tsInstall;
    // The text about sharing downloads over the network has no place in a run that installs from
    // that folder.
    gbInstallIntroNetwork->setVisible(!engine_->Choices().NetworkUpdate);
    const std::string name = engine_->Parameters().AppName;
    // The warning about other users is shown when the program folder lies on a network drive,
    // where others may be running the same files.
    if (IsNetworkDrivePath(engine_->Parameters().ProgramDir)) {
        lbInstallIntroWarning1->setText(
            Q("Certain updates can only be installed when you are the only " + name + " user."));
        lbInstallIntroWarning2->show();
    } else {
        lbInstallIntroWarning1->setText("Press Next to install the updates.");
        lbInstallIntroWarning2->hide();
    }
}

// Runs two steps in a row, the copy of the packages and then the installation, and judges the
// outcome by three cases: cancelled, failed or complete. Retry enters here again, so heading, memo
// and buttons are reset first.
void TfmUpdate::tsInstallEnter() {
    TdmUpdate& engine = *engine_;
    engine.Choices().CancelPrompt = kNotInstalledPrompt;
    host_->Memo(TMemoName::Install)->Clear();
    lbInstallHeading->setText("Installing updates");
    btnRetryInstall->hide();
    tsPrevPage_ = tsNextPage_ = nullptr;
    UpdateNavButtons();
    // A new data version cannot be cancelled once its installation has started.
    btnCancelInstall->setEnabled(!engine.State().NewDataVersion);
    btnForceLastUpdated->setEnabled(false);
    btnCancel->setEnabled(false);
    const bool installed = TryFinally(
        [&] {
            if (!RunStep(&TdmUpdate::GoCopyPUPs)) return false;
            if (!engine.State().NetworkUpdateDir.empty()) {
                // From here on a copy lies in the network folder, so leaving has a different
                // meaning. The question changes, and Cancel becomes Exit and is enabled while the
                // installation is still running.
                engine.Choices().CancelPrompt =
                    "The updates have NOT been installed but were copied\rto the network "
                    "directory. The first user to log onto VESK exclusively\rwill be redirected "
                    "to Software Updates to finish the install.\rAre you sure you want to exit?";
                btnCancel->setText(kExitCaption);
                btnCancel->setEnabled(true);
            }
            return RunStep(&TdmUpdate::GoInstall);
        },
        [&] {
            // Runs however the steps end, so the stop button is off and Back works again before
            // the outcome is shown.
            btnCancelInstall->setEnabled(false);
            btnCancel->setEnabled(true);
            tsPrevPage_ = engine.Choices().NetworkUpdate ? tsDownIntro : tsInstallIntro;
            UpdateNavButtons();
        });
    // The heading says what the program folder now holds.
    if (engine.Choices().Cancelled) {
        // A cancelled run ends here, whatever the steps returned, and is not offered a retry.
        btnForceLastUpdated->setEnabled(true);
        lbInstallHeading->setText(engine.State().InstalledCount == 0
                                      ? "Update cancelled: nothing was installed"
                                      : "Update cancelled");
        return;
    }
    if (!installed) {
        btnForceLastUpdated->setEnabled(true);
        // With nothing installed the earlier cancel question still fits; after a partial
        // installation it is replaced below.
        if (engine.State().InstalledCount == 0) {
            lbInstallHeading->setText("Update failed: nothing was installed");
        } else {
            // With a count of 1 the text reads "1 update was installed, others were not"; with 3
            // it reads "3 updates were".
            lbInstallHeading->setText(
                Q("Update incomplete: " + std::to_string(engine.State().InstalledCount) +
                  (engine.State().InstalledCount == 1 ? " update was" : " updates were") +
                  " installed, others were not"));
            engine.Choices().CancelPrompt =
                "Not all updates have been installed.  Are you sure you want to cancel?";
        }
        // The same step again, with what is still selected.
        btnRetryInstall->show();
        return;
    }
    // Cleared so that the btnCancelClick below closes the window without a question. Both steps
    // have ended by then, so the close does not have to wait.
    engine.Choices().CancelPrompt.clear();
    lbInstallHeading->setText("Update complete");
    btnCancelClick();
}

void TfmUpdate::btnRetryInstallClick() {
    // The page is normally shown already; it is the pcWizardChange that runs the installation
    // again.
    SetActivePage(tsInstall);
    pcWizardChange();
}

void TfmUpdate::btnCancelInstallClick() {
    // Sets a flag for the engine and stops nothing itself. The disabled button shows that the
    // request was taken, and RunningStep's callers then no longer offer it.
    engine_->Choices().Cancelled = true;
    btnCancelInstall->setEnabled(false);
}

// Handles three cases: the user's close box becomes a press of Cancel or a hint, a close during a
// step is put off, and any other close ends the wizard and may start the calling program. Qt marks
// a close from the window system as spontaneous, and a call of close() not.
void TfmUpdate::closeEvent(QCloseEvent* event) {
    // The close box and Alt+F4 are the user's Cancel: they ask what Cancel asks, and while Cancel
    // waits for a step, they say how to stop it.
    if (event->spontaneous()) {
        event->ignore();
        if (btnCancel->isEnabled()) {
            // Queued so that Cancel, which may open a message box, runs after this event has been
            // dealt with.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    // Tested again, because the window or the button may have changed before the
                    // queued call runs.
                    if (isVisible() && btnCancel->isEnabled()) btnCancel->click();
                },
                Qt::QueuedConnection);
            return;
        }
        // Cancel is disabled here, so the user is told about the step and, when it can be stopped,
        // about the button for it.
        const TRunningStep step = RunningStep();
        ShowCloseStatus(step.name + (step.stop && step.stop->isEnabled()
                                         ? " is running: press \"" +
                                               PlainCaption(step.stop->text()).toStdString() +
                                               "\" to stop it before closing."
                                         : " is running: the window can close when it has ended."));
        return;
    }
    // A running step ends first; the window closes as soon as it has.
    if (stepsRunning_ > 0) {
        // StepsEnded reads this flag and closes the window when the last step has ended.
        closeAfterStep_ = true;
        event->ignore();
        return;
    }
    if (!engine_->Choices().NoReturnToCaller) {
        // A failure to start the calling program is logged and does not keep the window open.
        try {
            ReturnToCaller();
        } catch (const std::exception& e) {
            CodeSiteLog().SendException("TfmUpdate.FormClose", e);
        }
    }
    TCorFormNoDB::closeEvent(event);
}

void TfmUpdate::ReturnToCaller() {
    const std::string name = engine_->Parameters().AppName;
    if (IsDebugMode() && !ConfirmMsg("DEBUG: Return to " + name + "?")) return;
    const std::string calling = engine_->Parameters().CallingProg;
    // A calling program given without a folder is looked for in the program folder; one with a
    // folder is taken from there.
    const std::string folder = ExtractFilePath(calling).empty() ? engine_->Parameters().ProgramDir
                                                                : ExtractFilePath(calling);
    const std::string program = folder + ExtractFileName(calling);
    // No calling program, or one that no longer exists, means there is nothing to return to.
    if (calling.empty() || !FileExists(program)) return;
    // A calling product of another platform (a Windows program file) cannot be started here.
    if (!platform::IsExecutableFile(program)) {
        CodeSiteLog().SendValue("Calling program is not a program of this platform", program);
        return;
    }
    // The path stays one argument, whatever its folders' names hold.
    std::vector<std::string> arguments;
    const std::string params = GetParam("PARAMS");
    // The parameter file is passed on just when it was named and still exists. If this run was
    // given a TempDir, the entry in the file is emptied first, so the started program does not
    // read the old folder from it.
    if (params != "*" && FileExists(params)) {
        if (GetParam("TempDir") != "*") WriteIniString(params, "PARAMS", "TempDir", "");
        arguments.push_back("/params:" + params);
    }
    FastExecModule(folder, ExtractFileName(calling), arguments, false, false, false);
}

// The wizard lives on the stack for the length of the run. The main form is cleared before the
// function returns, so no pointer to the destroyed window is left.
void RunWizard(bool autoRun, const std::string& exePath) {
    TfmUpdate wizard(autoRun, exePath);
    SetMainForm(&wizard);
    wizard.show();
    wizard.exec();
    SetMainForm(nullptr);
}
