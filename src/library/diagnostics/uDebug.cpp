#include "uDebug.h"

#include <map>
#include <optional>

#include "Classes.h"

namespace {
std::map<std::string, std::string> cachedOptions;
std::optional<bool> debugMode;

std::string UpperCase(std::string text) {
    for (char& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The option file is not read yet; every option answers unset.
std::string ReadOption(const std::string&) {
    return {};
}
}  // namespace

bool DebugOptionEquals(const std::string& name, const std::string& value) {
    const std::string key = UpperCase(name);
    auto found = cachedOptions.find(key);
    if (found == cachedOptions.end()) found = cachedOptions.emplace(key, ReadOption(name)).first;
    return found->second == value;
}

bool DebugOption(const std::string& name) {
    return DebugOptionEquals(name, "1");
}

std::string DebugOptionValue(const std::string& name) {
    std::string value = ReadOption(name);
    cachedOptions[UpperCase(name)] = value;
    return value;
}

bool IsDebugMode() {
    if (!debugMode) debugMode = DebugOption("Main1480Debug");
    return *debugMode;
}

bool IsCorvantaMode() {
    return DebugOption("Corvanta");
}

void ResetDebugOptions() {
    cachedOptions.clear();
    debugMode.reset();
}
