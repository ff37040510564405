/*
 * Answers debug option queries from an INI file and, when an option asks for it, appends debug
 * messages to a plain text log. Queries arrive through TIniDebugOptions: comparisons and flags
 * come from a cache, single values from the file. A message opens the log on first use, and
 * TLogDebugMsg then stamps, indents and appends the line. optionsMutex guards the option cache,
 * textLogMutex the log pointer, and each log has its own mutex for its lines. Opening an INI file
 * asks for debug mode again, which is why options are read outside optionsMutex.
 */
#include "DebugOptions.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "CorCodeSite.h"
#include "CorvDlg.h"
#include "CorvDlgCore.h"
#include "Environment.h"
#include "RzCsIntf.h"
#include "UOSInfo.h"
#include "oCorINI.h"
#include "oDbStLst.h"
#include "uFileLib.h"
#include "uStrLib.h"

// --- Debug options ---

namespace {
const char* const kOptionsSection = "Options";

// The options asked for so far (upper-cased name -> value as read), and the file they come from.
struct TDebugOptions {
    TExtStringList cachedOptions{"TDebugOptions.FCachedOptions"};
    std::string optionFile;
    // Decided once, when the object is built: an option file created later counts only after
    // ResetDebugOptions. While it is false every option reads as empty, so debug mode stays off
    // and nothing is written back.
    bool optionFileExists = false;

    TDebugOptions() {
        cachedOptions.SetSorted(true);
        // The first existing file wins; when none exists the first name stays chosen.
        const std::string candidates[] = {
            ChangeFileExt(platform::ExecutablePath(), ".debug.ini"),
            GetExePath() + "CorDebug.ini",
            AddBackslash(GetEnvVar("APPDATA")) + "CorDebug.ini",
            "/CorDebug.ini",
        };
        // For a program "App.exe" this is "App.debug.ini" in the same folder.
        optionFile = candidates[0];
        for (const std::string& candidate : candidates) {
            if (FileExists(candidate)) {
                optionFile = candidate;
                optionFileExists = true;
                break;
            }
        }
    }

    // Support staff read back what the program asked for.
    void WriteAllValues() const {
        // The callers hold optionsMutex and have seen debugMode at 1. Opening the INI file asks
        // for debug mode, and that question is then answered from the flag without locking
        // optionsMutex a second time.
        try {
            TCorIniFile file(optionFile);
            file.EraseSection("All Values");
            for (int row = 0; row < cachedOptions.Count(); ++row)
                file.WriteString("All Values 1470", cachedOptions[row], cachedOptions.GetCol2(row));
        } catch (...) {
            // An option file that cannot be written keeps what it had.
        }
    }
};

// Not recursive: code that holds it must not ask for an option that could still have to be looked
// up.
std::mutex optionsMutex;
TDebugOptions* options = nullptr;  // guarded by optionsMutex

// Flags computed once: -1 not yet, 0 unset, 1 set.
std::atomic<int> debugMode{-1};
std::atomic<int> textLogging{-1};
std::atomic<int> noLogging{-1};

// Runs at program end. After ResetDebugOptions the pointer may be null, and then there is nothing
// to write.
void WriteAllValuesAtExit() {
    std::lock_guard lock(optionsMutex);
    if (options && debugMode.load() == 1) options->WriteAllValues();
}

// The caller must hold optionsMutex, and may use the reference only until it releases the lock,
// because ResetDebugOptions deletes the object.
TDebugOptions& OptionsLocked() {
    if (!options) {
        options = new TDebugOptions();
        // A static, so the exit handler is registered once even when ResetDebugOptions makes this
        // function build the object again.
        static const bool registered = std::atexit(WriteAllValuesAtExit) == 0;
        (void)registered;
    }
    return *options;
}

// A file that cannot be opened or read gives the same result as a missing option, so a query does
// not raise because of it.
std::string ReadOption(const std::string& file, const std::string& name) {
    try {
        return TCorIniFile(file).ReadString(kOptionsSection, name, "");
    } catch (...) {
        return {};
    }
}

bool CachedOptionEquals(const std::string& name, const std::string& value);

// Answers from the atomic flag without a lock once it is known; only the first query goes through
// the option cache. Two threads may both find -1 and work it out, which does no harm since both
// compare the same cached value.
bool CachedOption(std::atomic<int>& flag, const char* name) {
    int known = flag.load(std::memory_order_acquire);
    if (known >= 0) return known == 1;
    // Reading the option file opens an INI file, which asks for debug mode itself: that inner
    // question answers false.
    thread_local bool deciding = false;
    // One guard per thread serves all flags: while any of them is being decided, a nested question
    // about an undecided flag gets false. That answer is not stored, so the outer call still sets
    // the real value.
    if (deciding) return false;
    deciding = true;
    const bool set = CachedOptionEquals(name, "1");
    deciding = false;
    flag.store(set ? 1 : 0, std::memory_order_release);
    return set;
}

bool IsNoLogging() {
    return CachedOption(noLogging, "NoLogging");
}

bool IsTextLogging() {
    return CachedOption(textLogging, "LogToText");
}

// Looks in the cache under the lock, reads the file without it, then locks again to store the
// result. An option missing from the file is cached as empty too, so it does not cause another
// read. Names ignore case, values are compared exactly.
bool CachedOptionEquals(const std::string& name, const std::string& value) {
    const std::string key = UpperCase(name);
    std::string file;
    {
        std::lock_guard lock(optionsMutex);
        TDebugOptions& all = OptionsLocked();
        int row = all.cachedOptions.IndexOf(key);
        if (row >= 0) return all.cachedOptions.GetCol2(row) == value;
        if (all.optionFileExists) file = all.optionFile;
    }
    // Read outside the lock: opening the INI file asks for debug mode.
    const std::string read = file.empty() ? std::string() : ReadOption(file, name);
    std::lock_guard lock(optionsMutex);
    // Everything is fetched again because the lock was released: another thread may have added the
    // same option, whose value then wins, or ResetDebugOptions may have replaced the whole object.
    TDebugOptions& all = OptionsLocked();
    int row = all.cachedOptions.IndexOf(key);
    if (row < 0) row = all.cachedOptions.AddPair(key, read);
    return all.cachedOptions.GetCol2(row) == value;
}

// Reads the file on every call and overwrites the cached value, so later comparisons see the new
// one. Flags already decided in debugMode, textLogging and noLogging do not change until
// ResetDebugOptions.
std::string ReadOptionAfresh(const std::string& name) {
    std::string file;
    {
        std::lock_guard lock(optionsMutex);
        TDebugOptions& all = OptionsLocked();
        if (all.optionFileExists) file = all.optionFile;
    }
    const std::string value = file.empty() ? std::string() : ReadOption(file, name);
    const std::string key = UpperCase(name);
    std::lock_guard lock(optionsMutex);
    TDebugOptions& all = OptionsLocked();
    int row = all.cachedOptions.IndexOf(key);
    if (row < 0)
        all.cachedOptions.AddPair(key, value);
    else
        all.cachedOptions.SetCol2(row, value);
    return value;
}
}  // namespace

// --- The text log ---

namespace {
int debugLogKeepDays = 5;

std::string NormaliseLineBreaks(const std::string& text) {
    // CR LF is first folded to a lone CR. Replacing CR directly would turn an existing CR LF into
    // CR LF LF.
    return ReplaceText(ReplaceText(text, "\r\n", "\r", true), "\r", "\r\n", true);
}

// "NN.SS.ZZZ" of the time between two lines.
std::string ElapsedText(TDateTime from, TDateTime to) {
    // TDateTime counts days, hence 86400000 milliseconds each; adding 0.5 rounds to the nearest
    // one. A difference of 3725250 ms gives "02.05.250", as whole hours are dropped.
    int64_t ms = int64_t((to - from) * 86400000.0 + 0.5);
    // The clock may have been set back between two lines.
    if (ms < 0) ms = 0;
    char text[16];
    std::snprintf(text, sizeof text, "%02d.%02d.%03d", int(ms / 60000 % 60), int(ms / 1000 % 60),
                  int(ms % 1000));
    return text;
}

// "YYYY-MM-DD<tab>HH:NN:SS:ZZZ".
std::string StampText(TDateTime now) {
    int year, month, day, hour, minute, second, ms;
    DecodeDateTime(now, year, month, day, hour, minute, second, ms);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d\t%02d:%02d:%02d:%03d", year, month, day, hour,
                  minute, second, ms);
    return text;
}

// Recursive: opening the log writes to the main log, which may come back here with a debug
// message of its own; that message finds no text log yet.
std::recursive_mutex textLogMutex;
TLogDebugMsg* textLog = nullptr;  // guarded by textLogMutex
// Stays true after a failed opening, so later messages do not try again each time; closing the log
// clears it.
bool textLogTried = false;

// The caller must hold textLogMutex. Deleting the log writes its closing line.
void CloseTextLogLocked() {
    delete textLog;
    textLog = nullptr;
    textLogTried = false;
}

void CloseTextLogAtExit() {
    std::lock_guard lock(textLogMutex);
    CloseTextLogLocked();
}

// The text log, opened on first use; nullptr when it could not be made.
TLogDebugMsg* TextLog() {
    std::lock_guard lock(textLogMutex);
    if (!textLog && !textLogTried) {
        // Set before the log is built: a message that comes back here during construction then
        // gets nullptr instead of starting a second log.
        textLogTried = true;
        static const bool registered = std::atexit(CloseTextLogAtExit) == 0;
        (void)registered;
        try {
            const std::string exePath = platform::ExecutablePath();
            textLog = new TLogDebugMsg(ChangeFileExt(exePath, ".log"), exePath, debugLogKeepDays,
                                       DebugOption("ClearLogOnStart"));
        } catch (...) {
            textLog = nullptr;
        }
    }
    return textLog;
}

// The options of the option file, as every layer asks for them.
class TIniDebugOptions : public TDebugOptionSource {
  public:
    bool OptionEquals(const std::string& name, const std::string& value) override {
        return CachedOptionEquals(name, value);
    }
    std::string OptionValue(const std::string& name) override { return ReadOptionAfresh(name); }
    bool DebugMode() override { return CachedOption(debugMode, "Main1480Debug"); }
    bool NoLogging() override { return IsNoLogging(); }
    void WriteTextLog(const std::string& text, int indentChange) override {
        if (IsTextLogging())
            if (TLogDebugMsg* log = TextLog()) log->LogDebugMsg(text, indentChange);
    }
};
}  // namespace

// Works on at most the first 10 bytes. "2024-03-07" gives the digits 20240307, and so does
// "20240307" followed by other text, since only the first eight digits count.
TDateTime TextLogStartDate(const std::string& fileName) {
    std::ifstream in(fileName, std::ios::binary);
    char head[10] = {};
    in.read(head, sizeof head);
    std::string text(head, size_t(in.gcount()));
    if (text.size() >= 5 && text[4] == '-' && CountChar('-', text) == 2)
        text = RemoveChars(text, "-");
    const std::string digits = KeepChars(text, "0123456789");
    if (digits.size() < 8) return 0;
    TDateTime date = 0;
    if (!TryEncodeDate(std::stoi(digits.substr(0, 4)), std::stoi(digits.substr(4, 2)),
                       std::stoi(digits.substr(6, 2)), date))
        return 0;
    return date;
}

TLogDebugMsg::TLogDebugMsg(const std::string& fileName, const std::string& exePath, int keepDays,
                           bool clearOnStart)
    : fileName_(fileName), exePath_(exePath) {
    try {
        computerName_ = GetComputerNameStr().substr(0, 15);
        userName_ = GetLoginUserName();
        // Makes the first line show the time since this point rather than since day 0.
        previousLine_ = Now();

        const TDateTime started = TextLogStartDate(fileName_);
        // A result of 0 means no readable date, so such a file is moved away as well. With
        // keepDays 5, a log begun on the 1st is still continued on the 6th and replaced on the
        // 7th.
        if (started == 0 || Date() - started > keepDays || clearOnStart) {
            std::error_code ignored;
            if (std::filesystem::exists(fileName_, ignored)) {
                const std::string oldName = ChangeFileExt(fileName_, ".old.log");
                // Errors are ignored here. If the old log cannot be moved, the new lines are
                // appended to it.
                std::filesystem::remove(oldName, ignored);
                std::filesystem::rename(fileName_, oldName, ignored);
            }
        }
        CodeSiteLog().SendValue("Text Log file location", fileName_);
        // Opening for append creates a missing file and proves that it can be written, without
        // changing what it holds.
        writable_ = std::ofstream(fileName_, std::ios::binary | std::ios::app).good();
    } catch (...) {
        writable_ = false;
    }
    // Outside the try block, so exceptions are handled by this object even when its file cannot be
    // written.
    previousHandler_ = SetApplicationExceptionHandler(this);

    LogDebugMsg("***** Log Starts for " + exePath_ + " *****");
    LogDebugMsg("  " + WindowsVersionBanner());
    const std::string version = GetFileVersionStr(exePath_, false);
    if (!version.empty()) LogDebugMsg("  Application Version " + version);
    LogDebugMsg("  Modified Date " + DateTimeToStr(GetFileDateTime(exePath_)));
}

TLogDebugMsg::~TLogDebugMsg() {
    // If another handler was installed since, it stays in place.
    if (ApplicationExceptionHandler() == this) SetApplicationExceptionHandler(previousHandler_);
    LogDebugMsg("***** Log Ends for " + exePath_ + " *****");
}

bool TLogDebugMsg::Writable() const {
    std::lock_guard lock(mutex_);
    return writable_;
}

int TLogDebugMsg::Indentation() const {
    std::lock_guard lock(mutex_);
    return indentation_;
}

void TLogDebugMsg::LogDebugMsg(const std::string& text, int indentChange) {
    std::lock_guard lock(mutex_);
    if (!writable_) return;
    const TDateTime now = Now();
    try {
        // Leaving a method moves its own line back out: at level 2 a change of -1 writes the line
        // with two blanks. The clamp absorbs unbalanced exits, which would otherwise make the
        // blank count below negative.
        if (indentChange < 0) indentation_ = std::clamp(indentation_ + indentChange, 0, 100);
        const std::string line = StampText(now) + "\t" + ElapsedText(previousLine_, now) + "\t" +
                                 computerName_ + "\t" + userName_ + "\t" +
                                 std::string(size_t(indentation_) * 2, ' ') +
                                 NormaliseLineBreaks(text);
        // Entering a method indents only what follows: at level 0 a change of 1 writes this line
        // without blanks and the next one with two.
        if (indentChange > 0) indentation_ = std::clamp(indentation_ + indentChange, 0, 100);
        WriteLine(line);
    } catch (...) {
        CodeSiteLog().SendError("Failed to TLogDebugMsg.LogDebugMsg(" + text + ")");
    }
    // Updated even when the line failed, so the next elapsed time counts from this attempt.
    previousLine_ = now;
}

// Called with mutex_ held. The file is opened and closed for each line, so a line is handed to the
// system before the call returns. One failure switches the log off for good.
void TLogDebugMsg::WriteLine(const std::string& line) {
    std::ofstream out(fileName_, std::ios::binary | std::ios::app);
    out << line << "\r\n";
    out.flush();
    if (!out) writable_ = false;
}

// The line is logged before the box opens, and mutex_ is free again by then, so other threads can
// go on logging while the user reads. Whatever is raised in here is swallowed, since this is
// already the place where exceptions end up.
void TLogDebugMsg::HandleException(TObject* sender, const std::exception& e) {
    try {
        std::string text = "##### Exception ##### = ";
        if (dynamic_cast<const TControlIdentity*>(sender))
            text += ControlNameOf(sender) + ":" + sender->ClassName() + ";";
        text += ExceptionClassName(e) + ":" + e.what() + ";";
        LogDebugMsg(text + " " + ActiveFormAndControlText());
        // An edit error shows just its own message, without the advice to shut down.
        if (dynamic_cast<const EDBEditError*>(&e))
            MsgDlg(e.what(), TMsgDlgType::mtError, mbOK);
        else
            ShowExceptionMsg(e, mbOK,
                             "An unexpected error occurred. We recommend you shut down " +
                                 ApplicationTitle() + " and contact system support");
    } catch (...) {
    }
}

// Does not open the log, unlike TextLog.
TLogDebugMsg* DebugTextLog() {
    std::lock_guard lock(textLogMutex);
    return textLog;
}

void SetDebugLogKeepDays(int days) {
    std::lock_guard lock(textLogMutex);
    debugLogKeepDays = days;
}

// The two mutexes are taken one after the other, not nested. TextLog asks for an option while it
// holds textLogMutex, so nesting them here in the opposite order could deadlock.
void ResetDebugOptions() {
    {
        std::lock_guard lock(textLogMutex);
        CloseTextLogLocked();
    }
    std::lock_guard lock(optionsMutex);
    // Must come before the delete and before the flags are cleared, as it needs both the cached
    // values and debugMode.
    if (options && debugMode.load() == 1) options->WriteAllValues();
    delete options;
    options = nullptr;
    debugMode = textLogging = noLogging = -1;
}

void InstallDebugOptions() {
    // Static because the installed pointer must stay valid after this function returns. It hides
    // the namespace's pointer of the same name.
    static TIniDebugOptions options;
    InstallDebugOptionSource(&options);
}
