/*
 * Runs and judges the work of the benchmark programs. DownloadBesideCurl is the main path: it
 * starts each side through RunChild, marks a run as failed unless the file has the expected size,
 * and folds the runs with BestOf into the comparison that ReportBesideCurl prints and judges. The
 * file helpers stand apart from that path and share only the folder name kept by WorkDir. Folder
 * arguments must end in a slash, since file names are appended to them directly.
 */
#include "BenchSupport.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include <fmt/format.h>

#include "uFileLib.h"

namespace {
// A missing file fails the test without throwing: file_size then returns the largest unsigned
// value, which no real size equals.
bool WholeFile(const std::string& path, int64_t size) {
    std::error_code error;
    return std::filesystem::file_size(path, error) == uint64_t(size);
}

// Speed counts decimal megabytes and memory binary ones: 1073741824 bytes in 0.5 s print as 2147
// MB/s, and 65536 KB as 64.0 MB.
void PrintRun(const char* side, const TChildRun& run, int64_t fileSize) {
    std::printf("%-8s %.3f s, %.0f MB/s, peak resident memory %.1f MB%s\n", side, run.seconds,
                fileSize / 1e6 / run.seconds, run.peakKB / 1024.0, run.ok ? "" : " (FAILED)");
}
}  // namespace

const std::string& WorkDir() {
    // Built on the first call and kept, so every caller in the process gets the same path.
    static const std::string dir =
        (std::filesystem::temp_directory_path() /
         fmt::format("{}_{}", std::filesystem::read_symlink("/proc/self/exe").filename().string(),
                     ::getpid()))
            .string() +
        "/";
    return dir;
}

TWorkDirRemoval::~TWorkDirRemoval() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(WorkDir(), ignored);
}

void WriteTextFile(const std::string& path, const std::string& text) {
    // The temporary stream closes at the end of the statement, so a child started next reads the
    // full text.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

bool RunShell(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool InstallProgramForSite(const std::string& programDir, const std::string& siteUrl) {
    // Two parent steps climb from the program's folder to the build folder: "/b/bench/" gives
    // "/b/bench" and then "/b".
    const std::string buildDir =
        std::filesystem::path(GetExePath()).parent_path().parent_path().string();
    if (!RunShell("cmake --install '" + buildDir + "' --prefix '" + programDir + "' > /dev/null")) {
        std::fprintf(stderr, "cmake --install failed\n");
        return false;
    }
    // Written after the install, so these settings replace any file of the same name that it laid
    // down.
    WriteTextFile(programDir + "qlUpdate.cfg",
                  "[CorQuillet.exe]\r\nUPIN=AB1234\r\nHTTPDir0=" + siteUrl + "\r\n");
    WriteTextFile(programDir + "CorTCPIP.ini", "[SoftwareUpdates]\r\nProtocol=HTTP\r\n");
    return true;
}

double Seconds(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void WriteRandomFile(const std::string& path, int64_t size, uint64_t seed) {
    std::ofstream out(path, std::ios::binary);
    std::mt19937_64 random(seed);
    // 131072 words of 8 bytes make blocks of 1 MiB. The last write is cut to what remains: a size
    // of 200000 takes one block and writes 200000 bytes of it.
    std::vector<uint64_t> block(1 << 17);
    const int64_t blockBytes = int64_t(block.size() * sizeof(uint64_t));
    for (int64_t written = 0; written < size; written += blockBytes) {
        for (uint64_t& word : block) word = random();
        out.write(reinterpret_cast<const char*>(block.data()),
                  std::streamsize(std::min(blockBytes, size - written)));
    }
}

TChildRun RunChild(const std::vector<std::string>& argv) {
    // The clock starts before the fork, so the time includes starting the program and waiting for
    // its exit.
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // execv needs a null-terminated array and does no PATH search. If it fails, _exit ends the
        // copy without flushing output buffered by the parent, and 127 makes the run count as
        // failed.
        std::vector<char*> args;
        for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    TChildRun run;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.peakKB = usage.ru_maxrss;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

TChildRun BestOf(const std::vector<TChildRun>& runs) {
    // Neutral starting values, which an empty list returns unchanged. Time and peak may come from
    // different runs: 2.0 s with 9000 KB and 1.5 s with 12000 KB give 1.5 s with 12000 KB.
    TChildRun best{1e9, 0, true};
    for (const TChildRun& run : runs) {
        best.seconds = std::min(best.seconds, run.seconds);
        best.peakKB = std::max(best.peakKB, run.peakKB);
        best.ok = best.ok && run.ok;
    }
    return best;
}

TDownloadComparison DownloadBesideCurl(const std::vector<std::string>& ourChild,
                                       const std::string& url, const std::string& file,
                                       int64_t fileSize, int rounds) {
    const auto measured = [&](const std::vector<std::string>& argv) {
        TChildRun run = RunChild(argv);
        run.ok = run.ok && WholeFile(file, fileSize);
        // Removed even after a failure, so the next run cannot pass on this one's file.
        std::filesystem::remove(file);
        return run;
    };
    std::vector<TChildRun> ours, curls;
    for (int round = 0; round < rounds; ++round) {
        ours.push_back(measured(ourChild));
        curls.push_back(measured({"/usr/bin/curl", "-s", "-o", file, url}));
    }
    return {BestOf(ours), BestOf(curls), rounds, fileSize};
}

bool ReportBesideCurl(const char* ourName, const TDownloadComparison& comparison,
                      double throughputTarget, long peakMemoryLimitKB) {
    const TChildRun& our = comparison.ours;
    const TChildRun& curl = comparison.curl;
    std::printf("Downloading %.0f MB from nginx over loopback, best of %d:\n",
                comparison.fileSize / 1e6, comparison.rounds);
    PrintRun(ourName, our, comparison.fileSize);
    PrintRun("curl", curl, comparison.fileSize);
    // Both sides fetch the same number of bytes, so the inverse ratio of times is the ratio of
    // speeds: curl's 1.0 s against our 0.8 s gives 1.25.
    const double ratio = curl.seconds / our.seconds;
    const bool fastEnough = ratio >= throughputTarget;
    const bool smallEnough = our.peakKB < peakMemoryLimitKB;
    std::printf("Throughput: %.2f x curl's (target >= %.2f): %s\n", ratio, throughputTarget,
                fastEnough ? "met" : "MISSED");
    std::printf("Peak resident memory: %.1f MB (target < %ld MB): %s\n", our.peakKB / 1024.0,
                peakMemoryLimitKB / 1024, smallEnough ? "met" : "MISSED");
    // A child that fails early looks fast and small, so meeting the targets counts only when both
    // sides succeeded.
    return our.ok && curl.ok && fastEnough && smallEnough;
}
