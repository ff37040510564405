// Two installations of the qlUpdate program that share a local network update directory: the
// first updates from a site served by nginx and copies the packages and the release information
// into the folder, the second updates from the folder alone. Both run quietly as child processes,
// each with a program folder and a temporary folder of its own; the folder's lock file is held by
// this test process through the share-mode layer.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <thread>

#include "EngineRun.h"
#include "LocalUser.h"
#include "ShareMode.h"
#include "TestData.h"
#include "cBackupNoDB.h"
#include "uProductSettings.h"
#include "uStrLib.h"

namespace {

namespace fs = std::filesystem;

// One chunk of a release: a single file at a version.
struct TChunkFile {
    std::string chunk;
    std::string file;
    std::string version;
};

// A release dated long before the files of a run are written, so that an installed copy counts
// as current and a copy dated before it as old.
std::string Description(const std::vector<TChunkFile>& chunks, const std::string& created) {
    std::string names, sections;
    for (const TChunkFile& c : chunks) {
        names += c.chunk + "=1\r\n";
        sections += "[" + c.chunk + "]\r\nDesc=" + c.chunk + " of Quillet\r\nVersion=" + c.version +
                    "\r\n0=" + c.file + "\r\n";
    }
    return "[release]\r\nReleaseDate=01/03/2026\r\n[header]\r\nCreated=" + created +
           "\r\n[chunks]\r\n" + names + sections;
}

const std::vector<TChunkFile> kReleaseTwo = {{"MAIN", "CorQuillet.exe", "2.0.0.0"},
                                             {"REPORTS", "Reports.dll", "2.0.0.0"},
                                             {"HELP", "Help.chm", "2.0.0.0"}};
const std::vector<TChunkFile> kReleaseThree = {{"MAIN", "CorQuillet.exe", "3.0.0.0"},
                                               {"REPORTS", "Reports.dll", "3.0.0.0"},
                                               {"HELP", "Help.chm", "3.0.0.0"}};
// The release before it, with a package of its own for every chunk.
const std::vector<TChunkFile> kEarlierRelease = {{"MAIN", "CorQuillet.exe", "1.5.0.0"},
                                                 {"REPORTS", "Reports.dll", "1.5.0.0"},
                                                 {"HELP", "Help.chm", "1.5.0.0"}};

// The file name of a chunk's package in a published release.
std::string PackageOf(const TPublishResult& release, const std::string& chunk) {
    for (const TPublishedPackage& package : release.Packages)
        if (package.Chunk == chunk) return package.FileName;
    return "";
}

// How the log file shows a carriage return of a message: a new, indented line.
std::string LoggedLines(const std::string& text) {
    std::string logged;
    for (char c : text) logged += c == '\r' ? std::string("\n    ") : std::string(1, c);
    return logged;
}

class EngineLan : public EngineRunTest {
  protected:
    void SetUp() override {
        EngineRunTest::SetUp();
        if (HasFatalFailure()) return;
        InstallProgram(secondDir);
        if (HasFatalFailure()) return;
        fs::create_directories(netDir);
        fs::create_directories(secondTmp);
        const std::string setting = "[SoftwareUpdates]\r\nNetworkUpdateDir=" + netDir + "\r\n";
        ProductIni(setting);
        root.Write("second/CorQuillet.ini", setting);
    }

    // Both installations know the same sites; a LAN update needs one too, though it fetches
    // nothing from it.
    void SitesOfBoth(const std::string& address) {
        Sites({address});
        for (const char* file : {"qlUpdate.cfg", "CorTCPIP.ini"})
            fs::copy_file(programDir + file, secondDir + file,
                          fs::copy_options::overwrite_existing);
    }
    // nginx serving root's "www" folder, its "site" folder the site of both installations. False
    // when nginx does not start.
    bool ServeSiteToBoth() {
        nginx.emplace(root.Path() + "www");
        if (!nginx->Ready()) return false;
        SitesOfBoth(nginx->Url("/site/"));
        return true;
    }
    // The product files of a release, each file naming its release; published into siteDir.
    TPublishResult PublishTo(const std::string& siteDir, const std::vector<TChunkFile>& chunks,
                             const std::string& created = "01/03/2026 09:00:00") {
        for (const TChunkFile& c : chunks) product.Write(c.file, Content(c));
        return PublishInto(siteDir, Description(chunks, created));
    }
    static std::string Content(const TChunkFile& c) {
        return c.file + " of version " + c.version + std::string(3000, 'v');
    }
    // Version 1 of an installation: each file of the release, dated well before it.
    void InstallVersionOne(const std::string& dir) {
        for (const TChunkFile& c : kReleaseTwo) WriteOld(dir + c.file, c.file + " of version 1");
    }
    // A file of an installation dated well before the releases.
    void WriteOld(const std::string& path, const std::string& content) {
        root.Write(path.substr(root.Path().size()), content);
        fs::last_write_time(path, fs::last_write_time(path) - std::chrono::hours(24 * 400));
    }
    // True when every file of the release in dir is the release's.
    static bool HasRelease(const std::string& dir, const std::vector<TChunkFile>& chunks) {
        for (const TChunkFile& c : chunks)
            if (TempDir::Read(dir + c.file) != Content(c)) return false;
        return true;
    }
    static bool StillVersionOne(const std::string& dir) {
        for (const TChunkFile& c : kReleaseTwo)
            if (TempDir::Read(dir + c.file) != c.file + " of version 1") return false;
        return true;
    }

    int RunSecond(const std::string& paramsLines) {
        return StartIn(secondDir, paramsLines, secondTmp)->Wait();
    }
    // The second installation run by user, who is given it and its temporary folder; the test's
    // folder lets every user through to them and to the network folder.
    int RunSecondAs(const LocalUser& user, const std::string& paramsLines) {
        fs::permissions(root.Path(), fs::perms(0711));
        user.Own(secondDir);
        user.Own(secondTmp);
        std::vector<std::string> launcher = user.Launcher();
        launcher.insert(launcher.end(),
                        {"/usr/bin/env", "HOME=" + secondTmp, "APPDATA=" + secondTmp + "appdata"});
        return StartIn(secondDir, paramsLines, secondTmp, launcher)->Wait();
    }
    std::string SecondLog() const { return LogIn(secondDir); }
    // Both installations trust the key the releases published from now on are signed with.
    void SignForBoth() {
        const std::string publicKey = SignReleases();
        TrustKeysIn(programDir, {publicKey});
        TrustKeysIn(secondDir, {publicKey});
    }
    // The folder holds release two, the site of both installations serves release three: the
    // start of a refill. Answers what the folder held.
    TPublishResult FolderHoldsTwoSiteServesThree() {
        const TPublishResult previous = PublishTo(netDir, kReleaseTwo);
        PublishTo(siteDir, kReleaseThree, "01/04/2026 09:00:00");
        ServeSiteToBoth();
        return previous;
    }
    // What the network folder publishes, sorted: its files but the one readers and copiers
    // claim to keep out of each other's way.
    std::vector<std::string> PublishedEntries() const {
        std::vector<std::string> names = FolderEntries(netDir);
        names.erase(std::remove(names.begin(), names.end(), ".qlreaders"), names.end());
        std::sort(names.begin(), names.end());
        return names;
    }
    // Every file of a folder by name, with its content.
    static std::map<std::string, std::string> FolderContent(const std::string& dir) {
        std::map<std::string, std::string> content;
        for (const std::string& name : FolderEntries(dir))
            content[name] = TempDir::Read(dir + name);
        return content;
    }
    // The release information and packages of a published release, sorted.
    static std::vector<std::string> PublishedFiles(const TPublishResult& release, bool signedToo) {
        std::vector<std::string> names{"update.zip"};
        if (signedToo) names.push_back("update.sig");
        for (const TPublishedPackage& package : release.Packages) names.push_back(package.FileName);
        std::sort(names.begin(), names.end());
        return names;
    }

    // The "update.ini" inside a release zip, read with the archive password.
    std::string ReleaseIniOf(const std::string& zipFile, const std::string& asName) {
        const std::string ini = root.File(asName);
        unzipSingleFile(zipFile, "update.ini", ini,
                        ProductSetting("Passwords", "DefaultArchivePassword"));
        return ini;
    }
    // Every key=value line of a section.
    static std::map<std::string, std::string> Section(const std::string& iniFile,
                                                      const std::string& section) {
        TIniFile ini(iniFile);
        TStringList keys;
        ini.ReadSection(section, keys);
        std::map<std::string, std::string> values;
        for (int i = 0; i < keys.Count(); ++i)
            values[keys[i]] = ini.ReadString(section, keys[i], "");
        return values;
    }

    std::optional<NginxSite> nginx;
    const std::string secondDir = root.Path() + "second/";
    const std::string secondTmp = root.Path() + "second-tmp/";
    const std::string netDir = root.Path() + "netupdt/";
    const std::string siteDir = root.Path() + "www/site/";
};

TEST_F(EngineLan, AnInternetUpdateFillsTheFolderAndASecondInstallationUpdatesFromItAlone) {
    const TPublishResult release = PublishTo(siteDir, kReleaseTwo);
    ASSERT_TRUE(ServeSiteToBoth());
    InstallVersionOne(programDir);
    InstallVersionOne(secondDir);

    EXPECT_EQ(Run(), 0);
    ASSERT_TRUE(Logged("Software Updates Quiet Completed")) << Log();
    EXPECT_TRUE(HasRelease(programDir, kReleaseTwo));
    for (const TPublishedPackage& package : release.Packages)
        EXPECT_EQ(TempDir::Read(netDir + package.FileName),
                  TempDir::Read(siteDir + package.FileName))
            << package.FileName;
    EXPECT_EQ(TempDir::Read(ReleaseIniOf(netDir + "update.zip", "shared.ini")),
              TempDir::Read(ReleaseIniOf(siteDir + "update.zip", "site.ini")));
    EXPECT_FALSE(FileExists(netDir + "sitelock.ini"));

    const std::string requestsBefore = nginx->AccessLog();
    EXPECT_EQ(RunSecond("NetworkUpdate=1"), 0);
    const std::string log = SecondLog();
    EXPECT_TRUE(log.find("Performing LAN update") != std::string::npos) << log;
    EXPECT_TRUE(log.find("Software Updates Quiet Completed") != std::string::npos) << log;
    EXPECT_EQ(nginx->AccessLog(), requestsBefore) << "a LAN update makes no HTTP request";
    EXPECT_TRUE(HasRelease(secondDir, kReleaseTwo));
    EXPECT_TRUE(EndsText(RecordedIn(secondDir, "LastUpdated"), " (Local network update)"))
        << RecordedIn(secondDir, "LastUpdated");
    for (const TPublishedPackage& package : release.Packages)
        EXPECT_TRUE(FileExists(netDir + package.FileName))
            << "the folder keeps " << package.FileName;
}

TEST_F(EngineLan, TheDataFoldersNetworkFolderIsFilledByItsPathAndItsUNCFormOnlyRecorded) {
    const TPublishResult release = PublishTo(siteDir, kReleaseTwo);
    ASSERT_TRUE(ServeSiteToBoth());
    InstallVersionOne(programDir);
    InstallVersionOne(secondDir);
    ProductIni("");
    const std::string dataNetDir = root.Path() + "data/netupdt/";

    EXPECT_EQ(Run("D=" + root.Path() + "data"), 0);
    ASSERT_TRUE(Logged("Software Updates Quiet Completed")) << Log();
    EXPECT_EQ(Recorded("NetworkUpdateDir"), dataNetDir);
    EXPECT_EQ(Recorded("NetworkUpdateDirUNC"), dataNetDir) << "a local folder is its own UNC form";
    for (const TPublishedPackage& package : release.Packages)
        EXPECT_EQ(TempDir::Read(dataNetDir + package.FileName),
                  TempDir::Read(siteDir + package.FileName))
            << package.FileName;
    EXPECT_TRUE(FileExists(dataNetDir + "update.zip"));

    // As a share mounted here leaves the values: the folder by its path here, the UNC form for
    // the other computers, kept as it is.
    const std::string unc = "//fileserver/quillet/netupdt/";
    root.Write("second/CorQuillet.ini", "[SoftwareUpdates]\r\nNetworkUpdateDir=" + dataNetDir +
                                            "\r\nNetworkUpdateDirUNC=" + unc + "\r\n");
    EXPECT_EQ(RunSecond("NetworkUpdate=1"), 0);
    EXPECT_NE(SecondLog().find("Software Updates Quiet Completed"), std::string::npos)
        << SecondLog();
    EXPECT_TRUE(HasRelease(secondDir, kReleaseTwo));
    EXPECT_EQ(RecordedIn(secondDir, "NetworkUpdateDirUNC"), unc);
    EXPECT_FALSE(RecordedIn(secondDir, "InfoFileDateTime").empty())
        << "the release information is found by the folder's path";
}

TEST_F(EngineLan, TheFolderLockKeepsReadersOutWhileHeldAndIsClearedWhenAbandoned) {
    const TPublishResult release = PublishTo(siteDir, kReleaseTwo);
    ASSERT_TRUE(ServeSiteToBoth());
    InstallVersionOne(secondDir);
    const std::string lockFile = netDir + "sitelock.ini";
    const std::string abandoned = "[main]\r\nreason=being updated from elsewhere\r\n";

    // A copier finds an abandoned lock, removes it and copies.
    root.Write("netupdt/sitelock.ini", abandoned);
    EXPECT_EQ(Run(), 0);
    EXPECT_TRUE(Logged("Software Updates Quiet Completed")) << Log();
    for (const TPublishedPackage& package : release.Packages)
        EXPECT_TRUE(FileExists(netDir + package.FileName)) << package.FileName;
    EXPECT_FALSE(FileExists(lockFile));

    // A reader stays out while somebody holds the lock.
    root.Write("netupdt/sitelock.ini", abandoned);
    {
        auto held = platform::OpenShared(lockFile, platform::kAccessRead, platform::kDenyWrite);
        ASSERT_TRUE(held);
        EXPECT_EQ(RunSecond("NetworkUpdate=1"), 0);
    }
    std::string log = SecondLog();
    EXPECT_NE(log.find(LoggedLines("Unable to check for updates at the moment because \ranother "
                                   "user is updating the Local Network\rPlease try later")),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("Software Updates Quiet Completed"), std::string::npos);
    EXPECT_TRUE(StillVersionOne(secondDir));
    EXPECT_EQ(RecordedIn(secondDir, "LastUpdated"), "");
    EXPECT_TRUE(FileExists(lockFile)) << "the reader leaves a held lock alone";

    // The same lock, now held by nobody, is removed by the next reader, who then updates.
    fs::remove_all(secondDir + "Logs");
    EXPECT_EQ(RunSecond("NetworkUpdate=1"), 0);
    log = SecondLog();
    EXPECT_NE(log.find("Software Updates Quiet Completed"), std::string::npos) << log;
    EXPECT_EQ(log.find("another user is updating"), std::string::npos);
    EXPECT_FALSE(FileExists(lockFile));
    EXPECT_TRUE(HasRelease(secondDir, kReleaseTwo));
}

TEST_F(EngineLan, JustInstallPUPsFillsTheFolderAndInstallsNothingHere) {
    const TPublishResult release = PublishTo(siteDir, kReleaseTwo);
    ASSERT_TRUE(ServeSiteToBoth());
    InstallVersionOne(programDir);
    const std::vector<std::string> programFilesBefore = FolderEntries(programDir);

    EXPECT_EQ(Run("JustInstallPUPs=1"), 0);
    EXPECT_TRUE(Logged("Just installing PUPs")) << Log();
    EXPECT_TRUE(Logged("Software Updates Quiet Completed"));
    for (const TPublishedPackage& package : release.Packages)
        EXPECT_EQ(TempDir::Read(netDir + package.FileName),
                  TempDir::Read(siteDir + package.FileName))
            << package.FileName;
    EXPECT_TRUE(FileExists(netDir + "update.zip"));
    EXPECT_FALSE(FileExists(netDir + "sitelock.ini"));
    EXPECT_TRUE(UpdateFolderEntries().empty()) << "the packages live in the folder only";
    EXPECT_TRUE(StillVersionOne(programDir));
    std::vector<std::string> programFilesAfter = FolderEntries(programDir);
    std::sort(programFilesAfter.begin(), programFilesAfter.end());
    std::vector<std::string> expected = programFilesBefore;
    // "aps" holds the authenticating proxy's configuration, written by every run.
    for (const char* made : {"Logs", "updates", "aps"})
        if (std::find(expected.begin(), expected.end(), made) == expected.end())
            expected.push_back(made);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(programFilesAfter, expected) << "nothing is installed here";
}

TEST_F(EngineLan, AFolderWithTheMarkerGetsNoPackagesButTheUpdateCompletes) {
    PublishTo(siteDir, kReleaseTwo);
    ASSERT_TRUE(ServeSiteToBoth());
    InstallVersionOne(programDir);
    root.Write("netupdt/NoVESKNetworkUpdatesHere.ini", "");

    EXPECT_EQ(Run(), 0);
    EXPECT_TRUE(Logged(LoggedLines(
        "(Corvanta) Do not copy PUPs into a folder with \"NoVESKNetworkUpdatesHere.ini\"\r" +
        netDir)))
        << Log();
    EXPECT_TRUE(Logged("Software Updates Quiet Completed"));
    EXPECT_EQ(FolderEntries(netDir), std::vector<std::string>{"NoVESKNetworkUpdatesHere.ini"});
    EXPECT_TRUE(HasRelease(programDir, kReleaseTwo));
}

TEST_F(EngineLan, APackageNotFetchedKeepsTheFoldersDescriptionOfItInThePublishedRelease) {
    const std::vector<TChunkFile> releaseOne = {{"MAIN", "CorQuillet.exe", "1.5.0.0"},
                                                {"REPORTS", "Reports.dll", "1.5.0.0"},
                                                {"HELP", "Help.chm", "1.5.0.0"}};
    const TPublishResult previous = PublishTo(netDir, releaseOne, "01/02/2026 09:00:00");
    const std::string previousIni = ReleaseIniOf(netDir + "update.zip", "previous.ini");
    const TPublishResult release = PublishTo(siteDir, kReleaseTwo);
    ASSERT_TRUE(fs::remove(siteDir + PackageOf(release, "MAIN")));
    ASSERT_TRUE(ServeSiteToBoth());
    InstallVersionOne(programDir);

    EXPECT_EQ(Run(), 0);
    EXPECT_TRUE(
        Logged("Only 2 of the 3 modules were downloaded, but you may continue with the "
               "install"))
        << Log();
    EXPECT_TRUE(Logged("Skipping  2 of  3 - MAIN")) << Log();
    // The folder is filled all the same; this installation is left out of date.
    EXPECT_TRUE(Logged("MAIN is not installed: its package " + PackageOf(release, "MAIN") +
                       " is missing or failed its checks: "))
        << Log();
    EXPECT_FALSE(Logged("Software Updates Quiet Completed"));
    EXPECT_EQ(Recorded("LastUpdated"), "");

    // The published release describes the package the folder still holds for MAIN, and the
    // new ones for the rest.
    const std::string published = ReleaseIniOf(netDir + "update.zip", "published.ini");
    const std::string siteIni = ReleaseIniOf(siteDir + "update.zip", "site.ini");
    EXPECT_EQ(Section(published, "MAIN"), Section(previousIni, "MAIN"));
    EXPECT_EQ(Section(published, "REPORTS"), Section(siteIni, "REPORTS"));
    EXPECT_EQ(Section(published, "header"), Section(siteIni, "header"));
    EXPECT_TRUE(FileExists(netDir + PackageOf(previous, "MAIN")));
    EXPECT_FALSE(FileExists(netDir + PackageOf(previous, "REPORTS"))) << "older versions go";
    EXPECT_TRUE(FileExists(netDir + PackageOf(release, "REPORTS")));
}

TEST_F(EngineLan, PlainFilesNamedByANewerUpdateIniAreInstalledFromTheFolder) {
    // The folder holds packages too, older than its plain release information.
    PublishTo(netDir, kReleaseTwo);
    unzipSingleFile(netDir + "update.zip", "update.ini", netDir,
                    ProductSetting("Passwords", "DefaultArchivePassword"));
    fs::last_write_time(netDir + "update.zip",
                        fs::last_write_time(netDir + "update.ini") - std::chrono::hours(24));
    for (const TChunkFile& c : kReleaseTwo)
        root.Write("netupdt/" + c.file, c.file + " as a plain file");
    SitesOfBoth("http://127.0.0.1:" + std::to_string(RefusingPort()) + "/site/");
    InstallVersionOne(secondDir);

    EXPECT_EQ(RunSecond("NetworkUpdate=1"), 0);
    const std::string log = SecondLog();
    EXPECT_NE(log.find("Software Updates Quiet Completed"), std::string::npos) << log;
    for (const TChunkFile& c : kReleaseTwo)
        EXPECT_EQ(TempDir::Read(secondDir + c.file), c.file + " as a plain file");
    EXPECT_TRUE(EndsText(RecordedIn(secondDir, "LastUpdated"), " (Local network EXEs)"))
        << RecordedIn(secondDir, "LastUpdated");
}

TEST_F(EngineLan, ACopierKilledMidCopyLeavesNoBrokenPackageForTheNextReader) {
    // The folder holds a complete older release; the new one changes only the big chunk.
    const std::vector<TChunkFile> releaseOne = {{"HELP", "Help.chm", "2.0.0.0"},
                                                {"BIG", "Big.dat", "1.0.0.0"}};
    PublishTo(netDir, releaseOne, "01/02/2026 09:00:00");
    const std::string previousZip = TempDir::Read(netDir + "update.zip");
    const std::string bigFile = RandomBytes(64u << 20, 7);
    product.Write("Help.chm", Content(releaseOne[0]));
    product.Write("Big.dat", bigFile);
    const TPublishResult release = PublishInto(
        siteDir,
        Description({releaseOne[0], {"BIG", "Big.dat", "2.0.0.0"}}, "01/03/2026 09:00:00"));
    const std::string bigPackage = PackageOf(release, "BIG");
    ASSERT_TRUE(ServeSiteToBoth());
    WriteOld(secondDir + "Big.dat", "big of version 0");

    auto copier = Start("");
    const std::string part = netDir + "." + bigPackage + ".qlcopy";
    bool seen = false;
    while (!seen && copier->Running()) {
        seen = fs::exists(part);
        if (!seen) std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    if (seen) copier->Stop(SIGKILL);
    ASSERT_TRUE(seen) << "the copier ended before its part file " << part << " was seen; its log:\n"
                      << Log();

    EXPECT_TRUE(FileExists(netDir + "sitelock.ini")) << "a killed copier cannot remove its lock";
    if (FileExists(netDir + bigPackage)) {
        EXPECT_EQ(TempDir::Read(netDir + bigPackage), TempDir::Read(siteDir + bigPackage))
            << "a package under its own name is whole";
    }
    EXPECT_EQ(TempDir::Read(netDir + "update.zip"), previousZip);

    EXPECT_EQ(RunSecond("NetworkUpdate=1"), 0);
    const std::string log = SecondLog();
    EXPECT_EQ(log.find("another user is updating"), std::string::npos) << log;
    EXPECT_FALSE(FileExists(netDir + "sitelock.ini"));
    // Either the older big package is still there and installs, or it is reported missing.
    const std::string installed = TempDir::Read(secondDir + "Big.dat");
    if (installed == "big of version 0") {
        EXPECT_NE(log.find("FILE NOT FOUND ERROR, " + netDir), std::string::npos) << log;
    } else {
        EXPECT_EQ(installed, Content(releaseOne[1]));
    }
    EXPECT_EQ(TempDir::Read(secondDir + "Help.chm"), Content(releaseOne[0]));

    // The copier's next run finishes the job, and the reader then gets the big chunk too.
    ClearLog();
    EXPECT_EQ(Run(), 0);
    EXPECT_TRUE(Logged("Software Updates Quiet Completed")) << Log();
    EXPECT_EQ(TempDir::Read(netDir + bigPackage), TempDir::Read(siteDir + bigPackage));
    EXPECT_FALSE(FileExists(part));
    EXPECT_FALSE(FileExists(netDir + "sitelock.ini"));
    EXPECT_EQ(RunSecond("NetworkUpdate=1"), 0);
    EXPECT_TRUE(TempDir::Read(secondDir + "Big.dat") == bigFile) << SecondLog();
}

// Installations update from the folder while another refills it with the next release, started
// one after the other across the refill: each ends with one whole release, or untouched with a
// clear error, never with modules of two releases. QL_LAN_READERS bounds how
// many (24 by default).
TEST_F(EngineLan, ReadersDuringARefillInstallOneWholeReleaseOrNothing) {
    const TPublishResult previous = FolderHoldsTwoSiteServesThree();
    ASSERT_TRUE(nginx && nginx->Ready());
    const int count = std::getenv("QL_LAN_READERS") ? std::atoi(std::getenv("QL_LAN_READERS")) : 24;
    std::vector<std::string> readers;
    for (int i = 0; i < count; ++i) {
        const std::string dir = root.Path() + "reader" + std::to_string(i) + "/";
        // Hard links to the second installation's program (which is large in a sanitizer
        // build); the settings each run writes are replaced, never written through.
        ASSERT_EQ(std::system(("cp -al '" + secondDir + ".' '" + dir + "'").c_str()), 0);
        for (const char* file : {"qlUpdate.cfg", "CorTCPIP.ini", "CorQuillet.ini"}) {
            fs::remove(dir + file);
            fs::copy_file(secondDir + file, dir + file);
        }
        InstallVersionOne(dir);
        readers.push_back(dir);
    }

    fs::create_directories(root.Path() + "copier-tmp/");
    auto copier = StartIn(programDir, "JustInstallPUPs=1", root.Path() + "copier-tmp/");
    // One every 10 ms from the copier's start until five after its end: before, during and
    // after the refill.
    std::vector<std::unique_ptr<ChildProcess>> running;
    int afterCopier = 0;
    for (int i = 0; i < count && afterCopier < 5; ++i) {
        if (!copier->Running()) ++afterCopier;
        const std::string tmp = root.Path() + "reader-tmp" + std::to_string(i) + "/";
        fs::create_directories(tmp);
        running.push_back(StartIn(readers[size_t(i)], "NetworkUpdate=1\r\nExitCode=1", tmp));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    int two = 0, three = 0, untouched = 0;
    const int started = int(running.size());
    for (int i = 0; i < started; ++i) {
        const int exitCode = running[size_t(i)]->Wait();
        const std::string& dir = readers[size_t(i)];
        if (HasRelease(dir, kReleaseTwo) && exitCode == 0) {
            ++two;
        } else if (HasRelease(dir, kReleaseThree) && exitCode == 0) {
            ++three;
        } else if (StillVersionOne(dir) && exitCode != 0) {
            ++untouched;
        } else {
            ADD_FAILURE() << dir << " ends with exit " << exitCode << " and neither one release "
                          << "nor its old files:\n"
                          << LogIn(dir);
        }
    }
    EXPECT_EQ(copier->Wait(), 0) << Log();
    std::printf("[ refill ] %d readers: %d release 2, %d release 3, %d untouched with an error\n",
                started, two, three, untouched);
    EXPECT_EQ(two + three + untouched, started);
    EXPECT_GT(three, 0) << "no reader started after the refill";

    // Once the readers of release 2 are gone, its packages go with the next refill at the
    // latest; this one removed them when it could.
    if (!Logged("the packages of earlier releases stay")) {
        for (const TPublishedPackage& package : previous.Packages)
            EXPECT_FALSE(FileExists(netDir + package.FileName)) << package.FileName;
    }
    EXPECT_EQ(RunSecond("NetworkUpdate=1"), 0);
    EXPECT_TRUE(HasRelease(secondDir, kReleaseThree)) << SecondLog();
}

// --- Who may read the folder ---

// A network folder as its administrator set it up for the computers that read it.
struct TSharedFolder {
    const char* name;
    // The folder's owner, group and permissions (the reader as the user reading from it).
    void (*arrange)(const std::string& folder, const LocalUser& reader);
    uint32_t filePermissions;  // what every file put there gets
    bool signedRelease;
    // The folder holds the release already, copied for its owner alone (as copiers did once).
    bool ownerOnlyCopies;
};

void OpenToAll(const std::string& folder, const LocalUser&) {
    fs::permissions(folder, fs::perms(0755));
}
void SetGroupIdOfTheReadersGroup(const std::string& folder, const LocalUser& reader) {
    ASSERT_EQ(::chown(folder.c_str(), 0, reader.Gid()), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 02750), 0);
}
void DefaultAclForTheReader(const std::string& folder, const LocalUser& reader) {
    fs::permissions(folder, fs::perms(0700));
    const std::string entry = "u:" + reader.Name() + ":rx";
    ASSERT_EQ(
        std::system(("setfacl -m " + entry + " -d -m " + entry + " '" + folder + "'").c_str()), 0);
}

class EngineLanSharedFolder : public EngineLan,
                              public ::testing::WithParamInterface<TSharedFolder> {};

// The copier's files are its own alone (umask 077): what it shares takes the folder's word
// instead, 0644 where the folder's permissions decide who gets in, the default ACL's where it has
// one (others left out there), the folder's group where it is set-group-id.
TEST_P(EngineLanSharedFolder, ACopierWithAPrivateUmaskFillsItForAReaderOfAnotherUser) {
    const TSharedFolder& folder = GetParam();
    if (!FileExists("/usr/bin/setfacl")) GTEST_SKIP() << "setfacl (package acl) is not installed";
    LocalUser reader;
    ASSERT_TRUE(reader.Made()) << reader.Problem();
    if (folder.signedRelease) SignForBoth();
    const TPublishResult release = PublishTo(siteDir, kReleaseTwo);
    ASSERT_TRUE(ServeSiteToBoth());
    InstallVersionOne(programDir);
    InstallVersionOne(secondDir);
    folder.arrange(netDir, reader);
    if (HasFatalFailure()) return;
    if (folder.ownerOnlyCopies) {
        PublishTo(netDir, kReleaseTwo);
        for (const std::string& name : FolderEntries(netDir))
            fs::permissions(netDir + name, fs::perms(0600));
    }

    EXPECT_EQ(
        StartIn(programDir, "ExitCode=1", "", {"/bin/sh", "-c", "umask 077 && exec \"$@\"", "sh"})
            ->Wait(),
        0);
    ASSERT_TRUE(Logged("Software Updates Quiet Completed")) << Log();
    struct stat shared {};
    ASSERT_EQ(::stat(netDir.c_str(), &shared), 0);
    const std::vector<std::string> names = PublishedEntries();
    EXPECT_EQ(names, PublishedFiles(release, folder.signedRelease));
    for (const std::string& name : names) {
        struct stat file {};
        ASSERT_EQ(::stat((netDir + name).c_str(), &file), 0);
        EXPECT_EQ(file.st_mode & 07777, folder.filePermissions) << name;
        EXPECT_EQ(file.st_gid, shared.st_gid) << name;
    }

    EXPECT_EQ(RunSecondAs(reader, "NetworkUpdate=1\r\nExitCode=1"), 0);
    EXPECT_NE(SecondLog().find("Software Updates Quiet Completed"), std::string::npos)
        << SecondLog();
    EXPECT_TRUE(HasRelease(secondDir, kReleaseTwo));
}

INSTANTIATE_TEST_SUITE_P(Folders, EngineLanSharedFolder,
                         ::testing::Values(TSharedFolder{"OpenToAll", OpenToAll, 0644, true, false},
                                           TSharedFolder{"SetGroupIdOfTheReadersGroup",
                                                         SetGroupIdOfTheReadersGroup, 0644, false,
                                                         false},
                                           TSharedFolder{"DefaultAclForTheReader",
                                                         DefaultAclForTheReader, 0640, true, false},
                                           TSharedFolder{"HoldingCopiesForTheirOwnerAlone",
                                                         OpenToAll, 0644, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

class EngineLanUnreadablePackage : public EngineLan, public ::testing::WithParamInterface<bool> {};

// A package the reader may not open is reported as such, signed or not: no proxy is blamed and
// no page offered, and the other packages install.
TEST_P(EngineLanUnreadablePackage, SaysItCannotBeRead) {
    LocalUser reader;
    ASSERT_TRUE(reader.Made()) << reader.Problem();
    if (GetParam()) SignForBoth();
    const TPublishResult release = PublishTo(siteDir, kReleaseTwo);
    ASSERT_TRUE(ServeSiteToBoth());
    InstallVersionOne(programDir);
    InstallVersionOne(secondDir);
    fs::permissions(netDir, fs::perms(0755));
    ASSERT_EQ(Run(), 0);
    const std::string locked = netDir + PackageOf(release, "REPORTS");
    fs::permissions(locked, fs::perms::none);

    RunSecondAs(reader, "NetworkUpdate=1");
    const std::string log = SecondLog();
    EXPECT_NE(log.find(locked + " cannot be read: permission denied"), std::string::npos) << log;
    EXPECT_EQ(log.find("is not a PK zip file"), std::string::npos) << log;
    EXPECT_EQ(log.find("Proxy"), std::string::npos) << log;
    EXPECT_EQ(TempDir::Read(secondDir + "Reports.dll"), "Reports.dll of version 1");
    EXPECT_EQ(TempDir::Read(secondDir + "Help.chm"), Content(kReleaseTwo[2]));
}

INSTANTIATE_TEST_SUITE_P(Signing, EngineLanUnreadablePackage, ::testing::Bool(),
                         [](const auto& info) {
                             return std::string(info.param ? "Signed" : "Unsigned");
                         });

// --- A killed copier ---

// Where a copier is killed: at the rename that puts one of its files in place, or at the removal
// of a file once the release information is in place.
enum class TKillPoint {
    HelpPackage,
    MainPackage,
    ReportsPackage,
    Signature,
    ReleaseZip,
    EarlierMainPackage,
    Lock
};
struct TKilledCopier {
    const char* name;
    TKillPoint at;
    bool signedRelease;
};

std::vector<TKilledCopier> KilledCopiers() {
    const std::pair<const char*, TKillPoint> points[] = {
        {"BeforeThePackageOfHelp", TKillPoint::HelpPackage},
        {"BeforeThePackageOfMain", TKillPoint::MainPackage},
        {"BeforeThePackageOfReports", TKillPoint::ReportsPackage},
        {"BeforeUpdateSig", TKillPoint::Signature},
        {"BeforeUpdateZip", TKillPoint::ReleaseZip},
        {"WhileTheEarlierPackagesGo", TKillPoint::EarlierMainPackage},
        {"BeforeTheLockGoes", TKillPoint::Lock}};
    std::vector<TKilledCopier> cases;
    for (bool signedRelease : {false, true})
        for (const auto& [name, at] : points)
            if (signedRelease || at != TKillPoint::Signature)
                cases.push_back({name, at, signedRelease});
    return cases;
}

class EngineLanKilledCopier : public EngineLan,
                              public ::testing::WithParamInterface<TKilledCopier> {
  protected:
    // The system calls (rename or unlink) and the path the kill waits for. A file is put in
    // place by the rename of its hidden part, the path strace looks for (it matches the first
    // path of a rename only).
    std::pair<std::string, std::string> KillPoint(const TPublishResult& release,
                                                  const TPublishResult& earlier) const {
        const std::string renames = "rename,renameat,renameat2", unlinks = "unlink,unlinkat";
        const auto partOf = [this](const std::string& name) {
            return netDir + "." + name + ".qlcopy";
        };
        switch (GetParam().at) {
            case TKillPoint::HelpPackage:
                return {renames, partOf(PackageOf(release, "HELP"))};
            case TKillPoint::MainPackage:
                return {renames, partOf(PackageOf(release, "MAIN"))};
            case TKillPoint::ReportsPackage:
                return {renames, partOf(PackageOf(release, "REPORTS"))};
            case TKillPoint::Signature:
                return {renames, partOf("update.sig")};
            case TKillPoint::ReleaseZip:
                return {renames, partOf("update.zip")};
            case TKillPoint::EarlierMainPackage:
                return {unlinks, netDir + PackageOf(earlier, "MAIN")};
            case TKillPoint::Lock:
                return {unlinks, netDir + "sitelock.ini"};
        }
        return {};
    }
};

// The folder holds the earlier release whole; the copier, killed (by strace, at the very call)
// at one step of putting the new release there, leaves it to the next copier, which makes the
// folder hold the new release alone, and a reader then installs all of it.
TEST_P(EngineLanKilledCopier, TheNextCopierCompletesTheFolderForTheReaders) {
    if (!FileExists("/usr/bin/strace")) GTEST_SKIP() << "strace is not installed";
    const TKilledCopier& kill = GetParam();
    if (kill.signedRelease) {
        SignForBoth();
        signingSerial = 100;
    }
    const TPublishResult earlier = PublishTo(netDir, kEarlierRelease, "01/02/2026 09:00:00");
    const std::map<std::string, std::string> earlierFolder = FolderContent(netDir);
    signingSerial = 200;
    const TPublishResult release = PublishTo(siteDir, kReleaseTwo);
    ASSERT_TRUE(ServeSiteToBoth());
    InstallVersionOne(programDir);
    InstallVersionOne(secondDir);

    const auto [syscalls, path] = KillPoint(release, earlier);
    StartIn(programDir, "", "",
            {"/usr/bin/strace", "-f", "-qq", "-o", "/dev/null", "-P", path, "-e",
             "trace=" + syscalls, "-e", "inject=" + syscalls + ":signal=KILL"})
        ->Wait();
    ASSERT_TRUE(fs::exists(path)) << "not killed at the call on " << path << ": " << Log();
    ASSERT_TRUE(FileExists(netDir + "sitelock.ini")) << "a killed copier cannot remove its lock";
    if (kill.at == TKillPoint::MainPackage || kill.at == TKillPoint::ReportsPackage ||
        kill.at == TKillPoint::HelpPackage) {
        // Until its release information is replaced, the folder keeps the earlier release whole.
        for (const auto& [name, content] : earlierFolder)
            EXPECT_TRUE(TempDir::Read(netDir + name) == content) << name;
    }

    ClearLog();
    EXPECT_EQ(Run("ExitCode=1"), 0);
    EXPECT_TRUE(Logged("Software Updates Quiet Completed")) << Log();
    const std::vector<std::string> names = PublishedEntries();
    EXPECT_EQ(names, PublishedFiles(release, kill.signedRelease))
        << "the new release alone: no earlier package, part file or lock";
    for (const std::string& name : names)
        EXPECT_TRUE(TempDir::Read(netDir + name) == TempDir::Read(siteDir + name)) << name;

    EXPECT_EQ(RunSecond("NetworkUpdate=1\r\nExitCode=1"), 0);
    EXPECT_TRUE(HasRelease(secondDir, kReleaseTwo)) << SecondLog();
}

INSTANTIATE_TEST_SUITE_P(Steps, EngineLanKilledCopier, ::testing::ValuesIn(KilledCopiers()),
                         [](const auto& info) {
                             return std::string(info.param.signedRelease ? "Signed" : "Unsigned") +
                                    info.param.name;
                         });

// --- A stale copier ---

// A copier whose site still serves an older release than the folder holds.
struct TStaleCopier {
    const char* name;
    bool signedRelease;
    const char* folderCreated;
    const char* siteCreated;
    const char* logged;  // why the folder is left alone, the folder's path after it
};

class EngineLanStaleCopier : public EngineLan,
                             public ::testing::WithParamInterface<TStaleCopier> {};

// Signed, the serials decide (the site's release here claims a later date); unsigned, the dates.
// The folder is sound, so the run does not fail, and readers go on installing its release.
TEST_P(EngineLanStaleCopier, LeavesTheFoldersNewerReleaseAloneAndSaysWhy) {
    const TStaleCopier& stale = GetParam();
    if (stale.signedRelease) {
        SignForBoth();
        signingSerial = 200;
    }
    PublishTo(netDir, kReleaseTwo, stale.folderCreated);
    const std::map<std::string, std::string> folderBefore = FolderContent(netDir);
    signingSerial = 100;
    PublishTo(siteDir, kEarlierRelease, stale.siteCreated);
    ASSERT_TRUE(ServeSiteToBoth());
    InstallVersionOne(programDir);
    InstallVersionOne(secondDir);

    EXPECT_EQ(Run("ExitCode=1"), 0);
    EXPECT_TRUE(Logged(stale.logged + netDir)) << Log();
    EXPECT_TRUE(Logged("Software Updates Quiet Completed")) << Log();
    EXPECT_TRUE(FolderContent(netDir) == folderBefore) << "no file of the folder changed";

    EXPECT_EQ(RunSecond("NetworkUpdate=1\r\nExitCode=1"), 0);
    EXPECT_TRUE(HasRelease(secondDir, kReleaseTwo)) << SecondLog();
}

INSTANTIATE_TEST_SUITE_P(
    Releases, EngineLanStaleCopier,
    ::testing::Values(
        TStaleCopier{"Signed", true, "01/03/2026 09:00:00", "01/04/2026 09:00:00",
                     "The network update directory holds a newer release (serial 200, created "
                     "01/03/2026 09:00:00) than the one this run fetched (serial 100, created "
                     "01/04/2026 09:00:00), so nothing is copied into it: "},
        TStaleCopier{"Unsigned", false, "01/03/2026 09:00:00", "01/02/2026 09:00:00",
                     "The network update directory holds a newer release (created 01/03/2026 "
                     "09:00:00) than the one this run fetched (created 01/02/2026 09:00:00), so "
                     "nothing is copied into it: "}),
    [](const auto& info) { return std::string(info.param.name); });

// A reader that still reads the release a copier replaces (this test, holding a reader's claim on
// the folder) keeps its packages: the copier leaves them and says so, and the next copier, with
// no reader left, removes them. A copier that removes them keeps new readers waiting meanwhile.
TEST_F(EngineLan, APackageOfTheReplacedReleaseStaysWhileAReaderMayStillUseIt) {
    const TPublishResult previous = FolderHoldsTwoSiteServesThree();
    ASSERT_TRUE(nginx && nginx->Ready());
    Limits("NetworkReadersWaitSeconds=1\r\n");
    const auto keepsReleaseTwo = [&] {
        for (const TPublishedPackage& package : previous.Packages)
            if (!FileExists(netDir + package.FileName)) return false;
        return true;
    };

    auto reader = platform::OpenShared(netDir + ".qlreaders", platform::kAccessRead,
                                       platform::kDenyWrite, platform::ShareCreate::OpenAlways);
    ASSERT_TRUE(reader);
    EXPECT_EQ(Run("JustInstallPUPs=1"), 0);
    EXPECT_TRUE(Logged("Readers may still use " + netDir)) << Log();
    EXPECT_TRUE(keepsReleaseTwo()) << "the reader's release stays whole";
    EXPECT_EQ(Section(ReleaseIniOf(netDir + "update.zip", "refilled.ini"), "MAIN")["Version"],
              "3.0.0.0");

    reader.reset();
    ClearLog();
    EXPECT_EQ(Run("JustInstallPUPs=1"), 0);
    EXPECT_FALSE(Logged("Readers may still use")) << Log();
    for (const TPublishedPackage& package : previous.Packages)
        EXPECT_FALSE(FileExists(netDir + package.FileName)) << package.FileName;

    // A reader meets a copier that holds the folder alone: it waits, then stops untouched.
    auto copier = platform::OpenShared(netDir + ".qlreaders", platform::kAccessWrite,
                                       platform::kDenyAll, platform::ShareCreate::OpenAlways);
    ASSERT_TRUE(copier);
    root.Write("second/Product.ini", TempDir::Read(programDir + "Product.ini"));
    InstallVersionOne(secondDir);
    EXPECT_EQ(RunSecond("NetworkUpdate=1\r\nExitCode=1"), 2);
    EXPECT_NE(SecondLog().find("another user is updating"), std::string::npos) << SecondLog();
    EXPECT_TRUE(StillVersionOne(secondDir));
    copier.reset();
    EXPECT_EQ(RunSecond("NetworkUpdate=1"), 0);
    EXPECT_TRUE(HasRelease(secondDir, kReleaseThree)) << SecondLog();
}

}  // namespace
