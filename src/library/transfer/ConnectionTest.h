// A trial fetch of the current update site's "update.zip" with transfer settings as the firewall
// settings dialog shows them (nothing is saved), told back in plain words: where it connected,
// what a proxy asked for, what the server answered, and for a failure the one thing to change.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "FtpClient.h"
#include "TransferReport.h"

// The current site's FTP address, split the way the FTP object takes it.
struct TFtpSite {
    std::string Host;  // empty: the site has no FTP address
    int Port = 21;
    std::string Path;  // "/folder/update.zip"
    std::string UserName;
    std::string Password;
};

// What the test fetches: the same "update.zip" the release check asks for, by either protocol.
struct TConnectionTarget {
    std::string HttpUrl;  // "http://host[:port]/folder/update.zip"; empty: no HTTP address
    TFtpSite Ftp;
};

// The values of one protocol page as shown on screen.
struct TConnectionTestSettings {
    int Protocol = 0;  // tcpFTP, tcpHTTP, tcpIETP or tcpAPS
    // HTTP: the proxy, none while ProxyHost is empty. APS: the parent proxy, which is asked
    // directly with NTLM as Domain\ProxyUserName (the local authenticating proxy is not started).
    std::string ProxyHost;
    int ProxyPort = 0;
    std::string ProxyUserName;
    std::string ProxyPassword;
    bool BasicAuthentication = true;  // HTTP: Basic only; off: the scheme the proxy prefers
    std::string Domain;
    TFtpProxySettings FtpProxy;
    bool Passive = false;
};

// Fetches the target for settings.Protocol into a scratch folder of its own (private to the user,
// removed afterwards). Setting cancel from another thread ends the test within a second (an FTP
// connection being opened ends at its connect timeout). Never raises and logs nothing, so that it
// may run on any thread.
TTransferReport TestConnection(const TConnectionTarget& target,
                               const TConnectionTestSettings& settings,
                               const std::atomic<bool>& cancel);

// The result in a few short lines; a failure ends with one line "Next: ...".
std::string DescribeConnectionTest(const TTransferReport& result);
