#include "uUpdLib.h"

#include <fmt/format.h>

#include <initializer_list>

#include <gtest/gtest.h>

#include "Recorders.h"
#include "ShareMode.h"
#include "TempDir.h"
#include "uFileLib.h"

namespace {

// INI text from lines, ended with CR LF as the maker's files are.
std::string IniText(std::initializer_list<std::string> lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

template <typename Call>
std::string AssertionText(Call call) {
    try {
        call();
    } catch (const EAssertionFailed& e) {
        return e.Message();
    }
    return "(no assertion)";
}

TEST(MatchUPIN, Table) {
    struct Case {
        const char* customer;
        const char* list;
        bool expected;
    } cases[] = {
        {"*", "ABC123", true},
        {"*", "", true},
        {"", "ABC123", false},
        {" *", "ABC123", false},
        {"ABC123", "ABC123", true},
        {"abc123", "ABC123", true},
        {"ABC123", "xyz999, abc100-abc200", true},
        {"ABC123", "ABC1234", false},
        {"ABC1234", "ABC123", false},
        {"ABC123", "a.b c1/23", true},
        {"AB-123", "AB-12 3", true},
        {"ABC123", "ABC123-ABC200", true},
        {"ABC200", "ABC123-ABC200", true},
        {"ABC201", "ABC123-ABC200", false},
        {"ABC123", "ABC200-ABC100", false},
        {"ABC123", "ABC10-ABC1000", false},
        {"ABC123", "ABC100 - ABC200", true},
        {"XYZ000,ABC150", "abc100-abc200", true},
        {"XYZ000,,ABC15", "abc100-abc200", false},
        {"ABC123", "", false},
        {"ABC123", ",,,", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MatchUPIN(c.customer, c.list), c.expected)
            << "customer '" << c.customer << "' list '" << c.list << "'";
}

TEST(RelData, PackageNames) {
    struct Case {
        const char* name;
        const char* version;
        TDateTime releaseDate;
        const char* pupFilename;
        const char* prefix;
        const char* expected;
    } cases[] = {
        {"Reports", "14.20.0.3", EncodeDate(2012, 11, 21), "", "PUP_REPORTS",
         "PUP_REPORTS_14.20.0.3_121121.ZIP"},
        {"Reports", "14.20.0.3", EncodeDateTime(2012, 11, 21, 10, 30, 0, 0), "", "PUP_REPORTS",
         "PUP_REPORTS_14.20.0.3_121121_103000.ZIP"},
        {"Reports", "14.20.0.3", EncodeDateTime(2012, 11, 21, 0, 0, 1, 0), "", "PUP_REPORTS",
         "PUP_REPORTS_14.20.0.3_121121_000001.ZIP"},
        {"my chunk-1.x", "14.20b", EncodeDate(2009, 1, 2), "", "PUP_MYCHUNK1.X",
         "PUP_MYCHUNK1.X_14.20B_090102.ZIP"},
        {"VESK", "1 4/2", 0, "", "PUP_VESK", "PUP_VESK_142_991230.ZIP"},
        {"VESK", "14.20", EncodeDate(2012, 11, 21), "special.zip", "PUP_VESK", "special.zip"},
    };
    for (const Case& c : cases) {
        TRelData chunk(c.name);
        chunk.Version = c.version;
        chunk.ReleaseDate = c.releaseDate;
        chunk.PupFilename = c.pupFilename;
        EXPECT_EQ(chunk.PupPrefix(), c.prefix) << c.name;
        EXPECT_EQ(chunk.PupFileName(), c.expected) << c.name << " " << c.version;
    }
}

TEST(RelData, StartsEmptyAndWillingToBePutOnSite) {
    TRelData chunk("Reports");
    EXPECT_EQ(chunk.Name, "Reports");
    EXPECT_EQ(chunk.FErrors.TrackingName(), "TRelData.FErrors");
    EXPECT_TRUE(chunk.PutOnSite);
    EXPECT_FALSE(chunk.Marked || chunk.Selected || chunk.Downloaded || chunk.NotInstalled);
    EXPECT_EQ(chunk.Files.Count(), 0);
    EXPECT_EQ(chunk.Owner, nullptr);
}

// A release with a main program, a chunk for some customers, one listed twice and one whose
// section is missing altogether.
const std::string kRelease = IniText({
    "[header]",
    "Created=20/11/2012 17:45:10",
    "[status]",
    "Locked=0",
    "[Beta]",
    "UPINs=  BET001, BET002  ",
    "[chunks]",
    "VESK=1",
    "Reports=1",
    "Bare=1",
    "[chunksUPIN]",
    "reports=1",
    "Special=1",
    "[VESK]",
    "Version=14.20.0.3",
    "ReleaseDate=21/11/2012 10:30:00",
    "Desc=Main program",
    "Bytes=123456",
    "VersionFile=VESK.exe",
    "PutOnSite=0",
    "PupFilename=vesk_main.zip",
    "NeedsExclusive=1",
    "ForceUpdate=1",
    "UseFileMask=1",
    "FileMask=*.exe",
    "0=VESK.exe",
    "1=VESK.hlp",
    "2=VESK.cnt",
    "4=after a gap",
    "[Reports]",
    "Version=14.20.0.1",
    "ReleaseDate=21/11/2012",
    "VersionFile=Reports.dll",
    "0=Reports.dll",
    "1=",
    "2=not read",
    "[Special]",
    "UPINs= abc100-abc200 ",
    "Version=1.0",
    "VersionFile=Special.dll",
});

TEST(ReleaseInfo, LoadsEveryKeyOfAChunk) {
    TempDir dir;
    TReleaseInfo info;
    info.VersionExeName = "vesk.EXE";
    ASSERT_TRUE(info.LoadFromINI(dir.Write("update.ini", kRelease), "ABC123"));

    EXPECT_EQ(info.Created, EncodeDateTime(2012, 11, 20, 17, 45, 10, 0));
    EXPECT_EQ(info.BetaUPINs, "BET001, BET002");
    ASSERT_EQ(info.Count(), 4);
    EXPECT_EQ(info.chunkName(0), "Bare");
    EXPECT_EQ(info.chunkName(1), "Reports");
    EXPECT_EQ(info.chunkName(2), "Special");
    EXPECT_EQ(info.chunkName(3), "VESK");

    const TRelData& vesk = *info.chunkRelData(3);
    EXPECT_EQ(info.MainChunk, &vesk);
    EXPECT_EQ(vesk.Owner, &info);
    EXPECT_EQ(vesk.Name, "VESK");
    EXPECT_EQ(vesk.Version, "14.20.0.3");
    EXPECT_EQ(vesk.ReleaseDate, EncodeDateTime(2012, 11, 21, 10, 30, 0, 0));
    EXPECT_EQ(vesk.Desc, "Main program");
    EXPECT_EQ(vesk.Bytes, 123456);
    EXPECT_EQ(vesk.VersionFile, "VESK.exe");
    EXPECT_FALSE(vesk.PutOnSite);
    EXPECT_EQ(vesk.PupFilename, "vesk_main.zip");
    EXPECT_EQ(vesk.PupFileName(), "vesk_main.zip");
    EXPECT_TRUE(vesk.NeedsExclusive);
    EXPECT_TRUE(vesk.ForceUpdate);
    EXPECT_TRUE(vesk.UseFileMask);
    EXPECT_EQ(vesk.FileMask, "*.exe");
    EXPECT_EQ(vesk.UPINs, "");
    EXPECT_EQ(vesk.Files.ToVector(),
              (std::vector<std::string>{"VESK.exe", "VESK.hlp", "VESK.cnt"}));

    const TRelData& reports = *info.chunkRelData(1);
    EXPECT_EQ(reports.Files.ToVector(), std::vector<std::string>{"Reports.dll"});
    EXPECT_EQ(reports.PupFileName(), "PUP_REPORTS_14.20.0.1_121121.ZIP");
    EXPECT_EQ(info.chunkRelData(2)->UPINs, "abc100-abc200");

    // A chunk without a section loads with the defaults.
    const TRelData& bare = *info.chunkRelData(0);
    EXPECT_EQ(bare.Version, "");
    EXPECT_EQ(bare.ReleaseDate, 0);
    EXPECT_EQ(bare.Bytes, 0);
    EXPECT_TRUE(bare.PutOnSite);
    EXPECT_FALSE(bare.NeedsExclusive || bare.ForceUpdate || bare.UseFileMask);
    EXPECT_EQ(bare.Files.Count(), 0);
}

TEST(ReleaseInfo, CustomerUPINsChooseTheChunks) {
    TempDir dir;
    const std::string file = dir.Write("update.ini", kRelease);
    struct Case {
        const char* customer;
        int count;
        bool hasSpecial;
    } cases[] = {{"*", 4, true}, {"", 3, false}, {"ABC123", 4, true}, {"ABC201", 3, false}};
    for (const Case& c : cases) {
        TReleaseInfo info;
        info.LoadFromINI(file, c.customer);
        EXPECT_EQ(info.Count(), c.count) << c.customer;
        EXPECT_EQ(info.FindChunk("Special.dll") != nullptr, c.hasSpecial) << c.customer;
    }
}

TEST(ReleaseInfo, MainChunkIsTheFirstOfSeveralAndNeverOneWithoutVersionFile) {
    TempDir dir;
    const std::string file = dir.Write("update.ini", IniText({
                                                         "[chunks]",
                                                         "B=1",
                                                         "A=1",
                                                         "C=1",
                                                         "[A]",
                                                         "VersionFile=VESK.EXE",
                                                         "[B]",
                                                         "VersionFile=vesk.exe",
                                                     }));
    TReleaseInfo info;
    info.VersionExeName = "Vesk.exe";
    info.LoadFromINI(file, "*");
    ASSERT_NE(info.MainChunk, nullptr);
    EXPECT_EQ(info.MainChunk->Name, "A");

    info.VersionExeName = "";
    info.LoadFromINI(file, "*");
    EXPECT_EQ(info.MainChunk, nullptr);
}

TEST(ReleaseInfo, FindChunkDropsTheExtension) {
    TempDir dir;
    TReleaseInfo info;
    info.LoadFromINI(dir.Write("update.ini", kRelease), "*");
    struct Case {
        const char* fileName;
        const char* chunk;
    } cases[] = {{"vesk.exe", "VESK"},
                 {"REPORTS", "Reports"},
                 {"Reports.a.dll", "(none)"},
                 {"Missing.dll", "(none)"},
                 {"", "(none)"}};
    for (const Case& c : cases) {
        const TRelData* found = info.FindChunk(c.fileName);
        EXPECT_EQ(found ? found->Name : "(none)", c.chunk) << c.fileName;
    }
}

// The chunk list does not change between lookups: each loaded release logs it at its first.
TEST(ReleaseInfo, FindChunkLogsTheChunkListOncePerLoadedRelease) {
    struct ListRecorder : RecordingLogger {
        void SendStringList(const std::string& name, const TStringList& list) override {
            std::string names;
            for (int i = 0; i < list.Count(); ++i) names += " " + list[i];
            entries.push_back("list: " + name + ":" + names);
        }
    } log;
    TempDir dir;
    TReleaseInfo info;
    info.LoadFromINI(dir.Write("update.ini", kRelease), "*");
    info.FindChunk("VESK.exe");
    info.FindChunk("Tools.dll");
    info.LoadFromINI(dir.Write("other.ini", IniText({"[chunks]", "Only=1"})), "*");
    info.FindChunk("Only");
    info.FindChunk("Other");
    EXPECT_EQ(log.entries, (std::vector<std::string>{"list: Find Chunk: Bare Reports Special VESK",
                                                     "list: Find Chunk: Only"}));
}

TEST(ReleaseInfo, RangeAssertions) {
    TempDir dir;
    TReleaseInfo info;
    info.LoadFromINI(dir.Write("update.ini", kRelease), "*");
    EXPECT_EQ(AssertionText([&] { info.chunkName(-1); }),
              "nPtr -1 out of range [TReleaseInfo.chunkName]");
    EXPECT_EQ(AssertionText([&] { info.chunkName(info.Count()); }),
              "nPtr 4 out of range [TReleaseInfo.chunkName]");
    EXPECT_EQ(AssertionText([&] { info.chunkRelData(info.Count()); }),
              "nPtr 4 out of range [TReleaseInfo.chunkRelData]");
    EXPECT_EQ(AssertionText([&] { info.chunkRelData(-7); }),
              "nPtr -7 out of range [TReleaseInfo.chunkRelData]");
}

TEST(ReleaseInfo, MissingFileKeepsTheLoadedRelease) {
    TempDir dir;
    TReleaseInfo info;
    info.VersionExeName = "VESK.exe";
    info.LoadFromINI(dir.Write("update.ini", kRelease), "*");
    const std::string missing = dir.File("gone.ini");
    EXPECT_EQ(AssertionText([&] { info.LoadFromINI(missing, "*"); }),
              "File '" + missing + "' not found [TReleaseInfo.LoadFromINI]");
    EXPECT_EQ(info.Count(), 4);
    ASSERT_NE(info.MainChunk, nullptr);
    EXPECT_EQ(info.MainChunk->Name, "VESK");
}

TEST(ReleaseInfo, ReloadReplacesEveryChunk) {
    TempDir dir;
    TReleaseInfo info;
    info.VersionExeName = "VESK.exe";
    info.LoadFromINI(dir.Write("update.ini", kRelease), "*");
    info.LoadFromINI(dir.Write("other.ini", IniText({"[chunks]", "Only=1"})), "*");
    EXPECT_EQ(info.Count(), 1);
    EXPECT_EQ(info.MainChunk, nullptr);
    EXPECT_EQ(info.Created, 0);
    EXPECT_EQ(info.BetaUPINs, "");
}

TEST(ReleaseInfo, DamagedValuesLoadAsDefaults) {
    TempDir dir;
    const std::string file = dir.Write("update.ini", IniText({
                                                         "[header]",
                                                         "Created=32/13/2012 25:61",
                                                         "[chunks]",
                                                         "A=1",
                                                         "B=1",
                                                         "C",
                                                         "[A]",
                                                         "ReleaseDate=31/02/2012",
                                                         "Bytes=12x",
                                                         "PutOnSite=yes",
                                                         "NeedsExclusive=-1",
                                                         "Version=14,20 0.\x01\xff",
                                                         "[B]",
                                                         "ReleaseDate=garbage",
                                                         "Bytes=99999999999",
                                                         "ForceUpdate=0x10",
                                                         "[B",
                                                         std::string("\xff\xfe\0 binary", 10),
                                                         "0=file in the damaged section",
                                                     }));
    TReleaseInfo info;
    info.LoadFromINI(file, "*");
    EXPECT_EQ(info.Created, 0);
    ASSERT_EQ(info.Count(), 2);
    const TRelData& a = *info.chunkRelData(0);
    EXPECT_EQ(a.ReleaseDate, 0);
    EXPECT_EQ(a.Bytes, 0);
    EXPECT_TRUE(a.PutOnSite);
    EXPECT_TRUE(a.NeedsExclusive);
    EXPECT_EQ(a.Version, "14,20 0.\x01\xff");
    const TRelData& b = *info.chunkRelData(1);
    EXPECT_EQ(b.ReleaseDate, 0);
    EXPECT_EQ(b.Bytes, 0);
    EXPECT_TRUE(b.ForceUpdate);
    EXPECT_EQ(b.Files.Count(), 0);
    EXPECT_FALSE(b.PupFileName().empty());
}

TEST(ReleaseInfo, ThousandsOfChunksWithMissingKeys) {
    constexpr int kChunks = 5000;
    std::string text = "[chunks]\r\n";
    for (int i = 0; i < kChunks; ++i) text += fmt::format("Chunk{:04}=1\r\n", i);
    // Every third chunk has no section, every fifth no version, every seventh is for others.
    for (int i = 0; i < kChunks; ++i) {
        if (i % 3 == 0) continue;
        text += fmt::format("[Chunk{:04}]\r\nVersionFile=File{:04}.dll\r\n0=File{:04}.dll\r\n", i,
                            i, i);
        if (i % 5 != 0)
            text += "Version=1.0." + std::to_string(i) + "\r\nReleaseDate=01/02/2020\r\n";
        if (i % 7 == 0) text += "UPINs=ZZZ000\r\n";
    }
    TempDir dir;
    TReleaseInfo info;
    info.VersionExeName = "File4999.dll";
    info.LoadFromINI(dir.Write("update.ini", text), "ABC123");

    int expected = 0;
    for (int i = 0; i < kChunks; ++i) expected += (i % 3 != 0 && i % 7 == 0) ? 0 : 1;
    ASSERT_EQ(info.Count(), expected);
    ASSERT_NE(info.MainChunk, nullptr);
    EXPECT_EQ(info.MainChunk->Name, "Chunk4999");
    for (int i = 0; i < info.Count(); ++i) {
        const TRelData& chunk = *info.chunkRelData(i);
        int n = std::stoi(chunk.Name.substr(5));
        EXPECT_EQ(chunk.Files.Count(), n % 3 == 0 ? 0 : 1) << chunk.Name;
        EXPECT_EQ(chunk.Version.empty(), n % 3 == 0 || n % 5 == 0) << chunk.Name;
        EXPECT_TRUE(chunk.PutOnSite);
    }
}

TEST(ReleaseInfo, CountSelected) {
    TempDir dir;
    TReleaseInfo info;
    info.LoadFromINI(dir.Write("update.ini", kRelease), "*");
    EXPECT_EQ(info.CountSelected(), 0);
    info.chunkRelData(0)->Selected = true;
    info.chunkRelData(2)->Selected = true;
    EXPECT_EQ(info.CountSelected(), 2);
}

// Release information that names no module, or holds a text of megabytes, is refused with its
// reason instead of reading as an installation that is up to date.
TEST(ReleaseInfo, InformationDescribingNothingUsableIsRefused) {
    const std::string tooLong(4097, 'M');
    struct Case {
        const char* name;
        std::string content;
        const char* reason;  // nullptr when sound
    } cases[] = {
        {"sound", "[chunks]\r\nMAIN=1\r\n[MAIN]\r\nDesc=The program\r\n", nullptr},
        {"customer modules only", "[chunksUPIN]\r\nEXTRA=AB1234\r\n", nullptr},
        {"garbage", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\xff\xfe", 18), "names no modules"},
        {"no chunks section", "[release]\r\nReleaseDate=01/03/2026\r\n", "names no modules"},
        {"empty chunks section", "[chunks]\r\n[MAIN]\r\n0=a.exe\r\n", "names no modules"},
        {"long module name", "[chunks]\r\n" + tooLong + "=1\r\n", "more than 4096 characters"},
        {"long description", "[chunks]\r\nMAIN=1\r\n[MAIN]\r\nDesc=" + tooLong + "\r\n",
         "more than 4096 characters in [MAIN] Desc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string ini = dir.Write("update.ini", c.content);
        if (!c.reason) {
            EXPECT_NO_THROW(CheckReleaseInformation(ini));
            continue;
        }
        try {
            CheckReleaseInformation(ini);
            ADD_FAILURE() << "accepted";
        } catch (const EReleaseInfoInvalid& e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
            EXPECT_LT(std::string(e.what()).size(), 400u) << "the message quotes only a start";
        }
    }
}

TEST(FileTests, ExclusiveAndReadOnlyOpens) {
    TempDir dir;
    const std::string file = dir.Write("VESK.exe", "MZ");
    EXPECT_FALSE(CanOpenExclusive(dir.File("missing.exe"), true));
    EXPECT_FALSE(CanOpenReadOnly(dir.File("missing.exe")));
    EXPECT_TRUE(CanOpenExclusive(file, false));
    EXPECT_TRUE(CanOpenReadOnly(file));
    {
        auto reader = platform::OpenShared(file, platform::kAccessRead, platform::kDenyNone);
        ASSERT_TRUE(reader);
        EXPECT_FALSE(CanOpenExclusive(file, true));
        EXPECT_TRUE(CanOpenReadOnly(file));
    }
    {
        auto holder = platform::OpenShared(file, platform::kAccessRead | platform::kAccessWrite,
                                           platform::kDenyAll);
        ASSERT_TRUE(holder);
        EXPECT_FALSE(CanOpenReadOnly(file));
    }
    EXPECT_TRUE(CanOpenExclusive(file, false));
}

TEST(FileTests, ExclusiveOpenClearsReadOnlyOnlyWhenAsked) {
    TempDir dir;
    const std::string file = dir.Write("VESK.exe", "MZ");
    ASSERT_TRUE(SetFileReadOnly(file, true));
    EXPECT_FALSE(CanOpenExclusive(file, false));
    EXPECT_TRUE(IsFileReadOnly(file));
    EXPECT_TRUE(CanOpenExclusive(file, true));
    EXPECT_FALSE(IsFileReadOnly(file));
}

TEST(FileTests, ForceDirectoryChecked) {
    TempDir dir;
    RecordingPresenter presenter;
    const std::string nested = dir.Path() + "a/b/netupdt/";
    EXPECT_TRUE(ForceDirectoryChecked(nested));
    EXPECT_TRUE(DirectoryExists(nested));
    EXPECT_TRUE(presenter.shown.empty());

    // A folder cannot be made below a plain file.
    const std::string blocked = dir.Write("plain", "x") + "/sub";
    EXPECT_FALSE(ForceDirectoryChecked(blocked));
    EXPECT_EQ(presenter.shown,
              std::vector<std::string>{"The directory " + blocked + " could not be created"});
}

}  // namespace
