#include "uApsWrapper.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <thread>

#include "Ffastexe.h"
#include "Identity.h"
#include "Processes.h"
#include "UOSInfo.h"
#include "oCorINI.h"
#include "uDebug.h"
#include "uFileLib.h"
#include "uHTTP.h"
#include "uPizLib.h"
#include "uStrLib.h"
#include "uTCPSettings.h"

namespace {

// What a connection to a port where nothing listens fails with.
constexpr int kConnectionRefused = 10061;
// The probes after the start: up to this many, this far apart.
constexpr int kStartProbes = 101;
// With 101 probes the pauses alone can add up to 10.1 seconds, and the time of the probes comes on
// top.
constexpr int kProbePauseMs = 100;
// A probe only asks whether something accepts connections: it never waits for a slow parent.
constexpr int64_t kProbeDeadlineSeconds = 5;

std::string ZeroOrOne(bool value) {
    return value ? "1" : "0";
}

// The installed browser's version, which the User-Agent quotes; this platform has none.
std::string InternetExplorerVersion() {
    // The empty text makes BuildUserAgent fall back to version 5.5.
    return {};
}

// The program the launcher becomes.
constexpr char kProxyProgram[] = "cntlm";

// What marks a line of cntlm's trace that carries credentials: the authorization headers (NTLM
// messages, Basic credentials), the NTLM responses and what goes into them, the names, the
// password and its hashes.
constexpr const char* kCredentialMarks[] = {"authoriz", "response",   "username",   "domain",
                                            "pass",     "hash",       "credential", "nonce",
                                            "blob",     "session key"};
// A run of hexadecimal digits this long is a hash or a response (a challenge is half as long).
constexpr size_t kHashDigits = 32;
// A line without end is cut here.
constexpr size_t kLongestLine = 4096;

bool HasHashLikeRun(const std::string& line) {
    size_t run = 0;
    for (char c : line) {
        run = std::isxdigit(static_cast<unsigned char>(c)) ? run + 1 : 0;
        if (run >= kHashDigits) return true;
    }
    return false;
}

std::string Described(const platform::PortListener& listener) {
    std::string user = platform::UserName(listener.userId);
    if (user.empty()) user = "id " + std::to_string(listener.userId);
    if (listener.holders.empty()) return "a program of user " + user;
    const platform::ProcessRecord& holder = listener.holders.front();
    return (holder.path.empty() ? holder.name : holder.path) + " (process " +
           std::to_string(holder.pid) + ", user " + user + ")";
}

}  // namespace

// Hands the program's output to the debug log line by line, on the reader thread of the process
// component; the credentials it checks against are copies, taken when the program starts.
class TApsWrapper::TOutputLog {
  public:
    explicit TOutputLog(const std::vector<std::string>& credentials) {
        for (const std::string& credential : credentials)
            if (!credential.empty()) credentials_.push_back(LowerCase(credential));
    }

    void Add(const std::string& text) {
        pending_ += text;
        size_t start = 0;
        for (size_t end; (end = pending_.find('\n', start)) != std::string::npos; start = end + 1)
            Log(pending_.substr(start, end - start));
        pending_.erase(0, start);
        if (pending_.size() > kLongestLine) Flush();
    }
    // The rest of a line without end; only once the reader has stopped.
    void Flush() {
        Log(pending_);
        pending_.clear();
    }

  private:
    void Log(std::string line) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (TrimBlanks(line).empty() || CarriesCredentials(line)) return;
        LogDebug("APS: " + line);
    }
    bool CarriesCredentials(const std::string& line) const {
        const std::string lower = LowerCase(line);
        const auto contains = [&lower](const std::string& text) {
            return lower.find(text) != std::string::npos;
        };
        return std::any_of(std::begin(kCredentialMarks), std::end(kCredentialMarks), contains) ||
               std::any_of(credentials_.begin(), credentials_.end(), contains) ||
               HasHashLikeRun(line);
    }

    std::vector<std::string> credentials_;
    std::string pending_;
};

TApsWrapper::TApsWrapper() {
    try {
        // The positions matter: startAPS runs entry 0, and UpdateApsFiles skips entry 1. The paths
        // below must be set before LoadSettings, which writes to ConfigFile.
        ApsFiles = {"CorvAps", "CorvAps.cfg"};
        ExeDir = GetExePath();
        ApsDir = ExeDir + "aps/";
        ConfigFile = ApsDir + "CorvAps.cfg";
        LoadSettings("");
    } catch (const std::exception& e) {
        CodeSiteLog().SendException("TApsWrapper.Create", e);
    }
}

TApsWrapper::~TApsWrapper() {
    if (!APSRunning) return;
    // A destructor must not let an exception out, or the program would terminate, so a failed stop
    // is only logged.
    try {
        stopAPS();
    } catch (const std::exception& e) {
        CodeSiteLog().SendException("TApsWrapper.Destroy", e);
    }
}

std::vector<std::pair<std::string, std::string>> TApsWrapper::PublishedProperties() const {
    const auto text = [](bool value) { return std::string(value ? "True" : "False"); };
    return {{"ApsDir", ApsDir},
            {"ListenPort", std::to_string(ListenPort)},
            {"ParentProxyHost", ParentProxyHost},
            {"ParentProxyPort", std::to_string(ParentProxyPort)},
            {"Domain", Domain},
            {"ProxyUser", ProxyUser},
            {"ProxyPassword", "********"},
            {"BasicAuthentication", text(BasicAuthentication)},
            {"FullNTLM", text(FullNTLM)},
            {"ConfigFile", ConfigFile},
            {"CommandArgs", ArgumentsText(CommandArgs)},
            {"WaitForProc", std::to_string(WaitForProc)},
            {"APSRunning", text(APSRunning)},
            {"UseAPS", text(useAPS_)}};
}

void TApsWrapper::SetUseAPS(bool useAPS) {
    // Switching on stops the helper too; only a change from off to off leaves it alone. If the
    // stop throws, useAPS_ keeps its old value.
    if (useAPS_ || useAPS) stopAPS();
    useAPS_ = useAPS;
}

void TApsWrapper::LoadSettings(const std::string& IniFile) {
    LoadTCPSettings(this, IniFile);
    // Comes after the load, so that the file gets the fields as they stand then.
    WriteApsConfig();
}

// The closing parenthesis is part of the system text. With version 5.5 on system 10.0 the result
// is "Mozilla/4.0 (compatible; MSIE 5.5; Windows NT 10.0)"; a major version below 5 gives "Windows
// 98)".
std::string TApsWrapper::BuildUserAgent() const {
    std::string version = InternetExplorerVersion();
    if (version.empty()) version = "5.5";
    const int major = GetOSMajorVersion();
    const std::string system = major < 5 ? "Windows 98)"
                                         : "Windows NT " + std::to_string(major) + "." +
                                               std::to_string(GetOSMinorVersion()) + ")";
    return "Mozilla/4.0 (compatible; MSIE " + version + "; " + system;
}

// Runs only when the file does not exist. Keys that WriteApsConfig does not write again, such as
// URL_LOG or ALLOW_EXTERNAL_CLIENTS, therefore keep a later edit by hand.
void TApsWrapper::WriteDefaultApsConfig() {
    TryForceDirectories(ApsDir);
    TCorIniFile ini(ConfigFile);
    ini.WriteString("GENERAL", "LISTEN_PORT", std::to_string(kApsListenPort));
    ini.WriteString("GENERAL", "PARENT_PROXY", "");
    ini.WriteString("GENERAL", "PARENT_PROXY_PORT", "");
    ini.WriteString("GENERAL", "ALLOW_EXTERNAL_CLIENTS", "0");
    ini.WriteString("GENERAL", "FRIENDLY_IPS", "");
    ini.WriteString("GENERAL", "URL_LOG", "0");
    ini.WriteString("CLIENT_HEADER", "Accept", "*/*");
    ini.WriteString("CLIENT_HEADER", "Accept-Language", "en-gb");
    ini.WriteString("CLIENT_HEADER", "User-Agent", BuildUserAgent());
    ini.WriteString("NTLM_AUTH", "NT_HOSTNAME", "");
    ini.WriteString("NTLM_AUTH", "NT_DOMAIN", "");
    ini.WriteString("NTLM_AUTH", "USER", "");
    // The password never goes into the file: the program reads it on its standard input.
    ini.WriteString("NTLM_AUTH", "PASSWORD", "");
    ini.WriteString("NTLM_AUTH", "LM_PART", "1");
    ini.WriteString("NTLM_AUTH", "NT_PART", "0");
    ini.WriteString("NTLM_AUTH", "NTLM_FLAGS", "06820000");
    ini.WriteString("NTLM_AUTH", "NTLM_TO_BASIC", "0");
    ini.WriteString("DEBUG", "DEBUG", "0");
    ini.WriteString("DEBUG", "BIN_DEBUG", "0");
    ini.WriteString("DEBUG", "SCR_DEBUG", "0");
    ini.WriteString("DEBUG", "AUTH_DEBUG", "0");
}

void TApsWrapper::WriteApsConfig() {
    // The defaults must be in place first, as the lines below replace only the keys that follow
    // the current settings.
    if (!FileExists(ConfigFile)) WriteDefaultApsConfig();
    TCorIniFile ini(ConfigFile);
    ini.WriteString("GENERAL", "LISTEN_PORT", std::to_string(ListenPort));
    ini.WriteString("GENERAL", "PARENT_PROXY", ParentProxyHost);
    ini.WriteString("GENERAL", "PARENT_PROXY_PORT", std::to_string(ParentProxyPort));
    // The two Accept headers are filled in only when missing, so an edited value survives.
    if (!ini.ValueExists("CLIENT_HEADER", "Accept"))
        ini.WriteString("CLIENT_HEADER", "Accept", "*/*");
    if (!ini.ValueExists("CLIENT_HEADER", "Accept-Language"))
        ini.WriteString("CLIENT_HEADER", "Accept-Language", "en-gb");
    // A hand-edited User-Agent survives only in debug mode.
    if (!ini.ValueExists("CLIENT_HEADER", "User-Agent") || !IsDebugMode())
        ini.WriteString("CLIENT_HEADER", "User-Agent", BuildUserAgent());
    ini.WriteString("NTLM_AUTH", "NT_DOMAIN", Domain);
    ini.WriteString("NTLM_AUTH", "USER", ProxyUser);
    ini.WriteString("NTLM_AUTH", "NTLM_TO_BASIC", ZeroOrOne(BasicAuthentication));
    ini.WriteString("NTLM_AUTH", "LM_PART", "1");
    // NT_PART and NTLM_FLAGS both follow FullNTLM and have to change together.
    ini.WriteString("NTLM_AUTH", "NT_PART", ZeroOrOne(FullNTLM));
    ini.WriteString("NTLM_AUTH", "NTLM_FLAGS", FullNTLM ? "07820000" : "06820000");
    ini.WriteString("DEBUG", "DEBUG", ZeroOrOne(bDebug));
}

void TApsWrapper::UpdateApsFiles(bool SkipMissingCheck) {
    // The archive's date, -1 when it is missing, against when its files were last unpacked.
    const TDateTime pizDate = GetFileDateTime(PackageArchive());
    // Without a record the date is 0, which is older than a present archive's date, so the first
    // run unpacks.
    const TDateTime lastUpdate =
        TCorIniFile(UnpackRecordFile()).ReadDateTime("Corvanta", "lastUpdate", 0);
    // A missing archive gives -1, and even the default 0 is not older than that. The files in
    // place then stay, and only absent ones go on to UnpackFile.
    const bool outdated = !(lastUpdate >= pizDate);
    for (size_t index = 0; index < ApsFiles.size(); ++index) {
        // The configuration is written here, never unpacked.
        if (index == 1) continue;
        if (outdated || !FileExists(ApsDir + ApsFiles[index]))
            UnpackFile(ApsFiles[index], SkipMissingCheck);
    }
    // Written after the loop, so an unpacking that throws leaves the old date and the next call
    // tries again.
    if (outdated) TCorIniFile(UnpackRecordFile()).WriteDateTime("Corvanta", "lastUpdate", Now());
}

void TApsWrapper::UnpackFile(const std::string& file, bool SkipMissingCheck) {
    TryForceDirectories(ApsDir);
    const std::string target = ApsDir + file;
    DeleteFileWithRetry(target, 0);
    // The old file has to be gone, or the existence check after the extraction would take it for
    // the new one.
    if (FileExists(target)) throw Exception("Failed to delete file " + target);
    std::string extracted;
    ExtractFromPiz(file, ApsDir, PackageArchive(), extracted);
    if (SkipMissingCheck || FileExists(target)) return;
    // The message names the archive when that is what is missing, otherwise the file that did not
    // come out of it.
    throw Exception("Missing APS file " +
                    (FileExists(PackageArchive()) ? target : PackageArchive()));
}

std::string TApsWrapper::ForeignListener() const {
    const auto ours = [this](const platform::ProcessRecord& holder) {
        const std::string program = ExtractFileName(holder.path);
        return (program == ApsFiles[0] || program == kProxyProgram) &&
               platform::ProcessWorksIn(holder.pid, ApsDir);
    };
    for (const platform::PortListener& listener : platform::LoopbackListeners(ListenPort)) {
        const bool ourUser = listener.userId == platform::EffectiveUserId();
        if (!ourUser || std::none_of(listener.holders.begin(), listener.holders.end(), ours))
            return Described(listener);
    }
    return {};
}

void TApsWrapper::RefuseForeignListener() {
    const std::string holder = ForeignListener();
    if (holder.empty()) return;
    process_.Stop(true);
    throw Exception("[TApsWrapper.startAPS] Faild to start APS: port " +
                    std::to_string(ListenPort) + " of localhost is held by " + holder +
                    ", which is not this installation's proxy; nothing was sent to it");
}

void TApsWrapper::startAPS() {
    if (RunDir.empty()) throw Exception("[TApsWrapper.startAPS] no run folder for the probes");
    const std::string probeDir = RunDir;
    stopAPS();
    RefuseForeignListener();
    UpdateApsFiles(false);
    CodeSiteLog().Send("START APS", this);
    CommandArgs = {"-c", ConfigFile, "-p", "-"};
    process_.CurrentDir = ApsDir;
    process_.ProcessName = ApsDir + ApsFiles[0];
    process_.Arguments = CommandArgs;
    process_.StandardInput = ProxyPassword + "\n";
    // Read all the time: a trace that nobody reads fills the pipe and stops the program.
    outputLog_ =
        std::make_shared<TOutputLog>(std::vector<std::string>{ProxyPassword, ProxyUser, Domain});
    process_.OnProcessText = [log = outputLog_](TfisCmdProcess&, const std::string& text) {
        log->Add(text);
    };

    TCorHTTP probe;
    if (bDebug) LogDebug("Wait for APS to start");
    LoadApsSettings(&probe);
    probe.Port = 80;
    probe.Host = "localhost";
    probe.bQuiet = true;
    probe.Bounds.DeadlineSeconds = kProbeDeadlineSeconds;
    const auto probeOnce = [&] {
        probe.DownLoad("WaitForAPSToStart.htm", probeDir, "");
        DeleteFileWithRetry(probeDir + "WaitForAPSToStart.htm", 0);
    };
    probeOnce();
    const bool alreadyRunning = probe.LastErrorCode != kConnectionRefused;
    if (!alreadyRunning) {
        process_.Start();
        process_.WaitForEnd(WaitForProc);
        for (int attempt = 0; attempt < kStartProbes; ++attempt) {
            // Something else may have taken the port before the program could.
            RefuseForeignListener();
            probeOnce();
            if (bDebug)
                LogDebug(std::to_string(attempt) +
                         " last error: " + std::to_string(probe.LastErrorCode));
            std::this_thread::sleep_for(std::chrono::milliseconds(kProbePauseMs));
            if (probe.LastErrorCode != kConnectionRefused) break;
            // A program that has ended will not come up.
            if (!process_.Running()) break;
        }
    }
    APSRunning = process_.Running() || alreadyRunning;
    if (!APSRunning) throw Exception("[TApsWrapper.startAPS] Faild to start APS");
}

void TApsWrapper::stopAPS() {
    CodeSiteLog().Send("STOP APS", this);
    process_.Stop(true);
    if (outputLog_) outputLog_->Flush();
    process_.WaitForEnd(WaitForProc);
    APSRunning = process_.Running();
    if (APSRunning) throw Exception("[TApsWrapper.stopAPS] Faild to stop APS");
}

void LoadApsSettings(TObject* Component) {
    auto* protocol = dynamic_cast<uTransferProtocol::TTransferProtocol*>(Component);
    if (!protocol)
        throw Exception(std::string("LoadTCPSettings called with incompatible component '") +
                        Component->ClassName() + "'");
    protocol->UseLocalProxy();
}

void TApsWrapper::ReadSettings(TCorIniFile& ini) {
    const char* const section = SettingsSection();
    ListenPort = kApsListenPort;
    ParentProxyHost = ini.ReadString(section, "ProxyHost", "Proxy server NetBIOS name");
    ParentProxyPort = StrToIntDef(ini.ReadString(section, "ProxyPort", "80"), 0);
    Domain = ini.ReadString(section, "Domain", "domain name");
    ProxyUser = ini.ReadString(section, "ProxyUser", "username");
    ProxyPassword =
        Rot13(ini.ReadString(section, "ProxyPassword", Rot13(PlaceholderProxyPassword())));
    bDebug = ini.ReadBool(section, "Debug", false);
    BasicAuthentication = ini.ReadBool(section, "BasicAuthentication", false);
    FullNTLM = ini.ReadBool(section, "FullNTLM", false);
    WaitForProc = ini.ReadInteger(section, "WaitForProc", 500);
    dFirstContacted = ini.ReadDate(section, "FirstContacted", 0);
}
