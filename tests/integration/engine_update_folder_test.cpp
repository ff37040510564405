// What quiet runs of the installed qlUpdate program keep in its update folder, against a site
// served by nginx: only the user's own plain files there are ever opened (a link planted in their
// place is removed and nothing of its target reaches the site), and a kept copy of the release
// file that fails a check never answers a later check.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>

#include "EngineRun.h"
#include "HttpCache.h"
#include "PeerServers.h"

namespace {

namespace fs = std::filesystem;

const std::vector<TReleaseChunk> kRelease = {{"MAIN", {"CorQuillet.exe"}, "Version=2.0.0.0\r\n"},
                                             {"HELP", {"Help.chm"}, "Version=2.0.0.0\r\n"}};
// What a file the run must not read holds; it never appears in a request.
const std::string kSecret = "\"only-root-may-read-this\"";

class EngineUpdateFolder : public EngineRunTest {
  protected:
    void SetUp() override {
        EngineRunTest::SetUp();
        if (HasFatalFailure()) return;
        product.Write("CorQuillet.exe", "the program of version 2" + std::string(20000, 'p'));
        product.Write("Help.chm", "the help of version 2" + std::string(20000, 'h'));
        nginx.emplace(root.Path() + "www");
        ASSERT_TRUE(nginx->Ready());
        Sites({nginx->Url("/site/")});
    }
    bool Installed() const {
        return TempDir::Read(programDir + "CorQuillet.exe") ==
               TempDir::Read(product.File("CorQuillet.exe"));
    }
    std::string SiteFile(const std::string& file) const { return root.Path() + "www/site/" + file; }
    std::string UpdateFolder() const { return programDir + "updates/"; }
    // The lines of nginx's log (of the given kind) that name file, since the log held before.
    static std::string LinesOf(const std::string& log, size_t before, const std::string& file) {
        std::string lines;
        std::istringstream in(log.substr(before));
        for (std::string line; std::getline(in, line);)
            if (line.find(file) != std::string::npos) lines += line + "\n";
        return lines;
    }

    std::optional<NginxSite> nginx;
};

// Each planted entry stands where the run keeps one of its files; the run goes on as if nothing
// were there: the entry is logged and removed, its target untouched and unread, and the update
// installed from whole downloads.
TEST_F(EngineUpdateFolder,
       ALinkOrAnotherUsersFileInTheUpdateFolderIsRemovedUnreadAndTheRunUpdates) {
    const TPublishResult release = PublishInto(SiteFile(""), ReleaseDescription(kRelease));
    std::string package;
    for (const TPublishedPackage& published : release.Packages)
        if (published.Chunk == "MAIN") package = published.FileName;
    ASSERT_FALSE(package.empty());
    const std::string packageBytes = TempDir::Read(SiteFile(package));
    const std::string releaseUrl = nginx->Url("/site/update.zip");
    const std::string keptEntry =
        fs::path(THttpCache(UpdateFolder() + ".release").EntryFileName(releaseUrl)).filename();

    // The targets: a file only root may read, a sound copy of the package, and a cache of
    // release copies whose validator is the secret.
    TempDir elsewhere;
    const std::string secret = elsewhere.Write("secret", kSecret + "\n");
    ::chmod(secret.c_str(), 0600);
    const std::string packageCopy = elsewhere.Write("package.zip", packageBytes);
    const THttpCache foreignCache(elsewhere.File("cache"));
    {
        const std::string body = TempDir::Read(SiteFile("update.zip"));
        auto writer = foreignCache.BeginStore({releaseUrl, kSecret, "", "", int64_t(body.size())});
        ASSERT_TRUE(writer && writer->Write(body.data(), body.size()) && writer->Commit());
    }
    const std::string foreignEntry = foreignCache.EntryFileName(releaseUrl);

    const auto link = [](const std::string& target) {
        return [target](const std::string& at) { fs::create_symlink(target, at); };
    };
    struct Plant {
        const char* what;
        std::string name;  // in the update folder
        std::function<void(const std::string& at)> plant;
        std::string reason;   // as the log gives it
        std::string request;  // the whole fetch that shows the planted entry was not used
    };
    const std::string fullPackage =
        "GET /site/" + package + " 200 " + std::to_string(packageBytes.size()) + "\n";
    const std::string fullRelease = "GET /site/update.zip 200 ";
    const std::vector<Plant> plants = {
        {"the validator of kept bytes, a link to the secret", "." + package + ".partial.validator",
         [&](const std::string& at) {
             root.Write("program/updates/." + package + ".partial",
                        packageBytes.substr(0, packageBytes.size() / 2));
             link(secret)(at);
         },
         "a symbolic link", fullPackage},
        {"the kept bytes, a link to another file", "." + package + ".partial",
         [&](const std::string& at) {
             link(packageCopy)(at);
             root.Write("program/updates/." + package + ".partial.validator", "\"1-2\"\n");
         },
         "a symbolic link", fullPackage},
        {"the package, a link to a sound copy", package, link(packageCopy), "a symbolic link",
         fullPackage},
        {"the package, another user's sound copy", package,
         [&](const std::string& at) {
             fs::copy_file(packageCopy, at);
             ASSERT_EQ(::chown(at.c_str(), 65534, 65534), 0);
         },
         "a file of user 65534", fullPackage},
        {"the kept release copy, a link to an entry of another cache", ".release/" + keptEntry,
         link(foreignEntry), "a symbolic link", fullRelease},
        {"the folder of kept release copies, a link to another cache", ".release",
         [&](const std::string& at) {
             fs::remove(at);
             link(elsewhere.File("cache"))(at);
         },
         "a symbolic link", fullRelease},
    };
    for (const Plant& p : plants) {
        SCOPED_TRACE(p.what);
        for (const char* installed : {"CorQuillet.exe", "Help.chm", "CorQuillet.ini"})
            fs::remove(programDir + installed);
        fs::remove_all(UpdateFolder());
        fs::create_directories(UpdateFolder() + ".release");
        ClearLog();
        const std::string at = UpdateFolder() + p.name;
        p.plant(at);
        const size_t accessBefore = nginx->AccessLog().size();
        const size_t conditionsBefore = nginx->ConditionsLog().size();

        EXPECT_EQ(Run(), 0);
        EXPECT_TRUE(Logged("Software Updates Quiet Completed")) << Log();
        EXPECT_TRUE(Installed());
        EXPECT_TRUE(Logged("Not used: " + at + " is " + p.reason + "; removed")) << Log();
        const std::string file = p.request.substr(4, p.request.find(' ', 4) - 4);
        EXPECT_TRUE(LinesOf(nginx->AccessLog(), accessBefore, file).starts_with(p.request))
            << nginx->AccessLog().substr(accessBefore);
        const std::string conditions = nginx->ConditionsLog().substr(conditionsBefore);
        EXPECT_EQ(conditions.find("only-root"), std::string::npos) << conditions;
        EXPECT_NE(LinesOf(conditions, 0, file).find("range=- if-range=- if-none-match=-"),
                  std::string::npos)
            << conditions;
        EXPECT_FALSE(fs::is_symlink(at));
        EXPECT_TRUE(UpdateFolderEntries().empty());
        EXPECT_TRUE(
            fs::is_regular_file(fs::symlink_status(UpdateFolder() + ".release/" + keptEntry)))
            << "the release's copy is kept in the update folder's own cache";
    }
    EXPECT_EQ(TempDir::Read(secret), kSecret + "\n");
    EXPECT_TRUE(TempDir::Read(packageCopy) == packageBytes);
    const auto foreign = foreignCache.Lookup(releaseUrl);
    ASSERT_TRUE(foreign);
    EXPECT_EQ(foreign->Meta().ETag, kSecret) << "the other cache's entry stays as it was";
}

// A site that once answers with a tampered release file under the genuine file's validators
// (nginx gives a file of the same size and time the same ETag and Last-Modified): the copy that
// failed its signature goes with them, so the genuine site's next answer is the whole file, not a
// 304 that would bring the tampered copy back.
TEST_F(EngineUpdateFolder, AReleaseFileThatFailedACheckIsFetchedWholeByTheNextCheck) {
    TrustKeys({SignReleases()});
    PublishInto(SiteFile(""), ReleaseDescription(kRelease));
    const std::string zip = SiteFile("update.zip");
    const std::string genuine = TempDir::Read(zip);
    const auto stamp = fs::last_write_time(zip);
    // A bit no zip reader looks at (the archive attribute of the first entry in the central
    // directory): only the signature tells the copies apart.
    std::string tampered = genuine;
    const size_t central = tampered.find(std::string("PK\x01\x02", 4));
    ASSERT_NE(central, std::string::npos);
    tampered[central + 38] ^= 0x20;

    struct Step {
        const char* what;
        const std::string& served;
        int exitCode;
        std::string answer;  // nginx's status for the release file
        bool conditional;    // the request asked whether the kept copy changed
    };
    const Step steps[] = {
        {"the tampered answer", tampered, 2, "200", false},
        {"the genuine site", genuine, 0, "200", false},
        {"the genuine site again", genuine, 0, "304", true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        root.Write("www/site/update.zip", step.served);
        fs::last_write_time(zip, stamp);
        ClearLog();
        const size_t accessBefore = nginx->AccessLog().size();
        const size_t conditionsBefore = nginx->ConditionsLog().size();

        EXPECT_EQ(Run("JustGetSiteInfo=1\r\nExitCode=1"), step.exitCode) << Log();
        const std::string requests = LinesOf(nginx->AccessLog(), accessBefore, "/update.zip");
        EXPECT_TRUE(requests.starts_with("GET /site/update.zip " + step.answer)) << requests;
        const std::string conditions =
            LinesOf(nginx->ConditionsLog(), conditionsBefore, "/update.zip");
        EXPECT_EQ(conditions.find("if-none-match=-") == std::string::npos, step.conditional)
            << conditions;
        if (step.exitCode != 0) {
            EXPECT_TRUE(Logged("Release information does not match its signature")) << Log();
            EXPECT_TRUE(Logged("The kept copy of " + nginx->Url("/site/update.zip") +
                               " failed a check: removed"))
                << Log();
        } else {
            EXPECT_TRUE(Logged("Software Updates Quiet Completed")) << Log();
        }
    }
}

}  // namespace
