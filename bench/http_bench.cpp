// Downloading a 1 GB file from nginx over loopback with TCorHTTP, side by side with "curl -s -o"
// on the same file. Targets: at least 0.95 times curl's throughput, and a peak resident memory of
// the downloading process under 64 MB. Each side runs in a process of its own, so that the peak
// resident memory (getrusage of the child) is the download's alone.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "Environment.h"
#include "PeerServers.h"
#include "ProgramReporting.h"
#include "TempDir.h"
#include "uHTTP.h"

namespace {
constexpr int64_t kFileSize = int64_t(1) << 30;
constexpr double kThroughputTarget = 0.95;  // our throughput / curl's
constexpr long kPeakMemoryLimitKB = 64 * 1024;
// The machine's load varies from second to second: the best of several rounds, taken in turns.
constexpr int kRounds = 5;
const char* const kChildSwitch = "--download";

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
}  // namespace

int main(int argc, char** argv) {
    InstallProgramReporting(platform::ExecutablePath());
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
    WriteRandomFile(site.File("big.bin"), kFileSize, 1);
    NginxSite nginx(site.Path(), "sendfile on;");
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
        ReportBesideCurl("TCorHTTP", comparison, kThroughputTarget, kPeakMemoryLimitKB);
    return met ? 0 : 1;
}
