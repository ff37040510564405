/*
 * Puts one interface over four owned objects: FTP, HTTP, IETP and the local proxy wrapper. Setters
 * write a value to several protocol objects at once, so it is still there after a change of
 * protocol, while getters and commands mostly go through Current(), which picks the object for
 * protocol_. DownLoad ties these together: it starts the proxy when that is wanted, lets the
 * current object fetch the file and records the first contact on success. The functions at the end
 * take single fields out of a site address.
 */
#include "uFileTransfer.h"

#include "RzCsIntf.h"
#include "oURI.h"
#include "uApsWrapper.h"
#include "uCorIETP.h"
#include "uFTP.h"
#include "uHTTP.h"
#include "uStrLib.h"

namespace uFileTransfer {

std::string TransferProtocolToStr(TTransferProtocol protocol) {
    switch (protocol) {
        case tpHTTP:
            return "HTTP";
        case tpFTP:
            return "FTP";
        case tpIETP:
            return "IETP";
    }
    return "";
}

TCorFileTransfer::TCorFileTransfer()
    : ftp_(std::make_unique<uFTP::TCorFTP>()),
      http_(std::make_unique<TCorHTTP>()),
      ietp_(std::make_unique<TCorIETP>()),
      aps_(std::make_unique<TApsWrapper>()) {}

// The destructor has to be defined here, where the four classes are complete, because the header
// only declares them and unique_ptr needs the full type to delete. Left alone, the members would
// go in reverse order, aps_ first.
TCorFileTransfer::~TCorFileTransfer() {
    // Freed in the order they were made.
    ftp_.reset();
    http_.reset();
    ietp_.reset();
    aps_.reset();
}

// The lookup is repeated on each call, so the protocol should stay the same while a download runs:
// after a change, Abort and the progress figures would go to an idle object. A value outside the
// enum ends at HTTP.
uTransferProtocol::TDownloadProtocol& TCorFileTransfer::Current() const {
    switch (protocol_) {
        case tpFTP:
            return *ftp_;
        case tpIETP:
            return *ietp_;
        case tpHTTP:
            break;
    }
    return *http_;
}

std::string TCorFileTransfer::Host() const {
    return Current().Host;
}

void TCorFileTransfer::SetHost(const std::string& host) {
    http_->Host = host;
    ftp_->Host = host;
    ietp_->Host = host;
}

int TCorFileTransfer::Port() const {
    return protocol_ == tpFTP ? ftp_->Port : http_->Port.Value();
}

void TCorFileTransfer::SetPort(int port) {
    http_->Port = port;
    ftp_->Port = port;
}

std::string TCorFileTransfer::UserName() const {
    return protocol_ == tpFTP ? ftp_->UserName : http_->UserName.Value();
}

void TCorFileTransfer::SetUserName(const std::string& userName) {
    http_->UserName = userName;
    ftp_->UserName = userName;
}

std::string TCorFileTransfer::Password() const {
    return protocol_ == tpFTP ? ftp_->Password : http_->Password.Value();
}

void TCorFileTransfer::SetPassword(const std::string& password) {
    http_->Password = password;
    ftp_->Password = password;
}

std::string TCorFileTransfer::BaseAddress() const {
    return (protocol_ == tpFTP ? "FTP://" : "HTTP://") + Host();
}

TProgressPanel* TCorFileTransfer::ProgressPanel() const {
    return Current().ProgressPanel;
}

void TCorFileTransfer::SetProgressPanel(TProgressPanel* panel) {
    http_->ProgressPanel = panel;
    ftp_->ProgressPanel = panel;
    ietp_->ProgressPanel = panel;
}

std::string TCorFileTransfer::sLastErrorMsg() const {
    switch (protocol_) {
        case tpFTP:
            return ftp_->sLastErrorMsg;
        case tpIETP:
            return "Undefined";
        case tpHTTP:
            break;
    }
    return http_->sLastErrorMsg;
}

void TCorFileTransfer::SetLastErrorMsg(const std::string& message) {
    http_->sLastErrorMsg = message;
    ftp_->sLastErrorMsg = message;
    ietp_->sLastErrorMsg = message;
}

std::string TCorFileTransfer::LastIndyError() const {
    return Current().LastIndyError;
}

void TCorFileTransfer::SetLastIndyError(const std::string& message) {
    http_->LastIndyError = message;
    ftp_->LastIndyError = message;
    ietp_->LastIndyError = message;
}

void TCorFileTransfer::SetQuiet(bool quiet) {
    quiet_ = quiet;
    ftp_->bQuiet = quiet;
    http_->bQuiet = quiet;
}

bool TCorFileTransfer::KeepConnected() const {
    return ftp_->KeepConnected;
}

// The value lives in the FTP object alone and does not reach the HTTP or IETP object, but it
// survives a change of protocol.
void TCorFileTransfer::SetKeepConnected(bool keepConnected) {
    ftp_->KeepConnected = keepConnected;
}

// TCorFTP and TCorIETP take up their Bounds when a download starts, so the cap has to be set
// before DownLoad.
void TCorFileTransfer::SetMaxBytes(int64_t maxBytes) {
    http_->Bounds.MaxBytes = maxBytes;
    ftp_->Bounds.MaxBytes = maxBytes;
    ietp_->Bounds.MaxBytes = maxBytes;
}

void TCorFileTransfer::SetResumable(bool resumable) {
    http_->bResumable = resumable;
    ftp_->bResumable = resumable;
}

int64_t TCorFileTransfer::nWorkBytes() const {
    return Current().nWorkBytes;
}
int64_t TCorFileTransfer::nResumedBytes() const {
    return Current().nResumedBytes;
}
int32_t TCorFileTransfer::nWorkBytesRate() const {
    return Current().nWorkBytesRate();
}
double TCorFileTransfer::nTransferRate() const {
    return Current().nTransferRate();
}
double TCorFileTransfer::nTransfered() const {
    return Current().nTransfered();
}
TDateTime TCorFileTransfer::dFirstContacted() const {
    return ThroughAPS() ? aps_->dFirstContacted : Current().dFirstContacted;
}

// UseAPS alone is not enough: with tpFTP or tpIETP in use the first contact still belongs to that
// protocol's object.
bool TCorFileTransfer::ThroughAPS() const {
    return protocol_ == tpHTTP && aps_->UseAPS();
}

bool TCorFileTransfer::DownLoad(const std::string& sRemoteFile, const std::string& sLocalDir,
                                const std::string& sLocalFile) {
    CodeSiteLog().SendValue(
        "Download", "Source: " + BaseAddress() + sRemoteFile +
                        "\rDestination: " + AddBackslash(TrimRightBlanks(sLocalDir)) + sLocalFile);
    // Tests UseAPS and not ThroughAPS, so the proxy also starts ahead of an FTP or IETP download.
    // An FTP connection kept from before is closed first, because TCorFTP::Open would otherwise go
    // on using it with the settings it was made with.
    if (aps_->UseAPS() && !aps_->APSRunning) {
        ftp_->Close();
        aps_->startAPS();
    }
    uTransferProtocol::TDownloadProtocol& current = Current();
    const bool done = current.DownLoad(sRemoteFile, sLocalDir, sLocalFile);
    if (done) {
        // The cast gives both branches one base type. The contact is saved on the object that
        // dFirstContacted reads from, so the two must choose alike.
        uTransferProtocol::TTransferProtocol& contacted =
            ThroughAPS() ? static_cast<uTransferProtocol::TTransferProtocol&>(*aps_) : current;
        contacted.SaveFirstContacted("", "");
    }
    CodeSiteLog().SendValue("Download", done ? "Complete" : "Failed");
    return done;
}

void TCorFileTransfer::Abort() {
    Current().Abort();
}

void TCorFileTransfer::Open() {
    if (protocol_ == tpFTP) ftp_->Open();
}

void TCorFileTransfer::Close() {
    if (protocol_ == tpFTP) ftp_->Close();
}

uTransferProtocol::TFileTransferStatus TCorFileTransfer::GetStatus() const {
    return Current().GetStatus();
}

std::string TCorFileTransfer::GetStatusText() const {
    return Current().GetStatusText();
}

std::string TCorFileTransfer::GetTransferRateText() {
    return Current().GetTransferRateText();
}

void TCorFileTransfer::SetOnChange(
    const uTransferProtocol::TDownloadProtocol::TNotifyEvent& handler) {
    http_->OnChange = handler;
    ftp_->OnChange = handler;
    ietp_->OnChange = handler;
}

void TCorFileTransfer::LoadSettings(const std::string& IniFile) {
    ftp_->LoadSettings(IniFile);
    http_->LoadSettings(IniFile);
    aps_->LoadSettings(IniFile);
    ietp_->LoadSettings(IniFile);
}

bool TCorFileTransfer::UseAPS() const {
    return aps_->UseAPS();
}

void TCorFileTransfer::SetUseAPS(bool useAPS) {
    // The wrapper switches first: if its call throws, the HTTP and FTP objects keep the settings
    // they had.
    aps_->SetUseAPS(useAPS);
    if (useAPS) {
        LoadApsSettings(http_.get());
        LoadApsSettings(ftp_.get());
    } else {
        http_->LoadSettings("");
        ftp_->LoadSettings("");
    }
}

bool TCorFileTransfer::APSRunning() const {
    return aps_->APSRunning;
}

void TCorFileTransfer::StopAPS() {
    aps_->stopAPS();
}

void TCorFileTransfer::SetRunFolder(const std::string& dir) {
    aps_->RunDir = dir;
}

std::string ExtractURIHost(const std::string& URL) {
    return ToURI(URL).Host;
}

std::string ExtractURIPath(const std::string& URL) {
    return ToURI(URL).Path;
}

// A missing and an empty user name look the same here, and both give Default. Name and password
// fall back separately, so an address with only a name is paired with the default password.
std::string ExtractURIUserName(const std::string& URL, const std::string& Default) {
    const std::string userName = ToURI(URL).UserName;
    return userName.empty() ? Default : userName;
}

std::string ExtractURIPassword(const std::string& URL, const std::string& Default) {
    const std::string password = ToURI(URL).Password;
    return password.empty() ? Default : password;
}

}  // namespace uFileTransfer
