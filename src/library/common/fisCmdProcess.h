// Runs a console program hidden and captures its standard output through a pipe: a reader
// thread hands on the text as it arrives and a waiter thread reports the process's end. The
// events run on those threads; a handler that touches the user interface hands over to the main
// thread itself. Start, Stop and the destructor belong to the owner's thread. Nothing here raises.
// A program that a termination signal ends (Termination.h) ends the process and its group first.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "SysUtils.h"
#include "Termination.h"

class TfisCmdProcess : public TObject {
  public:
    using TProcessTextEvent = std::function<void(TfisCmdProcess& sender, const std::string& text)>;
    using TProcessCompleteEvent = std::function<void(TfisCmdProcess& sender)>;

    TfisCmdProcess();
    // Stops with Force.
    ~TfisCmdProcess() override;
    TfisCmdProcess(const TfisCmdProcess&) = delete;
    TfisCmdProcess& operator=(const TfisCmdProcess&) = delete;
    const char* ClassName() const override { return "TfisCmdProcess"; }

    // The program (searched on PATH when it has no folder) and its arguments, each item exactly
    // one argument whatever it holds; never run through a shell.
    std::string ProcessName;
    std::vector<std::string> Arguments;
    // The process's working folder; empty: this process's.
    std::string CurrentDir;
    // The pipe's buffer size and the most one read (and one OnProcessText) passes on.
    unsigned BufferSize = 1024;
    // The process is stopped as soon as it has started, until someone continues it.
    bool Suspended = false;
    // What the process reads on its standard input, which then ends (at most 64 KB); none: the
    // process shares ours. A password goes here rather than on the command line, which every
    // local user can read; it is never logged.
    std::optional<std::string> StandardInput;
    // A chunk of standard output, on the reader thread; without a handler nothing reads the pipe.
    TProcessTextEvent OnProcessText;
    // The process has ended, on the waiter thread. It must not call Start or Stop, which wait
    // for it to return.
    TProcessCompleteEvent OnProcessComplete;

    // Starts ProcessName with Arguments; false while the previous process still runs, or when the
    // pipe or the process cannot be made.
    bool Start();
    // Ends the current run. Without force it refuses (false) while the process runs; with force
    // it asks the process and everything it started to end, and kills them when they do not end
    // in time. The output that is still in the pipe reaches OnProcessText first.
    bool Stop(bool force);
    // Stop with Force.
    bool Terminate() { return Stop(true); }
    // The process of the last Start has not ended.
    bool Running() const;
    // Waits up to timeoutMs for the process to end; true when it has ended or none runs.
    bool WaitForEnd(int timeoutMs) const;

  private:
    class TPipeThread;
    class TWaitThread;

    void ClosePipe();

    platform::OutputPipe pipe_;
    int pid_ = -1;
    std::unique_ptr<TPipeThread> reader_;
    std::unique_ptr<TWaitThread> waiter_;
    // Looks at pid_ and waiter_, which stay while it is held.
    platform::TerminationCleanup endOnTermination_;
};
