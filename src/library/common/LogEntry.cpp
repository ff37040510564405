/*
 * Builds the stamped records that log destinations receive and gives each entry kind its printed
 * name. MakeLogEntry cuts oversized input first, then stamps time, process and thread, and moves
 * the strings into the record. The local time is cached per thread, so making an entry takes no
 * lock here.
 */
#include "LogEntry.h"

#include <fmt/format.h>

#include <chrono>
#include <climits>

#include "SystemFacts.h"

const char* LogEntryKindName(TLogEntryKind kind) {
    switch (kind) {
        case TLogEntryKind::Message:
            return "Message";
        case TLogEntryKind::Error:
            return "Error";
        case TLogEntryKind::Warning:
            return "Warning";
        case TLogEntryKind::Value:
            return "Value";
        case TLogEntryKind::Integer:
            return "Integer";
        case TLogEntryKind::StringList:
            return "StringList";
        case TLogEntryKind::Object:
            return "Object";
        case TLogEntryKind::Exception:
            return "Exception";
        case TLogEntryKind::SystemInfo:
            return "SystemInfo";
        case TLogEntryKind::Separator:
            return "Separator";
        case TLogEntryKind::EnterMethod:
            return "EnterMethod";
        case TLogEntryKind::ExitMethod:
            return "ExitMethod";
    }
    // Reached only by a value outside the enumerators, which then prints as an ordinary message.
    return "Message";
}

namespace {
// A value from outside (a site's module name, a file) can be of any size; an entry keeps enough
// of it to tell what it was.
void CutLongText(std::string& text) {
    // Sizes are in bytes, and the marker is added after the limit: 65,636 bytes become the first
    // 65,536 plus " ... [cut: 100 more characters]".
    if (text.size() <= kMaxLogEntryText) return;
    const size_t cut = text.size() - kMaxLogEntryText;
    text.resize(kMaxLogEntryText);
    text += fmt::format(" ... [cut: {} more characters]", cut);
}
}  // namespace

TLogEntry MakeLogEntry(TLogEntryKind kind, std::string category, std::string text,
                       std::vector<std::string> details) {
    CutLongText(text);
    // Surplus lines go before the single lines are cut, so no work is spent on dropped ones. With
    // 10,003 lines, 10,000 stay and a last line says that 3 were cut.
    if (details.size() > kMaxLogEntryLines) {
        const size_t cut = details.size() - kMaxLogEntryLines;
        details.resize(kMaxLogEntryLines);
        details.push_back(fmt::format("... [cut: {} more lines]", cut));
    }
    for (std::string& line : details) CutLongText(line);
    // The local-time conversion and the ids cost system calls; within one second and one
    // thread they do not change.
    struct LastSecond {
        // No real time has this value, so the first entry of each thread fills the cache.
        int64_t seconds = INT64_MIN;
        platform::LocalDateTime local;
    };
    thread_local LastSecond last;
    thread_local const int threadId = platform::CurrentThreadId();
    static const int processId = platform::CurrentProcessId();

    TLogEntry entry;
    entry.kind = kind;
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
    entry.instant.seconds = nanoseconds / 1000000000;
    entry.instant.nanoseconds = int32_t(nanoseconds % 1000000000);
    if (entry.instant.seconds != last.seconds) {
        // Converted with zero nanoseconds because the result serves the whole second; each entry
        // sets its own milliseconds below, for example 250,000,000 ns gives 250.
        last.local = platform::PosixTimeToLocal({entry.instant.seconds, 0});
        last.seconds = entry.instant.seconds;
    }
    entry.local = last.local;
    entry.local.millisecond = entry.instant.nanoseconds / 1000000;
    entry.processId = processId;
    entry.threadId = threadId;
    entry.category = std::move(category);
    entry.text = std::move(text);
    entry.details = std::move(details);
    return entry;
}
