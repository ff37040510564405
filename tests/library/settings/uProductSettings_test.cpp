#include "uProductSettings.h"

#include <gtest/gtest.h>

#include "uFileLib.h"

namespace {

// The test program runs from a folder laid out like the program folder, with the shipped file.
TEST(ProductSettings, ValuesComeFromTheShippedFile) {
    EXPECT_EQ(ProductSettingsFile(), GetExePath() + "Product.ini");
    EXPECT_EQ(ProductSetting("Passwords", "DefaultArchivePassword"), "7319");
    EXPECT_EQ(ProductSetting("passwords", "firstdefaultpassword"), "1482");
    EXPECT_EQ(ProductSetting("Hosts", "Download"), "download.corvanta.example");
}

TEST(ProductSettings, AMissingSettingStopsTheCaller) {
    try {
        ProductSetting("Passwords", "NoSuchKey");
        FAIL();
    } catch (const EProductSettingMissing& e) {
        EXPECT_EQ(e.Message(),
                  "Product setting Passwords.NoSuchKey is missing from " + ProductSettingsFile());
    }
}

// The shipped file names each limit in a comment only: every one takes the built-in value.
TEST(ProductSettings, LimitsTakeTheBuiltInValueUnlessTheFileSetsThem) {
    for (const char* key : {"ReleaseIniMaxBytes", "ReleaseTextMaxLength", "NoSuchLimit"})
        EXPECT_EQ(ProductLimit(key, 12345), 12345) << key;
}

// Sections of several keys, such as the signing keys, are read whole; the shipped file signs
// nothing.
TEST(ProductSettings, ASectionsValuesComeInFileOrder) {
    EXPECT_EQ(ProductSettingValues("Product"), (std::vector<std::string>{"Quillet", "Corvanta"}));
    EXPECT_TRUE(ProductSettingValues("Signing").empty());
    EXPECT_TRUE(ProductSettingValues("NoSuchSection").empty());
}

}  // namespace
