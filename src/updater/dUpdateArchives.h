// Tests of the files the engine expects to be archives (release information and packages).
#pragma once

#include <string>

// The file starts with the zip signature "PK"; a file too short or unreadable for the test is no
// zip either (an empty redirect reply, a cut-off answer).
bool StartsWithPK(const std::string& path);
