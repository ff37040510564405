/*
 * Routes exceptions to one process-wide handler and holds the title and focus query that handlers
 * ask for. The handler is a single atomic pointer, so replacing and reading it takes no lock,
 * while title and query share a mutex. Each lookup has a fallback: an error box, the executable's
 * name or an empty focus.
 */
#include "AppExceptions.h"

#include <atomic>
#include <mutex>

#include "CorvDlg.h"
#include "Environment.h"
#include "uFileLib.h"

namespace {
std::atomic<TApplicationExceptionHandler*> handler{nullptr};
std::mutex settingsMutex;  // guards title and focusQuery
std::string title;
std::function<TFocus()> focusQuery;
}  // namespace

TApplicationExceptionHandler* SetApplicationExceptionHandler(
    TApplicationExceptionHandler* newHandler) {
    return handler.exchange(newHandler);
}

TApplicationExceptionHandler* ApplicationExceptionHandler() {
    return handler.load();
}

void HandleApplicationException(TObject* sender, const std::exception& e) {
    // Loaded once, so the null test and the call see the same handler even if another thread
    // replaces it in between.
    if (TApplicationExceptionHandler* current = handler.load())
        current->HandleException(sender, e);
    else
        ShowErrorMsg(e.what());
}

std::string ControlNameOf(const TObject* object) {
    // The cast gives null both for a null object and for one that is no control, so either yields
    // an empty name.
    auto control = dynamic_cast<const TControlIdentity*>(object);
    return control ? control->ControlName() : std::string();
}

bool IsWindowedControl(const TObject* object) {
    auto control = dynamic_cast<const TControlIdentity*>(object);
    return control && control->IsWindowed();
}

std::string ApplicationTitle() {
    std::lock_guard lock(settingsMutex);
    if (title.empty()) return ChangeFileExt(ExtractFileName(platform::ExecutablePath()), "");
    return title;
}

void SetApplicationTitle(const std::string& newTitle) {
    std::lock_guard lock(settingsMutex);
    title = newTitle;
}

void SetFocusQuery(std::function<TFocus()> query) {
    std::lock_guard lock(settingsMutex);
    focusQuery = std::move(query);
}

TFocus CurrentFocus() {
    // The query is copied out and called after the lock is released: the mutex is not recursive,
    // so a query that asked for the title or replaced itself would otherwise deadlock.
    std::function<TFocus()> query;
    {
        std::lock_guard lock(settingsMutex);
        query = focusQuery;
    }
    return query ? query() : TFocus{};
}
