// The folder browser, driven modally through BrowseForFolder and directly through its window, on
// real temporary folders.
#include "fBrowse.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>
#include <filesystem>
#include <functional>
#include <set>

#include "CorButton.h"
#include "CorvDlg.h"
#include "Recorders.h"
#include "TempDir.h"
#include "uFileLib.h"
#include "uStrLib.h"

namespace {

// QDir::cleanPath works on the text alone and drops a closing slash, so "/tmp/x/" and "/tmp/x"
// compare equal here. Expected paths go through it because the browser reports folders without a
// trailing delimiter, whatever form the source of the path uses.
QString Shown(const std::string& path) {
    return QDir::cleanPath(QString::fromStdString(path));
}

// Types text into the path combo in place of what it holds.
void TypePath(TfmDirBrowse& browser, const std::string& text) {
    // With everything selected, the first key replaces the old text; otherwise the keys would be
    // inserted at the cursor. The text is only typed, not committed: a test commits it with
    // Return, by moving the focus or by clicking Select.
    browser.JamPath->lineEdit()->selectAll();
    QTest::keyClicks(browser.JamPath->lineEdit(), QString::fromStdString(text));
}

// Runs BrowseForFolder, with drive working the browser once it shows; drive must close it.
std::string Browse(const std::string& startDir, const std::string& cancelResult,
                   const std::function<void(TfmDirBrowse&)>& drive) {
    // Queued before BrowseForFolder blocks, the zero timer can only fire once the modal loop
    // inside it runs, and by then the browser is the active modal widget. The captured references
    // stay valid because that call keeps this frame alive.
    QTimer::singleShot(0, [&] {
        auto* browser = qobject_cast<TfmDirBrowse*>(QApplication::activeModalWidget());
        if (!browser) {
            ADD_FAILURE() << "no browser";
            return;
        }
        // Focus only exists in the active window, so activation is forced here instead of being
        // left to the window system.
        QApplication::setActiveWindow(browser);
        drive(*browser);
        // A browser left open would keep the modal loop running and hang the whole run, so it
        // counts as a failure and is rejected.
        if (browser->isVisible()) {
            ADD_FAILURE() << "the browser is still open";
            browser->reject();
        }
    });
    return BrowseForFolder(startDir, cancelResult, "", kBrowseTreeView, "", "");
}

// The selected path, the path combo and the folder combo must all agree on the fallback, so that
// no control goes on showing the missing folder.
TEST(FolderBrowser, AMissingStartFolderOpensAtTheProgramsFolder) {
    TfmDirBrowse browser("/no/such/start/folder", "", kBrowseTreeView, "", "");
    EXPECT_EQ(browser.SelectedPath(), Shown(GetExePath()));
    EXPECT_EQ(browser.JamPath->currentText(), Shown(GetExePath()));
    EXPECT_EQ(browser.jamCombo->currentText(), Shown(GetExePath()));
    browser.show();
    QApplication::setActiveWindow(&browser);
    EXPECT_TRUE(browser.JamPath->hasFocus()) << "the path takes the focus";
    // A cursor position equal to the text length means the cursor stands behind the last
    // character.
    EXPECT_EQ(browser.JamPath->lineEdit()->cursorPosition(), Shown(GetExePath()).size());
}

TEST(FolderBrowser, ALongFolderNeitherWidensTheWindowNorHidesItsToolBarButtons) {
    TempDir dir;
    const std::string name = "quillet-practice-manager-of-the-veterinary-clinics-";
    const std::string folder = dir.Path() + name + name + name + "/";
    ASSERT_TRUE(TryForceDirectories(folder));
    TfmDirBrowse browser(folder, "", kBrowseTreeView, "", "");
    browser.show();
    QApplication::processEvents();
    for (const QComboBox* folderBox : {browser.jamCombo, browser.JamPath})
        EXPECT_LT(folderBox->sizeHint().width(),
                  folderBox->fontMetrics().horizontalAdvance(Shown(folder)) / 2)
            << "a folder box asks for far less than the whole folder";
    EXPECT_LT(browser.sizeHint().width(), 600);
    EXPECT_EQ(browser.jamCombo->toolTip().toStdString(),
              QDir::cleanPath(Shown(folder)).toStdString())
        << "the whole folder";
    for (QAction* action : browser.toolBar->actions())
        if (action->isVisible())
            EXPECT_TRUE(browser.toolBar->widgetForAction(action)->isVisible())
                << action->text().toStdString();
}

// Empty arguments take defaults: no title gives the application title plus ": Browse for Folder".
// A file to find makes the scan action visible and supplies a caption naming the file, unless a
// caption is given, as in the last row. The constructor takes the caption before the title.
TEST(FolderBrowser, TitleCaptionViewAndScanFollowTheArguments) {
    TempDir dir;
    struct Case {
        std::string fileToFind, caption, title;
        int viewMode;
        QString windowTitle, shownCaption;
        bool scan;
    } cases[] = {
        {"", "", "", kBrowseTreeView,
         QString::fromStdString(ApplicationTitle() + ": Browse for Folder"), "", false},
        {"", "", "Network Update Directory", kBrowseTreeView, "Network Update Directory", "",
         false},
        {"update.zip", "", "", kBrowseListView,
         QString::fromStdString(ApplicationTitle() + ": Browse for Folder"),
         "Select folder containing update.zip", true},
        {"update.zip", "Where are the updates?", "T", kBrowseListView, "T",
         "Where are the updates?", true},
    };
    for (const Case& c : cases) {
        TfmDirBrowse browser(dir.Path(), c.fileToFind, c.viewMode, c.caption, c.title);
        // A child widget's isVisible is true only while its window is shown too, so the checks
        // below need the browser on screen.
        browser.show();
        EXPECT_EQ(browser.windowTitle(), c.windowTitle);
        EXPECT_EQ(browser.lbCaption->isVisible(), !c.shownCaption.isEmpty()) << c.caption;
        EXPECT_EQ(browser.lbCaption->text(), c.shownCaption);
        EXPECT_EQ(browser.acScan->isVisible(), c.scan);
        const bool tree = c.viewMode == kBrowseTreeView;
        EXPECT_EQ(browser.jamTree->isVisible(), tree);
        EXPECT_EQ(browser.jamList->isVisible(), !tree);
        // The menu item names the view it would switch to, not the current one: in the tree it
        // reads "List View".
        EXPECT_EQ(browser.miSwitchView->text(), tree ? "List View" : "Tree View");
        EXPECT_EQ(browser.miShowFiles->isVisible(), false) << "only in debug mode";
        EXPECT_EQ(browser.acUp->toolTip(), "Up One Level");
        EXPECT_EQ(browser.acNewFolder->toolTip(), "Create New Folder");
        EXPECT_EQ(browser.acScan->toolTip(), "Scan For File");
    }
}

// No Return is pressed before Select is clicked, so the click has to pick up text that is still
// uncommitted. The result gains a delimiter: "releases/2024" comes back as "releases/2024/".
TEST(FolderBrowser, SelectReturnsTheTypedFolderWithATrailingDelimiter) {
    TempDir dir;
    std::filesystem::create_directories(dir.File("releases/2024"));
    const std::string chosen = Browse(dir.Path(), "", [&](TfmDirBrowse& browser) {
        TypePath(browser, dir.File("releases/2024"));
        QTest::mouseClick(browser.btSelect, Qt::LeftButton);
    });
    EXPECT_EQ(chosen, dir.File("releases/2024/"));
}

// The refusal is checked inside the callback, while the browser is still open: the selection must
// still be the start folder, not the missing one. Cancel then ends the modal loop, and its result
// gets the delimiter as well.
TEST(FolderBrowser, SelectingAMissingFolderSaysSoAndStaysOpen) {
    TempDir dir;
    RecordingPresenter presenter;
    const std::string chosen = Browse(dir.Path(), "/back/here", [&](TfmDirBrowse& browser) {
        TypePath(browser, dir.File("missing"));
        QTest::mouseClick(browser.btSelect, Qt::LeftButton);
        EXPECT_TRUE(browser.isVisible());
        EXPECT_EQ(browser.SelectedPath(), Shown(dir.Path()));
        QTest::mouseClick(browser.btCancel, Qt::LeftButton);
    });
    EXPECT_EQ(presenter.shown, std::vector<std::string>{"Folder does not exist"});
    EXPECT_EQ(chosen, "/back/here/");
}

// An empty cancel result stays empty and does not become "/", which would name the root folder. A
// result that already ends in a delimiter does not get a second one.
TEST(FolderBrowser, CancelAndEscapeReturnTheCancelResultWithADelimiter) {
    TempDir dir;
    struct Case {
        std::string cancelResult, expected;
        bool escape;
    } cases[] = {
        {"", "", false},
        {"", "", true},
        {"/srv/updates", "/srv/updates/", false},
        {"/srv/updates/", "/srv/updates/", true},
    };
    for (const Case& c : cases) {
        const std::string chosen = Browse(dir.Path(), c.cancelResult, [&](TfmDirBrowse& browser) {
            if (c.escape) {
                // Escape goes to the tree because in the path it only undoes the typing and leaves
                // the browser open.
                browser.jamTree->setFocus();
                QTest::keyClick(browser.jamTree, Qt::Key_Escape);
            } else {
                QTest::mouseClick(browser.btCancel, Qt::LeftButton);
            }
        });
        EXPECT_EQ(chosen, c.expected) << c.cancelResult << " escape " << c.escape;
    }
}

// A browser on a folder holding "data", shown, with the focus in its path.
class ShownBrowser : public ::testing::Test {
  protected:
    // The members are already built when this body runs, so "data" appears after the browser is
    // constructed but before it is shown.
    ShownBrowser() {
        std::filesystem::create_directories(dir.File("data"));
        browser.show();
        QApplication::setActiveWindow(&browser);
        browser.JamPath->setFocus();
    }

    // The order of these members matters: the browser's initializer uses dir, and destruction in
    // reverse order closes the browser before its folder is removed.
    TempDir dir;
    RecordingPresenter presenter;
    TfmDirBrowse browser{dir.Path(), "", kBrowseTreeView, "", ""};
};

TEST_F(ShownBrowser, EscapeInThePathPutsTheSelectedFolderBack) {
    TypePath(browser, "/somewhere/else");
    QTest::keyClick(browser.JamPath->lineEdit(), Qt::Key_Escape);
    EXPECT_EQ(browser.JamPath->currentText(), Shown(dir.Path()));
    EXPECT_TRUE(browser.isVisible()) << "Escape in the path does not cancel";
}

// The failed first commit leaves the selection on the start folder, so "data" then resolves to the
// "data" folder inside it. The message count of one at the end shows that neither the second
// commit nor the move of the focus to the tree complained.
TEST_F(ShownBrowser, EnterCommitsThePathAndMovesToTheView) {
    TypePath(browser, dir.File("nothing-here"));
    QTest::keyClick(browser.JamPath->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(presenter.shown, std::vector<std::string>{"Folder does not exist"});
    EXPECT_TRUE(browser.isVisible());
    TypePath(browser, "data");  // relative to the selected folder
    QTest::keyClick(browser.JamPath->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(browser.SelectedPath(), Shown(dir.File("data")));
    EXPECT_TRUE(browser.jamTree->hasFocus());
    EXPECT_EQ(presenter.shown.size(), 1u);
}

// The path is checked when it loses the focus. Cancel is exempt, so that a user who wants to give
// up is not stopped by a message about a half-typed path.
TEST_F(ShownBrowser, LeavingThePathChecksItUnlessCancelTakesTheFocus) {
    TypePath(browser, dir.File("data"));
    browser.jamTree->setFocus();
    EXPECT_EQ(browser.SelectedPath(), Shown(dir.File("data")));
    browser.JamPath->setFocus();
    TypePath(browser, dir.File("missing"));
    browser.btCancel->setFocus();
    EXPECT_TRUE(presenter.shown.empty()) << "on the way to Cancel";
    // The bad text is still in the path after the detour to Cancel, so leaving again, this time
    // for the tree, triggers the check that was skipped.
    browser.JamPath->setFocus();
    browser.jamTree->setFocus();
    EXPECT_EQ(presenter.shown, std::vector<std::string>{"Folder does not exist"});
    // The focus is looked at only after pending events have run, so a return to the path that is
    // queued during the focus change also counts.
    QApplication::processEvents();
    EXPECT_TRUE(browser.JamPath->hasFocus()) << "the path keeps the focus";
}

TEST(FolderBrowser, ShowsFoldersButNotFilesOrHiddenFoldersUnlessAsked) {
    TempDir dir;
    std::filesystem::create_directories(dir.File("visible"));
    std::filesystem::create_directories(dir.File(".hidden"));
    dir.Write("file.txt", "text");
    TfmDirBrowse browser(dir.Path(), "", kBrowseListView, "", "");
    auto* model = qobject_cast<QFileSystemModel*>(browser.jamList->model());
    ASSERT_NE(model, nullptr);
    // QFileSystemModel reads folders in a background thread and reports through the event loop.
    // The spy is set up before the browser shows so that it catches a load caused by showing.
    QSignalSpy loaded(model, &QFileSystemModel::directoryLoaded);
    browser.show();
    // The root index is fetched anew on each call, since a plain QModelIndex must not be kept
    // while the model changes.
    const auto shown = [&] {
        std::set<std::string> names;
        const QModelIndex root = browser.jamList->rootIndex();
        for (int row = 0; row < model->rowCount(root); ++row)
            names.insert(model->fileName(model->index(row, 0, root)).toStdString());
        return names;
    };
    // Waits at most 50 times 100 ms, about five seconds, and stops as soon as a row appears. A
    // load signal ends a wait early.
    for (int i = 0; i < 50 && shown().empty(); ++i) loaded.wait(100);
    EXPECT_EQ(shown(), std::set<std::string>{"visible"});
    browser.miShowHidden->trigger();
    // Here the rows themselves are polled, for at most 50 times 20 ms or one second, so the wait
    // does not depend on another load signal.
    for (int i = 0; i < 50 && shown().size() < 2; ++i) QTest::qWait(20);
    EXPECT_EQ(shown(), (std::set<std::string>{".hidden", "visible"}));
}

// The scan has to descend two levels, from the start folder to "releases/2024". A typed file path
// is accepted too, and ChosenFolder then answers with the folder around it, without the trailing
// delimiter that BrowseForFolder adds.
TEST(FolderBrowser, ScanSelectsTheFolderHoldingTheFileAndAFileAnswersWithItsFolder) {
    TempDir dir;
    dir.Write("releases/2024/update.zip", "zip");
    RecordingPresenter presenter;
    TfmDirBrowse browser(dir.Path(), "update.zip", kBrowseTreeView, "", "");
    browser.acScan->trigger();
    EXPECT_EQ(browser.SelectedPath(), Shown(dir.File("releases/2024")));
    EXPECT_TRUE(presenter.shown.empty());
    TypePath(browser, dir.File("releases/2024/update.zip"));
    QTest::keyClick(browser.JamPath->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(browser.ChosenFolder(), Shown(dir.File("releases/2024")).toStdString());
    // This browser starts where update.zip lies but looks for other.zip, so its scan must fail.
    // The presenter serves both browsers, so a count of one also shows that the typed file raised
    // no message.
    TfmDirBrowse elsewhere(dir.File("releases/2024"), "other.zip", kBrowseTreeView, "", "");
    elsewhere.acScan->trigger();
    EXPECT_EQ(presenter.shown.size(), 1u) << "a scan that finds nothing says so";
}

// Up is triggered in both views without showing the browser, and the path text has to follow the
// selection.
TEST(FolderBrowser, UpGoesToTheParentFolder) {
    TempDir dir;
    std::filesystem::create_directories(dir.File("a/b"));
    for (int mode : {kBrowseTreeView, kBrowseListView}) {
        TfmDirBrowse browser(dir.File("a/b"), "", mode, "", "");
        browser.acUp->trigger();
        EXPECT_EQ(browser.SelectedPath(), Shown(dir.File("a"))) << mode;
        EXPECT_EQ(browser.JamPath->currentText(), Shown(dir.File("a")));
    }
}

TEST(FolderBrowser, NewFolderCreatesAFolderWithAFreeNameAndRenamesItInPlace) {
    TempDir dir;
    TfmDirBrowse browser(dir.Path(), "", kBrowseTreeView, "", "");
    browser.show();
    browser.acNewFolder->trigger();
    // The folder exists on disk before a name is typed; the editing that follows is a rename of
    // it.
    EXPECT_TRUE(DirectoryExists(dir.File("New Folder")));
    // Item views create their inline editor as a child of the viewport, so exactly one line edit
    // there means that a rename is in progress.
    const auto editors = browser.jamTree->viewport()->findChildren<QLineEdit*>();
    ASSERT_EQ(editors.size(), 1) << "renaming it";
    editors[0]->selectAll();
    QTest::keyClicks(editors[0], "Archive");
    QTest::keyClick(editors[0], Qt::Key_Return);
    QApplication::processEvents();  // the item view commits a name from the event loop
    EXPECT_TRUE(DirectoryExists(dir.File("Archive")));
    EXPECT_FALSE(DirectoryExists(dir.File("New Folder")));
    // Taking the default name again forces the search for a free one, which numbers from 2.
    std::filesystem::create_directories(dir.File("New Folder"));
    browser.acNewFolder->trigger();
    EXPECT_TRUE(DirectoryExists(dir.File("New Folder (2)")));
}

}  // namespace
