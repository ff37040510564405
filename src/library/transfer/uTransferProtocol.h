// The base of the protocol classes: what every transfer reports to its caller (last error, quiet
// and debug switches, first contact, byte counters, timing, progress panel), and what the three
// downloading classes (HTTP, FTP, IETP) share: status values and texts, the change notification,
// the progress step, the abort request, the rate text, the argument checks of DownLoad and the
// form of its failure message.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "DateUtils.h"
#include "SysUtils.h"
#include "TransferReport.h"
#include "uTransferBounds.h"

class TCorIniFile;
class TProgressPanel;

// The facade's module has its own TTransferProtocol (the protocol in use); a namespace per module
// keeps the two apart.
namespace uTransferProtocol {

// Passed to DoOnChange, ftsNone means "status unchanged".
enum TFileTransferStatus : uint8_t {
    ftsNone,
    ftsConnected,
    ftsDisconnected,
    ftsConnecting,
    ftsGettingFileSize,
    ftsDisconnecting,
    ftsDownloading,
    ftsUploading,
    ftsAborting
};

class TTransferProtocol : public TObject {
  public:
    TTransferProtocol() = default;
    ~TTransferProtocol() override = default;
    TTransferProtocol(const TTransferProtocol&) = delete;
    TTransferProtocol& operator=(const TTransferProtocol&) = delete;

    std::string sLastErrorMsg;
    // Exception text of the last failure (FTP only).
    std::string LastIndyError;
    // Numeric code of the last failure (HTTP only).
    int32_t LastErrorCode = 0;
    // Failures are not shown in a message box.
    bool bQuiet = false;
    bool bDebug = false;
    // First successful download through this protocol; 0 = never.
    TDateTime dFirstContacted = 0;
    // Bytes received so far in the current or last transfer. Wider than the 32 bits of old so
    // that packages over 2 GB count correctly.
    int64_t nWorkBytes = 0;
    // The part of nWorkBytes a broken transfer stored before and this one continues: progress,
    // but no bytes of this transfer, so the rates leave them out.
    int64_t nResumedBytes = 0;
    // Expected size of the current transfer; -1 when the server gives none (FTP).
    int64_t nWorkBytesTotal = 0;
    // TickCount() at the start of the current transfer.
    uint32_t StartTick = 0;
    // Shows a running transfer; not owned, may be unset.
    TProgressPanel* ProgressPanel = nullptr;
    // The panel's visibility before the transfer, restored after it.
    bool PanelWasVisible = false;

    // Start of the byte transfer: counters reset, panel shown and sized to nWorkBytesTotal.
    virtual void BeginTransfer();
    // Right after BeginTransfer of a transfer that continues a broken one: the keptBytes stored
    // then count as received (the panel steps to them) but not in the rates.
    void ResumedFrom(int64_t keptBytes);
    // End of the transfer, whatever its outcome: the panel's visibility is restored.
    virtual void EndTransfer();
    // Reloads the object's settings from IniFile ("" for the file in force).
    virtual void LoadSettings(const std::string& IniFile);

    // Kilobytes per second of the current or last transfer, counting only the bytes this
    // transfer received; 0 when no time has passed.
    double nTransferRate() const;
    // Bytes per second, as nTransferRate counts them, rounded half to even; saturates at the
    // 32-bit limits instead of raising, so that no rate query can fail.
    int32_t nWorkBytesRate() const;
    // nWorkBytes / 1024.
    double nTransfered() const;

    // When this is the first contact, records the current date and time and writes it as
    // "FirstContacted" into the object's section of the settings file in force.
    void SaveFirstContacted(const std::string& LocalIni = "", const std::string& SharedIni = "");
    // The object's section of "CorTCPIP.ini": "HTTP", "FTP", "IETP" or "APS".
    virtual const char* SettingsSection() const = 0;
    // Takes the values of its section of the transfer settings ini (LoadTCPSettings).
    virtual void ReadSettings(TCorIniFile& ini) = 0;
    // Sends its transfers through the authenticating proxy's local port (LoadApsSettings);
    // raises "LoadTCPSettings called with incompatible component '" + class name + "'" for a
    // protocol that cannot.
    virtual void UseLocalProxy();

  protected:
    // Seconds since StartTick; right across a wrap of the tick count.
    double ElapsedSeconds() const;
    // The bytes this transfer received itself.
    int64_t FreshBytes() const { return nWorkBytes - nResumedBytes; }
};

// What HTTP, FTP and IETP share beyond the base.
class TDownloadProtocol : public TTransferProtocol {
  public:
    using TNotifyEvent = std::function<void(TObject* sender)>;

    TFileTransferStatus Status = ftsNone;
    // The last rate shown; stays after the transfer has ended.
    std::string RateText;
    bool AbortRequested = false;
    // Runs on every status change, and on progress: the first step of a transfer, its first and
    // its last bytes, and between them at most every kProgressIntervalMs (new bytes, or a
    // second without any). An exception it raises is logged and swallowed, and the transfer
    // goes on. It may call Abort.
    TNotifyEvent OnChange;
    static constexpr uint32_t kProgressIntervalMs = 100;
    // The server the object talks to.
    std::string Host;
    // What one download may take: the stall floor and deadline of the product settings, and the
    // cap the caller sets for the file at hand.
    TTransferBounds Bounds = TTransferBounds::FromProductLimits();
    // HTTP and FTP keep what a broken download stored and ask only for the rest next time. Only
    // for targets in a folder no one but this installation writes: a kept file is continued.
    bool bResumable = false;
    // What the running or last download tells a person: where it went, what answered and why it
    // failed (TransferReport.h). Each download starts a new one.
    TTransferReport LastReport;

    // Downloads sRemoteFile into sLocalDir, under sLocalFile or the remote file's own name.
    virtual bool DownLoad(const std::string& sRemoteFile, const std::string& sLocalDir,
                          const std::string& sLocalFile = "") = 0;

    // Status = NewStatus unless it is ftsNone, then OnChange, then the follow-up of an abort
    // request, then one pump of the message queue.
    void DoOnChange(TFileTransferStatus NewStatus);
    // Asks a running transfer to stop at its next notification; does nothing when idle or when
    // a request is pending already.
    void Abort();
    TFileTransferStatus GetStatus() const { return Status; }
    // "Aborting" while an abort is pending, the wait while a download waits for its answer
    // (below), else the text of Status.
    std::string GetStatusText() const;
    // Refreshes RateText from the running transfer and returns it; otherwise the last text, or
    // nothing while a download waits for its answer.
    std::string GetTransferRateText();

    // Start and end of the byte transfer (see the base): the start ends a wait for the answer
    // and restarts the progress notifications.
    void BeginTransfer() override;
    void EndTransfer() override;

  protected:
    // Set by Abort, acted on (and cleared) by the next DoOnChange.
    bool AbortFollowUp = false;

    // What the class does on an abort request at the next notification: HTTP drops its
    // connection, FTP sends the protocol's abort command, IETP nothing (its downloader sees
    // AbortRequested).
    virtual void FollowUpAbort() {}
    // The statuses in which Abort acts: HTTP and IETP while getting the size, downloading or
    // uploading.
    virtual bool AbortableIn(TFileTransferStatus status) const;
    // The statuses the class has a text for; the others read UnlistedStatusText.
    virtual bool HasStatusText(TFileTransferStatus status) const = 0;
    // "unknown status [" + class + ".GetStatusText]"; IETP shows its downloader's last text.
    virtual std::string UnlistedStatusText() const;
    // The class name in messages: "TCorHTTP", "TCorFTP" or "TCorIETP".
    virtual const char* ProtocolClassName() const = 0;

    // The start of a DownLoad: no abort pending, and the counters, the rate text and the
    // progress reports of the last transfer gone, so that none of them passes for this one's.
    void StartDownload();
    // The progress step: Count is the total received so far. The panel moves at once; OnChange
    // hears of it as OnChange says, and window messages run at least every kTransferClockMs
    // meanwhile. newStage: the step also begins a new stage of the transfer
    // (IETP's bind statuses), which is reported whenever it comes.
    void ProgressStep(int64_t Count, bool newStage = false);
    // The transfer's clock, run at least every kTransferClockMs while a transfer waits or
    // works, whether bytes arrive or not: lets window messages run every kTransferClockMs, and
    // reports progress when a notification is due, so that a window repaints, its Cancel acts
    // and its rate falls on a silent line.
    void ClockTick();

    // A download has been asked for and nothing of its answer has come: until BeginTransfer the
    // status text of Downloading reads "Waiting for an answer from " + Host + " (S of L
    // seconds)", L being how long a silent peer may take (the stall window, or the deadline when
    // that comes first).
    void BeginWaitingForAnswer();
    // During that wait, the change notification each time another whole second has passed, so
    // that the seconds shown move on. Called while the transfer is idle.
    void NotifyWhileWaiting();

    // The argument checks of DownLoad with their texts (raised as Exception). On return sLocalDir
    // ends with the delimiter and sLocalFile names the target (the remote file's name when it was
    // empty, cut before "?" when cutQuery), and no file stands under that name.
    void CheckDownloadArguments(const std::string& sRemoteFile, std::string& sLocalDir,
                                std::string& sLocalFile, bool cutQuery) const;
    // Stores "Failed to download file " + source + " to " + target + "\r\rError: " + error in
    // sLastErrorMsg and shows it unless bQuiet.
    void ReportDownloadFailure(const std::string& source, const std::string& target,
                               const std::string& error);

  private:
    // Whole seconds waited for the answer.
    uint32_t SecondsWaited() const;

    bool waitingForAnswer_ = false;
    uint32_t waitStartTick_ = 0;
    uint32_t waitSecondsShown_ = 0;

    // A progress notification is due: new bytes for kProgressIntervalMs, or a second without.
    bool ProgressDue(uint32_t now) const;
    void ReportProgress(uint32_t now);
    // Lets window messages run, and notes when.
    void Pump();
    // Pumps unless that was done within the last kTransferClockMs.
    void PumpWhenDue(uint32_t now);

    // nWorkBytes at the last progress notification of this transfer; -1: none yet.
    int64_t reportedBytes_ = -1;
    uint32_t reportedTick_ = 0;
    uint32_t pumpedTick_ = 0;
};

// The status texts that do not depend on the class: "Connected", "Downloading (10 of 20
// bytes)", ...; "" for ftsNone.
std::string FileTransferStatusText(TFileTransferStatus status, int64_t workBytes,
                                   int64_t workBytesTotal);

}  // namespace uTransferProtocol
