#include "dUpdate.h"
#include "dUpdateFiles.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <chrono>
#include <thread>

#include "DebugOptionFile.h"
#include "EngineFixture.h"
#include "Identity.h"
#include "IniFiles.h"
#include "ShareMode.h"
#include "uFileLib.h"

namespace {

using SetupTest = EngineTest;

TEST_F(SetupTest, ParametersOverTheBuiltInDefaults) {
    struct Case {
        const char* params;  // lines of section "Params"; nullptr: no PARAMS file at all
        const char* callingProg;
        const char* versionExe;
        const char* appName;
        const char* iniName;  // in the program folder
        const char* password;
    } cases[] = {
        {nullptr, "CorQuillet.exe", "CorQuillet.exe", "Corvanta Quillet", "CorQuillet.ini", "1482"},
        {"VERCHANGE_FILE=/opt/vesk/VESKMAIN.EXE", "VESK.exe", "VESKMAIN.exe", "VESK", "VESK.ini",
         "1482"},
        {"VERCHANGE_FILE=/opt/mardle/Mardle", "Mardle.exe", "Mardle.exe", "Mardle", "Mardle.ini",
         "2590"},
        {"CALLINGPROG=Other.exe\r\nAPPNAME=Other", "CorQuillet.exe", "CorQuillet.exe",
         "Corvanta Quillet", "CorQuillet.ini", "1482"},
        {"VERCHANGE_FILE=/x/VESKMAIN.EXE\r\nCALLINGPROG=/x/VESK.exe\r\nAPPNAME=/x/Vesk Pro.exe\r\n"
         "INIFILE=Settings.txt\r\nPASSWORD=9999",
         "/x/VESK.exe", "VESKMAIN.exe", "Vesk Pro", "Settings.ini", "9999"},
        {"VERCHANGE_FILE=  \r\nPASSWORD=", "CorQuillet.exe", "CorQuillet.exe", "Corvanta Quillet",
         "CorQuillet.ini", "1482"},
    };
    for (const Case& c : cases) {
        if (c.params)
            Params(c.params);
        else
            platform::SetProgramArguments(std::vector<std::string>{});
        TdmUpdate setup(exePath, RunHost());
        setup.Setup();
        SCOPED_TRACE(c.params ? c.params : "no parameters");
        EXPECT_EQ(setup.Parameters().CallingProg, c.callingProg);
        EXPECT_EQ(setup.Parameters().VersionExeName, c.versionExe);
        EXPECT_EQ(setup.ReleaseInfo().VersionExeName, c.versionExe);
        EXPECT_EQ(setup.Parameters().AppName, c.appName);
        EXPECT_EQ(setup.Parameters().IniFileName, programDir + c.iniName);
        EXPECT_EQ(setup.Parameters().Password, c.password);
        EXPECT_EQ(setup.Parameters().ProgramDir, programDir);
        FreeParamCache();
    }
}

TEST_F(SetupTest, FlagsFoldersAndUPINs) {
    Params("UPDT_DIR=" + root.Path() + "elsewhere\r\nINIFILE=" + root.Path() +
               "conf/Product.cfg\r\nUPIN=AB1234\r\nQ=\r\nA=0\r\nD=\r\nVESKData=/data/vesk\r\n"
               "NetworkUpdate=1\r\nJustGetSiteInfo=0\r\nJustInstallPUPs=",
           {"/VERCHANGE_FILE:/x/Quill.exe"});
    TdmUpdate& setup = *(engine = std::make_unique<TdmUpdate>(exePath, RunHost()));
    setup.Setup();
    EXPECT_EQ(setup.Parameters().ProgramDir, root.Path() + "elsewhere/");
    EXPECT_EQ(setup.Parameters().IniFileName, root.Path() + "conf/Product.ini")
        << "a folder given is kept";
    EXPECT_EQ(setup.Parameters().UPINs, "AB1234");
    EXPECT_TRUE(QuietRunRequested()) << "a key without a value sets the flag";
    EXPECT_FALSE(setup.Parameters().Auto);
    EXPECT_TRUE(setup.Choices().NoReturnToCaller);
    EXPECT_EQ(setup.Parameters().DataDir, "/data/vesk") << "VESKData fills an empty D";
    EXPECT_TRUE(setup.Choices().NetworkUpdate);
    EXPECT_FALSE(setup.Parameters().JustGetSiteInfo);
    EXPECT_TRUE(setup.Parameters().JustInstallPUPs);
    EXPECT_TRUE(Logged("value: SW Updates INI = '" + root.Path() + "conf/Product.ini'"));
}

TEST_F(SetupTest, ReturnToTheCallerOnlyWhenAProductStartedTheRun) {
    platform::SetProgramArguments(std::vector<std::string>{"/CallingProg:VESK.exe"});
    TdmUpdate started(exePath, RunHost());
    started.Setup();
    EXPECT_FALSE(started.Choices().NoReturnToCaller);
    EXPECT_FALSE(QuietRunRequested());

    platform::SetProgramArguments(std::vector<std::string>{});
    FreeParamCache();
    TdmUpdate byHand(exePath, RunHost());
    byHand.Setup();
    EXPECT_TRUE(byHand.Choices().NoReturnToCaller);
}

TEST_F(SetupTest, NetworkUpdateDirFallsBackToItsUNCForm) {
    const std::string netDir = root.Path() + "net";
    std::filesystem::create_directories(netDir);
    root.Write("program/CorQuillet.ini",
               "[SoftwareUpdates]\r\nNetworkUpdateDir=" + netDir + "\r\nTryOtherSites=1\r\n");
    TdmUpdate& first = MakeEngine();
    EXPECT_EQ(first.State().NetworkUpdateDir, netDir + "/");
    EXPECT_TRUE(first.State().TryOtherSites);
    TIniFile ini(programDir + "CorQuillet.ini");
    EXPECT_EQ(ini.ReadString("SoftwareUpdates", "NetworkUpdateDirUNC", "-"), netDir + "/")
        << "a local folder is its own UNC form, recorded as a folder";

    ini.WriteString("SoftwareUpdates", "NetworkUpdateDir", root.Path() + "gone");
    ini.WriteString("SoftwareUpdates", "NetworkUpdateDirUNC", "//server/share/net");
    TdmUpdate& second = MakeEngine();
    EXPECT_EQ(second.State().NetworkUpdateDir, "//server/share/net/");
}

class ActivateTest : public EngineTest {
  protected:
    ActivateTest() {
        Config("[CorQuillet.exe]\r\nHTTPDir0=http://127.0.0.1:8080/site/\r\n");
        TransferProtocol("HTTP");
    }
    std::string LockFile() const { return programDir + "qlUpdate.lck"; }
};

TEST_F(ActivateTest, TakesTheLockAndFreesEverythingAtTheEnd) {
    Params("Q=1");
    TdmUpdate& update = MakeEngine();
    ASSERT_TRUE(update.OnActivate());
    EXPECT_EQ(engine->Parameters().sTempDir.rfind(
                  TempParent() + "run-" + std::to_string(::getpid()) + "-", 0),
              0u)
        << engine->Parameters().sTempDir;
    EXPECT_EQ(RunFolders().size(), 1u);
    EXPECT_EQ(std::filesystem::status(engine->Parameters().sTempDir).permissions(),
              std::filesystem::perms::owner_all);
    EXPECT_EQ(update.Parameters().UpdateDir, programDir + "updates/");
    EXPECT_TRUE(DirectoryExists(update.Parameters().UpdateDir));
    EXPECT_EQ(update.LockFileName(), LockFile());
    TIniFile lock(LockFile());
    EXPECT_EQ(lock.ReadString("MAIN", "Application", ""), programDir + "qlUpdate");
    EXPECT_FALSE(lock.ReadString("MAIN", "Machine", "").empty());
    EXPECT_GT(lock.ReadDateTime("MAIN", "DateTime", 0), 0);
    EXPECT_EQ(platform::OpenShared(LockFile(), platform::kAccessWrite, platform::kDenyNone),
              nullptr)
        << "the holder denies others write access";

    root.Write(engine->Parameters().sTempDir.substr(root.Path().size()) + "sub/left.txt", "x");
    engine.reset();
    EXPECT_FALSE(FileExists(LockFile()));
    EXPECT_TRUE(RunFolders().empty()) << "the run's folder goes with everything in it";
}

TEST_F(ActivateTest, AHeldLockNamesItsHolder) {
    root.Write("program/qlUpdate.lck",
               "[MAIN]\r\nApplication=/other/qlUpdate\r\nUser=anna\r\nMachine=DESK7\r\n"
               "DateTime=01/02/2026 09:30:00\r\n");
    auto holder = platform::OpenShared(LockFile(), platform::kAccessWrite, platform::kDenyWrite);
    ASSERT_NE(holder, nullptr);
    RecordingPresenter presenter;
    TdmUpdate& update = MakeEngine();
    EXPECT_FALSE(update.OnActivate());
    ASSERT_EQ(presenter.shown.size(), 1u);
    EXPECT_EQ(presenter.shown[0],
              "Another user is running Software Updates, please try later\r\n\r\nApplication: " +
                  exePath + "\r\nTime: 01/02/2026 09:30:00\r\nUser: anna\r\nMachine: DESK7");
    engine.reset();
    EXPECT_TRUE(FileExists(LockFile())) << "the holder's lock file stays";

    holder.reset();
    Params("Q=1");
    EXPECT_TRUE(MakeEngine().OnActivate()) << "a lock file nobody holds is taken over";
    EXPECT_EQ(TIniFile(LockFile()).ReadString("MAIN", "User", ""), platform::LoginUserName());
}

TEST_F(ActivateTest, AHeldLockWithoutDetailsSaysSo) {
    root.Write("program/qlUpdate.lck", "");
    auto holder = platform::OpenShared(LockFile(), platform::kAccessRead, platform::kDenyWrite);
    Params("Q=1");
    EXPECT_FALSE(MakeEngine().OnActivate());
    EXPECT_TRUE(
        Logged("msg: Another user is running Software Updates, please try later\r\r"
               "Application: " +
               exePath + "\rTime: {unknown time}\rUser: {unknown user}\r"));
}

TEST_F(ActivateTest, RefusesToStartWithoutWhatItNeeds) {
    const std::string netDir = root.Path() + "net/";
    struct Case {
        const char* name;
        std::string config;
        std::string productIni;
        std::string expected;
    } cases[] = {
        {"no sites", "[CorQuillet.exe]\r\nUPIN=AB1234\r\n", "",
         "No sites are defined. Contact Corvanta support."},
        {"no network directory", "", "",
         "Network Update requested by Corvanta Quillet, but Local Network Update directory not "
         "set. Contact system support."},
        {"missing network directory", "",
         "[SoftwareUpdates]\r\nNetworkUpdateDir=" + root.Path() +
             "gone\r\nNetworkUpdateDirUNC=" + root.Path() + "gone\r\n",
         "Network Update requested by Corvanta Quillet, but Local Network Update directory '" +
             root.Path() + "gone/' does not exist. Contact system support."},
        {"empty network directory", "", "[SoftwareUpdates]\r\nNetworkUpdateDir=" + netDir + "\r\n",
         "Network Update requested by Corvanta Quillet, but update.zip not found in Local "
         "Network Update directory '" +
             netDir + "' Contact system support."},
    };
    std::filesystem::create_directories(netDir);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.config.empty()) Config(c.config);
        root.Write("program/CorQuillet.ini", c.productIni);
        Params("Q=1\r\nNetworkUpdate=1");
        log.entries.clear();
        EXPECT_FALSE(MakeEngine().OnActivate());
        EXPECT_TRUE(Logged("msg: " + c.expected));
        EXPECT_FALSE(FileExists(LockFile()));
        Config("[CorQuillet.exe]\r\nHTTPDir0=http://127.0.0.1:8080/site/\r\n");
    }
    root.Write("net/update.ini", "[header]\r\n");
    Params("Q=1\r\nNetworkUpdate=1");
    EXPECT_TRUE(MakeEngine().OnActivate()) << "update.ini alone is enough";
}

TEST_F(ActivateTest, FolderThatCannotBeWrittenStopsTheRun) {
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    std::filesystem::create_directories(programDir + "updates");
    std::filesystem::permissions(programDir + "updates", std::filesystem::perms::owner_read |
                                                             std::filesystem::perms::owner_exec);
    Params("Q=1");
    EXPECT_FALSE(MakeEngine().OnActivate());
    EXPECT_TRUE(Logged("msg: Cannot write files to Update dir '" + programDir +
                       "updates/' [TdmUpdate.OnActivate]"));
}

// Neither a folder in the temporary folder nor a runtime folder: the last place tried, a fresh
// folder of the run's own, cannot be made in a temporary folder that is a file.
TEST_F(ActivateTest, NoSafePlaceForTheTemporaryFolderStopsTheRun) {
    const std::string notAFolder = root.Write("tmp-file", "a file");
    ScopedEnv temp("TMPDIR", notAFolder);
    ScopedEnv runtime("XDG_RUNTIME_DIR", "");
    Params("Q=1");
    EXPECT_FALSE(MakeEngine().OnActivate());
    EXPECT_TRUE(Logged("msg: Temp dir '" + notAFolder + "/Corvanta-" + std::to_string(::geteuid()) +
                       "-qlUpdate-run-" + std::to_string(::getpid()) +
                       "-XXXXXX/' could not be created [TdmUpdate.OnActivate]"));
    EXPECT_FALSE(FileExists(LockFile()));
}

TEST_F(ActivateTest, StaffMustNotRunInAReleaseFolder) {
    DebugOptionFile options("Corvanta=1");
    Params("Q=1\r\nUPDT_DIR=" + root.Path() + "rel1/prog");
    EXPECT_FALSE(MakeEngine().OnActivate());
    EXPECT_TRUE(Logged("msg: (Corvanta) Do not run Software Updates in the folder X:\\REL1???"));
}

TEST_F(EngineTest, BetaUPINFromTheProductIniOrTheCustomer) {
    Params("UPIN=AB1234");
    root.Write("program/CorQuillet.ini", "[SoftwareUpdates]\r\nBetaUPIN=ZZ9999\r\n");
    EXPECT_EQ(MakeEngine().GetBetaUPIN(), "ZZ9999");
    root.Write("program/CorQuillet.ini", "");
    EXPECT_EQ(engine->GetBetaUPIN(), "AB1234");
    DebugOptionFile options("Corvanta=1");
    EXPECT_EQ(engine->GetBetaUPIN(), "") << "staff see the beta only by BetaUPIN";
}

TEST_F(EngineTest, MemoLinesAndTheErrorList) {
    TdmUpdate update(exePath, host);
    TMemoLines* memo = update.User().InstallMemo;
    update.User().AddMsg(memo, "Downloading MAIN...");
    update.User().AppendMsg(memo, " OK");
    update.User().AddError(memo, "Checking HELP...");
    update.User().AppendError(memo, " - FAILED");
    EXPECT_EQ(memo->Lines(),
              (std::vector<std::string>{"Downloading MAIN OK", "Checking HELP - FAILED"}));
    EXPECT_EQ(update.State().ErrorList.ToVector(),
              (std::vector<std::string>{"Checking HELP...", "Checking HELP - FAILED"}));
    EXPECT_TRUE(Logged("msg:  - FAILED"));

    TdmUpdate quiet(exePath, quietHost);
    quiet.User().AddError(quiet.User().InstallMemo, "quiet error");
    quiet.User().AppendMsg(quiet.User().InstallMemo, " quiet");
    quiet.User().AppendError(quiet.User().InstallMemo, " no memo");
    EXPECT_EQ(quiet.User().InstallMemo, nullptr) << "a quiet run writes nothing to memos";
    EXPECT_EQ(quiet.State().ErrorList.ToVector(), (std::vector<std::string>{"quiet error"}));
    EXPECT_TRUE(Logged("msg: quiet error"));
}

// A window that shows the install memo, mirroring the core's lines.
class MemoWindow {
  public:
    explicit MemoWindow(TMemoLines& memo) : memo_(memo) {
        memo_.OnChange = [this](const TMemoLines& lines) { shown = lines.Lines(); };
    }
    ~MemoWindow() { memo_.OnChange = nullptr; }
    std::vector<std::string> shown;

  private:
    TMemoLines& memo_;
};

// The installation's file errors: the second file's completed line joins ErrorList, since an
// error is listed already. Whether a window shows the memo, or closes half-way, changes nothing.
TEST_F(EngineTest, TheErrorListDoesNotDependOnAWindow) {
    auto installTwoFiles = [](TdmUpdate& update, std::function<void()> halfWay) {
        update.User().AddMsg(update.User().InstallMemo, "Installing  1 of  1 - MAIN");
        update.User().AddMsg(update.User().InstallMemo, "     1 of  2 - 'a.exe'");
        update.User().AppendError(update.User().InstallMemo, " - ERROR:");
        update.User().AddError(update.User().InstallMemo, "Failed to copy in 'a.exe' [Install]");
        halfWay();
        update.User().AddMsg(update.User().InstallMemo, "     2 of  2 - 'b.exe'");
        update.User().AppendError(update.User().InstallMemo, " - ERROR:");
        update.User().AddError(update.User().InstallMemo, "Failed to copy in 'b.exe' [Install]");
        return update.State().ErrorList.ToVector();
    };
    const std::vector<std::string> expected{
        "Failed to copy in 'a.exe' [Install]",
        "     2 of  2 - 'b.exe' - ERROR:", "Failed to copy in 'b.exe' [Install]"};

    TdmUpdate unseen(exePath, host);
    EXPECT_EQ(installTwoFiles(unseen, [] {}), expected);

    RecordingHost shownHost;
    TdmUpdate shown(exePath, shownHost);
    MemoWindow window(shownHost.installMemo);
    EXPECT_EQ(installTwoFiles(shown, [] {}), expected);
    EXPECT_EQ(window.shown, shown.User().InstallMemo->Lines());

    RecordingHost closedHost;
    TdmUpdate closed(exePath, closedHost);
    auto closing = std::make_unique<MemoWindow>(closedHost.installMemo);
    EXPECT_EQ(installTwoFiles(closed, [&] { closing.reset(); }), expected);
    EXPECT_EQ(closed.User().InstallMemo->Lines(), shown.User().InstallMemo->Lines());
}

TEST_F(EngineTest, ShowMsgShowsUnlessQuietAndAlwaysLogs) {
    RecordingPresenter presenter;
    TdmUpdate update(exePath, host);
    update.User().ShowMsg("shown", TMsgDlgType::mtError);
    TdmUpdate quiet(exePath, quietHost);
    quiet.User().ShowMsg("only logged");
    EXPECT_EQ(presenter.shown, (std::vector<std::string>{"shown"}));
    EXPECT_TRUE(Logged("error: shown"));
    EXPECT_TRUE(Logged("msg: only logged"));
}

TEST_F(EngineTest, ForceDeleteFileAndTheHtmlCopy) {
    TdmUpdate update(exePath, host);
    const std::string readOnly = root.Write("ro.txt", "x");
    SetFileReadOnly(readOnly, true);
    EXPECT_TRUE(ForceDeleteFile(readOnly));
    EXPECT_FALSE(FileExists(readOnly));
    EXPECT_FALSE(ForceDeleteFile(root.File("missing.txt")));

    // The copy opens in the browser of $BROWSER, here one that notes what it was given.
    const std::string browser = root.Write("browser", "#!/bin/sh\necho \"$1\" > \"$0.opened\"\n");
    std::filesystem::permissions(browser, std::filesystem::perms::owner_exec,
                                 std::filesystem::perm_options::add);
    ScopedEnv browsers("BROWSER", browser);
    const std::string page = root.Write("update.zip", "<html>proxy</html>");
    root.Write("update.htm", "old");
    OpenAsHtml(page);
    EXPECT_EQ(TempDir::Read(root.File("update.htm")), "<html>proxy</html>");
    for (int waited = 0; waited < 100 && !FileExists(browser + ".opened"); ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(TempDir::Read(browser + ".opened"), "file://" + root.File("update.htm") + "\n");
}

}  // namespace
