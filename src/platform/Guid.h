// Globally unique identifiers (random, version 4).
#pragma once

#include <string>

namespace platform {

// A new GUID in its registry text form: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper case.
std::string NewGuidString();

}  // namespace platform
