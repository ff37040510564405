// A quiet Internet update of a release of 200 chunks, 500 MB in all, from nginx over loopback,
// side by side with fetching the same packages with curl and unpacking them with "unzip -o" into
// the same folder. Targets: at most 0.5 times the time of curl and unzip, a peak resident memory
// of the updating process under 100 MB, a quiet run that finds nothing to update in under
// 200 ms, and the check of a signed release adding under 2% to the update's time. It also shows
// the most space the run's temporary folder held, in packages.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "Environment.h"
#include "PeerServers.h"
#include "ProgramReporting.h"
#include "TempDir.h"
#include "TestData.h"
#include "uFileLib.h"
#include "uProductSettings.h"
#include "uPublish.h"

namespace {

namespace fs = std::filesystem;

constexpr int kChunks = 200;
constexpr int64_t kChunkBytes = int64_t(500) * 1000 * 1000 / kChunks;
constexpr double kTimeRatioLimit = 0.5;
constexpr long kPeakMemoryLimitKB = 100 * 1024;
constexpr double kNothingToDoLimit = 0.2;
constexpr int kRounds = 3;
constexpr double kSigningOverheadLimit = 0.02;

std::string ChunkName(int i) {
    return "C" + std::to_string(1000 + i);
}

// Every chunk is known by a small program with a version, so that an installed chunk counts
// as current; its data file makes up the size.
std::string VersionedProgram() {
    const std::string path = TestDataFile("versinfo/app32.exe");
    std::ifstream in(path, std::ios::binary);
    std::string program(std::istreambuf_iterator<char>(in), {});
    // Without it no chunk counts as current, and the run with nothing to update measures a
    // whole update instead.
    if (program.empty()) throw std::runtime_error("missing " + path);
    return program;
}

// The bytes of the files under dir.
uintmax_t FolderBytes(const std::string& dir) {
    uintmax_t bytes = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::end(it);
         it.increment(ec))
        if (it->is_regular_file(ec)) bytes += it->file_size(ec);
    return bytes;
}

// The most bytes dir holds while it lives, looked at every 100 ms (seldom enough to leave the
// measured run its processors).
class TPeakFolderBytes {
  public:
    explicit TPeakFolderBytes(std::string dir)
        : sampler_([this, dir = std::move(dir)] {
              while (!stop_) {
                  peak_ = std::max<uintmax_t>(peak_, FolderBytes(dir));
                  std::this_thread::sleep_for(std::chrono::milliseconds(100));
              }
          }) {}
    uintmax_t Stop() {
        stop_ = true;
        if (sampler_.joinable()) sampler_.join();
        return peak_;
    }
    ~TPeakFolderBytes() { Stop(); }

  private:
    std::atomic<bool> stop_{false};
    std::atomic<uintmax_t> peak_{0};
    std::thread sampler_;
};

// Removes what an update installed, so that the next round installs everything again.
void ResetProgramFolder(const std::string& programDir) {
    for (int i = 0; i < kChunks; ++i) {
        fs::remove(programDir + ChunkName(i) + ".exe");
        fs::remove(programDir + ChunkName(i) + ".dat");
    }
    fs::remove_all(programDir + "updates");
    fs::remove_all(programDir + "Updates");
    fs::remove_all(programDir + "Logs");
}

}  // namespace

int main() {
    InstallProgramReporting(platform::ExecutablePath());
    const std::string work = WorkDir();
    TWorkDirRemoval removeWork;
    const std::string product = work + "product/", site = work + "www/site/";
    const std::string programDir = work + "program/", unzipDir = work + "unzipped/";
    fs::create_directories(product);
    fs::create_directories(unzipDir);
    ScopedEnv tmpDir("TMPDIR", work + "tmp");
    ScopedEnv appData("APPDATA", work + "appdata");
    fs::create_directories(work + "tmp");

    std::string description =
        "[release]\r\nVersion=4.1.0.7\r\nReleaseDate=01/03/2026\r\n[header]\r\nCreated=01/03/2026 "
        "09:00:00\r\n[chunks]\r\n";
    std::string sections;
    const std::string program = VersionedProgram();
    for (int i = 0; i < kChunks; ++i) {
        const std::string name = ChunkName(i);
        WriteRandomFile(product + name + ".dat", kChunkBytes, uint64_t(i) + 1);
        WriteTextFile(product + name + ".exe", program);
        description += name + "=1\r\n";
        sections += "[" + name + "]\r\n0=" + name + ".exe\r\n1=" + name + ".dat\r\n";
    }
    WriteTextFile(work + "release.ini", description + sections);
    // The release is signed; an installation checks the signature only once it trusts the key.
    const std::string publicKey = WriteSigningKeyPair(work + "signing.key");
    TPublishOptions options;
    options.ProductDir = product;
    options.DescriptionFile = work + "release.ini";
    options.SiteDir = site;
    options.SigningKeyFile = work + "signing.key";
    std::printf("Publishing %d chunks of %lld bytes...\n", kChunks, (long long)kChunkBytes);
    const TPublishResult published = PublishRelease(options);

    NginxSite nginx(work + "www", "sendfile on;");
    if (!nginx.Ready()) {
        std::fprintf(stderr, "nginx did not start\n");
        return 1;
    }
    if (!InstallProgramForSite(programDir, nginx.Url("/site/"))) return 1;
    WriteTextFile(work + "params.ini", "[Params]\r\n");
    const std::vector<std::string> quietRun = {programDir + "qlUpdate", "/Q",
                                               "/PARAMS:" + work + "params.ini"};

    // curl fetches every package in one invocation, then unzip unpacks each one.
    std::string curlConfig;
    for (const TPublishedPackage& package : published.Packages)
        curlConfig += "url = \"" + nginx.Url("/site/" + package.FileName) + "\"\noutput = \"" +
                      work + "fetched/" + package.FileName + "\"\n";
    WriteTextFile(work + "curl.cfg", curlConfig);
    const std::string password = ProductSetting("Passwords", "DefaultArchivePassword");
    const std::string baseline = "rm -rf '" + work + "fetched' && mkdir -p '" + work +
                                 "fetched' && curl -s -K '" + work + "curl.cfg' && for f in '" +
                                 work + "fetched'/*; do unzip -oq -P " + password + " \"$f\" -d '" +
                                 unzipDir + "' || exit 1; done";

    std::vector<TChildRun> ours, theirs, nothing;
    uintmax_t peakTemporaryBytes = 0;
    for (int round = 0; round < kRounds; ++round) {
        ResetProgramFolder(programDir);
        TPeakFolderBytes temporary(work + "tmp");
        TChildRun run = RunChild(quietRun);
        peakTemporaryBytes = std::max(peakTemporaryBytes, temporary.Stop());
        run.ok = run.ok && FileExists(programDir + ChunkName(kChunks - 1) + ".dat") &&
                 !FileExists(programDir + "updates/" + published.Packages.back().FileName);
        ours.push_back(run);
        nothing.push_back(RunChild(quietRun));
        theirs.push_back(RunChild({"/bin/sh", "-c", baseline}));
    }
    std::vector<TChildRun> verified;
    const std::string settings = TempDir::Read(programDir + "Product.ini");
    const size_t signing = settings.find("[Signing]");
    if (signing == std::string::npos) {
        std::fprintf(stderr, "Product.ini has no [Signing] section\n");
        return 1;
    }
    WriteTextFile(programDir + "Product.ini",
                  settings.substr(0, settings.find('\n', signing) + 1) + "PublicKey1=" + publicKey +
                      "\r\n" + settings.substr(settings.find('\n', signing) + 1));
    for (int round = 0; round < kRounds; ++round) {
        ResetProgramFolder(programDir);
        TChildRun run = RunChild(quietRun);
        run.ok = run.ok && FileExists(programDir + ChunkName(kChunks - 1) + ".dat");
        verified.push_back(run);
    }
    const TChildRun best = BestOf(ours), baselineBest = BestOf(theirs),
                    nothingBest = BestOf(nothing), verifiedBest = BestOf(verified);
    const double ratio = best.seconds / baselineBest.seconds;
    const double signingOverhead = verifiedBest.seconds / best.seconds - 1;
    std::printf("\n%-38s %10s %12s\n", "", "seconds", "peak KB");
    std::printf("%-38s %10.3f %12ld%s\n", "qlUpdate /Q (Internet update)", best.seconds,
                best.peakKB, best.ok ? "" : "  FAILED");
    std::printf("%-38s %10.3f %12s%s\n", "curl + unzip -o", baselineBest.seconds, "-",
                baselineBest.ok ? "" : "  FAILED");
    std::printf("%-38s %10.3f %12ld%s\n", "qlUpdate /Q, nothing to update", nothingBest.seconds,
                nothingBest.peakKB, nothingBest.ok ? "" : "  FAILED");
    std::printf("%-38s %10.3f %12ld%s\n", "qlUpdate /Q, signed release checked",
                verifiedBest.seconds, verifiedBest.peakKB, verifiedBest.ok ? "" : "  FAILED");
    std::printf(
        "\ntime ratio %.2f (limit %.1f), peak %ld KB (limit %ld KB), nothing-to-update "
        "%.0f ms (limit %.0f ms), signature check %+.1f%% (limit %.0f%%)\n",
        ratio, kTimeRatioLimit, best.peakKB, kPeakMemoryLimitKB, nothingBest.seconds * 1000,
        kNothingToDoLimit * 1000, signingOverhead * 100, kSigningOverheadLimit * 100);
    const double packageBytes = double(published.Packages.front().Bytes);
    std::printf(
        "temporary folder at most %.0f MB, %.0f packages (verified unpackings wait for the "
        "installation step)\n",
        peakTemporaryBytes / 1e6, peakTemporaryBytes / packageBytes);
    const bool met = best.ok && baselineBest.ok && nothingBest.ok && verifiedBest.ok &&
                     ratio <= kTimeRatioLimit && best.peakKB < kPeakMemoryLimitKB &&
                     nothingBest.seconds < kNothingToDoLimit &&
                     signingOverhead < kSigningOverheadLimit;
    std::printf("%s\n", met ? "targets met" : "targets NOT met");
    return met ? 0 : 1;
}
