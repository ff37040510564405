/*
 * Supplies release answers, user and computer names, and environment values to the rest of the
 * program. The release tests return constants and do not query the system. Variable names are
 * resolved by one shared look-up that tries the environment first and the well-known folders
 * second, and the public functions cut their results to a fixed length.
 */
#include "UOSInfo.h"

#include <algorithm>
#include <cctype>

#include "Environment.h"
#include "Folders.h"
#include "Identity.h"

namespace {
constexpr size_t kEnvLimit = 1024;
constexpr size_t kUserNameLimit = 400;

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// An absent variable is reported as nullopt, not as empty text; ExpandEnvVars needs that
// difference to leave unknown names as written.
std::optional<std::string> LookUp(const std::string& name) {
    if (auto value = platform::GetEnvIgnoringCase(name)) return value;
    return platform::WellKnownVariable(name);
}
}  // namespace

bool IsOldWindows() {
    return false;
}
bool IsVistaOrLater() {
    return true;
}
bool IsWindows8OrLater() {
    return true;
}

std::string GetLoginUserName(char variant) {
    // The limit applies to the user name alone; a domain added below can make the result longer.
    std::string user = platform::LoginUserName().substr(0, kUserNameLimit);
    switch (variant) {
        case '@':
        case 'U': {
            std::string domain = Lower(GetEnvVar(variant == '@' ? "USERDNSDOMAIN" : "USERUPN"));
            return domain.empty() ? user : user + "@" + domain;
        }
        case '\\': {
            std::string domain = GetEnvVar("USERDOMAIN");
            return domain.empty() ? user : domain + "\\" + user;
        }
        default:
            return user;
    }
}

std::string GetComputerNameStr() {
    return platform::ComputerName();
}

std::string GetEnvVar(const std::string& name) {
    auto value = LookUp(name);
    return value ? value->substr(0, kEnvLimit) : std::string();
}

// Scans once from left to right. With TEMP set and x unknown, "50%x%TEMP%" first keeps "50%", then
// copies "x" and expands %TEMP%, because the second "%" may open a real name.
std::string ExpandEnvVars(const std::string& text) {
    std::string result;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t open = text.find('%', pos);
        size_t close = open == std::string::npos ? open : text.find('%', open + 1);
        if (close == std::string::npos) {
            result += text.substr(pos);
            break;
        }
        result += text.substr(pos, open - pos);
        // An empty name, as in "%%", is not looked up and counts as unknown.
        auto value =
            close > open + 1 ? LookUp(text.substr(open + 1, close - open - 1)) : std::nullopt;
        if (value) {
            result += *value;
            // Scanning resumes behind the variable, so percent signs inside its value are not
            // expanded again.
            pos = close + 1;
        } else {
            // Not a variable: keep the first "%" and look again from the second.
            result += '%';
            pos = open + 1;
        }
    }
    return result.substr(0, kEnvLimit);
}
