#include "UserCache.h"

#include "Environment.h"
#include "Folders.h"

namespace platform {

std::string UserCacheFolder() {
    // The XDG rules ignore a relative value.
    if (auto value = GetEnv("XDG_CACHE_HOME"); value && !value->empty() && value->front() == '/')
        return *value;
    return HomeFolder() + "/.cache";
}

}  // namespace platform
