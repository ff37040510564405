// The release information: the chunks of a release read from "update.ini" (each chunk one update
// package and the program file that tells whether it is installed), the choice of chunks by
// customer UPINs, package file names, the comparison of released and installed versions, and the
// small file-access tests the update engine relies on.
#pragma once

#include <cstdint>
#include <string>

#include "DateUtils.h"
#include "UIHooks.h"
#include "oDbStLst.h"

class TReleaseInfo;

// One chunk of a release: its package and the installed state of its version file.
class TRelData : public TObject {
  public:
    explicit TRelData(const std::string& chunkName);
    TRelData(const TRelData&) = delete;
    TRelData& operator=(const TRelData&) = delete;
    const char* ClassName() const override { return "TRelData"; }

    TCorStringList FErrors{"TRelData.FErrors"};  // error lines of the download step
    std::string Name;                            // key in [chunks] or [chunksUPIN]
    std::string VersionFile;                     // program file, relative to the program folder
    std::string InstalledVersion;                // filled by CheckInstalled
    TDateTime InstalledDate = 0;                 // filled by CheckInstalled; 0 means not found
    std::string Version;                         // released version
    TDateTime ReleaseDate = 0;                   // moved to InstalledDate by ApplyTimeTolerance
    std::string Desc;
    int32_t Bytes = 0;  // package size; 0 when the release does not give it
    bool Marked = false;
    bool Selected = false;      // to be downloaded and installed
    bool Downloaded = false;    // the package is present and verified
    bool NotInstalled = false;  // no readable VersionFile at the last CheckInstalled
    bool PutOnSite = true;
    std::string PupFilename;                 // explicit package name; overrides DefaultPupFileName
    TCorStringList Files{"TRelData.Files"};  // keys "0", "1", ... of the chunk section
    std::string UPINs;                       // the customers the chunk is for; empty for all
    bool NeedsExclusive = false;             // installing needs every user out of the product
    bool ForceUpdate = false;  // may be installed beside a locked file (IsForcedCurrent)
    TReleaseInfo* Owner = nullptr;
    bool UseFileMask = false;
    std::string FileMask;

    // "PUP_" + Name upper-cased and kept to ".", "_", "0"-"9", "A"-"Z". PupPrefix + "_*.zip" finds
    // every version of the chunk's package.
    std::string PupPrefix() const;
    // PupPrefix_Version_yymmdd[_hhnnss].ZIP, upper-cased and kept to the same characters.
    std::string DefaultPupFileName() const;
    // The name under which the package is fetched, copied and installed.
    std::string PupFileName() const;

    // The file is missing, the released version is higher, or the installed file is older.
    bool NeedsUpdate() const;
    // An installed time one hour and/or two seconds away from ReleaseDate (daylight saving, DOS
    // time stamps) counts as the release: ReleaseDate takes the installed time, Selected clears.
    void ApplyTimeTolerance();
    // A forced chunk whose release the main program (or the chunk itself, without a main chunk)
    // already has, by the first 9 characters of the versions.
    bool IsForcedCurrent() const;
};

// The release information of one release: owns its chunks.
class TReleaseInfo {
  public:
    TReleaseInfo();
    TReleaseInfo(const TReleaseInfo&) = delete;
    TReleaseInfo& operator=(const TReleaseInfo&) = delete;

    std::string BetaUPINs;          // [Beta] UPINs
    TRelData* MainChunk = nullptr;  // the chunk of VersionExeName; may be missing
    std::string VersionExeName;     // set before loading
    // The run's temporary folder, where LoadFromZip unpacks the release information.
    std::string sTempDir;
    TProgressPanel* ProgressPanel = nullptr;  // optional; stepped by CheckInstalled
    TStatusLabel* StatusLabel = nullptr;      // optional; shows the file CheckInstalled examines
    TDateTime Created = 0;                    // [header] Created; 0 when absent or unreadable

    int Count() const { return chunks_.Count(); }
    // Raise EAssertionFailed "nPtr <index> out of range [...]" outside 0..Count-1.
    std::string chunkName(int index) const;
    TRelData* chunkRelData(int index) const;
    // The chunk named like fileName without its extension (ignoring case); nullptr when none.
    // The first lookup in each loaded release logs the chunk list under "Find Chunk".
    TRelData* FindChunk(const std::string& fileName) const;

    // Replaces every chunk by those of the file that the customer UPINs may see. Raises
    // EAssertionFailed for a missing file, leaving the old chunks in place; returns true.
    bool LoadFromINI(const std::string& fileName, const std::string& customerUPINs);
    // LoadFromINI of the "update.ini" that the zip holds, unpacked into sTempDir (which must be
    // set and exist) with the default archive password.
    bool LoadFromZip(const std::string& zipFileName, const std::string& customerUPINs);

    // Fills every chunk's installed version and date from the program folder and selects the
    // chunks that need updating.
    void CheckInstalled(const std::string& folder);
    int CountSelected() const;
    int CountNeedsUpdate() const;
    // Selected := Marked := all or NeedsUpdate, for every chunk.
    void SelectAll(bool all);
    // Some selected chunk needs every user out of the product and is not forced-current.
    bool NeedsExclusiveInstall() const;
    // The main chunk's installed version is below the release by its first 5 characters
    // (major.minor) or, for IsNewBuild, its first 9; plain byte order, not CompareVersions.
    bool IsNewMinorVersion() const;
    bool IsNewBuild() const;

  private:
    void ClearChunks();
    void CheckIndex(int index, const char* routine) const;

    TCorStringList chunks_{"TReleaseInfo.Chunks", true};
    mutable bool chunkListLogged_ = false;  // by FindChunk, since the chunks were loaded
};

// Release information that describes nothing usable.
QL_DECLARE_EXCEPTION(EReleaseInfoInvalid, Exception);

// Raises EReleaseInfoInvalid with the reason when the file names no modules (garbage reads as
// that) or holds a name or value longer than the limit "ReleaseTextMaxLength" (a few KB).
void CheckReleaseInformation(const std::string& iniFile);

// The most bytes an "update.ini" may hold: the limit "ReleaseIniMaxBytes" (tens of MB; real ones
// are kilobytes).
int64_t ReleaseIniMaxBytes();
// Raises EReleaseInfoInvalid when the release archive's "update.ini" is stored larger than
// ReleaseIniMaxBytes, before anything is unpacked.
void CheckReleaseIniSize(const std::string& zipFile);
// CheckReleaseIniSize, then unzipSingleFile of the archive's "update.ini" to dest.
void ExtractReleaseIni(const std::string& zipFile, const std::string& dest,
                       const std::string& password);

// Whether one of the customer UPINs is in the list; customer UPINs "*" match every list. Items
// are separated by ",", upper-cased and kept to "-", digits and letters; customer items count
// with 6 characters, list items with 6 (one UPIN) or 13 (a range "AAA100-AAA200", bounds
// included).
bool MatchUPIN(const std::string& customerUPINs, const std::string& listUPINs);

// -1, 0 or 1: version a below, equal to or above b, by at most the first `parts` parts. Parts
// split at "." and where letters start; numeric parts compare by value (last five digits),
// others ignoring case; a missing part sorts below any present one.
int CompareVersions(const std::string& a, const std::string& b, int parts);
// Removes blanks and turns "," into "."; logs a warning when that changed the text.
std::string NormaliseFileVersion(const std::string& version);

// A file name without any folder part: not empty, no "/" or "\", no drive, not "." or "..".
// A chunk's package goes under such a name into the site, the update folder and the network
// update directory.
bool IsPlainFileName(const std::string& name);
// A regular file inside the folder (ending with the delimiter), links resolved: a name that
// release information gives there cannot lead to any other file of the machine, nor to a pipe
// that would hang its reader.
bool IsFileInside(const std::string& path, const std::string& folder);

// The file opens for reading and writing with nothing shared. With clearReadOnly a read-only file
// loses the attribute and is tried once more. False for a missing file.
bool CanOpenExclusive(const std::string& fileName, bool clearReadOnly);
// The file opens for reading while sharing everything. False for a missing file.
bool CanOpenReadOnly(const std::string& fileName);
// Creates the folder with its parents, then shows an error box and answers false when it does
// not exist or does not take a test file with a short and with a long name.
bool ForceDirectoryChecked(const std::string& folder);
