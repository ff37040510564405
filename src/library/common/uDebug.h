// Debug options and debug messages as every layer asks for them. Support staff switch on
// diagnostic behaviour with a small option file beside the executable; the program installs the
// source that reads it (DebugOptions.h) at start. Until then no option is set and debug messages
// reach the main log alone. An option is set when its value is exactly "1".
#pragma once

#include <cstdint>
#include <string>

// Where the options come from, and where debug messages go besides the main log.
class TDebugOptionSource {
  public:
    virtual ~TDebugOptionSource() = default;
    virtual bool OptionEquals(const std::string& name, const std::string& value) = 0;
    virtual std::string OptionValue(const std::string& name) = 0;
    virtual bool DebugMode() = 0;
    // "NoLogging" silences the plain debug messages.
    virtual bool NoLogging() = 0;
    // A line of the text log when "LogToText" asks for one (indentChange as the text log has it).
    virtual void WriteTextLog(const std::string& text, int indentChange) = 0;
};
// The source stays owned by the caller; nullptr removes it.
void InstallDebugOptionSource(TDebugOptionSource* source);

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
