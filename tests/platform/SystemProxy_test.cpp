// The system proxy for a URL, from the environment's proxy variables, and the user's cache folder.
#include "SystemProxy.h"

#include <gtest/gtest.h>

#include "Folders.h"
#include "TempDir.h"
#include "UserCache.h"

namespace {

TEST(SystemProxy, EnvironmentVariablesChooseTheProxyForEachUrl) {
    ScopedEnv http("http_proxy", "http://127.0.0.1:3128");
    ScopedEnv https("https_proxy", "http://user:secret@127.0.0.1:3129");
    {
        ScopedEnv none("no_proxy", "");
        EXPECT_EQ(platform::SystemProxiesFor("http://127.0.0.1:8080/u.zip"),
                  std::vector<std::string>({"http://127.0.0.1:3128"}));
        EXPECT_EQ(platform::SystemProxiesFor("https://download.corvanta.example/u.zip"),
                  std::vector<std::string>({"http://user:secret@127.0.0.1:3129"}));
    }
    ScopedEnv bypass("no_proxy", "mirror.corvanta.example");
    EXPECT_EQ(platform::SystemProxiesFor("http://mirror.corvanta.example/u.zip"),
              std::vector<std::string>({"direct://"}));
    EXPECT_EQ(platform::SystemProxiesFor("http://download.corvanta.example/u.zip"),
              std::vector<std::string>({"http://127.0.0.1:3128"}));
}

TEST(SystemProxy, WithoutSettingsTheConnectionIsDirect) {
    ScopedEnv http("http_proxy", "");
    ScopedEnv https("https_proxy", "");
    EXPECT_EQ(platform::SystemProxiesFor("http://127.0.0.1:8080/u.zip"),
              std::vector<std::string>({"direct://"}));
}

TEST(UserCache, XdgCacheHomeWhenAbsoluteElseTheHomeFoldersCache) {
    {
        ScopedEnv cache("XDG_CACHE_HOME", "/var/tmp/cachehome");
        EXPECT_EQ(platform::UserCacheFolder(), "/var/tmp/cachehome");
    }
    for (const char* ignored : {"", "relative/cache"}) {
        ScopedEnv cache("XDG_CACHE_HOME", ignored);
        EXPECT_EQ(platform::UserCacheFolder(), platform::HomeFolder() + "/.cache");
    }
}

}  // namespace
