// Downloading a 1 GB file from nginx over loopback with TCorHTTP, side by side with "curl -s -o"
// on the same file. Targets: at least 0.95 times curl's throughput, and a peak resident memory of
// the downloading process under 64 MB. Each side runs in a process of its own, so that the peak
// resident memory (getrusage of the child) is the download's alone.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "PeerServers.h"
#include "TempDir.h"
#include "uHTTP.h"

namespace {
constexpr int64_t kFileSize = int64_t(1) << 30;
constexpr double kThroughputTarget = 0.95;  // our throughput / curl's
constexpr long kPeakMemoryLimitKB = 64 * 1024;
// The machine's load varies from second to second: the best of several rounds, taken in turns.
constexpr int kRounds = 5;
const char* const kChildSwitch = "--download";

// The file nginx serves: random bytes, so nothing on the way can shrink it.
void WriteSiteFile(const std::string& path) {
    std::ofstream out(path, std::ios::binary);
    std::mt19937_64 random(1);
    std::vector<uint64_t> block(1 << 17);
    for (int64_t written = 0; written < kFileSize; written += int64_t(block.size() * 8)) {
        for (uint64_t& word : block) word = random();
        out.write(reinterpret_cast<const char*>(block.data()), std::streamsize(block.size() * 8));
    }
}

// The TCorHTTP side, in the child: exit code 0 when the download succeeded.
int DownloadInChild(const std::string& host, const std::string& remote, const std::string& dir) {
    TCorHTTP http;
    http.bQuiet = true;
    http.ProxyHost = "";
    http.Host = host;
    const bool done = http.DownLoad(remote, dir);
    if (!done) std::fprintf(stderr, "TCorHTTP: %s\n", http.sLastErrorMsg.c_str());
    return done ? 0 : 1;
}

struct TRun {
    double seconds = 0;
    long peakKB = 0;
    bool ok = false;
};

// Runs argv as a child and measures its wall time and peak resident memory.
TRun RunChild(const std::vector<std::string>& argv) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::vector<char*> args;
        for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    TRun run;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.peakKB = usage.ru_maxrss;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

// The best time of the rounds, the highest peak, and whether every round succeeded with a whole
// file.
TRun Best(const std::vector<TRun>& runs) {
    TRun best{1e9, 0, true};
    for (const TRun& run : runs) {
        best.seconds = std::min(best.seconds, run.seconds);
        best.peakKB = std::max(best.peakKB, run.peakKB);
        best.ok = best.ok && run.ok;
    }
    return best;
}

bool WholeFile(const std::string& path) {
    std::error_code error;
    return std::filesystem::file_size(path, error) == uint64_t(kFileSize);
}

void Print(const char* side, const TRun& run) {
    std::printf("%-8s %.3f s, %.0f MB/s, peak resident memory %.1f MB%s\n", side, run.seconds,
                kFileSize / 1e6 / run.seconds, run.peakKB / 1024.0, run.ok ? "" : " (FAILED)");
}
}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], kChildSwitch) == 0)
        return DownloadInChild(argv[2], argv[3], argv[4]);

    TempDir site, appData;
    // The downloading side reads its settings from a folder of the bench's own.
    ScopedEnv settings("APPDATA", appData.Path());
    // The downloads land in memory when the machine has a tmpfs, so that the disk's write-back
    // does not drown the difference between the two clients.
    std::optional<ScopedEnv> inMemory;
    if (std::filesystem::is_directory("/dev/shm")) inMemory.emplace("TMPDIR", "/dev/shm");
    TempDir target;
    WriteSiteFile(site.File("big.bin"));
    NginxSite nginx(site.Path(), "sendfile on;");
    if (!nginx.Ready()) {
        std::fprintf(stderr, "nginx did not start\n");
        return 1;
    }
    const std::string host = "127.0.0.1:" + std::to_string(nginx.Port());
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string file = target.File("big.bin");

    std::vector<TRun> ours, curls;
    for (int round = 0; round < kRounds; ++round) {
        ours.push_back(RunChild({self, kChildSwitch, host, "big.bin", target.Path()}));
        ours.back().ok = ours.back().ok && WholeFile(file);
        std::filesystem::remove(file);
        curls.push_back(RunChild({"/usr/bin/curl", "-s", "-o", file, nginx.Url("/big.bin")}));
        curls.back().ok = curls.back().ok && WholeFile(file);
        std::filesystem::remove(file);
    }
    const TRun our = Best(ours), curl = Best(curls);
    std::printf("Downloading %.0f MB from nginx over loopback, best of %d:\n", kFileSize / 1e6,
                kRounds);
    Print("TCorHTTP", our);
    Print("curl", curl);
    const double ratio = curl.seconds / our.seconds;
    const bool fastEnough = ratio >= kThroughputTarget;
    const bool smallEnough = our.peakKB < kPeakMemoryLimitKB;
    std::printf("Throughput: %.2f x curl's (target >= %.2f): %s\n", ratio, kThroughputTarget,
                fastEnough ? "met" : "MISSED");
    std::printf("Peak resident memory: %.1f MB (target < %ld MB): %s\n", our.peakKB / 1024.0,
                kPeakMemoryLimitKB / 1024, smallEnough ? "met" : "MISSED");
    return our.ok && curl.ok && fastEnough && smallEnough ? 0 : 1;
}
