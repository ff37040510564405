#include "Identity.h"

#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace platform {

std::string ComputerName() {
    char buffer[256] = {};
    if (::gethostname(buffer, sizeof buffer - 1) != 0) return {};
    return std::string(buffer).substr(0, 15);
}

std::string LoginUserName() {
    return UserName(EffectiveUserId());
}

std::string UserName(uint32_t userId) {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? size_t(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(uid_t(userId), &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        return found->pw_name;
    return {};
}

uint32_t EffectiveUserId() {
    return uint32_t(::geteuid());
}

}  // namespace platform
