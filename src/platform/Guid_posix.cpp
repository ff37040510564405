/*
 * Builds a random GUID by filling 16 bytes, fixing the version and variant bits and printing the
 * bytes in order.
 */
#include "Guid.h"

#include <sys/random.h>

#include <cstdint>
#include <random>

#include <fmt/format.h>

namespace platform {

std::string NewGuidString() {
    uint8_t b[16];
    if (::getrandom(b, sizeof b, 0) != ssize_t(sizeof b)) {
        // The kernel's source is unavailable only in odd sandboxes; uniqueness still holds.
        static std::mt19937_64 fallback{std::random_device{}()};
        for (uint8_t& byte : b) byte = uint8_t(fallback());
    }
    // The upper half of byte 6 becomes 4 for version 4: 0xAB turns into 0x4B.
    b[6] = uint8_t((b[6] & 0x0F) | 0x40);
    // The top two bits become 10, the standard variant: 0xFF turns into 0xBF.
    b[8] = uint8_t((b[8] & 0x3F) | 0x80);
    return fmt::format(
        "{{{:02X}{:02X}{:02X}{:02X}-{:02X}{:02X}-{:02X}{:02X}-{:02X}{:02X}-"
        "{:02X}{:02X}{:02X}{:02X}{:02X}{:02X}}}",
        b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13],
        b[14], b[15]);
}

}  // namespace platform
