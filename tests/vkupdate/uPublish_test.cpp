#include "uPublish.h"

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include <gtest/gtest.h>

#include "Recorders.h"
#include "TempDir.h"
#include "cBackupNoDB.h"
#include "oCorINI.h"
#include "uFileLib.h"
#include "uProductSettings.h"
#include "uReleaseSignature.h"
#include "uStrLib.h"
#include "uUpdLib.h"

namespace {

const std::string kDescription =
    "[release]\r\n"
    "Version=14.20.0.3\r\n"
    "ReleaseDate=21/11/2012\r\n"
    "[header]\r\n"
    "Created=20/11/2012 17:45:10\r\n"
    "[chunks]\r\n"
    "VESK=1\r\n"
    "Reports=1\r\n"
    "Special=1\r\n"
    "Named=1\r\n"
    "[VESK]\r\n"
    "Desc=Main program\r\n"
    "ReleaseDate=21/11/2012 10:30:00\r\n"
    "NeedsExclusive=1\r\n"
    "ForceUpdate=1\r\n"
    "0=VESK.exe\r\n"
    "1=help/VESK.chm\r\n"
    "[Reports]\r\n"
    "Version=14.20.0.1\r\n"
    "Desc=Reports\twith a tab\r\n"
    "Bytes=999\r\n"
    "0=lib/Reports.dll\r\n"
    "[Special]\r\n"
    "UPINs=ABC100-ABC200\r\n"
    "VersionFile=Special.dll\r\n"
    "PutOnSite=0\r\n"
    "UseFileMask=1\r\n"
    "FileMask=*.dll\r\n"
    "0=Special.dll\r\n"
    "[Named]\r\n"
    "PupFilename=named.zip\r\n"
    "0=Named.dat\r\n";

class Publish : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* name :
             {"VESK.exe", "help/VESK.chm", "lib/Reports.dll", "Special.dll", "Named.dat"})
            product.Write(name, std::string("content of ") + name + std::string(3000, 'x'));
        options.ProductDir = product.Path();
        options.DescriptionFile = work.Write("release.ini", kDescription);
        options.SiteDir = site.Path();
    }

    // The update.ini of a site file, unpacked into the work folder.
    std::string UnpackIni(const std::string& zipName) {
        const std::string dest = work.File(zipName + ".ini");
        unzipSingleFile(site.File(zipName), "update.ini", dest,
                        ProductSetting("Passwords", "DefaultArchivePassword"));
        return dest;
    }

    bool SiteHolds(const std::string& name) { return FileExists(site.File(name)); }

    TempDir product, work, site, temp;
    TPublishOptions options;
};

TEST_F(Publish, RoundTripThroughTheReleaseInformation) {
    TPublishResult result = PublishRelease(options);
    EXPECT_EQ(result.Number, -1);
    ASSERT_EQ(result.Packages.size(), 4u);

    TReleaseInfo info;
    info.VersionExeName = "VESK.exe";
    info.sTempDir = temp.Path();
    ASSERT_TRUE(info.LoadFromZip(site.File("update.zip"), "*"));
    EXPECT_EQ(info.Created, EncodeDateTime(2012, 11, 20, 17, 45, 10, 0));
    ASSERT_EQ(info.Count(), 4);
    for (size_t i = 0; i < result.Packages.size(); ++i) {
        const TPublishedPackage& package = result.Packages[i];
        const TRelData& chunk = *info.chunkRelData(int(i));
        EXPECT_EQ(chunk.Name, package.Chunk);
        EXPECT_EQ(chunk.PupFileName(), package.FileName);
        EXPECT_EQ(chunk.Bytes, package.Bytes);
        EXPECT_EQ(GetFileSize64(site.File(package.FileName)), chunk.Bytes) << package.FileName;
    }
    EXPECT_FALSE(SiteHolds(".qlPublish.tmp"));

    const TRelData& vesk = *info.FindChunk("VESK.exe");
    EXPECT_EQ(info.MainChunk, &vesk);
    EXPECT_EQ(vesk.PupFileName(), "PUP_VESK_14.20.0.3_121121_103000.ZIP");
    EXPECT_EQ(vesk.Desc, "Main program");
    EXPECT_EQ(vesk.VersionFile, "VESK.exe");
    EXPECT_TRUE(vesk.NeedsExclusive && vesk.ForceUpdate);
    EXPECT_EQ(vesk.Files.ToVector(), (std::vector<std::string>{"VESK.exe", "VESK.chm"}));
    auto contents = ListZipContents(site.File(vesk.PupFileName()));
    EXPECT_EQ(contents->ToVector(), (std::vector<std::string>{"VESK.exe", "VESK.chm"}));

    const TRelData& reports = *info.FindChunk("Reports");
    EXPECT_EQ(reports.PupFileName(), "PUP_REPORTS_14.20.0.1_121121.ZIP");
    EXPECT_EQ(reports.Desc, "Reports\twith a tab");
    EXPECT_NE(reports.Bytes, 999);

    const TRelData& special = *info.FindChunk("Special");
    EXPECT_EQ(special.UPINs, "ABC100-ABC200");
    EXPECT_FALSE(special.PutOnSite);
    EXPECT_TRUE(special.UseFileMask);
    EXPECT_EQ(special.FileMask, "*.dll");
    EXPECT_EQ(info.FindChunk("Named")->PupFileName(), "named.zip");
    EXPECT_TRUE(SiteHolds("named.zip"));

    // A package opens with the archive password and holds the product file unchanged.
    const std::string unpacked = work.Path() + "unpacked/";
    unzipSingleFile(site.File(reports.PupFileName()), "Reports.dll", unpacked,
                    ProductSetting("Passwords", "DefaultArchivePassword"));
    EXPECT_EQ(TempDir::Read(unpacked + "Reports.dll"),
              TempDir::Read(product.File("lib/Reports.dll")));

    // The chunk for some customers is listed apart and reaches only them.
    TCorIniFile ini(info.sTempDir + "update.ini");
    EXPECT_TRUE(ini.ValueExists("chunksUPIN", "Special"));
    EXPECT_FALSE(ini.ValueExists("chunks", "Special"));
    info.LoadFromZip(site.File("update.zip"), "XYZ999");
    EXPECT_EQ(info.FindChunk("Special"), nullptr);
}

TEST_F(Publish, StatusAndBetaSwitchesOverrideTheDescription) {
    options.DescriptionFile =
        work.Write("release.ini", kDescription +
                                      "[status]\r\nReason=From the file\r\n[Beta]\r\n"
                                      "UPINs=BET001\r\nSiteFTP=ftp://beta.example/\r\n");
    options.Locked = true;
    options.Redirect = true;
    options.Reason = "Uploading release 14.20";
    options.BetaSiteHTTP = "http://beta.example/site/";
    PublishRelease(options);

    TCorIniFile ini(UnpackIni("update.zip"));
    EXPECT_TRUE(ini.ReadBool("status", "Locked", false));
    EXPECT_TRUE(ini.ReadBool("status", "Redirect", false));
    EXPECT_EQ(ini.ReadString("status", "Reason", ""), "Uploading release 14.20");
    EXPECT_EQ(ini.ReadString("Beta", "UPINs", ""), "BET001");
    EXPECT_EQ(ini.ReadString("Beta", "SiteHTTP", ""), "http://beta.example/site/");
    EXPECT_EQ(ini.ReadString("Beta", "SiteFTP", ""), "ftp://beta.example/");
    EXPECT_FALSE(ini.ValueExists("status", "lastfile"));
    EXPECT_FALSE(ini.ValueExists("header", "Filename"));
}

TEST_F(Publish, NumberedReleaseFilesFollowTheSitesLastFile) {
    options.Numbered = true;
    EXPECT_EQ(PublishRelease(options).Number, 0);
    site.Write("update2.zip", "an old release file");
    EXPECT_EQ(PublishRelease(options).Number, 1);

    for (const std::string& name : {std::string("update.zip"), std::string("update1.zip")}) {
        TCorIniFile ini(UnpackIni(name));
        EXPECT_EQ(ini.ReadString("header", "Filename", ""), "update1.zip") << name;
        EXPECT_EQ(ini.ReadString("status", "lastfile", ""), "1") << name;
    }
    EXPECT_TRUE(SiteHolds("update0.zip"));
    // The walk of the numbers must end at the newest release.
    EXPECT_FALSE(SiteHolds("update2.zip"));

    options.Number = 999;
    site.Write("update0.zip", "wraps round");
    EXPECT_EQ(PublishRelease(options).Number, 999);
    EXPECT_FALSE(SiteHolds("update0.zip"));
    options.Number = -1;
    EXPECT_EQ(PublishRelease(options).Number, 0);
}

TEST_F(Publish, ASignedReleaseVouchesForEveryReleaseFileAndPackage) {
    EXPECT_FALSE(SiteHolds("update.sig")) << "no signature without a key";
    const std::string publicKey = WriteSigningKeyPair(work.File("maker.key"));
    EXPECT_EQ(TempDir::Read(work.File("maker.key.pub")), publicKey + "\n");
    EXPECT_EQ(
        std::filesystem::status(work.File("maker.key")).permissions() & std::filesystem::perms::all,
        std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_THROW(WriteSigningKeyPair(work.File("maker.key")), EPublishError) << "never overwrites";

    options.SigningKeyFile = work.File("maker.key");
    options.Serial = 7;
    options.ValidDays = 10;
    options.Numbered = true;
    options.Number = 4;
    const TPublishResult result = PublishRelease(options);
    const int64_t now = int64_t(std::time(nullptr));
    TSignaturePolicy policy{{publicKey}, now, 7};
    for (const char* releaseFile : {"update.zip", "update4.zip"}) {
        const TReleaseManifest manifest =
            VerifyReleaseSignature(TempDir::Read(site.File(ChangeFileExt(releaseFile, ".sig"))),
                                   site.File(releaseFile), policy);
        EXPECT_EQ(manifest.Release.FileName, releaseFile);
        EXPECT_EQ(manifest.Created, "20/11/2012 17:45:10");
        EXPECT_EQ(manifest.Serial, 7);
        EXPECT_NEAR(double(manifest.Expires), double(now + 10 * 86400), 60);
        ASSERT_EQ(manifest.Packages.size(), result.Packages.size());
        for (const TPublishedPackage& package : result.Packages)
            EXPECT_EQ(PackageMismatch(manifest, site.File(package.FileName), package.FileName), "")
                << package.FileName;
    }

    options.SigningKeyFile = work.Write("not.key", "no key at all");
    EXPECT_THROW(PublishRelease(options), EPublishError);
    options.SigningKeyFile = work.File("missing.key");
    EXPECT_THROW(PublishRelease(options), EPublishError);
}

TEST_F(Publish, BadInputLeavesTheSiteUntouched) {
    struct Case {
        std::string description;
        std::string expected;
    } cases[] = {
        {"[chunks]\r\n", "names no chunks in [chunks] or [chunksUPIN]"},
        {"[chunks]\r\nA=1\r\n[A]\r\nVersion=1\r\n0=missing.dll\r\n",
         "Chunk 'A' names 'missing.dll', which is not in '" + product.Path() + "'"},
        {"[chunks]\r\nA=1\r\n[A]\r\nVersion=1\r\n", "Chunk 'A' names no files (keys 0, 1, ...)"},
        {"[chunks]\r\nA=1\r\n[A]\r\n0=VESK.exe\r\n",
         "Chunk 'A' has no Version, and [release] gives none"},
        {"[chunks]\r\nA=1\r\n[A]\r\nVersion=1\r\nReleaseDate=31/02/2012\r\n0=VESK.exe\r\n",
         "[A] ReleaseDate '31/02/2012' is not a date-time of the form dd/mm/yyyy hh:nn:ss"},
        {"[release]\r\nVersion=1\r\nReleaseDate=soon\r\n[chunks]\r\nA=1\r\n[A]\r\n0=VESK.exe\r\n",
         "[release] ReleaseDate 'soon' is not a date-time of the form dd/mm/yyyy hh:nn:ss"},
        {"[chunks]\r\nA=1\r\n[A]\r\nVersion=1\r\n0=VESK.exe\r\n1=sub/vesk.EXE\r\n",
         "Chunk 'A' names two files called 'vesk.EXE'"},
        {"[release]\r\nVersion=1\r\n[chunks]\r\nA b=1\r\nab=1\r\n[A b]\r\n0=VESK.exe\r\n"
         "[ab]\r\n0=Special.dll\r\n",
         "Chunks 'A b' and 'ab' have the same package name"},
        {"[release]\r\nVersion=1\r\n[chunks]\r\nA]=1\r\n", "Chunk 'A]': a chunk name cannot hold"},
    };
    product.Write("sub/vesk.EXE", "a second VESK.exe");
    site.Write("update.zip", "the live release");
    for (const Case& c : cases) {
        options.DescriptionFile = work.Write("bad.ini", c.description);
        try {
            PublishRelease(options);
            ADD_FAILURE() << "no error for " << c.expected;
        } catch (const EPublishError& e) {
            EXPECT_NE(e.Message().find(c.expected), std::string::npos) << e.Message();
        }
        EXPECT_EQ(TempDir::Read(site.File("update.zip")), "the live release");
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(site.Path()),
                                std::filesystem::directory_iterator()),
                  1);
    }

    options.DescriptionFile = work.File("none.ini");
    EXPECT_THROW(PublishRelease(options), EPublishError);
    options.DescriptionFile = work.Write("release.ini", kDescription);
    options.ProductDir = product.Path() + "none";
    EXPECT_THROW(PublishRelease(options), EPublishError);
}

// Runs the qlPublish program beside the test binary; answers its exit code and its output.
int RunPublisher(const std::string& arguments, std::string& output) {
    const std::string program = GetExePath() + "qlPublish";
    if (!FileExists(program)) {
        output = program + " is missing: build the qlPublish target";
        return -1;
    }
    FILE* pipe = ::popen(("'" + program + "' " + arguments + " 2>&1").c_str(), "r");
    if (!pipe) return -1;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    int status = ::pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(Publish, ProgramHelpAndErrors) {
    std::string output;
    ASSERT_EQ(RunPublisher("--help", output), 0) << output;
    for (const char* option : {"--product", "--release", "--site", "--numbered", "--locked",
                               "--redirect", "--reason", "--beta-upins", "--beta-http",
                               "--beta-ftp", "--sign", "--serial", "--valid-days", "--keygen"})
        EXPECT_NE(output.find(option), std::string::npos) << option;

    output.clear();
    EXPECT_EQ(RunPublisher("--site " + site.Path(), output), 2);
    EXPECT_NE(output.find("--product, --release and --site are required"), std::string::npos)
        << output;

    output.clear();
    work.Write("bad.ini", "[chunks]\r\nA=1\r\n[A]\r\nVersion=1\r\n0=missing.dll\r\n");
    EXPECT_EQ(RunPublisher("--product '" + product.Path() + "' --release '" + work.File("bad.ini") +
                               "' --site '" + site.Path() + "'",
                           output),
              1);
    EXPECT_NE(output.find("qlPublish: Chunk 'A' names 'missing.dll'"), std::string::npos) << output;

    output.clear();
    EXPECT_EQ(
        RunPublisher("--product '" + product.Path() + "' --release '" + options.DescriptionFile +
                         "' --site '" + site.Path() + "' --numbered",
                     output),
        0)
        << output;
    EXPECT_TRUE(SiteHolds("update.zip") && SiteHolds("update0.zip"));
}

// Every entry under a folder, links not followed, each with its kind and size.
std::vector<std::string> TreeOf(const std::string& folder) {
    namespace fs = std::filesystem;
    std::vector<std::string> entries;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
        const fs::file_status status = entry.symlink_status();
        entries.push_back(entry.path().string() +
                          (fs::is_symlink(status)     ? " -> " + fs::read_symlink(entry).string()
                           : fs::is_directory(status) ? "/"
                                                      : " " + std::to_string(entry.file_size())));
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

TEST_F(Publish, ProgramRefusesNamesThatLeadOutOfTheProductOrTheSiteAndWritesNothing) {
    // The site lies two folders deep, so that a name climbing out of it lands in this test's
    // folder too.
    TempDir outer;
    const std::string productDir = outer.File("product/");
    const std::string secret = outer.Write("secret.dll", "not part of the product");
    outer.Write("product/VESK.exe", "the program");
    std::filesystem::create_symlink("../secret.dll", productDir + "link.dll");
    std::filesystem::create_symlink("..", productDir + "up");
    const std::string siteDir = outer.File("a/b/site/");
    const struct {
        std::string entries, named;
    } cases[] = {
        {"PupFilename=../../x.zip\r\n0=VESK.exe\r\n",
         "Chunk 'A' has the package name '../../x.zip', which is not a file name in the site "
         "folder '" +
             siteDir + "'"},
        {"PupFilename=" + outer.File("x.zip") + "\r\n0=VESK.exe\r\n",
         "Chunk 'A' has the package name '" + outer.File("x.zip") + "'"},
        {"PupFilename=..\\x.zip\r\n0=VESK.exe\r\n", "Chunk 'A' has the package name '..\\x.zip'"},
        {"0=VESK.exe\r\n1=../secret.dll\r\n",
         "Chunk 'A' names '../secret.dll', which is not a file inside the product folder '" +
             productDir + "'"},
        {"0=VESK.exe\r\n1=" + secret + "\r\n", "Chunk 'A' names '" + secret + "', which is not"},
        {"0=link.dll\r\n", "Chunk 'A' names 'link.dll', which is not a file inside"},
        {"0=up/secret.dll\r\n", "Chunk 'A' names 'up/secret.dll', which is not a file inside"},
    };
    const std::string description = work.File("hostile.ini");
    const std::vector<std::string> before = TreeOf(outer.Path());
    for (const auto& c : cases) {
        work.Write("hostile.ini",
                   "[release]\r\nVersion=1\r\n[chunks]\r\nA=1\r\n[A]\r\n" + c.entries);
        std::string output;
        EXPECT_EQ(RunPublisher("--product '" + productDir + "' --release '" + description +
                                   "' --site '" + siteDir + "'",
                               output),
                  1)
            << c.entries << output;
        EXPECT_NE(output.find("qlPublish: " + c.named), std::string::npos) << output;
        EXPECT_EQ(TreeOf(outer.Path()), before) << c.entries;
    }
}

TEST_F(Publish, AStagingNameThatIsALinkTakesNothingFromWhereItLeads) {
    const std::string elsewhere = work.File("elsewhere");
    work.Write("elsewhere/keep.txt", "kept");
    std::filesystem::create_symlink(elsewhere, site.File(".qlPublish.tmp"));
    const TPublishResult result = PublishRelease(options);
    EXPECT_EQ(TreeOf(elsewhere), std::vector<std::string>{elsewhere + "/keep.txt 4"});
    EXPECT_FALSE(
        std::filesystem::exists(std::filesystem::symlink_status(site.File(".qlPublish.tmp"))));
    for (const TPublishedPackage& package : result.Packages)
        EXPECT_TRUE(SiteHolds(package.FileName));
    EXPECT_TRUE(SiteHolds("update.zip"));
}

TEST_F(Publish, ProgramGeneratesKeysAndSigns) {
    std::string output;
    ASSERT_EQ(RunPublisher("--keygen '" + work.File("maker.key") + "'", output), 0) << output;
    const std::string publicKey = TrimTrailingNewlines(TempDir::Read(work.File("maker.key.pub")));
    EXPECT_NE(output.find("[Signing]\nPublicKey1=" + publicKey + "\n"), std::string::npos)
        << output;

    const std::string publish = "--product '" + product.Path() + "' --release '" +
                                options.DescriptionFile + "' --site '" + site.Path() +
                                "' --sign '" + work.File("maker.key") + "'";
    for (const char* bad : {" --serial", " --serial -3", " --valid-days 0", " --valid-days x"}) {
        output.clear();
        EXPECT_EQ(RunPublisher(publish + bad, output), 2) << bad << output;
    }
    output.clear();
    ASSERT_EQ(RunPublisher(publish + " --serial 12 --valid-days 3", output), 0) << output;
    const TReleaseManifest manifest =
        VerifyReleaseSignature(TempDir::Read(site.File("update.sig")), site.File("update.zip"),
                               {{publicKey}, int64_t(std::time(nullptr)), 12});
    EXPECT_EQ(manifest.Serial, 12);
    EXPECT_LT(manifest.Expires, int64_t(std::time(nullptr)) + 3 * 86400 + 60);
}

}  // namespace
