/*
 * Turns a stored secret and the clock into six-digit codes and checks typed entries against them.
 * Issuing and checking both go through TimeBasedCode, so they agree when they use the same secret
 * and nearly the same time. The functions that take unixTime do the work, and those without it
 * pass in the current time.
 */
#include "uAccessCode.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <ctime>

#include <fmt/format.h>

#include "uProductSettings.h"

namespace {

const int kStepSeconds = 30;

// RFC 4226: HMAC-SHA1 of the big-endian counter, dynamically truncated to six digits.
std::string OneTimeCode(const std::string& secret, uint64_t counter) {
    unsigned char message[8];
    for (int i = 7; i >= 0; --i, counter >>= 8) message[i] = uint8_t(counter & 0xff);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha1(), secret.data(), int(secret.size()), message, sizeof message, digest, &length);
    // The low four bits of the last byte give an offset of 0 to 15, so the four bytes read end at
    // index 18 at most, inside SHA-1's 20 bytes.
    const int offset = digest[length - 1] & 0x0f;
    const uint32_t binary = (uint32_t(digest[offset] & 0x7f) << 24) |
                            (uint32_t(digest[offset + 1]) << 16) |
                            (uint32_t(digest[offset + 2]) << 8) | uint32_t(digest[offset + 3]);
    return fmt::format("{:06d}", binary % 1000000);
}

std::string Secret() {
    return ProductSetting("Access", "SpecialAccessSecret");
}

}  // namespace

std::string TimeBasedCode(const std::string& secret, int64_t unixTime) {
    // Whole division makes times 60 to 89 share counter 2.
    return OneTimeCode(secret, uint64_t(unixTime / kStepSeconds));
}

std::string SpecialAccessCode(int64_t unixTime) {
    return TimeBasedCode(Secret(), unixTime);
}

bool IsSpecialAccessCode(const std::string& entry, int64_t unixTime) {
    if (entry.size() <= 4) return false;
    const std::string secret = Secret();
    // At time 65 this tries counters 1, 2 and 3.
    for (int64_t neighbour : {-kStepSeconds, 0, kStepSeconds})
        if (entry == TimeBasedCode(secret, unixTime + neighbour)) return true;
    return false;
}

bool IsSpecialAccessCode(const std::string& entry) {
    return IsSpecialAccessCode(entry, int64_t(std::time(nullptr)));
}

std::string CurrentSpecialAccessCode() {
    return SpecialAccessCode(int64_t(std::time(nullptr)));
}
