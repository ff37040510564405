// Signed releases: the signature file beside the release information, verified under the
// product's signing keys, and the packages checked against the manifest it vouches for.
#pragma once

#include <cstdint>
#include <filesystem>
#include <future>
#include <map>
#include <optional>
#include <string>

#include "RunContext.h"

class TReleaseSigning {
  public:
    // Reads the signing keys, the run folder and the current site; changes the run state's
    // SignedRelease and the product INI's last accepted serial; fetches through the facade.
    TReleaseSigning(const TRunParameters& params, TRunState& state, TCorIniFile& productIni,
                    uFileTransfer::TCorFileTransfer& transfer);

    // Verifies signatureFile for releaseZip under SigningKeys and the last accepted serial, and
    // keeps its manifest in SignedRelease. Raises Exception with the reason otherwise.
    void VerifySignedRelease(const std::string& signatureFile, const std::string& releaseZip);
    // The manifest of signatureFile when it is signed with one of SigningKeys, vouches for
    // releaseZip, has not expired and is not below lastAcceptedSerial; raises ESignatureError
    // with the reason otherwise.
    TReleaseManifest CheckReleaseSignature(const std::string& signatureFile,
                                           const std::string& releaseZip,
                                           int64_t lastAcceptedSerial) const;
    // Records the serial of SignedRelease as the last accepted one.
    void AcceptSignedRelease();
    // With signing keys set: the signature file of the release file from the current site, by
    // the same protocol, verified and kept as the run folder's "update.sig". Raises with the
    // reason.
    void FetchReleaseSignature(const std::string& releaseFileName);

    // Why the package at path is not the one the signed release names; empty when it is or
    // when releases are not signed. A package found to match earlier in the run and unchanged
    // since is not read again.
    std::string SignedPackageMismatch(const std::string& path);
    // The package at path is about to be replaced by a file of the same size and time: its
    // earlier match no longer speaks for it.
    void ForgetMatch(const std::string& path) { matchedPackages_.erase(path); }

    // A package as a check found it: size and time of the last write.
    struct TMatchedPackage {
        int64_t size = 0;
        std::filesystem::file_time_type modified;
    };
    // SignedPackageMismatch on a thread of its own while the caller goes on: Start begins it,
    // Finish waits for its verdict and remembers a match.
    struct TPackageCheck {
        std::string path;
        std::optional<TMatchedPackage> identity;  // as the check found it; none: unreadable
        std::future<std::string> verdict;
    };
    TPackageCheck StartSignedPackageCheck(const std::string& path);
    std::string FinishSignedPackageCheck(TPackageCheck& check);

  private:
    const TRunParameters& params_;
    TRunState& state_;
    TCorIniFile& productIni_;
    uFileTransfer::TCorFileTransfer& transfer_;
    // The packages found to match SignedRelease in this run, as they were then: checked again
    // only when changed since.
    std::map<std::string, TMatchedPackage> matchedPackages_;
};
