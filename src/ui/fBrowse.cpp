/*
 * Shows a modal folder chooser and returns the folder picked, or the caller's fallback on cancel.
 * selected_ holds the committed path; SelectPath alone changes it and brings the tree, the list,
 * the Look in box and the Folder box into line with it. Text in the Folder box is only a proposal
 * until CommitPath has checked it, on Enter, on Select or when the focus leaves the box. Both
 * views share one file system model, whose filter may let files through, so selected_ can name a
 * file, and FolderPart then gives the folder around it.
 */
#include "fBrowse.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <memory>
#include <optional>

#include "CorButton.h"
#include "CorvDlg.h"
#include "uDebug.h"
#include "uFileLib.h"
#include "uStrLib.h"

namespace {

// The least the folder boxes show of a folder before it is cut off.
constexpr int kLeastFolderCharacters = 24;

QString Shown(const std::string& text) {
    return QString::fromStdString(text);
}

bool FolderExists(const QString& path) {
    // Empty text, which TypedPath gives for an empty box, is refused before DirectoryExists is
    // asked.
    return !path.isEmpty() && DirectoryExists(path.toStdString());
}

// The folder and those above it, the root first.
QStringList FolderChain(const QString& folder) {
    // Climbs until a path is its own parent, which is true of the root. "/home/me" gives "/",
    // "/home" and "/home/me", in that order.
    QStringList chain;
    for (QString path = folder;;) {
        chain.prepend(path);
        const QString parent = QFileInfo(path).absolutePath();
        if (parent == path) break;
        path = parent;
    }
    return chain;
}

}  // namespace

TfmDirBrowse::TfmDirBrowse(const std::string& startDir, const std::string& fileToFind, int viewMode,
                           const std::string& caption, const std::string& title, QWidget* owner)
    : TCorFormNoDB(owner), fileToFind_(fileToFind) {
    setObjectName("fmDirBrowse");
    setWindowTitle(Shown(title.empty() ? ApplicationTitle() + ": Browse for Folder" : title));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    resize(440, 460);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);

    lbCaption = new QLabel(this);
    lbCaption->setObjectName("lbCaption");
    lbCaption->setWordWrap(true);
    // The caller's caption wins; without one, a file to find such as "app.ini" gives "Select
    // folder containing app.ini". With neither, the label is empty and hidden.
    lbCaption->setText(Shown(!caption.empty()     ? caption
                             : fileToFind.empty() ? std::string()
                                                  : "Select folder containing " + fileToFind));
    lbCaption->setVisible(!lbCaption->text().isEmpty());
    layout->addWidget(lbCaption);

    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel("Look in", this));
    jamCombo = new QComboBox(this);
    jamCombo->setObjectName("jamCombo");
    top->addWidget(jamCombo, 1);
    // The bar must be built before ApplyFilter is called below, because the filter is read from
    // the check marks of its Options menu.
    BuildToolBar(IsDebugMode());
    top->addWidget(toolBar);
    layout->addLayout(top);

    model_ = new QFileSystemModel(this);
    model_->setReadOnly(false);  // a new folder is renamed in place
    // Files that do not match the name filter are hidden instead of greyed. Folders are not held
    // to it, since the filter uses AllDirs.
    model_->setNameFilterDisables(false);
    if (!fileToFind.empty()) model_->setNameFilters({Shown(fileToFind)});
    ApplyFilter();
    model_->setRootPath(QDir::rootPath());

    jamTree = new QTreeView(this);
    jamTree->setObjectName("jamTree");
    jamTree->setModel(model_);
    jamTree->setHeaderHidden(true);
    // Only the name column stays.
    for (int column = 1; column < model_->columnCount(); ++column) jamTree->hideColumn(column);
    jamList = new QListView(this);
    jamList->setObjectName("jamList");
    jamList->setModel(model_);
    for (QAbstractItemView* view : std::initializer_list<QAbstractItemView*>{jamTree, jamList}) {
        view->setEditTriggers(QAbstractItemView::NoEditTriggers);
        view->setSelectionMode(QAbstractItemView::SingleSelection);
        layout->addWidget(view, 1);
    }
    connect(jamTree->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& index) { RunGuarded(this, [&] { CurrentChanged(index); }); });
    connect(jamList->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& index) {
                // Moving through the list only proposes the item in the Folder box. It becomes the
                // selection when CommitPath runs, or when a folder is activated and the list moves
                // into it.
                if (index.isValid()) JamPath->setEditText(model_->filePath(index));
            });
    connect(jamList, &QListView::activated, this,
            [this](const QModelIndex& index) { RunGuarded(this, [&] { ListActivated(index); }); });
    connect(jamCombo, &QComboBox::activated, this,
            [this](int row) { RunGuarded(this, [&] { SelectPath(jamCombo->itemText(row)); }); });

    auto* footer = new QHBoxLayout;
    footer->addWidget(new QLabel("Folder", this));
    JamPath = new QComboBox(this);
    JamPath->setObjectName("JamPath");
    JamPath->setEditable(true);
    JamPath->setInsertPolicy(QComboBox::NoInsert);
    JamPath->installEventFilter(this);
    // Both are watched because either the combo or the line edit inside it may receive the keys
    // and the focus events.
    JamPath->lineEdit()->installEventFilter(this);
    footer->addWidget(JamPath, 1);
    // A long folder does not widen the window: the two folder boxes take the width it gives them.
    for (QComboBox* folderBox : {jamCombo, JamPath}) {
        folderBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        folderBox->setMinimumContentsLength(kLeastFolderCharacters);
    }
    btSelect = new TCorButton("Select", this, TCorButtonKind::pbkOKNoMR);
    btSelect->setObjectName("btSelect");
    btSelect->setDefault(true);
    connect(btSelect, &TCorButton::Click, this, &TfmDirBrowse::SelectClicked);
    btCancel = new TCorButton("Cancel", this, TCorButtonKind::pbkCancel);
    SetCancelButton(btCancel);
    btCancel->setObjectName("btCancel");
    footer->addWidget(btSelect);
    footer->addWidget(btCancel);
    layout->addLayout(footer);

    // Any mode other than the list's means the tree. This needs both views and the menu entry
    // whose caption it changes.
    SetViewMode(viewMode == kBrowseListView ? kBrowseListView : kBrowseTreeView);
    // A start folder that does not exist gives way to the program's own. Cleaning turns
    // "/home/me/" into "/home/me", the form the model reports, so that the comparisons with
    // selected_ hold.
    SelectPath(QDir::cleanPath(Shown(DirectoryExists(startDir) ? startDir : GetExePath())));
    // Comes last because SetViewMode has just asked for the focus to go to the shown view.
    JamPath->setFocus();
}

void TfmDirBrowse::BuildToolBar(bool debugMode) {
    toolBar = new QToolBar(this);
    toolBar->setObjectName("toolBar");
    acUp = toolBar->addAction(style()->standardIcon(QStyle::SP_FileDialogToParent), "Up");
    acUp->setToolTip("Up One Level");
    connect(acUp, &QAction::triggered, this, [this] { RunGuarded(this, [this] { GoUp(); }); });
    acNewFolder =
        toolBar->addAction(style()->standardIcon(QStyle::SP_FileDialogNewFolder), "New Folder");
    acNewFolder->setToolTip("Create New Folder");
    connect(acNewFolder, &QAction::triggered, this,
            [this] { RunGuarded(this, [this] { MakeNewFolder(); }); });

    mnOptions = new QMenu(this);
    miShowFiles = mnOptions->addAction("Show Files (Debug)");
    miShowFiles->setCheckable(true);
    // Outside debug mode the entry is hidden and stays unchecked, so files then show only when
    // there is a file to find.
    miShowFiles->setVisible(debugMode);
    // The file system's tree shows network mounts where they are mounted; there is nothing to
    // switch off.
    miShowNetwork = mnOptions->addAction("Show Network Places");
    miShowNetwork->setCheckable(true);
    miShowNetwork->setChecked(true);
    miShowNetwork->setEnabled(false);
    miShowHidden = mnOptions->addAction("Show Hidden Folders");
    miShowHidden->setCheckable(true);
    for (QAction* filter : {miShowFiles, miShowHidden})
        connect(filter, &QAction::toggled, this,
                [this] { RunGuarded(this, [this] { ApplyFilter(); }); });
    miSwitchView = mnOptions->addAction("List View");
    connect(miSwitchView, &QAction::triggered, this, [this] {
        RunGuarded(this, [this] {
            SetViewMode(viewMode_ == kBrowseTreeView ? kBrowseListView : kBrowseTreeView);
        });
    });
    btOptions = new QToolButton(this);
    btOptions->setObjectName("btOptions");
    btOptions->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    btOptions->setText("Options");
    btOptions->setToolTip("View Options");
    // The button does not own its menu; the form does, as its parent.
    btOptions->setMenu(mnOptions);
    btOptions->setPopupMode(QToolButton::InstantPopup);
    toolBar->addWidget(btOptions);

    acScan = toolBar->addAction(style()->standardIcon(QStyle::SP_FileDialogContentsView), "Scan");
    acScan->setToolTip("Scan For File");
    // Scanning needs a file name to look for.
    acScan->setVisible(!fileToFind_.empty());
    connect(acScan, &QAction::triggered, this, [this] { RunGuarded(this, [this] { Scan(); }); });
    // Tab reaches every button of the bar, as it reaches Options; the bar keeps the width of
    // all of them, so that none goes behind its overflow arrow, which Tab does not reach.
    for (QAction* action : {acUp, acNewFolder, acScan})
        toolBar->widgetForAction(action)->setFocusPolicy(Qt::TabFocus);
    toolBar->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
}

std::string TfmDirBrowse::ChosenFolder() const {
    return FolderPart(selected_).toStdString();
}

QString TfmDirBrowse::FolderPart(const QString& path) const {
    const QFileInfo info(path);
    // With files shown, "/data/a.txt" becomes "/data" if it is a file. A path that does not exist
    // comes back unchanged, so that CommitPath can find it missing.
    return FilesShown() && info.isFile() ? info.absolutePath() : path;
}

bool TfmDirBrowse::FilesShown() const {
    return miShowFiles->isChecked() || !fileToFind_.empty();
}

void TfmDirBrowse::ApplyFilter() {
    QDir::Filters filter = QDir::AllDirs | QDir::Drives | QDir::NoDotAndDotDot;
    if (miShowHidden->isChecked()) filter |= QDir::Hidden;
    if (FilesShown()) filter |= QDir::Files;
    model_->setFilter(filter);
}

// Takes a cleaned absolute path and does not check it; text from the user goes through CommitPath
// first.
void TfmDirBrowse::SelectPath(const QString& path) {
    // Must be set before the tree's current item moves: that signal calls CurrentChanged, which
    // returns when the path equals selected_ and would otherwise call back into here.
    selected_ = path;
    const QModelIndex index = model_->index(path);
    jamTree->setCurrentIndex(index);
    jamTree->scrollTo(index);
    // The list shows the contents of its root, which has to be a folder; for a file that is the
    // parent.
    jamList->setRootIndex(QFileInfo(path).isDir() ? index : index.parent());
    const QSignalBlocker quiet(jamCombo);
    jamCombo->clear();
    jamCombo->addItems(FolderChain(FolderPart(path)));
    // The chain ends with the folder itself, so the last row is the current one: for "/home/me"
    // that is row 2 of 3.
    jamCombo->setCurrentIndex(jamCombo->count() - 1);
    jamCombo->setToolTip(jamCombo->currentText());
    JamPath->setEditText(path);
    // The cursor goes to the end without selecting, so a long path shows its last folders.
    JamPath->lineEdit()->end(false);
}

void TfmDirBrowse::CurrentChanged(const QModelIndex& index) {
    const QString path = model_->filePath(index);
    // The index is invalid when the tree loses its current item, and the selection then stays as
    // it was.
    if (index.isValid() && path != selected_) SelectPath(path);
}

void TfmDirBrowse::ListActivated(const QModelIndex& index) {
    // Activating a file does nothing here; the Folder box already names it.
    if (model_->isDir(index)) SelectPath(model_->filePath(index));
}

QString TfmDirBrowse::TypedPath() const {
    // Relative text counts from the selected folder: in "/home/me", "../you/" becomes "/home/you".
    // An empty box stays empty instead of standing for the current folder, so CommitPath refuses
    // it.
    const QString typed = JamPath->currentText().trimmed();
    return typed.isEmpty() ? typed
                           : QDir::cleanPath(QDir(FolderPart(selected_)).absoluteFilePath(typed));
}

// Returns false after telling the user, with selected_ unchanged and the typed text left in the
// box to be corrected. True means that selected_ now equals the typed path, whether or not it had
// to move.
bool TfmDirBrowse::CommitPath() {
    const QString typed = TypedPath();
    if (!FolderExists(FolderPart(typed))) {
        ShowErrorMsg("Folder does not exist");
        // Queued: this may run while the combo is losing the focus.
        QMetaObject::invokeMethod(
            JamPath, [this] { SafeFocus(JamPath); }, Qt::QueuedConnection);
        return false;
    }
    if (typed != selected_) SelectPath(typed);
    return true;
}

void TfmDirBrowse::PathLeft(const QWidget* focus) {
    // Cancel needs no valid path, and Select checks the path itself.
    if (focus == btCancel || focus == btSelect) return;
    // An untouched box is not checked again, so merely tabbing through it gives no message.
    if (TypedPath() != selected_) CommitPath();
}

void TfmDirBrowse::SelectClicked() {
    // The dialog closes only after a good path; a bad one leaves it open with the message shown.
    if (CommitPath()) done(mrOk);
}

void TfmDirBrowse::GoUp() {
    const QString folder = FolderPart(selected_);
    const QString parent = QFileInfo(folder).absolutePath();
    // The root is its own parent, so Up does nothing there. From a selected file, Up leads to the
    // parent of the folder that holds it.
    if (parent != folder) SelectPath(parent);
}

void TfmDirBrowse::MakeNewFolder() {
    const QString folder = FolderPart(selected_);
    QString name = "New Folder";
    // Counts up to the first free name: with "New Folder" and "New Folder (2)" present, the result
    // is "New Folder (3)".
    for (int n = 2; QFileInfo::exists(QDir(folder).filePath(name)); ++n)
        name = QString("New Folder (%1)").arg(n);
    const QModelIndex created = model_->mkdir(model_->index(folder), name);
    if (!created.isValid()) {
        ShowErrorMsg("Unable to create the folder " + QDir(folder).filePath(name).toStdString());
        return;
    }
    // The tree may have the parent closed, while the list already shows the contents of the
    // selected folder.
    if (viewMode_ == kBrowseTreeView) jamTree->expand(model_->index(folder));
    // The cast holds because ShownView returns either the tree or the list, both item views.
    auto* view = static_cast<QAbstractItemView*>(ShownView());
    view->scrollTo(created);
    // The views have no edit triggers, so renaming starts only from this call.
    view->edit(created);
}

void TfmDirBrowse::Scan() {
    const QString folder = FolderPart(selected_);
    std::optional<QString> found;
    {
        // The block ends the wait cursor before a message can appear.
        TScopedCursor wait(Qt::WaitCursor);
        QDirIterator files(folder, {Shown(fileToFind_)}, QDir::Files | QDir::Hidden,
                           QDirIterator::Subdirectories);
        // Stops at the first match in the folder or below it. With several copies, the one found
        // depends on the order in which the folders are read.
        if (files.hasNext()) found = QFileInfo(files.next()).absolutePath();
    }
    if (found)
        SelectPath(*found);
    else
        ShowInfoMsg(fileToFind_ + " was not found in " + folder.toStdString());
}

// Only visibility changes, because SelectPath keeps the hidden view up to date as well. The menu
// entry names the view it would switch to.
void TfmDirBrowse::SetViewMode(int mode) {
    viewMode_ = mode;
    const bool tree = mode == kBrowseTreeView;
    jamTree->setVisible(tree);
    jamList->setVisible(!tree);
    miSwitchView->setText(tree ? "List View" : "Tree View");
    SafeFocus(ShownView());
}

QWidget* TfmDirBrowse::ShownView() const {
    // The cast gives both branches a common type, which a tree and a list pointer do not have by
    // themselves.
    return viewMode_ == kBrowseTreeView ? static_cast<QWidget*>(jamTree) : jamList;
}

bool TfmDirBrowse::eventFilter(QObject* watched, QEvent* event) {
    if (watched == JamPath || watched == JamPath->lineEdit()) {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Escape) {
                // Puts the committed path back and swallows the key, so the first Escape undoes
                // the typing and does not close the dialog.
                JamPath->setEditText(selected_);
                return true;
            }
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                RunGuarded(this, [this] {
                    if (CommitPath()) SafeFocus(ShownView());
                });
                // Swallowed even when the path is refused; otherwise Enter would go on to press
                // Select, the default button.
                return true;
            }
        }
        // Losing the focus to another window (a message box, the combo's list) is not leaving.
        if (event->type() == QEvent::FocusOut && !leaving_ &&
            static_cast<QFocusEvent*>(event)->reason() != Qt::ActiveWindowFocusReason &&
            static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason) {
            // Checking the path can show a message or move the focus, which may bring another
            // FocusOut; the flag keeps that one from starting a second check.
            leaving_ = true;
            // The focus widget is already the one being entered, which lets PathLeft recognise
            // Cancel and Select.
            RunGuarded(this, [this] { PathLeft(QApplication::focusWidget()); });
            leaving_ = false;
        }
    }
    return TCorFormNoDB::eventFilter(watched, event);
}

std::string BrowseForFolder(const std::string& startDir, const std::string& cancelResult,
                            const std::string& fileToFind, int viewMode, const std::string& caption,
                            const std::string& title) {
    std::unique_ptr<TfmDirBrowse> form;
    {
        // The wait cursor covers only the building of the form and is gone before the dialog runs.
        TScopedCursor wait(Qt::WaitCursor);
        form = std::make_unique<TfmDirBrowse>(startDir, fileToFind, viewMode, caption, title);
    }
    QWidget* over = QApplication::activeWindow();
    // With no active window, the main form is the one to be placed over.
    PositionFormOver(form.get(), over ? over : MainForm());
    // Both results pass through AddBackslash, so a caller that needs to recognise a cancel must
    // compare with its own fallback in that same form.
    if (form->exec() != mrOk) return AddBackslash(cancelResult);
    return AddBackslash(form->ChosenFolder());
}
