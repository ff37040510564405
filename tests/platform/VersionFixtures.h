// The Windows executables of tests/data/versinfo (made by its make-fixtures.sh) and the means to
// find and damage the parts of their version resources.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>

#include "TestData.h"

// Path of a fixture file.
inline std::string VersionFixture(const std::string& name) {
    return TestDataFile("versinfo/" + name);
}

// Offset of the first NUL-terminated UTF-16LE occurrence of an ASCII key; npos when none.
inline size_t Utf16KeyOffset(const std::string& bytes, const std::string& key) {
    std::string wide;
    for (char c : key + '\0') wide += std::string{c, '\0'};
    return bytes.find(wide);
}

// Offset of the version node (wLength, wValueLength, wType, key) with that key.
inline size_t NodeOffset(const std::string& bytes, const std::string& key) {
    return Utf16KeyOffset(bytes, key) - 6;
}

inline uint32_t GetLe32(const std::string& bytes, size_t at) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = value << 8 | uint8_t(bytes.at(at + i));
    return value;
}

inline void PutLe(std::string& bytes, size_t at, uint32_t value, int width) {
    for (int i = 0; i < width; ++i) bytes.at(at + i) = char(value >> (8 * i) & 0xFF);
}

// Offset of the resource data entry (data RVA, size, code page, reserved) that describes a
// resource of blockSize bytes; npos unless exactly one entry matches.
inline size_t DataEntryOffset(const std::string& bytes, uint32_t blockSize) {
    size_t found = std::string::npos;
    for (size_t at = 0; at + 16 <= bytes.size(); at += 4) {
        if (GetLe32(bytes, at + 4) != blockSize || GetLe32(bytes, at + 12) != 0) continue;
        if (found != std::string::npos) return std::string::npos;
        found = at;
    }
    return found;
}

// Sets each byte at [from, to) of the file in turn to 0xFF and to 0 (where it differs), calls
// check with its offset, and restores it. The file is patched in place: rewriting it whole each
// time would cost a flush to disk.
inline void ForEachDamagedByte(const std::string& path, size_t from, size_t to,
                               const std::function<void(size_t)>& check) {
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    for (size_t at = from; at < to; ++at) {
        file.seekg(at);
        const char original = char(file.get());
        for (char value : {'\xFF', '\0'}) {
            if (value == original) continue;
            file.seekp(at).put(value).flush();
            check(at);
        }
        file.seekp(at).put(original).flush();
    }
    if (!file.good()) throw std::runtime_error("cannot patch " + path);
}
