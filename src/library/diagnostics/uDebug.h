// Debug options: a small INI file that support staff put beside the executable to switch on
// diagnostic behaviour. Each option is read once and cached; an option is set when its value is
// exactly "1". Also the debug-message calls (LogDebug and its companions), which go to the main
// log and, with the option "LogToText", to a plain text log beside the executable.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "AppExceptions.h"
#include "DateUtils.h"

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
// Forgets every cached option and flag and closes the text log, so the next query locates and
// reads the option file again. In debug mode the options asked for so far are first written to
// the option file's section "All Values 1470", as at program end.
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

// The text log: plain lines with the time, the time since the previous line, computer, user and
// an indentation that follows method entry and exit. It falls silent at its first write error.
// Safe from several threads: lines never mix.
class TLogDebugMsg : public TApplicationExceptionHandler {
  public:
    // Opens fileName for the program at exePath. A log begun more than keepDays days ago (or any
    // log with clearOnStart) becomes the ".old.log" file, replacing the one before, and a new log
    // begins; a younger one is appended to. Installs its exception handler, logs the name to the
    // main log and writes the banner. Never raises: a log that cannot be written stays silent.
    TLogDebugMsg(const std::string& fileName, const std::string& exePath, int keepDays,
                 bool clearOnStart);
    // Gives the previous exception handler back (when its own is still installed) and writes
    // "***** Log Ends for ... *****".
    ~TLogDebugMsg() override;
    TLogDebugMsg(const TLogDebugMsg&) = delete;
    TLogDebugMsg& operator=(const TLogDebugMsg&) = delete;

    const std::string& FileName() const { return fileName_; }
    // False after the first write error; the log then writes nothing more.
    bool Writable() const;
    // 0 to 100 levels of two blanks.
    int Indentation() const;

    // One line (line breaks inside text become CR LF). A negative indentChange applies before
    // the line, a positive one after it.
    void LogDebugMsg(const std::string& text, int indentChange = 0);
    // The text log's own exception handler: the line "##### Exception ##### = ..." with the
    // sender, the exception and the focused form and control, then the error box.
    void HandleException(TObject* sender, const std::exception& e) override;

  private:
    void WriteLine(const std::string& line);

    std::string fileName_;
    std::string exePath_;
    std::string computerName_;
    std::string userName_;
    TApplicationExceptionHandler* previousHandler_ = nullptr;
    mutable std::mutex mutex_;  // guards everything below
    bool writable_ = false;
    TDateTime previousLine_ = 0;
    int indentation_ = 0;
};

// The date a text log begins with (the digits of its first 10 bytes as YYYYMMDD); 0 when the
// file is missing or holds no such date.
TDateTime TextLogStartDate(const std::string& fileName);
// The text log when it is open ("LogToText" and a debug message since start), else nullptr.
TLogDebugMsg* DebugTextLog();
