/*
 * Exercises the file library against real temporary folders: unique names, write tests, path and
 * URL pieces, masks, dates, copying, deleting, share modes, version strings and the private folder
 * of a run. Library calls act on disk, and the tests then read back the files, the permission
 * bits, the shown messages or the log entries. Recorders stand by to collect messages and log
 * lines, so they must exist before the call under test. The run folder tests steer the library
 * through TMPDIR and XDG_RUNTIME_DIR, and they rely on object lifetime: a run whose object is gone
 * counts as ended.
 */
#include "uFileLib.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../../platform/VersionFixtures.h"
#include "Recorders.h"
#include "ReservedNameRace.h"
#include "ShareMode.h"
#include "TempDir.h"

namespace {

TEST(FileLib, UniqueFileNamesAreReservedInOrder) {
    TempDir dir;
    // The returned name already exists as a file when the call returns. That is what makes it a
    // reservation: the second call finds TMP000.TMP taken and moves on to TMP001.TMP.
    EXPECT_EQ(GetUniqueFileName(dir.Path(), "", ""), dir.Path() + "TMP000.TMP");
    EXPECT_TRUE(FileExists(dir.Path() + "TMP000.TMP"));
    EXPECT_EQ(GetUniqueFileName(dir.Path(), "", ""), dir.Path() + "TMP001.TMP");
    // Characters that a file name cannot hold are dropped before numbering, so "a<b" becomes "ab".
    // Numbers are counted per stem and extension, hence 000 again here, and the extension may come
    // with or without its dot: ".csv" continues the same series with 001.
    EXPECT_EQ(GetUniqueFileName(dir.Path(), "a<b", "csv"), dir.Path() + "ab000.csv");
    EXPECT_EQ(GetUniqueFileName(dir.Path(), "a<b", ".csv"), dir.Path() + "ab001.csv");
    // Freeing a low number makes it available again. The search starts from 000 on the next call
    // instead of continuing after the last number given.
    std::filesystem::remove(dir.Path() + "TMP000.TMP");
    EXPECT_EQ(GetUniqueFileName(dir.Path(), "", ""), dir.Path() + "TMP000.TMP");
}

TEST(FileLib, RivalsTakingUniqueNamesAtOnceEachGetANameOfTheirOwn) {
    TempDir dir;
    // The outer vector gets its full size before any thread starts, so the references the threads
    // hold stay valid. Each thread appends to its own inner vector, which is why no lock is
    // needed.
    std::vector<std::vector<std::string>> taken(8);
    std::vector<std::thread> rivals;
    for (auto& names : taken)
        rivals.emplace_back([&dir, &names] {
            for (int i = 0; i < 25; ++i)
                names.push_back(GetUniqueFileName(dir.Path(), "TEST", "TMP"));
        });
    for (std::thread& rival : rivals) rival.join();
    std::vector<std::string> all;
    for (const auto& names : taken) all.insert(all.end(), names.begin(), names.end());
    // Sorting puts equal names side by side for adjacent_find. The numbers are zero-padded to
    // three digits, so text order is also number order and the last element carries the highest
    // number.
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end()) << "a name given twice";
    EXPECT_EQ(all.size(), 200u);
    // Eight threads taking 25 names each make 200, numbered 000 to 199. A highest number of 199
    // shows that the race skipped no number as well as repeating none.
    EXPECT_EQ(all.back(), dir.Path() + "TEST199.TMP");
}

// Runs started together test the same folders: a rival's test file, taken and removed again
// between two steps of another's test, must not make the folder look unwritable.
TEST(FileLib, RivalsTestingAFolderAtOnceAllFindItWritable) {
    TempDir dir;
    // All eight threads raise this counter, so it has to be atomic. It must still be zero after 8
    // times 300 tests of the same folder.
    std::atomic<int> refused{0};
    std::vector<std::thread> rivals;
    for (int r = 0; r < 8; ++r)
        rivals.emplace_back([&] {
            for (int i = 0; i < 300; ++i)
                if (!CanWriteToDir(dir.Path(), false)) ++refused;
        });
    for (std::thread& rival : rivals) rival.join();
    EXPECT_EQ(refused, 0);
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
}

TEST(FileLib, UniqueFileNamesRunOut) {
    TempDir dir;
    // Three digits give the numbers 000 to 999, so a thousand calls use up the series for this
    // stem and extension. The next call has to throw instead of widening the number or handing out
    // a used name.
    for (int n = 0; n < 1000; ++n) GetUniqueFileName(dir.Path(), "X", "TMP");
    try {
        GetUniqueFileName(dir.Path(), "X", "TMP");
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Failed to create unique file in: " + dir.Path() +
                                   "\rTo many unique files exist.");
    }
    // A folder that does not exist is reported as a different exception type from a full series,
    // with the folder named as the caller passed it, without a trailing slash.
    try {
        GetUniqueFileName(dir.Path() + "missing", "X", "TMP");
        FAIL();
    } catch (const EInOutError& e) {
        EXPECT_EQ(e.Message(),
                  "Invalid directory name \"" + dir.Path() + "missing\" [GetUniqueFileName]");
    }
}

TEST(FileLib, MakeValidFileName) {
    // The start of the text decides what is kept. After a drive letter, backslashes and even a
    // later colon stay; after a double backslash, the separators stay but the colon goes; a bare
    // name loses its backslash too, so "a\b" becomes "ab".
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
    // The file does not exist yet, and the count at the end of this test shows that testing it
    // leaves no file of that name behind.
    EXPECT_TRUE(CanWriteFile(dir.File("new-file-with-a-long-name.ini")));
    EXPECT_FALSE(CanWriteFile(dir.File("missing/x.ini")));
    std::string readOnly = dir.Write("ro.ini", "x");
    ::chmod(readOnly.c_str(), 0444);
    EXPECT_FALSE(CanWriteFile(readOnly));
    // Mode 64 reads while sharing everything, and 66 asks to write as well. A file without write
    // permission therefore passes the first and fails the second. A missing file is not answered
    // with false but with an exception.
    EXPECT_TRUE(CheckFileAccess(readOnly, 64));
    EXPECT_FALSE(CheckFileAccess(readOnly, 66));
    EXPECT_THROW(CheckFileAccess(dir.File("absent"), 64), Exception);
    // The tests leave nothing behind but the file they were given.
    size_t entries = 0;
    // The one entry expected is ro.ini. Anything more would be a test file that CanWriteToDir or
    // CanWriteFile failed to clean up.
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir.Path())) ++entries;
    EXPECT_EQ(entries, 1u);
}

TEST(FileLib, PathPieces) {
    EXPECT_EQ(ExtractFilePath("/a/b/c.ini"), "/a/b/");
    EXPECT_EQ(ExtractFileDir("/a/b/c.ini"), "/a/b");
    EXPECT_EQ(ExtractFileName("/a/b/c.ini"), "c.ini");
    // A dot in a folder name does not start an extension: the search stops at the last separator.
    // With several dots in the name itself, the last one counts, so "c.tar.gz" gives ".gz".
    EXPECT_EQ(ExtractFileExt("/a/b.d/c"), "");
    EXPECT_EQ(ExtractFileExt("c.tar.gz"), ".gz");
    // Without an extension to replace, the new one is appended. The case of the given extension is
    // kept.
    EXPECT_EQ(ChangeFileExt("/a/qlUpdate", ".INI"), "/a/qlUpdate.INI");
    EXPECT_EQ(ChangeFileExt("/a/x.exe", ".ini"), "/a/x.ini");
    EXPECT_EQ(ExtractFilePath("bare.ini"), "");
}

}  // namespace

namespace {

TEST(FileLib, RemoveNumberedSuffixAndUrls) {
    // The number goes only when it is exactly three digits standing between the stem and a further
    // extension. "qlUpdate.002" keeps its number because there it is the extension itself, "01" is
    // too short, and "a01" has the right length but is not all digits.
    EXPECT_EQ(RemoveNumberedSuffix("log.001.txt"), "log.txt");
    EXPECT_EQ(RemoveNumberedSuffix("/a/qlUpdate.002"), "/a/qlUpdate.002");
    EXPECT_EQ(RemoveNumberedSuffix("/a/qlUpdate.002.exe"), "/a/qlUpdate.exe");
    EXPECT_EQ(RemoveNumberedSuffix("log.01.txt"), "log.01.txt");
    EXPECT_EQ(RemoveNumberedSuffix("log.a01.txt"), "log.a01.txt");
    EXPECT_TRUE(IsURL("mailto:support@corvanta.example"));
    EXPECT_TRUE(IsURL("HtTpS://host/x"));
    EXPECT_TRUE(IsURL("ftp://host"));
    // The scheme makes a URL, in whatever letter case; a bare host name is not taken for one.
    EXPECT_FALSE(IsURL("download.corvanta.example"));
    EXPECT_EQ(ExtractURLDir("http://h/a/b.zip"), "http://h/a");
    EXPECT_EQ(ExtractURLFileName("http://h/a/b.zip"), "b.zip");
    // Without a slash the whole text is the file name and the folder part is empty, so callers can
    // split a plain name without checking it first.
    EXPECT_EQ(ExtractURLDir("b.zip"), "");
    EXPECT_EQ(ExtractURLFileName("b.zip"), "b.zip");
    EXPECT_TRUE(IsUNCPath("\\\\srv\\share"));
    EXPECT_TRUE(IsUNCPath("//srv/share"));
    EXPECT_FALSE(IsUNCPath("/srv/share"));
    EXPECT_FALSE(IsNetworkDrivePath(""));
    EXPECT_TRUE(IsNetworkDrivePath("//srv/share/x"));
    // The answer depends on the file system behind the path, not on its text alone, so this line
    // expects /tmp to be on a local disk where the tests run.
    EXPECT_FALSE(IsNetworkDrivePath("/tmp")) << "a local file system";
}

TEST(FileLib, MasksIgnoreCase) {
    // A mask must cover the whole name, which is why "*.dll" refuses "a.dll.bak", and "?" stands
    // for exactly one character, so "?.dll" refuses "ab.dll". The mask "*.*" is special: it also
    // takes names without a dot.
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
    // The third mask repeats the first in another letter case and must not list b.dll a second
    // time. Files come grouped by mask, so b.dll stands before a.TXT although its name sorts
    // later. The file in sub is absent because the search does not descend.
    auto found = FindFiles(dir.Path(), "*.dll|*.txt|*.DLL", false);
    std::vector<std::string> names = found->ToVector();
    EXPECT_EQ(names, (std::vector<std::string>{"b.dll", "a.TXT"}));
    // The last argument adds folders to the result. The three entries are b.dll, a.TXT and the
    // folder sub itself; sub/c.dll would make four if the search descended.
    auto all = FindFiles(dir.Path(), "*.*", true);
    EXPECT_EQ(all->Count(), 3) << "folders are found too";
    EXPECT_TRUE(WildcardFileExists(dir.Path() + "*.txt"));
    EXPECT_FALSE(WildcardFileExists(dir.Path() + "*.exe"));
    EXPECT_EQ(GetFileSize64(dir.Write("sized.bin", "12345")), 5);
    // The size can also be asked for with a mask: "size?.bin" finds sized.bin. When nothing
    // matches the answer is -1, which keeps a missing file apart from an empty one.
    EXPECT_EQ(GetFileSize64(dir.Path() + "size?.bin"), 5);
    EXPECT_EQ(GetFileSize64(dir.Path() + "none*.bin"), -1);
}

TEST(FileLib, FileDatesAreLocalAndEvenSeconds) {
    TempDir dir;
    std::string file = dir.Write("dated.txt", "x");
    // The odd second and the half second are chosen to show the rounding: times are kept in steps
    // of two seconds, rounded down, so 14:05:09.500 reads back as 14:05:08.
    const TDateTime stamp = EncodeDateTime(2012, 11, 21, 14, 5, 9, 500);
    ASSERT_TRUE(SetFileDateTime(file, stamp));
    EXPECT_EQ(GetFileDateTime(file), EncodeDateTime(2012, 11, 21, 14, 5, 8, 0));
    EXPECT_EQ(GetFileDateTime(dir.Path()), -1) << "a folder";
    EXPECT_EQ(GetFileDateTime(dir.File("missing")), -1);
    EXPECT_TRUE(FileExistsByFind(file));
    EXPECT_FALSE(FileExistsByFind(dir.Path()));
}

// The folder and recorder shared by the copy tests; googletest builds a new fixture for every
// test, so neither files nor messages carry over. The presenter is not passed to CopyFileBIN: its
// mere existence makes the messages arrive in shown.
class CopyFile : public ::testing::Test {
  protected:
    TempDir dir;
    RecordingPresenter presenter;
};

TEST_F(CopyFile, CopiesAndMakesAReadOnlySourceWritable) {
    std::string source = dir.Write("src.dat", "payload");
    SetFileReadOnly(source, true);
    // The last argument chooses how a failure is reported: false shows a message and returns
    // false, true throws ECopyFileException. Copying a file onto itself counts as success, and the
    // payload must survive for the real copy on the next line.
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
    // Each case runs in both reporting modes and must yield the same text. The list is cleared
    // first so that comparing it with a single entry proves the message came once. A destination
    // that is just the folder path ends in a slash, so it has no file name.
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
    // The refusal must come before the destination is touched, so its old content is still there
    // in full.
    EXPECT_EQ(TempDir::Read(dest), "old");
}

// Two runs copy their logs to names reserved in the shared temporary folder: each copy lands
// under its own name and nothing is left beside it.
TEST_F(CopyFile, CopiesUnderReservedNamesNeverShareAName) {
    TempDir shared;
    // The two logs have equal size but different letters, so comparing contents tells at once if a
    // writer finds the other's copy under its name.
    const std::string logs[2] = {dir.Write("0/user.csl", std::string(300000, 'a')),
                                 dir.Write("1/user.csl", std::string(300000, 'b'))};
    // The callback returns the text of a problem, or an empty text when its copy arrived whole.
    // The race as a whole passes when no problem text comes back.
    EXPECT_THAT(RaceForReservedNames(shared.Path(), "user_", ".csl",
                                     [&](int writer, const std::string& copy) -> std::string {
                                         if (!CopyFileBIN(logs[writer], copy, false))
                                             return "not copied";
                                         if (TempDir::Read(copy) != TempDir::Read(logs[writer]))
                                             return "another copy";
                                         return "";
                                     }),
                ::testing::IsEmpty());
    EXPECT_TRUE(platform::ListDirectory(shared.Path()).empty());
    EXPECT_TRUE(presenter.shown.empty());
}

TEST_F(CopyFile, ALinkAtTheDestinationIsReplacedNotWrittenThrough) {
    std::string source = dir.Write("src.dat", "payload");
    std::string elsewhere = dir.Write("elsewhere.dat", "keep me");
    std::string dest = dir.File("dst.dat");
    // Opening the destination for writing would follow the link and overwrite elsewhere.dat. The
    // copy has to take the link's place, leaving the file it pointed to as it was.
    std::filesystem::create_symlink(elsewhere, dest);
    EXPECT_TRUE(CopyFileBIN(source, dest, false));
    EXPECT_FALSE(std::filesystem::is_symlink(dest));
    EXPECT_EQ(TempDir::Read(dest), "payload");
    EXPECT_EQ(TempDir::Read(elsewhere), "keep me");
}

TEST_F(CopyFile, AFailedWriteNamesTheSystemError) {
    std::string source = dir.Write("src.dat", "payload");
    // A folder in the way of the destination file: the copy itself fails.
    std::string dest = dir.File("dst.dat");
    std::filesystem::create_directories(dest + "/inner");
    EXPECT_FALSE(CopyFileBIN(source, dest, false));
    // This check must be fatal: the next line indexes the first message, which would be out of
    // range if none had been shown.
    ASSERT_EQ(presenter.shown.size(), 1u);
    EXPECT_EQ(presenter.shown[0], "Write fail copying \"" + source + "\" to \"" + dest +
                                      "\".\r\nWindows Error: Is a directory [CopyFileBIN]");
}

TEST(FileLib, DeleteFilesEmptiesTreesByMask) {
    RecordingPresenter presenter;
    // A blank path is refused with -1, distinct from the 0 of a call that found nothing to delete.
    // Spaces alone count as blank.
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
    // Only a.tmp goes. The mask applies to folders as well, so sub is not entered and the .tmp
    // files below it stay for the next call.
    EXPECT_EQ(DeleteFiles(dir.Path(), "*.tmp", true, true), 1) << "sub does not match *.tmp";
    EXPECT_TRUE(DirectoryExists(dir.File("sub")));
    // The result counts files and not folders: b.txt, sub/c.tmp and sub/deeper/d.tmp make 3. The
    // emptied folders below the given path are removed, while the given folder itself stays.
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
    // A path that cannot be made is answered with false, not with an exception.
    EXPECT_FALSE(TryForceDirectories(plain + "/sub")) << "a file is in the way";
}

TEST(FileLib, TempFolders) {
    TempDir dir;
    ScopedEnv tmp("TMPDIR", dir.Path());
    EXPECT_EQ(GetTempDir(), dir.Path());
    // The bare name and the path that already carries the leading folder must arrive at the same
    // place, so the prefix is not added twice. The folder is created by the call, as the last
    // check shows.
    EXPECT_EQ(ForceTempSubDir("qlUpdate"), dir.Path() + "Corvanta/qlUpdate/");
    EXPECT_EQ(ForceTempSubDir("/Corvanta/qlUpdate/"), dir.Path() + "Corvanta/qlUpdate/");
    EXPECT_TRUE(DirectoryExists(dir.Path() + "Corvanta/qlUpdate"));
}

TEST(FileLib, CheckFileAccessHonoursHolders) {
    TempDir dir;
    std::string file = dir.Write("held.dat", "x");
    {
        // The holder reads and writes and lets others read but not write. A second opener must fit
        // in both directions: what it wants to do must be allowed by the holder, and what it
        // denies must not be something the holder already does.
        auto holder = platform::OpenShared(file, platform::kAccessRead | platform::kAccessWrite,
                                           platform::kDenyWrite);
        EXPECT_FALSE(CheckFileAccess(file, 16)) << "exclusive";
        EXPECT_FALSE(CheckFileAccess(file, 66)) << "write is denied";
        EXPECT_FALSE(CheckFileAccess(file, 32)) << "denying write while the holder writes";
        EXPECT_TRUE(CheckFileAccess(file, 64)) << "reading, sharing everything";
    }
    // The inner block has ended and closed the holder's file, so even exclusive access is possible
    // again.
    EXPECT_TRUE(CheckFileAccess(file, 16));
}

}  // namespace

namespace {

TEST(FileLib, FileVersionsComeFromTheVersionResource) {
    const std::string exe = VersionFixture("app32.exe");
    // The flag picks the separator between the four numbers, comma and space or a dot. A file
    // without a version resource, a plain text file and a missing file all give an empty text
    // instead of an error.
    EXPECT_EQ(GetFileVersionStr(exe, false), "4, 1, 0, 7");
    EXPECT_EQ(GetFileVersionStr(exe, true), "4.1.0.7");
    EXPECT_EQ(GetFileVersionStr(VersionFixture("noversion.exe"), true), "");
    TempDir dir;
    EXPECT_EQ(GetFileVersionStr(dir.Write("plain.txt", "text"), false), "");
    EXPECT_EQ(GetFileVersionStr(dir.File("missing.exe"), false), "");
}

}  // namespace

namespace {

namespace fs = std::filesystem;

// --- The run folders ---

// Hands the entry and everything in it to the user "nobody"; links themselves, not their targets.
void GiveToAnotherUser(const std::string& path) {
    // Changing the owner needs root, so callers ask IsRoot first. A failed assertion leaves this
    // helper but not the calling test, which has to look for the fatal failure itself.
    ASSERT_EQ(::lchown(path.c_str(), 65534, 65534), 0) << path;
    if (!fs::is_directory(fs::symlink_status(path))) return;
    for (const auto& entry : fs::recursive_directory_iterator(path)) {
        ASSERT_EQ(::lchown(entry.path().c_str(), 65534, 65534), 0) << entry.path();
    }
}

// Every run folder anywhere under dir ("run-..." in a parent, or a fresh "...-run-..."), links
// not followed.
std::vector<std::string> RunFoldersIn(const std::string& dir) {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        // The first test takes names such as "run-77-x" inside a parent, the second
        // "Corvanta-1000-qlUpdate-run-77-x" made directly in the temporary folder. The slash added
        // to each hit makes it comparable with TRunTempDir::Path().
        if (name.rfind("run-", 0) == 0 || name.find("-run-") != std::string::npos)
            found.push_back(entry.path().string() + "/");
    }
    return found;
}

bool IsRoot() {
    return ::geteuid() == 0;
}

// A temporary area of the test's own as TMPDIR, with the parents of the run folders in it, and
// no runtime folder unless a test makes one.
struct TempArea {
    // The order of the members matters. The folder comes first because the others build on its
    // path, and uid and runPrefix precede the names made from them. Destruction runs backwards, so
    // the environment objects go before the folder they point to.
    TempDir dir;
    ScopedEnv tmp{"TMPDIR", dir.Path()};
    ScopedEnv runtimeFolder{"XDG_RUNTIME_DIR", ""};
    const std::string uid = std::to_string(::geteuid());
    const std::string shared = dir.Path() + "Corvanta/qlUpdate/";
    const std::string own = dir.Path() + "Corvanta-" + uid + "/qlUpdate/";
    const std::string runtime = dir.Path() + "runtime/";
    const std::string runPrefix = "run-" + std::to_string(::getpid()) + "-";
    // The start of the name of a fresh run folder made in the area itself.
    const std::string freshPrefix = "Corvanta-" + uid + "-qlUpdate-" + runPrefix;

    // Makes the runtime folder, private to the user, and names it in XDG_RUNTIME_DIR.
    void UseRuntimeFolder() {
        // The mode is set explicitly because that of a newly created folder depends on the
        // file-creation mask.
        fs::create_directory(runtime);
        fs::permissions(runtime, fs::perms::owner_all);
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    }

    // True when the run's folder is a fresh folder of this process in parent, named namePrefix
    // and more, that only its owner may enter.
    ::testing::AssertionResult RunFolderIn(const TRunTempDir& run, const std::string& parent,
                                           const std::string& namePrefix = "") {
        // The path must start with the parent and prefix, end in a slash, and have no other slash
        // after the parent. With parent "/t/" and path "/t/run-7-x/", the search from index 3
        // finds the slash at 10, the last index, so the folder lies directly in the parent.
        const std::string& path = run.Path();
        if (path.rfind(parent + (namePrefix.empty() ? runPrefix : namePrefix), 0) != 0 ||
            path.back() != '/' || path.find('/', parent.size()) != path.size() - 1)
            return ::testing::AssertionFailure() << path << " is no run folder in " << parent;
        if (!fs::is_directory(fs::symlink_status(path)) || PermissionBits(path) != 0700)
            return ::testing::AssertionFailure()
                   << path << " has mode " << std::oct << PermissionBits(path);
        return ::testing::AssertionSuccess();
    }
};

TEST(RunTempDir, EachRunGetsAFreshPrivateFolderUnderParentsEveryUserCanShare) {
    TempArea area;
    // The parents' mode is set whatever the user's file-creation mask.
    const mode_t savedMask = ::umask(077);
    TRunTempDir first("qlUpdate");
    TRunTempDir second("qlUpdate");
    ::umask(savedMask);
    EXPECT_TRUE(area.RunFolderIn(first, area.shared));
    EXPECT_TRUE(area.RunFolderIn(second, area.shared));
    EXPECT_NE(first.Path(), second.Path());
    // Mode 01777 lets every user create a folder here, while the sticky bit keeps users from
    // renaming or removing what belongs to others. Under the mask 077 a plain creation could not
    // give these bits.
    EXPECT_EQ(PermissionBits(area.dir.Path() + "Corvanta"), 01777u);
    EXPECT_EQ(PermissionBits(area.shared), 01777u);

    // Write takes a name relative to the area, so the area's path is cut off the front. The nested
    // file makes the run folder non-empty, so Remove has to delete a whole tree.
    area.dir.Write(first.Path().substr(area.dir.Path().size()) + "ziptmp/Module.dll", "module");
    first.Remove();
    EXPECT_FALSE(fs::exists(first.Path()));
    EXPECT_TRUE(fs::is_directory(second.Path())) << "only its own folder goes";
    EXPECT_TRUE(fs::is_directory(area.shared)) << "the shared parents stay";
}

// A shared parent that another user could swap or fill is not used; the run works in a parent of
// the user's own instead, then under the user's runtime folder, and when that is missing or
// unsafe too, in a fresh folder of its own in the temporary folder.
TEST(RunTempDir, UnsafeSharedParentsAreNotUsed) {
    enum class Place { Own, Runtime, Fresh };
    // One way of spoiling a folder, with the warning it must cause and the place the run must fall
    // back to. The defaults fit the common case, a fallback to the user's own parent that needs no
    // root.
    struct Case {
        const char* name;
        const char* unsafe;  // the folder, under the temporary area, that is refused
        const char* reason;
        std::function<void(TempArea&)> prepare;
        Place place = Place::Own;  // where the run works instead
        bool needsRoot = false;
    };
    // The shared parent and the user's own one are both files, so neither can be used.
    auto neitherParent = [](TempArea& a) {
        a.dir.Write("Corvanta", "a file");
        a.dir.Write("Corvanta-" + a.uid, "a file");
    };
    const Case cases[] = {
        {"Corvanta is a symbolic link", "Corvanta", "is a symbolic link",
         [](TempArea& a) {
             fs::create_directories(a.dir.Path() + "elsewhere/qlUpdate");
             fs::create_directory_symlink(a.dir.Path() + "elsewhere", a.dir.Path() + "Corvanta");
         }},
        {"qlUpdate is a symbolic link", "Corvanta/qlUpdate", "is a symbolic link",
         [](TempArea& a) {
             fs::create_directories(a.dir.Path() + "elsewhere");
             fs::create_directories(a.dir.Path() + "Corvanta");
             fs::create_directory_symlink(a.dir.Path() + "elsewhere",
                                          a.dir.Path() + "Corvanta/qlUpdate");
         }},
        {"qlUpdate is a file", "Corvanta/qlUpdate", "is not a folder",
         [](TempArea& a) { a.dir.Write("Corvanta/qlUpdate", "a file"); }},
        {"qlUpdate lets others rename what it holds", "Corvanta/qlUpdate",
         "lets other users rename what it holds",
         [](TempArea& a) {
             fs::create_directories(a.shared);
             // This is 0777 without the sticky bit. The accepted shared parent has 01777, so that
             // one bit decides here between use and refusal.
             fs::permissions(a.shared, fs::perms::all);
         }},
        {"qlUpdate belongs to another user", "Corvanta/qlUpdate", "belongs to another user",
         [](TempArea& a) {
             // Only qlUpdate and its contents change hands; Corvanta above it stays with the
             // current user, so the warning must name the inner folder. The next case gives away
             // the outer one.
             a.dir.Write("Corvanta/qlUpdate/ziptmp/EVIL.exe", "planted");
             GiveToAnotherUser(a.shared);
         },
         Place::Own, true},
        {"Corvanta belongs to another user", "Corvanta", "belongs to another user",
         [](TempArea& a) {
             fs::create_directories(a.shared);
             GiveToAnotherUser(a.dir.Path() + "Corvanta");
         },
         Place::Own, true},
        {"the user's own parent is unsafe too: the runtime folder", "Corvanta-", "is not a folder",
         [&](TempArea& a) {
             neitherParent(a);
             a.UseRuntimeFolder();
         },
         Place::Runtime},
        {"no runtime folder either: a fresh folder", "Corvanta-", "is not a folder", neitherParent,
         Place::Fresh},
        {"the runtime folder lets others rename what it holds", "runtime",
         "lets other users rename what it holds",
         [&](TempArea& a) {
             neitherParent(a);
             a.UseRuntimeFolder();
             fs::permissions(a.runtime, fs::perms::all);
         },
         Place::Fresh},
        {"the runtime folder belongs to another user", "runtime", "belongs to another user",
         [&](TempArea& a) {
             neitherParent(a);
             a.UseRuntimeFolder();
             GiveToAnotherUser(a.runtime);
         },
         Place::Fresh, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && !IsRoot()) continue;  // only root can give a folder away
        // The area must exist before prepare runs, since it supplies the paths. A new one per case
        // keeps the links, files and owners of one case away from the next.
        TempArea area;
        c.prepare(area);
        if (::testing::Test::HasFatalFailure()) return;
        // The leftover of an ended run goes from a fresh folder's place as from a parent.
        if (c.place == Place::Fresh) {
            // The object dies at the closing brace and releases its lock, but its folder remains.
            // The run made below must clear it away, which the single entry expected from
            // RunFoldersIn checks.
            TRunTempDir ended("qlUpdate");
        }
        // Created after the ended run and before the run under test, so the entries come from the
        // latter.
        RecordingLogger log;
        TRunTempDir run("qlUpdate");
        std::string unsafe = c.unsafe;
        // The table cannot hold the user id, which is known only at run time, so "Corvanta-" is
        // completed here, for instance to "Corvanta-1000".
        if (unsafe == "Corvanta-") unsafe += area.uid;
        const std::string warning = "warning: Temp folder '" + area.dir.Path() + unsafe + "' " +
                                    c.reason + ": no run works in it";
        EXPECT_NE(std::find(log.entries.begin(), log.entries.end(), warning), log.entries.end())
            << warning;
        switch (c.place) {
            case Place::Own:
                EXPECT_TRUE(area.RunFolderIn(run, area.own));
                EXPECT_EQ(PermissionBits(area.own), 0700u);
                EXPECT_EQ(PermissionBits(area.dir.Path() + "Corvanta-" + area.uid), 0700u);
                break;
            case Place::Runtime:
                EXPECT_TRUE(area.RunFolderIn(run, area.runtime + "Corvanta/qlUpdate/"));
                EXPECT_EQ(PermissionBits(area.runtime + "Corvanta"), 0700u);
                EXPECT_EQ(PermissionBits(area.runtime + "Corvanta/qlUpdate"), 0700u);
                break;
            case Place::Fresh:
                EXPECT_TRUE(area.RunFolderIn(run, area.dir.Path(), area.freshPrefix));
                break;
        }
        EXPECT_NE(std::find(log.entries.begin(), log.entries.end(),
                            "msg: The run works in the temp folder '" + run.Path() + "'"),
                  log.entries.end());
        // The search covers the whole area, including folders that a planted link points to, so a
        // run folder made through the link would show up as a second entry.
        EXPECT_EQ(RunFoldersIn(area.dir.Path()), std::vector<std::string>{run.Path()})
            << "no run folder in the unsafe place, no leftover";
        run.Remove();
        EXPECT_EQ(RunFoldersIn(area.dir.Path()), std::vector<std::string>{});
    }
}

TEST(RunTempDir, WithoutAnyUsableFolderTheRunHasNone) {
    TempArea area;
    // This second setting hides the area's TMPDIR. It names a file, inside which no folder can be
    // made. Construction must still succeed, leaving a path that does not exist.
    ScopedEnv notAFolder("TMPDIR", area.dir.Write("not-a-folder", ""));
    TRunTempDir run("qlUpdate");
    EXPECT_FALSE(fs::exists(run.Path())) << run.Path();
    EXPECT_EQ(RunFoldersIn(area.dir.Path()), std::vector<std::string>{});
}

// A run's lock lives as long as its object, as it lives as long as its process: a folder whose
// object is gone is the leftover of an ended run.
TEST(RunTempDir, ANewRunRemovesTheUsersEndedRunsAndLeavesEveryOtherFolder) {
    TempArea area;
    TRunTempDir live("qlUpdate");
    std::string ended, othersEnded;
    if (IsRoot()) {
        {
            TRunTempDir run("qlUpdate");
            othersEnded = run.Path();
        }
        GiveToAnotherUser(othersEnded);
    }
    {
        TRunTempDir run("qlUpdate");
        ended = run.Path();
    }
    // The content is added after the object is gone, two levels deep and one mebibyte large, so
    // that the newcomer has a real tree to remove.
    area.dir.Write(ended.substr(area.dir.Path().size()) + "unpacked/1/Module.dll",
                   std::string(1 << 20, 'm'));
    // Links inside and beside are removed, never followed.
    const std::string outside = area.dir.Write("outside/keep.txt", "kept");
    fs::create_directory_symlink(area.dir.Path() + "outside", ended + "link");
    const std::string linkedRun = area.shared + "run-1-linked";
    fs::create_directory_symlink(area.dir.Path() + "outside", linkedRun);
    // With this lock file the target of linkedRun looks just like the folder of an ended run whose
    // lock is free. Following the link would delete keep.txt.
    area.dir.Write("outside/run.lck", "");
    // A folder whose lock has no name yet is being made by a run starting now.
    const std::string beingMade = area.shared + "run-2-making";
    // The folder is left empty, without a run.lck. A newcomer must not take the lack of a lock for
    // an ended run, or it would remove the folder under a run that is just starting.
    fs::create_directory(beingMade);

    RecordingLogger log;
    TRunTempDir newcomer("qlUpdate");
    EXPECT_TRUE(area.RunFolderIn(newcomer, area.shared));
    EXPECT_FALSE(fs::exists(fs::symlink_status(ended)));
    EXPECT_EQ(TempDir::Read(outside), "kept");
    EXPECT_TRUE(fs::is_symlink(linkedRun));
    EXPECT_TRUE(fs::is_directory(live.Path()));
    EXPECT_TRUE(fs::is_directory(beingMade));
    if (IsRoot()) {
        EXPECT_TRUE(fs::is_directory(othersEnded)) << "another user's folder stays";
    }
    // The log names the folder without the trailing slash that Path() carries, hence the shortened
    // text.
    EXPECT_NE(std::find(log.entries.begin(), log.entries.end(),
                        "msg: Removed the temp folder of an ended run: " +
                            ended.substr(0, ended.size() - 1)),
              log.entries.end());
}

// Scratch files go into a run folder of the process's own, which it makes when first asked and
// again when it vanished, whatever other run folders come and go.
TEST(RunTempDir, ScratchFilesGoIntoTheProcesssRunFolderForTheUserAlone) {
    TempArea area;
    // Whichever folder of its own the process had is made again, in this area.
    fs::remove_all(GetRunTempDir());
    const mode_t savedMask = ::umask(0);
    // With a mask of 0 nothing is taken away from requested modes, so the 0700 and 0600 expected
    // below must come from the library itself. The mask belongs to the whole process and is put
    // back before the checks.
    const std::string made = GetRunTempDir();
    const std::string shot = GetUniqueTempFileName("ScreenShot", "jpg");
    ::umask(savedMask);
    EXPECT_EQ(
        made.rfind(area.dir.Path() + "Corvanta/" + GetExeFileName() + "/" + area.runPrefix, 0), 0u)
        << made;
    EXPECT_EQ(PermissionBits(made), 0700u);
    EXPECT_EQ(shot, made + "ScreenShot000.jpg");
    EXPECT_EQ(PermissionBits(shot), 0600u) << "whatever the file-creation mask";
    EXPECT_EQ(GetRunTempDir(), made) << "one folder for the process";

    // The folder is removed behind the library's back. The next call must notice that the
    // remembered path no longer exists and make a new folder under a different name.
    fs::remove_all(made);
    const std::string again = GetRunTempDir();
    EXPECT_NE(again, made);
    EXPECT_TRUE(fs::is_directory(again)) << "made again";
    // This temporary object starts, removes its folder and ends within one statement. Its start
    // also looks for ended runs in the parent, and the process's own folder must not be mistaken
    // for one.
    TRunTempDir(ChangeFileExt(GetExeFileName(), "")).Remove();
    EXPECT_EQ(GetRunTempDir(), again) << "an ended run in the same parent leaves it alone";
}

}  // namespace
