#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "Recorders.h"
#include "TempDir.h"
#include "cZip.h"
#include "uFileLib.h"
#include "uProductSettings.h"
#include "uUpdLib.h"

namespace {

const std::string kUpdateIni =
    "[header]\r\nCreated=20/11/2012 17:45:10\r\n[chunks]\r\nVESK=1\r\n"
    "[VESK]\r\nVersion=14.20.0.3\r\nVersionFile=VESK.exe\r\n";

std::string Password() {
    return ProductSetting("Passwords", "DefaultArchivePassword");
}

template <typename Call>
std::string ErrorText(Call call) {
    try {
        call();
    } catch (const Exception& e) {
        return std::string(e.ClassName()) + ": " + e.Message();
    }
    return "(no error)";
}

class LoadFromZip : public ::testing::Test {
  protected:
    LoadFromZip() { info.sTempDir = temp.Path(); }
    // A zip of one file named name with content, protected with the archive password.
    std::string MakeZip(const std::string& zipName, const std::string& name,
                        const std::string& content) {
        const std::string source = files.Write("src/" + name, content);
        const std::string zip = files.File(zipName);
        EXPECT_TRUE(ZipSingleFile(zip, source, Password(), true, 4));
        return zip;
    }

    TempDir temp, files;
    RecordingPresenter presenter;
    TReleaseInfo info;
};

TEST_F(LoadFromZip, LoadsTheUpdateIniOfTheZip) {
    info.sTempDir = temp.Path() + "engine";  // without its delimiter
    std::filesystem::create_directory(info.sTempDir);
    ASSERT_TRUE(info.LoadFromZip(MakeZip("update.zip", "update.ini", kUpdateIni), "*"));
    EXPECT_EQ(info.sTempDir, temp.Path() + "engine/");
    ASSERT_EQ(info.Count(), 1);
    EXPECT_EQ(info.chunkRelData(0)->Version, "14.20.0.3");
    EXPECT_EQ(info.Created, EncodeDateTime(2012, 11, 20, 17, 45, 10, 0));
    EXPECT_TRUE(FileExists(info.sTempDir + "update.ini"));
}

TEST_F(LoadFromZip, TempDirMustBeSetAndExist) {
    const std::string zip = MakeZip("update.zip", "update.ini", kUpdateIni);
    for (const std::string& dir : {std::string(), temp.Path() + "missing/"}) {
        info.sTempDir = dir;
        EXPECT_EQ(ErrorText([&] { info.LoadFromZip(zip, "*"); }),
                  "EAssertionFailed: sTempDir not set correctly [TReleaseInfo.LoadFromZip]")
            << dir;
    }
}

TEST_F(LoadFromZip, Failures) {
    const std::string missing = files.File("gone.zip");
    const std::string notAZip = files.Write("update.zip", "<html>proxy says no</html>");
    const std::string withoutIni = MakeZip("other.zip", "readme.txt", "hello");
    struct Case {
        std::string zip;
        std::string expected;
    } cases[] = {
        {missing, "Exception: File '" + missing + "' not found [TReleaseInfo.LoadFromZip]"},
        {notAZip, "Exception: Failed to open '" + notAZip + "' [TReleaseInfo.LoadFromZip]"},
        {withoutIni, "Exception: Zip file '" + withoutIni +
                         "' does not contain update.ini [TReleaseInfo.LoadFromZip]"},
    };
    for (const Case& c : cases) {
        // A stale copy from an earlier check must never be loaded in place of the zip's.
        temp.Write("update.ini", kUpdateIni);
        EXPECT_EQ(ErrorText([&] { info.LoadFromZip(c.zip, "*"); }), c.expected);
        EXPECT_FALSE(FileExists(temp.File("update.ini"))) << c.zip;
        EXPECT_EQ(info.Count(), 0);
    }
}

TEST_F(LoadFromZip, ReadsAZipOfInfoZip) {
    if (std::system("command -v zip >/dev/null 2>&1") != 0) GTEST_SKIP() << "Info-ZIP missing";
    files.Write("update.ini", kUpdateIni);
    const std::string zip = files.File("infozip.zip");
    const std::string command =
        "cd '" + files.Path() + "' && zip -q -P '" + Password() + "' infozip.zip update.ini";
    ASSERT_EQ(std::system(command.c_str()), 0);
    ASSERT_TRUE(info.LoadFromZip(zip, "ABC123"));
    EXPECT_EQ(info.Count(), 1);
}

}  // namespace
