// A program folder, a temporary folder and an application-data folder of the test's own for one
// update engine, with the PARAMS file, "qlUpdate.cfg" and the transfer settings written by the
// test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "DebugOptions.h"
#include "Environment.h"
#include "Recorders.h"
#include "RecordingHost.h"
#include "TempDir.h"
#include "UpdateQuietHost.h"
#include "dUpdate.h"
#include "qlUpdtRun.h"
#include "uDebug.h"
#include "uParamLib.h"

class EngineTest : public ::testing::Test {
  protected:
    EngineTest() {
        for (const std::string& dir : {programDir, tempRoot, appData})
            std::filesystem::create_directories(dir);
    }
    void SetUp() override {
        FreeParamCache();
        ResetDebugOptions();
        platform::SetProgramArguments(std::vector<std::string>{});
    }
    void TearDown() override {
        engine.reset();
        platform::SetProgramArguments(std::vector<std::string>{});
        FreeParamCache();
        ResetDebugOptions();
    }

    // Names the PARAMS file holding these lines of section "Params" on the command line.
    void Params(const std::string& lines, std::vector<std::string> moreArguments = {}) {
        const std::string file = root.Write("params.ini", "[Params]\r\n" + lines + "\r\n");
        moreArguments.insert(moreArguments.begin(), "/PARAMS:" + file);
        platform::SetProgramArguments(moreArguments);
        FreeParamCache();
    }
    void Config(const std::string& content) { root.Write("program/qlUpdate.cfg", content); }
    // The transfer settings in force: the user's own "CorTCPIP.ini".
    void TransferProtocol(const std::string& protocol) {
        root.Write("appdata/VESK/CorTCPIP.ini",
                   "[SoftwareUpdates]\r\nProtocol=" + protocol + "\r\n");
    }
    // The host the entry would give a run of the staged command line.
    TUpdateHost& RunHost() {
        return QuietRunRequested() ? static_cast<TUpdateHost&>(quietHost) : host;
    }
    // An engine after Setup and LoadConfig, with the host of its command line.
    TdmUpdate& MakeEngine() {
        engine = std::make_unique<TdmUpdate>(exePath, RunHost());
        engine->Setup();
        engine->LoadConfig();
        return *engine;
    }
    // The folder every run's temporary folder is made in.
    std::string TempParent() const { return tempRoot + "Corvanta/qlUpdate/"; }
    // The names of the run folders in it.
    std::vector<std::string> RunFolders() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(TempParent()))
            names.push_back(entry.path().filename().string());
        return names;
    }

    TempDir root;
    const std::string programDir = root.Path() + "program/";
    const std::string exePath = programDir + "qlUpdate";
    const std::string tempRoot = root.Path() + "tmp/";
    const std::string appData = root.Path() + "appdata/";
    ScopedEnv tmpDir{"TMPDIR", tempRoot};
    ScopedEnv appDataEnv{"APPDATA", appData};
    RecordingLogger log;
    RecordingHost host;
    TQuietHost quietHost;
    std::unique_ptr<TdmUpdate> engine;

    bool Logged(const std::string& entry) const {
        for (const std::string& e : log.entries)
            if (e.find(entry) != std::string::npos) return true;
        return false;
    }
};
