/*
 * Pins down the behaviour of TStringList that callers can lean on: ordering and duplicates,
 * comparison of case, splitting and joining of text, name=value entries, index errors, and the
 * objects attached to strings. Each test builds its own list and changes its settings step by
 * step, so the later expectations in a test depend on the entries and rules set before them.
 */
#include "Classes.h"

#include <gtest/gtest.h>

namespace {

TEST(StringList, SortedListFindsFirstMatchAndHonoursDuplicateRule) {
    TStringList list;
    list.SetSorted(true);
    for (const char* s : {"pear", "Apple", "fig"}) list.Add(s);
    EXPECT_EQ(list.ToVector(), (std::vector<std::string>{"Apple", "fig", "pear"}));
    EXPECT_EQ(list.IndexOf("APPLE"), 0) << "case is ignored unless asked for";
    EXPECT_EQ(list.Add("FIG"), 1) << "a duplicate is ignored and the existing index returned";
    EXPECT_EQ(list.Count(), 3);

    list.SetDuplicates(TDuplicates::dupError);
    EXPECT_THROW(list.Add("Pear"), EStringListError);
    list.SetDuplicates(TDuplicates::dupAccept);
    // The list is now Apple, two spellings of fig, and pear. The search ignores case and must
    // return the first of the equal pair, index 1.
    list.Add("Fig");
    EXPECT_EQ(list.Count(), 4);
    EXPECT_EQ(list.IndexOf("fig"), 1);
    EXPECT_THROW(list.Insert(0, "x"), EStringListError)
        << "position is the sort's on a sorted list";
}

TEST(StringList, CaseSensitiveListsTellCaseApart) {
    TStringList list;
    list.SetCaseSensitive(true);
    list.Add("abc");
    EXPECT_EQ(list.IndexOf("ABC"), -1);
    EXPECT_EQ(list.IndexOf("abc"), 0);
}

TEST(StringList, TextSplitsEveryLineEndAndJoinsWithCrLf) {
    TStringList list;
    list.SetText("a\r\nb\nc\rd");
    EXPECT_EQ(list.ToVector(), (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ(list.Text(), "a\r\nb\r\nc\r\nd\r\n");
    // The second line end closes an empty line and opens no third one, so two entries result.
    list.SetText("x\r\n\r\n");
    EXPECT_EQ(list.ToVector(), (std::vector<std::string>{"x", ""}));
}

TEST(StringList, NameValueView) {
    TStringList list;
    list.Add("Host=example");
    list.Add("noequals");
    // Only the first equals sign separates, so the name is Path and the value a=b.
    list.Add("Path=a=b");
    EXPECT_EQ(list.Values("HOST"), "example");
    EXPECT_EQ(list.Values("path"), "a=b");
    EXPECT_EQ(list.Names(1), "");
    list.SetValue("Host", "other");
    EXPECT_EQ(list[0], "Host=other");
    // Setting an empty value removes the entry instead of leaving "Host=".
    list.SetValue("Host", "");
    EXPECT_EQ(list.IndexOfName("Host"), -1);
}

TEST(StringList, IndexOutOfBoundsRaises) {
    TStringList list;
    list.Add("a");
    EXPECT_THROW(list.Strings(1), EStringListError);
    EXPECT_THROW(list.Delete(-1), EStringListError);
    try {
        list.Strings(5);
    } catch (const EStringListError& e) {
        EXPECT_EQ(e.Message(), "List index out of bounds (5)");
    }
}

TEST(StringList, CustomSortIsStableAndMoveKeepsObjects) {
    TStringList list;
    TObject marker;
    list.AddObject("b1", &marker);
    list.Add("a1");
    list.Add("b2");
    // Compares first letters only, so b1 and b2 tie and must keep the order in which they were
    // added.
    list.CustomSort([](const TStringList& l, int x, int y) { return int(l[x][0]) - int(l[y][0]); });
    EXPECT_EQ(list.ToVector(), (std::vector<std::string>{"a1", "b1", "b2"}));
    EXPECT_EQ(list.Objects(1), &marker);
    list.Move(1, 2);
    EXPECT_EQ(list.ToVector(), (std::vector<std::string>{"a1", "b2", "b1"}));
    EXPECT_EQ(list.Objects(2), &marker);
}

}  // namespace
