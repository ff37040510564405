// The version the program shows of itself, on a Windows program file and on this platform's own.
#include "ProgramVersion.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "Environment.h"
#include "TestData.h"

namespace {

// The version on the project() line of the source tree's CMakeLists.txt.
std::string ProjectVersion() {
    std::ifstream file(TestDataFile("../../CMakeLists.txt"));
    std::stringstream text;
    text << file.rdbuf();
    std::smatch match;
    const std::string content = text.str();
    if (!std::regex_search(content, match, std::regex(R"(project\(\w+ VERSION ([0-9.]+))")))
        return "<no project version>";
    return match[1];
}

TEST(ProgramVersion, IsTheVersionResourceWhereThereIsOneElseTheProjectsVersion) {
    const struct {
        std::string file;
        std::string shown;
    } cases[] = {
        {TestDataFile("versinfo/app32.exe"), "4, 1, 0, 7"},
        {TestDataFile("versinfo/app64.exe"), "5.0.12.300"},
        // A program of this platform carries no version resource.
        {platform::ExecutablePath(), ProjectVersion()},
    };
    for (const auto& c : cases) EXPECT_EQ(ProgramVersionText(c.file), c.shown) << c.file;
    EXPECT_NE(ProjectVersion(), "<no project version>");
}

}  // namespace
