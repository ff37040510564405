// The process-wide logger through which every module logs. Entries are typed (message, error,
// warning, name and value, integer, list, object, exception, system information, separator,
// method entry and exit) and go to the destinations the logger was given. The program installs
// its configured logger at start (see CorCodeSite.h); until then, and after it has closed, a
// disabled stand-by takes every entry. No logging call raises; a disabled logger, or one without
// destinations, writes nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "LogEntry.h"
#include "SysUtils.h"

class TStringList;

// Objects that can describe themselves in an object entry, as components list their published
// properties.
class TPublishedProperties {
  public:
    virtual ~TPublishedProperties() = default;
    // Name and value pairs. May raise: the logger then writes a short note instead.
    virtual std::vector<std::pair<std::string, std::string>> PublishedProperties() const = 0;
};

// The logger: typed entries, a current category, and the destinations entries go to. Safe to
// use from several threads: each entry is formatted on the calling thread and written whole.
class TCodeSiteLogger : public TObject {
  public:
    TCodeSiteLogger();
    ~TCodeSiteLogger() override;
    TCodeSiteLogger(const TCodeSiteLogger&) = delete;
    TCodeSiteLogger& operator=(const TCodeSiteLogger&) = delete;
    const char* ClassName() const override { return "TCodeSiteLogger"; }

    // A disabled logger accepts every entry and writes nothing.
    bool Enabled() const { return enabled_.load(std::memory_order_relaxed); }
    void SetEnabled(bool enabled) { enabled_.store(enabled, std::memory_order_relaxed); }
    // The category that every entry carries.
    std::string Category() const;
    void SetCategory(const std::string& category);

    virtual void Send(const std::string& message);
    // An object entry: the component's published properties (see TPublishedProperties), or
    // only its class name. When listing them raises, the value entry title = "Unable to
    // Codesite.Send - " + class name takes its place; a null component shows as "nil".
    virtual void Send(const std::string& title, const TObject* component);
    virtual void SendError(const std::string& message);
    virtual void SendWarning(const std::string& message);
    // Shown as name = 'value'.
    virtual void SendValue(const std::string& name, const std::string& value);
    virtual void SendInteger(const std::string& name, int64_t value);
    virtual void SendStringList(const std::string& name, const TStringList& list);
    // The title, then "[" + class name + "] " + message.
    virtual void SendException(const std::string& title, const std::exception& e);
    virtual void AddSeparator();
    virtual void EnterMethod(const std::string& name);
    virtual void ExitMethod(const std::string& name);

    // The destinations are shared with entries in flight, so a destination removed while
    // another thread writes to it stays alive until that write ends.
    void AddDestination(std::shared_ptr<TLogDestination> destination);
    void ClearDestinations();
    // Closes the files and connections of every destination; a later entry opens them again.
    void CloseConnection();

  protected:
    // Stamps an entry with the time, the thread and the category and hands it to every
    // destination. Never raises.
    void Post(TLogEntryKind kind, std::string text, std::vector<std::string> details = {});

  private:
    using DestinationList = std::vector<std::shared_ptr<TLogDestination>>;
    std::shared_ptr<const DestinationList> Destinations() const;

    std::atomic<bool> enabled_{true};
    mutable std::mutex stateMutex_;  // guards category_ and destinations_
    std::string category_;
    std::shared_ptr<const DestinationList> destinations_;
    std::mutex deliveryMutex_;  // one entry at a time reaches the destinations
};

// The logger every module logs to: an installed one (InstallCodeSiteLogger), else the program's
// main logger (SetMainCodeSiteLogger), else the disabled stand-by "FoFakeCodeSite".
TCodeSiteLogger& CodeSiteLog();
// The logger for optional debug entries: the current logger when it is enabled and debug entries
// are wanted (the main logger's own switch, or debug mode); else the disabled stand-by, so that
// debug entries cost nothing in normal runs. Cheap: a few flag reads, no lock.
TCodeSiteLogger& DebugCodeSiteLog();
// Makes logger the program's main logger (nullptr: none, the stand-by takes its entries), with
// its wish for debug entries. The caller keeps ownership and must outlive every entry.
void SetMainCodeSiteLogger(TCodeSiteLogger* logger, bool debugEntries);
// Puts logger in place of the main logger (nullptr gives the main one back). The caller keeps
// ownership and must uninstall it before freeing it.
void InstallCodeSiteLogger(TCodeSiteLogger* logger);
// Closes the current logger's files and connections (a new log dispatcher is about to replace the
// old one); later entries open them again.
void CloseCodeSiteConnection();
