/*
 * Checks time-based access codes, first the generator against known vectors, then which entries
 * are accepted at a given time.
 */
#include "uAccessCode.h"

#include <gtest/gtest.h>

namespace {

TEST(SpecialAccess, CodesFollowTheTimeBasedStandard) {
    // The SHA-1 vectors of RFC 6238, cut to six digits.
    const std::string secret = "12345678901234567890";
    // Codes are compared as text, so the leading zeros of 005924 count. The last time does not fit
    // in 32 bits.
    struct Case {
        int64_t time;
        std::string code;
    } cases[] = {{59, "287082"},         {1111111109, "081804"}, {1111111111, "050471"},
                 {1234567890, "005924"}, {2000000000, "279037"}, {20000000000, "353130"}};
    for (const Case& c : cases) EXPECT_EQ(TimeBasedCode(secret, c.time), c.code) << c.time;
}

TEST(SpecialAccess, TheCurrentCodeAndItsNeighboursAreAccepted) {
    // This is a multiple of 30, so it begins a step: 30 seconds later is the next step, 300
    // seconds later the tenth.
    const int64_t now = 1765800000;
    const std::string code = SpecialAccessCode(now);
    EXPECT_EQ(code.size(), 6u);
    EXPECT_TRUE(IsSpecialAccessCode(code, now));
    EXPECT_TRUE(IsSpecialAccessCode(code, now + 30)) << "read out just before the step changed";
    EXPECT_FALSE(IsSpecialAccessCode(code, now + 300)) << "an old code";
    for (const std::string& entry : {std::string(), std::string("1234"), code.substr(0, 4)})
        EXPECT_FALSE(IsSpecialAccessCode(entry, now)) << entry;
    EXPECT_TRUE(IsSpecialAccessCode(CurrentSpecialAccessCode()));
}

}  // namespace
