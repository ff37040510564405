// Who and where: the computer's name and the logged-on user's name.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// The host name, at most 15 characters, as a Windows computer name is.
std::string ComputerName();
// The login name of the effective user; empty when it cannot be found.
std::string LoginUserName();
// The login name of the user with this id; empty when there is none.
std::string UserName(uint32_t userId);
// The numeric id of the effective user.
uint32_t EffectiveUserId();
// The administrator's id: files it owns are trusted by every user.
inline constexpr uint32_t kAdministratorId = 0;

}  // namespace platform
