#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <random>

#include "DebugOptionFile.h"
#include "IniFiles.h"
#include "ShareMode.h"
#include "UIHooks.h"
#include "UOSInfo.h"
#include "UpdateStepFixture.h"
#include "cBackupNoDB.h"
#include "uStrLib.h"

namespace {

namespace fs = std::filesystem;

// A release of three chunks with packages of the default names; the versions of A and C tell
// the releases apart, so that the published information shows whose section it carries.
std::string ReleaseText(const std::string& aVersion, const std::string& cVersion,
                        int64_t aBytes = 0, int64_t bBytes = 0) {
    // ReleaseText("1.0", "1.5") gives A 1.0, B 2.0 and C 1.5; B's version is fixed. With version
    // 2.0 the release date makes A's default package name PUP_A_2.0_260301.ZIP. Sizes go into
    // Bytes, and C's is 0 in every text.
    auto chunk = [](const std::string& name, const std::string& version, int64_t bytes) {
        return "[" + name + "]\r\nVersion=" + version +
               "\r\nReleaseDate=01/03/2026\r\nVersionFile=" + name +
               ".exe\r\nBytes=" + std::to_string(bytes) + "\r\n";
    };
    return "[chunks]\r\nA=1\r\nB=1\r\nC=1\r\n" + chunk("A", aVersion, aBytes) +
           chunk("B", "2.0", bBytes) + chunk("C", cVersion, 0);
}

class NetworkTest : public UpdateStepTest {
  protected:
    // An activated engine whose product INI names the network folder.
    TdmUpdate& NetworkEngine(const std::string& params = "") {
        fs::create_directories(netDir);
        root.Write("program/CorQuillet.ini",
                   "[SoftwareUpdates]\r\nNetworkUpdateDir=" + netDir + "\r\n");
        return ActiveEngine({"http://127.0.0.1:9/"}, params);
    }
    // "update.zip" at path holding this release information, protected as a site's is.
    void ReleaseZip(const std::string& path, const std::string& iniText) {
        Package(path, {{"update.ini", iniText}});
    }
    // The [section] Version of the "update.ini" inside a release zip.
    std::string VersionInZip(const std::string& zip, const std::string& section) {
        const std::string dest = root.Path() + "peek/" + std::to_string(peeks_++) + "/";
        fs::create_directories(dest);
        unzipSingleFile(zip, "update.ini", dest,
                        ProductSetting("Passwords", "DefaultArchivePassword"));
        return TIniFile(dest + "update.ini").ReadString(section, "Version", "");
    }
    static void SelectOnly(TdmUpdate& update, const std::string& chunk) {
        for (int i = 0; i < update.ReleaseInfo().Count(); ++i)
            update.ReleaseInfo().chunkRelData(i)->Selected =
                update.ReleaseInfo().chunkName(i) == chunk;
    }
    std::string UpdateDir() const { return programDir + "updates/"; }
    std::string NewReleaseZip() const { return engine->Parameters().sTempDir + "update.zip"; }

    // The engine ready to share packages A and B (downloaded) and C (selected, not downloaded);
    // the folder already holds B whole and an older package of A.
    TdmUpdate& ReadyToCopy(const std::string& params = "") {
        TdmUpdate& update = NetworkEngine(params);
        const std::string aName = "PUP_A_2.0_260301.ZIP", bName = "PUP_B_2.0_260301.ZIP";
        Package(UpdateDir() + aName, {{"A.exe", "program A of version 2"}});
        Package(UpdateDir() + bName, {{"B.exe", "program B of version 2"}});
        fs::copy_file(UpdateDir() + bName, netDir + bName);
        root.Write("net/PUP_A_1.0_250101.ZIP", "an older package of A");
        const std::string text = ReleaseText("2.0", "3.0", fs::file_size(UpdateDir() + aName),
                                             fs::file_size(UpdateDir() + bName));
        Release(text);
        ReleaseZip(NewReleaseZip(), text);
        ReleaseZip(netDir + "update.zip", ReleaseText("1.0", "1.5"));
        update.ReleaseInfo().SelectAll(true);
        for (const char* name : {"A", "B"}) update.ReleaseInfo().FindChunk(name)->Downloaded = true;
        EXPECT_EQ(update.ReleaseInfo().FindChunk("A")->PupFileName(), aName);
        return update;
    }

    const std::string netDir = root.Path() + "net/";

  private:
    int peeks_ = 0;
};

// --- The LAN release check ---

TEST_F(NetworkTest, TheLanCheckReadsPlainFilesWhenTheirInformationIsNewer) {
    struct Case {
        const char* name;
        int iniAgeHours;  // -1: absent
        int zipAgeHours;
        bool plainFiles;
    } cases[] = {
        {"ini newer than zip", 1, 5, true},
        {"zip newer than ini", 5, 1, false},
        {"ini alone", 1, -1, true},
        {"zip alone", -1, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(netDir);
        fs::create_directories(netDir);
        const auto now = fs::file_time_type::clock::now();
        if (c.iniAgeHours >= 0) {
            root.Write("net/update.ini", "[chunks]\r\nPLAIN=1\r\n[PLAIN]\r\nVersion=2.0\r\n");
            fs::last_write_time(netDir + "update.ini", now - std::chrono::hours(c.iniAgeHours));
        }
        if (c.zipAgeHours >= 0) {
            ReleaseZip(netDir + "update.zip",
                       "[chunks]\r\nZIPPED=1\r\n[ZIPPED]\r\nVersion=2.0\r\n");
            fs::last_write_time(netDir + "update.zip", now - std::chrono::hours(c.zipAgeHours));
        }
        TdmUpdate& update = NetworkEngine("NetworkUpdate=1");
        ASSERT_TRUE(update.GoDownCheckLAN());
        EXPECT_EQ(update.State().InstallFromEXEsMode, c.plainFiles);
        ASSERT_EQ(update.ReleaseInfo().Count(), 1);
        EXPECT_EQ(update.ReleaseInfo().chunkName(0), c.plainFiles ? "PLAIN" : "ZIPPED");
        engine.reset();
    }
}

TEST_F(NetworkTest, WithoutANetworkUpdateTheLanCheckLoadsNothing) {
    root.Write("net/update.ini", "[chunks]\r\nPLAIN=1\r\n");
    TdmUpdate& update = NetworkEngine();
    EXPECT_TRUE(update.GoDownCheckLAN());
    EXPECT_TRUE(update.State().InstallFromEXEsMode) << "the folder's kind is still decided";
    EXPECT_EQ(update.ReleaseInfo().Count(), 0);
    EXPECT_TRUE(StepLogged("TdmUpdate.GoDownCheckLAN"));
}

TEST_F(NetworkTest, TheLanCheckStopsWhileACopierHoldsTheLockAndRemovesAnAbandonedOne) {
    ReleaseZip(netDir + "update.zip", ReleaseText("2.0", "2.0"));
    root.Write("net/sitelock.ini", "[main]\r\nreason=being updated from elsewhere\r\n");
    TdmUpdate& update = NetworkEngine("NetworkUpdate=1");
    {
        auto held = platform::OpenShared(netDir + "sitelock.ini", platform::kAccessRead,
                                         platform::kDenyWrite);
        ASSERT_TRUE(held);
        EXPECT_FALSE(update.GoDownCheckLAN());
        ASSERT_EQ(presenter.shown.size(), 1u);
        EXPECT_NE(presenter.shown[0].find("another user is updating the Local Network"),
                  std::string::npos)
            << presenter.shown[0];
        EXPECT_EQ(update.ReleaseInfo().Count(), 0);
        EXPECT_TRUE(FileExists(netDir + "sitelock.ini"));
    }
    EXPECT_TRUE(update.GoDownCheckLAN());
    EXPECT_FALSE(FileExists(netDir + "sitelock.ini")) << "nobody held it";
    EXPECT_EQ(update.ReleaseInfo().Count(), 3);
}

TEST_F(NetworkTest, TheLanCheckRaisesWithoutAFolderOrItsReleaseInformation) {
    ReleaseZip(netDir + "update.zip", ReleaseText("2.0", "2.0"));
    TdmUpdate& update = NetworkEngine("NetworkUpdate=1");
    fs::remove(netDir + "update.zip");
    try {
        update.GoDownCheckLAN();
        ADD_FAILURE() << "no release information";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Failed to find latest release information in " + netDir);
    }
    update.Context().State.NetworkUpdateDir.clear();
    try {
        update.GoDownCheckLAN();
        ADD_FAILURE() << "no folder";
    } catch (const Exception& e) {
        EXPECT_EQ(
            e.Message(),
            "Local Network Updates Directory not specified\rUse Main->Local Network Settings");
    }
}

TEST_F(NetworkTest, ALanUpdateVerifiesThePackagesOfTheFolderAndInstallsThemInPlace) {
    const std::string aName = "PUP_A_2.0_260301.ZIP", bName = "PUP_B_2.0_260301.ZIP";
    Package(netDir + aName, {{"A.exe", "program A of version 2"}});
    Package(netDir + bName, {{"B.exe", std::string(20000, 'b')}});
    fs::resize_file(netDir + bName, fs::file_size(netDir + bName) - 100);  // a cut-off copy
    const std::string text = ReleaseText("2.0", "2.0", fs::file_size(netDir + aName),
                                         fs::file_size(netDir + bName) + 100);
    ReleaseZip(netDir + "update.zip", text);
    TdmUpdate& update = NetworkEngine("NetworkUpdate=1");
    ASSERT_TRUE(update.GoDownCheckLAN());
    update.ReleaseInfo().SelectAll(true);

    // Checked in turn or on workers, the packages give the same memo. A whole B in the update
    // folder does not stand in for the folder's cut-off one, which is what would be installed.
    update.Context().Params.PackageCheckThreads = 0;
    memo.Clear();
    Package(UpdateDir() + bName, {{"B.exe", std::string(20000, 'b')}});
    update.GoDownload();
    const std::vector<std::string> inTurn = memo.Lines();
    update.Context().Params.PackageCheckThreads = 2;
    memo.Clear();
    Package(UpdateDir() + bName, {{"B.exe", std::string(20000, 'b')}});
    update.GoDownload();
    EXPECT_EQ(memo.Lines(), inTurn);
    EXPECT_TRUE(update.ReleaseInfo().FindChunk("A")->Downloaded);
    EXPECT_FALSE(update.ReleaseInfo().FindChunk("B")->Downloaded) << "a cut-off package fails";
    EXPECT_FALSE(update.ReleaseInfo().FindChunk("C")->Downloaded);
    const std::string lines = MemoText();
    EXPECT_NE(lines.find("Update (1 of 3): A verifying - complete|"), std::string::npos) << lines;
    EXPECT_NE(lines.find("Update (2 of 3): B verifying - FAILED"), std::string::npos) << lines;
    EXPECT_NE(lines.find("   FILE NOT FOUND ERROR, " + netDir + "PUP_C_2.0_260301.ZIP|"),
              std::string::npos)
        << lines;
    EXPECT_TRUE(FindFiles(UpdateDir(), "*", false)->Count() == 0) << "nothing is fetched";

    // A is installed; B and C are left out, so the installation is not current.
    memo.Clear();
    EXPECT_FALSE(update.GoInstall());
    EXPECT_EQ(memo.Lines()[1], "Installing updates from: " + netDir);
    EXPECT_EQ(Read(programDir + "A.exe"), "program A of version 2");
    EXPECT_FALSE(FileExists(programDir + "B.exe"));
    EXPECT_TRUE(FileExists(netDir + aName)) << "the folder's packages stay for the others";
    EXPECT_NE(MemoText().find("|Skipping  3 of  3 - C|C is not installed: its package "
                              "PUP_C_2.0_260301.ZIP is missing or failed its checks: FILE NOT "
                              "FOUND ERROR, " +
                              netDir + "PUP_C_2.0_260301.ZIP|"),
              std::string::npos)
        << MemoText();
    EXPECT_EQ(memo.Lines().back(), "Errors occurred installing the updates.");
    EXPECT_EQ(
        TIniFile(programDir + "CorQuillet.ini").ReadString("SoftwareUpdates", "LastUpdated", ""),
        "");
}

TEST_F(NetworkTest, ALanUpdateFromPlainFilesInstallsTheFilesTheChunksName) {
    root.Write("net/update.ini",
               "[chunks]\r\nTOOLS=1\r\n[TOOLS]\r\nVersion=2.0\r\nReleaseDate=01/03/2026\r\n"
               "VersionFile=Tools.dat\r\n0=Tools.dat\r\n1=Tools.chm\r\n");
    root.Write("net/Tools.dat", "tools of version 2");
    root.Write("net/Tools.chm", "help of the tools");
    TdmUpdate& update = NetworkEngine("NetworkUpdate=1");
    ASSERT_TRUE(update.GoDownCheckLAN());
    ASSERT_TRUE(update.State().InstallFromEXEsMode);
    update.ReleaseInfo().SelectAll(true);
    EXPECT_TRUE(update.GoDownload());
    EXPECT_TRUE(update.GoInstall());
    EXPECT_EQ(Read(programDir + "Tools.dat"), "tools of version 2");
    EXPECT_EQ(Read(programDir + "Tools.chm"), "help of the tools");
    EXPECT_TRUE(FileExists(netDir + "Tools.dat"));
    EXPECT_NE(TIniFile(programDir + "CorQuillet.ini")
                  .ReadString("SoftwareUpdates", "LastUpdated", "")
                  .find(" (Local network EXEs)"),
              std::string::npos);
}

// What a LAN update checked is what it installs: the folder's package changing after the
// download step changes nothing, whether its unpacking was kept or it is unpacked again.
TEST_F(NetworkTest, TheInstallationUsesTheVerifiedCopyWhateverTheFolderHoldsSince) {
    const std::string aName = "PUP_A_2.0_260301.ZIP";
    struct Case {
        const char* name;
        uint64_t unpackedKeepMaxBytes;
        bool removed;  // else replaced by another sound package
    } cases[] = {
        {"replaced, unpacking kept", UINT64_MAX, false},
        {"replaced, unpacked when installed", 0, false},
        {"removed, unpacked when installed", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(netDir);
        fs::remove(programDir + "A.exe");
        Package(netDir + aName, {{"A.exe", "program A of version 2"}});
        ReleaseZip(netDir + "update.zip",
                   ReleaseText("2.0", "2.0", int64_t(fs::file_size(netDir + aName))));
        TdmUpdate& update = NetworkEngine("NetworkUpdate=1");
        ASSERT_TRUE(update.GoDownCheckLAN());
        SelectOnly(update, "A");
        update.Context().Params.UnpackedKeepMaxBytes = c.unpackedKeepMaxBytes;
        ASSERT_TRUE(update.GoDownload()) << MemoText();

        const auto verifiedTime = fs::last_write_time(netDir + aName);
        if (c.removed) {
            fs::remove(netDir + aName);
        } else {
            Package(root.Path() + "other/" + aName, {{"A.exe", "program A of someone else"}});
            fs::rename(root.Path() + "other/" + aName, netDir + aName);
            fs::last_write_time(netDir + aName, verifiedTime);
        }
        memo.Clear();
        EXPECT_TRUE(update.GoInstall()) << MemoText();
        EXPECT_EQ(memo.Lines()[1], "Installing updates from: " + netDir);
        EXPECT_EQ(Read(programDir + "A.exe"), "program A of version 2");
        EXPECT_FALSE(FileExists(engine->Parameters().sTempDir + "network/" + aName))
            << "the copy goes once installed";
        engine.reset();
    }
}

// A package copied again is checked again against the signed release, though the folder's new
// file has the size and time of the one that matched.
TEST_F(NetworkTest, APackageCopiedAgainIsCheckedAgainAtTheSameSizeAndTime) {
    const std::string aName = "PUP_A_2.0_260301.ZIP";
    std::mt19937 random(11);
    std::string noise(3000, '\0');
    for (char& byte : noise) byte = char(random());
    Package(netDir + aName, {{"A.exe", noise}});
    noise[1000] ^= 1;
    const std::string forged = Package(root.Path() + "forged/" + aName, {{"A.exe", noise}});
    ASSERT_EQ(fs::file_size(forged), fs::file_size(netDir + aName));
    ReleaseZip(netDir + "update.zip",
               ReleaseText("2.0", "2.0", int64_t(fs::file_size(netDir + aName))));
    TdmUpdate& update = NetworkEngine("NetworkUpdate=1");
    ASSERT_TRUE(update.GoDownCheckLAN());
    TReleaseManifest manifest;
    manifest.Packages.push_back(DescribeFile(netDir + aName, aName));
    update.Context().Params.SigningKeys = {"the maker's key"};
    update.Context().State.SignedRelease = manifest;
    SelectOnly(update, "A");
    ASSERT_TRUE(update.GoDownload()) << MemoText();

    const auto time = fs::last_write_time(netDir + aName);
    fs::rename(forged, netDir + aName);
    fs::last_write_time(netDir + aName, time);
    memo.Clear();
    EXPECT_FALSE(update.GoDownload());
    EXPECT_NE(MemoText().find("SIGNATURE ERROR " + aName), std::string::npos) << MemoText();
    EXPECT_FALSE(update.ReleaseInfo().FindChunk("A")->Downloaded);
}

// The folder's entries are copied only when they are plain files within their bounds: nothing
// of a refused one reaches the private folder, and a pipe does not hold the run.
TEST_F(NetworkTest, AFolderEntryThatIsNoPlainFileOrPassesItsBoundIsNotCopied) {
    const std::string aName = "PUP_A_2.0_260301.ZIP";
    const std::string aPath = netDir + aName;
    const std::string sound = Package(root.Path() + "outside/" + aName, {{"A.exe", "program A"}});
    const int64_t bytes = int64_t(fs::file_size(sound));
    const std::string notPlain = "FILE TYPE ERROR, " + aPath + " is not a plain file";
    struct Case {
        const char* name;
        std::function<void()> lay;
        std::string error;
    } cases[] = {
        {"a package past its Bytes and margin",
         [&] {
             std::mt19937 random(7);
             std::string noise(1100 * 1024, '\0');
             for (char& byte : noise) byte = char(random());
             Package(aPath, {{"A.exe", noise}});
         },
         "FILE SIZE ERROR, " + aPath + " passed its limit of " + std::to_string(bytes + 1048576) +
             " bytes"},
        {"a link to a sound package outside", [&] { fs::create_symlink(sound, aPath); }, notPlain},
        {"a pipe", [&] { ASSERT_EQ(::mkfifo(aPath.c_str(), 0600), 0); }, notPlain},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(netDir);
        fs::create_directories(netDir);
        c.lay();
        ReleaseZip(netDir + "update.zip", ReleaseText("2.0", "2.0", bytes));
        TdmUpdate& update = NetworkEngine("NetworkUpdate=1");
        ASSERT_TRUE(update.GoDownCheckLAN());
        SelectOnly(update, "A");
        memo.Clear();
        EXPECT_FALSE(update.GoDownload());
        EXPECT_NE(MemoText().find("Update (1 of 1): A verifying - FAILED |   " + c.error),
                  std::string::npos)
            << MemoText();
        EXPECT_FALSE(FileExists(engine->Parameters().sTempDir + "network/" + aName));
        engine.reset();
    }

    // The release information is bounded and must be a plain file too.
    fs::remove_all(netDir);
    ReleaseZip(root.Path() + "outside/update.zip", ReleaseText("2.0", "2.0"));
    fs::create_directories(netDir);
    fs::create_symlink(root.Path() + "outside/update.zip", netDir + "update.zip");
    TdmUpdate& update = NetworkEngine("NetworkUpdate=1");
    try {
        update.GoDownCheckLAN();
        ADD_FAILURE() << "a linked release information is refused";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "FILE TYPE ERROR, " + netDir +
                                   "update.zip is not a plain file (a link, folder or device)");
    }
    EXPECT_EQ(update.ReleaseInfo().Count(), 0);
}

// --- Sharing the packages ---

TEST_F(NetworkTest, CopyingSharesNewPackagesKeepsWholeOnesAndPublishesTheReleaseLast) {
    TdmUpdate& update = ReadyToCopy();
    const std::string aName = "PUP_A_2.0_260301.ZIP";
    root.Write("net/.PUP_A_1.1_250601.ZIP.qlcopy", "the part a killed copier left");
    bool lockHeldDuringCopy = false;
    std::string reason;
    host.onProcessMessages = [&] {
        lockHeldDuringCopy = FileExists(netDir + "sitelock.ini") &&
                             !CanOpenExclusive(netDir + "sitelock.ini", false);
        reason = TIniFile(netDir + "sitelock.ini").ReadString("main", "reason", "");
        // Packages go in before the release information that names them.
        if (FileExists(netDir + aName)) {
            EXPECT_EQ(VersionInZip(netDir + "update.zip", "A"), "1.0");
        }
    };

    EXPECT_TRUE(update.GoCopyPUPs());
    EXPECT_TRUE(lockHeldDuringCopy);
    EXPECT_EQ(reason, "being updated from " + GetComputerNameStr());
    EXPECT_EQ(memo.Lines(),
              (std::vector<std::string>{"Copying PUPs to: " + netDir, "Copying  1 of  3 - A",
                                        "Found  2 of  3 - B", "Skipping  3 of  3 - C",
                                        "1 PUPs installed to: " + netDir}));
    EXPECT_EQ(Read(netDir + aName), Read(UpdateDir() + aName));
    EXPECT_FALSE(FileExists(netDir + "PUP_A_1.0_250101.ZIP")) << "older versions go";
    EXPECT_TRUE(FileExists(UpdateDir() + aName)) << "an Internet update installs it next";
    EXPECT_FALSE(FileExists(netDir + "sitelock.ini"));
    EXPECT_EQ(VersionInZip(netDir + "update.zip", "A"), "2.0");
    EXPECT_EQ(VersionInZip(netDir + "update.zip", "C"), "1.5")
        << "the folder still holds the old package of C";
    for (const auto& entry : fs::directory_iterator(netDir))
        EXPECT_FALSE(EndsText(entry.path().filename().string(), ".qlcopy"))
            << "no part file stays: " << entry;
}

// The folder's copy of the right size is left alone only when a reader would accept it.
TEST_F(NetworkTest, AFolderCopyOfTheRightSizeThatFailsItsChecksIsReplaced) {
    TdmUpdate& update = ReadyToCopy();
    const std::string bName = "PUP_B_2.0_260301.ZIP";
    std::string damaged = Read(netDir + bName);
    damaged[damaged.size() / 3] ^= 0x55;
    root.Write("net/" + bName, damaged);

    EXPECT_TRUE(update.GoCopyPUPs());
    EXPECT_EQ(memo.Lines()[2], "Copying  2 of  3 - B") << MemoText();
    EXPECT_TRUE(Read(netDir + bName) == Read(UpdateDir() + bName));
    EXPECT_TRUE(StepLogged("warning: The folder's copy failed its checks: " + netDir + bName));
}

// The parameter turns the copy into a move, but only for what was copied in this run.
TEST_F(NetworkTest, JustInstallingPUPsLeavesTheCopiedPackageOnlyInTheFolder) {
    TdmUpdate& update = ReadyToCopy("JustInstallPUPs=1");
    EXPECT_TRUE(update.GoCopyPUPs());
    EXPECT_TRUE(FileExists(netDir + "PUP_A_2.0_260301.ZIP"));
    EXPECT_FALSE(FileExists(UpdateDir() + "PUP_A_2.0_260301.ZIP"));
    EXPECT_TRUE(FileExists(UpdateDir() + "PUP_B_2.0_260301.ZIP")) << "B was found, not copied";
}

TEST_F(NetworkTest, CopyingIsSkippedWhereItHasNoPlace) {
    struct Case {
        const char* name;
        std::function<void(TdmUpdate&)> arrange;
        const char* memoLine;  // or the log's
        bool inMemo;
    } cases[] = {
        {"plain files", [](TdmUpdate& u) { u.Context().State.InstallFromEXEsMode = true; },
         "Installing from EXEs, skipping copy PUPs", false},
        {"a LAN update", [](TdmUpdate& u) { u.Choices().NetworkUpdate = true; },
         "Network Update, skipping copy PUPs", false},
        {"no folder", [](TdmUpdate& u) { u.Context().State.NetworkUpdateDir.clear(); },
         "Network update directory not set, skipping copy PUPs", true},
        {"a missing folder",
         [&](TdmUpdate& u) { u.Context().State.NetworkUpdateDir = netDir + "gone/"; },
         "Warning! Network update directory does not exist: ", true},
        {"the marker", [&](TdmUpdate&) { root.Write("net/NoVESKNetworkUpdatesHere.ini", ""); },
         "(Corvanta) Do not copy PUPs into a folder with \"NoVESKNetworkUpdatesHere.ini\"\r",
         false},
        {"a chosen zip", [](TdmUpdate& u) { u.Choices().ZipFileName = "/somewhere/PUP_A.zip"; },
         "Extracting single PUP file: /somewhere/PUP_A.zip\rSkipping copy PUPs", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(netDir);
        memo.Clear();
        stepLog.entries.clear();
        TdmUpdate& update = ReadyToCopy();
        c.arrange(update);
        const std::string before = Read(netDir + "update.zip");
        EXPECT_TRUE(update.GoCopyPUPs());
        if (c.inMemo) {
            ASSERT_EQ(memo.Lines().size(), 1u);
            EXPECT_EQ(memo.Lines()[0].rfind(c.memoLine, 0), 0u) << memo.Lines()[0];
        } else {
            EXPECT_TRUE(memo.Lines().empty());
            EXPECT_TRUE(StepLogged(c.memoLine));
        }
        EXPECT_FALSE(FileExists(netDir + "PUP_A_2.0_260301.ZIP"));
        EXPECT_EQ(Read(netDir + "update.zip"), before);
        engine.reset();
    }
}

TEST_F(NetworkTest, ACancelledCopyReleasesTheLockAndKeepsTheFoldersRelease) {
    TdmUpdate& update = ReadyToCopy();
    const std::string before = Read(netDir + "update.zip");
    host.onProcessMessages = [&] { update.Choices().Cancelled = true; };
    EXPECT_FALSE(update.GoCopyPUPs());
    EXPECT_EQ(memo.Lines().back(), "Action cancelled by user.");
    EXPECT_EQ(std::count(memo.Lines().begin(), memo.Lines().end(), "Found  2 of  3 - B"), 0)
        << "nothing after the cancel";
    EXPECT_FALSE(FileExists(netDir + "sitelock.ini"));
    EXPECT_EQ(Read(netDir + "update.zip"), before);
    EXPECT_TRUE(presenter.shown.empty());
}

// In both cases kFailed ends the memo and is shown in a box. The first breaks the copying itself,
// the second stops before it starts.
TEST_F(NetworkTest, ACopyFailureOrAnUntakenLockFailsTheStepWithOneErrorBox) {
    const char kFailed[] = "Errors occurred copying the PUP files, please contact system support.";
    {
        SCOPED_TRACE("the downloaded package vanished");
        TdmUpdate& update = ReadyToCopy();
        const std::string before = Read(netDir + "update.zip");
        // Gone after Downloaded was set, so the engine still counts on the file and meets the
        // failure while copying.
        fs::remove(UpdateDir() + "PUP_A_2.0_260301.ZIP");
        EXPECT_FALSE(update.GoCopyPUPs());
        EXPECT_EQ(memo.Lines().back(), kFailed);
        EXPECT_EQ(Read(netDir + "update.zip"), before) << "not published after a failure";
        EXPECT_FALSE(FileExists(netDir + "PUP_A_2.0_260301.ZIP"));
        EXPECT_FALSE(FileExists(netDir + "sitelock.ini"));
        ASSERT_FALSE(presenter.shown.empty());
        EXPECT_EQ(presenter.shown.back(), kFailed);
        engine.reset();
    }
    {
        SCOPED_TRACE("another copier holds the lock");
        fs::remove_all(netDir);
        memo.Clear();
        presenter.shown.clear();
        TdmUpdate& update = ReadyToCopy();
        root.Write("net/sitelock.ini", "[main]\r\nreason=being updated from elsewhere\r\n");
        auto held = platform::OpenShared(netDir + "sitelock.ini", platform::kAccessRead,
                                         platform::kDenyWrite);
        ASSERT_TRUE(held);
        EXPECT_FALSE(update.GoCopyPUPs());
        // The whole memo is compared: with no "Copying PUPs to" entry, the step ended before it
        // got to a package.
        EXPECT_EQ(memo.Lines(),
                  (std::vector<std::string>{
                      "Failed to delete network update directory lock file in: " + netDir,
                      "Skipping copy PUPs", kFailed}));
        EXPECT_EQ(TIniFile(netDir + "sitelock.ini").ReadString("main", "reason", ""),
                  "being updated from elsewhere");
        EXPECT_EQ(presenter.shown.size(), 1u);
    }
}

// The text at A's target does not match the package, so A has to be replaced, and the reader
// prevents that. This is reported but does not fail the step: it returns true, and the folder's
// old release stays.
TEST_F(NetworkTest, APackageInUseInTheFolderIsLeftAlone) {
    TdmUpdate& update = ReadyToCopy();
    const std::string aTarget = netDir + "PUP_A_2.0_260301.ZIP";
    root.Write("net/PUP_A_2.0_260301.ZIP", "a damaged copy another PC is reading");
    auto reader = platform::OpenShared(aTarget, platform::kAccessRead, platform::kDenyNone);
    ASSERT_TRUE(reader);
    EXPECT_TRUE(update.GoCopyPUPs());
    EXPECT_EQ(memo.Lines()[2], "Failed to get exclusive access to " + aTarget);
    EXPECT_EQ(memo.Lines().back(), "No PUPs installed");
    EXPECT_EQ(Read(aTarget), "a damaged copy another PC is reading");
    EXPECT_EQ(VersionInZip(netDir + "update.zip", "C"), "1.5")
        << "nothing copied, nothing published";
}

// Release information naming the package that stays damaged would fail every reader: the
// folder's own goes on naming the packages it holds, the older one of A included.
TEST_F(NetworkTest, APackageInUseKeepsTheFoldersReleaseInformationThoughOthersAreCopied) {
    TdmUpdate& update = ReadyToCopy();
    const std::string bTarget = netDir + "PUP_B_2.0_260301.ZIP";
    std::string damaged = Read(bTarget);
    damaged[damaged.size() / 3] ^= 0x55;
    root.Write("net/PUP_B_2.0_260301.ZIP", damaged);
    const std::string before = Read(netDir + "update.zip");
    auto reader = platform::OpenShared(bTarget, platform::kAccessRead, platform::kDenyNone);
    ASSERT_TRUE(reader);
    EXPECT_TRUE(update.GoCopyPUPs());
    EXPECT_EQ(memo.Lines()[3], "Failed to get exclusive access to " + bTarget) << MemoText();
    EXPECT_EQ(memo.Lines().back(), "1 PUPs installed to: " + netDir);
    EXPECT_TRUE(FileExists(netDir + "PUP_A_2.0_260301.ZIP"));
    EXPECT_EQ(Read(netDir + "update.zip"), before);
    EXPECT_TRUE(FileExists(netDir + "PUP_A_1.0_250101.ZIP")) << "the release there names it";
}

// --- The default folder ---

TEST_F(NetworkTest, ADataFolderGivesTheDefaultNetworkFolder) {
    const std::string data = root.Path() + "data";
    struct Case {
        const char* name;
        std::string productIni;
        std::string params;
        bool corvanta;
        bool chosen;
    } cases[] = {
        {"data folder given", "", "D=" + data, false, true},
        {"folder configured", "[SoftwareUpdates]\r\nNetworkUpdateDir=\r\n", "D=" + data, false,
         false},
        {"no data folder", "", "", false, false},
        {"the maker's staff", "", "D=" + data, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(data);
        root.Write("program/CorQuillet.ini", c.productIni);
        Params(c.params);
        TdmUpdate& update = MakeEngine();
        std::unique_ptr<DebugOptionFile> options;
        if (c.corvanta) options = std::make_unique<DebugOptionFile>("Corvanta=1");
        update.DefaultNetworkUpdateDir();
        const std::string expected = c.chosen ? data + "/netupdt/" : "";
        EXPECT_EQ(update.State().NetworkUpdateDir, expected);
        EXPECT_EQ(fs::is_directory(expected), c.chosen);
        TIniFile ini(programDir + "CorQuillet.ini");
        if (c.chosen) {
            EXPECT_EQ(ini.ReadString("SoftwareUpdates", "NetworkUpdateDir", ""), expected);
            EXPECT_EQ(ini.ReadString("SoftwareUpdates", "NetworkUpdateDirUNC", ""), expected)
                << "a local folder is its own UNC form";
        }
        engine.reset();
    }
}

}  // namespace
