// The backup/restore component (only its restore side is used: unpacking packages and pulling
// single files out of archives) and the free unzip functions built on the same unzipper. Paths
// use the platform delimiter "/"; a folder ends with it.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "ZipKit.h"
#include "oDbStLst.h"

class TProgressPanel;

// Extracts the entries of an archive that match its masks into a base folder. Create one per
// operation. A restore never raises: it shows the first item error (or collects every error in
// the summary with Summary), logs or shows the summary and answers false.
class TBackupNoDB : public TObject {
  public:
    // Forwarded item progress of the unzipper; setting abort stops the restore (it then fails).
    using TItemProgressEvent =
        std::function<void(TObject* sender, const TZipItem& item, int progress, bool& abort)>;
    // Forwarded archive progress in percent; setting abort stops the restore (it then fails).
    using TArchiveProgressEvent = std::function<void(TObject* sender, int progress, bool& abort)>;

    TBackupNoDB();
    ~TBackupNoDB() override;
    TBackupNoDB(const TBackupNoDB&) = delete;
    TBackupNoDB& operator=(const TBackupNoDB&) = delete;
    const char* ClassName() const override { return "TBackupNoDB"; }

    // Folder into which a restore extracts; created (with the stored sub-folders) as needed.
    const std::string& BaseDirectory() const { return baseDirectory_; }
    void SetBaseDirectory(const std::string& dir) { baseDirectory_ = dir; }
    // Masks of the entries to extract, separated by ";"; ExtraFilter is appended to Filter.
    const std::string& Filter() const { return filter_; }
    void SetFilter(const std::string& filter) { filter_ = filter; }
    const std::string& ExtraFilter() const { return extraFilter_; }
    void SetExtraFilter(const std::string& filter) { extraFilter_ = filter; }
    // Collect every error in the summary and go on, instead of stopping at the first one.
    bool Summary() const { return summary_; }
    void SetSummary(bool summary) { summary_ = summary; }
    // No completion box from Restore.
    bool Quiet() const { return quiet_; }
    void SetQuiet(bool quiet) { quiet_ = quiet; }
    // Stepped 0 to 100 during a restore. The caller keeps the panel alive while it is set.
    TProgressPanel* ProgressPanel() const { return progressPanel_; }
    void SetProgressPanel(TProgressPanel* panel) { progressPanel_ = panel; }
    void SetOnItemProgress(TItemProgressEvent handler) { onItemProgress_ = std::move(handler); }
    void SetOnProgress(TArchiveProgressEvent handler) { onProgress_ = std::move(handler); }
    // Password for the next restore; empty for none.
    void SetPassword(const std::string& password);
    // The lines of the last restore: target, source, each file extracted, errors, the outcome.
    const TCorStringList& SummaryList() const { return summaryList_; }

    // DoRestore, then (unless Quiet) a box saying it completed or failed.
    bool Restore(const std::string& zipFile);
    // Extracts the entries matching the masks into BaseDirectory; true when none failed.
    virtual bool DoRestore(const std::string& zipFile);

  private:
    // Runs the tagging and extraction of an opened archive.
    void ExtractMatching(TUnZipper& unZipper);
    void ZipperItemFailure(const TZipItem& item, TZipErrorClass errorClass, int code, bool& abort);
    void ZipperItemProgress(const TZipItem& item, int progress, bool& abort);
    void ZipperArchiveProgress(int progress, bool& abort);
    // Sends the summary list to the user (Summary) or the log.
    void ReportSummary();

    std::string baseDirectory_;
    std::string filter_;
    std::string extraFilter_;
    bool summary_ = false;
    bool quiet_ = false;
    TProgressPanel* progressPanel_ = nullptr;
    TItemProgressEvent onItemProgress_;
    TArchiveProgressEvent onProgress_;
    std::string password_;
    TCorStringList summaryList_{"TBackupNoDB.Summary"};
    bool incomplete_ = false;
    bool progressReported_ = false;
    // The unzipper of the running operation; set only while one runs.
    TUnZipper* unZipper_ = nullptr;
};

// One row per archive entry: its stored name ("/" between folders), in archive order. Raises
// EZipError when the archive cannot be read.
std::unique_ptr<TExtStringList> ListZipContents(const std::string& zipFile);

// The bytes the archive's entries take once unpacked, as its directory declares them (the
// unzipper stops an entry at its declared size). Raises EZipError when the archive cannot be read.
uint64_t UnpackedSize(const std::string& zipFile);

// Extracts the entry whose whole stored name is nameInZip (ignoring case) to dest: a folder
// ending with "/" (the entry keeps its name) or a folder plus a new file name. An existing file
// there is deleted first, also when the entry then turns out to be missing. Raises on every
// failure (Exception with the routine's text, EZipError for archive and data errors).
bool unzipSingleFile(const std::string& zipFile, const std::string& nameInZip,
                     const std::string& dest, const std::string& password);

// Deletes the old copies of names in destDir, then extracts the entries they select. False
// (after an error box) when an old copy cannot be deleted; archive and data errors raise
// EZipError. names must not be null (EAssertionFailed).
bool unzipFilesInList(const std::string& zipFile, const std::string& destDir,
                      const TStringList* names, const std::string& password);
