// The file a download's body streams into: hidden beside its target, so that the final rename
// stays on one file system, and under a name no package or settings mask matches. A run killed
// mid-download leaves only such a file, never a torn one under the target's name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// Matches every part file; a run removes those an earlier, killed run left.
inline constexpr const char* kPartFileMask = ".*.part";

class TPartFile {
  public:
    // Unique: a fresh file of a name no other download uses, removed unless committed.
    // Resumable: one name per target; what a broken download stored stays there for the next
    // attempt, in this run or a later one, to continue.
    enum class TKind : uint8_t { Unique, Resumable };

    // Names the part file of target; nothing is created before Open.
    explicit TPartFile(const std::string& target, TKind kind = TKind::Unique);
    // Removes a unique part file unless it was committed; a resumable one stays while it has a
    // validator.
    ~TPartFile();
    TPartFile(const TPartFile&) = delete;
    TPartFile& operator=(const TPartFile&) = delete;

    // Each answers 0, or the errno of the failure.
    int Open();
    int Write(const char* data, size_t size);
    // Closes the file and renames it over the target.
    int Commit();
    // Drops what the file holds, for a server that sends the whole body again.
    int Restart();
    // Removes even a resumable file when destroyed: what it holds is not worth continuing.
    void Discard() { validator_.clear(); }

    // The bytes an earlier attempt stored, which the file continues after; 0 for a fresh file.
    int64_t Kept() const { return kept_; }
    // The server's validator of the kept bytes (a strong ETag or a Last-Modified date); "" when
    // none is known, and then the kept bytes are not worth continuing.
    const std::string& Validator() const { return validator_; }
    // Records the validator of the body now being stored; "" forgets it.
    void SetValidator(const std::string& validator);

    // The open file, for writers that take a stream.
    std::FILE* Stream() const { return file_; }
    const std::string& Path() const { return path_; }

  private:
    // Opens the resumable file when it is this user's own plain file; a planted link or a file
    // of another user is never written, but removed. Answers false when it cannot be used.
    bool OpenResumable();
    // The validator stored beside the file; "" when there is none or it is not this user's own
    // plain file (never read through a link).
    std::string ReadValidator() const;
    std::string ValidatorPath() const { return path_ + ".validator"; }

    std::string target_;
    std::string path_;
    TKind kind_;
    std::FILE* file_ = nullptr;
    int64_t kept_ = 0;
    std::string validator_;
    bool created_ = false;
    bool committed_ = false;
};
