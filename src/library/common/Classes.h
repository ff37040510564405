// The string list every module builds on: items of text, each with an optional attached object,
// kept in order of addition or sorted, with the name=value view that INI sections and settings use.
// Lists never free attached objects; subclasses that own them say so.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "SysUtils.h"

enum class TDuplicates { dupIgnore, dupAccept, dupError };

class TStringList : public TObject {
  public:
    TStringList() = default;
    TStringList(const TStringList&) = delete;
    TStringList& operator=(const TStringList&) = delete;
    ~TStringList() override = default;
    const char* ClassName() const override { return "TStringList"; }

    int Count() const { return int(items_.size()); }
    bool IsEmpty() const { return items_.empty(); }
    // Item access; an index outside 0..Count-1 raises "List index out of bounds (i)".
    const std::string& Strings(int index) const;
    const std::string& operator[](int index) const { return Strings(index); }
    void Put(int index, const std::string& text);
    TObject* Objects(int index) const;
    void PutObject(int index, TObject* object);

    int Add(const std::string& text) { return AddObject(text, nullptr); }
    virtual int AddObject(const std::string& text, TObject* object);
    void Insert(int index, const std::string& text) { InsertObject(index, text, nullptr); }
    virtual void InsertObject(int index, const std::string& text, TObject* object);
    virtual void Delete(int index);
    virtual void Clear();
    void AddStrings(const TStringList& source);
    virtual void Assign(const TStringList& source);

    // Position of the first item equal to text (by the list's case rule), -1 when none.
    // A sorted list searches by halving.
    virtual int IndexOf(const std::string& text) const;
    // Sorted lists only: true when found; index is the match or the insertion point.
    bool Find(const std::string& text, int& index) const;
    // -1, 0 or 1 by the list's case rule (ASCII case folding unless CaseSensitive).
    virtual int CompareStrings(const std::string& a, const std::string& b) const;

    bool Sorted() const { return sorted_; }
    void SetSorted(bool sorted);
    bool CaseSensitive() const { return caseSensitive_; }
    void SetCaseSensitive(bool caseSensitive);
    TDuplicates Duplicates() const { return duplicates_; }
    void SetDuplicates(TDuplicates duplicates) { duplicates_ = duplicates; }
    virtual void Sort();
    // Stable sort by a comparison of two item indexes (negative, zero, positive).
    void CustomSort(const std::function<int(const TStringList&, int, int)>& compare);
    void Exchange(int a, int b);
    virtual void Move(int from, int to);

    // Every item followed by CR LF.
    std::string Text() const;
    // Replaces the items by the lines of text (CR LF, LF or CR end a line).
    void SetText(const std::string& text);
    void LoadFromFile(const std::string& fileName);
    void SaveToFile(const std::string& fileName) const;

    // name=value view: the name is the text before the first "=", the value the rest.
    std::string Names(int index) const;
    std::string ValueFromIndex(int index) const;
    int IndexOfName(const std::string& name) const;
    std::string Values(const std::string& name) const;
    // Sets or adds name=value; an empty value removes the item, as the platform list does.
    void SetValue(const std::string& name, const std::string& value);

    void BeginUpdate() { ++updateCount_; }
    void EndUpdate() {
        if (updateCount_ > 0) --updateCount_;
    }

    std::vector<std::string> ToVector() const;

  protected:
    struct Item {
        std::string text;
        TObject* object = nullptr;
    };
    void CheckIndex(int index) const;
    std::vector<Item> items_;

  private:
    bool sorted_ = false;
    bool caseSensitive_ = false;
    TDuplicates duplicates_ = TDuplicates::dupIgnore;
    int updateCount_ = 0;
};

// ASCII case folding for the comparisons the system makes "without regard to case".
int CompareText(const std::string& a, const std::string& b);
