/*
 * Reads a program file's version resource, falling back on the built-in QL_PROGRAM_VERSION.
 */
#include "ProgramVersion.h"

#include "uFileLib.h"

std::string ProgramVersionText(const std::string& programFile) {
    const std::string resource = GetFileVersionStr(programFile, false);
    return resource.empty() ? QL_PROGRAM_VERSION : resource;
}
