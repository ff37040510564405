// The user's regional settings as the environment gives them.
#pragma once

#include <string>

namespace platform {

// The user's locale: LC_ALL, else LC_MESSAGES, else LANG, without encoding and modifier
// ("en_GB.UTF-8@euro" gives "en_GB"). Empty when none is chosen: unset, "C" or "POSIX".
std::string UserLocaleName();
// The Windows locale id of a locale name ("en_GB" 2057, "en_US" 1033, and the other common
// ones); 0 for a name it does not know.
int LocaleIdOf(const std::string& localeName);
// The short date format of the user's time locale (LC_ALL, LC_TIME, LANG) in picture letters,
// such as "dd/MM/yyyy" or "MM/dd/yy"; empty when that locale is not installed.
std::string UserShortDateFormat();

}  // namespace platform
