#include "Classes.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

#include "FileSystem.h"

int CompareText(const std::string& a, const std::string& b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        // The cast to unsigned char is needed because tolower is undefined for negative values,
        // which bytes above 127 can be as plain char.
        int ca = std::tolower(static_cast<unsigned char>(a[i]));
        int cb = std::tolower(static_cast<unsigned char>(b[i]));
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    // When one text is the start of the other, the shorter comes first: "ab" against "abc" gives
    // -1.
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

void TStringList::CheckIndex(int index) const {
    if (index < 0 || index >= Count())
        throw EStringListError("List index out of bounds (" + std::to_string(index) + ")");
}

const std::string& TStringList::Strings(int index) const {
    CheckIndex(index);
    return items_[size_t(index)].text;
}

void TStringList::Put(int index, const std::string& text) {
    // A text replaced in place could break the order that Find depends on.
    if (sorted_) throw EStringListError("Operation not allowed on sorted list");
    CheckIndex(index);
    items_[size_t(index)].text = text;
}

TObject* TStringList::Objects(int index) const {
    CheckIndex(index);
    return items_[size_t(index)].object;
}

void TStringList::PutObject(int index, TObject* object) {
    CheckIndex(index);
    items_[size_t(index)].object = object;
}

int TStringList::AddObject(const std::string& text, TObject* object) {
    // Count() is the append position, kept by an unsorted list; in a sorted one Find overwrites it
    // with the match or the insertion point.
    int index = Count();
    if (sorted_ && Find(text, index)) {
        switch (duplicates_) {
            case TDuplicates::dupIgnore:
                // The existing item stays as it is, and the object passed in is not attached.
                return index;
            case TDuplicates::dupError:
                throw EStringListError("String list does not allow duplicates");
            case TDuplicates::dupAccept:
                break;
        }
    }
    items_.insert(items_.begin() + index, Item{text, object});
    return index;
}

void TStringList::InsertObject(int index, const std::string& text, TObject* object) {
    if (sorted_) throw EStringListError("Operation not allowed on sorted list");
    // An index equal to Count() is allowed here, unlike in CheckIndex, and appends.
    if (index < 0 || index > Count())
        throw EStringListError("List index out of bounds (" + std::to_string(index) + ")");
    items_.insert(items_.begin() + index, Item{text, object});
}

void TStringList::Delete(int index) {
    CheckIndex(index);
    items_.erase(items_.begin() + index);
}

void TStringList::Clear() {
    items_.clear();
}

void TStringList::AddStrings(const TStringList& source) {
    // Adding one by one applies this list's own order and duplicate rule, so a sorted list may end
    // up with fewer items than it was given.
    for (const Item& item : source.items_) AddObject(item.text, item.object);
}

void TStringList::Assign(const TStringList& source) {
    // Without this test, assigning a list to itself would clear the source before it is copied.
    if (&source == this) return;
    Clear();
    AddStrings(source);
}

int TStringList::CompareStrings(const std::string& a, const std::string& b) const {
    if (caseSensitive_) return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
    return CompareText(a, b);
}

bool TStringList::Find(const std::string& text, int& index) const {
    // Lower bound: among equal items the first one is found, and a new item goes before them.
    int low = 0, high = Count();
    // Items before low are less than text, items from high on are not. Finding "c" in a, c, c: mid
    // 1 is not less, so high becomes 1; mid 0 is less, so low becomes 1, the first match.
    while (low < high) {
        int mid = low + (high - low) / 2;
        if (CompareStrings(items_[size_t(mid)].text, text) < 0)
            low = mid + 1;
        else
            high = mid;
    }
    index = low;
    return low < Count() && CompareStrings(items_[size_t(low)].text, text) == 0;
}

int TStringList::IndexOf(const std::string& text) const {
    if (sorted_) {
        int index;
        return Find(text, index) ? index : -1;
    }
    for (int i = 0; i < Count(); ++i)
        if (CompareStrings(items_[size_t(i)].text, text) == 0) return i;
    return -1;
}

void TStringList::SetSorted(bool sorted) {
    // Only the change from unsorted to sorted sorts; switching it off keeps the present order.
    if (sorted && !sorted_) {
        sorted_ = true;
        Sort();
    }
    sorted_ = sorted;
}

void TStringList::SetCaseSensitive(bool caseSensitive) {
    if (caseSensitive == caseSensitive_) return;
    caseSensitive_ = caseSensitive;
    // The order differs between the rules: "a", "B" without regard to case becomes "B", "a" with
    // it.
    if (sorted_) Sort();
}

void TStringList::Sort() {
    std::stable_sort(items_.begin(), items_.end(), [this](const Item& a, const Item& b) {
        return CompareStrings(a.text, b.text) < 0;
    });
}

void TStringList::CustomSort(const std::function<int(const TStringList&, int, int)>& compare) {
    // Positions are sorted instead of items, because compare looks items up in this list by index
    // and they must stay put until the order is known. For "b", "a" in ascending order, order
    // becomes 1, 0.
    std::vector<int> order(items_.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = int(i);
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return compare(*this, a, b) < 0; });
    std::vector<Item> sorted;
    sorted.reserve(items_.size());
    for (int i : order) sorted.push_back(std::move(items_[size_t(i)]));
    items_ = std::move(sorted);
}

void TStringList::Exchange(int a, int b) {
    CheckIndex(a);
    CheckIndex(b);
    std::swap(items_[size_t(a)], items_[size_t(b)]);
}

void TStringList::Move(int from, int to) {
    if (from == to) return;
    CheckIndex(from);
    CheckIndex(to);
    Item item = std::move(items_[size_t(from)]);
    items_.erase(items_.begin() + from);
    // Since the item was removed first, to is its final position: moving 0 to 2 in a, b, c gives
    // b, c, a.
    items_.insert(items_.begin() + to, std::move(item));
}

std::string TStringList::Text() const {
    std::string text;
    for (const Item& item : items_) {
        text += item.text;
        text += "\r\n";
    }
    return text;
}

void TStringList::SetText(const std::string& text) {
    BeginUpdate();
    Clear();
    size_t start = 0;
    // A line end closing the text adds no empty item, so the output of Text() reads back with the
    // same count. "a\r\n\r\nb" gives "a", "" and "b", with start going 0, 3, 5.
    while (start < text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) {
            Add(text.substr(start));
            break;
        }
        Add(text.substr(start, end - start));
        start =
            end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
    }
    EndUpdate();
}

void TStringList::LoadFromFile(const std::string& fileName) {
    std::ifstream in(fileName, std::ios::binary);
    // Raised before SetText, so a file that cannot be opened leaves the items unchanged.
    if (!in) throw EInOutError("Cannot open file \"" + fileName + "\"");
    std::ostringstream content;
    content << in.rdbuf();
    SetText(content.str());
}

void TStringList::SaveToFile(const std::string& fileName) const {
    // Written beside and put in place durably: a crash or a power cut leaves the old or the new
    // list, never a torn one.
    if (!platform::ReplaceFileContent(fileName, Text()))
        throw EInOutError("Cannot write file \"" + fileName + "\"");
}

std::string TStringList::Names(int index) const {
    const std::string& text = Strings(index);
    size_t eq = text.find('=');
    return eq == std::string::npos ? std::string() : text.substr(0, eq);
}

std::string TStringList::ValueFromIndex(int index) const {
    const std::string& text = Strings(index);
    size_t eq = text.find('=');
    // Only the first "=" separates: "a=b=c" has the value "b=c". An item without "=" gives an
    // empty value, just like "a=".
    return eq == std::string::npos ? std::string() : text.substr(eq + 1);
}

int TStringList::IndexOfName(const std::string& name) const {
    // Scans even a sorted list, since whole texts are not ordered by name: "a1=x" sorts before
    // "a=x" because "1" precedes "=".
    for (int i = 0; i < Count(); ++i) {
        const std::string& text = items_[size_t(i)].text;
        size_t eq = text.find('=');
        if (eq != std::string::npos && CompareStrings(text.substr(0, eq), name) == 0) return i;
    }
    return -1;
}

std::string TStringList::Values(const std::string& name) const {
    int index = IndexOfName(name);
    return index < 0 ? std::string() : ValueFromIndex(index);
}

void TStringList::SetValue(const std::string& name, const std::string& value) {
    int index = IndexOfName(name);
    if (value.empty()) {
        if (index >= 0) Delete(index);
    } else if (index < 0) {
        Add(name + "=" + value);
    } else if (sorted_) {
        // The new value can change the item's place in the order, so it is removed and added again
        // with its object.
        TObject* object = items_[size_t(index)].object;
        Delete(index);
        AddObject(name + "=" + value, object);
    } else {
        items_[size_t(index)].text = name + "=" + value;
    }
}

std::vector<std::string> TStringList::ToVector() const {
    std::vector<std::string> result;
    result.reserve(items_.size());
    for (const Item& item : items_) result.push_back(item.text);
    return result;
}
