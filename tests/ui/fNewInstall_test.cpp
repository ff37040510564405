// The network folder dialog on real folders: its options as it shows, the checks of each choice
// with their messages, the folder browser driven as it opens, and "Local Network Settings" over an
// engine with what it writes to the product INI.
#include "fNewInstall.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <functional>

#include "../updater/EngineFixture.h"
#include "CorButton.h"
#include "IniFiles.h"
#include "ShortenedCaption.h"
#include "TestData.h"
#include "fBrowse.h"

namespace {

namespace fs = std::filesystem;

std::string S(const QString& text) {
    return text.toStdString();
}

// Picks a folder in each folder browser that opens while it lives, in order; an empty pick
// cancels the browser.
class BrowserPicks {
  public:
    // The browser is modal, so the press that opens it does not return until it closes. Timeouts
    // still arrive in the browser's own event loop, which is how Pick gets to work it in the
    // meantime.
    explicit BrowserPicks(std::vector<std::string> picks) : picks_(std::move(picks)) {
        QObject::connect(&timer_, &QTimer::timeout, [this] { Pick(); });
        timer_.start(10);
    }
    // Counts the picks used, not the browsers seen: a browser beyond the list is recorded as a
    // failure but leaves this number at the size of the list.
    size_t Opened() const { return next_; }

  private:
    // Runs on every tick and does nothing until a visible browser is the active modal widget, so
    // the ticks before, between and after browsers pass without effect.
    void Pick() {
        auto* browser = qobject_cast<TfmDirBrowse*>(QApplication::activeModalWidget());
        if (!browser || !browser->isVisible()) return;
        // The surplus browser is rejected as well as reported, because its modal loop would
        // otherwise go on and the test would hang instead of fail.
        if (next_ >= picks_.size()) {
            ADD_FAILURE() << "an unexpected browser";
            browser->reject();
            return;
        }
        // The index moves on before the click, so a browser that opens again as its result gets
        // the following pick. With {empty, lan} the first browser takes index 0, the second index
        // 1, and Opened() ends at 2.
        const std::string pick = picks_[next_++];
        if (pick.empty()) {
            QTest::mouseClick(browser->btCancel, Qt::LeftButton);
            return;
        }
        // Selecting the whole text first makes the typed path replace what the edit holds; without
        // it the keys would be inserted into the old path.
        browser->JamPath->lineEdit()->selectAll();
        QTest::keyClicks(browser->JamPath->lineEdit(), QString::fromStdString(pick));
        QTest::mouseClick(browser->btSelect, Qt::LeftButton);
    }

    std::vector<std::string> picks_;
    size_t next_ = 0;
    // Declared last and so destroyed first: no timeout can reach picks_ once it is gone. The
    // connected lambda holds this, which is sound because a QTimer member makes the class
    // impossible to copy or move.
    QTimer timer_;
};

// Shows the dialog over the folders of EngineTest and records its messages and the folders it
// opens. Tests act on the widgets directly and then compare those records with what they expect.
class NetworkFolderDialog : public EngineTest {
  protected:
    // The dialog for the program folder, shown without a modal loop so that a test can press
    // its buttons.
    TfmNewInstall& Show(const std::string& currentNetworkDir, const std::string& databaseDir) {
        // Destroys the dialog of an earlier call, so a reference returned by that call must not be
        // used any more. The folders are set before show() because the tests read the captions and
        // the checked option straight after it.
        form = std::make_unique<TfmNewInstall>(programDir);
        form->CurrentNetworkDir = currentNetworkDir;
        form->DatabaseDir = databaseDir;
        // Collects the folders as local paths in place of opening them, so no file manager starts
        // and the order of the double clicks can be compared.
        form->OpenUrl = [this](const QUrl& url) { opened.push_back(S(url.toLocalFile())); };
        form->show();
        return *form;
    }
    static void Press(QAbstractButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
    // A folder of the test holding the release information.
    std::string ReleaseFolder(const std::string& name) {
        // The tests rely on update.ini alone being enough for the dialog to accept the folder
        // without a question. The path is returned with its closing slash because captions and
        // SelectedDir are compared as plain text.
        root.Write(name + "/update.ini", "[Info]\r\n");
        return root.Path() + name + "/";
    }

    // Declared before form, so it outlives the dialog whose messages it records.
    RecordingPresenter messages;
    std::unique_ptr<TfmNewInstall> form;
    std::vector<std::string> opened;
};

TEST_F(NetworkFolderDialog, OptionsFollowTheFoldersGiven) {
    const std::string lan = root.Path() + "lan/";
    const std::string data = root.Path() + "data";
    // The rows fix two rules. A database folder gets NetUpDt/ added unless it already ends in that
    // name in whatever case: data becomes data/NetUpDt/, while data/netupdt stays as it is,
    // without even a closing slash. The checked option is the LAN folder if there is one, else the
    // database folder, else browsing.
    struct Case {
        std::string current, database;
        bool lanEnabled, dataEnabled;
        std::string lanCaption, dataCaption, databaseNetDir;
        // A pointer to member lets a row name its button before any dialog exists; it is applied
        // to the dialog of each case in turn.
        QRadioButton* TfmNewInstall::*chosen;
    } cases[] = {
        {"", "", false, false, "LAN Folder: Not Set", "Database Folder: Not set", "",
         &TfmNewInstall::rbBrowseForPUPs},
        {lan, "", true, false, "LAN Folder: " + lan, "Database Folder: Not set", "",
         &TfmNewInstall::rbNetworkUpdateDir},
        {"", data, false, true, "LAN Folder: Not Set", "Database Folder: " + data + "/NetUpDt/",
         data + "/NetUpDt/", &TfmNewInstall::rbDataUpdateDir},
        {lan, data + "/NETUPDT/", true, true, "LAN Folder: " + lan,
         "Database Folder: " + data + "/NETUPDT/", data + "/NETUPDT/",
         &TfmNewInstall::rbNetworkUpdateDir},
        {"", data + "/netupdt", false, true, "LAN Folder: Not Set",
         "Database Folder: " + data + "/netupdt", data + "/netupdt",
         &TfmNewInstall::rbDataUpdateDir},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.current + " | " + c.database);
        TfmNewInstall& dialog = Show(c.current, c.database);
        EXPECT_EQ(S(dialog.windowTitle()), "LAN Update directory");
        EXPECT_EQ(S(dialog.RadioGroup1->title()), "Network Update Directory");
        EXPECT_EQ(dialog.rbNetworkUpdateDir->isEnabled(), c.lanEnabled);
        EXPECT_EQ(dialog.rbDataUpdateDir->isEnabled(), c.dataEnabled);
        EXPECT_EQ(S(dialog.rbNetworkUpdateDir->text()), c.lanCaption);
        EXPECT_EQ(S(dialog.rbDataUpdateDir->text()), c.dataCaption);
        EXPECT_EQ(S(dialog.rbExeUpdateDir->text()), "Exe Folder: " + programDir + "NetUpDt/");
        EXPECT_EQ(S(dialog.rbBrowseForPUPs->text()), "Browse for folder...");
        EXPECT_EQ(S(dialog.rbInternet->text()), "Clear and Install from Internet");
        EXPECT_EQ(dialog.DatabaseNetDir, c.databaseNetDir);
        EXPECT_TRUE((dialog.*c.chosen)->isChecked());
        EXPECT_EQ(S(dialog.cbSaveAsDefult->text()), "Save As Default Network Folder");
        EXPECT_TRUE(dialog.cbSaveAsDefult->isChecked());
        EXPECT_EQ(S(dialog.btnInstall->text()), "OK");
        EXPECT_TRUE(dialog.btnInstall->isDefault());
        EXPECT_EQ(S(dialog.btnCancel->text()), "Cancel");
    }
}

// Each row checks one option, presses OK and compares the messages, the answer and the folder. The
// list of messages is compared whole, so an extra question fails a row just as a missing one does.
TEST_F(NetworkFolderDialog, EachChoiceIsCheckedBeforeItIsTaken) {
    const std::string lan = ReleaseFolder("lan");
    const std::string empty = root.Path() + "empty/";
    fs::create_directories(empty);
    // A plain file in the place of the parent folder makes creating blocker/sub/ fail whatever
    // rights the tests run with.
    root.Write("blocker", "a file where a folder should go");
    const std::string blocked = root.Path() + "blocker/sub/";
    const std::string exeNetDir = programDir + "NetUpDt/";
    const std::string updates = programDir + "updates/";
    // With a release present in the updates folder the question about a missing one has no ground,
    // so the refusal can only come from the folder itself.
    root.Write("program/updates/update.zip", "PK");
    const std::string anyway = "update.zip not found\r\nDo you want to use this directory anyway?";
    const std::string ownUpdates = "You cannot use the Software Updates directory " + programDir +
                                   "updates as you LAN Update directory";
    // The value in selected is compared only for accepted rows. A refused row is judged by its
    // messages and by the dialog staying open.
    struct Case {
        const char* name;
        std::string current;
        QRadioButton* TfmNewInstall::*option;
        int answer;  // to the question whether to use a folder without a release anyway
        bool accepted;
        std::string selected;
        std::vector<std::string> said;
    } cases[] = {
        {"a LAN folder with a release",
         lan,
         &TfmNewInstall::rbNetworkUpdateDir,
         mrNo,
         true,
         lan,
         {}},
        {"a LAN folder without one, kept",
         empty,
         &TfmNewInstall::rbNetworkUpdateDir,
         mrYes,
         true,
         empty,
         {empty + anyway}},
        {"the exe folder declined",
         "",
         &TfmNewInstall::rbExeUpdateDir,
         mrNo,
         false,
         "",
         {exeNetDir + anyway}},
        {"the exe folder taken and made",
         "",
         &TfmNewInstall::rbExeUpdateDir,
         mrYes,
         true,
         exeNetDir,
         {exeNetDir + anyway}},
        {"the updater's own updates folder",
         updates,
         &TfmNewInstall::rbNetworkUpdateDir,
         mrYes,
         false,
         updates,
         {ownUpdates}},
        {"a folder that cannot be made",
         blocked,
         &TfmNewInstall::rbNetworkUpdateDir,
         mrYes,
         false,
         blocked,
         {blocked + anyway, "The directory \"" + blocked + "\" could not be created"}},
        {"the Internet", lan, &TfmNewInstall::rbInternet, mrNo, true, "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        messages.shown.clear();
        // Only the question about a folder without a release gets the row's answer; any other
        // message gets mrOk. The lambda refers to the loop's current row, so it is set anew on
        // each pass.
        messages.answer = [&](const std::string& text) {
            return text.find("anyway") != std::string::npos ? c.answer : mrOk;
        };
        TfmNewInstall& dialog = Show(c.current, "");
        (dialog.*c.option)->setChecked(true);
        // The box starts ticked, so clearing it shows that SaveAsDefault follows the box and is
        // not simply left at the initial choice.
        dialog.cbSaveAsDefult->setChecked(false);
        Press(dialog.btnInstall);
        EXPECT_EQ(messages.shown, c.said);
        EXPECT_EQ(dialog.isVisible(), !c.accepted) << "a refusal keeps the dialog open";
        if (c.accepted) {
            EXPECT_EQ(dialog.result(), mrOk);
            // The Internet row expects no folder here although a LAN folder was given to the
            // dialog, so the folder on offer must not leak into the result.
            EXPECT_EQ(dialog.SelectedDir, c.selected);
            EXPECT_FALSE(dialog.SaveAsDefault);
            // For the exe folder this proves that accepting made it, since the test creates no
            // NetUpDt under the program folder itself.
            if (!c.selected.empty()) EXPECT_TRUE(fs::is_directory(c.selected));
        }
    }
    EXPECT_FALSE(fs::exists(blocked));
}

TEST_F(NetworkFolderDialog, BrowsingRepeatsUntilAFolderIsAcceptedOrCancelled) {
    const std::string empty = root.Path() + "empty/";
    fs::create_directories(empty);
    const std::string lan = ReleaseFolder("lan");
    // Only the folder without a release leads to a question, and declining it is what brings the
    // browser up again. The second folder holds a release and is taken without asking.
    messages.answer = [](const std::string&) { return mrNo; };
    TfmNewInstall& dialog = Show("", "");
    ASSERT_TRUE(dialog.rbBrowseForPUPs->isChecked());
    {
        // The scope ends the timer once the press has returned, so these picks cannot answer a
        // browser opened later in the test.
        BrowserPicks picks({empty, lan});
        Press(dialog.btnInstall);
        EXPECT_EQ(picks.Opened(), 2u) << "the refused folder opens the browser again";
    }
    EXPECT_EQ(messages.shown,
              (std::vector<std::string>{
                  empty + "update.zip not found\r\nDo you want to use this directory anyway?"}));
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.SelectedDir, lan);

    // Replaces the first dialog, so the reference named dialog is dead from here on and only again
    // may be used.
    TfmNewInstall& again = Show("", "");
    {
        BrowserPicks picks({""});
        Press(again.btnInstall);
    }
    EXPECT_TRUE(again.isVisible()) << "a cancelled browser chooses nothing";
    EXPECT_EQ(again.SelectedDir, "");
}

TEST_F(NetworkFolderDialog, TheUpdatesFolderIsRefusedHoweverItIsReached) {
    root.Write("program/updates/update.zip", "PK");
    // The link gives the updates folder a second path, so comparing the text of the two paths
    // would not find them equal. The expected message names the real folder, not the link.
    fs::create_directory_symlink(programDir + "updates", root.Path() + "mapped");
    TfmNewInstall& dialog = Show("", "");
    {
        // One pick is enough: unlike a declined question, this refusal does not open the browser
        // again. A second browser would find the list used up and fail the test.
        BrowserPicks picks({root.Path() + "mapped"});
        QTest::mouseDClick(dialog.rbBrowseForPUPs, Qt::LeftButton);
    }
    EXPECT_EQ(messages.shown,
              (std::vector<std::string>{"You cannot use the Software Updates directory " +
                                        programDir + "updates as you LAN Update directory"}));
    EXPECT_TRUE(dialog.isVisible());
}

TEST_F(NetworkFolderDialog, ADoubleClickOpensTheOptionsFolder) {
    // Only the data folder is made, not the NetUpDt inside it, so the check at the end proves that
    // the double click created that one.
    fs::create_directories(root.Path() + "data");
    TfmNewInstall& dialog = Show(root.Path() + "missing/", root.Path() + "data");
    QTest::mouseDClick(dialog.rbNetworkUpdateDir, Qt::LeftButton);
    EXPECT_TRUE(opened.empty()) << "a missing LAN folder is not opened";
    QTest::mouseDClick(dialog.rbDataUpdateDir, Qt::LeftButton);
    QTest::mouseDClick(dialog.rbExeUpdateDir, Qt::LeftButton);
    // The missing LAN folder leaves no entry, and the other two appear in the order they were
    // clicked.
    EXPECT_EQ(opened,
              (std::vector<std::string>{root.Path() + "data/NetUpDt/", programDir + "NetUpDt/"}));
    EXPECT_TRUE(fs::is_directory(root.Path() + "data/NetUpDt"));
    // A double click on a folder option only opens the folder; it does not accept the choice and
    // close the dialog.
    EXPECT_TRUE(dialog.isVisible());
}

TEST_F(NetworkFolderDialog, LongFoldersAreShortenedInTheMiddleAndShownWholeInTheirTooltips) {
    // Folders of 120 characters, one of them with a "&" in its name.
    const std::string lan = FolderOfLength(root.Path() + "lan & data/", 120);
    const std::string data = FolderOfLength(root.Path() + "data/", 120);
    // Only the LAN folder has to exist, because it is the one opened by the double click below and
    // a missing LAN folder is not opened.
    fs::create_directories(lan);
    TfmNewInstall& dialog = Show(lan, data);
    // Lets pending layout and resize events run, so that the width and the captions are final
    // before they are measured.
    QApplication::processEvents();
    EXPECT_GT(dialog.width(), 460) << "the dialog widens for its folders";
    EXPECT_LE(dialog.width(), 720) << "as far as it does";
    // Qt reads a single "&" in a button's text as the mark of a shortcut key and does not draw it.
    // The folder named with one checks that the caption still shows it.
    ExpectShortenedInTheMiddle(dialog.rbNetworkUpdateDir, "LAN Folder: " + lan);
    // The folder already ends in a slash here, so NetUpDt/ follows it directly, with no second
    // slash.
    ExpectShortenedInTheMiddle(dialog.rbDataUpdateDir, "Database Folder: " + data + "NetUpDt/");
    // A double click opens the whole folder, not the shortened caption.
    QTest::mouseDClick(dialog.rbNetworkUpdateDir, Qt::LeftButton);
    EXPECT_EQ(opened, std::vector<std::string>{lan});
}

// "Local Network Settings" over an engine whose product INI names the folders.
class LocalNetworkSettings : public NetworkFolderDialog {
  protected:
    // Reads the raw text of the file, so comparing two readings covers every section and not just
    // the keys a test knows about.
    std::string ProductIni() const { return TempDir::Read(programDir + "CorQuillet.ini"); }
    // Runs the command with drive working the dialog once it shows.
    bool Edit(TdmUpdate& engine, const std::function<void(TfmNewInstall&)>& drive) {
        // The zero timer fires inside the modal loop that the command below starts, so drive runs
        // while that call is still waiting for the dialog.
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<TfmNewInstall*>(QApplication::activeModalWidget());
            if (!dialog) return ADD_FAILURE() << "no dialog";
            drive(*dialog);
            // A dialog that drive leaves open would keep the command from returning, so it is
            // rejected after the failure is recorded.
            if (dialog->isVisible()) {
                ADD_FAILURE() << "the dialog is still open";
                dialog->reject();
            }
        });
        return EditLocalNetworkSettings(engine);
    }
};

TEST_F(LocalNetworkSettings, OKStoresTheFolderAndTheDefaultWhenAsked) {
    const std::string lan = ReleaseFolder("lan");
    const std::string other = root.Path() + "other/";
    fs::create_directories(other);
    // Entry 0 of Data_History supplies the database folder, which the dialog is later expected to
    // offer as history/NetUpDt/.
    root.Write("program/CorQuillet.ini", "[SoftwareUpdates]\r\nNetworkUpdateDir=" + lan +
                                             "\r\n[Data_History]\r\n0=" + root.Path() +
                                             "history\r\n");
    // Consents to the folder without a release, so that row reaches the storing step instead of
    // stopping at the question.
    messages.answer = [](const std::string&) { return mrYes; };
    // LAN mode survives only if it was on and the chosen folder holds a release. Starting from on,
    // lan keeps it, while other and the Internet turn it off; starting from off, even lan does not
    // turn it on.
    struct Case {
        const char* name;
        bool networkUpdate;
        std::string chosen;  // empty: the Internet
        bool saveAsDefault;
        bool networkUpdateAfter;
    } cases[] = {
        {"a folder with a release keeps LAN mode", true, lan, true, true},
        {"a folder without one leaves it", true, other, true, false},
        {"LAN mode stays off", false, lan, false, false},
        {"the Internet clears the folder", true, "", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TdmUpdate& engine = MakeEngine();
        engine.Choices().NetworkUpdate = c.networkUpdate;
        // Read after the engine is made, so anything written while making it does not count as a
        // change by the dialog.
        const std::string before = ProductIni();
        EXPECT_TRUE(Edit(engine, [&](TfmNewInstall& dialog) {
            EXPECT_EQ(S(dialog.rbNetworkUpdateDir->text()), "LAN Folder: " + lan);
            EXPECT_EQ(dialog.DatabaseNetDir, root.Path() + "history/NetUpDt/");
            // Changing the folder after the dialog has shown selects it without a browser; OK must
            // then take the current value and not the one in the caption.
            dialog.CurrentNetworkDir = c.chosen;
            (c.chosen.empty() ? dialog.rbInternet : dialog.rbNetworkUpdateDir)->setChecked(true);
            dialog.cbSaveAsDefult->setChecked(c.saveAsDefault);
            Press(dialog.btnInstall);
        }));
        EXPECT_EQ(engine.State().NetworkUpdateDir, c.chosen);
        EXPECT_EQ(engine.Choices().NetworkUpdate, c.networkUpdateAfter);
        // The default "?" tells a missing key from one stored without a value, so the Internet row
        // has to write both keys and not just leave them out.
        TIniFile ini(programDir + "CorQuillet.ini");
        if (c.saveAsDefault) {
            EXPECT_EQ(ini.ReadString("SoftwareUpdates", "NetworkUpdateDir", "?"), c.chosen);
            EXPECT_EQ(ini.ReadString("SoftwareUpdates", "NetworkUpdateDirUNC", "?"), c.chosen);
        } else {
            EXPECT_EQ(ProductIni(), before) << "nothing saved without the tick";
        }
        // The next case starts from the configured folder again.
        engine.ProductIni().WriteString("SoftwareUpdates", "NetworkUpdateDir", lan);
    }
}

TEST_F(LocalNetworkSettings, CancelChangesNothing) {
    const std::string lan = ReleaseFolder("lan");
    root.Write("program/CorQuillet.ini", "[SoftwareUpdates]\r\nNetworkUpdateDir=" + lan + "\r\n");
    TdmUpdate& engine = MakeEngine();
    // Without a Data_History section in the INI, the database folder on offer comes from this
    // parameter.
    engine.Context().Params.DataDir = root.Path() + "data/";
    engine.Choices().NetworkUpdate = true;
    const std::string before = ProductIni();
    EXPECT_FALSE(Edit(engine, [&](TfmNewInstall& dialog) {
        EXPECT_EQ(S(dialog.rbDataUpdateDir->text()),
                  "Database Folder: " + root.Path() + "data/NetUpDt/");
        // Another option is checked first, so that Escape has a real change to discard.
        dialog.rbInternet->setChecked(true);
        QTest::keyClick(&dialog, Qt::Key_Escape);
    }));
    EXPECT_EQ(ProductIni(), before);
    // The engine still holds the folder it took from the INI, so cancelling leaves the running
    // state alone as well as the file.
    EXPECT_EQ(engine.State().NetworkUpdateDir, lan);
    EXPECT_TRUE(engine.Choices().NetworkUpdate);
}

}  // namespace
