/*
 * Carries log entries from the calling threads to a list of destinations and picks the process's
 * current logger. The Send calls build a text and pass it to Post, which stamps and formats the
 * entry on the calling thread and then delivers it under a lock. stateMutex_ covers the category
 * and the list pointer, deliveryMutex_ the writing, and neither is held while the other is taken.
 * The free functions look up the current logger through atomics at each call.
 */
#include "RzCsIntf.h"

#include <atomic>

#include "Classes.h"
#include "uDebug.h"

// --- The logger ---

TCodeSiteLogger::TCodeSiteLogger() : destinations_(std::make_shared<DestinationList>()) {}

TCodeSiteLogger::~TCodeSiteLogger() = default;

std::string TCodeSiteLogger::Category() const {
    std::lock_guard lock(stateMutex_);
    return category_;
}

void TCodeSiteLogger::SetCategory(const std::string& category) {
    std::lock_guard lock(stateMutex_);
    category_ = category;
}

std::shared_ptr<const TCodeSiteLogger::DestinationList> TCodeSiteLogger::Destinations() const {
    std::lock_guard lock(stateMutex_);
    return destinations_;
}

// Copies the list instead of growing it, since Post may be walking the old one without a lock. An
// entry already in flight does not reach the new destination.
void TCodeSiteLogger::AddDestination(std::shared_ptr<TLogDestination> destination) {
    std::lock_guard lock(stateMutex_);
    auto list = std::make_shared<DestinationList>(*destinations_);
    list->push_back(std::move(destination));
    destinations_ = std::move(list);
}

void TCodeSiteLogger::ClearDestinations() {
    std::lock_guard lock(stateMutex_);
    destinations_ = std::make_shared<DestinationList>();
}

void TCodeSiteLogger::CloseConnection() {
    auto list = Destinations();
    // Waits for an entry being written, so that Close cannot run in the middle of a Deliver.
    std::lock_guard lock(deliveryMutex_);
    for (const auto& destination : *list) destination->Close();
}

void TCodeSiteLogger::Post(TLogEntryKind kind, std::string text, std::vector<std::string> details) {
    if (!Enabled()) return;
    try {
        auto list = Destinations();
        if (list->empty()) return;
        const TLogEntry entry = MakeLogEntry(kind, Category(), std::move(text), std::move(details));
        std::vector<std::string> formatted;
        formatted.reserve(list->size());
        // Formatting outside the lock keeps slow text work from holding up other threads. Entries
        // may therefore be delivered in a different order from their time stamps.
        for (const auto& destination : *list) formatted.push_back(destination->Format(entry));
        std::lock_guard lock(deliveryMutex_);
        // A destination that raises ends the loop, so those after it miss this entry. Deliver must
        // not log to this same logger, as the mutex is not recursive.
        for (size_t i = 0; i < list->size(); ++i) (*list)[i]->Deliver(entry, formatted[i]);
    } catch (...) {
        // An entry that cannot be made (out of memory) is lost; the caller goes on.
    }
}

void TCodeSiteLogger::Send(const std::string& message) {
    Post(TLogEntryKind::Message, message);
}

void TCodeSiteLogger::Send(const std::string& title, const TObject* component) {
    if (!Enabled()) return;
    if (!component) {
        Post(TLogEntryKind::Object, title + ": nil");
        return;
    }
    std::vector<std::string> details;
    try {
        // A cast across to an unrelated base: classes without it give null and are logged by class
        // name alone.
        if (auto properties = dynamic_cast<const TPublishedProperties*>(component))
            for (const auto& [name, value] : properties->PublishedProperties())
                details.push_back(name + " = '" + value + "'");
    } catch (...) {
        SendValue(title, std::string("Unable to Codesite.Send - ") + component->ClassName());
        return;
    }
    Post(TLogEntryKind::Object, title + ": " + component->ClassName(), std::move(details));
}

void TCodeSiteLogger::SendError(const std::string& message) {
    Post(TLogEntryKind::Error, message);
}

void TCodeSiteLogger::SendWarning(const std::string& message) {
    Post(TLogEntryKind::Warning, message);
}

void TCodeSiteLogger::SendValue(const std::string& name, const std::string& value) {
    if (!Enabled()) return;
    Post(TLogEntryKind::Value, name + " = '" + value + "'");
}

void TCodeSiteLogger::SendInteger(const std::string& name, int64_t value) {
    if (!Enabled()) return;
    Post(TLogEntryKind::Integer, name + " = " + std::to_string(value));
}

void TCodeSiteLogger::SendStringList(const std::string& name, const TStringList& list) {
    if (!Enabled()) return;
    // ToVector runs before Post is entered, outside Post's own catch, so a failed copy has to be
    // caught here.
    try {
        Post(TLogEntryKind::StringList, name, list.ToVector());
    } catch (...) {
    }
}

void TCodeSiteLogger::SendException(const std::string& title, const std::exception& e) {
    if (!Enabled()) return;
    try {
        Post(TLogEntryKind::Exception, title, {"[" + ExceptionClassName(e) + "] " + e.what()});
    } catch (...) {
    }
}

void TCodeSiteLogger::AddSeparator() {
    Post(TLogEntryKind::Separator, "");
}

void TCodeSiteLogger::EnterMethod(const std::string& name) {
    Post(TLogEntryKind::EnterMethod, name);
}

void TCodeSiteLogger::ExitMethod(const std::string& name) {
    Post(TLogEntryKind::ExitMethod, name);
}

// --- The process-wide loggers ---

namespace {
// Never freed: logging from destructors and other threads at process end stays safe.
std::atomic<TCodeSiteLogger*> installed{nullptr};
std::atomic<TCodeSiteLogger*> mainLogger{nullptr};
// Counts for an installed logger too, though only SetMainCodeSiteLogger sets it.
std::atomic<bool> mainWantsDebugEntries{false};

TCodeSiteLogger& StandBy() {
    static TCodeSiteLogger* standBy = [] {
        auto* logger = new TCodeSiteLogger();
        logger->SetCategory("FoFakeCodeSite");
        logger->SetEnabled(false);
        return logger;
    }();
    return *standBy;
}

TCodeSiteLogger* CurrentLogger() {
    if (TCodeSiteLogger* logger = installed.load(std::memory_order_acquire)) return logger;
    return mainLogger.load(std::memory_order_acquire);
}
}  // namespace

TCodeSiteLogger& CodeSiteLog() {
    TCodeSiteLogger* logger = CurrentLogger();
    return logger ? *logger : StandBy();
}

TCodeSiteLogger& DebugCodeSiteLog() {
    TCodeSiteLogger* logger = CurrentLogger();
    if (logger && logger->Enabled() &&
        (mainWantsDebugEntries.load(std::memory_order_relaxed) || IsDebugMode()))
        return *logger;
    return StandBy();
}

void SetMainCodeSiteLogger(TCodeSiteLogger* logger, bool debugEntries) {
    // Stored before the pointer's release store, so a thread whose acquire load sees the new
    // logger also sees its wish for debug entries.
    mainWantsDebugEntries.store(debugEntries, std::memory_order_relaxed);
    mainLogger.store(logger, std::memory_order_release);
}

void InstallCodeSiteLogger(TCodeSiteLogger* logger) {
    // One slot, not a stack: a second logger replaces the first, and nullptr leads back to the
    // main logger, not to one installed earlier.
    installed.store(logger, std::memory_order_release);
}

void CloseCodeSiteConnection() {
    CodeSiteLog().CloseConnection();
}
