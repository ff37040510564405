/*
 * Supplies repeatable bytes, paths and folder listings to tests through functions that share no
 * state.
 */
#include "TestData.h"

#include <filesystem>
#include <random>

std::string RandomBytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes) byte = char(random());
    return bytes;
}

std::string TestDataFile(const std::string& relative) {
    return std::string(QL_TEST_DATA_DIR) + relative;
}

std::string FolderOfLength(const std::string& parent, std::size_t length) {
    const std::string words = "quillet-practice-manager-of-the-veterinary-clinics-";
    std::string name;
    while (parent.size() + name.size() + 1 < length) name += words;
    // Length must be greater than parent's size plus one. With parent "/tmp/a/" (7) and length 20,
    // the name is cut to 12 characters, "quillet-prac", and the delimiter makes 20. No folder is
    // created.
    return parent + name.substr(0, length - parent.size() - 1) + "/";
}

std::vector<std::string> FolderEntries(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    return names;
}
