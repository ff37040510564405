/*
 * Checks that a kernel release text splits into numeric major and minor, a textual patch and a
 * rest, and that the running kernel gives a plausible version.
 */
#include "KernelVersion.h"

#include <gtest/gtest.h>

namespace {

TEST(KernelVersion, SplitsReleaseTexts) {
    struct Case {
        const char* release;
        int major, minor;
        // Kept as text so that a missing patch ("4.4" gives "") differs from patch zero ("5.15.0"
        // gives "0").
        const char* patch;
        const char* rest;
    } cases[] = {
        {"6.1.0-18-amd64", 6, 1, "0", "18-amd64"},
        {"6.18.44-fc-v1782", 6, 18, "44", "fc-v1782"},
        {"5.15.0", 5, 15, "0", ""},
        {"6.8.0+rt1", 6, 8, "0", "rt1"},
        {"4.4", 4, 4, "", ""},
        {"", 0, 0, "", ""},
        {"custom", 0, 0, "", "custom"},
    };
    for (const Case& c : cases) {
        const platform::KernelVersion version = platform::ParseKernelRelease(c.release);
        EXPECT_EQ(version.major, c.major) << c.release;
        EXPECT_EQ(version.minor, c.minor) << c.release;
        EXPECT_EQ(version.patch, c.patch) << c.release;
        EXPECT_EQ(version.rest, c.rest) << c.release;
    }
    EXPECT_GT(platform::RunningKernelVersion().major, 2) << "the running kernel reports itself";
}

}  // namespace
