/*
 * Converts between integers and text and names exceptions by class. TryStrToInt64 does all the
 * parsing; the narrower, defaulting and raising forms build on it and differ only in range and in
 * how they report failure.
 */
#include "SysUtils.h"

#include <cctype>
#include <limits>

#include <fmt/format.h>

// Classes outside the Exception family, such as std::runtime_error, are reported as plain
// "Exception".
std::string ExceptionClassName(const std::exception& e) {
    if (auto* own = dynamic_cast<const Exception*>(&e)) return own->ClassName();
    return "Exception";
}

std::string IntToStr(int64_t value) {
    return fmt::format("{}", value);
}

// The sign comes before the base prefix, so "-$10" gives -16. On failure value is left untouched.
bool TryStrToInt64(const std::string& text, int64_t& value) {
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    unsigned base = 10;
    if (i < text.size() && text[i] == '$') {
        base = 16;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' &&
               (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    // Rejects empty text as well as a lone sign or prefix, such as "-", "$" or "0x".
    if (i >= text.size()) return false;
    // Accumulate as unsigned so that the lowest value of int64 parses without overflow.
    const uint64_t limit = negative ? uint64_t(std::numeric_limits<int64_t>::max()) + 1
                                    : uint64_t(std::numeric_limits<int64_t>::max());
    uint64_t result = 0;
    for (; i < text.size(); ++i) {
        // Unsigned because the ctype functions are undefined for negative char values, which UTF-8
        // bytes can be.
        unsigned char c = static_cast<unsigned char>(text[i]);
        unsigned digit;
        if (std::isdigit(c))
            digit = c - '0';
        else if (base == 16 && std::isxdigit(c))
            digit = unsigned(std::tolower(c) - 'a' + 10);
        else
            return false;
        // Tests before multiplying, so nothing wraps. At 922337203685477580 a further 7 still fits
        // the positive limit, while 8 lowers the quotient to 922337203685477579 and is refused;
        // with a minus sign 8 is accepted.
        if (result > (limit - digit) / base) return false;
        result = result * base + digit;
    }
    value = negative ? int64_t(0 - result) : int64_t(result);
    return true;
}

bool TryStrToInt(const std::string& text, int& value) {
    int64_t wide;
    // Parsed in 64 bits first, so 2147483648 is seen as out of range instead of being truncated.
    if (!TryStrToInt64(text, wide) || wide < std::numeric_limits<int>::min() ||
        wide > std::numeric_limits<int>::max())
        return false;
    value = int(wide);
    return true;
}

int StrToIntDef(const std::string& text, int fallback) {
    int value;
    return TryStrToInt(text, value) ? value : fallback;
}

int64_t StrToInt64Def(const std::string& text, int64_t fallback) {
    int64_t value;
    return TryStrToInt64(text, value) ? value : fallback;
}

int StrToInt(const std::string& text) {
    int value;
    if (!TryStrToInt(text, value))
        throw EConvertError("'" + text + "' is not a valid integer value");
    return value;
}

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
