// The update wizard driven in this process through its widgets on the offscreen platform, against
// program folders laid out by `cmake --install` and releases published by the real publisher and
// served by nginx on loopback. Message boxes and the password prompt are answered as they open.
#include "fUpdate.h"

#include <gtest/gtest.h>
#include <sys/time.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <algorithm>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>

#include "AppExceptions.h"
#include "CorButton.h"
#include "CorvDlgForm.h"
#include "DebugOptions.h"
#include "EngineRun.h"
#include "Environment.h"
#include "ProgramVersion.h"
#include "RadioGroup.h"
#include "Recorders.h"
#include "ShareMode.h"
#include "StrGrids.h"
#include "TestData.h"
#include "cZip.h"
#include "dUpdate.h"
#include "fNewInstall.h"
#include "uFileTransfer.h"
#include "uParamLib.h"
#include "uProductSettings.h"
#include "uStrLib.h"
#include "uUpdLib.h"

#include "WizardFixture.h"

namespace {

using namespace wizardtest;
namespace fs = std::filesystem;

// A release of three chunks that an old installation lacks, a fourth it has: MAIN is there without
// a version, REPORTS is missing, TOOLS is an older version, HELP is current.
class InternetWizard : public Wizard {
  protected:
    // Lays out the four states the check has to tell apart, then starts the server and configures
    // its address. The address comes last because it contains the port, which is asked of the
    // running server.
    void SetUp() override {
        Wizard::SetUp();
        if (HasFatalFailure()) return;
        product.Write("CorQuillet.exe", VersionedProgram("app32.exe"));
        // Random bytes do not compress, so the packages are about as large as their contents.
        // 1,046,576 is 2,000 bytes short of 1 MiB and 522,288 is 2,000 short of half of one; with
        // the programs and the archive overhead the three packages due come to the 2.00 MB that
        // the selection page must show.
        product.Write("Main.dat", RandomBytes(1046576, 1));
        product.Write("Reports.dll", VersionedProgram("app64.exe"));
        product.Write("Reports.dat", RandomBytes(522288, 2));
        product.Write("Tools.dll", VersionedProgram("app64.exe"));
        product.Write("Tools.dat", RandomBytes(522288, 3));
        product.Write("Help.dll", VersionedProgram("app32.exe"));
        product.Write("Help.chm", "help of release 2");
        release =
            PublishInto(root.Path() + "www/site/",
                        ReleaseDescription(
                            {{"MAIN", {"CorQuillet.exe", "Main.dat"}, "Version=4.1.0.7\r\n"},
                             {"REPORTS", {"Reports.dll", "Reports.dat"}, "Version=5.0.12.300\r\n"},
                             {"HELP", {"Help.dll", "Help.chm"}, "Version=4.1.0.7\r\n"},
                             {"TOOLS", {"Tools.dll", "Tools.dat"}, "Version=5.0.12.300\r\n"}}));
        root.Write("program/CorQuillet.exe", VersionedProgram("noversion.exe"));
        SetModified(programDir + "CorQuillet.exe", 2025, 1, 15, 10, 30);
        root.Write("program/Tools.dll", VersionedProgram("app32.exe"));
        SetModified(programDir + "Tools.dll", 2025, 2, 3, 8, 5);
        root.Write("program/Help.dll", VersionedProgram("app32.exe"));
        root.Write("program/Help.chm", "help of release 2");
        nginx.emplace(root.Path() + "www");
        ASSERT_TRUE(nginx->Ready());
        Sites({nginx->Url("/site/")});
    }

    TPublishResult release;
    // Optional because the server is to start only after SetUp has published the folder it serves;
    // a plain member would start it with the fixture.
    std::optional<NginxSite> nginx;
};

// A full attended run, checked at every page. Each step runs inside the click on Next, processing
// window events meanwhile, so when Press returns the step is over and its result can be read. Most
// texts are compared whole, so a change of wording or order in the wizard shows up here.
TEST_F(InternetWizard, PageByPageFromTheCheckToTheInstalledRelease) {
    ModalAnswers answers;
    TfmUpdate& w = Open(NoPrompt());
    ASSERT_EQ(w.ActivePage(), w.tsWelcome);
    EXPECT_EQ(S(w.windowTitle()),
              "Corvanta Quillet Software updates (Protocol: HTTP, Site: 127.0.0.1:" +
                  std::to_string(nginx->Port()) + ")");
    EXPECT_FALSE(w.btnPrev->isEnabled());
    EXPECT_TRUE(w.lbWelcomeDialUp->isVisible());

    Press(w.btnNext);
    ASSERT_EQ(w.ActivePage(), w.tsDownIntro) << answers.All();
    EXPECT_EQ(GridRows(),
              (std::vector<std::string>{
                  "File | Description | Installed | Latest",
                  "MAIN | MAIN of Quillet | 15/01/2025 | 4.1.0.7 (01/03/2026)",
                  "REPORTS | REPORTS of Quillet | <not found> | 5.0.12.300 (01/03/2026)",
                  "TOOLS | TOOLS of Quillet | 4.1.0.7 (03/02/2025 08:05:00) | "
                  "5.0.12.300 (01/03/2026)"}));
    EXPECT_EQ(w.sgDownIntro->FixedRows(), 1);
    // 2.00 MB at the assumed 512 KB a second takes about 4 seconds; the estimate is given in whole
    // minutes and comes to 1.
    EXPECT_EQ(S(w.lbDownIntroTotalSize->text()),
              "3 files selected, total 2.00 MB, estimated 1 minute download at 512 KB per second");
    EXPECT_TRUE(w.lbDownIntroTotalSize->isVisible());
    EXPECT_EQ(S(w.lbDownIntroMessage->text()), "");
    EXPECT_TRUE(w.btnPrev->isEnabled());
    EXPECT_TRUE(w.btnNext->isEnabled());

    Press(w.btnNext);
    ASSERT_EQ(w.ActivePage(), w.tsDownload);
    // Counted over the three chunks due, so HELP, the third of the four published, leaves no gap
    // in the numbers.
    EXPECT_EQ(Lines(w.memDownloadProgress),
              "Update (1 of 3): MAIN downloading - complete\n"
              "Update (2 of 3): REPORTS downloading - complete\n"
              "Update (3 of 3): TOOLS downloading - complete\n"
              "Updates downloaded successfully, click next to install updates");
    EXPECT_TRUE(w.btnNext->isEnabled());
    EXPECT_TRUE(w.btnPrev->isEnabled());
    EXPECT_FALSE(w.btnDownloadCancel->isEnabled());

    Press(w.btnNext);
    ASSERT_EQ(w.ActivePage(), w.tsInstallIntro);
    EXPECT_EQ(S(w.lbInstallIntroWarning1->text()), "Press Next to install the updates.");
    EXPECT_FALSE(w.lbInstallIntroWarning2->isVisible());
    EXPECT_TRUE(w.gbInstallIntroNetwork->isVisible());

    Press(w.btnNext);
    EXPECT_EQ(w.ActivePage(), w.tsInstall);
    // The first line comes from the missing NetworkUpdateDir setting; with one configured the
    // packages would be copied there first. The check that files can be overwritten stands before
    // the first package, which matters to the next test.
    EXPECT_EQ(Lines(w.memInstall),
              "Network update directory not set, skipping copy PUPs\n"
              "Checking program files can be overwritten\n"
              "Installing updates\n"
              "Installing  1 of  3 - MAIN\n"
              "     1 of  2 - 'CorQuillet.exe'\n"
              "     2 of  2 - 'Main.dat'\n"
              "Installing  2 of  3 - REPORTS\n"
              "     1 of  2 - 'Reports.dll'\n"
              "     2 of  2 - 'Reports.dat'\n"
              "Installing  3 of  3 - TOOLS\n"
              "     1 of  2 - 'Tools.dll'\n"
              "     2 of  2 - 'Tools.dat'\n"
              "3 Updates installed");
    EXPECT_EQ(S(w.lbInstallHeading->text()), "Update complete");
    // The wizard object outlives its window, so its pages and logs can still be read after the
    // window has closed.
    EXPECT_FALSE(w.isVisible()) << "the window closes after a complete update";
    EXPECT_EQ(answers.messages, std::vector<std::string>{
                                    "Updates installed, press OK to return to Corvanta Quillet"});

    EXPECT_EQ(Read("CorQuillet.exe"), VersionedProgram("app32.exe"));
    EXPECT_EQ(Read("Reports.dat"), TempDir::Read(product.File("Reports.dat")));
    EXPECT_EQ(Read("Tools.dll"), VersionedProgram("app64.exe"));
    const std::vector<std::string> changeLogs = Entries("Updates");
    // The ASSERT stops the test when there is no log, since the lines below index the first entry.
    // rfind with position 0 can match only at the start, which makes it a prefix test.
    ASSERT_EQ(changeLogs.size(), 1u);
    EXPECT_EQ(changeLogs[0].rfind("UpdateLog", 0), 0u) << changeLogs[0];
    const std::string changeLog = Read("Updates/" + changeLogs[0]);
    EXPECT_NE(changeLog.find("REPORTS,REPORTS of Quillet,<not found>,5.0.12.300 (01/03/2026)"),
              std::string::npos)
        << changeLog;
    EXPECT_TRUE(UpdateFolderEntries().empty()) << "installed packages are deleted";
}

// A file of the last package held open, as a running product holds it: nothing is installed,
// the page says so and offers Retry, and once the file is free Retry installs the whole release.
TEST_F(InternetWizard, AHeldFileStopsTheWholeReleaseAndRetryInstallsItOnceFree) {
    ModalAnswers answers;
    TfmUpdate& w = Open(NoPrompt());
    // Tools.dll belongs to the last of the three packages. If files were checked package by
    // package, MAIN and REPORTS would be in before the held file was met; the checks below show
    // that the failure leaves neither of them in.
    auto held =
        platform::OpenShared(programDir + "Tools.dll", platform::kAccessRead, platform::kDenyNone);
    ASSERT_TRUE(held);
    Press(w.btnNext);
    Press(w.btnNext);
    Press(w.btnNext);
    ASSERT_EQ(w.ActivePage(), w.tsInstallIntro) << answers.All();
    Press(w.btnNext);
    ASSERT_EQ(w.ActivePage(), w.tsInstall);
    EXPECT_EQ(S(w.lbInstallHeading->text()), "Update failed: nothing was installed");
    const std::string heldText = "Failed to get exclusive access to '" + programDir +
                                 "Tools.dll', another PC might be using this file";
    const std::string advice =
        "Nothing was installed. Close Corvanta Quillet on this computer, then press Retry";
    EXPECT_NE(Lines(w.memInstall).find(heldText + "\n" + advice), std::string::npos)
        << Lines(w.memInstall);
    ASSERT_EQ(answers.messages.size(), 1u) << answers.All();
    EXPECT_EQ(answers.messages[0].rfind("Errors occurred installing the updates.\n", 0), 0u);
    EXPECT_NE(answers.messages[0].find(advice), std::string::npos) << answers.All();
    EXPECT_TRUE(w.btnRetryInstall->isVisible());
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(Read("CorQuillet.exe"), VersionedProgram("noversion.exe"));
    EXPECT_FALSE(FileExists(programDir + "Reports.dll"));
    EXPECT_EQ(Read("Tools.dll"), VersionedProgram("app32.exe"));
    EXPECT_EQ(UpdateFolderEntries().size(), 3u) << "the packages stay for the retry";

    // The handle is closed before Retry, as closing the product would do. Retry works from the
    // three packages still in the update folder, so the earlier pages are not gone through again.
    held.reset();
    answers.messages.clear();
    Press(w.btnRetryInstall);
    EXPECT_EQ(S(w.lbInstallHeading->text()), "Update complete") << Lines(w.memInstall);
    EXPECT_NE(Lines(w.memInstall).find("3 Updates installed"), std::string::npos);
    // The log begins afresh with the retry: a line of the failed attempt must not stand beside the
    // success.
    EXPECT_EQ(Lines(w.memInstall).find("Update failed"), std::string::npos);
    EXPECT_EQ(answers.messages, std::vector<std::string>{
                                    "Updates installed, press OK to return to Corvanta Quillet"});
    EXPECT_FALSE(w.isVisible()) << "the window closes after a complete update";
    EXPECT_EQ(Read("CorQuillet.exe"), VersionedProgram("app32.exe"));
    EXPECT_EQ(Read("Reports.dll"), VersionedProgram("app64.exe"));
    EXPECT_EQ(Read("Tools.dll"), VersionedProgram("app64.exe"));
    EXPECT_TRUE(UpdateFolderEntries().empty());
    wizard.reset();
    EXPECT_NE(Recorded("RelInfoInstalled"), "");
}

// Cancel Install pressed while the first package is staged: nothing goes in, and the heading says
// so.
TEST_F(InternetWizard, CancelInstallLeavesTheProgramFolderAsItWasAndSaysSo) {
    ModalAnswers answers;
    TfmUpdate& w = Open(NoPrompt());
    Press(w.btnNext);
    Press(w.btnNext);
    Press(w.btnNext);
    ASSERT_EQ(w.ActivePage(), w.tsInstallIntro) << answers.All();
    // Clicked at the first moment the installation lets window events run.
    QTimer::singleShot(0, w.btnCancelInstall, [&w] { w.btnCancelInstall->click(); });
    // The timer above is already queued, so it fires from within this call, the first time the
    // installation processes events. The call returns after the cancellation has been carried
    // through.
    Press(w.btnNext);
    ASSERT_EQ(w.ActivePage(), w.tsInstall);
    EXPECT_EQ(S(w.lbInstallHeading->text()), "Update cancelled: nothing was installed")
        << Lines(w.memInstall);
    EXPECT_NE(Lines(w.memInstall)
                  .find("Nothing was installed: every file of the program folder is as it was\n"
                        "Action cancelled by user."),
              std::string::npos)
        << Lines(w.memInstall);
    // A cancellation the user asked for needs no message box and offers no Retry, unlike the
    // failure in the test before; the heading and the log carry the outcome.
    EXPECT_TRUE(answers.messages.empty()) << answers.All();
    EXPECT_TRUE(w.isVisible());
    EXPECT_FALSE(w.btnRetryInstall->isVisible());
    EXPECT_EQ(Read("CorQuillet.exe"), VersionedProgram("noversion.exe"));
    EXPECT_FALSE(FileExists(programDir + "Reports.dll"));
    EXPECT_EQ(UpdateFolderEntries().size(), 3u) << "the packages stay for the next run";
}

TEST_F(InternetWizard, AutoRunGoesToTheEndAndClosesByItself) {
    ModalAnswers answers;
    // No password is handed over, yet an automatic run asks for none.
    TfmUpdate& w = Open("", true);
    // Open returns when the automatic run has ended, so everything from here looks at a finished
    // run. The prompt guards an installed product and this folder has one, which makes the empty
    // list of prompts meaningful.
    EXPECT_TRUE(answers.prompts.empty());
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(w.ActivePage(), w.tsInstall);
    EXPECT_EQ(S(w.lbInstallHeading->text()), "Update complete");
    EXPECT_EQ(answers.messages, std::vector<std::string>{
                                    "Updates installed, press OK to return to Corvanta Quillet"});
    EXPECT_EQ(Read("CorQuillet.exe"), VersionedProgram("app32.exe"));
    EXPECT_EQ(Read("Tools.dat"), TempDir::Read(product.File("Tools.dat")));
    EXPECT_EQ(Entries("Updates").size(), 1u);
}

TEST_F(InternetWizard, TheClosingMessageOfAnAutomaticRunTimesOutWhereAnAttendedOneWaits) {
    // The release is installed by an automatic run and then by clicks, and the closing message
    // must be the same apart from its timeout. The recording presenter takes the place of
    // ModalAnswers because its requests show the timeout asked for.
    for (bool automatic : {true, false}) {
        SCOPED_TRACE(automatic ? "automatic" : "attended");
        // Every message answered at once, as it was asked.
        RecordingPresenter messages;
        TfmUpdate& w = Open(NoPrompt(), automatic);
        // Four clicks go from the welcome page over the selection, the download and the page
        // before the installation to the installation itself. An automatic run goes the same way
        // within Open.
        if (!automatic)
            for (int next = 0; next < 4; ++next) Press(w.btnNext);
        EXPECT_EQ(w.ActivePage(), w.tsInstall);
        EXPECT_FALSE(w.isVisible()) << "the run ends by itself";
        ASSERT_EQ(messages.requests.size(), 1u);
        const TMessageRequest& closing = messages.requests[0];
        EXPECT_EQ(closing.shownText, "Updates installed, press OK to return to Corvanta Quillet");
        if (automatic) {
            // A few seconds, then OK answers for nobody.
            EXPECT_GE(closing.timeoutSeconds, 2);
            EXPECT_LE(closing.timeoutSeconds, 10);
        } else {
            EXPECT_EQ(closing.timeoutSeconds, 0);
        }
        // The wizard goes before its program file is put back. Only CorQuillet.exe is restored, so
        // the second run has just MAIN due; REPORTS and TOOLS stay current from the first.
        wizard.reset();
        // The next run finds the release older again.
        root.Write("program/CorQuillet.exe", VersionedProgram("noversion.exe"));
    }
}

TEST_F(InternetWizard, TheGridsPopupSavesTheChangeLogWhereTheUserChooses) {
    ModalAnswers answers;
    TfmUpdate& w = Open(NoPrompt());
    Press(w.btnNext);
    ASSERT_EQ(w.ActivePage(), w.tsDownIntro) << answers.All();
    ASSERT_TRUE(w.sgDownIntro->actions().contains(w.miExport));
    std::string offered;
    // The handler is set up before trigger(), which does not return until the dialog has closed,
    // and it notes what the dialog offered while the dialog still exists.
    OnModal<QFileDialog> save([&](QFileDialog& dialog) {
        offered = S(dialog.nameFilters().join(";") + " " + dialog.defaultSuffix() + " " +
                    dialog.selectedFiles().value(0).section('/', -1));
        // With DontConfirmOverwrite unset the dialog asks before it lets an existing file be
        // replaced.
        EXPECT_FALSE(dialog.testOption(QFileDialog::DontConfirmOverwrite));
        // The name is typed without an extension; the default suffix makes it mine.csv, the file
        // read below. fileNameEdit is the object name of the entry in Qt's own dialog, which the
        // offscreen platform uses for want of a native one.
        dialog.findChild<QLineEdit*>("fileNameEdit")
            ->setText(QString::fromStdString(root.File("mine")));
        // accept() is protected in QFileDialog but public in QDialog; the call through the base
        // still reaches the file dialog's override, which checks the name and adds the suffix.
        static_cast<QDialog&>(dialog).accept();
    });
    w.miExport->trigger();
    ASSERT_TRUE(save.seen);
    EXPECT_EQ(offered, "csv files (*.csv) csv ChangeLog.csv");
    const std::string csv = TempDir::Read(root.File("mine.csv"));
    EXPECT_EQ(csv.rfind("Software Updates Change Log", 0), 0u) << csv;
    for (const char* chunk : {"MAIN", "REPORTS", "TOOLS"})
        EXPECT_NE(csv.find(chunk), std::string::npos) << chunk << " in " << csv;
    EXPECT_EQ(csv.find("HELP"), std::string::npos) << "current chunks are not listed";
}

TEST_F(InternetWizard, WithNothingToUpdateTheSelectionSaysSoAndAnAutomaticRunClosesThere) {
    // Copying the six files as published makes their three chunks current; the fixture already has
    // HELP current. The first run is attended and ends with Exit, the second is automatic and
    // closes by itself.
    for (const char* file :
         {"CorQuillet.exe", "Main.dat", "Reports.dll", "Reports.dat", "Tools.dll", "Tools.dat"})
        fs::copy_file(product.File(file), programDir + file, fs::copy_options::overwrite_existing);
    {
        ModalAnswers answers;
        TfmUpdate& w = Open(NoPrompt());
        Press(w.btnNext);
        ASSERT_EQ(w.ActivePage(), w.tsDownIntro) << answers.All();
        EXPECT_TRUE(w.pnDownIntroNoRecords->isVisible());
        EXPECT_FALSE(w.sgDownIntro->isVisible());
        EXPECT_EQ(S(w.pnDownIntroNoRecords->text()),
                  "Your Corvanta Quillet software is fully up to date.");
        EXPECT_EQ(S(w.lbDownIntroMessage->text()), "There are no updates to download");
        EXPECT_EQ(S(w.lbDownIntroTotalSize->text()), "No files selected for download");
        EXPECT_EQ(GridRows(), std::vector<std::string>{"File | Description | Installed | Latest"});
        EXPECT_EQ(Caption(w.btnCancel->text()), "Exit");
        EXPECT_FALSE(w.btnNext->isEnabled());
        EXPECT_TRUE(w.btnPrev->isEnabled());
        Press(w.btnCancel);
        EXPECT_FALSE(w.isVisible()) << "nothing to lose: Exit asks nothing";
        EXPECT_EQ(answers.All(), "");
    }
    wizard.reset();
    ModalAnswers answers;
    TfmUpdate& w = Open(NoPrompt(), true);
    EXPECT_FALSE(w.isVisible());
    // The automatic run stops at the selection page: the window closes there without the closing
    // message that follows an installation.
    EXPECT_EQ(w.ActivePage(), w.tsDownIntro);
    EXPECT_EQ(answers.All(), "");
}

TEST_F(InternetWizard, ACheckThatFailsOnEverySiteSaysWhyAndReturnsToTheWelcomePage) {
    // Two ports that refuse connections give two sites that fail in the same way. TryOtherSites=1
    // below makes the check go on to the second instead of giving up after the first.
    const std::string first = "127.0.0.1:" + std::to_string(RefusingPort());
    const std::string second = "127.0.0.1:" + std::to_string(RefusingPort());
    Sites({"http://" + first + "/site/", "http://" + second + "/site/"});
    ProductIni("[SoftwareUpdates]\r\nTryOtherSites=1\r\n");
    ModalAnswers answers;
    TfmUpdate& w = Open(NoPrompt());
    Press(w.btnNext);
    EXPECT_EQ(w.ActivePage(), w.tsWelcome);
    // One message for the whole check, each site with what failed and what to do next; the
    // transfers' own lines of both sites behind "More >>".
    ASSERT_EQ(answers.messages.size(), 1u) << answers.All();
    std::string expected = "All sites are un-reachable. Contact Corvanta support.\n";
    for (const std::string& site : {first, second})
        expected += "\nHTTP: " + site +
                    " - Failed to download latest release information from http://" + site +
                    "/site/update.zip\nCould not connect to " + ReplaceText(site, ":", " port ") +
                    ".\nThe connection was refused.\nNext: check whether your network needs a "
                    "proxy to reach the site.";
    EXPECT_EQ(answers.messages[0], expected);
    // details runs parallel to messages, so entry 0 belongs to the one message. The local path
    // that follows "to" depends on the test's folder and is left out of the comparison.
    for (const std::string& site : {first, second})
        EXPECT_NE(answers.details[0].find("10061: Failed to download file http://" + site +
                                          "/site/update.zip to "),
                  std::string::npos)
            << answers.details[0];
    // The wizard is left ready for another try: Next can start the check again and Cancel can
    // close.
    EXPECT_TRUE(w.btnNext->isEnabled());
    EXPECT_FALSE(w.btnPrev->isEnabled());
    EXPECT_TRUE(w.btnCancel->isEnabled());
    EXPECT_TRUE(w.isVisible());
}

// A large package that nginx sends slowly.
class SlowDownloadWizard : public Wizard {
  protected:
    void SetUp() override {
        Wizard::SetUp();
        if (HasFatalFailure()) return;
        // 8u << 20 is 8,388,608 bytes. nginx reads 200k as 204,800 bytes a second, so the whole
        // package would take about 41 seconds, long enough for timers to act in the middle of the
        // transfer. Random content keeps the package from shrinking.
        product.Write("Big.dat", RandomBytes(8u << 20, 4));
        release = PublishInto(root.Path() + "www/site/",
                              ReleaseDescription({{"BIG", {"Big.dat"}, "Version=1.0.0.0\r\n"}}));
        nginx.emplace(root.Path() + "www", "limit_rate 200k;");
        ASSERT_TRUE(nginx->Ready());
        Sites({nginx->Url("/site/")});
    }

    TPublishResult release;
    std::optional<NginxSite> nginx;
};

TEST_F(SlowDownloadWizard, CancelStopsTheDownloadAndLeavesNoPartialPackageUnderItsName) {
    ModalAnswers answers([](const std::string& text) {
        return text.find("Are you sure") != std::string::npos ? "Yes" : "OK";
    });
    TfmUpdate& w = Open(NoPrompt());
    Press(w.btnNext);
    ASSERT_EQ(w.ActivePage(), w.tsDownIntro) << answers.All();
    // The window keeps answering while the download runs: its timers fire, its buttons press.
    QElapsedTimer sinceTick;
    sinceTick.start();
    qint64 longestWait = 0;
    // Each tick measures the time since the one before: restart() returns the elapsed milliseconds
    // and starts again. A step that blocked the event loop would delay the ticks, and longestWait
    // would grow by as much.
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout,
                     [&] { longestWait = std::max(longestWait, sinceTick.restart()); });
    ticker.start(50);
    // One press aborts the transfer running and ends the download: no further attempt at the
    // package starts.
    int presses = 0;
    bool closeDisabledMeanwhile = true;
    QTimer presser;
    QObject::connect(&presser, &QTimer::timeout, [&] {
        // The enabled button is the sign that the download runs; ticks while it is disabled do
        // nothing. The timer keeps going after the first press, so a further attempt at the
        // package would be pressed too and raise the count above 1.
        if (!w.btnDownloadCancel->isEnabled()) return;
        // The flag starts true and can only turn false, so the condition must hold at every press.
        // presses being 1 shows that it was evaluated at all.
        closeDisabledMeanwhile = closeDisabledMeanwhile && !w.btnCancel->isEnabled() &&
                                 !w.miMain->menuAction()->isEnabled();
        ++presses;
        QTest::mouseClick(w.btnDownloadCancel, Qt::LeftButton);
    });
    presser.start(1000);
    QElapsedTimer clock;
    clock.start();
    // The whole download runs inside this call; the timers above fire from the events it
    // processes.
    Press(w.btnNext);
    EXPECT_LT(clock.elapsed(), 10000) << "8 MB at 200 KB a second would take 40 seconds";
    EXPECT_TRUE(closeDisabledMeanwhile)
        << "Cancel and the main menu are disabled while the download runs";
    EXPECT_TRUE(w.miMain->menuAction()->isEnabled());
    EXPECT_EQ(presses, 1);
    presser.stop();
    EXPECT_LT(longestWait, 1000);
    EXPECT_EQ(w.ActivePage(), w.tsDownload);
    const std::string memo = Lines(w.memDownloadProgress);
    // The user's Cancel is no failure, and what it stopped is not offered for installation.
    EXPECT_EQ(memo, "Update (1 of 1): BIG downloading - cancelled\nAction cancelled by user.");
    EXPECT_EQ(answers.All(), "");
    EXPECT_FALSE(w.btnNext->isEnabled());
    EXPECT_TRUE(w.btnPrev->isEnabled());
    EXPECT_TRUE(w.btnCancel->isEnabled());
    EXPECT_FALSE(w.btnDownloadCancel->isEnabled());
    // What arrived stays under hidden names for the next attempt to go on from; nothing is
    // there under a package's own name.
    for (const std::string& entry : UpdateFolderEntries())
        EXPECT_EQ(entry.rfind('.', 0), 0u) << entry;
    EXPECT_FALSE(FileExists(programDir + "updates/" + release.Packages[0].FileName));

    answers.messages.clear();
    // After a cancelled download the updates are still not installed, so closing asks; the
    // handler's Yes then lets the window close.
    Press(w.btnCancel);
    EXPECT_EQ(answers.messages,
              std::vector<std::string>{
                  "The updates have NOT been installed.  Are you sure you want to cancel?"});
    EXPECT_FALSE(w.isVisible());
}

// The download page names the package arriving and says how much of the selection is in and
// how long the rest takes at the rate measured; that rate, kept for the site, makes the next
// estimate of the selection page instead of the assumed 512 KB a second.
TEST_F(SlowDownloadWizard, TheDownloadPageTellsTheProgressAndTheNextEstimateUsesTheRateMeasured) {
    ModalAnswers answers;
    TfmUpdate& w = Open(NoPrompt());
    Press(w.btnNext);
    ASSERT_EQ(w.ActivePage(), w.tsDownIntro) << answers.All();
    // No rate has been measured for the site yet, so the estimate starts from the assumed one.
    // This is the counterpart of the checks at the end.
    EXPECT_NE(S(w.lbDownIntroTotalSize->text()).find("at 512 KB per second"), std::string::npos);
    std::string status, total;
    QTimer presser;
    QObject::connect(&presser, &QTimer::timeout, [&] {
        if (!w.btnDownloadCancel->isEnabled()) return;
        // The timer is stopped before the press, so it acts once. The labels are read here, during
        // the transfer, because the line with the total is empty again when Press returns.
        presser.stop();
        status = S(w.lbDownloadProgress->text());
        total = S(w.lbDownloadTotal->text());
        QTest::mouseClick(w.btnDownloadCancel, Qt::LeftButton);
    });
    // The wait before the press gives the transfer time to produce a rate, which the status must
    // show in KBytes/s and on which the next estimate builds.
    presser.start(1200);
    Press(w.btnNext);
    EXPECT_TRUE(status.starts_with("BIG: Downloading (")) << status;
    EXPECT_TRUE(status.ends_with(" KBytes/s")) << status;
    // 8 MB at 200 KB a second: about 40 seconds in all.
    EXPECT_TRUE(total.ends_with("% of the selected updates downloaded, less than a minute left"))
        << total;
    EXPECT_EQ(S(w.lbDownloadTotal->text()), "") << "the line goes with the step";

    // Back from the download page leads to the welcome page, so the check runs again and the
    // selection page is built anew with the rate now kept for the site.
    Press(w.btnPrev);
    ASSERT_EQ(w.ActivePage(), w.tsWelcome);
    Press(w.btnNext);
    ASSERT_EQ(w.ActivePage(), w.tsDownIntro) << answers.All();
    const std::string estimate = S(w.lbDownIntroTotalSize->text());
    // " download at " is 13 characters long, so the number starts at + 13; atoi then stops at the
    // blank before "KB". The ASSERT keeps a failed search from being used as a position.
    const size_t at = estimate.find(" download at ");
    ASSERT_NE(at, std::string::npos) << estimate;
    // What arrived in a second of a 200 KB a second line, the socket buffers' head start with it.
    const int kilobytes = std::atoi(estimate.c_str() + at + 13);
    EXPECT_GT(kilobytes, 100) << estimate;
    EXPECT_LT(kilobytes, 400) << estimate;
    EXPECT_TRUE(estimate.ends_with(" KB per second")) << estimate;
}

TEST(DownloadProgressLine, SaysTheShareOfTheSelectionAndTheTimeLeft) {
    // The rate is per second. (100,000 - 40,000) / 1,000 is 60 seconds, "about 1 minute", while 30
    // seconds is "less than a minute"; 1,000,000 / 4,000 is 250 seconds, about 4 minutes. Without
    // a rate the time is left out, an empty selection gives no text, since there is nothing to
    // take a share of, and 1,200 of 1,000 is held at 100%.
    struct Case {
        int64_t selection, done, rate;
        std::string text;
    } cases[] = {
        {0, 0, 1000, ""},
        {1000, 400, 0, "40% of the selected updates downloaded"},
        {100000, 70000, 1000, "70% of the selected updates downloaded, less than a minute left"},
        {100000, 40000, 1000, "40% of the selected updates downloaded, about 1 minute left"},
        {1000000, 0, 4000, "0% of the selected updates downloaded, about 4 minutes left"},
        {1000, 1200, 1000, "100% of the selected updates downloaded, less than a minute left"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DownloadProgressText({"BIG", c.selection, c.done, c.rate}), c.text)
            << c.selection << " " << c.done << " " << c.rate;
}

// An installed product whose runs stop before they reach a site: the password prompt and the
// return to the calling program.
class InstalledWizard : public Wizard {
  protected:
    void SetUp() override {
        Wizard::SetUp();
        if (HasFatalFailure()) return;
        // The prompt guards an installed product only.
        root.Write("program/CorQuillet.exe", VersionedProgram("app32.exe"));
        Sites({DeadSite()});
    }
};

TEST_F(InstalledWizard, TitlesAreTheCaptionsAloneAndTheFooterAndTextsCarryTheNameAndVersion) {
    const std::string name = "Corvanta Quillet Practice Manager for the Veterinary Clinics";
    ModalAnswers answers;
    // The long name from APPNAME must turn up in the window title, the messages' caption and the
    // network text alike.
    TfmUpdate& w = Open(NoPrompt() + "VERCHANGE_FILE=CorQuillet.exe\r\nAPPNAME=" + name + "\r\n");
    ASSERT_EQ(w.ActivePage(), w.tsWelcome) << answers.All();
    EXPECT_EQ(S(w.windowTitle()), name + " Software updates (Protocol: HTTP, Site: " +
                                      w.Engine().FileTransfer().Host() + ")");
    // Qt appends a display name, once one is set, to every title the desktop shows.
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), QCoreApplication::applicationName());
    EXPECT_EQ(ApplicationTitle(), name + " Software Updates") << "the messages' caption";

    // The footer: the program and its version, which a program of this platform has only as
    // the version it is built as; a path may break after each of its folders.
    const std::string exe = programDir + "qlUpdate";
    // The footer carries zero-width spaces, U+200B, at the places where a long path may break.
    // They are invisible but part of the text, so they are removed before the comparison.
    EXPECT_EQ(S(w.lbExeName->text().remove(QChar(0x200B))),
              exe + " Version:" + ProgramVersionText(exe));
    // Guards the comparison above, which would also pass if both sides had an empty version.
    EXPECT_FALSE(ProgramVersionText(exe).empty());

    // The network text in paragraphs that wrap to the page, not in the lines of one width.
    EXPECT_EQ(S(w.MemoLocalUpd->toPlainText()),
              "This facility stores a copy of the most current downloaded updates on your local "
              "network allowing other copies of " +
                  name +
                  " to update without downloading from the Corvanta website.\n\n"
                  "By default updates are copied to a subfolder of your database directory called "
                  "NetUpdt. If you have multiple databases you may want to change this setting "
                  "using Main-> Local Network Settings. If you change this setting you must repeat "
                  "this step for each separate copy of the " +
                  name + " EXE files. Refer to the " + name +
                  " help file for further instructions.");
    EXPECT_EQ(w.MemoLocalUpd->lineWrapMode(), QPlainTextEdit::WidgetWidth);
}

TEST_F(InstalledWizard, TheEntryUpperCasedMustBeThePassword) {
    // Without PASSWORD in the parameters a default applies; with it, that value does. The second
    // case types the password in lower case and passes because the entry is upper-cased before the
    // comparison. Cancel ends like a wrong entry, with the message and no window.
    const struct {
        std::string params;
        std::optional<std::string> entry;  // none: Cancel
        bool accepted;
    } cases[] = {
        {"", "1482", true},
        {"PASSWORD=QUILL7\r\n", "quill7", true},
        {"", "1483", false},
        {"", std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.params + " entry " + c.entry.value_or("<Cancel>"));
        // The wizard of the case before is destroyed here, at the top, because each case opens a
        // run of its own; the first time there is none and reset() does nothing.
        wizard.reset();
        ModalAnswers answers;
        // The prompt opens within Open, so its answer must be set before.
        answers.password = c.entry;
        TfmUpdate& w = Open(c.params);
        EXPECT_EQ(answers.prompts,
                  std::vector<std::string>{"Software Updates Password: Please enter password for "
                                           "Corvanta Quillet Software Update"});
        EXPECT_EQ(w.isVisible(), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(w.ActivePage(), w.tsWelcome);
            EXPECT_EQ(answers.All(), "");
        } else {
            EXPECT_EQ(
                answers.messages,
                std::vector<std::string>{
                    "Password not accepted, Corvanta Quillet Software Updates will now quit"});
        }
    }
}

// A release shared through a local network folder, and an installation of release 1 that has
// the folder configured.
class LanWizard : public Wizard {
  protected:
    void SetUp() override {
        Wizard::SetUp();
        if (HasFatalFailure()) return;
        fs::create_directories(netDir);
        // NetworkUpdateDir only names the folder. The parameter NetworkUpdate=1, which the tests
        // pass to Open, is what makes a run start from it.
        ProductIni("[SoftwareUpdates]\r\nNetworkUpdateDir=" + netDir + "\r\n");
        product.Write("CorQuillet.exe", VersionedProgram("app32.exe"));
        product.Write("Reports.dll", VersionedProgram("app64.exe"));
        release = PublishInto(
            netDir, ReleaseDescription({{"MAIN", {"CorQuillet.exe"}, "Version=4.1.0.7\r\n"},
                                        {"REPORTS", {"Reports.dll"}, "Version=5.0.12.300\r\n"}}));
        root.Write("program/CorQuillet.exe", VersionedProgram("noversion.exe"));
        SetModified(programDir + "CorQuillet.exe", 2025, 1, 15, 10, 30);
        // A LAN update reads nothing from the site, yet a run needs one configured.
        Sites({DeadSite()});
    }

    // root is a member of the base class and so already exists when this is initialised. The
    // trailing slash is needed because file names are appended directly.
    const std::string netDir = root.Path() + "netupdt/";
    TPublishResult release;
};

TEST_F(LanWizard, ChoosingTheInternetInTheNetworkFolderDialogReturnsToTheWelcomePage) {
    ModalAnswers answers;
    TfmUpdate& w = Open(NoPrompt() + "NetworkUpdate=1\r\n");
    ASSERT_EQ(w.ActivePage(), w.tsDownIntro) << answers.All();
    // Choosing the Internet and confirming has to change the folder in the engine's state, the
    // choice of a network update, the page and the stored default together. The menu item then
    // offers the way back, to the Local Area Network.
    OnModal<TfmNewInstall> internet([](TfmNewInstall& dialog) {
        dialog.rbInternet->click();
        QTest::mouseClick(dialog.btnInstall, Qt::LeftButton);
    });
    w.miLocalUpdates->trigger();
    ASSERT_TRUE(internet.seen);
    EXPECT_EQ(w.Engine().State().NetworkUpdateDir, "");
    EXPECT_FALSE(w.Engine().Choices().NetworkUpdate);
    EXPECT_EQ(w.ActivePage(), w.tsWelcome);
    EXPECT_EQ(Caption(w.miLanOrWebMode->text()), "Install from Local Area Network");
    EXPECT_EQ(Recorded("NetworkUpdateDir"), "") << "saved as the default, ticked at the start";
}

TEST_F(LanWizard, StartsOnTheSelectionAndInstallsFromTheNetworkFolder) {
    ModalAnswers answers;
    TfmUpdate& w = Open(NoPrompt() + "NetworkUpdate=1\r\n");
    ASSERT_EQ(w.ActivePage(), w.tsDownIntro) << answers.All();
    EXPECT_EQ(S(w.windowTitle()), "Corvanta Quillet Software updates (Local Network Updates)");
    EXPECT_EQ(GridRows(),
              (std::vector<std::string>{
                  "File | Description | Installed | Latest",
                  "MAIN | MAIN of Quillet | 15/01/2025 | 4.1.0.7 (01/03/2026)",
                  "REPORTS | REPORTS of Quillet | <not found> | 5.0.12.300 (01/03/2026)"}));
    EXPECT_EQ(S(w.lbDownIntroTotalSize->text()),
              "2 files selected, total " +
                  FormatByteSize(2, release.Packages[0].Bytes + release.Packages[1].Bytes))
        << "no download time for the network folder";
    // A network run starts on this page, so there is nothing to go back to.
    EXPECT_FALSE(w.btnPrev->isEnabled());
    EXPECT_TRUE(w.btnNext->isEnabled());
    EXPECT_EQ(answers.All(), "");

    // One press leads straight to the installation: the packages are already at hand, so the
    // download page and the page before the installation are passed over.
    Press(w.btnNext);
    EXPECT_EQ(w.ActivePage(), w.tsInstall);
    EXPECT_NE(Lines(w.memInstall).find("Installing updates from: " + netDir), std::string::npos)
        << Lines(w.memInstall);
    EXPECT_EQ(S(w.lbInstallHeading->text()), "Update complete");
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(answers.messages, std::vector<std::string>{
                                    "Updates installed, press OK to return to Corvanta Quillet"});
    EXPECT_EQ(Read("CorQuillet.exe"), VersionedProgram("app32.exe"));
    EXPECT_EQ(Read("Reports.dll"), VersionedProgram("app64.exe"));
    wizard.reset();
    EXPECT_TRUE(Recorded("LastUpdated").ends_with(" (Local network update)"))
        << Recorded("LastUpdated");
    // Packages are deleted after an Internet run but stay here, because other copies of the
    // program on the network update from the same folder.
    for (const TPublishedPackage& package : release.Packages)
        EXPECT_TRUE(FileExists(netDir + package.FileName))
            << "the folder keeps " << package.FileName;
}

// The folder's packages are verified on the selection page; when none passes, nothing is offered
// for installation and the page says why.
TEST_F(LanWizard, WhenNoPackageOfTheFolderPassesItsChecksNothingIsOffered) {
    for (const TPublishedPackage& package : release.Packages) {
        std::string bytes = TempDir::Read(netDir + package.FileName);
        // XOR with a value other than zero is certain to change the byte. The length stays the
        // same, so only a check of the content can notice the damage.
        bytes[bytes.size() / 2] ^= 0x5a;
        root.Write("netupdt/" + package.FileName, bytes);
    }
    ModalAnswers answers;
    TfmUpdate& w = Open(NoPrompt() + "NetworkUpdate=1\r\n");
    ASSERT_EQ(w.ActivePage(), w.tsDownIntro) << answers.All();
    // The header and the two updates: what is due is known from the release information, which is
    // intact; only the packages are damaged.
    EXPECT_EQ(GridRows().size(), 3u) << "the updates due are listed";
    EXPECT_FALSE(w.btnNext->isEnabled());
    EXPECT_EQ(S(w.lbDownIntroMessage->text()), "None of the 2 updates could be downloaded");
    EXPECT_EQ(answers.All(), "");
    EXPECT_EQ(Read("CorQuillet.exe"), VersionedProgram("noversion.exe"));
    wizard.reset();
    EXPECT_EQ(Recorded("LastUpdated"), "");
}

// A package of the folder that fails its checks leaves the installation out of date: the others
// go in, the page says the update failed, and no success is reported or recorded.
TEST_F(LanWizard, APackageOfTheFolderThatFailsItsChecksFailsTheUpdate) {
    // The package's file name is chosen by the publisher, so it is looked up by its chunk.
    // Damaging REPORTS, the second of two, leaves MAIN to go in first.
    std::string reports;
    for (const TPublishedPackage& package : release.Packages)
        if (package.Chunk == "REPORTS") reports = package.FileName;
    std::string bytes = TempDir::Read(netDir + reports);
    bytes[bytes.size() / 2] ^= 0x5a;
    root.Write("netupdt/" + reports, bytes);
    ModalAnswers answers;
    TfmUpdate& w = Open(NoPrompt() + "NetworkUpdate=1\r\n");
    ASSERT_EQ(w.ActivePage(), w.tsDownIntro) << answers.All();
    EXPECT_TRUE(w.btnNext->isEnabled()) << "the sound package may go in";

    Press(w.btnNext);
    EXPECT_EQ(w.ActivePage(), w.tsInstall);
    EXPECT_EQ(S(w.lbInstallHeading->text()),
              "Update incomplete: 1 update was installed, others were not");
    EXPECT_TRUE(w.isVisible());
    const std::string why = "REPORTS is not installed: its package " + reports +
                            " is missing or failed its checks: CRC ERROR ";
    EXPECT_NE(Lines(w.memInstall).find("Skipping  2 of  2 - REPORTS\n" + why), std::string::npos)
        << Lines(w.memInstall);
    ASSERT_EQ(answers.messages.size(), 1u) << answers.All();
    EXPECT_EQ(answers.messages[0].rfind("Errors occurred installing the updates.\n", 0), 0u)
        << answers.All();
    EXPECT_NE(answers.messages[0].find(why), std::string::npos) << answers.All();
    EXPECT_EQ(Read("CorQuillet.exe"), VersionedProgram("app32.exe"));
    EXPECT_FALSE(FileExists(programDir + "Reports.dll"));
    wizard.reset();
    // MAIN did go in, yet neither record is written, since both speak for a complete update.
    EXPECT_EQ(Recorded("LastUpdated"), "");
    EXPECT_EQ(Recorded("RelInfoInstalled"), "");
}

// Updates from a zip file chosen on the zip page.
class ZipWizard : public Wizard {
  protected:
    void SetUp() override {
        Wizard::SetUp();
        if (HasFatalFailure()) return;
        root.Write("program/CorQuillet.exe", VersionedProgram("noversion.exe"));
        Sites({DeadSite()});
    }

    // A zip of these product files (each written with its content first), under password.
    std::string Zip(const std::string& name,
                    const std::vector<std::pair<std::string, std::string>>& files,
                    const std::string& password) {
        TStringList specs;
        for (const auto& [file, content] : files) specs.Add(product.Write(file, content));
        const std::string zip = root.File(name);
        // Tests make several zips under one name with different passwords, so an old file goes
        // first and each zip holds only what is listed here, under a single password.
        fs::remove(zip);
        EXPECT_TRUE(TCorZip::ZipFiles(zip, specs, true, 4, password)) << zip;
        return zip;
    }
    std::string UpdateZip(const std::string& name, const std::string& password) {
        return Zip(name,
                   {{"CorQuillet.exe", VersionedProgram("app32.exe")}, {"Readme.txt", "release 2"}},
                   password);
    }
    // The wizard on the zip page, chosen on the welcome page.
    TfmUpdate& OpenZipPage() {
        TfmUpdate& w = Open(NoPrompt());
        Choose(w.rgWelSource, 1);
        EXPECT_FALSE(w.lbWelcomeDialUp->isVisible());
        Press(w.btnNext);
        EXPECT_EQ(w.ActivePage(), w.tsCDBrowse);
        return w;
    }
    // Next on the zip page with this path and password choice (entry: the typed password).
    void TryZip(const std::string& path, int passwordChoice = 0, const std::string& entry = "") {
        // The choices are 0 for no password, 1 for the default one and 2 for a typed one; only the
        // last shows the panel with the entry. The entry is set in every case, so text typed in an
        // earlier attempt cannot carry over.
        Choose(wizard->rgCDBrowPassword, passwordChoice);
        EXPECT_EQ(wizard->panCDBrow->isVisible(), passwordChoice == 2);
        wizard->edCDBrowPassword->setText(QString::fromStdString(entry));
        wizard->edCDBrow->setText(QString::fromStdString(path));
        Press(wizard->btnNext);
    }
};

TEST_F(ZipWizard, APathIsCheckedBeforeTheZipIsOpened) {
    const std::string zip = UpdateZip("update.zip", "");
    const std::string missing = root.File("missing.zip");
    // The cases also show the order of the checks. notes.txt and update.zip.bak do not exist, yet
    // the complaint is about the extension, and a missing folder is named before the missing file
    // in it, so the existence of the zip comes after both. The .bak case shows that only the last
    // extension counts.
    const struct {
        std::string path;
        int passwordChoice;
        std::string message;
    } cases[] = {
        {"   ", 0, "You must specify a path before continuing"},
        {root.File("nowhere/update.zip"), 0,
         "Directory " + root.File("nowhere/") + " does not exist"},
        {root.File("notes.txt"), 0, "File " + root.File("notes.txt") + " is not a zip file"},
        {root.File("update.zip.bak"), 0,
         "File " + root.File("update.zip.bak") + " is not a zip file"},
        {zip, 2, "You must enter a password or select 'No password', or 'Default password'"},
        {missing, 0, "Zip file " + missing + " not found"},
    };
    ModalAnswers answers;
    TfmUpdate& w = OpenZipPage();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        answers.messages.clear();
        TryZip(c.path, c.passwordChoice);
        EXPECT_EQ(answers.messages, std::vector<std::string>{c.message});
        EXPECT_EQ(w.ActivePage(), w.tsCDBrowse);
    }

    // The missing zip's path was kept: the page shows it again.
    Press(w.btnPrev);
    ASSERT_EQ(w.ActivePage(), w.tsWelcome);
    Press(w.btnNext);
    ASSERT_EQ(w.ActivePage(), w.tsCDBrowse);
    EXPECT_EQ(S(w.edCDBrow->text()), missing);
}

TEST_F(ZipWizard, EachPasswordChoiceOpensItsZipAndAWrongOneDoesNot) {
    // Taken from the product settings, so the test follows the default whatever it is.
    const std::string defaultPassword = ProductSetting("Passwords", "DefaultArchivePassword");
    const struct {
        std::string zipPassword;
        int choice;
        std::string entry;
        // The password the engine must hold after Next: "s3cret  ", typed with trailing blanks,
        // arrives as "s3cret".
        std::string expectedPassword;
        // The zip's complaint, any of these; none when it opens. A wrong password passes the
        // traditional encryption's one-byte check once in 256 zips and then fails as damage.
        std::vector<std::string> refusals;
    } cases[] = {
        {"", 0, "", "", {}},
        {defaultPassword, 1, "", defaultPassword, {}},
        {"s3cret", 2, "s3cret  ", "s3cret", {}},
        {"s3cret", 2, "secret", "secret", {"Wrong password", "The compressed data is damaged"}},
    };
    ModalAnswers answers;
    TfmUpdate& w = OpenZipPage();
    for (const auto& c : cases) {
        SCOPED_TRACE("choice " + std::to_string(c.choice) + " entry '" + c.entry + "'");
        // The extension counts in any case.
        const std::string zip = UpdateZip("Update.Zip", c.zipPassword);
        answers.messages.clear();
        TryZip(zip, c.choice, c.entry);
        // Checked before looking at the outcome, and for the wrong password as well: the choices
        // are stored even when the zip then does not open.
        EXPECT_EQ(w.Engine().Choices().ZipPassword, c.expectedPassword);
        EXPECT_EQ(w.Engine().Choices().ZipFileName, zip);
        if (c.refusals.empty()) {
            ASSERT_EQ(w.ActivePage(), w.tsCDConf) << answers.All();
            EXPECT_EQ(S(w.lbCDConfZip->text()), zip);
            EXPECT_EQ(Lines(w.memCDConfFiles), "CorQuillet.exe version 4.1.0.7 and Readme.txt");
            EXPECT_FALSE(w.lbCDConfDbfs->isVisible());
            EXPECT_EQ(w.rgCDConf->ItemIndex(), 0);
            EXPECT_TRUE(w.btnNext->isEnabled());
            EXPECT_EQ(answers.All(), "");
            Press(w.btnPrev);
        } else {
            // The zip's own message says why, and the page takes the user back.
            ASSERT_EQ(answers.messages.size(), 1u) << answers.All();
            EXPECT_NE(answers.messages[0].find("Zip error on file \"CorQuillet.exe\""),
                      std::string::npos);
            EXPECT_TRUE(std::any_of(
                c.refusals.begin(), c.refusals.end(),
                [&](const std::string& refusal) { return answers.messages[0].ends_with(refusal); }))
                << answers.messages[0];
        }
        ASSERT_EQ(w.ActivePage(), w.tsCDBrowse);
    }
}

TEST_F(ZipWizard, NoPasswordOnAnEncryptedZipOffersTheDefaultPasswordOrATypedOne) {
    const std::string defaultPassword = ProductSetting("Passwords", "DefaultArchivePassword");
    const struct {
        std::string zipPassword;
        const char* answer;
        bool opens;  // with the default password
    } cases[] = {
        {defaultPassword, "Yes", true},
        {"s3cret", "Yes", false},
        {"s3cret", "No", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zipPassword + " " + c.answer);
        const std::string zip = UpdateZip("update.zip", c.zipPassword);
        ModalAnswers answers([&](const std::string& text) {
            return text.find("needs a password") != std::string::npos ? c.answer : "OK";
        });
        TfmUpdate& w = OpenZipPage();
        TryZip(zip, 0);
        ASSERT_FALSE(answers.messages.empty());
        EXPECT_EQ(answers.messages[0], "The zip file " + zip +
                                           " needs a password.\nPress Yes to open it with the "
                                           "default password, or No to type its password.");
        if (c.answer == std::string("No")) {
            // The typed password it is: the page waits for it.
            EXPECT_EQ(answers.messages.size(), 1u) << answers.All();
            ASSERT_EQ(w.ActivePage(), w.tsCDBrowse);
            // After No the page has changed the choice from 0 to 2 by itself, shown the entry and
            // given it the focus, so the user can type at once.
            EXPECT_EQ(w.rgCDBrowPassword->ItemIndex(), 2);
            EXPECT_TRUE(w.panCDBrow->isVisible());
            EXPECT_EQ(w.focusWidget(), w.edCDBrowPassword);
            answers.messages.clear();
            TryZip(zip, 2, c.zipPassword);
            EXPECT_EQ(answers.All(), "");
            EXPECT_EQ(w.ActivePage(), w.tsCDConf);
        } else if (c.opens) {
            EXPECT_EQ(answers.messages.size(), 1u) << answers.All();
            EXPECT_EQ(w.ActivePage(), w.tsCDConf);
            EXPECT_EQ(w.Engine().Choices().ZipPassword, defaultPassword);
            Press(w.btnPrev);
            EXPECT_EQ(w.rgCDBrowPassword->ItemIndex(), 1) << "the page shows the choice made";
        } else {
            // The default password is wrong for this zip: the zip says so, the page stays.
            ASSERT_EQ(answers.messages.size(), 2u) << answers.All();
            EXPECT_NE(answers.messages[1].find("Zip error on file"), std::string::npos);
            EXPECT_EQ(w.ActivePage(), w.tsCDBrowse);
        }
        wizard.reset();
    }
}

TEST_F(ZipWizard, AZipOfDataFilesCannotBeInstalled) {
    // The zip holds CorQuillet.exe too, so one data file beside a program is enough to have the
    // whole zip refused.
    const std::string zip =
        Zip("backup.zip", {{"CUSTOMER.DBF", "data"}, {"CorQuillet.exe", "old program"}}, "");
    ModalAnswers answers;
    TfmUpdate& w = OpenZipPage();
    TryZip(zip);
    ASSERT_EQ(w.ActivePage(), w.tsCDConf) << answers.All();
    EXPECT_TRUE(w.lbCDConfDbfs->isVisible());
    EXPECT_EQ(S(w.lbCDConfDbfs->text()),
              "This zip contains data files, not a software update.  If you are trying to restore "
              "a backup of your Corvanta Quillet data please use the Restore facility from the "
              "Corvanta Quillet login screen.");
    EXPECT_EQ(w.rgCDConf->ItemIndex(), 1);
    EXPECT_FALSE(w.btnNext->isEnabled());
    // Choice 0 is Install. Picking it by hand must not override the finding, so the choice goes
    // back to 1 and Next stays off.
    Choose(w.rgCDConf, 0);
    EXPECT_EQ(w.rgCDConf->ItemIndex(), 1) << "Install springs back";
    EXPECT_FALSE(w.btnNext->isEnabled());
    EXPECT_TRUE(w.btnPrev->isEnabled());
    EXPECT_EQ(Read("CorQuillet.exe"), VersionedProgram("noversion.exe"));
}

TEST_F(ZipWizard, AnUpdateFromAZipInstallsItsFiles) {
    const std::string zip =
        UpdateZip("update.zip", ProductSetting("Passwords", "DefaultArchivePassword"));
    ModalAnswers answers;
    TfmUpdate& w = OpenZipPage();
    // The main menu waits while the zip's contents are listed, as during every other step.
    std::vector<bool> menuWhileListing;
    // textChanged fires while the step writes the list, which lets the test see the menu's state
    // in the middle of it. Clearing the memo would fire it too, so empty texts are passed over.
    QObject::connect(w.memCDConfFiles, &QPlainTextEdit::textChanged, [&] {
        if (!w.memCDConfFiles->toPlainText().isEmpty())
            menuWhileListing.push_back(w.miMain->menuAction()->isEnabled());
    });
    TryZip(zip, 1);
    ASSERT_EQ(w.ActivePage(), w.tsCDConf) << answers.All();
    // Without this the count of zero below would also hold if nothing had been recorded.
    EXPECT_FALSE(menuWhileListing.empty());
    EXPECT_EQ(std::count(menuWhileListing.begin(), menuWhileListing.end(), true), 0);
    EXPECT_TRUE(w.miMain->menuAction()->isEnabled()) << "and is there again afterwards";
    Press(w.btnNext);
    ASSERT_EQ(w.ActivePage(), w.tsInstallIntro);
    Press(w.btnNext);
    EXPECT_EQ(w.ActivePage(), w.tsInstall);
    // A zip counts as one update: the log names the zip and its files, and ends without the number
    // of updates that a release from a site gives.
    EXPECT_EQ(Lines(w.memInstall),
              "Network update directory not set, skipping copy PUPs\n"
              "Checking program files can be overwritten\n"
              "Installing updates\n"
              "Installing from " +
                  zip +
                  "\n"
                  "     1 of  2 - 'CorQuillet.exe'\n"
                  "     2 of  2 - 'Readme.txt'\n"
                  "Updates installed");
    EXPECT_EQ(S(w.lbInstallHeading->text()), "Update complete");
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(answers.messages, std::vector<std::string>{
                                    "Updates installed, press OK to return to Corvanta Quillet"});
    EXPECT_EQ(Read("CorQuillet.exe"), VersionedProgram("app32.exe"));
    EXPECT_EQ(Read("Readme.txt"), "release 2");
}

TEST_F(InstalledWizard, ClosingStartsTheCallingProgramWithTheParamsFile) {
    const std::string called = root.File("called.txt");
    // The program writes to called.txt.part and then renames it, so called.txt appears only with
    // its full contents and the wait below can go by the file's existence.
    root.Write("program/CorQuillet.exe", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + called +
                                             ".part'\nmv '" + called + ".part' '" + called + "'\n");
    fs::permissions(programDir + "CorQuillet.exe", fs::perms::owner_exec, fs::perm_options::add);
    ModalAnswers answers;
    // A folder name that a joined command line would split into three arguments.
    const std::string paramsName = "-x \" --install-all \"y/params.ini";
    TfmUpdate& w = Open(NoPrompt() + "TempDir=" + root.Path() + "calling\r\n", false, paramsName);
    Press(w.btnCancel);
    EXPECT_FALSE(w.isVisible());
    // The calling program runs as a process of its own after the window has closed, so its record
    // may come some time later.
    ASSERT_TRUE(QTest::qWaitFor([&] { return FileExists(called); }, 10000));
    const std::string params = root.File(paramsName);
    // One line is one argument, so the blanks and quotes of the folder name survived the start.
    EXPECT_EQ(TempDir::Read(called), "/params:" + params + "\n");
    // ReadString answers with its default "?" when the key is missing, so the empty result shows
    // that the key is still there with its value cleared.
    EXPECT_EQ(TIniFile(params).ReadString("PARAMS", "TempDir", "?"), "")
        << "the calling program makes its own temporary folder";
    EXPECT_EQ(answers.All(), "");
}

}  // namespace
