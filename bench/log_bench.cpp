// Logging must not slow the engine: name-and-value entries to the log file, and optional debug
// entries while debug logging is off. Targets: 100,000 entries to the file in under 1 s; a debug
// entry through DebugCodeSiteLog with debug logging off under 100 ns.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "CorCodeSite.h"
#include "Environment.h"
#include "ProgramReporting.h"
#include "RzCsIntf.h"
#include "uDebug.h"

namespace {
constexpr int kFileEntries = 100000;
constexpr double kFileTargetSeconds = 1.0;
constexpr double kDebugOffTargetNs = 100.0;

// A program folder whose CSDispatcher.ini sends the log to a folder of the benchmark's own.
struct BenchProgram {
    std::filesystem::path folder =
        std::filesystem::temp_directory_path() / fmt::format("log_bench_{}", ::getpid());
    TCorCodeSiteLogger logger;

    BenchProgram() {
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "CSDispatcher.ini")
            << "[Options]\nLogDir=" << (folder / "logs").string() << "\n";
        logger.Configure((folder / "qlUpdate").string());
    }
    ~BenchProgram() { std::filesystem::remove_all(folder); }
};

BenchProgram& Program() {
    static BenchProgram program;
    return program;
}

void BM_FileNameValue(benchmark::State& state) {
    TCorCodeSiteLogger& logger = Program().logger;
    const std::string value = "C:/Program Files/Quillet/qlUpdate.exe";
    for (auto _ : state) logger.SendValue("sExeName", value);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FileNameValue);

void BM_DebugEntryWhileOff(benchmark::State& state) {
    const std::string value = "C:/Program Files/Quillet/qlUpdate.exe";
    for (auto _ : state) DebugCodeSiteLog().SendValue("sExeName", value);
}
BENCHMARK(BM_DebugEntryWhileOff);

// The figures the targets are judged by.
double SecondsForFileEntries() {
    TCorCodeSiteLogger& logger = Program().logger;
    const std::string value = "C:/Program Files/Quillet/qlUpdate.exe";
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kFileEntries; ++i) logger.SendValue("sExeName", value);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double NanosecondsPerDebugEntryWhileOff() {
    constexpr int kCalls = 10000000;
    const std::string value = "C:/Program Files/Quillet/qlUpdate.exe";
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kCalls; ++i) DebugCodeSiteLog().SendValue("sExeName", value);
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start)
               .count() /
           kCalls;
}
}  // namespace

int main(int argc, char** argv) {
    InstallProgramReporting(platform::ExecutablePath());
    // Debug logging off: no option file, and the main logger is the benchmark's.
    ::setenv("APPDATA", Program().folder.c_str(), 1);
    InstallCodeSiteLogger(&Program().logger);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const double seconds = SecondsForFileEntries();
    const double nanoseconds = NanosecondsPerDebugEntryWhileOff();
    const bool fileMet = seconds < kFileTargetSeconds;
    const bool debugMet = nanoseconds < kDebugOffTargetNs;
    std::printf("Log file: %d name-and-value entries in %.3f s (target < %.1f s): %s\n",
                kFileEntries, seconds, kFileTargetSeconds, fileMet ? "met" : "MISSED");
    std::printf("Debug entry with debug logging off: %.1f ns (target < %.0f ns): %s\n", nanoseconds,
                kDebugOffTargetNs, debugMet ? "met" : "MISSED");
    InstallCodeSiteLogger(nullptr);
    return fileMet && debugMet ? 0 : 1;
}
