/*
 * Keeps the byte counts and timing of a running transfer and passes them to a progress panel and a
 * change handler. A download goes from StartDownload, through an optional wait for the answer, to
 * BeginTransfer, then repeated ProgressStep and ClockTick calls, and EndTransfer. Notifications go
 * through DoOnChange, which also carries out a pending abort and pumps window messages. Since the
 * handler and the pumped messages can call back into the object, state is updated before they run.
 */
#include "uTransferProtocol.h"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "CorvDlg.h"
#include "FileSystem.h"
#include "RzCsIntf.h"
#include "Ticks.h"
#include "UIHooks.h"
#include "oCorINI.h"
#include "uFileLib.h"
#include "uStrLib.h"
#include "uTCPSettings.h"

namespace uTransferProtocol {

namespace {

// The panel counts in int, so a size of 3000000000 bytes is passed to it as 2147483647.
int ClampToInt(int64_t value) {
    if (value > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    if (value < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
    return int(value);
}

}  // namespace

void TTransferProtocol::BeginTransfer() {
    nWorkBytes = 0;
    nResumedBytes = 0;
    StartTick = platform::TickCount();
    if (ProgressPanel) {
        // Noted before the panel is shown, for EndTransfer to restore. The two calls must pair up:
        // a second start in between would note the panel as visible. nWorkBytesTotal must be set
        // by now, as it sizes the panel.
        PanelWasVisible = ProgressPanel->Visible();
        ProgressPanel->SetVisible(true);
        ProgressPanel->SetSteps(ClampToInt(nWorkBytesTotal));
        ProgressPanel->Reset();
    }
    ProcessMessages();
}

void TTransferProtocol::ResumedFrom(int64_t keptBytes) {
    // The step is the difference from the old count, so the panel moves before nWorkBytes changes.
    if (ProgressPanel) ProgressPanel->StepBy(ClampToInt(keptBytes - nWorkBytes));
    // With both counts equal, FreshBytes starts at 0: after 700 kept bytes, a count of 900 gives
    // 200 fresh ones.
    nWorkBytes = nResumedBytes = keptBytes;
}

void TTransferProtocol::EndTransfer() {
    if (ProgressPanel) ProgressPanel->SetVisible(PanelWasVisible);
}

void TTransferProtocol::UseLocalProxy() {
    throw Exception(std::string("LoadTCPSettings called with incompatible component '") +
                    ClassName() + "'");
}

void TTransferProtocol::LoadSettings(const std::string& IniFile) {
    // IniFile goes in as the local file, so GetTCPIniFile still applies its "UseLocalSettings"
    // switch and may choose the shared file.
    LoadTCPSettings(this, IniFile, "");
}

double TTransferProtocol::ElapsedSeconds() const {
    // Unsigned subtraction stays right when the counter has wrapped since StartTick.
    return uint32_t(platform::TickCount() - StartTick) / 1000.0;
}

double TTransferProtocol::nTransferRate() const {
    const double elapsed = ElapsedSeconds();
    return elapsed > 0 ? FreshBytes() / 1024.0 / elapsed : 0;
}

int32_t TTransferProtocol::nWorkBytesRate() const {
    const double elapsed = ElapsedSeconds();
    if (elapsed <= 0) return 0;
    const double rate = std::nearbyint(FreshBytes() / elapsed);  // the default mode: ties to even
    // The limits are tested while the rate is still a double, because converting an out-of-range
    // double to an integer is undefined.
    if (rate >= std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (rate <= std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return int32_t(rate);
}

double TTransferProtocol::nTransfered() const {
    return nWorkBytes / 1024.0;
}

void TTransferProtocol::SaveFirstContacted(const std::string& LocalIni,
                                           const std::string& SharedIni) {
    // A date already present ends the call before the settings file is opened.
    if (dFirstContacted != 0) return;
    dFirstContacted = Now();
    TCorIniFile ini(GetTCPIniFile(LocalIni, SharedIni));
    ini.WriteDate(SettingsSection(), "FirstContacted", dFirstContacted);
}

std::string FileTransferStatusText(TFileTransferStatus status, int64_t workBytes,
                                   int64_t workBytesTotal) {
    std::string progress = "(" + std::to_string(workBytes);
    // A negative total means an unknown size, and the text is then "(10 bytes)" instead of "(10 of
    // 20 bytes)".
    if (workBytesTotal >= 0) progress += " of " + std::to_string(workBytesTotal);
    progress += " bytes)";
    switch (status) {
        case ftsConnected:
            return "Connected";
        case ftsDisconnected:
            return "Disconnected";
        case ftsConnecting:
            return "Connecting";
        case ftsGettingFileSize:
            return "Getting file size";
        case ftsDisconnecting:
            return "Disconnecting";
        case ftsDownloading:
            return "Downloading " + progress;
        case ftsUploading:
            return "Uploading " + progress;
        case ftsAborting:
            return "Aborting";
        case ftsNone:
            break;
    }
    return "";
}

void TDownloadProtocol::DoOnChange(TFileTransferStatus NewStatus) {
    // ftsNone leaves both Status and the progress timer as they are; ReportProgress sets the timer
    // itself.
    if (NewStatus != ftsNone) {
        Status = NewStatus;
        // The handler hears of everything now: the next progress report is due from here.
        reportedTick_ = platform::TickCount();
    }
    if (OnChange) {
        try {
            OnChange(this);
        } catch (const std::exception& e) {
            CodeSiteLog().SendError(std::string("Exception in user OnChange event [") +
                                    ProtocolClassName() + ".DoOnChange]\r" + ExceptionClassName(e) +
                                    " " + e.what());
        }
    }
    if (AbortFollowUp) {
        // Cleared before the call, so a FollowUpAbort that notifies again does not run a second
        // time. When the handler itself calls Abort, the nested DoOnChange does the follow-up and
        // the outer one finds the flag already cleared.
        AbortFollowUp = false;
        FollowUpAbort();
    }
    Pump();
}

void TDownloadProtocol::Pump() {
    // Noted before the messages run, so a ClockTick called from one of them does not pump again at
    // once.
    pumpedTick_ = platform::TickCount();
    ProcessMessages();
}

bool TDownloadProtocol::AbortableIn(TFileTransferStatus status) const {
    return status == ftsGettingFileSize || status == ftsDownloading || status == ftsUploading;
}

void TDownloadProtocol::Abort() {
    // A pending request is not made again: a handler that calls Abort on every notification
    // would otherwise re-enter itself through DoOnChange without end.
    if (AbortRequested || !AbortableIn(Status)) return;
    AbortRequested = true;
    AbortFollowUp = true;
    DoOnChange(ftsNone);
}

std::string TDownloadProtocol::GetStatusText() const {
    // The request outranks every status and keeps this text until StartDownload clears it.
    if (AbortRequested) return "Aborting";
    if (waitingForAnswer_ && Status == ftsDownloading) {
        // The shorter active bound is shown: a 60 second stall window against a deadline of 14400
        // shows 60. With the floor off the deadline is shown, and with both off the "of" part is
        // left out.
        int64_t limit = Bounds.StallBytesPerSecond > 0 ? Bounds.StallSeconds : 0;
        if (Bounds.DeadlineSeconds > 0 && (limit <= 0 || Bounds.DeadlineSeconds < limit))
            limit = Bounds.DeadlineSeconds;
        const std::string waited = std::to_string(SecondsWaited());
        return "Waiting for an answer from " + Host + " (" + waited +
               (limit > 0 ? " of " + std::to_string(limit) : std::string()) + " seconds)";
    }
    if (HasStatusText(Status)) return FileTransferStatusText(Status, nWorkBytes, nWorkBytesTotal);
    return UnlistedStatusText();
}

std::string TDownloadProtocol::UnlistedStatusText() const {
    return std::string("unknown status [") + ProtocolClassName() + ".GetStatusText]";
}

std::string TDownloadProtocol::GetTransferRateText() {
    if (waitingForAnswer_) return "";
    // From here on, each early return gives the last text, so a finished transfer still shows its
    // rate. An unknown size also leaves the text unchanged, and a start within the current tick
    // would only yield "0.00".
    if (Status != ftsDownloading && Status != ftsUploading) return RateText;
    if (nWorkBytes <= 0 || nWorkBytesTotal <= 0) return RateText;
    if (platform::TickCount() == StartTick) return RateText;
    RateText = fmt::format("{:.2f} KBytes/s", nTransferRate());
    return RateText;
}

void TDownloadProtocol::BeginTransfer() {
    // Reset before the base call, which pumps messages: a window asking for the status text there
    // must no longer see the wait.
    waitingForAnswer_ = false;
    reportedBytes_ = -1;
    TTransferProtocol::BeginTransfer();
}

void TDownloadProtocol::EndTransfer() {
    waitingForAnswer_ = false;
    TTransferProtocol::EndTransfer();
}

void TDownloadProtocol::BeginWaitingForAnswer() {
    waitingForAnswer_ = true;
    waitStartTick_ = platform::TickCount();
    waitSecondsShown_ = 0;
}

uint32_t TDownloadProtocol::SecondsWaited() const {
    // The subtraction is done in 32 bits before the division, so it stays right across a wrap of
    // the counter. 1999 ms count as 1 second.
    return uint32_t(platform::TickCount() - waitStartTick_) / 1000;
}

void TDownloadProtocol::NotifyWhileWaiting() {
    if (!waitingForAnswer_ || SecondsWaited() == waitSecondsShown_) return;
    // Stored before the notification, so a nested call within the same second returns at once.
    waitSecondsShown_ = SecondsWaited();
    DoOnChange(ftsNone);
}

void TDownloadProtocol::StartDownload() {
    AbortRequested = false;
    AbortFollowUp = false;
    nWorkBytes = nResumedBytes = nWorkBytesTotal = 0;
    RateText.clear();
    reportedBytes_ = -1;
}

void TDownloadProtocol::ProgressStep(int64_t Count, bool newStage) {
    // The handler hears of the bytes that just arrived, not of those before them.
    if (ProgressPanel) ProgressPanel->StepBy(ClampToInt(Count - nWorkBytes));
    // Updated only after the panel has stepped by the difference from the old value.
    nWorkBytes = Count;
    const uint32_t now = platform::TickCount();
    // The first step, the first bytes and the last bytes are always told.
    const bool first = reportedBytes_ < 0 || (reportedBytes_ == 0 && Count > 0);
    // True once per transfer: with a total of 1000 and 900 last reported, a count of 1000
    // qualifies, while a repeated 1000 does not. An unknown or zero total never does.
    const bool completes =
        nWorkBytesTotal > 0 && Count >= nWorkBytesTotal && reportedBytes_ < nWorkBytesTotal;
    if (newStage || first || completes || ProgressDue(now))
        ReportProgress(now);
    else
        PumpWhenDue(now);
}

bool TDownloadProtocol::ProgressDue(uint32_t now) const {
    const uint32_t since = now - reportedTick_;
    // With new bytes 100 ms are enough. Without them a report at 250 ms is held back until 1000
    // ms, which still lets the displayed rate fall.
    return since >= kProgressIntervalMs && (nWorkBytes != reportedBytes_ || since >= 1000);
}

void TDownloadProtocol::ReportProgress(uint32_t now) {
    // Both marks are set before the handler runs, so a step or tick made from inside it does not
    // find the same report due again.
    reportedBytes_ = nWorkBytes;
    reportedTick_ = now;
    DoOnChange(ftsNone);
}

void TDownloadProtocol::ClockTick() {
    const uint32_t now = platform::TickCount();
    // In other statuses the tick only pumps messages. A report needs no separate pump, as
    // DoOnChange ends with one.
    if ((Status == ftsDownloading || Status == ftsUploading) && ProgressDue(now))
        ReportProgress(now);
    else
        PumpWhenDue(now);
}

void TDownloadProtocol::PumpWhenDue(uint32_t now) {
    if (uint32_t(now - pumpedTick_) >= uint32_t(kTransferClockMs)) Pump();
}

void TDownloadProtocol::CheckDownloadArguments(const std::string& sRemoteFile,
                                               std::string& sLocalDir, std::string& sLocalFile,
                                               bool cutQuery) const {
    const std::string where = std::string(" [") + ProtocolClassName() + ".DownLoad]";
    // The arguments are checked before anything on disk is touched, so a call refused for one of
    // them leaves an existing target in place.
    if (sRemoteFile.empty()) throw Exception("sRemoteFile is blank" + where);
    if (sLocalDir.empty()) throw Exception("sLocalDir is blank" + where);
    if (!DirectoryExists(sLocalDir))
        throw Exception("sLocalDir " + sLocalDir + " does not exist" + where);
    const size_t slash = sRemoteFile.rfind('/');
    std::string fileName = slash == std::string::npos ? sRemoteFile : sRemoteFile.substr(slash + 1);
    if (fileName.empty())
        throw Exception("sRemoteFile " + sRemoteFile + " does not include a filename" + where);
    if (sLocalFile.empty()) {
        // For "a/b/c.zip?x=1" the name so far is "c.zip?x=1" and becomes "c.zip". Without a "?"
        // the whole name is kept. A name given by the caller is never cut.
        if (cutQuery) fileName = fileName.substr(0, fileName.find('?'));
        sLocalFile = fileName;
    }
    sLocalDir = AddBackslash(TrimRightBlanks(sLocalDir));
    const std::string target = sLocalDir + sLocalFile;
    // An existing target is deleted here, before the transfer starts, so a download that fails
    // later does not bring the old file back.
    if (FileExists(target) && !platform::DeleteFile(target))
        throw Exception("Local file " + target + " already exists and cannot be overwritten" +
                        where);
}

void TDownloadProtocol::ReportDownloadFailure(const std::string& source, const std::string& target,
                                              const std::string& error) {
    // Stored before the message box and also when bQuiet is set, so a quiet caller can still read
    // the reason.
    sLastErrorMsg = "Failed to download file " + source + " to " + target + "\r\rError: " + error;
    if (!bQuiet) MsgDlg(sLastErrorMsg, TMsgDlgType::mtInformation, mbOK);
}

}  // namespace uTransferProtocol
