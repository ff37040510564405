/*
 * Stores rows of columns in a string list: the item text is column 1, and an attached, owned
 * string list holds the rest. NewColumns and RowValues translate between that layout and a flat
 * vector, so copying rows from one list to another gives each its own column lists. A
 * TExtStringList enters a mutex-guarded registry in its constructor and leaves it in its
 * destructor; the final report takes the registry over and logs what is left. TCorStringList
 * supplies the freeing of objects and the watching of slow searches, while TIntegerList stands
 * apart.
 */
#include "oDbStLst.h"

#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "CorvDlg.h"
#include "RzCsIntf.h"
#include "uDebug.h"
#include "uStrLib.h"

namespace {

// Live TExtStringLists by identifier. Only the end-of-program report frees the registry: static
// lists of other modules may still die after it, so static destruction must not free it.
using TLiveLists = std::map<std::string, const TExtStringList*>;
// Guards both the registry pointer and the counter below; hold it for every access to either.
std::mutex liveListsMutex;
TLiveLists* liveLists = nullptr;
// Counts constructions since program start. A report does not reset it, so a second report shows
// the running total.
int64_t createdListCount = 0;

void RegisterLiveList(const TExtStringList& list) {
    std::lock_guard lock(liveListsMutex);
    ++createdListCount;
    // Made on first use, because static lists of other modules may be constructed before this
    // module's own dynamic initialisation has run.
    if (!liveLists) liveLists = new TLiveLists;
    liveLists->emplace(list.Id(), &list);
}

void UnregisterLiveList(const std::string& id) {
    std::lock_guard lock(liveListsMutex);
    // The pointer is null once the report has taken the registry, so a list that dies later passes
    // through here without effect.
    if (liveLists) liveLists->erase(id);
}

// The column list of a row: the values after the first.
std::unique_ptr<TSerialStringList> NewColumns(const std::vector<std::string>& values) {
    // A single value or none still yields a list, an empty one, so rows built here carry a column
    // object from the start. The values ("a", "b", "c") give a list of "b" and "c".
    auto columns = std::make_unique<TSerialStringList>();
    for (size_t i = 1; i < values.size(); ++i) columns->Add(values[i]);
    return columns;
}

// The reverse of NewColumns: item "a" with columns "b", "c" gives ("a", "b", "c"). The result
// holds at least the item text, even when columns is null, and AsCSV relies on that.
std::vector<std::string> RowValues(const std::string& text, const TStringList* columns) {
    std::vector<std::string> values{text};
    if (columns)
        for (int i = 0; i < columns->Count(); ++i) values.push_back((*columns)[i]);
    return values;
}

// Attaching objects of one's own breaks the row model, so staff hear about it.
void WarnAboutForeignObject() {
    if (IsDebugMode() || IsCorvantaMode())
        ShowErrorMsg(
            "Debug/Corvanta: Keep your hands off my memory ... I'm special, I'm a TExtStringList "
            "- should you be using a TCorStringList instead?");
}

// Chooses the quotes by content, and the order of the tests decides. A comma or apostrophe brings
// double quotes (a,b becomes "a,b"); a double quote without either brings apostrophes (5" pipe
// becomes '5" pipe'); a value already in double quotes passes unchanged. The test for empty comes
// first because front and back need a character.
std::string CsvValue(const std::string& value) {
    if (value.empty()) return value;
    if (value.front() == '"' && value.back() == '"') return value;
    if (value.find_first_of(",'") != std::string::npos) return '"' + value + '"';
    if (value.find('"') != std::string::npos) return '\'' + value + '\'';
    if (value.find('\r') != std::string::npos) return '"' + value + '"';
    return value;
}

// Columns listed beyond this number take no part in the sort.
constexpr size_t kMaxSortColumns = 10;
constexpr int kSortKeyWidth = 100;

}  // namespace

// TCorStringList

TCorStringList::~TCorStringList() {
    // Frees owned objects while this class's part still exists; the base destructor knows nothing
    // of ownsObjects_. The qualified call says outright which Clear runs, since a destructor does
    // not reach overrides of derived classes.
    TCorStringList::Clear();
}

std::string TCorStringList::AsText() const {
    return Text();
}

void TCorStringList::Delete(int index) {
    if (ownsObjects_) {
        TObject* object = Objects(index);
        // Detached before it is freed, so that the item does not point to a dead object while the
        // object's destructor runs.
        PutObject(index, nullptr);
        delete object;
    }
    TSerialStringList::Delete(index);
}

void TCorStringList::Clear() {
    if (ownsObjects_) {
        BeginUpdate();
        // Going backwards keeps the remaining indexes valid, as each deletion shifts the items
        // after it. Delete frees the object, which the platform's Clear below would not do.
        for (int i = Count() - 1; i >= 0; --i) Delete(i);
        EndUpdate();
    }
    TSerialStringList::Clear();
}

int TCorStringList::IndexOf(const std::string& text) const {
    const int result = TSerialStringList::IndexOf(text);
    // A sorted list is left out of the count, since its search is already the quick one.
    if (!Sorted()) MonitorSearch(text, result);
    return result;
}

void TCorStringList::MonitorSearch(const std::string& text, int result) const {
    // Decided at the first unsorted search and then kept for the life of the list, so a later
    // change of debug mode does not reach it.
    if (monitor_ == TSearchMonitor::smUndecided)
        monitor_ = IsDebugMode() ? TSearchMonitor::smOn : TSearchMonitor::smOff;
    if (monitor_ == TSearchMonitor::smOff || IsEmpty()) return;
    ++searchHits_;
    // Up to 20 items, the warning comes at searches 20, 40, 60; from 21 items on, at 10, 20, 30.
    // Searches of an empty list are not counted.
    if (searchHits_ % 20 == 0 || (Count() >= 21 && searchHits_ % 10 == 0))
        DebugCodeSiteLog().SendWarning(
            std::string(ClassName()) + "-\"" + name_ + "\" Suboptimal IndexOf(\"" + text +
            "\") Items/HitCount = " + std::to_string(Count()) + "/" + std::to_string(searchHits_) +
            " Result = " + std::to_string(result));
}

std::string TCorStringList::JoinText(const std::string& sep, const std::string& lastSep) const {
    std::string result;
    for (int i = 0; i < Count(); ++i) {
        const std::string& item = Strings(i);
        result += item;
        if (i == Count() - 1) break;
        // With three items, the first is followed by sep and the second, at Count() - 2, by
        // lastSep. With two items only lastSep is used.
        const std::string& separator = (i == Count() - 2) ? lastSep : sep;
        if (!EndsText(item, separator)) result += separator;
    }
    return result;
}

// TExtStringList

TExtStringList::TExtStringList(const std::string& name)
    : TCorStringList(name, true), id_(NewIdString()) {
    // Must come after id_ is set, because the registry files the list under it.
    RegisterLiveList(*this);
}

TExtStringList::~TExtStringList() {
    // Leaves the registry before the base destructor frees the rows, so a report cannot come upon
    // a half-destroyed list.
    UnregisterLiveList(id_);
}

int TExtStringList::AddRow(const std::vector<std::string>& values) {
    const std::string text = values.empty() ? std::string() : values[0];
    int index;
    // The duplicate test runs before any column list is built, so an ignored or refused row costs
    // no allocation and leaves the existing row's columns as they were.
    if (Sorted() && Find(text, index)) {
        switch (Duplicates()) {
            case TDuplicates::dupIgnore:
                return index;
            case TDuplicates::dupError:
                throw EStringListError(
                    "String list does not allow duplicates. Value being added \"" + text + "\"");
            case TDuplicates::dupAccept:
                break;
        }
    }
    auto columns = NewColumns(values);
    // Calls the platform's method by its qualified name: the override in this class would take the
    // column list for a foreign object and warn. The unique_ptr lets go only after the add has
    // succeeded, so an exception here still frees the columns.
    index = TStringList::AddObject(text, columns.get());
    columns.release();
    return index;
}

int TExtStringList::AddObject(const std::string& text, TObject* object) {
    // AddRow goes straight to TStringList::AddObject and does not come back here, so there is no
    // endless recursion.
    if (!object) return AddRow({text});
    WarnAboutForeignObject();
    return TStringList::AddObject(text, object);
}

void TExtStringList::InsertObject(int index, const std::string& text, TObject* object) {
    if (!object) return InsertValues(index, {text});
    WarnAboutForeignObject();
    TStringList::InsertObject(index, text, object);
}

void TExtStringList::InsertRow(int index, const TStringList& values) {
    InsertValues(index, values.ToVector());
}

void TExtStringList::InsertValues(int index, const std::vector<std::string>& values) {
    auto columns = NewColumns(values);
    // Same hand-over as in AddRow, but without a duplicate test of its own; whether a given
    // position is allowed is left to the platform list.
    TStringList::InsertObject(index, values.empty() ? std::string() : values[0], columns.get());
    columns.release();
}

TStringList* TExtStringList::Columns(int row) const {
    // Null stands both for no object and for one of another kind. SetCell has to tell these apart
    // and therefore reads Objects itself.
    return dynamic_cast<TStringList*>(Objects(row));
}

std::string TExtStringList::GetCell(int row, int col) const {
    // Columns from 2 on sit at index col - 2: column 3 of a row with the columns "b", "c" is index
    // 1, "c".
    if (col <= 1) return Strings(row);
    const TStringList* columns = Columns(row);
    if (!columns || col - 2 >= columns->Count()) return {};
    return (*columns)[col - 2];
}

void TExtStringList::SetCell(int row, int col, const std::string& text) {
    // A sorted list may refuse another empty row; the index check below then reports the row.
    for (int before = -1; Count() <= row && Count() != before;) {
        before = Count();
        Add("");
    }
    if (col <= 1) return Put(row, text);
    // Columns(row) would return null for a foreign object as well, and the code below would then
    // replace that object and lose track of it.
    TObject* object = Objects(row);
    TStringList* columns;
    if (!object) {
        auto created = std::make_unique<TSerialStringList>();
        columns = created.get();
        PutObject(row, created.release());
    } else {
        columns = dynamic_cast<TStringList*>(object);
        if (!columns)
            throw EStringListError("A non TStringList object has been found in a TExtStringList");
    }
    while (columns->Count() < col - 1) columns->Add("");
    // The loop above has brought the count to at least col - 1, so index col - 2 exists. Setting
    // column 5 of a row with one extra column first adds three empty ones, then writes index 3.
    columns->Put(col - 2, text);
}

int TExtStringList::ExtraColCount(int row) const {
    const TStringList* columns = Columns(row);
    return columns ? columns->Count() : 0;
}

int TExtStringList::IndexOfCol(const std::string& text, int col) const {
    if (col <= 1) return IndexOf(text);
    // A row without the column counts as having an empty cell, so a search for empty text finds
    // the first such row.
    for (int row = 0; row < Count(); ++row)
        if (CompareText(GetCell(row, col), text) == 0) return row;
    return -1;
}

std::string TExtStringList::Lookup(const std::string& key, int col, int keyCol,
                                   bool keepKey) const {
    int found = -1;
    if (keyCol <= 1) {
        found = IndexOf(key);
    } else {
        for (int row = 0; row < Count() && found < 0; ++row)
            if (GetCell(row, keyCol) == key) found = row;
    }
    // keepKey covers only a key that is not found. A row that matches but lacks column col gives
    // an empty string either way.
    if (found >= 0) return GetCell(found, col);
    return keepKey ? key : std::string();
}

const TStringList& TExtStringList::GetRow(int row) {
    if (!ValidIndex(*this, row))
        throw EListError("nRow " + std::to_string(row) +
                         " is out of bounds [TExtStringList.GetRow]");
    rowBuffer_.Clear();
    for (const std::string& value : RowValues(Strings(row), Columns(row))) rowBuffer_.Add(value);
    return rowBuffer_;
}

void TExtStringList::Assign(const TStringList& source) {
    // Without this test, Clear would empty the source before it is read.
    if (&source == this) return;
    Clear();
    if (auto* rows = dynamic_cast<const TExtStringList*>(&source)) {
        // The rows go through AddRow, so this list's own sorting and duplicate rule apply and may
        // leave out rows of the source. The columns are copied, so each list frees its own.
        SetTrackingName("Copy of " + rows->TrackingName());
        for (int row = 0; row < rows->Count(); ++row)
            AddRow(RowValues((*rows)[row], rows->Columns(row)));
    } else {
        for (int i = 0; i < source.Count(); ++i) AddRow({source[i]});
    }
}

void TExtStringList::AddRowsFrom(const TStringList& strings) {
    for (int i = 0; i < strings.Count(); ++i)
        AddRow(RowValues(strings[i], dynamic_cast<const TStringList*>(strings.Objects(i))));
}

void TExtStringList::SortByColumns(const std::vector<int>& cols, bool descending) {
    if (Sorted()) return;
    const std::vector<int> keyCols(
        cols.begin(), cols.begin() + std::ptrdiff_t(std::min(cols.size(), kMaxSortColumns)));
    // Sorting by the item text alone compares the texts themselves, as the plain sort does.
    const bool byItemText = keyCols.size() == 1 && keyCols[0] <= 1;
    // The keys are built once per row instead of at each comparison. They do not move with the
    // rows, so the comparison relies on a and b being positions from before the sort.
    std::vector<std::string> keys(static_cast<size_t>(Count()));
    for (int row = 0; row < Count(); ++row) {
        if (byItemText) {
            keys[size_t(row)] = Strings(row);
            continue;
        }
        // The padding lines up the columns: without it "ab" + "c" and "a" + "bc" would give the
        // same key.
        for (int col : keyCols) keys[size_t(row)] += PadRight(GetCell(row, col), kSortKeyWidth);
    }
    const int direction = descending ? -1 : 1;
    CustomSort([&](const TStringList& list, int a, int b) {
        return direction * list.CompareStrings(keys[size_t(a)], keys[size_t(b)]);
    });
}

std::string TExtStringList::AsCSV() const {
    std::string csv;
    for (int row = 0; row < Count(); ++row) {
        std::string line;
        for (const std::string& value : RowValues(Strings(row), Columns(row)))
            line += CsvValue(value) + ",";
        // Removes the comma after the last column. There is one to remove, since RowValues returns
        // at least the item text.
        line.pop_back();
        csv += line + "\r";
    }
    return csv;
}

std::string TExtStringList::AsText() const {
    return AsCSV();
}

void TExtStringList::SaveToCSV(const std::string& fileName) const {
    SplitStr(AsCSV(), "\r")->SaveToFile(fileName);
}

// TIntegerList

void TIntegerList::AddFromText(const std::string& text) {
    auto pieces = SplitStr(text, ",");
    for (int i = 0; i < pieces->Count(); ++i) {
        // Both range forms become one, so " 8..9 " is handled as "8-9". One dash marks a range; a
        // piece with two, such as "1-2-3", goes to the plain number test instead.
        const std::string piece = ReplaceText(TrimBlanks((*pieces)[i]), "..", "-");
        if (CountChar('-', piece) == 1) {
            const std::string low = TrimBlanks(SubstrBefore(piece, "-"));
            const std::string high = TrimBlanks(SubstrAfter(piece, "-"));
            if (!IsNumber(low) || !IsNumber(high)) continue;
            int from, to;
            // Digits that do not fit an int make the conversion fail, and the piece is skipped.
            // Numbers are appended in text order, and repeated ones stay.
            if (!TryStrToInt(low, from) || !TryStrToInt(high, to)) continue;
            // Counts in 64 bits, because an int counter could not step past an upper end equal to
            // the largest int and the loop would not end.
            for (int64_t value = from; value <= to; ++value) values_.push_back(int(value));
        } else if (int value; IsNumber(piece) && TryStrToInt(piece, value)) {
            values_.push_back(value);
        }
    }
}

int TIntegerList::operator[](int index) const {
    if (index < 0 || index >= Count())
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    return values_[size_t(index)];
}

void ReportUnfreedExtStringLists() {
    std::unique_ptr<TLiveLists> lists;
    int64_t created;
    {
        std::lock_guard lock(liveListsMutex);
        // Taking the map out under the lock lets the logging run without it, so a TExtStringList
        // created or destroyed meanwhile can still lock the mutex. The unique_ptr frees the map on
        // return; the lists themselves are not freed.
        lists.reset(std::exchange(liveLists, nullptr));
        created = createdListCount;
    }
    // Null means that no list was created since the last report, and nothing is logged. If lists
    // were created and all freed, the map is empty but present, and the count is still logged.
    if (!lists) return;
    TCodeSiteLogger& log = DebugCodeSiteLog();
    log.EnterMethod("ExtString Dump Data");
    log.SendInteger("Created", created);
    for (const auto& [id, list] : *lists) {
        std::string value;
        // A list that raises while being read is logged as "Excepted", and the report goes on with
        // the next one.
        try {
            value = list->TrackingName() + ":" + list->AsText();
        } catch (const std::exception&) {
            value = "Excepted";
        }
        log.SendValue("Unfreed ExtStringList", value);
    }
    log.ExitMethod("ExtString Dump Data");
}
