// CorvAps: the local authenticating proxy that the updater starts for sites behind a proxy that
// demands NTLM. It reads the updater's configuration and becomes cntlm (Debian's maintained NTLM
// proxy) with the same settings, so a signal that ends CorvAps ends the proxy itself. The proxy
// ends with the updater that started it, also when the updater is killed: nobody else would stop
// it, and the next run would find it listening with the old settings.
//
//   CorvAps -c CONFIG -p PASSWORD     (-p -: the password is the first line of standard input)
//
// The password never reaches a command line or the disk: cntlm gets the password's hashes in a
// configuration it reads from a pipe, and never reads the system's own configuration.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "oCorINI.h"
#include "uFileLib.h"
#include "uStrLib.h"

namespace {

constexpr char kUsage[] = "usage: CorvAps -c CONFIG -p PASSWORD|-";

struct TArguments {
    std::string configFile;
    std::string password;
};

[[noreturn]] void Fail(const std::string& message, int exitCode) {
    std::cerr << "CorvAps: " << message << "\n";
    std::exit(exitCode);
}

TArguments ParseArguments(int argc, char** argv) {
    TArguments arguments;
    bool havePassword = false;
    for (int index = 1; index < argc; ++index) {
        const std::string option = argv[index];
        if (index + 1 >= argc) Fail(kUsage, 2);
        const std::string value = argv[++index];
        if (option == "-c") {
            arguments.configFile = value;
        } else if (option == "-p") {
            havePassword = true;
            arguments.password = value;
            if (value == "-" && !std::getline(std::cin, arguments.password))
                arguments.password.clear();
            if (!arguments.password.empty() && arguments.password.back() == '\r')
                arguments.password.pop_back();
        } else {
            Fail(kUsage, 2);
        }
    }
    if (arguments.configFile.empty() || !havePassword) Fail(kUsage, 2);
    return arguments;
}

// cntlm where Debian installs it, else wherever PATH finds it.
std::string CntlmProgram() {
    for (const char* path : {"/usr/sbin/cntlm", "/usr/bin/cntlm"})
        if (platform::IsExecutableFile(path)) return path;
    return "cntlm";
}

// Runs argv with input on its standard input; its standard output, or nothing when it fails.
std::optional<std::string> Capture(const std::vector<std::string>& argv, const std::string& input) {
    int error = 0;
    platform::TextPipe stdinText;
    platform::OutputPipe output;
    if (!stdinText.Open(input, error) || !output.Open(4096, error)) return std::nullopt;
    platform::SpawnOptions options;
    options.standardInput = stdinText.ReadEnd();
    options.standardOutput = output.WriteEnd();
    const int pid = platform::SpawnProcess(argv, options, error);
    output.CloseWriteEnd();
    stdinText.Close();
    if (pid < 0) return std::nullopt;
    std::string text;
    char buffer[4096];
    for (long count; (count = output.Read(buffer, sizeof buffer)) > 0;)
        text.append(buffer, size_t(count));
    int exitCode = 0;
    platform::WaitForProcess(pid, -1, exitCode);
    if (exitCode != 0) return std::nullopt;
    return text;
}

// cntlm's hashes of the password ("PassLM", "PassNT", "PassNTLMv2") by name.
std::map<std::string, std::string> PasswordHashes(const std::string& cntlm, const std::string& user,
                                                  const std::string& domain,
                                                  const std::string& password) {
    std::vector<std::string> argv{cntlm, "-c", "/dev/null", "-H"};
    if (!user.empty()) argv.insert(argv.end(), {"-u", user});
    if (!domain.empty()) argv.insert(argv.end(), {"-d", domain});
    const std::optional<std::string> output = Capture(argv, password + "\n");
    if (!output) Fail("cntlm could not hash the password (is the package cntlm installed?)", 1);
    std::map<std::string, std::string> hashes;
    std::istringstream lines(*output);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string name, hash;
        if (words >> name >> hash && StartsText(name, "Pass")) hashes[name] = hash;
    }
    if (hashes.empty()) Fail("cntlm gave no password hashes", 1);
    return hashes;
}

// The NTLM flags as cntlm takes them; empty leaves them to cntlm. The updater writes "06820000"
// for LM responses and "07820000" for LM and NT ones: the authentication type says as much, and
// cntlm's own flags for it also announce the domain and workstation, which proxies expect. Any
// other value gives the message's bytes in order, which read little-endian make the number.
std::string NtlmFlags(const std::string& bytes) {
    if (bytes.size() != 8 || bytes.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return {};
    if (bytes == "06820000" || bytes == "07820000") return {};
    unsigned value = 0;
    for (int index = 3; index >= 0; --index)
        value =
            (value << 8) | unsigned(std::stoul(bytes.substr(size_t(index) * 2, 2), nullptr, 16));
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", value);
    return text;
}

// A value as one configuration line may hold it.
std::string OneLine(const std::string& value) {
    return TrimBlanks(ReplaceChars(value, "\r\n", ' '));
}

std::string CntlmConfiguration(TCorIniFile& config,
                               const std::map<std::string, std::string>& hashes) {
    std::ostringstream text;
    const auto line = [&text](const std::string& key, const std::string& value) {
        if (!OneLine(value).empty()) text << key << " " << OneLine(value) << "\n";
    };
    line("Username", config.ReadString("NTLM_AUTH", "USER", ""));
    line("Domain", config.ReadString("NTLM_AUTH", "NT_DOMAIN", ""));
    line("Workstation", config.ReadString("NTLM_AUTH", "NT_HOSTNAME", ""));
    for (const auto& [name, hash] : hashes) line(name, hash);
    const bool lm = config.ReadString("NTLM_AUTH", "LM_PART", "1") == "1";
    const bool nt = config.ReadString("NTLM_AUTH", "NT_PART", "0") == "1";
    line("Auth", lm && !nt ? "LM" : nt && !lm ? "NT" : "NTLM");
    line("Flags", NtlmFlags(config.ReadString("NTLM_AUTH", "NTLM_FLAGS", "")));
    if (config.ReadString("NTLM_AUTH", "NTLM_TO_BASIC", "0") == "1") line("NTLMToBasic", "yes");
    line("Proxy", config.ReadString("GENERAL", "PARENT_PROXY", "") + ":" +
                      config.ReadString("GENERAL", "PARENT_PROXY_PORT", ""));
    const std::string port = config.ReadString("GENERAL", "LISTEN_PORT", "5865");
    if (config.ReadString("GENERAL", "ALLOW_EXTERNAL_CLIENTS", "0") == "1") {
        // Other computers may connect: those of FRIENDLY_IPS only, when it names any.
        line("Listen", port);
        line("Gateway", "yes");
        const std::string friends = config.ReadString("GENERAL", "FRIENDLY_IPS", "");
        if (!TrimBlanks(friends).empty()) {
            line("Allow", "127.0.0.1");
            std::istringstream addresses(friends);
            for (std::string address; addresses >> address;) line("Allow", address);
            line("Deny", "0/0");
        }
    } else {
        line("Listen", "127.0.0.1:" + port);
    }
    TStringList headers;
    config.ReadSectionValues("CLIENT_HEADER", headers);
    for (int index = 0; index < headers.Count(); ++index)
        line("Header", headers.Names(index) + ": " + headers.ValueFromIndex(index));
    return text.str();
}

}  // namespace

int main(int argc, char** argv) {
    if (!platform::EndWithParent()) Fail("the program that started CorvAps has ended", 1);
    const TArguments arguments = ParseArguments(argc, argv);
    if (!FileExists(arguments.configFile))
        Fail("cannot read the configuration " + arguments.configFile, 2);
    TCorIniFile config(arguments.configFile);
    if (TrimBlanks(config.ReadString("GENERAL", "PARENT_PROXY", "")).empty())
        Fail("the configuration " + arguments.configFile +
                 " names no parent proxy (PARENT_PROXY of [GENERAL])",
             2);
    const std::string cntlm = CntlmProgram();
    const std::string configuration =
        CntlmConfiguration(config, PasswordHashes(cntlm, config.ReadString("NTLM_AUTH", "USER", ""),
                                                  config.ReadString("NTLM_AUTH", "NT_DOMAIN", ""),
                                                  arguments.password));
    int error = 0;
    platform::TextPipe pipe;
    if (!pipe.Open(configuration, error))
        Fail("cannot hand cntlm its configuration: " + platform::ErrorText(error), 1);
    std::vector<std::string> command{cntlm, "-f", "-c",
                                     "/dev/fd/" + std::to_string(pipe.ReadEnd())};
    if (config.ReadString("DEBUG", "DEBUG", "0") == "1") command.push_back("-v");
    error = platform::ExecProgram(command, pipe.ReadEnd());
    Fail("cannot start cntlm: " + platform::ErrorText(error), 127);
}
