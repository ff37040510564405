// The wizard's window while a 1 GB package downloads from nginx over loopback: the longest stall
// of its event loop during the download page's step (target: under 100 ms), and the download's
// throughput in the wizard against the same download in a quiet run of the engine (target: at
// least 0.95). Both run in this process on Qt's offscreen platform, in turns.
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "BenchSupport.h"
#include "CorButton.h"
#include "DebugOptions.h"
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

constexpr int64_t kPackageBytes = int64_t(1) << 30;
constexpr double kStallLimitMs = 100;
constexpr double kThroughputTarget = 0.95;
constexpr int kRounds = 2;

// The command line of a run started by the product: its PARAMS file.
void StageArguments(const std::string& paramsFile) {
    platform::SetProgramArguments(std::vector<std::string>{"/PARAMS:" + paramsFile});
    FreeParamCache();
}

// Seconds the quiet engine takes for the download step, after its check.
double QuietDownload(const std::string& exePath, bool& ok) {
    TQuietHost host;
    TdmUpdate engine(exePath, host);
    engine.Setup();
    engine.LoadConfig();
    ok = engine.OnActivate() && engine.GoDownCheck() && engine.GoDownIntro();
    bool downloaded = false;
    const double seconds = Seconds([&] { downloaded = engine.GoDownload(); });
    ok = ok && downloaded && engine.State().DownloadedCount == 1;
    return seconds;
}

// Seconds the wizard's download page takes, and the longest the event loop waited meanwhile.
double WizardDownload(const std::string& exePath, double& longestStallMs, bool& ok) {
    TfmUpdate wizard(false, exePath);
    wizard.show();
    // A message box would wait for a user: it is closed and the run counts as failed.
    bool messageShown = false;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            messageShown = true;
            dialog->done(mrOk);
        }
    });
    answer.start(100);
    QElapsedTimer waited;
    waited.start();
    while (!(wizard.ActivePage() == wizard.tsWelcome && wizard.btnNext->isEnabled()) &&
           waited.elapsed() < 10000)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    wizard.btnNext->click();  // the release check, ending on the updates found
    ok = wizard.ActivePage() == wizard.tsDownIntro && wizard.btnNext->isEnabled();
    // A timer of the window: the gaps between its ticks are the stalls a user would feel.
    QElapsedTimer sinceTick;
    QTimer ticker;
    longestStallMs = 0;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longestStallMs = std::max(longestStallMs, double(sinceTick.nsecsElapsed()) / 1e6);
        sinceTick.restart();
    });
    double seconds = 0;
    if (ok) {
        ticker.start(5);
        sinceTick.start();
        seconds = Seconds([&] { wizard.btnNext->click(); });
        ticker.stop();
    }
    ok = ok && !messageShown && wizard.Engine().State().DownloadedCount == 1;
    wizard.Engine().Choices().NoReturnToCaller = true;
    wizard.Engine().Choices().CancelPrompt.clear();
    wizard.close();
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    InstallProgramReporting(platform::ExecutablePath());
    TUiApplication application(argc, argv);
    const std::string work = WorkDir();
    TWorkDirRemoval removeWork;
    const std::string product = work + "product/", programDir = work + "program/";
    fs::create_directories(product);
    fs::create_directories(programDir);
    fs::create_directories(work + "tmp");
    ScopedEnv tmpDir("TMPDIR", work + "tmp");
    ScopedEnv appData("APPDATA", work + "appdata");

    WriteRandomFile(product + "Big.dat", kPackageBytes, 7);
    WriteTextFile(work + "release.ini",
                  "[release]\r\nVersion=2.0.0.0\r\nReleaseDate=01/03/2026\r\n[header]\r\nCreated="
                  "01/03/2026 09:00:00\r\n[chunks]\r\nBIG=1\r\n[BIG]\r\nDesc=A large module\r\n0="
                  "Big.dat\r\n");
    TPublishOptions options;
    options.ProductDir = product;
    options.DescriptionFile = work + "release.ini";
    options.SiteDir = work + "www/site/";
    std::printf("Publishing a package of %lld bytes...\n", (long long)kPackageBytes);
    PublishRelease(options);
    fs::remove(product + "Big.dat");

    NginxSite nginx(work + "www", "sendfile on;");
    if (!nginx.Ready()) {
        std::fprintf(stderr, "nginx did not start\n");
        return 1;
    }
    WriteTextFile(programDir + "qlUpdate.cfg",
                  "[CorQuillet.exe]\r\nUPIN=AB1234\r\nHTTPDir0=" + nginx.Url("/site/") + "\r\n");
    // The user's transfer settings: this process's program folder is the build's.
    fs::create_directories(work + "appdata/VESK");
    WriteTextFile(work + "appdata/VESK/CorTCPIP.ini", "[SoftwareUpdates]\r\nProtocol=HTTP\r\n");
    WriteTextFile(
        work + "params.ini",
        "[Params]\r\nPASSWORD=" + ProductSetting("Passwords", "NoPromptPassword") + "\r\n");
    StageArguments(work + "params.ini");
    const std::string exePath = programDir + "qlUpdate";

    double quietBest = 1e9, wizardBest = 1e9, worstStall = 0;
    bool allOk = true;
    for (int round = 0; round < kRounds; ++round) {
        bool ok = false;
        fs::remove_all(programDir + "updates");
        quietBest = std::min(quietBest, QuietDownload(exePath, ok));
        allOk = allOk && ok;
        fs::remove_all(programDir + "updates");
        double stall = 0;
        wizardBest = std::min(wizardBest, WizardDownload(exePath, stall, ok));
        worstStall = std::max(worstStall, stall);
        allOk = allOk && ok;
    }
    const double ratio = quietBest / wizardBest;
    const double mbPerSecond = double(kPackageBytes) / (1 << 20);
    std::printf("\n%-32s %10s %12s\n", "", "seconds", "MB/s");
    std::printf("%-32s %10.3f %12.1f\n", "quiet engine, download step", quietBest,
                mbPerSecond / quietBest);
    std::printf("%-32s %10.3f %12.1f\n", "wizard, download page", wizardBest,
                mbPerSecond / wizardBest);
    std::printf(
        "\nlongest event-loop stall %.0f ms (limit %.0f ms), throughput %.2f of the quiet "
        "run's (target %.2f)%s\n",
        worstStall, kStallLimitMs, ratio, kThroughputTarget, allOk ? "" : ", a run FAILED");
    const bool met = allOk && worstStall < kStallLimitMs && ratio >= kThroughputTarget;
    std::printf("%s\n", met ? "targets met" : "targets NOT met");
    return met ? 0 : 1;
}
