// What the benchmarks share: a work folder of the run, timings, children measured for wall time
// and peak memory, random files, and downloads side by side with curl.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The run's own folder, "<temp>/<program name>_<pid>/"; the bench creates and removes it.
const std::string& WorkDir();

// Removes WorkDir when it goes out of scope, however the bench ends.
struct TWorkDirRemoval {
    TWorkDirRemoval() = default;
    TWorkDirRemoval(const TWorkDirRemoval&) = delete;
    TWorkDirRemoval& operator=(const TWorkDirRemoval&) = delete;
    ~TWorkDirRemoval();
};

// Writes text as the whole of a file.
void WriteTextFile(const std::string& path, const std::string& text);

// Runs command through the shell; true when it exits with 0.
bool RunShell(const std::string& command);

// Lays the built program out in programDir with `cmake --install` and makes siteUrl its one update
// site, reached over HTTP. False, after saying why on standard error, when the install fails.
bool InstallProgramForSite(const std::string& programDir, const std::string& siteUrl);

// The wall time work takes, in seconds.
double Seconds(const std::function<void()>& work);

// Writes size bytes of random 64-bit words from a generator seeded with seed, so that nothing on
// the way can shrink the file and the same seed gives the same bytes.
void WriteRandomFile(const std::string& path, int64_t size, uint64_t seed);

// One run of a child process.
struct TChildRun {
    double seconds = 0;
    long peakKB = 0;  // the child's peak resident memory
    bool ok = false;  // exited with 0
};

// Runs argv as a child (argv[0] a full path) and measures its wall time and peak resident memory,
// which is the child's alone.
TChildRun RunChild(const std::vector<std::string>& argv);

// The best time of the runs, the highest peak, and whether every run succeeded.
TChildRun BestOf(const std::vector<TChildRun>& runs);

// The best runs of our downloading child and of curl on the same file.
struct TDownloadComparison {
    TChildRun ours;
    TChildRun curl;
    int rounds = 0;
    int64_t fileSize = 0;
};

// Runs ourChild and then "curl -s -o file url" in turns, rounds times each, so that both see the
// same caches and load. A run succeeds only when file then holds fileSize bytes; file is removed
// after every run.
TDownloadComparison DownloadBesideCurl(const std::vector<std::string>& ourChild,
                                       const std::string& url, const std::string& file,
                                       int64_t fileSize, int rounds);

// Prints both sides and our throughput and peak memory against their targets; true when both
// sides succeeded and both targets are met.
bool ReportBesideCurl(const char* ourName, const TDownloadComparison& comparison,
                      double throughputTarget, long peakMemoryLimitKB);
