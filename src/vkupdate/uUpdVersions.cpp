// Installed versions: reading the version and date of each chunk's file, and the comparisons that
// decide what needs updating.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <utility>
#include <vector>

#include "RzCsIntf.h"
#include "uFileLib.h"
#include "uStrLib.h"
#include "uUpdLib.h"

namespace {

// Finds out what is installed in the program folder and decides from it which chunks of a release
// must be replaced. CheckInstalled walks the chunks and ExamineChunk fills their installed fields;
// NeedsUpdate weighs these against the released version and date, and its answer becomes the
// selection. The counts and the questions about exclusive installation or a new build reuse what
// that walk stored, so they depend on it having run. CompareVersions compares part by part with
// numbers by value, while LeftBelow compares leading characters as plain text.
constexpr int kAllParts = 999;
constexpr int kMinorVersionChars = 5;  // "14.20"
constexpr int kBuildChars = 9;         // "14.20.0.3"
constexpr size_t kNumericPartDigits = 5;
// Times are fractions of a day, and 1/24 has no exact binary form, so a shifted time is matched
// within this margin instead of with ==.
constexpr TDateTime kSameTime = 0.5e-6;  // about 0.04 seconds
constexpr TDateTime kOneHour = 1.0 / 24;
constexpr TDateTime kTwoSeconds = 2.0 / (24 * 60 * 60);

bool IsDigitChar(char c) {
    return c >= '0' && c <= '9';
}

// "." ends a part; the first non-digit after digits starts a new part that runs to the next ".".
std::vector<std::string> VersionParts(const std::string& version) {
    std::vector<std::string> parts;
    std::string current;
    bool letters = false;
    for (char c : version) {
        if (c == '.') {
            // The content of a moved-from string is unspecified, so clear() is needed before the
            // next part is collected.
            parts.push_back(std::move(current));
            current.clear();
            letters = false;
        } else if (!IsDigitChar(c) && !letters) {
            // "4.1rc2" gives "4", "1" and "rc2": once letters is set, digits stay in the same part
            // until the next ".".
            parts.push_back(std::move(current));
            current.assign(1, c);
            letters = true;
        } else {
            current += c;
        }
    }
    // A "." at the end adds no empty part: "4.1." splits like "4.1".
    if (!current.empty()) parts.push_back(std::move(current));
    return parts;
}

// A numeric part as its last five digits, zero-padded, so that numbers compare as texts.
std::string ComparablePart(const std::vector<std::string>& parts, size_t index) {
    if (index >= parts.size()) return "";
    const std::string& part = parts[index];
    if (part.empty() || !std::all_of(part.begin(), part.end(), IsDigitChar)) return part;
    // "7" becomes "00007" and "20" becomes "00020"; as bare texts "7" would sort above "20".
    return PadLeftZeros(RightStr(part, int(kNumericPartDigits)), int(kNumericPartDigits));
}

bool SameTime(TDateTime a, TDateTime b) {
    return std::fabs(a - b) <= kSameTime;
}

// The first n characters of a, below those of b in byte order.
bool LeftBelow(const std::string& a, const std::string& b, int n) {
    return LeftStr(a, n) < LeftStr(b, n);
}

// Shows progress on the optional controls and puts them back when the check ends.
class TCheckProgress {
  public:
    // Either control may be null. The panel's visibility is remembered first, so that the
    // destructor can restore it even when the check ends by an exception.
    TCheckProgress(TProgressPanel* panel, TStatusLabel* label, int chunkCount)
        : panel_(panel), label_(label) {
        if (panel_) {
            wasVisible_ = panel_->Visible();
            panel_->SetSteps(chunkCount - 1);
            panel_->Reset();
            panel_->SetVisible(true);
        }
        if (label_) label_->SetCaption("");
    }
    ~TCheckProgress() {
        if (panel_) panel_->SetVisible(wasVisible_);
        if (label_) label_->SetCaption("");
    }
    TCheckProgress(const TCheckProgress&) = delete;
    TCheckProgress& operator=(const TCheckProgress&) = delete;

    void Next(const std::string& fileName) {
        if (panel_) panel_->StepBy(1);
        if (label_) label_->SetCaption(fileName);
    }

  private:
    TProgressPanel* panel_;
    TStatusLabel* label_;
    bool wasVisible_ = false;
};

// What examining one chunk logs, held back until it is known whether the chunk needs an update:
// a chunk found current is only counted, so that the log of a release of thousands of current
// chunks does not grow by lines for each. Once shown, a chunk's notes go to the log at once.
class TChunkNotes {
  public:
    void Warning(const std::string& text) { Note(true, text); }
    void Message(const std::string& text) { Note(false, text); }
    // Logs what was held back, in its order, and whatever follows.
    void Show() {
        shown_ = true;
        for (const auto& [warning, text] : held_) Log(warning, text);
        held_.clear();
    }

  private:
    void Note(bool warning, const std::string& text) {
        if (shown_)
            Log(warning, text);
        else
            held_.emplace_back(warning, text);
    }
    static void Log(bool warning, const std::string& text) {
        if (warning)
            CodeSiteLog().SendWarning(text);
        else
            CodeSiteLog().Send(text);
    }
    bool shown_ = false;
    std::vector<std::pair<bool, std::string>> held_;
};

std::string NormalisedVersion(const std::string& version) {
    return ReplaceChars(RemoveChars(version, " "), ",", '.');
}

std::string FixedVersionWarning(const std::string& version, const std::string& normalised) {
    return "Fixed file verion from \"" + version + "\" to \"" + normalised + "\"";
}

// The line ApplyTimeTolerance logs.
std::string TimesCompared(const TRelData& chunk) {
    return chunk.Name + " Installed " + DateTimeToStr(chunk.InstalledDate) + " Released " +
           DateTimeToStr(chunk.ReleaseDate);
}

// ApplyTimeTolerance without its line.
void TolerateTimes(TRelData& chunk) {
    for (TDateTime shift : {kOneHour, -kOneHour, kTwoSeconds, -kTwoSeconds, kOneHour + kTwoSeconds,
                            -(kOneHour + kTwoSeconds)}) {
        if (SameTime(chunk.ReleaseDate, chunk.InstalledDate + shift)) {
            chunk.ReleaseDate = chunk.InstalledDate;
            chunk.Selected = false;
            return;
        }
    }
}

// The file's last-write time; 0 with a warning when it cannot be read.
TDateTime InstalledTime(const std::string& path, TChunkNotes& notes) {
    TDateTime time = GetFileDateTime(path);
    if (time >= 0) return time;
    notes.Warning("Faild to get file data for \"" + path + "\"");
    return 0;
}

// NormaliseFileVersion of the file's version, its warning among the notes.
std::string InstalledVersionOf(const std::string& path, TChunkNotes& notes) {
    const std::string version = GetFileVersionStr(path, false);
    const std::string normalised = NormalisedVersion(version);
    if (normalised != version) notes.Warning(FixedVersionWarning(version, normalised));
    return normalised;
}

// A file cut short to nothing (a full disk, a killed copy) or that cannot be read tells nothing
// of the module, whatever its date says.
bool HoldsReadableBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char byte = 0;
    return bool(in.read(&byte, 1));
}

// Fills the installed fields of one chunk from folder (ending with the delimiter). What it finds
// is logged when the chunk needs an update (or is forced); the chunk is left out of the log
// otherwise.
void ExamineChunk(TRelData& chunk, const std::string& folder) {
    const std::string path = folder + chunk.VersionFile;
    const bool present = FileExists(path);
    // The release names the file: one leading elsewhere is not read.
    const bool inside = present && IsFileInside(path, folder);
    const bool readable = inside && HoldsReadableBytes(path);
    if (present && !inside)
        CodeSiteLog().SendWarning("Version file '" + path + "' of " + chunk.Name +
                                  " is not a file inside " + folder +
                                  ": the module counts as not installed");
    else if (inside && !readable)
        CodeSiteLog().SendWarning(
            "Version file '" + path + "' of " + chunk.Name +
            " is empty or cannot be read: the module counts as not installed");
    TChunkNotes notes;
    if (readable) {
        chunk.NotInstalled = false;
        chunk.InstalledVersion = InstalledVersionOf(path, notes);
        chunk.InstalledDate = InstalledTime(path, notes);
        notes.Message(TimesCompared(chunk));
        TolerateTimes(chunk);
        if (chunk.ForceUpdate && chunk.InstalledDate > 0 &&
            chunk.InstalledDate != chunk.ReleaseDate) {
            notes.Show();
            // A forced installation beside a locked file leaves VESK.000.exe and the like; the
            // newest of them is what runs next.
            const std::string dir = ExtractFilePath(path);
            const std::string name = ExtractFileName(path);
            const std::string ext = ExtractFileExt(name);
            auto candidates = FindFiles(dir, ChangeFileExt(name, ".*" + ext), false);
            candidates->Sort();
            candidates->Add(name);
            for (int i = 0; i < candidates->Count(); ++i) {
                const std::string candidate = dir + (*candidates)[i];
                if (!IsFileInside(candidate, folder)) continue;
                TDateTime modified = GetFileDateTime(candidate);
                if (modified <= chunk.InstalledDate) continue;
                chunk.InstalledDate = modified;
                chunk.InstalledVersion = InstalledVersionOf(candidate, notes);
                CodeSiteLog().SendValue("Found newer", candidate);
                CodeSiteLog().SendValue("Modified", DateTimeToStr(modified));
                CodeSiteLog().SendValue("Version", chunk.InstalledVersion);
            }
        }
    } else {
        chunk.NotInstalled = true;
        chunk.InstalledVersion.clear();
        chunk.InstalledDate = 0;
    }
    chunk.Selected = chunk.NeedsUpdate();
    chunk.Marked = false;
    if (chunk.Selected) notes.Show();
}

}  // namespace

int CompareVersions(const std::string& a, const std::string& b, int parts) {
    const std::vector<std::string> partsA = VersionParts(a), partsB = VersionParts(b);
    const size_t partCount = std::max(partsA.size(), partsB.size());
    int result = 0;
    for (size_t i = 0; result == 0 && i < partCount && int(i) != parts; ++i)
        result = CompareText(ComparablePart(partsA, i), ComparablePart(partsB, i));
    return result < 0 ? -1 : (result > 0 ? 1 : 0);
}

// A version file is read only when it is a regular file inside the folder: the release names
// it, and a name leading elsewhere would read any file of the machine (a pipe would hang).
bool IsFileInside(const std::string& path, const std::string& folder) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // Resolves links and "..", so the check sees where the file really lies, not how the release
    // spells its path.
    const fs::path file = fs::canonical(path, ec);
    if (ec || !fs::is_regular_file(file, ec)) return false;
    const fs::path inside = fs::canonical(folder, ec);
    if (ec) return false;
    // Compares whole path components, so "/app2/x" does not count as inside "/app". The file must
    // match every component of the folder and have at least one more.
    const auto [end, rest] = std::mismatch(inside.begin(), inside.end(), file.begin(), file.end());
    return end == inside.end() && rest != file.end();
}

std::string NormaliseFileVersion(const std::string& version) {
    const std::string normalised = NormalisedVersion(version);
    if (normalised != version) CodeSiteLog().SendWarning(FixedVersionWarning(version, normalised));
    return normalised;
}

// --- TRelData ---

bool TRelData::NeedsUpdate() const {
    return !(InstalledDate != 0 && CompareVersions(Version, InstalledVersion, kAllParts) != 1 &&
             InstalledDate >= ReleaseDate);
}

void TRelData::ApplyTimeTolerance() {
    CodeSiteLog().Send(TimesCompared(*this));
    TolerateTimes(*this);
}

bool TRelData::IsForcedCurrent() const {
    if (!ForceUpdate) return false;
    const std::string& reference =
        Owner && Owner->MainChunk ? Owner->MainChunk->InstalledVersion : InstalledVersion;
    return !LeftBelow(reference, Version, kBuildChars);
}

// --- TReleaseInfo ---

void TReleaseInfo::CheckInstalled(const std::string& folder) {
    ProcessMessages();
    TCheckProgress progress(ProgressPanel, StatusLabel, Count());
    const std::string dir = AddBackslash(folder);
    if (MainChunk) {
        progress.Next(MainChunk->VersionFile);
        ExamineChunk(*MainChunk, dir);
    }
    for (int i = 0; i < Count(); ++i) {
        TRelData* chunk = chunkRelData(i);
        if (chunk == MainChunk) continue;
        progress.Next(chunk->VersionFile);
        ExamineChunk(*chunk, dir);
    }
    // The modules left out of the log one by one.
    const int current = Count() - CountSelected();
    if (current > 0)
        CodeSiteLog().Send(IntToStr(current) + " of " + IntToStr(Count()) +
                           " modules need no update");
}

int TReleaseInfo::CountNeedsUpdate() const {
    int count = 0;
    // Works from the stored fields and ignores Selected. A chunk not yet examined has
    // InstalledDate 0 and therefore counts.
    for (int i = 0; i < Count(); ++i)
        if (chunkRelData(i)->NeedsUpdate()) ++count;
    return count;
}

void TReleaseInfo::SelectAll(bool all) {
    for (int i = 0; i < Count(); ++i) {
        TRelData* chunk = chunkRelData(i);
        chunk->Selected = chunk->Marked = all || chunk->NeedsUpdate();
    }
}

bool TReleaseInfo::NeedsExclusiveInstall() const {
    for (int i = 0; i < Count(); ++i) {
        const TRelData* chunk = chunkRelData(i);
        if (chunk->Selected && chunk->NeedsExclusive && !chunk->IsForcedCurrent()) return true;
    }
    return false;
}

bool TReleaseInfo::IsNewMinorVersion() const {
    return MainChunk &&
           LeftBelow(MainChunk->InstalledVersion, MainChunk->Version, kMinorVersionChars);
}

bool TReleaseInfo::IsNewBuild() const {
    return MainChunk && LeftBelow(MainChunk->InstalledVersion, MainChunk->Version, kBuildChars);
}
