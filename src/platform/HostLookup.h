// Name lookup of hosts.
#pragma once

#include <optional>
#include <string>

namespace platform {

// The first IPv4 address of the host in dotted form ("127.0.0.1"); an empty name means this
// computer. Nothing when the name cannot be resolved.
std::optional<std::string> FirstIPv4Address(const std::string& host);

// Whether host is an IPv4 address in dotted form or an IPv6 address, which need no lookup.
bool IsNumericAddress(const std::string& host);

}  // namespace platform
