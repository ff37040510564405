// The installation journal: a small file beside the product's INI that says, before the first
// file of the program folder is replaced, what an installation is about to change, so that a run
// killed, starved or cut off by a power failure half-way is completed or undone by the next run
// instead of leaving a torn program folder behind.
//
// A package goes in two phases. Staging writes each new file whole under a hidden name beside
// its target (".name.qlnew") and makes its data durable; nothing installed changes, and a run
// stopped meanwhile leaves only hidden files that the next run removes. Committing keeps each old
// file under a second hidden name (".name.qlold"), adds the package's plan durably to the journal
// with the size and SHA-256 of every new and old file, and renames the new files over the old
// ones. The packages of one installation step stay in the journal with their old copies until
// the step is settled: then the journal records durably that they are all committed, and only
// then the old copies and the journal go. (Each package costs one durable write of the journal;
// the next one's makes its renames durable.) The shared libraries that an exclusive installation
// removes are recorded too, with the content of their backups, so that they come back whatever
// happens.
//
// Recovery decides by content alone, never by inode or device numbers (which change when a folder
// is copied or mounted again): the package is completed when every new file is there, in place or
// staged, with its recorded content; otherwise the old files are put back and checked against
// theirs. A file that matches neither is reported.
//
// Only the holder of the software-updates lock uses the journal of a program folder.
#pragma once

#include <cstdint>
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

    // Puts the package's staged files (their data durable) in place, under an exclusive claim on
    // every old file; the package file goes with removePackage when the step is settled (a
    // downloaded one is not needed once installed). On a failure every file of the package is as
    // it was and the failure is answered; the packages committed before it stay.
    std::optional<TCommitFailure> Commit(const std::string& package, bool removePackage,
                                         const std::vector<TStagedFile>& files);
    // Ends the installation step: the packages committed are recorded durably as such, their old
    // copies and package files go, and so does the journal when no library is recorded.
    void Settle();
    // Removes staged files that will not be committed.
    void DiscardStaged(const std::vector<TStagedFile>& files);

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
    // Puts the old files of the plan back and checks them; false when one could not be put back
    // (the plan then stays), with the files that match neither content in damaged.
    bool Undo(const TPlan& plan, std::vector<std::string>& damaged);
    // Completes or undoes one plan of an interrupted run, or keeps it when neither can be done.
    enum class TPlanOutcome { Completed, Undone, Kept };
    TPlanOutcome RecoverPlan(const TPlan& plan, TRecovery& recovery);
    void RecoverLibraries(TRecovery& recovery);
    void RemoveKept(const TPlan& plan);
    // The package is in: the old files and, when asked, the package file go.
    void Finish(const TPlan& plan);
    void RemoveStrayHiddenFiles();

    std::string journalFile_;
    std::string programDir_;
    std::vector<TKeptLibrary> libraries_;
    // The packages of the step, in the order committed; every one but the last has its new files
    // in place. committed_: the journal says they all are.
    std::vector<TPlan> plans_;
    bool committed_ = false;
    // A package could not be undone: nothing more is committed or settled in this run.
    bool blocked_ = false;
};
