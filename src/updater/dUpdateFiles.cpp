#include "dUpdateFiles.h"

#include <set>

#include "Ffastexe.h"
#include "FileSystem.h"
#include "RzCsIntf.h"
#include "uFileLib.h"
#include "uStrLib.h"

bool ForceDeleteFile(const std::string& fileName) {
    if (platform::DeleteFile(fileName)) return true;
    if (!IsFileReadOnly(fileName)) return false;
    SetFileReadOnly(fileName, false);
    return platform::DeleteFile(fileName);
}

void OpenAsHtml(const std::string& fileName) {
    const std::string htmlFile = ChangeFileExt(fileName, ".htm");
    if (FileExists(htmlFile)) ForceDeleteFile(htmlFile);
    if (FileExists(htmlFile)) throw Exception("Failed to Delete " + htmlFile);
    CopyFileBIN(fileName, htmlFile, true);
    CodeSiteLog().SendValue("Open as web page", htmlFile);
    LaunchBrowser("file://" + htmlFile);
}

std::vector<std::string> PackageFilesIn(const std::string& folder,
                                        const std::vector<std::string>& prefixes,
                                        bool withPartials) {
    std::vector<std::string> found;
    if (prefixes.empty()) return found;
    std::set<std::string> wanted;
    for (const std::string& prefix : prefixes) wanted.insert(UpperCase(prefix));
    for (const std::string& name : platform::ListDirectory(folder)) {
        const bool partial = withPartials && MatchesMask(name, ".*.zip.partial*");
        if (!partial && !MatchesMask(name, "*.zip")) continue;
        const std::string stem = UpperCase(partial ? name.substr(1) : name);
        // A prefix may hold "_" itself: each cut before an "_" is looked up.
        for (size_t cut = stem.find('_'); cut != std::string::npos; cut = stem.find('_', cut + 1)) {
            if (!wanted.count(stem.substr(0, cut))) continue;
            const auto facts = platform::GetFileFacts(AddBackslash(folder) + name, false);
            if (facts && !facts->isDirectory) found.push_back(name);
            break;
        }
    }
    return found;
}
