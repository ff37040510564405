// Power cuts for tests: a FUSE view of a real folder that records every change made through it
// (powercut/recorder.py), and the states a power cut during the recorded changes could leave,
// written back into a real folder (powercut/rebuild.py).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "PeerServers.h"

// Why this machine cannot record changes ("" when it can): /dev/fuse, fusermount3 or pyfuse3
// missing.
std::string PowerCutUnavailable();

// mountPoint (an empty folder) shows backing while the object lives; every change made there
// lands in logFile (and logFile + ".data"), in the order the kernel delivered it.
class PowerCutRecorder {
  public:
    PowerCutRecorder(const std::string& backing, const std::string& mountPoint,
                     const std::string& logFile);
    ~PowerCutRecorder();
    PowerCutRecorder(const PowerCutRecorder&) = delete;
    PowerCutRecorder& operator=(const PowerCutRecorder&) = delete;

    // True once the view is live.
    bool Mounted() const { return mounted_; }
    // Unmounts and waits for the recorder to end; true when it ended cleanly, the log complete.
    bool Unmount();
    // What the recorder printed.
    std::string Output() const;

  private:
    std::string mountPoint_, outputFile_;
    std::unique_ptr<ChildProcess> process_;
    bool mounted_ = false;
};

// One state a cut can leave: after the first `point` recorded changes, under a model
// ("synced", "writeback", "reorder"), in one of the variants that model has there.
struct TPowerCutState {
    std::string model;
    int point = 0;
    int variant = 0;
};

// Every state of the model for a recorded log and the snapshot of the folder taken before.
std::vector<TPowerCutState> PowerCutStates(const std::string& snapshot, const std::string& log,
                                           const std::string& model);

// Writes the state into out, which must not exist or be empty; "" or what went wrong.
std::string RebuildPowerCutState(const std::string& snapshot, const std::string& log,
                                 const TPowerCutState& state, const std::string& out);
