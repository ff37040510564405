// The folder browser: a modal window in which the user picks a folder from the file system's tree
// or list, or types its path.
#pragma once

#include <QString>
#include <string>

#include "CorForm.h"

class QAction;
class QComboBox;
class QFileSystemModel;
class QListView;
class QMenu;
class QModelIndex;
class QToolBar;
class QToolButton;
class QTreeView;
class TCorButton;

// The view modes of the browser.
constexpr int kBrowseListView = 0;
constexpr int kBrowseTreeView = 1;

// Built for one modal use by BrowseForFolder.
class TfmDirBrowse : public TCorFormNoDB {
    Q_OBJECT
  public:
    // A start folder that does not exist becomes the program's folder.
    TfmDirBrowse(const std::string& startDir, const std::string& fileToFind, int viewMode,
                 const std::string& caption, const std::string& title, QWidget* owner = nullptr);

    // The selected folder (or, with files shown, possibly a file): an absolute path without a
    // trailing delimiter, except for the root.
    const QString& SelectedPath() const { return selected_; }
    // The folder the window answers with: the selected path, its folder part when it is a file.
    std::string ChosenFolder() const;
    int ViewMode() const { return viewMode_; }

    QLabel* lbCaption;
    QComboBox* jamCombo;
    QToolBar* toolBar;
    QAction* acUp;
    QAction* acNewFolder;
    QToolButton* btOptions;
    QAction* acScan;
    QMenu* mnOptions;
    QAction* miShowFiles;
    QAction* miShowNetwork;
    QAction* miShowHidden;
    QAction* miSwitchView;
    QTreeView* jamTree;
    QListView* jamList;
    QComboBox* JamPath;
    TCorButton* btSelect;
    TCorButton* btCancel;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void BuildToolBar(bool debugMode);
    // Shows path in the views and both combos.
    void SelectPath(const QString& path);
    // path, or its folder when files are shown and it is a file.
    QString FolderPart(const QString& path) const;
    bool FilesShown() const;
    // The typed path as an absolute path; relative to the selected folder.
    QString TypedPath() const;
    // Selects the typed path's folder; false, after the error message, when it does not exist.
    bool CommitPath();
    // Leaving the path combo for focus.
    void PathLeft(const QWidget* focus);
    void SelectClicked();
    void GoUp();
    void MakeNewFolder();
    void Scan();
    void SetViewMode(int mode);
    void ApplyFilter();
    void CurrentChanged(const QModelIndex& index);
    void ListActivated(const QModelIndex& index);
    QWidget* ShownView() const;

    QFileSystemModel* model_;
    QString selected_;
    std::string fileToFind_;
    int viewMode_ = kBrowseTreeView;
    bool leaving_ = false;
};

// Shows the browser modally over the active window and answers the chosen folder, or on Cancel
// CancelResult, either with AddBackslash (so an empty CancelResult stays empty). Caption shows
// above the views; Title replaces the window's title "<application title>: Browse for Folder".
// A FileToFind filters the views and offers a scan for it.
std::string BrowseForFolder(const std::string& startDir, const std::string& cancelResult,
                            const std::string& fileToFind, int viewMode, const std::string& caption,
                            const std::string& title);
