// A 1 GB file over loopback FTP from pyftpdlib, fetched by TCorFTP and by "curl -s -o", side by
// side in one run. Targets: TCorFTP at least 0.9 times curl's throughput, and a peak resident
// memory under 64 MB while TCorFTP downloads.
#include <benchmark/benchmark.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "BenchSupport.h"
#include "Environment.h"
#include "PeerServers.h"
#include "ProgramReporting.h"
#include "TestData.h"
#include "uFTP.h"

namespace {
constexpr int64_t kFileSize = int64_t(1) << 30;
constexpr double kThroughputTarget = 0.9;  // our speed / curl's
constexpr double kPeakMemoryTargetMB = 64;
constexpr int kRounds = 2;

const std::string kServerScript = TestDataFile("ftp/ftp_server.py");

const int kPort = FreePort();
// Set by a download that failed: its time measures nothing.
bool downloadFailed = false;

// The site folder with "big.bin": 1 GB of random blocks.
void WriteSite() {
    std::filesystem::create_directories(WorkDir() + "site");
    std::filesystem::create_directories(WorkDir() + "down");
    WriteRandomFile(WorkDir() + "site/big.bin", kFileSize, 1959);
}

// pyftpdlib in the background; its process id, or 0.
pid_t StartServer() {
    const std::string pidFile = WorkDir() + "server.pid";
    RunShell(
        fmt::format("/usr/bin/python3 '{}' --port {} --root '{}site' >'{}server.log' 2>&1 & "
                    "echo $! >'{}'",
                    kServerScript, kPort, WorkDir(), WorkDir(), pidFile));
    pid_t pid = 0;
    std::ifstream(pidFile) >> pid;
    std::this_thread::sleep_for(std::chrono::seconds(1));
    return pid;
}

void DownloadWithTCorFTP() {
    std::filesystem::remove(WorkDir() + "down/big.bin");
    uFTP::TCorFTP ftp;
    ftp.Host = "127.0.0.1";
    ftp.Port = kPort;
    ftp.SetPassive(true);
    ftp.bQuiet = true;
    if (!ftp.DownLoad("big.bin", WorkDir() + "down")) {
        std::fprintf(stderr, "TCorFTP failed: %s\n", ftp.sLastErrorMsg.c_str());
        downloadFailed = true;
    }
}

void DownloadWithCurl() {
    if (!RunShell(fmt::format("/usr/bin/curl -s -o '{}down/curl.bin' ftp://127.0.0.1:{}/big.bin",
                              WorkDir(), kPort))) {
        std::fprintf(stderr, "curl failed\n");
        downloadFailed = true;
    }
}

void BM_TCorFTPDownload(benchmark::State& state) {
    for (auto _ : state) DownloadWithTCorFTP();
    state.SetBytesProcessed(state.iterations() * kFileSize);
}
BENCHMARK(BM_TCorFTPDownload)->Unit(benchmark::kMillisecond)->Iterations(1);

// The process's peak resident memory in MB (VmHWM).
double PeakResidentMB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024;
    }
    return 0;
}

// Starts a new peak from the current resident memory.
void ResetPeakResident() {
    std::ofstream("/proc/self/clear_refs") << "5";
}
}  // namespace

int main(int argc, char** argv) {
    InstallProgramReporting(platform::ExecutablePath());
    WriteSite();
    const pid_t server = StartServer();
    if (server <= 0) {
        std::fprintf(stderr, "pyftpdlib did not start\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // Best of kRounds for each side, taken in turns so both see the same cache and load.
    double ours = 1e9, curl = 1e9, peakMB = 0;
    for (int round = 0; round < kRounds; ++round) {
        ResetPeakResident();
        ours = std::min(ours, Seconds(DownloadWithTCorFTP));
        peakMB = std::max(peakMB, PeakResidentMB());
        curl = std::min(curl, Seconds(DownloadWithCurl));
    }
    ::kill(server, SIGTERM);

    if (downloadFailed) {
        std::printf("A download failed: no figures (see above)\n");
        std::filesystem::remove_all(WorkDir());
        return 1;
    }
    const double mb = kFileSize / 1e6;
    const double ratio = curl / ours;
    const bool speedMet = ratio >= kThroughputTarget;
    const bool memoryMet = peakMB < kPeakMemoryTargetMB;
    std::printf(
        "TCorFTP: %.3f s (%.0f MB/s) vs curl -s -o %.3f s (%.0f MB/s): %.2f x curl's "
        "throughput (target >= %.1f): %s\n",
        ours, mb / ours, curl, mb / curl, ratio, kThroughputTarget, speedMet ? "met" : "MISSED");
    std::printf("TCorFTP peak resident memory: %.1f MB (target < %.0f MB): %s\n", peakMB,
                kPeakMemoryTargetMB, memoryMet ? "met" : "MISSED");
    std::filesystem::remove_all(WorkDir());
    return speedMet && memoryMet ? 0 : 1;
}
