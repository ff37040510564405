/*
 * Fixes the behaviour of the string lists and of TIntegerList, from ownership and searching to
 * sorting, CSV output and parsing. A TExtStringList row is the item's string as column 1 plus a
 * list of further columns attached as the item's object, which is why the tests look closely at
 * what happens to attached objects. CountedObject counts destructions in a variable of the test,
 * and recorders catch log entries and message boxes. The debug options switch the diagnostics on,
 * so they are set before the calls that should be watched. The report of unfreed lists counts
 * across the whole program, so its test takes a starting value first.
 */
#include "oDbStLst.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "CountedObject.h"
#include "DebugOptionFile.h"
#include "Environment.h"
#include "Recorders.h"
#include "TempDir.h"
#include "uDebug.h"

namespace {

using Strings = std::vector<std::string>;

// Tests of behaviour that only debug mode shows.
class DebugMode : public ::testing::Test {
  protected:
    // A member of the fixture, so it is in place before the test body starts and lasts until after
    // the body's own lists and recorders are gone.
    DebugOptionFile options_{"Main1480Debug=1"};
};

Strings Row(TExtStringList& list, int row) {
    // Copies the row, because the next GetRow call refills the same buffer.
    return list.GetRow(row).ToVector();
}

std::string MessageOf(const std::function<void()>& action) {
    // Catches Exception and what derives from it; anything else passes through. The text returned
    // when nothing is raised makes a missing exception visible in the comparison.
    try {
        action();
    } catch (const Exception& e) {
        return e.Message();
    }
    return "(nothing raised)";
}

// TCorStringList

TEST(CorStringList, NamesAndClassNames) {
    TCorStringList unnamed;
    EXPECT_EQ(unnamed.TrackingName(), "Unknown");
    EXPECT_FALSE(unnamed.OwnsObjects());
    TCorStringList named("Sites", true);
    EXPECT_EQ(named.TrackingName(), "Sites");
    EXPECT_TRUE(named.OwnsObjects());

    TSerialStringList serial;
    TExtStringList rows;
    TDblStringList files("files");
    EXPECT_STREQ(serial.ClassName(), "TSerialStringList");
    EXPECT_STREQ(unnamed.ClassName(), "TCorStringList");
    EXPECT_STREQ(rows.ClassName(), "TExtStringList");
    EXPECT_STREQ(files.ClassName(), "TDblStringList");
    EXPECT_EQ(rows.TrackingName(), "Unknown");
    // Unlike TCorStringList, this class owns its objects without being asked, as its columns are
    // attached as objects.
    EXPECT_TRUE(rows.OwnsObjects());
    EXPECT_EQ(files.TrackingName(), "files");
}

TEST(CorStringList, OwnedObjectsAreFreedByDeleteClearAndDestructor) {
    // Declared outside the block, since the list's destructor still changes it at the end of the
    // block.
    int destroyed = 0;
    {
        TCorStringList list("owner", true);
        for (const char* text : {"a", "b", "c", "d"})
            list.AddObject(text, new CountedObject(destroyed));
        list.AddObject("without object", nullptr);
        // Removes "b" together with its object, the first to be destroyed.
        list.Delete(1);
        EXPECT_EQ(destroyed, 1);
        EXPECT_EQ(list.ToVector(), (Strings{"a", "c", "d", "without object"}));
        // The item at index 3 is now the one without an object, so the count stays at 1.
        list.Delete(3);
        EXPECT_EQ(destroyed, 1);
        // Frees the objects of a, c and d, which brings the count from 1 to 4.
        list.Clear();
        EXPECT_EQ(destroyed, 4);
        EXPECT_TRUE(list.IsEmpty());
        // Left in the list on purpose for the destructor, which makes the fifth.
        list.AddObject("e", new CountedObject(destroyed));
    }
    EXPECT_EQ(destroyed, 5);
}

TEST(CorStringList, ObjectsOfAListThatDoesNotOwnThemStay) {
    int destroyed = 0;
    // Lives on the stack and is attached more than once, so a list that freed it in Delete, Clear
    // or its destructor would do damage.
    CountedObject object(destroyed);
    {
        TCorStringList list("borrower");
        list.AddObject("a", &object);
        list.AddObject("b", &object);
        list.Delete(0);
        list.Clear();
        list.AddObject("c", &object);
    }
    EXPECT_EQ(destroyed, 0);
}

TEST(CorStringList, AsTextIsThePlatformText) {
    TCorStringList list;
    list.Add("a");
    list.Add("b");
    // The last item is followed by a line end too.
    EXPECT_EQ(list.AsText(), "a\r\nb\r\n");
}

TEST(CorStringList, JoinText) {
    // The last separator stands before the last item and the ordinary one between the others. A
    // separator is left out where the item already ends with it, ignoring case: "b AND " followed
    // by "c" gives "b AND c" because " AND " matches " and ".
    const struct {
        Strings items;
        std::string sep, lastSep, expected;
    } cases[] = {
        {{"a", "b", "c"}, ", ", " and ", "a, b and c"},
        {{"a", "b"}, ", ", " and ", "a and b"},
        {{"a"}, ", ", " and ", "a"},
        {{}, ", ", " and ", ""},
        {{"a, ", "b", "c"}, ", ", " and ", "a, b and c"},
        {{"a", "b AND ", "c"}, ", ", " and ", "a, b AND c"},
        {{"w", "x", "y", "z"}, ";", "|", "w;x;y|z"},
    };
    for (const auto& c : cases) {
        TCorStringList list;
        for (const std::string& item : c.items) list.Add(item);
        EXPECT_EQ(list.JoinText(c.sep, c.lastSep), c.expected);
    }
}

TEST_F(DebugMode, LinearSearchesOfUnsortedListsAreReported) {
    RecordingLogger log;
    TCorStringList small("Small");
    for (int i = 0; i < 5; ++i) small.Add("item" + std::to_string(i));
    // Nineteen searches of a list of five items stay silent; the twentieth, just below, is
    // reported.
    for (int i = 0; i < 19; ++i) small.IndexOf("item3");
    EXPECT_TRUE(log.entries.empty());
    // The warning carries the text and result of the search that reaches the count, here a failing
    // one.
    EXPECT_EQ(small.IndexOf("nothing"), -1);
    EXPECT_EQ(log.entries, (Strings{"warning: TCorStringList-\"Small\" Suboptimal "
                                    "IndexOf(\"nothing\") Items/HitCount = 5/20 Result = -1"}));

    log.entries.clear();
    TExtStringList big("Big");
    for (int i = 0; i < 21; ++i) big.Add("row" + std::to_string(i));
    // With 21 items the warning comes at the tenth search and again at the twentieth, so twenty
    // searches leave two entries.
    for (int i = 0; i < 20; ++i) big.IndexOf("row7");
    EXPECT_EQ(log.entries, (Strings{"warning: TExtStringList-\"Big\" Suboptimal IndexOf(\"row7\") "
                                    "Items/HitCount = 21/10 Result = 7",
                                    "warning: TExtStringList-\"Big\" Suboptimal IndexOf(\"row7\") "
                                    "Items/HitCount = 21/20 Result = 7"}));
}

TEST_F(DebugMode, SortedAndEmptyListsAreNotMonitored) {
    RecordingLogger log;
    TCorStringList sorted("Sorted");
    sorted.SetSorted(true);
    sorted.Add("a");
    TCorStringList empty("Empty");
    // Forty searches are more than enough for a warning in the test above, but a sorted list is
    // not searched linearly and an empty one has nothing to go through.
    for (int i = 0; i < 40; ++i) {
        sorted.IndexOf("a");
        empty.IndexOf("a");
    }
    EXPECT_TRUE(log.entries.empty());
}

TEST(CorStringList, LinearSearchesAreNotReportedOutsideDebugMode) {
    DebugOptionFile options("");
    RecordingLogger log;
    TCorStringList list("Quiet");
    // More items and more searches than the list called Big above, which is reported in debug
    // mode.
    for (int i = 0; i < 30; ++i) list.Add(std::to_string(i));
    for (int i = 0; i < 40; ++i) list.IndexOf("5");
    EXPECT_TRUE(log.entries.empty());
}

// TExtStringList rows and cells

TEST(ExtStringList, RowsAndCells) {
    TExtStringList list("cells");
    // The adding methods return the index of the new row.
    EXPECT_EQ(list.AddPair("k1", "v1"), 0);
    EXPECT_EQ(list.AddTriple("k2", "v2", "w2"), 1);
    EXPECT_EQ(list.Add("k3"), 2);
    EXPECT_EQ(list.AddRow({"k4", "a", "b", "c"}), 3);

    EXPECT_EQ(list.GetCell(0, 0), "k1");
    // Columns 0 and 1 both mean the item's own string; the attached list starts at column 2.
    EXPECT_EQ(list.GetCell(0, 1), "k1");
    EXPECT_EQ(list.GetCol2(0), "v1");
    EXPECT_EQ(list.GetCol3(0), "");
    EXPECT_EQ(list.GetCell(0, 5), "") << "a column the row does not have";
    EXPECT_EQ(list.GetCol3(1), "w2");
    EXPECT_EQ(list.GetCell(3, 4), "c");
    // Counts the columns after the first, so a pair has one.
    EXPECT_EQ(list.ExtraColCount(0), 1);
    EXPECT_EQ(list.ExtraColCount(2), 0);
    EXPECT_EQ(list.ExtraColCount(3), 3);
    EXPECT_NE(list.Objects(2), nullptr) << "every row carries a column list";
    // A missing column reads as empty, but a missing row raises an exception.
    EXPECT_THROW(list.GetCell(4, 1), EStringListError);
}

TEST(ExtStringList, SetCellGrowsRowsAndColumns) {
    TExtStringList list("grow");
    list.Add("r0");
    list.Add("r1");
    // Rows 2 to 6 are created empty, then row 7 gets empty columns 1 and 2 before the X in column
    // 3.
    list.SetCell(7, 3, "X");
    ASSERT_EQ(list.Count(), 8);
    for (int row = 2; row < 7; ++row) EXPECT_EQ(Row(list, row), Strings{""}) << row;
    EXPECT_EQ(Row(list, 7), (Strings{"", "", "X"}));

    // Column 1 is the item itself, so this replaces "r0".
    list.SetCell(0, 1, "first");
    list.SetCol2(0, "second");
    // Row 1 has no column 2 yet; it is filled with an empty string so that the value lands in
    // column 3.
    list.SetCol3(1, "third");
    EXPECT_EQ(Row(list, 0), (Strings{"first", "second"}));
    EXPECT_EQ(Row(list, 1), (Strings{"r1", "", "third"}));
    list.SetCol2(1, "replaced");
    EXPECT_EQ(Row(list, 1), (Strings{"r1", "replaced", "third"}));
}

TEST(ExtStringList, SetCellCreatesAMissingColumnListAndRefusesOtherObjects) {
    int destroyed = 0;
    TExtStringList list("foreign");
    // The qualified call goes past the methods of TExtStringList, which leaves a row that really
    // has no column list.
    list.TStringList::InsertObject(0, "bare", nullptr);
    list.SetCol2(0, "v");
    EXPECT_EQ(Row(list, 0), (Strings{"bare", "v"}));

    list.AddObject("object", new CountedObject(destroyed));
    // Reading a row with a foreign object gives empty columns; writing to one raises, since there
    // is no list to put the value in.
    EXPECT_EQ(list.GetCol2(1), "");
    EXPECT_EQ(list.ExtraColCount(1), 0);
    EXPECT_EQ(MessageOf([&] { list.SetCol2(1, "x"); }),
              "A non TStringList object has been found in a TExtStringList");
}

// The rule to set, then the index that the third AddPair returns and the number of rows after it.
struct DuplicateCase {
    TDuplicates rule;
    int expectedIndex;
    int expectedCount;
};

TEST(ExtStringList, AddRowOfADuplicateFollowsTheDuplicatesRule) {
    const DuplicateCase cases[] = {
        {TDuplicates::dupIgnore, 0, 2},
        {TDuplicates::dupAccept, 0, 3},
    };
    for (const DuplicateCase& c : cases) {
        TExtStringList list("dups");
        // Set before the rows are added, because the duplicates rule applies to sorted lists.
        list.SetSorted(true);
        list.SetDuplicates(c.rule);
        list.AddPair("b", "1");
        list.AddPair("a", "2");
        // "A" equals "a" when case is ignored, and that row sorts to index 0. Both rules therefore
        // return 0, but ignoring leaves two rows and accepting makes three.
        EXPECT_EQ(list.AddPair("A", "3"), c.expectedIndex);
        EXPECT_EQ(list.Count(), c.expectedCount);
        // Compares with row 0 instead of a fixed value, so the lookup must agree with whichever
        // row comes first.
        EXPECT_EQ(list.GetValue("a"), list.GetCol2(0));
    }

    TExtStringList strict("strict");
    strict.SetSorted(true);
    strict.SetDuplicates(TDuplicates::dupError);
    strict.Add("Key");
    EXPECT_EQ(MessageOf([&] { strict.AddPair("key", "x"); }),
              "String list does not allow duplicates. Value being added \"key\"");
    // The refused row leaves nothing behind.
    EXPECT_EQ(strict.Count(), 1);
}

TEST(ExtStringList, SortedListKeepsRowsInOrder) {
    TExtStringList list("sorted");
    list.SetSorted(true);
    list.AddPair("pear", "3");
    list.AddPair("apple", "1");
    list.AddPair("fig", "2");
    EXPECT_EQ(list.ToVector(), (Strings{"apple", "fig", "pear"}));
    // "pear" was added first and ended at index 2 with its own column.
    EXPECT_EQ(list.GetCol2(2), "3");
}

TEST(ExtStringList, InsertRowAndPlainInserts) {
    TExtStringList list("insert");
    list.Add("a");
    TStringList values;
    for (const char* value : {"b", "b2", "b3"}) values.Add(value);
    // The first value becomes the item and the others its columns.
    list.InsertRow(0, values);
    list.Insert(1, "c");
    // Index 3 equals the count, so the row goes to the end. A list without values still gives a
    // row, with an empty string.
    list.InsertRow(3, TStringList());
    EXPECT_EQ(list.ToVector(), (Strings{"b", "c", "a", ""}));
    EXPECT_EQ(Row(list, 0), (Strings{"b", "b2", "b3"}));
    // A plain Insert attaches a column list as well.
    EXPECT_NE(list.Objects(1), nullptr);
    EXPECT_EQ(list.ExtraColCount(3), 0);
}

TEST(ExtStringList, ObjectsOfTheCallerAreOwned) {
    int destroyed = 0;
    {
        TExtStringList list("owned");
        list.AddObject("a", new CountedObject(destroyed));
        list.InsertObject(0, "b", new CountedObject(destroyed));
        list.AddObject("c", new CountedObject(destroyed));
        // Frees the object of "b", which was inserted in front. Clear then frees those of a and c,
        // and the destructor that of d, so the count goes 1, 3, 4.
        list.Delete(0);
        EXPECT_EQ(destroyed, 1);
        list.Clear();
        EXPECT_EQ(destroyed, 3);
        list.AddObject("d", new CountedObject(destroyed));
    }
    EXPECT_EQ(destroyed, 4);
}

// The text of the option file and whether attaching a foreign object must show the box.
struct ForeignObjectCase {
    const char* options;
    bool boxShown;
};

TEST(ExtStringList, ForeignObjectsShowTheBoxInDebugOrStaffMode) {
    const std::string box =
        "Debug/Corvanta: Keep your hands off my memory ... I'm special, I'm a TExtStringList - "
        "should you be using a TCorStringList instead?";
    // Either option set to 1 is enough. In the last case neither is: the first is 0, and "yes"
    // does not count as on.
    const ForeignObjectCase cases[] = {
        {"Main1480Debug=1", true},
        {"Corvanta=1", true},
        {"Main1480Debug=0\nCorvanta=yes", false},
    };
    for (const ForeignObjectCase& c : cases) {
        DebugOptionFile options(c.options);
        RecordingPresenter presenter;
        int destroyed = 0;
        TExtStringList list("foreign objects");
        list.AddObject("a", new CountedObject(destroyed));
        list.InsertObject(0, "b", new CountedObject(destroyed));
        // An ordinary row shows no box, so two boxes are expected from three additions.
        list.Add("no box for rows");
        EXPECT_EQ(presenter.shown, (c.boxShown ? Strings{box, box} : Strings{})) << c.options;
        // The box is a warning and no refusal: the objects are added all the same.
        EXPECT_EQ(list.Count(), 3);
    }
}

TEST(ExtStringList, IndexOfColAndLookup) {
    TExtStringList list("lookup");
    list.AddTriple("alpha", "one", "First");
    list.AddTriple("beta", "two", "Second");
    list.AddTriple("Gamma", "Two", "Third");

    EXPECT_EQ(list.IndexOfCol("BETA", 1), 1);
    EXPECT_EQ(list.IndexOfCol("TWO", 2), 1) << "the first match, ignoring case";
    EXPECT_EQ(list.IndexOfCol("third", 3), 2);
    EXPECT_EQ(list.IndexOfCol("none", 2), -1);
    // A column that no row has is simply not found.
    EXPECT_EQ(list.IndexOfCol("one", 7), -1);

    // Key columns 0 and 1 ignore case, so "gamma" finds "Gamma". Key column 2 respects it, unlike
    // IndexOfCol: "Two" finds the Gamma row, "two" the beta row and "TWO" nothing. With keepKey a
    // missing key is returned itself, but a row that is found and lacks the wanted column still
    // gives an empty string.
    const struct {
        std::string key;
        int col, keyCol;
        bool keepKey;
        std::string expected;
    } cases[] = {
        {"gamma", 3, 1, false, "Third"},    {"beta", 2, 0, false, "two"},
        {"Two", 1, 2, false, "Gamma"},      {"two", 3, 2, false, "Second"},
        {"TWO", 1, 2, false, ""},           {"TWO", 1, 2, true, "TWO"},
        {"missing", 2, 1, true, "missing"}, {"alpha", 5, 1, true, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(list.Lookup(c.key, c.col, c.keyCol, c.keepKey), c.expected)
            << c.key << " col " << c.col << " key col " << c.keyCol;
    EXPECT_EQ(list.GetValue("ALPHA"), "one");
    EXPECT_EQ(list.GetValue("delta"), "");
}

TEST(ExtStringList, GetRowFillsTheReusableBuffer) {
    TExtStringList list("rows");
    list.AddTriple("a", "b", "c");
    list.Add("d");
    const TStringList& first = list.GetRow(0);
    EXPECT_EQ(first.ToVector(), (Strings{"a", "b", "c"}));
    const TStringList& second = list.GetRow(1);
    // Both references name one buffer, so the second call has overwritten what the first one
    // showed. Copy a row before asking for another.
    EXPECT_EQ(&first, &second);
    EXPECT_EQ(second.ToVector(), Strings{"d"});

    // Index 2 equals the count and is already out of bounds.
    EXPECT_EQ(MessageOf([&] { list.GetRow(2); }),
              "nRow 2 is out of bounds [TExtStringList.GetRow]");
    EXPECT_THROW(list.GetRow(-1), EListError);
}

TEST(ExtStringList, MoveTakesTheColumnsAlong) {
    TExtStringList list("move");
    list.AddPair("a", "1");
    list.AddPair("b", "2");
    list.AddPair("c", "3");
    list.Move(0, 2);
    EXPECT_EQ(list.ToVector(), (Strings{"b", "c", "a"}));
    EXPECT_EQ(list.GetCol2(2), "1");
}

TEST(ExtStringList, AssignCopiesRowsOrItems) {
    TExtStringList source("Sites");
    source.AddTriple("s1", "ftp://a/", "http://a/");
    source.Add("s2");
    TExtStringList copy("target");
    copy.AddPair("old", "row");
    // The old row is dropped, and the tracking name is derived from that of the source.
    copy.Assign(source);
    EXPECT_EQ(copy.TrackingName(), "Copy of Sites");
    EXPECT_EQ(copy.AsCSV(), source.AsCSV());
    source.SetCol2(0, "changed");
    EXPECT_EQ(copy.GetCol2(0), "ftp://a/") << "the columns are copied, not shared";

    TStringList plain;
    plain.Add("x");
    // The attached object is itself a list with columns. Assigning from a plain list takes the
    // strings only, so it must neither become columns nor be shared.
    plain.AddObject("y", &source);
    copy.Assign(plain);
    // A plain source has no tracking name to pass on, so the earlier one stays.
    EXPECT_EQ(copy.TrackingName(), "Copy of Sites");
    EXPECT_EQ(copy.ToVector(), (Strings{"x", "y"}));
    EXPECT_EQ(copy.ExtraColCount(1), 0);
    EXPECT_NE(copy.Objects(1), &source);

    // Assigning a list to itself must not clear it before the rows are read.
    copy.Assign(copy);
    EXPECT_EQ(copy.Count(), 2);
}

TEST(ExtStringList, AddRowsFromTakesAttachedListsAsColumns) {
    int destroyed = 0;
    CountedObject other(destroyed);
    TSerialStringList columns;
    columns.Add("c2");
    columns.Add("c3");
    TStringList source;
    // An attached string list supplies the further columns of its row, while another kind of
    // object is passed over.
    source.AddObject("with columns", &columns);
    source.AddObject("with other object", &other);
    source.Add("plain");
    TExtStringList list("rows");
    list.AddPair("kept", "x");
    // Rows are appended here, so the existing one is kept, in contrast to Assign.
    list.AddRowsFrom(source);
    EXPECT_EQ(list.AsCSV(), "kept,x\rwith columns,c2,c3\rwith other object\rplain\r");
    // The source's objects are not taken over.
    EXPECT_EQ(destroyed, 0);
}

TEST(ExtStringList, SortByColumns) {
    TExtStringList list("sort");
    list.AddTriple("r1", "b", "2");
    list.AddTriple("r2", "a", "9");
    list.AddTriple("r3", "b", "10");
    list.AddTriple("r4", "A", "1");
    list.AddTriple("r0", "", "5");

    // Values are compared as text without regard to case, so "10" comes before "2" and "a" equals
    // "A". For columns 2 and 3 the empty value of r0 is first, then A with 1 (r4), a with 9 (r2),
    // b with 10 (r3) and b with 2 (r1). Descending turns the whole order round.
    const struct {
        std::vector<int> cols;
        bool descending;
        Strings expected;
    } cases[] = {
        {{2, 3}, false, {"r0", "r4", "r2", "r3", "r1"}},
        {{2, 3}, true, {"r1", "r3", "r2", "r4", "r0"}},
        {{3}, false, {"r4", "r3", "r1", "r0", "r2"}},
        {{1}, false, {"r0", "r1", "r2", "r3", "r4"}},
        {{1}, true, {"r4", "r3", "r2", "r1", "r0"}},
        {{0}, false, {"r0", "r1", "r2", "r3", "r4"}},
        {{3, 1}, true, {"r2", "r0", "r1", "r3", "r4"}},
    };
    for (const auto& c : cases) {
        // The cases share one list, so each sort starts from the order that the case before it
        // left.
        list.SortByColumns(c.cols, c.descending);
        EXPECT_EQ(list.ToVector(), c.expected)
            << "columns " << c.cols.front() << (c.descending ? " descending" : "");
    }
    // The last case sorts column 3 downwards, which puts r2 with its 9 on top.
    EXPECT_EQ(list.GetCol3(0), "9") << "the columns travel with their rows";
}

TEST(ExtStringList, SortByColumnsPadsEachColumn) {
    TExtStringList list("padding");
    list.AddTriple("r1", "ab", "c");
    list.AddTriple("r2", "a", "z");
    // Simply joined, the keys would be "abc" and "az" and r1 would come first. Padding the first
    // column makes "a" and "ab" decide before the second column counts.
    list.SortByColumns({2, 3}, false);
    EXPECT_EQ(list.ToVector(), (Strings{"r2", "r1"}))
        << "a shorter first column sorts first whatever follows it";
}

TEST(ExtStringList, CsvQuoting) {
    // A comma, either kind of quote or a carriage return causes quoting; a line feed alone does
    // not. Double quotes are used unless the value contains them, in which case single quotes are.
    // A value holding both kinds gets double quotes around it with the inner ones unchanged, and
    // one already enclosed in double quotes stays as it is.
    const struct {
        std::string value, written;
    } cases[] = {
        {"plain", "plain"},
        {"", ""},
        {"a,b", "\"a,b\""},
        {"it's", "\"it's\""},
        {"say \"hi\"", "'say \"hi\"'"},
        {"\"quoted, already\"", "\"quoted, already\""},
        {"line\rbreak", "\"line\rbreak\""},
        {"both ' and \"", "\"both ' and \"\""},
        {"lf\nonly", "lf\nonly"},
    };
    for (const auto& c : cases) {
        TExtStringList list("csv");
        // The value is used twice, since the item string and the attached columns are stored in
        // different places and both need the same quoting.
        list.AddTriple(c.value, c.value, "end");
        EXPECT_EQ(list.AsCSV(), c.written + "," + c.written + ",end\r") << c.value;
    }

    TExtStringList rows("rows");
    rows.AddTriple("a", "b", "");
    rows.Add("");
    rows.AddPair("", "x");
    EXPECT_EQ(rows.AsCSV(), "a,b,\r\r,x\r") << "an empty last column leaves a final comma";
    // For this class the text is the CSV form with a carriage return after each row, not the CR LF
    // lines of TCorStringList.
    EXPECT_EQ(rows.AsText(), rows.AsCSV());
}

TEST(ExtStringList, SaveToCsvSplitsAtEveryCarriageReturn) {
    TempDir dir;
    TExtStringList list("change log");
    list.AddTriple("Date", "Module", "Note");
    list.AddTriple("20240309", "Main", "first\rsecond");
    list.AddPair("", "");
    const std::string file = dir.File("UpdateLog.csv");
    list.SaveToCSV(file);
    // The CSV text is cut at its carriage returns and each piece is written with CR LF. The return
    // inside the quoted note is treated the same way, so that row covers two lines of the file.
    EXPECT_EQ(TempDir::Read(file),
              "Date,Module,Note\r\n20240309,Main,\"first\r\nsecond\"\r\n,\r\n");

    // The folder is not created; the failure reaches the caller as an exception.
    EXPECT_THROW(list.SaveToCSV(dir.File("missing/folder.csv")), EInOutError);
}

TEST(ExtStringList, EachListHasItsOwnIdentifier) {
    TExtStringList a, b;
    EXPECT_EQ(a.Id().size(), 32u);
    EXPECT_NE(a.Id(), b.Id());
}

// The end-of-program report

class ThrowingTextList : public TExtStringList {
  public:
    using TExtStringList::TExtStringList;
    // Makes the report fail on this one list, which must then appear as "Excepted" without
    // stopping the others from being listed.
    std::string AsText() const override { throw EConvertError("no text"); }
};

std::string CreatedEntry(const Strings& entries) {
    // A match at position 0 means that the entry starts with the prefix; without such an entry the
    // result is empty.
    for (const std::string& entry : entries)
        if (entry.rfind("int: Created = ", 0) == 0) return entry;
    return {};
}

TEST_F(DebugMode, ReportListsTheExtStringListsStillAlive) {
    RecordingLogger log;
    // The first report clears out lists left by other tests and shows how many have been created
    // so far.
    ReportUnfreedExtStringLists();
    ASSERT_FALSE(CreatedEntry(log.entries).empty());
    // The prefix "int: Created = " is 15 characters long, so the number starts at index 15.
    const int64_t createdBefore = std::stoll(CreatedEntry(log.entries).substr(15));
    log.entries.clear();

    auto leaked = std::make_unique<TExtStringList>("Leaked list");
    leaked->AddPair("a", "b");
    leaked->Add("c");
    auto failing = std::make_unique<ThrowingTextList>("Failing");
    // This temporary is destroyed at the end of its statement. It raises the creation count but
    // must not be listed as unfreed.
    TDblStringList("freed in time").Add("x");
    ReportUnfreedExtStringLists();

    ASSERT_EQ(log.entries.size(), 5u);
    EXPECT_EQ(log.entries.front(), "enter: ExtString Dump Data");
    // Three lists were created since the first report: the leaked one, the failing one and the
    // temporary.
    EXPECT_EQ(log.entries[1], "int: Created = " + std::to_string(createdBefore + 3));
    // Leaves out the two opening entries and the closing one, so two of the five remain.
    const Strings listed(log.entries.begin() + 2, log.entries.end() - 1);
    // The order in which living lists are reported is not part of the contract tested here.
    EXPECT_TRUE(std::is_permutation(listed.begin(), listed.end(),
                                    Strings{"value: Unfreed ExtStringList = 'Leaked list:a,b\rc\r'",
                                            "value: Unfreed ExtStringList = 'Excepted'"}
                                        .begin()));
    EXPECT_EQ(log.entries.back(), "exit: ExtString Dump Data");

    log.entries.clear();
    ReportUnfreedExtStringLists();
    EXPECT_TRUE(log.entries.empty()) << "the reported lists are forgotten";
    // Lists that the report has already forgotten must still be destroyed without trouble.
    leaked.reset();
    failing.reset();

    TExtStringList later("Later");
    ReportUnfreedExtStringLists();
    EXPECT_EQ(log.entries.size(), 4u);
    // An empty list has no CSV text, so nothing follows the colon.
    EXPECT_EQ(log.entries[2], "value: Unfreed ExtStringList = 'Later:'");
}

// TIntegerList

TEST(IntegerList, FromText) {
    // Parts are separated by commas, and a range may use a hyphen or two dots, with blanks allowed
    // around the numbers. A part that cannot be read, or a range that runs downwards, adds nothing
    // and does not affect its neighbours: "5-3,7" gives 7. A leading minus is not a sign, so "-12"
    // gives nothing. Numbers keep the order of the text, as 10 before 3 shows.
    const struct {
        std::string text;
        std::vector<int> expected;
    } cases[] = {
        {"1,3-5,8..9", {1, 3, 4, 5, 8, 9}},
        {" 2 , 4 .. 6 ", {2, 4, 5, 6}},
        {"5-3,7", {7}},
        {"4-4", {4}},
        {"x,1-y,2-,-3,1-2-3,6", {6}},
        {"", {}},
        {"-12", {}},
        {"10,1.5,3", {10, 3}},
    };
    for (const auto& c : cases) EXPECT_EQ(TIntegerList(c.text).Values(), c.expected) << c.text;

    TIntegerList list("1-2");
    // Appends to the 1 and 2 already there, so the 7 is at index 2.
    list.AddFromText("7");
    EXPECT_EQ(list.Count(), 3);
    EXPECT_EQ(list[2], 7);
    // The index equal to the count is checked and raises.
    EXPECT_THROW(list[3], EListError);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
}

}  // namespace
