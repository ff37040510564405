// The application's exception handler: the one place that exceptions reaching the message loop
// go to (the user interface's event loop hands them here, as the platform's application object
// does), and what such handlers need to know about the application: its title, the control that
// raised an exception, and which form and control have the focus. The user interface fills
// these in; without one they stay empty.
#pragma once

#include <exception>
#include <functional>
#include <string>

#include "SysUtils.h"

// A masked edit's rejected input; its message holds "Invalid input value".
QL_DECLARE_EXCEPTION(EDBEditError, Exception);
// A data-aware control's rejected value ("... is not a valid value for Field ...").
QL_DECLARE_EXCEPTION(EDatabaseError, Exception);

class TApplicationExceptionHandler {
  public:
    virtual ~TApplicationExceptionHandler() = default;
    // Reports e, raised while sender handled an event; never raises.
    virtual void HandleException(TObject* sender, const std::exception& e) = 0;
};

// Makes handler the application's exception handler and answers the one it replaces (nullptr
// for none). The caller keeps ownership.
TApplicationExceptionHandler* SetApplicationExceptionHandler(TApplicationExceptionHandler* handler);
TApplicationExceptionHandler* ApplicationExceptionHandler();
// Hands e to the application's handler; without one, shows e's message in an error box.
void HandleApplicationException(TObject* sender, const std::exception& e);
// Runs work, handing whatever it raises to the application's handler: the body of a window's
// slot, from which nothing may reach the event loop.
template <class Work>
void RunGuarded(TObject* sender, Work&& work) {
    try {
        work();
    } catch (const std::exception& e) {
        HandleApplicationException(sender, e);
    }
}

// What a control tells about itself; the user interface's controls and forms implement it.
class TControlIdentity {
  public:
    virtual ~TControlIdentity() = default;
    virtual std::string ControlName() const = 0;
    // A control with a window of its own (an edit, a grid), unlike a label.
    virtual bool IsWindowed() const = 0;
};

// The control's name when object is a control, else empty.
std::string ControlNameOf(const TObject* object);
bool IsWindowedControl(const TObject* object);

// The title shown in the application's messages; the executable's name without extension until
// the program sets it.
std::string ApplicationTitle();
void SetApplicationTitle(const std::string& title);

// The active form and its focused control; either may be missing.
struct TFocus {
    const TObject* form = nullptr;
    const TObject* control = nullptr;
};
// The user interface answers where the focus is; nullptr removes the query.
void SetFocusQuery(std::function<TFocus()> query);
// Where the focus is now; both missing without a user interface.
TFocus CurrentFocus();
