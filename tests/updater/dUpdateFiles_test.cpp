#include "dUpdateFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "TempDir.h"

namespace {

// One listing finds every package of the prefixes asked for, whatever case a name has and
// wherever an "_" falls, and nothing else of the folder.
TEST(PackageFiles, OneListingFindsThePackagesOfEveryPrefix) {
    TempDir folder;
    for (const char* name :
         {"MAIN_1.zip", "main_2.ZIP", "Help_Files_3.zip", "HELP_4.zip", ".MAIN_5.zip.partial",
          ".HELP_FILES_6.zip.partial2", "MAINX_7.zip", "OTHER_8.zip", "MAIN_9.txt", "MAIN.zip"})
        folder.Write(name, "x");
    std::filesystem::create_directory(folder.File("MAIN_10.zip"));
    struct Case {
        std::vector<std::string> prefixes;
        bool withPartials;
        std::vector<std::string> expected;
    } cases[] = {
        {{"Main"}, false, {"MAIN_1.zip", "main_2.ZIP"}},
        {{"Main"}, true, {".MAIN_5.zip.partial", "MAIN_1.zip", "main_2.ZIP"}},
        // "HELP_FILES_3" is a package of "Help_Files" and not of "Help"; its prefix is tried at
        // each "_".
        {{"Help_Files"}, true, {".HELP_FILES_6.zip.partial2", "Help_Files_3.zip"}},
        {{"HELP"}, false, {"HELP_4.zip", "Help_Files_3.zip"}},
        {{"MAIN", "OTHER"}, false, {"MAIN_1.zip", "OTHER_8.zip", "main_2.ZIP"}},
        {{}, true, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> found = PackageFilesIn(folder.Path(), c.prefixes, c.withPartials);
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, c.expected)
            << c.prefixes.size() << " prefixes, partials " << c.withPartials;
    }
}

}  // namespace
