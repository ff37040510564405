// Downloading a 1 GB file from nginx over loopback with TCorIETP (the system download service),
// side by side with "curl -s -o" on the same file. Targets: at least 0.95 times curl's
// throughput, and a peak resident memory of the downloading process under 64 MB. Each side runs
// in a process of its own, so that the peak resident memory (getrusage of the child) is the
// download's alone. The service's cache does not take bodies of this size (they would cost a
// second write of the whole file), which the bench checks as well.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "Environment.h"
#include "HttpCache.h"
#include "PeerServers.h"
#include "ProgramReporting.h"
#include "TempDir.h"
#include "uCorIETP.h"

namespace {
constexpr int64_t kFileSize = int64_t(1) << 30;
constexpr double kThroughputTarget = 0.95;  // our throughput / curl's
constexpr long kPeakMemoryLimitKB = 64 * 1024;
constexpr int kRounds = 3;
const char* const kChildSwitch = "--download";

// The TCorIETP side, in the child: exit code 0 when the download succeeded.
int DownloadInChild(const std::string& host, const std::string& remote, const std::string& dir) {
    TCorIETP ietp;
    ietp.bQuiet = true;
    ietp.Host = host;
    const bool done = ietp.DownLoad(remote, dir);
    if (!done) std::fprintf(stderr, "TCorIETP: download failed\n");
    return done ? 0 : 1;
}

int64_t FolderBytes(const std::string& dir) {
    int64_t total = 0;
    std::error_code error;
    for (const auto& item : std::filesystem::recursive_directory_iterator(dir, error))
        if (item.is_regular_file()) total += int64_t(item.file_size());
    return total;
}
}  // namespace

int main(int argc, char** argv) {
    InstallProgramReporting(platform::ExecutablePath());
    if (argc == 5 && std::strcmp(argv[1], kChildSwitch) == 0)
        return DownloadInChild(argv[2], argv[3], argv[4]);

    TempDir site, target, cache;
    // The service's cache goes to a folder of the bench's own, and no proxy is in the way.
    ScopedEnv cacheHome("XDG_CACHE_HOME", cache.Path());
    ScopedEnv httpProxy("http_proxy", "");
    WriteRandomFile(site.File("big.bin"), kFileSize, 1);
    NginxSite nginx(site.Path());
    if (!nginx.Ready()) {
        std::fprintf(stderr, "nginx did not start\n");
        return 1;
    }
    const std::string host = "127.0.0.1:" + std::to_string(nginx.Port());
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();

    const TDownloadComparison comparison =
        DownloadBesideCurl({self, kChildSwitch, host, "big.bin", target.Path()},
                           nginx.Url("/big.bin"), target.File("big.bin"), kFileSize, kRounds);
    const bool met =
        ReportBesideCurl("TCorIETP", comparison, kThroughputTarget, kPeakMemoryLimitKB);
    const int64_t cached = FolderBytes(cache.Path());
    std::printf("Cache after the downloads: %lld bytes (bodies above %lld MB are not cached): %s\n",
                static_cast<long long>(cached),
                static_cast<long long>(THttpCache::kDefaultMaxBodyBytes >> 20),
                cached == 0 ? "met" : "MISSED");
    return met && cached == 0 ? 0 : 1;
}
