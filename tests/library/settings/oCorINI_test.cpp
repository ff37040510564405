/*
 * Checks TCorIniFile, which follows the rules of the Windows private-profile functions, together
 * with the helpers that locate a file or do a single read or write. Tests typically put exact
 * bytes in a temporary folder, work through an instance and compare the values read or the whole
 * file. Reads reflect the file as it stands at that moment, and writes keep unrelated text and
 * raise EIniFileException when they fail. In debug mode live instances are also kept in a
 * register, which the last test examines.
 */
#include "oCorINI.h"

#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "DebugOptionFile.h"
#include "Environment.h"
#include "Recorders.h"
#include "TempDir.h"
#include "uFileLib.h"

namespace {

using namespace std::string_literals;

struct ReadCase {
    const char* name;
    // A std::string rather than a C string, because the junk case holds NUL bytes that would cut a
    // C string short.
    std::string content;
    const char* section;
    const char* key;
    std::string expected;
};

// What a key reads as, for files of every shape the private-profile format meets in the field.
TEST(CorIniRead, ReadsAsThePrivateProfileFunctionsWould) {
    // The text "<default>" tells a missing key from one given with an empty value. Only the first
    // section of a given name is searched, so B in a second [S] is not found. A NUL byte ends a
    // value: the junk case reads as "1", without the "z".
    const ReadCase cases[] = {
        {"plain", "[Params]\r\nUPIN=123456\r\n", "Params", "UPIN", "123456"},
        {"names ignore case", "[PARAMS]\r\nupin=1\r\n", "params", "UpIn", "1"},
        {"blanks around names and values", "  [ Params ]\r\n  Q  =  on  \r\n", "Params", "Q", "on"},
        {"quotes removed", "[S]\r\nA=\"x y\"\r\n", "S", "A", "x y"},
        {"single quotes removed", "[S]\r\nA='x'\r\n", "S", "A", "x"},
        {"unmatched quote kept", "[S]\r\nA=\"x\r\n", "S", "A", "\"x"},
        {"empty value is given", "[S]\r\nQ=\r\n", "S", "Q", ""},
        {"first duplicate key wins", "[S]\r\nA=1\r\nA=2\r\n", "S", "A", "1"},
        {"first duplicate section wins", "[S]\r\nA=1\r\n[T]\r\n[s]\r\nA=2\r\nB=3\r\n", "S", "A",
         "1"},
        {"key only in a later duplicate section", "[S]\r\nA=1\r\n[S]\r\nB=3\r\n", "S", "B",
         "<default>"},
        {"line without = holds nothing", "[S]\r\nA\r\nB=2\r\n", "S", "A", "<default>"},
        {"comment line holds nothing", "[S]\r\n;A=1\r\n", "S", ";A", "<default>"},
        {"value keeps further =", "[S]\r\nA=b=c\r\n", "S", "A", "b=c"},
        {"LF only", "[S]\nA=1\nB=2\n", "S", "B", "2"},
        {"CR only", "[S]\rA=1\rB=2\r", "S", "B", "2"},
        {"no final line end", "[S]\r\nA=last", "S", "A", "last"},
        {"entries before any section are ignored", "A=0\r\n[S]\r\nA=1\r\n", "S", "A", "1"},
        {"byte order mark", "\xEF\xBB\xBF[S]\r\nA=1\r\n", "S", "A", "1"},
        {"binary junk around", "\x01\xFF\x00junk\r\n[S]\r\nA=1\x00z\r\n\xFE"s, "S", "A", "1"},
        {"missing section", "[S]\r\nA=1\r\n", "T", "A", "<default>"},
        {"empty file", "", "S", "A", "<default>"},
    };
    TempDir dir;
    for (const ReadCase& c : cases) {
        std::string file = dir.Write("case.ini", c.content);
        TCorIniFile ini(file);
        EXPECT_EQ(ini.ReadString(c.section, c.key, "<default>"), c.expected) << c.name;
    }
}

// Reading from a missing file is no error: the caller's default comes back and no key exists.
TEST(CorIniRead, MissingFileReadsAsEmpty) {
    TempDir dir;
    TCorIniFile ini(dir.File("absent.ini"));
    EXPECT_EQ(ini.ReadString("S", "A", "d"), "d");
    EXPECT_EQ(ini.ReadInteger("S", "A", 7), 7);
    EXPECT_FALSE(ini.ValueExists("S", "A"));
}

// A short read stops at 2047 characters and a long read at 524287. The oversized value is cut for
// the caller only, and the key behind it must still be found.
TEST(CorIniRead, ValueLimitsOfShortAndLongReads) {
    TempDir dir;
    const std::string huge(10 * 1024 * 1024, 'x');
    std::string file = dir.Write("big.ini", "[S]\r\nBig=" + huge + "\r\nAfter=1\r\n");
    TCorIniFile ini(file);
    EXPECT_EQ(ini.ReadString("S", "Big", ""), std::string(2047, 'x'));
    EXPECT_EQ(ini.ReadLongString("S", "Big", ""), std::string(524287, 'x'));
    EXPECT_EQ(ini.ReadString("S", "After", ""), "1");
}

// GetPrivateProfileString strips trailing blanks from its default, and the short read does the
// same for spaces but not for tabs. The long read returns the default untouched.
TEST(CorIniRead, DefaultLosesTrailingSpacesOnlyInShortReads) {
    TempDir dir;
    TCorIniFile ini(dir.File("x.ini"));
    EXPECT_EQ(ini.ReadString("S", "A", "value  "), "value");
    EXPECT_EQ(ini.ReadString("S", "A", "value\t"), "value\t");
    EXPECT_EQ(ini.ReadLongString("S", "A", "value  "), "value  ");
}

// A tab is stored as the text "+#9+" and turned back by ReadString, so a stored or default text
// that already contains those four characters also comes back with a tab.
TEST(CorIniTabs, TabsAreStoredEscapedAndDecodedByShortReadsOnly) {
    TempDir dir;
    TCorIniFile ini(dir.File("tabs.ini"));
    ini.WriteString("S", "A", "a\tb");
    EXPECT_EQ(TempDir::Read(ini.FileName()), "[S]\r\nA=a+#9+b\r\n");
    EXPECT_EQ(ini.ReadString("S", "A", ""), "a\tb");
    EXPECT_EQ(ini.ReadLongString("S", "A", ""), "a+#9+b");
    EXPECT_EQ(ini.ReadString("S", "Missing", "x+#9+y"), "x\ty") << "a returned default too";

    TStringList values;
    ini.WriteString("S", "B", "c\td");
    // Listing a section decodes the tabs too, just like a short read.
    ini.ReadSectionValues("S", values);
    EXPECT_EQ(values.ToVector(), (std::vector<std::string>{"A=a\tb", "B=c\td"}));
}

// The changed line keeps the spelling of its key but loses the blanks around "=". A new key goes
// after the last entry of its section, ahead of the blank line, and a new section goes to the end.
// Added lines use LF because the file does.
TEST(CorIniWrite, KeepsTheRestOfTheFileAndItsLineEnds) {
    TempDir dir;
    std::string file =
        dir.Write("keep.ini", "; comment\n[One]\nkey = old\nother=1\n\n[Two]\nx=1\n");
    TCorIniFile ini(file);
    ini.WriteString("ONE", "KEY", "new");
    ini.WriteString("One", "added", "2");
    ini.WriteString("Three", "y", "3");
    EXPECT_EQ(TempDir::Read(file),
              "; comment\n[One]\nkey=new\nother=1\nadded=2\n\n[Two]\nx=1\n[Three]\ny=3\n");
}

TEST(CorIniWrite, ALineBreakInAValueCannotStartANewEntry) {
    TempDir dir;
    TCorIniFile ini(dir.File("x.ini"));
    ini.WriteString("S", "A", "one\r\n[T]\r\nB=two");
    // CR and LF each become one space, hence two spaces per break. Kept as breaks, they would have
    // made [T] a real section.
    EXPECT_EQ(ini.ReadString("S", "A", ""), "one  [T]  B=two");
    EXPECT_FALSE(ini.SectionExists("T"));
}

TEST(CorIniWrite, TypedValues) {
    TempDir dir;
    TCorIniFile ini(dir.File("typed.ini"));
    ini.WriteBool("S", "On", true);
    ini.WriteBool("S", "Off", false);
    ini.WriteInteger("S", "Int", -42);
    ini.WriteDate("S", "Date", EncodeDate(2012, 11, 21));
    ini.WriteDateTime("S", "When", EncodeDateTime(2012, 11, 21, 14, 5, 9, 0));
    ini.WriteFloat("S", "Float", 1234.5);
    ini.WriteBinaryStream("S", "Bin", {0x00, 0xAB, 0xFF});
    // The stored form is checked as well as the values read back, since a matching change to both
    // writing and reading would otherwise go unnoticed. Dates are stored day first and bytes as
    // upper-case hex pairs.
    EXPECT_EQ(TempDir::Read(ini.FileName()),
              "[S]\r\nOn=1\r\nOff=0\r\nInt=-42\r\nDate=21/11/2012\r\nWhen=21/11/2012 14:05:09\r\n"
              "Float=1234.5\r\nBin=00ABFF\r\n");
    EXPECT_TRUE(ini.ReadBool("S", "On", false));
    EXPECT_FALSE(ini.ReadBool("S", "Off", true));
    EXPECT_EQ(ini.ReadInteger("S", "Int", 0), -42);
    EXPECT_EQ(ini.ReadDate("S", "Date", 0), EncodeDate(2012, 11, 21));
    EXPECT_EQ(ini.ReadDateTime("S", "When", 0), EncodeDateTime(2012, 11, 21, 14, 5, 9, 0));
    EXPECT_EQ(ini.ReadFloat("S", "Float", 0), 1234.5);
    EXPECT_EQ(ini.ReadBinaryStream("S", "Bin"), (std::vector<uint8_t>{0x00, 0xAB, 0xFF}));
}

// Blanks around a number are ignored, and both "0x1F" and "$10" are read as hex, giving 31 and 16.
// "99999999999" does not fit an int and so gives the default, as "yes" does. Any number other than
// 0 is true, including -3.
TEST(CorIniRead, IntegersAndBooleansFromHandWrittenValues) {
    struct Case {
        const char* stored;
        int asInteger;  // default 99
        bool asBool;    // default false
    } cases[] = {{"12", 12, true},  {" 12", 12, true},        {"12 ", 12, true}, {"0x1F", 31, true},
                 {"$10", 16, true}, {"-3", -3, true},         {"0", 0, false},   {"yes", 99, true},
                 {"", 99, true},    {"99999999999", 99, true}};
    TempDir dir;
    TCorIniFile ini(dir.File("ints.ini"));
    for (const Case& c : cases) {
        ini.WriteString("S", "V", c.stored);
        EXPECT_EQ(ini.ReadInteger("S", "V", 99), c.asInteger) << c.stored;
        // A value that is not an integer reads as the default, which here is read as 99 -> true.
        EXPECT_EQ(ini.ReadBool("S", "V", c.asInteger == 99), c.asBool) << c.stored;
    }
    ini.WriteString("S", "D", "31/02/2012");
    EXPECT_EQ(ini.ReadDate("S", "D", 5.0), 5.0) << "an impossible date reads as the default";
}

// [A] and [a] are one name, so the section list shows it once and its keys come from the first
// block alone, leaving k3 out of reach. A repeated key is also listed once.
TEST(CorIniSections, ListEraseAndDelete) {
    TempDir dir;
    std::string file =
        dir.Write("sec.ini", "[A]\r\nk1=1\r\nK2=2\r\nk1=dup\r\n[B]\r\nx=1\r\n[a]\r\nk3=3\r\n");
    TCorIniFile ini(file);
    TStringList list;
    ini.ReadSections(list);
    EXPECT_EQ(list.ToVector(), (std::vector<std::string>{"A", "B"}));
    ini.ReadSection("a", list);
    EXPECT_EQ(list.ToVector(), (std::vector<std::string>{"k1", "K2"}));
    EXPECT_TRUE(ini.ValueExists("A", "k2"));
    EXPECT_FALSE(ini.ValueExists("A", "k3"));

    ini.DeleteKey("A", "K1");
    ini.ReadSectionValues("A", list);
    EXPECT_EQ(list.ToVector(), (std::vector<std::string>{"K2=2", "k1=dup"}))
        << "deleting removes the first occurrence; the next one then shows";
    ini.EraseSection("B");
    // Deleting from a section that does not exist changes nothing and does not create it.
    ini.DeleteKey("Nowhere", "x");
    // The second block, [a], is left in place, as the calls for "A" touch only the first.
    EXPECT_EQ(TempDir::Read(file), "[A]\r\nK2=2\r\nk1=dup\r\n[a]\r\nk3=3\r\n");
}

TEST(CorIniWrite, FailuresRaiseAndLeaveTheFileAlone) {
    TempDir dir;
    std::string file = dir.Write("ro.ini", "[S]\r\nA=1\r\n");
    ::chmod(file.c_str(), 0444);
    TCorIniFile readOnly(file);
    try {
        readOnly.WriteString("S", "A", "2");
        // Reached only if the write did not raise.
        FAIL() << "a read-only file was written";
    } catch (const EIniFileException& e) {
        EXPECT_EQ(e.Message(), "Unable to write to " + file);
    }
    EXPECT_EQ(TempDir::Read(file), "[S]\r\nA=1\r\n");

    // The parent folder does not exist and must not be created, or the count of folder entries
    // below would be 2.
    TCorIniFile noFolder(dir.File("missing/x.ini"));
    EXPECT_THROW(noFolder.WriteBool("S", "A", true), EIniFileException);

    // Only the INI file itself is in the folder: no temporary file stays behind.
    size_t entries = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir.Path())) ++entries;
    EXPECT_EQ(entries, 1u);
}

// A write has to reach the file behind the link. Putting a new file under the link's name would
// replace the link and leave the target with its old value. The mode 0640 must also survive.
TEST(CorIniWrite, KeepsPermissionsAndFollowsSymbolicLinks) {
    TempDir dir;
    std::string target = dir.Write("target.ini", "[S]\r\nA=1\r\n");
    ::chmod(target.c_str(), 0640);
    std::filesystem::create_symlink(target, dir.File("link.ini"));
    TCorIniFile ini(dir.File("link.ini"));
    ini.WriteString("S", "A", "2");
    EXPECT_TRUE(std::filesystem::is_symlink(dir.File("link.ini")));
    EXPECT_EQ(TempDir::Read(target), "[S]\r\nA=2\r\n");
    struct stat st {};
    ::stat(target.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// With the same size and nearly the same time, a cache that compared only those would still answer
// "1", so the content itself has to be read again.
TEST(CorIniFreshness, EveryReadSeesTheFileAsItIsNow) {
    TempDir dir;
    std::string file = dir.Write("fresh.ini", "[S]\r\nA=1\r\n");
    TCorIniFile ini(file);
    EXPECT_EQ(ini.ReadString("S", "A", ""), "1");
    // Another program rewrites the file in place, with the same size, at once.
    dir.Write("fresh.ini", "[S]\r\nA=2\r\n");
    EXPECT_EQ(ini.ReadString("S", "A", ""), "2");
    // Another instance writes it.
    TCorIniFile(file).WriteString("S", "A", "3");
    EXPECT_EQ(ini.ReadString("S", "A", ""), "3");
    std::filesystem::remove(file);
    // A file that has disappeared leaves no remembered value behind; the default applies.
    EXPECT_EQ(ini.ReadString("S", "A", "gone"), "gone");
}

TEST(CorIniLocation, NamesChooseTheirFile) {
    TempDir dir;
    // Only the variable is set and the folder is not made yet, so the first lookup of a bare name
    // falls back to the program's folder.
    ScopedEnv appData("APPDATA", dir.Path() + "appdata");
    ScopedEnv windows("SystemRoot", dir.Path() + "windows");
    std::filesystem::create_directories(dir.Path() + "windows");
    const std::string exe = platform::ExecutablePath();

    EXPECT_EQ(LocateCorIniFile("*"), ChangeFileExt(exe, ".INI"));
    EXPECT_EQ(LocateCorIniFile("/some/where/x.ini"), "/some/where/x.ini");
    // A bare name: APPDATA when it can be written there, else the program's folder; never the
    // Windows folder.
    EXPECT_EQ(LocateCorIniFile("Corvanta.ini"), GetExePath() + "Corvanta.ini");
    // Once the folder exists, the same bare name goes there instead.
    std::filesystem::create_directories(dir.Path() + "appdata");
    EXPECT_EQ(LocateCorIniFile("Corvanta.ini"), dir.Path() + "appdata/Corvanta.ini");
    // A file named in the Windows folder that cannot be written there goes to APPDATA.
    std::string windowsFile = dir.Write("windows/locked.ini", "[S]\r\n");
    // While the file can be written, the path in the Windows folder is kept. After the chmod
    // below, only its file name is carried over to APPDATA.
    EXPECT_EQ(LocateCorIniFile(windowsFile), windowsFile);
    ::chmod(windowsFile.c_str(), 0444);
    EXPECT_EQ(LocateCorIniFile(windowsFile), dir.Path() + "appdata/locked.ini");
}

TEST(CorIniInstances, EachHasItsOwnIdAndIsCounted) {
    // The count covers the whole process, so the test looks at the difference.
    int before = TCorIniFile::CreatedCount();
    // Neither file exists: creating an instance does not need one.
    TCorIniFile a("/nonexistent/a.ini"), b("/nonexistent/b.ini");
    EXPECT_EQ(TCorIniFile::CreatedCount(), before + 2);
    EXPECT_EQ(a.InstanceId().size(), 32u);
    EXPECT_NE(a.InstanceId(), b.InstanceId());
    EXPECT_EQ(a.InstanceId().find_first_not_of("0123456789ABCDEF"), std::string::npos);
}

// No instance is kept between these calls, so each value must come from the file. Names ignore
// case and tabs survive, as with ReadString.
TEST(CorIniHelpers, OneShotReadsAndWrites) {
    TempDir dir;
    std::string file = dir.File("once.ini");
    WriteIniString(file, "Display", "Name", "a\tb");
    WriteIniBool(file, "Display", "HideDPIWarning", true);
    EXPECT_EQ(ReadIniString(file, "display", "name", ""), "a\tb");
    EXPECT_TRUE(ReadIniBool(file, "Display", "HideDPIWarning", false));
    EXPECT_FALSE(ReadIniBool(file, "Display", "Missing", false));
}

}  // namespace

namespace {

// In debug mode (as under a debugger) live instances are registered and reported at the end.
TEST(CorIniInstances, UnfreedInstancesAreReportedAtProgramEnd) {
    // Debug mode has to be on before the instances are created, or they would not be registered.
    DebugOptionFile options("Main1480Debug=1");
    RecordingLogger logger;
    ReportUnfreedCorIniFiles();  // starts from a fresh register
    // Discards anything the first report said about instances of other tests.
    logger.entries.clear();

    // Held by a pointer so that it is still alive at the report, whereas the next instance ends
    // with its block and must not be listed.
    auto leaked = std::make_unique<TCorIniFile>("/somewhere/leaked.ini");
    { TCorIniFile freed("/somewhere/freed.ini"); }
    ReportUnfreedCorIniFiles();
    EXPECT_EQ(logger.entries,
              (std::vector<std::string>{
                  "enter: CorIni Dump Data",
                  "int: Created = " + std::to_string(TCorIniFile::CreatedCount()),
                  "value: Unfreed CorIni = '/somewhere/leaked.ini'", "exit: CorIni Dump Data"}));

    logger.entries.clear();
    leaked.reset();
    // With nothing left to report, not even the enter and exit entries are logged.
    ReportUnfreedCorIniFiles();
    EXPECT_TRUE(logger.entries.empty());
}

}  // namespace
