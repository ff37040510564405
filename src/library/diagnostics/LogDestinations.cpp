/*
 * Turns log entries into text and delivers them to a log file, a syslog collector over TCP or UDP,
 * or the system log. Each destination works in two steps: Format builds the text from the entry
 * alone, and Deliver sends exactly that text, so it must come from the same destination's Format.
 * File, socket and connection are opened on the first delivery and dropped after a failure, so a
 * later entry opens them again. An entry that cannot be delivered is lost; nothing is queued. Both
 * syslog destinations share FormatSyslogMessage and differ in framing and retry.
 */
#include "LogDestinations.h"

#include <fmt/format.h>

#include <chrono>
#include <climits>
#include <filesystem>

#include "AppendFile.h"
#include "DateUtils.h"
#include "Sockets.h"
#include "SystemFacts.h"
#include "SystemLog.h"
#include "uFileLib.h"

namespace {
// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t year, int month, int day) {
    // January and February count as months 10 and 11 of the year before, which puts the leap day
    // at the end of the year. For 1970-01-01 the year becomes 1969: era 4, year of era 369, day of
    // year 306, day of era 135080, and 4 * 146097 + 135080 - 719468 = 0.
    year -= month <= 2;
    // Division truncates towards zero, so negative years are shifted by 399 to round down.
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yearOfEra = year - era * 400;
    // With March as month 0 the formula gives the days before a month: April is (153 * 1 + 2) / 5
    // = 31.
    const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

// Local time minus UTC, in minutes, at the entry's instant.
int64_t UtcOffsetMinutes(const TLogEntry& entry) {
    // Reads the local clock fields as if they were UTC; the distance to the real instant is the
    // offset. Local 14:30 at 12:30 UTC gives 7200 seconds, so 120 minutes.
    const platform::LocalDateTime& t = entry.local;
    const int64_t localSeconds =
        DaysFromCivil(t.year, t.month, t.day) * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
    return (localSeconds - entry.instant.seconds) / 60;
}

// The lines of a text whose lines end with CR LF, CR or LF.
std::vector<std::string_view> SplitLines(std::string_view text) {
    // The result has at least one element, even for an empty text, so callers may use lines[0].
    // "a", CR LF, "b", LF gives "a", "b" and an empty last line. The views point into the text,
    // which must outlive them.
    std::vector<std::string_view> lines;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n') continue;
        lines.push_back(text.substr(start, i - start));
        // Skips the LF of a CR LF pair, which would otherwise add an empty line.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    lines.push_back(text.substr(start));
    return lines;
}

// Severity numbers of RFC 5424: 3 error, 4 warning, 6 informational, 7 debug.
// TViewerDestination::Deliver switches on the same numbers, so a change here must be made there
// too.
int SyslogSeverity(TLogEntryKind kind) {
    switch (kind) {
        case TLogEntryKind::Error:
        case TLogEntryKind::Exception:
            return 3;
        case TLogEntryKind::Warning:
            return 4;
        case TLogEntryKind::EnterMethod:
        case TLogEntryKind::ExitMethod:
            return 7;
        default:
            return 6;
    }
}

// A header field of RFC 5424: printable ASCII without blanks, "-" when empty, cut to max.
std::string HeaderField(const std::string& value, size_t max) {
    std::string field;
    for (unsigned char c : value)
        if (c > 32 && c < 127 && field.size() < max) field += char(c);
    return field.empty() ? "-" : field;
}

// A structured-data parameter value: '"', '\' and ']' are escaped.
std::string ParamValue(const std::string& value) {
    std::string escaped;
    for (char c : value) {
        // Unescaped, a quote would end the value early. The text a]b is written as a\]b.
        if (c == '"' || c == '\\' || c == ']') escaped += '\\';
        escaped += c;
    }
    return escaped;
}

int64_t PosixSecondsNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}
}  // namespace

// Only the first line of an entry carries the time stamp. Further lines of the text and all
// details are indented by four blanks, which shows where the next entry begins.
std::string FormatLogEntryText(const TLogEntry& entry) {
    const platform::LocalDateTime& t = entry.local;
    const std::vector<std::string_view> lines = SplitLines(entry.text);
    fmt::memory_buffer out;
    fmt::format_to(std::back_inserter(out),
                   "{:04}-{:02}-{:02} {:02}:{:02}:{:02}.{:03} {}:{} {:<11} [{}] {}\n", t.year,
                   t.month, t.day, t.hour, t.minute, t.second, t.millisecond, entry.processId,
                   entry.threadId, LogEntryKindName(entry.kind), entry.category, lines[0]);
    for (size_t i = 1; i < lines.size(); ++i)
        fmt::format_to(std::back_inserter(out), "    {}\n", lines[i]);
    for (const std::string& detail : entry.details)
        for (std::string_view line : SplitLines(detail))
            fmt::format_to(std::back_inserter(out), "    {}\n", line);
    return fmt::to_string(out);
}

std::string FormatSyslogMessage(const TLogEntry& entry, const TSyslogOrigin& origin) {
    const platform::LocalDateTime& t = entry.local;
    const int64_t offset = UtcOffsetMinutes(entry);
    // The sign is written separately from the digits: -330 minutes becomes "-05:30". Dividing the
    // negative number would give a sign on both parts, and lose it in the hours for an offset of
    // -30.
    const int64_t offsetAbs = offset < 0 ? -offset : offset;
    fmt::memory_buffer out;
    // The priority is facility * 8 + severity, here with facility 1 (user level): an error starts
    // with <11>, an information entry with <14>.
    fmt::format_to(std::back_inserter(out),
                   "<{}>1 {:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}{}{:02}:{:02} {} {} {} {} "
                   "[csl@32473 category=\"{}\"",
                   8 + SyslogSeverity(entry.kind), t.year, t.month, t.day, t.hour, t.minute,
                   t.second, t.millisecond, offset < 0 ? '-' : '+', offsetAbs / 60, offsetAbs % 60,
                   HeaderField(origin.hostName, 255), HeaderField(origin.appName, 48),
                   entry.processId, LogEntryKindName(entry.kind), ParamValue(entry.category));
    if (!origin.fileSpec.empty())
        fmt::format_to(std::back_inserter(out), " file=\"{}\"", ParamValue(origin.fileSpec));
    // Text and details are added with their line breaks as they are, so a message can span several
    // lines.
    fmt::format_to(std::back_inserter(out), "] {}", entry.text);
    for (const std::string& detail : entry.details)
        fmt::format_to(std::back_inserter(out), "\n{}", detail);
    return fmt::to_string(out);
}

// --- Log file ---

TLogFileDestination::TLogFileDestination(TLogFileSettings settings)
    : settings_(std::move(settings)) {}

TLogFileDestination::~TLogFileDestination() = default;

// Folder and file name are joined as they stand, so the folder must end with its separator. With
// logByDate the date goes before the extension: "App.csl" becomes "App_" + date + ".csl".
std::string TLogFileDestination::FileNameAt(const platform::LocalDateTime& time) const {
    std::string path = settings_.folder + settings_.fileName;
    if (!settings_.logByDate) return path;
    TDateTime day = 0;
    TryEncodeDate(time.year, time.month, time.day, day);
    return ChangeFileExt(path, "_" + FormatDateTime(settings_.dateFormat, day) + ".csl");
}

// Part 2 of "App.csl" is "App.2.csl".
std::string TLogFileDestination::PartName(const std::string& fileName, int part) {
    return ChangeFileExt(fileName, "." + std::to_string(part) + ".csl");
}

std::string TLogFileDestination::Format(const TLogEntry& entry) const {
    return FormatLogEntryText(entry);
}

void TLogFileDestination::Deliver(const TLogEntry& entry, const std::string& formatted) {
    const platform::LocalDateTime& t = entry.local;
    // The name is worked out only when the entry's date changes, not for every entry.
    if (t.year != day_.year || t.month != day_.month || t.day != day_.day) {
        dayName_ = FileNameAt(t);
        day_ = t;
    }
    // Whether another writer renamed the file, and how much it wrote, is looked at once a
    // second: a file-system query per entry would cost more than the entry.
    const bool look = entry.instant.seconds != lookedAt_;
    // Three reasons to open: nothing is open, the day's name changed, or the file under that name
    // is no longer the one held open, as after a rotation by another process.
    if (!file_ || dayName_ != openName_ || (look && !file_->IsAt(dayName_))) {
        file_ = std::make_unique<platform::AppendFile>(dayName_);
        openName_ = dayName_;
        size_ = file_->Size();
    } else if (look) {
        // Picks up what other writers appended; between two looks size_ grows only by this
        // object's own writes.
        size_ = file_->Size();
    }
    lookedAt_ = entry.instant.seconds;
    // Checked before writing, so a file may exceed the limit by its last entry. Below two parts
    // there is no place to move the file to, and it grows without limit.
    if (settings_.maxParts >= 2 && size_ >= settings_.maxSizeKB * 1024) {
        RotateParts(dayName_);
        // The old handle would follow the renamed file, so the name has to be opened again.
        file_ = std::make_unique<platform::AppendFile>(dayName_);
        size_ = file_->Size();
    }
    // A failed write drops the entry; the next one opens the file again, so logging resumes
    // once the disk has room.
    if (file_->Write(formatted))
        size_ += int64_t(formatted.size());
    else
        file_.reset();
}

void TLogFileDestination::RotateParts(const std::string& fileName) {
    // Another process may have rotated already: then the name holds a fresh file.
    platform::AppendFile current(fileName);
    if (!current.IsOpen() || current.Size() < settings_.maxSizeKB * 1024) return;
    // Parts are numbered without gaps, so only the ones that exist move up.
    std::error_code ignored;
    // Counts the existing parts, at most maxParts - 1, because the current file is one of
    // maxParts.
    int last = 0;
    while (last + 1 < settings_.maxParts &&
           std::filesystem::exists(PartName(fileName, last + 1), ignored))
        ++last;
    // With maxParts 4 and parts 1 to 3 present, part 3 is deleted and last drops to 2; then 2
    // becomes 3, 1 becomes 2 and the current file becomes 1.
    if (last == settings_.maxParts - 1)
        std::filesystem::remove(PartName(fileName, last--), ignored);
    // From the highest number down, so each target name is already free and no part overwrites
    // another.
    for (int part = last; part >= 1; --part)
        std::filesystem::rename(PartName(fileName, part), PartName(fileName, part + 1), ignored);
    std::filesystem::rename(fileName, PartName(fileName, 1), ignored);
}

void TLogFileDestination::Close() {
    file_.reset();
    openName_.clear();
}

// --- Syslog over TCP ---

TSyslogTcpDestination::TSyslogTcpDestination(std::string host, int port, TSyslogOrigin origin)
    : host_(std::move(host)), port_(port), origin_(std::move(origin)) {}

TSyslogTcpDestination::~TSyslogTcpDestination() = default;

// Puts the length in bytes and a blank in front of the message (octet counting). TCP has no
// message borders, and line breaks inside a message rule out using them as the end mark.
std::string TSyslogTcpDestination::Format(const TLogEntry& entry) const {
    std::string message = FormatSyslogMessage(entry, origin_);
    return std::to_string(message.size()) + " " + message;
}

bool TSyslogTcpDestination::Connect() {
    if (sender_) return true;
    // After a failed attempt, entries are dropped without waiting until kRetrySeconds have passed.
    // Otherwise each entry could block its caller for the whole connect timeout.
    if (PosixSecondsNow() < nextAttempt_) return false;
    sender_ = platform::TcpSender::Connect(host_, port_, kConnectTimeoutMs);
    if (!sender_) nextAttempt_ = PosixSecondsNow() + kRetrySeconds;
    return sender_ != nullptr;
}

void TSyslogTcpDestination::Deliver(const TLogEntry& entry, const std::string& formatted) {
    if (!Connect()) return;
    if (sender_->Send(formatted)) return;
    // The collector may have restarted: one new connection, one more try.
    sender_.reset();
    // nextAttempt_ is set only by a failed connect, so a broken connection can be replaced at
    // once. If the second send fails too, the entry is dropped and the next one connects anew.
    if (Connect() && !sender_->Send(formatted)) sender_.reset();
}

void TSyslogTcpDestination::Close() {
    sender_.reset();
    // Lets the next delivery connect immediately, without the rest of a waiting time.
    nextAttempt_ = 0;
}

// --- Syslog over UDP ---

TSyslogUdpDestination::TSyslogUdpDestination(std::string host, int port, TSyslogOrigin origin)
    : host_(std::move(host)), port_(port), origin_(std::move(origin)) {}

TSyslogUdpDestination::~TSyslogUdpDestination() = default;

std::string TSyslogUdpDestination::Format(const TLogEntry& entry) const {
    std::string message = FormatSyslogMessage(entry, origin_);
    // Each message travels in one datagram, so it needs no length in front but must fit: whatever
    // exceeds kMaxDatagram bytes is cut from the end.
    if (message.size() > kMaxDatagram) message.resize(kMaxDatagram);
    return message;
}

// Needs no retry delay as with TCP, because UDP has no connection to wait for. When opening or
// sending fails, the entry is lost and the next one opens the sender again.
void TSyslogUdpDestination::Deliver(const TLogEntry& entry, const std::string& formatted) {
    if (!sender_) sender_ = platform::UdpSender::Open(host_, port_);
    if (sender_ && !sender_->Send(formatted)) sender_.reset();
}

void TSyslogUdpDestination::Close() {
    sender_.reset();
}

// --- Viewer ---

std::string TViewerDestination::Format(const TLogEntry& entry) const {
    std::string text =
        std::string(LogEntryKindName(entry.kind)) + " [" + entry.category + "] " + entry.text;
    for (const std::string& detail : entry.details) text += "\n    " + detail;
    return text;
}

void TViewerDestination::Deliver(const TLogEntry& entry, const std::string& formatted) {
    // Stays in force for severity 6, which has no case below.
    platform::SystemLogSeverity severity = platform::SystemLogSeverity::Information;
    switch (SyslogSeverity(entry.kind)) {
        case 3:
            severity = platform::SystemLogSeverity::Error;
            break;
        case 4:
            severity = platform::SystemLogSeverity::Warning;
            break;
        case 7:
            severity = platform::SystemLogSeverity::Debug;
            break;
    }
    platform::WriteSystemLog(appName_, severity, formatted);
}
