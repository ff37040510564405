/*
 * Runs real child programs through TfisCmdProcess and checks what the caller gets back: output,
 * completion, refusals and log entries. A typical test sets the command, starts it and waits on a
 * Capture, which collects the events raised on the process's own threads and wakes the test. Text
 * and completion come on different threads, so RunToEnd also calls Stop before its callers compare
 * the output.
 */
#include "fisCmdProcess.h"

#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "Recorders.h"
#include "TempDir.h"

namespace {

using namespace std::chrono_literals;

// What a process's events delivered, and on which threads.
class Capture {
  public:
    // Both handlers are replaced here, so a second Capture made on the same process takes over its
    // events from then on, and the earlier one keeps what it has.
    explicit Capture(TfisCmdProcess& process) {
        process.OnProcessText = [this](TfisCmdProcess&, const std::string& text) {
            std::lock_guard lock(mutex_);
            chunks.push_back(text);
            textThreads.push_back(std::this_thread::get_id());
            changed_.notify_all();
        };
        process.OnProcessComplete = [this](TfisCmdProcess&) {
            std::lock_guard lock(mutex_);
            ++completions;
            completeThread = std::this_thread::get_id();
            changed_.notify_all();
        };
    }
    // Until the count of completions reaches count.
    bool WaitComplete(int count = 1) {
        std::unique_lock lock(mutex_);
        // The predicate also holds when the event came before the wait. The count is never reset,
        // so a second run on the same Capture is awaited with 2.
        return changed_.wait_for(lock, 10s, [&] { return completions >= count; });
    }
    bool WaitText(const std::string& part, std::chrono::milliseconds limit = 10s) {
        std::unique_lock lock(mutex_);
        // The search runs over the joined text because a chunk boundary may fall inside part.
        return changed_.wait_for(lock, limit,
                                 [&] { return Joined().find(part) != std::string::npos; });
    }
    std::string Text() {
        std::lock_guard lock(mutex_);
        return Joined();
    }

    std::vector<std::string> chunks;
    std::vector<std::thread::id> textThreads;
    int completions = 0;
    std::thread::id completeThread;

  private:
    // Takes no lock itself: its callers already hold mutex_, which is not recursive.
    std::string Joined() const {
        std::string all;
        for (const std::string& chunk : chunks) all += chunk;
        return all;
    }
    std::mutex mutex_;
    std::condition_variable changed_;
};

// The id a child wrote into its file, once it has.
int PidFrom(const std::string& file) {
    for (int i = 0; i < 500; ++i) {
        const std::string text = TempDir::Read(file);
        // The closing newline shows that echo has written the whole number. Until then the file is
        // read again, 500 times 10 ms or about five seconds in all.
        if (!text.empty() && text.back() == '\n') return std::stoi(text);
        std::this_thread::sleep_for(10ms);
    }
    return -1;
}

bool Alive(int pid) {
    // Signal 0 only asks whether the process exists, and one that ended but was not reaped still
    // does. The guard keeps PidFrom's -1 from kill, where it would mean every process the caller
    // may signal.
    return pid > 0 && ::kill(pid, 0) == 0;
}

// Sets the program and its arguments from argv.
void SetCommand(TfisCmdProcess& process, const std::vector<std::string>& argv) {
    process.ProcessName = argv.at(0);
    process.Arguments.assign(argv.begin() + 1, argv.end());
}

// Runs the program (argv[0]) with its arguments to its end and closes the run.
void RunToEnd(TfisCmdProcess& process, Capture& capture, const std::vector<std::string>& argv) {
    SetCommand(process, argv);
    ASSERT_TRUE(process.Start()) << argv[0];
    ASSERT_TRUE(capture.WaitComplete()) << argv[0];
    EXPECT_TRUE(process.Stop(false)) << argv[0];
}

TEST(CmdProcess, AllOutputArrivesInOrderInChunksOfAtMostTheBufferSize) {
    TfisCmdProcess process;
    Capture capture(process);
    // seq writes 588,895 bytes here, so the output takes at least 1,151 chunks of 512, far more
    // than a pipe holds unless it is read while seq runs.
    process.BufferSize = 512;
    RunToEnd(process, capture, {"seq", "1", "100000"});

    std::string expected;
    for (int i = 1; i <= 100000; ++i) expected += std::to_string(i) + "\n";
    EXPECT_EQ(capture.Text(), expected);
    EXPECT_EQ(capture.completions, 1);
    for (const std::string& chunk : capture.chunks) EXPECT_LE(chunk.size(), 512u);
    EXPECT_NE(capture.completeThread, std::this_thread::get_id());
    for (std::thread::id id : capture.textThreads) {
        EXPECT_NE(id, std::this_thread::get_id());
        EXPECT_NE(id, capture.completeThread);
    }
}

TEST(CmdProcess, ArgumentsAndTheWorkingFolderNeverPassThroughAShell) {
    TempDir dir;
    TfisCmdProcess process;
    Capture capture(process);
    // A shell would split the unquoted argument at its two blanks, and env would then try to run
    // c.
    RunToEnd(process, capture, {"/usr/bin/env", "A=b  c", "/usr/bin/printenv", "A"});
    EXPECT_EQ(capture.Text(), "b  c\n");

    // Each argument arrives whole, whatever it holds.
    Capture printed(process);
    // printf applies the format again for each further argument, so four arguments give four
    // bracketed lines and the empty one shows as [].
    RunToEnd(process, printed, {"/usr/bin/printf", "[%s]\n", "a \"b\" c", "-x", "", "--all"});
    EXPECT_EQ(printed.Text(), "[a \"b\" c]\n[-x]\n[]\n[--all]\n");

    Capture inFolder(process);
    process.CurrentDir = dir.Path();
    RunToEnd(process, inFolder, {"/bin/pwd"});
    // pwd prints the folder with links resolved, so the expected path is resolved too.
    EXPECT_EQ(inFolder.Text(), std::filesystem::canonical(dir.Path()).string() + "\n");

    process.CurrentDir.clear();
    Capture echoed(process);
    // In a shell the semicolon and $( would run touch and create x and y; as plain arguments, echo
    // just prints them with blanks between.
    RunToEnd(process, echoed,
             {"/bin/echo", "a;touch", dir.File("x"), "$(touch", dir.File("y") + ")"});
    EXPECT_EQ(echoed.Text(), "a;touch " + dir.File("x") + " $(touch " + dir.File("y") + ")\n");
    EXPECT_FALSE(std::filesystem::exists(dir.File("x")));
    EXPECT_FALSE(std::filesystem::exists(dir.File("y")));
}

TEST(CmdProcess, StandardInputReachesTheProcessWhichThenSeesItsEnd) {
    TfisCmdProcess process;
    Capture capture(process);
    // cat ends only when its input ends; so does a process that is waited for.
    process.StandardInput = "p@ss word\nsecond line\n";
    SetCommand(process, {"/bin/cat"});
    ASSERT_TRUE(process.Start());
    EXPECT_TRUE(process.WaitForEnd(10000));
    EXPECT_FALSE(process.Running());
    ASSERT_TRUE(capture.WaitComplete());
    EXPECT_EQ(capture.Text(), "p@ss word\nsecond line\n");

    Capture large(process);
    process.StandardInput = std::string(1 << 20, 'x');
    EXPECT_FALSE(process.Start()) << "more than a pipe holds is refused, not half given";
}

TEST(CmdProcess, RunningAndWaitingFollowTheProcess) {
    TfisCmdProcess process;
    EXPECT_FALSE(process.Running());
    EXPECT_TRUE(process.WaitForEnd(0)) << "nothing runs";
    SetCommand(process, {"/bin/sleep", "30"});
    ASSERT_TRUE(process.Start());
    EXPECT_TRUE(process.Running());
    EXPECT_FALSE(process.WaitForEnd(100));
    EXPECT_TRUE(process.Stop(true));
    EXPECT_FALSE(process.Running());
}

TEST(CmdProcess, AProcessThatNeverEndsStopsOnlyWithForce) {
    TempDir dir;
    const struct {
        const char* what;
        std::string script;
    } cases[] = {
        {"ends when asked", "echo $$ > " + dir.File("pid") + "; exec sleep 1000"},
        {"ignores the request and is killed",
         "trap '' TERM; echo $$ > " + dir.File("pid") + "; exec sleep 1000"},
    };
    for (const auto& c : cases) {
        // Otherwise PidFrom could return the id left by the case before.
        std::filesystem::remove(dir.File("pid"));
        TfisCmdProcess process;
        Capture capture(process);
        // exec keeps the shell's process id, so $$ names the sleep itself, and an ignored TERM
        // stays ignored across exec. The trap comes before echo, so it is in force once the id can
        // be read.
        SetCommand(process, {"/bin/sh", "-c", c.script});
        ASSERT_TRUE(process.Start()) << c.what;
        const int pid = PidFrom(dir.File("pid"));
        ASSERT_TRUE(Alive(pid)) << c.what;

        EXPECT_FALSE(process.Stop(false)) << c.what;
        EXPECT_FALSE(process.Start()) << c.what << ": a second run while the first goes on";
        EXPECT_TRUE(Alive(pid)) << c.what;

        EXPECT_TRUE(process.Terminate()) << c.what;
        EXPECT_FALSE(Alive(pid)) << c.what << ": ended and reaped";
        // A run ended by Terminate raises no completion event.
        EXPECT_EQ(capture.completions, 0) << c.what;
    }
}

TEST(CmdProcess, AReaderHeldUpByALeftoverWriterIsReleasedAtStop) {
    TfisCmdProcess process;
    Capture capture(process);
    // The shell ends at once; what it left running keeps the pipe open.
    SetCommand(process, {"/bin/sh", "-c", "sleep 30 & echo \"$! started\""});
    ASSERT_TRUE(process.Start());
    // Completion follows the shell's own end, although the pipe has not reached its end: the
    // background sleep inherited the write side.
    ASSERT_TRUE(capture.WaitComplete());
    ASSERT_TRUE(capture.WaitText(" started\n"));
    // stoi stops at the blank before "started"; the wait above ensures that the number has arrived
    // whole.
    const pid_t leftover = std::stoi(capture.Text());
    EXPECT_TRUE(process.Stop(false));
    EXPECT_EQ(::kill(leftover, 0), 0) << "Stop returned while the leftover writer still runs";
    ::kill(leftover, SIGKILL);
    EXPECT_EQ(capture.Text(), std::to_string(leftover) + " started\n");
    EXPECT_EQ(capture.completions, 1);
}

TEST(CmdProcess, AProcessThatWritesNothingCompletesOnceAndAllowsTheNextRun) {
    TfisCmdProcess process;
    Capture capture(process);
    SetCommand(process, {"/bin/true"});
    ASSERT_TRUE(process.Start());
    ASSERT_TRUE(capture.WaitComplete());
    EXPECT_EQ(capture.completions, 1);
    EXPECT_TRUE(process.Start()) << "the ended run is closed first";
    ASSERT_TRUE(capture.WaitComplete(2));
    EXPECT_TRUE(process.Stop(false));
    EXPECT_EQ(capture.completions, 2);
    EXPECT_TRUE(capture.chunks.empty());
}

TEST(CmdProcess, WhatCannotStartGivesFalse) {
    RecordingLogger log;
    TfisCmdProcess process;
    Capture capture(process);
    for (const std::string& name : {std::string(), std::string("/absent/program")}) {
        SetCommand(process, {name, "-x"});
        EXPECT_FALSE(process.Start()) << name;
    }
    SetCommand(process, {"/bin/echo", "ok"});
    // Here the program exists and the folder does not; the log entry still names the program.
    process.CurrentDir = "/absent/folder";
    EXPECT_FALSE(process.Start());
    EXPECT_EQ(log.entries.back(),
              "error: TfisCmdProcess: cannot start \"/bin/echo\": No such file or directory");
    process.CurrentDir.clear();
    RunToEnd(process, capture, {"/bin/echo", "ok"});
    EXPECT_EQ(capture.Text(), "ok\n");
}

TEST(CmdProcess, AFailingHandlerIsLoggedAndTheRunGoesOn) {
    RecordingLogger log;
    TfisCmdProcess process;
    Capture capture(process);
    // Replaces only Capture's text handler; its completion handler stays, as RunToEnd waits for
    // it.
    process.OnProcessText = [](TfisCmdProcess&, const std::string&) {
        throw Exception("handler failed");
    };
    RunToEnd(process, capture, {"/bin/echo", "text"});
    EXPECT_EQ(log.entries,
              std::vector<std::string>{"exception: TfisCmdProcess.OnProcessText: handler failed"});
}

}  // namespace
