/*
 * Converts typed INI values to and from text and leaves the file access to the platform profile
 * functions. Typed reads go through the virtual ReadString and typed writes through the virtual
 * WriteString, so a subclass that overrides those two changes the stored form of numbers, flags,
 * bytes and dates alike. Typed reads ask for the text with an empty default and apply the caller's
 * default after parsing, so a missing key and an unreadable value end the same way. Section
 * listings, existence tests and deletions bypass both methods and call the profile functions
 * directly.
 */
#include "IniFiles.h"

#include <fmt/format.h>

#include "FormatSettings.h"
#include "PrivateProfile.h"
#include "SysUtils.h"

namespace {
constexpr size_t kReadStringLimit = 2047;

// Removes blanks only; a trailing tab or line break stops the loop and stays. A text made up of
// blanks becomes empty.
std::string WithoutTrailingSpaces(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// The value parse makes of text, or fallback for an empty or unparsable text.
template <typename T, typename Parse>
T ParsedOr(const std::string& text, T fallback, Parse parse) {
    // Left uninitialised on purpose of the condition below: it is read only after parse has
    // returned true, so a parser passed here must fill it whenever it reports success.
    T value;
    return !text.empty() && parse(text, value) ? value : fallback;
}
}  // namespace

std::string TIniFile::ReadString(const std::string& section, const std::string& ident,
                                 const std::string& defaultValue) {
    auto value = platform::ProfileReadString(fileName_, section, ident, kReadStringLimit);
    // A result that is present is returned even when it is an empty string; the default is used
    // only when there is no result at all.
    if (value) return *value;
    std::string fallback = WithoutTrailingSpaces(defaultValue);
    // The cut comes after the trimming, so blanks at the end do not use up the limit: a default of
    // 2,050 characters whose last five are blanks shrinks to 2,045 and is kept whole.
    if (fallback.size() > kReadStringLimit) fallback.resize(kReadStringLimit);
    return fallback;
}

// Turns a false result from a profile write, erase or delete into an exception, so those methods
// can return nothing and a caller cannot overlook a failure.
void TIniFile::CheckWrite(bool ok) const {
    if (!ok) throw EIniFileException("Unable to write to " + fileName_);
}

void TIniFile::WriteString(const std::string& section, const std::string& ident,
                           const std::string& value) {
    CheckWrite(platform::ProfileWriteString(fileName_, section, ident, value));
}

int TIniFile::ReadInteger(const std::string& section, const std::string& ident, int defaultValue) {
    return StrToIntDef(ReadString(section, ident, ""), defaultValue);
}

void TIniFile::WriteInteger(const std::string& section, const std::string& ident, int value) {
    WriteString(section, ident, IntToStr(value));
}

bool TIniFile::ReadBool(const std::string& section, const std::string& ident, bool defaultValue) {
    // The default travels through the integer read as 1 or 0. A stored "2" or "-1" therefore means
    // true, while a word such as "yes" does not parse and gives the default.
    return ReadInteger(section, ident, defaultValue ? 1 : 0) != 0;
}

void TIniFile::WriteBool(const std::string& section, const std::string& ident, bool value) {
    WriteString(section, ident, value ? "1" : "0");
}

std::vector<uint8_t> TIniFile::ReadBinaryStream(const std::string& section,
                                                const std::string& ident) {
    std::string text = ReadString(section, ident, "");
    std::vector<uint8_t> bytes;
    // Two digits make one byte, so an odd length cannot be decoded. ReadString returns at most
    // 2,047 characters, which makes 1,023 bytes (2,046 digits) the longest value that can be read
    // here.
    if (text.size() % 2 != 0) return bytes;
    bytes.reserve(text.size() / 2);
    for (size_t i = 0; i < text.size(); i += 2) {
        int high = HexDigitValue(text[i]), low = HexDigitValue(text[i + 1]);
        // One bad digit discards the bytes decoded so far, so the caller never receives a partial
        // array.
        if (high < 0 || low < 0) return {};
        bytes.push_back(uint8_t(high * 16 + low));
    }
    return bytes;
}

void TIniFile::WriteBinaryStream(const std::string& section, const std::string& ident,
                                 const std::vector<uint8_t>& value) {
    std::string text;
    text.reserve(value.size() * 2);
    // The leading zero matters because the reader splits the text into pairs: byte 10 must become
    // "0A", not "A".
    for (uint8_t byte : value) text += fmt::format("{:02X}", byte);
    WriteString(section, ident, text);
}

TDateTime TIniFile::ReadDate(const std::string& section, const std::string& ident,
                             TDateTime defaultValue) {
    // A missing key arrives as empty text, for which ParsedOr returns defaultValue without calling
    // the parser.
    return ParsedOr(ReadString(section, ident, ""), defaultValue, TryStrToDate);
}

TDateTime TIniFile::ReadDateTime(const std::string& section, const std::string& ident,
                                 TDateTime defaultValue) {
    return ParsedOr(ReadString(section, ident, ""), defaultValue, TryStrToDateTime);
}

TDateTime TIniFile::ReadTime(const std::string& section, const std::string& ident,
                             TDateTime defaultValue) {
    return ParsedOr(ReadString(section, ident, ""), defaultValue, TryStrToTime);
}

double TIniFile::ReadFloat(const std::string& section, const std::string& ident,
                           double defaultValue) {
    return ParsedOr(ReadString(section, ident, ""), defaultValue, TryStrToFloat);
}

void TIniFile::WriteDate(const std::string& section, const std::string& ident, TDateTime value) {
    // The text must stay in a form that TryStrToDate accepts; otherwise ReadDate answers with its
    // default for entries that are present.
    WriteString(section, ident, DateToStr(value));
}

void TIniFile::WriteDateTime(const std::string& section, const std::string& ident,
                             TDateTime value) {
    WriteString(section, ident, DateTimeToStr(value));
}

void TIniFile::WriteTime(const std::string& section, const std::string& ident, TDateTime value) {
    WriteString(section, ident, TimeToStr(value));
}

void TIniFile::WriteFloat(const std::string& section, const std::string& ident, double value) {
    WriteString(section, ident, FloatToStr(value));
}

void TIniFile::ReadSection(const std::string& section, TStringList& strings) {
    strings.BeginUpdate();
    strings.Clear();
    for (const std::string& key : platform::ProfileReadKeys(fileName_, section)) strings.Add(key);
    strings.EndUpdate();
}

void TIniFile::ReadSections(TStringList& strings) {
    strings.BeginUpdate();
    strings.Clear();
    for (const std::string& name : platform::ProfileReadSectionNames(fileName_)) strings.Add(name);
    strings.EndUpdate();
}

void TIniFile::ReadSectionValues(const std::string& section, TStringList& strings) {
    strings.BeginUpdate();
    strings.Clear();
    // Values obey the same length limit as in ReadString. A value may itself contain "=": key Path
    // with value a=b gives the line "Path=a=b", so the first "=" is the separator.
    for (const auto& [key, value] :
         platform::ProfileReadSectionEntries(fileName_, section, kReadStringLimit))
        strings.Add(key + "=" + value);
    strings.EndUpdate();
}

void TIniFile::EraseSection(const std::string& section) {
    CheckWrite(platform::ProfileEraseSection(fileName_, section));
}

void TIniFile::DeleteKey(const std::string& section, const std::string& ident) {
    CheckWrite(platform::ProfileDeleteKey(fileName_, section, ident));
}

bool TIniFile::ValueExists(const std::string& section, const std::string& ident) {
    // Only the presence of a result counts, so no characters are requested. ReadString could not
    // answer this, because it hides a missing key behind the default.
    return platform::ProfileReadString(fileName_, section, ident, 0).has_value();
}

bool TIniFile::SectionExists(const std::string& section) {
    return platform::ProfileSectionExists(fileName_, section);
}
