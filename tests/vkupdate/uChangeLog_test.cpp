/*
 * Checks the CSV log of updates: which chunks it lists, how a row is written and how several logs
 * of one day are named. The fixture loads a release from INI text and then sets the installed
 * versions and dates by hand, so no real installation is needed. The tests write a log and compare
 * it line by line.
 */
#include "uChangeLog.h"

#include <gtest/gtest.h>

#include "DateUtils.h"
#include "TempDir.h"
#include "UOSInfo.h"
#include "uStrLib.h"
#include "uUpdLib.h"

namespace {

// A release of three chunks: one missing on disk, one without a version resource, one current.
class ChangeLog : public ::testing::Test {
  protected:
    TempDir folder;
    TReleaseInfo release;

    void SetUp() override {
        ASSERT_TRUE(release.LoadFromINI(
            folder.Write("update.ini",
                         "[chunks]\r\nVESK=1\r\nHELP=1\r\nCorD2006=1\r\n"
                         "[VESK]\r\nVersion=14.20.0.3\r\nReleaseDate=21/11/2012 14:30:00\r\n"
                         "Desc=Main program, all modules\r\n0=VESK.EXE\r\n"
                         "[HELP]\r\nReleaseDate=21/11/2012\r\nDesc=Help\r\n0=VESK.CHM\r\n"
                         "[CorD2006]\r\nVersion=1.0\r\nReleaseDate=01/01/2012\r\nDesc=Library\r\n"
                         "0=CorD2006.bpl\r\n"),
            "*"));
        // The references point into the release, so these assignments change what the log sees.
        // HELP has no version and its installed date is older than the release date, CorD2006
        // matches in both, and VESK is left without installed data.
        TRelData& help = *release.FindChunk("HELP");
        help.InstalledDate = EncodeDate(2012, 10, 1);
        TRelData& library = *release.FindChunk("CorD2006");
        library.InstalledVersion = "1.0";
        library.InstalledDate = EncodeDate(2012, 1, 1);
    }

    // The lines of a written log.
    static std::vector<std::string> Lines(const std::string& fileName) {
        std::vector<std::string> lines;
        std::string text = TempDir::Read(fileName);
        // Each pass takes one line and erases it with its CR LF. Text left over at the end means
        // that the last line was not terminated.
        for (size_t end; (end = text.find("\r\n")) != std::string::npos; text.erase(0, end + 2))
            lines.push_back(text.substr(0, end));
        EXPECT_EQ(text, "") << "every line ends with CR LF";
        return lines;
    }
};

TEST_F(ChangeLog, ListsTheChunksThatNeedUpdating) {
    const std::string fileName = folder.File("log.csv");
    ASSERT_TRUE(WriteChangeLog(release, false, fileName));
    const std::vector<std::string> lines = Lines(fileName);
    // Six heading lines and two rows; the current CorD2006 is left out.
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[0], "Software Updates Change Log");
    EXPECT_TRUE(StartsText(lines[1], "Time:,")) << lines[1];
    EXPECT_EQ(lines[2], "User:," + GetLoginUserName());
    EXPECT_EQ(lines[3], "Machine:," + GetComputerNameStr());
    EXPECT_EQ(lines[4], "");
    EXPECT_EQ(lines[5], "File,Description,Installed,Latest");
    // The release keeps its chunks sorted by name.
    EXPECT_EQ(lines[6], "HELP,Help,01/10/2012,21/11/2012");
    // The comma in the description forces the quotes. The time appears here because the release
    // date has one, while the date of HELP is written alone.
    EXPECT_EQ(lines[7],
              "VESK,\"Main program, all modules\",<not found>,14.20.0.3 (21/11/2012 14:30:00)");
}

TEST_F(ChangeLog, ForcedDownloadsListEveryChunk) {
    const std::string fileName = folder.File("log.csv");
    folder.Write("log.csv", "an older log that is replaced");
    ASSERT_TRUE(WriteChangeLog(release, true, fileName));
    const std::vector<std::string> lines = Lines(fileName);
    // Forcing adds the current library as a third row, and by name it sorts before the other two.
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[6], "CorD2006,Library,1.0 (01/01/2012),1.0 (01/01/2012)");
}

TEST_F(ChangeLog, EachRunOfTheDayGetsAFileOfItsOwn) {
    const std::string prefix = folder.File("Updates/UpdateLog") + FormatDateTime("yyyymmdd", Now());
    // Numbering starts at 000 and moves on once that file exists, so the second call gives 001.
    // The call also writes the log it names, as the line count below shows.
    EXPECT_EQ(NewChangeLogFile(release, false, folder.Path()), prefix + "000.csv");
    EXPECT_EQ(NewChangeLogFile(release, false, folder.Path()), prefix + "001.csv");
    EXPECT_EQ(Lines(prefix + "001.csv").size(), 8u);
}

}  // namespace
