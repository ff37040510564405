#include "DiagnosticsPeers.h"

#include <chrono>
#include <sstream>
#include <thread>

#include "TestData.h"

namespace {

const char* const kPython = "/usr/bin/python3";

// The peer says "serving" in its log once it takes connections on the socket it was handed
// (which accepts them into its queue before that); false when it ends first or takes over ten
// seconds.
bool WaitForServing(ChildProcess& process, const std::string& log) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (process.Running() && std::chrono::steady_clock::now() < deadline) {
        if (TempDir::Read(log).find("serving\n") != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

}  // namespace

std::map<std::string, unsigned> SeenFiles(const std::string& seenLog, const std::string& label) {
    std::map<std::string, unsigned> files;
    std::istringstream lines(TempDir::Read(seenLog));
    std::string seenLabel, kind, mode, path;
    while (lines >> seenLabel >> kind >> mode >> path)
        if (seenLabel == label && kind == "f") files[path] = unsigned(std::stoul(mode, nullptr, 8));
    return files;
}

SoapServicePeer::SoapServicePeer(const TestCertificates& certificates, const std::string& mode,
                                 int messageId, const std::string& watched) {
    const ListeningSocket listening;
    port_ = listening.Port();
    std::vector<std::string> argv{kPython,       TestDataFile("../support/soap_service.py"),
                                  "--listen-fd", std::to_string(listening.Descriptor()),
                                  "--dir",       folder_.Path(),
                                  "--cert",      certificates.ServerCertificate(),
                                  "--key",       certificates.ServerKey(),
                                  "--mode",      mode,
                                  "--id",        std::to_string(messageId)};
    if (!watched.empty()) argv.insert(argv.end(), {"--watch", watched});
    process_ = std::make_unique<ChildProcess>(argv, folder_.File("server.log"),
                                              std::vector<int>{listening.Descriptor()});
    ready_ = process_->Started() && WaitForServing(*process_, folder_.File("server.log"));
}

std::string SoapServicePeer::Endpoint() const {
    return "https://127.0.0.1:" + std::to_string(port_) + "/CorDebugSvc/";
}

SmtpPeer::SmtpPeer(const TestCertificates* certificates, const std::string& user,
                   const std::string& password, const std::string& watched) {
    const ListeningSocket listening;
    port_ = listening.Port();
    std::vector<std::string> argv{kPython,       TestDataFile("../support/smtp_server.py"),
                                  "--listen-fd", std::to_string(listening.Descriptor()),
                                  "--dir",       folder_.Path()};
    if (certificates) {
        argv.insert(argv.end(),
                    {"--tls", certificates->ServerCertificate(), certificates->ServerKey()});
    }
    if (!user.empty()) argv.insert(argv.end(), {"--user", user, "--password", password});
    if (!watched.empty()) argv.insert(argv.end(), {"--watch", watched});
    process_ = std::make_unique<ChildProcess>(argv, folder_.File("server.log"),
                                              std::vector<int>{listening.Descriptor()});
    ready_ = process_->Started() && WaitForServing(*process_, folder_.File("server.log"));
}

int SmtpPeer::MailCount() const {
    int count = 0;
    // Only names that begin with "mail-" count, since server.log lies in the same folder.
    for (const std::string& entry : FolderEntries(folder_.Path()))
        count += entry.rfind("mail-", 0) == 0;
    return count;
}

// With -o unzip overwrites existing files instead of asking. Wait answers -1 for a child that did
// not start or died by a signal, so both give false.
bool Unzip(const std::string& zip, const std::string& folder) {
    ChildProcess unzip({"/usr/bin/unzip", "-oq", zip, "-d", folder});
    return unzip.Wait() == 0;
}
