/*
 * Checks TCorZip by reading its archives back with other tools: libzip gives the compression
 * method of the entries, and InfoUnzip runs unzip options on the file and returns 0 when they
 * succeed. Archives come from the static ZipFiles, from ZipSingleFile, or from an instance that is
 * configured first and then told to Add. Recorders take the place of log, dialog and progress
 * panel, so a test can compare what would have been reported. CorvDlgActions and the debug options
 * are shared state, set before the TCorZip that they should affect is created.
 */
#include "cZip.h"

#include <map>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "CorvDlg.h"
#include "DebugOptionFile.h"
#include "Recorders.h"
#include "ReservedNameRace.h"
#include "TempDir.h"
#include "ZipTestTools.h"
#include "cBackupNoDB.h"
#include "uFileLib.h"

namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using namespace ziptest;

// Compression method of each entry, by name.
std::map<std::string, int> Methods(const std::string& zipFile) {
    // An archive that cannot be opened gives an empty map, so a comparison with the expected
    // entries fails instead of crashing.
    std::map<std::string, int> methods;
    int error = 0;
    zip_t* archive = zip_open(zipFile.c_str(), ZIP_RDONLY, &error);
    if (!archive) return methods;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_stat_t stat;
        zip_stat_index(archive, i, 0, &stat);
        // stat.name points into memory of the open archive; the map key copies it, so the result
        // stays valid after the archive is closed.
        methods[stat.name] = stat.comp_method;
    }
    // zip_discard closes without writing anything, which is enough for an archive opened
    // read-only.
    zip_discard(archive);
    return methods;
}

TEST(CorZip, CreatedWithTheFamilysDefaults) {
    // The global is saved here and put back below. EXPECT macros do not leave the test on failure,
    // so the restoring line is reached either way.
    const unsigned actions = CorvDlgActions;
    CorvDlgActions = pmaLog;
    {
        TCorZip zip;
        EXPECT_EQ(zip.AddCompLevel(), 4);
        EXPECT_TRUE(zip.Unattended());
        EXPECT_FALSE(zip.Verbose());
    }
    CorvDlgActions = pmaDialog | pmaLog;
    // Adding pmaDialog makes a new object attended; with pmaLog alone it was unattended.
    EXPECT_FALSE(TCorZip().Unattended());
    CorvDlgActions = actions;

    DebugOptionFile debug("ZipMasterVerbose=1\nZipMasterTrace=1");
    // Created while the option file exists, so both options are already on for it.
    TCorZip zip;
    EXPECT_TRUE(zip.Verbose());
    EXPECT_TRUE(zip.Trace());
}

TEST(CorZip, ZipFilesStoresFilesUnderTheirNamesForUnzip) {
    TempDir src, dir;
    // skip.txt does not match the *.csl pattern and nested/c.csl lies one folder deeper, so
    // neither may show up in the exact comparison of entries below.
    src.Write("logs/a.csl", std::string(50000, 'a'));
    src.Write("logs/b.csl", "bee");
    src.Write("logs/skip.txt", "not matched");
    src.Write("logs/nested/c.csl", "not recursed");
    src.Write("other/report.txt", "report");
    // The even number of seconds survives the DOS time of a zip entry, which counts in steps of
    // two seconds.
    const TDateTime stamp = EncodeDateTime(2021, 11, 3, 8, 15, 20, 0);
    ASSERT_TRUE(SetFileDateTime(src.File("other/report.txt"), stamp));
    ASSERT_TRUE(SetFileReadOnly(src.File("other/report.txt"), true));
    TStringList specs;
    specs.Add(src.File("logs/*.csl"));
    specs.Add(src.File("other/report.txt"));
    // A listed file that is missing does not fail the call: ZipFiles still returns true, stores
    // the other three files and logs the missing path.
    specs.Add(src.File("other/missing.txt"));
    // A name reserved by GetUniqueFileName is an empty file that the archive replaces.
    const std::string zip = dir.Write("AutoZip000.zip", "");

    RecordingLogger logger;
    EXPECT_TRUE(TCorZip::ZipFiles(zip, specs, true, 4, ""));
    EXPECT_EQ(InfoUnzip("-t " + Quote(zip)), 0);
    EXPECT_EQ(Methods(zip), (std::map<std::string, int>{{"a.csl", ZIP_CM_DEFLATE},
                                                        {"b.csl", ZIP_CM_DEFLATE},
                                                        {"report.txt", ZIP_CM_DEFLATE}}));
    EXPECT_THAT(logger.entries, Contains("value: Zip Message = '9 - File not found: " +
                                         src.File("other/missing.txt") + "'"));

    // Unzip restores what we stored: content, date and read-only.
    TempDir out;
    // The -o option lets unzip overwrite without asking, so it cannot stop at a prompt.
    EXPECT_EQ(InfoUnzip("-o " + Quote(zip) + " -d " + Quote(out.Path())), 0);
    EXPECT_EQ(TempDir::Read(out.File("a.csl")), std::string(50000, 'a'));
    EXPECT_TRUE(SameDateTime(GetFileDateTime(out.File("report.txt")), stamp));
    EXPECT_TRUE(IsFileReadOnly(out.File("report.txt")));
}

TEST(CorZip, CompressionLevels) {
    TempDir src;
    src.Write("data.txt", std::string(10000, 'x'));
    // Level 0 stores the data as it is; the other levels tried must deflate it.
    struct Case {
        int level;
        int method;
    } cases[] = {{0, ZIP_CM_STORE}, {1, ZIP_CM_DEFLATE}, {4, ZIP_CM_DEFLATE}, {9, ZIP_CM_DEFLATE}};
    for (const Case& c : cases) {
        // One archive name per level, so no case replaces the archive of another.
        const std::string zip = src.File("level" + std::to_string(c.level) + ".zip");
        EXPECT_TRUE(ZipSingleFile(zip, src.File("data.txt"), "", true, c.level));
        EXPECT_EQ(Methods(zip)["data.txt"], c.method) << c.level;
        EXPECT_EQ(InfoUnzip("-t " + Quote(zip)), 0) << c.level;
    }
}

TEST(CorZip, PasswordWritesTraditionalEncryptionThatUnzipReads) {
    TempDir src, out;
    src.Write("update.ini", "[header]\r\nCreated=today\r\n");
    const std::string zip = src.File("update.zip");
    EXPECT_TRUE(ZipSingleFile(zip, src.File("update.ini"), "7319", true, 4));
    EXPECT_EQ(InfoUnzip("-t -P 7319 " + Quote(zip)), 0);
    // A wrong password must give a failure, which shows that the entry really is encrypted and not
    // merely accepted with any password.
    EXPECT_NE(InfoUnzip("-t -P 9999 " + Quote(zip)), 0);
    EXPECT_TRUE(unzipSingleFile(zip, "update.ini", out.Path(), "7319"));
    EXPECT_EQ(TempDir::Read(out.File("update.ini")), "[header]\r\nCreated=today\r\n");
}

TEST(CorZip, ZipFilesFailures) {
    TempDir src, dir;
    src.Write("a.txt", "alpha");
    // The pattern matches no file, so both calls below fail. They differ in the third argument:
    // with false the reason is shown, with true the presenter stays empty.
    TStringList nothing;
    nothing.Add(src.File("*.none"));
    {
        RecordingPresenter presenter;
        EXPECT_FALSE(TCorZip::ZipFiles(dir.File("empty.zip"), nothing, false, 4, ""));
        EXPECT_THAT(presenter.shown, ElementsAre("Nothing to add: no file matches"));
        // A failed call leaves no empty archive behind.
        EXPECT_FALSE(FileExists(dir.File("empty.zip")));
    }
    {
        RecordingPresenter presenter;
        EXPECT_FALSE(TCorZip::ZipFiles(dir.File("empty.zip"), nothing, true, 4, ""));
        EXPECT_TRUE(presenter.shown.empty());
    }
    // A read-only destination must be refused before its content is touched, which the last line
    // of the test confirms.
    const std::string stuck = dir.Write("stuck.zip", "old archive");
    ASSERT_TRUE(SetFileReadOnly(stuck, true));
    RecordingPresenter presenter;
    // This failure is shown although true is passed here too.
    EXPECT_FALSE(ZipSingleFile(stuck, src.File("a.txt"), "", true, 4));
    EXPECT_THAT(presenter.shown,
                ElementsAre("Destination file \"" + stuck +
                            "\" already exists and cannot be overwritten [TCorZip.ZipFiles]"));
    EXPECT_EQ(TempDir::Read(stuck), "old archive");
}

// The mail and report threads of two runs zip their attachments under names reserved in one
// folder: each must get its own archive, which stays until it is sent.
TEST(CorZip, ArchivesUnderReservedNamesNeverShareAName) {
    TempDir shared, src;
    // Both files are called log.csl and differ in content alone, so an archive written by the
    // other run is recognised by its data and not by its entry name.
    const std::string logs[2] = {src.Write("0/log.csl", std::string(200000, 'a')),
                                 src.Write("1/log.csl", std::string(200000, 'b'))};
    EXPECT_THAT(
        RaceForReservedNames(shared.Path(), "AutoZip", ".zip",
                             [&](int writer, const std::string& zip) -> std::string {
                                 // The writer index selects from logs and must therefore be 0 or
                                 // 1. The callback returns an empty string for success and a
                                 // reason otherwise.
                                 TStringList specs;
                                 specs.Add(logs[writer]);
                                 if (!TCorZip::ZipFiles(zip, specs, true, 4, ""))
                                     return "not zipped";
                                 if (LibzipReading(zip, "", 0).data != TempDir::Read(logs[writer]))
                                     return "another archive";
                                 return "";
                             }),
        ::testing::IsEmpty());
}

TEST(CorZip, AddStepsThePanelAndReportsEachFileWhenVerbose) {
    DebugOptionFile debug("ZipMasterVerbose=1");
    TempDir src;
    for (const char* name : {"a.bin", "b.bin", "c.bin"}) {
        std::string data;
        // 31 and 253 share no factor, so the bytes take 253 different values before they repeat:
        // 0, 31, 62 and so on, with i = 9 giving 279 % 253 = 26.
        for (int i = 0; i < 300000; ++i) data += char(i * 31 % 253);
        src.Write(name, data);
    }
    // Panel and messages are declared before zip, so they outlive the object that holds a pointer
    // to one and a handler referring to the other.
    RecordingPanel panel;
    std::vector<std::string> messages;
    TCorZip zip;
    zip.SetZipFileName(src.File("out.zip"));
    zip.SetProgressPanel(&panel);
    zip.SetOnMessage([&](int code, const std::string& text) {
        messages.push_back(std::to_string(code) + " " + text);
    });
    zip.FSpecArgs().Add(src.File("*.bin"));
    EXPECT_TRUE(zip.Add());
    EXPECT_EQ(zip.ErrCode(), 0);
    // The panel counts to 100 and ends there, however many files and bytes are added.
    EXPECT_EQ(panel.Steps(), 100);
    EXPECT_EQ(panel.Position(), 100);
    EXPECT_THAT(messages, Contains("0 Adding b.bin"));
    // Three files give exactly three messages, so nothing else is reported through the handler.
    EXPECT_EQ(messages.size(), 3u);
}

TEST(CorZip, ValidZipTestsEveryEntry) {
    TempDir dir;
    const std::string zip = dir.File("ok.zip");
    WriteRawZip(zip, {{"a.txt", std::string(1000, 'a')}, {"b.txt", "bravo"}});
    EXPECT_TRUE(TCorZip::ValidZip(zip, ProductArchivePassword()));
    // Starting with the letters PK is not enough to pass as an archive.
    EXPECT_FALSE(TCorZip::ValidZip(dir.Write("text.zip", "PK and text"), ProductArchivePassword()));
    EXPECT_FALSE(
        TCorZip::ValidZip(dir.Write("page.html", "<html></html>"), ProductArchivePassword()));
    // Too short to hold the signature: not a valid archive, and no exception.
    EXPECT_FALSE(TCorZip::ValidZip(dir.Write("one", "P"), ProductArchivePassword()));

    TCorZip reader;
    // Set before the file name, because giving the name already produces the error: ErrCode is
    // ZIP_ER_NOZIP before Test is called.
    reader.SetUnattended(true);
    reader.SetZipFileName(dir.File("text.zip"));
    EXPECT_EQ(reader.ErrCode(), ZIP_ER_NOZIP);
    EXPECT_FALSE(reader.Test());
}

}  // namespace
