/*
 * Implements assignment between objects, the list of properties a filer is told of, and string
 * lists. TStrings builds its text and delimited forms, name and value lines, streaming and moves
 * on basic calls such as Get, Insert, Delete and Clear, which the list class supplies. TStringList
 * keeps lines and objects in a vector and adds sorting, rules for duplicates and change events.
 * BeginUpdate and EndUpdate bracket compound edits: the calls nested inside stay silent, and
 * OnChanging and OnChange run once, for the outermost pair.
 */
#include "Classes.h"

#include <algorithm>
#include <typeinfo>

#include "Streams.h"
#include "zelScoped.h"

namespace vcl {

// ----- TPersistent -----

void TPersistent::Assign(const TPersistent* source) {
  if (!source)
    throw EConvertError(Fmt("N\xE3o \xE9 poss\xEDvel atribuir nil a %s", ClassName().c_str()));
  // The source gets the chance to copy itself into this object. A class that handles neither
  // direction ends in the AssignTo below, which raises EConvertError.
  source->AssignTo(this);
}

void TPersistent::AssignTo(TPersistent* dest) const {
  std::string from = ClassName();
  throw EConvertError(Fmt("N\xE3o \xE9 poss\xEDvel atribuir %s a %s", from.c_str(),
                          dest ? dest->ClassName().c_str() : "nil"));
}

void TPersistent::DefineProperties(TFiler& filer) { filer.DefinePublishedProperties(); }

// ----- TFiler -----

void TFiler::DefineProperty(const std::string& name, TReaderProc readData, TWriterProc writeData, bool hasData) {
  defined_.push_back({name, std::move(readData), std::move(writeData), nullptr, nullptr, hasData});
}

void TFiler::DefineBinaryProperty(const std::string& name, TStreamProc readData, TStreamProc writeData,
                                  bool hasData) {
  defined_.push_back({name, nullptr, nullptr, std::move(readData), std::move(writeData), hasData});
}

void TFiler::DefinePublishedProperties() {
  // Remembers how many properties were defined before the published ones, which marks their place
  // in the order. Only the first call counts.
  if (publishedAt_ == kUnmarked) publishedAt_ = defined_.size();
}

const TFiler::TDefinedProperty* TFiler::Find(const std::string& name) const {
  for (const TDefinedProperty& p : defined_)
    if (SameText(p.Name, name)) return &p;
  return nullptr;
}

[[noreturn]] void ListIndexError(int index) { throw EStringListError(Fmt(msg::kListIndexError, index)); }

// ----- TStrings -----

void TStrings::Put(int index, const std::string& s) {
  // The line is replaced by deleting and inserting, so its object is fetched first and put back
  // with the new text.
  TObject* obj = Objects(index);
  BeginUpdate();
  zel::ZScopeExit finally([&] { EndUpdate(); });
  Delete(index);
  InsertObject(index, s, obj);
}

TObject* TStrings::Objects(int /*index*/) const { return nullptr; }

void TStrings::SetObject(int /*index*/, TObject* /*obj*/) {}

int TStrings::Add(const std::string& s) {
  int n = Count();
  Insert(n, s);
  return n;
}

int TStrings::AddObject(const std::string& s, TObject* obj) {
  int i = Add(s);
  // The index comes from Add because a sorted list picks the place itself. When Add returns an
  // existing line for an ignored duplicate, that line gets the object.
  if (i >= 0) SetObject(i, obj);
  return i;
}

void TStrings::InsertObject(int index, const std::string& s, TObject* obj) {
  Insert(index, s);
  SetObject(index, obj);
}

void TStrings::AddStrings(const TStrings& other) {
  BeginUpdate();
  zel::ZScopeExit finally([&] { EndUpdate(); });
  for (int i = 0; i < other.Count(); ++i) AddObject(other.Get(i), other.Objects(i));
}

void TStrings::AddStrings(const std::vector<std::string>& lines) {
  BeginUpdate();
  zel::ZScopeExit finally([&] { EndUpdate(); });
  for (const std::string& s : lines) Add(s);
}

void TStrings::Exchange(int a, int b) {
  BeginUpdate();
  zel::ZScopeExit finally([&] { EndUpdate(); });
  // Both lines and both objects are read before the first Put, which would overwrite what the
  // second one needs.
  std::string sa = Get(a), sb = Get(b);
  TObject* oa = Objects(a);
  TObject* ob = Objects(b);
  Put(a, sb);
  Put(b, sa);
  SetObject(a, ob);
  SetObject(b, oa);
}

void TStrings::Move(int from, int to) {
  if (from == to) return;
  BeginUpdate();
  zel::ZScopeExit finally([&] { EndUpdate(); });
  std::string s = Get(from);
  TObject* obj = Objects(from);
  Delete(from);
  // The target counts positions after the deletion: moving 0 to 2 in A, B, C leaves B, C, and
  // inserting at 2 gives B, C, A.
  InsertObject(to, s, obj);
}

int TStrings::CompareStrings(const std::string& a, const std::string& b) const { return AnsiCompareText(a, b); }

int TStrings::IndexOf(const std::string& s) const {
  for (int i = 0; i < Count(); ++i)
    if (CompareStrings(Get(i), s) == 0) return i;
  return -1;
}

int TStrings::IndexOfName(const std::string& name) const {
  for (int i = 0; i < Count(); ++i) {
    std::string line = Get(i);
    size_t p = line.find(nameValueSeparator_);
    // Only the text before the first separator is the name, and a line without a separator never
    // matches, even when the whole line equals the name.
    if (p != std::string::npos && CompareStrings(line.substr(0, p), name) == 0) return i;
  }
  return -1;
}

int TStrings::IndexOfObject(const TObject* obj) const {
  for (int i = 0; i < Count(); ++i)
    if (Objects(i) == obj) return i;
  return -1;
}

// Compares the lines exactly, whatever CompareStrings ignores, and leaves objects out. The quick
// path needs the exact class on both sides, because a subclass may have a Get of its own.
bool TStrings::Equals(const TStrings& other) const {
  if (Count() != other.Count()) return false;
  if (typeid(*this) == typeid(TStringList) && typeid(other) == typeid(TStringList)) {
    // Plain string lists are compared in place, without copies of the lines.
    const auto* mine = static_cast<const TStringList*>(this);
    const auto* theirs = static_cast<const TStringList*>(&other);
    for (int i = 0; i < Count(); ++i)
      if (mine->At(i) != theirs->At(i)) return false;
    return true;
  }
  for (int i = 0; i < Count(); ++i)
    if (Get(i) != other.Get(i)) return false;
  return true;
}

std::string TStrings::Text() const {
  std::string r;
  for (int i = 0; i < Count(); ++i) {
    r += Get(i);
    // The last line gets a line end too, so SetText can restore trailing empty lines.
    r += "\r\n";
  }
  return r;
}

void TStrings::SetText(const std::string& text) {
  BeginUpdate();
  zel::ZScopeExit finally([&] { EndUpdate(); });
  Clear();
  size_t i = 0;
  while (i < text.size()) {
    size_t start = i;
    while (i < text.size() && text[i] != '\r' && text[i] != '\n') ++i;
    Add(text.substr(start, i - start));
    // CR, LF and the pair CR LF each end one line: "a", CR LF, CR LF, "b" gives "a", an empty line
    // and "b". A line end at the very end adds no empty line.
    if (i < text.size() && text[i] == '\r') ++i;
    if (i < text.size() && text[i] == '\n') ++i;
  }
}

std::string TStrings::DelimitedText() const {
  int n = Count();
  // A list of one empty line is written as a pair of quotes; otherwise it would read back as an
  // empty list.
  if (n == 1 && Get(0).empty()) return std::string(2, quoteChar_);
  std::string r;
  for (int i = 0; i < n; ++i) {
    std::string s = Get(i);
    bool quote = false;
    for (char c : s) {
      unsigned char u = static_cast<unsigned char>(c);
      // Without strict mode blanks separate items too, so a line containing one must be quoted to
      // survive SetDelimitedText.
      if (c == quoteChar_ || c == delimiter_ || (!strictDelimiter_ && u <= ' ')) {
        quote = true;
        break;
      }
    }
    if (i > 0) r += delimiter_;
    r += quote ? AnsiQuotedStr(s, quoteChar_) : s;
  }
  return r;
}

void TStrings::SetDelimitedText(const std::string& text) {
  BeginUpdate();
  zel::ZScopeExit finally([&] { EndUpdate(); });
  Clear();
  const size_t n = text.size();
  auto blank = [&](size_t i) {
    unsigned char u = static_cast<unsigned char>(text[i]);
    return u >= 1 && u <= ' ';
  };
  size_t p = 0;
  if (!strictDelimiter_)
    while (p < n && blank(p)) ++p;
  while (p < n) {
    std::string s;
    if (text[p] == quoteChar_) {
      ++p;
      while (p < n) {
        if (text[p] == quoteChar_) {
          // Two quotes in a row inside a quoted item stand for one quote character; a single one
          // closes the item. A missing closing quote lets the item run to the end of the text.
          if (p + 1 < n && text[p + 1] == quoteChar_) {
            s += quoteChar_;
            p += 2;
            continue;
          }
          ++p;
          break;
        }
        s += text[p++];
      }
    } else {
      size_t start = p;
      while (p < n && text[p] != delimiter_ && (strictDelimiter_ || static_cast<unsigned char>(text[p]) > ' '))
        ++p;
      s = text.substr(start, p - start);
    }
    Add(s);
    if (!strictDelimiter_)
      while (p < n && blank(p)) ++p;
    if (p < n && text[p] == delimiter_) {
      // A delimiter at the very end stands before one more, empty item: "a," gives "a" and an
      // empty line.
      if (p + 1 == n) Add(std::string());
      ++p;
      if (!strictDelimiter_)
        while (p < n && blank(p)) ++p;
    }
  }
}

std::string TStrings::CommaText() const {
  TStrings* self = const_cast<TStrings*>(this);
  char d = delimiter_, q = quoteChar_;
  bool strict = strictDelimiter_;
  // DelimitedText reads its format from the fields, so they are switched to the comma form for
  // this call and put back after it.
  self->delimiter_ = ',';
  self->quoteChar_ = '"';
  self->strictDelimiter_ = false;
  std::string r = DelimitedText();
  self->delimiter_ = d;
  self->quoteChar_ = q;
  self->strictDelimiter_ = strict;
  return r;
}

void TStrings::SetCommaText(const std::string& text) {
  char d = delimiter_, q = quoteChar_;
  bool strict = strictDelimiter_;
  delimiter_ = ',';
  quoteChar_ = '"';
  strictDelimiter_ = false;
  // The guard restores the caller's format even when adding a line raises an exception.
  zel::ZScopeExit finally([&] {
    delimiter_ = d;
    quoteChar_ = q;
    strictDelimiter_ = strict;
  });
  SetDelimitedText(text);
}

std::string TStrings::Names(int index) const {
  std::string line = Get(index);
  size_t p = line.find(nameValueSeparator_);
  return p == std::string::npos ? std::string() : line.substr(0, p);
}

std::string TStrings::ValueFromIndex(int index) const {
  std::string line = Get(index);
  size_t p = line.find(nameValueSeparator_);
  return p == std::string::npos ? std::string() : line.substr(p + 1);
}

void TStrings::SetValueFromIndex(int index, const std::string& value) {
  // An empty value removes the line, as it does in SetValues.
  if (value.empty()) {
    Delete(index);
    return;
  }
  Put(index, Names(index) + nameValueSeparator_ + value);
}

std::string TStrings::Values(const std::string& name) const {
  int i = IndexOfName(name);
  return i < 0 ? std::string() : ValueFromIndex(i);
}

void TStrings::SetValues(const std::string& name, const std::string& value) {
  int i = IndexOfName(name);
  if (!value.empty()) {
    if (i < 0) Add(name + nameValueSeparator_ + value);
    else Put(i, name + nameValueSeparator_ + value);
  } else if (i >= 0) {
    Delete(i);
  }
}

std::vector<std::string> TStrings::ToVector() const {
  std::vector<std::string> v;
  v.reserve(Count());
  for (int i = 0; i < Count(); ++i) v.push_back(Get(i));
  return v;
}

void TStrings::BeginUpdate() {
  // The count is raised after the call, because Changing stays silent unless it is still 0.
  // EndUpdate lowers it before its call for the same reason, and ignores a call without a matching
  // BeginUpdate.
  if (updateCount_ == 0) SetUpdateState(true);
  ++updateCount_;
}

void TStrings::EndUpdate() {
  if (updateCount_ > 0 && --updateCount_ == 0) SetUpdateState(false);
}

void TStrings::LoadFromFile(const std::string& fileName) {
  TFileStream stream(fileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(stream);
}

void TStrings::SaveToFile(const std::string& fileName) const {
  TFileStream stream(fileName, fmCreate);
  SaveToStream(stream);
}

void TStrings::LoadFromStream(TStream& stream) {
  // Reads from the current position to the end, not the whole stream; a position past the end
  // counts as no text.
  int64_t size = stream.Size() - stream.Position();
  std::string bytes(static_cast<size_t>(size > 0 ? size : 0), '\0');
  if (!bytes.empty()) stream.ReadBuffer(&bytes[0], static_cast<int64_t>(bytes.size()));
  SetText(bytes);
}

void TStrings::SaveToStream(TStream& stream) const {
  std::string t = Text();
  if (!t.empty()) stream.WriteBuffer(t.data(), static_cast<int64_t>(t.size()));
}

void TStrings::Assign(const TPersistent* source) {
  if (const auto* src = dynamic_cast<const TStrings*>(source)) {
    // Assigning a list to itself must stop here, or Clear would empty the source before it is
    // copied.
    if (src == this) return;
    BeginUpdate();
    {
      zel::ZScopeExit finally([&] { EndUpdate(); });
      Clear();
      // The format settings come along with the lines. Objects are handed over as pointers, not
      // copied.
      delimiter_ = src->delimiter_;
      quoteChar_ = src->quoteChar_;
      nameValueSeparator_ = src->nameValueSeparator_;
      strictDelimiter_ = src->strictDelimiter_;
      AddStrings(*src);
    }
    return;
  }
  TPersistent::Assign(source);
}

// ----- TStringList -----

TStringList::~TStringList() {
  OnChange = nullptr;
  OnChanging = nullptr;
  if (ownsObjects_)
    for (Item& it : items_) delete it.obj;
}

void TStringList::Check(int index) const {
  if (index < 0 || index >= Count()) ListIndexError(index);
}

std::string TStringList::Get(int index) const {
  Check(index);
  return items_[index].s;
}

const std::string& TStringList::At(int index) const {
  Check(index);
  return items_[index].s;
}

void TStringList::Put(int index, const std::string& s) {
  // Writing text in place could break the order that Find's binary search relies on, so a sorted
  // list refuses it.
  if (sorted_) throw EStringListError(msg::kSortedListError);
  Check(index);
  Changing();
  items_[index].s = s;
  ++revision_;
  Changed();
}

TObject* TStringList::Objects(int index) const {
  Check(index);
  return items_[index].obj;
}

void TStringList::SetObject(int index, TObject* obj) {
  Check(index);
  Changing();
  items_[index].obj = obj;
  // Only the object changed, so revision_, which counts changes of the lines and their order,
  // stays as it is.
  Changed();
}

// Does no checking of its own: callers pass an index from 0 to Count() and, for a sorted list, the
// place that keeps the order.
void TStringList::InsertItem(int index, const std::string& s, TObject* obj) {
  Changing();
  items_.insert(items_.begin() + index, Item{s, obj});
  ++revision_;
  Changed();
}

void TStringList::Insert(int index, const std::string& s) {
  if (sorted_) throw EStringListError(msg::kSortedListError);
  if (index < 0 || index > Count()) ListIndexError(index);
  InsertItem(index, s, nullptr);
}

int TStringList::Add(const std::string& s) {
  int index;
  if (!sorted_) {
    index = Count();
  } else if (Find(s, index)) {
    switch (duplicates_) {
      case TDuplicates::dupIgnore: return index;
      case TDuplicates::dupError: throw EStringListError(msg::kDuplicateString);
      case TDuplicates::dupAccept: break;
    }
  }
  InsertItem(index, s, nullptr);
  return index;
}

void TStringList::Delete(int index) {
  Check(index);
  Changing();
  TObject* obj = items_[index].obj;
  items_.erase(items_.begin() + index);
  ++revision_;
  // The object is deleted after its item has left the list, so its destructor cannot meet it
  // there.
  if (ownsObjects_) delete obj;
  Changed();
}

void TStringList::Clear() {
  if (items_.empty()) return;
  Changing();
  std::vector<Item> old;
  // The items are moved out first, so the list is already empty while owned objects are destroyed.
  old.swap(items_);
  ++revision_;
  if (ownsObjects_)
    for (Item& it : old) delete it.obj;
  Changed();
}

void TStringList::Exchange(int a, int b) {
  Check(a);
  Check(b);
  Changing();
  std::swap(items_[a], items_[b]);
  ++revision_;
  Changed();
}

int TStringList::CompareStrings(const std::string& a, const std::string& b) const {
  return caseSensitive_ ? AnsiCompareStr(a, b) : AnsiCompareText(a, b);
}

int TStringList::IndexOf(const std::string& s) const {
  if (!sorted_) return TStrings::IndexOf(s);
  int index;
  return Find(s, index) ? index : -1;
}

// Sets index to the place of the string, or where it would go: "b" in a, c gives false and 1. It
// needs a list sorted by CompareStrings.
bool TStringList::Find(const std::string& s, int& index) const {
  int lo = 0, hi = Count() - 1;
  bool found = false;
  while (lo <= hi) {
    int mid = (lo + hi) / 2;
    int c = CompareStrings(items_[mid].s, s);
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
      if (c == 0) {
        found = true;
        // Without accepted duplicates a match ends the search, since hi now lies below lo. With
        // them it goes on to the first equal line: in b, b, c it meets 1, then 0, and returns 0.
        if (duplicates_ != TDuplicates::dupAccept) lo = mid;
      }
    }
  }
  index = lo;
  return found;
}

void TStringList::QuickSort(int lo, int hi, const std::function<int(int, int)>& compare) {
  // A stable merge keeps equal items in their order; the compare works on indexes.
  std::vector<int> order(hi - lo + 1);
  // The items stay in place while their indexes are sorted, so the compare reads unchanged data;
  // the copy back comes last.
  for (int i = lo; i <= hi; ++i) order[i - lo] = i;
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return compare(a, b) < 0; });
  std::vector<Item> sorted;
  sorted.reserve(order.size());
  for (int i : order) sorted.push_back(items_[i]);
  std::copy(sorted.begin(), sorted.end(), items_.begin() + lo);
}

void TStringList::Sort() {
  CustomSort([](const TStringList& list, int a, int b) {
    return list.CompareStrings(list.items_[a].s, list.items_[b].s);
  });
}

void TStringList::CustomSort(const std::function<int(const TStringList& list, int a, int b)>& compare) {
  if (Count() < 2) return;
  Changing();
  QuickSort(0, Count() - 1, [&](int a, int b) { return compare(*this, a, b); });
  ++revision_;
  Changed();
}

void TStringList::SetSorted(bool v) {
  if (sorted_ == v) return;
  // Sorting comes before the flag is set, so from the moment the list counts as sorted, its order
  // can be searched.
  if (v) Sort();
  sorted_ = v;
}

void TStringList::SetCaseSensitive(bool v) {
  if (caseSensitive_ == v) return;
  caseSensitive_ = v;
  ++revision_;
  // The order depends on how case is compared, so a sorted list must be sorted again before the
  // next Find.
  if (sorted_) Sort();
}

void TStringList::SetUpdateState(bool updating) {
  if (updating) Changing();
  else Changed();
}

void TStringList::Changed() {
  // Silent while an update is open; EndUpdate reports once for all the changes made in it.
  if (UpdateCount() == 0 && OnChange) OnChange(this);
}

void TStringList::Changing() {
  if (UpdateCount() == 0 && OnChanging) OnChanging(this);
}

}  // namespace vcl
