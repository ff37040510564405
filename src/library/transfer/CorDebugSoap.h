// The client of the maker's diagnostics web service "CorDebugWCF" (SOAP 1.1, document/literal,
// UTF-8, over HTTPS): envelopes built and read with libxml2, sent with libcurl, the server's
// certificate verified against the system's authorities (SSL_CERT_FILE names others).
#pragma once

#include <string>

#include "SendDiagnostics.h"
#include "SysUtils.h"

// The service could not be reached, answered with an HTTP error, a SOAP fault or something that
// is not a SOAP answer.
QL_DECLARE_EXCEPTION(ESOAPHTTPException, Exception);

class TCorDebugSoapClient {
  public:
    explicit TCorDebugSoapClient(TDiagnosticsService service) : service_(std::move(service)) {}

    // `SendDebugInfo` with an empty `UploadPackage`: the ID of the `MessageIDResponse`, 0 when it
    // carries none. Raises ESOAPHTTPException.
    int SendDebugInfo(const TSoapReportFields& fields);
    // `UploadFile`: the bytes as the base64 `data` of a `FileUpload`. Raises ESOAPHTTPException.
    void UploadFile(int messageId, const std::string& fileName, const std::string& bytes);

  private:
    // Posts the envelope with the operation's SOAP action; the answer's envelope.
    std::string Call(const std::string& operation, const std::string& envelope);

    TDiagnosticsService service_;
};
