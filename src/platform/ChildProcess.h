// Starting other programs and following them: child processes started from an argument vector
// (never through a shell), their end and exit code, signals, and the pipe that carries a child's
// output back.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace platform {

struct SpawnOptions {
    // The child's working folder; empty keeps the caller's.
    std::string workingDir;
    // The descriptors the child gets as its standard input and output; -1 keeps the caller's.
    int standardInput = -1;
    int standardOutput = -1;
    // The child leads a process group of its own, so that a signal to the group also reaches
    // what it starts.
    bool ownProcessGroup = false;
};

// Starts argv[0] with argv as its arguments; a program name without "/" is searched on PATH.
// Answers the process id, or -1 with error set to the failure's error number (a program that
// cannot be found, read or executed fails here, not in the child).
int SpawnProcess(const std::vector<std::string>& argv, const SpawnOptions& options, int& error);

// Replaces this process by argv[0] (searched on PATH when it has no "/"), which inherits
// keptDescriptor (-1: none) besides the standard ones. Answers only on failure, with its error
// number.
int ExecProgram(const std::vector<std::string>& argv, int keptDescriptor);

// Asks the system to kill this process when its parent ends, however the parent ends; this
// survives replacing the program (ExecProgram) by one that gains no privileges. Linux sends the
// signal when the parent's thread that started this process ends. False when the parent has
// ended already: this process has been handed to another, or nobody reads the pipe that the
// parent gave it as its standard output any more.
bool EndWithParent();

// Waits up to timeoutMs (negative: as long as it takes) for the child to end and reaps it. True
// when it has ended; exitCode then holds its exit code, 128 + the signal's number for a child a
// signal ended.
bool WaitForProcess(int pid, int timeoutMs, int& exitCode);
// Reaps the child whenever it ends, for programs that are left running.
void ReapWhenEnded(int pid);

// Asks the process (with wholeGroup: its process group) to end; a stopped one is continued so
// that it can.
void TerminateProcess(int pid, bool wholeGroup);
// Ends the process (or its group) at once.
void KillProcess(int pid, bool wholeGroup);
// Stops the process until it is continued or killed.
void SuspendProcess(int pid);

// Whether the file is a regular file this process may execute.
bool IsExecutableFile(const std::string& path);
// The error number's text as the system words it.
std::string ErrorText(int error);

// A pipe that holds text and then ends, for a child to read as its standard input or a file
// ("/dev/fd/N"): nothing of the text touches the disk or a command line.
class TextPipe {
  public:
    TextPipe() = default;
    ~TextPipe() { Close(); }
    TextPipe(const TextPipe&) = delete;
    TextPipe& operator=(const TextPipe&) = delete;

    // Fills a new pipe with text; false with error set when the pipe cannot be made or the text
    // does not fit its buffer (EMSGSIZE; a pipe holds at least 64 KB).
    bool Open(const std::string& text, int& error);
    // The end to read the text from; -1 before Open.
    int ReadEnd() const { return readEnd_; }
    void Close();

  private:
    int readEnd_ = -1;
};

// An anonymous pipe that carries a child's output: the child gets WriteEnd() as a standard
// handle, the caller closes its own copy and reads. Neither end is inherited by other children.
class OutputPipe {
  public:
    OutputPipe() = default;
    ~OutputPipe() { Close(); }
    OutputPipe(const OutputPipe&) = delete;
    OutputPipe& operator=(const OutputPipe&) = delete;

    // Opens the pipe, asking for bufferSize bytes of buffer (the system rounds it up to its
    // smallest size); false with error set when it cannot be made.
    bool Open(size_t bufferSize, int& error);
    bool IsOpen() const { return readEnd_ >= 0; }
    int WriteEnd() const { return writeEnd_; }
    // Once the child holds its copy: the data then ends when every writer has closed it.
    void CloseWriteEnd();
    // Waits for data and reads up to size bytes: the count read, 0 at the end of the data, -1
    // once released or on an error. One reader at a time.
    long Read(char* buffer, size_t size);
    // Makes a waiting Read (and every later one) answer -1 at once, even while a grandchild
    // still holds the write end. Safe from any thread while the pipe is open.
    void Release();
    // Only after the reader has stopped reading.
    void Close();

  private:
    int readEnd_ = -1, writeEnd_ = -1;
    // A Release writes one byte here; Read watches it beside the data.
    int releaseRead_ = -1, releaseWrite_ = -1;
};

}  // namespace platform
