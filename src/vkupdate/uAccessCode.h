// Special access passwords: time-based one-time codes (RFC 6238: HMAC-SHA1 over 30-second steps,
// six digits) from a secret of the product settings. The maker's support reads the current code
// with qlPublish and hands it to a special-access customer, who types it at the prompt.
#pragma once

#include <cstdint>
#include <string>

// The RFC 6238 code (six digits, HMAC-SHA1, 30-second steps) of secret at unixTime.
std::string TimeBasedCode(const std::string& secret, int64_t unixTime);
// The code of the 30-second step that holds unixTime, from the product's secret.
std::string SpecialAccessCode(int64_t unixTime);
// Whether entry is the code of the current step or of either neighbour (a code read out over the
// telephone may cross a step boundary). Entries of four characters or fewer are never accepted.
bool IsSpecialAccessCode(const std::string& entry, int64_t unixTime);
// The same, at the current time.
bool IsSpecialAccessCode(const std::string& entry);
// The code of the current step.
std::string CurrentSpecialAccessCode();
