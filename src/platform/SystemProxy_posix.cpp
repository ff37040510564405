#include "SystemProxy.h"

#include <proxy.h>

#include <memory>
#include <mutex>

namespace platform {

namespace {
struct FactoryDeleter {
    void operator()(pxProxyFactory* factory) const { px_proxy_factory_free(factory); }
};

// The factory loads libproxy's modules once; lookups through it are serialised because not
// every configuration module is safe to use from two threads at once.
std::mutex factoryMutex;

pxProxyFactory* Factory() {
    static std::unique_ptr<pxProxyFactory, FactoryDeleter> factory(px_proxy_factory_new());
    return factory.get();
}
}  // namespace

std::vector<std::string> SystemProxiesFor(const std::string& url) {
    std::vector<std::string> proxies;
    {
        std::lock_guard<std::mutex> lock(factoryMutex);
        if (pxProxyFactory* factory = Factory()) {
            if (char** list = px_proxy_factory_get_proxies(factory, url.c_str())) {
                for (char** entry = list; *entry; ++entry) proxies.emplace_back(*entry);
                px_proxy_factory_free_proxies(list);
            }
        }
    }
    if (proxies.empty()) proxies.emplace_back("direct://");
    return proxies;
}

}  // namespace platform
