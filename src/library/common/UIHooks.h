// The small interfaces through which the core reports to a user interface: a progress panel, a
// status label, a memo, and the hook that lets pending window messages run during long steps.
// The wizard implements them with its widgets; quiet runs leave them unset, and every caller
// accepts a missing one.
#pragma once

#include <functional>
#include <string>

// A stepped progress bar: Steps make a full bar, StepBy advances it.
class TProgressPanel {
  public:
    virtual ~TProgressPanel() = default;
    virtual int Steps() const = 0;
    // Below 1 counts as 1.
    virtual void SetSteps(int steps) = 0;
    virtual int Position() const = 0;
    virtual void StepBy(int n) = 0;
    virtual void SetPosition(int n) = 0;
    virtual void Reset() = 0;
    virtual bool Visible() const = 0;
    virtual void SetVisible(bool visible) = 0;
    // A text shown in the bar until the first step.
    virtual void SetInitialText(const std::string& text) = 0;
};

// One line of status text.
class TStatusLabel {
  public:
    virtual ~TStatusLabel() = default;
    virtual std::string Caption() const = 0;
    virtual void SetCaption(const std::string& caption) = 0;
};

// A multi-line text box the engine appends lines to.
class TMemo {
  public:
    virtual ~TMemo() = default;
    virtual void Clear() = 0;
    virtual void AddLine(const std::string& line) = 0;
    // The lines joined by CR LF.
    virtual std::string Text() const = 0;
};

// Lets pending window messages run (a Cancel button reaches a long step this way); does nothing
// until the user interface sets its hook, and nothing on any thread but the one that set it.
void ProcessMessages();
void SetProcessMessagesHook(std::function<void()> hook);
