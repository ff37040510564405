// The progress window: a small window that asks the user to wait while the program works, driven
// through the module's functions. One window per process at most.
#pragma once

#include <functional>
#include <string>

#include "CorForm.h"

class QFrame;
class QProgressBar;
class TCorButton;

class TfmProgress : public TCorFormNoDB {
    Q_OBJECT
  public:
    explicit TfmProgress(bool stayOnTop = false);

    // Runs once, from the event loop, after the window first shows (or, for a modal start
    // without a main window, in its place); a modal window then closes with OK.
    std::function<void()> OnProgressActivate;
    // Set once the window has been shown.
    bool Active() const { return active_; }
    // The second text as last given, before it was fitted to its label.
    const std::string& Text2() const { return text2_; }

    QProgressBar* aniProgress;
    QFrame* pnMessages;
    QLabel* lbText1;
    QLabel* lbText2;
    TCorButton* btnActivate;

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    friend int StartProgress(const std::string&, const std::string&, const std::string&, bool);
    friend void UpdateProgress(const std::string&, const std::string&, const std::string&);
    friend void EndProgress();

    void Activate();

    bool active_ = false;
    bool modal_ = false;
    std::string text2_;
};

// The process's progress window; nullptr when there is none.
TfmProgress* ProgressForm();
// Ends the current window (EndProgress) and makes a new, hidden one; the caller may set its
// OnProgressActivate before StartProgress.
TfmProgress& NewProgressForm(bool stayOnTop = false);

// Creates the window when needed, applies the texts and places it over the active window (or the
// main window). Modal: shows it modally, frees it and returns its modal result; without a main
// window it only runs OnProgressActivate and returns 0. Not modal: shows it when there is a main
// window, lets pending events run and returns 0.
int StartProgress(const std::string& caption, const std::string& text1, const std::string& text2,
                  bool modal);
// EndProgress, then a new window (staying on top when asked) started not modally.
void ShowProgress(const std::string& caption, const std::string& text1, const std::string& text2,
                  bool stayOnTop);
// Applies the texts to the window, creating it through ShowProgress when there is none. An empty
// caption keeps the current one; text 1 changes when given or when text 2 is empty; text 2 is
// fitted to its label, which hides when it is empty.
void UpdateProgress(const std::string& caption, const std::string& text1, const std::string& text2);
// A modal window closes with OK, any other is freed; harmless without a window.
void EndProgress();
// Hides or shows the window when ProgressActive.
void SetProgressVisible(bool visible);
// The window exists and is active or showing.
bool ProgressActive();
