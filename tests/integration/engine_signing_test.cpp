// Signed releases in quiet runs of the installed qlUpdate program against sites served by nginx:
// the product's Product.ini names the maker's public keys, the publisher signs with a key pair
// made by the test.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <thread>

#include "EngineRun.h"
#include "PeerServers.h"

namespace {

namespace fs = std::filesystem;

// Publishes small two-package releases into folders under the test's www root, runs the real
// updater against them, and judges the outcome by its log, the installed files, the recorded
// values and nginx's access log. Signing is fixture state: SignReleases, signingSerial and
// signingKeyFile apply to publications made after they are set, so the order of those lines and
// the Publish calls decides which folder carries which signature. TrustKeys and Sites then tell
// the installation whom to believe and where to look, before Run starts it. The LAN tests first
// fill a shared folder by an Internet run, then let a second installation read from it.
const std::vector<TReleaseChunk> kRelease = {{"MAIN", {"CorQuillet.exe"}, "Version=2.0.0.0\r\n"},
                                             {"HELP", {"Help.chm"}, "Version=2.0.0.0\r\n"}};

class EngineSigning : public EngineRunTest {
  protected:
    void SetUp() override {
        // A fatal assertion in the base SetUp returns from that function alone, so the failure has
        // to be asked for before the folders are used here.
        EngineRunTest::SetUp();
        if (HasFatalFailure()) return;
        WriteProduct("version 2");
        // The server is built here and not in the constructor, so a start that fails can end the
        // test through the assertion below.
        nginx.emplace(root.Path() + "www");
        ASSERT_TRUE(nginx->Ready());
    }
    // The product files of the release, their content naming the version.
    void WriteProduct(const std::string& version) {
        // Installed builds the same strings, padding included, so a change to the content here has
        // to be made there too.
        product.Write("CorQuillet.exe", "the program of " + version + std::string(2000, 'p'));
        product.Write("Help.chm", "the help of " + version + std::string(2000, 'h'));
    }
    // Compares both files in full, so an installation with one file of another version is not
    // counted. The file names are appended directly, so dir must end with a slash.
    bool Installed(const std::string& dir, const std::string& version) const {
        return TempDir::Read(dir + "CorQuillet.exe") ==
                   "the program of " + version + std::string(2000, 'p') &&
               TempDir::Read(dir + "Help.chm") == "the help of " + version + std::string(2000, 'h');
    }
    std::string Url(const std::string& folder) const { return nginx->Url("/" + folder + "/"); }
    // Fills netDir with a signed run of the installation in programDir, which trusts publicKey.
    void FillNetworkFolder(const std::string& publicKey) {
        // The folder is made before the run, whose network setting points at it. The assertions
        // below end this helper but not the calling test, so callers check HasFatalFailure
        // afterwards.
        fs::create_directories(netDir);
        TrustKeys({publicKey});
        ProductIni(networkSetting);
        Publish("site", ReleaseDescription(kRelease));
        Sites({Url("site")});
        ASSERT_EQ(Run(), 0);
        ASSERT_TRUE(Logged("Software Updates Quiet Completed")) << Log();
    }
    // Another installation beside the first, trusting publicKey and sharing its network folder,
    // sites and transfer settings.
    std::string OtherInstallation(const std::string& name, const std::string& publicKey) {
        const std::string dir = root.Path() + name + "/";
        InstallProgram(dir);
        TrustKeysIn(dir, {publicKey});
        root.Write(name + "/CorQuillet.ini", networkSetting);
        // Both files must already exist in the first installation, since copy_file throws on a
        // missing source; the tests therefore call FillNetworkFolder first.
        for (const char* file : {"qlUpdate.cfg", "CorTCPIP.ini"})
            fs::copy_file(programDir + file, dir + file);
        // LanUpdate passes this folder as the temporary folder of the run, and derives the same
        // name from dir.
        fs::create_directories(root.Path() + name + "-tmp");
        return dir;
    }
    // A LAN update of the installation in dir; its log.
    std::string LanUpdate(const std::string& dir) {
        // Cutting the final slash turns ".../second/" into ".../second-tmp/". The exit code is
        // dropped: a refused update is judged by the returned log.
        StartIn(dir, "NetworkUpdate=1", dir.substr(0, dir.size() - 1) + "-tmp/")->Wait();
        return LogIn(dir);
    }

    // Must stay declared before networkSetting, which is initialised from it; members are
    // initialised in the order of declaration.
    const std::string netDir = root.Path() + "netupdt/";
    const std::string networkSetting = "[SoftwareUpdates]\r\nNetworkUpdateDir=" + netDir + "\r\n";
    // An empty file name gives the folder itself with its final slash, the form PublishInto is
    // handed.
    std::string SiteFile(const std::string& folder, const std::string& file) const {
        return root.Path() + "www/" + folder + "/" + file;
    }

    // Declared last, so the server is destroyed before the base class and its folders.
    std::optional<NginxSite> nginx;
};

TEST_F(EngineSigning, ASignedReleaseInstallsAndItsSerialIsRecorded) {
    TrustKeys({SignReleases()});
    signingSerial = 41;
    Publish("site", ReleaseDescription(kRelease));
    Sites({Url("site")});

    EXPECT_EQ(Run(), 0);
    ASSERT_TRUE(Logged("Software Updates Quiet Completed")) << Log();
    EXPECT_TRUE(Installed(programDir, "version 2"));
    EXPECT_EQ(Recorded("LastSignedSerial"), "41");
    // The status 200 shows that the signature was really served, not merely asked for.
    EXPECT_NE(nginx->AccessLog().find("GET /site/update.sig 200"), std::string::npos)
        << nginx->AccessLog();
}

TEST_F(EngineSigning, SitesWithoutATrustedSignatureFailWithTheirReasonAndTheNextIsUsed) {
    Publish("unsigned", ReleaseDescription(kRelease));
    // The key returned here is dropped, so "foreign" carries a sound signature by a key the
    // product does not list. "unsigned" was published before there was a key at all.
    SignReleases();
    Publish("foreign", ReleaseDescription(kRelease));
    const std::string makersKey = SignReleases();
    TrustKeys({makersKey});
    // This date is passed for the good site alone, which lets RelInfoDownloaded tell below whose
    // information was accepted.
    Publish("good", ReleaseDescription(kRelease, "02/03/2026"));
    Sites({Url("unsigned"), Url("foreign"), Url("good")});
    ProductIni("[SoftwareUpdates]\r\nTryOtherSites=1\r\n");

    EXPECT_EQ(Run(), 0);
    ASSERT_TRUE(Logged("Software Updates Quiet Completed")) << Log();
    EXPECT_TRUE(Logged("Release information not signed: update.sig not fetched")) << Log();
    EXPECT_TRUE(Logged("Release information not signed by a trusted key")) << Log();
    EXPECT_EQ(Recorded("RelInfoDownloaded"), "02/03/2026 09:00:00");
    EXPECT_TRUE(Installed(programDir, "version 2"));
}

TEST_F(EngineSigning, APackageSwappedOnTheSiteIsRefusedDeletedAndNotInstalled) {
    TrustKeys({SignReleases()});
    const TPublishResult release = PublishInto(SiteFile("site", ""), ReleaseDescription(kRelease));
    // The attacker's package: the same name, other content, zipped soundly with the password.
    WriteProduct("the attacker");
    // Without a key file the forged release is published unsigned. The signature already in "site"
    // stays as it was and still describes the first package.
    signingKeyFile.clear();
    PublishInto(SiteFile("forged", ""), ReleaseDescription(kRelease));
    std::string mainPackage;
    for (const TPublishedPackage& package : release.Packages)
        if (package.Chunk == "MAIN") mainPackage = package.FileName;
    // Works because both publications give the MAIN package the same file name; copy_file would
    // throw otherwise.
    fs::copy_file(SiteFile("forged", mainPackage), SiteFile("site", mainPackage),
                  fs::copy_options::overwrite_existing);
    Sites({Url("site")});

    Run();
    const std::string log = Log();
    EXPECT_NE(log.find("SIGNATURE ERROR " + mainPackage + " does not match the signed release"),
              std::string::npos)
        << log;
    EXPECT_FALSE(FileExists(programDir + "CorQuillet.exe")) << "the forged program is refused";
    EXPECT_FALSE(FileExists(programDir + "updates/" + mainPackage)) << "and deleted";
    // The refusal concerns one package: the HELP package of the same release still matches and is
    // installed.
    EXPECT_EQ(TempDir::Read(programDir + "Help.chm"),
              "the help of version 2" + std::string(2000, 'h'))
        << "the sound package installs";
}

// A sound package of the right name left in the update folder is no proof: one the signed
// release does not vouch for is deleted and the signed one fetched and installed.
TEST_F(EngineSigning, APackageLeftInTheUpdateFolderThatIsNotTheSignedOneIsFetchedAgain) {
    TrustKeys({SignReleases()});
    const TPublishResult release = PublishInto(SiteFile("site", ""), ReleaseDescription(kRelease));
    WriteProduct("version 3");
    signingKeyFile.clear();
    PublishInto(SiteFile("other", ""), ReleaseDescription(kRelease));
    std::string mainPackage;
    for (const TPublishedPackage& package : release.Packages)
        if (package.Chunk == "MAIN") mainPackage = package.FileName;
    fs::create_directories(programDir + "updates");
    fs::copy_file(SiteFile("other", mainPackage), programDir + "updates/" + mainPackage);
    Sites({Url("site")});

    EXPECT_EQ(Run("ExitCode=1"), 0);
    ASSERT_TRUE(Logged("Software Updates Quiet Completed")) << Log();
    EXPECT_TRUE(Logged("SIGNATURE ERROR " + mainPackage + " does not match the signed release"))
        << Log();
    EXPECT_NE(nginx->AccessLog().find("GET /site/" + mainPackage + " 200"), std::string::npos)
        << nginx->AccessLog();
    EXPECT_TRUE(Installed(programDir, "version 2"));
}

TEST_F(EngineSigning, AReplayedOlderSignedReleaseIsRefused) {
    TrustKeys({SignReleases()});
    // Both releases are signed with the same trusted key, so the signature alone cannot tell them
    // apart; the serials 50 and 100 do.
    signingSerial = 50;
    Publish("old", ReleaseDescription(kRelease, "01/02/2026"));
    signingSerial = 100;
    Publish("site", ReleaseDescription(kRelease, "01/03/2026"));
    Sites({Url("site")});
    // This run must come first: it records serial 100, the mark against which the older release is
    // measured.
    EXPECT_EQ(Run("JustGetSiteInfo=1"), 0);
    ASSERT_EQ(Recorded("LastSignedSerial"), "100") << Log();

    // An attacker serves the older release, signed as it was, in the site's place.
    for (const char* file : {"update.zip", "update.sig"})
        fs::copy_file(SiteFile("old", file), SiteFile("site", file),
                      fs::copy_options::overwrite_existing);
    // Without this, the log of the accepted run would be mixed with that of the refused one.
    ClearLog();
    Run("JustGetSiteInfo=1");
    EXPECT_TRUE(
        Logged("Release information is older than the release already accepted (serial "
               "50 below 100)"))
        << Log();
    EXPECT_EQ(Recorded("RelInfoDownloaded"), "01/03/2026 09:00:00");
    EXPECT_EQ(Recorded("LastSignedSerial"), "100");
}

TEST_F(EngineSigning, TheNumberedWalkVerifiesTheNewestReleaseFilesOwnSignature) {
    TrustKeys({SignReleases()});
    const std::string site = Publish("site", ReleaseDescription(kRelease, "01/02/2026"), true);
    // Kept aside now because the second publication into the same folder replaces update.zip.
    fs::copy_file(site + "update.zip", root.File("stale.zip"));
    Publish("site", ReleaseDescription(kRelease, "02/02/2026"), true);
    // A cache in between still hands out the update.zip that names update0.zip as the last.
    fs::copy_file(root.File("stale.zip"), site + "update.zip",
                  fs::copy_options::overwrite_existing);
    Sites({Url("site")});
    TransferProtocol("IETP");

    EXPECT_EQ(Run("JustGetSiteInfo=1"), 0);
    EXPECT_TRUE(Logged("Latest IF info found: update1.zip")) << Log();
    EXPECT_EQ(Recorded("RelInfoDownloaded"), "02/02/2026 09:00:00");
    // The signature fetched is that of update1.zip, the file the walk ended at, and not the one
    // beside the stale update.zip.
    EXPECT_NE(nginx->AccessLog().find("GET /site/update1.sig 200"), std::string::npos)
        << nginx->AccessLog();
}

TEST_F(EngineSigning, WithoutAKeyAnUnsignedSiteWorksAsBefore) {
    Publish("site", ReleaseDescription(kRelease));
    Sites({Url("site")});

    EXPECT_EQ(Run(), 0);
    ASSERT_TRUE(Logged("Software Updates Quiet Completed")) << Log();
    EXPECT_TRUE(Installed(programDir, "version 2"));
    EXPECT_EQ(nginx->AccessLog().find("update.sig"), std::string::npos) << "nothing asks for it";
    EXPECT_EQ(Recorded("LastSignedSerial"), "");
}

TEST_F(EngineSigning, ALanUpdateVerifiesTheFolderFilledByASignedRun) {
    const std::string publicKey = SignReleases();
    FillNetworkFolder(publicKey);
    if (HasFatalFailure()) return;
    // The folder must hold the signature and the release information byte for byte as served, or a
    // LAN run could not verify one against the other.
    EXPECT_EQ(TempDir::Read(netDir + "update.sig"), TempDir::Read(SiteFile("site", "update.sig")));
    EXPECT_EQ(TempDir::Read(netDir + "update.zip"), TempDir::Read(SiteFile("site", "update.zip")));

    const std::string secondDir = OtherInstallation("second", publicKey);
    std::string log = LanUpdate(secondDir);
    EXPECT_NE(log.find("Performing LAN update"), std::string::npos) << log;
    EXPECT_NE(log.find("Signed release serial"), std::string::npos) << log;
    EXPECT_TRUE(Installed(secondDir, "version 2")) << log;

    // A folder whose release information was changed after signing is refused.
    const std::string thirdDir = OtherInstallation("third", publicKey);
    // This makes a new update.zip and a matching signature on the site, but just the zip is copied
    // to the folder. The folder's update.sig still belongs to the earlier date, so the pair
    // disagrees.
    Publish("site", ReleaseDescription(kRelease, "05/03/2026"));
    fs::copy_file(SiteFile("site", "update.zip"), netDir + "update.zip",
                  fs::copy_options::overwrite_existing);
    log = LanUpdate(thirdDir);
    EXPECT_NE(log.find("Release information does not match its signature"), std::string::npos)
        << log;
    // The third installation starts without the program, so its absence shows that nothing was
    // installed from the altered folder.
    EXPECT_FALSE(FileExists(thirdDir + "CorQuillet.exe"));
}

TEST_F(EngineSigning, APackageSwappedInTheNetworkFolderIsRefusedByTheLanUpdate) {
    const std::string publicKey = SignReleases();
    FillNetworkFolder(publicKey);
    if (HasFatalFailure()) return;
    // Someone with write access to the folder puts a package of their own in its place, zipped
    // soundly with the product's password.
    std::string mainPackage;
    // The package name is read from the folder itself; rfind with position 0 tests for the prefix.
    for (const auto& entry : fs::directory_iterator(netDir))
        if (entry.path().filename().string().rfind("PUP_MAIN_", 0) == 0)
            mainPackage = entry.path().filename().string();
    ASSERT_FALSE(mainPackage.empty());
    WriteProduct("the attacker");
    signingKeyFile.clear();
    PublishInto(SiteFile("forged", ""), ReleaseDescription(kRelease));
    fs::copy_file(SiteFile("forged", mainPackage), netDir + mainPackage,
                  fs::copy_options::overwrite_existing);

    const std::string otherDir = OtherInstallation("other", publicKey);
    const std::string log = LanUpdate(otherDir);
    EXPECT_NE(log.find("SIGNATURE ERROR " + mainPackage), std::string::npos) << log;
    EXPECT_FALSE(FileExists(otherDir + "CorQuillet.exe")) << "the forged program is refused";
    // The HELP package in the folder was left alone, so the LAN run installs it despite the
    // refusal of MAIN.
    EXPECT_EQ(TempDir::Read(otherDir + "Help.chm"),
              "the help of version 2" + std::string(2000, 'h'))
        << "the sound package installs";
}

// Someone with write access to the network folder who keeps replacing one of its files with a
// file of their own of the same size and time, and putting the real one back, over and over and
// blindly, as a rename over its name (as a copier puts files there), until stopped.
class TFileSwapper {
  public:
    TFileSwapper(std::string target, std::string forged)
        : target_(std::move(target)),
          contents_{TempDir::Read(target_), std::move(forged)},
          time_(fs::last_write_time(target_)),
          thread_([this] { Swap(); }) {}
    ~TFileSwapper() { Stop(); }
    // Stops with the real file in place; how often the file was replaced.
    int Stop() {
        if (thread_.joinable()) {
            stop_ = true;
            thread_.join();
            Put(contents_[0]);
        }
        return swaps_;
    }

  private:
    void Swap() {
        for (int i = 1; !stop_; ++i, ++swaps_) Put(contents_[i % 2]);
    }
    void Put(const std::string& content) {
        const std::string written = target_ + ".swap";
        std::ofstream(written, std::ios::binary | std::ios::trunc) << content;
        std::error_code ignored;
        fs::last_write_time(written, time_, ignored);
        fs::rename(written, target_, ignored);
    }

    const std::string target_;
    const std::string contents_[2];  // the real one, the forged one
    const fs::file_time_type time_;
    std::atomic<bool> stop_{false};
    std::atomic<int> swaps_{0};
    std::thread thread_;
};

// What a signed LAN update checks is what it uses: a package or the release information swapped
// under it again and again during its runs is either the signed one, and installs, or is refused
// with its reason; never is foreign content installed, described or recorded.
TEST_F(EngineSigning, FilesSwappedInTheNetworkFolderDuringSignedLanUpdatesAreNeverUsed) {
    const std::string publicKey = SignReleases();
    FillNetworkFolder(publicKey);
    if (HasFatalFailure()) return;
    const std::string signedKey = signingKeyFile;
    std::string mainPackage;
    for (const auto& entry : fs::directory_iterator(netDir))
        if (entry.path().filename().string().rfind("PUP_MAIN_", 0) == 0)
            mainPackage = entry.path().filename().string();
    ASSERT_FALSE(mainPackage.empty());

    // Forgeries of the same size, zipped soundly with the product's password: a program of
    // another content, and release information with another description and Created time that
    // names the same packages.
    signingKeyFile.clear();
    const auto forgedOfSameSize = [&](const std::string& file, const auto& publishVariant) {
        const uintmax_t size = fs::file_size(netDir + file);
        for (int variant = 0; variant < 70; ++variant) {
            publishVariant(variant);
            if (fs::file_size(SiteFile("forged", file)) == size)
                return TempDir::Read(SiteFile("forged", file));
        }
        return std::string();
    };
    const std::string forgedPackage = forgedOfSameSize(mainPackage, [&](int variant) {
        WriteProduct("forgery " + std::to_string(variant % 10));
        PublishInto(SiteFile("forged", ""), ReleaseDescription(kRelease));
    });
    WriteProduct("version 2");
    const char* const kForgedWords[] = {"CorQuillet",      "Quillet.exe",    "Quillets",
                                        "CorQuillet.exe",  "QuilletQuillet", "Help.chm",
                                        "Quillet Help.chm"};
    std::string forgedWord;
    const std::string forgedRelease = forgedOfSameSize("update.zip", [&](int variant) {
        // Words the text holds elsewhere, so that it compresses about as well.
        forgedWord = kForgedWords[variant / 10];
        std::string forged = ReleaseDescription(kRelease);
        for (size_t at = 0; (at = forged.find("of Quillet\r", at)) != std::string::npos; at += 4)
            forged.replace(at + 3, 7, forgedWord);
        // The last digit of the minutes.
        forged[forged.find("Created=01/03/2026 09:00:00") + 23] = char('0' + variant % 10);
        PublishInto(SiteFile("forged", ""), forged);
    });
    ASSERT_FALSE(forgedPackage.empty()) << "no forged package of the same size";
    ASSERT_FALSE(forgedRelease.empty()) << "no forged release information of the same size";
    signingKeyFile = signedKey;

    const std::string dir = OtherInstallation("reader", publicKey);
    struct Case {
        std::string file;
        std::string forged;
    } cases[] = {{mainPackage, forgedPackage}, {"update.zip", forgedRelease}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        int installed = 0, refused = 0;
        TFileSwapper swapper(netDir + c.file, c.forged);
        const int runs = 20;
        for (int run = 0; run < runs; ++run) {
            for (const char* file : {"CorQuillet.exe", "Help.chm", "Logs", "Updates"})
                fs::remove_all(dir + file);
            root.Write("reader/CorQuillet.ini", networkSetting);
            const std::string log = LanUpdate(dir);
            std::string changeLogs;
            if (fs::exists(dir + "Updates"))
                for (const auto& entry : fs::directory_iterator(dir + "Updates"))
                    changeLogs += TempDir::Read(entry.path().string());
            EXPECT_EQ(TempDir::Read(dir + "CorQuillet.exe").find("forgery"), std::string::npos);
            EXPECT_EQ(changeLogs.find("of " + forgedWord), std::string::npos) << changeLogs;
            if (log.find("Software Updates Quiet Completed") != std::string::npos) {
                ++installed;
                EXPECT_TRUE(Installed(dir, "version 2")) << log;
                EXPECT_EQ(RecordedIn(dir, "RelInfoInstalled"), "01/03/2026 09:00:00");
            } else {
                ++refused;
                EXPECT_TRUE(log.find("SIGNATURE ERROR " + mainPackage) != std::string::npos ||
                            log.find("Release information does not match its signature") !=
                                std::string::npos)
                    << log;
                EXPECT_EQ(RecordedIn(dir, "RelInfoInstalled"), "");
            }
        }
        const int swaps = swapper.Stop();
        std::cout << c.file << ": " << swaps << " swaps during " << runs << " signed LAN updates, "
                  << installed << " installed the signed release, " << refused
                  << " refused the forgery\n";
    }
}

}  // namespace
