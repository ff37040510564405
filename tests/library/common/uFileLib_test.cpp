#include "uFileLib.h"

#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "../../platform/VersionFixtures.h"
#include "Recorders.h"
#include "ShareMode.h"
#include "TempDir.h"

namespace {

TEST(FileLib, UniqueFileNamesAreReservedInOrder) {
    TempDir dir;
    EXPECT_EQ(GetUniqueFileName(dir.Path(), "", ""), dir.Path() + "TMP000.TMP");
    EXPECT_TRUE(FileExists(dir.Path() + "TMP000.TMP"));
    EXPECT_EQ(GetUniqueFileName(dir.Path(), "", ""), dir.Path() + "TMP001.TMP");
    EXPECT_EQ(GetUniqueFileName(dir.Path(), "a<b", "csv"), dir.Path() + "ab000.csv");
    EXPECT_EQ(GetUniqueFileName(dir.Path(), "a<b", ".csv"), dir.Path() + "ab001.csv");
    std::filesystem::remove(dir.Path() + "TMP000.TMP");
    EXPECT_EQ(GetUniqueFileName(dir.Path(), "", ""), dir.Path() + "TMP000.TMP");
}

TEST(FileLib, UniqueFileNamesRunOut) {
    TempDir dir;
    for (int n = 0; n < 1000; ++n) GetUniqueFileName(dir.Path(), "X", "TMP");
    try {
        GetUniqueFileName(dir.Path(), "X", "TMP");
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Failed to create unique file in: " + dir.Path() +
                                   "\rTo many unique files exist.");
    }
    try {
        GetUniqueFileName(dir.Path() + "missing", "X", "TMP");
        FAIL();
    } catch (const EInOutError& e) {
        EXPECT_EQ(e.Message(),
                  "Invalid directory name \"" + dir.Path() + "missing\" [GetUniqueFileName]");
    }
}

TEST(FileLib, MakeValidFileName) {
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {{"C:\\a:b?.txt", "C:\\a:b.txt"},
                 {"\\\\srv\\a:b", "\\\\srv\\ab"},
                 {"a\\b", "ab"},
                 {"q\"u'o*t/e<s>|", "quotes"}};
    for (const Case& c : cases) EXPECT_EQ(MakeValidFileName(c.text), c.expected) << c.text;
}

TEST(FileLib, WriteTests) {
    TempDir dir;
    EXPECT_TRUE(CanWriteToDir(dir.Path(), true));
    EXPECT_FALSE(CanWriteToDir(dir.Path() + "missing/", false));
    EXPECT_TRUE(CanWriteFile(dir.File("new-file-with-a-long-name.ini")));
    EXPECT_FALSE(CanWriteFile(dir.File("missing/x.ini")));
    std::string readOnly = dir.Write("ro.ini", "x");
    ::chmod(readOnly.c_str(), 0444);
    EXPECT_FALSE(CanWriteFile(readOnly));
    EXPECT_TRUE(CheckFileAccess(readOnly, 64));
    EXPECT_FALSE(CheckFileAccess(readOnly, 66));
    EXPECT_THROW(CheckFileAccess(dir.File("absent"), 64), Exception);
    // The tests leave nothing behind but the file they were given.
    size_t entries = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir.Path())) ++entries;
    EXPECT_EQ(entries, 1u);
}

TEST(FileLib, PathPieces) {
    EXPECT_EQ(ExtractFilePath("/a/b/c.ini"), "/a/b/");
    EXPECT_EQ(ExtractFileDir("/a/b/c.ini"), "/a/b");
    EXPECT_EQ(ExtractFileName("/a/b/c.ini"), "c.ini");
    EXPECT_EQ(ExtractFileExt("/a/b.d/c"), "");
    EXPECT_EQ(ExtractFileExt("c.tar.gz"), ".gz");
    EXPECT_EQ(ChangeFileExt("/a/qlUpdate", ".INI"), "/a/qlUpdate.INI");
    EXPECT_EQ(ChangeFileExt("/a/x.exe", ".ini"), "/a/x.ini");
    EXPECT_EQ(ExtractFilePath("bare.ini"), "");
}

}  // namespace

namespace {

TEST(FileLib, RemoveNumberedSuffixAndUrls) {
    EXPECT_EQ(RemoveNumberedSuffix("log.001.txt"), "log.txt");
    EXPECT_EQ(RemoveNumberedSuffix("/a/qlUpdate.002"), "/a/qlUpdate.002");
    EXPECT_EQ(RemoveNumberedSuffix("/a/qlUpdate.002.exe"), "/a/qlUpdate.exe");
    EXPECT_EQ(RemoveNumberedSuffix("log.01.txt"), "log.01.txt");
    EXPECT_EQ(RemoveNumberedSuffix("log.a01.txt"), "log.a01.txt");
    EXPECT_TRUE(IsURL("mailto:support@corvanta.example"));
    EXPECT_TRUE(IsURL("HtTpS://host/x"));
    EXPECT_TRUE(IsURL("ftp://host"));
    EXPECT_FALSE(IsURL("download.corvanta.example"));
    EXPECT_EQ(ExtractURLDir("http://h/a/b.zip"), "http://h/a");
    EXPECT_EQ(ExtractURLFileName("http://h/a/b.zip"), "b.zip");
    EXPECT_EQ(ExtractURLDir("b.zip"), "");
    EXPECT_EQ(ExtractURLFileName("b.zip"), "b.zip");
    EXPECT_TRUE(IsUNCPath("\\\\srv\\share"));
    EXPECT_TRUE(IsUNCPath("//srv/share"));
    EXPECT_FALSE(IsUNCPath("/srv/share"));
    EXPECT_FALSE(IsNetworkDrivePath(""));
    EXPECT_TRUE(IsNetworkDrivePath("//srv/share/x"));
    EXPECT_FALSE(IsNetworkDrivePath("/tmp")) << "a local file system";
}

TEST(FileLib, MasksIgnoreCase) {
    struct Case {
        const char* name;
        const char* mask;
        bool matches;
    } cases[] = {{"PUP_A_1.ZIP", "pup_*.zip", true},
                 {"update.ini", "*.*", true},
                 {"noext", "*.*", true},
                 {"noext", "*", true},
                 {"a.dll", "?.DLL", true},
                 {"ab.dll", "?.dll", false},
                 {"a.dll.bak", "*.dll", false},
                 {"x.txt", "*x*.t?t", true}};
    for (const Case& c : cases)
        EXPECT_EQ(MatchesMask(c.name, c.mask), c.matches) << c.name << " " << c.mask;
}

TEST(FileLib, FindFilesTakesEachMaskOnceInSortedOrder) {
    TempDir dir;
    dir.Write("b.dll", "");
    dir.Write("a.TXT", "");
    dir.Write("sub/c.dll", "");
    auto found = FindFiles(dir.Path(), "*.dll|*.txt|*.DLL", false);
    std::vector<std::string> names = found->ToVector();
    EXPECT_EQ(names, (std::vector<std::string>{"b.dll", "a.TXT"}));
    auto all = FindFiles(dir.Path(), "*.*", true);
    EXPECT_EQ(all->Count(), 3) << "folders are found too";
    EXPECT_TRUE(WildcardFileExists(dir.Path() + "*.txt"));
    EXPECT_FALSE(WildcardFileExists(dir.Path() + "*.exe"));
    EXPECT_EQ(GetFileSize64(dir.Write("sized.bin", "12345")), 5);
    EXPECT_EQ(GetFileSize64(dir.Path() + "size?.bin"), 5);
    EXPECT_EQ(GetFileSize64(dir.Path() + "none*.bin"), -1);
}

TEST(FileLib, FileDatesAreLocalAndEvenSeconds) {
    TempDir dir;
    std::string file = dir.Write("dated.txt", "x");
    const TDateTime stamp = EncodeDateTime(2012, 11, 21, 14, 5, 9, 500);
    ASSERT_TRUE(SetFileDateTime(file, stamp));
    EXPECT_EQ(GetFileDateTime(file), EncodeDateTime(2012, 11, 21, 14, 5, 8, 0));
    EXPECT_EQ(GetFileDateTime(dir.Path()), -1) << "a folder";
    EXPECT_EQ(GetFileDateTime(dir.File("missing")), -1);
    EXPECT_TRUE(FileExistsByFind(file));
    EXPECT_FALSE(FileExistsByFind(dir.Path()));
}

class CopyFile : public ::testing::Test {
  protected:
    TempDir dir;
    RecordingPresenter presenter;
};

TEST_F(CopyFile, CopiesAndMakesAReadOnlySourceWritable) {
    std::string source = dir.Write("src.dat", "payload");
    SetFileReadOnly(source, true);
    EXPECT_TRUE(CopyFileBIN(source, source, false)) << "a copy onto itself touches nothing";
    EXPECT_TRUE(CopyFileBIN(source, dir.File("dst.dat"), true));
    EXPECT_EQ(TempDir::Read(dir.File("dst.dat")), "payload");
    EXPECT_FALSE(IsFileReadOnly(dir.File("dst.dat")));
    EXPECT_TRUE(IsFileReadOnly(source));
    EXPECT_TRUE(presenter.shown.empty());
}

TEST_F(CopyFile, EachFailureIsReportedOnce) {
    std::string source = dir.Write("src.dat", "payload");
    struct Case {
        std::string dest;
        std::string text;
    } cases[] = {
        {dir.Path(), "Destination filename \"" + dir.Path() + "'\" not specified [CopyFileBIN]"},
        {dir.File("missing/x.dat"),
         "Destination directory \"" + dir.File("missing/") + "\" does not exist [CopyFileBIN]"},
    };
    for (const Case& c : cases) {
        presenter.shown.clear();
        EXPECT_FALSE(CopyFileBIN(source, c.dest, false));
        EXPECT_EQ(presenter.shown, std::vector<std::string>{c.text});
        try {
            CopyFileBIN(source, c.dest, true);
            FAIL() << "no exception for " << c.dest;
        } catch (const ECopyFileException& e) {
            EXPECT_EQ(e.Message(), c.text);
            EXPECT_EQ(e.Source(), source);
            EXPECT_EQ(e.Dest(), c.dest);
        }
    }
    presenter.shown.clear();
    EXPECT_FALSE(CopyFileBIN(dir.File("absent"), dir.File("x"), false));
    EXPECT_EQ(presenter.shown, std::vector<std::string>{"Source file \"" + dir.File("absent") +
                                                        "\" could not be found [CopyFileBIN]"});
}

TEST_F(CopyFile, AReadOnlyDestinationIsNotOverwritten) {
    std::string source = dir.Write("src.dat", "payload");
    std::string dest = dir.Write("dst.dat", "old");
    SetFileReadOnly(dest, true);
    EXPECT_FALSE(CopyFileBIN(source, dest, false));
    EXPECT_EQ(presenter.shown, std::vector<std::string>{"Destination file \"" + dest +
                                                        "\" already exists and cannot be "
                                                        "overwritten [CopyFileBIN]"});
    EXPECT_EQ(TempDir::Read(dest), "old");
}

TEST_F(CopyFile, AFailedWriteNamesTheSystemError) {
    std::string source = dir.Write("src.dat", "payload");
    // A folder in the way of the destination file: the copy itself fails.
    std::string dest = dir.File("dst.dat");
    std::filesystem::create_directories(dest + "/inner");
    EXPECT_FALSE(CopyFileBIN(source, dest, false));
    ASSERT_EQ(presenter.shown.size(), 1u);
    EXPECT_EQ(presenter.shown[0], "Write fail copying \"" + source + "\" to \"" + dest +
                                      "\".\r\nWindows Error: Is a directory [CopyFileBIN]");
}

TEST(FileLib, DeleteFilesEmptiesTreesByMask) {
    RecordingPresenter presenter;
    EXPECT_EQ(DeleteFiles("   ", "*.*", true, true), -1);
    ASSERT_EQ(presenter.shown.size(), 1u);
    EXPECT_EQ(presenter.shown[0],
              "DeleteFiles called with blank sPath, no files will be deleted [DeleteFiles]\r\n"
              "Please contact system support immediately");

    TempDir dir;
    dir.Write("a.tmp", "");
    dir.Write("b.txt", "");
    dir.Write("sub/c.tmp", "");
    dir.Write("sub/deeper/d.tmp", "");
    SetFileReadOnly(dir.File("a.tmp"), true);
    EXPECT_EQ(DeleteFiles(dir.Path(), "*.tmp", false, false), 0)
        << "a read-only file stays without clearReadOnly";
    EXPECT_EQ(DeleteFiles(dir.Path(), "*.tmp", true, true), 1) << "sub does not match *.tmp";
    EXPECT_TRUE(DirectoryExists(dir.File("sub")));
    EXPECT_EQ(DeleteFiles(dir.Path(), "*.*", true, true), 3);
    EXPECT_FALSE(DirectoryExists(dir.File("sub")));
    EXPECT_TRUE(DirectoryExists(dir.Path()));
}

TEST(FileLib, DeleteWithRetryAndForceDirectories) {
    TempDir dir;
    std::string file = dir.Write("x", "");
    EXPECT_TRUE(DeleteFileWithRetry(file, 2));
    EXPECT_FALSE(DeleteFileWithRetry(file, 2)) << "nothing to delete";
    EXPECT_TRUE(TryForceDirectories(dir.File("a/b/c")));
    EXPECT_TRUE(DirectoryExists(dir.File("a/b/c")));
    std::string plain = dir.Write("plain", "");
    EXPECT_FALSE(TryForceDirectories(plain + "/sub")) << "a file is in the way";
}

TEST(FileLib, TempFolders) {
    TempDir dir;
    ScopedEnv tmp("TMPDIR", dir.Path());
    EXPECT_EQ(GetTempDir(), dir.Path());
    EXPECT_EQ(ForceTempSubDir("qlUpdate"), dir.Path() + "Corvanta/qlUpdate/");
    EXPECT_EQ(ForceTempSubDir("/Corvanta/qlUpdate/"), dir.Path() + "Corvanta/qlUpdate/");
    EXPECT_TRUE(DirectoryExists(dir.Path() + "Corvanta/qlUpdate"));
    std::string unique = GetUniqueTempFileName("ScreenShot", "jpg");
    EXPECT_EQ(unique, dir.Path() + "ScreenShot000.jpg");
}

TEST(FileLib, CheckFileAccessHonoursHolders) {
    TempDir dir;
    std::string file = dir.Write("held.dat", "x");
    {
        auto holder = platform::OpenShared(file, platform::kAccessRead | platform::kAccessWrite,
                                           platform::kDenyWrite);
        EXPECT_FALSE(CheckFileAccess(file, 16)) << "exclusive";
        EXPECT_FALSE(CheckFileAccess(file, 66)) << "write is denied";
        EXPECT_FALSE(CheckFileAccess(file, 32)) << "denying write while the holder writes";
        EXPECT_TRUE(CheckFileAccess(file, 64)) << "reading, sharing everything";
    }
    EXPECT_TRUE(CheckFileAccess(file, 16));
}

}  // namespace

namespace {

TEST(FileLib, FileVersionsComeFromTheVersionResource) {
    const std::string exe = VersionFixture("app32.exe");
    EXPECT_EQ(GetFileVersionStr(exe, false), "4, 1, 0, 7");
    EXPECT_EQ(GetFileVersionStr(exe, true), "4.1.0.7");
    EXPECT_EQ(GetFileVersionStr(VersionFixture("noversion.exe"), true), "");
    TempDir dir;
    EXPECT_EQ(GetFileVersionStr(dir.Write("plain.txt", "text"), false), "");
    EXPECT_EQ(GetFileVersionStr(dir.File("missing.exe"), false), "");
}

}  // namespace
