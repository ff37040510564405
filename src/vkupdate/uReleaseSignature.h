// Signed releases: the manifest that names a release, its release file and every package by size
// and SHA-256, signed with the maker's Ed25519 key and written as "update.sig" beside
// "update.zip". A client that holds the maker's public keys accepts release information and
// packages only when they match a manifest that verifies, has not expired and is not older than
// the last one it accepted.
//
// The file is text, one "Key: value" line each, "\n" line ends:
//   qlUpdate release manifest 1
//   Created: 01/03/2026 09:00:00          the release's [header] Created
//   Serial: 1772355600                    grows with every publishing
//   Expires: 2026-09-01T09:00:00Z         UTC
//   Release: <bytes> <sha256 hex> update.zip
//   Package: <bytes> <sha256 hex> <file name>      one per package
//   Signature: <base64 of the Ed25519 signature over every byte above this line>
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "SysUtils.h"

// A signature file that is damaged or does not vouch for the release; the message says why.
QL_DECLARE_EXCEPTION(ESignatureError, Exception);

// One file the manifest vouches for.
struct TSignedFile {
    int64_t Bytes = 0;
    std::string Sha256;  // lower-case hex
    std::string FileName;
};

struct TReleaseManifest {
    std::string Created;
    int64_t Serial = 0;
    int64_t Expires = 0;  // seconds since 1970-01-01 UTC
    TSignedFile Release;
    std::vector<TSignedFile> Packages;

    // The package of that file name (compared without regard to case), or nullptr.
    const TSignedFile* Package(const std::string& fileName) const;
};

// A new Ed25519 key pair: the private key as PKCS#8 PEM, the public key as the base64 of its
// 32 raw bytes (the form Product.ini's [Signing] keys take).
struct TSigningKeyPair {
    std::string PrivateKeyPem;
    std::string PublicKey;
};
TSigningKeyPair GenerateSigningKeyPair();
// The public key of a PEM private key, in Product.ini's form. Raises ESignatureError.
std::string PublicKeyOf(const std::string& privateKeyPem);

// Size and SHA-256 of a file, under the name given. Raises ESignatureError when unreadable.
TSignedFile DescribeFile(const std::string& path, const std::string& fileName);

// The manifest's text and its parse. ParseManifest raises ESignatureError on any line it does not
// understand or any value missing.
std::string ManifestText(const TReleaseManifest& manifest);
TReleaseManifest ParseManifest(const std::string& text);
// Seconds since 1970 UTC as "yyyy-mm-ddThh:nn:ssZ", and back (false for other text).
std::string UtcText(int64_t seconds);
bool TryParseUtcText(const std::string& text, int64_t& seconds);

// The signature file of the manifest: its text and the signature line. Raises ESignatureError
// when the key is not an Ed25519 private key.
std::string SignManifest(const TReleaseManifest& manifest, const std::string& privateKeyPem);

// What a client demands of a signature file.
struct TSignaturePolicy {
    std::vector<std::string> PublicKeys;  // Product.ini's form
    int64_t Now = 0;                      // seconds since 1970 UTC
    int64_t LastAcceptedSerial = 0;
};

// The manifest of signatureText when it is signed by one of the keys, vouches for releaseFile,
// has not expired and is not older than the last accepted; raises ESignatureError saying which
// demand failed otherwise.
TReleaseManifest VerifyReleaseSignature(const std::string& signatureText,
                                        const std::string& releaseFile,
                                        const TSignaturePolicy& policy);

// Why the package at path is not the one the manifest names as fileName; empty when it is.
std::string PackageMismatch(const TReleaseManifest& manifest, const std::string& path,
                            const std::string& fileName);
