/*
 * Reads version resources from fixture executables through TVersionInfo and checks fixed numbers,
 * translations, text values and linked controls. A file without a version resource must give empty
 * answers, whereas one whose version block is present but unreadable must raise EVersionInfo. The
 * damage tests load a good fixture into a string, overwrite chosen bytes, write the result to a
 * temporary folder and read it back. Naming another file on an existing object repeats the reading
 * and refreshes the controls linked to it.
 */
#include "VersInfo.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>

#include "../../platform/VersionFixtures.h"
#include "TempDir.h"

namespace {

// The eight standard values by index (CompanyName .. ProductVersion).
using StandardValues = std::array<std::string, 8>;

// Missing fixed numbers also stand for a missing version block: the test derives from fileVersion
// whether Block() must be empty. An empty values list leaves all eight strings empty.
struct FixtureCase {
    const char* file;
    std::optional<TVersionNumbers> fileVersion;
    std::optional<TVersionNumbers> productVersion;
    size_t translationCount;
    StandardValues values;
};

TEST(VersInfo, ReadsTheStandardValuesOfEachFixture) {
    const FixtureCase cases[] = {
        {"app32.exe",
         TVersionNumbers{4, 1, 0, 7},
         TVersionNumbers{4, 1, 0, 0},
         1,
         {"Corvanta Ltd", "Quillet test program (32-bit)", "4, 1, 0, 7", "app32",
          "\u00A9 2024 Corvanta Ltd", "app32.exe", "Quillet", "4, 1"}},
        {"app64.exe",
         TVersionNumbers{5, 0, 12, 300},
         TVersionNumbers{5, 0, 0, 0},
         1,
         {"Corvanta Ltd", "Quillet test program (64-bit)", "5.0.12.300", "app64",
          "Copyright 2024 Corvanta Ltd", "app64.exe", "Quillet", "5.0"}},
        // The first translation is British English; the US table before it is not used.
        {"translations.exe",
         TVersionNumbers{4, 1, 0, 7},
         TVersionNumbers{4, 1, 0, 0},
         2,
         {"Corvanta Ltd", "", "4, 1, 0, 7", "", "", "", "Quillet", ""}},
        {"noversion.exe", std::nullopt, std::nullopt, 0, {}},
        {"norsrc.exe", std::nullopt, std::nullopt, 0, {}},
    };
    for (const FixtureCase& c : cases) {
        SCOPED_TRACE(c.file);
        TVersionInfo info(VersionFixture(c.file));
        EXPECT_EQ(info.FileName(), VersionFixture(c.file));
        EXPECT_EQ(info.FixedFileVersion(), c.fileVersion);
        EXPECT_EQ(info.FixedProductVersion(), c.productVersion);
        EXPECT_EQ(info.Translations().size(), c.translationCount);
        EXPECT_EQ(info.Block().empty(), !c.fileVersion);
        // Indexes start at 1 while the array starts at 0, so index 3 is compared with values[2],
        // the FileVersion text.
        for (int index = 1; index <= 8; ++index)
            EXPECT_EQ(info.GetVersionStringByIndex(index), c.values[index - 1]) << index;
        EXPECT_EQ(info.GetVersionString("FileVersion"), c.values[CtlFileVersion - 1]);
    }
}

TEST(VersInfo, LooksUpKeysOfTheFirstTranslationIgnoringCase) {
    TVersionInfo info(VersionFixture("app32.exe"));
    // Key text, expected value.
    const std::pair<const char*, const char*> cases[] = {
        {"Comments", "Costs \u20AC 5"},
        {"comments", "Costs \u20AC 5"},
        {"FileVersionNote", "not the version"},
        {"PrivateBuild", ""},
        {"SpecialBuild", ""},
        {"File", ""},
        {"", ""},
    };
    // Whole keys have to match: "File" is the beginning of FileVersion and still finds nothing,
    // and FileVersionNote must not be answered with the value of FileVersion.
    for (const auto& [key, value] : cases) EXPECT_EQ(info.GetVersionString(key), value) << key;
}

// Characters beyond the 16-bit range arrive as surrogate pairs; a lone surrogate cannot be
// converted and shows as the replacement character.
TEST(VersInfo, TextValuesAreConvertedToUtf8) {
    std::string patched = TempDir::Read(VersionFixture("app32.exe"));
    // sizeof counts the terminating zero, so the 13 characters take 26 bytes in UTF-16. With the
    // 6-byte node header before the key that makes 32, a multiple of four, so the value follows
    // without padding.
    const size_t value = Utf16KeyOffset(patched, "InternalName") + 2 * sizeof("InternalName");
    // The explicit length keeps the embedded zero bytes. An octal escape takes at most three
    // digits, so \0003 is a zero byte followed by the character 3.
    ASSERT_EQ(patched.substr(value, 10), std::string("a\0p\0p\0003\0002\0", 10));
    // Five units replace the five of "app32", so no length field needs changing. 0xD83D and 0xDE00
    // combine to U+1F600; 0xD800 is followed by x and 0xDC00 has no high half before it, so each
    // of these becomes U+FFFD.
    const uint16_t units[] = {0xD83D, 0xDE00, 0xD800, 'x', 0xDC00};
    for (size_t i = 0; i < std::size(units); ++i) PutLe(patched, value + 2 * i, units[i], 2);
    TempDir dir;
    TVersionInfo info(dir.Write("patched.exe", patched));
    EXPECT_EQ(info.GetVersionString("InternalName"), "\U0001F600\uFFFDx\uFFFD");
}

TEST(VersInfo, TranslationsAndSubBlockPaths) {
    TVersionInfo info(VersionFixture("translations.exe"));
    ASSERT_EQ(info.Translations().size(), 2u);
    // Language and code page, four hexadecimal digits each, form the table name in the paths
    // below: 0x0809 and 0x04E4 give 080904e4.
    EXPECT_EQ(info.Translations()[0].Language, 0x0809);
    EXPECT_EQ(info.Translations()[0].CodePage, 0x04E4);
    EXPECT_EQ(info.Translations()[1].Language, 0x0409);
    EXPECT_EQ(info.Translations()[1].CodePage, 0x04B0);
    // The value of the first translation is the one under its lower-case hexadecimal path; the
    // table stores the name in capitals.
    EXPECT_EQ(info.QueryString("\\StringFileInfo\\080904e4\\FileVersion"), "4, 1, 0, 7");
    EXPECT_EQ(info.QueryString("\\STRINGFILEINFO\\080904E4\\fileversion"), "4, 1, 0, 7");
    EXPECT_EQ(info.QueryString("\\StringFileInfo\\040904b0\\FileVersion"), "9, 9, 9, 9");
    EXPECT_EQ(info.QueryString("\\StringFileInfo\\040904b0\\CompanyName"), "Corvanta Inc");
    // This joins the language of the second translation to the code page of the first. No such
    // table exists, and the lookup must not settle for a near match.
    EXPECT_EQ(info.QueryString("\\StringFileInfo\\040904e4\\FileVersion"), "");
    // A table or a branch is no text value.
    EXPECT_EQ(info.QueryString("\\StringFileInfo\\080904e4"), "");
    EXPECT_EQ(info.QueryString("\\StringFileInfo"), "");
}

TEST(VersInfo, FilesWithoutVersionResourceGiveEmptyValues) {
    TempDir dir;
    const std::string files[] = {
        dir.Write("readme.txt", "FileVersion=4.1.0.7\r\n"),
        dir.Write("empty.exe", ""),
        dir.Write("one.exe", "M"),
        dir.Write("dos.exe", "MZ" + std::string(200, '\x01')),
        dir.File("missing.exe"),
        dir.Path(),
    };
    // None of these may raise, not even the missing file or the folder. In dos.exe the header
    // offset at byte 60 reads 0x01010101, far past the end of its 202 bytes, so it must be checked
    // before it is followed.
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        TVersionInfo info(file);
        EXPECT_TRUE(info.Block().empty());
        EXPECT_TRUE(info.Translations().empty());
        EXPECT_FALSE(info.FixedFileVersion());
        EXPECT_EQ(info.GetVersionString("FileVersion"), "");
        EXPECT_EQ(info.GetVersionStringByIndex(CtlCompanyName), "");
    }
}

TEST(VersInfo, TheRunningExecutableIsReadWhenNoFileIsNamed) {
    // The test program is no Windows image, so it carries no version.
    TVersionInfo info;
    EXPECT_EQ(info.FileName(), "");
    EXPECT_TRUE(info.Block().empty());
    // Reading a file that has a version first shows that going back to the empty name drops the
    // earlier block instead of keeping it.
    info.SetFileName(VersionFixture("app32.exe"));
    info.SetFileName("");
    EXPECT_TRUE(info.Block().empty());
    EXPECT_EQ(info.GetVersionString("FileVersion"), "");
}

TEST(VersInfo, IndexesOutsideTheKeyTableGiveEmptyValues) {
    TVersionInfo info(VersionFixture("app32.exe"));
    // The valid indexes run from 1 to 8, so 0 and 9 are the nearest ones outside on either side.
    for (int index : {-1, 0, 9}) EXPECT_EQ(info.GetVersionStringByIndex(index), "") << index;
}

// Damaged copies of app32.exe; each claims a version block that cannot be read.
TEST(VersInfo, AnUnreadableBlockRaisesWithTheFileName) {
    const std::string original = TempDir::Read(VersionFixture("app32.exe"));
    const size_t root = NodeOffset(original, "VS_VERSION_INFO");
    const uint32_t resourceSize =
        uint32_t(TVersionInfo(VersionFixture("app32.exe")).Block().size());
    // The resource's data entry is found by the size it states. That size field lies 4 bytes into
    // the entry, where one of the cases below overwrites it.
    const size_t dataEntry = DataEntryOffset(original, resourceSize);
    // Without this stop, a failed search would have that case write at a meaningless offset.
    ASSERT_NE(dataEntry, std::string::npos);
    // The offsets from root follow the node header: total length at 0, value length at 2 and the
    // first key character at 6. A length of 4 is thus shorter than the 6 header bytes alone.
    struct Case {
        const char* what;
        std::function<void(std::string&)> damage;
    } cases[] = {
        {"cut in the middle of the resource section",
         [&](std::string& b) { b.resize(root + resourceSize / 2); }},
        {"resource size past the end of the file",
         [&](std::string& b) { PutLe(b, dataEntry + 4, uint32_t(b.size()), 4); }},
        {"block length past the end of the file",
         [&](std::string& b) { PutLe(b, root, 0xFFFF, 2); }},
        {"block length past the end of the resource",
         [&](std::string& b) { PutLe(b, root, resourceSize + 4, 2); }},
        {"block length shorter than its header", [&](std::string& b) { PutLe(b, root, 4, 2); }},
        {"fixed part past the end of the block",
         [&](std::string& b) { PutLe(b, root + 2, 0xF000, 2); }},
        {"block of another kind", [&](std::string& b) { b[root + 6] = 'X'; }},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from the undamaged bytes, so the damages do not add up.
        std::string damaged = original;
        c.damage(damaged);
        const std::string file = dir.Write("damaged.exe", damaged);
        try {
            TVersionInfo info(file);
            ADD_FAILURE() << "no exception";
        } catch (const EVersionInfo& e) {
            EXPECT_EQ(e.Message(), "Cannot retrieve Version Information for " + file);
            EXPECT_STREQ(e.ClassName(), "EVersionInfo");
        }
    }
}

// A child that claims more room than its parent has ends its parent's list: the values before it
// are still read, no byte outside the block is.
TEST(VersInfo, AChildLongerThanItsParentEndsTheList) {
    std::string damaged = TempDir::Read(VersionFixture("app32.exe"));
    // The node's own length becomes 0x7000, or 28672 bytes, more than its table has. CompanyName
    // is stored before it and survives; InternalName comes after it and is lost with it.
    PutLe(damaged, NodeOffset(damaged, "FileVersion"), 0x7000, 2);
    TempDir dir;
    TVersionInfo info(dir.Write("damaged.exe", damaged));
    EXPECT_EQ(info.GetVersionString("CompanyName"), "Corvanta Ltd");
    EXPECT_EQ(info.GetVersionString("FileVersion"), "");
    EXPECT_EQ(info.GetVersionString("InternalName"), "");
    // The fixed numbers and the translation list lie outside the damaged string table, so they
    // must still be read.
    EXPECT_EQ(info.FixedFileVersion(), (TVersionNumbers{4, 1, 0, 7}));
    ASSERT_EQ(info.Translations().size(), 1u);
}

// Any single byte of the block set to an extreme value: the object either raises its exception or
// answers, and never reads outside the block (the sanitizer build checks every access).
TEST(VersInfo, DamageAnywhereInTheBlockStaysInBounds) {
    const std::string original = TempDir::Read(VersionFixture("translations.exe"));
    const size_t root = NodeOffset(original, "VS_VERSION_INFO");
    const size_t blockSize = TVersionInfo(VersionFixture("translations.exe")).Block().size();
    TempDir dir;
    const std::string path = dir.Write("damaged.exe", original);
    // The file at this path is read anew for each damaged byte. EVersionInfo is an accepted
    // outcome, while an exception of another type would fail the test.
    ForEachDamagedByte(path, root, root + blockSize, [&](size_t) {
        try {
            TVersionInfo info(path);
            // One UTF-16 unit becomes at most three bytes of UTF-8, so a value larger than three
            // times the block cannot have come from inside it.
            for (int index = 1; index <= 8; ++index)
                EXPECT_LE(info.GetVersionStringByIndex(index).size(), 3 * blockSize);
        } catch (const EVersionInfo&) {
        }
    });
}

// Stands in for a label or an edit box.
class RecordingLabel : public TStatusLabel {
  public:
    std::string Caption() const override { return caption; }
    void SetCaption(const std::string& text) override {
        caption = text;
        ++updates;
    }
    // Starts with a text that no fixture holds, so an empty caption proves that the control was
    // written to.
    std::string caption = "unset";
    int updates = 0;
};

TEST(VersInfo, LinkedControlsFollowEveryFileRead) {
    // The object keeps pointers to these labels, so they are declared before it and destroyed
    // after it.
    RecordingLabel version, company, unlinked;
    TVersionInfo info(VersionFixture("app32.exe"));
    info.SetCtl(CtlFileVersion, &version);
    info.SetCtl(CtlCompanyName, &company);
    info.SetCtl(CtlProductName, &unlinked);
    // Linking fills a control at once from the file already read. Unlinking leaves the caption as
    // it stands.
    info.SetCtl(CtlProductName, nullptr);
    EXPECT_EQ(version.caption, "4, 1, 0, 7");
    EXPECT_EQ(company.caption, "Corvanta Ltd");
    EXPECT_EQ(info.Ctl(CtlFileVersion), &version);
    EXPECT_EQ(info.Ctl(CtlProductName), nullptr);

    info.SetFileName(VersionFixture("app64.exe"));
    EXPECT_EQ(version.caption, "5.0.12.300");
    EXPECT_EQ(info.GetVersionStringByIndex(CtlInternalName), "app64");

    info.SetFileName(VersionFixture("noversion.exe"));
    EXPECT_EQ(version.caption, "");
    EXPECT_EQ(company.caption, "");

    // A good file is read again first, so that the caption has text for the failing read to clear.
    info.SetFileName(VersionFixture("app32.exe"));
    std::string damaged = TempDir::Read(VersionFixture("app32.exe"));
    PutLe(damaged, NodeOffset(damaged, "VS_VERSION_INFO"), 0xFFFF, 2);
    TempDir dir;
    EXPECT_THROW(info.SetFileName(dir.Write("damaged.exe", damaged)), EVersionInfo);
    EXPECT_EQ(version.caption, "");
    EXPECT_TRUE(info.Block().empty());

    // The single update came from linking; the four later file reads must not reach the control.
    EXPECT_EQ(unlinked.updates, 1);
    EXPECT_EQ(unlinked.caption, "Quillet");
}

}  // namespace
