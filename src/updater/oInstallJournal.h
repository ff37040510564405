// The installation journal: a small file beside the product's INI that says, before the first
// file of the program folder is replaced, what an installation is about to change, so that a run
// killed, starved or cut off by a power failure half-way is completed or undone by the next run
// instead of leaving a torn program folder behind.
//
// A release goes in two phases. Staging writes each new file of every package whole under a
// hidden name beside its target (".name.qlnew") and makes its data durable; nothing installed
// changes, and a run stopped meanwhile leaves only hidden files that the next run removes.
// Committing keeps each old file under a second hidden name (".name.qlold"), writes the plan of
// every package durably to the journal with the size and SHA-256 of every new and old file, and
// renames the new files over the old ones: one durable write of the journal for the whole
// release. The old copies stay until the installation step is settled: then the journal records
// durably that the release is committed, and only then the old copies and the journal go. The
// shared libraries that an exclusive installation removes are recorded too, with the content of
// their backups, so that they come back whatever happens.
//
// Recovery decides by content alone, never by inode or device numbers (which change when a folder
// is copied or mounted again): the package is completed when every new file is there, in place or
// staged, with its recorded content; otherwise the old files are put back and checked against
// theirs. A release cut off before it was recorded as committed is completed only when every one
// of its packages can be, and is put back whole otherwise. A file that matches neither is
// reported.
//
// Only the holder of the software-updates lock uses the journal of a program folder.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {
class SharedFile;
}

// What a file holds, as the journal records it.
struct TFileContent {
    int64_t bytes = 0;
    std::string sha256;  // lower-case hex
    bool operator==(const TFileContent&) const = default;
};
// The content of the file at path; nothing when it is not a readable file.
std::optional<TFileContent> ContentOf(const std::string& path);

// One file of a package, staged and ready to be put in place.
struct TStagedFile {
    std::string target;               // its name in the program folder
    TFileContent content;             // of the staged file, which the target takes
    std::optional<TFileContent> old;  // of the file it replaces, which comes back on an undo
};

// A shared library about to be removed and the backup that brings it back.
struct TKeptLibrary {
    std::string library;  // its name in the program folder
    std::string backup;   // the backup's name in the program folder, durable before the removal
    TFileContent content;
};

// Why a commit stopped: the file and what went wrong with it.
struct TCommitFailure {
    std::string target;  // full path
    bool inUse = false;  // someone holds the old file open; otherwise it could not be replaced
    std::string reason;  // the system's words
};

// What a recovery did: one line per thing done, and the files it could not make whole.
struct TRecovery {
    std::vector<std::string> done;
    std::vector<std::string> damaged;
};

class TInstallJournal {
  public:
    // journalFile: the journal's path; programDir (ending with "/"): where the packages go.
    TInstallJournal(std::string journalFile, std::string programDir);
    ~TInstallJournal();

    const std::string& FileName() const { return journalFile_; }

    // The hidden name a new file is staged under, and the one an old file is kept under while
    // its package is committed.
    static std::string StagedName(const std::string& target);
    static std::string KeptName(const std::string& target);

    // Records the shared libraries about to be removed; false when the journal cannot be written
    // (nothing may be removed then).
    bool RecordLibraries(const std::vector<TKeptLibrary>& libraries);
    // The libraries are back or replaced: they leave the journal.
    void ForgetLibraries();

    // Adds a package whose files are staged (their data durable) to the release under way; the
    // package file goes with removePackage when the step is settled (a downloaded one is not
    // needed once installed). Nothing in the program folder changes until Commit. A file that a
    // later package brings too is the later one's: its staged file has taken the earlier one's
    // place.
    void AddStaged(const std::string& package, bool removePackage,
                   const std::vector<TStagedFile>& files);
    // Puts the staged files of every package added since the last commit in place together,
    // under an exclusive claim on every old file. On a failure every file is as it was, the
    // staged files are gone and the failure is answered.
    std::optional<TCommitFailure> Commit();
    // Ends the installation step: the release committed is recorded durably as such, its old
    // copies and package files go, and so does the journal when no library is recorded.
    void Settle();
    // Removes the staged files of the packages added that will not be committed, and forgets
    // them.
    void DiscardStaged();

    // Completes or undoes what an interrupted run left behind and removes stray hidden files.
    TRecovery Recover();

  private:
    struct TPlan {
        std::string package;
        bool removePackage = false;
        std::vector<TStagedFile> files;
    };
    using TClaims = std::vector<std::unique_ptr<platform::SharedFile>>;

    std::string Path(const std::string& name) const { return programDir_ + name; }
    static std::string PackageSection(size_t index);
    bool Matches(const std::string& path, const TFileContent& content) const;
    // Writes the journal durably, or removes it durably when it has nothing to say.
    bool Save();
    // False when the journal cannot be read whole.
    bool Load();
    bool SyncProgramFolder();
    // Saves once the program folder's entries (staged, kept, restored files) are durable, before
    // anything that counts on them happens.
    bool SaveAfterProgramFolder();
    // Claims the old file exclusively and keeps a durable copy of it under its kept name.
    std::optional<TCommitFailure> KeepOld(const TStagedFile& file, TClaims& claims);
    // Moves one staged file over its target; the folder is synced by the caller.
    std::optional<TCommitFailure> Replace(const TStagedFile& file);
    // Puts back every package of the release whose commit failed; false when one could not be
    // put back (nothing more is committed in this run then).
    bool UndoRelease();
    // Puts the old files of the plan back and checks them; false when one could not be put back
    // (the plan then stays), with the files that match neither content in damaged.
    bool Undo(const TPlan& plan, std::vector<std::string>& damaged);
    // Whether every new file of the plan is there, in place or staged, with its content.
    bool Completable(const TPlan& plan) const;
    // Puts the plan's staged files in place; false when one could not be.
    bool Complete(const TPlan& plan);
    // Completes the plans of a release recorded as committed, each on its own (their old copies
    // may be gone), or undoes one that cannot be completed.
    enum class TPlanOutcome { Completed, Undone, Kept };
    TPlanOutcome RecoverCommittedPlan(const TPlan& plan, TRecovery& recovery);
    // Completes the plans of an interrupted commit when every one can be, else puts them all
    // back; answers those that could not be put back.
    std::vector<TPlan> RecoverRelease(std::vector<TPlan>& completed, TRecovery& recovery);
    void RecoverLibraries(TRecovery& recovery);
    void RemoveKept(const TPlan& plan);
    // The package is in: the old files and, when asked, the package file go.
    void Finish(const TPlan& plan);
    void RemoveStrayHiddenFiles();

    std::string journalFile_;
    std::string programDir_;
    std::vector<TKeptLibrary> libraries_;
    // The packages added since the last commit, their files staged, and which of them each
    // target's staged file belongs to.
    std::vector<TPlan> staged_;
    std::map<std::string, size_t> stagedBy_;
    // The packages committed in this step, in their order, every file in place; committed_: the
    // journal says so.
    std::vector<TPlan> plans_;
    bool committed_ = false;
    // A package could not be undone: nothing more is committed or settled in this run.
    bool blocked_ = false;
};
