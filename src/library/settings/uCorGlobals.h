// The process-wide settings that the shared library needs wherever it runs: temporary folder,
// data dictionary, user name for logs, diagnostics mail addresses, web document folder and the
// switches (hardening and environment options) with which an installation turns features off.
// A program registers the class to use once (`SetCorGlobalsClass`); `GetGlobals` creates the one
// instance on first use. Code that may run without a registered class asks `GlobalsClass` first.
#pragma once

#include <bitset>
#include <memory>
#include <optional>
#include <string>

#include "SysUtils.h"

enum THardeningOptions {
    hoNoWinHelp,
    hoNoDiagTools,
    hoNoCorvantaWebSite,
    hoNoReleaseNotes,
    hoNoFolderBrowsing,
    hoNoWelcomePage,
};
constexpr size_t kHardeningOptionCount = hoNoWelcomePage + 1;
using THardeningOptionSet = std::bitset<kHardeningOptionCount>;

enum TEnvironmentOptions {
    eoNoBackupBeforeReindex,
    eoNoINetSWUpdate,
    eoSlowAntiVirus,
    eoNoCRMSWUpdates,
    eoNoVESKSWUpdates,
    eoNoBackupBeforeUpgrade,
    eoNoDBFolderAccess,
    eoNoReindexOnDirtyShutdown,
    eoCorvantaHosted,
    eoDisableShowMainFormOnTaskbar,
    eoNoNetworkUpdatePrompt,
};
constexpr size_t kEnvironmentOptionCount = eoNoNetworkUpdatePrompt + 1;
using TEnvironmentOptionSet = std::bitset<kEnvironmentOptionCount>;

// The marker of a web document folder that is not yet worked out.
inline const std::string kWebDocDirUnknown = "#NULL";

class TCorGlobals : public TObject {
  public:
    static constexpr const char* StaticClassName = "TCorGlobals";
    const char* ClassName() const override { return StaticClassName; }

    // Stored values.
    std::string ProviderName, DatabaseGUID, HelpFile;
    std::string SMSUserName, SMSPassword, SMSFrom, SMSSupplier;
    std::string sUserIniFile;
    // Path of the data dictionary file; sDataDir() is its folder.
    std::string sDataDictionary;
    bool UseExcel2003 = false;
    // Empty at creation; LoadSystemOptions only ever adds to them.
    THardeningOptionSet HardeningOptions;
    TEnvironmentOptionSet EnvironmentOptions;

    // The user name shown in logs. Setting a value that differs after trimming trailing blanks
    // logs a warning when a name was set before, and stores the trimmed value.
    const std::string& VESKUsername() const { return veskUsername_; }
    void SetVESKUsername(const std::string& name);

    // Database server credentials for library code that needs them.
    const std::string& sADSUsername() const { return adsUsername_; }
    virtual void SetsADSUsername(const std::string& name) { adsUsername_ = name; }
    const std::string& sADSPassword() const { return adsPassword_; }
    virtual void SetsADSPassword(const std::string& password) { adsPassword_ = password; }

    // The process's temporary folder as stored; empty ones are logged as an error in debug mode.
    virtual std::string sTempDir() const;
    // Stores the folder and creates it (with its parents) when not empty.
    virtual void SetsTempDir(const std::string& dir);

    // The folder of sDataDictionary, delimiter added; empty when that is empty.
    std::string sDataDir() const;
    // The running program's path with the extension ".ini".
    virtual std::string sAppIniFile() const;

    // Whether Office automation may be used: decided at the first read (false with the debug
    // option "NoCOM", else whether the application is installed) and kept; a set value wins.
    virtual bool UseExcelCOM();
    void SetUseExcelCOM(bool use) { useExcelCOM_ = use; }
    virtual bool UseWordCOM();
    void SetUseWordCOM(bool use) { useWordCOM_ = use; }

    // The maker's mailbox for diagnostic logs (a product setting).
    std::string CorvantaDiagsEmailToAddress() const;
    // The stored address, else the maker's support mailbox (a product setting).
    std::string DiagsEmailToAddress() const;
    void SetDiagsEmailToAddress(const std::string& address) { diagsEmailTo_ = address; }
    const std::string& DiagsEmailFromAddress() const { return diagsEmailFrom_; }
    // An empty address is ignored.
    void SetDiagsEmailFromAddress(const std::string& address);

    // True only after it was set true.
    virtual bool IsCorvanta() const { return isCorvanta_.value_or(false); }
    void SetIsCorvanta(bool value) { isCorvanta_ = value; }

    // The folder for web documents, delimiter added, empty when none. While it holds the marker
    // "#NULL" a read works it out from the debug option "WebDocDir", the parameter "WebDocDir",
    // or key WebDocDir of section Options in sAppIniFile(), expanding %NAME% references.
    virtual std::string WebDocDir();
    void SetWebDocDir(const std::string& dir) { webDocDir_ = dir; }

    // Adds the options that "VESKSYS.INI" in the program's folder turns on (a missing hardening
    // key counts as on), or that the parameter of the same key gives as "1"; then sets WebDocDir
    // back to the marker. Nothing is loaded without that file.
    virtual void LoadSystemOptions();

  private:
    std::string veskUsername_, adsUsername_, adsPassword_, tempDir_;
    std::optional<bool> useExcelCOM_, useWordCOM_;
    std::string diagsEmailTo_, diagsEmailFrom_;
    std::optional<bool> isCorvanta_;
    std::string webDocDir_ = kWebDocDirUnknown;
};

// A class reference as a program registers it: the class name and how to create an instance.
struct TCorGlobalsClass {
    const char* name;
    std::unique_ptr<TCorGlobals> (*create)();
};
// The class reference of TCorGlobals or of a subclass (which declares its own StaticClassName).
// Every call for one class answers the same reference.
template <class T>
const TCorGlobalsClass* CorGlobalsClassOf() {
    static const TCorGlobalsClass reference{
        T::StaticClassName, []() -> std::unique_ptr<TCorGlobals> { return std::make_unique<T>(); }};
    return &reference;
}

// Registers the class; the same class again does nothing, a different one raises "Error:
// FCorGlobalsClass canot be reassigned" and keeps the first.
void SetCorGlobalsClass(const TCorGlobalsClass* globalsClass);
// The registered class, nullptr when none.
const TCorGlobalsClass* GlobalsClass();
// The one instance, created through the registered class on first use. Raises "Error:
// Unassigned FCorGlobalsClass" when no class is registered.
TCorGlobals& GetGlobals();
// Frees the instance and forgets the class (program end; tests start afresh with it).
void ResetCorGlobals();
// From now on the launches of programs, documents and web addresses (Ffastexe) follow the
// global settings: their web document folder and hardening options, with the maker's web host
// and release-notes address of the product settings. Before a class is registered they follow
// the defaults.
void InstallGlobalLaunchSettings();

// Whether the file exists (any match for a path with "?" or "*"); false for a path in the data
// folder while the option eoNoDBFolderAccess of the registered global settings is set.
bool FileExistsUnlessBlocked(const std::string& path);
// The temporary folder of the global settings when they exist and name one, else the run
// folder (GetRunTempDir), never the temporary folder every user shares.
std::string GetAppTempDir();
// A new scratch file in GetAppTempDir that its owner alone may read and write
// (GetUniquePrivateFileName), passing over the names of the documents in the web document folder
// of the global settings, when they exist.
std::string GetUniqueAppTempFileName(const std::string& prefix, const std::string& ext);
