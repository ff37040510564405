// The transfer facade: the update engine fetches every file from an update site through one
// TCorFileTransfer, whatever protocol the user configured. It owns one object of each protocol
// class, keeps their connection settings alike, forwards each call to the protocol in use and
// logs every download. The module also turns a configured site address into host, folder and
// credentials.
#pragma once

#include <memory>
#include <string>

#include "uTransferProtocol.h"

class TApsWrapper;
class TCorHTTP;
class TCorIETP;
class TProgressPanel;
namespace uFTP {
class TCorFTP;
}

// The protocol base of uTransferProtocol carries the same name as the protocol choice here.
namespace uFileTransfer {

// The protocol in use. "APS" is tpHTTP with UseAPS set.
enum TTransferProtocol { tpHTTP = 0, tpFTP = 1, tpIETP = 2 };

// "HTTP", "FTP", "IETP"; "" for any other value.
std::string TransferProtocolToStr(TTransferProtocol protocol);

class TCorFileTransfer : public TObject {
  public:
    // Creates the FTP, HTTP, IETP and APS objects; all but the IETP object read their settings
    // now, the IETP object at LoadSettings.
    TCorFileTransfer();
    ~TCorFileTransfer() override;
    TCorFileTransfer(const TCorFileTransfer&) = delete;
    TCorFileTransfer& operator=(const TCorFileTransfer&) = delete;
    const char* ClassName() const override { return "TCorFileTransfer"; }

    // Which object the calls go to: FTP for tpFTP, IETP for tpIETP, HTTP otherwise. Changing it
    // does not close an open FTP connection.
    TTransferProtocol Protocol() const { return protocol_; }
    void SetProtocol(TTransferProtocol protocol) { protocol_ = protocol; }

    // The current object's host; written to the HTTP, FTP and IETP objects.
    std::string Host() const;
    void SetHost(const std::string& host);
    // The FTP object's for tpFTP, else the HTTP object's; written to both (never to IETP).
    int Port() const;
    void SetPort(int port);
    std::string UserName() const;
    void SetUserName(const std::string& userName);
    std::string Password() const;
    void SetPassword(const std::string& password);
    // "FTP://" + Host for tpFTP, else "HTTP://" + Host.
    std::string BaseAddress() const;
    TProgressPanel* ProgressPanel() const;
    void SetProgressPanel(TProgressPanel* panel);
    // The FTP or HTTP object's message; the literal "Undefined" for tpIETP (read the IETP
    // object's own through IETPProtocol).
    std::string sLastErrorMsg() const;
    void SetLastErrorMsg(const std::string& message);
    std::string LastIndyError() const;
    void SetLastIndyError(const std::string& message);
    // The facade's copy; writing reaches the FTP and HTTP objects, never the IETP object.
    bool bQuiet() const { return quiet_; }
    void SetQuiet(bool quiet);
    bool KeepConnected() const;
    void SetKeepConnected(bool keepConnected);
    // The most bytes the next downloads may store, whatever the protocol; 0: no cap. A body that
    // passes it fails the download and leaves no file.
    int64_t MaxBytes() const { return Current().Bounds.MaxBytes; }
    void SetMaxBytes(int64_t maxBytes);
    // Whether the next HTTP and FTP downloads continue what a broken one kept (the IETP object
    // has its own cache).
    void SetResumable(bool resumable);
    // The current object's figures of the running or last transfer.
    int64_t nWorkBytes() const;
    // Of nWorkBytes: those a broken transfer stored before and this one continues.
    int64_t nResumedBytes() const;
    int32_t nWorkBytesRate() const;
    double nTransferRate() const;
    double nTransfered() const;
    TDateTime dFirstContacted() const;

    // Downloads one file through the current object, with "Download" log entries before
    // ("Source: ... \rDestination: ...") and after ("Complete" or "Failed"), and records the
    // first contact on success. Argument errors of HTTP and IETP pass through as exceptions.
    bool DownLoad(const std::string& sRemoteFile, const std::string& sLocalDir,
                  const std::string& sLocalFile = "");
    // Asks the current object to stop its running transfer; returns at once.
    void Abort();
    // tpFTP only: the FTP object connects or disconnects; nothing for the other protocols.
    void Open();
    void Close();
    // The current object's report of its running or last download: where it went, what
    // answered and why it failed (TransferReport.h).
    const TTransferReport& LastReport() const { return Current().LastReport; }
    uTransferProtocol::TFileTransferStatus GetStatus() const;
    std::string GetStatusText() const;
    std::string GetTransferRateText();
    // The OnChange event of the HTTP, FTP and IETP objects; an empty handler clears them.
    void SetOnChange(const uTransferProtocol::TDownloadProtocol::TNotifyEvent& handler);
    // The FTP, HTTP, APS and IETP objects reload their settings from IniFile ("" for the
    // defaults).
    void LoadSettings(const std::string& IniFile);

    // HTTP goes through the local authenticating proxy, which the first download starts. Writing
    // stops a running proxy first (when the old or new value is set), then points the HTTP and
    // FTP objects at the proxy, or lets them reload their own settings.
    bool UseAPS() const;
    void SetUseAPS(bool useAPS);
    bool APSRunning() const;
    // Stops the proxy; raises when it keeps running.
    void StopAPS();
    // The run's private folder (with the delimiter), where the proxy's start-up probes land.
    void SetRunFolder(const std::string& dir);

    TCorHTTP& HTTPProtocol() { return *http_; }
    uFTP::TCorFTP& FTPProtocol() { return *ftp_; }
    TCorIETP& IETPProtocol() { return *ietp_; }

  private:
    uTransferProtocol::TDownloadProtocol& Current() const;
    // tpHTTP with UseAPS: the first contact is the proxy's.
    bool ThroughAPS() const;

    std::unique_ptr<uFTP::TCorFTP> ftp_;
    std::unique_ptr<TCorHTTP> http_;
    std::unique_ptr<TCorIETP> ietp_;
    std::unique_ptr<TApsWrapper> aps_;
    TTransferProtocol protocol_ = tpHTTP;
    bool quiet_ = false;
};

// One field of a site address (ToURI of oURI): the host; the folder; the user name or, when
// empty, Default; the password or, when empty, Default.
std::string ExtractURIHost(const std::string& URL);
std::string ExtractURIPath(const std::string& URL);
std::string ExtractURIUserName(const std::string& URL, const std::string& Default);
std::string ExtractURIPassword(const std::string& URL, const std::string& Default);

}  // namespace uFileTransfer
