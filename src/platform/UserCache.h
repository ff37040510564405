// The user's cache folder, where data that can be fetched again is kept between runs.
#pragma once

#include <string>

namespace platform {

// $XDG_CACHE_HOME when set and absolute, else ~/.cache. No trailing delimiter; the folder may not
// exist yet.
std::string UserCacheFolder();

}  // namespace platform
