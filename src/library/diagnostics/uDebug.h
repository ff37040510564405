// Debug options: a small INI file that support staff put beside the executable to switch on
// diagnostic behaviour. Each option is read once and cached; an option is set when its value is
// exactly "1". Also the debug-message calls (LogDebug and its companions), which go to the main
// log and, with the option "LogToText", to a plain text log beside the executable.
#pragma once

#include <cstdint>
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

// --- Debug messages. None of them raises. ---

// Text as a plain message to the main log and, with "LogToText", a line of the text log.
// "NoLogging" silences it entirely.
void LogDebug(const std::string& text);
// Main log: name and value; text log: name + " = " + value (suppressed by "NoLogging").
void LogDebugValue(const std::string& name, const std::string& value);
void LogDebugInt(const std::string& name, int value);
void LogDebugInt64(const std::string& name, int64_t value);
// The value as "True" or "False".
void LogDebugBool(const std::string& name, bool value);
// Main log: method entry; text log: "--> " + name, then one level deeper.
void LogDebugEnter(const std::string& name);
// Main log: method exit; text log: one level back, then "<-- " + name.
void LogDebugExit(const std::string& name);
// LogDebugExit(name + " =" + "True"/"False").
void LogDebugExitBool(const std::string& name, bool value);

// Days after which the text log is started afresh (the old one kept as ".old.log"); 5 by
// default. Takes effect when the text log opens.
void SetDebugLogKeepDays(int days);
