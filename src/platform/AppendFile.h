// A file that is only ever appended to, as logs are. Several processes may append to the same
// file at once: each block lands whole at the end of the file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

class AppendFile {
  public:
    // Opens path for appending, creating it when missing; IsOpen() tells whether that worked.
    explicit AppendFile(const std::string& path);
    ~AppendFile();
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    // Writes the whole block with one call where the system allows; false on any error (a full
    // disk, a lost volume), after which the file's end may hold part of the block.
    bool Write(std::string_view data);
    // The size of the open file now, including other writers' blocks; -1 when unknown.
    int64_t Size() const;
    // Whether path still names this open file: false once another process has renamed or
    // deleted it.
    bool IsAt(const std::string& path) const;

  private:
    int fd_ = -1;
};

}  // namespace platform
