// Where log entries go: an entry's readable text form, and the destinations (a date-named log file
// split into parts, a syslog collector over TCP or UDP, the system log as the live viewer). A
// destination never raises: an entry it cannot write is lost.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "LogEntry.h"

namespace platform {
class AppendFile;
class TcpSender;
class UdpSender;
}  // namespace platform

// The readable block of an entry: a header line
//   "YYYY-MM-DD HH:NN:SS.ZZZ PID:TID KIND [CATEGORY] TEXT"
// (KIND padded to 11 characters), then one line per further line of the text and per detail,
// each indented by four blanks. Every line ends with "\n".
std::string FormatLogEntryText(const TLogEntry& entry);

// The sender's names in syslog messages.
struct TSyslogOrigin {
    std::string hostName;  // this computer
    std::string appName;   // the executable's name
    std::string fileSpec;  // where the collector is asked to keep the log (may be empty)
};

// The entry as an RFC 5424 message: "<PRI>1 TIMESTAMP HOST APP PROCID KIND [csl@32473
// category=".." file=".."] TEXT", facility user, severity by kind; details follow the text,
// one per line.
std::string FormatSyslogMessage(const TLogEntry& entry, const TSyslogOrigin& origin);

// How the log file is named and split.
struct TLogFileSettings {
    std::string folder;    // ends with the delimiter
    std::string fileName;  // such as "user1.csl"
    bool logByDate = true;
    std::string dateFormat = "YYMMDD";
    int maxParts = 1;           // below 2: one file per day
    int64_t maxSizeKB = 10000;  // size of one part, in KiB
};

// The local log file. By date, entries of a day go to the file name with its extension
// replaced by "_" + the day in dateFormat + ".csl". Split into parts, the file being written
// always has that name; when it has reached maxSizeKB it becomes part ".1" (the earlier ".1"
// becomes ".2", and so on; the part beyond maxParts - 1 is deleted) and a new file starts.
// Other processes may append to the same file; a part renamed by one of them is followed within
// a second.
class TLogFileDestination : public TLogDestination {
  public:
    explicit TLogFileDestination(TLogFileSettings settings);
    ~TLogFileDestination() override;

    const TLogFileSettings& Settings() const { return settings_; }
    // The file that entries made at this local time go to.
    std::string FileNameAt(const platform::LocalDateTime& time) const;
    // Part n (1 .. maxParts - 1) of the file name given.
    static std::string PartName(const std::string& fileName, int part);

    std::string Format(const TLogEntry& entry) const override;
    void Deliver(const TLogEntry& entry, const std::string& formatted) override;
    void Close() override;

  private:
    void RotateParts(const std::string& fileName);
    TLogFileSettings settings_;
    std::unique_ptr<platform::AppendFile> file_;
    std::string openName_;
    platform::LocalDateTime day_;  // the day dayName_ belongs to
    std::string dayName_;
    int64_t lookedAt_ = 0;  // POSIX second of the last look at the file
    int64_t size_ = 0;      // the file's size as last seen plus what was written since
};

// Syslog over TCP with octet-counted framing ("LENGTH MESSAGE"). Connects on the first entry;
// after a failed connection it waits kRetrySeconds before trying again and drops entries
// meanwhile, so an absent collector costs one short connection attempt now and then.
class TSyslogTcpDestination : public TLogDestination {
  public:
    static constexpr int kConnectTimeoutMs = 2000;
    static constexpr int kRetrySeconds = 30;
    TSyslogTcpDestination(std::string host, int port, TSyslogOrigin origin);
    ~TSyslogTcpDestination() override;

    std::string Format(const TLogEntry& entry) const override;
    void Deliver(const TLogEntry& entry, const std::string& formatted) override;
    void Close() override;

  private:
    bool Connect();
    std::string host_;
    int port_;
    TSyslogOrigin origin_;
    std::unique_ptr<platform::TcpSender> sender_;
    int64_t nextAttempt_ = 0;  // POSIX seconds
};

// Syslog over UDP, one datagram per entry.
class TSyslogUdpDestination : public TLogDestination {
  public:
    // Longer messages are cut: a datagram above this does not pass every network.
    static constexpr size_t kMaxDatagram = 8192;
    TSyslogUdpDestination(std::string host, int port, TSyslogOrigin origin);
    ~TSyslogUdpDestination() override;

    std::string Format(const TLogEntry& entry) const override;
    void Deliver(const TLogEntry& entry, const std::string& formatted) override;
    void Close() override;

  private:
    std::string host_;
    int port_;
    TSyslogOrigin origin_;
    std::unique_ptr<platform::UdpSender> sender_;
};

// The live viewer: the system log, under the executable's name.
class TViewerDestination : public TLogDestination {
  public:
    explicit TViewerDestination(std::string appName) : appName_(std::move(appName)) {}
    std::string Format(const TLogEntry& entry) const override;
    void Deliver(const TLogEntry& entry, const std::string& formatted) override;

  private:
    std::string appName_;
};
