/*
 * Answers debug-option queries from one INI file and forwards debug messages to the main logger.
 * Options() picks the file on the first query and keeps that choice. DebugOptionEquals answers
 * from a cache keyed by the upper-cased name, so an edit to the file shows there only after
 * DebugOptionValue rereads that option or ResetDebugOptions drops everything. The debug mode flag
 * is held outside that cache.
 */
#include "uDebug.h"

#include <memory>
#include <optional>

#include "Environment.h"
#include "RzCsIntf.h"
#include "UOSInfo.h"
#include "oCorINI.h"
#include "oDbStLst.h"
#include "uFileLib.h"
#include "uStrLib.h"

namespace {
const char* const kOptionsSection = "Options";

// The options asked for so far (upper-cased name -> value as read), and the file they come from.
struct DebugOptions {
    TExtStringList cachedOptions{"TDebugOptions.FCachedOptions"};
    std::string optionFile;
    bool optionFileExists = false;

    DebugOptions() {
        cachedOptions.SetSorted(true);
        // The first existing file wins; when none exists the first name stays chosen.
        const std::string candidates[] = {
            ChangeFileExt(platform::ExecutablePath(), ".debug.ini"),
            GetExePath() + "CorDebug.ini",
            AddBackslash(GetEnvVar("APPDATA")) + "CorDebug.ini",
            "/CorDebug.ini",
        };
        optionFile = candidates[0];
        for (const std::string& candidate : candidates) {
            if (FileExists(candidate)) {
                optionFile = candidate;
                optionFileExists = true;
                break;
            }
        }
    }

    // Without an option file every option reads as empty and no INI file is opened, so DebugOption
    // answers false.
    std::string Read(const std::string& name) const {
        if (!optionFileExists) return {};
        return TCorIniFile(optionFile).ReadString(kOptionsSection, name, "");
    }
};

std::unique_ptr<DebugOptions> options;
std::optional<bool> debugMode;

DebugOptions& Options() {
    if (!options) options = std::make_unique<DebugOptions>();
    return *options;
}
}  // namespace

bool DebugOptionEquals(const std::string& name, const std::string& value) {
    DebugOptions& all = Options();
    const std::string key = UpperCase(name);
    int row = all.cachedOptions.IndexOf(key);
    // An absent option is cached as empty too, so asking again does not touch the file. The read
    // finishes before the row is added and may itself add MAIN1480DEBUG through IsDebugMode, hence
    // the row number comes from AddPair.
    if (row < 0) row = all.cachedOptions.AddPair(key, all.Read(name));
    return all.cachedOptions.GetCol2(row) == value;
}

bool DebugOption(const std::string& name) {
    return DebugOptionEquals(name, "1");
}

// Refreshing Main1480Debug here changes what DebugOption answers, but IsDebugMode keeps a decision
// already made until the reset.
std::string DebugOptionValue(const std::string& name) {
    DebugOptions& all = Options();
    const std::string value = all.Read(name);
    const std::string key = UpperCase(name);
    int row = all.cachedOptions.IndexOf(key);
    if (row < 0)
        all.cachedOptions.AddPair(key, value);
    else
        all.cachedOptions.SetCol2(row, value);
    return value;
}

bool IsDebugMode() {
    // Reading the option file opens an INI file, which asks for debug mode itself: that inner
    // question answers false.
    static bool deciding = false;
    if (!debugMode) {
        // This false is not stored; the outer call sets debugMode once its read ends. Without the
        // guard the two would call each other endlessly.
        if (deciding) return false;
        deciding = true;
        debugMode = DebugOption("Main1480Debug");
        deciding = false;
    }
    return *debugMode;
}

bool IsCorvantaMode() {
    return DebugOption("Corvanta");
}

// Both must go together, or IsDebugMode would keep answering from the old file.
void ResetDebugOptions() {
    options.reset();
    debugMode.reset();
}

// The text log follows; until then debug messages reach the main log only.
void LogDebug(const std::string& text) {
    if (DebugOption("NoLogging")) return;
    CodeSiteLog().Send(text);
}

void LogDebugValue(const std::string& name, const std::string& value) {
    CodeSiteLog().SendValue(name, value);
}

void LogDebugInt(const std::string& name, int value) {
    CodeSiteLog().SendInteger(name, value);
}

void LogDebugInt64(const std::string& name, int64_t value) {
    CodeSiteLog().SendInteger(name, value);
}

void LogDebugBool(const std::string& name, bool value) {
    CodeSiteLog().SendValue(name, value ? "True" : "False");
}

void LogDebugEnter(const std::string& name) {
    CodeSiteLog().EnterMethod(name);
}

void LogDebugExit(const std::string& name) {
    CodeSiteLog().ExitMethod(name);
}

// The result becomes part of the method name: "Save" with true exits as "Save =True".
void LogDebugExitBool(const std::string& name, bool value) {
    LogDebugExit(name + " =" + (value ? "True" : "False"));
}

namespace {
int debugLogKeepDays = 5;
}

void SetDebugLogKeepDays(int days) {
    debugLogKeepDays = days;
}
