// TCorFTP: downloads one file at a time from an FTP server in binary mode, directly or through an
// FTP proxy or firewall, checks the received size against the size the server announced, and
// keeps the connection open between files when asked to.
#pragma once

#include <cstdint>
#include <string>

#include "FtpClient.h"
#include "uTransferProtocol.h"

namespace uFTP {

using uTransferProtocol::TFileTransferStatus;

class TCorFTP : public uTransferProtocol::TDownloadProtocol {
  public:
    // Status Disconnected, user "ftp", the executable's name as password, port 21, binary
    // transfers with 1024-byte buffers, keep-alive on the control connection, then the "FTP"
    // settings of the file in force.
    TCorFTP();
    // Closes an open connection without notifications.
    ~TCorFTP() override;
    const char* ClassName() const override { return "TCorFTP"; }
    const char* SettingsSection() const override { return "FTP"; }
    void ReadSettings(TCorIniFile& ini) override;
    void UseLocalProxy() override;

    // Keep the connection after a download (the next one reuses it).
    bool KeepConnected = false;
    // Copied to the client only when connecting (Open). Host is the base's member.
    std::string Password;
    std::string UserName = "ftp";
    int32_t Port = 21;
    // The proxy or firewall and its logon type ("FTPProxyType"); applied when connecting.
    TFtpProxySettings& ProxySettings() { return client_.ProxySettings; }
    // Longest wait in milliseconds for a reply or for data before the transfer fails.
    int ReadTimeout() const { return client_.ReadTimeoutMs; }
    void SetReadTimeout(int milliseconds) { client_.ReadTimeoutMs = milliseconds; }

    // AbortRequested, read-only.
    bool Aborted() const { return AbortRequested; }
    // Passive data connections (the client connects to the server).
    bool Passive() const { return client_.Passive; }
    void SetPassive(bool passive) { client_.Passive = passive; }
    // Connected; writing True opens, False closes, nothing when already so.
    bool Active() const { return client_.Connected(); }
    void SetActive(bool active);
    // The client's buffer size (send and receive). Below 1 raises "Invalid BufferSize " + value
    // + " [TCorFTP.SetBufferSize]". Data reads never take less than 64 KiB.
    int BufferSize() const { return client_.BufferSize; }
    void SetBufferSize(int size);
    // Explicit TLS on control and data connections (AUTH TLS, PBSZ 0, PROT P); nothing in the
    // system sets it. Takes effect at the next connection.
    bool UseSSL() const { return client_.UseTLS; }
    void SetUseSSL(bool useSSL);

    // Connects and logs on unless connected. Raises "FTP host not specified [TCorFTP.Open]" and
    // socket errors, except a host name that does not resolve: that is logged and swallowed, and
    // leaves the object disconnected.
    void Open();
    // Disconnects when connected; never raises for a failed disconnect.
    void Close();
    // Never raises for ordinary failures: argument errors, connection and server failures, a
    // size that differs from the announced one and an abort all give False (with sLastErrorMsg
    // and LastIndyError, except after an abort). A failed download leaves no local file, except
    // an abort noticed after the retrieval had ended normally.
    bool DownLoad(const std::string& sRemoteFile, const std::string& sLocalDir,
                  const std::string& sLocalFile = "") override;

    // The FTP client, for checks of what reaches the wire (keep-alive, replies).
    const TFtpClient& Client() const { return client_; }

  protected:
    // Sends ABOR through the client.
    void FollowUpAbort() override;
    // Only while downloading or uploading.
    bool AbortableIn(TFileTransferStatus status) const override;
    // Every status but Getting file size.
    bool HasStatusText(TFileTransferStatus status) const override;
    const char* ProtocolClassName() const override { return "TCorFTP"; }

  private:
    // Connected or Disconnected, as the client is.
    void NotifyConnectionState();
    // SIZE, the retrieval and the size check; transferBegun tells the caller that a local file
    // may exist.
    bool Transfer(const std::string& sRemoteFile, const std::string& target, bool& transferBegun);
    // The status after a download, then Close unless KeepConnected.
    void FinishConnection();
    // The report of a fetch of path ("" for the connection alone) from the site as set now.
    TTransferReport Report(const std::string& path) const;
    // LastReport for the failure e of the connection or the fetch of path begun at startTick.
    void ReportFailure(const std::exception& e, const std::string& path, uint32_t startTick);

    TFtpClient client_;
};

}  // namespace uFTP
