/*
 * Sends a diagnostics report, and files belonging to a message ID, as SOAP requests. TEnvelope
 * builds the request as a libxml2 tree and turns it into UTF-8 text, which Call posts with
 * libcurl, raising ESOAPHTTPException on any failure. SendDebugInfo then reads the reply through
 * TAnswer, which has already turned a SOAP fault into an exception, and takes the message ID from
 * it. UploadFile sends such an ID along with the file's bytes. Each request has its own curl
 * handle, so only the service settings last from one call to the next.
 */
#include "CorDebugSoap.h"

#include <fmt/format.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <openssl/evp.h>

#include <memory>
#include <utility>
#include <vector>

#include "CurlEasy.h"
#include "Environment.h"
#include "SenderThreads.h"

namespace {

const char* const kSoapEnvelopeNamespace = "http://schemas.xmlsoap.org/soap/envelope/";

const xmlChar* X(const char* text) {
    return reinterpret_cast<const xmlChar*>(text);
}

// Freeing the document frees every node linked into it, so node pointers held elsewhere need no
// cleanup of their own.
struct TXmlDocFree {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using TXmlDoc = std::unique_ptr<xmlDoc, TXmlDocFree>;

// XML 1.0 cannot carry control characters other than tab and line breaks, not even escaped.
std::string XmlText(const std::string& text) {
    std::string result;
    result.reserve(text.size());
    // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative, fall
    // below 0x20 and be dropped. As it is, "A\x01B" becomes "AB" and accented letters pass whole.
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x20 || c == '\t' || c == '\n' || c == '\r')
            result += c;
    return result;
}

// dModified as an xsd:dateTime in local time.
std::string XsdDateTime(TDateTime value) {
    int year, month, day, hour, minute, second, millisecond;
    DecodeDateTime(value, year, month, day, hour, minute, second, millisecond);
    // The padding gives the fixed widths xsd:dateTime wants: 5 March 2024, 9:07:02 and 45 ms gives
    // "2024-03-05T09:07:02.045". No zone is appended.
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}", year, month, day, hour, minute,
                       second, millisecond);
}

std::string Base64(const std::string& bytes) {
    // Every started group of three bytes takes four characters, and EVP_EncodeBlock adds a
    // terminating NUL, hence the extra one. For 5 bytes that is 4 * (7 / 3) + 1 = 9. The returned
    // length, 8, leaves the NUL out, and the resize cuts it off.
    std::string encoded(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int length =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                        reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()));
    encoded.resize(size_t(length));
    return encoded;
}

// An envelope under construction: headers of one `Value` each, one body element.
class TEnvelope {
  public:
    // Both namespaces are declared on the root, so all elements below share the two prefixes. The
    // root is created without a namespace because its declaration needs the node to exist first;
    // xmlSetNs then puts it into the SOAP one. Once the root is set, doc_ owns the whole tree and
    // the raw pointers kept here live as long as it does.
    TEnvelope() : doc_(xmlNewDoc(X("1.0"))) {
        xmlNode* envelope = xmlNewNode(nullptr, X("Envelope"));
        soap_ = xmlNewNs(envelope, X(kSoapEnvelopeNamespace), X("s"));
        service_ = xmlNewNs(envelope, X(kCorDebugNamespace), X("c"));
        xmlSetNs(envelope, soap_);
        xmlDocSetRootElement(doc_.get(), envelope);
        header_ = xmlNewChild(envelope, soap_, X("Header"), nullptr);
        body_ = xmlNewChild(envelope, soap_, X("Body"), nullptr);
    }

    void AddHeader(const char* name, const std::string& value) {
        xmlNode* header = xmlNewChild(header_, service_, X(name), nullptr);
        // xmlNewTextChild escapes markup characters on output, whereas xmlNewChild would read an
        // ampersand in the value as the start of an entity.
        xmlNewTextChild(header, service_, X("Value"), X(XmlText(value).c_str()));
    }
    // The body's element; its children are added to the node returned.
    xmlNode* SetBody(const char* name) { return xmlNewChild(body_, service_, X(name), nullptr); }
    // Unlike AddHeader, this does not filter control characters, so the text must already be free
    // of them, as base64 is.
    void AddText(xmlNode* parent, const char* name, const std::string& text) {
        xmlNewTextChild(parent, service_, X(name), X(text.c_str()));
    }

    std::string Text() const {
        xmlChar* buffer = nullptr;
        int size = 0;
        // The encoding named here has to agree with the charset in the Content-Type header that
        // Call sends. libxml2 allocates the buffer, hence the copy and xmlFree.
        xmlDocDumpMemoryEnc(doc_.get(), &buffer, &size, "UTF-8");
        std::string text(reinterpret_cast<const char*>(buffer), size_t(size));
        xmlFree(buffer);
        return text;
    }

  private:
    TXmlDoc doc_;
    xmlNs* soap_;
    xmlNs* service_;
    xmlNode* header_;
    xmlNode* body_;
};

// Compares the namespace's URI and not its prefix, since a server may choose any prefix. A null
// node or an element without a namespace gives false, so callers can pass lookup results
// unchecked.
bool IsElement(const xmlNode* node, const char* name, const char* ns) {
    return node && node->type == XML_ELEMENT_NODE && xmlStrEqual(node->name, X(name)) && node->ns &&
           xmlStrEqual(node->ns->href, X(ns));
}

// Passes over the white space and comments that may stand between elements; null when the parent
// is null or holds no element.
const xmlNode* FirstElement(const xmlNode* parent) {
    for (const xmlNode* child = parent ? parent->children : nullptr; child; child = child->next)
        if (child->type == XML_ELEMENT_NODE) return child;
    return nullptr;
}

// Matches the local name in any namespace, which finds "faultstring", unqualified in SOAP 1.1.
// Where the namespace matters the caller checks it with IsElement.
const xmlNode* ChildNamed(const xmlNode* parent, const char* name) {
    for (const xmlNode* child = parent ? parent->children : nullptr; child; child = child->next)
        if (child->type == XML_ELEMENT_NODE && xmlStrEqual(child->name, X(name))) return child;
    return nullptr;
}

std::string NodeText(const xmlNode* node) {
    if (!node) return {};
    // The content is a fresh copy with the text of all descendants joined, and must be freed with
    // xmlFree.
    xmlChar* content = xmlNodeGetContent(node);
    std::string text = content ? reinterpret_cast<const char*>(content) : "";
    xmlFree(content);
    return text;
}

// The first element of the answer's body; a SOAP fault raises with its text. No network access
// and no entity expansion while parsing: the answer comes from outside.
class TAnswer {
  public:
    explicit TAnswer(const std::string& text)
        : doc_(xmlReadMemory(text.data(), int(text.size()), nullptr, nullptr,
                             XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING)) {
        // Text that is not well-formed XML leaves doc_ null and ends in the same exception as a
        // foreign root element. A throw from here on still frees the document, as doc_ is already
        // constructed.
        const xmlNode* envelope = doc_ ? xmlDocGetRootElement(doc_.get()) : nullptr;
        if (!IsElement(envelope, "Envelope", kSoapEnvelopeNamespace))
            throw ESOAPHTTPException("The service's answer is not a SOAP envelope");
        const xmlNode* body = ChildNamed(envelope, "Body");
        if (!IsElement(body, "Body", kSoapEnvelopeNamespace))
            throw ESOAPHTTPException("The service's answer has no SOAP body");
        // Points into doc_, so it is valid only while this object lives; an empty body leaves it
        // null.
        content_ = FirstElement(body);
        if (IsElement(content_, "Fault", kSoapEnvelopeNamespace))
            throw ESOAPHTTPException("SOAP fault: " +
                                     NodeText(ChildNamed(content_, "faultstring")));
    }

    const xmlNode* Content() const { return content_; }

  private:
    TXmlDoc doc_;
    const xmlNode* content_ = nullptr;
};

// curl delivers the body in pieces without a terminating NUL. Returning anything but the full byte
// count would make it abort the transfer.
size_t CollectBody(char* data, size_t size, size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

}  // namespace

// Used for the envelope's elements, the SOAP action and the check of the answer alike, so a change
// here alters all three.
const char* const kCorDebugNamespace = "http://tempuri.org/";

// Relies on the namespace ending in a slash: "SendDebugInfo" gives the namespace followed by
// "ICorDebugWCF/SendDebugInfo".
std::string CorDebugSoapAction(const std::string& operation) {
    return std::string(kCorDebugNamespace) + "ICorDebugWCF/" + operation;
}

int TCorDebugSoapClient::SendDebugInfo(const TSoapReportFields& fields) {
    TEnvelope envelope;
    envelope.AddHeader("MessageCode", fields.messageCode);
    envelope.AddHeader("sMessageText", fields.messageText);
    envelope.AddHeader("sNotes", fields.notes);
    envelope.AddHeader("sApplication", fields.application);
    envelope.AddHeader("sDatabaseName", fields.providerName);
    envelope.AddHeader("sDatasetGUID", fields.datasetGuid);
    envelope.AddHeader("sMachineName", fields.machineName);
    envelope.AddHeader("sVersion", fields.version);
    envelope.AddHeader("dModified", XsdDateTime(fields.modified));
    envelope.AddHeader("sWinUsername", fields.winUsername);
    envelope.SetBody("UploadPackage");

    // Content() points into answer, which therefore has to stay a named object until the ID has
    // been read.
    TAnswer answer(Call("SendDebugInfo", envelope.Text()));
    if (!IsElement(answer.Content(), "MessageIDResponse", kCorDebugNamespace))
        throw ESOAPHTTPException("The service's answer is not a MessageIDResponse");
    const xmlNode* id = ChildNamed(answer.Content(), "ID");
    if (!id) return 0;
    int value = 0;
    if (!TryStrToInt(NodeText(id), value))
        throw ESOAPHTTPException("The service's message ID is not a number: " + NodeText(id));
    return value;
}

void TCorDebugSoapClient::UploadFile(int messageId, const std::string& fileName,
                                     const std::string& bytes) {
    TEnvelope envelope;
    envelope.AddHeader("MessageID", std::to_string(messageId));
    envelope.AddHeader("Filename", fileName);
    envelope.AddText(envelope.SetBody("FileUpload"), "data", Base64(bytes));
    // The answer's content is not examined here; Call returning without an exception counts as
    // success.
    Call("UploadFile", envelope.Text());
}

std::string TCorDebugSoapClient::Call(const std::string& operation, const std::string& envelope) {
    if (StartCurl() != CURLE_OK) throw ESOAPHTTPException("libcurl cannot start");
    TCurlEasy curl;
    if (!curl.Handle()) throw ESOAPHTTPException("libcurl cannot create a handle");
    curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, "Content-Type: text/xml; charset=utf-8");
    headers = curl_slist_append(headers,
                                ("SOAPAction: \"" + CorDebugSoapAction(operation) + "\"").c_str());
    // curl keeps only a pointer to the list, so it must survive until the transfer is over; the
    // guard also frees it when an exception leaves the function.
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headerList(headers,
                                                                           curl_slist_free_all);
    std::string answer;
    char error[CURL_ERROR_SIZE] = "";
    CURLcode setUp = curl.SetRoute(service_.endpoint, "https", "", 0);
    curl.SetNext(setUp, CURLOPT_ERRORBUFFER, error);
    curl.SetNext(setUp, CURLOPT_HTTPHEADER, headers);
    // curl does not copy POSTFIELDS, so the envelope must outlive the transfer. The size is passed
    // separately, which saves curl from measuring the text itself.
    curl.SetNext(setUp, CURLOPT_POSTFIELDS, envelope.c_str());
    curl.SetNext(setUp, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(envelope.size()));
    curl.SetNext(setUp, CURLOPT_WRITEFUNCTION, CollectBody);
    curl.SetNext(setUp, CURLOPT_WRITEDATA, &answer);
    curl.SetNext(setUp, CURLOPT_TIMEOUT, long(service_.timeout.count()));
    // curl calls the progress function only while NOPROGRESS is off; a nonzero return from it
    // aborts the transfer.
    curl.SetNext(setUp, CURLOPT_NOPROGRESS, 0L);
    curl.SetNext(setUp, CURLOPT_XFERINFOFUNCTION, StopWhenSendersStop);
    // The first option checks the certificate's chain, the second that it was issued for the host
    // being contacted.
    curl.SetNext(setUp, CURLOPT_SSL_VERIFYPEER, 1L);
    curl.SetNext(setUp, CURLOPT_SSL_VERIFYHOST, 2L);
    // OpenSSL's own variable for the trusted authorities; libcurl otherwise uses its built-in
    // bundle of the system's authorities.
    if (auto authorities = platform::GetEnv("SSL_CERT_FILE"))
        curl.SetNext(setUp, CURLOPT_CAINFO, authorities->c_str());
    if (setUp != CURLE_OK)
        throw ESOAPHTTPException(std::string("libcurl refused an option: ") +
                                 curl_easy_strerror(setUp));

    const CURLcode result = curl_easy_perform(curl.Handle());
    // The buffer holds the more detailed message but may stay empty, in which case the general
    // text for the code is used.
    if (result != CURLE_OK)
        throw ESOAPHTTPException(service_.endpoint + ": " +
                                 (*error ? error : curl_easy_strerror(result)));
    // With status 500 the temporary TAnswer is built only for the exception it raises. If the body
    // is an envelope without a fault, control goes on to the status check below.
    long status = 0;
    curl_easy_getinfo(curl.Handle(), CURLINFO_RESPONSE_CODE, &status);
    // A fault comes with status 500; its text says more than the status.
    if (status == 500) TAnswer fault(answer);
    if (status != 200)
        throw ESOAPHTTPException(service_.endpoint + ": HTTP status " + std::to_string(status));
    return answer;
}
