// A certificate authority made for one test (openssl, in a folder of the test's own) and a server
// certificate it signed for 127.0.0.1. Nothing here is a real key.
#pragma once

#include <string>
#include <vector>

#include "TempDir.h"

class TestCertificates {
  public:
    TestCertificates();
    TestCertificates(const TestCertificates&) = delete;
    TestCertificates& operator=(const TestCertificates&) = delete;

    // True when openssl made every file.
    bool Ready() const { return ready_; }
    // The authority's certificate: what a client trusts (SSL_CERT_FILE).
    std::string Authority() const { return folder_.File("ca.pem"); }
    // The certificate of another authority, which never signed the server's.
    std::string OtherAuthority() const { return folder_.File("other-ca.pem"); }
    std::string ServerCertificate() const { return folder_.File("server.pem"); }
    std::string ServerKey() const { return folder_.File("server.key"); }

  private:
    bool Run(const std::vector<std::string>& argv);

    TempDir folder_;
    bool ready_ = false;
};
