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

}  // namespace
