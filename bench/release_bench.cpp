// The release information at the size of a large release: loading an "update.ini" of 5,000
// chunks (target under 100 ms) and checking 5,000 installed files with a warm file-system cache
// (target under 200 ms).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "Environment.h"
#include "ProgramReporting.h"
#include "RzCsIntf.h"
#include "uFileLib.h"
#include "uUpdLib.h"

namespace {
constexpr int kChunks = 5000;
constexpr double kLoadTargetSeconds = 0.100;
constexpr double kCheckTargetSeconds = 0.200;

std::string ChunkName(int i) {
    return fmt::format("Module{:04}", i);
}

// A release whose chunks carry every key, two files each, and dates that make a third of the
// installed files current.
std::string ReleaseText() {
    std::string text = "[header]\r\nCreated=20/11/2012 17:45:10\r\n[chunks]\r\n";
    for (int i = 0; i < kChunks; ++i) text += ChunkName(i) + "=1\r\n";
    for (int i = 0; i < kChunks; ++i)
        text += fmt::format(
            "[{0}]\r\nVersion=14.20.0.{1}\r\nReleaseDate=21/11/2012 10:30:00\r\n"
            "Desc=Module number {1}\r\nBytes={2}\r\nVersionFile={0}.dll\r\nPutOnSite=1\r\n"
            "PupFilename=\r\nUPINs=\r\nNeedsExclusive={3}\r\nForceUpdate=0\r\nUseFileMask=0\r\n"
            "FileMask=\r\n0={0}.dll\r\n1={0}.hlp\r\n",
            ChunkName(i), i, 100000 + i, i % 2);
    text += "[Beta]\r\nUPINs=BET001\r\n";
    return text;
}

struct Fixture {
    std::string dir;
    std::string iniFile;
    std::string programDir;

    Fixture() {
        dir = (std::filesystem::temp_directory_path() / fmt::format("release_bench_{}", ::getpid()))
                  .string() +
              "/";
        programDir = dir + "program/";
        std::filesystem::create_directories(programDir);
        iniFile = dir + "update.ini";
        std::ofstream(iniFile, std::ios::binary) << ReleaseText();
        const TDateTime released = EncodeDateTime(2012, 11, 21, 10, 30, 0, 0);
        for (int i = 0; i < kChunks; ++i) {
            std::string file = programDir + ChunkName(i) + ".dll";
            std::ofstream(file, std::ios::binary) << "MZ" << std::string(size_t(i % 512), 'x');
            SetFileDateTime(file, released + (i % 3) - 1);
        }
    }
    ~Fixture() { std::filesystem::remove_all(dir); }
};

Fixture& Files() {
    static Fixture fixture;
    return fixture;
}

void BM_LoadFromINI(benchmark::State& state) {
    TReleaseInfo info;
    info.VersionExeName = "Module0000.dll";
    for (auto _ : state) info.LoadFromINI(Files().iniFile, "ABC123");
    state.SetItemsProcessed(state.iterations() * kChunks);
}
BENCHMARK(BM_LoadFromINI)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_CheckInstalled(benchmark::State& state) {
    TReleaseInfo info;
    info.VersionExeName = "Module0000.dll";
    info.LoadFromINI(Files().iniFile, "ABC123");
    info.CheckInstalled(Files().programDir);  // warms the file-system cache
    for (auto _ : state) info.CheckInstalled(Files().programDir);
    state.SetItemsProcessed(state.iterations() * kChunks);
}
BENCHMARK(BM_CheckInstalled)->Unit(benchmark::kMillisecond)->Iterations(10);

// Wall-clock and process CPU time of one run of work, in seconds. Other builds on the machine
// stretch the wall-clock figure; the CPU figure shows what the work itself costs.
struct Timing {
    double wall = 0;
    double cpu = 0;
};

template <typename Work>
Timing Measure(Work work) {
    auto start = std::chrono::steady_clock::now();
    std::clock_t cpuStart = std::clock();
    work();
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
            double(std::clock() - cpuStart) / CLOCKS_PER_SEC};
}

void Report(const std::string& what, Timing timing) {
    std::printf("%-58s wall %7.1f ms, cpu %7.1f ms\n", what.c_str(), timing.wall * 1000,
                timing.cpu * 1000);
}

// Judged by CPU time: the machine the figures come from may be busy with other work.
bool Verdict(const std::string& what, Timing timing, double target) {
    bool met = timing.cpu < target;
    std::printf("%s: cpu %.1f ms (target < %.0f ms): %s\n", what.c_str(), timing.cpu * 1000,
                target * 1000, met ? "met" : "MISSED");
    return met;
}

std::string LoadAverage() {
    std::string line;
    std::getline(std::ifstream("/proc/loadavg"), line);
    return line;
}
}  // namespace

int main(int argc, char** argv) {
    InstallProgramReporting(platform::ExecutablePath());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // The figures the targets are judged by: one load of a release file just unpacked (a new
    // copy, so nothing parsed before is reused, dated as the zip entry it came from), and one
    // check of every installed file after a first check has warmed the cache, logging as the
    // program does. The others tell the parts apart.
    const std::string fresh = Files().dir + "fresh.ini";
    std::filesystem::copy_file(Files().iniFile, fresh);
    SetFileDateTime(fresh, IncHour(Now(), -1));
    TReleaseInfo info;
    info.VersionExeName = "Module0000.dll";
    const Timing load = Measure([&] { info.LoadFromINI(fresh, "ABC123"); });
    const Timing loadAgain = Measure([&] { info.LoadFromINI(fresh, "ABC123"); });
    info.CheckInstalled(Files().programDir);
    const Timing check = Measure([&] { info.CheckInstalled(Files().programDir); });
    TCodeSiteLogger silent;
    silent.SetEnabled(false);
    InstallCodeSiteLogger(&silent);
    const Timing checkSilent = Measure([&] { info.CheckInstalled(Files().programDir); });
    InstallCodeSiteLogger(nullptr);

    std::printf("load average: %s\n", LoadAverage().c_str());
    Report(fmt::format("LoadFromINI, {} chunks, file not parsed before", kChunks), load);
    Report(fmt::format("LoadFromINI, {} chunks, parsed copy reused", kChunks), loadAgain);
    Report(fmt::format("CheckInstalled, {} files, warm, logging", kChunks), check);
    Report(fmt::format("CheckInstalled, {} files, warm, logging off", kChunks), checkSilent);
    bool met = Verdict(fmt::format("Release information: LoadFromINI of {} chunks", kChunks), load,
                       kLoadTargetSeconds);
    met = Verdict(fmt::format("Installed files: CheckInstalled of {} files", kChunks), check,
                  kCheckTargetSeconds) &&
          met;
    return met ? 0 : 1;
}
