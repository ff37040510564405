/*
 * Feeds the OS query functions Windows-style names, variables and paths and checks the answers
 * they give on Linux. Environment variables are the main input, so the tests set them through
 * scoped objects, declared before the call that reads them and gone when the test ends. Values
 * that differ between machines, such as the user, kernel and computer name, are fetched from the
 * platform layer at run time and compared. The help-file tests share a fixture with two temporary
 * folders, one acting as the network share and one as the application data folder that receives
 * the copy.
 */
#include "UOSInfo.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <regex>

#include "Environment.h"
#include "Identity.h"
#include "KernelVersion.h"
#include "Recorders.h"
#include "TempDir.h"
#include "oDbStLst.h"
#include "uCorGlobals.h"
#include "uFileLib.h"

namespace {

using Strings = std::vector<std::string>;

bool AnyEntry(const Strings& entries, const std::string& entry) {
    return std::find(entries.begin(), entries.end(), entry) != entries.end();
}

TEST(OSInfo, LoginUserNameVariants) {
    const std::string user = platform::LoginUserName();
    ScopedEnv dns("USERDNSDOMAIN", "CORP.Example");
    ScopedEnv upn("USERUPN", "");
    ScopedEnv domain("USERDOMAIN", "");
    // The domain is lower-cased for this form: CORP.Example is expected back as corp.example,
    // while the backslash form below keeps CORP as it was set.
    EXPECT_EQ(GetLoginUserName('@'), user + "@corp.example");
    EXPECT_EQ(GetLoginUserName('U'), user) << "no stray @ without a UPN domain";
    EXPECT_EQ(GetLoginUserName('\\'), user) << "no leading backslash without a domain";
    EXPECT_EQ(GetLoginUserName('x'), user);
    ScopedEnv withDomain("USERDOMAIN", "CORP");
    EXPECT_EQ(GetLoginUserName('\\'), "CORP\\" + user);
}

TEST(OSInfo, EnvironmentVariablesAndExpansion) {
    ScopedEnv a("QL_EXPAND", "value");
    ScopedEnv long_("QL_LONG", std::string(2000, 'x'));
    ScopedEnv appData("APPDATA", "/x/app");
    struct Case {
        const char* text;
        std::string expected;
    } cases[] = {
        {"%QL_EXPAND%", "value"},
        {"%ql_expand%\\logs", "value\\logs"},
        {"%APPDATA%/CORVANTA", "/x/app/CORVANTA"},
        {"100% of %QL_EXPAND%", "100% of value"},
        {"%QL_UNKNOWN_NAME%", "%QL_UNKNOWN_NAME%"},
        {"%%", "%%"},
        {"plain", "plain"},
        {"%QL_LONG%", std::string(1024, 'x')},
    };
    // Names match in either case, and an unknown name stays with its percent signs. In "100% of
    // %QL_EXPAND%" the text between the first two signs names no variable, so the second sign must
    // still be able to open QL_EXPAND; pairing the signs blindly would lose it. The 2000-character
    // value is cut to 1024.
    for (const Case& c : cases) EXPECT_EQ(ExpandEnvVars(c.text), c.expected) << c.text;
    EXPECT_EQ(GetEnvVar("ql_expand"), "value");
    EXPECT_EQ(GetEnvVar("QL_LONG").size(), 1024u);
    EXPECT_EQ(GetEnvVar("QL_NOT_SET_ANYWHERE"), "");
}

TEST(OSInfo, ReleaseTestsAnswerAsACurrentWindowsAndTheKernelIsReported) {
    EXPECT_FALSE(IsOldWindows());
    EXPECT_TRUE(IsVistaOrLater());
    EXPECT_TRUE(IsWindows8OrLater());
    EXPECT_EQ(GetComputerNameStr(), platform::ComputerName());

    const platform::KernelVersion kernel = platform::RunningKernelVersion();
    // With a 6.8 kernel this is "6.8", so the name below must be "Unknown 6.8" and the version
    // text must start with "6.8 build ".
    const std::string shortVersion =
        std::to_string(kernel.major) + "." + std::to_string(kernel.minor);
    const TOSInfo info = GetOSInfo();
    EXPECT_EQ(info.name, "Unknown " + shortVersion);
    EXPECT_EQ(info.kind, 0);
    EXPECT_EQ(info.versionText, shortVersion + " build " + kernel.patch + " " + kernel.rest);
    EXPECT_EQ(GetOSName(), info.name);
    EXPECT_EQ(GetOSKind(), 0);
    EXPECT_EQ(GetOSVersionText(), info.versionText);
    EXPECT_EQ(GetOSMajorVersion(), kernel.major);
    EXPECT_EQ(GetOSMinorVersion(), kernel.minor);
    EXPECT_EQ(GetOfficeVersion("Word"), "");
}

TEST(OSInfo, TerminalSessionIsARemoteLogin) {
    // All four are emptied first because the tests may themselves be started from a remote login,
    // which would make the first check fail. An empty variable has to count as no session.
    ScopedEnv a("SSH_CONNECTION", ""), b("SSH_CLIENT", ""), c("SSH_TTY", ""), d("XRDP_SESSION", "");
    EXPECT_FALSE(IsTerminalSession());
    ScopedEnv ssh("SSH_CONNECTION", "10.0.0.2 50000 10.0.0.1 22");
    EXPECT_TRUE(IsTerminalSession());
}

TEST(OSInfo, HostAddresses) {
    EXPECT_EQ(GetHostIPAddress("localhost"), "127.0.0.1");
    // The .invalid domain is reserved and never resolves, so this takes the failure path, which
    // answers 0.0.0.0.
    EXPECT_EQ(GetHostIPAddress("no-such-host.invalid"), "0.0.0.0");
    // The address for an empty name depends on the machine, so just its dotted shape is checked.
    EXPECT_TRUE(std::regex_match(GetHostIPAddress(""), std::regex(R"(\d+\.\d+\.\d+\.\d+)")));
}

TEST(OSInfo, NetworkPathsAndTheirServers) {
    TempDir dir;
    struct Case {
        std::string path;
        bool network;
        std::string server;
    } cases[] = {
        {"//fileserver/share/help.chm", true, "fileserver"},
        {"\\\\winbox\\Public\\x.chm", true, "winbox"},
        {dir.File("help.chm"), false, GetComputerNameStr()},
        {"", false, GetComputerNameStr()},
    };
    for (const Case& c : cases) {
        // A new logger for each case makes the front entry the one from this case's IsNetworkPath
        // call, which therefore has to come before GetPathServer.
        RecordingLogger logger;
        EXPECT_EQ(IsNetworkPath(c.path), c.network) << c.path;
        EXPECT_EQ(GetPathServer(c.path), c.server) << c.path;
        EXPECT_EQ(logger.entries.front(), "msg: IsNetworkPath In: " + c.path + " UNC: " + c.path);
    }
}

TEST(OSInfo, SystemLocations) {
    ScopedEnv windows("SystemRoot", "/opt/win");
    ScopedEnv programFiles("ProgramFiles", "/opt/Programs");
    ScopedEnv systemDrive("SystemDrive", "");
    struct Case {
        const char* path;
        bool system;
    } cases[] = {
        {"/opt/win/system32/x.dll", true}, {"/OPT/Programs/Quillet", true}, {"/", true},
        {"/home/user/Quillet", false},     {"/opt/windows", false},
    };
    // Matching ignores case but respects folder boundaries: /OPT/Programs/Quillet lies under
    // /opt/Programs, while /opt/windows merely begins with the same letters as /opt/win and is
    // refused.
    for (const Case& c : cases) EXPECT_EQ(IsSystemLocation(c.path), c.system) << c.path;
    // An empty root must not act as a prefix of every path, so the home folder has to stay outside
    // the system locations here too.
    ScopedEnv noProgramFiles("ProgramFiles", "");
    EXPECT_TRUE(IsSystemLocation("/usr/lib/quillet"));
    EXPECT_FALSE(IsSystemLocation("/home/user/Quillet"));
}

class HelpOnTheNetwork : public ::testing::Test {
  protected:
    // The folders must be declared before the variable below: members are initialised in
    // declaration order, and its initialiser reads appData.Path().
    TempDir share, appData;
    ScopedEnv appDataVariable{"APPDATA", appData.Path()};
    // A UNC path that Linux still opens: "//" at the start names the root folder.
    std::string NetworkFile(const std::string& name) { return "/" + share.File(name); }
    std::string LocalCopy(const std::string& name) { return appData.File("VESK/" + name); }
};

TEST_F(HelpOnTheNetwork, LocalPathsStayAsTheyAre) {
    const std::string local = share.Write("help.chm", "x");
    EXPECT_EQ(HTMLNetworkFix(local), local);
}

TEST_F(HelpOnTheNetwork, CopiesANewerNetworkFileIntoVesk) {
    share.Write("help.chm", "version 1");
    RecordingLogger logger;
    EXPECT_EQ(HTMLNetworkFix(NetworkFile("help.chm")), LocalCopy("help.chm"));
    EXPECT_EQ(TempDir::Read(LocalCopy("help.chm")), "version 1");
    EXPECT_TRUE(AnyEntry(logger.entries, "value: APPDATA = '" + appData.Path() + "'"));

    share.Write("help.chm", "version 2");
    // The times are set explicitly because two writes in quick succession could carry equal times.
    // A local copy dated ahead of the share is kept, and one dated behind it is replaced.
    SetFileDateTime(LocalCopy("help.chm"), Now() + 1);
    HTMLNetworkFix(NetworkFile("help.chm"));
    EXPECT_EQ(TempDir::Read(LocalCopy("help.chm")), "version 1") << "the local copy is newer";
    SetFileDateTime(LocalCopy("help.chm"), Now() - 1);
    HTMLNetworkFix(NetworkFile("help.chm"));
    EXPECT_EQ(TempDir::Read(LocalCopy("help.chm")), "version 2");
}

TEST_F(HelpOnTheNetwork, MissingFoldersAndFilesFallBack) {
    TempDir localAppData;
    // APPDATA names a folder that was never created, so the copy has to go to LOCALAPPDATA after a
    // warning.
    ScopedEnv missingAppData("APPDATA", appData.File("missing"));
    ScopedEnv local("LOCALAPPDATA", localAppData.Path());
    share.Write("help.chm", "x");
    RecordingLogger logger;
    EXPECT_EQ(HTMLNetworkFix(NetworkFile("help.chm")), localAppData.File("VESK/help.chm"));
    EXPECT_TRUE(
        AnyEntry(logger.entries, "warning: Directory does not exist: " + appData.File("missing")));

    RecordingPresenter presenter;
    // When the copy fails and no earlier one exists, the caller gets its own network path back
    // unchanged.
    EXPECT_EQ(HTMLNetworkFix(NetworkFile("gone.chm")), NetworkFile("gone.chm"))
        << "nothing to copy, no local copy";
    EXPECT_EQ(presenter.shown.size(), 1u) << "the failed copy reports itself";
}

TEST(OSInfo, ProcessListHasThisProgram) {
    TExtStringList list("processes");
    ListProcesses(list);
    const int row = list.IndexOfCol(std::to_string(::getpid()), 3);
    // A negative row means the process was not found; stopping here keeps it out of the GetCell
    // calls below.
    ASSERT_GE(row, 0);
    EXPECT_EQ(list.GetCell(row, 1), "unit_tests");
    EXPECT_EQ(list.GetCell(row, 2), platform::ExecutablePath());
    EXPECT_GT(std::stoll(list.GetCell(row, 4)), 0);
    EXPECT_EQ(list.GetCell(row, 5), "0");
}

}  // namespace
