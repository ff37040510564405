/*
 * Answers a parameter lookup in stages: GetParam asks the answer cache, then the file that the
 * PARAMS switch names, then the command line through GetCmdLineParam. The marker "*" passes
 * through every stage as "not given", so an empty string stays a real answer. The cache and the
 * warning flag are shared by the whole process.
 */
#include "uParamLib.h"

#include <memory>

#include "CorvDlg.h"
#include "Environment.h"
#include "RzCsIntf.h"
#include "oCorINI.h"
#include "oDbStLst.h"
#include "uFileLib.h"
#include "uStrLib.h"

namespace {
bool warnMissingParamsFile = true;
std::unique_ptr<TExtStringList> cachedValues;

TExtStringList& Cache() {
    if (!cachedValues) {
        cachedValues = std::make_unique<TExtStringList>("uParamLib.xslCachedValues");
        cachedValues->SetSorted(true);
    }
    return *cachedValues;
}

void ReportMissingParamsFile(const std::string& path, const std::string& section,
                             const std::string& ident) {
    const std::string text =
        "PARAMS file '" + path + "' not found reading " + section + "." + ident + " [GetParam]";
    if (warnMissingParamsFile) {
        ShowErrorMsg(text + "\r" + platform::ExecutablePath());
        warnMissingParamsFile = false;
    } else {
        CodeSiteLog().SendError(text);
    }
}
}  // namespace

std::string GetCmdLineParam(const std::string& name) {
    const std::string withColon = "/" + name + ":";
    const std::string withBlank = "/" + name + " ";
    for (const std::string& argument : platform::ProgramArguments()) {
        if (StartsText(argument, withColon)) return argument.substr(withColon.size());
        // The blank added to both sides lets a bare switch match only in full: "/Q" becomes "/Q "
        // and matches, "/QUIET " does not.
        if (StartsText(argument + " ", withBlank)) return "";
    }
    return "*";
}

std::string GetParam(const std::string& ident, const std::string& section) {
    const std::string key = UpperCase(section) + ":" + UpperCase(ident);
    TExtStringList& cache = Cache();
    int row = cache.IndexOf(key);
    if (row >= 0) return cache.GetCol2(row);

    const std::string paramsFile = GetCmdLineParam("PARAMS");
    // PARAMS itself is answered here, before the file is opened, so it comes from the command line
    // whatever the section.
    if (UpperCase(ident) == "PARAMS") return paramsFile;
    if (paramsFile == "*") return GetCmdLineParam(UpperCase(ident));
    if (paramsFile.empty() || !FileExists(paramsFile)) {
        ReportMissingParamsFile(paramsFile, section, ident);
        return "*";
    }

    std::string value = TCorIniFile(paramsFile).ReadLongString(section, ident, "*");
    // A key the file lacks may still be given as a switch when the command line names the
    // section (for "Params" it always does, through /PARAMS).
    if (value == "*" && ContainsText(UpperCase(section), UpperCase(platform::ProgramCommandLine())))
        value = GetCmdLineParam(UpperCase(ident));
    // A final "*" is cached too, so a key found nowhere is not looked up again. The returns above
    // leave the cache as it was.
    cache.AddPair(key, value);
    return value;
}

void SetParamsFileWarning(bool warn) {
    warnMissingParamsFile = warn;
}
bool ParamsFileWarning() {
    return warnMissingParamsFile;
}
void FreeParamCache() {
    cachedValues.reset();
}
