// Package archives (".piz": ordinary zip archives shipped beside the executable) and the quick
// archive checks: `ExtractFromPiz`, `VerifyZipArchive`, and `IsPKZipFile` (from the zip kit
// below, which the archive classes use too). Paths use the platform delimiter "/"; a folder ends
// with it.
#pragma once

#include <string>

#include "ZipKit.h"

// Extracts the member fileName (a name or mask, never "*.*") of the package archive into destDir.
// pizFile empty means the executable's path with the extension ".piz". extracted receives
// destDir + fileName when that file exists afterwards, else stays empty; problems are shown in
// message boxes. With keepPizTime the extracted file gets the archive's own date.
void ExtractFromPiz(const std::string& fileName, const std::string& destDir,
                    const std::string& pizFile, std::string& extracted, bool keepPizTime = false,
                    const std::string& password = "");

// The CRC test of an existing archive (TCorZip::ValidZip), encrypted entries tried with
// password. Raises "[VerifyZipArchive] Zip file
// does not exist. " + zipFile for a missing file, and "[VerifyZipArchive] Invalid Archive: " +
// zipFile for an invalid one when raiseIfInvalid is set.
bool VerifyZipArchive(const std::string& zipFile, const std::string& password,
                      bool raiseIfInvalid = false);
