#include "uFileLib.h"

#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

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
