#include "uHTTP.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <optional>

#include "CurlEasy.h"
#include "FileSystem.h"
#include "HttpCache.h"
#include "PartFile.h"
#include "Ticks.h"
#include "TryFinally.h"
#include "oCorINI.h"
#include "uDebug.h"
#include "uFileLib.h"
#include "uStrLib.h"
#include "uTCPSettings.h"

using namespace uTransferProtocol;

namespace {

// A failure below HTTP, with the socket error code of the system.
class EHTTPSocketError : public Exception {
  public:
    EHTTPSocketError(int code, const std::string& text)
        : Exception("Socket Error # " + std::to_string(code) + "\r\n" + text), code_(code) {}
    const char* ClassName() const override { return "EHTTPSocketError"; }
    int Code() const { return code_; }

  private:
    int code_;
};

// An HTTP error status; the message is the reply's status line.
class EHTTPProtocolError : public Exception {
  public:
    EHTTPProtocolError(int code, const std::string& statusLine, std::string body)
        : Exception(statusLine), code_(code), body_(std::move(body)) {}
    const char* ClassName() const override { return "EHTTPProtocolError"; }
    int Code() const { return code_; }
    const std::string& Body() const { return body_; }

  private:
    int code_;
    std::string body_;
};

// Any other failure of a GET.
QL_DECLARE_EXCEPTION(EHTTPError, Exception);

// The error body logged in debug mode is cut here: a hostile server may send any amount.
constexpr size_t kMaxErrorBody = 64 * 1024;

void EnsureCurlInitialised() {
    if (const CURLcode result = StartCurl(); result != CURLE_OK)
        throw EHTTPError(std::string("libcurl cannot start: ") + curl_easy_strerror(result));
}

// The Windows socket error codes the messages and LastErrorCode report.
struct TSocketErrorCode {
    int errnoValue;
    int code;
    const char* text;
};
constexpr TSocketErrorCode kSocketErrorCodes[] = {
    {ECONNREFUSED, 10061, "Connection refused."},
    {ETIMEDOUT, 10060, "Connection timed out."},
    {ECONNRESET, 10054, "Connection reset by peer."},
    {ECONNABORTED, 10053, "Software caused connection abort."},
    {EPIPE, 10053, "Software caused connection abort."},
    {EHOSTUNREACH, 10065, "No route to host."},
    {ENETUNREACH, 10051, "Network is unreachable."},
    {ENETDOWN, 10050, "Network is down."},
    {EADDRNOTAVAIL, 10049, "Cannot assign requested address."},
};
constexpr int kHostNotFound = 11001;

// The exception a failed curl transfer stands for.
[[noreturn]] void RaiseCurlError(CURLcode result, long osErrno, const char* errorBuffer) {
    if (result == CURLE_COULDNT_RESOLVE_HOST || result == CURLE_COULDNT_RESOLVE_PROXY)
        throw EHTTPSocketError(kHostNotFound, "Host not found.");
    if (result == CURLE_COULDNT_CONNECT || result == CURLE_RECV_ERROR ||
        result == CURLE_SEND_ERROR) {
        for (const auto& entry : kSocketErrorCodes)
            if (entry.errnoValue == osErrno) throw EHTTPSocketError(entry.code, entry.text);
    }
    throw EHTTPError(*errorBuffer ? errorBuffer : curl_easy_strerror(result));
}

void CheckOptions(CURLcode result) {
    if (result != CURLE_OK)
        throw EHTTPError(std::string("libcurl refuses an option: ") + curl_easy_strerror(result));
}

template <typename T>
void SetOption(TCurlEasy& curl, CURLoption option, T value) {
    CheckOptions(curl.Set(option, value));
}

// url after edit on its parsed form; fallback when url does not parse or the edit fails (curl
// then reports the bad URL in its own words).
template <typename Edit>
std::string EditURL(const std::string& url, Edit edit, const std::string& fallback) {
    TCurlUrl parsed;
    if (!parsed.Set(CURLUPART_URL, url.c_str()) || !edit(parsed)) return fallback;
    return parsed.Get(CURLUPART_URL).value_or(fallback);
}

std::string WithoutPort(const std::string& url) {
    return EditURL(
        url, [](TCurlUrl& parsed) { return parsed.Set(CURLUPART_PORT, nullptr); }, url);
}

// location resolved against base, as a browser would follow it.
std::string ResolveURL(const std::string& base, const std::string& location) {
    return EditURL(
        base, [&](TCurlUrl& parsed) { return parsed.Set(CURLUPART_URL, location.c_str()); },
        location);
}

// Writes the kept copy's body into the part file, for a 304 answer.
void WriteKeptCopy(THttpCacheEntry& copy, TPartFile& part) {
    char buffer[64 * 1024];
    int64_t written = 0;
    for (size_t size; (size = copy.Read(buffer, sizeof buffer)) > 0; written += int64_t(size))
        if (int error = part.Write(buffer, size))
            throw EInOutError("Cannot write " + part.Path() + ": " + std::strerror(error));
    if (written != copy.Meta().Length) throw EHTTPError("The kept copy cannot be read whole");
}

// Keeps the downloaded file for the next conditional GET; a copy that cannot be kept only means
// that the next GET asks for the whole file.
void KeepCopy(const THttpCache& cache, THttpCacheMeta meta, const std::string& file) {
    std::FILE* in = platform::OpenOwnFile(file, platform::OwnFileMode::Read);
    if (!in) return;
    meta.Length = platform::OpenFileSize(in);
    if (auto writer = cache.BeginStore(meta)) {
        char buffer[64 * 1024];
        bool sound = true;
        for (size_t size; sound && (size = std::fread(buffer, 1, sizeof buffer, in)) > 0;)
            sound = writer->Write(buffer, size);
        if (sound && !std::ferror(in)) writer->Commit();
    }
    std::fclose(in);
}

}  // namespace

std::string ComposeDownloadURL(const std::string& host, const std::string& remoteFile) {
    const std::string prefix = ContainsText("http://", host) ? "" : "http://";
    const std::string path = remoteFile.starts_with('/') ? remoteFile.substr(1) : remoteFile;
    const std::string separator = host.ends_with('/') ? "" : "/";
    return prefix + host + separator + path;
}

void TraceHTTPSetting(const char* name, const std::string& value) {
    LogDebug(std::string("Set") + name + ": " + value);
}

// One GET into a part file: the curl callbacks, and what they saw of the reply.
class TCorHTTP::TGet : public TCurlReceiver {
  public:
    // kept: the validators of a kept copy of the file, to ask whether it changed; null for none.
    TGet(TCorHTTP& owner, TPartFile& part, const THttpCacheMeta* kept)
        : owner_(owner), part_(part), kept_(kept), meter_(owner.Bounds) {}
    // The handle outlives this object: it must not keep pointers into it.
    ~TGet() override {
        owner_.curl_->Set(CURLOPT_ERRORBUFFER, nullptr);
        owner_.curl_->Set(CURLOPT_HTTPHEADER, nullptr);
        owner_.curl_->Set(CURLOPT_RANGE, nullptr);
    }
    TGet(const TGet&) = delete;
    TGet& operator=(const TGet&) = delete;

    // Runs the request; raises for a failed transfer or an HTTP error status. False when the
    // server refused the range of a resumed download: the part file is then empty, to be asked
    // for again whole.
    bool Perform() {
        TCurlEasy& curl = *owner_.curl_;
        SetOption(curl, CURLOPT_ERRORBUFFER, errorBuffer_);
        SetRequestHeaders(curl);
        CheckOptions(Attach(curl));

        const CURLcode result = TCurlReceiver::Perform(curl);
        const long osErrno = curl.OsErrno();
        RecordReport(result);

        if (meter_.Oversized()) part_.Discard();
        if (failure_) std::rethrow_exception(failure_);
        if (writeError_)
            throw EInOutError("Cannot write the downloaded data: " +
                              std::string(std::strerror(writeError_)));
        if (owner_.dropConnection_) throw EHTTPError("Transfer aborted");
        if (result != CURLE_OK && !restUnwanted_) RaiseCurlError(result, osErrno, errorBuffer_);
        if (reply_ == TReply::Error) throw EHTTPProtocolError(code_, statusLine_, errorBody_);
        if (reply_ != TReply::RangeRefused) return true;
        if (int error = part_.Restart())
            throw EInOutError("Cannot write " + part_.Path() + ": " + std::strerror(error));
        return false;
    }

    // What the body of the current reply is for.
    enum class TReply { Interim, Stored, Redirect, Error, RangeRefused, NotModified };

    // The server answered 304 to the question whether the kept copy changed.
    bool NotModified() const { return reply_ == TReply::NotModified; }
    // The validators of the stored body, for keeping a copy of it.
    THttpCacheMeta Validators() const { return {owner_.requestUrl_, eTag_, lastModified_, "", -1}; }

  private:
    // What curl saw of the exchange, for the owner's report.
    void RecordReport(CURLcode result) {
        TTransferReport& report = owner_.LastReport;
        report.ProxyAskedForCredentials = askedForCredentials_;
        ReadCurlTransfer(*owner_.curl_, result, errorBuffer_, report);
        report.Bytes = reply_ == TReply::Error ? int64_t(errorBody_.size()) : received_;
    }

    // Asks only for the bytes after those a broken attempt kept, and only while the server's
    // file is still the one they came from (If-Range); any other answer sends the whole file.
    // With a kept copy, asks only whether the file changed since.
    void SetRequestHeaders(TCurlEasy& curl) {
        rangeAsked_ = part_.Kept() > 0;
        if (rangeAsked_) {
            SetOption(curl, CURLOPT_RANGE, (std::to_string(part_.Kept()) + "-").c_str());
            AddHeader("If-Range: " + part_.Validator());
        }
        if (kept_ && !kept_->ETag.empty()) AddHeader("If-None-Match: " + kept_->ETag);
        if (kept_ && !kept_->LastModified.empty())
            AddHeader("If-Modified-Since: " + kept_->LastModified);
        if (headers_) SetOption(curl, CURLOPT_HTTPHEADER, headers_.get());
    }
    void AddHeader(const std::string& header) {
        curl_slist* const extended = curl_slist_append(headers_.get(), header.c_str());
        if (!extended) throw EHTTPError("Out of memory for the request headers");
        headers_.release();
        headers_.reset(extended);
    }

    bool OnHeaderLine(std::string line) override {
        return Guarded([&] { Header(line); });
    }
    bool OnBody(const char* data, size_t size) override {
        return Guarded([&] { Body(data, size); });
    }
    bool OnTick() override {
        return Guarded([&] { Idle(); });
    }

    // Runs a callback's work; false when the transfer is to stop (a raised exception is kept for
    // Perform).
    template <typename Work>
    bool Guarded(Work work) {
        if (Stopping()) return false;
        try {
            work();
        } catch (...) {
            failure_ = std::current_exception();
        }
        return !Stopping();
    }
    bool Stopping() const {
        return owner_.dropConnection_ || failure_ || restUnwanted_ || writeError_ != 0;
    }

    void Header(const std::string& line) {
        if (line.starts_with("HTTP/")) {
            statusLine_ = line;
            const size_t blank = line.find(' ');
            code_ = blank == std::string::npos ? 0 : StrToIntDef(line.substr(blank + 1, 3), 0);
            if (code_ == 407) askedForCredentials_ = true;
            reply_ = TReply::Interim;
            errorBody_.clear();
            location_.clear();
            contentLength_ = -1;
            contentRange_.clear();
            eTag_.clear();
            lastModified_.clear();
        } else if (StartsText(line, "Content-Range:")) {
            contentRange_ = TrimBlanks(line.substr(14));
        } else if (StartsText(line, "ETag:")) {
            eTag_ = TrimBlanks(line.substr(5));
        } else if (StartsText(line, "Last-Modified:")) {
            lastModified_ = TrimBlanks(line.substr(14));
        } else if (StartsText(line, "Location:")) {
            location_ = TrimBlanks(line.substr(9));
        } else if (StartsText(line, "Content-Length:")) {
            // Read here rather than from curl, which drops it for a chunked body: a body longer
            // than its own length is refused either way.
            contentLength_ = StrToInt64Def(TrimBlanks(line.substr(15)), -1);
        } else if (line.empty()) {
            HeadersComplete();
        }
    }

    void HeadersComplete() {
        if (code_ < 200) {
            reply_ = TReply::Interim;
        } else if (code_ == 416 && rangeAsked_) {
            // The kept bytes are more than the server's file has: it is not their file any more.
            reply_ = TReply::RangeRefused;
            restUnwanted_ = true;
        } else if (code_ == 304 && kept_) {
            reply_ = TReply::NotModified;
        } else if (code_ >= 400) {
            reply_ = TReply::Error;
        } else if (code_ >= 300 && code_ != 304) {
            reply_ = TReply::Redirect;
            // The redirect's empty file stands for the download, not bytes an earlier one kept.
            if (rangeAsked_) writeError_ = part_.Restart();
            bool handled = false;
            owner_.OnRedirectReportAll(&owner_, ResolveURL(owner_.requestUrl_, location_), 1,
                                       handled);
        } else {
            reply_ = TReply::Stored;
            KeepOrDropEarlierBytes();
            curl_off_t length = -1;
            curl_easy_getinfo(owner_.curl_->Handle(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
            owner_.nWorkBytesTotal = length < 0 ? length : received_ + length;
            meter_.Announced(contentLength_ < 0 ? contentLength_ : received_ + contentLength_);
            owner_.BeginTransfer();
            if (received_ > 0) owner_.ResumedFrom(received_);
        }
    }

    // A 206 that continues exactly after the kept bytes appends to them; any other reply (a
    // server that ignores ranges, a changed file) is the whole body, stored from the start.
    void KeepOrDropEarlierBytes() {
        const bool continues =
            rangeAsked_ && code_ == 206 &&
            StartsText(contentRange_, "bytes " + std::to_string(part_.Kept()) + "-");
        if (rangeAsked_ && !continues) {
            if ((writeError_ = part_.Restart()) != 0) return;
        }
        received_ = continues ? part_.Kept() : 0;
        // A weak ETag cannot vouch for single bytes, so the date is kept in its place.
        const bool strongTag = !eTag_.empty() && !eTag_.starts_with("W/");
        if (!continues) part_.SetValidator(strongTag ? eTag_ : lastModified_);
    }

    void Body(const char* data, size_t size) {
        if (reply_ == TReply::Stored) {
            meter_.Received(received_ + int64_t(size));
            if ((writeError_ = part_.Write(data, size)) != 0) return;
            received_ += int64_t(size);
            owner_.ProgressStep(received_);
        } else if (reply_ == TReply::Error && errorBody_.size() + size <= kMaxErrorBody) {
            errorBody_.append(data, size);
        } else if (reply_ != TReply::Interim) {
            // A redirect's page, or more of an error page than anyone reads: a hostile server
            // could send it for ever.
            restUnwanted_ = true;
        }
    }

    // Checks the transfer's time and runs the owner's clock while the GET goes on, bytes or no
    // bytes, so that a stall is noticed and a Cancel button reaches a stalled transfer too.
    void Idle() {
        meter_.Check();
        owner_.NotifyWhileWaiting();
        owner_.ClockTick();
    }

    TCorHTTP& owner_;
    TPartFile& part_;
    int writeError_ = 0;  // errno of a write the part file refused
    TReply reply_ = TReply::Interim;
    int code_ = 0;
    std::string statusLine_;
    std::string location_;
    std::string errorBody_;
    int64_t received_ = 0;
    int64_t contentLength_ = -1;  // of the current reply; -1 when it gave none
    std::string contentRange_;
    std::string eTag_;
    std::string lastModified_;
    bool rangeAsked_ = false;
    bool askedForCredentials_ = false;  // a proxy answered 407
    const THttpCacheMeta* kept_;
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers_{nullptr,
                                                                         &curl_slist_free_all};
    TTransferMeter meter_;
    bool restUnwanted_ = false;  // the transfer stops with what it has
    std::exception_ptr failure_;
    char errorBuffer_[CURL_ERROR_SIZE] = "";
};

TCorHTTP::TCorHTTP() {
    EnsureCurlInitialised();
    curl_ = std::make_unique<TCurlEasy>();
    if (!curl_->Handle()) throw EHTTPError("libcurl cannot create a transfer handle");
    CheckOptions(curl_->SetReceiveBuffer());
    LoadSettings("");
}

TCorHTTP::~TCorHTTP() = default;

bool TCorHTTP::HasStatusText(TFileTransferStatus status) const {
    return status == ftsDisconnected || status == ftsGettingFileSize || status == ftsDownloading ||
           status == ftsUploading || status == ftsAborting;
}

void TCorHTTP::ConfigureRequest(const std::string& url) {
    TCurlEasy& curl = *curl_;
    CheckOptions(curl.SetRoute(bHidePort ? WithoutPort(url) : url, "http", ProxyHost.Value(),
                               BasicAuthentication ? long(CURLAUTH_BASIC) : long(CURLAUTH_ANY)));
    SetOption(curl, CURLOPT_HTTPGET, 1L);
    SetOption(curl, CURLOPT_HTTP_VERSION,
              ProtocolVersion == pv1_0 ? long(CURL_HTTP_VERSION_1_0) : long(CURL_HTTP_VERSION_1_1));

    const bool credentials = !UserName.Value().empty();
    SetOption(curl, CURLOPT_HTTPAUTH, long(CURLAUTH_BASIC));
    SetOption(curl, CURLOPT_USERNAME, credentials ? UserName.Value().c_str() : nullptr);
    SetOption(curl, CURLOPT_PASSWORD, credentials ? Password.Value().c_str() : nullptr);

    SetOption(curl, CURLOPT_PROXYPORT, long(ProxyPort));
    const bool proxyCredentials = !ProxyHost.Value().empty() && !ProxyUserName.Value().empty();
    SetOption(curl, CURLOPT_PROXYUSERNAME,
              proxyCredentials ? ProxyUserName.Value().c_str() : nullptr);
    SetOption(curl, CURLOPT_PROXYPASSWORD,
              proxyCredentials ? ProxyPassword.Value().c_str() : nullptr);
}

bool TCorHTTP::DownLoad(const std::string& sRemoteFile, const std::string& sLocalDir,
                        const std::string& sLocalFile) {
    std::string localDir = sLocalDir;
    std::string localFile = sLocalFile;
    CheckDownloadArguments(sRemoteFile, localDir, localFile, true);
    const std::string url = ComposeDownloadURL(Host, sRemoteFile);
    const std::string target = localDir + localFile;
    requestUrl_ = url;
    StartDownload();
    dropConnection_ = false;
    LastReport = HttpTransferReport(
        url, ProxyHost, ProxyPort, !ProxyHost.Value().empty() && !ProxyUserName.Value().empty(),
        BasicAuthentication ? long(CURLAUTH_BASIC) : long(CURLAUTH_ANY));
    const uint32_t startTick = platform::TickCount();

    bool result = false;
    TryFinally(
        [&] {
            try {
                BeginWaitingForAnswer();
                DoOnChange(ftsDownloading);
                if (bDebug) LogDebug("DownLoad.Get: " + url);
                TPartFile part(target,
                               bResumable ? TPartFile::TKind::Resumable : TPartFile::TKind::Unique);
                if (int error = part.Open())
                    throw EInOutError("Cannot write " + part.Path() + ": " + std::strerror(error));
                const auto keptCopy = KeptCopies ? KeptCopies->Lookup(url) : nullptr;
                ConfigureRequest(url);
                std::optional<TGet> get(std::in_place, *this, part,
                                        keptCopy ? &keptCopy->Meta() : nullptr);
                if (!get->Perform()) {
                    ConfigureRequest(url);
                    get.emplace(*this, part, nullptr);
                    get->Perform();
                }
                if (get->NotModified()) WriteKeptCopy(*keptCopy, part);
                sLastErrorMsg.clear();
                LastErrorCode = 0;
                LastReport.Failure = TConnectionFailure::None;
                if (AbortRequested) {
                    LastReport.Failure = TConnectionFailure::Cancelled;
                    AbortRequested = false;
                    DoOnChange(ftsNone);
                } else {
                    if (int error = part.Commit())
                        throw EInOutError("Cannot write " + target + ": " + std::strerror(error));
                    if (KeptCopies && !get->NotModified())
                        KeepCopy(*KeptCopies, get->Validators(), target);
                    result = true;
                }
            } catch (const Exception& e) {
                platform::DeleteFile(target);
                // A time limit passed means the site did not answer, or too little.
                if (AbortRequested) {
                    LastReport.Failure = TConnectionFailure::Cancelled;
                } else if (dynamic_cast<const ETransferTimedOut*>(&e)) {
                    LastReport.Failure = TConnectionFailure::TimedOut;
                    LastReport.Error = e.Message();
                } else if (LastReport.Error.empty()) {
                    LastReport.Error = e.Message();
                }
                if (!AbortRequested) {
                    const auto* socketError = dynamic_cast<const EHTTPSocketError*>(&e);
                    const auto* protocolError = dynamic_cast<const EHTTPProtocolError*>(&e);
                    LastErrorCode = socketError     ? socketError->Code()
                                    : protocolError ? protocolError->Code()
                                                    : -1;
                    if (bDebug) {
                        CodeSiteLog().SendException(
                            "DownLoad.Exception: [" + std::to_string(LastErrorCode) + "]", e);
                        if (protocolError) CodeSiteLog().SendError(protocolError->Body());
                    }
                    ReportDownloadFailure(url, target, e.Message());
                }
                AbortRequested = false;
                DoOnChange(ftsNone);
            }
        },
        [&] {
            LastReport.Seconds = uint32_t(platform::TickCount() - startTick) / 1000.0;
            EndTransfer();
            DoOnChange(ftsDisconnected);
        });
    return result;
}

void TCorHTTP::OnRedirectReportAll(TObject* Sender, const std::string& Dest, int NumRedirect,
                                   bool& Handled) {
    TCodeSiteLogger& log = CodeSiteLog();
    log.EnterMethod("TCorHTTP.OnRedirectReportAll");
    log.Send("Sender", Sender);
    if (auto* http = dynamic_cast<TCorHTTP*>(Sender))
        log.SendValue("TIdCustomHTTP(Sender).Request.URL", http->requestUrl_);
    log.SendValue("Dest", Dest);
    log.SendInteger("NumRedirect", NumRedirect);
    log.SendValue("Handled", Handled ? "True" : "False");
    Handled = true;
    log.ExitMethod("TCorHTTP.OnRedirectReportAll");
}

std::vector<std::pair<std::string, std::string>> TCorHTTP::PublishedProperties() const {
    const auto text = [](bool value) { return std::string(value ? "True" : "False"); };
    return {{"Host", Host},
            {"Port", std::to_string(Port)},
            {"UserName", UserName},
            {"Password", "********"},
            {"ProxyHost", ProxyHost},
            {"ProxyPort", std::to_string(ProxyPort)},
            {"ProxyUserName", ProxyUserName},
            {"ProxyPassword", "********"},
            {"BasicAuthentication", text(BasicAuthentication)},
            {"bHidePort", text(bHidePort)},
            {"ProtocolVersion", ProtocolVersion == pv1_0 ? "1.0" : "1.1"}};
}

void TCorHTTP::ReadSettings(TCorIniFile& ini) {
    const char* const section = SettingsSection();
    bDebug = ini.ReadBool(section, "Debug", false);
    if (ini.ReadBool(section, "UseProxy", false)) {
        ProxyHost = ini.ReadString(section, "ProxyHost", "Proxy server NetBIOS name");
        ProxyPort = StrToIntDef(ini.ReadString(section, "ProxyPort", "80"), 0);
        ProxyUserName = ini.ReadString(section, "ProxyUser", "username");
        ProxyPassword =
            Rot13(ini.ReadString(section, "ProxyPassword", Rot13(PlaceholderProxyPassword())));
        BasicAuthentication = ini.ReadBool(section, "BasicAuthentication", true);
    } else {
        ProxyHost = std::string();
        ProxyPort = 0;
        ProxyUserName = std::string();
        ProxyPassword = std::string();
        BasicAuthentication = true;
    }
    ProtocolVersion = pv1_1;
    bHidePort = false;
    dFirstContacted = ini.ReadDate(section, "FirstContacted", 0);
}

void TCorHTTP::UseLocalProxy() {
    bDebug = true;
    ProxyHost = std::string("localhost");
    ProxyPort = kApsListenPort;
    ProxyUserName = std::string();
    ProxyPassword = std::string();
    BasicAuthentication = true;
    ProtocolVersion = pv1_0;
    bHidePort = true;
}
