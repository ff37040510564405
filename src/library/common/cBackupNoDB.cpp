/*
 * Restores the zip entries that match a set of masks into a base folder, and offers free functions
 * that list, measure or extract an archive without a restore object. A restore opens the archive,
 * tags entries and lets the unzipper run; its callbacks come back into the object and record
 * failures in incomplete_ and text in summaryList_. Password, folder and filters are read while
 * the restore runs, so they must be set before it.
 */
#include "cBackupNoDB.h"

#include <utility>

#include "CorvDlg.h"
#include "RzCsIntf.h"
#include "UIHooks.h"
#include "uDebug.h"
#include "uFileLib.h"
#include "uStrLib.h"

namespace {
// Marks the unzipper of a running operation for the time it runs.
class ActiveUnZipper {
  public:
    // Keeps the slot's earlier pointer, so a restore started while another runs on the same object
    // gives the outer one its unzipper back.
    ActiveUnZipper(TUnZipper*& slot, TUnZipper* unZipper)
        : slot_(slot), outer_(std::exchange(slot, unZipper)) {}
    ~ActiveUnZipper() { slot_ = outer_; }
    ActiveUnZipper(const ActiveUnZipper&) = delete;
    ActiveUnZipper& operator=(const ActiveUnZipper&) = delete;

  private:
    TUnZipper*& slot_;
    TUnZipper* outer_;
};

// Why a file could not be written, told from who holds it open.
std::string FileStateDetail(const std::string& path, int code) {
    // The probes may throw too; answering that as a missing file keeps the failure report itself
    // from breaking off.
    try {
        if (!FileExists(path)) return "File not found";
        if (!CheckFileAccess(path, 64))
            return "Another user or process has the file opened exclusive";
        if (CheckFileAccess(path, 16)) return "Error code: " + IntToStr(code);
        return "Another user or process has the file opened shared";
    } catch (const std::exception&) {
        return "File not found";
    }
}
}  // namespace

TBackupNoDB::TBackupNoDB() = default;
TBackupNoDB::~TBackupNoDB() = default;

void TBackupNoDB::SetPassword(const std::string& password) {
    password_ = password;
}

bool TBackupNoDB::Restore(const std::string& zipFile) {
    const bool restored = DoRestore(zipFile);
    // quiet_ holds back just this closing message; DoRestore still shows its own error dialogs
    // and, with summary_ set, the summary.
    if (!quiet_) {
        const std::string text = "Restore from '" + zipFile + "' to '" + baseDirectory_ + "' ";
        if (restored)
            ShowInfoMsg(text + "complete");
        else
            ShowErrorMsg(text + "failed");
    }
    return restored;
}

bool TBackupNoDB::DoRestore(const std::string& zipFile) {
    const std::string where = std::string(" [") + ClassName() + ".DoRestore]";
    try {
        incomplete_ = false;
        if (unZipper_ && IsDebugMode())
            ShowErrorMsg("FUnZipper not nil [TBackupNoDB.CreateUnZipper]");
        if (!FileExists(zipFile)) {
            ShowErrorMsg("Failed to open file \"" + zipFile + "\". File does not exist" + where);
            return false;
        }
        std::unique_ptr<TUnZipper> unZipper;
        try {
            // The constructor reads the archive's directory, so an unreadable zip ends here; a
            // wrong password shows later, as a failure of an encrypted entry.
            unZipper = std::make_unique<TUnZipper>(zipFile, password_);
        } catch (const std::exception& e) {
            ShowErrorMsg("Failed to open file \"" + zipFile + "\" with error \"" +
                         ExceptionClassName(e) + ": " + e.what() + "\"" + where);
            return false;
        }
        // Declared after unZipper and so destroyed before it: unZipper_ is put back while its
        // target is still alive, on an exception too.
        ActiveUnZipper active(unZipper_, unZipper.get());

        summaryList_.Clear();
        summaryList_.Add("Restore to directory: " + baseDirectory_);
        summaryList_.Add("From zip file: " + zipFile);
        // The inner try lets the summary be finished and reported even after an extraction that
        // threw.
        try {
            ExtractMatching(*unZipper);
        } catch (const std::exception& e) {
            // Whatever stopped the extraction, the restore did not complete.
            incomplete_ = true;
            if (IsDebugMode())
                ShowErrorMsg(std::string("DEBUG: Exception in [TBackupNoDB.DoRestore]\r") +
                             e.what());
        }
        summaryList_.Add(incomplete_ ? "Restore incomplete" : "Restore complete");
        ReportSummary();
        return !incomplete_;
    } catch (const std::exception& e) {
        ShowInfoMsg(std::string("Exception in [TBackupNoDB.DoRestore]\r") + e.what());
        return false;
    }
}

// With a failure handler set, ExtractTaggedItems passes failures to ZipperItemFailure instead of
// raising them. The handlers may capture this because the unzipper lives no longer than the
// DoRestore call.
void TBackupNoDB::ExtractMatching(TUnZipper& unZipper) {
    unZipper.SetOnItemFailure(
        [this](const TZipItem& item, TZipErrorClass errorClass, int code, bool& abort) {
            ZipperItemFailure(item, errorClass, code, abort);
        });
    unZipper.SetOnItemProgress([this](const TZipItem& item, int progress, bool& abort) {
        ZipperItemProgress(item, progress, abort);
    });
    unZipper.SetOnArchiveProgress(
        [this](int progress, bool& abort) { ZipperArchiveProgress(progress, abort); });
    unZipper.SetBaseDirectory(baseDirectory_);
    unZipper.ClearTags();
    // Both filters form one list: "*.txt" and "*.ini" give "*.txt;*.ini;", hence two masks. With
    // both empty no mask is left and nothing is tagged.
    auto masks =
        SplitStr(IncludeTrailingChar(filter_ + ";" + extraFilter_, ';'), ";", false, true, true);
    for (int i = 0; i < masks->Count(); ++i) {
        const std::string mask = TrimBlanks((*masks)[i]);
        if (!mask.empty()) unZipper.TagItems(mask);
    }
    // An abort from a progress handler leaves the restore incomplete too.
    if (!unZipper.ExtractTaggedItems()) incomplete_ = true;
}

// summary_ chooses the policy. Without it the first failure shows a dialog and aborts; with it
// failures are collected and extraction goes on, so if the third of ten files fails, the other
// seven are still tried and Restore answers false.
void TBackupNoDB::ZipperItemFailure(const TZipItem& item, TZipErrorClass errorClass, int code,
                                    bool& abort) {
    const std::string className = ZipErrorClassName(errorClass);
    // The state of the file the item was being written to; the kit's own text for data errors.
    const std::string detail =
        errorClass == ecZipKit ? ZipErrorText(code) : FileStateDetail(item.DiskFileName, code);
    if (!summary_) {
        if (!incomplete_) {
            std::string text = "Zip error on file \"" + item.FileName + "\" [" + className + "]";
            if (!detail.empty()) text += "\r" + detail;
            ShowErrorMsg(text);
            incomplete_ = true;
        }
        abort = true;
        return;
    }
    summaryList_.Add("Zip error on file " + item.FileName);
    if (!detail.empty()) summaryList_.Add("    " + detail + " [" + className + "]");
    // abort stays untouched here, so ExtractTaggedItems can still answer true; this flag is what
    // carries the failure to DoRestore.
    incomplete_ = true;
}

void TBackupNoDB::ZipperItemProgress(const TZipItem& item, int progress, bool& abort) {
    if (onItemProgress_) onItemProgress_(this, item, progress, abort);
    // Progress 100 arrives once the file is in place, so the line records finished files.
    if (progress >= 100) summaryList_.Add("Extracting " + item.FileName);
}

// A throwing handler or panel must not stop the extraction: the exception ends here and is noted
// only when summary_ is set.
void TBackupNoDB::ZipperArchiveProgress(int progress, bool& abort) {
    try {
        if (onProgress_) onProgress_(this, progress, abort);
        if (progressPanel_) StepProgressPanelTo(*progressPanel_, progress, !progressReported_);
        // Set after the calls above, so if the very first report throws, the next one still
        // prepares the panel.
        progressReported_ = true;
    } catch (const std::exception& e) {
        if (summary_)
            summaryList_.Add(std::string("Exception in [TBackupNoDB.zipperArchiveProgress] : ") +
                             e.what());
    }
}

void TBackupNoDB::ReportSummary() {
    if (summary_)
        MsgDlg(TrimTrailingNewlines(summaryList_.Text()), TMsgDlgType::mtInformation,
               mbOK | mbHelp);
    else
        CodeSiteLog().SendStringList("Summary", summaryList_);
}

std::unique_ptr<TExtStringList> ListZipContents(const std::string& zipFile) {
    TUnZipper unZipper(zipFile, "");
    auto list = std::make_unique<TExtStringList>("ListZipContents");
    // Folder entries are listed too, since nothing filters on IsDirectory.
    for (int i = 0; i < unZipper.Count(); ++i) list->Add(unZipper.Item(i).FileName);
    return list;
}

// Adds up the uncompressed sizes the archive's directory declares, without reading entry data:
// entries of 1000 and 24 bytes give 1024.
uint64_t UnpackedSize(const std::string& zipFile) {
    const TUnZipper unZipper(zipFile, "");
    uint64_t size = 0;
    for (int i = 0; i < unZipper.Count(); ++i) size += unZipper.Item(i).Size;
    return size;
}

// Fails by throwing, never by returning false. A dest that ends in a folder keeps the stored name:
// "out\" with "a.txt" writes "out\a.txt", while "out\b.txt" renames the file.
bool unzipSingleFile(const std::string& zipFile, const std::string& nameInZip,
                     const std::string& dest, const std::string& password) {
    const std::string folder = ExtractFilePath(dest);
    if (!folder.empty() && !TryForceDirectories(folder))
        throw Exception("[unzipSingleFile] Failed to create directory '" + folder + "'");
    std::string outName = ExtractFileName(dest);
    if (outName.empty()) outName = nameInZip;
    const std::string target = folder + outName;
    // With the old file removed first, a file found there afterwards came from this archive.
    if (FileExists(target) && !DeleteFileWithRetry(target, 0))
        throw Exception("[unzipSingleFile] Failed to delete '" + target + "'");

    TUnZipper unZipper(zipFile, password);
    const int index = unZipper.FindItem(nameInZip);
    if (index < 0)
        throw Exception("[unzipSingleFile] Failed to find '" + nameInZip + "' in archive '" +
                        zipFile + "'");
    unZipper.ExtractAs(index, target);
    if (!FileExists(target)) throw Exception("[unzipSingleFile] Failed to create '" + target + "'");
    return true;
}

bool unzipFilesInList(const std::string& zipFile, const std::string& destDir,
                      const TStringList* names, const std::string& password) {
    if (!names)
        throw EAssertionFailed("slReqdFiles parameter is null [cBckupNoDB.unzipFilesInList]");
    const std::string dir = AddBackslash(destDir);
    bool deleteFailed = false;
    // The loop runs on after a failed deletion so that every blocked file is logged; nothing is
    // extracted then, and files already deleted stay gone.
    for (int i = 0; i < names->Count(); ++i) {
        const std::string path = dir + (*names)[i];
        if (FileExists(path) && !DeleteFileWithRetry(path, 1)) {
            CodeSiteLog().SendValue("unzipFilesInList - failed to delete", path);
            deleteFailed = true;
        }
    }
    if (deleteFailed) {
        ShowErrorMsg("Unable to delete files in " + RemoveBackslash(dir));
        return false;
    }

    TUnZipper unZipper(zipFile, password);
    unZipper.SetBaseDirectory(dir);
    unZipper.ClearTags();
    // Each name now serves as a mask; without a folder part it selects entries in every folder, so
    // "a.txt" tags "docs/a.txt" as well.
    for (int i = 0; i < names->Count(); ++i) unZipper.TagItems((*names)[i]);
    const int found = unZipper.TaggedCount();
    // No handlers are set, so nothing can abort and the first failure raises EZipError to the
    // caller.
    unZipper.ExtractTaggedItems();
    if (IsDebugMode() && found != names->Count())
        ShowErrorMsg("Debug: unzipFilesInList requested " + IntToStr(names->Count()) +
                     " files, but only " + IntToStr(found) + " were found in the zip");
    return true;
}
