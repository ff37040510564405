// The private-profile (INI) text format: "[Section]" lines, then "key=value" lines. Section and
// key names are compared without regard to case; blanks around names and values are dropped, and
// a value enclosed in matching single or double quotes loses them. When a section or a key occurs
// twice, the first occurrence wins for reading and for writing. Lines without "=" and lines that
// begin with ";" are kept in the file but hold no entry.
//
// Every call sees the file as it is on disk now: a parsed copy is kept per file and reused only
// while the file's identity, size and time stamps are unchanged, and only once the file's last
// change lies safely before the parse (a file changed twice within one tick of the file system's
// clock keeps its time stamp). Writes replace the file as a
// whole (a new file renamed over the old one), so a crash mid-write leaves the old or the new
// content, never a torn file.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform {

// The value of key in section, at most maxChars characters (cut at a NUL byte as well);
// nothing when the file, the section or the key is missing.
std::optional<std::string> ProfileReadString(const std::string& file, const std::string& section,
                                             const std::string& key, size_t maxChars);
// Key names of a section in file order, each once.
std::vector<std::string> ProfileReadKeys(const std::string& file, const std::string& section);
// Every entry of a section in file order as key and value (values as ProfileReadString gives
// them, at most maxChars characters), read from one look at the file.
std::vector<std::pair<std::string, std::string>> ProfileReadSectionEntries(
    const std::string& file, const std::string& section, size_t maxChars);
// Section names in file order, each once.
std::vector<std::string> ProfileReadSectionNames(const std::string& file);
bool ProfileSectionExists(const std::string& file, const std::string& section);

// Sets key in section, adding the key after the section's last entry or the section at the end
// of the file. Line breaks inside value become blanks: a value is one line. False when the file
// cannot be written.
bool ProfileWriteString(const std::string& file, const std::string& section, const std::string& key,
                        const std::string& value);
// The content of a new file holding one section with these entries, as ProfileWriteString leaves
// a new file written entry by entry (CR LF line ends).
std::string ProfileSectionText(const std::string& section,
                               const std::vector<std::pair<std::string, std::string>>& entries);
// Removes the key's line. True when the file is as asked afterwards (also when nothing was there).
bool ProfileDeleteKey(const std::string& file, const std::string& section, const std::string& key);
// Removes the section's header and every line up to the next section.
bool ProfileEraseSection(const std::string& file, const std::string& section);

// Drops every parsed copy (memory only; nothing on disk changes).
void ProfileForgetParsedFiles();

}  // namespace platform
