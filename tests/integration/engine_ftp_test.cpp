// Quiet Internet updates of the installed qlUpdate program with Protocol=FTP, from sites made by
// the publisher and served by pyftpdlib on a free loopback port named in the site address:
// anonymous and named logons, and the next site taking over when the first is down.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "EngineRun.h"
#include "TestData.h"

namespace {

namespace fs = std::filesystem;

const std::string kFtpServer = TestDataFile("ftp/ftp_server.py");

struct Chunk {
    std::string name;
    std::string version;
    std::vector<std::string> files;
};

// A release description dated long before the files of a run are written, so that an installed
// copy counts as current.
std::string Description(const std::vector<Chunk>& chunks) {
    // Collected apart because INI keys belong to the header above them: all names must follow
    // [chunks] directly, before the first package section. HELP with Help.dll and Help.chm adds
    // "HELP=1" to names, and a [HELP] section with its Desc, its Version, "0=Help.dll" and
    // "1=Help.chm" to sections.
    std::string names;
    std::string sections;
    for (const Chunk& chunk : chunks) {
        names += chunk.name + "=1\r\n";
        sections += "[" + chunk.name + "]\r\nDesc=" + chunk.name +
                    " of Quillet\r\nVersion=" + chunk.version + "\r\n";
        for (size_t i = 0; i < chunk.files.size(); ++i)
            sections += std::to_string(i) + "=" + chunk.files[i] + "\r\n";
    }
    return "[release]\r\nReleaseDate=01/03/2026\r\n[header]\r\nCreated=01/03/2026 09:00:00\r\n"
           "[chunks]\r\n" +
           names + sections;
}

class EngineFtp : public EngineRunTest {
  protected:
    void SetUp() override {
        EngineRunTest::SetUp();
        TransferProtocol("FTP");
        // 21 is the default FTP port; on it, a program that ignored the port in the address would
        // still pass.
        ASSERT_NE(port, 21) << "the site address must carry a port of its own";
    }

    // Starts pyftpdlib on root/www (publish first), anonymous as "ftp" with any password and the
    // user NAME:PASSWORD.
    bool StartServer(const std::string& user = "bob:secret") {
        server = std::make_unique<ChildProcess>(
            std::vector<std::string>{"/usr/bin/python3", "-B", kFtpServer, "--listen-fd",
                                     std::to_string(listening.Descriptor()), "--root",
                                     root.Path() + "www", "--user", user},
            root.File("ftp.log"), std::vector<int>{listening.Descriptor()});
        return listening.Descriptor() >= 0 && server->Started();
    }
    // The site folder's address on the server, with "user:password@" or "user@" when given.
    std::string Address(const std::string& folder, const std::string& userInfo = "") const {
        return "ftp://" + userInfo + "127.0.0.1:" + std::to_string(port) + "/" + folder + "/";
    }
    // Every command the server received ("<- USER ftp"), passwords masked.
    std::string ServerLog() const { return TempDir::Read(root.File("ftp.log")); }
    bool Received(const std::string& command) const {
        return ServerLog().find("<- " + command) != std::string::npos;
    }

    std::string Read(const std::string& file) const { return TempDir::Read(programDir + file); }

    // The server serves on this socket; connections wait in its queue until it does.
    const ListeningSocket listening;
    const int port = listening.Port();
    std::unique_ptr<ChildProcess> server;
};

// Covers three reasons to install a package: the program present has no version (MAIN), the file
// is missing (REPORTS), or the version is equal but the file is older than the release (HELP).
TEST_F(EngineFtp, AQuietUpdateFromAnAnonymousSiteOnItsOwnPortInstallsEveryPackage) {
    product.Write("CorQuillet.exe", VersionedProgram("app32.exe"));
    product.Write("Reports.dll", VersionedProgram("app64.exe"));
    product.Write("Help.dll", VersionedProgram("app32.exe"));
    product.Write("Help.chm", "help of version 2");
    Publish("site", Description({{"MAIN", "4.1.0.7", {"CorQuillet.exe"}},
                                 {"REPORTS", "5.0.12.300", {"Reports.dll"}},
                                 {"HELP", "4.1.0.7", {"Help.dll", "Help.chm"}}}));
    ASSERT_TRUE(StartServer());
    FtpSites({Address("site")});
    // Version 1: a program without a version and old help.
    root.Write("program/CorQuillet.exe", VersionedProgram("noversion.exe"));
    // The installed Help.dll is identical to the released one, so its version gives no reason to
    // update.
    root.Write("program/Help.dll", VersionedProgram("app32.exe"));
    root.Write("program/Help.chm", "help of version 1");
    // Moves the file 400 days back, before the release date. With its fresh date it would count as
    // current and the old Help.chm would stay.
    fs::last_write_time(programDir + "Help.dll", fs::last_write_time(programDir + "Help.dll") -
                                                     std::chrono::hours(24 * 400));

    EXPECT_EQ(Run(), 0);
    // Stops here on failure, since the checks below only make sense after a finished installation.
    ASSERT_TRUE(Logged("Software Updates Quiet Completed")) << Log() << ServerLog();
    EXPECT_TRUE(Received("USER ftp")) << ServerLog();
    // In active mode the client names a port for the server to connect to, with PORT or, in the
    // extended form, EPRT; either will do.
    EXPECT_TRUE(Received("PORT") || Received("EPRT")) << "active mode by default";
    // Only the beginning of each package name is checked; what follows the prefix is left open.
    for (const char* name : {"update.zip", "PUP_MAIN_", "PUP_REPORTS_", "PUP_HELP_"})
        EXPECT_NE(ServerLog().find(name), std::string::npos) << name;
    EXPECT_EQ(Read("CorQuillet.exe"), VersionedProgram("app32.exe"));
    EXPECT_EQ(Read("Reports.dll"), VersionedProgram("app64.exe"));
    EXPECT_EQ(Read("Help.chm"), "help of version 2");
    std::vector<std::string> changeLogs;
    for (const auto& entry : fs::directory_iterator(programDir + "Updates"))
        changeLogs.push_back(TempDir::Read(entry.path().string()));
    // One run writes one change log for all three packages. The assertion also guards the access
    // to element 0 below.
    ASSERT_EQ(changeLogs.size(), 1u);
    // rfind with position 0 can only match at the very start, so this tests that the log begins
    // with the title.
    EXPECT_EQ(changeLogs[0].rfind("Software Updates Change Log\r\n", 0), 0u) << changeLogs[0];
    // Reports.dll was not there before the run, hence "<not found>" in place of an old version;
    // the date in brackets is the ReleaseDate of the description.
    EXPECT_NE(changeLogs[0].find("REPORTS,REPORTS of Quillet,<not found>,5.0.12.300 (01/03/2026)"),
              std::string::npos)
        << changeLogs[0];
    EXPECT_FALSE(Recorded("LastUpdated").empty());
    EXPECT_FALSE(Recorded("InfoFileDateTime").empty());
    EXPECT_EQ(Recorded("RelInfoDownloaded"), "01/03/2026 09:00:00");
    // A full run records the release as installed as well as downloaded, both with the Created
    // text.
    EXPECT_EQ(Recorded("RelInfoInstalled"), "01/03/2026 09:00:00");
    EXPECT_TRUE(UpdateFolderEntries().empty()) << "installed packages are deleted";
    EXPECT_FALSE(FileExists(programDir + "qlUpdate.lck"));
}

// One logon case: what the server accepts, what the site address offers, and whether the two
// should fit.
struct Logon {
    const char* name;
    const char* serverUser;  // NAME:PASSWORD the server knows
    const char* userInfo;    // of the site address
    bool delivers;
};

// Names the case in test listings instead of its bytes.
void PrintTo(const Logon& logon, std::ostream* out) {
    *out << logon.name;
}

class EngineFtpLogon : public EngineFtp, public ::testing::WithParamInterface<Logon> {};

// Each case fetches only the release information, which is enough to show whether the logon
// worked.
TEST_P(EngineFtpLogon, TheSiteAddressCarriesTheLogon) {
    const Logon& logon = GetParam();
    product.Write("CorQuillet.exe", "the program of version 2");
    Publish("site", Description({{"MAIN", "2.0.0.0", {"CorQuillet.exe"}}}));
    ASSERT_TRUE(StartServer(logon.serverUser));
    FtpSites({Address("site", logon.userInfo)});

    EXPECT_EQ(Run("JustGetSiteInfo=1"), 0);
    // Holds for the refused case too, because FTP sends the user name before the password.
    EXPECT_TRUE(Received("USER bob")) << ServerLog();
    EXPECT_EQ(Logged("Software Updates Quiet Completed"), logon.delivers) << Log();
    // A refused logon must leave no trace of a download, so the value stays empty.
    EXPECT_EQ(Recorded("RelInfoDownloaded"), logon.delivers ? "01/03/2026 09:00:00" : "");
    if (!logon.delivers) {
        // 530 is the FTP reply for a failed logon; the program has to pass on the server's answer,
        // not just report a failed download.
        EXPECT_TRUE(Logged("530 ")) << "the server's refusal is reported\n" << Log();
    }
}

// The last argument turns each case name into part of the test name, so names must be unique and
// consist of letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(
    Logons, EngineFtpLogon,
    ::testing::Values(Logon{"NameAndPassword", "bob:secret", "bob:secret@", true},
                      // Without a password in the address the updater's own name is sent.
                      Logon{"UpdaterNameAsPassword", "bob:qlUpdate", "bob@", true},
                      Logon{"WrongPassword", "bob:secret", "bob:wrong@", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EngineFtp, TheTransferSettingsChoosePassiveMode) {
    product.Write("CorQuillet.exe", "the program of version 2");
    Publish("site", Description({{"MAIN", "2.0.0.0", {"CorQuillet.exe"}}}));
    ASSERT_TRUE(StartServer());
    FtpSites({Address("site")});
    // Replaces the whole file, so Protocol=FTP has to be named again beside the passive setting.
    root.Write("program/CorTCPIP.ini",
               "[SoftwareUpdates]\r\nProtocol=FTP\r\n[FTP]\r\npassive=1\r\n");

    EXPECT_EQ(Run("JustGetSiteInfo=1"), 0);
    EXPECT_TRUE(Logged("Software Updates Quiet Completed")) << Log() << ServerLog();
    EXPECT_TRUE(Received("PASV") || Received("EPSV")) << ServerLog();
    // In passive mode the client opens the data connection itself, so no command offering a port
    // of its own may appear.
    EXPECT_FALSE(Received("PORT") || Received("EPRT")) << ServerLog();
}

TEST_F(EngineFtp, TheSecondSiteDeliversWhenTheFirstIsDown) {
    product.Write("CorQuillet.exe", VersionedProgram("app32.exe"));
    Publish("site", Description({{"MAIN", "4.1.0.7", {"CorQuillet.exe"}}}));
    ASSERT_TRUE(StartServer());
    const std::string down = "ftp://127.0.0.1:" + std::to_string(RefusingPort()) + "/site/";
    FtpSites({down, Address("site")});
    ProductIni("[SoftwareUpdates]\r\nTryOtherSites=1\r\n");
    root.Write("program/CorQuillet.exe", VersionedProgram("noversion.exe"));

    EXPECT_EQ(Run(), 0);
    EXPECT_TRUE(Logged("Software Updates Quiet Completed")) << Log() << ServerLog();
    EXPECT_EQ(Read("CorQuillet.exe"), VersionedProgram("app32.exe"));
    EXPECT_EQ(Recorded("RelInfoInstalled"), "01/03/2026 09:00:00");
}

// With signing keys set, update.sig comes by FTP too; a site without one gives way to the next.
TEST_F(EngineFtp, TheSignatureIsFetchedByFtpAndASiteWithoutOneGivesWay) {
    product.Write("CorQuillet.exe", "the program of version 2");
    const std::vector<Chunk> release = {{"MAIN", "2.0.0.0", {"CorQuillet.exe"}}};
    // Published before SignReleases is called, which is why this folder gets no update.sig; the
    // order of these three lines makes the difference between the two sites.
    Publish("unsigned", Description(release));
    TrustKeys({SignReleases()});
    Publish("signed", Description(release));
    ASSERT_TRUE(StartServer());
    // The unsigned site comes first, so the run has to turn it down before it reaches the signed
    // one.
    FtpSites({Address("unsigned"), Address("signed")});
    ProductIni("[SoftwareUpdates]\r\nTryOtherSites=1\r\n");

    EXPECT_EQ(Run(), 0);
    ASSERT_TRUE(Logged("Software Updates Quiet Completed")) << Log() << ServerLog();
    EXPECT_TRUE(Logged("Release information not signed: update.sig not fetched")) << Log();
    // Both signatures must have been requested: the first shows that the unsigned site was really
    // asked, the second that the signed release was not accepted without its signature file.
    for (const char* site : {"unsigned", "signed"})
        EXPECT_TRUE(Received("RETR /" + std::string(site) + "/update.sig")) << ServerLog();
    EXPECT_EQ(Read("CorQuillet.exe"), "the program of version 2");
}

}  // namespace
