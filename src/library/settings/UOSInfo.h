// Information about the machine the program runs on: the release tests, user and computer names,
// and environment variables.
#pragma once

#include <string>

// Release tests answer as a current Windows would: never an old release, always Vista and 8 or
// later.
bool IsOldWindows();
bool IsVistaOrLater();
bool IsWindows8OrLater();

// The user name in a variant: '@' user@dnsdomain, 'U' user@upn, '\' domain\user, any other
// character the plain user name. A missing domain leaves no stray separator.
std::string GetLoginUserName(char variant = ' ');
// The computer's name, at most 15 characters.
std::string GetComputerNameStr();
// The variable's value (names without regard to case; the Windows well-known folders answer
// their POSIX places), at most 1,024 characters, empty when unset.
std::string GetEnvVar(const std::string& name);
// Every %NAME% replaced by the variable's value; unknown names stay as written. At most 1,024
// characters.
std::string ExpandEnvVars(const std::string& text);
