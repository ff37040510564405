// Debug options: a small INI file that support staff put beside the executable to switch on
// diagnostic behaviour. Each option is read once and cached; an option is set when its value is
// exactly "1".
#pragma once

#include <string>

// The cached value of option name equals value exactly (names ignore case).
bool DebugOptionEquals(const std::string& name, const std::string& value);
// DebugOptionEquals(name, "1").
bool DebugOption(const std::string& name);
// The option's value read afresh from the option file (empty when absent); also refreshes the
// cache.
std::string DebugOptionValue(const std::string& name);
// Debug mode: the option "Main1480Debug" is set. Computed once.
bool IsDebugMode();
// The maker's staff mode: the option "Corvanta" is set.
bool IsCorvantaMode();
// Forgets every cached option and flag, so the next query locates and reads the option file again.
void ResetDebugOptions();
