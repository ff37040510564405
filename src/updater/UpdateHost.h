// How the update engine meets its user. A run hands TdmUpdate one host, chosen once by the entry:
// the quiet host (UpdateQuietHost.h) for unattended runs, the wizard's host in src/ui, a recording
// host in the tests. Every memo line, status text, progress step, message box, question and pause
// for window messages goes through it, so that no step asks whether the run is quiet: the host
// knows.
//
// The rule that Qt's event pumping imposes on a host that shows windows: the engine calls the host
// from the thread that runs its steps, and ProcessMessages (like a transfer while bytes arrive)
// lets the window's events run in the middle of a step. While a step runs, the window therefore
// starts no other step, offers no Back or Next and does not close; its Cancel only sets the
// engine's Cancelled (the step stops at its next item) or aborts the running transfer.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "CorvDlg.h"
#include "UIHooks.h"

// The memos of the wizard's pages: the chosen zip's contents (CDConfMemo), the download page
// (DownloadMemo), the installation and sharing page (InstallMemo).
enum class TMemoName { CDConf, Download, Install };

// The lines of one memo, kept in the core: what the engine reads back (the line it completes, the
// line ErrorList takes) never comes from a window. A host that shows the memo mirrors the lines
// into its widget from OnChange.
class TMemoLines {
  public:
    void Add(const std::string& line);
    // Completes the last line: its "..." removed, text appended. Answers the completed line;
    // nothing when there is no line to complete.
    std::optional<std::string> CompleteLast(const std::string& text);
    void Clear();
    const std::vector<std::string>& Lines() const { return lines_; }

    // Runs after every change.
    std::function<void(const TMemoLines&)> OnChange;

  private:
    void Changed();
    std::vector<std::string> lines_;
};

// Kinds of status text: the protocol or site changed (text empty), release-check progress,
// download progress.
enum TUpdateStatusKind : int { uskSiteChanged = 0, uskReleaseCheck = 1, uskDownload = 2 };

// Where the download of the selected packages stands, told with every notification of a
// transfer: the host decides the words.
struct TDownloadProgress {
    std::string Package;         // the chunk whose package is arriving
    int64_t SelectionBytes = 0;  // of all the selected chunks' packages, by the release's sizes
    int64_t DoneBytes = 0;       // of those: the packages dealt with, and what has arrived of this
    int64_t BytesPerSecond = 0;  // the rate this run has measured; 0 while there is none
};

// The yes-or-no questions of a run. The first three are put to the user; the wizard answers the
// last two itself, by the rules of a run someone attends.
enum class TUpdateQuestion {
    OpenNotAZipFile,        // a file that should be an archive is none (often a proxy's page):
                            // open it as a web page?
    IgnoreSiteLock,         // the site is locked and SoftwareUpdatesWhenLocked allows going on
    AbortReleaseWalk,       // the numbered walk has read another 100 release files: abandon it?
    InstallDatabaseChange,  // may this run install a release that changes the database?
    ReturnToCaller,         // may the run end by starting the calling program again?
};

class TUpdateHost {
  public:
    virtual ~TUpdateHost() = default;

    // --- What the run shows ---

    // Asked once, when the engine is made; nullptr where the host shows no such thing. The panel
    // also serves the transfers and the release information, which step it by their own work.
    virtual TMemoLines* Memo(TMemoName name) = 0;
    virtual TProgressPanel* ProgressPanel() = 0;
    virtual TStatusLabel* StatusLabel() = 0;
    virtual void Status(TUpdateStatusKind kind, const std::string& text) = 0;
    virtual void DownloadProgress(const TDownloadProgress& progress) = 0;
    // A message box with an OK button. The engine logs the text itself.
    virtual void ShowMessage(const std::string& text, TMsgDlgType type) = 0;

    // --- Questions ---

    // text: the question as the user reads it; empty for those the wizard answers itself.
    virtual bool Ask(TUpdateQuestion question, const std::string& text) = 0;
    // The entry for the special access password, typed into an input box with this caption and
    // prompt; nothing when the user cancels.
    virtual std::optional<std::string> EnterSpecialAccessCode(const std::string& caption,
                                                              const std::string& prompt) = 0;

    // --- Between the items of a step ---

    // Lets pending window messages run; a Cancel pressed meanwhile sets the engine's Cancelled.
    virtual void ProcessMessages() = 0;

    // What the user does to run a failed installation again, as advice ends with it.
    virtual std::string HowToRetry() const { return "install the updates again"; }
};
