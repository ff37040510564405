// What every fuzz target shares: a quiet process (no log files, no message boxes on the terminal)
// and a private folder of its own, so that a long run neither fills the disk nor leaves anything.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The target's private folder (mode 0700, ending with "/"), made under the temporary folder at
// the first call and removed with everything in it when the process ends.
const std::string& FuzzFolder();
// Writes the bytes as the whole file FuzzFolder() + name and returns its path.
std::string WriteFuzzFile(const std::string& name, const uint8_t* data, size_t size);
// Removes everything inside FuzzFolder(), keeping the folder.
void EmptyFuzzFolder();
// Stops the run with a message when an expectation of the target fails.
void FuzzCheck(bool condition, const char* what);
