// The process-wide logger through which every module logs. Entries are typed (message, error,
// warning, name and value, integer, list, exception, method entry and exit). Until the log
// destinations are configured the logger is silent; callers never need to test for one.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

class TStringList;

class TCodeSiteLogger {
  public:
    virtual ~TCodeSiteLogger() = default;
    // A disabled logger accepts every entry and writes nothing.
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled) { enabled_ = enabled; }

    virtual void Send(const std::string& message) {}
    virtual void SendError(const std::string& message) {}
    virtual void SendWarning(const std::string& message) {}
    // Shown as name = 'value'.
    virtual void SendValue(const std::string& name, const std::string& value) {}
    virtual void SendInteger(const std::string& name, int64_t value) {}
    virtual void SendStringList(const std::string& name, const TStringList& list) {}
    virtual void SendException(const std::string& title, const std::exception& e) {}
    virtual void AddSeparator() {}
    virtual void EnterMethod(const std::string& name) {}
    virtual void ExitMethod(const std::string& name) {}

  private:
    bool enabled_ = true;
};

// The main logger. Always answers a logger: before one is installed, and after the main logger
// was closed at program end, a disabled stand-by that writes nothing.
TCodeSiteLogger& CodeSiteLog();
// The logger for optional debug entries: the main logger in debug mode, else the disabled
// stand-by, so that debug entries cost nothing in normal runs.
TCodeSiteLogger& DebugCodeSiteLog();
// Makes logger the main logger (nullptr restores the stand-by). The caller keeps ownership and
// must uninstall it before freeing it.
void InstallCodeSiteLogger(TCodeSiteLogger* logger);
