// The authenticating proxy: for sites that reach the Internet only through a proxy demanding
// NTLM, the HTTP transfers go through a small proxy program on this computer ("CorvAps", shipped
// in "CorvAps.piz" beside the executable), which authenticates to that parent proxy. The wrapper
// unpacks the program, writes its configuration from the "APS" settings, starts it, waits until
// it accepts connections and stops it again. What the program writes on its standard output (its
// trace with "Debug") goes to the debug log, without any line that carries credentials.
//
// Only this installation's proxy is talked to: a process of this user that runs the program in
// ApsDir (or the cntlm it becomes). Anything else listening on the port, another user's program
// above all, gets nothing: the start stops with a message that names it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "RzCsIntf.h"
#include "fisCmdProcess.h"
#include "uTCPSettings.h"
#include "uTransferProtocol.h"

class TApsWrapper : public uTransferProtocol::TTransferProtocol, public TPublishedProperties {
  public:
    // Reads the settings and writes the configuration; a failure on the way leaves a usable
    // object with what it had.
    TApsWrapper();
    // Stops the program when it runs; a failure is logged.
    ~TApsWrapper() override;
    const char* ClassName() const override { return "TApsWrapper"; }
    const char* SettingsSection() const override { return "APS"; }
    void ReadSettings(TCorIniFile& ini) override;
    void UseLocalProxy() override { SetUseAPS(true); }
    // Everything but the password.
    std::vector<std::pair<std::string, std::string>> PublishedProperties() const override;

    // The executable's folder, with the delimiter: "CorvAps.piz" and the record of its last
    // unpacking ("CorvAps.cfg") lie here.
    std::string ExeDir;
    // ExeDir + "aps/": where the program is unpacked and runs.
    std::string ApsDir;
    // The run's private folder, with the delimiter: where the probes' answers land. The run sets
    // it before the first start.
    std::string RunDir;
    int ListenPort = kApsListenPort;
    int ParentProxyPort = 0;
    std::string ParentProxyHost;
    // Written as NTLM_TO_BASIC: the program accepts Basic credentials from its clients.
    bool BasicAuthentication = false;
    std::string Domain;
    std::string ProxyUser;
    std::string ProxyPassword;
    // What "CorvAps.piz" holds: the program first, its configuration (never unpacked) second.
    std::vector<std::string> ApsFiles;
    // The program is known to be running (or a proxy already listened when it was to start).
    bool APSRunning = false;
    // ApsDir + "CorvAps.cfg".
    std::string ConfigFile;
    // The program's arguments, one item each: its configuration, and "-p -" for the password it
    // reads from its standard input.
    std::vector<std::string> CommandArgs;
    // The full set of NTLM responses (LM and NT) instead of LM alone.
    bool FullNTLM = false;
    // Milliseconds to wait for the program to start or stop.
    int WaitForProc = 1;

    // The transfers go through the program; setting either way stops a running one first.
    bool UseAPS() const { return useAPS_; }
    void SetUseAPS(bool useAPS);

    // The settings of section "APS" (LoadTCPSettings), then the configuration file.
    void LoadSettings(const std::string& IniFile) override;
    // Unpacks, configures and starts the program and waits until it accepts connections.
    // Raises "Missing APS file " + path, "Failed to delete file " + path or
    // "[TApsWrapper.startAPS] Faild to start APS", followed by what holds the port when that is
    // not this installation's proxy.
    void startAPS();
    // Stops the program; raises "[TApsWrapper.stopAPS] Faild to stop APS" when it keeps running.
    void stopAPS();
    // Unpacks the files of ApsFiles that are missing from ApsDir, or all of them when the
    // archive is newer than their last unpacking.
    void UpdateApsFiles(bool SkipMissingCheck);
    // Creates the configuration file when missing, then writes the current settings into it.
    void WriteApsConfig();
    void WriteDefaultApsConfig();
    // The browser-like User-Agent the program sends for its clients.
    std::string BuildUserAgent() const;

  private:
    class TOutputLog;

    std::string PackageArchive() const { return ExeDir + "CorvAps.piz"; }
    std::string UnpackRecordFile() const { return ExeDir + "CorvAps.cfg"; }
    void UnpackFile(const std::string& file, bool SkipMissingCheck);
    // What listens on ListenPort without being this installation's proxy, in words; empty when
    // nothing else does.
    std::string ForeignListener() const;
    // Raises the start's failure, with the program stopped, when something else listens on the
    // port.
    void RefuseForeignListener();

    TfisCmdProcess process_;
    // The program's output on its way to the debug log; it serves one start.
    std::shared_ptr<TOutputLog> outputLog_;
    bool useAPS_ = false;
};

// Points a transfer component at the local proxy: TCorHTTP and TCorFTP get "localhost" and
// kApsListenPort; a TApsWrapper gets SetUseAPS(true). Raises "LoadTCPSettings called with
// incompatible component '" + class name + "'" for anything else.
void LoadApsSettings(TObject* Component);
