// A recording logger for code that logs from worker threads: every entry is recorded under a
// lock, string lists too ("list: NAME = item|item"). Tests read `entries` once the threads ended.
#pragma once

#include <mutex>
#include <string>

#include "Classes.h"
#include "Recorders.h"

// Each override takes the lock, then calls the base method by its qualified name, so the entries
// keep the base's wording.
class ThreadSafeLogger : public RecordingLogger {
  public:
    void Send(const std::string& message) override {
        Locked([&] { RecordingLogger::Send(message); });
    }
    void SendError(const std::string& message) override {
        Locked([&] { RecordingLogger::SendError(message); });
    }
    void SendWarning(const std::string& message) override {
        Locked([&] { RecordingLogger::SendWarning(message); });
    }
    void SendValue(const std::string& name, const std::string& value) override {
        Locked([&] { RecordingLogger::SendValue(name, value); });
    }
    void SendInteger(const std::string& name, int64_t value) override {
        Locked([&] { RecordingLogger::SendInteger(name, value); });
    }
    void SendException(const std::string& title, const std::exception& e) override {
        Locked([&] { RecordingLogger::SendException(title, e); });
    }
    void SendStringList(const std::string& name, const TStringList& list) override {
        // Joined before the lock is taken, so other threads wait just for the push_back. A list of
        // "a" and "b" named N gives "list: N = a|b".
        std::string items;
        for (int i = 0; i < list.Count(); ++i) items += (i ? "|" : "") + list[i];
        Locked([&] { entries.push_back("list: " + name + " = " + items); });
    }
    void EnterMethod(const std::string& name) override {
        Locked([&] { RecordingLogger::EnterMethod(name); });
    }
    void ExitMethod(const std::string& name) override {
        Locked([&] { RecordingLogger::ExitMethod(name); });
    }

    // Some entry begins with prefix.
    bool Has(const std::string& prefix) const {
        // rfind from position 0 can match just at the start of the entry. Reads without the lock,
        // so no thread may still be logging.
        for (const std::string& entry : entries)
            if (entry.rfind(prefix, 0) == 0) return true;
        return false;
    }
    // Some entry contains text anywhere.
    bool Mentions(const std::string& text) const {
        for (const std::string& entry : entries)
            if (entry.find(text) != std::string::npos) return true;
        return false;
    }

  protected:
    // The mutex is not recursive: a body that called one of the locking overrides would block
    // itself. The qualified base calls append straight to entries.
    template <typename Body>
    void Locked(Body body) {
        std::lock_guard lock(mutex_);
        body();
    }

  private:
    // Guards the appends to entries. It is not mutable, so the const readers cannot take it.
    std::mutex mutex_;
};
