// What a product with many installations checking daily costs its update site: 1,000 quiet
// release checks of an unchanged release against nginx, and a run of checks that each find a
// changed release, with the bytes nginx sent per check (headers included). Target: an unchanged
// release costs under 1 KB a check on average.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "Environment.h"
#include "PeerServers.h"
#include "ProgramReporting.h"
#include "TempDir.h"
#include "uFileLib.h"
#include "uPublish.h"

namespace {

namespace fs = std::filesystem;

constexpr int kUnchangedChecks = 1000;
constexpr int kChangedChecks = 20;
constexpr double kUnchangedLimitBytes = 1024;

// Publishes a one-chunk release created at the given minute of the day.
void PublishReleaseCreatedAt(const std::string& work, int minute) {
    const std::string created = "01/03/2026 " + std::to_string(10 + minute / 60) + ":" +
                                (minute % 60 < 10 ? "0" : "") + std::to_string(minute % 60) + ":00";
    WriteTextFile(work + "release.ini",
                  "[release]\r\nVersion=4.1.0.7\r\nReleaseDate=01/03/2026\r\n[header]\r\n"
                  "Created=" +
                      created + "\r\n[chunks]\r\nMAIN=1\r\n[MAIN]\r\n0=CorQuillet.exe\r\n");
    TPublishOptions options;
    options.ProductDir = work + "product/";
    options.DescriptionFile = work + "release.ini";
    options.SiteDir = work + "www/site/";
    PublishRelease(options);
}

struct TChecks {
    double bytesPerCheck = 0;
    double secondsPerCheck = 0;
    bool ok = true;
};

// Runs count checks, calling before ahead of each; nginx's bytes are counted from the first.
template <typename Before>
TChecks RunChecks(const NginxSite& nginx, const std::vector<std::string>& check, int count,
                  Before before) {
    TChecks result;
    const int64_t sentBefore = nginx.BytesSent();
    double seconds = 0;
    for (int i = 0; i < count; ++i) {
        before(i);
        const TChildRun run = RunChild(check);
        result.ok = result.ok && run.ok;
        seconds += run.seconds;
    }
    result.bytesPerCheck = double(nginx.BytesSent() - sentBefore) / count;
    result.secondsPerCheck = seconds / count;
    return result;
}

}  // namespace

int main() {
    InstallProgramReporting(platform::ExecutablePath());
    const std::string work = WorkDir();
    TWorkDirRemoval removeWork;
    const std::string programDir = work + "program/";
    fs::create_directories(work + "product");
    fs::create_directories(work + "tmp");
    ScopedEnv tmpDir("TMPDIR", work + "tmp");
    ScopedEnv appData("APPDATA", work + "appdata");
    WriteRandomFile(work + "product/CorQuillet.exe", 200000, 1);
    PublishReleaseCreatedAt(work, 0);

    NginxSite nginx(work + "www");
    if (!nginx.Ready()) {
        std::fprintf(stderr, "nginx did not start\n");
        return 1;
    }
    if (!InstallProgramForSite(programDir, nginx.Url("/site/"))) return 1;
    WriteTextFile(work + "params.ini", "[Params]\r\nJustGetSiteInfo=1\r\n");
    const std::vector<std::string> check = {programDir + "qlUpdate", "/Q",
                                            "/PARAMS:" + work + "params.ini"};

    std::printf("Checking an unchanged release %d times...\n", kUnchangedChecks);
    // The first check of an installation fetches the release whole.
    const TChecks first = RunChecks(nginx, check, 1, [](int) {});
    const TChecks unchanged = RunChecks(nginx, check, kUnchangedChecks, [](int) {});
    std::printf("Checking a release that changed before each check, %d times...\n", kChangedChecks);
    const TChecks changed = RunChecks(nginx, check, kChangedChecks,
                                      [&](int i) { PublishReleaseCreatedAt(work, i + 1); });

    std::printf("\n%-34s %16s %12s\n", "", "bytes per check", "ms per check");
    const auto row = [](const char* name, const TChecks& checks) {
        std::printf("%-34s %16.0f %12.1f%s\n", name, checks.bytesPerCheck,
                    checks.secondsPerCheck * 1000, checks.ok ? "" : "  FAILED");
    };
    row("first check", first);
    row("unchanged release", unchanged);
    row("changed release", changed);
    const bool met =
        first.ok && unchanged.ok && changed.ok && unchanged.bytesPerCheck < kUnchangedLimitBytes;
    std::printf("\nunchanged release %.0f bytes a check (limit %.0f)\n%s\n",
                unchanged.bytesPerCheck, kUnchangedLimitBytes,
                met ? "targets met" : "targets NOT met");
    return met ? 0 : 1;
}
