/*
 * Restores archives built on the spot into temporary folders and compares what reaches the disk,
 * what message boxes appear and what the summary list records. Most cases follow one path: build a
 * zip with Info-ZIP or libzip, set up a TBackupNoDB, restore, then inspect the folder and the
 * recorded boxes. The presenter is not handed to the component, so it is created before the
 * restore whose messages it should catch. Quiet mode drops the completion box but still lets
 * errors through. The later tests call the free functions for listing, single-entry and
 * list-driven extraction, which report failures in their own ways.
 */
#include "cBackupNoDB.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "DebugOptionFile.h"
#include "Recorders.h"
#include "ShareMode.h"
#include "TempDir.h"
#include "ZipTestTools.h"
#include "uFileLib.h"
#include "uStrLib.h"

namespace {

using ::testing::ElementsAre;
using ::testing::StartsWith;
using ::testing::UnorderedElementsAre;
using Names = std::set<std::string>;
using namespace ziptest;

// Three small entries a.txt, b.txt, c.txt written with libzip.
std::string ThreeEntryZip(const TempDir& dir) {
    // Archive order matters to the callers: when b.txt fails, a.txt is expected on disk and c.txt
    // is not.
    const std::string zip = dir.File("three.zip");
    WriteRawZip(zip, {{"a.txt", "alpha"}, {"b.txt", "bravo"}, {"c.txt", "charlie"}});
    return zip;
}

TEST(BackupNoDB, RestoreRecreatesFoldersStoredDatesAndReadOnly) {
    TempDir src, out;
    src.Write("update.ini", "[header]\r\n");
    src.Write("sub/a.dll", "library");
    // At 300000 bytes this file is big enough that a restore which wrote just a first block would
    // fail the full content comparison below.
    const std::string big(300000, 'b');
    src.Write("sub/deep/b.txt", big);
    // Zip's classic time field counts in steps of two seconds, so the even 46 seconds with no
    // milliseconds can come back unchanged.
    const TDateTime stamp = EncodeDateTime(2019, 5, 4, 13, 22, 46, 0);
    ASSERT_TRUE(SetFileDateTime(src.File("sub/deep/b.txt"), stamp));
    // The date and the read-only flag must be set before zip runs, because zip records both as it
    // finds them on the files.
    ASSERT_TRUE(SetFileReadOnly(src.File("sub/a.dll"), true));
    InfoZip(src.Path(), "-r pkg.zip update.ini sub");
    // The target folder does not exist yet, so the restore has to create it as well as the folders
    // inside the archive.
    const std::string base = out.File("target/");

    RecordingPresenter presenter;
    TBackupNoDB backup;
    backup.SetFilter("*.*");
    backup.SetBaseDirectory(base);
    EXPECT_TRUE(backup.Restore(src.File("pkg.zip")));

    // Quiet mode is left off here, which is why a successful restore shows its completion box.
    EXPECT_THAT(presenter.shown, ElementsAre("Restore from '" + src.File("pkg.zip") + "' to '" +
                                             base + "' complete"));
    // Folders are listed too, so sub and sub/deep must be present in their own right and no extra
    // folder may appear.
    EXPECT_EQ(ListTree(base),
              (Names{"update.ini", "sub", "sub/a.dll", "sub/deep", "sub/deep/b.txt"}));
    EXPECT_EQ(TempDir::Read(base + "sub/deep/b.txt"), big);
    EXPECT_TRUE(SameDateTime(GetFileDateTime(base + "sub/deep/b.txt"), stamp));
    EXPECT_TRUE(IsFileReadOnly(base + "sub/a.dll"));
    EXPECT_FALSE(IsFileReadOnly(base + "update.ini"));
    const std::vector<std::string> summary = backup.SummaryList().ToVector();
    EXPECT_EQ(summary.front(), "Restore to directory: " + base);
    EXPECT_EQ(summary.back(), "Restore complete");
    // The first and last lines have fixed places, but zip -r takes files in the order the folder
    // returns them, so the lines between are compared without regard to order.
    EXPECT_THAT(
        std::vector<std::string>(summary.begin() + 1, summary.end() - 1),
        UnorderedElementsAre("From zip file: " + src.File("pkg.zip"), "Extracting update.ini",
                             "Extracting sub/a.dll", "Extracting sub/deep/b.txt"));
}

TEST(BackupNoDB, MasksSelectEntriesByNameAndFolder) {
    TempDir dir;
    const std::string zip = dir.File("masks.zip");
    WriteRawZip(zip, {{"update.ini", "1"},
                      {"sub/update.ini", "2"},
                      {"sub/x.dll", "3"},
                      {"sub/Y.DLL", "4"},
                      {"other/x.dll", "5"},
                      {"readme.txt", "6"}});
    struct Case {
        const char* filter;
        const char* extraFilter;
        Names expected;
    } cases[] = {
        {"update.ini", "", {"update.ini", "sub/update.ini"}},
        {"UPDATE.INI", "", {"update.ini", "sub/update.ini"}},
        {"*.*",
         "",
         {"update.ini", "sub/update.ini", "sub/x.dll", "sub/Y.DLL", "other/x.dll", "readme.txt"}},
        {"sub/*.dll", "", {"sub/x.dll", "sub/Y.DLL"}},
        {"su?/*.dll", "", {"sub/x.dll", "sub/Y.DLL"}},
        {"*.dll", "readme.txt", {"sub/x.dll", "sub/Y.DLL", "other/x.dll", "readme.txt"}},
        {" readme.txt ; other/* ", "", {"readme.txt", "other/x.dll"}},
        {"x.dll;X.DLL", "", {"sub/x.dll", "other/x.dll"}},
        {"nothing.txt", "", {}},
    };
    for (const Case& c : cases) {
        // A new folder and component for each case keep files and filters of one case from
        // counting in the next.
        TempDir out;
        TBackupNoDB backup;
        backup.SetQuiet(true);
        backup.SetFilter(c.filter);
        backup.SetExtraFilter(c.extraFilter);
        backup.SetBaseDirectory(out.Path());
        EXPECT_TRUE(backup.Restore(zip)) << c.filter;
        // Files alone are compared, since the expected sets do not name the folders made on the
        // way.
        EXPECT_EQ(ListTree(out.Path(), true), c.expected) << c.filter << " + " << c.extraFilter;
    }
}

TEST(BackupNoDB, FilesInPlaceAreReplacedReadOnlyOnesToo) {
    TempDir dir, out;
    const std::string zip = ThreeEntryZip(dir);
    // The old text has 22 characters and the new one 5. Writing over it without cutting the file
    // would leave "alphand longer content".
    out.Write("a.txt", "old and longer content");
    out.Write("b.txt", "old");
    ASSERT_TRUE(SetFileReadOnly(out.File("b.txt"), true));
    TBackupNoDB backup;
    backup.SetQuiet(true);
    backup.SetFilter("*.*");
    backup.SetBaseDirectory(out.Path());
    EXPECT_TRUE(backup.Restore(zip));
    EXPECT_EQ(TempDir::Read(out.File("a.txt")), "alpha");
    EXPECT_EQ(TempDir::Read(out.File("b.txt")), "bravo");
    // The archive stores mode 0644, which is writable for the owner, so the flag of the replaced
    // file must not carry over to the new one.
    EXPECT_FALSE(IsFileReadOnly(out.File("b.txt")));
    EXPECT_EQ(ListTree(out.Path()), (Names{"a.txt", "b.txt", "c.txt"}));
}

TEST(BackupNoDB, MissingArchiveShowsOneBoxAndCreatesNothing) {
    TempDir dir;
    RecordingPresenter presenter;
    TBackupNoDB backup;
    backup.SetFilter("*.*");
    backup.SetBaseDirectory(dir.File("never/"));
    // The missing file has to be noticed before the base folder is created, which the last check
    // of this test confirms.
    EXPECT_FALSE(backup.DoRestore(dir.File("missing.zip")));
    EXPECT_THAT(presenter.shown, ElementsAre("Failed to open file \"" + dir.File("missing.zip") +
                                             "\". File does not exist [TBackupNoDB.DoRestore]"));
    EXPECT_FALSE(DirectoryExists(dir.File("never/")));
}

TEST(BackupNoDB, UnreadableArchivesFailToOpen) {
    TempDir dir;
    const std::string good = ThreeEntryZip(dir);
    const std::string bytes = ReadBytes(good);
    // A zip is read from the end record at its tail. Half the file has lost that record, and
    // cutting 5 bytes leaves 17 of its 22. The other contents have none at all, even where the
    // text begins with the letters PK.
    struct Case {
        const char* name;
        std::string content;
    } cases[] = {
        {"truncated.zip", bytes.substr(0, bytes.size() / 2)},
        {"cut-end.zip", bytes.substr(0, bytes.size() - 5)},
        {"text.zip", "PK this is only text\r\n"},
        {"one.zip", "P"},
        {"empty.zip", ""},
    };
    for (const Case& c : cases) {
        TempDir out;
        const std::string zip = dir.File(c.name);
        WriteBytes(zip, c.content);
        RecordingPresenter presenter;
        TBackupNoDB backup;
        backup.SetQuiet(true);
        backup.SetFilter("*.*");
        backup.SetBaseDirectory(out.Path());
        // Quiet mode is on, yet exactly one box is expected, as an archive that cannot be opened
        // must not fail silently.
        EXPECT_FALSE(backup.Restore(zip)) << c.name;
        ASSERT_EQ(presenter.shown.size(), 1u) << c.name;
        EXPECT_THAT(presenter.shown[0],
                    StartsWith("Failed to open file \"" + zip + "\" with error \"EZipError: "));
        EXPECT_TRUE(ListTree(out.Path()).empty()) << c.name;
    }
    // This repeats one case to check the whole message, using the text.zip the loop left in the
    // folder. No filter or base directory is set, because opening fails before either would
    // matter.
    RecordingPresenter presenter;
    TBackupNoDB backup;
    backup.SetQuiet(true);
    EXPECT_FALSE(backup.Restore(dir.File("text.zip")));
    EXPECT_THAT(presenter.shown, ElementsAre("Failed to open file \"" + dir.File("text.zip") +
                                             "\" with error \"EZipError: Cannot open archive \"" +
                                             dir.File("text.zip") +
                                             "\": Not a zip archive\" [TBackupNoDB.DoRestore]"));
}

TEST(BackupNoDB, DamagedEntryStopsTheRestoreAndLeavesNoPartialFile) {
    // Stored data gives a CRC error; deflated data may fail in the inflater first.
    struct Case {
        const char* zipOptions;
        const char* detail;
    } cases[] = {{"-0", "\rCRC error: the data is damaged"}, {"-9", "\r"}};
    for (const Case& c : cases) {
        TempDir src, out;
        src.Write("a.txt", std::string(5000, 'a'));
        std::string text;
        // Multiplying by 7919 modulo the prime 10007 gives 3000 different numbers (0, 7919, 5831
        // and so on). The text therefore compresses to a fair amount of data, with a middle byte
        // well inside it to damage.
        for (int i = 0; i < 3000; ++i) text += "line " + std::to_string(i * 7919 % 10007) + "\n";
        src.Write("b.txt", text);
        src.Write("c.txt", "charlie");
        // The files are named one by one to fix their order, because the damage below is aimed at
        // the entry with index 1, b.txt.
        InfoZip(src.Path(), std::string(c.zipOptions) + " pkg.zip a.txt b.txt c.txt");
        // The headers and the directory stay intact, so the archive opens normally and the fault
        // shows up once the data of b.txt is read.
        DamageEntryData(src.File("pkg.zip"), 1);

        RecordingPresenter presenter;
        TBackupNoDB backup;
        backup.SetQuiet(true);
        backup.SetFilter("*.*");
        backup.SetBaseDirectory(out.Path());
        EXPECT_FALSE(backup.Restore(src.File("pkg.zip"))) << c.zipOptions;
        ASSERT_EQ(presenter.shown.size(), 1u);
        // For deflated data the expected text ends at the line break, as the wording after it
        // depends on where decoding fails.
        EXPECT_THAT(presenter.shown[0],
                    StartsWith(AsShown(std::string("Zip error on file \"b.txt\" [sErrorClass]") +
                                       c.detail)));
        // The entry before stays; the damaged one and those after are not there.
        EXPECT_EQ(ListTree(out.Path()), Names{"a.txt"}) << c.zipOptions;
        EXPECT_EQ(backup.SummaryList().ToVector().back(), "Restore incomplete");
    }
}

// Entries that would leave the base folder, and a symbolic link, between two sound ones.
std::string HostileZip(const TempDir& dir, const std::string& absoluteName) {
    const std::string zip = dir.File("hostile.zip");
    // The third path goes down one folder and up two, so it ends one level above the base although
    // it starts with an ordinary name. The upper 16 bits of the attributes hold the Unix mode,
    // where 0120000 marks a symbolic link, and the content of such an entry is the link's target.
    // The sound entries at both ends show whether a restore stopped or went on.
    WriteRawZip(zip, {{"good1.txt", "one"},
                      {"../escape.txt", "escaped"},
                      {absoluteName, "absolute"},
                      {"sub/../../up.txt", "up"},
                      {"link", "../../outside", ZIP_OPSYS_UNIX, 0120777u << 16},
                      {"good2.txt", "two"}});
    return zip;
}

// With the summary switched on, a refused entry adds two lines to the list and the restore moves
// on to the next one. The result is still false and the last line says incomplete, even though
// both sound entries were written.
TEST(BackupNoDB, SummaryCollectsEveryErrorAndGoesOn) {
    // The absolute name points into a real, writable folder, so an extraction to that place would
    // succeed and be seen in its listing.
    TempDir root, elsewhere;
    const std::string absoluteName = elsewhere.File("abs.txt");
    const std::string zip = HostileZip(root, absoluteName);
    // The base lies one level below root, so "../escape.txt" and "sub/../../up.txt" would both
    // land in root, where the listing of root would show them.
    const std::string base = root.File("base/");
    RecordingPresenter presenter;
    TBackupNoDB backup;
    backup.SetQuiet(true);
    backup.SetSummary(true);
    backup.SetFilter("*.*");
    backup.SetBaseDirectory(base);
    EXPECT_FALSE(backup.Restore(zip));

    EXPECT_EQ(ListTree(base), (Names{"good1.txt", "good2.txt"}));
    EXPECT_EQ(ListTree(root.Path()),
              (Names{"hostile.zip", "base", "base/good1.txt", "base/good2.txt"}));
    EXPECT_TRUE(ListTree(elsewhere.Path()).empty());
    const std::string outside = " [sErrorClass]";
    const std::string leaves =
        "    The entry's path leads outside the destination folder" + outside;
    EXPECT_THAT(backup.SummaryList().ToVector(),
                ElementsAre("Restore to directory: " + base, "From zip file: " + zip,
                            "Extracting good1.txt", "Zip error on file ../escape.txt", leaves,
                            "Zip error on file " + absoluteName, leaves,
                            "Zip error on file sub/../../up.txt", leaves, "Zip error on file link",
                            "    Symbolic links are not extracted" + outside,
                            "Extracting good2.txt", "Restore incomplete"));
    // The summary is the one box.
    std::string lines;
    // Joins the lines with CR LF between them and none at the ends, which is the form in which the
    // whole list appears in a single box.
    for (const std::string& line : backup.SummaryList().ToVector())
        lines += (lines.empty() ? "" : "\r\n") + line;
    EXPECT_THAT(presenter.shown, ElementsAre(lines));
}

// The same archive without the summary: the restore ends at its second entry with one box.
// good1.txt stays and good2.txt is not reached.
TEST(BackupNoDB, WithoutSummaryTheFirstUnsafeEntryStopsTheRestore) {
    TempDir root, elsewhere;
    const std::string zip = HostileZip(root, elsewhere.File("abs.txt"));
    RecordingPresenter presenter;
    TBackupNoDB backup;
    backup.SetQuiet(true);
    backup.SetFilter("*.*");
    backup.SetBaseDirectory(root.File("base/"));
    EXPECT_FALSE(backup.Restore(zip));
    EXPECT_THAT(presenter.shown, ElementsAre(AsShown("Zip error on file \"../escape.txt\" "
                                                     "[sErrorClass]\rThe entry's path leads "
                                                     "outside the destination folder")));
    EXPECT_EQ(ListTree(root.Path()), (Names{"hostile.zip", "base", "base/good1.txt"}));
}

TEST(BackupNoDB, SymbolicLinkFromInfoZipIsRefused) {
    TempDir src, out;
    src.Write("real.txt", "real");
    std::filesystem::create_symlink("/etc/passwd", src.File("link"));
    // The -y option stores the link itself. Without it zip would follow the link and store the
    // target's content as an ordinary file, and there would be nothing to refuse.
    InfoZip(src.Path(), "-y links.zip real.txt link");
    RecordingPresenter presenter;
    TBackupNoDB backup;
    backup.SetQuiet(true);
    backup.SetSummary(true);
    backup.SetFilter("*.*");
    backup.SetBaseDirectory(out.Path());
    EXPECT_FALSE(backup.Restore(src.File("links.zip")));
    EXPECT_EQ(ListTree(out.Path()), Names{"real.txt"});
    EXPECT_THAT(backup.SummaryList().ToVector(),
                ::testing::Contains("    Symbolic links are not extracted [sErrorClass]"));
}

TEST(BackupNoDB, TraditionalPasswordsOfInfoZip) {
    TempDir src;
    src.Write("a.txt", std::string(20000, 'a'));
    src.Write("b.txt", "bravo");
    InfoZip(src.Path(), "-P secret enc.zip a.txt b.txt");
    // Each box names a.txt because it is the first entry and the restore stops there. The text for
    // the wrong password ends at the line break, since the reason after it depends on whether the
    // check byte happened to match. An empty password counts as none given and has its own
    // message.
    struct Case {
        const char* password;
        bool restored;
        const char* box;
    } cases[] = {
        {"secret", true, ""},
        // One wrong password in 256 passes the check byte and then fails on the data.
        {"wrong", false, "Zip error on file \"a.txt\" [sErrorClass]\r"},
        {"", false, "Zip error on file \"a.txt\" [sErrorClass]\rA password is required"},
    };
    for (const Case& c : cases) {
        TempDir out;
        RecordingPresenter presenter;
        TBackupNoDB backup;
        backup.SetQuiet(true);
        backup.SetFilter("*.*");
        backup.SetPassword(c.password);
        backup.SetBaseDirectory(out.Path());
        EXPECT_EQ(backup.Restore(src.File("enc.zip")), c.restored) << c.password;
        if (c.restored) {
            EXPECT_TRUE(presenter.shown.empty());
            EXPECT_EQ(TempDir::Read(out.File("b.txt")), "bravo");
            EXPECT_EQ(TempDir::Read(out.File("a.txt")), std::string(20000, 'a'));
        } else {
            ASSERT_EQ(presenter.shown.size(), 1u);
            EXPECT_THAT(presenter.shown[0], StartsWith(AsShown(c.box)));
            // This must hold even when a wrong password gets past the check byte and fails later,
            // so a file already begun has to be removed again.
            EXPECT_TRUE(ListTree(out.Path()).empty()) << c.password;
        }
    }
}

// The message describes how the holder opened the file: denying everything reads as exclusive,
// while denying writes or nothing reads as shared. Even a holder that denies nothing makes the
// replacement fail.
TEST(BackupNoDB, EntryWhoseFileIsHeldOpenFailsWithTheHoldersSharing) {
    struct Case {
        unsigned deny;
        const char* detail;
    } cases[] = {
        {platform::kDenyAll, "Another user or process has the file opened exclusive"},
        {platform::kDenyWrite, "Another user or process has the file opened shared"},
        {platform::kDenyNone, "Another user or process has the file opened shared"},
    };
    for (const Case& c : cases) {
        TempDir dir, out;
        const std::string zip = ThreeEntryZip(dir);
        out.Write("b.txt", "held");
        // The handle has to stay in scope until the checks are done, because its release would let
        // the restore replace the file.
        auto holder = platform::OpenShared(out.File("b.txt"), platform::kAccessRead, c.deny);
        ASSERT_TRUE(holder);
        RecordingPresenter presenter;
        TBackupNoDB backup;
        backup.SetQuiet(true);
        backup.SetFilter("*.*");
        backup.SetBaseDirectory(out.Path());
        EXPECT_FALSE(backup.Restore(zip));
        EXPECT_THAT(presenter.shown, ElementsAre(AsShown(std::string("Zip error on file \"b.txt\" "
                                                                     "[ecFileCreateError]\r") +
                                                         c.detail)));
        // The entry before the held one has been written, the one after it has not, and the held
        // file keeps its old content.
        EXPECT_EQ(ListTree(out.Path()), (Names{"a.txt", "b.txt"}));
        EXPECT_EQ(TempDir::Read(out.File("b.txt")), "held");
    }
}

TEST(BackupNoDB, ProgressReachesThePanelAndTheHandlers) {
    TempDir src, out;
    src.Write("a.txt", std::string(3 << 20, 'a'));
    // An empty file has no data to report on while it is read, yet its handler must still receive
    // a final 100.
    src.Write("b.txt", "");
    src.Write("c.txt", std::string(1 << 20, 'c'));
    InfoZip(src.Path(), "pkg.zip a.txt b.txt c.txt");
    // Declared before the component, which gets a plain pointer to it, so the panel is destroyed
    // after the component.
    RecordingPanel panel;
    std::vector<std::pair<std::string, int>> itemProgress;
    std::vector<int> archiveProgress;
    TBackupNoDB backup;
    backup.SetQuiet(true);
    backup.SetFilter("*.*");
    backup.SetBaseDirectory(out.Path());
    backup.SetProgressPanel(&panel);
    backup.SetOnItemProgress([&](TObject* sender, const TZipItem& item, int progress, bool&) {
        EXPECT_EQ(sender, &backup);
        itemProgress.emplace_back(item.FileName, progress);
    });
    backup.SetOnProgress(
        [&](TObject*, int progress, bool&) { archiveProgress.push_back(progress); });
    EXPECT_TRUE(backup.Restore(src.File("pkg.zip")));

    // The panel starts with 10 steps, so 100 shows that the restore set its own scale. StepBy
    // ignores a step that would overshoot: from 95, a step of 10 would leave the bar at 95. Ending
    // on 100 therefore means the steps add up exactly.
    EXPECT_EQ(panel.Steps(), 100);
    EXPECT_EQ(panel.Position(), 100);
    EXPECT_EQ(panel.resets, 1);
    // Equal neighbours are allowed, but the overall progress may not go back when a new entry
    // starts.
    EXPECT_TRUE(std::is_sorted(archiveProgress.begin(), archiveProgress.end()));
    // More than three calls for three files means that progress is also reported within an entry,
    // not just once at the end of each.
    EXPECT_GT(archiveProgress.size(), 3u);
    EXPECT_EQ(archiveProgress.back(), 100);
    for (const char* name : {"a.txt", "b.txt", "c.txt"})
        EXPECT_THAT(itemProgress, ::testing::Contains(std::make_pair(std::string(name), 100)));
}

TEST(BackupNoDB, AbortFromTheItemHandlerFailsTheRestore) {
    TempDir src, out;
    src.Write("a.txt", "alpha");
    // One mebibyte gives the handler reports below 100 for this entry, which the abort condition
    // needs.
    src.Write("b.txt", std::string(1 << 20, 'b'));
    src.Write("c.txt", "charlie");
    InfoZip(src.Path(), "pkg.zip a.txt b.txt c.txt");
    RecordingPresenter presenter;
    TBackupNoDB backup;
    backup.SetFilter("*.*");
    backup.SetBaseDirectory(out.Path());
    // The flag is set on every call, to false for a.txt, so that entry finishes. The first report
    // below 100 for b.txt then turns it on while the entry is still being written.
    backup.SetOnItemProgress([](TObject*, const TZipItem& item, int progress, bool& abort) {
        abort = item.FileName == "b.txt" && progress < 100;
    });
    EXPECT_FALSE(backup.Restore(src.File("pkg.zip")));
    // The partly written b.txt must be removed, and c.txt must not be started.
    EXPECT_EQ(ListTree(out.Path()), Names{"a.txt"});
    // An abort has no error box of its own. The one box is the closing message, which appears
    // because quiet mode is off.
    EXPECT_THAT(presenter.shown, ElementsAre("Restore from '" + src.File("pkg.zip") + "' to '" +
                                             out.Path() + "' failed"));
}

TEST(BackupNoDB, NestedRestoreOnOneComponentIsReportedInDebugMode) {
    DebugOptionFile debug("Main1480Debug=1");
    TempDir dir, out, inner;
    const std::string zip = ThreeEntryZip(dir);
    RecordingPresenter presenter;
    TBackupNoDB backup;
    backup.SetQuiet(true);
    backup.SetFilter("*.*");
    backup.SetBaseDirectory(out.Path());
    bool nested = false;
    backup.SetOnItemProgress([&](TObject*, const TZipItem&, int, bool&) {
        // The inner restore runs on the same component and so calls this handler again. The
        // exchange returns the old value: false on the first call, which starts the inner restore,
        // and true afterwards, which prevents endless nesting.
        if (std::exchange(nested, true)) return;
        TBackupNoDB& self = backup;
        self.SetBaseDirectory(inner.Path());
        EXPECT_TRUE(self.DoRestore(zip));
        // The base directory is put back because the outer restore goes on with this same
        // component once the handler returns.
        self.SetBaseDirectory(out.Path());
    });
    backup.Restore(zip);
    EXPECT_THAT(presenter.shown, ElementsAre("FUnZipper not nil [TBackupNoDB.CreateUnZipper]"));
    // Both restores must finish completely. The nesting is reported but does not cost either of
    // them an entry.
    EXPECT_EQ(ListTree(inner.Path()), (Names{"a.txt", "b.txt", "c.txt"}));
    EXPECT_EQ(ListTree(out.Path()), (Names{"a.txt", "b.txt", "c.txt"}));
}

// --- ListZipContents ---

TEST(ListZipContents, StoredNamesInArchiveOrder) {
    TempDir dir;
    const std::string zip = dir.File("list.zip");
    // The names are deliberately unsorted, and one entry is a folder. The list has to keep the
    // archive's order and the folder's closing slash.
    WriteRawZip(zip, {{"z.txt", "1"}, {"sub/", ""}, {"sub/a.dll", "2"}, {"b.ini", "3"}});
    EXPECT_THAT(ListZipContents(zip)->ToVector(),
                ElementsAre("z.txt", "sub/", "sub/a.dll", "b.ini"));

    // An archive of no entries is only its end record.
    const std::string empty =
        dir.Write("empty.zip", std::string("PK\5\6", 4) + std::string(18, '\0'));
    // The 4 signature bytes and 18 zero bytes make the 22 bytes of an end record whose counts,
    // sizes and comment length are zero. That is a valid archive, so the result is an empty list
    // and not an exception.
    EXPECT_EQ(ListZipContents(empty)->Count(), 0);

    EXPECT_THROW(ListZipContents(dir.Write("text.zip", "PK not a zip")), EZipError);
}

// --- unzipSingleFile ---

class UnzipSingleFile : public ::testing::Test {
  protected:
    // Two entries share a file name in different folders and only.txt exists just below sub, so
    // the tests can tell a lookup by full path from one by file name. The last entry points above
    // the destination.
    void SetUp() override {
        zip_ = dir_.File("single.zip");
        WriteRawZip(zip_, {{"update.ini", "root"},
                           {"sub/update.ini", "nested"},
                           {"sub/only.txt", "only"},
                           {"../evil.txt", "evil"}});
    }
    TempDir dir_, out_;
    std::string zip_;
};

// A destination ending in a slash is a folder, to which the requested name is added with its own
// folders. Any other destination is the complete file name, so "flat/x.ini" drops the sub folder.
// The lookup ignores case, but the file is written as the caller spelled it: "UPDATE.INI" finds
// update.ini and creates UPDATE.INI.
TEST_F(UnzipSingleFile, WritesTheEntryUnderItsOwnOrANewName) {
    struct Case {
        const char* name;
        const char* dest;
        const char* written;
        const char* content;
    } cases[] = {
        {"update.ini", "dir/", "dir/update.ini", "root"},
        {"update.ini", "dir/updateSrc.ini", "dir/updateSrc.ini", "root"},
        {"UPDATE.INI", "up/", "up/UPDATE.INI", "root"},
        {"sub/update.ini", "nest/", "nest/sub/update.ini", "nested"},
        {"sub/update.ini", "flat/x.ini", "flat/x.ini", "nested"},
    };
    for (const Case& c : cases) {
        // Puts an old copy in place first, so each case also checks that an existing file is
        // replaced.
        out_.Write(c.written, "an older copy");
        EXPECT_TRUE(unzipSingleFile(zip_, c.name, out_.File(c.dest), "")) << c.dest;
        EXPECT_EQ(TempDir::Read(out_.File(c.written)), c.content) << c.dest;
    }
}

TEST_F(UnzipSingleFile, FailuresRaiseTheirTexts) {
    const std::string older = out_.Write("dir/only.txt", "older");
    try {
        unzipSingleFile(zip_, "only.txt", out_.File("dir/"), "");
        // Without this a call that throws nothing would skip the handler and the test would pass
        // unnoticed.
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(),
                  "[unzipSingleFile] Failed to find 'only.txt' in archive '" + zip_ + "'");
    }
    // The old copy is gone although the entry was not found, so deletion comes before the search.
    // Callers cannot count on keeping the old file after a failure.
    EXPECT_FALSE(FileExists(older));

    // A plain file stands where a folder is needed, so the directory below it cannot be created.
    const std::string file = out_.Write("file", "x");
    try {
        unzipSingleFile(zip_, "update.ini", file + "/below/", "");
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(),
                  "[unzipSingleFile] Failed to create directory '" + file + "/below/'");
    }

    const std::string locked = out_.Write("ro/update.ini", "read-only");
    // Unlike TBackupNoDB's restore, which replaces read-only files, this function gives up when
    // the old copy is read-only.
    ASSERT_TRUE(SetFileReadOnly(locked, true));
    try {
        unzipSingleFile(zip_, "update.ini", out_.File("ro/"), "");
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "[unzipSingleFile] Failed to delete '" + locked + "'");
    }

    EXPECT_THROW(unzipSingleFile(zip_, "../evil.txt", out_.File("safe/"), ""), EZipError);
    // From the folder safe, the entry's path would lead one level up to this place.
    EXPECT_FALSE(FileExists(out_.File("evil.txt")));
    EXPECT_THROW(unzipSingleFile(dir_.Write("bad.zip", "PK"), "update.ini", out_.File("d/"), ""),
                 EZipError);
}

TEST_F(UnzipSingleFile, PasswordProtectedEntry) {
    TempDir src;
    src.Write("update.ini", "[status]\r\nLocked=0\r\n");
    InfoZip(src.Path(), "-P 7319 update.zip update.ini");
    EXPECT_TRUE(unzipSingleFile(src.File("update.zip"), "update.ini", out_.File("ok/"), "7319"));
    EXPECT_EQ(TempDir::Read(out_.File("ok/update.ini")), "[status]\r\nLocked=0\r\n");
    try {
        unzipSingleFile(src.File("update.zip"), "update.ini", out_.File("no/"), "");
        FAIL();
    } catch (const EZipError& e) {
        // The text here has a colon after the file name and no class in brackets, unlike the boxes
        // of TBackupNoDB for the same failure.
        EXPECT_EQ(e.Message(), "Zip error on file \"update.ini\": A password is required");
    }
    EXPECT_THROW(unzipSingleFile(src.File("update.zip"), "update.ini", out_.File("bad/"), "1234"),
                 EZipError);
    // ListTree returns an empty set for a folder that does not exist, so this holds whether or not
    // the destination folder was created.
    EXPECT_TRUE(ListTree(out_.File("bad/")).empty());
}

// --- unzipFilesInList ---

TEST(UnzipFilesInList, ExtractsTheListedEntriesOverOldCopies) {
    TempDir dir, out;
    const std::string zip = dir.File("ace.zip");
    WriteRawZip(zip, {{"a.dll", "new a"}, {"b.dll", "new b"}, {"sub/c.dll", "new c"}});
    // b.dll gets no old copy, so the call also has to accept a listed file that is not there to
    // delete.
    out.Write("a.dll", "old a");
    out.Write("sub/c.dll", "old c");
    // The list returned by ListZipContents is a temporary that owns its strings. It lives until
    // the end of the full expression, so the raw pointer stays valid during the call.
    EXPECT_TRUE(unzipFilesInList(zip, out.Path(), ListZipContents(zip).get(), ""));
    EXPECT_EQ(TempDir::Read(out.File("a.dll")), "new a");
    EXPECT_EQ(TempDir::Read(out.File("b.dll")), "new b");
    EXPECT_EQ(TempDir::Read(out.File("sub/c.dll")), "new c");

    try {
        unzipFilesInList(zip, out.Path(), nullptr, "");
        FAIL();
    } catch (const EAssertionFailed& e) {
        EXPECT_EQ(e.Message(), "slReqdFiles parameter is null [cBckupNoDB.unzipFilesInList]");
    }
}

// Old copies are deleted before anything is extracted. When one of them resists, the function
// shows a box, logs the path and returns false, and b.dll is not written although nothing stood in
// its way.
TEST(UnzipFilesInList, AnOldCopyThatCannotBeDeletedStopsEverything) {
    TempDir dir, out;
    const std::string zip = dir.File("ace.zip");
    WriteRawZip(zip, {{"a.dll", "new a"}, {"b.dll", "new b"}});
    const std::string stuck = out.Write("a.dll", "old a");
    ASSERT_TRUE(SetFileReadOnly(stuck, true));
    RecordingPresenter presenter;
    RecordingLogger logger;
    EXPECT_FALSE(unzipFilesInList(zip, out.Path(), ListZipContents(zip).get(), ""));
    EXPECT_THAT(presenter.shown,
                ElementsAre("Unable to delete files in " + RemoveBackslash(out.Path())));
    EXPECT_THAT(
        logger.entries,
        ::testing::Contains("value: unzipFilesInList - failed to delete = '" + stuck + "'"));
    EXPECT_EQ(ListTree(out.Path()), Names{"a.dll"});
}

TEST(UnzipFilesInList, DebugModeReportsNamesMissingFromTheArchive) {
    DebugOptionFile debug("Main1480Debug=1");
    TempDir dir, out;
    const std::string zip = dir.File("ace.zip");
    WriteRawZip(zip, {{"a.dll", "new a"}});
    // The list is filled by hand because one taken from the archive could not contain a missing
    // name.
    TStringList names;
    names.Add("a.dll");
    names.Add("missing.dll");
    RecordingPresenter presenter;
    // A missing name does not make the call fail: 2 names were requested and 1 was found, the box
    // reports the difference, and the result is still true.
    EXPECT_TRUE(unzipFilesInList(zip, out.Path(), &names, ""));
    EXPECT_THAT(presenter.shown,
                ElementsAre("Debug: unzipFilesInList requested 2 files, but only 1 were found in "
                            "the zip"));
    EXPECT_EQ(ListTree(out.Path()), Names{"a.dll"});
}

}  // namespace
