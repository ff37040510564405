/*
 * Runs the recorder and rebuild scripts as Python child processes and turns their exit status and
 * printed text into C++ results. A test asks PowerCutUnavailable first, makes its changes while a
 * PowerCutRecorder is mounted, and calls Unmount so that the log is complete. It then gives that
 * log and an earlier snapshot to PowerCutStates, and passes each state it wants to
 * RebuildPowerCutState. Failures come back as values: false, an empty list or a message.
 */
#include "PowerCut.h"

#include <signal.h>
#include <sys/mount.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "TempDir.h"
#include "TestData.h"

namespace {

const char* const kPython = "/usr/bin/python3";
constexpr long kFuseMagic = 0x65735546;

// TestDataFile puts the tests' data folder in front, so the path climbs out of it again to reach
// the support folder beside it.
std::string Script(const std::string& name) {
    return TestDataFile("../support/powercut/" + name);
}

// A failing statfs counts as not mounted, so the polling loops below can call this at any moment.
bool IsFuseMount(const std::string& path) {
    struct statfs facts {};
    return ::statfs(path.c_str(), &facts) == 0 && facts.f_type == kFuseMagic;
}

// Runs a command to its end; its exit status, with what it printed in output.
int RunCommand(const std::vector<std::string>& argv, std::string& output) {
    const TempDir folder;
    const int status = ChildProcess(argv, folder.File("output")).Wait();
    // Read only after Wait, when the output is complete, and before folder goes out of scope and
    // removes the file.
    output = TempDir::Read(folder.File("output"));
    return status;
}

}  // namespace

std::string PowerCutUnavailable() {
    if (::access("/dev/fuse", R_OK | W_OK) != 0) return "/dev/fuse cannot be opened here";
    if (::access("/usr/bin/fusermount3", X_OK) != 0) return "fusermount3 (fuse3) is missing";
    std::string output;
    if (RunCommand({kPython, "-c", "import pyfuse3, trio"}, output) != 0)
        return "pyfuse3 is missing (python3-pyfuse3): " + output;
    return "";
}

PowerCutRecorder::PowerCutRecorder(const std::string& backing, const std::string& mountPoint,
                                   const std::string& logFile)
    : mountPoint_(mountPoint), outputFile_(logFile + ".recorder.txt") {
    process_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{kPython, Script("recorder.py"), backing, mountPoint, logFile},
        outputFile_);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Ends on whichever comes first: the recorder exits, the mount appears or ten seconds pass.
    // Mounted_ is therefore worked out afresh below, and a failed start shows as Mounted() being
    // false.
    while (process_->Running() && !IsFuseMount(mountPoint_) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    mounted_ = process_->Running() && IsFuseMount(mountPoint_);
}

PowerCutRecorder::~PowerCutRecorder() {
    Unmount();
}

bool PowerCutRecorder::Unmount() {
    // The first call resets process_, so a later one, such as the destructor's after an explicit
    // Unmount, does nothing and returns false.
    if (!process_) return false;
    std::string output;
    // A process of the run may still be closing its last file.
    for (int attempt = 0; IsFuseMount(mountPoint_) && attempt < 50; ++attempt) {
        if (RunCommand({"/usr/bin/fusermount3", "-u", mountPoint_}, output) == 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // After 50 tries with pauses of 100 ms, about five seconds, a lazy unmount takes the view out
    // of the tree even while files in it are open.
    if (IsFuseMount(mountPoint_)) ::umount2(mountPoint_.c_str(), MNT_DETACH);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (process_->Running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // A recorder that outlasts the deadline is killed, so a test cannot hang here.
    const int status = process_->Running() ? process_->Stop(SIGKILL) : process_->Wait();
    process_.reset();
    mounted_ = false;
    return status == 0;
}

std::string PowerCutRecorder::Output() const {
    return TempDir::Read(outputFile_);
}

std::vector<TPowerCutState> PowerCutStates(const std::string& snapshot, const std::string& log,
                                           const std::string& model) {
    std::string output;
    std::vector<TPowerCutState> states;
    if (RunCommand({kPython, Script("rebuild.py"), snapshot, log, "--states", model}, output) != 0)
        return states;
    std::istringstream lines(output);
    // The model stays the same while each pair of numbers overwrites the rest: "3 0 3 1" gives
    // point 3 with variants 0 and 1. Reading stops at the end or at the first text that is no
    // number.
    TPowerCutState state{model};
    while (lines >> state.point >> state.variant) states.push_back(state);
    return states;
}

std::string RebuildPowerCutState(const std::string& snapshot, const std::string& log,
                                 const TPowerCutState& state, const std::string& out) {
    std::string output;
    const int status =
        RunCommand({kPython, Script("rebuild.py"), snapshot, log, "--model", state.model, "--point",
                    std::to_string(state.point), "--variant", std::to_string(state.variant), out},
                   output);
    return status == 0 ? "" : "rebuild.py failed: " + output;
}
