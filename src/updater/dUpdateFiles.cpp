#include "dUpdateFiles.h"

#include "Ffastexe.h"
#include "FileSystem.h"
#include "RzCsIntf.h"
#include "uFileLib.h"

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
