// A real temporary folder for one test, removed with everything in it when the test ends.
#pragma once

#include <filesystem>
#include <string>

class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // The folder, ending with "/".
    const std::string& Path() const { return path_; }
    // Path() + name.
    std::string File(const std::string& name) const { return path_ + name; }
    // Writes content as the whole file (bytes exactly as given) and returns its path.
    std::string Write(const std::string& name, const std::string& content) const;
    // The whole content of a file, or "" when it cannot be read.
    static std::string Read(const std::string& path);

  private:
    std::string path_;
};

// The permission bits (07777) of the entry itself, a link not followed; 0 when it is missing.
unsigned PermissionBits(const std::string& path);

// Sets an environment variable for the life of the object and restores the old state after.
class ScopedEnv {
  public:
    ScopedEnv(std::string name, const std::string& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    std::string name_;
    bool hadValue_;
    std::string oldValue_;
};

// Makes folder the TMPDIR for the life of the object, with the process's run folder, where it
// keeps its scratch files (GetRunTempDir), made afresh in it. Whatever watches folder starts
// before it, so that its own files lie elsewhere.
class ScratchTmpDir {
  public:
    explicit ScratchTmpDir(const std::string& folder);
    // The run folder relative to the folder, with "/".
    const std::string& RunFolder() const { return runFolder_; }

  private:
    ScopedEnv tmp_;
    std::string runFolder_;
};
