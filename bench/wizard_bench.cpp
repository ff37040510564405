// The wizard's window while it works, in three cases, each measured by the longest stall of its
// event loop (the longest time between two ticks of a 5 ms timer of the window; target: under
// 50 ms in every case):
// - large: a 1 GB package downloads from nginx over loopback, in the wizard and in a quiet run
//   of the engine in turns; also the download's throughput in the wizard against the quiet
//   run's (target: at least 0.95) and the progress notifications the quiet run's host hears;
// - slow: a 2 MB package from nginx sending 150 KB a second;
// - silent: the release check against a site that accepts the connection and never answers,
//   cancelled after three seconds; also how long the cancel takes.
// Everything runs in this process on Qt's offscreen platform. Usage:
//   wizard_bench [large] [slow] [silent] [--rounds N]   (all three cases, 2 rounds by default)
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "CorButton.h"
#include "Environment.h"
#include "PeerServers.h"
#include "ProgramReporting.h"
#include "UiApplication.h"
#include "UpdateQuietHost.h"
#include "dUpdate.h"
#include "fUpdate.h"
#include "uFileLib.h"
#include "uParamLib.h"
#include "uProductSettings.h"
#include "uPublish.h"

namespace {

namespace fs = std::filesystem;

constexpr int64_t kLargePackageBytes = int64_t(1) << 30;
constexpr int64_t kSlowPackageBytes = int64_t(2) << 20;
constexpr const char* kSlowRate = "150k";
constexpr int kSilentCancelMs = 3000;
constexpr double kStallLimitMs = 50;
constexpr double kThroughputTarget = 0.95;

// The command line of a run started by the product: its PARAMS file.
void StageArguments(const std::string& paramsFile) {
    platform::SetProgramArguments(std::vector<std::string>{"/PARAMS:" + paramsFile});
    FreeParamCache();
}

// The quiet run's host, counting the download's status lines: one per progress notification.
class TCountingHost : public TUpdateHost {
  public:
    TMemoLines* Memo(TMemoName name) override { return quiet_.Memo(name); }
    TProgressPanel* ProgressPanel() override { return quiet_.ProgressPanel(); }
    TStatusLabel* StatusLabel() override { return quiet_.StatusLabel(); }
    void Status(TUpdateStatusKind kind, const std::string& text) override {
        if (kind == uskDownload) ++downloadStatuses;
        quiet_.Status(kind, text);
    }
    void DownloadProgress(const TDownloadProgress& progress) override {
        quiet_.DownloadProgress(progress);
    }
    void ShowMessage(const std::string& text, TMsgDlgType type) override {
        quiet_.ShowMessage(text, type);
    }
    bool Ask(TUpdateQuestion question, const std::string& text) override {
        return quiet_.Ask(question, text);
    }
    std::optional<std::string> EnterSpecialAccessCode(const std::string& caption,
                                                      const std::string& prompt) override {
        return quiet_.EnterSpecialAccessCode(caption, prompt);
    }
    void ProcessMessages() override { quiet_.ProcessMessages(); }

    long downloadStatuses = 0;

  private:
    TQuietHost quiet_;
};

// Seconds the quiet engine takes for the download step, after its check.
double QuietDownload(const std::string& exePath, long& notifications, bool& ok) {
    TCountingHost host;
    TdmUpdate engine(exePath, host);
    engine.Setup();
    engine.LoadConfig();
    ok = engine.OnActivate() && engine.GoDownCheck() && engine.GoDownIntro();
    bool downloaded = false;
    const double seconds = Seconds([&] { downloaded = engine.GoDownload(); });
    ok = ok && downloaded && engine.State().DownloadedCount == 1;
    notifications = host.downloadStatuses;
    return seconds;
}

// The gaps between the ticks of a 5 ms timer of the window while it runs: the stalls a user
// would feel.
class TStallMeter {
  public:
    TStallMeter() {
        QObject::connect(&ticker_, &QTimer::timeout, [this] {
            gapsMs_.push_back(double(sinceTick_.nsecsElapsed()) / 1e6);
            sinceTick_.restart();
        });
    }
    void Start() {
        gapsMs_.clear();
        sinceTick_.start();
        ticker_.start(5);
    }
    void Stop() {
        ticker_.stop();
        gapsMs_.push_back(double(sinceTick_.nsecsElapsed()) / 1e6);
    }
    double Longest() const { return *std::max_element(gapsMs_.begin(), gapsMs_.end()); }
    double Median() const {
        std::vector<double> sorted = gapsMs_;
        std::sort(sorted.begin(), sorted.end());
        return sorted[sorted.size() / 2];
    }

  private:
    QTimer ticker_;
    QElapsedTimer sinceTick_;
    std::vector<double> gapsMs_;
};

// One wizard on the program folder, shown and activated, with its message boxes closed as they
// open (a message box would wait for a user).
class TWizardRun {
  public:
    explicit TWizardRun(const std::string& exePath) : wizard(false, exePath) {
        wizard.show();
        QObject::connect(&answer_, &QTimer::timeout, [this] {
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                ++messages;
                dialog->done(mrOk);
            }
        });
        answer_.start(100);
        QElapsedTimer waited;
        waited.start();
        while (!(wizard.ActivePage() == wizard.tsWelcome && wizard.btnNext->isEnabled()) &&
               waited.elapsed() < 10000)
            QApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    ~TWizardRun() {
        wizard.Engine().Choices().NoReturnToCaller = true;
        wizard.Engine().Choices().CancelPrompt.clear();
        wizard.close();
    }

    TfmUpdate wizard;
    int messages = 0;

  private:
    QTimer answer_;
};

struct TRound {
    double seconds = 0;  // of the step measured
    double longestMs = 0, medianMs = 0;
    double cancelMs = 0;  // silent site: from the Cancel to the step's end
    bool ok = false;
};

// The download page of a package: the check first, then the download measured.
TRound WizardDownload(const std::string& exePath) {
    TRound round;
    TWizardRun run(exePath);
    TfmUpdate& wizard = run.wizard;
    wizard.btnNext->click();  // the release check, ending on the updates found
    round.ok = wizard.ActivePage() == wizard.tsDownIntro && wizard.btnNext->isEnabled();
    if (!round.ok) return round;
    TStallMeter meter;
    meter.Start();
    round.seconds = Seconds([&] { wizard.btnNext->click(); });
    meter.Stop();
    round.longestMs = meter.Longest();
    round.medianMs = meter.Median();
    round.ok = run.messages == 0 && wizard.Engine().State().DownloadedCount == 1;
    return round;
}

// The release check on a site that never answers, cancelled after a while.
TRound WizardSilentCheck(const std::string& exePath) {
    TRound round;
    TWizardRun run(exePath);
    TfmUpdate& wizard = run.wizard;
    QElapsedTimer sinceCancel;
    QTimer::singleShot(kSilentCancelMs, [&] {
        sinceCancel.start();
        wizard.btnDownCheckCancel->click();
    });
    TStallMeter meter;
    meter.Start();
    round.seconds = Seconds([&] { wizard.btnNext->click(); });
    meter.Stop();
    // A message box the check ends with is closed by the run's timer: part of the stall, not
    // of the cancel.
    round.cancelMs = sinceCancel.isValid() ? double(sinceCancel.nsecsElapsed()) / 1e6 : -1;
    round.longestMs = meter.Longest();
    round.medianMs = meter.Median();
    round.ok = sinceCancel.isValid() && wizard.ActivePage() != wizard.tsDownIntro;
    return round;
}

// A site folder with a release of one chunk whose package holds a random file of size bytes.
void PublishSite(const std::string& work, const std::string& name, int64_t size) {
    const std::string product = work + name + "-product/";
    fs::create_directories(product);
    WriteRandomFile(product + "Big.dat", size, 7);
    WriteTextFile(work + name + "-release.ini",
                  "[release]\r\nVersion=2.0.0.0\r\nReleaseDate=01/03/2026\r\n[header]\r\nCreated="
                  "01/03/2026 09:00:00\r\n[chunks]\r\nBIG=1\r\n[BIG]\r\nDesc=A large module\r\n0="
                  "Big.dat\r\n");
    TPublishOptions options;
    options.ProductDir = product;
    options.DescriptionFile = work + name + "-release.ini";
    options.SiteDir = work + "www-" + name + "/site/";
    std::printf("Publishing a package of %lld bytes...\n", (long long)size);
    PublishRelease(options);
    fs::remove_all(product);
}

void UseSite(const std::string& programDir, const std::string& url) {
    WriteTextFile(programDir + "qlUpdate.cfg",
                  "[CorQuillet.exe]\r\nUPIN=AB1234\r\nHTTPDir0=" + url + "\r\n");
    fs::remove_all(programDir + "updates");
}

void PrintRound(const char* name, int index, const TRound& round) {
    std::printf("%-8s round %d: %8.3f s, longest stall %6.1f ms, median gap %5.1f ms", name,
                index + 1, round.seconds, round.longestMs, round.medianMs);
    if (round.cancelMs >= 0 && std::string(name) == "silent")
        std::printf(", cancel took %6.1f ms", round.cancelMs);
    std::printf("%s\n", round.ok ? "" : ", FAILED");
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    InstallProgramReporting(platform::ExecutablePath());
    TUiApplication application(argc, argv);
    std::set<std::string> cases;
    int rounds = 2;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--rounds" && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else
            cases.insert(argument);
    }
    if (cases.empty()) cases = {"large", "slow", "silent"};

    const std::string work = WorkDir();
    TWorkDirRemoval removeWork;
    const std::string programDir = work + "program/";
    fs::create_directories(programDir);
    fs::create_directories(work + "tmp");
    ScopedEnv tmpDir("TMPDIR", work + "tmp");
    ScopedEnv appData("APPDATA", work + "appdata");
    // The user's transfer settings: this process's program folder is the build's.
    fs::create_directories(work + "appdata/VESK");
    WriteTextFile(work + "appdata/VESK/CorTCPIP.ini", "[SoftwareUpdates]\r\nProtocol=HTTP\r\n");
    WriteTextFile(
        work + "params.ini",
        "[Params]\r\nPASSWORD=" + ProductSetting("Passwords", "NoPromptPassword") + "\r\n");
    StageArguments(work + "params.ini");
    const std::string exePath = programDir + "qlUpdate";

    bool met = true;
    if (cases.count("large")) {
        PublishSite(work, "large", kLargePackageBytes);
        NginxSite nginx(work + "www-large", "sendfile on;");
        if (!nginx.Ready()) {
            std::fprintf(stderr, "nginx did not start\n");
            return 1;
        }
        double quietBest = 1e9, wizardBest = 1e9, worstStall = 0;
        long notifications = 0;
        bool allOk = true;
        for (int round = 0; round < rounds; ++round) {
            bool ok = false;
            UseSite(programDir, nginx.Url("/site/"));
            const double quiet = QuietDownload(exePath, notifications, ok);
            quietBest = std::min(quietBest, quiet);
            allOk = allOk && ok;
            std::printf("large    round %d: quiet %8.3f s, %ld progress notifications%s\n",
                        round + 1, quiet, notifications, ok ? "" : ", FAILED");
            UseSite(programDir, nginx.Url("/site/"));
            const TRound wizard = WizardDownload(exePath);
            PrintRound("large", round, wizard);
            wizardBest = std::min(wizardBest, wizard.seconds);
            worstStall = std::max(worstStall, wizard.longestMs);
            allOk = allOk && wizard.ok;
        }
        const double ratio = quietBest / wizardBest;
        const double mbPerSecond = double(kLargePackageBytes) / (1 << 20);
        std::printf(
            "large: quiet %.1f MB/s, wizard %.1f MB/s, throughput %.2f of the quiet run's "
            "(target %.2f), longest stall %.0f ms (limit %.0f ms), %ld notifications for "
            "1 GB%s\n\n",
            mbPerSecond / quietBest, mbPerSecond / wizardBest, ratio, kThroughputTarget, worstStall,
            kStallLimitMs, notifications, allOk ? "" : ", a run FAILED");
        met = met && allOk && worstStall < kStallLimitMs && ratio >= kThroughputTarget;
        fs::remove_all(work + "www-large");
    }
    if (cases.count("slow")) {
        PublishSite(work, "slow", kSlowPackageBytes);
        NginxSite nginx(work + "www-slow", std::string("limit_rate ") + kSlowRate + ";");
        if (!nginx.Ready()) {
            std::fprintf(stderr, "nginx did not start\n");
            return 1;
        }
        double worstStall = 0;
        bool allOk = true;
        for (int round = 0; round < rounds; ++round) {
            UseSite(programDir, nginx.Url("/site/"));
            const TRound wizard = WizardDownload(exePath);
            PrintRound("slow", round, wizard);
            worstStall = std::max(worstStall, wizard.longestMs);
            allOk = allOk && wizard.ok;
        }
        std::printf("slow (%s a second): longest stall %.0f ms (limit %.0f ms)%s\n\n", kSlowRate,
                    worstStall, kStallLimitMs, allOk ? "" : ", a run FAILED");
        met = met && allOk && worstStall < kStallLimitMs;
    }
    if (cases.count("silent")) {
        const ListeningSocket silent;
        double worstStall = 0, worstCancel = 0;
        bool allOk = true;
        for (int round = 0; round < rounds; ++round) {
            UseSite(programDir, "http://127.0.0.1:" + std::to_string(silent.Port()) + "/site/");
            const TRound wizard = WizardSilentCheck(exePath);
            PrintRound("silent", round, wizard);
            worstStall = std::max(worstStall, wizard.longestMs);
            worstCancel = std::max(worstCancel, wizard.cancelMs);
            allOk = allOk && wizard.ok;
        }
        std::printf(
            "silent: longest stall %.0f ms (limit %.0f ms), cancel took at most %.0f ms%s\n\n",
            worstStall, kStallLimitMs, worstCancel, allOk ? "" : ", a run FAILED");
        met = met && allOk && worstStall < kStallLimitMs;
    }
    std::printf("%s\n", met ? "targets met" : "targets NOT met");
    return met ? 0 : 1;
}
