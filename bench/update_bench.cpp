// Two cases; an argument ("large-release" or "many-chunks") runs one of them alone.
//
// The large release: a quiet Internet update of a release of 200 chunks, 500 MB in all, from nginx
// over loopback, side by side with fetching the same packages with curl and unpacking them with
// "unzip -o" into the same folder. Targets: at most 0.5 times the time of curl and unzip, a peak
// resident memory of the updating process under 100 MB, a quiet run that finds nothing to update in
// under 200 ms, the check of a signed release adding under 2% to the update's time, and what making
// the installation survive a power cut costs (the same update with every fsync made a no-op by
// eatmydata) under 10%, or, where the disk cannot allow that, no more than writing the installed
// bytes durably at the disk's measured rate takes. It also shows the most space the run's
// temporary folder held: by default every verified unpacking waits there for the installation;
// bounded by UnpackedKeepMaxBytes to 3 packages, at most 5 packages.
//
// Many chunks: quiet Internet updates of releases of 200 and of 20,000 small chunks. Targets: the
// whole update of 20,000 chunks within 1.5 times the linear extrapolation from 200, the
// installation under 10% of that run, and a quiet run with nothing to do at 20,000 chunks writing
// at most 100 bytes of log a chunk. Each step's time at both sizes shows
// which one grows faster than the release.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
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
constexpr int kRounds = 5;
constexpr double kSigningOverheadLimit = 0.02;
constexpr double kDurabilityOverheadLimit = 0.10;
// Makes fsync and its kin no-ops for the child it runs: the update as it would be without
// durability, on the same disk and binary.
const char kEatMyData[] = "/usr/bin/eatmydata";
// Runs bounding the verified unpackings kept for the installation to this many packages use
// their temporary folder for at most this many.
constexpr int kKeptPackages = 3;
constexpr int kTemporaryPackagesLimit = 5;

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

// Removes what an update of that many chunks installed, so that the next round installs
// everything again.
void ResetProgramFolder(const std::string& programDir, int chunks) {
    for (int i = 0; i < chunks; ++i) {
        fs::remove(programDir + ChunkName(i) + ".exe");
        fs::remove(programDir + ChunkName(i) + ".dat");
    }
    fs::remove_all(programDir + "updates");
    fs::remove_all(programDir + "Updates");
    fs::remove_all(programDir + "Logs");
}

// The rate at which the disk under dir takes bytes durably: a file of that many fresh bytes
// written and fsync'ed, in bytes a second.
double DurableWriteRate(const std::string& dir, int64_t bytes) {
    const std::string path = dir + "durable-rate.bin";
    WriteRandomFile(path + ".source", bytes, 99);
    const double seconds = Seconds([&] {
        RunShell("dd if='" + path + ".source' of='" + path + "' bs=1M conv=fsync status=none");
    });
    fs::remove(path);
    fs::remove(path + ".source");
    return double(bytes) / seconds;
}

bool LargeReleaseCase(const std::string& work) {
    const std::string product = work + "product/", site = work + "www/site/";
    const std::string programDir = work + "program/", unzipDir = work + "unzipped/";
    fs::create_directories(product);
    fs::create_directories(unzipDir);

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
        return false;
    }
    if (!InstallProgramForSite(programDir, nginx.Url("/site/"))) return false;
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

    // A whole update from an emptied program folder, with the most its temporary folder held.
    const auto update = [&](uintmax_t& peakTemporaryBytes,
                            const std::vector<std::string>& command) {
        ResetProgramFolder(programDir, kChunks);
        TPeakFolderBytes temporary(work + "tmp");
        TChildRun run = RunChild(command);
        peakTemporaryBytes = std::max(peakTemporaryBytes, temporary.Stop());
        run.ok = run.ok && FileExists(programDir + ChunkName(kChunks - 1) + ".dat") &&
                 !FileExists(programDir + "updates/" + published.Packages.back().FileName);
        return run;
    };
    const std::string settings = TempDir::Read(programDir + "Product.ini");
    // Product.ini with the line added at the top of the section.
    const auto settingsWith = [&settings](const std::string& section, const std::string& line) {
        const size_t at = settings.find("[" + section + "]");
        if (at == std::string::npos) throw std::runtime_error("Product.ini has no " + section);
        const size_t next = settings.find('\n', at) + 1;
        return settings.substr(0, next) + line + "\r\n" + settings.substr(next);
    };

    // Each round runs every kind once, so that the kinds compared meet the machine alike.
    std::vector<std::string> withoutFsync = quietRun;
    withoutFsync.insert(withoutFsync.begin(), kEatMyData);
    const bool canCompareDurability = FileExists(kEatMyData);
    std::vector<TChildRun> ours, theirs, nothing, bounded, verified, undurable;
    uintmax_t peakTemporaryBytes = 0, boundedTemporaryBytes = 0, ignored = 0;
    const int64_t packageBytes = published.Packages.front().Bytes;
    const std::string boundedSettings = settingsWith(
        "Limits", "UnpackedKeepMaxBytes=" + std::to_string(kKeptPackages * packageBytes));
    const std::string signedSettings = settingsWith("Signing", "PublicKey1=" + publicKey);
    for (int round = 0; round < kRounds; ++round) {
        WriteTextFile(programDir + "Product.ini", settings);
        // The durable and the undurable update alternate which goes first.
        if (canCompareDurability && round % 2) undurable.push_back(update(ignored, withoutFsync));
        ours.push_back(update(peakTemporaryBytes, quietRun));
        if (canCompareDurability && round % 2 == 0)
            undurable.push_back(update(ignored, withoutFsync));
        nothing.push_back(RunChild(quietRun));
        WriteTextFile(programDir + "Product.ini", signedSettings);
        verified.push_back(update(ignored, quietRun));
        WriteTextFile(programDir + "Product.ini", boundedSettings);
        bounded.push_back(update(boundedTemporaryBytes, quietRun));
        theirs.push_back(RunChild({"/bin/sh", "-c", baseline}));
    }
    // The installed bytes, written once more to the program folder's disk with one fsync: the
    // least time any durable installation of them can add.
    const int64_t installedBytes = int64_t(FolderBytes(programDir));
    const double diskRate = DurableWriteRate(programDir, kChunks * kChunkBytes);
    const double leastDurableSeconds = double(kChunks * kChunkBytes) / diskRate;

    const TChildRun best = BestOf(ours), baselineBest = BestOf(theirs),
                    nothingBest = BestOf(nothing), boundedBest = BestOf(bounded),
                    verifiedBest = BestOf(verified);
    const double ratio = best.seconds / baselineBest.seconds;
    const double signingOverhead = verifiedBest.seconds / best.seconds - 1;
    const TChildRun undurableBest =
        canCompareDurability ? BestOf(undurable) : TChildRun{best.seconds, 0, true};
    const double durabilityOverhead = best.seconds / undurableBest.seconds - 1;
    const double durabilitySeconds = best.seconds - undurableBest.seconds;
    const double boundedPackages = double(boundedTemporaryBytes) / double(packageBytes);
    const auto row = [](const char* name, const TChildRun& run, uintmax_t temporaryBytes) {
        std::printf("%-40s %10.3f %10ld %16.0f%s\n", name, run.seconds, run.peakKB,
                    temporaryBytes / 1e6, run.ok ? "" : "  FAILED");
    };
    std::printf("\n%-40s %10s %10s %16s\n", "", "seconds", "peak KB", "temporary MB");
    row("qlUpdate /Q (Internet update)", best, peakTemporaryBytes);
    std::printf("%-40s %10.3f %10s %16s%s\n", "curl + unzip -o", baselineBest.seconds, "-", "-",
                baselineBest.ok ? "" : "  FAILED");
    row("qlUpdate /Q, nothing to update", nothingBest, 0);
    row("qlUpdate /Q, 3 packages kept unpacked", boundedBest, boundedTemporaryBytes);
    row("qlUpdate /Q, signed release checked", verifiedBest, 0);
    if (canCompareDurability) row("eatmydata qlUpdate /Q (no fsync)", undurableBest, 0);
    std::printf(
        "\ntime ratio %.2f (limit %.1f), peak %ld KB (limit %ld KB), nothing-to-update "
        "%.0f ms (limit %.0f ms), signature check %+.1f%% (limit %.0f%%)\n",
        ratio, kTimeRatioLimit, best.peakKB, kPeakMemoryLimitKB, nothingBest.seconds * 1000,
        kNothingToDoLimit * 1000, signingOverhead * 100, kSigningOverheadLimit * 100);
    std::printf(
        "temporary folder: %.0f packages by default (every verified unpacking waits for the "
        "installation); %.1f packages with UnpackedKeepMaxBytes of %d packages (limit %d), "
        "time ratio then %.2f\n",
        double(peakTemporaryBytes) / double(packageBytes), boundedPackages, kKeptPackages,
        kTemporaryPackagesLimit, boundedBest.seconds / baselineBest.seconds);
    std::printf(
        "durability: %+.1f%% (%.3f s) against the update without fsync (limit %.0f%%, or the "
        "disk's own: %.0f MB installed, %.0f MB written durably at %.0f MB/s take %.3f s)%s\n",
        durabilityOverhead * 100, durabilitySeconds, kDurabilityOverheadLimit * 100,
        installedBytes / 1e6, kChunks * kChunkBytes / 1e6, diskRate / 1e6, leastDurableSeconds,
        canCompareDurability ? "" : " - eatmydata missing, not compared");
    std::string missed;
    const auto check = [&missed](bool held, const char* target) {
        if (!held) missed += std::string(missed.empty() ? "" : ", ") + target;
    };
    check(best.ok && baselineBest.ok && nothingBest.ok && boundedBest.ok && verifiedBest.ok,
          "every run succeeds");
    check(ratio <= kTimeRatioLimit, "time ratio");
    check(best.peakKB < kPeakMemoryLimitKB, "peak memory");
    check(nothingBest.seconds < kNothingToDoLimit, "nothing to update");
    check(durabilityOverhead < kDurabilityOverheadLimit || durabilitySeconds <= leastDurableSeconds,
          "durability");
    check(signingOverhead < kSigningOverheadLimit, "signature check");
    check(boundedPackages <= kTemporaryPackagesLimit, "bounded temporary folder");
    const bool met = missed.empty();
    std::printf("%s\n", met ? "targets met" : ("targets NOT met: " + missed).c_str());
    return met;
}

// --- Many small chunks ---

constexpr int kFewChunks = 200;
constexpr int kManyChunks = 20000;
// A small chunk: its program with a version and a data file of this many bytes.
constexpr int64_t kSmallChunkBytes = 1000;
constexpr double kLinearityLimit = 1.5;
constexpr double kInstallationShareLimit = 0.10;
constexpr double kNothingToDoLogBytesPerChunkLimit = 100;
constexpr int kManyChunksRounds = 3;

// The time of day of a log entry's header line ("2026-01-14 09:05:07.042 ..."), in seconds.
double EntrySeconds(std::string_view line) {
    const auto number = [&](size_t at, size_t digits) {
        return std::stod(std::string(line.substr(at, digits)));
    };
    return number(11, 2) * 3600 + number(14, 2) * 60 + number(17, 6);
}

// How long the parts of one quiet update took, by the entries of the steps in its log.
struct TUpdateParts {
    double check = 0, selection = 0, download = 0, installation = 0;
};

TUpdateParts PartsOfLog(const std::string& programDir) {
    std::map<std::string, double> entered, seconds;
    std::error_code ec;
    for (const auto& file : fs::directory_iterator(programDir + "Logs", ec)) {
        std::ifstream in(file.path());
        for (std::string line; std::getline(in, line);) {
            if (line.empty() || line[0] < '0' || line[0] > '9' || line.size() < 24) continue;
            const double at = EntrySeconds(line);
            const size_t name = line.find("] TdmUpdate.");
            if (name == std::string::npos) continue;
            const std::string step = line.substr(name + 2);
            if (line.find(" EnterMethod ") != std::string::npos) entered[step] = at;
            if (line.find(" ExitMethod ") != std::string::npos && entered.count(step))
                seconds[step] += at - entered[step];
        }
    }
    TUpdateParts parts;
    parts.check = seconds["TdmUpdate.GoDownCheck"];
    parts.selection = seconds["TdmUpdate.GoDownIntro"];
    parts.download = seconds["TdmUpdate.GoDownload"];
    parts.installation = seconds["TdmUpdate.GoInstall"];
    return parts;
}

// A release of small chunks on nginx and a program folder that updates from it.
class TSmallChunkRelease {
  public:
    TSmallChunkRelease(const std::string& work, int chunks, const NginxSite& nginx)
        : chunks_(chunks),
          name_("chunks" + std::to_string(chunks)),
          programDir_(work + name_ + "/program/") {
        const std::string product = work + name_ + "/product/";
        fs::create_directories(product);
        std::string description =
            "[release]\r\nVersion=4.1.0.7\r\nReleaseDate=01/03/2026\r\n[header]\r\nCreated="
            "01/03/2026 09:00:00\r\n[chunks]\r\n";
        std::string sections;
        const std::string program = VersionedProgram();
        for (int i = 0; i < chunks; ++i) {
            const std::string name = ChunkName(i);
            WriteRandomFile(product + name + ".dat", kSmallChunkBytes, uint64_t(i) + 1);
            WriteTextFile(product + name + ".exe", program);
            description += name + "=1\r\n";
            sections += "[" + name + "]\r\n0=" + name + ".exe\r\n1=" + name + ".dat\r\n";
        }
        WriteTextFile(work + name_ + "/release.ini", description + sections);
        TPublishOptions options;
        options.ProductDir = product;
        options.DescriptionFile = work + name_ + "/release.ini";
        options.SiteDir = work + "www-many/" + name_ + "/";
        std::printf("Publishing %d chunks of %lld bytes and a program...\n", chunks,
                    (long long)kSmallChunkBytes);
        lastPackage_ = PublishRelease(options).Packages.back().FileName;
        ready_ = InstallProgramForSite(programDir_, nginx.Url("/" + name_ + "/"));
        WriteTextFile(work + name_ + "/params.ini", "[Params]\r\n");
        quietRun_ = {programDir_ + "qlUpdate", "/Q", "/PARAMS:" + work + name_ + "/params.ini"};
    }
    bool Ready() const { return ready_; }

    // A whole update into an emptied program folder, and its parts.
    TChildRun Update(TUpdateParts& parts) const {
        ResetProgramFolder(programDir_, chunks_);
        TChildRun run = RunChild(quietRun_);
        run.ok = run.ok && FileExists(programDir_ + ChunkName(chunks_ - 1) + ".dat") &&
                 !FileExists(programDir_ + "updates/" + lastPackage_);
        parts = PartsOfLog(programDir_);
        return run;
    }
    // A run that finds every chunk current, and the bytes and lines it logs.
    TChildRun NothingToDo(uintmax_t& logBytes, size_t& logLines) const {
        fs::remove_all(programDir_ + "Logs");
        TChildRun run = RunChild(quietRun_);
        logBytes = FolderBytes(programDir_ + "Logs");
        logLines = 0;
        std::error_code ec;
        for (const auto& file : fs::directory_iterator(programDir_ + "Logs", ec)) {
            std::ifstream in(file.path());
            logLines += size_t(std::count(std::istreambuf_iterator<char>(in), {}, '\n'));
        }
        return run;
    }

  private:
    int chunks_;
    std::string name_, programDir_, lastPackage_;
    std::vector<std::string> quietRun_;
    bool ready_ = false;
};

// The best of one size's runs and the parts of that run.
struct TSizeFigures {
    TChildRun update{1e9, 0, true}, nothing{1e9, 0, true};
    TUpdateParts parts;
    uintmax_t nothingLogBytes = 0;
    size_t nothingLogLines = 0;

    void Add(const TChildRun& run, const TUpdateParts& runParts) {
        if (run.seconds < update.seconds) parts = runParts;
        update = BestOf({update, run});
    }
};

bool ManyChunksCase(const std::string& work) {
    fs::create_directories(work + "www-many");
    NginxSite nginx(work + "www-many", "sendfile on;");
    if (!nginx.Ready()) {
        std::fprintf(stderr, "nginx did not start\n");
        return false;
    }
    const TSmallChunkRelease few(work, kFewChunks, nginx), many(work, kManyChunks, nginx);
    if (!few.Ready() || !many.Ready()) return false;
    TSizeFigures figures[2];
    const TSmallChunkRelease* releases[2] = {&few, &many};
    // Each round updates both sizes, so that they meet the machine alike.
    for (int round = 0; round < kManyChunksRounds; ++round) {
        for (int size = 0; size < 2; ++size) {
            TUpdateParts parts;
            const TChildRun run = releases[size]->Update(parts);
            figures[size].Add(run, parts);
            const TChildRun nothing = releases[size]->NothingToDo(figures[size].nothingLogBytes,
                                                                  figures[size].nothingLogLines);
            figures[size].nothing = BestOf({figures[size].nothing, nothing});
        }
    }
    const double scale = double(kManyChunks) / kFewChunks;
    const auto row = [&](const char* name, double few, double many) {
        if (few > 0)
            std::printf("%-34s %12.3f %14.3f %12.2f\n", name, few, many, many / (few * scale));
        else
            std::printf("%-34s %12.3f %14.3f %12s\n", name, few, many, "-");
    };
    std::printf("\n%-34s %12s %14s %12s\n", "many small chunks, best of rounds", "200 chunks",
                "20,000 chunks", "x linear");
    row("qlUpdate /Q (Internet update), s", figures[0].update.seconds, figures[1].update.seconds);
    row("  release check, s", figures[0].parts.check, figures[1].parts.check);
    row("  selection, s", figures[0].parts.selection, figures[1].parts.selection);
    row("  download, s", figures[0].parts.download, figures[1].parts.download);
    row("  installation, s", figures[0].parts.installation, figures[1].parts.installation);
    row("qlUpdate /Q, nothing to update, s", figures[0].nothing.seconds,
        figures[1].nothing.seconds);
    row("  its log, bytes", double(figures[0].nothingLogBytes), double(figures[1].nothingLogBytes));
    row("  its log, lines", double(figures[0].nothingLogLines), double(figures[1].nothingLogLines));
    std::printf("%-34s %12ld %14ld\n", "peak KB of the update", figures[0].update.peakKB,
                figures[1].update.peakKB);

    const double linearity = figures[1].update.seconds / (figures[0].update.seconds * scale);
    const double installationShare = figures[1].parts.installation / figures[1].update.seconds;
    const double logBytesPerChunk = double(figures[1].nothingLogBytes) / kManyChunks;
    std::printf(
        "\n20,000 chunks: %.2f x the linear extrapolation from 200 (limit %.1f), installation "
        "%.1f%% of the run (limit %.0f%%); nothing to update logs %.0f bytes and %.2f lines a "
        "chunk (limit %.0f bytes)\n",
        linearity, kLinearityLimit, installationShare * 100, kInstallationShareLimit * 100,
        logBytesPerChunk, double(figures[1].nothingLogLines) / kManyChunks,
        kNothingToDoLogBytesPerChunkLimit);
    std::string missed;
    const auto check = [&missed](bool held, const char* target) {
        if (!held) missed += std::string(missed.empty() ? "" : ", ") + target;
    };
    check(figures[0].update.ok && figures[1].update.ok && figures[0].nothing.ok &&
              figures[1].nothing.ok,
          "every run succeeds");
    check(linearity <= kLinearityLimit, "linear in the chunks");
    check(installationShare < kInstallationShareLimit, "installation share");
    check(logBytesPerChunk <= kNothingToDoLogBytesPerChunkLimit, "log of nothing to update");
    const bool met = missed.empty();
    std::printf("%s\n", met ? "targets met" : ("targets NOT met: " + missed).c_str());
    return met;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string only = argc > 1 ? argv[1] : "";
    if (!only.empty() && only != "large-release" && only != "many-chunks") {
        std::fprintf(stderr, "usage: update_bench [large-release | many-chunks]\n");
        return 2;
    }
    // Each figure shows as it is measured.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    InstallProgramReporting(platform::ExecutablePath());
    const std::string work = WorkDir();
    TWorkDirRemoval removeWork;
    ScopedEnv tmpDir("TMPDIR", work + "tmp");
    ScopedEnv appData("APPDATA", work + "appdata");
    fs::create_directories(work + "tmp");
    bool met = true;
    if (only != "many-chunks") met = LargeReleaseCase(work) && met;
    if (only != "large-release") met = ManyChunksCase(work) && met;
    return met ? 0 : 1;
}
