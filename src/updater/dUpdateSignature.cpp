// Signed releases: the signature file beside the release information, verified under the
// product's signing keys, and the packages checked against the manifest it vouches for.
#include <ctime>
#include <fstream>

#include "RzCsIntf.h"
#include "dUpdate.h"
#include "dUpdateNames.h"
#include "uFileLib.h"
#include "uFileTransfer.h"
#include "uStrLib.h"

namespace {

// Where the product INI keeps the serial of the last signed release accepted.
const char kLastSignedSerial[] = "LastSignedSerial";

}  // namespace

void TdmUpdate::VerifySignedRelease(const std::string& signatureFile,
                                    const std::string& releaseZip) {
    if (!FileExists(signatureFile))
        throw Exception("Release information not signed: " + ExtractFileName(signatureFile) +
                        " not found");
    std::ifstream in(signatureFile, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    TSignaturePolicy policy;
    policy.PublicKeys = SigningKeys;
    policy.Now = int64_t(std::time(nullptr));
    policy.LastAcceptedSerial =
        StrToInt64Def(ProductIni->ReadString(kSoftwareUpdates, kLastSignedSerial, "0"), 0);
    try {
        SignedRelease = VerifyReleaseSignature(text, releaseZip, policy);
    } catch (const ESignatureError& e) {
        SignedRelease.reset();
        CodeSiteLog().SendError(e.Message() + " - " + signatureFile);
        throw Exception(e.Message());
    }
    CodeSiteLog().SendValue("Signed release serial", IntToStr(SignedRelease->Serial));
}

void TdmUpdate::AcceptSignedRelease() {
    if (SignedRelease)
        ProductIni->WriteString(kSoftwareUpdates, kLastSignedSerial,
                                IntToStr(SignedRelease->Serial));
}

std::string TdmUpdate::SignedPackageMismatch(const std::string& path) {
    if (SigningKeys.empty()) return "";
    if (!SignedRelease) return "SIGNATURE ERROR no signed release information";
    try {
        return PackageMismatch(*SignedRelease, path, ExtractFileName(path));
    } catch (const ESignatureError& e) {
        return "SIGNATURE ERROR " + e.Message();
    }
}

void TdmUpdate::FetchReleaseSignature(const std::string& releaseFileName) {
    const std::string sigName = ChangeFileExt(releaseFileName, ".sig");
    ForceDeleteFile(sTempDir + sigName);
    if (!FileTransfer->DownLoad(SiteDir + sigName, sTempDir))
        throw Exception("Release information not signed: " + sigName + " not fetched (" +
                        FileTransfer->sLastErrorMsg() + ")");
    VerifySignedRelease(sTempDir + sigName, sTempDir + releaseFileName);
    if (!SameText(sigName, kReleaseSig))
        CopyFileBIN(sTempDir + sigName, sTempDir + kReleaseSig, true);
}
