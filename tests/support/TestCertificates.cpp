/*
 * Runs openssl in a child process for each step to make two self-signed authorities and a server
 * certificate signed by the first; the object is ready when all steps exit with 0.
 */
#include "TestCertificates.h"

#include <vector>

#include "PeerServers.h"

namespace {
const char* const kOpenSsl = "/usr/bin/openssl";
}

TestCertificates::TestCertificates() {
    // Read by the last step through -extfile: clients look for an IP address in subjectAltName.
    folder_.Write("server.ext", "subjectAltName=IP:127.0.0.1\n");
    // The order matters: signing needs ca.key, the authority's certificate and server.csr. &&
    // skips the steps after a failed one.
    ready_ = Run({kOpenSsl, "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                  folder_.File("ca.key"), "-out", Authority(), "-days", "1", "-subj",
                  "/CN=qlUpdate Test CA"}) &&
             Run({kOpenSsl, "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                  folder_.File("other-ca.key"), "-out", OtherAuthority(), "-days", "1", "-subj",
                  "/CN=qlUpdate Other CA"}) &&
             Run({kOpenSsl, "req", "-newkey", "rsa:2048", "-nodes", "-keyout", ServerKey(), "-out",
                  folder_.File("server.csr"), "-subj", "/CN=127.0.0.1"}) &&
             Run({kOpenSsl, "x509", "-req", "-in", folder_.File("server.csr"), "-CA", Authority(),
                  "-CAkey", folder_.File("ca.key"), "-CAcreateserial", "-out", ServerCertificate(),
                  "-days", "1", "-extfile", folder_.File("server.ext")});
}

bool TestCertificates::Run(const std::vector<std::string>& argv) {
    ChildProcess openssl(argv, folder_.File("openssl.log"));
    return openssl.Wait() == 0;
}
