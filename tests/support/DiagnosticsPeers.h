// The peers of the diagnostics senders, run with Debian's interpreter on free loopback ports and
// stopped when the object dies: our stand-in for the maker's SOAP service (soap_service.py) and
// an aiosmtpd mail server (smtp_server.py), both keeping what they received in a folder.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "PeerServers.h"
#include "TempDir.h"
#include "TestCertificates.h"

// The files a peer saw in the folder it watched (see watched_folder.py) at the requests with this
// label: each path relative to that folder -> its permission bits.
std::map<std::string, unsigned> SeenFiles(const std::string& seenLog, const std::string& label);

class SoapServicePeer {
  public:
    // mode: "ok" (answers messageId), "noid", "fault", "garbage" or "hang". With watched, every
    // request lists what that folder holds as it arrives (Seen).
    SoapServicePeer(const TestCertificates& certificates, const std::string& mode,
                    int messageId = 42, const std::string& watched = "");

    bool Ready() const { return ready_; }
    std::string Endpoint() const;
    // Each request: its operation, then "  header=<json value>" lines, "ERROR ..." for anything
    // that broke the service's contract.
    std::string RequestLog() const { return TempDir::Read(folder_.File("requests.log")); }
    // The folder of the uploaded files.
    std::string Uploads() const { return folder_.File("uploads/"); }
    // The files of the watched folder when a request of this operation arrived.
    std::map<std::string, unsigned> Seen(const std::string& operation) const {
        return SeenFiles(folder_.File("seen.log"), operation);
    }

  private:
    TempDir folder_;
    int port_;
    std::unique_ptr<ChildProcess> process_;
    bool ready_ = false;
};

class SmtpPeer {
  public:
    // With certificates the server offers and demands STARTTLS; with a user name it demands
    // that login. With watched, every mail lists what that folder holds as it arrives (Seen).
    SmtpPeer(const TestCertificates* certificates, const std::string& user = "",
             const std::string& password = "", const std::string& watched = "");

    bool Ready() const { return ready_; }
    int Port() const { return port_; }
    // The folder of mail number n (from 1): envelope.txt, headers.txt, body.txt, attachments.
    std::string Mail(int n) const { return folder_.File("mail-" + std::to_string(n) + "/"); }
    int MailCount() const;
    // The files of the watched folder when mail number n arrived.
    std::map<std::string, unsigned> Seen(int n) const {
        return SeenFiles(Mail(n) + "seen.log", "DATA");
    }

  private:
    TempDir folder_;
    int port_;
    std::unique_ptr<ChildProcess> process_;
    bool ready_ = false;
};

// The files of a zip extracted by Info-ZIP into folder; false when unzip fails.
bool Unzip(const std::string& zip, const std::string& folder);
