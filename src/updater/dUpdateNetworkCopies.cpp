#include "dUpdateNetworkCopies.h"

#include <cerrno>
#include <cstring>

#include "FileSystem.h"
#include "MountTable.h"
#include "dUpdateFiles.h"
#include "dUpdateNames.h"
#include "dUpdateSignature.h"
#include "uFileLib.h"
#include "uStrLib.h"

namespace {

// The folder of the run's private folder that holds what a LAN update read from the network
// update directory.
const char kNetworkCopyFolder[] = "network/";

}  // namespace

std::string NetworkCopyPath(const TRunParameters& params, const std::string& fileName) {
    return AddBackslash(params.sTempDir) + kNetworkCopyFolder + fileName;
}

std::string ShownPath(const TRunParameters& params, const TRunState& state,
                      const std::string& path) {
    return !params.sTempDir.empty() && ExtractFilePath(path) == NetworkCopyPath(params, "")
               ? state.NetworkUpdateDir + ExtractFileName(path)
               : path;
}

TNetworkCopies::TNetworkCopies(const TRunParameters& params, const TRunState& state,
                               TReleaseSigning& signing)
    : params_(params), state_(state), signing_(signing) {}

std::string TNetworkCopies::CopyFromNetworkUpdateDir(const std::string& fileName,
                                                     int64_t maxBytes) {
    const std::string source = state_.NetworkUpdateDir + fileName;
    const std::string copy = NetworkCopyPath(fileName);
    // A copy made earlier in the run (a check the wizard repeats) never stands in for this one,
    // nor does its signature check: the new copy has the folder's size and time whatever its
    // content.
    ForceDeleteFile(copy);
    signing_.ForgetMatch(copy);
    if (!TryForceDirectories(ExtractFilePath(copy)))
        return "Failed to create directory '" + ExtractFilePath(copy) + "' for " + source;
    switch (platform::CopyFileBounded(source, copy, maxBytes)) {
        case platform::BoundedCopy::Copied:
            return "";
        case platform::BoundedCopy::Missing:
            return "FILE NOT FOUND ERROR, " + source;
        case platform::BoundedCopy::NotAFile:
            return "FILE TYPE ERROR, " + source + " is not a plain file (a link, folder or device)";
        case platform::BoundedCopy::TooLarge:
            return "FILE SIZE ERROR, " + source + " passed its limit of " + IntToStr(maxBytes) +
                   " bytes";
        case platform::BoundedCopy::Changed:
            return "COPY ERROR, " + source + " changed while it was copied";
        case platform::BoundedCopy::Failed:
            break;
    }
    const int error = errno;
    // A file this user may not read says so, as its check would.
    if (error == EACCES || error == EPERM)
        return source + " cannot be read: " + LowerCase(std::strerror(error));
    return "COPY ERROR, " + source + ": " + std::strerror(error);
}

std::string ConfiguredNetworkUpdateDir(TCorIniFile& productIni) {
    std::string dir = productIni.ReadString(kSoftwareUpdates, "NetworkUpdateDir", "");
    if (!DirectoryExists(dir)) {
        // The value another computer recorded; a UNC form is no path here until it is mapped.
        dir = productIni.ReadString(kSoftwareUpdates, "NetworkUpdateDirUNC", "");
        dir = platform::LocalPathOfUNC(dir).value_or(dir);
    }
    return TrimBlanks(dir).empty() ? std::string() : AddBackslash(dir);
}
