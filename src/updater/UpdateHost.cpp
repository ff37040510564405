/*
 * Keeps a memo's lines and passes the whole list to OnChange after each change; completing an
 * empty memo changes nothing and so stays silent.
 */
#include "UpdateHost.h"

#include "uStrLib.h"

void TMemoLines::Add(const std::string& line) {
    lines_.push_back(line);
    Changed();
}

std::optional<std::string> TMemoLines::CompleteLast(const std::string& text) {
    if (lines_.empty()) return std::nullopt;
    lines_.back() = ReplaceText(lines_.back(), "...", "") + text;
    Changed();
    return lines_.back();
}

void TMemoLines::Clear() {
    lines_.clear();
    Changed();
}

void TMemoLines::Changed() {
    if (OnChange) OnChange(*this);
}
