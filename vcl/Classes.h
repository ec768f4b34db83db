// Persistent objects and string lists.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "SysUtils.h"

namespace vcl {

class TStream;
class TReader;
class TWriter;
class TFiler;

using TNotifyEvent = std::function<void(TObject* sender)>;

// Horizontal alignment of a text (labels, panels, fields).
enum TAlignment { taLeftJustify, taRightJustify, taCenter };

// An object that can copy another one's state with Assign.
class TPersistent : public TObject {
  VCL_CLASS(TPersistent, TObject)
 public:
  // Copies source into this object; raises EConvertError when neither side knows how.
  virtual void Assign(const TPersistent* source);
  std::string GetNamePath() const { return ClassName(); }
  // Names the extra values this object keeps in a form stream beside its published
  // properties, in the order they go; the base marks where the published ones go, so an
  // override that calls it between its own definitions puts them around the published ones.
  virtual void DefineProperties(TFiler& filer);

 protected:
  // Copies this object into dest; the fallback of Assign.
  virtual void AssignTo(TPersistent* dest) const;
};

// An item of a collection: an object of published values that its collection owns.
class TCollectionItem : public TPersistent {
  VCL_CLASS(TCollectionItem, TPersistent)
};

// A list of items of one kind, owned by it. A form stream keeps it as "<item ... end>":
// the reader empties it and adds an item for each, then sets the item's values by name.
class TCollection : public TPersistent {
  VCL_CLASS(TCollection, TPersistent)
 public:
  virtual int Count() const = 0;
  // A new item at the end.
  virtual TCollectionItem* AddItem() = 0;
  virtual void Clear() = 0;
};

// The extra form-stream values of an object (DefineProperties), listed for the form reader
// and writer. A value is read and written by the object's own procedures: a plain one with
// the reader's and writer's value calls, a binary one as a stream of bytes. hasData says
// whether the writer writes it.
class TFiler {
 public:
  using TReaderProc = std::function<void(TReader&)>;
  using TWriterProc = std::function<void(TWriter&)>;
  using TStreamProc = std::function<void(TStream&)>;
  struct TDefinedProperty {
    std::string Name;
    TReaderProc Read;
    TWriterProc Write;
    TStreamProc ReadData;   // binary ones
    TStreamProc WriteData;  // binary ones
    bool HasData = false;
    bool Binary() const { return ReadData || WriteData; }
  };

  void DefineProperty(const std::string& name, TReaderProc readData, TWriterProc writeData, bool hasData);
  void DefineBinaryProperty(const std::string& name, TStreamProc readData, TStreamProc writeData, bool hasData);
  // Marks the place of the published properties (TPersistent::DefineProperties does).
  void DefinePublishedProperties();

  const std::vector<TDefinedProperty>& Defined() const { return defined_; }
  // How many defined values go before the published ones (none when unmarked: the
  // published ones go first).
  size_t PublishedAt() const { return publishedAt_ == kUnmarked ? 0 : publishedAt_; }
  const TDefinedProperty* Find(const std::string& name) const;

 private:
  static constexpr size_t kUnmarked = static_cast<size_t>(-1);
  std::vector<TDefinedProperty> defined_;
  size_t publishedAt_ = kUnmarked;
};

enum class TDuplicates { dupIgnore, dupAccept, dupError };

// Raises EStringListError with the list index text.
[[noreturn]] void ListIndexError(int index);

// A list of strings, each with an attached object. Text joins lines with CR LF;
// CommaText and DelimitedText quote items as the library does; Names/Values read
// "name=value" lines (names compared without case).
class TStrings : public TPersistent {
  VCL_CLASS(TStrings, TPersistent)
 public:
  // ---- what a concrete list supplies ----
  virtual int Count() const = 0;
  virtual std::string Get(int index) const = 0;
  virtual void Put(int index, const std::string& s);
  virtual TObject* Objects(int index) const;
  virtual void SetObject(int index, TObject* obj);
  virtual void Insert(int index, const std::string& s) = 0;
  virtual void Delete(int index) = 0;
  virtual void Clear() = 0;

  // ---- built on the above ----
  std::string Strings(int index) const { return Get(index); }
  std::string operator[](int index) const { return Get(index); }
  virtual int Add(const std::string& s);
  int AddObject(const std::string& s, TObject* obj);
  void InsertObject(int index, const std::string& s, TObject* obj);
  void Append(const std::string& s) { Add(s); }
  // Assign adds the source's lines through this one, so a list that keeps its lines
  // elsewhere (a window) may add them its own way.
  virtual void AddStrings(const TStrings& other);
  void AddStrings(const std::vector<std::string>& lines);
  virtual void Exchange(int a, int b);
  virtual void Move(int from, int to);
  virtual int IndexOf(const std::string& s) const;
  int IndexOfName(const std::string& name) const;
  int IndexOfObject(const TObject* obj) const;
  bool Equals(const TStrings& other) const;

  std::string Text() const;
  virtual void SetText(const std::string& text);
  std::string CommaText() const;
  void SetCommaText(const std::string& text);
  std::string DelimitedText() const;
  void SetDelimitedText(const std::string& text);
  char Delimiter() const { return delimiter_; }
  void SetDelimiter(char c) { delimiter_ = c; }
  char QuoteChar() const { return quoteChar_; }
  void SetQuoteChar(char c) { quoteChar_ = c; }
  bool StrictDelimiter() const { return strictDelimiter_; }
  void SetStrictDelimiter(bool v) { strictDelimiter_ = v; }
  char NameValueSeparator() const { return nameValueSeparator_; }
  void SetNameValueSeparator(char c) { nameValueSeparator_ = c; }

  std::string Names(int index) const;
  std::string ValueFromIndex(int index) const;
  void SetValueFromIndex(int index, const std::string& value);
  std::string Values(const std::string& name) const;
  // Sets the value of the name's line; an empty value deletes the line.
  void SetValues(const std::string& name, const std::string& value);

  std::vector<std::string> ToVector() const;

  void BeginUpdate();
  void EndUpdate();
  int UpdateCount() const { return updateCount_; }

  void LoadFromFile(const std::string& fileName);
  void SaveToFile(const std::string& fileName) const;
  // A list that keeps its lines elsewhere (a window) may read and write them its own way.
  virtual void LoadFromStream(TStream& stream);
  virtual void SaveToStream(TStream& stream) const;

  void Assign(const TPersistent* source) override;
  // Compares two items as the list does (TStringList: without case unless CaseSensitive).
  virtual int CompareStrings(const std::string& a, const std::string& b) const;

 protected:
  // Called when updating starts (true) and ends (false).
  virtual void SetUpdateState(bool /*updating*/) {}

 private:
  char delimiter_ = ',';
  char quoteChar_ = '"';
  char nameValueSeparator_ = '=';
  bool strictDelimiter_ = false;
  int updateCount_ = 0;
};

// The concrete string list: optional sorting, duplicate rules, change events and
// owned objects.
class TStringList : public TStrings {
  VCL_CLASS(TStringList, TStrings)
 public:
  TStringList() = default;
  explicit TStringList(const std::string& text) { SetText(text); }
  TStringList(const TStringList& other) : TStrings() { Assign(&other); }
  TStringList& operator=(const TStringList& other) {
    Assign(&other);
    return *this;
  }
  ~TStringList() override;

  int Count() const override { return static_cast<int>(items_.size()); }
  std::string Get(int index) const override;
  // The item's text in place (valid until the list changes).
  const std::string& At(int index) const;
  // A number that changes with every change of the items' texts, their order or the way
  // they compare: equal numbers mean the list reads as it did.
  uint64_t Revision() const { return revision_; }
  void Put(int index, const std::string& s) override;
  TObject* Objects(int index) const override;
  void SetObject(int index, TObject* obj) override;
  void Insert(int index, const std::string& s) override;
  void Delete(int index) override;
  void Clear() override;
  int Add(const std::string& s) override;
  void Exchange(int a, int b) override;
  int IndexOf(const std::string& s) const override;
  int CompareStrings(const std::string& a, const std::string& b) const override;

  // Binary search of a sorted list: true and the index when found, else the insert point.
  bool Find(const std::string& s, int& index) const;
  virtual void Sort();
  void CustomSort(const std::function<int(const TStringList& list, int a, int b)>& compare);

  bool Sorted() const { return sorted_; }
  void SetSorted(bool v);
  TDuplicates Duplicates() const { return duplicates_; }
  void SetDuplicates(TDuplicates d) { duplicates_ = d; }
  bool CaseSensitive() const { return caseSensitive_; }
  void SetCaseSensitive(bool v);
  // When set, the list deletes the objects of removed items and at its end.
  bool OwnsObjects() const { return ownsObjects_; }
  void SetOwnsObjects(bool v) { ownsObjects_ = v; }

  TNotifyEvent OnChange;
  TNotifyEvent OnChanging;

 protected:
  void SetUpdateState(bool updating) override;
  virtual void Changed();
  virtual void Changing();

 private:
  struct Item {
    std::string s;
    TObject* obj = nullptr;
  };
  void Check(int index) const;
  void InsertItem(int index, const std::string& s, TObject* obj);
  void QuickSort(int lo, int hi, const std::function<int(int, int)>& compare);
  std::vector<Item> items_;
  uint64_t revision_ = 0;
  bool sorted_ = false;
  bool caseSensitive_ = false;
  bool ownsObjects_ = false;
  TDuplicates duplicates_ = TDuplicates::dupIgnore;
};

}  // namespace vcl
