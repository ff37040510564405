// The About box: its texts, its links' highlight and what clicking them opens.
#include "Fabout.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QTest>

#include "CorButton.h"
#include "CorvDlg.h"
#include "Environment.h"
#include "ProgramVersion.h"
#include "ShortenedCaption.h"
#include "TempDir.h"
#include "TestData.h"
#include "uFileLib.h"

namespace {

// Checks the About box against a program file with a known version and date, in a temporary folder
// of its own. The fixture prepares one set of details; a test may change a field, but must do so
// before it builds the box from them. The tests read the labels, fonts, colours and geometry
// directly, and replace OpenUrl with a recorder, so that clicks on links can be checked without
// starting a browser or file manager. One test uses the running test program and a very long
// folder instead of the prepared ones.
class AboutBox : public ::testing::Test {
  protected:
    AboutBox() {
        program = dir.File("qlUpdate.exe");
        CopyFileBIN(TestDataFile("versinfo/app32.exe"), program, true);
        programDate = EncodeDateTime(2024, 3, 9, 14, 30, 0, 0);
        // Follows the copy, because writing the file would replace the date. A fixed date lets the
        // box's date label be compared with a known value.
        SetFileDateTime(program, programDate);
        // The values go in by position: product, program, install folder, updates folder, network
        // folder, temporary folder. The updates folder is named but not created, which the click
        // test relies on.
        details = {"Quillet", program, dir.Path(), dir.Path() + "updates/", "", dir.Path()};
    }

    static QString Text(const std::string& text) { return QString::fromStdString(text); }

    TempDir dir;
    std::string program;
    TDateTime programDate = 0;
    TAboutDetails details;
};

TEST_F(AboutBox, ShowsTheProductTheProgramAndTheRunsFolders) {
    // A network folder of blanks counts as not set, just like an empty one.
    struct Case {
        std::string networkDir, shown;
    } cases[] = {
        {"", "Network updates dir: <not set>"},
        {"   ", "Network updates dir: <not set>"},
        {"/srv/updates/", "Network updates dir: /srv/updates/"},
    };
    for (const Case& c : cases) {
        details.NetworkUpdateDir = c.networkDir;
        TfmAbout about(details);
        EXPECT_EQ(about.lbNetDir->text(), Text(c.shown));
        EXPECT_EQ(about.windowTitle(), "About Quillet Software Updates");
        EXPECT_EQ(about.lbProductName->text(), "Quillet Software Updates");
        // Comes from the version data inside the copied program, so it stays the same whatever
        // version the tests are built as.
        EXPECT_EQ(about.lbVersion->text(), "4, 1, 0, 7");
        EXPECT_EQ(about.lbDate->text(), Text(DateToStr(programDate)));
        EXPECT_EQ(about.lbExe->text(), Text("Install dir: " + dir.Path()));
        EXPECT_EQ(about.lbUpdates->text(), Text("Temp updates dir: " + dir.Path() + "updates/"));
        EXPECT_EQ(about.lbTempDir->text(), Text("Temporary dir: " + dir.Path()));
        EXPECT_EQ(about.lbWeb->text(), "www.corvanta.example");
        EXPECT_EQ(about.lbMaker->text(), "Corvanta");
    }
}

TEST_F(AboutBox, LooksAsTheFamilysAboutBoxDoes) {
    TfmAbout about(details);
    about.show();
    // The size is checked as a range, 549 give or take 1 wide and 373 give or take 4 high; the
    // test with the long name asks for exactly 549.
    EXPECT_GE(about.width(), 548);
    EXPECT_LE(about.width(), 550);
    EXPECT_GE(about.height(), 369);
    EXPECT_LE(about.height(), 377);
    EXPECT_EQ(about.minimumSize(), about.maximumSize()) << "fixed size";
    // The hint combines the bits of both buttons, so either of them alone would fail this.
    EXPECT_FALSE(about.windowFlags() & Qt::WindowMinMaxButtonsHint);
    EXPECT_EQ(about.palette().color(QPalette::Window), QColor(Qt::white));
    EXPECT_FALSE(about.ProgramIcon->pixmap().isNull()) << "the maker's logo";
    const QFont title = about.lbProductName->font();
    EXPECT_TRUE(title.bold() && title.italic());
    EXPECT_EQ(title.pixelSize(), 27);
    EXPECT_EQ(about.lbProductName->palette().color(QPalette::WindowText), QColor(0xB0, 0xC4, 0xDE));
    EXPECT_EQ(HelpContextOf(&about), 1);
}

TEST_F(AboutBox, ALongNameAndLongFoldersFitTheBoxAndAProgramOfThisPlatformShowsItsVersion) {
    const std::string name = "Corvanta Quillet Practice Manager for the Veterinary Clinics";
    // Guards the test's own data: a shorter name might fit at the full font size and prove
    // nothing.
    ASSERT_EQ(name.size(), 60u);
    // The path is built here but the folder is created further down, just before the click that
    // needs it.
    const std::string folder = FolderOfLength(dir.Path(), 120);
    const std::string programFile = platform::ExecutablePath();
    TfmAbout about({name, programFile, folder, folder + "updates/", folder + "NetUpDt/", folder});
    about.show();
    // Lets pending layout work finish before the sizes and positions are read.
    QApplication::processEvents();
    EXPECT_EQ(about.width(), 549) << "the box keeps its size";
    EXPECT_EQ(about.lbVersion->text(), Text(ProgramVersionText(programFile)));
    // Needed beside the comparison above, which two empty texts would also pass.
    EXPECT_FALSE(about.lbVersion->text().isEmpty());

    // The name takes a smaller font rather than a third line.
    const QLabel* title = about.lbProductName;
    EXPECT_LT(title->font().pixelSize(), 27);
    // Two lines plus 2 pixels of slack: with a line spacing of 20 the limit is 42, while a third
    // line would need 60.
    EXPECT_LE(title->heightForWidth(title->width()), 2 * title->fontMetrics().lineSpacing() + 2);
    EXPECT_LE(title->geometry().bottom(), about.lbVersion->geometry().top());

    const std::pair<QLabel*, std::string> folders[] = {
        {about.lbExe, "Install dir: " + folder},
        {about.lbUpdates, "Temp updates dir: " + folder + "updates/"},
        {about.lbNetDir, "Network updates dir: " + folder + "NetUpDt/"},
        {about.lbTempDir, "Temporary dir: " + folder},
    };
    // Each folder label must be shortened and must also end above the web link, so that wrapped
    // text can't run into it.
    for (const auto& [label, whole] : folders) {
        ExpectShortenedInTheMiddle(label, whole);
        EXPECT_LE(label->geometry().bottom(), about.lbWeb->geometry().top()) << whole;
    }
    // Clicking a shortened folder still opens the folder itself.
    std::vector<QUrl> opened;
    about.OpenUrl = [&](const QUrl& url) { opened.push_back(url); };
    // A link opens its folder when that exists, so without this the click would do nothing.
    ASSERT_TRUE(TryForceDirectories(folder));
    QTest::mouseClick(about.lbExe, Qt::LeftButton);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], QUrl::fromLocalFile(Text(folder)));
}

TEST_F(AboutBox, AHoveredLinkTurnsBlueWithAHandUntilTheMouseMovesOn) {
    TfmAbout about(details);
    about.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
    // Reads the colour from the palette rather than from drawn pixels, so fonts and smoothing
    // don't matter.
    const auto colour = [](const QLabel* label) {
        return label->palette().color(QPalette::WindowText);
    };
    QTest::mouseMove(about.lbExe);
    EXPECT_EQ(colour(about.lbExe), QColor(Qt::blue));
    EXPECT_EQ(about.lbExe->cursor().shape(), Qt::PointingHandCursor);
    // Moves straight from one link to the next, so the first must lose its highlight without the
    // mouse crossing bare panel.
    QTest::mouseMove(about.lbWeb);
    EXPECT_EQ(colour(about.lbExe), QColor(Qt::black)) << "left";
    EXPECT_EQ(about.lbExe->cursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(colour(about.lbWeb), QColor(Qt::blue));
    // Over the panel itself, away from every label.
    const QPoint free(about.panMain->width() - 3, about.panMain->height() - 3);
    // Makes sure the chosen point, 3 pixels in from the corner, is bare panel; over a label the
    // next check would mean something else.
    ASSERT_EQ(about.panMain->childAt(free), nullptr);
    QTest::mouseMove(about.panMain, free);
    EXPECT_EQ(colour(about.lbWeb), QColor(Qt::black));
}

TEST_F(AboutBox, ClickingALinkOpensItsFolderOnlyWhenItExists) {
    details.NetworkUpdateDir = "/no/such/network/folder/";
    TfmAbout about(details);
    std::vector<QUrl> opened;
    about.OpenUrl = [&](const QUrl& url) { opened.push_back(url); };
    about.show();
    // Four clicks give two openings: the install and temporary folders are the same existing
    // folder, hence two equal addresses.
    for (QLabel* link : {about.lbExe, about.lbUpdates, about.lbNetDir, about.lbTempDir})
        QTest::mouseClick(link, Qt::LeftButton);
    ASSERT_EQ(opened.size(), 2u) << "the updates and network folders do not exist";
    EXPECT_EQ(opened[0], QUrl::fromLocalFile(Text(dir.Path())));
    EXPECT_EQ(opened[1], QUrl::fromLocalFile(Text(dir.Path())));
    EXPECT_EQ(about.lbExe->palette().color(QPalette::WindowText), QColor(Qt::black));
    QTest::mouseClick(about.lbWeb, Qt::LeftButton);
    ASSERT_EQ(opened.size(), 3u);
    // The label shows the site without a scheme, so the box has to add it.
    EXPECT_EQ(opened[2], QUrl("http://www.corvanta.example"));
}

TEST_F(AboutBox, OKAndEscapeCloseWithOK) {
    for (bool escape : {false, true}) {
        TfmAbout about(details);
        about.show();
        if (escape)
            QTest::keyClick(&about, Qt::Key_Escape);
        else
            QTest::mouseClick(about.OKButton, Qt::LeftButton);
        EXPECT_FALSE(about.isVisible());
        // Escape in a plain QDialog rejects it, with result 0; here it must count as OK.
        EXPECT_EQ(about.result(), mrOk) << escape;
    }
}

}  // namespace
