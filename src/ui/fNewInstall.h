// The network folder dialog: where downloaded update packages are shared with the other
// installations of the product, chosen among the configured folder, the database's and the
// program's "NetUpDt" folders, any folder browsed for, or none (install from the Internet).
#pragma once

#include <QUrl>
#include <functional>
#include <string>

#include "CorForm.h"

class QCheckBox;
class QGroupBox;
class QRadioButton;
class TCorButton;
class TdmUpdate;

class TfmNewInstall : public TCorFormNoDB {
    Q_OBJECT
  public:
    // programDir: the updater's folder, with the delimiter; its "updates" folder is never
    // accepted.
    explicit TfmNewInstall(const std::string& programDir, QWidget* owner = nullptr);

    // Inputs, set before the dialog shows.
    std::string CurrentNetworkDir;
    std::string DatabaseDir;
    // DatabaseDir's "NetUpDt" folder (DatabaseDir itself when it is one); set on show.
    std::string DatabaseNetDir;
    // Outputs on OK: the chosen folder with the delimiter, empty to install from the Internet.
    std::string SelectedDir;
    bool SaveAsDefault = false;

    QGroupBox* RadioGroup1;
    QRadioButton* rbNetworkUpdateDir;
    QRadioButton* rbDataUpdateDir;
    QRadioButton* rbExeUpdateDir;
    QRadioButton* rbBrowseForPUPs;
    QRadioButton* rbInternet;
    QCheckBox* cbSaveAsDefult;
    TCorButton* btnInstall;
    TCorButton* btnCancel;

    // Opens a folder in the system's file manager; replaceable for tests.
    std::function<void(const QUrl&)> OpenUrl;

    void FormShow();
    void btnInstallClick();
    void rbNetworkUpdateDirDblClick();
    void rbDataUpdateDirDblClick();
    void rbExeUpdateDirDblClick();
    void rbBrowseForPUPsDblClick();

  protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    std::string ExeNetDir() const;
    // The folder with the delimiter when it holds a release or the user wants it anyway; empty
    // otherwise.
    std::string AcceptedDir(const std::string& dir) const;
    // Browses until a folder is accepted or the browser is cancelled (empty).
    std::string BrowseForAcceptedDir() const;
    bool IsOwnUpdatesDir(const std::string& dir) const;
    // The folder after ": " in the option's caption, created first when asked and it is a
    // "netupdt" folder of an existing parent, then opened when it exists.
    void OpenCaptionFolder(const QRadioButton* option, bool createNetUpdt);

    std::string programDir_;
};

// "Local Network Settings": shows the dialog for the engine's network folder and database folder.
// On OK the engine takes the chosen folder, keeps network mode only when that folder holds a
// release, and, when asked, the product INI records the folder and its UNC form. True on OK; the
// caller then moves the wizard to the mode's first page.
bool EditLocalNetworkSettings(TdmUpdate& engine, QWidget* owner = nullptr);
