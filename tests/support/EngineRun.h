// Runs of the installed qlUpdate program against update sites made by the publisher: a program
// folder laid out by `cmake --install`, the product INI, "qlUpdate.cfg" and "CorTCPIP.ini" written
// by the test, the program run quietly as a child process with a PARAMS file, and the outcome
// read from its log and INI files.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "IniFiles.h"
#include "PeerServers.h"
#include "TempDir.h"
#include "TestData.h"
#include "uFileLib.h"
#include "uPublish.h"
#include "uReleaseSignature.h"

// One chunk of a release description: its files and any further keys ("Version=...\r\n").
struct TReleaseChunk {
    std::string name;
    std::vector<std::string> files;
    std::string keys;
};

class EngineRunTest : public ::testing::Test {
  protected:
    static constexpr const char* kCustomer = "AB1234";
    // A time before the release date, for the files of an old installation.
    static inline const auto kLastYear =
        std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 400);

    // The description qlPublish turns into release information: the chunks with their files,
    // released on releaseDate ("dd/mm/yyyy").
    static std::string ReleaseDescription(const std::vector<TReleaseChunk>& chunks,
                                          const std::string& releaseDate = "01/03/2026") {
        std::string names, sections;
        for (const TReleaseChunk& chunk : chunks) {
            names += chunk.name + "=1\r\n";
            sections +=
                "[" + chunk.name + "]\r\nDesc=" + chunk.name + " of Quillet\r\n" + chunk.keys;
            for (size_t i = 0; i < chunk.files.size(); ++i)
                sections += std::to_string(i) + "=" + chunk.files[i] + "\r\n";
        }
        return "[release]\r\nReleaseDate=" + releaseDate +
               "\r\n[header]\r\nCreated=" + releaseDate + " 09:00:00\r\n[chunks]\r\n" + names +
               sections;
    }

    void SetUp() override {
        InstallProgram(programDir);
        if (HasFatalFailure()) return;
        TransferProtocol("HTTP");
    }

    // Lays out the program in dir (ending with "/") with `cmake --install`, as SetUp does for
    // programDir; a test of two installations calls it for the second.
    void InstallProgram(const std::string& dir) {
        namespace fs = std::filesystem;
        const std::string buildDir = fs::path(GetExePath()).parent_path().parent_path().string();
        const std::string command = "cmake --install '" + buildDir + "' --prefix '" + dir +
                                    "' > '" + root.File("install.log") + "' 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << TempDir::Read(root.File("install.log"));
        ASSERT_TRUE(FileExists(dir + "qlUpdate")) << "build the qlUpdate target first";
        // Error reports go to a port of this computer where nothing listens: they fail at once
        // and nothing leaves the machine.
        const std::string settings = TempDir::Read(dir + "Product.ini");
        const std::string key = "DiagnosticsHost=";
        const size_t at = settings.find(key);
        ASSERT_NE(at, std::string::npos);
        std::ofstream(dir + "Product.ini", std::ios::binary)
            << settings.substr(0, at + key.size()) << "127.0.0.1:" << RefusingPort()
            << settings.substr(settings.find('\n', at));
    }

    // Publishes the product folder with this description into root/www/<folder>/ (also as a
    // numbered release file when asked) and answers that folder.
    std::string Publish(const std::string& folder, const std::string& description,
                        bool numbered = false) {
        const std::string site = root.Path() + "www/" + folder + "/";
        PublishInto(site, description, numbered);
        return site;
    }
    // Publishes the product folder with this description into any folder laid out like a site
    // (a network update directory, for instance).
    TPublishResult PublishInto(const std::string& siteDir, const std::string& description,
                               bool numbered = false) {
        TPublishOptions options;
        options.ProductDir = product.Path();
        options.DescriptionFile = root.Write("description.ini", description);
        options.SiteDir = siteDir;
        options.Numbered = numbered;
        options.SigningKeyFile = signingKeyFile;
        options.Serial = signingSerial;
        return PublishRelease(options);
    }
    // From now on publishes signed with a new key pair made for this test; answers its public key.
    std::string SignReleases() {
        const TSigningKeyPair pair = GenerateSigningKeyPair();
        signingKeyFile =
            root.Write("signing-" + std::to_string(++keysMade) + ".key", pair.PrivateKeyPem);
        return pair.PublicKey;
    }
    // The [Signing] keys of the installation in dir's "Product.ini".
    void TrustKeysIn(const std::string& dir, const std::vector<std::string>& publicKeys) {
        std::string text = TempDir::Read(dir + "Product.ini");
        std::string section;
        for (size_t i = 0; i < publicKeys.size(); ++i)
            section += "PublicKey" + std::to_string(i + 1) + "=" + publicKeys[i] + "\r\n";
        const size_t at = text.find("[Signing]");
        ASSERT_NE(at, std::string::npos);
        text.insert(text.find('\n', at) + 1, section);
        std::ofstream(dir + "Product.ini", std::ios::binary) << text;
    }
    void TrustKeys(const std::vector<std::string>& publicKeys) {
        TrustKeysIn(programDir, publicKeys);
    }
    void TransferProtocol(const std::string& protocol) {
        root.Write("program/CorTCPIP.ini", "[SoftwareUpdates]\r\nProtocol=" + protocol + "\r\n");
    }
    void Sites(const std::vector<std::string>& httpAddresses) {
        WriteSites("HTTPDir", httpAddresses);
    }
    void FtpSites(const std::vector<std::string>& ftpAddresses) {
        WriteSites("FTPDir", ftpAddresses);
    }
    // "qlUpdate.cfg" with the customer's UPIN and one site per address, keyed 0, 1, ...
    void WriteSites(const std::string& keyPrefix, const std::vector<std::string>& addresses) {
        std::string config = "[CorQuillet.exe]\r\nUPIN=" + std::string(kCustomer) + "\r\n";
        for (size_t i = 0; i < addresses.size(); ++i)
            config += keyPrefix + std::to_string(i) + "=" + addresses[i] + "\r\n";
        root.Write("program/qlUpdate.cfg", config);
    }
    void ProductIni(const std::string& content) { root.Write("program/CorQuillet.ini", content); }
    // Sets [Limits] keys ("Key=value\r\n" lines) in the installed "Product.ini".
    void Limits(const std::string& lines) {
        std::string text = TempDir::Read(programDir + "Product.ini");
        const size_t section = text.find("[Limits]");
        ASSERT_NE(section, std::string::npos);
        text.insert(text.find('\n', section) + 1, lines);
        root.Write("program/Product.ini", text);
    }

    std::unique_ptr<ChildProcess> Start(const std::string& paramsLines) {
        return StartIn(programDir, paramsLines);
    }
    // Starts the program installed in dir quietly with a PARAMS file of its own. With a tmpDir
    // the child gets it as TMPDIR; otherwise it inherits root as TMPDIR, where every run makes
    // its own folder under Corvanta/qlUpdate/. A launcher (strace, setpriv, a shell that sets the
    // umask: a command that runs the rest of its arguments) starts the program when given.
    std::unique_ptr<ChildProcess> StartIn(const std::string& dir, const std::string& paramsLines,
                                          const std::string& tmpDir = "",
                                          const std::vector<std::string>& launcher = {}) {
        const std::string name = std::filesystem::path(dir).parent_path().filename().string();
        const std::string params =
            root.Write(name + ".params.ini", "[Params]\r\n" + paramsLines + "\r\n");
        std::vector<std::string> argv{dir + "qlUpdate", "/Q", "/PARAMS:" + params};
        if (!tmpDir.empty()) argv.insert(argv.begin(), {"/usr/bin/env", "TMPDIR=" + tmpDir});
        argv.insert(argv.begin(), launcher.begin(), launcher.end());
        return std::make_unique<ChildProcess>(argv, root.File(name + ".output.txt"));
    }
    // Runs the program quietly to its end and answers its exit status.
    int Run(const std::string& paramsLines = "") { return Start(paramsLines)->Wait(); }

    // What the update folder holds beside the release information the checks keep for asking
    // whether it changed: packages and parts of them.
    std::vector<std::string> UpdateFolderEntries() const {
        namespace fs = std::filesystem;
        std::vector<std::string> names;
        std::error_code missing;
        for (const auto& entry : fs::directory_iterator(programDir + "updates", missing))
            if (entry.path().filename() != ".release") names.push_back(entry.path().filename());
        return names;
    }
    // Every log file of the program folder, one after the other.
    std::string Log() const { return LogIn(programDir); }
    // The same for the installation in dir.
    static std::string LogIn(const std::string& dir) {
        namespace fs = std::filesystem;
        std::string text;
        if (!fs::exists(dir + "Logs")) return text;
        for (const auto& entry : fs::directory_iterator(dir + "Logs"))
            text += TempDir::Read(entry.path().string());
        return text;
    }
    bool Logged(const std::string& text) const { return Log().find(text) != std::string::npos; }
    void ClearLog() { std::filesystem::remove_all(programDir + "Logs"); }
    std::string Recorded(const std::string& key) { return RecordedIn(programDir, key); }
    // A value the installation in dir recorded in its product INI's "SoftwareUpdates".
    static std::string RecordedIn(const std::string& dir, const std::string& key) {
        return TIniFile(dir + "CorQuillet.ini").ReadString("SoftwareUpdates", key, "");
    }
    // A Windows program of the test data with a version resource.
    static std::string VersionedProgram(const std::string& name) {
        return TempDir::Read(TestDataFile("versinfo/" + name));
    }

    TempDir root;
    // The private key PublishInto signs with (none: unsigned) and the serial it gives.
    std::string signingKeyFile;
    int64_t signingSerial = -1;
    int keysMade = 0;
    TempDir product;  // the files a release is published from
    const std::string programDir = root.Path() + "program/";
    ScopedEnv tmpDir{"TMPDIR", root.Path()};
    ScopedEnv appData{"APPDATA", root.Path() + "appdata"};
};
