#include "oUnpackedPackages.h"

#include <gtest/gtest.h>

#include <functional>

#include "UpdateStepFixture.h"

namespace {

namespace fs = std::filesystem;

using UnpackedPackagesTest = UpdateStepTest;

// What Take does with a kept unpacking, by what happened to the package since.
TEST_F(UnpackedPackagesTest, AnUnpackingServesOnlyThePackageAsItWas) {
    ActiveEngine();
    const std::string password = ProductSetting("Passwords", "DefaultArchivePassword");
    const struct Case {
        const char* name;
        std::function<void(const std::string& package)> since;
        std::string password;
        bool taken;
    } cases[] = {
        {"unchanged", [](const std::string&) {}, password, true},
        {"another password", [](const std::string&) {}, "other", false},
        {"rewritten",
         [&](const std::string& package) {
             root.Write(package.substr(root.Path().size()), "rewritten");
         },
         password, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string package = Package(root.Path() + "pkg/" + std::to_string(n) + ".zip",
                                            {{"MAIN.txt", "main"}, {"HELP.txt", "help"}});
        const std::string folder = root.Path() + "scratch/" + std::to_string(n++) + "/";
        fs::create_directories(folder);
        TUnpackedPackages unpacked;
        const std::string unpackedFolder = unpacked.NewFolder(package);
        ASSERT_TRUE(TUnpackedPackages::UnpackInto(package, password, unpackedFolder));
        unpacked.Keep(package, unpackedFolder, password);
        EXPECT_TRUE(unpacked.Holds(package));
        c.since(package);
        EXPECT_EQ(unpacked.Take(package, c.password, folder), c.taken);
        EXPECT_FALSE(unpacked.Holds(package)) << "taken or not, the unpacking is gone";
        EXPECT_EQ(FileExists(folder + "MAIN.txt") && FileExists(folder + "HELP.txt"), c.taken);
        if (!c.taken) {
            EXPECT_TRUE(fs::is_empty(folder));
        }
    }
}

TEST_F(UnpackedPackagesTest, NothingIsKeptOfADamagedPackageOrOneNeverUnpacked) {
    ActiveEngine();
    const std::string package =
        Package(root.Path() + "damaged.zip", {{"MAIN.txt", std::string(5000, 'x') + "main"}});
    std::string bytes = Read(package);
    bytes[bytes.size() / 3] ^= 0x55;
    bytes[bytes.size() / 3 + 1] ^= 0x55;
    root.Write("damaged.zip", bytes);
    TUnpackedPackages unpacked;
    const std::string folder = unpacked.NewFolder(package);
    EXPECT_FALSE(TUnpackedPackages::UnpackInto(
        package, ProductSetting("Passwords", "DefaultArchivePassword"), folder));
    EXPECT_FALSE(unpacked.Holds(package));
    EXPECT_FALSE(fs::exists(folder)) << "its folder goes";
    EXPECT_FALSE(unpacked.Take(root.Path() + "never.zip", "", root.Path()));
}

}  // namespace
