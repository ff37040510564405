// The zip kit under the archive modules (cBackupNoDB, cZip, uPizLib): an unzipper over libzip that
// reads an archive's directory, tags entries by mask and extracts them into a base folder, with
// per-item failure and progress callbacks and an archive progress callback. libzip's errors
// become the kit's own texts. Extraction is safe: entries with absolute paths, ".." components
// or symbolic links fail, and a file only appears under its name once it was read whole with a
// good CRC. IsPKZipFile, the quick look at a file's first bytes, lives here for all of them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "LocalTime.h"
#include "SysUtils.h"

class TProgressPanel;
struct zip;
struct zip_file;

// libzip handles that free themselves: an archive is discarded (a written archive is committed
// with zip_close and then released), an entry is closed.
struct ZipArchiveCloser {
    void operator()(zip* archive) const;
};
struct ZipFileCloser {
    void operator()(zip_file* file) const;
};
using ZipArchivePtr = std::unique_ptr<zip, ZipArchiveCloser>;
using ZipFilePtr = std::unique_ptr<zip_file, ZipFileCloser>;

// A failure of the zip kit; Code is a libzip error code (ZIP_ER_*) or one of the kit's own below.
class EZipError : public Exception {
  public:
    EZipError(const std::string& message, int code) : Exception(message), code_(code) {}
    const char* ClassName() const override { return "EZipError"; }
    int Code() const { return code_; }

  private:
    int code_;
};

// The kit's own error codes, beyond libzip's.
enum : int {
    kZipErrUnsafePath = 100,          // absolute path or ".." component
    kZipErrSymbolicLink = 101,        // entry stored as a symbolic link
    kZipErrNothingToAdd = 102,        // no file matched the specifications
    kZipErrLongerThanDeclared = 103,  // the data runs past the entry's stored size
};

// The kind of an item failure; the names in messages come from ZipErrorClassName.
enum TZipErrorClass : int {
    ecZipKit = 0,  // an archive or data error: the code is a kit code
    ecInOutError = 1,
    ecFilerError = 2,
    ecFileCreateError = 3,  // the code is an errno value
    ecFileOpenError = 4,
    ecCabError = 5,
    ecOther = 6
};

// "sErrorClass", "ecInOutError", ..., "ecOther"; "Unknown" for any other value.
std::string ZipErrorClassName(int errorClass);
// The kit's text for a kit error code.
std::string ZipErrorText(int code);

// One archive entry as the callbacks see it.
struct TZipItem {
    int64_t Index = -1;
    // The stored name, "/" between folders (a stored "\" is read as "/" as well).
    std::string FileName;
    uint64_t Size = 0;             // uncompressed
    platform::PosixTime Modified;  // the stored DOS date and time, read as local time
    bool IsDirectory = false;
    bool IsSymbolicLink = false;
    bool ReadOnly = false;
    bool Encrypted = false;
    // The Unix permission bits an archive made on Unix stores; nothing for other archives.
    std::optional<uint32_t> UnixPermissions;
    // Where the current extraction writes the item; empty before.
    std::string DiskFileName;
};

// Whether a mask selects the stored name: the mask's name part matches the entry's name part
// and, only when the mask has a folder part, that part matches the entry's folder ("*", "?";
// "*" and "*.*" match every name; case is ignored).
bool ZipItemMatchesMask(const std::string& storedName, const std::string& mask);

// Steps a panel to percent: at percent 1 or on first use it is set to 100 steps and reset
// first. A panel that ignores steps ends the stepping.
void StepProgressPanelTo(TProgressPanel& panel, int percent, bool firstReport);

// Reads an archive opened by name (with an optional password for encrypted entries) and
// extracts its entries. One object per operation; nothing stays open after it is destroyed.
class TUnZipper {
  public:
    // Item failure: with abort set by the handler, the operation stops.
    using TItemFailureEvent =
        std::function<void(const TZipItem& item, TZipErrorClass errorClass, int code, bool& abort)>;
    // Item progress in percent of its bytes; 100 once the item is in place.
    using TItemProgressEvent = std::function<void(const TZipItem& item, int progress, bool& abort)>;
    // Progress in percent of the bytes of all tagged items.
    using TArchiveProgressEvent = std::function<void(int progress, bool& abort)>;

    // Opens the archive and reads its directory; raises EZipError when it cannot be read. With
    // checkConsistency every local header is compared with the directory.
    TUnZipper(const std::string& fileName, const std::string& password,
              bool checkConsistency = false);
    ~TUnZipper();
    TUnZipper(const TUnZipper&) = delete;
    TUnZipper& operator=(const TUnZipper&) = delete;

    // Password for the encrypted entries read from now on; empty for none.
    void SetPassword(const std::string& password);

    int Count() const { return int(items_.size()); }
    const TZipItem& Item(int index) const { return items_.at(index); }
    // The item whose whole stored name equals name, ignoring case ("\" read as "/"); -1 when none.
    int FindItem(const std::string& name) const;

    // Folder under which tagged items are placed by their stored paths.
    void SetBaseDirectory(const std::string& dir) { baseDirectory_ = dir; }
    void ClearTags();
    // Tags every item the mask selects; answers how many it selects.
    int TagItems(const std::string& mask);
    int TaggedCount() const;

    // Extracts the tagged items in archive order to base folder + stored path, creating
    // folders and replacing files already there. Without an item-failure handler the first
    // failure raises EZipError; with one, the handler decides. False when a handler aborted.
    bool ExtractTaggedItems();
    // Extracts one item as the file path; raises EZipError when that fails.
    void ExtractAs(int index, const std::string& path);
    // Reads the item to its end so that its CRC is checked; rawData reads an encrypted item's
    // data without decrypting it, which checks only that the data is whole. 0 or a kit code.
    int TestItem(int index, bool rawData);

    void SetOnItemFailure(TItemFailureEvent handler) { onItemFailure_ = std::move(handler); }
    void SetOnItemProgress(TItemProgressEvent handler) { onItemProgress_ = std::move(handler); }
    void SetOnArchiveProgress(TArchiveProgressEvent handler) {
        onArchiveProgress_ = std::move(handler);
    }

  private:
    struct TFailure {
        TZipErrorClass errorClass = ecZipKit;
        int code = 0;
    };
    // How an entry is stored, beyond what TZipItem shows.
    struct TEntryFormat {
        uint32_t crc = 0;
        uint64_t compressedSize = 0;  // with the encryption header
        int compressionMethod = 0;    // ZIP_CM_*
        int encryptionMethod = 0;     // ZIP_EM_*
    };
    // An open entry handing out its data, defined with the unzipper's code.
    class TEntryReader;
    class TLibzipEntryReader;
    class TPkwareEntryReader;
    class TDeclaredSizeReader;

    // The item's data, read whole and checked as libzip checks it; nullptr with code set when
    // the entry cannot be opened (such as for a wrong password).
    std::unique_ptr<TEntryReader> OpenEntry(const TZipItem& item, int& code);
    // Writes the item to path; a failure leaves nothing under that name. aborted tells a
    // progress handler's abort apart from a failure.
    std::optional<TFailure> WriteItem(TZipItem& item, const std::string& path, bool& aborted);
    std::optional<TFailure> CopyData(const TZipItem& item, TEntryReader& entry, std::FILE* out,
                                     bool& aborted);
    // Reports the failure; true when the operation goes on.
    bool ReportFailure(const TZipItem& item, const TFailure& failure);
    bool ReportItemProgress(const TZipItem& item, int progress);
    bool ReportBytes(uint64_t bytes);

    ZipArchivePtr archive_;
    std::string fileName_;
    std::vector<TZipItem> items_;
    std::vector<TEntryFormat> formats_;  // by item
    std::string password_;
    std::vector<bool> tagged_;
    std::string baseDirectory_;
    // The copy buffer, made on first use and left uninitialised: it is always written first.
    char* Buffer();
    std::unique_ptr<char[]> buffer_;
    TItemFailureEvent onItemFailure_;
    TItemProgressEvent onItemProgress_;
    TArchiveProgressEvent onArchiveProgress_;
    uint64_t totalBytes_ = 0;
    uint64_t doneBytes_ = 0;
    int lastArchivePercent_ = -1;
};

// The file's first two bytes are "P" and "K". Raises EInOutError when the file cannot be opened
// or is shorter than two bytes.
bool IsPKZipFile(const std::string& fileName);
