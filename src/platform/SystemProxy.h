// The proxy the system settings choose for a URL (environment variables, desktop settings, PAC),
// as the browser would use it.
#pragma once

#include <string>
#include <vector>

namespace platform {

// The proxies to try for url, in order of preference: "direct://" for a direct connection, else
// a proxy URL such as "http://host:port" or "socks5://host:port", possibly with user and
// password. Never empty: without any setting the answer is {"direct://"}. Settings are read
// afresh for every call, so a changed environment takes effect at once.
std::vector<std::string> SystemProxiesFor(const std::string& url);

}  // namespace platform
