#include <fmt/format.h>

#include <algorithm>
#include <filesystem>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "Recorders.h"
#include "TempDir.h"
#include "TestData.h"
#include "uFileLib.h"
#include "uUpdLib.h"

namespace {

// TDateTime counts in days, so a second is 1/86400 and offsets can simply be added to a date.
constexpr TDateTime kSecond = 1.0 / (24 * 60 * 60);
constexpr TDateTime kHour = 1.0 / 24;

TEST(CompareVersions, Table) {
    struct Case {
        const char* a;
        const char* b;
        // The number of dot-separated parts to compare. With 2, "14.20.5" equals "14.20.9"; with
        // 3, the 5 and the 9 decide. Zero compares nothing and gives 0, a negative count sets no
        // limit, and 999 stands above any part count in the table.
        int parts;
        // The sign of a against b. A version that runs out of parts first is the lower one, so
        // "14.20" is below "14.20.0", and an empty part is below "0", as "14..1" against "14.0.1"
        // shows.
        int expected;
    } cases[] = {
        {"14.20.0.10", "14.20.0.9", 999, 1},
        {"14.20.0.9", "14.20.0.10", 999, -1},
        {"14.20", "14.20.0", 999, -1},
        {"14.20.0", "14.20", 999, 1},
        {"14.20B", "14.20b", 999, 0},
        {"14.20.5", "14.20.9", 2, 0},
        {"14.20.5", "14.20.9", 3, -1},
        {"14.20b", "14.20", 999, 1},
        {"14.20b", "14.20c", 999, -1},
        {"5b3", "5b10", 999, 1},      // "b3" and "b10" are texts
        {"123456", "23456", 999, 0},  // the last five digits count
        {"007", "7", 999, 0},
        {"", "", 999, 0},
        {"", "1", 999, -1},
        {"14..1", "14.0.1", 999, -1},
        {"14.21", "14.20", 0, 0},
        {"14.21", "14.20", -1, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CompareVersions(c.a, c.b, c.parts), c.expected)
            << c.a << " vs " << c.b << " over " << c.parts;
}

TEST(NormaliseFileVersion, FixesCommasAndBlanksWithAWarning) {
    RecordingLogger log;
    EXPECT_EQ(NormaliseFileVersion("14, 20, 0, 5"), "14.20.0.5");
    // The whole list is compared, so a second message would fail the test as well.
    EXPECT_EQ(log.entries,
              std::vector<std::string>{
                  "warning: Fixed file verion from \"14, 20, 0, 5\" to \"14.20.0.5\""});
    // Emptied so that the last check covers only the two calls that have nothing to fix.
    log.entries.clear();
    EXPECT_EQ(NormaliseFileVersion("14.20.0.5"), "14.20.0.5");
    EXPECT_EQ(NormaliseFileVersion(""), "");
    EXPECT_TRUE(log.entries.empty());
}

TEST(RelData, NeedsUpdate) {
    const TDateTime released = EncodeDate(2012, 11, 21);
    struct Case {
        const char* what;
        // Zero is the date of a file that is not installed, and it is enough to ask for an update.
        TDateTime installedDate;
        const char* installedVersion;
        const char* version;
        // An update is due when the release has the higher version or the later date. A higher
        // released version wins even over a file dated a day later, and an installed file without
        // a version ranks below any released version. One second of age is enough here, because
        // the tolerance is a separate step, ApplyTimeTolerance.
        bool expected;
    } cases[] = {
        {"missing file", 0, "", "14.20.0.3", true},
        {"same version and date", released, "14.20.0.3", "14.20.0.3", false},
        {"higher version released", released + 1, "14.20.0.2", "14.20.0.3", true},
        {"lower version released", released, "14.20.0.4", "14.20.0.3", false},
        {"older installed file", released - kSecond, "14.20.0.3", "14.20.0.3", true},
        {"newer installed file", released + 1, "14.20.0.3", "14.20.0.3", false},
        {"no version resource", released, "", "14.20.0.3", true},
        {"no versions at all", released, "", "", false},
    };
    for (const Case& c : cases) {
        TRelData chunk("VESK");
        chunk.ReleaseDate = released;
        chunk.InstalledDate = c.installedDate;
        chunk.InstalledVersion = c.installedVersion;
        chunk.Version = c.version;
        EXPECT_EQ(chunk.NeedsUpdate(), c.expected) << c.what;
    }
}

// ApplyTimeTolerance accepts certain distances, not a range: two seconds, an hour, and an hour
// plus two seconds, in both directions. An hour plus one second is therefore refused although a
// larger distance passes. The row with 0.03 seconds shows that a small rounding error is allowed
// around an accepted distance.
TEST(RelData, TimeTolerance) {
    const TDateTime installed = EncodeDateTime(2012, 11, 21, 10, 30, 0, 0);
    struct Case {
        TDateTime offset;
        // True when the release date is set to the installed date and the selection is cleared.
        // Equal dates count as not moved, so that row keeps its selection.
        bool moved;
    } cases[] = {
        {kHour, true},
        {-kHour, true},
        {2 * kSecond, true},
        {-2 * kSecond, true},
        {kHour + 2 * kSecond, true},
        {-kHour - 2 * kSecond, true},
        {kHour + 0.03 * kSecond, true},
        {3 * kSecond, false},
        {-3 * kSecond, false},
        {kHour + kSecond, false},
        {0, false},
        {2 * kHour, false},
    };
    for (const Case& c : cases) {
        RecordingLogger log;
        TRelData chunk("VESK");
        // Equal versions leave the decision of NeedsUpdate to the dates alone.
        chunk.Version = chunk.InstalledVersion = "14.20.0.3";
        chunk.InstalledDate = installed;
        chunk.ReleaseDate = installed + c.offset;
        chunk.Selected = true;
        chunk.ApplyTimeTolerance();
        // Compared exactly, since a moved release date takes over the installed value itself. The
        // zero offset is equal from the start without a move.
        EXPECT_EQ(chunk.ReleaseDate == installed, c.moved || c.offset == 0) << c.offset / kSecond;
        EXPECT_EQ(chunk.Selected, !c.moved) << c.offset / kSecond;
        // A release up to two seconds or an hour away is not an update.
        EXPECT_EQ(chunk.NeedsUpdate(), !c.moved && c.offset > 0) << c.offset / kSecond;
        // One message is logged whether or not the date moves, and it shows the release date as it
        // was before the move.
        ASSERT_EQ(log.entries.size(), 1u);
        EXPECT_EQ(log.entries[0], "msg: VESK Installed " + DateTimeToStr(installed) + " Released " +
                                      DateTimeToStr(installed + c.offset));
    }
}

// A release of three chunks built in memory through a small INI file.
class Release : public ::testing::Test {
  protected:
    // VersionExeName is set before loading because the main chunk is the one whose VersionFile
    // carries that name. An empty name gives a release without a main chunk. The tables call this
    // once per row on the same info, and the rows without a main chunk rely on the previous one
    // being gone.
    void Load(const std::string& mainFile) {
        info.VersionExeName = mainFile;
        std::string text = "[chunks]\r\nVESK=1\r\nReports=1\r\nTools=1\r\n";
        for (const char* name : {"VESK", "Reports", "Tools"})
            text += fmt::format("[{0}]\r\nVersion=14.20.0.3\r\nVersionFile={0}.exe\r\n", name);
        info.LoadFromINI(dir.Write("update.ini", text), "*");
    }
    // The result of FindChunk is used without a check, so the name must be one that Load wrote.
    // Fetch the reference again after another Load.
    TRelData& Chunk(const std::string& name) { return *info.FindChunk(name); }

    TempDir dir;
    TReleaseInfo info;
};

TEST_F(Release, IsForcedCurrent) {
    struct Case {
        bool force;
        bool withMain;
        const char* mainInstalled;
        const char* ownInstalled;
        const char* version;
        bool expected;
    } cases[] = {
        {false, true, "14.20.0.3", "14.20.0.3", "14.20.0.3", false},
        {true, true, "14.20.0.3", "", "14.20.0.3", true},
        {true, true, "14.20.0.4", "", "14.20.0.3", true},
        {true, true, "14.20.0.2", "14.20.0.9", "14.20.0.3", false},
        {true, true, "14.20.0.29", "", "14.20.0.3", false},  // cut to 14.20.0.2
        {true, true, "14.20.0.10", "", "14.20.0.9", false},  // byte order, not numbers
        {true, false, "", "14.20.0.3", "14.20.0.3", true},
        {true, false, "", "14.20.0.2", "14.20.0.3", false},
    };
    for (const Case& c : cases) {
        Load(c.withMain ? "VESK.exe" : "");
        TRelData& tools = Chunk("Tools");
        tools.ForceUpdate = c.force;
        tools.Version = c.version;
        tools.InstalledVersion = c.ownInstalled;
        // Without a main chunk there is no object to write to.
        if (c.withMain) info.MainChunk->InstalledVersion = c.mainInstalled;
        EXPECT_EQ(tools.IsForcedCurrent(), c.expected)
            << c.mainInstalled << " / " << c.ownInstalled << " vs " << c.version;
    }
}

TEST_F(Release, NewMinorVersionAndBuild) {
    struct Case {
        const char* installed;
        const char* released;
        bool minor;
        bool build;
    } cases[] = {
        {"14.10.0.3", "14.20.0.1", true, true},
        {"14.20.0.1", "14.20.0.3", false, true},
        {"14.20.0.3", "14.20.0.3", false, false},
        {"14.20.0.4", "14.20.0.3", false, false},
        {"", "14.20.0.3", true, true},
        {"9.99", "14.20", false, false},  // byte order: "9" is above "1"
    };
    for (const Case& c : cases) {
        Load("VESK.exe");
        info.MainChunk->InstalledVersion = c.installed;
        info.MainChunk->Version = c.released;
        EXPECT_EQ(info.IsNewMinorVersion(), c.minor) << c.installed << " -> " << c.released;
        EXPECT_EQ(info.IsNewBuild(), c.build) << c.installed << " -> " << c.released;
    }
    // Without a main chunk there is nothing to compare, and both answers are false.
    Load("");
    EXPECT_FALSE(info.IsNewMinorVersion());
    EXPECT_FALSE(info.IsNewBuild());
}

TEST_F(Release, SelectionCounts) {
    Load("VESK.exe");
    const TDateTime released = EncodeDate(2012, 11, 21);
    for (int i = 0; i < info.Count(); ++i) {
        TRelData& chunk = *info.chunkRelData(i);
        chunk.ReleaseDate = released;
        chunk.InstalledDate = released;
        // Needed besides the dates: an empty installed version would by itself make each chunk
        // need an update.
        chunk.InstalledVersion = chunk.Version;
    }
    // Makes Reports the one chunk that counts as not installed.
    Chunk("Reports").InstalledDate = 0;
    EXPECT_EQ(info.CountNeedsUpdate(), 1);

    // With false, only chunks that need an update are selected, and the others are cleared; with
    // true, all are selected regardless. Marked follows Selected in both cases.
    info.SelectAll(false);
    EXPECT_EQ(info.CountSelected(), 1);
    EXPECT_TRUE(Chunk("Reports").Selected && Chunk("Reports").Marked);
    EXPECT_FALSE(Chunk("VESK").Selected || Chunk("VESK").Marked);

    info.SelectAll(true);
    EXPECT_EQ(info.CountSelected(), 3);
    EXPECT_TRUE(Chunk("VESK").Marked);
}

TEST_F(Release, NeedsExclusiveInstall) {
    Load("VESK.exe");
    info.MainChunk->InstalledVersion = "14.20.0.3";
    TRelData& tools = Chunk("Tools");
    tools.NeedsExclusive = true;
    EXPECT_FALSE(info.NeedsExclusiveInstall());  // not selected
    tools.Selected = true;
    EXPECT_TRUE(info.NeedsExclusiveInstall());
    tools.ForceUpdate = true;  // the main program already has this release
    EXPECT_FALSE(info.NeedsExclusiveInstall());
    info.MainChunk->InstalledVersion = "14.20.0.2";
    EXPECT_TRUE(info.NeedsExclusiveInstall());
}

// Records what CheckInstalled shows.
class RecordingPanel : public TProgressPanel {
  public:
    int Steps() const override { return steps; }
    // Keeps at least one step, as a count below 1 is raised to 1.
    void SetSteps(int n) override { steps = n < 1 ? 1 : n; }
    int Position() const override { return position; }
    void StepBy(int n) override { position += n; }
    void SetPosition(int n) override { position = n; }
    void Reset() override { position = 0; }
    bool Visible() const override { return visible; }
    void SetVisible(bool v) override { visible = v; }
    void SetInitialText(const std::string&) override {}

    // The position starts at -1, so a panel that was never reset differs from one reset to 0.
    int steps = 0, position = -1;
    bool visible = false;
};

class RecordingLabel : public TStatusLabel {
  public:
    std::string Caption() const override { return captions.empty() ? "" : captions.back(); }
    void SetCaption(const std::string& caption) override { captions.push_back(caption); }
    // Keeps every caption in order, since the tests check the whole sequence and not just the last
    // text.
    std::vector<std::string> captions;
};

// A program folder with real files whose dates the test sets.
class ProgramFolder : public ::testing::Test {
  protected:
    // The content starts like a Windows program but holds no version resource, so CheckInstalled
    // reads an empty version from it. A failed ASSERT leaves only this helper; the calling test
    // goes on.
    void AddFile(const std::string& name, TDateTime modified) {
        ASSERT_TRUE(SetFileDateTime(program.Write(name, "MZ" + name), modified));
    }
    // The caller supplies the sections of the four chunks listed here, with dates written day
    // first.
    void LoadRelease(const std::string& chunkSections) {
        info.VersionExeName = "VESK.exe";
        info.LoadFromINI(
            releaseDir.Write(
                "update.ini",
                "[chunks]\r\nVESK=1\r\nReports=1\r\nHelp=1\r\nTools=1\r\n" + chunkSections),
            "*");
    }
    TRelData& Chunk(const std::string& name) { return *info.FindChunk(name); }

    TempDir program, releaseDir;
    TReleaseInfo info;
};

TEST_F(ProgramFolder, CheckInstalledReadsDatesAndSelects) {
    const TDateTime released = EncodeDateTime(2012, 11, 21, 10, 30, 0, 0);
    AddFile("VESK.exe", released + kHour);         // daylight saving shift
    AddFile("Reports.dll", released - 1);          // older than the release
    AddFile("Tools.dll", released + 3 * kSecond);  // newer
    const std::string release = "21/11/2012 10:30:00";
    LoadRelease("[VESK]\r\nVersion=14.20.0.3\r\nVersionFile=VESK.exe\r\nReleaseDate=" + release +
                "\r\n[Reports]\r\nVersionFile=Reports.dll\r\nReleaseDate=" + release +
                "\r\n[Help]\r\nVersionFile=Help.chm\r\nReleaseDate=" + release +
                "\r\n[Tools]\r\nVersionFile=Tools.dll\r\nReleaseDate=" + release + "\r\n");
    // Set beforehand to show that CheckInstalled clears an old mark.
    Chunk("Help").Marked = true;
    info.CheckInstalled(program.Path());

    TRelData& vesk = Chunk("VESK");
    EXPECT_FALSE(vesk.NotInstalled);
    EXPECT_EQ(vesk.InstalledVersion, "");  // no version resource
    EXPECT_TRUE(SameDateTime(vesk.InstalledDate, released + kHour));
    // The hour's difference lies within the tolerance, so the release date was moved onto the
    // file's date.
    EXPECT_EQ(vesk.ReleaseDate, vesk.InstalledDate);
    EXPECT_TRUE(vesk.Selected);  // the release has a version, the file none

    EXPECT_TRUE(Chunk("Reports").Selected);
    // Three seconds are outside the tolerance, but the file is the newer one and the release names
    // no version for it.
    EXPECT_FALSE(Chunk("Tools").Selected);

    TRelData& help = Chunk("Help");
    EXPECT_TRUE(help.NotInstalled);
    EXPECT_TRUE(help.Selected);
    EXPECT_EQ(help.InstalledDate, 0);
    EXPECT_FALSE(help.Marked);
    // VESK for its version, Reports for its date and Help because it is absent.
    EXPECT_EQ(info.CountNeedsUpdate(), 3);
}

TEST_F(ProgramFolder, ForcedChunkTakesTheNewestCopyBesideALockedFile) {
    AddFile("VESK.exe", EncodeDate(2024, 5, 1));
    AddFile("VESK.000.exe", EncodeDate(2024, 5, 3));
    AddFile("VESK.001.exe", EncodeDate(2024, 5, 2));
    // The latest date of all, but with another extension, so it must not be taken for a copy of
    // VESK.exe.
    AddFile("VESK.001.dll", EncodeDate(2024, 5, 9));
    AddFile("Tools.exe", EncodeDate(2024, 5, 1));
    AddFile("Tools.000.exe", EncodeDate(2024, 5, 3));
    LoadRelease(
        "[VESK]\r\nVersionFile=VESK.exe\r\nForceUpdate=1\r\nReleaseDate=03/05/2024\r\n"
        "[Tools]\r\nVersionFile=Tools.exe\r\nReleaseDate=03/05/2024\r\n");
    // Created after loading, so the entries come from the check alone.
    RecordingLogger log;
    info.CheckInstalled(program.Path());

    EXPECT_EQ(Chunk("VESK").InstalledDate, EncodeDate(2024, 5, 3));
    EXPECT_FALSE(Chunk("VESK").Selected);
    const std::vector<std::string> found = {
        "value: Found newer = '" + program.File("VESK.000.exe") + "'",
        "value: Modified = '03/05/2024'", "value: Version = ''"};
    // The three entries must follow one another directly, while other entries may stand before and
    // after them.
    EXPECT_NE(std::search(log.entries.begin(), log.entries.end(), found.begin(), found.end()),
              log.entries.end());
    // Without ForceUpdate only the file itself counts.
    EXPECT_EQ(Chunk("Tools").InstalledDate, EncodeDate(2024, 5, 1));
    // Its copy Tools.000.exe carries the release date, yet the file itself is two days older and
    // so needs the update.
    EXPECT_TRUE(Chunk("Tools").Selected);
}

// The release names the version file; a name that leads out of the program folder or to
// something other than a file (a pipe would block the run) is never read, and a file that holds
// nothing says nothing of the module.
TEST(VersionFile, OnlyARegularFileInsideTheProgramFolderIsRead) {
    namespace fs = std::filesystem;
    TempDir base;
    const std::string program = base.Path() + "program/";
    fs::create_directories(program + "data");
    base.Write("outside.exe", "MZ outside");
    base.Write("program/Inside.exe", "MZ inside");
    fs::create_symlink(base.File("outside.exe"), program + "Link.exe");
    fs::create_symlink(program + "Inside.exe", program + "data/InsideLink.exe");
    ASSERT_EQ(mkfifo((program + "Pipe.exe").c_str(), 0600), 0);
    base.Write("program/Empty.exe", "");
    struct Case {
        const char* versionFile;
        bool installed;
        bool warned;
    } cases[] = {
        {"Inside.exe", true, false},
        {"data/InsideLink.exe", true, false},  // a link that stays inside
        {"../outside.exe", false, true},
        {"Link.exe", false, true},
        {"Pipe.exe", false, true},
        {"Empty.exe", false, true},
        {"data", false, false},  // a folder is no file: not there
        {"Missing.exe", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.versionFile);
        TReleaseInfo info;
        info.VersionExeName = "Inside.exe";
        info.LoadFromINI(base.Write("update.ini", std::string("[chunks]\r\nMOD=1\r\n[MOD]\r\n"
                                                              "VersionFile=") +
                                                      c.versionFile + "\r\n"),
                         "*");
        RecordingLogger log;
        info.CheckInstalled(program);
        EXPECT_EQ(!info.FindChunk("MOD")->NotInstalled, c.installed);
        const bool warned = std::any_of(log.entries.begin(), log.entries.end(), [](auto& e) {
            return e.find("warning: Version file '") == 0 &&
                   e.find("the module counts as not installed") != std::string::npos;
        });
        EXPECT_EQ(warned, c.warned);
    }
}

TEST_F(ProgramFolder, CheckInstalledDrivesProgressAndStatus) {
    LoadRelease(
        "[VESK]\r\nVersionFile=VESK.exe\r\n[Reports]\r\nVersionFile=Reports.dll\r\n"
        "[Help]\r\nVersionFile=Help.chm\r\n[Tools]\r\nVersionFile=Tools.dll\r\n");
    RecordingPanel panel;
    // The expected captions show that list order is not the order of the [chunks] section: Help
    // comes before Reports although it is written after it. An empty caption opens and closes the
    // run.
    RecordingLabel label;
    info.ProgressPanel = &panel;
    info.StatusLabel = &label;
    int pumped = 0;
    SetProcessMessagesHook([&] { ++pumped; });
    info.CheckInstalled(program.Path());
    // The hook refers to the local counter, so it has to be removed before the test ends.
    SetProcessMessagesHook(nullptr);

    EXPECT_EQ(pumped, 1);
    EXPECT_EQ(panel.steps, 3);
    // No file exists in the folder, yet each of the four chunks advances the panel. The recorder
    // does not limit the position to the step count, so 4 over 3 steps is kept as given.
    EXPECT_EQ(panel.position, 4);
    EXPECT_FALSE(panel.visible);
    // The main chunk first, then the others in list order.
    EXPECT_EQ(label.captions, (std::vector<std::string>{"", "VESK.exe", "Help.chm", "Reports.dll",
                                                        "Tools.dll", ""}));

    // A panel that was visible before the check stays visible, just as the hidden one above ended
    // hidden.
    panel.visible = true;
    info.CheckInstalled(program.Path());
    EXPECT_TRUE(panel.visible);
}

TEST_F(ProgramFolder, VersionsComeFromTheVersionResource) {
    // A Windows executable whose version resource says "4, 1, 0, 7".
    const std::string fixture = TestDataFile("versinfo/app32.exe");
    // Stops here if the fixture is absent, since the later checks would then fail for an unrelated
    // reason.
    ASSERT_TRUE(FileExists(fixture));
    ASSERT_TRUE(CopyFileBIN(fixture, program.File("VESK.exe"), true));
    LoadRelease("[VESK]\r\nVersion=4.1.0.7\r\nVersionFile=VESK.exe\r\nReleaseDate=01/01/2000\r\n");
    info.CheckInstalled(program.Path());
    EXPECT_EQ(Chunk("VESK").InstalledVersion, "4.1.0.7");
    EXPECT_FALSE(Chunk("VESK").Selected);
}

}  // namespace
