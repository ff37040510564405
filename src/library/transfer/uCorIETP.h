// The "IETP" protocol: downloads through the system download service, so that the system's own
// proxy settings and HTTP cache apply without settings of this program.
#pragma once

#include <string>

#include "liteWeightDownloadFile.h"
#include "uTransferProtocol.h"

class TCorIETP : public uTransferProtocol::TDownloadProtocol {
  public:
    // The downloader's progress goes to the progress step, its begin of the data to
    // BeginTransfer. Settings are not loaded here.
    TCorIETP();
    const char* ClassName() const override { return "TCorIETP"; }
    const char* SettingsSection() const override { return "IETP"; }
    void ReadSettings(TCorIniFile& ini) override;

    // Owned; its Url and FilePath show the last download's URL and target.
    TgfglLiteWeightDownLoader Downloader;

    // Downloads Host + "/" + sRemoteFile (Host may carry its own "http://" or "https://";
    // otherwise "http://", or "https://" with the debug option "IETPS"). Argument errors raise;
    // a failure of the service answers false and is only logged; an exception during the
    // transfer answers false with sLastErrorMsg set and shown unless bQuiet. An abort answers
    // false and shows nothing. Never leaves a partial file under the target name.
    bool DownLoad(const std::string& sRemoteFile, const std::string& sLocalDir,
                  const std::string& sLocalFile = "") override;
    // True when the last download's body came from the cache.
    bool CachedDownload() const { return Downloader.CachedDownload(); }
    // Set by Abort, cleared by the next DoOnChange; it has no other effect here.
    bool DisconnectRequested() const { return AbortFollowUp; }

  protected:
    bool HasStatusText(uTransferProtocol::TFileTransferStatus status) const override;
    // The downloader's last bind-status text.
    std::string UnlistedStatusText() const override;
    const char* ProtocolClassName() const override { return "TCorIETP"; }

  private:
    // The bind status of the downloader's last progress event in this download.
    TDownloadStatus bindStatus_ = dsNULL;
};
