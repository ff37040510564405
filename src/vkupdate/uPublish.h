// The maker's side of an update site: turns a folder of product files and a release description
// into the files a site holds: one package per chunk, "update.zip" with the release's
// "update.ini", and optionally the numbered "update<n>.zip" for clients that fetch through a
// browser cache.
//
// The release description is an INI file laid out like "update.ini" itself:
//   [release]  Version, ReleaseDate: defaults for chunks that give none
//   [header]   Created (default: the time of publishing)
//   [status]   Locked, Redirect, Reason      [Beta] UPINs, SiteHTTP, SiteFTP
//   [chunks], [chunksUPIN]: one key per chunk
//   [<chunk>]  every chunk key of "update.ini" (Bytes is measured, not read); "0", "1", ... name
//              the chunk's files relative to the product folder, each a file inside it with
//              links followed; PupFilename is a plain file name; VersionFile defaults to the
//              name of file "0".
//
// Given the maker's private key, it also signs the release: "update.sig" beside "update.zip"
// (and "update<n>.sig" beside "update<n>.zip"), see uReleaseSignature.h.
#pragma once

#include <string>
#include <vector>

#include "DateUtils.h"
#include "SysUtils.h"

// Bad input or a failed write while publishing; the message says which file or chunk.
QL_DECLARE_EXCEPTION(EPublishError, Exception);

struct TPublishOptions {
    std::string ProductDir;       // the files the description names are relative to this
    std::string DescriptionFile;  // the release description
    std::string SiteDir;          // created when missing
    // Also write "update<n>.zip"; Number -1 takes the number after the site's current lastfile.
    bool Numbered = false;
    int Number = -1;
    // Switches that override the description's [status] and [Beta] values when set.
    bool Locked = false;
    bool Redirect = false;
    std::string Reason;
    std::string BetaUPINs;
    std::string BetaSiteHTTP;
    std::string BetaSiteFTP;
    // The private key file (PEM) to sign with; no signature files when empty.
    std::string SigningKeyFile;
    // The signature's serial (-1: the time of publishing in seconds, so that it only grows) and
    // how many days it stays valid.
    int64_t Serial = -1;
    int ValidDays = 180;
};

// One package written to the site.
struct TPublishedPackage {
    std::string Chunk;
    std::string FileName;  // the chunk's PupFileName
    int32_t Bytes = 0;
};

struct TPublishResult {
    std::vector<TPublishedPackage> Packages;  // in chunk order
    int Number = -1;                          // of "update<n>.zip"; -1 when none was written
};

// Checks the description and every file it names and builds every file in a staging folder of
// the site; then moves them into place, the packages first and "update.zip" last, so that a client
// never sees release information naming a package that is not there yet. Raises EPublishError;
// bad input or a failed zip leaves the site as it was.
TPublishResult PublishRelease(const TPublishOptions& options);

// Writes a new Ed25519 key pair: the private key to privateKeyFile, readable by its owner alone,
// and the public key (the line for Product.ini's [Signing]) to privateKeyFile + ".pub". Answers the
// public key. Raises EPublishError, also when either file exists already.
std::string WriteSigningKeyPair(const std::string& privateKeyFile);
