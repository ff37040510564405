// Testing and unpacking a 200 MB package, side by side with Info-ZIP's unzip on the same file.
// Targets: VerifyZipArchive at least as fast as "unzip -tq"; a TBackupNoDB restore into an empty
// folder at least 0.9 times the speed of "unzip -oq".
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>

#include <fmt/format.h>

#include "BenchSupport.h"
#include "Environment.h"
#include "ProgramReporting.h"
#include "cBackupNoDB.h"
#include "uPizLib.h"
#include "uProductSettings.h"

namespace {
constexpr int kFiles = 320;
constexpr double kVerifyTarget = 1.0;   // our speed / unzip's
constexpr double kRestoreTarget = 0.9;  // our speed / unzip's
constexpr int kRounds = 3;

// Text that deflates well, and random bytes that do not, in files of 100 KB to 1.2 MB: about
// 200 MB in all, zipped by Info-ZIP at its default level.
const std::string& Package() {
    static const std::string zip = [] {
        const std::string source = WorkDir() + "source/";
        std::filesystem::create_directories(source + "bin");
        std::filesystem::create_directories(source + "help");
        std::mt19937_64 random(20240);
        size_t total = 0;
        for (int i = 0; i < kFiles; ++i) {
            const size_t size = 100'000 + random() % 1'150'000;
            std::string data;
            data.reserve(size + 100);
            if (i % 2 == 0) {
                while (data.size() < size)
                    data += fmt::format("{:06} INFO module {} step {} value {:x}\r\n", i,
                                        random() % 40, random() % 1000, random() % 65536);
            } else {
                while (data.size() < size) {
                    const uint64_t word = random();
                    data.append(reinterpret_cast<const char*>(&word), sizeof word);
                }
            }
            total += data.size();
            std::ofstream(source + (i % 2 ? "bin/" : "help/") + fmt::format("file{:03}.dat", i),
                          std::ios::binary)
                << data;
        }
        const std::string path = WorkDir() + "package.zip";
        if (!RunShell("cd " + source + " && /usr/bin/zip -qr " + path + " bin help"))
            std::fprintf(stderr, "zip failed\n");
        std::printf("Package: %d files, %.0f MB of content, %.0f MB zipped\n", kFiles, total / 1e6,
                    std::filesystem::file_size(path) / 1e6);
        std::filesystem::remove_all(source);
        return path;
    }();
    return zip;
}

void Restore(const std::string& target) {
    TBackupNoDB backup;
    backup.SetQuiet(true);
    backup.SetFilter("*.*");
    backup.SetBaseDirectory(target);
    if (!backup.Restore(Package())) std::fprintf(stderr, "restore failed\n");
}

// The product's password, as the engine verifies its packages with.
std::string ArchivePassword() {
    return ProductSetting("Passwords", "DefaultArchivePassword");
}

void BM_VerifyZipArchive(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(VerifyZipArchive(Package(), ArchivePassword(), true));
}
BENCHMARK(BM_VerifyZipArchive)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_Restore(benchmark::State& state) {
    const std::string target = WorkDir() + "bm-restore/";
    for (auto _ : state) {
        Restore(target);
        state.PauseTiming();
        std::filesystem::remove_all(target);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Restore)->Unit(benchmark::kMillisecond)->Iterations(2);

// Best of kRounds for each side, taken in turns so both see the same cache and load; `prepare`
// runs before each timing, untimed.
std::pair<double, double> SideBySide(const std::function<void()>& ours,
                                     const std::function<void()>& theirs,
                                     const std::function<void()>& prepare) {
    double best[2] = {1e9, 1e9};
    for (int round = 0; round < kRounds; ++round) {
        prepare();
        best[0] = std::min(best[0], Seconds(ours));
        prepare();
        best[1] = std::min(best[1], Seconds(theirs));
    }
    return {best[0], best[1]};
}

// Prints one comparison; true when our speed relative to unzip's meets the target.
bool Report(const char* what, const char* baseline, std::pair<double, double> times,
            double target) {
    const double ratio = times.second / times.first;
    const double mb = std::filesystem::file_size(Package()) / 1e6;
    const bool met = ratio >= target;
    std::printf(
        "%s: %.3f s (%.0f MB/s of archive) vs %s %.3f s: %.2f x unzip's speed (target >= %.1f): "
        "%s\n",
        what, times.first, mb / times.first, baseline, times.second, ratio, target,
        met ? "met" : "MISSED");
    return met;
}
}  // namespace

int main(int argc, char** argv) {
    InstallProgramReporting(platform::ExecutablePath());
    Package();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    const std::string target = WorkDir() + "restore/";
    const std::string quoted = "'" + Package() + "'";
    const bool verifyMet =
        Report("VerifyZipArchive", "unzip -tq",
               SideBySide([] { VerifyZipArchive(Package(), ArchivePassword(), true); },
                          [&] { RunShell("/usr/bin/unzip -tq " + quoted + " >/dev/null"); }, [] {}),
               kVerifyTarget);
    const bool restoreMet = Report(
        "TBackupNoDB restore", "unzip -oq",
        SideBySide([&] { Restore(target); },
                   [&] { RunShell("/usr/bin/unzip -oq " + quoted + " -d '" + target + "'"); },
                   [&] { std::filesystem::remove_all(target); }),
        kRestoreTarget);
    std::filesystem::remove_all(WorkDir());
    return verifyMet && restoreMet ? 0 : 1;
}
