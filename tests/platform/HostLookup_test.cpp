/*
 * Checks that numeric IPv4 and IPv6 addresses are told apart from host names.
 */
#include "HostLookup.h"

#include <gtest/gtest.h>

namespace {

// The match is strict: a blank in front, brackets, a zone such as "%lo", three parts or a part
// above 255 all make the text count as a name.
TEST(HostLookup, IsNumericAddressTellsAddressesFromNames) {
    const struct {
        const char* host;
        bool numeric;
    } cases[] = {
        {"127.0.0.1", true},
        {"0.0.0.0", true},
        {"::1", true},
        {"2001:db8::8:800:200c:417a", true},
        {"::ffff:192.0.2.1", true},
        {"localhost", false},
        {"download.corvanta.example", false},
        {"", false},
        {"256.0.0.1", false},
        {"127.0.0", false},
        {" 127.0.0.1", false},
        {"[::1]", false},
        {"fe80::1%lo", false},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::IsNumericAddress(c.host), c.numeric) << c.host;
}

}  // namespace
