/*
 * Downloads files through a client object whose connection can outlive a single call. DownLoad
 * checks the arguments, opens the connection if needed and hands over to Transfer, which asks for
 * the size, retrieves the file and then ends the transfer and finishes with the connection, in
 * that order. Failures come back to DownLoad as exceptions, where the local file is removed and
 * LastReport is rebuilt. The client's callbacks report progress and clock ticks to the base class,
 * and AbortRequested is the flag that tells an abort from a failure.
 */
#include "uFTP.h"

#include "CorvDlg.h"
#include "FileSystem.h"
#include "RzCsIntf.h"
#include "Ticks.h"
#include "TryFinally.h"
#include "oCorINI.h"
#include "uFileLib.h"
#include "uStrLib.h"
#include "uTCPSettings.h"

namespace uFTP {

using namespace uTransferProtocol;

namespace {

constexpr int kDefaultBufferSize = 1024;
constexpr int kKeepAliveIdleMs = 600000;
constexpr int kKeepAliveIntervalMs = 1000;

// The client's waits and retrieval are metered against the bounds while the scope lasts. A scope
// inside another (Open within DownLoad) keeps the outer meter, so one download has one deadline.
class TMeterScope {
  public:
    // outer_ is read before Meter is set, and it decides in the destructor who clears the pointer:
    // only the scope that set it. The scope's own meter_ is built even when an outer one is in
    // use, and then stays idle.
    TMeterScope(TFtpClient& client, const TTransferBounds& bounds)
        : client_(client), outer_(client.Meter), meter_(bounds) {
        if (!outer_) client_.Meter = &meter_;
    }
    ~TMeterScope() {
        if (!outer_) client_.Meter = nullptr;
    }
    TMeterScope(const TMeterScope&) = delete;
    TMeterScope& operator=(const TMeterScope&) = delete;

  private:
    TFtpClient& client_;
    TTransferMeter* outer_;
    TTransferMeter meter_;
};

}  // namespace

TCorFTP::TCorFTP() {
    Status = ftsDisconnected;
    client_.BufferSize = kDefaultBufferSize;
    // The anonymous-FTP convention: user "ftp" with a password that names the program.
    Password = GetExeFileName();
    if (Password.empty()) Password = ClassName();
    client_.OnWork = [this](int64_t received) { ProgressStep(received); };
    client_.OnDataStart = [this](int64_t kept) {
        if (kept > 0) ResumedFrom(kept);
    };
    client_.OnClock = [this] { ClockTick(); };
    client_.KeepAliveIdleMs = kKeepAliveIdleMs;
    client_.KeepAliveIntervalMs = kKeepAliveIntervalMs;
    LoadSettings("");
}

// The client says goodbye to the server by itself; no notification reaches a dying object.
TCorFTP::~TCorFTP() = default;

void TCorFTP::SetActive(bool active) {
    if (active) {
        Open();
    } else {
        Close();
    }
}

void TCorFTP::SetBufferSize(int size) {
    if (size < 1) {
        throw Exception("Invalid BufferSize " + std::to_string(size) + " [TCorFTP.SetBufferSize]");
    }
    client_.BufferSize = size;
}

void TCorFTP::SetUseSSL(bool useSSL) {
    if (useSSL && !client_.UseTLS) {
        // Switching TLS on puts the buffer back to 1024 bytes, so a caller wanting another size
        // must call SetBufferSize afterwards: 8192 set before the switch is lost. With TLS already
        // on, the size stays.
        client_.BufferSize = kDefaultBufferSize;
    }
    client_.UseTLS = useSSL;
}

void TCorFTP::NotifyConnectionState() {
    DoOnChange(client_.Connected() ? ftsConnected : ftsDisconnected);
}

void TCorFTP::Open() {
    // An open connection is kept as it is, so a changed Host, Port or login takes effect only
    // after Close.
    if (client_.Connected()) return;
    const TMeterScope metered(client_, Bounds);
    const uint32_t startTick = platform::TickCount();
    try {
        client_.Host = Host;
        client_.Port = Port;
        client_.UserName = UserName;
        client_.Password = Password;
        if (client_.Host.empty()) throw Exception("FTP host not specified [TCorFTP.Open]");
        DoOnChange(ftsConnecting);
        client_.Connect();
    } catch (const EIdSocketError& e) {
        CodeSiteLog().SendError("indy error " + std::to_string(e.LastError()));
        if (e.LastError() != platform::kSocketHostNotFound) {
            ReportFailure(e, "", startTick);
            NotifyConnectionState();
            throw;
        }
        // An unknown host is left to the next command, which reports it.
        CodeSiteLog().Send("indy error is host based");
    } catch (const std::exception& e) {
        ReportFailure(e, "", startTick);
        NotifyConnectionState();
        throw;
    } catch (...) {
        NotifyConnectionState();
        throw;
    }
    NotifyConnectionState();
}

void TCorFTP::Close() {
    if (!client_.Connected()) return;
    DoOnChange(ftsDisconnecting);
    client_.Disconnect();
    NotifyConnectionState();
}

bool TCorFTP::DownLoad(const std::string& sRemoteFile, const std::string& sLocalDir,
                       const std::string& sLocalFile) {
    std::string localDir = sLocalDir;
    std::string localFile = sLocalFile;
    bool transferBegun = false;
    const TMeterScope metered(client_, Bounds);
    const uint32_t startTick = platform::TickCount();
    bool connected = false;
    try {
        CheckDownloadArguments(sRemoteFile, localDir, localFile, false);
        StartDownload();
        Open();
        // Kept in a local because ReportFailure replaces LastReport as a whole; without it a
        // failure after logon could lose the fact that the server was reached.
        connected = client_.Connected();
        LastReport = Report(sRemoteFile);
        LastReport.Reached = true;
        const bool arrived = Transfer(sRemoteFile, localDir + localFile, transferBegun);
        LastReport.Failure = arrived ? TConnectionFailure::None : TConnectionFailure::Cancelled;
        LastReport.Bytes = nWorkBytes;
        return arrived;
    } catch (const Exception& e) {
        // Before transferBegun is set no retrieval has started, so a file already there from an
        // earlier download survives, for instance, a failed size request.
        if (transferBegun) platform::DeleteFile(localDir + localFile);
        ReportFailure(e, sRemoteFile, startTick);
        LastReport.Reached = LastReport.Reached || connected;
        if (AbortRequested) LastReport.Failure = TConnectionFailure::Cancelled;
        if (!AbortRequested) {
            LastIndyError = e.Message();
            ReportDownloadFailure(client_.Host + " " + sRemoteFile, localDir + localFile,
                                  e.Message());
        }
        AbortRequested = false;
        DoOnChange(ftsNone);
        return false;
    }
}

bool TCorFTP::Transfer(const std::string& sRemoteFile, const std::string& target,
                       bool& transferBegun) {
    return TryFinally(
        [&] {
            nWorkBytesTotal = client_.Size(sRemoteFile);
            // Meter is not tested for null: Transfer may run only inside a TMeterScope, which
            // DownLoad sets up.
            client_.Meter->Announced(nWorkBytesTotal);
            BeginTransfer();
            return TryFinally(
                [&] {
                    DoOnChange(ftsDownloading);
                    // Set before Get, since a retrieval that fails midway may already have left a
                    // file for DownLoad to remove.
                    transferBegun = true;
                    // An abort asked for before the retrieval starts saves fetching the whole
                    // file.
                    if (!AbortRequested)
                        client_.Get(
                            sRemoteFile, target, nWorkBytesTotal,
                            bResumable ? TPartFile::TKind::Resumable : TPartFile::TKind::Unique);
                    if (!AbortRequested) return true;
                    AbortRequested = false;
                    DoOnChange(ftsNone);
                    return false;
                },
                [&] { EndTransfer(); });
        },
        [&] { FinishConnection(); });
}

TTransferReport TCorFTP::Report(const std::string& path) const {
    const TFtpProxySettings& proxy = client_.ProxySettings;
    return FtpTransferReport(Host, Port, path, proxy.ProxyType != TFtpProxyType::None, proxy.Host,
                             proxy.Port);
}

void TCorFTP::ReportFailure(const std::exception& e, const std::string& path, uint32_t startTick) {
    // Starts a fresh report, so what an earlier step stored is dropped. When Open fails within
    // DownLoad this runs twice, and the second call, with the file's path and the earlier start
    // tick, is the one that stays.
    LastReport = Report(path);
    ReadFtpFailure(e, LastReport);
    LastReport.Bytes = nWorkBytes;
    LastReport.Seconds = uint32_t(platform::TickCount() - startTick) / 1000.0;
}

void TCorFTP::FinishConnection() {
    // Without KeepConnected the handler is told of Connected, Disconnecting and then the state
    // after the disconnect; when the connection is already gone, Close returns at once.
    NotifyConnectionState();
    if (!KeepConnected) Close();
}

void TCorFTP::FollowUpAbort() {
    client_.Abort();
}

bool TCorFTP::AbortableIn(TFileTransferStatus status) const {
    return status == ftsDownloading || status == ftsUploading;
}

bool TCorFTP::HasStatusText(TFileTransferStatus status) const {
    return status != ftsNone && status != ftsGettingFileSize;
}

void TCorFTP::ReadSettings(TCorIniFile& ini) {
    const char* const section = SettingsSection();
    TFtpProxySettings& proxy = ProxySettings();
    const int proxyType = ini.ReadInteger(section, "FTPProxyType", 0);
    // A type outside 0 to 5 is warned about and leaves the type as it was, while the rest of the
    // section is still read.
    if (proxyType >= 0 && proxyType <= 5)
        proxy.ProxyType = TFtpProxyType(proxyType);
    else
        MsgDlg("Illegal FTPProxyType '" + std::to_string(proxyType) + "' [LoadClientSettings]",
               TMsgDlgType::mtWarning, mbOK);
    proxy.Host = ini.ReadString(section, "host", "");
    // An empty port passes the digits test but is no number: the port stays as it was.
    const std::string port = ini.ReadString(section, "port", "0");
    // StrToIntDef covers digits that do not fit an int, such as "99999999999", by keeping the old
    // port.
    if (!port.empty() && IsDigits(port)) proxy.Port = StrToIntDef(port, proxy.Port);
    proxy.UserName = ini.ReadString(section, "user", "");
    proxy.Password = Rot13(ini.ReadString(section, "password", ""));
    SetPassive(ini.ReadBool(section, "passive", false));
    dFirstContacted = ini.ReadDate(section, "FirstContacted", 0);
}

void TCorFTP::UseLocalProxy() {
    TFtpProxySettings& proxy = ProxySettings();
    proxy.ProxyType = TFtpProxyType::None;
    proxy.Host = "localhost";
    proxy.Port = kApsListenPort;
    // Login data of a configured proxy must not stay behind for the local one. ReadSettings reads
    // these fields again from the settings.
    proxy.UserName.clear();
    proxy.Password.clear();
}

}  // namespace uFTP
