// Data the transfer tests make and look at.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// size random bytes; the same seed gives the same bytes.
std::string RandomBytes(std::size_t size, unsigned seed);

// The path of a file of the tests' data folder, tests/data/ of the source tree: relative such as
// "versinfo/app32.exe".
std::string TestDataFile(const std::string& relative);

// A folder below parent (which ends with the delimiter) whose path, with its delimiter, is exactly
// length characters long, as deep installations have; its last name is made of words and dashes.
std::string FolderOfLength(const std::string& parent, std::size_t length);

// The names of the entries of a folder, in no particular order.
std::vector<std::string> FolderEntries(const std::string& dir);
