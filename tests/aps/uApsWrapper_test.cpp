// The authenticating proxy's wrapper in this process: its configuration file, the unpacking of
// its program, and starting it (a stand-in program, the launcher over cntlm, or something else
// already listening on its port).
#include "uApsWrapper.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "ApsPort.h"
#include "Environment.h"
#include "FaultHttpServer.h"
#include "Identity.h"
#include "PeerServers.h"
#include "Recorders.h"
#include "TempDir.h"
#include "cZip.h"
#include "oCorINI.h"
#include "uFTP.h"
#include "uFileLib.h"
#include "uHTTP.h"
#include "uStrLib.h"

namespace {

namespace fs = std::filesystem;

class ApsWrapper : public testing::Test {
  protected:
    void SetUp() override {
        SKIP_WHEN_APS_PORT_IS_TAKEN();
        fs::create_directories(exeDir);
        fs::create_directories(runDir);
    }

    // The wrapper with the program folder and the transfer settings of this test.
    std::unique_ptr<TApsWrapper> Wrapper(const std::string& apsSection) {
        root.Write("appdata/VESK/CorTCPIP.ini", "[APS]\r\n" + apsSection);
        auto aps = std::make_unique<TApsWrapper>();
        aps->ExeDir = exeDir;
        aps->ApsDir = exeDir + "aps/";
        aps->ConfigFile = aps->ApsDir + "CorvAps.cfg";
        aps->RunDir = runDir;
        aps->LoadSettings("");
        return aps;
    }
    // "CorvAps.piz" holding a program "CorvAps" with this text.
    void Package(const std::string& program) {
        const std::string staged = root.Write("staged/CorvAps", program);
        fs::permissions(staged, fs::perms::owner_exec, fs::perm_options::add);
        TStringList specs;
        specs.Add(staged);
        ASSERT_TRUE(TCorZip::ZipFiles(exeDir + "CorvAps.piz", specs, true, 4, ""));
    }
    std::string Config(const std::string& section, const std::string& key) const {
        return TCorIniFile(exeDir + "aps/CorvAps.cfg").ReadString(section, key, "<none>");
    }

    TempDir root;
    ScopedEnv appData{"APPDATA", root.Path() + "appdata"};
    const std::string exeDir = root.Path() + "program/";
    const std::string runDir = root.Path() + "run/";
    RecordingLogger log;
};

TEST_F(ApsWrapper, TheConfigurationCarriesTheSettingsButNeverThePassword) {
    // The first row leaves the three switches out and expects them off; the second sets them all,
    // and the four expected values change together.
    const struct {
        const char* name;
        const char* settings;
        const char* ntPart;
        const char* flags;
        const char* toBasic;
        const char* debug;
    } cases[] = {
        {"defaults", "ProxyHost=squid.corp\r\nProxyPort=8080\r\n", "0", "06820000", "0", "0"},
        {"full NTLM, basic clients, debug",
         "ProxyHost=squid.corp\r\nProxyPort=8080\r\nFullNTLM=1\r\nBasicAuthentication=1\r\n"
         "Debug=1\r\n",
         "1", "07820000", "1", "1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the configuration of the previous case, so that the values read below can only
        // come from this one.
        fs::remove_all(exeDir + "aps");
        const auto aps = Wrapper(std::string(c.settings) + "Domain=CORP\r\nProxyUser=alice\r\n" +
                                 "ProxyPassword=" + Rot13("Pa55 w0rd") + "\r\n");
        // The settings file holds the password in rot13; the wrapper keeps it decoded in memory.
        EXPECT_EQ(aps->ProxyPassword, "Pa55 w0rd");
        EXPECT_EQ(Config("GENERAL", "LISTEN_PORT"), "5865");
        EXPECT_EQ(Config("GENERAL", "PARENT_PROXY"), "squid.corp");
        EXPECT_EQ(Config("GENERAL", "PARENT_PROXY_PORT"), "8080");
        EXPECT_EQ(Config("GENERAL", "ALLOW_EXTERNAL_CLIENTS"), "0");
        EXPECT_EQ(Config("CLIENT_HEADER", "Accept"), "*/*");
        EXPECT_EQ(Config("CLIENT_HEADER", "Accept-Language"), "en-gb");
        // rfind with position 0 tests for a prefix only; what follows it in the header is left
        // open.
        EXPECT_EQ(
            Config("CLIENT_HEADER", "User-Agent").rfind("Mozilla/4.0 (compatible; MSIE 5.5; ", 0),
            0u);
        EXPECT_EQ(Config("NTLM_AUTH", "NT_DOMAIN"), "CORP");
        EXPECT_EQ(Config("NTLM_AUTH", "USER"), "alice");
        EXPECT_EQ(Config("NTLM_AUTH", "PASSWORD"), "");
        EXPECT_EQ(Config("NTLM_AUTH", "LM_PART"), "1");
        EXPECT_EQ(Config("NTLM_AUTH", "NT_PART"), c.ntPart);
        EXPECT_EQ(Config("NTLM_AUTH", "NTLM_FLAGS"), c.flags);
        EXPECT_EQ(Config("NTLM_AUTH", "NTLM_TO_BASIC"), c.toBasic);
        EXPECT_EQ(Config("DEBUG", "DEBUG"), c.debug);
        // Searches the raw text for the plain and the rot13 form, which also catches a password
        // written under some other key.
        const std::string file = TempDir::Read(exeDir + "aps/CorvAps.cfg");
        EXPECT_EQ(file.find("Pa55"), std::string::npos);
        EXPECT_EQ(file.find(Rot13("Pa55")), std::string::npos);
    }
    // The wrapper logs itself at start and stop: the password only as stars.
    const auto aps = Wrapper("ProxyPassword=" + Rot13("Pa55 w0rd") + "\r\n");
    CodeSiteLog().Send("STOP APS", aps.get());
    // The number of stars does not follow the password's length: nine characters are shown as
    // eight stars.
    EXPECT_NE(log.Text().find("ProxyPassword = '********'"), std::string::npos) << log.Text();
    EXPECT_EQ(log.Text().find("Pa55"), std::string::npos);
}

TEST_F(ApsWrapper, TheProgramIsUnpackedWhenMissingOrWhenTheArchiveIsNewer) {
    const auto aps = Wrapper("");
    const std::string program = exeDir + "aps/CorvAps";
    // The inner catch checks the message and throws again; without the rethrow EXPECT_THROW would
    // see no exception.
    EXPECT_THROW(
        {
            try {
                aps->UpdateApsFiles(false);
            } catch (const Exception& e) {
                EXPECT_EQ(std::string(e.what()), "Missing APS file " + exeDir + "CorvAps.piz");
                throw;
            }
        },
        Exception);

    Package("#!/bin/sh\n# release 1\n");
    aps->UpdateApsFiles(false);
    EXPECT_EQ(TempDir::Read(program), "#!/bin/sh\n# release 1\n");
    EXPECT_TRUE(fs::status(program).permissions() != fs::perms::none &&
                (fs::status(program).permissions() & fs::perms::owner_exec) != fs::perms::none)
        << "unpacked as a program";
    // The time of the last unpacking is kept in a "CorvAps.cfg" in the program folder, a different
    // file from the proxy's configuration of the same name in "aps".
    EXPECT_NE(TCorIniFile(exeDir + "CorvAps.cfg").ReadString("Corvanta", "lastUpdate", ""), "");

    // Not newer than the last unpacking: a present file stays, a missing one comes back.
    root.Write("program/aps/CorvAps", "edited");
    aps->UpdateApsFiles(false);
    EXPECT_EQ(TempDir::Read(program), "edited");
    fs::remove(program);
    aps->UpdateApsFiles(false);
    EXPECT_EQ(TempDir::Read(program), "#!/bin/sh\n# release 1\n");

    // A newer archive replaces what is there.
    root.Write("program/aps/CorvAps", "edited");
    Package("#!/bin/sh\n# release 2\n");
    // Both archives are made within moments of each other, so the time is moved an hour ahead to
    // make the second one clearly newer than the recorded unpacking.
    fs::last_write_time(exeDir + "CorvAps.piz",
                        fs::file_time_type::clock::now() + std::chrono::hours(1));
    aps->UpdateApsFiles(false);
    EXPECT_EQ(TempDir::Read(program), "#!/bin/sh\n# release 2\n");
}

TEST_F(ApsWrapper, TheProgramGetsItsConfigurationAndThePasswordOnlyOnItsInput) {
    // A program that records how it was started and then fails to come up.
    Package("#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args\"\ncat > \"$0.input\"\nexit 1\n");
    const auto aps = Wrapper("ProxyUser=alice\r\nProxyPassword=" + Rot13("Pa55 w0rd") +
                             "\r\nWaitForProc=2000\r\n");
    try {
        aps->startAPS();
        ADD_FAILURE() << "a program that ends does not count as started";
    } catch (const Exception& e) {
        EXPECT_EQ(std::string(e.what()), "[TApsWrapper.startAPS] Faild to start APS");
    }
    EXPECT_FALSE(aps->APSRunning);
    EXPECT_EQ(TempDir::Read(exeDir + "aps/CorvAps.args"),
              "-c\n" + exeDir + "aps/CorvAps.cfg\n-p\n-\n");
    EXPECT_EQ(TempDir::Read(exeDir + "aps/CorvAps.input"), "Pa55 w0rd\n");
    EXPECT_EQ(aps->CommandArgs,
              (std::vector<std::string>{"-c", exeDir + "aps/CorvAps.cfg", "-p", "-"}));
    EXPECT_EQ(log.Text().find("Pa55"), std::string::npos);
}

TEST_F(ApsWrapper, AListenerThatIsNotThisInstallationsProxyGetsNothing) {
    Package("#!/bin/sh\ntouch \"$0.started\"\nsleep 30\n");
    // A program of this very user, only not the proxy.
    FaultHttpServer listening(Answer("HTTP/1.0 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n"),
                              kApsListenPort);
    ASSERT_EQ(listening.Port(), kApsListenPort) << "the proxy port is free for this test";
    const auto aps = Wrapper("WaitForProc=500\r\n");
    try {
        aps->startAPS();
        ADD_FAILURE() << "started beside another program's listener";
    } catch (const Exception& e) {
        EXPECT_EQ(std::string(e.what()),
                  "[TApsWrapper.startAPS] Faild to start APS: port 5865 of localhost is held by " +
                      platform::ExecutablePath() + " (process " + std::to_string(::getpid()) +
                      ", user " + platform::LoginUserName() +
                      "), which is not this installation's proxy; nothing was sent to it");
    }
    EXPECT_FALSE(aps->APSRunning);
    EXPECT_TRUE(listening.Requests().empty()) << listening.Requests().front();
    EXPECT_FALSE(fs::exists(exeDir + "aps/CorvAps")) << "nothing unpacked";
    EXPECT_FALSE(fs::exists(exeDir + "aps/CorvAps.started")) << "nothing started";
}

TEST_F(ApsWrapper, TheProxyThisInstallationStartedIsUsedAsItIs) {
    Package(TempDir::Read(GetExePath() + "CorvAps"));
    const std::string settings = "ProxyHost=127.0.0.1\r\nProxyPort=" + std::to_string(RefusingPort()) +
                                 "\r\nProxyUser=alice\r\nWaitForProc=500\r\n";
    const auto first = Wrapper(settings);
    first->startAPS();
    ASSERT_TRUE(first->APSRunning);
    // Another run of the same installation finds it listening.
    const auto second = Wrapper(settings);
    second->startAPS();
    EXPECT_TRUE(second->APSRunning);
    second->stopAPS();
    EXPECT_TRUE(AcceptsConnections(kApsListenPort))
        << "a proxy the wrapper did not start keeps running";
    first->stopAPS();
    EXPECT_FALSE(first->APSRunning);
    EXPECT_FALSE(AcceptsConnections(kApsListenPort));
}

TEST_F(ApsWrapper, TheLauncherRefusesAConfigurationWithoutAParentAtOnce) {
    const char garbage[] = "\x01\xff[[[\n=\n\0garbage";
    // The explicit length keeps the bytes behind the embedded zero, where a plain C string would
    // end, and drops only the terminator.
    const std::string junk = root.Write("junk.cfg", std::string(garbage, sizeof garbage - 1));
    std::vector<std::string> argv{GetExePath() + "CorvAps", "-c", junk, "-p", "unused"};
    ChildProcess launcher(argv, root.File("launcher.out"));
    const auto started = std::chrono::steady_clock::now();
    // Three things make up the refusal: a failing exit code, an end within ten seconds, and output
    // that names the setting the junk file lacks.
    EXPECT_NE(launcher.Wait(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    EXPECT_NE(TempDir::Read(root.File("launcher.out")).find("PARENT_PROXY"), std::string::npos)
        << TempDir::Read(root.File("launcher.out"));
}

TEST(LoadApsSettings, PointsTheTransfersAtTheLocalProxy) {
    TCorHTTP http;
    LoadApsSettings(&http);
    EXPECT_EQ(std::string(http.ProxyHost), "localhost");
    EXPECT_EQ(int(http.ProxyPort), kApsListenPort);
    // No user name is set for the local proxy; the logon to the parent proxy uses the wrapper's
    // own settings.
    EXPECT_EQ(std::string(http.ProxyUserName), "");
    EXPECT_TRUE(bool(http.BasicAuthentication));
    EXPECT_EQ(http.ProtocolVersion, pv1_0);
    EXPECT_TRUE(bool(http.bHidePort));

    uFTP::TCorFTP ftp;
    LoadApsSettings(&ftp);
    EXPECT_EQ(ftp.ProxySettings().Host, "localhost");
    EXPECT_EQ(ftp.ProxySettings().Port, kApsListenPort);

    // A string list is neither an HTTP nor an FTP component, so the call must raise an exception
    // that names its class.
    TStringList other;
    try {
        LoadApsSettings(&other);
        ADD_FAILURE() << "no proxy for a string list";
    } catch (const Exception& e) {
        EXPECT_EQ(std::string(e.what()),
                  std::string("LoadTCPSettings called with incompatible component '") +
                      other.ClassName() + "'");
    }
}

}  // namespace
