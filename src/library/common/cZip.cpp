#include "cZip.h"

#include <zip.h>

#include <algorithm>
#include <filesystem>
#include <utility>

#include "CorvDlg.h"
#include "RzCsIntf.h"
#include "uDebug.h"
#include "uFileLib.h"

namespace {
// A regular file's type bits of a Unix mode, as stored in the high 16 bits of the attributes.
constexpr uint32_t kUnixRegularFile = 0100000;
constexpr uint32_t kDosReadOnly = 0x01;

// The state pointer is the std::function that AddOpening registered. libzip passes a fraction,
// which is rounded to the nearest percent: 0.994 gives 99 and 0.996 gives 100.
void ProgressCallback(zip_t*, double progress, void* state) {
    static_cast<std::function<void(int)>*>(state)->operator()(int(progress * 100 + 0.5));
}
}  // namespace

TCorZip::TCorZip()
    : unattended_(CorvDlgActions == pmaLog),
      verbose_(DebugOption("ZipMasterVerbose")),
      trace_(DebugOption("ZipMasterTrace")) {}

TCorZip::~TCorZip() = default;

void TCorZip::SetZipFileName(const std::string& fileName) {
    zipFileName_ = fileName;
    // The old reader goes first, so a missing or unreadable new file leaves no reader behind that
    // still belongs to the previous name.
    unZipper_.reset();
    errCode_ = 0;
    if (!FileExists(fileName)) return;
    try {
        unZipper_ = std::make_unique<TUnZipper>(fileName, password_, true);
    } catch (const EZipError& e) {
        Fail(e.Code(), e.Message());
    }
}

bool TCorZip::Test() {
    if (!unZipper_) {
        // A directory that could not be read has reported its error already.
        if (errCode_ == 0)
            Fail(ZIP_ER_NOENT,
                 "Cannot open archive \"" + zipFileName_ + "\": " + ZipErrorText(ZIP_ER_NOENT));
        return false;
    }
    if (trace_) ReportMessage(0, "Testing " + zipFileName_);
    errCode_ = 0;
    // The password may have changed since SetZipFileName built the reader, so it is handed over
    // again here.
    unZipper_->SetPassword(password_);
    bool passwordProven = false, passwordRefuted = false;
    // Entry index and error code of encrypted entries whose failure can't be judged until all the
    // others have been tried.
    std::vector<std::pair<int, int>> doubtful;
    for (int i = 0; i < unZipper_->Count(); ++i) {
        const TZipItem& item = unZipper_->Item(i);
        int code = unZipper_->TestItem(i, false);
        if (item.Encrypted) {
            if (code == 0) {
                passwordProven = true;
            } else if (code == ZIP_ER_NOPASSWD || code == ZIP_ER_WRONGPASSWD) {
                passwordRefuted = true;
                // The password does not open this entry, so the second attempt settles for
                // checking that it is whole, and its result replaces the password error.
                code = unZipper_->TestItem(i, true);
            } else {
                doubtful.emplace_back(i, code);
                continue;
            }
        }
        if (code != 0) return Fail(code, ZipErrorText(code) + ": " + item.FileName);
        if (verbose_) ReportMessage(0, "Tested " + item.FileName);
    }
    // A data error under a password that opened no entry soundly may come from a wrong password
    // that passed the one-byte password check: then only the data's completeness is testable.
    for (auto [index, code] : doubtful) {
        // Suppose one entry refuses the password and another gives a data error. If no encrypted
        // entry tested well, the second is retested for completeness only; if one did, the
        // password is right and the data error stands.
        if (passwordRefuted && !passwordProven) code = unZipper_->TestItem(index, true);
        if (code != 0)
            return Fail(code, ZipErrorText(code) + ": " + unZipper_->Item(index).FileName);
    }
    if (trace_) ReportMessage(0, "Tested " + zipFileName_);
    return true;
}

bool TCorZip::Add() {
    return AddOpening(ZIP_CREATE);
}

bool TCorZip::AddOpening(int openFlags) {
    errCode_ = 0;
    if (trace_) ReportMessage(0, "Adding to " + zipFileName_);
    // The list is built before the archive is opened, so when nothing matches an existing archive
    // stays as it is, even under ZIP_TRUNCATE.
    const std::vector<std::string> files = ExpandSpecs();
    if (files.empty()) return Fail(kZipErrNothingToAdd, ZipErrorText(kZipErrNothingToAdd));
    // The reader reflects the contents before the add, so Test needs another SetZipFileName
    // afterwards.
    unZipper_.reset();
    int error = 0;
    ZipArchivePtr archive(zip_open(zipFileName_.c_str(), openFlags, &error));
    if (!archive)
        return Fail(error, "Cannot open archive \"" + zipFileName_ + "\": " + ZipErrorText(error));
    for (const std::string& file : files)
        if (!AddFile(archive.get(), file)) return false;
    // libzip keeps only the address of this local, so it must outlive zip_close, which does the
    // compressing and writing and makes the calls.
    std::function<void(int)> progress = [this](int percent) { ReportProgress(percent); };
    zip_register_progress_callback_with_state(archive.get(), 0.01, ProgressCallback, nullptr,
                                              &progress);
    if (zip_close(archive.get()) != 0) {
        const int code = zip_error_code_zip(zip_get_error(archive.get()));
        return Fail(code, "Cannot write archive \"" + zipFileName_ + "\": " + ZipErrorText(code));
    }
    // zip_close has freed the archive.
    archive.release();
    if (trace_) ReportMessage(0, "Added " + std::to_string(files.size()) + " files");
    return true;
}

bool TCorZip::AddFile(zip* archive, const std::string& path) {
    // Only the name part is stored, so a/x.txt and b/x.txt both become x.txt and the later one
    // replaces the earlier.
    const std::string name = ExtractFileName(path);
    zip_source_t* source = zip_source_file(archive, path.c_str(), 0, -1);
    const zip_int64_t index =
        source ? zip_file_add(archive, name.c_str(), source, ZIP_FL_OVERWRITE) : -1;
    if (index < 0) {
        // A successful zip_file_add takes over the source; only after a failed one is it still
        // ours to free.
        if (source) zip_source_free(source);
        const int code = zip_error_code_zip(zip_get_error(archive));
        return Fail(code, ZipErrorText(code) + ": " + path);
    }
    // Out-of-range levels are pulled in: 12 becomes 9, and -1 becomes 0, which stores without
    // compression.
    const int level = std::clamp(addCompLevel_, 0, 9);
    const std::filesystem::perms perms = std::filesystem::status(path).permissions();
    const bool readOnly =
        (perms & std::filesystem::perms::owner_write) == std::filesystem::perms::none;
    // Mode 0644 gives 0x81A40000; mode 0444 gives 0x81240001, the low bit telling DOS-style
    // readers that the file is read-only.
    const uint32_t attributes =
        ((kUnixRegularFile | uint32_t(perms)) << 16) | (readOnly ? kDosReadOnly : 0);
    if (zip_set_file_compression(archive, index, level ? ZIP_CM_DEFLATE : ZIP_CM_STORE,
                                 zip_uint32_t(level)) != 0 ||
        zip_file_set_external_attributes(archive, index, 0, ZIP_OPSYS_UNIX, attributes) != 0 ||
        (!password_.empty() &&
         zip_file_set_encryption(archive, index, ZIP_EM_TRAD_PKWARE, password_.c_str()) != 0)) {
        const int code = zip_error_code_zip(zip_get_error(archive));
        return Fail(code, ZipErrorText(code) + ": " + path);
    }
    if (verbose_) ReportMessage(0, "Adding " + name);
    return true;
}

std::vector<std::string> TCorZip::ExpandSpecs() {
    std::vector<std::string> files;
    for (int i = 0; i < fSpecArgs_.Count(); ++i) {
        const std::string& spec = fSpecArgs_[i];
        const std::string mask = ExtractFileName(spec);
        // Wildcards count only in the name part. A plain name that is missing is reported but does
        // not fail the run unless no file is left at all.
        if (mask.find_first_of("*?") == std::string::npos) {
            if (FileExists(spec))
                files.push_back(spec);
            else
                ReportMessage(ZIP_ER_NOENT, ZipErrorText(ZIP_ER_NOENT) + ": " + spec);
            continue;
        }
        auto found = FindFiles(ExtractFilePath(spec), mask, true);
        for (int f = 0; f < found->Count(); ++f)
            if (FileExists((*found)[f])) files.push_back((*found)[f]);
    }
    return files;
}

// Always answers false, so callers can return its result directly. The log and OnMessage get the
// message before a box can block.
bool TCorZip::Fail(int code, const std::string& message) {
    errCode_ = code;
    ReportMessage(code, message);
    if (!unattended_) ShowErrorMsg(message);
    return false;
}

void TCorZip::ReportMessage(int code, const std::string& message) {
    CodeSiteLog().SendValue("Zip Message", std::to_string(code) + " - " + message);
    if (onMessage_) onMessage_(code, message);
}

void TCorZip::ReportProgress(int percent) {
    if (onProgress_) onProgress_(percent);
    if (progressPanel_) StepProgressPanelTo(*progressPanel_, percent, !progressReported_);
    progressReported_ = true;
}

bool TCorZip::ValidZip(const std::string& fileName, const std::string& password) {
    try {
        if (!IsPKZipFile(fileName)) return false;
        TCorZip zip;
        // Must precede SetZipFileName, which would otherwise show an error box for an unreadable
        // archive.
        zip.SetUnattended(true);
        zip.SetPassword(password);
        zip.SetZipFileName(fileName);
        // Skipped when reading the directory has failed, which keeps that first error code for the
        // log.
        if (zip.ErrCode() == 0) zip.Test();
        if (zip.ErrCode() == 0) return true;
        CodeSiteLog().SendError("[TCorZip.ValidZip] Error code " + std::to_string(zip.ErrCode()) +
                                ": " + fileName);
        return false;
    } catch (const std::exception& e) {
        CodeSiteLog().SendException("[TCorZip.ValidZip] Quite Exception", e);
        return false;
    }
}

bool TCorZip::ZipFiles(const std::string& zipFile, const TStringList& specs, bool unattended,
                       int compLevel, const std::string& password) {
    // The existing file is replaced by the rename at the end, never deleted first: the name may
    // be one that GetUniqueFileName reserved, and a rival run would take it in between.
    if (FileExists(zipFile) && IsFileReadOnly(zipFile)) {
        ShowErrorMsg("Destination file \"" + zipFile +
                     "\" already exists and cannot be overwritten [TCorZip.ZipFiles]");
        return false;
    }
    TCorZip zip;
    zip.SetUnattended(unattended);
    zip.SetZipFileName(zipFile);
    zip.SetPassword(password);
    zip.SetAddCompLevel(compLevel);
    zip.FSpecArgs().Assign(specs);
    // ZIP_TRUNCATE makes libzip ignore the entries of an existing file; with ZIP_CREATE alone, as
    // in Add, they would be kept.
    return zip.AddOpening(ZIP_CREATE | ZIP_TRUNCATE);
}

bool ZipSingleFile(const std::string& zipFile, const std::string& fileSpec,
                   const std::string& password, bool unattended, int compLevel) {
    TStringList specs;
    specs.Add(fileSpec);
    return TCorZip::ZipFiles(zipFile, specs, unattended, compLevel, password);
}
