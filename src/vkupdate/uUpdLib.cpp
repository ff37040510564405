/*
 * Reads the release information of an update, from an "update.ini" or from the zip that carries
 * it, into a sorted list of chunk names with a TRelData record attached to each. LoadFromZip
 * checks the size of the packed file, unpacks it into sTempDir and hands it to LoadFromINI, which
 * drops the chunks whose UPIN list does not match the customer. FindChunk, chunkRelData and
 * CountSelected then work on what is left, until the next load replaces it.
 * CheckReleaseInformation is a separate step that LoadFromINI does not run itself. The file tests
 * at the end answer whether files and folders can be opened or written.
 */
#include "uUpdLib.h"

#include <unordered_map>
#include <vector>

#include "CorvDlg.h"
#include "PrivateProfile.h"
#include "RzCsIntf.h"
#include "cBackupNoDB.h"
#include "oCorINI.h"
#include "uFileLib.h"
#include "uProductSettings.h"
#include "uStrLib.h"

namespace {

// Holds capitals only, so text has to be upper-cased before it is filtered; lower-case letters
// would be dropped otherwise.
const std::string kNameChars = "._0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
const std::string kUPINChars = "-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr size_t kUPINLength = 6;
constexpr size_t kUPINRangeLength = 13;  // six characters, "-", six characters

std::string PackageNameChars(const std::string& text) {
    // Characters outside the set vanish without a substitute: "My-App 2" becomes "MYAPP2", the
    // same as "MyApp2".
    return KeepChars(UpperCase(text), kNameChars);
}

// The items of a UPIN list, upper-cased and kept to "-", digits and letters, whose length is one
// of the two lengths given (0 for none).
std::vector<std::string> CleanUPINs(const std::string& list, size_t length, size_t otherLength) {
    std::vector<std::string> items;
    size_t start = 0;
    for (;;) {
        size_t comma = list.find(',', start);
        // On the last item comma is npos, and substr cuts the huge count down to the rest of the
        // text. Filtering comes before the length test, so blanks around an item do not count: "
        // ab12c3" is kept as "AB12C3".
        std::string item = KeepChars(UpperCase(list.substr(start, comma - start)), kUPINChars);
        if (item.size() == length || item.size() == otherLength) items.push_back(std::move(item));
        if (comma == std::string::npos) return items;
        start = comma + 1;
    }
}

bool UPINInItem(const std::string& upin, const std::string& item) {
    if (upin == item) return true;
    size_t dash = item.find('-');
    if (dash == std::string::npos) return false;
    std::string low = item.substr(0, dash);
    std::string high = item.substr(dash + 1);
    // Both ends belong to the range, and plain string comparison suffices because all three texts
    // are six upper-case characters: "A00100" lies in "A00000-A00999". The length tests also keep
    // a single six-character item that contains a dash, such as "AB-123", from being taken for a
    // range.
    return low.size() == kUPINLength && high.size() == kUPINLength && low <= upin && upin <= high;
}

// A chunk section read in one request to the INI store instead of one per key. Values convert as
// the store's typed reads convert them.
class TChunkSection {
  public:
    TChunkSection(TCorIniFile& ini, const std::string& section) {
        TCorStringList lines;
        ini.ReadSectionValues(section, lines);
        for (int i = 0; i < lines.Count(); ++i)
            values_.emplace(UpperCase(lines.Names(i)), lines.ValueFromIndex(i));
    }
    // An absent key and an empty value look the same to the caller.
    std::string String(const std::string& key) const {
        auto found = values_.find(UpperCase(key));
        return found == values_.end() ? std::string() : found->second;
    }
    int32_t Integer(const std::string& key) const { return StrToIntDef(String(key), 0); }
    bool Bool(const std::string& key, bool fallback) const {
        // Any number but 0 is true. Text that is no number counts as absent and gives the
        // fallback, so "PutOnSite=yes" yields that key's default.
        return StrToIntDef(String(key), fallback ? 1 : 0) != 0;
    }
    // 0 when absent or unreadable.
    TDateTime DateTime(const std::string& key) const {
        TDateTime value;
        return TryStrToDateTime(String(key), value) ? value : 0;
    }

  private:
    std::unordered_map<std::string, std::string> values_;  // upper-cased key, first one wins
};

}  // namespace

// --- TRelData ---

TRelData::TRelData(const std::string& chunkName) : Name(chunkName) {}

std::string TRelData::PupPrefix() const {
    return "PUP_" + PackageNameChars(Name);
}

bool IsPlainFileName(const std::string& name) {
    // Judges the text alone, without looking at the disk. The colon is refused along with the
    // separators because on Windows "c:a.zip" names a drive.
    return !name.empty() && name.find_first_of("/\\:") == std::string::npos && name != "." &&
           name != "..";
}

std::string TRelData::DefaultPupFileName() const {
    int hour, minute, second, millisecond;
    DecodeTime(ReleaseDate, hour, minute, second, millisecond);
    std::string name = PupPrefix() + "_" + Version + "_" + FormatDateTime("yymmdd", ReleaseDate);
    // Midnight stands for a release date without a time and adds nothing to the name. Chunk
    // "Main", version 4.2, released 2026-03-01 at 09:30:00 gives "PUP_MAIN_4.2_260301_093000.ZIP";
    // at midnight it gives "PUP_MAIN_4.2_260301.ZIP".
    if (hour != 0 || minute != 0 || second != 0)
        name += "_" + FormatDateTime("hhnnss", ReleaseDate);
    return PackageNameChars(name + ".zip");
}

std::string TRelData::PupFileName() const {
    // A name from the release information is returned unchanged, in its own case; only the default
    // is upper-cased and filtered.
    return PupFilename.empty() ? DefaultPupFileName() : PupFilename;
}

// --- TReleaseInfo ---

TReleaseInfo::TReleaseInfo() {
    // A name listed in both [chunks] and [chunksUPIN] becomes one entry, and indexes follow the
    // sorted names, not the order in the INI file.
    chunks_.SetSorted(true);
    chunks_.SetDuplicates(TDuplicates::dupIgnore);
}

void TReleaseInfo::ClearChunks() {
    // MainChunk points at a record of the list, so it has to go together with the list. Pointers
    // obtained earlier from chunkRelData or FindChunk belong to the old list too.
    MainChunk = nullptr;
    chunks_.Clear();
    chunkListLogged_ = false;
}

void TReleaseInfo::CheckIndex(int index, const char* routine) const {
    if (index < 0 || index >= Count())
        throw EAssertionFailed("nPtr " + IntToStr(index) + " out of range [TReleaseInfo." +
                               routine + "]");
}

std::string TReleaseInfo::chunkName(int index) const {
    CheckIndex(index, "chunkName");
    return chunks_[index];
}

TRelData* TReleaseInfo::chunkRelData(int index) const {
    CheckIndex(index, "chunkRelData");
    // The cast relies on LoadFromINI attaching a TRelData to every entry it keeps.
    return static_cast<TRelData*>(chunks_.Objects(index));
}

TRelData* TReleaseInfo::FindChunk(const std::string& fileName) const {
    // Once for each loaded release: the list does not change between lookups, and a release of
    // thousands of chunks would log it whole at every one.
    if (!chunkListLogged_) CodeSiteLog().SendStringList("Find Chunk", chunks_);
    chunkListLogged_ = true;
    // The search is by chunk name, not by package name: "Main.zip" finds the chunk "Main".
    int index = chunks_.IndexOf(ChangeFileExt(fileName, ""));
    return index < 0 ? nullptr : static_cast<TRelData*>(chunks_.Objects(index));
}

namespace {
// The start of a text too long to show whole.
std::string Beginning(const std::string& text) {
    return text.size() <= 40 ? text : text.substr(0, 40) + "...";
}
}  // namespace

void CheckReleaseInformation(const std::string& iniFile) {
    const std::string where = "The release information '" + iniFile + "'";
    size_t modules = 0;
    // Keys of both lists count, so a release with only [chunksUPIN] entries passes.
    for (const char* list : {"chunks", "chunksUPIN"})
        modules += platform::ProfileReadKeys(iniFile, list).size();
    if (modules == 0)
        throw EReleaseInfoInvalid(where + " names no modules [TReleaseInfo.LoadFromINI]");
    const size_t limit = size_t(ProductLimit("ReleaseTextMaxLength", 4096));
    for (const std::string& section : platform::ProfileReadSectionNames(iniFile)) {
        auto tooLong = [&](const std::string& what) {
            return EReleaseInfoInvalid(where + " holds a text of more than " +
                                       std::to_string(limit) + " characters in " + what +
                                       " [TReleaseInfo.LoadFromINI]");
        };
        if (section.size() > limit) throw tooLong("the section [" + Beginning(section) + "]");
        // The length asked for is one above the limit, so that a value cut off there still tests
        // as too long; cut at the limit itself, it would pass.
        for (const auto& [key, value] :
             platform::ProfileReadSectionEntries(iniFile, section, limit + 1))
            if (key.size() > limit || value.size() > limit)
                throw tooLong("[" + Beginning(section) + "] " + Beginning(key));
    }
}

int64_t ReleaseIniMaxBytes() {
    // The default is 33,554,432 bytes, or 32 MiB.
    return ProductLimit("ReleaseIniMaxBytes", 32 << 20);
}

void CheckReleaseIniSize(const std::string& zipFile) {
    // Declared outside the try so that the handler covers the opening alone; errors raised further
    // down reach the caller.
    std::unique_ptr<TUnZipper> opened;
    try {
        opened = std::make_unique<TUnZipper>(zipFile, "");
    } catch (const EZipError&) {
        return;  // not an archive: the unpacking that follows says so in its own words
    }
    const TUnZipper& archive = *opened;
    const int index = archive.FindItem("update.ini");
    // An archive without the file passes here; LoadFromZip reports that after unpacking.
    if (index < 0) return;
    const uint64_t limit = uint64_t(ReleaseIniMaxBytes());
    const uint64_t size = archive.Item(index).Size;
    if (size > limit)
        throw EReleaseInfoInvalid("The release information in '" + zipFile + "' is " +
                                  std::to_string(size) + " bytes; the most allowed is " +
                                  std::to_string(limit) + " [TReleaseInfo.LoadFromZip]");
}

void ExtractReleaseIni(const std::string& zipFile, const std::string& dest,
                       const std::string& password) {
    // Has to come before the unpacking, so that an oversized file is refused before it is written
    // to disk.
    CheckReleaseIniSize(zipFile);
    unzipSingleFile(zipFile, "update.ini", dest, password);
}

bool TReleaseInfo::LoadFromINI(const std::string& fileName, const std::string& customerUPINs) {
    // Tested before ClearChunks, so a missing file leaves the release loaded earlier untouched.
    if (!FileExists(fileName))
        throw EAssertionFailed("File '" + fileName + "' not found [TReleaseInfo.LoadFromINI]");
    ClearChunks();
    TCorIniFile ini(fileName);
    Created = ini.ReadDateTime("header", "Created", 0);

    TCorStringList names;
    ini.ReadSection("chunks", names);
    for (int i = 0; i < names.Count(); ++i) chunks_.Add(names[i]);
    if (ini.SectionExists("chunksUPIN")) {
        ini.ReadSection("chunksUPIN", names);
        for (int i = 0; i < names.Count(); ++i) chunks_.Add(names[i]);
    }

    // Backwards, so that removing a chunk leaves the entries still to be read in place, and the
    // main chunk nearest the start wins.
    for (int i = chunks_.Count() - 1; i >= 0; --i) {
        const TChunkSection section(ini, chunks_[i]);
        std::string upins = TrimBlanks(section.String("UPINs"));
        // A chunk without UPINs is for every customer; one with UPINs stays only when the customer
        // matches.
        if (!upins.empty() && !MatchUPIN(customerUPINs, upins)) {
            chunks_.Delete(i);
            continue;
        }
        auto* chunk = new TRelData(chunks_[i]);
        chunks_.PutObject(i, chunk);
        chunk->Owner = this;
        chunk->Version = section.String("Version");
        chunk->ReleaseDate = section.DateTime("ReleaseDate");
        chunk->Desc = section.String("Desc");
        chunk->Bytes = section.Integer("Bytes");
        chunk->VersionFile = section.String("VersionFile");
        chunk->PutOnSite = section.Bool("PutOnSite", true);
        chunk->PupFilename = section.String("PupFilename");
        chunk->UPINs = upins;
        chunk->NeedsExclusive = section.Bool("NeedsExclusive", false);
        chunk->ForceUpdate = section.Bool("ForceUpdate", false);
        chunk->UseFileMask = section.Bool("UseFileMask", false);
        chunk->FileMask = section.String("FileMask");
        // A chunk without a version file is never the main program's, also when no name is set.
        if (!chunk->VersionFile.empty() && SameText(chunk->VersionFile, VersionExeName))
            MainChunk = chunk;
        // Files are numbered from 0 without gaps: with keys 0, 1 and 3 the loop stops at 2 and
        // takes two files.
        for (int n = 0;; ++n) {
            std::string file = section.String(IntToStr(n));
            if (file.empty()) break;
            chunk->Files.Add(file);
        }
    }
    BetaUPINs = TrimBlanks(ini.ReadString("Beta", "UPINs", ""));
    // False is not an answer to expect here; a missing file is raised as an exception.
    return true;
}

bool TReleaseInfo::LoadFromZip(const std::string& zipFileName, const std::string& customerUPINs) {
    const std::string kUpdateIni = "update.ini";
    if (sTempDir.empty() || !DirectoryExists(sTempDir))
        throw EAssertionFailed("sTempDir not set correctly [TReleaseInfo.LoadFromZip]");
    sTempDir = AddBackslash(sTempDir);
    const std::string iniFile = sTempDir + kUpdateIni;
    // A stale copy must not pass for the contents of this zip.
    if (FileExists(iniFile) && !DeleteFileWithRetry(iniFile, 0))
        throw Exception("File '" + iniFile + "' cannot be deleted [TReleaseInfo.LoadFromZip]");
    if (!FileExists(zipFileName))
        throw Exception("File '" + zipFileName + "' not found [TReleaseInfo.LoadFromZip]");

    CheckReleaseIniSize(zipFileName);
    TBackupNoDB restore;
    restore.SetFilter(kUpdateIni);
    restore.SetQuiet(true);
    restore.SetBaseDirectory(sTempDir);
    restore.SetPassword(ProductSetting("Passwords", "DefaultArchivePassword"));
    if (!restore.Restore(zipFileName))
        throw Exception("Failed to open '" + zipFileName + "' [TReleaseInfo.LoadFromZip]");
    // Since the old copy was deleted above, a file found here came from this zip. It stays in
    // sTempDir after loading.
    if (!FileExists(iniFile))
        throw Exception("Zip file '" + zipFileName + "' does not contain " + kUpdateIni +
                        " [TReleaseInfo.LoadFromZip]");
    return LoadFromINI(iniFile, customerUPINs);
}

int TReleaseInfo::CountSelected() const {
    int count = 0;
    for (int i = 0; i < Count(); ++i)
        if (chunkRelData(i)->Selected) ++count;
    return count;
}

// --- UPINs ---

bool MatchUPIN(const std::string& customerUPINs, const std::string& listUPINs) {
    // Only a customer text of exactly "*" matches everything, even an empty list.
    if (customerUPINs == "*") return true;
    const std::vector<std::string> customer = CleanUPINs(customerUPINs, kUPINLength, 0);
    if (customer.empty()) return false;
    // Ranges count only on the release's side; a 13-character item in the customer's list is
    // dropped. Customer "a00100" matches the list "B00001, A00000-A00999" through its second item.
    const std::vector<std::string> items = CleanUPINs(listUPINs, kUPINLength, kUPINRangeLength);
    for (const std::string& upin : customer)
        for (const std::string& item : items)
            if (UPINInItem(upin, item)) return true;
    return false;
}

// --- File tests ---

namespace {
// Access plus sharing mode, in Delphi's numbering: 2 is read and write, 16 exclusive; below, 0 is
// read and 64 denies others nothing.
constexpr int kOpenReadWriteExclusive = 2 + 16;
constexpr int kOpenReadDenyNone = 0 + 64;

// CheckFileAccess, with a missing file (which it raises for) answering false.
bool CanOpen(const std::string& fileName, int openMode) {
    try {
        // Any Exception ends as false, so callers cannot tell a missing file from one in use.
        return CheckFileAccess(fileName, openMode);
    } catch (const Exception&) {
        return false;
    }
}
}  // namespace

bool CanOpenExclusive(const std::string& fileName, bool clearReadOnly) {
    if (CanOpen(fileName, kOpenReadWriteExclusive)) return true;
    if (!clearReadOnly || !IsFileReadOnly(fileName)) return false;
    // The read-only attribute is not set again afterwards, even when the second attempt fails.
    return SetFileReadOnly(fileName, false) && CanOpen(fileName, kOpenReadWriteExclusive);
}

bool CanOpenReadOnly(const std::string& fileName) {
    return CanOpen(fileName, kOpenReadDenyNone);
}

bool ForceDirectoryChecked(const std::string& folder) {
    // The outcome is judged by the tests below, which also cover a folder that existed before.
    // They run from the basic to the special, so the message names the first thing that failed.
    TryForceDirectories(folder);
    std::string failure;
    if (!DirectoryExists(folder))
        failure = "The directory " + folder + " could not be created";
    else if (!CanWriteToDir(folder, false))
        failure = "A test file could not be created in the directory " + folder;
    else if (!CanWriteToDir(folder, true))
        failure =
            "A test file with a long file name could not be created in the directory " + folder;
    if (failure.empty()) return true;
    // The user has been told by the time false is returned.
    ShowErrorMsg(failure);
    return false;
}
