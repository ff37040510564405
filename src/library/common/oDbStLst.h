// The family's string lists: TCorStringList (a tracking name, optional ownership of the attached
// objects, a debug-mode monitor of slow searches) and TExtStringList (rows of columns with cell
// access, key lookups, multi-column sorting and CSV export). Every TExtStringList alive at
// program end is reported to the debug log, which makes leaks visible.
#pragma once

#include <string>
#include <vector>

#include "Classes.h"

// The platform list under the family's lists; also the column store of a TExtStringList row.
class TSerialStringList : public TStringList {
  public:
    const char* ClassName() const override { return "TSerialStringList"; }
};

// A string list with a tracking name (shown in logs) that can own the objects of its items.
class TCorStringList : public TSerialStringList {
  public:
    TCorStringList() = default;
    explicit TCorStringList(const std::string& name) : name_(name) {}
    // With ownsObjects, Delete, Clear and the destructor free the items' objects; an object must
    // then not sit in a second owning list (AddStrings and Assign copy object pointers).
    TCorStringList(const std::string& name, bool ownsObjects)
        : name_(name), ownsObjects_(ownsObjects) {}
    ~TCorStringList() override;
    const char* ClassName() const override { return "TCorStringList"; }

    bool OwnsObjects() const { return ownsObjects_; }
    const std::string& TrackingName() const { return name_; }
    void SetTrackingName(const std::string& name) { name_ = name; }

    // The whole list as text; for a plain list the platform's Text (items with CR LF).
    virtual std::string AsText() const;
    // With owned objects, frees the item's object before deleting the item.
    void Delete(int index) override;
    // Deletes the items from last to first, so that owned objects are freed.
    void Clear() override;
    // The platform's search. In debug mode an unsorted list counts its searches and logs a
    // "Suboptimal IndexOf" warning now and then, to point at lists that should be sorted.
    int IndexOf(const std::string& text) const override;

    // The items joined by sep, the last two by lastSep ("a, b and c"); no separator is added
    // after an item that already ends with it (ignoring case).
    std::string JoinText(const std::string& sep, const std::string& lastSep) const;

  private:
    enum class TSearchMonitor { smUndecided, smOn, smOff };
    void MonitorSearch(const std::string& text, int result) const;

    std::string name_ = "Unknown";
    bool ownsObjects_ = false;
    mutable TSearchMonitor monitor_ = TSearchMonitor::smUndecided;
    mutable int searchHits_ = 0;
};

// Rows of columns. Column 1 of a row is the item text; columns 2, 3, ... are the strings of a
// TSerialStringList attached to the item as its object. Rows count from 0, columns from 1.
// The list always owns its rows' column lists.
class TExtStringList : public TCorStringList {
  public:
    TExtStringList() : TExtStringList("Unknown") {}
    explicit TExtStringList(const std::string& name);
    ~TExtStringList() override;
    const char* ClassName() const override { return "TExtStringList"; }

    // A GUID without braces and dashes; the key of the list in the live-list registry.
    const std::string& Id() const { return id_; }

    // Adds a row (values[0] is column 1). On a sorted list a row whose first value exists
    // already is ignored (returning that row), raises EStringListError, or is added, by the
    // list's Duplicates rule.
    int AddRow(const std::vector<std::string>& values);
    int Add(const std::string& s) { return AddRow({s}); }
    int AddPair(const std::string& a, const std::string& b) { return AddRow({a, b}); }
    int AddTriple(const std::string& a, const std::string& b, const std::string& c) {
        return AddRow({a, b, c});
    }
    // Without an object these add a row. An object of the caller takes the place of the row's
    // column list and is owned by this list once added (not when a sorted list ignores the
    // duplicate); in debug or staff mode that shows an error box first.
    int AddObject(const std::string& text, TObject* object) override;
    void InsertObject(int index, const std::string& text, TObject* object) override;
    // Inserts a row built from values (item 0 is column 1).
    void InsertRow(int index, const TStringList& values);

    // Column 0 or 1: the item text; a column the row does not have: empty.
    std::string GetCell(int row, int col) const;
    std::string GetCol2(int row) const { return GetCell(row, 2); }
    std::string GetCol3(int row) const { return GetCell(row, 3); }
    // Adds empty rows up to row and empty columns up to col, then sets the cell. Raises
    // EStringListError when the row carries an object that is not a string list.
    void SetCell(int row, int col, const std::string& text);
    void SetCol2(int row, const std::string& text) { SetCell(row, 2, text); }
    void SetCol3(int row, const std::string& text) { SetCell(row, 3, text); }
    // Number of columns after the first.
    int ExtraColCount(int row) const;

    // First row whose column col equals text ignoring case (column 1 through IndexOf), -1 when
    // none.
    int IndexOfCol(const std::string& text, int col) const;
    // Column col of the first row whose column keyCol equals key (keyCol <= 1 through IndexOf,
    // other columns exactly); when no row matches, key with keepKey, else empty.
    std::string Lookup(const std::string& key, int col, int keyCol, bool keepKey) const;
    // Column 2 of the row whose item is key; empty when there is none.
    std::string GetValue(const std::string& key) const { return Lookup(key, 2, 1, false); }
    // The row's columns, column 1 first, in a buffer that the next GetRow overwrites.
    // Raises EListError for a row outside the list.
    const TStringList& GetRow(int row);

    // From a TExtStringList: its rows and columns, under the name "Copy of " + its name. From
    // any other list: its items as one-column rows.
    void Assign(const TStringList& source) override;
    // One row per item of strings; a string list attached to an item becomes the row's columns.
    void AddRowsFrom(const TStringList& strings);

    // Sorts by the concatenated values of the listed columns (at most ten; each value padded
    // with blanks to 100 characters), compared by the list's case rule. A sorted list keeps its
    // order.
    void SortByColumns(const std::vector<int>& cols, bool descending);

    // One line per row: the columns joined by "," and quoted by the CSV rules, each line ended
    // by CR alone.
    std::string AsCSV() const;
    // The CSV text (AsCSV).
    std::string AsText() const override;
    // The CSV text with every CR (also one inside a value) turned into a line end, written with
    // CR LF. Raises EInOutError when the file cannot be written.
    void SaveToCSV(const std::string& fileName) const;

  private:
    // The row's column list, nullptr when the row has none or carries another kind of object.
    TStringList* Columns(int row) const;
    void InsertValues(int index, const std::vector<std::string>& values);

    std::string id_;
    TSerialStringList rowBuffer_;
};

// A TExtStringList of its own class name; the unpacking of packages returns file lists as this.
class TDblStringList : public TExtStringList {
  public:
    using TExtStringList::TExtStringList;
    const char* ClassName() const override { return "TDblStringList"; }
};

// Integers read from a text such as "1,3-5,8..9" (1, 3, 4, 5, 8, 9).
class TIntegerList : public TObject {
  public:
    TIntegerList() = default;
    explicit TIntegerList(const std::string& text) { AddFromText(text); }
    const char* ClassName() const override { return "TIntegerList"; }

    // Adds the integers of text: pieces split at ",", each a number or a range "A-B" (or
    // "A..B", inclusive; nothing when B < A). Pieces that are neither are skipped.
    void AddFromText(const std::string& text);
    void Clear() { values_.clear(); }
    int Count() const { return int(values_.size()); }
    // Raises EListError for an index outside 0..Count-1.
    int operator[](int index) const;
    const std::vector<int>& Values() const { return values_; }

  private:
    std::vector<int> values_;
};

// Reports the TExtStringLists still alive to the debug log ("ExtString Dump Data": the number
// created, then name + ":" + AsText of each) and forgets them. The program's exit path calls it;
// calling it again reports only the lists created since. Call it when no other thread works
// with lists.
void ReportUnfreedExtStringLists();
