// The version of the running operating-system kernel.
#pragma once

#include <string>

namespace platform {

// A kernel release such as "6.1.0-18-amd64": major 6, minor 1, patch "0", rest "18-amd64".
struct KernelVersion {
    int major = 0;
    int minor = 0;
    std::string patch;
    // What follows the patch number, without its leading separator.
    std::string rest;
};

// Splits a release text; missing numbers are 0 (or an empty patch).
KernelVersion ParseKernelRelease(const std::string& release);
// The running kernel's version (uname).
KernelVersion RunningKernelVersion();

}  // namespace platform
