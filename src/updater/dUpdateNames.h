// Names and texts that several of the engine's steps share.
#pragma once

#include <fmt/format.h>

#include <string>

#include "uProductSettings.h"

// Section of the product INI file that holds the values the engine records.
inline constexpr char kSoftwareUpdates[] = "SoftwareUpdates";
// The release information as a site or the network update directory publishes it.
inline constexpr char kReleaseZip[] = "update.zip";
inline constexpr char kReleaseIni[] = "update.ini";
inline constexpr char kReleaseSig[] = "update.sig";

// The password of the release archives and the packages.
inline std::string ArchivePassword() {
    return ProductSetting("Passwords", "DefaultArchivePassword");
}

// "Installing  1 of 12 - " + name and the like: the numbers right-aligned in two places.
inline std::string CountedLine(const char* verb, int j, int count, const std::string& name) {
    return fmt::format("{} {:2d} of {:2d} - ", verb, j, count) + name;
}
