// The raw version block of a file, as Windows' file-version functions give it; on POSIX our own
// reader of the PE image's resource tree stands in for them, so the block format is left to
// callers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

enum class VersionResourceState {
    // Not a PE image (or no such file), or an image without a version resource.
    None,
    // The image claims a version resource that cannot be read: its directory or its data lies
    // outside the file or outside the section that should hold it (a damaged or cut-off file).
    Unreadable,
    Found,
};

struct VersionResource {
    VersionResourceState state = VersionResourceState::None;
    // The VS_VERSION_INFO bytes exactly as the resource holds them; empty unless Found.
    std::vector<uint8_t> block;
};

// Reads the first version resource (type RT_VERSION, first name, first language) of a PE32 or
// PE32+ image. Every offset and size is checked against the file, so a damaged file is never read
// out of bounds and never makes the reader allocate more than the file holds.
VersionResource ReadVersionResource(const std::string& fileName);

}  // namespace platform
