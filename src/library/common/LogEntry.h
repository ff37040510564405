// The record a log entry is made into, and what every destination of entries offers: the
// logger of the library's lowest layer hands entries to destinations it does not know.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "LocalTime.h"

enum class TLogEntryKind {
    Message,
    Error,
    Warning,
    Value,
    Integer,
    StringList,
    Object,
    Exception,
    SystemInfo,
    Separator,
    EnterMethod,
    ExitMethod
};

// The kind's name as files and syslog messages show it ("Message", "EnterMethod", ...).
const char* LogEntryKindName(TLogEntryKind kind);

// One typed entry, stamped when it was made.
struct TLogEntry {
    TLogEntryKind kind = TLogEntryKind::Message;
    platform::PosixTime instant;
    platform::LocalDateTime local;  // the instant in local time
    int processId = 0;
    int threadId = 0;
    std::string category;
    std::string text;                  // the headline; may hold line breaks
    std::vector<std::string> details;  // lines of a list, object, exception or system block
};

// How much of a text, and how many further lines, an entry keeps; the rest is cut with a marker
// saying how much.
inline constexpr size_t kMaxLogEntryText = 64 * 1024;
inline constexpr size_t kMaxLogEntryLines = 10000;

// An entry for now on the calling thread, its text and lines cut to the limits above.
TLogEntry MakeLogEntry(TLogEntryKind kind, std::string category, std::string text,
                       std::vector<std::string> details);

// A place entries go to (a file, a collector, the system log).
class TLogDestination {
  public:
    virtual ~TLogDestination() = default;
    // What Deliver writes. Runs outside the logger's lock, on any thread: it may only read
    // settings fixed when the destination was made.
    virtual std::string Format(const TLogEntry& entry) const = 0;
    // Writes a formatted entry; the logger calls it under its lock, one entry at a time.
    virtual void Deliver(const TLogEntry& entry, const std::string& formatted) = 0;
    // Lets go of files and connections; the next entry opens them again.
    virtual void Close() {}
};
