/*
 * Makes repeatable random data, builds paths into the test data folder and lists folders.
 */
#include "TestData.h"

#include <filesystem>
#include <random>

std::string RandomBytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    // Keeps the low 8 bits of each 32-bit number.
    for (char& byte : bytes) byte = char(random());
    return bytes;
}

std::string TestDataFile(const std::string& relative) {
    return std::string(QL_TEST_DATA_DIR) + relative;
}

std::vector<std::string> FolderEntries(const std::string& dir) {
    std::vector<std::string> names;
    // Leaves out "." and ".."; throws when dir cannot be opened.
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    return names;
}
