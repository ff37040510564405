// Who and where: the computer's name and the logged-on user's name.
#pragma once

#include <string>

namespace platform {

// The host name, at most 15 characters, as a Windows computer name is.
std::string ComputerName();
// The login name of the effective user; empty when it cannot be found.
std::string LoginUserName();

}  // namespace platform
