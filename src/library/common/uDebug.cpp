/*
 * Answers option queries and passes on debug messages through one installed source, held in an
 * atomic pointer that any thread may read. Each call fetches the pointer once and works without a
 * source too. The logging functions swallow every exception, so a failing log cannot disturb the
 * caller.
 */
#include "uDebug.h"

#include <atomic>

#include "RzCsIntf.h"
#include "SysUtils.h"

namespace {
std::atomic<TDebugOptionSource*> source{nullptr};

TDebugOptionSource* Source() {
    // Pairs with the release store in InstallDebugOptionSource: a thread that sees the pointer
    // also sees the finished object behind it.
    return source.load(std::memory_order_acquire);
}

// Text for the text log alone, unless the main log should have it as well.
void LogDebugText(const std::string& text, bool toMainLog) {
    TDebugOptionSource* options = Source();
    if (options) {
        // Returns before the main log too. LogDebugValue and LogDebugInt64 write to the main log
        // before they come here, so for them this silences the text log alone.
        if (options->NoLogging()) return;
        options->WriteTextLog(text, 0);
    }
    if (toMainLog) CodeSiteLog().Send(text);
}
}  // namespace

void InstallDebugOptionSource(TDebugOptionSource* newSource) {
    source.store(newSource, std::memory_order_release);
}

bool DebugOptionEquals(const std::string& name, const std::string& value) {
    TDebugOptionSource* options = Source();
    // Without a source every option counts as empty, so a comparison with "" is true and
    // DebugOption is false.
    return options ? options->OptionEquals(name, value) : value.empty();
}

bool DebugOption(const std::string& name) {
    return DebugOptionEquals(name, "1");
}

std::string DebugOptionValue(const std::string& name) {
    TDebugOptionSource* options = Source();
    return options ? options->OptionValue(name) : std::string();
}

bool IsDebugMode() {
    TDebugOptionSource* options = Source();
    return options && options->DebugMode();
}

bool IsCorvantaMode() {
    return DebugOption("Corvanta");
}

// --- Debug messages ---

void LogDebug(const std::string& text) {
    try {
        LogDebugText(text, true);
    } catch (...) {
    }
}

void LogDebugValue(const std::string& name, const std::string& value) {
    try {
        CodeSiteLog().SendValue(name, value);
        LogDebugText(name + " = " + value, false);
    } catch (...) {
    }
}

void LogDebugInt(const std::string& name, int value) {
    LogDebugInt64(name, value);
}

void LogDebugInt64(const std::string& name, int64_t value) {
    try {
        CodeSiteLog().SendInteger(name, value);
        LogDebugText(name + " = " + IntToStr(value), false);
    } catch (...) {
    }
}

void LogDebugBool(const std::string& name, bool value) {
    LogDebugValue(name, value ? "True" : "False");
}

void LogDebugEnter(const std::string& name) {
    try {
        CodeSiteLog().EnterMethod(name);
        // The +1 here is undone by the -1 in LogDebugExit, so each entry needs its exit or later
        // lines stay indented.
        if (TDebugOptionSource* options = Source()) options->WriteTextLog("--> " + name, 1);
    } catch (...) {
    }
}

void LogDebugExit(const std::string& name) {
    try {
        CodeSiteLog().ExitMethod(name);
        if (TDebugOptionSource* options = Source()) options->WriteTextLog("<-- " + name, -1);
    } catch (...) {
    }
}

void LogDebugExitBool(const std::string& name, bool value) {
    LogDebugExit(name + " =" + (value ? "True" : "False"));
}
