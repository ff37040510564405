#include "DiagnosticsPeers.h"

#include <sstream>

#include "TestData.h"

namespace {
const char* const kPython = "/usr/bin/python3";
}

std::map<std::string, unsigned> SeenFiles(const std::string& seenLog, const std::string& label) {
    std::map<std::string, unsigned> files;
    std::istringstream lines(TempDir::Read(seenLog));
    std::string seenLabel, kind, mode, path;
    while (lines >> seenLabel >> kind >> mode >> path)
        if (seenLabel == label && kind == "f") files[path] = unsigned(std::stoul(mode, nullptr, 8));
    return files;
}

SoapServicePeer::SoapServicePeer(const TestCertificates& certificates, const std::string& mode,
                                 int messageId, const std::string& watched)
    : port_(FreePort()) {
    std::vector<std::string> argv{kPython,  TestDataFile("../support/soap_service.py"),
                                  "--port", std::to_string(port_),
                                  "--dir",  folder_.Path(),
                                  "--cert", certificates.ServerCertificate(),
                                  "--key",  certificates.ServerKey(),
                                  "--mode", mode,
                                  "--id",   std::to_string(messageId)};
    if (!watched.empty()) argv.insert(argv.end(), {"--watch", watched});
    process_ = std::make_unique<ChildProcess>(argv, folder_.File("server.log"));
    ready_ = process_->Started() && WaitForPort(port_);
}

std::string SoapServicePeer::Endpoint() const {
    return "https://127.0.0.1:" + std::to_string(port_) + "/CorDebugSvc/";
}

SmtpPeer::SmtpPeer(const TestCertificates* certificates, const std::string& user,
                   const std::string& password, const std::string& watched)
    : port_(FreePort()) {
    std::vector<std::string> argv{kPython,  TestDataFile("../support/smtp_server.py"),
                                  "--port", std::to_string(port_),
                                  "--dir",  folder_.Path()};
    if (certificates) {
        argv.insert(argv.end(),
                    {"--tls", certificates->ServerCertificate(), certificates->ServerKey()});
    }
    if (!user.empty()) argv.insert(argv.end(), {"--user", user, "--password", password});
    if (!watched.empty()) argv.insert(argv.end(), {"--watch", watched});
    process_ = std::make_unique<ChildProcess>(argv, folder_.File("server.log"));
    ready_ = process_->Started() && WaitForPort(port_);
}

int SmtpPeer::MailCount() const {
    int count = 0;
    for (const std::string& entry : FolderEntries(folder_.Path()))
        count += entry.rfind("mail-", 0) == 0;
    return count;
}

bool Unzip(const std::string& zip, const std::string& folder) {
    ChildProcess unzip({"/usr/bin/unzip", "-oq", zip, "-d", folder});
    return unzip.Wait() == 0;
}
