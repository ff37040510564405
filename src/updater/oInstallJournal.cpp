#include "oInstallJournal.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "FileSystem.h"
#include "PrivateProfile.h"
#include "ShareMode.h"
#include "uFileLib.h"
#include "uReleaseSignature.h"
#include "uStrLib.h"

namespace {

namespace fs = std::filesystem;

const char kJournalSection[] = "Journal";
const char kLibrariesSection[] = "Libraries";
const char kPackageSection[] = "Package";
const char kStagedSuffix[] = ".qlnew";
const char kKeptSuffix[] = ".qlold";
const char kNoFile[] = "-";
// Journal values are single lines; nothing a file name holds needs more.
constexpr size_t kMaxValue = 4096;

bool Exists(const std::string& path) {
    return platform::GetFileFacts(path, false).has_value();
}

void Remove(const std::string& path) {
    std::error_code ignored;
    fs::remove(path, ignored);
}

// "bytes:sha256", or "-:-" for no file.
std::string ContentText(const std::optional<TFileContent>& content) {
    if (!content) return std::string(kNoFile) + ":" + kNoFile;
    return std::to_string(content->bytes) + ":" + content->sha256;
}

// Takes "bytes:sha256:" off the front of text; false when it is not there. absent: "-:-:".
bool TakeContent(std::string& text, std::optional<TFileContent>& content) {
    const size_t colon1 = text.find(':');
    const size_t colon2 = colon1 == std::string::npos ? colon1 : text.find(':', colon1 + 1);
    if (colon2 == std::string::npos) return false;
    const std::string bytes = text.substr(0, colon1);
    const std::string sha = text.substr(colon1 + 1, colon2 - colon1 - 1);
    text.erase(0, colon2 + 1);
    if (bytes == kNoFile && sha == kNoFile) {
        content.reset();
        return true;
    }
    if (bytes.empty() || bytes.size() > 18 || bytes.find_first_not_of("0123456789") != bytes.npos ||
        sha.size() != 64 || sha.find_first_not_of("0123456789abcdef") != sha.npos)
        return false;
    content = TFileContent{std::stoll(bytes), sha};
    return true;
}

// "new bytes:new sha256:old bytes:old sha256:name"; the name comes last, as it may hold any
// character but a line break.
std::string FileLine(const TStagedFile& file) {
    return ContentText(file.content) + ":" + ContentText(file.old) + ":" + file.target;
}

bool IsPlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

std::optional<TStagedFile> ParseFileLine(std::string line) {
    TStagedFile file;
    std::optional<TFileContent> content;
    if (!TakeContent(line, content) || !content || !TakeContent(line, file.old) ||
        !IsPlainName(line))
        return std::nullopt;
    file.content = *content;
    file.target = line;
    return file;
}

std::string LibraryLine(const TKeptLibrary& library) {
    return ContentText(library.content) + ":" + library.backup;
}

std::optional<TKeptLibrary> ParseLibraryLine(const std::string& library, std::string line) {
    std::optional<TFileContent> content;
    if (!IsPlainName(library) || !TakeContent(line, content) || !content || !IsPlainName(line))
        return std::nullopt;
    return TKeptLibrary{library, line, *content};
}

std::string CompletedLine(const std::string& package, size_t files) {
    return "Completed the interrupted installation of " + package + ": its " +
           std::to_string(files) + " files are in place";
}

std::string KeptLine(const std::string& package, const std::string& journal) {
    return "Could not undo the interrupted installation of " + package + "; the journal " +
           journal + " keeps it";
}

std::string UndoneLine(const std::string& package) {
    return "Undid the interrupted installation of " + package +
           ": the files it had replaced are back";
}

}  // namespace

std::optional<TFileContent> ContentOf(const std::string& path) {
    // A pipe or a device would block the reader or never end.
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(path, ec))) return std::nullopt;
    try {
        const TSignedFile described = DescribeFile(path, "");
        return TFileContent{described.Bytes, described.Sha256};
    } catch (const ESignatureError&) {
        return std::nullopt;
    }
}

TInstallJournal::TInstallJournal(std::string journalFile, std::string programDir)
    : journalFile_(std::move(journalFile)), programDir_(std::move(programDir)) {}

TInstallJournal::~TInstallJournal() = default;

std::string TInstallJournal::StagedName(const std::string& target) {
    return "." + target + kStagedSuffix;
}

std::string TInstallJournal::KeptName(const std::string& target) {
    return "." + target + kKeptSuffix;
}

bool TInstallJournal::Matches(const std::string& path, const TFileContent& content) const {
    // The size is asked first: most files that differ differ in it.
    const auto facts = platform::GetFileFacts(path, false);
    if (!facts || facts->size != content.bytes) return false;
    const auto actual = ContentOf(path);
    return actual && *actual == content;
}

std::string TInstallJournal::PackageSection(size_t index) {
    return kPackageSection + std::to_string(index + 1);
}

bool TInstallJournal::Save() {
    if (libraries_.empty() && plans_.empty()) return platform::RemoveDurably(journalFile_);
    std::string text = "[" + std::string(kJournalSection) + "]\r\nProgramDir=" + programDir_ +
                       "\r\nPackages=" + std::to_string(plans_.size()) +
                       "\r\nCommitted=" + (committed_ ? "1" : "0") + "\r\n";
    text += "[" + std::string(kLibrariesSection) + "]\r\n";
    for (const TKeptLibrary& library : libraries_)
        text += library.library + "=" + LibraryLine(library) + "\r\n";
    for (size_t p = 0; p < plans_.size(); ++p) {
        const TPlan& plan = plans_[p];
        text += "[" + PackageSection(p) + "]\r\nPackage=" + plan.package +
                "\r\nRemovePackage=" + (plan.removePackage ? "1" : "0") + "\r\n";
        for (size_t i = 0; i < plan.files.size(); ++i)
            text += std::to_string(i) + "=" + FileLine(plan.files[i]) + "\r\n";
    }
    return platform::ReplaceFileContent(journalFile_, text);
}

bool TInstallJournal::Load() {
    libraries_.clear();
    plans_.clear();
    committed_ = false;
    // A journal without its count of packages is of an earlier kind, which this run cannot
    // judge by content: it stays for an administrator.
    std::optional<size_t> packages;
    for (const auto& [key, value] :
         platform::ProfileReadSectionEntries(journalFile_, kJournalSection, kMaxValue)) {
        if (SameText(key, "ProgramDir") && !value.empty()) programDir_ = value;
        if (SameText(key, "Committed")) committed_ = value == "1";
        if (SameText(key, "Packages")) {
            if (value.empty() || value.size() > 6 || !IsDigits(value)) return false;
            packages = std::stoul(value);
        }
    }
    for (const auto& [library, line] :
         platform::ProfileReadSectionEntries(journalFile_, kLibrariesSection, kMaxValue)) {
        const auto kept = ParseLibraryLine(library, line);
        if (!kept) return false;
        libraries_.push_back(*kept);
    }
    if (!packages) return false;
    for (size_t p = 0; p < *packages; ++p) {
        TPlan plan;
        for (const auto& [key, value] :
             platform::ProfileReadSectionEntries(journalFile_, PackageSection(p), kMaxValue)) {
            if (SameText(key, "Package")) {
                plan.package = value;
            } else if (SameText(key, "RemovePackage")) {
                plan.removePackage = value == "1";
            } else {
                const auto file = ParseFileLine(value);
                if (!file) return false;
                plan.files.push_back(*file);
            }
        }
        // A package whose files all came with a later one has none of its own.
        if (plan.package.empty()) return false;
        plans_.push_back(std::move(plan));
    }
    return true;
}

bool TInstallJournal::SyncProgramFolder() {
    return platform::SyncFolder(programDir_);
}

bool TInstallJournal::SaveAfterProgramFolder() {
    // A journal in the program folder makes the folder's entries durable with its own, before
    // anything that counts on them happens.
    const bool sameFolder = programDir_ == ExtractFilePath(journalFile_);
    return (sameFolder || SyncProgramFolder()) && Save();
}

bool TInstallJournal::RecordLibraries(const std::vector<TKeptLibrary>& libraries) {
    libraries_ = libraries;
    // The backups' names reach the disk before the libraries go.
    return SaveAfterProgramFolder();
}

void TInstallJournal::ForgetLibraries() {
    libraries_.clear();
    Save();
}

std::optional<TCommitFailure> TInstallJournal::KeepOld(const TStagedFile& file, TClaims& claims) {
    const std::string target = Path(file.target);
    auto failure = [&](bool inUse, int code) {
        return TCommitFailure{target, inUse, std::strerror(code)};
    };
    // The old file stays untouched unless its replacement is there to take its place.
    if (!Exists(Path(StagedName(file.target)))) return failure(false, ENOENT);
    if (!Exists(target)) return std::nullopt;
    // Nobody may have the old file open while it is replaced, as on Windows.
    int error = 0;
    auto claim = platform::OpenShared(target, platform::kAccessRead, platform::kDenyAll,
                                      platform::ShareCreate::OpenExisting, &error);
    if (!claim) return failure(error == EBUSY, error);
    claims.push_back(std::move(claim));
    const std::string kept = Path(KeptName(file.target));
    if (Exists(kept)) return std::nullopt;
    std::error_code ec;
    fs::create_hard_link(target, kept, ec);
    // A file system without hard links gets a copy, durable like the file it stands for.
    if (ec && !(platform::CopyFileContents(target, kept) && platform::SyncFile(kept)))
        return failure(false, errno);
    return std::nullopt;
}

std::optional<TCommitFailure> TInstallJournal::Replace(const TStagedFile& file) {
    const std::string target = Path(file.target);
    if (!platform::ReplaceDurably(Path(StagedName(file.target)), target,
                                  {.data = true, .folder = true}))
        return TCommitFailure{target, false, std::strerror(errno)};
    return std::nullopt;
}

bool TInstallJournal::Undo(const TPlan& plan, std::vector<std::string>& damaged) {
    bool undone = true;
    for (auto file = plan.files.rbegin(); file != plan.files.rend(); ++file) {
        const std::string target = Path(file->target);
        const std::string kept = Path(KeptName(file->target));
        Remove(Path(StagedName(file->target)));
        // What stood there without content of its own (a link, a pipe) comes back as it was.
        if (file->old ? Matches(kept, *file->old) : Exists(kept)) {
            if (!platform::ReplaceDurably(kept, target, {.data = true, .folder = true}))
                undone = false;
        } else if (!file->old && Matches(target, file->content)) {
            Remove(target);
        }
    }
    // The old files are durably back before the journal that knows of them goes.
    if (!SyncProgramFolder()) undone = false;
    for (const TStagedFile& file : plan.files) {
        const std::string target = Path(file.target);
        if (file.old ? Matches(target, *file.old) : !Matches(target, file.content)) continue;
        damaged.push_back(target +
                          (Matches(target, file.content)
                               ? " keeps its new content, while others could not be "
                                 "completed,"
                               : " holds neither its old nor its new content") +
                          " after the interrupted installation of " + plan.package);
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

void TInstallJournal::AddStaged(const std::string& package, bool removePackage,
                                const std::vector<TStagedFile>& files) {
    const size_t index = staged_.size();
    for (const TStagedFile& file : files) {
        const auto [earlier, added] = stagedBy_.try_emplace(file.target, index);
        if (added) continue;
        std::erase_if(staged_[earlier->second].files,
                      [&](const TStagedFile& other) { return other.target == file.target; });
        earlier->second = index;
    }
    staged_.push_back({package, removePackage, files});
}

void TInstallJournal::DiscardStaged() {
    for (const TPlan& plan : staged_)
        for (const TStagedFile& file : plan.files) Remove(Path(StagedName(file.target)));
    staged_.clear();
    stagedBy_.clear();
}

std::optional<TCommitFailure> TInstallJournal::Commit() {
    // What an earlier commit of this step put in place is settled first: each file has one kept
    // copy at a time.
    Settle();
    auto abandon = [&](TCommitFailure failure) {
        for (const TPlan& plan : staged_) RemoveKept(plan);
        DiscardStaged();
        return failure;
    };
    // A release that could not be undone keeps the journal until the next run settles it.
    if (blocked_) return abandon({journalFile_, false, "an earlier release is not settled"});
    // A copy left from elsewhere would pass for the old file on an undo.
    for (const TPlan& plan : staged_) RemoveKept(plan);
    TClaims claims;
    for (const TPlan& plan : staged_)
        for (const TStagedFile& file : plan.files)
            if (auto failure = KeepOld(file, claims)) return abandon(*failure);
    // The staged files and the kept ones are durable before the plan that counts on them, and
    // the plan before the first old file is replaced.
    plans_ = std::move(staged_);
    staged_.clear();
    stagedBy_.clear();
    if (!SaveAfterProgramFolder()) {
        const int code = errno;
        staged_ = std::move(plans_);
        plans_.clear();
        return abandon({journalFile_, false, std::strerror(code)});
    }
    for (const TPlan& plan : plans_) {
        for (const TStagedFile& file : plan.files) {
            if (auto failure = Replace(file)) {
                UndoRelease();
                return failure;
            }
        }
    }
    return std::nullopt;
}

bool TInstallJournal::UndoRelease() {
    std::vector<std::string> damaged;
    bool undone = true;
    for (auto plan = plans_.rbegin(); plan != plans_.rend(); ++plan)
        undone = Undo(*plan, damaged) && undone;
    if (!undone) {
        // Settled by the next run's recovery.
        blocked_ = true;
        return false;
    }
    for (const TPlan& plan : plans_) RemoveKept(plan);
    plans_.clear();
    Save();
    return true;
}

void TInstallJournal::Settle() {
    if (plans_.empty() || blocked_) return;
    // The renames are durable, with the record that lets the old files go, before they go; a
    // record that reaches the disk before a rename is harmless, as the staged file is still there
    // for recovery to complete.
    committed_ = true;
    if (!SaveAfterProgramFolder()) return;
    for (const TPlan& plan : plans_) Finish(plan);
    plans_.clear();
    committed_ = false;
    Save();
}

bool TInstallJournal::Completable(const TPlan& plan) const {
    return std::all_of(plan.files.begin(), plan.files.end(), [&](const TStagedFile& file) {
        return Matches(Path(file.target), file.content) ||
               Matches(Path(StagedName(file.target)), file.content);
    });
}

bool TInstallJournal::Complete(const TPlan& plan) {
    TClaims claims;
    for (const TStagedFile& file : plan.files) {
        if (Matches(Path(file.target), file.content)) continue;
        if (KeepOld(file, claims) || Replace(file)) return false;
    }
    return true;
}

TInstallJournal::TPlanOutcome TInstallJournal::RecoverCommittedPlan(const TPlan& plan,
                                                                    TRecovery& recovery) {
    if (Completable(plan) && Complete(plan)) {
        recovery.done.push_back(CompletedLine(plan.package, plan.files.size()));
        return TPlanOutcome::Completed;
    }
    if (Undo(plan, recovery.damaged)) {
        recovery.done.push_back(UndoneLine(plan.package));
        RemoveKept(plan);
        return TPlanOutcome::Undone;
    }
    recovery.damaged.push_back(KeptLine(plan.package, journalFile_));
    return TPlanOutcome::Kept;
}

std::vector<TInstallJournal::TPlan> TInstallJournal::RecoverRelease(std::vector<TPlan>& completed,
                                                                    TRecovery& recovery) {
    bool whole = std::all_of(plans_.begin(), plans_.end(),
                             [&](const TPlan& plan) { return Completable(plan); });
    for (auto plan = plans_.begin(); whole && plan != plans_.end(); ++plan) whole = Complete(*plan);
    if (whole) {
        for (const TPlan& plan : plans_)
            recovery.done.push_back(CompletedLine(plan.package, plan.files.size()));
        completed = plans_;
        return {};
    }
    // Put back in the reverse order of their commit, each reported in its own.
    std::vector<bool> undone(plans_.size());
    for (size_t p = plans_.size(); p-- > 0;) undone[p] = Undo(plans_[p], recovery.damaged);
    std::vector<TPlan> left;
    for (size_t p = 0; p < plans_.size(); ++p) {
        if (undone[p]) {
            recovery.done.push_back(UndoneLine(plans_[p].package));
            RemoveKept(plans_[p]);
            continue;
        }
        recovery.damaged.push_back(KeptLine(plans_[p].package, journalFile_));
        left.push_back(plans_[p]);
    }
    return left;
}

void TInstallJournal::RecoverLibraries(TRecovery& recovery) {
    std::vector<TKeptLibrary> left;
    for (const TKeptLibrary& library : libraries_) {
        const std::string path = Path(library.library);
        const std::string backup = Path(library.backup);
        if (!Exists(path)) {
            if (!Matches(backup, library.content)) {
                recovery.damaged.push_back("Could not restore " + library.library +
                                           ": its backup " + library.backup +
                                           " is missing or damaged");
                continue;
            }
            if (!platform::ReplaceDurably(backup, path, {.data = true})) {
                recovery.damaged.push_back("Could not restore " + library.library + " from " +
                                           library.backup + ": " + platform::LastErrorText());
                left.push_back(library);
                continue;
            }
            recovery.done.push_back("Restored " + library.library + " from " + library.backup);
        }
        Remove(backup);
    }
    libraries_ = left;
}

TRecovery TInstallJournal::Recover() {
    TRecovery recovery;
    if (Exists(journalFile_)) {
        if (!Load()) {
            recovery.damaged.push_back("The installation journal " + journalFile_ +
                                       " cannot be read; it is kept as it is");
            return recovery;
        }
        // The packages of one release never share a file. Once the release is recorded as
        // committed each is settled on its own content (its old copies may be gone); before
        // that, the release goes in or back whole.
        std::vector<TPlan> completed, left;
        if (committed_) {
            for (const TPlan& plan : plans_) {
                const TPlanOutcome outcome = RecoverCommittedPlan(plan, recovery);
                if (outcome == TPlanOutcome::Completed) completed.push_back(plan);
                if (outcome == TPlanOutcome::Kept) left.push_back(plan);
            }
        } else {
            left = RecoverRelease(completed, recovery);
        }
        if (!left.empty()) {
            // Nothing more changes until a later run can settle it.
            blocked_ = true;
            return recovery;
        }
        // The completed ones lose their old copies only once that is durable.
        committed_ = true;
        if (completed.empty() || SaveAfterProgramFolder())
            for (const TPlan& plan : completed) Finish(plan);
        plans_.clear();
        committed_ = false;
        RecoverLibraries(recovery);
        Save();
        if (!libraries_.empty()) return recovery;
    }
    RemoveStrayHiddenFiles();
    return recovery;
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
