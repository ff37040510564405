/*
 * Decides which file an INI name stands for and adds tab escaping to the text that the base class
 * reads and writes. The location is worked out once, in the constructor, and stays fixed for the
 * life of the object. The inherited typed methods call the overridden ReadString and WriteString,
 * so they pass through the escaping too, while ReadLongString goes around it. The free helpers
 * create a temporary instance for a single operation. When tracking is on, constructor and
 * destructor maintain a register that ReportUnfreedCorIniFiles logs and then drops.
 */
#include "oCorINI.h"

#include <map>
#include <memory>

#include "Environment.h"
#include "Folders.h"
#include "PrivateProfile.h"
#include "RzCsIntf.h"
#include "UOSInfo.h"
#include "uDebug.h"
#include "uFileLib.h"
#include "uStrLib.h"

namespace {
constexpr size_t kLongStringLimit = 524287;
const std::string kEncodedTab = "+#9+";

// Counts constructions and is never lowered. It includes instances made before the register
// existed, so it can exceed the number of instances ever registered.
int createdCount = 0;
// Live instances by id; exists only while the process is watched by a debugger or in debug mode.
std::unique_ptr<std::map<std::string, const TCorIniFile*>> liveInstances;

std::string DecodeTabs(const std::string& text) {
    return ReplaceText(text, kEncodedTab, "\t", true);
}
// One tab becomes four characters in the file, and the base class applies its read limit to this
// longer form: 600 tabs count as 2,400 characters.
std::string EncodeTabs(const std::string& text) {
    return ReplaceText(text, "\t", kEncodedTab, true);
}
}  // namespace

std::string LocateCorIniFile(const std::string& fileName) {
    if (fileName == "*") return ChangeFileExt(platform::ExecutablePath(), ".INI");
    // Joined directly to file names below and compared with a folder that ends in a backslash, so
    // this code relies on the Windows folder having one too.
    const std::string windowsDir = GetWindowsDir();
    const std::string appDataDir = AddBackslash(GetEnvVar("APPDATA"));
    const std::string dir = ExtractFilePath(fileName);
    if (dir.empty()) {
        if (!IsWindows8OrLater() && CanWriteFile(windowsDir + fileName))
            return windowsDir + fileName;
        // A bare name goes to the application data folder if it can be written there. The
        // program's folder is the last resort and is returned without a write test.
        if (CanWriteFile(appDataDir + fileName)) return appDataDir + fileName;
        return GetExePath() + fileName;
    }
    // A path in the Windows folder that cannot be written is redirected to the application data
    // folder under the same file name. Paths in other folders are used as given.
    if (CompareText(AddBackslash(dir), windowsDir) == 0 && IsWindows8OrLater() &&
        !CanWriteFile(fileName))
        return appDataDir + ExtractFileName(fileName);
    return fileName;
}

TCorIniFile::TCorIniFile(const std::string& fileName)
    : TIniFile(LocateCorIniFile(fileName)), instanceId_(NewIdString()) {
    ++createdCount;
    // Whether a debugger watches is decided once, at the first instance.
    static const bool underDebugger = platform::IsDebuggerAttached();
    // Debug mode is asked again at each construction until a register exists, so tracking can
    // begin late. Instances created earlier stay unlisted, and erasing their ids later has no
    // effect.
    if (!liveInstances && (underDebugger || IsDebugMode()))
        liveInstances = std::make_unique<std::map<std::string, const TCorIniFile*>>();
    if (liveInstances) liveInstances->emplace(instanceId_, this);
}

TCorIniFile::~TCorIniFile() {
    // The test is also needed for objects that outlive ReportUnfreedCorIniFiles, which frees the
    // register.
    if (liveInstances) liveInstances->erase(instanceId_);
}

int TCorIniFile::CreatedCount() {
    return createdCount;
}

std::string TCorIniFile::ReadString(const std::string& section, const std::string& ident,
                                    const std::string& defaultValue) {
    return DecodeTabs(TIniFile::ReadString(section, ident, defaultValue));
}

void TCorIniFile::WriteString(const std::string& section, const std::string& ident,
                              const std::string& value) {
    TIniFile::WriteString(section, ident, EncodeTabs(value));
}

void TCorIniFile::ReadSectionValues(const std::string& section, TStringList& strings) {
    TIniFile::ReadSectionValues(section, strings);
    // The base listing does not call ReadString, so its lines still hold the escaped form.
    // Decoding the joined text covers key names as well as values.
    strings.SetText(DecodeTabs(strings.Text()));
}

std::string TCorIniFile::ReadLongString(const std::string& section, const std::string& ident,
                                        const std::string& defaultValue) {
    if (IsOldWindows()) return ReadString(section, ident, defaultValue);
    // Calls the profile function directly to get past both the shorter limit and the tab decoding
    // of ReadString.
    auto value = platform::ProfileReadString(FileName(), section, ident, kLongStringLimit);
    return value ? *value : defaultValue;
}

std::string ReadIniString(const std::string& fileName, const std::string& section,
                          const std::string& ident, const std::string& defaultValue) {
    // The temporary lives until the end of this statement, so each call locates the file afresh;
    // the returned string is a separate value.
    return TCorIniFile(fileName).ReadString(section, ident, defaultValue);
}

bool ReadIniBool(const std::string& fileName, const std::string& section, const std::string& ident,
                 bool defaultValue) {
    return TCorIniFile(fileName).ReadBool(section, ident, defaultValue);
}

void WriteIniString(const std::string& fileName, const std::string& section,
                    const std::string& ident, const std::string& value) {
    TCorIniFile(fileName).WriteString(section, ident, value);
}

void WriteIniBool(const std::string& fileName, const std::string& section, const std::string& ident,
                  bool value) {
    TCorIniFile(fileName).WriteBool(section, ident, value);
}

void ReportUnfreedCorIniFiles() {
    if (!liveInstances) return;
    if (!liveInstances->empty()) {
        TCodeSiteLogger& log = CodeSiteLog();
        log.EnterMethod("CorIni Dump Data");
        log.SendInteger("Created", createdCount);
        for (const auto& [id, instance] : *liveInstances) {
            std::string name;
            // A name that cannot be fetched must not end the report, so it is logged under a
            // substitute and the loop goes on.
            try {
                name = instance->FileName();
            } catch (...) {
                name = "Excepted";
            }
            log.SendValue("Unfreed CorIni", name);
        }
        log.ExitMethod("CorIni Dump Data");
    }
    // Outside the emptiness test, so an empty register is freed as well. A second call then
    // returns at the top.
    liveInstances.reset();
}
