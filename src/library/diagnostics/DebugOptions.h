// The debug options of the option file that support staff put beside the executable (each read
// once and cached), and the plain text log that debug messages also go to with the option
// "LogToText". The program installs them at start (InstallDebugOptions); uDebug.h is how every
// layer asks for them.
#pragma once

#include <mutex>
#include <string>

#include "AppExceptions.h"
#include "DateUtils.h"
#include "uDebug.h"

// Makes the option file beside the executable the source of the debug options. Later calls do
// nothing.
void InstallDebugOptions();
// Forgets every cached option and flag and closes the text log, so the next query locates and
// reads the option file again. In debug mode the options asked for so far are first written to
// the option file's section "All Values 1470", as at program end.
void ResetDebugOptions();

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
