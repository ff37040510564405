// The installation journal: a small file beside the product's INI that says, before the first
// file of the program folder is replaced, what an installation is about to change, so that a run
// killed or starved half-way is completed or undone by the next run instead of leaving a torn
// program folder behind.
//
// A package goes in two phases. Staging writes each new file whole under a hidden name beside
// its target (".name.qlnew"); nothing installed changes, and a run killed meanwhile leaves only
// hidden files that the next run removes. Committing records the plan, then for each file keeps
// the old one under a second hidden name (".name.qlold") and renames the new one over it; when
// every file is in place the old ones go and the plan is dropped. The shared libraries that an
// exclusive installation removes are recorded too, so that they come back whatever happens.
//
// Only the holder of the software-updates lock uses the journal of a program folder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// One file of a package, staged and ready to be put in place.
struct TStagedFile {
    std::string target;              // its name in the program folder
    uint64_t device = 0, inode = 0;  // the staged file's identity, which the target takes
    bool replaces = false;           // an old file is there and comes back on an undo
};

// Why a commit stopped: the file and what went wrong with it.
struct TCommitFailure {
    std::string target;  // full path
    bool inUse = false;  // someone holds the old file open; otherwise it could not be replaced
    std::string reason;  // the system's words
};

class TInstallJournal {
  public:
    // journalFile: the journal's path; programDir (ending with "/"): where the packages go.
    TInstallJournal(std::string journalFile, std::string programDir);

    const std::string& FileName() const { return journalFile_; }

    // The hidden name a new file is staged under, and the one an old file is kept under while
    // its package is committed.
    static std::string StagedName(const std::string& target);
    static std::string KeptName(const std::string& target);

    // Records the shared libraries about to be removed, each with the name of its backup in the
    // program folder; false when the journal cannot be written (nothing may be removed then).
    bool RecordLibraries(const std::vector<std::pair<std::string, std::string>>& libraries);
    // The libraries are back or replaced: they leave the journal.
    void ForgetLibraries();

    // Puts the package's staged files in place, each under an exclusive claim on its old file,
    // and then, with removePackage, deletes the package file (a downloaded one is not needed
    // once installed). On a failure every file of the package is put back as it was and the
    // failure is answered.
    std::optional<TCommitFailure> Commit(const std::string& package, bool removePackage,
                                         const std::vector<TStagedFile>& files);
    // Removes staged files that will not be committed.
    void DiscardStaged(const std::vector<TStagedFile>& files);

    // Completes or undoes what a killed run left behind and removes stray hidden files; answers
    // one line per thing done, none when the folder was in order.
    std::vector<std::string> Recover();

  private:
    struct TPlan {
        std::string package;
        bool removePackage = false;
        std::vector<TStagedFile> files;
    };
    std::string Path(const std::string& name) const { return programDir_ + name; }
    bool Save();
    void Load();
    bool IsInPlace(const TStagedFile& file) const;
    // Moves one staged file over its target, keeping the old file; "" or the failure's reason.
    std::optional<TCommitFailure> PutInPlace(const TStagedFile& file);
    // Puts the old files of the plan back; false when one could not be (the plan then stays).
    bool Undo(const TPlan& plan);
    void RemoveKept(const TPlan& plan);
    // The package is in: the old files and, when asked, the package file go.
    void Finish(const TPlan& plan);
    void RemoveStrayHiddenFiles();

    std::string journalFile_;
    std::string programDir_;
    std::vector<std::pair<std::string, std::string>> libraries_;
    std::optional<TPlan> plan_;
};
