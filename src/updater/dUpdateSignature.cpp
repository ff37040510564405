#include "dUpdateSignature.h"

#include <ctime>
#include <filesystem>
#include <fstream>
#include <future>

#include "RzCsIntf.h"
#include "dUpdateFiles.h"
#include "dUpdateNames.h"
#include "dUpdateNetworkCopies.h"
#include "uFileLib.h"
#include "uFileTransfer.h"
#include "uStrLib.h"

namespace {

// Where the product INI keeps the serial of the last signed release accepted.
const char kLastSignedSerial[] = "LastSignedSerial";

}  // namespace

TReleaseSigning::TReleaseSigning(const TRunParameters& params, TRunState& state,
                                 TCorIniFile& productIni, uFileTransfer::TCorFileTransfer& transfer)
    : params_(params), state_(state), productIni_(productIni), transfer_(transfer) {}

TReleaseManifest TReleaseSigning::CheckReleaseSignature(const std::string& signatureFile,
                                                        const std::string& releaseZip,
                                                        int64_t lastAcceptedSerial) const {
    std::ifstream in(signatureFile, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    TSignaturePolicy policy;
    policy.PublicKeys = params_.SigningKeys;
    policy.Now = int64_t(std::time(nullptr));
    policy.LastAcceptedSerial = lastAcceptedSerial;
    return VerifyReleaseSignature(text, releaseZip, policy);
}

void TReleaseSigning::VerifySignedRelease(const std::string& signatureFile,
                                          const std::string& releaseZip) {
    if (!FileExists(signatureFile))
        throw Exception("Release information not signed: " + ExtractFileName(signatureFile) +
                        " not found");
    matchedPackages_.clear();
    try {
        state_.SignedRelease = CheckReleaseSignature(
            signatureFile, releaseZip,
            StrToInt64Def(productIni_.ReadString(kSoftwareUpdates, kLastSignedSerial, "0"), 0));
    } catch (const ESignatureError& e) {
        state_.SignedRelease.reset();
        CodeSiteLog().SendError(e.Message() + " - " + ShownPath(params_, state_, signatureFile));
        throw Exception(e.Message());
    }
    CodeSiteLog().SendValue("Signed release serial", IntToStr(state_.SignedRelease->Serial));
}

void TReleaseSigning::AcceptSignedRelease() {
    if (state_.SignedRelease)
        productIni_.WriteString(kSoftwareUpdates, kLastSignedSerial,
                                IntToStr(state_.SignedRelease->Serial));
}

std::string TReleaseSigning::SignedPackageMismatch(const std::string& path) {
    TPackageCheck check = StartSignedPackageCheck(path);
    return FinishSignedPackageCheck(check);
}

TReleaseSigning::TPackageCheck TReleaseSigning::StartSignedPackageCheck(const std::string& path) {
    const auto answer = [](std::string verdict) {
        std::promise<std::string> ready;
        ready.set_value(std::move(verdict));
        return ready.get_future();
    };
    TPackageCheck check{path, std::nullopt, {}};
    if (params_.SigningKeys.empty()) {
        check.verdict = answer("");
        return check;
    }
    if (!state_.SignedRelease) {
        check.verdict = answer("SIGNATURE ERROR no signed release information");
        return check;
    }
    std::error_code error;
    const TMatchedPackage now{int64_t(std::filesystem::file_size(path, error)),
                              std::filesystem::last_write_time(path, error)};
    if (!error) check.identity = now;
    const auto matched = matchedPackages_.find(path);
    if (check.identity && matched != matchedPackages_.end() && matched->second.size == now.size &&
        matched->second.modified == now.modified) {
        check.verdict = answer("");
        return check;
    }
    check.verdict = std::async(std::launch::async, [manifest = *state_.SignedRelease, path] {
        try {
            return PackageMismatch(manifest, path, ExtractFileName(path));
        } catch (const ESignatureError& e) {
            return "SIGNATURE ERROR " + e.Message();
        }
    });
    return check;
}

std::string TReleaseSigning::FinishSignedPackageCheck(TPackageCheck& check) {
    std::string mismatch = check.verdict.get();
    if (mismatch.empty() && check.identity && state_.SignedRelease)
        matchedPackages_[check.path] = *check.identity;
    return mismatch;
}

void TReleaseSigning::FetchReleaseSignature(const std::string& releaseFileName) {
    const std::string sigName = ChangeFileExt(releaseFileName, ".sig");
    ForceDeleteFile(params_.sTempDir + sigName);
    if (!transfer_.DownLoad(state_.SiteDir + sigName, params_.sTempDir))
        throw Exception("Release information not signed: " + sigName + " not fetched (" +
                        transfer_.sLastErrorMsg() + ")");
    VerifySignedRelease(params_.sTempDir + sigName, params_.sTempDir + releaseFileName);
    if (!SameText(sigName, kReleaseSig))
        CopyFileBIN(params_.sTempDir + sigName, params_.sTempDir + kReleaseSig, true);
}
