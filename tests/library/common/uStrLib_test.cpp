/*
 * Pins down the text helpers, largely by tables whose rows hold a label, the value a helper gave
 * and the value expected. Two ExpectAll overloads walk the text tables and the truth-value tables.
 * Positions in a text count from 1, with 0 for not found, and comparisons such as ContainsText
 * ignore case unless a flag asks otherwise. The last tests turn to string lists: how SplitStr
 * fills them, which indexes are valid, and that FreeStringList destroys nested objects exactly
 * once.
 */
#include "uStrLib.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

#include "CountedObject.h"
#include "Recorders.h"

namespace {

// One helper call and the text it must give.
struct TextCase {
    const char* call;
    // Computed while the table is being built, so a helper that raises ends the test before the
    // first row is compared.
    std::string actual;
    std::string expected;
};

// Overload resolution picks this version for rows of std::string values, which do not convert to
// bool. EXPECT_EQ lets the loop go on after a failing row.
void ExpectAll(const std::vector<TextCase>& cases) {
    for (const TextCase& c : cases) EXPECT_EQ(c.actual, c.expected) << c.call;
}

struct BoolCase {
    const char* call;
    bool actual;
    bool expected;
};

void ExpectAll(const std::vector<BoolCase>& cases) {
    for (const BoolCase& c : cases) EXPECT_EQ(c.actual, c.expected) << c.call;
}

TEST(StrLib, FolderDelimiters) {
    // The delimiter is a slash, whatever the function names say. Trailing blanks go before it is
    // looked for, so no second one is added behind them. An empty or blank path stays empty, as a
    // delimiter would turn it into the root folder. The removing functions take off one character
    // per call.
    ExpectAll({
        {"AddBackslash plain", AddBackslash("/opt/app"), "/opt/app/"},
        {"AddBackslash ending with /", AddBackslash("/opt/app/"), "/opt/app/"},
        {"AddBackslash trailing blanks", AddBackslash("/opt/app/  "), "/opt/app/"},
        {"AddBackslash blanks before /", AddBackslash("dir  "), "dir/"},
        {"AddBackslash empty", AddBackslash(""), ""},
        {"AddBackslash blanks only", AddBackslash("   "), ""},
        {"RemoveBackslash", RemoveBackslash("/opt/app/ "), "/opt/app"},
        {"RemoveBackslash only one", RemoveBackslash("/opt//"), "/opt/"},
        {"RemoveBackslash none", RemoveBackslash("app"), "app"},
        {"IncludeTrailingChar", IncludeTrailingChar("a,b", ','), "a,b,"},
        {"IncludeTrailingChar present", IncludeTrailingChar("a,", ','), "a,"},
        {"IncludeTrailingChar empty", IncludeTrailingChar("", ','), ""},
        {"ExcludeTrailingChar", ExcludeTrailingChar("a,,", ','), "a,"},
        {"ExcludeTrailingChar absent", ExcludeTrailingChar("a", ','), "a"},
    });
}

TEST(StrLib, Trims) {
    // Blanks are spaces here and not tabs. The second argument of TrimLeftChars is a set of
    // characters, not a prefix, so slashes and backslashes before the x go in any order.
    // TrimTrailingNewlines drops mixed CR and LF at the end but keeps the break between a and b.
    ExpectAll({
        {"TrimRightBlanks", TrimRightBlanks("  a b  "), "  a b"},
        {"TrimRightBlanks keeps tabs", TrimRightBlanks("a\t "), "a\t"},
        {"TrimBlanks", TrimBlanks("  a b  "), "a b"},
        {"TrimBlanks blanks only", TrimBlanks("   "), ""},
        {"TrimLeftChars", TrimLeftChars("00120", "0"), "120"},
        {"TrimLeftChars set", TrimLeftChars("/\\/x/", "/\\"), "x/"},
        {"TrimLeftChars all", TrimLeftChars("000", "0"), ""},
        {"TrimTrailingNewlines", TrimTrailingNewlines("a\r\nb\r\n\n\r"), "a\r\nb"},
        {"TrimTrailingNewlines keeps blanks", TrimTrailingNewlines("a \r\n"), "a "},
    });
}

TEST(StrLib, PiecesByPosition) {
    // Both positions of CopyFrom are included: 2 to 4 of abcdef is bcd. A second position below
    // the first means up to the end, so 3 and 1 give cdef, and a start of 0 is taken as 1. Lengths
    // beyond the text are cut to what is there.
    ExpectAll({
        {"LeftStr", LeftStr("abcdef", 2), "ab"},
        {"LeftStr longer", LeftStr("ab", 5), "ab"},
        {"LeftStr negative", LeftStr("ab", -1), ""},
        {"RightStr", RightStr("abcdef", 2), "ef"},
        {"RightStr longer", RightStr("ab", 5), "ab"},
        {"RightStr zero", RightStr("ab", 0), ""},
        {"CopyFrom range", CopyFrom("abcdef", 2, 4), "bcd"},
        {"CopyFrom one", CopyFrom("abcdef", 3, 3), "c"},
        {"CopyFrom to below from", CopyFrom("abcdef", 3, 1), "cdef"},
        {"CopyFrom to the end", CopyFrom("abcdef", 5), "ef"},
        {"CopyFrom to beyond", CopyFrom("abcdef", 5, 99), "ef"},
        {"CopyFrom from beyond", CopyFrom("abcdef", 7, 9), ""},
        {"CopyFrom from 1 to the end", CopyFrom("abcdef", 1), "abcdef"},
        {"CopyFrom from 1 with to", CopyFrom("abcdef", 1, 2), "ab"},
        {"CopyFrom from 0", CopyFrom("abcdef", 0, 2), "ab"},
        {"FirstChar", FirstChar("xyz"), "x"},
        {"FirstChar empty", FirstChar(""), ""},
    });
    EXPECT_EQ(CharAt("abc", 1), 'a');
    EXPECT_EQ(CharAt("abc", 3), 'c');
    // Positions on either side of the text give a null character instead of raising.
    EXPECT_EQ(CharAt("abc", 4), '\0');
    EXPECT_EQ(CharAt("abc", 0), '\0');
}

TEST(StrLib, PositionsAndCounts) {
    EXPECT_EQ(LastPos('/', "/a/b/c"), 5);
    EXPECT_EQ(LastPos('x', "/a/b/c"), 0);
    // The result is where the last match starts: in abxab the second ab begins at 4.
    EXPECT_EQ(LastPosOf("ab", "abxab"), 4);
    EXPECT_EQ(LastPosOf("ab", "ba"), 0);
    EXPECT_EQ(LastPosOf("", "ab"), 0);
    EXPECT_EQ(CountChar(',', "a,b,,c"), 3);
    EXPECT_EQ(CountChar(',', ""), 0);
    EXPECT_EQ(CountSub("Ab", "ab AB aB", false), 3);
    EXPECT_EQ(CountSub("Ab", "ab AB Ab", true), 1);
    // After a match the search goes on behind it: aaaa holds aa at 1 and 3, and the overlapping
    // one at 2 is not counted.
    EXPECT_EQ(CountSub("aa", "aaaa"), 2) << "occurrences do not overlap";
    EXPECT_EQ(CountSub("", "abc"), 0);
}

TEST(StrLib, ComparisonsIgnoreCaseUnlessAsked) {
    // The flag after the operands asks for exact case. InRange compares exactly without one, so B,
    // which sorts before a, lies outside a to c; its bounds may come in either order and count as
    // inside.
    ExpectAll({
        {"ContainsText", ContainsText("UPD", "qlupdate"), true},
        {"ContainsText case-sensitive", ContainsText("UPD", "qlupdate", true), false},
        {"ContainsText absent", ContainsText("zip", "qlupdate"), false},
        {"SameText", SameText("Update.INI", "update.ini"), true},
        {"SameText case-sensitive", SameText("Update.INI", "update.ini", true), false},
        {"SameText length differs", SameText("abc", "ab"), false},
        {"StartsText", StartsText("PUP_Main.zip", "pup_"), true},
        {"StartsText case-sensitive", StartsText("PUP_Main.zip", "pup_", true), false},
        {"StartsText longer prefix", StartsText("ab", "abc"), false},
        {"EndsText", EndsText("PUP_Main.ZIP", ".zip"), true},
        {"EndsText case-sensitive", EndsText("PUP_Main.ZIP", ".zip", true), false},
        {"EndsText absent", EndsText("a.zip", ".ini"), false},
        {"MatchesAny", MatchesAny("HTTP", {"ftp", "http"}), true},
        {"MatchesAny case-sensitive", MatchesAny("HTTP", {"ftp", "http"}, true), false},
        {"MatchesAny none", MatchesAny("x", {}), false},
        {"InRange", InRange("b", "a", "c"), true},
        {"InRange reversed bounds", InRange("b", "c", "a"), true},
        {"InRange bound included", InRange("c", "a", "c"), true},
        {"InRange exact comparison", InRange("B", "a", "c"), false},
    });
}

TEST(StrLib, SubstringsAroundSeparators) {
    // The optional flags are, in order: keep the separator, give the whole text when the separator
    // is missing, and compare exactly. SubstrBefore and SubstrAfter cut at the first separator, so
    // key=value=x gives key and value=x. RemoveBetween takes out the first pair together with its
    // marks, and changes nothing unless a closing mark follows the opening one.
    ExpectAll({
        {"SubstrBefore", SubstrBefore("key=value=x", "="), "key"},
        {"SubstrBefore with sep", SubstrBefore("key=value", "=", true), "key="},
        {"SubstrBefore missing", SubstrBefore("key", "="), ""},
        {"SubstrBefore missing kept", SubstrBefore("key", "=", false, true), "key"},
        {"SubstrBefore ignores case", SubstrBefore("aXb", "x"), "a"},
        {"SubstrBefore case-sensitive", SubstrBefore("aXb", "x", false, false, true), ""},
        {"SubstrAfter", SubstrAfter("key=value=x", "="), "value=x"},
        {"SubstrAfter with sep", SubstrAfter("key=value", "=", true), "=value"},
        {"SubstrAfter missing kept", SubstrAfter("key", "=", false, true), "key"},
        {"SubstrAfter long sep", SubstrAfter("a::b", "::"), "b"},
        {"SubstrAfterLast", SubstrAfterLast("/a/b/c.zip", '/'), "c.zip"},
        {"SubstrAfterLast with sep", SubstrAfterLast("/a/b/c.zip", '/', true), "/c.zip"},
        {"SubstrAfterLast missing", SubstrAfterLast("c.zip", '/'), ""},
        {"RemovePrefix", RemovePrefix("PUP_Main", "pup_"), "Main"},
        {"RemovePrefix case-sensitive", RemovePrefix("PUP_Main", "pup_", true), "PUP_Main"},
        {"RemoveSuffix", RemoveSuffix("update.ZIP", ".zip"), "update"},
        {"RemoveSuffix absent", RemoveSuffix("update.ini", ".zip"), "update.ini"},
        {"RemoveBetween", RemoveBetween("a(b)c(d)", "(", ")"), "ac(d)"},
        {"RemoveBetween close first", RemoveBetween("a)b(c", "(", ")"), "a)b(c"},
        {"RemoveBetween no close", RemoveBetween("a(b", "(", ")"), "a(b"},
        {"RemoveBetween tags", RemoveBetween("x<ext>hidden</ext>y", "<ext>", "</ext>"), "xy"},
    });
}

TEST(StrLib, CharacterRewrites) {
    // ReplaceText goes on behind the text it inserted, so replacing a by aa turns aa into aaaa and
    // ends. When old and new text are the same, nothing is rewritten, not even a letter in the
    // other case. Case conversion leaves bytes beyond ASCII, such as 0xE9, as they are. Rot13
    // moves letters by 13 of 26, so a second pass restores the text.
    ExpectAll({
        {"ReplaceText", ReplaceText("a-B-b", "b", "x"), "a-x-x"},
        {"ReplaceText case-sensitive", ReplaceText("a-B-b", "b", "x", true), "a-B-x"},
        {"ReplaceText continues after insert", ReplaceText("aa", "a", "aa"), "aaaa"},
        {"ReplaceText same text", ReplaceText("aA", "a", "a"), "aA"},
        {"ReplaceText empty old", ReplaceText("abc", "", "x"), "abc"},
        {"ReplaceText longer", ReplaceText("1..2..3", "..", "-"), "1-2-3"},
        {"ReplaceChars", ReplaceChars("a:b*c?", ":*?", '_'), "a_b_c_"},
        {"KeepChars", KeepChars("0x1F-2g", "0123456789"), "012"},
        {"RemoveChars", RemoveChars("{AB-CD}", "{}-"), "ABCD"},
        {"ReverseStr", ReverseStr("abc"), "cba"},
        {"ReverseStr empty", ReverseStr(""), ""},
        {"UpperCase", UpperCase("abZ1\xe9"), "ABZ1\xe9"},
        {"LowerCase", LowerCase("ABz1\xc9"), "abz1\xc9"},
        {"Rot13", Rot13("Hello, World-z"), "Uryyb, Jbeyq-m"},
        {"Rot13 twice", Rot13(Rot13("Quillet 7319")), "Quillet 7319"},
    });
}

TEST(StrLib, Padding) {
    // With a fill character PadRight cuts to the width, trims, then fills, so "ab  cdef" at width
    // 4 becomes "ab" and then "ab..". ZeroPad keeps the last digits, which makes 1000 at width 3
    // read 000, while PadLeftZeros leaves a longer text whole. FormatByteSize changes to the next
    // unit only above 1024 of the current one: 1024 stays in bytes and 1025 becomes 1.0 KB. The LL
    // keeps 3221225472 from overflowing a 32-bit int.
    ExpectAll({
        {"PadRight blank", PadRight("ab", 5), "ab   "},
        {"PadRight blank keeps longer", PadRight("abcdef", 3), "abcdef"},
        {"PadRight fill", PadRight("ab", 5, '.'), "ab..."},
        {"PadRight fill cuts and trims", PadRight("ab  cdef", 4, '.'), "ab.."},
        {"ZeroPad", ZeroPad(7, 3), "007"},
        {"ZeroPad keeps last digits", ZeroPad(1000, 3), "000"},
        {"ZeroPad exact", ZeroPad(123, 3), "123"},
        {"PadLeftZeros", PadLeftZeros("42", 5), "00042"},
        {"PadLeftZeros keeps longer", PadLeftZeros("123456", 3), "123456"},
        {"FormatByteSize 1024", FormatByteSize(1, 1024), "1024 bytes"},
        {"FormatByteSize 1025", FormatByteSize(1, 1025), "1.0 KB"},
        {"FormatByteSize 1 MB", FormatByteSize(2, 1048576), "1024.00 KB"},
        {"FormatByteSize 1.5 MB", FormatByteSize(2, 1572864), "1.50 MB"},
        {"FormatByteSize 1 GB", FormatByteSize(2, 1073741824), "1024.00 MB"},
        {"FormatByteSize GB", FormatByteSize(1, 3LL * 1073741824), "3.0 GB"},
        {"FormatByteSize no decimals", FormatByteSize(0, 524288), "512 KB"},
        {"FormatByteSize zero", FormatByteSize(2, 0), "0 bytes"},
    });
}

TEST(StrLib, SmallConversions) {
    // Numbers outside the known modal results still give a text. ExceptionText names the library's
    // own class, but a standard exception appears as plain [Exception]. The date row uses 23:59 to
    // show that the time is dropped and not rounded up to the next day.
    ExpectAll({
        {"ModalResultName 0", ModalResultName(0), "mrNone"},
        {"ModalResultName 2", ModalResultName(2), "mrCancel"},
        {"ModalResultName 8", ModalResultName(8), "mrAll"},
        {"ModalResultName 9", ModalResultName(9), "Unknown 9"},
        {"ModalResultName -1", ModalResultName(-1), "Unknown -1"},
        {"BoolToText true", BoolToText(true), "True"},
        {"BoolToText false", BoolToText(false), "False"},
        {"ExceptionText own", ExceptionText(EConvertError("bad")), "[EConvertError] bad"},
        {"ExceptionText standard", ExceptionText(std::runtime_error("x")), "[Exception] x"},
        {"IfThen true", IfThen(true, "a", "b"), "a"},
        {"IfThen false", IfThen(false, "a", "b"), "b"},
        {"FirstNonEmpty", FirstNonEmpty({"", "b", "c"}), "b"},
        {"FirstNonEmpty none", FirstNonEmpty({"", ""}), ""},
        {"DateToYYYYMMDD", DateToYYYYMMDD(EncodeDateTime(2024, 3, 9, 23, 59, 0, 0)), "20240309"},
    });
    EXPECT_EQ(IfThen(false, 1, 2), 2);
}

TEST(StrLib, NewIdStringIsAGuidWithoutPunctuation) {
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        const std::string id = NewIdString();
        EXPECT_EQ(id.size(), 32u);
        // KeepChars drops characters outside the set, so the id comes back unchanged only if it
        // consists of hexadecimal digits.
        EXPECT_EQ(KeepChars(id, "0123456789ABCDEFabcdef"), id);
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 50u);
}

TEST(StrLib, NumberTexts) {
    // IsDigits can also demand an exact length. IsNumber accepts one leading minus followed by
    // digits, and refuses a plus, a point, an exponent or a blank. The empty text without a length
    // is left to the next test, because it logs a warning.
    ExpectAll({
        {"IsDigits", IsDigits("0123"), true},
        {"IsDigits length", IsDigits("0123", 4), true},
        {"IsDigits wrong length", IsDigits("0123", 3), false},
        {"IsDigits letter", IsDigits("12a"), false},
        {"IsDigits sign", IsDigits("-12"), false},
        {"IsDigits empty with length", IsDigits("", 2), false},
        {"IsNumber", IsNumber("123"), true},
        {"IsNumber negative", IsNumber("-123"), true},
        {"IsNumber minus alone", IsNumber("-"), false},
        {"IsNumber empty", IsNumber(""), false},
        {"IsNumber point", IsNumber("1.5"), false},
        {"IsNumber exponent", IsNumber("1E5"), false},
        {"IsNumber second minus", IsNumber("-1-2"), false},
        {"IsNumber plus", IsNumber("+1"), false},
        {"IsNumber blank", IsNumber(" 1"), false},
    });
    const struct {
        // A std::string and not a char pointer, because the row with a single null character would
        // otherwise read as empty.
        std::string text;
        int expected;
    } conversions[] = {{"42", 42},
                       {"-17", -17},
                       {"", 0},
                       {std::string(1, '\0'), 0},
                       {"x1", 0},
                       {"1.5", 0},
                       {"99999999999", 0},
                       {"$1F", 0},
                       {"007", 7}};
    // Text that is not wholly a decimal number gives 0, and so does 99999999999, which exceeds a
    // 32-bit int. The result cannot be told from a real zero.
    for (const auto& c : conversions) EXPECT_EQ(StrToIntSafe(c.text), c.expected) << c.text;
}

TEST(StrLib, IsDigitsWarnsThatAnEmptyTextWasNeverChecked) {
    RecordingLogger log;
    // With no character to reject, the empty text counts as digits, and the warning marks that
    // nothing was checked. Asking for length 2 gives false instead.
    EXPECT_TRUE(IsDigits(""));
    EXPECT_TRUE(IsDigits("", 0));
    const std::string warning =
        "warning: IsDigit: Possibly a false positive, result is true but string never checked.";
    EXPECT_EQ(log.entries, (std::vector<std::string>{warning, warning}));
    IsDigits("12");
    EXPECT_EQ(log.entries.size(), 2u);
}

struct SplitCase {
    std::string text;
    std::string sep;
    bool quoteAware;
    bool ignoreCase;
    bool sortedUnique;
    std::vector<std::string> expected;
};

TEST(StrLib, SplitStrPieces) {
    // A separator at the end adds no empty piece, but one at the start or next to another does:
    // "a,,b," gives a, an empty piece and b. Quote-aware splitting ignores separators between
    // quotes and leaves the quotes in the piece. Sorting also drops duplicates, and with case
    // ignored B counts as a repeat of b, so the first spelling remains.
    const SplitCase cases[] = {
        {"a,,b,", ",", false, false, false, {"a", "", "b"}},
        {",a", ",", false, false, false, {"", "a"}},
        {"", ",", false, false, false, {}},
        {"a,\"b,c\",d", ",", true, false, false, {"a", "\"b,c\"", "d"}},
        {"a,\"b,c\",d", ",", false, false, false, {"a", "\"b", "c\"", "d"}},
        {"one AND two and three", " and ", false, true, false, {"one", "two", "three"}},
        {"one AND two and three", " and ", false, false, false, {"one AND two", "three"}},
        {"a::b::::c", "::", false, false, false, {"a", "b", "", "c"}},
        {"pear,Apple,pear,fig", ",", false, false, true, {"Apple", "fig", "pear"}},
        {"b,B,a", ",", false, true, true, {"a", "b"}},
    };
    for (const SplitCase& c : cases) {
        auto list = SplitStr(c.text, c.sep, c.quoteAware, c.ignoreCase, c.sortedUnique);
        EXPECT_EQ(list->ToVector(), c.expected) << c.text;
        EXPECT_EQ(list->Sorted(), c.sortedUnique);
        EXPECT_EQ(list->CaseSensitive(), !c.ignoreCase);
    }
    try {
        // An empty separator would match without moving on, so it is refused by an exception.
        SplitStr("a,b", "");
        ADD_FAILURE() << "an empty separator is refused";
    } catch (const EStringListError& e) {
        EXPECT_EQ(e.Message(), "SplitStr called with empty sSep");
    }
}

TEST(StrLib, ValidIndexBounds) {
    TStringList list;
    list.Add("a");
    list.Add("b");
    EXPECT_TRUE(ValidIndex(list, 0));
    EXPECT_TRUE(ValidIndex(list, 1));
    EXPECT_FALSE(ValidIndex(list, 2));
    EXPECT_FALSE(ValidIndex(list, -1));
}

TEST(StrLib, FreeStringListFreesObjectsOfPlainSubLists) {
    int destroyed = 0;
    auto* list = new TStringList;
    list->AddObject("object", new CountedObject(destroyed));
    list->AddObject("none", nullptr);
    auto* subList = new TStringList;
    subList->AddObject("inner", new CountedObject(destroyed));
    auto* rows = new TExtStringList("FreeStringList rows");
    rows->AddObject("row object", new CountedObject(destroyed));
    subList->AddObject("rows", rows);
    list->AddObject("sub list", subList);
    // This frees the lists too, so list, subList and rows must not be used afterwards. The three
    // counted objects sit at three depths: directly in list, in subList, and in the rows that
    // subList holds.
    FreeStringList(list);
    EXPECT_EQ(destroyed, 3);

    FreeStringList(nullptr);
}

TEST(StrLib, FreeStringListLeavesRowsToTheExtStringList) {
    int destroyed = 0;
    auto* rows = new TExtStringList("owner");
    rows->AddObject("a", new CountedObject(destroyed));
    rows->AddPair("b", "c");
    // TExtStringList frees its row objects itself, so FreeStringList must leave them to it;
    // freeing them here as well would destroy the object twice.
    FreeStringList(rows);
    EXPECT_EQ(destroyed, 1);
}

TEST(StrLib, FreeStringListFreesOwnedObjectsOnce) {
    int destroyed = 0;
    // The second argument makes the list own its objects, and the count of 1 shows that one side
    // frees them and not both.
    auto* owning = new TCorStringList("owning", true);
    owning->AddObject("a", new CountedObject(destroyed));
    FreeStringList(owning);
    EXPECT_EQ(destroyed, 1);
}

}  // namespace
