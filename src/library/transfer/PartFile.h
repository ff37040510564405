// The file a download's body streams into: hidden beside its target, so that the final rename
// stays on one file system, and under a name no package or settings mask matches. A run killed
// mid-download leaves only such a file, never a torn one under the target's name.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

// Matches every part file; a run removes those an earlier, killed run left.
inline constexpr const char* kPartFileMask = ".*.part";

class TPartFile {
  public:
    // Names the part file of target; nothing is created before Open.
    explicit TPartFile(const std::string& target);
    // Removes the part file unless it was committed.
    ~TPartFile();
    TPartFile(const TPartFile&) = delete;
    TPartFile& operator=(const TPartFile&) = delete;

    // Each answers 0, or the errno of the failure.
    int Open();
    int Write(const char* data, size_t size);
    // Closes the file and renames it over the target.
    int Commit();

    // The open file, for writers that take a stream.
    std::FILE* Stream() const { return file_; }
    const std::string& Path() const { return path_; }

  private:
    std::string target_;
    std::string path_;
    std::FILE* file_ = nullptr;
    bool created_ = false;
    bool committed_ = false;
};
