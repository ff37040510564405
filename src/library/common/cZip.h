// The zip component that tests and creates archives: `TCorZip` with its class functions
// `ValidZip` and `ZipFiles`, and `ZipSingleFile`. Paths use the platform delimiter "/".
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Classes.h"
#include "ZipKit.h"

class TProgressPanel;

// Tests and creates archives. Every kit message is logged as "Zip Message" ("code - text") and
// forwarded to OnMessage; unless Unattended, errors are also shown in an error box. Created with
// compression level 4, Verbose and Trace from the debug options "ZipMasterVerbose" and
// "ZipMasterTrace", and Unattended when message boxes are only logged.
class TCorZip : public TObject {
  public:
    // Progress of the running operation in percent.
    using TProgressEvent = std::function<void(int percent)>;
    using TMessageEvent = std::function<void(int errorCode, const std::string& message)>;

    TCorZip();
    ~TCorZip() override;
    TCorZip(const TCorZip&) = delete;
    TCorZip& operator=(const TCorZip&) = delete;
    const char* ClassName() const override { return "TCorZip"; }

    const std::string& ZipFileName() const { return zipFileName_; }
    // Names the archive; an existing file has its directory read at once (ErrCode tells how
    // that went).
    void SetZipFileName(const std::string& fileName);
    // 0 after success; else the kit code of the last failure.
    int ErrCode() const { return errCode_; }
    // Password for testing and for the files added (traditional PKWARE encryption).
    void SetPassword(const std::string& password) { password_ = password; }
    // 0 stores, 1 to 9 deflate.
    int AddCompLevel() const { return addCompLevel_; }
    void SetAddCompLevel(int level) { addCompLevel_ = level; }
    bool Unattended() const { return unattended_; }
    void SetUnattended(bool unattended) { unattended_ = unattended; }
    // Verbose reports each file; Trace reports the start and end of each operation.
    bool Verbose() const { return verbose_; }
    bool Trace() const { return trace_; }
    // The files Add takes: paths whose name part may hold wildcards.
    TStringList& FSpecArgs() { return fSpecArgs_; }
    // Stepped by percent during Add; the caller keeps the panel alive while it is set.
    void SetProgressPanel(TProgressPanel* panel) { progressPanel_ = panel; }
    void SetOnProgress(TProgressEvent handler) { onProgress_ = std::move(handler); }
    void SetOnMessage(TMessageEvent handler) { onMessage_ = std::move(handler); }

    // Reads every entry to its end, which checks its CRC. An encrypted entry that the password
    // does not open is only checked to be whole. False (ErrCode set) at the first bad entry.
    bool Test();
    // Adds the files of FSpecArgs to the archive (created when missing), each under its file
    // name alone; folders are not recursed, a name already stored is replaced. The archive is
    // written to a temporary file and renamed into place. False (ErrCode set) on failure and
    // when no file matches.
    bool Add();

    // The file begins with "PK" (IsPKZipFile) and reads as a sound archive: its directory and
    // local headers agree and every entry passes Test. Encrypted entries are tried with password
    // (the product's default archive password). Never raises; failures are logged.
    static bool ValidZip(const std::string& fileName, const std::string& password);
    // Creates zipFile anew from the file specifications; an existing zipFile is replaced in one
    // step, so its name is never free meanwhile. False after an error box when an existing
    // zipFile cannot be overwritten.
    static bool ZipFiles(const std::string& zipFile, const TStringList& specs, bool unattended,
                         int compLevel, const std::string& password);

  private:
    bool Fail(int code, const std::string& message);
    void ReportMessage(int code, const std::string& message);
    void ReportProgress(int percent);
    // The regular files the specifications name, in their order.
    std::vector<std::string> ExpandSpecs();
    bool AddFile(zip* archive, const std::string& path);
    // Add, opening the archive with libzip's flags.
    bool AddOpening(int openFlags);

    std::string zipFileName_;
    std::unique_ptr<TUnZipper> unZipper_;
    int errCode_ = 0;
    std::string password_;
    int addCompLevel_ = 4;
    bool unattended_ = false;
    bool verbose_ = false;
    bool trace_ = false;
    TStringList fSpecArgs_;
    TProgressPanel* progressPanel_ = nullptr;
    bool progressReported_ = false;
    TProgressEvent onProgress_;
    TMessageEvent onMessage_;
};

// TCorZip::ZipFiles with that one file pattern.
bool ZipSingleFile(const std::string& zipFile, const std::string& fileSpec,
                   const std::string& password, bool unattended, int compLevel);
