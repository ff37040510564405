// Runs of the installed qlUpdate program against update sites made by the publisher: a program
// folder laid out by `cmake --install`, the product INI, "qlUpdate.cfg" and "CorTCPIP.ini" written
// by the test, the program run quietly as a child process with a PARAMS file, and the outcome
// read from its log and INI files.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "IniFiles.h"
#include "PeerServers.h"
#include "TempDir.h"
#include "uFileLib.h"
#include "uPublish.h"

class EngineRunTest : public ::testing::Test {
  protected:
    static constexpr const char* kCustomer = "AB1234";

    void SetUp() override {
        namespace fs = std::filesystem;
        const std::string buildDir = fs::path(GetExePath()).parent_path().parent_path().string();
        const std::string command = "cmake --install '" + buildDir + "' --prefix '" + programDir +
                                    "' > '" + root.File("install.log") + "' 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << TempDir::Read(root.File("install.log"));
        ASSERT_TRUE(FileExists(programDir + "qlUpdate")) << "build the qlUpdate target first";
        TransferProtocol("HTTP");
    }

    // Publishes the product folder with this description into root/www/<folder>/ (also as a
    // numbered release file when asked) and answers that folder.
    std::string Publish(const std::string& folder, const std::string& description,
                        bool numbered = false) {
        const std::string site = root.Path() + "www/" + folder + "/";
        TPublishOptions options;
        options.ProductDir = product.Path();
        options.DescriptionFile = root.Write("description.ini", description);
        options.SiteDir = site;
        options.Numbered = numbered;
        PublishRelease(options);
        return site;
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

    std::unique_ptr<ChildProcess> Start(const std::string& paramsLines) {
        const std::string params = root.Write("params.ini", "[Params]\r\n" + paramsLines + "\r\n");
        return std::make_unique<ChildProcess>(
            std::vector<std::string>{programDir + "qlUpdate", "/Q", "/PARAMS:" + params},
            root.File("output.txt"));
    }
    // Runs the program quietly to its end and answers its exit status.
    int Run(const std::string& paramsLines = "") { return Start(paramsLines)->Wait(); }

    // Every log file of the program folder, one after the other.
    std::string Log() const {
        namespace fs = std::filesystem;
        std::string text;
        if (!fs::exists(programDir + "Logs")) return text;
        for (const auto& entry : fs::directory_iterator(programDir + "Logs"))
            text += TempDir::Read(entry.path().string());
        return text;
    }
    bool Logged(const std::string& text) const { return Log().find(text) != std::string::npos; }
    void ClearLog() { std::filesystem::remove_all(programDir + "Logs"); }
    std::string Recorded(const std::string& key) {
        return TIniFile(programDir + "CorQuillet.ini").ReadString("SoftwareUpdates", key, "");
    }
    // A Windows program of the test data with a version resource.
    static std::string VersionedProgram(const std::string& name) {
        return TempDir::Read(
            (std::filesystem::path(__FILE__).parent_path().parent_path() / "data/versinfo" / name)
                .string());
    }

    TempDir root;
    TempDir product;  // the files a release is published from
    const std::string programDir = root.Path() + "program/";
    ScopedEnv tmpDir{"TMPDIR", root.Path()};
    ScopedEnv appData{"APPDATA", root.Path() + "appdata"};
};
