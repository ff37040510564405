// Feeds the URL parser: the input is an address as an update site's settings give it.
#include <string>

#include "FuzzSupport.h"
#include "oURI.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string url(reinterpret_cast<const char*>(data), size);
    ToURI uri(url);
    FuzzCheck(uri.URI.size() == url.size() && uri.URI.find('\\') == std::string::npos,
              "the address keeps its length with every backslash read as a slash");
    FuzzCheck(uri.Password.empty() || !uri.UserName.empty(), "a password comes with a user");
    // The parts are pieces of the address.
    for (const std::string* part : {&uri.Protocol, &uri.Host, &uri.Port, &uri.UserName,
                                    &uri.Password, &uri.Document, &uri.Params, &uri.Bookmark})
        FuzzCheck(part->size() <= url.size(), "a part is no longer than the address");
    // Parsing the same address again gives the same parts.
    ToURI again;
    again.Parse(url);
    FuzzCheck(again.Host == uri.Host && again.Path == uri.Path && again.Document == uri.Document,
              "parsing is repeatable");
    return 0;
}
