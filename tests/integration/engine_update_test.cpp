// Quiet Internet updates of the installed qlUpdate program from sites made by the publisher and
// served by nginx: selection, download and verification, installation, the change log and the
// values recorded. Files in use are held by this test process through the share-mode layer.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "EngineRun.h"
#include "ShareMode.h"
#include "TestData.h"

namespace {

namespace fs = std::filesystem;

// A date long before the files of a run are written, so that an installed copy counts as current.
const char kReleaseDate[] = "01/03/2026";

std::string Chunk(const std::string& name, const std::vector<std::string>& files,
                  const std::string& extra = "") {
    std::string text = "[" + name + "]\r\nDesc=" + name + " of Quillet\r\n" + extra;
    for (size_t i = 0; i < files.size(); ++i) text += std::to_string(i) + "=" + files[i] + "\r\n";
    return text;
}

// Joins the release date, the creation time and the list of chunk names with the sections made by
// Chunk. The names and the sections are passed separately and are not compared here, so a chunk
// added to one has to be added to the other.
std::string Description(const std::vector<std::string>& names, const std::string& chunks) {
    std::string text = "[release]\r\nReleaseDate=" + std::string(kReleaseDate) +
                       "\r\n[header]\r\nCreated=01/03/2026 09:00:00\r\n[chunks]\r\n";
    for (const std::string& name : names) text += name + "=1\r\n";
    return text + chunks;
}

// Turns every occurrence of from into to, keeping the length.
std::string Patched(std::string bytes, const std::u16string& from, const std::u16string& to) {
    // Gives the bytes of the text as UTF-16 in the machine's order, two per character, which on a
    // little-endian machine is how version strings are stored in a Windows program.
    auto raw = [](const std::u16string& s) {
        return std::string(reinterpret_cast<const char*>(s.data()), s.size() * 2);
    };
    // When the text is not found the bytes come back unchanged, so a caller that depends on the
    // change must check for it. from and to need the same length, or what follows in the program
    // would move.
    const size_t at = bytes.find(raw(from));
    if (at != std::string::npos) bytes.replace(at, from.size() * 2, raw(to));
    return bytes;
}

// Holds the release and the old installation shared by several tests. Each test starts its own
// nginx after publishing, because the sites and the server settings differ, and the server ends
// with the test.
class EngineUpdate : public EngineRunTest {
  protected:
    // A release of four chunks, each known by a file with a version; the help and the tools
    // carry plain files too, the tools a new copy of the updater.
    void PublishFourChunks(const std::string& folder = "site") {
        product.Write("CorQuillet.exe", VersionedProgram("app32.exe"));
        product.Write("Reports.dll", VersionedProgram("app64.exe"));
        product.Write("Help.dll", VersionedProgram("app32.exe"));
        product.Write("Help.chm", "help of version 2");
        product.Write("Tools.dll", VersionedProgram("app64.exe"));
        product.Write("Tools.dat", "tools of version 2");
        product.Write("qlUpdate", "the updater of version 2");
        Publish(folder,
                Description({"MAIN", "REPORTS", "HELP", "TOOLS"},
                            Chunk("MAIN", {"CorQuillet.exe"}, "Version=4.1.0.7\r\n") +
                                Chunk("REPORTS", {"Reports.dll"}, "Version=5.0.12.300\r\n") +
                                Chunk("HELP", {"Help.dll", "Help.chm"}, "Version=4.1.0.7\r\n") +
                                Chunk("TOOLS", {"Tools.dll", "Tools.dat", "qlUpdate"},
                                      "Version=5.0.12.300\r\n")));
    }
    // Version 1 of the installation: an old program without a version and old help.
    void InstallVersionOne() {
        // The path is relative to root, where "program/" is the folder that programDir names in
        // full.
        root.Write("program/CorQuillet.exe", VersionedProgram("noversion.exe"));
        root.Write("program/Help.dll", VersionedProgram("app32.exe"));
        root.Write("program/Help.chm", "help of version 1");
        // The old Help.dll has the same bytes, and so the same version, as the published one. Its
        // file time is what sets it apart: 400 days back makes it older than the release, so the
        // HELP package is still taken.
        fs::last_write_time(programDir + "Help.dll", fs::last_write_time(programDir + "Help.dll") -
                                                         std::chrono::hours(24 * 400));
    }
    // Finds a package by the start of its name, such as PUP_HELP_, since the rest is chosen by the
    // publisher. Gives an empty string when the site has no package for the chunk.
    std::string Package(const std::string& site, const std::string& chunk) {
        for (const auto& entry : fs::directory_iterator(root.Path() + "www/" + site))
            if (entry.path().filename().string().rfind("PUP_" + chunk + "_", 0) == 0)
                return entry.path().string();
        return "";
    }
    std::string Read(const std::string& file) const { return TempDir::Read(programDir + file); }
    std::vector<std::string> ChangeLogs() const {
        std::vector<std::string> logs;
        std::error_code ec;
        // With the error code, a missing folder gives an empty list instead of an exception.
        // "Updates" holds the change logs and is a different folder from "updates", where the
        // packages go.
        for (const auto& entry : fs::directory_iterator(programDir + "Updates", ec))
            logs.push_back(entry.path().string());
        return logs;
    }
    // The text sought comes first and the text searched second. Used with "\n" on an access log it
    // counts requests, one to a line.
    size_t Count(const std::string& text, const std::string& of) const {
        size_t n = 0;
        for (size_t at = of.find(text); at != std::string::npos; at = of.find(text, at + 1)) ++n;
        return n;
    }
};

TEST_F(EngineUpdate, AQuietInternetUpdateInstallsEveryPackageAndASecondRunFindsNothing) {
    PublishFourChunks();
    NginxSite nginx(root.Path() + "www");
    ASSERT_TRUE(nginx.Ready());
    Sites({nginx.Url("/site/")});
    // No Reports.dll or Tools.dll is put in, so the run meets an outdated program, outdated help
    // and two chunks that are missing altogether.
    InstallVersionOne();

    EXPECT_EQ(Run(), 0);
    ASSERT_TRUE(Logged("Software Updates Quiet Completed")) << Log();
    EXPECT_TRUE(Logged("Performing Internet update"));
    EXPECT_EQ(Read("CorQuillet.exe"), VersionedProgram("app32.exe"));
    EXPECT_EQ(Read("Reports.dll"), VersionedProgram("app64.exe"));
    EXPECT_EQ(Read("Help.chm"), "help of version 2");
    EXPECT_EQ(Read("Tools.dat"), "tools of version 2");
    // A new copy of the updater is laid beside the running one under the name qlUpdate.pup, and
    // the next check shows that the running file kept its content.
    EXPECT_EQ(Read("qlUpdate.pup"), "the updater of version 2");
    EXPECT_NE(Read("qlUpdate"), "the updater of version 2") << "the running updater stays";
    const auto logs = ChangeLogs();
    ASSERT_EQ(logs.size(), 1u);
    const std::string changeLog = TempDir::Read(logs[0]);
    EXPECT_EQ(changeLog.rfind("Software Updates Change Log\r\n", 0), 0u) << changeLog;
    EXPECT_NE(changeLog.find("MAIN,MAIN of Quillet,"), std::string::npos) << changeLog;
    // Reports.dll was not there before the run, hence "<not found>" in the place of the old
    // version.
    EXPECT_NE(changeLog.find("REPORTS,REPORTS of Quillet,<not found>,5.0.12.300 (01/03/2026)"),
              std::string::npos)
        << changeLog;
    EXPECT_FALSE(Recorded("LastUpdated").empty());
    EXPECT_FALSE(Recorded("InfoFileDateTime").empty());
    EXPECT_EQ(Recorded("RelInfoInstalled"), "01/03/2026 09:00:00");
    EXPECT_TRUE(UpdateFolderEntries().empty()) << "installed packages are deleted";
    EXPECT_FALSE(FileExists(programDir + "qlUpdate.lck"));
    // The parent folder itself stays: is_empty would throw if it were gone.
    EXPECT_TRUE(fs::is_empty(root.Path() + "Corvanta/qlUpdate")) << "the run's folder is removed";

    // Removed so that finding the value again after the second run proves that this run wrote it,
    // even though it had nothing to install.
    TIniFile(programDir + "CorQuillet.ini").DeleteKey("SoftwareUpdates", "LastUpdated");
    ClearLog();
    // Taken before the second run, because the access log goes on growing over both runs.
    const size_t requests = Count("\n", nginx.AccessLog());
    EXPECT_EQ(Run(), 0);
    EXPECT_TRUE(Logged("There are no updates to install")) << Log();
    const std::string access = nginx.AccessLog();
    EXPECT_EQ(Count("\n", access), requests + 1) << access;
    // Picks out the last request: the search backwards starts before the final line break and
    // stops at the last "GET ", and the outer rfind at position 0 checks how that line begins.
    // With one new request counted above, the second run asked for the release information and for
    // no package.
    EXPECT_EQ(
        access.substr(access.rfind("GET ", access.size() - 2)).rfind("GET /site/update.zip", 0),
        0u);
    EXPECT_FALSE(Recorded("LastUpdated").empty());
    EXPECT_EQ(ChangeLogs().size(), 1u);
}

TEST_F(EngineUpdate, OfTwentyRunsStartedTogetherOneUpdatesAndTheOthersAreTurnedAway) {
    PublishFourChunks();
    // A big package that comes slowly keeps the first run busy while the others start.
    product.Write("Data.dat", RandomBytes(300u << 10, 11));
    // Publishes into the same folder again, now with the DATA chunk; the product files written by
    // PublishFourChunks are still in place for the other four.
    Publish("site", Description({"MAIN", "REPORTS", "HELP", "TOOLS", "DATA"},
                                Chunk("MAIN", {"CorQuillet.exe"}, "Version=4.1.0.7\r\n") +
                                    Chunk("REPORTS", {"Reports.dll"}, "Version=5.0.12.300\r\n") +
                                    Chunk("HELP", {"Help.dll", "Help.chm"}, "Version=4.1.0.7\r\n") +
                                    Chunk("TOOLS", {"Tools.dll", "Tools.dat", "qlUpdate"},
                                          "Version=5.0.12.300\r\n") +
                                    Chunk("DATA", {"Data.dat"}, "Version=1.0.0.0\r\n")));
    // Random data hardly compresses, so the 300 KB file takes about two seconds at 150 KB a
    // second, time enough for the other runs to start and find the first at work.
    NginxSite nginx(root.Path() + "www", "limit_rate 150k;");
    ASSERT_TRUE(nginx.Ready());
    Sites({nginx.Url("/site/")});
    // Read before the first round, as the reference for the updater that has to stay unchanged
    // through the rounds.
    const std::string updater = Read("qlUpdate");
    // What the program folder must hold after a round. The published qlUpdate is expected as
    // qlUpdate.pup, since it is not put over the running file.
    const std::vector<std::pair<std::string, std::string>> releaseTwo = {
        {"CorQuillet.exe", VersionedProgram("app32.exe")},
        {"Reports.dll", VersionedProgram("app64.exe")},
        {"Help.dll", VersionedProgram("app32.exe")},
        {"Help.chm", "help of version 2"},
        {"Tools.dll", VersionedProgram("app64.exe")},
        {"Tools.dat", "tools of version 2"},
        {"qlUpdate.pup", "the updater of version 2"},
        {"Data.dat", TempDir::Read(product.File("Data.dat"))}};

    // Which run wins depends on timing, so the start is repeated ten times from the same state.
    for (int round = 1; round <= 10; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        InstallVersionOne();
        // InstallVersionOne rewrites just the three old files; what the previous round added must
        // go as well. In the first round there is nothing to remove, which fs::remove accepts.
        for (const char* file :
             {"Reports.dll", "Tools.dll", "Tools.dat", "qlUpdate.pup", "Data.dat"})
            fs::remove(programDir + file);
        // The recorded values would otherwise tell the next round that the release is already
        // installed.
        TIniFile(programDir + "CorQuillet.ini").EraseSection("SoftwareUpdates");
        ClearLog();
        const std::vector<std::string> entriesBefore = FolderEntries(programDir);

        std::vector<std::unique_ptr<ChildProcess>> runs;
        // The runs are started in one go and waited for afterwards; waiting inside this loop would
        // run them one after another and nothing would compete.
        for (int i = 0; i < 20; ++i) runs.push_back(Start(""));
        // Being turned away is not a failure to the caller: those runs end with 0 too, so the log
        // has to tell them apart.
        for (auto& run : runs) EXPECT_EQ(run->Wait(), 0);

        const std::string log = Log();
        EXPECT_EQ(Count("Performing Internet update", log), 1u) << log;
        EXPECT_EQ(Count("Software Updates Quiet Completed", log), 1u) << log;
        // One update and 19 refusals account for the 20 runs, so no run ended without a word or
        // worked beside the first.
        EXPECT_EQ(Count("Another user is running Software Updates, please try later", log), 19u)
            << log;
        for (const auto& [file, content] : releaseTwo) EXPECT_EQ(Read(file), content) << file;
        EXPECT_EQ(Read("qlUpdate"), updater);
        EXPECT_EQ(Recorded("RelInfoInstalled"), "01/03/2026 09:00:00");
        std::vector<std::string> entries = FolderEntries(programDir);
        std::vector<std::string> expected = entriesBefore;
        // A name is added only when it was not there before, because folders such as Logs remain
        // from earlier rounds and would otherwise be expected twice.
        for (const char* added :
             {"Reports.dll", "Tools.dll", "Tools.dat", "qlUpdate.pup", "Data.dat", "Logs",
              "Updates", "updates", "CorQuillet.ini", "aps"})
            if (std::find(expected.begin(), expected.end(), added) == expected.end())
                expected.push_back(added);
        // The order of a folder listing is not fixed, so both lists are sorted before they are
        // compared.
        std::sort(entries.begin(), entries.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(entries, expected) << "no lock, staged or kept file is left";
        EXPECT_TRUE(UpdateFolderEntries().empty());
        // Stops at the first bad round, whose state and log then remain for study.
        if (HasFailure()) break;
    }
}

// The Last-Modified date nginx gives a file: its modification time as an HTTP date.
std::string HttpDate(const std::string& file) {
    struct stat info {};
    ::stat(file.c_str(), &info);
    // HTTP dates are in GMT, so the time is split with gmtime_r and not in local time.
    std::tm utc{};
    ::gmtime_r(&info.st_mtime, &utc);
    char text[64];
    // Gives for example "Sun, 01 Mar 2026 09:00:00 GMT", 29 characters, well within the buffer.
    // The names of day and month follow the C locale as long as the process sets no other.
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &utc);
    return text;
}

TEST_F(EngineUpdate, APackageABrokenRunBeganIsContinuedByTheNextRunWithOnlyItsRest) {
    PublishFourChunks();
    NginxSite nginx(root.Path() + "www");
    ASSERT_TRUE(nginx.Ready());
    Sites({nginx.Url("/site/")});
    InstallVersionOne();
    std::string package;
    for (const auto& entry : fs::directory_iterator(root.Path() + "www/site"))
        if (entry.path().filename().string().starts_with("PUP_REPORTS_"))
            package = entry.path().filename().string();
    ASSERT_FALSE(package.empty());
    const std::string published = root.Path() + "www/site/" + package;
    const std::string bytes = TempDir::Read(published);
    // For an odd size the first part is the smaller: of 1001 bytes 500 are kept and 501 remain,
    // which is why the rest is computed below as size minus half.
    const size_t half = bytes.size() / 2;
    // What a run killed in the middle of the package left.
    fs::create_directories(programDir + "updates");
    // The stream is a temporary and closes at the end of the statement, so the bytes are in the
    // file before the run starts.
    std::ofstream(programDir + "updates/." + package + ".partial", std::ios::binary)
        << bytes.substr(0, half);
    // The date is taken from the published file, so it equals the Last-Modified that nginx sends
    // and the part on disk counts as belonging to the present package.
    std::ofstream(programDir + "updates/." + package + ".partial.validator")
        << HttpDate(published) << "\n";

    EXPECT_EQ(Run(), 0);
    ASSERT_TRUE(Logged("Software Updates Quiet Completed")) << Log();
    EXPECT_EQ(Read("Reports.dll"), VersionedProgram("app64.exe"));
    const std::string access = nginx.AccessLog();
    // Status 206 followed by the exact number of missing bytes shows that the first half was not
    // sent again. The installed file compared above shows that the two parts fit together.
    EXPECT_NE(access.find("GET /site/" + package + " 206 " + std::to_string(bytes.size() - half)),
              std::string::npos)
        << access;
    EXPECT_TRUE(UpdateFolderEntries().empty());
}

// A package an earlier run left in the update folder counts only when it passes the checks of a
// fresh download: damaged at its own size, it is deleted, fetched again and the right one
// installed.
TEST_F(EngineUpdate, APackageLeftDamagedInTheUpdateFolderIsFetchedAgain) {
    PublishFourChunks();
    NginxSite nginx(root.Path() + "www");
    ASSERT_TRUE(nginx.Ready());
    Sites({nginx.Url("/site/")});
    InstallVersionOne();
    const std::string published = Package("site", "REPORTS");
    const std::string package = fs::path(published).filename().string();
    std::string damaged = TempDir::Read(published);
    damaged[damaged.size() / 2] ^= 0x5a;
    root.Write("program/updates/" + package, damaged);

    EXPECT_EQ(Run("ExitCode=1"), 0);
    ASSERT_TRUE(Logged("Software Updates Quiet Completed")) << Log();
    EXPECT_TRUE(Logged("Fetched again, the copy kept failed its checks: " + programDir +
                       "updates/" + package))
        << Log();
    EXPECT_NE(
        nginx.AccessLog().find("GET /site/" + package + " 200 " + std::to_string(damaged.size())),
        std::string::npos)
        << nginx.AccessLog();
    EXPECT_EQ(Read("Reports.dll"), VersionedProgram("app64.exe"));
    EXPECT_EQ(Recorded("RelInfoInstalled"), "01/03/2026 09:00:00");
    EXPECT_TRUE(UpdateFolderEntries().empty());
}

TEST_F(EngineUpdate, SizeFailoverAndDamageOfPackages) {
    PublishFourChunks("one");
    PublishFourChunks("two");
    // Site one lacks the program's package; its help package is damaged on both sites; its
    // tools package is sound but not of the size the release gives.
    fs::remove(Package("one", "MAIN"));
    for (const char* site : {"one", "two"}) {
        std::string bytes = TempDir::Read(Package(site, "HELP"));
        bytes[bytes.size() / 2] ^= 0x5a;
        root.Write(
            "www/" + std::string(site) + "/" + fs::path(Package(site, "HELP")).filename().string(),
            bytes);
    }
    const std::string tools = Package("one", "TOOLS");
    const std::string report = Package("two", "REPORTS");
    fs::copy_file(report, tools, fs::copy_options::overwrite_existing);
    NginxSite nginx(root.Path() + "www");
    ASSERT_TRUE(nginx.Ready());
    Sites({nginx.Url("/one/"), nginx.Url("/two/")});
    InstallVersionOne();

    EXPECT_EQ(Run(), 0);
    const std::string log = Log();
    // The help that did not arrive leaves the installation out of date.
    EXPECT_FALSE(Logged("Software Updates Quiet Completed")) << log;
    EXPECT_TRUE(Logged("Errors occurred installing the updates.")) << log;
    EXPECT_NE(log.find("HELP is not installed: its package " +
                       fs::path(Package("one", "HELP")).filename().string() +
                       " is missing or failed its checks: CRC ERROR ; CRC ERROR ;"),
              std::string::npos)
        << log;
    EXPECT_EQ(Recorded("LastUpdated"), "");
    EXPECT_EQ(Recorded("RelInfoInstalled"), "");
    // MAIN from site two, then REPORTS from site one again.
    const std::string access = nginx.AccessLog();
    const size_t mainOnTwo = access.find("GET /two/PUP_MAIN_");
    const size_t reportsOnOne = access.find("GET /one/PUP_REPORTS_");
    ASSERT_NE(mainOnTwo, std::string::npos) << access;
    EXPECT_LT(mainOnTwo, reportsOnOne) << access;
    EXPECT_EQ(access.find("GET /two/PUP_REPORTS_"), std::string::npos) << access;
    EXPECT_EQ(Read("CorQuillet.exe"), VersionedProgram("app32.exe"));
    // A sound package of another size installs; the size error is logged.
    EXPECT_NE(log.find("Errors encountered but download was successful\n    FILE SIZE ERROR "),
              std::string::npos)
        << log;
    EXPECT_EQ(Read("Reports.dll"), VersionedProgram("app64.exe"));
    // The damaged one fails with numbered errors and is not kept.
    EXPECT_NE(log.find(" - FAILED "), std::string::npos);
    EXPECT_NE(log.find("   1) CRC ERROR "), std::string::npos) << log;
    EXPECT_NE(log.find("   4) CRC ERROR "), std::string::npos) << log;
    EXPECT_TRUE(
        Logged("Only 3 of the 4 modules were downloaded, but you may continue with the install"));
    EXPECT_EQ(Read("Help.chm"), "help of version 1");
    EXPECT_TRUE(UpdateFolderEntries().empty());
}

TEST_F(EngineUpdate, LockedFilesStopAPackageOrGoBesideThemWhenForced) {
    product.Write("CorQuillet.exe", VersionedProgram("app32.exe"));
    product.Write("VESK.exe", VersionedProgram("app32.exe"));
    product.Write("Reports.dll", VersionedProgram("app64.exe"));
    Publish("site",
            Description({"MAIN", "VESK", "REPORTS"},
                        Chunk("MAIN", {"CorQuillet.exe"}, "Version=4.1.0.7\r\n") +
                            Chunk("VESK", {"VESK.exe"}, "Version=4.1.0.7\r\nForceUpdate=1\r\n") +
                            Chunk("REPORTS", {"Reports.dll"}, "Version=5.0.12.300\r\n")));
    NginxSite nginx(root.Path() + "www");
    ASSERT_TRUE(nginx.Ready());
    Sites({nginx.Url("/site/")});
    // The program is current; VESK.exe and the reports library are old and in use.
    root.Write("program/CorQuillet.exe", VersionedProgram("app32.exe"));
    root.Write("program/VESK.exe", "VESK of version 1");
    root.Write("program/Reports.dll", "reports of version 1");
    auto vesk =
        platform::OpenShared(programDir + "VESK.exe", platform::kAccessRead, platform::kDenyNone);
    auto reports = platform::OpenShared(programDir + "Reports.dll", platform::kAccessRead,
                                        platform::kDenyNone);
    ASSERT_TRUE(vesk && reports);

    // A held file of a chunk that may not go beside it stops the whole selection before
    // anything changes, and its holder is named.
    EXPECT_EQ(Run("ExitCode=1"), 5);
    const std::string log = Log();
    EXPECT_NE(log.find("Failed to get exclusive access to '" + programDir +
                       "Reports.dll', another PC might be using this file (held by " +
                       std::filesystem::read_symlink("/proc/self/exe").filename().string() +
                       ", process " + std::to_string(::getpid()) + ")"),
              std::string::npos)
        << log;
    EXPECT_TRUE(Logged("Close Corvanta Quillet on this computer, then install the updates again"));
    EXPECT_TRUE(Logged("Errors occurred installing the updates."));
    EXPECT_FALSE(Logged("Software Updates Quiet Completed"));
    EXPECT_EQ(Read("Reports.dll"), "reports of version 1");
    EXPECT_EQ(Read("VESK.exe"), "VESK of version 1");
    EXPECT_FALSE(FileExists(programDir + "VESK.000.exe")) << "nothing is installed";
    EXPECT_FALSE(UpdateFolderEntries().empty()) << "the packages stay";

    // Once the library is free, the forced chunk goes beside its held program.
    reports.reset();
    ClearLog();
    EXPECT_EQ(Run("ExitCode=1"), 0) << Log();
    EXPECT_EQ(Read("Reports.dll"), VersionedProgram("app64.exe"));
    EXPECT_EQ(Read("VESK.exe"), "VESK of version 1");
    EXPECT_EQ(Read("VESK.000.exe"), VersionedProgram("app32.exe"));
}

TEST_F(EngineUpdate, SharedLibrariesAroundAnExclusiveInstallation) {
    product.Write("Reports.dll", VersionedProgram("app64.exe"));
    // NeedsExclusive=1 makes the run move the shared libraries out of the way before it installs,
    // which is what brings the two files written below into play.
    Publish("site", Description({"REPORTS"}, Chunk("REPORTS", {"Reports.dll"},
                                                   "Version=5.0.12.300\r\nNeedsExclusive=1\r\n")));
    NginxSite nginx(root.Path() + "www");
    ASSERT_TRUE(nginx.Ready());
    Sites({nginx.Url("/site/")});
    root.Write("program/CorD2006.bpl", "runtime");
    root.Write("program/ACE32.DLL", "database client");
    {
        // The handle lives to the end of this block, so the library is in use for the first run
        // and free again for the second.
        auto inUse = platform::OpenShared(programDir + "CorD2006.bpl", platform::kAccessRead,
                                          platform::kDenyWrite);
        ASSERT_TRUE(inUse);
        EXPECT_EQ(Run(), 0);
        EXPECT_TRUE(Logged("Unable to delete CorD2006.bpl from " + programDir)) << Log();
        EXPECT_FALSE(FileExists(programDir + "Reports.dll")) << "nothing installed";
        // A .tmp file would mean that a library was left set aside by the run that gave up.
        EXPECT_FALSE(FileExists(programDir + "CorD2006.tmp"));
    }
    ClearLog();
    EXPECT_EQ(Run(), 0);
    EXPECT_TRUE(Logged("Software Updates Quiet Completed")) << Log();
    EXPECT_TRUE(Logged("Step 3. Delete BPLs"));
    EXPECT_EQ(Read("Reports.dll"), VersionedProgram("app64.exe"));
    // The libraries are back under their own names with their old content once the installation is
    // done, and the checks below find no set-aside copy.
    EXPECT_EQ(Read("CorD2006.bpl"), "runtime");
    EXPECT_EQ(Read("ACE32.DLL"), "database client");
    EXPECT_FALSE(FileExists(programDir + "CorD2006.tmp"));
    EXPECT_FALSE(FileExists(programDir + "ACE32.tmp"));
}

TEST_F(EngineUpdate, ADatabaseUpgradeIsNotInstalledByAQuietRun) {
    product.Write("CorQuillet.exe", "the program of version 14.20");
    // The release is 14.20 and the installed program is made to be 14.10 below; this step in the
    // version is what the run takes for a database upgrade.
    Publish("site",
            Description({"MAIN"}, Chunk("MAIN", {"CorQuillet.exe"}, "Version=14.20.0.1\r\n")));
    NginxSite nginx(root.Path() + "www");
    ASSERT_TRUE(nginx.Ready());
    Sites({nginx.Url("/site/")});
    // Both version texts have ten characters, so the new one fits exactly over the old inside the
    // program.
    const std::string installed =
        Patched(VersionedProgram("app32.exe"), u"4, 1, 0, 7", u"14.10.0.37");
    ASSERT_NE(installed, VersionedProgram("app32.exe"));
    root.Write("program/CorQuillet.exe", installed);

    EXPECT_EQ(Run(), 0);
    EXPECT_TRUE(Logged("Detected database upgrade which cannnot be installed automatically."))
        << Log();
    EXPECT_EQ(Read("CorQuillet.exe"), installed);
    // Nothing is recorded as installed, so the release remains open for a run that is not quiet.
    EXPECT_EQ(Recorded("RelInfoInstalled"), "");
}

}  // namespace
