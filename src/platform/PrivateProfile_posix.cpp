/*
 * Reads and edits INI files as a list of lines with an index over them, so that comments and
 * unknown lines survive an edit. Readers call Load, which returns a shared, unchanging Document,
 * from the cache while its signature holds and otherwise freshly parsed. Writers go through
 * Modify, which copies that document, lets a callback edit the lines, and writes the whole text
 * back. Index must run after the lines change and before the sections are used again. Two locks
 * are involved: a writer takes writeMutex first, and cacheMutex guards the list of parsed copies.
 */
#include "PrivateProfile.h"

#include "FileSystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <list>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace platform {

namespace {

std::string Upper(const std::string& text) {
    std::string result = text;
    for (char& c : result) c = char(std::toupper(static_cast<unsigned char>(c)));
    return result;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string TrimBlanks(const std::string& text) {
    size_t begin = 0, end = text.size();
    while (begin < end && IsBlank(text[begin])) ++begin;
    while (end > begin && IsBlank(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

// The line numbers are indexes into Document::lines and hold only until lines are added or
// removed. An entry is found through keyLines, while keyOrder lists the same keys in file order
// with their original spelling.
struct Section {
    std::string name;
    size_t header = 0;                                     // line index of "[name]"
    size_t end = 0;                                        // one past its last line
    std::unordered_map<std::string, size_t> keyLines;      // upper-cased key -> first line
    std::vector<std::pair<std::string, size_t>> keyOrder;  // names as written, each once, and lines
};

struct Document {
    std::vector<std::string> lines;
    std::vector<Section> sections;
    std::unordered_map<std::string, size_t> sectionIndex;  // upper-cased name -> first section
    std::string lineEnd = "\r\n";
    bool byteOrderMark = false;

    // The result points into sections, so it is good only while the document lives and is not
    // indexed again.
    const Section* Find(const std::string& name) const {
        auto found = sectionIndex.find(Upper(TrimBlanks(name)));
        return found == sectionIndex.end() ? nullptr : &sections[found->second];
    }
};

// The section name of a header line, or nothing when the line is not a header.
std::optional<std::string> HeaderName(const std::string& line) {
    size_t start = 0;
    while (start < line.size() && IsBlank(line[start])) ++start;
    if (start >= line.size() || line[start] != '[') return std::nullopt;
    size_t close = line.find(']', start + 1);
    // Without a closing bracket the rest of the line is the name; "[ Main ]" gives "Main".
    return TrimBlanks(
        line.substr(start + 1, close == std::string::npos ? std::string::npos : close - start - 1));
}

// The key of an entry line, or nothing for comments and lines without "=".
std::optional<std::string> EntryKey(const std::string& line) {
    // Only the first "=" divides: "a=b=c" has key "a" and value "b=c".
    size_t eq = line.find('=');
    if (eq == std::string::npos) return std::nullopt;
    std::string key = TrimBlanks(line.substr(0, eq));
    // A comment may be indented, as the key is already trimmed. A ";" later in the line is
    // ordinary text.
    if (!key.empty() && key[0] == ';') return std::nullopt;
    return key;
}

std::string EntryValue(const std::string& line) {
    std::string value = TrimBlanks(line.substr(line.find('=') + 1));
    // Two characters at least are needed, so a lone quote stays. Blanks inside the quotes survive,
    // because trimming came first.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return value;
}

// A value as a C string buffer of maxChars + 1 characters holds it.
std::string CutValue(std::string value, size_t maxChars) {
    size_t nul = value.find('\0');
    if (nul != std::string::npos) value.resize(nul);
    if (value.size() > maxChars) value.resize(maxChars);
    return value;
}

// Rebuilds the sections from the lines in one pass. Lines before the first header belong to no
// section.
void Index(Document& doc) {
    doc.sections.clear();
    doc.sectionIndex.clear();
    for (size_t i = 0; i < doc.lines.size(); ++i) {
        const std::string& line = doc.lines[i];
        if (auto name = HeaderName(line)) {
            if (!doc.sections.empty()) doc.sections.back().end = i;
            // The end starts as the line count and is pulled back when the next header appears, so
            // the last section reaches the end of the file.
            doc.sections.push_back(Section{*name, i, doc.lines.size(), {}, {}});
            // emplace keeps an entry that is already there, so a repeated section gets its own
            // Section but the index still leads to the first.
            doc.sectionIndex.emplace(Upper(*name), doc.sections.size() - 1);
        } else if (!doc.sections.empty()) {
            if (auto key = EntryKey(line)) {
                Section& section = doc.sections.back();
                // A repeated key fails to insert here and is left out of keyOrder too, which keeps
                // both in step.
                if (section.keyLines.emplace(Upper(*key), i).second)
                    section.keyOrder.emplace_back(*key, i);
            }
        }
    }
}

Document Parse(const std::string& content) {
    Document doc;
    size_t pos = 0;
    if (content.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        doc.byteOrderMark = true;
        pos = 3;
    }
    // The first line break decides the line end for the whole file when it is written back; a file
    // without one gets CR LF.
    size_t firstBreak = content.find_first_of("\r\n", pos);
    if (firstBreak != std::string::npos) {
        if (content[firstBreak] == '\n')
            doc.lineEnd = "\n";
        else if (firstBreak + 1 < content.size() && content[firstBreak + 1] == '\n')
            doc.lineEnd = "\r\n";
        else
            doc.lineEnd = "\r";
    }
    while (pos < content.size()) {
        size_t end = content.find_first_of("\r\n", pos);
        if (end == std::string::npos) {
            doc.lines.push_back(content.substr(pos));
            break;
        }
        doc.lines.push_back(content.substr(pos, end - pos));
        // CR LF counts as one break. For "a", CR, LF, "b" the break is at 1 and the next line
        // starts at 3. A break at the very end adds no empty line.
        pos = end + ((content[end] == '\r' && end + 1 < content.size() && content[end + 1] == '\n')
                         ? 2
                         : 1);
    }
    Index(doc);
    return doc;
}

std::string Serialise(const Document& doc) {
    std::string content = doc.byteOrderMark ? "\xEF\xBB\xBF" : "";
    for (const std::string& line : doc.lines) {
        content += line;
        content += doc.lineEnd;
    }
    return content;
}

// What tells one state of a file from another without reading it.
struct Signature {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};
    // Device and inode notice a file renamed over the old one; the change time notices an edit
    // whose modification time was set back.
    bool operator==(const Signature& o) const {
        return device == o.device && inode == o.inode && size == o.size &&
               modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec &&
               changed.tv_sec == o.changed.tv_sec && changed.tv_nsec == o.changed.tv_nsec;
    }
};

Signature SignatureOf(const struct stat& st) {
    return Signature{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

// A file changed within this window before it was parsed may change again within the same tick
// of the file system's clock without changing its signature; such a copy is checked again.
constexpr int64_t kRacyWindowNs = 50'000'000;

int64_t Nanoseconds(const timespec& t) {
    return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

timespec CurrentTime() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return now;
}

struct CacheEntry {
    Signature signature;
    timespec parsedAt;  // taken before the content was read
    std::shared_ptr<const Document> doc;

    bool StillValidFor(const Signature& current) const {
        // A copy parsed at 10.000 s is reused for a file modified at 9.900 s, but not at 9.980 s,
        // which is inside the 50 ms window.
        return signature == current &&
               Nanoseconds(current.modified) < Nanoseconds(parsedAt) - kRacyWindowNs;
    }
};

// Parsed copies of recently used files, most recent first.
constexpr size_t kMaxParsedFiles = 64;
std::mutex cacheMutex;
std::list<std::pair<std::string, CacheEntry>> cache;

// The caller holds cacheMutex. The old entry for the path goes first, so a path appears once;
// beyond 64 entries the least recently used one at the back is dropped. Readers still holding a
// dropped document keep it through their shared pointer.
void Remember(const std::string& file, CacheEntry entry) {
    for (auto it = cache.begin(); it != cache.end(); ++it)
        if (it->first == file) {
            cache.erase(it);
            break;
        }
    cache.emplace_front(file, std::move(entry));
    if (cache.size() > kMaxParsedFiles) cache.pop_back();
}

bool ReadAll(int fd, std::string& content) {
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return true;
        content.append(buffer, size_t(n));
    }
}

// One shared empty document lets Load return a usable pointer in every case, so callers need no
// null check.
const std::shared_ptr<const Document>& EmptyDocument() {
    static const std::shared_ptr<const Document> empty = std::make_shared<const Document>();
    return empty;
}

// The file as it is now: the parsed copy while the file is unchanged, else a fresh parse.
// A missing or unreadable file reads as empty.
std::shared_ptr<const Document> Load(const std::string& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return EmptyDocument();
    Signature signature = SignatureOf(st);
    std::lock_guard lock(cacheMutex);
    for (auto it = cache.begin(); it != cache.end(); ++it) {
        if (it->first == file && it->second.StillValidFor(signature)) {
            cache.splice(cache.begin(), cache, it);
            return it->second.doc;
        }
    }
    // Taken before opening, so that a change made during the read counts as recent for
    // StillValidFor.
    const timespec parsedAt = CurrentTime();
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return EmptyDocument();
    std::string content;
    // fstat asks about the opened file itself, which may be a newer one than the stat above saw.
    bool ok = ::fstat(fd, &st) == 0 && ReadAll(fd, content);
    ::close(fd);
    if (!ok) return EmptyDocument();
    auto doc = std::make_shared<const Document>(Parse(content));
    // The signature taken at open time matches what was read; a change during the read shows
    // up as a different signature at the next call.
    Remember(file, CacheEntry{SignatureOf(st), parsedAt, doc});
    return doc;
}

// Applies change to a copy of the file's current content and writes the result back.
std::mutex writeMutex;

template <typename Change>
bool Modify(const std::string& file, Change change) {
    // One writer at a time inside the process, so that no thread's change is lost.
    std::lock_guard writing(writeMutex);
    std::shared_ptr<const Document> current = Load(file);
    // The cached document is shared with readers, so the change works on a copy.
    Document doc = *current;
    if (!change(doc)) return true;  // nothing to change
    std::string content = Serialise(doc);
    const timespec writtenAt = CurrentTime();
    if (!ReplaceFileContent(file, content)) return false;
    struct stat st {};
    if (::stat(file.c_str(), &st) == 0) {
        // The callback changed lines only, so the line numbers are rebuilt before the document is
        // shared.
        Index(doc);
        std::lock_guard lock(cacheMutex);
        Remember(file, CacheEntry{SignatureOf(st), writtenAt,
                                  std::make_shared<const Document>(std::move(doc))});
    }
    return true;
}

// A line break inside a value would otherwise split the entry and could start a new header or key.
std::string OneLine(const std::string& text) {
    std::string line = text;
    for (char& c : line)
        if (c == '\r' || c == '\n') c = ' ';
    return line;
}

std::string HeaderLine(const std::string& section) {
    return "[" + TrimBlanks(OneLine(section)) + "]";
}

std::string EntryLine(const std::string& key, const std::string& value) {
    return TrimBlanks(OneLine(key)) + "=" + OneLine(value);
}

}  // namespace

std::optional<std::string> ProfileReadString(const std::string& file, const std::string& section,
                                             const std::string& key, size_t maxChars) {
    // The local pointer keeps the document alive while found points into it, even if the cache
    // drops it.
    auto doc = Load(file);
    const Section* found = doc->Find(section);
    if (!found) return std::nullopt;
    auto line = found->keyLines.find(Upper(TrimBlanks(key)));
    if (line == found->keyLines.end()) return std::nullopt;
    // An entry such as "key=" gives an empty string, which differs from the nothing of a missing
    // key.
    return CutValue(EntryValue(doc->lines[line->second]), maxChars);
}

std::vector<std::string> ProfileReadKeys(const std::string& file, const std::string& section) {
    auto doc = Load(file);
    const Section* found = doc->Find(section);
    std::vector<std::string> keys;
    if (!found) return keys;
    keys.reserve(found->keyOrder.size());
    for (const auto& entry : found->keyOrder) keys.push_back(entry.first);
    return keys;
}

std::vector<std::pair<std::string, std::string>> ProfileReadSectionEntries(
    const std::string& file, const std::string& section, size_t maxChars) {
    auto doc = Load(file);
    std::vector<std::pair<std::string, std::string>> entries;
    const Section* found = doc->Find(section);
    if (!found) return entries;
    entries.reserve(found->keyOrder.size());
    for (const auto& [key, line] : found->keyOrder)
        entries.emplace_back(key, CutValue(EntryValue(doc->lines[line]), maxChars));
    return entries;
}

std::vector<std::string> ProfileReadSectionNames(const std::string& file) {
    auto doc = Load(file);
    std::vector<std::string> names;
    // Only the section that the index leads to is listed: for "A", "B", "a" the third is skipped
    // because "A" maps to 0.
    for (size_t i = 0; i < doc->sections.size(); ++i)
        if (doc->sectionIndex.at(Upper(doc->sections[i].name)) == i)
            names.push_back(doc->sections[i].name);
    return names;
}

bool ProfileSectionExists(const std::string& file, const std::string& section) {
    return Load(file)->Find(section) != nullptr;
}

std::string ProfileSectionText(const std::string& section,
                               const std::vector<std::pair<std::string, std::string>>& entries) {
    Document doc;
    doc.lines.push_back(HeaderLine(section));
    for (const auto& [key, value] : entries) doc.lines.push_back(EntryLine(key, value));
    return Serialise(doc);
}

bool ProfileWriteString(const std::string& file, const std::string& section, const std::string& key,
                        const std::string& value) {
    return Modify(file, [&](Document& doc) {
        const std::string name = TrimBlanks(OneLine(key));
        const std::string entry = EntryLine(key, value);
        const Section* found = doc.Find(section);
        if (!found) {
            doc.lines.push_back(HeaderLine(section));
            doc.lines.push_back(entry);
            return true;
        }
        auto line = found->keyLines.find(Upper(name));
        if (line != found->keyLines.end()) {
            // Keep the key as the file spells it.
            const std::string& old = doc.lines[line->second];
            // "Key = 1" set to 2 becomes "Key=2": the spelling stays, the blanks around the "="
            // go.
            std::string updated = TrimBlanks(old.substr(0, old.find('='))) + "=" + OneLine(value);
            if (updated == old) return false;
            doc.lines[line->second] = std::move(updated);
            return true;
        }
        // After the section's last non-blank line, so that blank separators stay below it.
        size_t insertAt = found->end;
        // With the header at 0, an entry at 1, a blank at 2 and the next header at 3, the new line
        // goes in at 2. Stopping at header + 1 puts the first entry of an empty section right
        // below its header.
        while (insertAt > found->header + 1 && TrimBlanks(doc.lines[insertAt - 1]).empty())
            --insertAt;
        doc.lines.insert(doc.lines.begin() + long(insertAt), entry);
        return true;
    });
}

bool ProfileDeleteKey(const std::string& file, const std::string& section, const std::string& key) {
    return Modify(file, [&](Document& doc) {
        const Section* found = doc.Find(section);
        if (!found) return false;
        auto line = found->keyLines.find(Upper(TrimBlanks(key)));
        if (line == found->keyLines.end()) return false;
        doc.lines.erase(doc.lines.begin() + long(line->second));
        return true;
    });
}

bool ProfileEraseSection(const std::string& file, const std::string& section) {
    return Modify(file, [&](Document& doc) {
        const Section* found = doc.Find(section);
        if (!found) return false;
        doc.lines.erase(doc.lines.begin() + long(found->header),
                        doc.lines.begin() + long(found->end));
        return true;
    });
}

void ProfileForgetParsedFiles() {
    std::lock_guard lock(cacheMutex);
    cache.clear();
}

}  // namespace platform
