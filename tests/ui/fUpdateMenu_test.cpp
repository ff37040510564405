// The wizard's menu commands on an installed program folder: the files they write and read, the
// dialogs they open and the wizard's state afterwards.
#include <QAction>
#include <QMenu>
#include <QStackedWidget>

#include "DebugOptionFile.h"
#include "Fabout.h"
#include "Ffastexe.h"
#include "ShareMode.h"
#include "TestData.h"
#include "VersInfo.h"
#include "WizardFixture.h"
#include "cZip.h"
#include "dUpdate.h"
#include "fProtocolCfg.h"
#include "fSitesCfg.h"
#include "fTCPcfg.h"
#include "oCorINI.h"

namespace {

using namespace wizardtest;
namespace fs = std::filesystem;

// Fixture for the menu commands. It lays out only what a command needs in the program folder, such
// as the client library, its archives or a small recording script, and the tests then open the
// wizard and trigger the menu's actions. A run needs a site configured, so a dead one is given; no
// test here starts a check from the Internet source, so nothing has to answer.
class MenuWizard : public Wizard {
  protected:
    void SetUp() override {
        Wizard::SetUp();
        // A failed ASSERT in the base SetUp leaves only that function, so without this check the
        // code below would go on with a half-built fixture.
        if (HasFatalFailure()) return;
        Sites({DeadSite()});
    }
    // A program of this platform that writes its arguments, one a line, to a file beside it.
    void WriteRecordingProgram(const std::string& name) {
        // The script names its record after $0, the path it was started by, so a program X leaves
        // X.args next to itself. printf repeats its format for each argument, which puts each on
        // its own line: an argument that was split on the way shows as two lines.
        const std::string path =
            root.Write("program/" + name, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args\"\n");
        fs::permissions(path, fs::perms::owner_exec, fs::perm_options::add);
    }
    // The database client library of a version code ("100" or "101").
    static std::string DBClient(const std::string& code) {
        return TempDir::Read(TestDataFile("versinfo/ace" + code + ".dll"));
    }
    // An archive of the program folder holding the client library of a version code.
    void WriteDBClientArchive(const std::string& archive, const std::string& code) {
        // The library is staged under its installed name, ACE32.DLL, whichever version it is,
        // because the switch puts that file into the program folder. Only the archive's name tells
        // the versions apart, which lets a test store the wrong version in an archive.
        const std::string staged = root.Write("staged/ACE32.DLL", DBClient(code));
        TStringList specs;
        specs.Add(staged);
        ASSERT_TRUE(TCorZip::ZipFiles(programDir + archive, specs, true, 4, ""));
    }
    std::string InstalledDBClientVersion() {
        return TVersionInfo(programDir + "ACE32.DLL").GetVersionString("FileVersion");
    }
};

TEST_F(MenuWizard, TheDBClientMenuFollowsTheArchivesAndTheInstalledLibrary) {
    const struct {
        const char* name;
        bool archive10, archive101;
        const char* installed;  // version code of ACE32.DLL, nullptr: none
        bool submenuVisible, item101Visible;
        const char* caption10;
        const char* caption101;
    } cases[] = {
        {"no archives", false, false, nullptr, false, false, "10.0", "10.1"},
        {"only 10.0", true, false, nullptr, true, false, "10.0", "10.1"},
        {"both, 10.1 installed", true, true, "101", true, true, "10.0", "10.1 (Current)"},
        {"both, 10.0 installed", true, true, "100", true, true, "10.0 (Current)", "10.1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one program folder, so the files of the case before go first; fs::remove
        // just returns false for one that is not there. The files of this case must be in place
        // before Open, since the menu is checked straight after it.
        for (const char* file : {"ACE10.piz", "ACE101.piz", "ACE32.DLL"})
            fs::remove(programDir + file);
        if (c.archive10) WriteDBClientArchive("ACE10.piz", "100");
        if (c.archive101) WriteDBClientArchive("ACE101.piz", "101");
        if (c.installed) root.Write("program/ACE32.DLL", DBClient(c.installed));
        ModalAnswers answers;
        TfmUpdate& w = Open(NoPrompt());
        // The submenu is judged by its menuAction, the entry in the parent menu. QMenu::isVisible
        // would tell whether the menu is popped up at the moment, which it is not here.
        EXPECT_EQ(w.miSwitchDBClient->menuAction()->isVisible(), c.submenuVisible);
        EXPECT_EQ(w.miSwitchDBClient10->isEnabled(), c.archive10);
        EXPECT_EQ(w.miSwitchDBClient101->isVisible(), c.item101Visible);
        EXPECT_EQ(Caption(w.miSwitchDBClient10->text()), c.caption10);
        EXPECT_EQ(Caption(w.miSwitchDBClient101->text()), c.caption101);
        EXPECT_EQ(w.GetDBClientVersion(), c.installed ? c.installed : "");
        wizard.reset();
    }
}

TEST_F(MenuWizard, SwitchingTheDBClientExtractsTheArchiveAndReadsTheVersionAgain) {
    WriteDBClientArchive("ACE10.piz", "100");
    WriteDBClientArchive("ACE101.piz", "101");
    root.Write("program/ACE32.DLL", DBClient("101"));
    std::string reply = "Cancel";
    // The lambda holds reply by reference, so assigning "Yes" further down changes the answer to
    // the next question without a new ModalAnswers. Other messages get OK.
    ModalAnswers answers([&](const std::string& text) {
        return text.find("Are you sure") != std::string::npos ? reply : "OK";
    });
    TfmUpdate& w = Open(NoPrompt());

    w.miSwitchDBClient10->trigger();
    EXPECT_TRUE(
        answers.Said("Switching to a DB client version newer than the installed database "
                     "server will\nprevent VESK from working. Are you sure you want to "
                     "switch to version 100?"))
        << answers.All();
    EXPECT_EQ(InstalledDBClientVersion(), "10, 1, 0, 9") << "cancelled: nothing changes";

    reply = "Yes";
    answers.messages.clear();
    w.miSwitchDBClient10->trigger();
    EXPECT_EQ(InstalledDBClientVersion(), "10, 0, 2, 4");
    EXPECT_TRUE(answers.Said("DB client successfully switched to version 100")) << answers.All();
    EXPECT_EQ(Caption(w.miSwitchDBClient10->text()), "10.0 (Current)");
    EXPECT_EQ(Caption(w.miSwitchDBClient101->text()), "10.1");
    EXPECT_TRUE(fs::exists(w.Engine().Parameters().sTempDir + "ACEPiz.zip"));
}

TEST_F(MenuWizard, TheDBClientIsNotSwitchedWhileInUseOrWhenTheArchiveHoldsAnotherVersion) {
    // An archive of 10.1 that holds the 10.0 library: the version read afterwards tells.
    WriteDBClientArchive("ACE101.piz", "100");
    root.Write("program/ACE32.DLL", DBClient("101"));
    ModalAnswers answers([](const std::string& text) {
        return text.find("Are you sure") != std::string::npos ? "Yes" : "OK";
    });
    TfmUpdate& w = Open(NoPrompt());
    {
        // The holder denies nothing to others, yet the command needs exclusive access, so a mere
        // reader is enough to have it refused. The inner block ends the hold before the second
        // attempt, which has to get as far as the extraction.
        auto held = platform::OpenShared(programDir + "ACE32.DLL", platform::kAccessRead,
                                         platform::kDenyNone);
        ASSERT_TRUE(held);
        w.miSwitchDBClient101->trigger();
    }
    // The handler would answer Yes to the question, so comparing the whole record, instead of
    // looking for one message, is what proves that the access check comes before it.
    EXPECT_EQ(answers.All(),
              "[Failed to get exclusive access to ACE32.DLL\nCheck that all VESK applications "
              "are closed and try again.]\n")
        << "refused before the question";
    EXPECT_EQ(InstalledDBClientVersion(), "10, 1, 0, 9");

    answers.messages.clear();
    w.miSwitchDBClient101->trigger();
    EXPECT_TRUE(
        answers.Said("Failed to switch DB client to version 101 version 100 is currently "
                     "installed.\nCheck that all VESK applications are closed and try "
                     "again."))
        << answers.All();
    EXPECT_EQ(Caption(w.miSwitchDBClient101->text()), "10.1 (Current)")
        << "the menu is not refreshed";
}

TEST(DBClientVersionText, ReadsAsTheMessagesShowIt) {
    // Of the codes tried, the one of two characters gets a point in the middle, "10" becoming
    // "1.0", while those of one and three characters come back as they are. An empty code, which
    // stands for no library, reads "missing".
    EXPECT_EQ(FormatDBClientVersion(""), "missing");
    EXPECT_EQ(FormatDBClientVersion("10"), "1.0");
    EXPECT_EQ(FormatDBClientVersion("101"), "101");
    EXPECT_EQ(FormatDBClientVersion("5"), "5");
}

TEST_F(MenuWizard, ForceDownloadOfAllIsAskedBeforeTheCheckAndRefusedLater) {
    std::string reply = "No";
    ModalAnswers answers([&](const std::string& text) {
        return text.find("Are you sure") != std::string::npos ? reply : "OK";
    });
    TfmUpdate& w = Open(NoPrompt());
    ASSERT_EQ(w.ActivePage(), w.tsWelcome);

    // trigger() flips a checkable action before its handler runs, so after the answer No the
    // handler has to take the check mark back. The menu's mark and the engine's ForceDownloadAll
    // are checked in pairs below because they must agree.
    w.miForceDownloadAll->trigger();
    EXPECT_EQ(answers.All(),
              "[Are you sure you want to force download of all Corvanta Quillet components?\nThis "
              "may take some time, but may be required for initial setup of Local Network "
              "Updates.]\n");
    EXPECT_FALSE(w.miForceDownloadAll->isChecked());
    EXPECT_FALSE(w.Engine().Choices().ForceDownloadAll);

    reply = "Yes";
    w.miForceDownloadAll->trigger();
    EXPECT_TRUE(w.miForceDownloadAll->isChecked());
    EXPECT_TRUE(w.Engine().Choices().ForceDownloadAll);

    answers.messages.clear();
    w.miForceDownloadAll->trigger();
    EXPECT_EQ(answers.All(), "") << "unticking asks nothing";
    EXPECT_FALSE(w.Engine().Choices().ForceDownloadAll);

    Choose(w.rgWelSource, 1);
    Press(w.btnNext);
    ASSERT_EQ(w.ActivePage(), w.tsCDBrowse);
    w.miForceDownloadAll->trigger();
    EXPECT_EQ(answers.All(),
              "[You must select this option before starting download and install]\n");
    EXPECT_FALSE(w.miForceDownloadAll->isChecked()) << "the check mark stays";
    EXPECT_FALSE(w.Engine().Choices().ForceDownloadAll);
}

TEST_F(MenuWizard, RemoteSitesOpensTheSiteDialogOnTheWelcomePageOnlyAndNeverOnTheBetaSite) {
    ModalAnswers answers;
    TfmUpdate& w = Open(NoPrompt());
    EXPECT_TRUE(w.mItmRemSites->isEnabled());
    {
        // The handler must be waiting before trigger(), which returns only when the dialog has
        // closed. seen then proves that the dialog did open.
        OnModal<TfmSitesCfg> cancel([](TfmSitesCfg& dialog) { dialog.reject(); });
        w.mItmRemSites->trigger();
        EXPECT_TRUE(cancel.seen);
    }
    EXPECT_EQ(answers.All(), "");

    // The flag is set by hand since no site is reached here. The command stays enabled and refuses
    // when it is triggered; its enabled state follows the page, as the last checks show with the
    // flag still set.
    w.Engine().Context().State.OnBetaSite = true;
    w.mItmRemSites->trigger();
    EXPECT_EQ(answers.All(),
              "[You cannot configure sites once you have connected \nto the Beta site.]\n");

    Choose(w.rgWelSource, 1);
    Press(w.btnNext);
    EXPECT_FALSE(w.mItmRemSites->isEnabled());
    Press(w.btnPrev);
    EXPECT_TRUE(w.mItmRemSites->isEnabled());
}

TEST_F(MenuWizard, FirewallSettingsReloadsTheStoredProtocolWhateverTheDialogEndsWith) {
    ModalAnswers answers;
    TfmUpdate& w = Open(NoPrompt());
    ASSERT_NE(S(w.windowTitle()).find("(Protocol: HTTP,"), std::string::npos);
    {
        // Another program stores FTP while the dialog is open; Cancel keeps what is stored.
        OnModal<TfmProtocolCfg> cancel([this](TfmProtocolCfg& dialog) {
            // Written after the dialog has opened with HTTP stored, so only a fresh read of the
            // file after Cancel can bring FTP into the window title.
            root.Write("appdata/VESK/CorTCPIP.ini", "[SoftwareUpdates]\r\nProtocol=FTP\r\n");
            QTest::mouseClick(dialog.btnCancel, Qt::LeftButton);
        });
        w.miFirewallSettings->trigger();
        ASSERT_TRUE(cancel.seen);
    }
    EXPECT_NE(S(w.windowTitle()).find("(Protocol: FTP,"), std::string::npos) << S(w.windowTitle());
    {
        OnModal<TfmProtocolCfg> save([this](TfmProtocolCfg& dialog) {
            // The shared copy beside this test program stays as it is.
            dialog.SharedForm->sIniFile = root.File("CorTCPIP.ini");
            // The buttons are found by their text, not by position. The click aims near the left
            // edge, at the round mark, because a radio button ignores clicks beside its mark and
            // text, and the centre of a wide one may lie there.
            for (QRadioButton* item : dialog.rgProtocolLocal->findChildren<QRadioButton*>())
                if (item->text() == "HTTP")
                    QTest::mouseClick(item, Qt::LeftButton, {}, QPoint(6, 6));
            QTest::mouseClick(dialog.btnSave, Qt::LeftButton);
        });
        w.miFirewallSettings->trigger();
        ASSERT_TRUE(save.seen);
    }
    EXPECT_EQ(TIniFile(root.File("appdata/VESK/CorTCPIP.ini"))
                  .ReadString("SoftwareUpdates", "Protocol", ""),
              "HTTP");
    EXPECT_NE(S(w.windowTitle()).find("(Protocol: HTTP,"), std::string::npos) << S(w.windowTitle());
}

TEST_F(MenuWizard, RunPriorVersionStartsItWithTheArgumentsAndLeavesTheCallerAlone) {
    {
        ModalAnswers answers;
        TfmUpdate& w = Open(NoPrompt());
        EXPECT_FALSE(w.miRunPriorVersion->isVisible()) << "no prior version";
        wizard.reset();
    }
    // A Windows program of that name cannot run here: the command stays hidden.
    root.Write("program/vkUpdate.exe", VersionedProgram("app32.exe"));
    WriteRecordingProgram("vkUpdtPrior.exe");
    ModalAnswers answers;
    // The program's own arguments go on as they came, a PARAMS path with quotes and blanks whole.
    const std::string paramsName = "-x \" --install-all \"y/params.ini";
    TfmUpdate& w = Open(NoPrompt() + "CALLINGPROG=CorQuillet.exe\r\n", false, paramsName);
    ASSERT_TRUE(w.miRunPriorVersion->isVisible());
    Choose(w.rgWelSource, 1);
    Press(w.btnNext);
    EXPECT_FALSE(w.miRunPriorVersion->isVisible()) << "only on the welcome and selection pages";
    Press(w.btnPrev);
    ASSERT_TRUE(w.miRunPriorVersion->isVisible());

    w.miRunPriorVersion->trigger();
    EXPECT_EQ(answers.All(),
              "[Software Updates will now close and start the previous version of Software "
              "Updates]\n");
    EXPECT_FALSE(w.isVisible());
    EXPECT_TRUE(w.Engine().Choices().NoReturnToCaller);
    const std::string argsFile = programDir + "vkUpdtPrior.exe.args";
    for (int i = 0; i < 100 && !fs::exists(argsFile); ++i) QTest::qWait(50);
    EXPECT_EQ(TempDir::Read(argsFile), "/PARAMS:" + root.File(paramsName) + "\n");
}

TEST_F(MenuWizard, HelpOpensTheHelpFileBesideTheUpdaterAndAboutShowsTheRun) {
    {
        ModalAnswers answers;
        TfmUpdate& w = Open(NoPrompt());
        EXPECT_FALSE(w.miHelp->isEnabled()) << "no help file";
        wizard.reset();
    }
    const std::string helpFile = root.Write("program/VESKHelp.chm", "help");
    const std::string opened = root.File("opened.txt");
    const std::string opener =
        root.Write("opener.sh", "#!/bin/sh\nprintf '%s' \"$1\" > '" + opened + "'\n");
    fs::permissions(opener, fs::perms::owner_exec, fs::perm_options::add);
    // The opener is captured by value because the source is called later, when the command runs.
    // It is a script that writes down its first argument, so no real viewer starts. The reset to
    // nullptr below keeps later tests from inheriting it.
    SetLaunchSettingsSource([opener] {
        TLaunchSettings settings;
        settings.Opener = opener;
        return settings;
    });
    ModalAnswers answers;
    TfmUpdate& w = Open(NoPrompt());
    ASSERT_TRUE(w.miHelp->isEnabled());
    w.miHelp->trigger();
    for (int i = 0; i < 100 && !fs::exists(opened); ++i) QTest::qWait(50);
    SetLaunchSettingsSource(nullptr);
    EXPECT_EQ(TempDir::Read(opened), helpFile);

    QApplication::setOverrideCursor(Qt::WaitCursor);
    Qt::CursorShape shownWith = Qt::WaitCursor;
    std::string title;
    OnModal<TfmAbout> about([&](TfmAbout& box) {
        shownWith = QApplication::overrideCursor()->shape();
        title = S(box.windowTitle());
        QTest::mouseClick(box.OKButton, Qt::LeftButton);
    });
    QTest::keyClick(&w, Qt::Key_A, Qt::ControlModifier);
    EXPECT_TRUE(about.seen) << "Ctrl+A opens the About box";
    EXPECT_EQ(title, "About Corvanta Quillet Software Updates");
    EXPECT_EQ(shownWith, Qt::ArrowCursor);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor) << "restored";
    QApplication::restoreOverrideCursor();
}

TEST_F(MenuWizard, ForceLastUpdatedRecordsTheReleaseAndClosesWithoutAQuestion) {
    DebugOptionFile options("corvanta=1");
    ModalAnswers answers;
    TfmUpdate& w = Open(NoPrompt());
    // isHidden tells whether the button itself was hidden; isVisible would be false in any case
    // because its page is not the current one yet.
    EXPECT_FALSE(w.btnForceLastUpdated->isHidden()) << "shown for the maker's staff";
    EXPECT_FALSE(w.btnForceLastUpdated->isEnabled());
    // The installation page enables it after a failed installation.
    w.Engine().Choices().CancelPrompt =
        "The updates have NOT been installed.  Are you sure you want to cancel?";
    w.btnForceLastUpdated->setEnabled(true);
    // A mouse click reaches only a widget that is shown, so its page is brought forward first. The
    // cancel question set above would be asked on an ordinary close; the empty record below proves
    // that this button skips it.
    w.pcWizard->setCurrentWidget(w.tsInstall);
    QTest::mouseClick(w.btnForceLastUpdated, Qt::LeftButton);
    EXPECT_EQ(answers.All(), "");
    EXPECT_FALSE(w.isVisible());
    EXPECT_NE(Recorded("LastUpdated"), "");
}

}  // namespace
