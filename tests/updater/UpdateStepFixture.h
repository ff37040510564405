// An activated quiet engine over a program folder of the test's own, with helpers that write
// release information, build packages and serve them from nginx: the ground for the tests of
// selection, download and installation.
#pragma once

#include <gtest/gtest.h>

#include <map>

#include "EngineFixture.h"
#include "PeerServers.h"
#include "ThreadSafeLogger.h"
#include "cZip.h"
#include "uFileLib.h"
#include "uProductSettings.h"

// The recording logger that also keeps the titled lists ("list: title: line|line|"); packages
// are checked on worker threads, which log too.
class ListRecordingLogger : public ThreadSafeLogger {
  public:
    void SendStringList(const std::string& name, const TStringList& list) override {
        std::string text = "list: " + name + ": ";
        for (int i = 0; i < list.Count(); ++i) text += list[i] + "|";
        Locked([&] { entries.push_back(text); });
    }
};

class UpdateStepTest : public EngineTest {
  protected:
    // An engine after Setup, LoadConfig and OnActivate, with its sites at these addresses.
    TdmUpdate& ActiveEngine(const std::vector<std::string>& siteAddresses = {"http://127.0.0.1:9/"},
                            const std::string& params = "") {
        std::string config = "[CorQuillet.exe]\r\nUPIN=AB1234\r\n";
        for (size_t i = 0; i < siteAddresses.size(); ++i)
            config += "HTTPDir" + std::to_string(i) + "=" + siteAddresses[i] + "\r\n";
        Config(config);
        TransferProtocol("HTTP");
        Params(params);
        for (auto& [name, lines] : host.memos) lines = &memo;
        TdmUpdate& update = MakeEngine();
        EXPECT_TRUE(update.OnActivate());
        return update;
    }
    // Loads this "update.ini" text into the engine's release information.
    void Release(const std::string& iniText) {
        const std::string file = root.Write("release/update.ini", iniText);
        engine->ReleaseInfo().LoadFromINI(file, "*");
    }
    // A package holding the given files (name -> content), with the archive password.
    std::string Package(const std::string& zipPath,
                        const std::map<std::string, std::string>& files) {
        const std::string folder = root.Path() + "packing/" + std::to_string(packed_++) + "/";
        std::filesystem::create_directories(std::filesystem::path(zipPath).parent_path());
        TCorZip zip;
        zip.SetUnattended(true);
        zip.SetZipFileName(zipPath);
        zip.SetPassword(ProductSetting("Passwords", "DefaultArchivePassword"));
        for (const auto& [name, content] : files) {
            std::filesystem::create_directories(folder);
            root.Write("packing/" + std::to_string(packed_ - 1) + "/" + name, content);
            zip.FSpecArgs().Add(folder + name);
        }
        EXPECT_TRUE(zip.Add()) << zipPath;
        return zipPath;
    }
    std::string Read(const std::string& path) const { return TempDir::Read(path); }
    // The memo's lines joined by "|".
    std::string MemoText() const {
        std::string text;
        for (const std::string& line : memo.Lines()) text += line + "|";
        return text;
    }

    // Whether some entry of the step's log holds the text.
    bool StepLogged(const std::string& text) const {
        for (const std::string& entry : stepLog.entries)
            if (entry.find(text) != std::string::npos) return true;
        return false;
    }

    RecordingPresenter presenter;
    // The one memo every memo name of the host reaches.
    TMemoLines memo;
    ListRecordingLogger stepLog;

  private:
    int packed_ = 0;
};
