/*
 * Splits a kernel release text into numbers and a remainder by moving one position through it from
 * left to right, and applies that to what uname reports.
 */
#include "KernelVersion.h"

#include <sys/utsname.h>

#include <cctype>

namespace platform {

namespace {
// The decimal digits at pos, moving pos past them.
std::string TakeDigits(const std::string& text, size_t& pos) {
    size_t start = pos;
    while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) ++pos;
    return text.substr(start, pos - start);
}

// Moves pos past one "." when it is there.
bool SkipDot(const std::string& text, size_t& pos) {
    if (pos >= text.size() || text[pos] != '.') return false;
    ++pos;
    return true;
}

// Nine digits at most keep std::stoi within int: 999,999,999 still fits.
int ToInt(const std::string& digits) {
    return digits.empty() ? 0 : std::stoi(digits.substr(0, 9));
}
}  // namespace

KernelVersion ParseKernelRelease(const std::string& release) {
    KernelVersion version;
    size_t pos = 0;
    version.major = ToInt(TakeDigits(release, pos));
    if (SkipDot(release, pos)) version.minor = ToInt(TakeDigits(release, pos));
    if (SkipDot(release, pos)) version.patch = TakeDigits(release, pos);
    // One separator is dropped. "5.4-rc2" gives major 5, minor 4, an empty patch and rest "rc2".
    if (pos < release.size() && std::string("-.+_~").find(release[pos]) != std::string::npos) ++pos;
    version.rest = release.substr(pos);
    return version;
}

KernelVersion RunningKernelVersion() {
    utsname names{};
    // A failed call gives version 0.0 with empty texts.
    if (::uname(&names) != 0) return {};
    return ParseKernelRelease(names.release);
}

}  // namespace platform
