#include "uCorGlobals.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "DebugOptionFile.h"
#include "Environment.h"
#include "Ffastexe.h"
#include "Recorders.h"
#include "TempDir.h"
#include "uFileLib.h"
#include "uParamLib.h"
#include "uProductSettings.h"

namespace {

using Strings = std::vector<std::string>;

// Differs from the base only in its name, so the log and ClassName show which of the two classes
// was registered and created.
class QuillGlobals : public TCorGlobals {
  public:
    static constexpr const char* StaticClassName = "TQuillGlobals";
    const char* ClassName() const override { return StaticClassName; }
};

// Every test starts without a registered class, parameters or debug options. The settings files
// beside the executable are shared by every test process: a test holds them for its whole run, so
// that tests running at the same time never see each other's files.
class GlobalSettings : public ::testing::Test {
  protected:
    void SetUp() override {
        // O_CLOEXEC matters because some tests start other programs: a child that inherited the
        // descriptor would keep the lock after the test had closed its own.
        exeFolderLock_ = ::open((GetExePath() + ".settings-tests.lock").c_str(),
                                O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(exeFolderLock_, 0);
        // Blocks until any other holder lets go. A failed assertion skips the test body but
        // TearDown still runs, which is why the descriptor is checked there.
        ASSERT_EQ(::flock(exeFolderLock_, LOCK_EX), 0);
        Reset();
    }
    void TearDown() override {
        Reset();
        // Closing the descriptor releases the lock, so no separate unlock is needed.
        if (exeFolderLock_ >= 0) ::close(exeFolderLock_);
    }
    static void Reset() {
        ResetCorGlobals();
        platform::SetProgramArguments(std::vector<std::string>{});
        // Cached parameter answers outlive a change of arguments, so they are dropped whenever the
        // arguments are replaced.
        FreeParamCache();
    }
    static void CommandLine(const std::vector<std::string>& arguments) {
        platform::SetProgramArguments(arguments);
        FreeParamCache();
    }

  private:
    int exeFolderLock_ = -1;
};

// A file beside the executable for the life of the object.
class FileBesideExe {
  public:
    FileBesideExe(const std::string& name, const std::string& content)
        : path_(GetExePath() + name) {
        // The temporary stream is closed at the end of the statement, so the content is on disk
        // when the constructor returns. An existing file of that name is overwritten.
        std::ofstream(path_, std::ios::binary | std::ios::trunc) << content;
    }
    ~FileBesideExe() { std::filesystem::remove(path_); }
    // A copy would remove the same file a second time, possibly while the other object still needs
    // it.
    FileBesideExe(const FileBesideExe&) = delete;
    FileBesideExe& operator=(const FileBesideExe&) = delete;

  private:
    std::string path_;
};

TEST_F(GlobalSettings, ClassIsRegisteredOnceAndTheInstanceMadeOnFirstUse) {
    EXPECT_EQ(GlobalsClass(), nullptr);
    try {
        GetGlobals();
        FAIL() << "no class registered";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Error: Unassigned FCorGlobalsClass");
    }

    // Installed after the failed GetGlobals above, so the entries compared below start with the
    // first registration.
    RecordingLogger logger;
    SetCorGlobalsClass(CorGlobalsClassOf<QuillGlobals>());
    EXPECT_NO_THROW(SetCorGlobalsClass(CorGlobalsClassOf<QuillGlobals>())) << "the same again";
    try {
        SetCorGlobalsClass(CorGlobalsClassOf<TCorGlobals>());
        FAIL() << "a different class";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Error: FCorGlobalsClass canot be reassigned");
    }
    EXPECT_EQ(GlobalsClass(), CorGlobalsClassOf<QuillGlobals>());

    TCorGlobals& globals = GetGlobals();
    EXPECT_STREQ(globals.ClassName(), "TQuillGlobals");
    EXPECT_EQ(&GetGlobals(), &globals);
    // Three registration calls log three lines each, including the refused one, which still logs
    // its exit. The single creation line at the end shows that registering creates nothing and
    // that the second GetGlobals reuses the instance.
    EXPECT_EQ(
        logger.entries,
        (Strings{"enter: SetCorGlobalsClass", "value: Setting Class = 'TQuillGlobals'",
                 "exit: SetCorGlobalsClass", "enter: SetCorGlobalsClass",
                 "value: Setting Class = 'TQuillGlobals'", "exit: SetCorGlobalsClass",
                 "enter: SetCorGlobalsClass", "value: Setting Class = 'TCorGlobals'",
                 "exit: SetCorGlobalsClass", "value: Creating FCorGlobals = 'TQuillGlobals'"}));
}

TEST_F(GlobalSettings, UserNameChangesAreLoggedOnlyWhenTheyChangeSomething) {
    TCorGlobals globals;
    RecordingLogger logger;
    // Trailing blanks are dropped before the name is kept, so the following "Ann" counts as no
    // change.
    globals.SetVESKUsername("Ann  ");
    globals.SetVESKUsername("Ann");
    EXPECT_TRUE(logger.entries.empty()) << "first name, then the same name without blanks";
    EXPECT_EQ(globals.VESKUsername(), "Ann");
    globals.SetVESKUsername("Bob  ");
    // The warning quotes the new name as it was passed, blanks included, while the getter returns
    // it trimmed.
    EXPECT_EQ(logger.entries,
              (Strings{"warning: Changing CorGlobals.VESKUsername from: \"Ann\" to: \"Bob  \""}));
    EXPECT_EQ(globals.VESKUsername(), "Bob");
}

TEST_F(GlobalSettings, StoredAndDerivedValues) {
    TempDir dir;
    TCorGlobals globals;
    struct DataDirCase {
        const char* dictionary;
        const char* dataDir;
    } cases[] = {{"/data/dict.add", "/data/"}, {"", ""}, {"dict.add", ""}};
    // The folder follows the dictionary field on each call and keeps its final slash:
    // "/data/dict.add" gives "/data/", while a bare "dict.add" has no folder and gives an empty
    // string.
    for (const DataDirCase& c : cases) {
        globals.sDataDictionary = c.dictionary;
        EXPECT_EQ(globals.sDataDir(), c.dataDir) << c.dictionary;
    }
    EXPECT_EQ(globals.sAppIniFile(), ChangeFileExt(platform::ExecutablePath(), ".ini"));

    globals.SetsTempDir(dir.File("a/b"));
    EXPECT_TRUE(DirectoryExists(dir.File("a/b"))) << "setting the folder creates it";
    EXPECT_EQ(globals.sTempDir(), dir.File("a/b"));

    EXPECT_FALSE(globals.IsCorvanta());
    globals.SetIsCorvanta(true);
    EXPECT_TRUE(globals.IsCorvanta());
    globals.SetIsCorvanta(false);
    EXPECT_FALSE(globals.IsCorvanta());

    EXPECT_FALSE(globals.UseExcelCOM()) << "no Office here";
    EXPECT_FALSE(globals.UseWordCOM());
    globals.SetUseWordCOM(true);
    EXPECT_TRUE(globals.UseWordCOM());

    // Until an address is set, the getter answers with the product setting.
    EXPECT_EQ(globals.DiagsEmailToAddress(), ProductSetting("Diagnostics", "DiagsEmailToAddress"));
    EXPECT_NE(globals.CorvantaDiagsEmailToAddress(), globals.DiagsEmailToAddress());
    globals.SetDiagsEmailToAddress("it@clinic.example");
    EXPECT_EQ(globals.DiagsEmailToAddress(), "it@clinic.example");
    globals.SetDiagsEmailFromAddress("ql@clinic.example");
    globals.SetDiagsEmailFromAddress("");
    EXPECT_EQ(globals.DiagsEmailFromAddress(), "ql@clinic.example") << "an empty one is ignored";
}

TEST_F(GlobalSettings, EmptyTempDirIsAnErrorInDebugMode) {
    DebugOptionFile options("Main1480Debug=1");
    TCorGlobals globals;
    RecordingLogger logger;
    // The empty value is still returned to the caller; the problem is reported through the log,
    // not by an exception.
    EXPECT_EQ(globals.sTempDir(), "");
    EXPECT_EQ(logger.entries, (Strings{"error: TCorGlobals.GetTempDir returns \"\""}));
}

TEST_F(GlobalSettings, WebDocDirIsWorkedOutOnceFromOptionParameterOrIni) {
    TempDir dir;
    dir.Write("tmp/.keep", "");
    ScopedEnv temp("TEMP", dir.Path() + "tmp");
    {
        // The folder is remembered per object, so each source is tried with a new TCorGlobals.
        TCorGlobals globals;
        CommandLine({"/WebDocDir:%TEMP%/web"});
        RecordingLogger logger;
        // %TEMP% is replaced from the environment and a closing slash is added, so "%TEMP%/web"
        // ends in "tmp/web/".
        EXPECT_EQ(globals.WebDocDir(), dir.Path() + "tmp/web/");
        EXPECT_EQ(logger.entries, (Strings{"value: WebDocDir = '" + dir.Path() + "tmp/web/'"}));
        CommandLine({"/WebDocDir:/elsewhere"});
        EXPECT_EQ(globals.WebDocDir(), dir.Path() + "tmp/web/") << "kept once worked out";
    }
    {
        // The arguments still hold /WebDocDir:/elsewhere from the block above, so the option has a
        // competing value to beat.
        DebugOptionFile options("WebDocDir=/from/option");
        TCorGlobals globals;
        EXPECT_EQ(globals.WebDocDir(), "/from/option/") << "the debug option comes first";
    }
    {
        // The leftover parameter has to go first, or it could answer in place of the ini file.
        CommandLine({});
        // The temporary object only supplies the ini file's name; its folder is stripped because
        // FileBesideExe adds the executable's folder itself.
        FileBesideExe ini(ExtractFileName(TCorGlobals().sAppIniFile()),
                          "[Options]\nWebDocDir=/from/ini\n");
        TCorGlobals globals;
        EXPECT_EQ(globals.WebDocDir(), "/from/ini/");
    }
    TCorGlobals globals;
    EXPECT_EQ(globals.WebDocDir(), "") << "nothing configured";
}

TEST_F(GlobalSettings, LaunchesFollowTheHardeningOptionsAndTheWebDocumentFolder) {
    TempDir dir;
    // A browser that notes each address it is asked to open.
    const std::string opened = dir.File("opened.txt");
    const std::string browser =
        dir.Write("browser.sh", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + opened + "'\n");
    std::filesystem::permissions(browser, std::filesystem::perms::owner_exec,
                                 std::filesystem::perm_options::add);
    ScopedEnv browserEnv("BROWSER", browser);
    InstallGlobalLaunchSettings();
    SetCorGlobalsClass(CorGlobalsClassOf<QuillGlobals>());

    // Set on the registered instance, since LaunchBrowser takes no settings and has to find them
    // through the installed source.
    GetGlobals().HardeningOptions.set(hoNoCorvantaWebSite);
    LaunchBrowser("https://" + ProductSetting("Hosts", "Web") + "/news");
    LaunchBrowser("https://www.example.org/news");
    // The browser script runs in its own process, so its output is awaited for up to 100 times 50
    // ms, five seconds. The forbidden address was tried first, which gives it time to show up if
    // it had been let through.
    for (int i = 0; i < 100 && TempDir::Read(opened).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(TempDir::Read(opened), "https://www.example.org/news\n")
        << "the maker's site is forbidden, another is not";

    // For a remote web client, addresses become link files in its folder instead.
    Reset();
    // Must follow Reset, which empties the arguments. Reset also dropped the registered class, so
    // that is registered anew, without the hardening option.
    CommandLine({"/WebDocDir:" + dir.Path() + "web"});
    SetCorGlobalsClass(CorGlobalsClassOf<QuillGlobals>());
    LaunchBrowser("https://www.example.org/notes?page=2");
    // The file name leaves out the scheme and the query and turns the slash into an underscore;
    // the content keeps the whole address.
    EXPECT_EQ(TempDir::Read(dir.File("web/www.example.org_notes.url")),
              "https://www.example.org/notes?page=2\r\n");
    // The source is installed for the whole process, so it is detached before other tests run.
    SetLaunchSettingsSource(nullptr);
}

struct SystemOptionsCase {
    const char* content;  // nullptr: no VESKSYS.INI
    std::vector<std::string> arguments;
    THardeningOptionSet hardening;
    TEnvironmentOptionSet environment;
};

// Builds the expected set from a list of options, so each table row can name just those that
// should be on.
THardeningOptionSet Hardening(std::initializer_list<THardeningOptions> options) {
    THardeningOptionSet set;
    for (THardeningOptions option : options) set.set(option);
    return set;
}
TEnvironmentOptionSet Environment(std::initializer_list<TEnvironmentOptions> options) {
    TEnvironmentOptionSet set;
    for (TEnvironmentOptions option : options) set.set(option);
    return set;
}

TEST_F(GlobalSettings, SystemOptionsComeFromVeskSysIniAndParameters) {
    const char* allOff =
        "[System]\nNoWinHelp=0\nNoDiagTools=0\nNoCorvantaWebsite=0\nNoReleaseNotes=0\n"
        "NoFolderBrowsing=0\nNoWelcomePage=0\nSlowAntiVirus=1\nNoDBFolderAccess=1\n";
    // Without the file nothing is set, even by a parameter. An empty file turns on all six
    // hardening options; DBAdmin then takes away hoNoDiagTools and hoNoFolderBrowsing. In the last
    // row the parameter NoReleaseNotes:1 wins over the file's 0, and eoCorvantaHosted comes from a
    // parameter alone.
    const SystemOptionsCase cases[] = {
        {nullptr, {"/NoWinHelp:1"}, {}, {}},
        {"",
         {},
         Hardening({hoNoWinHelp, hoNoDiagTools, hoNoCorvantaWebSite, hoNoReleaseNotes,
                    hoNoFolderBrowsing, hoNoWelcomePage}),
         {}},
        {"",
         {"/DBAdmin:1"},
         Hardening({hoNoWinHelp, hoNoCorvantaWebSite, hoNoReleaseNotes, hoNoWelcomePage}),
         {}},
        {allOff,
         {"/NoReleaseNotes:1", "/CorvantaHosted:1"},
         Hardening({hoNoReleaseNotes}),
         Environment({eoSlowAntiVirus, eoNoDBFolderAccess, eoCorvantaHosted})},
    };
    for (const SystemOptionsCase& c : cases) {
        CommandLine(c.arguments);
        // Owned per round, so the file is gone before the next case and is absent altogether when
        // the content is nullptr.
        std::unique_ptr<FileBesideExe> file;
        if (c.content) file = std::make_unique<FileBesideExe>("VESKSYS.INI", c.content);
        TCorGlobals globals;
        // Gives LoadSystemOptions a remembered folder to forget. The arguments are cleared before
        // the final check so that no parameter supplies another.
        globals.SetWebDocDir("/kept/");
        globals.LoadSystemOptions();
        EXPECT_EQ(globals.HardeningOptions, c.hardening) << (c.content ? c.content : "no file");
        EXPECT_EQ(globals.EnvironmentOptions, c.environment);
        CommandLine({});
        EXPECT_EQ(globals.WebDocDir(), "") << "set back to be worked out again";
    }
}

TEST_F(GlobalSettings, LoadingAgainNeverClearsAnOption) {
    TCorGlobals globals;
    {
        // The inner scope removes the first file before the second is written. Both use the same
        // path, so a later removal would delete the second one.
        FileBesideExe file("VESKSYS.INI", "[System]\nSlowAntiVirus=1\n");
        globals.LoadSystemOptions();
    }
    FileBesideExe file("VESKSYS.INI", "[System]\nSlowAntiVirus=0\nNoWinHelp=0\n");
    // The file now says 0 for both options, yet they stay on: loading adds options to the sets and
    // takes none out.
    globals.LoadSystemOptions();
    EXPECT_TRUE(globals.EnvironmentOptions.test(eoSlowAntiVirus));
    EXPECT_TRUE(globals.HardeningOptions.test(hoNoWinHelp)) << "from the first load";
}

TEST_F(GlobalSettings, DataFolderIsBlockedOnlyWithItsOption) {
    TempDir data, other;
    const std::string inData = data.Write("table.adt", "x");
    const std::string elsewhere = other.Write("table.adt", "x");
    EXPECT_TRUE(FileExistsUnlessBlocked(inData)) << "no settings registered";
    // A mask finds table.adt whatever its case, while *.dbf matches nothing in the folder.
    EXPECT_TRUE(FileExistsUnlessBlocked(other.File("*.ADT")));
    EXPECT_FALSE(FileExistsUnlessBlocked(other.File("*.dbf")));

    SetCorGlobalsClass(CorGlobalsClassOf<TCorGlobals>());
    TCorGlobals& globals = GetGlobals();
    globals.EnvironmentOptions.set(eoNoDBFolderAccess);
    EXPECT_TRUE(FileExistsUnlessBlocked(inData)) << "no data dictionary, no data folder";
    // The dictionary file itself is never created; its path alone decides which folder is blocked,
    // for plain names and masks alike.
    globals.sDataDictionary = data.File("dict.add");
    EXPECT_FALSE(FileExistsUnlessBlocked(inData));
    EXPECT_FALSE(FileExistsUnlessBlocked(data.File("*.adt")));
    EXPECT_TRUE(FileExistsUnlessBlocked(elsewhere));
    // Takes effect on the very next call, so the block is decided anew each time.
    globals.EnvironmentOptions.reset(eoNoDBFolderAccess);
    EXPECT_TRUE(FileExistsUnlessBlocked(inData));
}

TEST_F(GlobalSettings, FileUtilitiesFollowTheTempAndWebDocumentFolders) {
    EXPECT_EQ(GetAppTempDir(), GetRunTempDir()) << "no settings registered";
    EXPECT_NE(GetAppTempDir(), GetTempDir()) << "never the folder every user shares";
    TempDir dir;
    SetCorGlobalsClass(CorGlobalsClassOf<TCorGlobals>());
    TCorGlobals& globals = GetGlobals();
    EXPECT_EQ(GetAppTempDir(), GetRunTempDir()) << "no folder set";
    globals.SetsTempDir(dir.File("apptemp"));
    EXPECT_EQ(GetAppTempDir(), dir.File("apptemp/"));

    globals.SetWebDocDir(dir.File("web/"));
    dir.Write("web/Report000.htm", "");
    const std::string report = GetUniqueAppTempFileName("Report", "htm");
    EXPECT_EQ(report, dir.File("apptemp/Report001.htm"))
        << "a name present in the web document folder is skipped";
    EXPECT_EQ(PermissionBits(report), 0600u);
}

}  // namespace
