// The update wizard: the main window of an interactive run. Eight pages walk the user through one
// update; each page, when entered, sets its controls and Back/Next targets and runs one step of
// the engine, which writes its progress into the page's controls through the wizard's host.
#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "CorForm.h"

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QProgressBar;
class QStackedWidget;
class TCorButton;
class TExtStringGrid;
class TProgPanel;
class TRadioGroup;
class TdmUpdate;
class TRelData;
struct TDownloadProgress;

class TfmUpdate : public TCorFormNoDB {
    Q_OBJECT
  public:
    // Builds the window and its engine, runs the engine's Setup and LoadConfig, and queues the
    // activation, which runs once the window shows. autoRun: the wizard presses Next itself.
    explicit TfmUpdate(bool autoRun, const std::string& exePath, QWidget* owner = nullptr);
    ~TfmUpdate() override;

    TdmUpdate& Engine() { return *engine_; }
    // The page showing.
    QWidget* ActivePage() const;

    // The pages.
    QStackedWidget* pcWizard;
    QWidget* tsWelcome;
    QWidget* tsCDBrowse;
    QWidget* tsCDConf;
    QWidget* tsDownCheck;
    QWidget* tsDownIntro;
    QWidget* tsDownload;
    QWidget* tsInstallIntro;
    QWidget* tsInstall;

    // Welcome.
    QLabel* lbWelcome;
    TRadioGroup* rgWelSource;
    QLabel* lbWelcomeDialUp;
    // Update from a zip.
    QLabel* lbZipPath;
    QLineEdit* edCDBrow;
    TCorButton* btnCDBrow;
    TRadioGroup* rgCDBrowPassword;
    QWidget* panCDBrow;
    QLineEdit* edCDBrowPassword;
    QLabel* lbCDConfZip;
    QPlainTextEdit* memCDConfFiles;
    QLabel* lbCDConfDbfs;
    TRadioGroup* rgCDConf;
    QLabel* panCDConfUnzip;
    // The release check.
    QProgressBar* aniDownCheck;
    QLabel* lbDownCheckProgress;
    TCorButton* btnDownCheckCancel;
    // The available updates.
    TExtStringGrid* sgDownIntro;
    QLabel* pnDownIntroNoRecords;
    QLabel* lbDownIntroTotalSize;
    QLabel* lbDownIntroMessage;
    // The download.
    QPlainTextEdit* memDownloadProgress;
    QLabel* lbDownloadProgress;
    // How much of the selection has arrived, and the time left at the rate measured.
    QLabel* lbDownloadTotal;
    TCorButton* btnDownloadCancel;
    // The installation.
    QLabel* lbInstallIntroWarning1;
    QLabel* lbInstallIntroWarning2;
    QWidget* gbInstallIntroNetwork;
    QPlainTextEdit* MemoLocalUpd;
    QLabel* lbInstallHeading;
    QPlainTextEdit* memInstall;
    TCorButton* btnCancelInstall;
    TCorButton* btnForceLastUpdated;
    TCorButton* btnRetryInstall;
    // The button panel.
    TProgPanel* ppProg;
    // Why the window does not close yet, or when it will; hidden otherwise.
    QLabel* lbCloseStatus;
    QLabel* lbExeName;
    TCorButton* btnPrev;
    TCorButton* btnNext;
    TCorButton* btnCancel;
    TCorButton* btnActivate;
    // The menus.
    QMenu* miMain;
    QAction* miFirewallSettings;
    QAction* miLocalUpdates;
    QAction* miForceDownloadAll;
    QAction* miLanOrWebMode;
    QAction* miRunPriorVersion;
    QAction* mItmRemSites;
    QMenu* miSwitchDBClient;
    QAction* miSwitchDBClient10;
    QAction* miSwitchDBClient101;
    QMenu* miHelpMain;
    QAction* miHelp;
    QAction* miAbout;
    // The update grid's popup menu.
    QAction* miExport;

    // The status of the engine: 0 the protocol or site changed (the caption follows), 1 the
    // release check's progress, 2 the download's.
    void EngineStatus(int kind, const std::string& text);
    // Switches network mode on (refused without an existing network folder) or off, and shows
    // the mode's first page.
    void SetLanMode(bool on);
    // The selected packages' count and size on lbDownIntroTotalSize, with the download time at
    // bytesPerSecond (left out in network mode).
    void ShowSelectionTotals(int64_t bytesPerSecond);
    // Whether the zip page's path and password can be used; says why not.
    bool CheckZipPath();

    // The database client submenu from the archives and the library in the updater's folder.
    void UpdateDBClientMenu();
    // The installed client's version code ("101" for 10.1.x.x); empty without a readable library.
    std::string GetDBClientVersion();
    // Installs the client of a version code ("100" or "101") from its archive, after the checks
    // and the user's confirmation.
    void SwitchDBClient(const std::string& code);

  protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    class THost;
    using TPageEntry = void (TfmUpdate::*)();

    void BuildWelcomePage();
    void BuildZipPages();
    void BuildCheckPage();
    void BuildSelectionPage();
    void BuildDownloadPage();
    void BuildInstallPages();
    QWidget* BuildButtonPanel();
    QMenuBar* BuildMenus();
    // The help file beside the updater, copied locally first when it lies on a network share.
    void SetUpHelpFile();
    // The updater's own folder, where the database client files and the help file live.
    std::string ExeDir() const;
    QWidget* AddPage(const char* name, const QString& heading);

    void ApplyProductName();
    void ShowTransferStatus(QLabel* label, const QString& text);
    void ShowDownloadProgress(const TDownloadProgress& progress);
    void ShowPendingStatus();
    void DropPendingStatus();
    void ActivateWizard();
    void RunAutomatically();
    void SetActivePage(QWidget* page);
    void pcWizardChange();
    // Back to the last page whose entry completed, which is entered again; none: stays.
    void ReturnToLastPage();
    void UpdateNavButtons();
    TPageEntry EntryOf(QWidget* page) const;
    // Runs an engine step with the window kept from starting another or closing meanwhile, and
    // the main menu waiting.
    bool RunStep(bool (TdmUpdate::*step)());
    // The last running step has ended: the menu is back, and a close that waited runs.
    void StepsEnded();
    // The step running on the active page, as the close status names it, and the button that
    // stops it (none: it runs to its end).
    struct TRunningStep {
        std::string name;
        TCorButton* stop;
    };
    TRunningStep RunningStep() const;
    void ShowCloseStatus(const std::string& text);
    void RunStep(void (TdmUpdate::*step)());
    bool RunGuardedStep(const std::function<bool()>& step);

    void btnActivateClick();
    void btnNextClick();
    void btnPrevClick();
    void btnCancelClick();
    void rgWelSourceClick();
    void btnCDBrowClick();
    void rgCDBrowPasswordClick();
    void rgCDConfClick();
    void btnDownCheckCancelClick();
    void btnDownloadCancelClick();
    void btnCancelInstallClick();
    void btnRetryInstallClick();
    void btnForceLastUpdatedClick();

    void miFirewallSettingsClick();
    void miLocalUpdatesClick();
    void miForceDownloadAllClick();
    void miLanOrWebModeClick();
    void miRunPriorVersionClick();
    void mItmRemSitesClick();
    void miSwitchDBClient10Click();
    void miSwitchDBClient101Click();
    void miHelpClick();
    void miAboutClick();
    void miExportClick();
    // The prior updater in ProgramDir that can run here ("vkUpdtPrior.exe", else "vkUpdate.exe");
    // empty without.
    std::string PriorVersionProgram() const;

    void tsWelcomeEnter();
    void tsCDBrowseEnter();
    void tsCDConfEnter();
    void tsDownCheckEnter();
    void tsDownIntroEnter();
    void tsDownloadEnter();
    void tsInstallIntroEnter();
    void tsInstallEnter();
    void FillGrid();
    // The Description column takes the grid's spare width.
    void FitDescriptionColumn();
    bool PasswordAccepted();
    void ReturnToCaller();

    // The selection page's grid and its notice, one in front of the other.
    QStackedWidget* gridStack_ = nullptr;
    // The chunk of each data row of the grid, in row order.
    std::vector<TRelData*> gridChunks_;
    std::unique_ptr<THost> host_;
    std::unique_ptr<TdmUpdate> engine_;
    bool autoRun_;
    QWidget* tsNextPage_ = nullptr;
    QWidget* tsPrevPage_ = nullptr;
    QWidget* tsLastPage_ = nullptr;
    int downCheckCancelCount_ = 0;
    // The transfer status waiting to be painted, and when it was last.
    std::map<QLabel*, QString> pendingStatus_;
    QElapsedTimer statusShown_;
    QTimer statusTimer_;
    // An engine step is running: the window neither closes nor starts another.
    int stepsRunning_ = 0;
    // The user chose to close while a step ran: the window closes once it has ended.
    bool closeAfterStep_ = false;
};

// The download page's line on the selection: "40% of the selected updates downloaded", then
// ", about 3 minutes left" (", less than a minute left") when the rate is known; "" without sizes.
std::string DownloadProgressText(const TDownloadProgress& progress);

// A database client version code as the messages show it: "missing" for none, "1.0" for "10",
// any other code unchanged.
std::string FormatDBClientVersion(const std::string& code);

// Shows the wizard until it closes; the interactive run of the program.
void RunWizard(bool autoRun, const std::string& exePath);
