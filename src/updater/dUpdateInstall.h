// Installation of the downloaded packages into the program folder: shared runtime libraries
// backed up, removed and restored around an installation that needs every user out; each
// package unpacked into a scratch folder and its files staged whole beside their targets, then
// the whole release put in place together through the installation journal, under exclusive
// access; the change log and the values recorded afterwards.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "RunContext.h"
#include "oInstallJournal.h"
#include "oUnpackedPackages.h"

class TNetworkCopies;
class TPackageDownload;
class TReleaseSigning;
class TUpdateSelection;
class TUpdateSites;
class TWorkerPool;

class TReleaseInstallation {
  public:
    // Reads the parameters, the wizard's choices (a chosen zip; a Cancel of an earlier step it
    // clears) and the release information's selection; changes the program folder through the
    // installation journal, the chunks' and the run state's installation fields, the product
    // INI's record of the installation and the update folder's packages; takes the unpackings
    // the download kept and the private copies of the network update directory, checked against
    // the signed release.
    TReleaseInstallation(TUserChannel& user, const TRunParameters& params, TRunState& state,
                         TWizardChoices& choices, TReleaseInfo& release, TCorIniFile& productIni,
                         const std::string& exePath, TUpdateSites& sites, TReleaseSigning& signing,
                         TNetworkCopies& networkCopies, TPackageDownload& download,
                         TUpdateSelection& selection, TUnpackedPackages& unpacked);
    ~TReleaseInstallation();

    bool GoInstall();
    // Completes or undoes an installation that a killed run left half-done, as its journal
    // says, and logs what it did; sets RecoveryFailed when a file could not be made whole. Runs
    // under the lock, before any step.
    void RecoverInterruptedInstallation();
    // Unpacks the package and stages its files for the release under way; a package that does
    // not unpack is reported and, when it was downloaded into UpdateDir, deleted.
    bool InstallPUP(const std::string& zipFile, const std::string& password, bool force);
    // Empties the scratch folder, unpacks the zip into it and lists the files with their full
    // paths (with versions: the file version as column 2). Nothing when the unpack failed or the
    // zip holds folders.
    std::unique_ptr<TDblStringList> UnpackageZip(const std::string& zipFile, bool withVersions,
                                                 const std::string& password);
    // Stages the chunk's Files from the network update directory.
    bool InstallFromEXEs(TRelData& chunk);
    // Puts what was staged in place, and settles it; false with the failure reported, when
    // every file is as it was.
    bool CommitRelease();
    // Lists the chosen zip's files and versions in CDConfMemo; sets ZipHasDataFiles.
    void ShowZipContents();
    // Always raises: the file cannot be replaced, with the likeliest reason.
    [[noreturn]] void RaiseCannotReplace(const std::string& path, const std::string& verb);
    // Logs the running processes whose programs live in the updater's folder.
    void LogRunningProcesses();
    // The change log of the release in use (see uChangeLog.h), with the outcome of the
    // installation when there is one.
    bool WriteChangeLog(const std::string& fileName, const std::vector<std::string>& outcome = {});
    std::string NewChangeLogFile();
    // Settles what a commit outside an installation step (or one an exception left) put in
    // place; the engine does it while it holds the lock.
    void Settle();

  private:
    bool RemoveSharedLibraries();
    void RestoreSharedLibraries();
    // Stages every selected package, then puts the release in place in one commit; nothing
    // changes when a package fails or the user cancels. True when every selected chunk went in.
    bool InstallSelectedPackages(bool canInstall);
    bool StageChunk(TRelData& chunk);
    // The memo line that says the step changed nothing (an error unless the user cancelled).
    std::string ReportNothingInstalled();
    // The packages of the chunks installed, and what earlier downloads of them left.
    void RemoveInstalledPackages(const std::vector<TRelData*>& chunks);
    // The name a file of a package takes in the program folder: the updater's own executables
    // (OwnExecutables, with or without their extension) go beside themselves under ".pup".
    std::string InstalledName(const std::string& fileName) const;

    // Unpacks the package into folder with the item progress on the panel.
    bool RestorePackage(const std::string& zipFile, const std::string& password,
                        const std::string& folder);
    // A file to install: where it is now, and whether its permission to run comes from the file
    // it replaces (an entry of a package made on Windows stores none).
    struct TSourceFile {
        std::string path;
        bool keepsTargetPermissions = false;
        // Known when it was unpacked while verified: its content, and whether its data is
        // durable already.
        std::optional<TFileContent> content{};
        bool durable = false;
    };
    // A file staged for the journal and what is known of it already.
    struct TStaging {
        TStagedFile file;
        bool described = false;  // file.content is recorded
        bool durable = false;    // its data and permissions are on the disk
    };
    // The scratch folder's unpacking of the package: exactly the files it lists. Nothing when it
    // does not unpack or holds folders (the reason is in the memo or the log).
    std::optional<std::vector<TSourceFile>> UnpackPackage(const std::string& zipFile,
                                                          const std::string& password);
    // Stages the files of one package for the release under way (origin names it in the
    // journal, and is deleted with the installation when removeOrigin says so): each is tested
    // for exclusive access and written whole beside its target; nothing in the program folder
    // changes. False when one fails.
    bool StageFiles(const std::vector<TSourceFile>& sources, bool force, const std::string& origin,
                    bool removeOrigin);
    // The names in the program folder that the chunk's installation would replace (its
    // package's entries, the updater's own under ".pup"); those of a package that cannot be read
    // are left to the installation to report.
    std::vector<std::string> TargetsOf(const TRelData& chunk);
    std::vector<std::string> TargetsInZip(const std::string& zipFile);
    // Before anything changes: every file the selection would replace that someone holds open
    // (a forced chunk that may go beside a held file aside) is reported with who holds it; true
    // when there is one, and nothing may be installed then.
    bool ReportHeldTargets();
    // Writes the new file whole under its hidden name beside target; its data is made durable
    // and its content recorded by DescribeStaged.
    bool StageFile(const TSourceFile& source, const std::string& target, TStaging& staging);
    // Makes the staged files' data durable and records their content and that of the files they
    // replace, on the file workers; false when one cannot be read or synced.
    bool DescribeStaged(std::vector<TStaging>& staged);
    TInstallJournal& InstallJournal();
    std::unique_ptr<TInstallJournal> journal_;
    // Threads for the file work of the installation, made when first needed.
    TWorkerPool& FileWorkers();
    std::unique_ptr<TWorkerPool> fileWorkers_;

    TUserChannel& user_;
    const TRunParameters& params_;
    TRunState& state_;
    TWizardChoices& choices_;
    TReleaseInfo& release_;
    TCorIniFile& productIni_;
    const std::string& exePath_;
    TUpdateSites& sites_;
    TReleaseSigning& signing_;
    TNetworkCopies& networkCopies_;
    TPackageDownload& download_;
    TUpdateSelection& selection_;
    TUnpackedPackages& unpacked_;
};
