#include "oUnpackedPackages.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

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
        TUnpackedPackages unpacked(engine->Parameters().sTempDir);
        const std::string unpackedFolder = unpacked.NewFolder(package);
        const auto files = TUnpackedPackages::UnpackInto(package, password, unpackedFolder, true);
        ASSERT_TRUE(files);
        unpacked.Keep(package, password, *files);
        EXPECT_TRUE(unpacked.Holds(package));
        c.since(package);
        const auto taken = unpacked.Take(package, c.password, folder);
        EXPECT_EQ(taken.has_value(), c.taken);
        EXPECT_FALSE(unpacked.Holds(package)) << "taken or not, the unpacking is gone";
        EXPECT_EQ(FileExists(folder + "MAIN.txt") && FileExists(folder + "HELP.txt"), c.taken);
        if (!c.taken) {
            EXPECT_TRUE(fs::is_empty(folder));
        } else {
            // What the installation records for each file is what the file holds.
            EXPECT_EQ(taken->contents.size(), 2u);
            EXPECT_EQ(taken->contents.at("MAIN.txt"), *ContentOf(folder + "MAIN.txt"));
            EXPECT_EQ(taken->contents.at("HELP.txt"), *ContentOf(folder + "HELP.txt"));
            EXPECT_TRUE(taken->durable);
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
    TUnpackedPackages unpacked(engine->Parameters().sTempDir);
    const std::string folder = unpacked.NewFolder(package);
    EXPECT_FALSE(TUnpackedPackages::UnpackInto(
        package, ProductSetting("Passwords", "DefaultArchivePassword"), folder, false));
    EXPECT_FALSE(unpacked.Holds(package));
    EXPECT_FALSE(fs::exists(folder)) << "its folder goes";
    EXPECT_FALSE(unpacked.Take(root.Path() + "never.zip", "", root.Path()));
}

// The files of the unpackings kept and under way stay within the bound: past it a package gets
// no folder, and a kept or dropped unpacking makes room again.
TEST_F(UnpackedPackagesTest, UnpackingsStayWithinTheirBound) {
    ActiveEngine();
    const std::string password = ProductSetting("Passwords", "DefaultArchivePassword");
    std::vector<std::string> packages;
    for (const char* name : {"A", "B", "C"})
        packages.push_back(Package(root.Path() + name + ".zip",
                                   {{std::string(name) + ".txt", std::string(3000, *name)}}));
    TUnpackedPackages unpacked(engine->Parameters().sTempDir);
    unpacked.SetMaxBytes(6000);
    const std::string a = unpacked.NewFolder(packages[0]);
    const auto files = TUnpackedPackages::UnpackInto(packages[0], password, a, false);
    ASSERT_TRUE(files);
    unpacked.Keep(packages[0], password, *files);
    EXPECT_NE(unpacked.NewFolder(packages[1]), "") << "under way, it counts too";
    EXPECT_EQ(unpacked.NewFolder(packages[2]), "");
    unpacked.Drop(packages[1]);
    const std::string c = unpacked.NewFolder(packages[2]);
    EXPECT_NE(c, "");
    EXPECT_NE(c, a);
    const std::string scratch = root.Path() + "scratch/";
    fs::create_directories(scratch);
    EXPECT_TRUE(unpacked.Take(packages[0], password, scratch));
    EXPECT_EQ(Read(scratch + "A.txt"), std::string(3000, 'A'));
    EXPECT_NE(unpacked.NewFolder(packages[1]), "") << "what was taken is room again";
    EXPECT_FALSE(unpacked.Holds(packages[1])) << "a folder under way is not kept";
}

}  // namespace
