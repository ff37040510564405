// An update cut by a power failure at any moment: one quiet run of the installed program records
// every change it makes to the program folder through a FUSE view, then every state a power cut
// could have left (by three models of what reaches the disk) is written back into the program
// folder and the next quiet run must leave each module whole, and never report success over a
// torn one.
//
// QL_POWERCUT_ALL=1 checks every state instead of an even sample of each model.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>

#include "EngineRun.h"
#include "PowerCut.h"
#include "uStrLib.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t kSampledStates = 40;
constexpr int kInstallationFailed = 5;  // TQuietExitCode::InstallationFailed
// A shared library that no package brings: held back during the exclusive installation.
constexpr const char* kLibrary = "ACE32.DLL";
constexpr const char* kLibraryContent = "database client";

// A module of the release: its files, each as version 1 and release 2 hold it.
struct TModule {
    std::string chunk;
    std::vector<std::string> files;
    std::string keys;
};

// How the next run left the folder.
struct TOutcome {
    int exitCode = -1;
    bool completed = false;
};

class EnginePowerCut : public EngineRunTest {
  protected:
    void SetUp() override {
        if (const std::string reason = PowerCutUnavailable(); !reason.empty())
            GTEST_SKIP() << reason;
        EngineRunTest::SetUp();
        if (HasFatalFailure()) return;
        // A program with a version resource that needs every user out (the database client
        // library is backed up, removed and restored around it), a module of data files without
        // one, and one with a file large enough to take many writes.
        modules_ = {{"QUILLET",
                     {"Quillet.exe", "Quillet.dat", "Quillet.cfg"},
                     "Version=4.1.0.7\r\nNeedsExclusive=1\r\n"},
                    {"DATA", {"Data.dat", "Data.idx", "Data.txt"}, "Version=1.0\r\n"},
                    {"HELP", {"Help.chm", "Help.idx"}, "Version=1.0\r\n"}};
        std::vector<TReleaseChunk> chunks;
        for (const TModule& module : modules_) {
            for (const std::string& name : module.files) {
                releaseTwo_[name] = "release 2 of " + name;
                versionOne_[name] = "version 1 of " + name;
            }
            chunks.push_back({module.chunk, module.files, module.keys});
        }
        releaseTwo_["Quillet.exe"] = VersionedProgram("app32.exe");
        versionOne_["Quillet.exe"] = VersionedProgram("noversion.exe");
        releaseTwo_["Help.chm"] = RandomBytes(600 << 10, 2);
        for (const auto& [name, content] : releaseTwo_) product.Write(name, content);
        Publish("site", ReleaseDescription(chunks));
        for (const auto& [name, content] : versionOne_)
            fs::last_write_time(root.Write("program/" + name, content), kLastYear);
        root.Write("program/" + std::string(kLibrary), kLibraryContent);
        // The logs go outside the program folder: a run's own record, fresh for each run.
        root.Write("program/CSDispatcher.ini", "[Options]\r\nLogDir=" + logDir_ + "Logs/\r\n");
    }

    // Runs the next quiet update on a fresh temporary folder outside the program folder.
    TOutcome NextRun() {
        fs::remove_all(scratch_);
        fs::remove_all(logDir_);
        fs::create_directories(scratch_);
        fs::create_directories(logDir_ + "Logs");
        TOutcome outcome;
        outcome.exitCode = StartIn(programDir, "ExitCode=1", scratch_)->Wait();
        outcome.completed =
            LogIn(logDir_).find("Software Updates Quiet Completed") != std::string::npos;
        return outcome;
    }

    // What is wrong with the program folder ("" when every module holds all its files from one
    // release and nothing of an installation is left), and whether it holds release 2.
    std::string Torn(bool* isReleaseTwo = nullptr) const {
        std::string torn;
        bool allTwo = true;
        for (const TModule& module : modules_) {
            std::string files;
            int ones = 0, twos = 0;
            for (const std::string& name : module.files) {
                const std::string path = programDir + name;
                const std::string content = TempDir::Read(path);
                std::string state = content == releaseTwo_.at(name)   ? "release 2"
                                    : content == versionOne_.at(name) ? "version 1"
                                    : !fs::exists(path)               ? "missing"
                                    : content.empty()
                                        ? "empty"
                                        : fmt::format("{} bytes of neither", content.size());
                ones += state == "version 1";
                twos += state == "release 2";
                files += (files.empty() ? "" : ", ") + name + " " + state;
            }
            allTwo = allTwo && twos == int(module.files.size());
            if (ones != int(module.files.size()) && twos != int(module.files.size()))
                torn += (torn.empty() ? "" : "; ") + module.chunk + ": " + files;
        }
        if (TempDir::Read(programDir + kLibrary) != kLibraryContent)
            torn += (torn.empty() ? "" : "; ") + std::string(kLibrary) + " lost";
        for (const auto& entry : fs::directory_iterator(programDir)) {
            const std::string name = entry.path().filename().string();
            if ((name[0] == '.' && (EndsText(name, ".qlnew") || EndsText(name, ".qlold"))) ||
                EndsText(name, ".journal.ini") || EndsText(name, ".tmp"))
                torn += (torn.empty() ? "" : "; ") + name + " left";
        }
        if (isReleaseTwo) *isReleaseTwo = allTwo && torn.empty();
        return torn;
    }

    std::vector<TModule> modules_;
    std::map<std::string, std::string> versionOne_, releaseTwo_;
    const std::string scratch_ = root.Path() + "scratch/";
    const std::string logDir_ = root.Path() + "runlog/";
};

// An even spread of count states over all of them, the first and the last among them.
std::vector<TPowerCutState> Spread(const std::vector<TPowerCutState>& states, size_t count) {
    if (states.size() <= count) return states;
    std::vector<TPowerCutState> sample;
    for (size_t i = 0; i < count; ++i)
        sample.push_back(states[i * (states.size() - 1) / (count - 1)]);
    return sample;
}

TEST_F(EnginePowerCut, AnUpdateCutAnywhereLeavesEveryModuleWholeAndNoRunClaimsATornOne) {
    NginxSite nginx(root.Path() + "www");
    ASSERT_TRUE(nginx.Ready());
    Sites({nginx.Url("/site/")});

    // The program folder moves aside and comes back as the recorder's view of it.
    const std::string backing = root.Path() + "backing/";
    const std::string snapshot = root.Path() + "snapshot/";
    const std::string log = root.File("changes.log");
    fs::rename(fs::path(programDir).parent_path(), fs::path(backing).parent_path());
    fs::create_directory(programDir);
    ASSERT_EQ(std::system(("cp -a '" + backing + ".' '" + snapshot + "'").c_str()), 0);
    {
        PowerCutRecorder recorder(backing, programDir, log);
        ASSERT_TRUE(recorder.Mounted()) << recorder.Output();
        const TOutcome recorded = NextRun();
        EXPECT_EQ(recorded.exitCode, 0);
        EXPECT_TRUE(recorded.completed) << LogIn(logDir_);
        EXPECT_NE(LogIn(logDir_).find("Step 3. Delete BPLs"), std::string::npos)
            << "the recorded run holds the library back";
        bool isReleaseTwo = false;
        EXPECT_EQ(Torn(&isReleaseTwo), "");
        EXPECT_TRUE(isReleaseTwo) << "the recorded run installs release 2 through the view";
        ASSERT_TRUE(recorder.Unmount()) << recorder.Output();
    }

    const bool everyState = std::getenv("QL_POWERCUT_ALL") != nullptr &&
                            std::string(std::getenv("QL_POWERCUT_ALL")) == "1";
    for (const char* model : {"synced", "writeback", "reorder"}) {
        const std::vector<TPowerCutState> states = PowerCutStates(snapshot, log, model);
        ASSERT_FALSE(states.empty()) << model;
        const std::vector<TPowerCutState> checked =
            everyState ? states : Spread(states, kSampledStates);
        int failed = 0;
        for (const TPowerCutState& state : checked) {
            const std::string name =
                fmt::format("{}, point {} variant {}", state.model, state.point, state.variant);
            fs::remove_all(programDir);
            const std::string rebuilt = RebuildPowerCutState(snapshot, log, state, programDir);
            ASSERT_EQ(rebuilt, "") << name;
            const std::string before = Torn();

            const TOutcome outcome = NextRun();
            bool isReleaseTwo = false;
            const std::string after = Torn(&isReleaseTwo);
            std::string faults;
            if (!after.empty()) faults += "left torn: " + after + ". ";
            if ((outcome.exitCode == 0 || outcome.completed) && !isReleaseTwo)
                faults += "reported success over a folder that is not release 2. ";
            if (!after.empty() && outcome.exitCode != kInstallationFailed)
                faults += fmt::format("exit {} over a torn folder. ", outcome.exitCode);
            if (!faults.empty()) {
                ++failed;
                ADD_FAILURE() << name << ": " << faults << "(exit " << outcome.exitCode
                              << (outcome.completed ? ", completed" : "") << "; the cut left "
                              << (before.empty() ? "every module whole" : before) << ")";
            }
        }
        std::printf("[ powercut ] %s: %zu of %zu states checked, %d failed\n", model,
                    checked.size(), states.size(), failed);
    }
}

}  // namespace
