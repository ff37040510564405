/*
 * Replaces the files of a package so that an interruption can be repaired from what is on disk.
 * Commit saves the plan, lets PutInPlace swap the files one by one, and ends with Finish or, after
 * a failure, with Undo. Recover loads the journal of an earlier run and goes the same ways,
 * judging each file by its staged name, its kept name and its identity. The plan and the removed
 * libraries share one journal file, which Save rewrites from memory and deletes when both are
 * empty.
 */
#include "oInstallJournal.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "FileSystem.h"
#include "PrivateProfile.h"
#include "ShareMode.h"
#include "uStrLib.h"

namespace {

namespace fs = std::filesystem;

const char kJournalSection[] = "Journal";
const char kLibrariesSection[] = "Libraries";
const char kFilesSection[] = "Files";
const char kStagedSuffix[] = ".qlnew";
const char kKeptSuffix[] = ".qlold";
// Journal values are single lines; nothing a file name holds needs more.
constexpr size_t kMaxValue = 4096;

bool Exists(const std::string& path) {
    return platform::GetFileFacts(path, false).has_value();
}

void Remove(const std::string& path) {
    std::error_code ignored;
    fs::remove(path, ignored);
}

// "replaces:device:inode:name"; the name comes last, as it may hold any character but a line
// break.
std::string FileLine(const TStagedFile& file) {
    // A file that replaces an old one may give "1:2049:131:app.exe".
    return std::string(file.replaces ? "1" : "0") + ":" + std::to_string(file.device) + ":" +
           std::to_string(file.inode) + ":" + file.target;
}

// Reads what FileLine wrote. Only the first three colons separate, so "0:2049:131:a:b" gives the
// target "a:b". Other leading marks, empty or overflowing numbers, and empty names are refused, as
// is a name with "/", which could lead out of the program folder.
std::optional<TStagedFile> ParseFileLine(const std::string& line) {
    TStagedFile file;
    size_t start = 0;
    uint64_t* numbers[] = {&file.device, &file.inode};
    const size_t first = line.find(':');
    if (first != 1 || (line[0] != '0' && line[0] != '1')) return std::nullopt;
    file.replaces = line[0] == '1';
    start = first + 1;
    for (uint64_t* number : numbers) {
        const size_t end = line.find(':', start);
        if (end == std::string::npos || end == start) return std::nullopt;
        try {
            *number = std::stoull(line.substr(start, end - start));
        } catch (const std::exception&) {
            return std::nullopt;
        }
        start = end + 1;
    }
    file.target = line.substr(start);
    if (file.target.empty() || file.target.find('/') != std::string::npos) return std::nullopt;
    return file;
}

}  // namespace

TInstallJournal::TInstallJournal(std::string journalFile, std::string programDir)
    : journalFile_(std::move(journalFile)), programDir_(std::move(programDir)) {}

std::string TInstallJournal::StagedName(const std::string& target) {
    return "." + target + kStagedSuffix;
}

std::string TInstallJournal::KeptName(const std::string& target) {
    return "." + target + kKeptSuffix;
}

// With nothing to record, success means that the journal file is gone; a leftover would be acted
// on by the next Recover.
bool TInstallJournal::Save() {
    if (libraries_.empty() && !plan_) {
        Remove(journalFile_);
        return !Exists(journalFile_);
    }
    std::string text =
        "[" + std::string(kJournalSection) + "]\r\nProgramDir=" + programDir_ + "\r\n";
    if (plan_)
        text += "Package=" + plan_->package +
                "\r\nRemovePackage=" + (plan_->removePackage ? "1" : "0") + "\r\n";
    text += "[" + std::string(kLibrariesSection) + "]\r\n";
    for (const auto& [library, backup] : libraries_) text += library + "=" + backup + "\r\n";
    text += "[" + std::string(kFilesSection) + "]\r\n";
    if (plan_)
        for (size_t i = 0; i < plan_->files.size(); ++i)
            text += std::to_string(i) + "=" + FileLine(plan_->files[i]) + "\r\n";
    return platform::ReplaceFileContent(journalFile_, text);
}

void TInstallJournal::Load() {
    libraries_.clear();
    plan_.reset();
    std::string package;
    bool removePackage = false;
    for (const auto& [key, value] :
         platform::ProfileReadSectionEntries(journalFile_, kJournalSection, kMaxValue)) {
        // The recorded folder replaces the constructor's, since the interrupted files lie where
        // that run was working.
        if (SameText(key, "ProgramDir") && !value.empty()) programDir_ = value;
        if (SameText(key, "Package")) package = value;
        if (SameText(key, "RemovePackage")) removePackage = value == "1";
    }
    libraries_ = platform::ProfileReadSectionEntries(journalFile_, kLibrariesSection, kMaxValue);
    const auto lines = platform::ProfileReadSectionEntries(journalFile_, kFilesSection, kMaxValue);
    // A journal without file lines has no plan to complete or undo; it may still list libraries.
    if (lines.empty()) return;
    plan_ = TPlan{package, removePackage, {}};
    for (const auto& line : lines)
        if (auto file = ParseFileLine(line.second)) plan_->files.push_back(*file);
}

// The new list replaces the recorded one and is not added to it.
bool TInstallJournal::RecordLibraries(
    const std::vector<std::pair<std::string, std::string>>& libraries) {
    libraries_ = libraries;
    return Save();
}

void TInstallJournal::ForgetLibraries() {
    libraries_.clear();
    Save();
}

// A rename keeps device and inode, so a target with the staged file's identity is the new file.
// The name alone could not tell it from the old one.
bool TInstallJournal::IsInPlace(const TStagedFile& file) const {
    const auto facts = platform::GetFileFacts(Path(file.target), false);
    return facts && facts->device == file.device && facts->inode == file.inode;
}

// Answers nothing on success. Commit and Recover both use it, so it must cope with a kept file
// left by an interrupted attempt.
std::optional<TCommitFailure> TInstallJournal::PutInPlace(const TStagedFile& file) {
    const std::string target = Path(file.target);
    const std::string kept = Path(KeptName(file.target));
    auto failure = [&](bool inUse, int code) {
        return TCommitFailure{target, inUse, std::strerror(code)};
    };
    // The old file stays untouched unless its replacement is there to take its place.
    if (!Exists(Path(StagedName(file.target)))) return failure(false, ENOENT);
    // Nobody may have the old file open while it is replaced, as on Windows.
    std::unique_ptr<platform::SharedFile> claim;
    // The claim lasts until the method returns, so it covers both the keeping of the old file and
    // the rename.
    if (Exists(target)) {
        int error = 0;
        claim = platform::OpenShared(target, platform::kAccessRead, platform::kDenyAll,
                                     platform::ShareCreate::OpenExisting, &error);
        if (!claim) return failure(error == EBUSY, error);
        // A kept file already there is the old version saved by an interrupted attempt and must
        // not be overwritten.
        if (!Exists(kept)) {
            std::error_code ec;
            // A link leaves the target under its own name, so the program folder is at no moment
            // without this file.
            fs::create_hard_link(target, kept, ec);
            // A file system without hard links gets a copy.
            if (ec && !platform::CopyFileContents(target, kept)) return failure(false, errno);
        }
    }
    std::error_code ec;
    // The rename replaces the target in one step; the old content lives on under its kept name.
    fs::rename(Path(StagedName(file.target)), target, ec);
    if (ec) return failure(false, ec.value());
    return std::nullopt;
}

// Goes by what is on disk, so it also suits a plan that stopped halfway: a file not yet reached
// merely loses its staged copy. One failure does not stop the rest, but the answer is then false.
bool TInstallJournal::Undo(const TPlan& plan) {
    bool undone = true;
    for (auto file = plan.files.rbegin(); file != plan.files.rend(); ++file) {
        const std::string target = Path(file->target);
        const std::string kept = Path(KeptName(file->target));
        Remove(Path(StagedName(file->target)));
        if (Exists(kept)) {
            std::error_code ec;
            fs::rename(kept, target, ec);
            if (ec) undone = false;
        } else if (!file->replaces && IsInPlace(*file)) {
            // A new file without a predecessor is removed only while it is still the one this plan
            // placed; a different file under that name stays.
            Remove(target);
        }
    }
    return undone;
}

void TInstallJournal::RemoveKept(const TPlan& plan) {
    for (const TStagedFile& file : plan.files) Remove(Path(KeptName(file.target)));
}

void TInstallJournal::Finish(const TPlan& plan) {
    RemoveKept(plan);
    if (plan.removePackage) Remove(plan.package);
}

void TInstallJournal::DiscardStaged(const std::vector<TStagedFile>& files) {
    for (const TStagedFile& file : files) Remove(Path(StagedName(file.target)));
}

std::optional<TCommitFailure> TInstallJournal::Commit(const std::string& package,
                                                      bool removePackage,
                                                      const std::vector<TStagedFile>& files) {
    plan_ = TPlan{package, removePackage, files};
    // A copy left from elsewhere would pass for the old file on an undo.
    RemoveKept(*plan_);
    // The plan must be on disk before the first file changes. If it cannot be written, the program
    // folder keeps its installed files and the staged ones remain for the caller to discard.
    if (!Save()) {
        // Taken at once, as later calls may change errno.
        const int code = errno;
        plan_.reset();
        return TCommitFailure{journalFile_, false, std::strerror(code)};
    }
    for (const TStagedFile& file : files) {
        if (auto failure = PutInPlace(file)) {
            // If the undo fails, the plan stays in memory and in the journal, so that Recover can
            // try again.
            if (Undo(*plan_)) {
                plan_.reset();
                Save();
            }
            return failure;
        }
    }
    // Finishing comes before the plan is dropped. A run killed in between leaves a plan whose
    // files are all in place, and Recover simply finishes it again.
    Finish(*plan_);
    plan_.reset();
    Save();
    return std::nullopt;
}

std::vector<std::string> TInstallJournal::Recover() {
    std::vector<std::string> done;
    if (Exists(journalFile_)) {
        Load();
        if (plan_) {
            bool complete = true;
            // Decided before anything is touched: every file must be either in place or still
            // staged. With two of three in place and the third staged, the installation is
            // completed; if the third is neither, all three are undone.
            for (const TStagedFile& file : plan_->files)
                if (!Exists(Path(StagedName(file.target))) && !IsInPlace(file)) complete = false;
            for (const TStagedFile& file : plan_->files) {
                if (!complete) break;
                // Files without a staged copy are in place already. A failure here turns the whole
                // plan over to the undo.
                if (Exists(Path(StagedName(file.target))) && PutInPlace(file)) complete = false;
            }
            if (complete) {
                Finish(*plan_);
                done.push_back("Completed the interrupted installation of " + plan_->package +
                               ": its " + std::to_string(plan_->files.size()) +
                               " files are in place");
            } else if (Undo(*plan_)) {
                done.push_back("Undid the interrupted installation of " + plan_->package +
                               ": the files it had replaced are back");
            } else {
                done.push_back("Could not undo the interrupted installation of " + plan_->package +
                               "; the journal " + journalFile_ + " keeps it");
                // Leaving now keeps the journal and skips the removal of hidden files below, which
                // would delete the kept files the next attempt needs.
                return done;
            }
            plan_.reset();
        }
        for (const auto& [library, backup] : libraries_) {
            const std::string path = Path(library);
            const std::string backupPath = Path(backup);
            // A library that exists, old or new, is left alone and only its backup goes. The
            // backup is moved back just when the library is missing.
            if (!Exists(path) && Exists(backupPath)) {
                std::error_code ec;
                fs::rename(backupPath, path, ec);
                if (ec) {
                    done.push_back("Could not restore " + library + " from " + backup + ": " +
                                   ec.message());
                    // The journal still lists the libraries, so the next run tries again.
                    return done;
                }
                done.push_back("Restored " + library + " from " + backup);
            }
            Remove(backupPath);
        }
        libraries_.clear();
        Save();
    }
    // Runs without a journal too, because a run killed while staging leaves hidden files but no
    // plan. It must come last, when no plan needs them any more.
    RemoveStrayHiddenFiles();
    return done;
}

void TInstallJournal::RemoveStrayHiddenFiles() {
    for (const std::string& name : platform::ListDirectory(programDir_)) {
        if (name.size() < 2 || name[0] != '.') continue;
        if (!EndsText(name, kStagedSuffix, true) && !EndsText(name, kKeptSuffix, true)) continue;
        const auto facts = platform::GetFileFacts(Path(name), false);
        // Directories stay, even with a matching name.
        if (facts && !facts->isDirectory) Remove(Path(name));
    }
}
