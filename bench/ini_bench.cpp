// Reading every key of a large INI file one key per call, as the program's modules do: the parsed
// copy of the file must be reused while the file is unchanged. Target: under 0.5 s for 5,000
// sections and 60,000 keys.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "Environment.h"
#include "ProgramReporting.h"
#include "oCorINI.h"

namespace {
constexpr int kSections = 5000;
constexpr int kKeysPerSection = 12;
constexpr double kTargetSeconds = 0.5;

// Zero-padded names, Key00 to Key11. The writer and the readers both build names here and in
// Section, so the two cannot drift apart.
std::string Key(int k) {
    return fmt::format("Key{:02}", k);
}
std::string Section(int s) {
    return fmt::format("Section{:04}", s);
}

// The first call writes the file and later calls only return its path. Once main has removed the
// file, another call would not bring it back.
const std::string& BenchFile() {
    static const std::string file = [] {
        std::string path =
            (std::filesystem::temp_directory_path() / fmt::format("ini_bench_{}.ini", ::getpid()))
                .string();
        // The stream closes when the lambda returns, so the file is complete before a caller sees
        // the path.
        std::ofstream out(path, std::ios::binary);
        for (int s = 0; s < kSections; ++s) {
            out << "[" << Section(s) << "]\r\n";
            for (int k = 0; k < kKeysPerSection; ++k)
                out << Key(k) << "=value " << s << "." << k << "\r\n";
        }
        return path;
    }();
    return file;
}

// Summing the lengths makes the result depend on each read, which gives the callers one value to
// hand to DoNotOptimize.
size_t ReadEveryKey(TCorIniFile& ini) {
    size_t total = 0;
    for (int s = 0; s < kSections; ++s)
        for (int k = 0; k < kKeysPerSection; ++k)
            total += ini.ReadString(Section(s), Key(k), "").size();
    return total;
}

// One ini object serves all iterations, and building it is not timed. Five iterations count as
// 300,000 items.
void BM_ReadEveryKey(benchmark::State& state) {
    TCorIniFile ini(BenchFile());
    for (auto _ : state) benchmark::DoNotOptimize(ReadEveryKey(ini));
    state.SetItemsProcessed(state.iterations() * kSections * kKeysPerSection);
}
BENCHMARK(BM_ReadEveryKey)->Unit(benchmark::kMillisecond)->Iterations(5);

// Passes the file name on each call instead of holding a TCorIniFile, and asks for a key halfway
// through the file.
void BM_OneShotRead(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(ReadIniString(BenchFile(), "Section2500", "Key06", ""));
}
BENCHMARK(BM_OneShotRead)->Unit(benchmark::kMicrosecond);

void BM_WriteOneKey(benchmark::State& state) {
    TCorIniFile ini(BenchFile());
    int n = 0;
    // The counter gives each iteration a new value, so no write repeats the one before. The added
    // key lies outside the names ReadEveryKey asks for.
    for (auto _ : state) ini.WriteString("Section2500", "Written", std::to_string(n++));
}
BENCHMARK(BM_WriteOneKey)->Unit(benchmark::kMillisecond)->Iterations(20);

// The figure the target is judged by: one pass over every key of a file just written, cold.
double TimedPass() {
    // copy_file fails if its target exists, so a leftover goes first. The benchmarks above never
    // open the ".cold" name, so they cannot have warmed it.
    std::filesystem::remove(BenchFile() + ".cold");
    std::filesystem::copy_file(BenchFile(), BenchFile() + ".cold");
    TCorIniFile ini(BenchFile() + ".cold");
    // Started after the constructor, so the figure covers the reads alone.
    auto start = std::chrono::steady_clock::now();
    size_t total = ReadEveryKey(ini);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    benchmark::DoNotOptimize(total);
    std::filesystem::remove(BenchFile() + ".cold");
    return seconds;
}
}  // namespace

int main(int argc, char** argv) {
    InstallProgramReporting(platform::ExecutablePath());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The exit code rests on this pass alone; the registered benchmarks only print their figures.
    double seconds = TimedPass();
    std::printf(
        "INI store: read %d keys of %d sections one key per call in %.3f s (target < %.1f s): %s\n",
        kSections * kKeysPerSection, kSections, seconds, kTargetSeconds,
        seconds < kTargetSeconds ? "met" : "MISSED");
    // Must follow TimedPass, which copies this file.
    std::filesystem::remove(BenchFile());
    return seconds < kTargetSeconds ? 0 : 1;
}
