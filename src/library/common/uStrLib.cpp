/*
 * Text helpers that leave their input untouched and return new strings, plus the clean-up of
 * string lists that carry objects. Searching, counting, cutting and replacing rest on `FindText`,
 * while whole-text, prefix and suffix comparisons go through `SameText`. Positions passed in or
 * returned by the public functions count from 1, with 0 for "not found"; the private helpers use
 * zero-based offsets and npos. Lengths are in bytes, and blank trimming removes spaces but not
 * tabs.
 */
#include "uStrLib.h"

#include <fmt/format.h>

#include <algorithm>

#include "Guid.h"
#include "RzCsIntf.h"

namespace {

const char kPathDelimiter = '/';

// Folds ASCII letters only, whatever the locale, so bytes of multi-byte characters must match
// exactly.
char FoldCase(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Position of sub in s at or after from, by the case rule; npos when absent.
size_t FindText(const std::string& s, const std::string& sub, size_t from, bool caseSensitive) {
    if (caseSensitive) return s.find(sub, from);
    // An iterator beyond the end would be undefined; from equal to the size is still allowed.
    if (from > s.size()) return std::string::npos;
    auto found = std::search(s.begin() + std::ptrdiff_t(from), s.end(), sub.begin(), sub.end(),
                             [](char a, char b) { return FoldCase(a) == FoldCase(b); });
    // An empty sub matches at from, which may itself be the end, so reaching the end means
    // "absent" only for a non-empty sub. This agrees with what `std::string::find` does.
    if (found == s.end() && !sub.empty()) return std::string::npos;
    return size_t(found - s.begin());
}

// True when s holds sub at pos, by the case rule.
bool TextAt(const std::string& s, size_t pos, const std::string& sub, bool caseSensitive) {
    // pos must not exceed the size of s, or the unsigned subtraction wraps round.
    if (s.size() - pos < sub.size()) return false;
    for (size_t i = 0; i < sub.size(); ++i) {
        char a = s[pos + i], b = sub[i];
        if (caseSensitive ? a != b : FoldCase(a) != FoldCase(b)) return false;
    }
    return true;
}

// Tests the reported class name, not the type, so a descendant that reports another name does not
// count as plain.
bool IsPlainStringList(const TObject& object) {
    return CompareText(object.ClassName(), "TStringList") == 0;
}

// Frees the objects of the list's items; a plain string list among them loses its own objects
// the same way before it is freed.
void FreeItemObjects(TStringList& list) {
    // An object may stand in one slot only, since each slot's object is deleted. Sub-lists of
    // another class are deleted too, but without descending into their items.
    for (int i = 0; i < list.Count(); ++i) {
        TObject* object = list.Objects(i);
        if (!object) continue;
        auto* subList = dynamic_cast<TStringList*>(object);
        if (subList && IsPlainStringList(*subList)) FreeItemObjects(*subList);
        // The slot is emptied before the delete so that the list holds no dangling pointer.
        list.PutObject(i, nullptr);
        delete object;
    }
}

}  // namespace

// Trailing spaces go first: "/tmp  " becomes "/tmp/". A blank text stays empty and does not turn
// into "/", which would mean the root folder.
std::string AddBackslash(const std::string& s) {
    std::string result = TrimRightBlanks(s);
    if (!result.empty() && result.back() != kPathDelimiter) result += kPathDelimiter;
    return result;
}

// Takes off one delimiter at most: "/tmp//" becomes "/tmp/", and "/" becomes empty.
std::string RemoveBackslash(const std::string& s) {
    std::string result = TrimRightBlanks(s);
    if (!result.empty() && result.back() == kPathDelimiter) result.pop_back();
    return result;
}

// An empty text stays empty and does not gain the character.
std::string IncludeTrailingChar(const std::string& s, char c) {
    if (s.empty() || s.back() == c) return s;
    return s + c;
}

std::string ExcludeTrailingChar(const std::string& s, char c) {
    if (s.empty() || s.back() != c) return s;
    return s.substr(0, s.size() - 1);
}

std::string TrimRightBlanks(const std::string& s) {
    size_t last = s.find_last_not_of(' ');
    return last == std::string::npos ? std::string() : s.substr(0, last + 1);
}

std::string TrimBlanks(const std::string& s) {
    size_t first = s.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    // A non-blank character exists at this point, so the second search cannot fail.
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

std::string TrimLeftChars(const std::string& s, const std::string& charSet) {
    size_t first = s.find_first_not_of(charSet);
    return first == std::string::npos ? std::string() : s.substr(first);
}

// Strips a run of CR and LF in any mixture, not just one line end.
std::string TrimTrailingNewlines(const std::string& s) {
    size_t last = s.find_last_not_of("\r\n");
    return last == std::string::npos ? std::string() : s.substr(0, last + 1);
}

std::string LeftStr(const std::string& s, int n) {
    return n <= 0 ? std::string() : s.substr(0, size_t(n));
}

std::string RightStr(const std::string& s, int n) {
    if (n <= 0) return {};
    // The size test keeps the unsigned subtraction from wrapping when n exceeds the length.
    return size_t(n) >= s.size() ? s : s.substr(s.size() - size_t(n));
}

// Both ends are inclusive: from 2 to 4 of "abcdef" gives "bcd". A to below from, compared after
// from is raised to 1, means "up to the end", and a to past the end is cut by `substr`.
std::string CopyFrom(const std::string& s, int from, int to) {
    from = std::max(from, 1);
    if (size_t(from) > s.size()) return {};
    if (to < from) return s.substr(size_t(from - 1));
    return s.substr(size_t(from - 1), size_t(to - from + 1));
}

std::string FirstChar(const std::string& s) {
    return s.substr(0, 1);
}

// Out-of-range positions give a NUL, which looks the same as a NUL stored in the text.
char CharAt(const std::string& s, int pos) {
    return (pos >= 1 && size_t(pos) <= s.size()) ? s[size_t(pos - 1)] : '\0';
}

// In "a/b/c" the last "/" is at offset 3, so the result is 4.
int LastPos(char c, const std::string& s) {
    size_t found = s.rfind(c);
    return found == std::string::npos ? 0 : int(found) + 1;
}

int LastPosOf(const std::string& sub, const std::string& s) {
    // `rfind` would find an empty sub at the very end and yield a position past the text.
    if (sub.empty()) return 0;
    size_t found = s.rfind(sub);
    return found == std::string::npos ? 0 : int(found) + 1;
}

int CountChar(char c, const std::string& s) {
    return int(std::count(s.begin(), s.end(), c));
}

int CountSub(const std::string& sub, const std::string& s, bool caseSensitive) {
    // An empty sub would match at the same place for ever, as the search below advances by its
    // length.
    if (sub.empty()) return 0;
    int count = 0;
    // Matches do not overlap: "aa" is counted once in "aaa" and twice in "aaaa".
    for (size_t found = FindText(s, sub, 0, caseSensitive); found != std::string::npos;
         found = FindText(s, sub, found + sub.size(), caseSensitive))
        ++count;
    return count;
}

// An empty sub counts as contained, even in an empty text.
bool ContainsText(const std::string& sub, const std::string& s, bool caseSensitive) {
    return FindText(s, sub, 0, caseSensitive) != std::string::npos;
}

bool SameText(const std::string& a, const std::string& b, bool caseSensitive) {
    return caseSensitive ? a == b : CompareText(a, b) == 0;
}

bool StartsText(const std::string& s, const std::string& prefix, bool caseSensitive) {
    return s.size() >= prefix.size() && SameText(s.substr(0, prefix.size()), prefix, caseSensitive);
}

bool EndsText(const std::string& s, const std::string& suffix, bool caseSensitive) {
    // The size test must come first, because the subtraction in the next line would wrap for a
    // suffix longer than s.
    return s.size() >= suffix.size() &&
           SameText(s.substr(s.size() - suffix.size()), suffix, caseSensitive);
}

bool MatchesAny(const std::string& s, const std::vector<std::string>& values, bool caseSensitive) {
    return std::any_of(values.begin(), values.end(),
                       [&](const std::string& value) { return SameText(s, value, caseSensitive); });
}

std::string SubstrBefore(const std::string& s, const std::string& sep, bool includeSep,
                         bool keepIfMissing, bool caseSensitive) {
    // An empty separator is treated as missing. The first occurrence counts: "a=b=c" cut at "="
    // gives "a", or "a=" with includeSep.
    size_t found = sep.empty() ? std::string::npos : FindText(s, sep, 0, caseSensitive);
    if (found == std::string::npos) return keepIfMissing ? s : std::string();
    return s.substr(0, includeSep ? found + sep.size() : found);
}

std::string SubstrAfter(const std::string& s, const std::string& sep, bool includeSep,
                        bool keepIfMissing, bool caseSensitive) {
    // Cuts at the first occurrence as well: "a=b=c" gives "b=c", or "=b=c" with includeSep.
    size_t found = sep.empty() ? std::string::npos : FindText(s, sep, 0, caseSensitive);
    if (found == std::string::npos) return keepIfMissing ? s : std::string();
    return s.substr(includeSep ? found : found + sep.size());
}

// Cuts at the last separator and has no option to keep the text: without a separator the result is
// empty.
std::string SubstrAfterLast(const std::string& s, char sep, bool includeSep) {
    size_t found = s.rfind(sep);
    if (found == std::string::npos) return {};
    return s.substr(includeSep ? found : found + 1);
}

// Removes the prefix once, even when it is repeated.
std::string RemovePrefix(const std::string& s, const std::string& prefix, bool caseSensitive) {
    return StartsText(s, prefix, caseSensitive) ? s.substr(prefix.size()) : s;
}

std::string RemoveSuffix(const std::string& s, const std::string& suffix, bool caseSensitive) {
    return EndsText(s, suffix, caseSensitive) ? s.substr(0, s.size() - suffix.size()) : s;
}

// Removes one stretch, markers included: "a(b)c" has its markers at 1 and 3, so three characters
// go and "ac" remains. The first open and the first close are looked up independently, so ")a(b)"
// stays as it is, and so does a text whose two markers are identical.
std::string RemoveBetween(const std::string& s, const std::string& open, const std::string& close) {
    if (open.empty() || close.empty()) return s;
    size_t openAt = s.find(open);
    size_t closeAt = s.find(close);
    if (openAt == std::string::npos || closeAt == std::string::npos || closeAt <= openAt) return s;
    std::string result = s;
    result.erase(openAt, closeAt + close.size() - openAt);
    return result;
}

std::string ReplaceText(const std::string& s, const std::string& oldText,
                        const std::string& newText, bool caseSensitive) {
    if (oldText.empty() || oldText == newText) return s;
    std::string result;
    size_t start = 0;
    // The search runs over s, not over the result, so a newText that contains oldText is not
    // replaced again. Matches are taken from the left without overlap: replacing "aa" by "b" in
    // "aaa" gives "ba".
    for (size_t found = FindText(s, oldText, 0, caseSensitive); found != std::string::npos;
         found = FindText(s, oldText, start, caseSensitive)) {
        result.append(s, start, found - start);
        result += newText;
        start = found + oldText.size();
    }
    result.append(s, start, std::string::npos);
    return result;
}

std::string ReplaceChars(const std::string& s, const std::string& charSet, char c) {
    std::string result = s;
    for (char& ch : result)
        if (charSet.find(ch) != std::string::npos) ch = c;
    return result;
}

std::string KeepChars(const std::string& s, const std::string& charSet) {
    std::string result;
    std::copy_if(s.begin(), s.end(), std::back_inserter(result),
                 [&](char c) { return charSet.find(c) != std::string::npos; });
    return result;
}

std::string RemoveChars(const std::string& s, const std::string& charSet) {
    std::string result;
    std::copy_if(s.begin(), s.end(), std::back_inserter(result),
                 [&](char c) { return charSet.find(c) == std::string::npos; });
    return result;
}

std::string ReverseStr(const std::string& s) {
    return std::string(s.rbegin(), s.rend());
}

std::string UpperCase(const std::string& s) {
    std::string result = s;
    for (char& c : result)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return result;
}

std::string LowerCase(const std::string& s) {
    std::string result = s;
    for (char& c : result) c = FoldCase(c);
    return result;
}

std::string PadRight(const std::string& s, int width, char fill) {
    // With spaces a longer text is returned whole, since a format width only pads. Other fill
    // characters cut it: "abcdef" at width 4 stays "abcdef" with a space but becomes "abcd" with
    // ".".
    if (fill == ' ') return fmt::format("{:<{}}", s, std::max(width, 0));
    // Trailing spaces give way to the fill: "ab  " at width 6 with "." becomes "ab....". The cut
    // to width also keeps the subtraction below from going under zero.
    std::string result = TrimRightBlanks(LeftStr(s, width));
    result.append(size_t(std::max(width, 0)) - result.size(), fill);
    return result;
}

// Keeps the last width characters: at width 3, 7 gives "007" and 1234 gives "234". A width of zero
// or less gives an empty text.
std::string ZeroPad(int64_t n, int width) {
    return PadLeftZeros(RightStr(std::to_string(n), width), width);
}

// Unlike `ZeroPad`, leaves a text longer than width uncut.
std::string PadLeftZeros(const std::string& s, int width) {
    if (width <= 0 || s.size() >= size_t(width)) return s;
    return std::string(size_t(width) - s.size(), '0') + s;
}

// A function call, so both alternatives are evaluated whatever the condition.
std::string IfThen(bool condition, const std::string& whenTrue, const std::string& whenFalse) {
    return condition ? whenTrue : whenFalse;
}

int IfThen(bool condition, int whenTrue, int whenFalse) {
    return condition ? whenTrue : whenFalse;
}

// A value of spaces counts as non-empty.
std::string FirstNonEmpty(const std::vector<std::string>& values) {
    auto found = std::find_if(values.begin(), values.end(),
                              [](const std::string& value) { return !value.empty(); });
    return found == values.end() ? std::string() : *found;
}

std::unique_ptr<TCorStringList> SplitStr(const std::string& text, const std::string& sep,
                                         bool quoteAware, bool ignoreCase, bool sortedUnique) {
    // An empty separator would match at each position without moving i, so the loop would not end.
    if (sep.empty()) throw EStringListError("SplitStr called with empty sSep");
    auto list = std::make_unique<TCorStringList>("SplitStr");
    list->SetCaseSensitive(!ignoreCase);
    // Set before the first Add, so that the pieces are sorted and duplicates dropped as they
    // arrive.
    if (sortedUnique) {
        list->SetSorted(true);
        list->SetDuplicates(TDuplicates::dupIgnore);
    }
    std::string piece;
    bool inQuotes = false;
    size_t i = 0;
    while (i < text.size()) {
        // Quotes stay in the piece. With quoteAware, a separator between them is ordinary text, so
        // an unclosed quote makes the rest of the text one piece.
        if (text[i] == '"') {
            inQuotes = !inQuotes;
            piece += text[i++];
        } else if ((!quoteAware || !inQuotes) && TextAt(text, i, sep, !ignoreCase)) {
            list->Add(piece);
            piece.clear();
            i += sep.size();
        } else {
            piece += text[i++];
        }
    }
    // An empty last piece is dropped while other empty ones are added: "a,,b," gives "a", "" and
    // "b".
    if (!piece.empty()) list->Add(piece);
    return list;
}

bool IsDigits(const std::string& s, int length) {
    // A negative length accepts any number of digits.
    if (length >= 0 && s.size() != size_t(length)) return false;
    // An empty text passes, with a logged warning, when length is zero or negative; a positive
    // length has already turned it down.
    if (s.empty()) {
        CodeSiteLog().SendWarning(
            "IsDigit: Possibly a false positive, result is true but string never checked.");
        return true;
    }
    return std::all_of(s.begin(), s.end(), IsDigit);
}

bool IsNumber(const std::string& s) {
    size_t digitsFrom = (!s.empty() && s[0] == '-') ? 1 : 0;
    // At least one digit must follow the optional minus, so "-" and an empty text fail, as do "+5"
    // and " 5".
    return s.size() > digitsFrom &&
           std::all_of(s.begin() + std::ptrdiff_t(digitsFrom), s.end(), IsDigit);
}

int StrToIntSafe(const std::string& s) {
    int value = 0;
    // A number that `TryStrToInt` rejects also gives 0, so callers cannot tell a failure from a
    // real zero.
    if (!IsNumber(s) || !TryStrToInt(s, value)) return 0;
    return value;
}

std::string DateToYYYYMMDD(TDateTime d) {
    return FormatDateTime("yyyymmdd", d);
}

std::string FormatByteSize(int precision, int64_t size) {
    constexpr int64_t kKB = 1024, kMB = kKB * 1024, kGB = kMB * 1024;
    // The limits belong to the smaller unit: 1024 gives "1024 bytes", while 1536 with precision 1
    // gives "1.5 KB". Negative sizes are shown as bytes too.
    if (size <= kKB) return fmt::format("{} bytes", size);
    precision = std::max(precision, 0);
    if (size <= kMB) return fmt::format("{:.{}f} KB", double(size) / kKB, precision);
    if (size <= kGB) return fmt::format("{:.{}f} MB", double(size) / kMB, precision);
    return fmt::format("{:.{}f} GB", double(size) / kGB, precision);
}

std::string ModalResultName(int code) {
    // The code is the index into this table, so the order of the names must not change.
    static const char* const kNames[] = {"mrNone",   "mrOk",  "mrCancel", "mrAbort", "mrRetry",
                                         "mrIgnore", "mrYes", "mrNo",     "mrAll"};
    if (code >= 0 && code < int(std::size(kNames))) return kNames[code];
    return "Unknown " + std::to_string(code);
}

std::string BoolToText(bool b) {
    return b ? "True" : "False";
}

std::string ExceptionText(const std::exception& e) {
    return "[" + ExceptionClassName(e) + "] " + e.what();
}

std::string NewIdString() {
    return RemoveChars(platform::NewGuidString(), "{}-");
}

bool InRange(const std::string& s, const std::string& a, const std::string& b) {
    // The bounds may come in either order and both are included. The comparison is by character,
    // not by number: "10" lies between "1" and "2".
    const auto [low, high] = std::minmax(a, b);
    return low <= s && s <= high;
}

bool ValidIndex(const TStringList& list, int index) {
    return index >= 0 && index < list.Count();
}

void FreeStringList(TStringList* list) {
    if (!list) return;
    // Item objects must be freed while the list still exists. A `TExtStringList` is deleted
    // without this walk.
    if (!dynamic_cast<TExtStringList*>(list)) FreeItemObjects(*list);
    delete list;
}

std::string Rot13(const std::string& s) {
    std::string result = s;
    for (char& c : result) {
        if (c >= 'a' && c <= 'z')
            c = char('a' + (c - 'a' + 13) % 26);
        else if (c >= 'A' && c <= 'Z')
            c = char('A' + (c - 'A' + 13) % 26);
    }
    return result;
}
