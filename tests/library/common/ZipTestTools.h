// Archives for the zip tests: made by Info-ZIP's zip, written directly with libzip (for entries
// zip refuses to make), or damaged on purpose; a progress panel that records its steps; and a
// listing of what a folder holds.
#pragma once

#include <sys/wait.h>
#include <zip.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "TempDir.h"
#include "UIHooks.h"
#include "ZipKit.h"
#include "uProductSettings.h"

namespace ziptest {

// The password the product protects its archives with.
inline std::string ProductArchivePassword() {
    return ProductSetting("Passwords", "DefaultArchivePassword");
}

inline std::string Quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Runs a shell command; its exit status.
inline int Shell(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs Info-ZIP's zip in folder with args (quiet); throws when zip fails.
inline void InfoZip(const std::string& folder, const std::string& args) {
    if (Shell("cd " + Quote(folder) + " && /usr/bin/zip -q " + args) != 0)
        throw std::runtime_error("zip failed: " + args);
}

// Exit status of Info-ZIP's unzip with args (quiet, output dropped).
inline int InfoUnzip(const std::string& args) {
    return Shell("/usr/bin/unzip -qq " + args + " >/dev/null 2>&1");
}

// An entry written as it is given, with libzip.
struct RawEntry {
    std::string name;
    std::string content;
    zip_uint8_t system = ZIP_OPSYS_UNIX;
    zip_uint32_t attributes = 0100644u << 16;
};

inline void WriteRawZip(const std::string& path, const std::vector<RawEntry>& entries) {
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive) throw std::runtime_error("zip_open failed");
    for (const RawEntry& entry : entries) {
        zip_source_t* source =
            zip_source_buffer(archive, entry.content.data(), entry.content.size(), 0);
        const zip_int64_t index = zip_file_add(archive, entry.name.c_str(), source, 0);
        if (index < 0 || zip_file_set_external_attributes(archive, index, 0, entry.system,
                                                          entry.attributes) != 0)
            throw std::runtime_error("zip_file_add failed: " + entry.name);
    }
    if (zip_close(archive) != 0) throw std::runtime_error("zip_close failed");
}

// A message as the presenter receives it: the message core turns each line break into CR LF.
inline std::string AsShown(const std::string& text) {
    std::string shown;
    for (char c : text) shown += c == '\r' ? std::string("\r\n") : std::string(1, c);
    return shown;
}

inline std::string ReadBytes(const std::string& path) {
    return TempDir::Read(path);
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Flips one byte in the middle of the stored data of the archive's n-th entry (0-based), found
// through its local header.
inline void DamageEntryData(const std::string& path, int n) {
    std::string bytes = ReadBytes(path);
    size_t header = 0;
    for (int i = 0; i <= n; ++i) {
        header = bytes.find(std::string("PK\3\4", 4), i == 0 ? 0 : header + 4);
        if (header == std::string::npos) throw std::runtime_error("no such entry");
    }
    auto u16 = [&](size_t at) { return uint8_t(bytes[at]) | uint8_t(bytes[at + 1]) << 8; };
    auto u32 = [&](size_t at) { return uint32_t(u16(at)) | uint32_t(u16(at + 2)) << 16; };
    const size_t data = header + 30 + u16(header + 26) + u16(header + 28);
    bytes[data + u32(header + 18) / 2] ^= 0x55;
    WriteBytes(path, bytes);
}

// Everything below dir (or only the files), as paths relative to it ("sub/a.txt").
inline std::set<std::string> ListTree(const std::string& dir, bool filesOnly = false) {
    std::set<std::string> names;
    if (!std::filesystem::exists(dir)) return names;
    for (auto& entry : std::filesystem::recursive_directory_iterator(dir))
        if (!filesOnly || entry.is_regular_file())
            names.insert(std::filesystem::relative(entry.path(), dir).string());
    return names;
}

// A progress panel that does what the bar does with its position and counts what it is told.
class RecordingPanel : public TProgressPanel {
  public:
    int Steps() const override { return steps_; }
    void SetSteps(int steps) override { steps_ = std::max(steps, 1); }
    int Position() const override { return position_; }
    void StepBy(int n) override {
        if (position_ + n <= steps_) position_ += n;
    }
    void SetPosition(int n) override { position_ = n; }
    void Reset() override {
        position_ = 0;
        ++resets;
    }
    bool Visible() const override { return true; }
    void SetVisible(bool) override {}
    void SetInitialText(const std::string&) override {}

    int resets = 0;

  private:
    int steps_ = 10;
    int position_ = 0;
};

// libzip's own reading of an entry: its error code (0 when whole and sound) and the data.
struct Reading {
    int code = 0;
    std::string data;
};

inline Reading LibzipReading(const std::string& path, const std::string& password, int index) {
    Reading reading;
    int error = 0;
    ZipArchivePtr archive(zip_open(path.c_str(), ZIP_RDONLY, &error));
    if (!archive) return {error, ""};
    ZipFilePtr file(zip_fopen_index_encrypted(archive.get(), index, 0,
                                              password.empty() ? nullptr : password.c_str()));
    if (!file) return {zip_error_code_zip(zip_get_error(archive.get())), ""};
    char buffer[65536];
    zip_int64_t n;
    while ((n = zip_fread(file.get(), buffer, sizeof buffer)) > 0) reading.data.append(buffer, n);
    if (n < 0) reading.code = zip_error_code_zip(zip_file_get_error(file.get()));
    return reading;
}

}  // namespace ziptest
