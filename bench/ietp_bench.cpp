// Downloading a 1 GB file from nginx over loopback with TCorIETP (the system download service),
// side by side with "curl -s -o" on the same file. Targets: at least 0.95 times curl's
// throughput, and a peak resident memory of the downloading process under 64 MB. Each side runs
// in a process of its own, so that the peak resident memory (getrusage of the child) is the
// download's alone. The service's cache does not take bodies of this size (they would cost a
// second write of the whole file), which the bench checks as well.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "HttpCache.h"
#include "PeerServers.h"
#include "TempDir.h"
#include "uCorIETP.h"

namespace {
constexpr int64_t kFileSize = int64_t(1) << 30;
constexpr double kThroughputTarget = 0.95;  // our throughput / curl's
constexpr long kPeakMemoryLimitKB = 64 * 1024;
constexpr int kRounds = 3;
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

// The TCorIETP side, in the child: exit code 0 when the download succeeded.
int DownloadInChild(const std::string& host, const std::string& remote, const std::string& dir) {
    TCorIETP ietp;
    ietp.bQuiet = true;
    ietp.Host = host;
    const bool done = ietp.DownLoad(remote, dir);
    if (!done) std::fprintf(stderr, "TCorIETP: download failed\n");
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

int64_t FolderBytes(const std::string& dir) {
    int64_t total = 0;
    std::error_code error;
    for (const auto& item : std::filesystem::recursive_directory_iterator(dir, error))
        if (item.is_regular_file()) total += int64_t(item.file_size());
    return total;
}

void Print(const char* side, const TRun& run) {
    std::printf("%-8s %.3f s, %.0f MB/s, peak resident memory %.1f MB%s\n", side, run.seconds,
                kFileSize / 1e6 / run.seconds, run.peakKB / 1024.0, run.ok ? "" : " (FAILED)");
}
}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], kChildSwitch) == 0)
        return DownloadInChild(argv[2], argv[3], argv[4]);

    TempDir site, target, cache;
    // The service's cache goes to a folder of the bench's own, and no proxy is in the way.
    ScopedEnv cacheHome("XDG_CACHE_HOME", cache.Path());
    ScopedEnv httpProxy("http_proxy", "");
    WriteSiteFile(site.File("big.bin"));
    NginxSite nginx(site.Path());
    if (!nginx.Ready()) {
        std::fprintf(stderr, "nginx did not start\n");
        return 1;
    }
    const std::string host = "127.0.0.1:" + std::to_string(nginx.Port());
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string file = target.File("big.bin");

    std::vector<TRun> ours, curls;
    // In turns, so that both sides see the same caches and load.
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
    Print("TCorIETP", our);
    Print("curl", curl);
    const double ratio = curl.seconds / our.seconds;
    const bool fastEnough = ratio >= kThroughputTarget;
    const bool smallEnough = our.peakKB < kPeakMemoryLimitKB;
    const int64_t cached = FolderBytes(cache.Path());
    std::printf("Throughput: %.2f x curl's (target >= %.2f): %s\n", ratio, kThroughputTarget,
                fastEnough ? "met" : "MISSED");
    std::printf("Peak resident memory: %.1f MB (target < %ld MB): %s\n", our.peakKB / 1024.0,
                kPeakMemoryLimitKB / 1024, smallEnough ? "met" : "MISSED");
    std::printf("Cache after the downloads: %lld bytes (bodies above %lld MB are not cached): %s\n",
                static_cast<long long>(cached),
                static_cast<long long>(THttpCache::kDefaultMaxBodyBytes >> 20),
                cached == 0 ? "met" : "MISSED");
    return our.ok && curl.ok && fastEnough && smallEnough && cached == 0 ? 0 : 1;
}
