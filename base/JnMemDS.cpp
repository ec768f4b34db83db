/*
 * Holds a dataset's records in memory: each record is a block of fixed-layout bytes plus a vector
 * of strings for blobs and a vector of variants, and the dataset keeps pointers to them in a list
 * whose order is the record order. Opening the dataset computes the layout from the field
 * definitions, and the record buffers repeat that layout with calculated fields, bookmark
 * information, strings and variants behind it. Fetching copies a record into a buffer, posting
 * copies it back, and the cursor is a plain index into the list. Filtering and locating can read a
 * stored record directly while a scan pointer is set.
 */
#include "JnMemDS.h"

#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <functional>
#include <new>

#include "SysUtils.h"
#include "TypInfo.h"
#include "zelScoped.h"

using namespace vcl;

namespace base {

namespace {

// Room for the bookmark information in a record buffer; ComputeLayout asserts that the structure
// really has this size.
constexpr int kInfoSize = 8;  // 32-bit id, 1-byte flag, padding

// Converts zero-terminated UTF-16 to code page 1252, reading at most maxChars characters, so a
// stored value without a terminator does not run past its room. Characters are fetched with memcpy
// because field values start right after a one-byte flag and may lie at odd addresses.
std::string WideToAnsi(const char* data, int maxChars) {
  std::wstring w;
  for (int i = 0; i < maxChars; ++i) {
    wchar_t c;
    std::memcpy(&c, data + i * 2, 2);
    if (!c) break;
    w.push_back(c);
  }
  if (w.empty()) return std::string();
  // The first call measures the result and the second fills it. An empty text has returned above,
  // so &s[0] is taken of a string with content.
  int n = WideCharToMultiByte(1252, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(1252, 0, w.data(), static_cast<int>(w.size()), &s[0], n, nullptr, nullptr);
  return s;
}

// Writes text as zero-terminated UTF-16 into bytes of room (the tail zeroed).
void AnsiToWide(const std::string& text, char* out, int bytes) {
  std::memset(out, 0, bytes);
  if (text.empty()) return;
  int n = MultiByteToWideChar(1252, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring w(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(1252, 0, text.data(), static_cast<int>(text.size()), &w[0], n);
  // One character is held back for the terminator. A field of size 10 has 22 bytes of room, so at
  // most 10 characters are copied and the last two bytes stay zero from the memset.
  int chars = std::min(n, bytes / 2 - 1);
  if (chars > 0) std::memcpy(out, w.data(), static_cast<size_t>(chars) * 2);
}

// Reads a value from an address that need not be aligned for T, as field values in a record
// usually are not; a direct pointer cast would be undefined there.
template <class T>
T Load(const void* at) {
  T x;
  std::memcpy(&x, at, sizeof x);
  return x;
}

// Three-way comparison without subtraction, so integers far apart cannot overflow. A double that
// compares neither less nor greater, such as NaN, yields 0.
template <class T>
int Cmp(T a, T b) {
  return a < b ? -1 : (a > b ? 1 : 0);
}

bool IsTextType(TFieldType t) { return t == ftString || t == ftFixedChar || t == ftGuid; }

// Walks backwards because Delete shifts the later definitions down; going forwards would skip the
// one after each deletion. Children of a definition that stays are filtered the same way.
void DropUnsupported(TFieldDefs& defs) {
  for (int i = defs.Count() - 1; i >= 0; --i) {
    TFieldDef* d = defs[i];
    if (!MemDataTypeSupported(d->DataType())) defs.Delete(i);
    else if (d->HasChildDefs()) DropUnsupported(d->ChildDefs());
  }
}

}  // namespace

// Bytes reserved for a field's value, not counting the null flag in front of it; -1 means the type
// cannot be stored. Text sizes include the terminating zero: a string of size 10 takes 11 bytes, a
// wide string of that size 22. Blob and variant fields reserve a few bytes here, but their
// contents live in the separate strings and variants. An object field takes 0 bytes itself and its
// children take their own room.
int MemDataFieldSize(TFieldType type, int size) {
  switch (type) {
    case ftString: case ftFixedChar: return size + 1;
    case ftSmallint: case ftWord: case ftBoolean: return 2;
    case ftInteger: case ftDate: case ftTime: case ftAutoInc: return 4;
    case ftFloat: case ftCurrency: case ftDateTime: case ftLargeint: return 8;
    case ftBCD: return static_cast<int>(sizeof(TBcd));
    case ftBytes: return size;
    case ftVarBytes: return size + 2;
    case ftWideString: return (size + 1) * 2;
    case ftADT: return 0;
    case ftVariant: return 16;
    case ftGuid: return 39;
    default: return IsBlobType(type) ? 4 : -1;
  }
}

// Size 0 is enough for the test, since the types that can be stored give zero or more for it and
// the others give -1.
bool MemDataTypeSupported(TFieldType type) { return MemDataFieldSize(type, 0) >= 0; }

// ----- TMemoryRecord -----

TMemoryRecord::TMemoryRecord(TJnMemoryData* memoryData) { Attach(memoryData, -1); }

// An index from 0 to the record count less one inserts before that record; any other index, such
// as -1, appends.
TMemoryRecord::TMemoryRecord(TJnMemoryData* memoryData, int index) { Attach(memoryData, index); }

// Each record object is preceded by the store it came from (null: the heap), in room that
// keeps the object aligned as the heap aligns it.
namespace {
constexpr size_t kRecordHead = alignof(std::max_align_t);
static_assert(kRecordHead >= sizeof(TJnMemoryData*), "room for the store");
}  // namespace

// Plain new: a null store is written in front of the object, which tells operator delete to give
// the memory back to the heap.
void* TMemoryRecord::operator new(size_t size) {
  char* p = static_cast<char*>(::operator new(kRecordHead + size));
  const TJnMemoryData* none = nullptr;
  std::memcpy(p, &none, sizeof none);
  return p + kRecordHead;
}

// The form used as new (dataset) TMemoryRecord(...): the block comes from the dataset's object
// pool and the dataset's address is kept in front of the object. The dataset must outlive the
// object, because operator delete calls back into it.
void* TMemoryRecord::operator new(size_t size, TJnMemoryData* store) {
  char* p = static_cast<char*>(store->AllocRecordObject(kRecordHead + size));
  std::memcpy(p, &store, sizeof store);
  return p + kRecordHead;
}

// Runs after the destructor, when the members can no longer be read, so the store is taken from
// the head in front of the object and not from memoryData_.
void TMemoryRecord::operator delete(void* object) noexcept {
  if (!object) return;
  char* p = static_cast<char*>(object) - kRecordHead;
  TJnMemoryData* store;
  std::memcpy(&store, p, sizeof store);
  if (store) store->FreeRecordObject(p);
  else ::operator delete(p);
}

// The language calls this form when the constructor throws after the matching placement new;
// without it the block would not return to the pool.
void TMemoryRecord::operator delete(void* object, TJnMemoryData* /*store*/) noexcept { operator delete(object); }

void TMemoryRecord::Attach(TJnMemoryData* memoryData, int index) {
  memoryData_ = memoryData;
  if (!memoryData_) return;
  // The block arrives zero-filled, and a zero flag byte means null, so a new record starts with
  // all its fields null. Its size follows the dataset's current layout, as do the counts of blobs
  // and variants below.
  data_ = memoryData_->AllocRecordData(dataBlock_);
  blobs_.resize(static_cast<size_t>(memoryData_->blobCount_));
  variants_.resize(static_cast<size_t>(memoryData_->variantCount_));
  id_ = memoryData_->NextId();
  auto& list = memoryData_->records_;
  if (index < 0 || index >= static_cast<int>(list.size())) list.push_back(this);
  else list.insert(list.begin() + index, this);
}

// Deleting a single record also takes it out of the dataset's list, so a caller must not erase it
// there as well, and indexes of later records drop by one.
TMemoryRecord::~TMemoryRecord() {
  if (!memoryData_) return;  // cleared with all records: the store goes as a whole
  auto& list = memoryData_->records_;
  // The last record first: deleting records from the end costs no search.
  int i = !list.empty() && list.back() == this ? static_cast<int>(list.size()) - 1 : Index();
  if (i >= 0) list.erase(list.begin() + i);
  memoryData_->FreeRecordData(data_, dataBlock_);
}

int TMemoryRecord::Index() const {
  if (!memoryData_) return -1;
  const auto& list = memoryData_->records_;
  auto it = std::find(list.begin(), list.end(), this);
  return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

// Moves the record so that it ends up at value, clamped to the list. Erasing comes first, so the
// final index is exactly value in both directions: with A B C D, moving B to 2 gives A C, then A C
// B D. The dataset's cursor index is not adjusted.
void TMemoryRecord::SetIndex(int value) {
  int cur = Index();
  if (cur < 0 || value == cur) return;
  auto& list = memoryData_->records_;
  if (value < 0) value = 0;
  if (value >= static_cast<int>(list.size())) value = static_cast<int>(list.size()) - 1;
  list.erase(list.begin() + cur);
  list.insert(list.begin() + value, this);
}

// ----- TJnMemoryData: life -----

TJnMemoryData::TJnMemoryData(TComponent* owner) : TDataSet(owner) {}

void TJnMemoryData::DeclareProperties(TClassInfo& info) {
  PublishProperty<TJnMemoryData>(
      info, "Capacity", TTypeKind::tkInteger, "Integer", [](const TJnMemoryData& d) { return d.Capacity(); },
      [](TJnMemoryData& d, const Variant& v) { d.SetCapacity(v.AsInteger()); });
}

// Close has to run here, while this class's overrides still apply; from the base destructor its
// InternalClose would not be reached. The spare buffers are freed last because closing may hand
// more of them back. ClearRecords also covers records added while the dataset was not open.
TJnMemoryData::~TJnMemoryData() {
  Destroying();
  Close();
  ClearRecords();
  FreeSpareBuffers();
}

// The strings and variants inside a buffer were destroyed before it was put on this list, so
// releasing the raw bytes is enough.
void TJnMemoryData::FreeSpareBuffers() {
  for (TRecordBuffer b : spareBuffers_) delete[] b;
  spareBuffers_.clear();
}

// Only reserves room in the list; a value at or below the current record count does nothing, and
// no record is dropped.
void TJnMemoryData::SetCapacity(int value) {
  if (value > static_cast<int>(records_.size())) records_.reserve(static_cast<size_t>(value));
}

TMemoryRecord* TJnMemoryData::Records(int index) const {
  if (index < 0 || index >= static_cast<int>(records_.size())) ListIndexError(index);
  return records_[static_cast<size_t>(index)];
}

int32_t TJnMemoryData::NextId() { return ++lastId_; }

// Drops all records at once. Each one is detached first, so its destructor skips the search in the
// list and the return of its data block. The objects still write to their pool when deleted, so
// the chunks may be released only after this loop, and the pools are reset after that because
// their pointers lead into those chunks.
void TJnMemoryData::ClearRecords() {
  std::vector<TMemoryRecord*> list;
  list.swap(records_);
  for (TMemoryRecord* r : list) {
    r->memoryData_ = nullptr;
    delete r;
  }
  list.clear();
  if (records_.empty()) records_.swap(list);  // the list's room stays for the next records
  // The first chunk stays as a spare for the next records (a dataset closed and opened again
  // for one record at a time asks no new chunk each time); the others go.
  if (!chunks_.empty() && (!spare_ || chunkBytes_.front() > spareBytes_)) {
    spare_ = std::move(chunks_.front());
    spareBytes_ = chunkBytes_.front();
  }
  chunks_.clear();
  chunkBytes_.clear();
  dataPool_ = BlockPool();
  objectPool_ = BlockPool();
  recordPos_ = -1;
  // The id counter goes on: bookmarks taken before stay invalid for good.
}

// Hands out a zeroed block of need bytes: a freed block if there is one, else the next piece of
// the current chunk, else the first piece of a new chunk. need must be at least the size of a
// pointer, because a free block stores the link to the next free one in its first bytes.
char* TJnMemoryData::TakeBlock(BlockPool& pool, size_t need) {
  if (need != pool.blockSize) {
    // Another layout: new blocks of the new size; the chunks of the old ones stay until the
    // records are cleared.
    pool.blockSize = need;
    // Freed blocks of the old size must not be handed out as blocks of the new size, so the free
    // list is dropped along with the rest of the current chunk.
    pool.freeBlocks = nullptr;
    pool.left = 0;
  }
  char* p;
  if (pool.freeBlocks) {
    p = pool.freeBlocks;
    std::memcpy(&pool.freeBlocks, p, sizeof pool.freeBlocks);
  } else {
    if (pool.left == 0) {
      // About 64 KB per chunk but at least 16 blocks: blocks of 48 bytes give 1365 per chunk,
      // blocks of 8192 bytes would give 8 and get 16, which is 128 KB.
      const size_t blocks = std::max<size_t>(16, 65536 / need);
      if (spare_ && spareBytes_ >= blocks * need) {
        chunks_.push_back(std::move(spare_));
        // The chunk's real size is recorded, which may exceed blocks * need, so that ClearRecords
        // can judge later whether it is worth keeping as the spare.
        chunkBytes_.push_back(spareBytes_);
        spareBytes_ = 0;
      } else {
        chunks_.emplace_back(new char[blocks * need]);
        chunkBytes_.push_back(blocks * need);
      }
      pool.next = chunks_.back().get();
      pool.left = blocks;
    }
    p = pool.next;
    pool.next += need;
    --pool.left;
  }
  // A reused block still holds the link and the old contents, and spare chunks hold old records;
  // callers rely on zeroed memory.
  std::memset(p, 0, need);
  return p;
}

char* TJnMemoryData::AllocRecordData(size_t& block) {
  const size_t align = alignof(std::max_align_t);
  // Raised to at least a pointer for the free-list link, then rounded up to the alignment: with an
  // alignment of 8, a record of 13 bytes takes 16, and a record of 0 bytes still takes a whole
  // block. The result goes back through block so that the record can name its size when it is
  // freed.
  const size_t need = (std::max(static_cast<size_t>(recordSize_), sizeof(char*)) + align - 1) / align * align;
  block = need;
  return TakeBlock(dataPool_, need);
}

void TJnMemoryData::FreeRecordData(char* data, size_t block) {
  // A block from an earlier layout does not fit the present free list; it is left in its chunk,
  // which is released when the records are cleared.
  if (!data || block != dataPool_.blockSize) return;
  std::memcpy(data, &dataPool_.freeBlocks, sizeof dataPool_.freeBlocks);
  dataPool_.freeBlocks = data;
}

// Rounded up so that consecutive blocks in a chunk stay aligned. The data blocks and the objects
// use separate pools because their sizes differ.
void* TJnMemoryData::AllocRecordObject(size_t size) {
  const size_t align = alignof(std::max_align_t);
  return TakeBlock(objectPool_, (size + align - 1) / align * align);
}

void TJnMemoryData::FreeRecordObject(void* object) {
  char* p = static_cast<char*>(object);
  std::memcpy(p, &objectPool_.freeBlocks, sizeof objectPool_.freeBlocks);
  objectPool_.freeBlocks = p;
}

void TJnMemoryData::EmptyTable() {
  if (Active()) {
    // An edit in progress is settled first, since its record is about to disappear. First then
    // makes the dataset fetch again and notice that it is empty.
    CheckBrowseMode();
    ClearRecords();
    First();
  } else {
    ClearRecords();
  }
}

// ----- structure and layout -----

void TJnMemoryData::InternalInitFieldDefs() {
  // Existing definitions win; otherwise they are derived from the persistent data fields.
  // Calculated and lookup fields get no definition and so no room in the stored record.
  if (FieldDefs().Count() > 0) return;
  for (TField* f : Fields().List()) {
    if (f->FieldKind() != fkData) continue;
    TFieldDef* d = FieldDefs().Add(f->FieldName(), f->DataType(), f->Size(), f->Required());
    if (auto* b = dynamic_cast<TBCDField*>(f)) d->SetPrecision(b->Precision());
  }
}

// A definition that already has a field of its name is skipped, so the method can run after
// persistent fields were created.
void TJnMemoryData::CreateFields() {
  for (int i = 0; i < FieldDefs().Count(); ++i) {
    TFieldDef* d = FieldDefs()[i];
    // Object fields have no field class here: their definitions only reserve room.
    if (d->DataType() == ftADT || d->DataType() == ftUnknown || FindField(d->Name())) continue;
    d->CreateField(this);
  }
}

void TJnMemoryData::CheckFieldTypes() {
  for (TField* f : Fields().List())
    if (f->FieldKind() == fkData && !MemDataTypeSupported(f->DataType()))
      DatabaseErrorFmt(vcl::msg::kUnknownFieldType, f->DisplayName(), this);
}

// Places the definitions one after another, each with one null flag byte followed by its value. An
// integer and then a string of size 10 give offsets 0 and 5: flag at 0, number at 1 to 4, flag at
// 5, text at 6 to 16, and 17 as the next offset. Blobs and variants are also numbered, and that
// number is their index in the string and variant arrays.
void TJnMemoryData::LayOut(TFieldDefs& defs, bool top, int& offset, int& blobs, int& variants) {
  for (int i = 0; i < defs.Count(); ++i) {
    TFieldDef* d = defs[i];
    int size = MemDataFieldSize(d->DataType(), d->Size());
    if (size < 0) DatabaseErrorFmt(vcl::msg::kUnknownFieldType, d->Name(), this);
    FieldSlot slot;
    slot.offset = offset;
    slot.size = size;
    slot.type = d->DataType();
    if (IsBlobType(d->DataType())) slot.blob = blobs++;
    if (d->DataType() == ftVariant) slot.variant = variants++;
    offset += 1 + size;
    // Only top-level definitions are entered in slots_, whose index is the field number less one.
    // Children still advance the offset and the counters, so their room is reserved.
    if (top) slots_[static_cast<size_t>(i)] = slot;
    if (d->HasChildDefs()) LayOut(d->ChildDefs(), false, offset, blobs, variants);
  }
}

// Lays out a record buffer as record bytes, calculated fields, bookmark information, strings,
// variants. Only the first part is stored in a record as raw bytes. Buffers made under one layout
// must be freed under the same one, because the counts and offsets set here are used to find and
// destroy their strings and variants.
void TJnMemoryData::ComputeLayout() {
  slots_.assign(static_cast<size_t>(FieldDefs().Count()), FieldSlot());
  int offset = 0, blobs = 0, variants = 0;
  LayOut(FieldDefs(), true, offset, blobs, variants);
  recordSize_ = offset;
  blobCount_ = blobs;
  static_assert(sizeof(BookmarkInfo) == kInfoSize, "bookmark information: id and flag in 8 bytes");
  const int infoAlign = static_cast<int>(alignof(BookmarkInfo));
  // Each part is rounded up to its own alignment. With 17 record bytes, no calculated fields and
  // an alignment of 4, the information starts at 20 and ends at 28; strings aligned to 8 then
  // start at 32.
  infoOffset_ = (recordSize_ + CalcFieldsSize() + infoAlign - 1) / infoAlign * infoAlign;
  const int align = static_cast<int>(alignof(std::string));
  blobOffset_ = (infoOffset_ + kInfoSize + align - 1) / align * align;
  variantCount_ = variants;
  const int variantAlign = static_cast<int>(alignof(Variant));
  variantOffset_ = (blobOffset_ + blobCount_ * static_cast<int>(sizeof(std::string)) + variantAlign - 1) /
                   variantAlign * variantAlign;
  bufferSize_ = variantOffset_ + variantCount_ * static_cast<int>(sizeof(Variant));
}

// Returns null for a field without room in the stored record, such as a calculated or lookup
// field, or one whose number is outside the definitions. Callers take null to mean that the value
// lies in the calculated part of the buffer.
const TJnMemoryData::FieldSlot* TJnMemoryData::SlotOf(const TField* field) const {
  if (field->FieldKind() != fkData && field->FieldKind() != fkInternalCalc) return nullptr;
  int n = field->FieldNo();
  if (n < 1 || n > static_cast<int>(slots_.size())) return nullptr;
  return &slots_[static_cast<size_t>(n - 1)];
}

// The offset is that of the null flag; the value begins one byte later. -1 means the field is not
// stored.
int TJnMemoryData::FieldOffset(const TField* field) const {
  const FieldSlot* s = SlotOf(field);
  return s ? s->offset : -1;
}

// Takes over the definitions, not the records. A null source leaves the dataset closed and without
// fields or definitions.
void TJnMemoryData::CopyStructure(TDataSet* source) {
  if (source == this) return;
  Close();
  // Walks a copy of the list, because freeing a field removes it from the dataset's own list.
  for (TField* f : std::vector<TField*>(Fields().List())) f->Free();
  FieldDefs().Clear();
  if (!source) return;
  source->FieldDefs().Update();
  FieldDefs().Assign(&source->FieldDefs());
  DropUnsupported(FieldDefs());
  CreateFields();
}

// ----- open and close -----

void TJnMemoryData::InternalOpen() {
  // Persistent fields are checked before definitions are made from them.
  CheckFieldTypes();
  // The order matters: definitions are needed to create fields, fields must exist to be bound, and
  // the layout uses the size of the calculated fields, which binding determines.
  InternalInitFieldDefs();
  if (DefaultFields()) CreateFields();
  // A bookmark is just the 32-bit record id, so it keeps pointing at the same record when others
  // are inserted, deleted or sorted.
  SetBookmarkSize(static_cast<int>(sizeof(int32_t)));
  BindFields(true);
  ComputeLayout();
  recordPos_ = -1;
  cursorOpen_ = true;
}

void TJnMemoryData::InternalClose() {
  // Closing discards the records, and the automatic numbering starts again at 1 for the next open.
  ClearRecords();
  autoIncValue_ = 1;
  BindFields(false);
  if (DefaultFields()) DestroyFields();
  cursorOpen_ = false;
}

// ----- record buffers -----

TRecordBuffer TJnMemoryData::AllocRecordBuffer() {
  TRecordBuffer b;
  // A spare buffer fits only if the layout's total size is unchanged; it is raw memory at this
  // point.
  if (!spareBuffers_.empty() && spareBufferSize_ == bufferSize_) {
    // A buffer given back before, of this layout's size: zeroed as a new one would be.
    b = spareBuffers_.back();
    spareBuffers_.pop_back();
    std::memset(b, 0, static_cast<size_t>(bufferSize_));
  } else {
    b = new char[static_cast<size_t>(bufferSize_)]();
  }
  // The strings and variants live inside the raw buffer and must be constructed in place before
  // anything is assigned to them. FreeRecordBuffer is the counterpart that destroys them.
  std::string* blobs = BlobsOf(b);
  for (int i = 0; i < blobCount_; ++i) new (blobs + i) std::string();
  Variant* variants = VariantsOf(b);
  for (int i = 0; i < variantCount_; ++i) new (variants + i) Variant();
  InfoOf(b)->id = kNoId;
  return b;
}

void TJnMemoryData::FreeRecordBuffer(TRecordBuffer& buffer) {
  if (!buffer) return;
  // Destroyed by hand, since delete[] on a char array runs no destructors; long strings would
  // otherwise leak.
  std::string* blobs = BlobsOf(buffer);
  for (int i = 0; i < blobCount_; ++i) blobs[i].~basic_string();
  Variant* variants = VariantsOf(buffer);
  for (int i = 0; i < variantCount_; ++i) variants[i].~Variant();
  // A few buffers are kept for the next open of the same layout (a dataset closed and opened
  // again for each record it copies asks no new ones).
  if (spareBufferSize_ != bufferSize_) FreeSpareBuffers();
  if (spareBuffers_.size() < kSpareBuffers) {
    spareBufferSize_ = bufferSize_;
    spareBuffers_.push_back(buffer);
  } else {
    delete[] buffer;
  }
  buffer = nullptr;
}

TJnMemoryData::BookmarkInfo* TJnMemoryData::InfoOf(TRecordBuffer buffer) const {
  return reinterpret_cast<BookmarkInfo*>(buffer + infoOffset_);
}

std::string* TJnMemoryData::BlobsOf(TRecordBuffer buffer) const {
  // The objects were created by placement new in a char array, so std::launder is needed to get a
  // valid pointer to them from the buffer's address.
  return std::launder(reinterpret_cast<std::string*>(buffer + blobOffset_));
}

Variant* TJnMemoryData::VariantsOf(TRecordBuffer buffer) const {
  return std::launder(reinterpret_cast<Variant*>(buffer + variantOffset_));
}

void TJnMemoryData::InternalInitRecord(TRecordBuffer buffer) {
  // Zero flags make every stored field null. The strings and variants are reset by assignment, not
  // by memset, because they are live objects that may own memory.
  std::memset(buffer, 0, static_cast<size_t>(recordSize_));
  std::string* blobs = BlobsOf(buffer);
  for (int i = 0; i < blobCount_; ++i) blobs[i].clear();
  Variant* variants = VariantsOf(buffer);
  for (int i = 0; i < variantCount_; ++i) variants[i] = Variant();
  InfoOf(buffer)->id = kNoId;
  InfoOf(buffer)->flag = static_cast<uint8_t>(bfInserted);
}

void TJnMemoryData::ClearCalcFields(TRecordBuffer buffer) {
  std::memset(buffer + recordSize_, 0, static_cast<size_t>(CalcFieldsSize()));
}

void TJnMemoryData::GetBookmarkData(TRecordBuffer buffer, void* data) {
  std::memcpy(data, &InfoOf(buffer)->id, sizeof(int32_t));
}

void TJnMemoryData::SetBookmarkData(TRecordBuffer buffer, const void* data) {
  std::memcpy(&InfoOf(buffer)->id, data, sizeof(int32_t));
}

TBookmarkFlag TJnMemoryData::GetBookmarkFlag(TRecordBuffer buffer) {
  return static_cast<TBookmarkFlag>(InfoOf(buffer)->flag);
}

void TJnMemoryData::SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) {
  InfoOf(buffer)->flag = static_cast<uint8_t>(flag);
}

void TJnMemoryData::RecordToBuffer(const TMemoryRecord* record, TRecordBuffer buffer) {
  std::memcpy(buffer, record->Data(), static_cast<size_t>(recordSize_));
  std::string* blobs = BlobsOf(buffer);
  // Blobs and variants are copied by value, so editing the buffer leaves the stored record alone
  // until BufferToRecord runs, and a cancelled edit needs no undo here.
  for (int i = 0; i < blobCount_; ++i) blobs[i] = record->Blobs()[static_cast<size_t>(i)];
  Variant* variants = VariantsOf(buffer);
  for (int i = 0; i < variantCount_; ++i) variants[i] = record->Variants()[static_cast<size_t>(i)];
  InfoOf(buffer)->id = record->ID();
  InfoOf(buffer)->flag = static_cast<uint8_t>(bfCurrent);
  // Comes last, because calculated fields are worked out from the values just copied into this
  // buffer.
  GetCalcFields(buffer);
}

// Copies the stored part only. The record keeps its own id, and calculated fields are left out
// because they are computed again at each fetch.
void TJnMemoryData::BufferToRecord(const char* buffer, TMemoryRecord* record) {
  std::memcpy(record->Data(), buffer, static_cast<size_t>(recordSize_));
  const std::string* blobs = BlobsOf(const_cast<char*>(buffer));
  for (int i = 0; i < blobCount_; ++i) record->Blobs()[static_cast<size_t>(i)] = blobs[i];
  const Variant* variants = VariantsOf(const_cast<char*>(buffer));
  for (int i = 0; i < variantCount_; ++i) record->Variants()[static_cast<size_t>(i)] = variants[i];
}

// ----- fetching and positioning -----

bool TJnMemoryData::RecordPasses(const TMemoryRecord* record) {
  if (!Filtered() || !OnFilterRecord()) return true;
  // While scanRecord_ is set, GetFieldData reads stored fields from that record and not from a
  // buffer, so the filter handler sees the record being tested. The previous value is restored
  // even if the handler throws, because LocateRecord calls this with a scan of its own under way.
  const TMemoryRecord* saved = scanRecord_;
  scanRecord_ = record;
  return zel::Finally([&] { return RecordFilterAccepts(const_cast<char*>(record->Data())); },
                      [&] { scanRecord_ = saved; });
}

// Moves the cursor in the asked direction until a record passes the filter or the list ends. With
// three records and the second rejected, gmNext from index 0 tries 1 and then returns 2. At the
// end the cursor stays on the last index; at the beginning it goes to -1, so that the next gmNext
// starts at 0.
TGetResult TJnMemoryData::GetRecord(TRecordBuffer buffer, TGetMode mode, bool /*doCheck*/) {
  const int count = static_cast<int>(records_.size());
  if (count < 1) return mode == gmPrior ? grBOF : (mode == gmNext ? grEOF : grError);
  TGetResult result;
  bool accept;
  do {
    result = grOK;
    switch (mode) {
      case gmCurrent:
        if (recordPos_ < 0 || recordPos_ >= count) result = grError;
        break;
      case gmNext:
        if (recordPos_ < count - 1) ++recordPos_;
        else result = grEOF;
        break;
      case gmPrior:
        if (recordPos_ > 0) {
          --recordPos_;
        } else {
          result = grBOF;
          recordPos_ = -1;
        }
        break;
    }
    accept = true;
    if (result == grOK) {
      RecordToBuffer(records_[static_cast<size_t>(recordPos_)], buffer);
      accept = RecordFilterAccepts(buffer);
      // The current record cannot be exchanged for another, so a rejected one is an error, which
      // also ends the loop.
      if (mode == gmCurrent && !accept) result = grError;
    }
  } while (!accept && result == grOK);
  return result;
}

int TJnMemoryData::IndexOfId(int32_t id) const {
  const int count = static_cast<int>(records_.size());
  // The current record and its neighbours first: the usual case of a buffer's record.
  for (int i = recordPos_ - 1; i <= recordPos_ + 1; ++i)
    if (i >= 0 && i < count && records_[static_cast<size_t>(i)]->ID() == id) return i;
  for (int i = 0; i < count; ++i)
    if (records_[static_cast<size_t>(i)]->ID() == id) return i;
  return -1;
}

// Raises an error when the id no longer exists. When the record exists but the filter rejects it,
// the cursor stays where it was.
void TJnMemoryData::InternalGotoBookmark(const void* bookmark) {
  int32_t id = Load<int32_t>(bookmark);
  int i = IndexOfId(id);
  // A record that is gone is not replaced by whichever record is current.
  if (i < 0) DatabaseError(vcl::msg::kRecordNotFound, this);
  if (RecordPasses(records_[static_cast<size_t>(i)])) recordPos_ = i;
}

void TJnMemoryData::InternalSetToRecord(TRecordBuffer buffer) {
  int32_t id = InfoOf(buffer)->id;
  // A buffer without a record, such as one for a new row, leaves the cursor alone; so does an id
  // that is gone.
  if (id == kNoId) return;
  int i = IndexOfId(id);
  if (i >= 0) recordPos_ = i;
}

// One before the first record, so that the next gmNext fetch lands on index 0.
void TJnMemoryData::InternalFirst() { recordPos_ = -1; }

// One past the last record, so that the next gmPrior fetch lands on it. InternalPost also takes
// this position as a request to append.
void TJnMemoryData::InternalLast() { recordPos_ = static_cast<int>(records_.size()); }

int TJnMemoryData::RecNo() {
  CheckActive();
  UpdateCursorPos();
  // Before the first record the number is given as 1 if there are records; an empty dataset gives
  // 0.
  if (recordPos_ == -1 && !records_.empty()) return 1;
  return recordPos_ + 1;
}

void TJnMemoryData::SetRecNo(int value) {
  // Numbers count stored records from 1, including those a filter hides; a number out of range is
  // ignored without an error.
  if (value < 1 || value > static_cast<int>(records_.size())) return;
  CheckBrowseMode();
  DoBeforeScroll();
  recordPos_ = value - 1;
  Resync(0);
  DoAfterScroll();
}

// With a filter in effect, record numbers do not match the visible rows, so the dataset does not
// claim to be sequenced.
bool TJnMemoryData::IsSequenced() { return !Filtered() || !OnFilterRecord(); }

void TJnMemoryData::SetOnFilterRecord(TFilterRecordEvent handler) {
  TDataSet::SetOnFilterRecord(std::move(handler));
  if (Active() && !Filtered()) First();
}

// ----- bookmarks -----

bool TJnMemoryData::BookmarkValid(const TBookmark& bookmark) {
  // The size test comes before the load, which reads four bytes. An id can be in the range already
  // given out and still belong to a deleted record, so the list is searched last.
  if (!cursorOpen_ || bookmark.size() != sizeof(int32_t)) return false;
  int32_t id = Load<int32_t>(bookmark.data());
  return id > kNoId && id <= lastId_ && IndexOfId(id) >= 0;
}

int TJnMemoryData::CompareBookmarks(const TBookmark& a, const TBookmark& b) {
  // An empty bookmark sorts before a filled one. Filled ones are compared by id, which follows the
  // order in which records were created, not their place in the list.
  if (a.empty() || b.empty()) return a.empty() ? (b.empty() ? 0 : -1) : 1;
  return Cmp(Load<int32_t>(a.data()), Load<int32_t>(b.data()));
}

// ----- editing -----

void TJnMemoryData::SetAutoIncFields(char* buffer) {
  bool any = false;
  for (TField* f : Fields().List()) {
    if (f->DataType() != ftAutoInc || f->FieldKind() != fkData) continue;
    const FieldSlot* s = SlotOf(f);
    if (!s) continue;
    // The flag byte is set along with the value, otherwise the number would read as null. If a
    // record has several such fields they all get the same number, and the counter moves once per
    // record.
    buffer[s->offset] = 1;
    std::memcpy(buffer + s->offset + 1, &autoIncValue_, sizeof(int32_t));
    any = true;
  }
  if (any) ++autoIncValue_;
}

// Inserts before the cursor's record, or appends. With the cursor at 2, the new record takes index
// 2 and the former one moves to 3; with the cursor at -1, it goes to the front. The automatic
// numbers are written into the caller's buffer first, so both the buffer and the new record carry
// them.
void TJnMemoryData::InternalAddRecord(const void* buffer, bool append) {
  char* b = static_cast<char*>(const_cast<void*>(buffer));
  SetAutoIncFields(b);
  if (append) recordPos_ = static_cast<int>(records_.size());
  int at = recordPos_ < 0 ? 0 : recordPos_;
  // The constructor puts the record into records_ itself, and the list owns it from there; only
  // its contents remain to be copied.
  auto* rec = new (this) TMemoryRecord(this, at);
  BufferToRecord(b, rec);
  recordPos_ = std::min(at, static_cast<int>(records_.size()) - 1);
}

void TJnMemoryData::InternalPost() {
  // The base class goes first, so that its own checks can raise an error before any record is
  // changed.
  TDataSet::InternalPost();
  if (State() == dsEdit) {
    if (recordPos_ < 0 || recordPos_ >= static_cast<int>(records_.size())) DatabaseError(vcl::msg::kRecordNotFound, this);
    BufferToRecord(ActiveBuffer(), records_[static_cast<size_t>(recordPos_)]);
  } else {
    InternalAddRecord(ActiveBuffer(), recordPos_ >= static_cast<int>(records_.size()));
  }
}

void TJnMemoryData::InternalDelete() {
  if (recordPos_ < 0 || recordPos_ >= static_cast<int>(records_.size())) DatabaseError(vcl::msg::kRecordNotFound, this);
  // The destructor removes the record from records_, so the same index now stands for the record
  // that followed it.
  delete records_[static_cast<size_t>(recordPos_)];
  // The last record was deleted: step back to the nearest one the filter accepts, or to -1 if none
  // is left.
  if (recordPos_ >= static_cast<int>(records_.size())) {
    --recordPos_;
    while (recordPos_ >= 0 && !RecordPasses(records_[static_cast<size_t>(recordPos_)])) --recordPos_;
  }
}

// ----- field data -----

bool TJnMemoryData::GetFieldData(TField* field, void* buffer) {
  // Returns whether the field has a value, and copies it only if buffer is given. Stored fields
  // come from the scanned record while a scan runs, otherwise from the active buffer. Calculated
  // fields exist in buffers only, so during a scan they read as null.
  const FieldSlot* s = SlotOf(field);
  if (!s) {
    if (scanRecord_) return false;
    TRecordBuffer rec = GetActiveRecBuf();
    return rec && GetCalcFieldData(rec + recordSize_, field, buffer);
  }
  const char* data;
  const std::string* blobs;
  const Variant* variants;
  if (scanRecord_) {
    data = scanRecord_->Data();
    blobs = scanRecord_->Blobs().data();
    variants = scanRecord_->Variants().data();
  } else {
    TRecordBuffer rec = GetActiveRecBuf();
    if (!rec) return false;
    data = rec;
    blobs = BlobsOf(rec);
    variants = VariantsOf(rec);
  }
  // For a blob the result tells whether it has content; the bytes themselves are read through a
  // blob stream.
  if (s->blob >= 0) return !blobs[s->blob].empty();
  const char* p = data + s->offset;
  if (!p[0]) return false;
  if (s->variant >= 0) {
    if (buffer) *static_cast<Variant*>(buffer) = variants[s->variant];
    return true;
  }
  const int room = field->DataSize();
  if (IsTextType(s->type)) {
    // An empty text reads as null, even when its flag byte is set.
    if (!p[1]) return false;
    if (buffer) {
      char* out = static_cast<char*>(buffer);
      // Limited by both the caller's room and the stored room, each less its terminator. For a
      // string of size 10 both are 11, so 10 characters and a zero are written.
      int n = std::min(room - 1, s->size - 1);
      std::memcpy(out, p + 1, static_cast<size_t>(std::max(n, 0)));
      out[std::max(n, 0)] = '\0';
    }
    return true;
  }
  if (s->type == ftWideString) {
    if (buffer) {
      std::string text = WideToAnsi(p + 1, s->size / 2);
      char* out = static_cast<char*>(buffer);
      size_t n = std::min(text.size(), static_cast<size_t>(std::max(room - 1, 0)));
      std::memcpy(out, text.data(), n);
      out[n] = '\0';
    }
    return true;
  }
  if (buffer) std::memcpy(buffer, p + 1, static_cast<size_t>(std::min(room, s->size)));
  return true;
}

void TJnMemoryData::SetFieldData(TField* field, const void* buffer) {
  const TDataSetState st = State();
  const FieldSlot* s = SlotOf(field);
  // Stored fields are read-only while calculated fields or a filter are being evaluated;
  // calculated ones may still be written in the states that the next test allows.
  if (s && (st == dsCalcFields || st == dsFilter)) DatabaseError(vcl::msg::kNotEditing, this);
  if (!IsWriteMode(st) && st != dsInternalCalc) DatabaseError(vcl::msg::kNotEditing, this);
  TRecordBuffer rec = GetActiveRecBuf();
  if (!rec) DatabaseError(vcl::msg::kNotEditing, this);
  if (!s) {
    SetCalcFieldData(rec + recordSize_, field, buffer);
  } else if (s->variant >= 0) {
    rec[s->offset] = buffer ? 1 : 0;
    VariantsOf(rec)[s->variant] = buffer ? *static_cast<const Variant*>(buffer) : Variant();
  } else if (s->blob >= 0) {
    std::string& blob = BlobsOf(rec)[s->blob];
    blob = buffer ? std::string(static_cast<const char*>(buffer)) : std::string();
    rec[s->offset] = blob.empty() ? 0 : 1;
  } else {
    char* p = rec + s->offset;
    p[0] = buffer ? 1 : 0;
    // Clears the whole room before writing, so a shorter text leaves nothing of the longer one
    // behind it and always ends in a zero.
    std::memset(p + 1, 0, static_cast<size_t>(s->size));
    if (buffer) {
      if (IsTextType(s->type)) {
        const char* in = static_cast<const char*>(buffer);
        // At most size - 1 bytes are taken, which keeps the last byte of the room as the
        // terminator; longer text is cut.
        size_t n = strnlen(in, static_cast<size_t>(std::min(field->DataSize(), s->size - 1)));
        std::memcpy(p + 1, in, n);
      } else if (s->type == ftWideString) {
        const char* in = static_cast<const char*>(buffer);
        AnsiToWide(std::string(in, strnlen(in, static_cast<size_t>(field->DataSize()))), p + 1, s->size);
      } else {
        std::memcpy(p + 1, buffer, static_cast<size_t>(std::min(field->DataSize(), s->size)));
      }
    }
  }
  NotifyFieldChange(field);
}

TStream* TJnMemoryData::CreateBlobStream(TField* field, TBlobStreamMode mode) {
  auto* blob = dynamic_cast<TBlobField*>(field);
  // Checked here so that the stream can use the field's slot and blob index without testing them
  // again. The caller owns the returned stream.
  if (!blob || !SlotOf(field) || SlotOf(field)->blob < 0) DatabaseError(vcl::msg::kBlobNotSupported, this);
  return new TMemBlobStream(blob, mode);
}

// ----- sorting -----

int TJnMemoryData::CompareFields(const void* data1, const void* data2, TFieldType fieldType, bool caseInsensitive) {
  const char* a = static_cast<const char*>(data1);
  const char* b = static_cast<const char*>(data2);
  switch (fieldType) {
    case ftString: case ftFixedChar:
      return caseInsensitive ? AnsiCompareText(a, b) : AnsiCompareStr(a, b);
    case ftGuid:
      return AnsiCompareText(a, b);
    case ftWideString: {
      // The stored room is not known here: compare up to the terminating zero.
      std::string x = WideToAnsi(a, INT32_MAX / 2), y = WideToAnsi(b, INT32_MAX / 2);
      return caseInsensitive ? AnsiCompareText(x, y) : AnsiCompareStr(x, y);
    }
    case ftSmallint: return Cmp(Load<int16_t>(a), Load<int16_t>(b));
    case ftInteger: case ftDate: case ftTime: case ftAutoInc: return Cmp(Load<int32_t>(a), Load<int32_t>(b));
    case ftWord: return Cmp(Load<uint16_t>(a), Load<uint16_t>(b));
    // Any nonzero value counts as true, so 1 and -1 are equal.
    case ftBoolean: return Cmp(Load<int16_t>(a) != 0, Load<int16_t>(b) != 0);
    case ftFloat: case ftCurrency: case ftDateTime: return Cmp(Load<double>(a), Load<double>(b));
    case ftLargeint: return Cmp(Load<int64_t>(a), Load<int64_t>(b));
    default: return 0;
  }
}

// Compares field by field until one differs. Null sorts before a value, and a descending sort
// turns that round too, so nulls come last there.
int TJnMemoryData::CompareRecords(const TMemoryRecord* item1, const TMemoryRecord* item2) {
  int result = 0;
  for (TField* f : sortFields_) {
    const FieldSlot* s = SlotOf(f);
    if (!s) continue;
    const char* p1 = item1->Data() + s->offset;
    const char* p2 = item2->Data() + s->offset;
    if (p1[0] && p2[0]) result = CompareFields(p1 + 1, p2 + 1, s->type, sortCaseInsensitive_);
    else if (p1[0]) result = 1;
    else if (p2[0]) result = -1;
    else result = 0;
    if (sortDescending_) result = -result;
    if (result != 0) return result;
  }
  // Ids are unique, so equal keys fall back to the order of creation. With no sort fields this
  // alone decides, and sorting restores the creation order.
  result = Cmp(item1->ID(), item2->ID());
  return sortDescending_ ? -result : result;
}

void TJnMemoryData::SetSortFields(const std::vector<TField*>& fields, bool caseInsensitive, bool descending) {
  // Only stores the wishes; SortRecords applies them. The fields are not owned and must still
  // exist when the sort runs.
  sortFields_ = fields;
  sortCaseInsensitive_ = caseInsensitive;
  sortDescending_ = descending;
}

void TJnMemoryData::SortRecords() {
  if (Active()) CheckBrowseMode();
  // Reorders the stored list itself, so the cursor index then stands for another record; First
  // below puts an open dataset back at the start. Records added later are not sorted in.
  std::stable_sort(records_.begin(), records_.end(),
                   [this](const TMemoryRecord* a, const TMemoryRecord* b) { return CompareRecords(a, b) < 0; });
  if (Active()) First();
}

// ----- searching -----

namespace {

// One key field against its key value: text fields as text (partial, without case), the
// others by variant equality; a null key matches a null field only.
bool FieldMatches(TField* f, const Variant& key, TLocateOptions options) {
  if (key.IsNull() || key.IsEmpty()) return f->IsNull();
  TFieldType t = f->DataType();
  if (t == ftString || t == ftFixedChar || t == ftWideString || t == ftGuid) {
    std::string v = f->AsString(), k = key.AsString();
    // The field is cut to the key's length: with key "AB", "ABCD" becomes "AB" and matches, while
    // "A" stays as it is and does not.
    if (options & loPartialKey) v = v.substr(0, std::min(v.size(), k.size()));
    return (options & loCaseInsensitive) ? AnsiCompareText(v, k) == 0 : AnsiCompareStr(v, k) == 0;
  }
  // Comes after the text branch, so a null text field is compared there as an empty string.
  if (f->IsNull()) return false;
  try {
    return f->AsVariant() == key;
  } catch (const EVariantError&) {
    // Values that cannot be compared, such as a number and unsuitable text, count as no match and
    // do not end the search.
    return false;
  }
}

bool FieldsMatch(const std::vector<TField*>& fields, const Variant& keyValues, TLocateOptions options) {
  for (size_t i = 0; i < fields.size(); ++i) {
    Variant key;
    // With one field the key may be given bare or as an array of one; several fields need an array
    // with a value for each, in the same order.
    if (fields.size() == 1) key = keyValues.IsArray() ? keyValues[0] : keyValues;
    else key = keyValues[static_cast<int>(i)];
    if (!FieldMatches(fields[i], key, options)) return false;
  }
  return true;
}

}  // namespace

// One key field prepared for the scan of the stored records: integer fields against an
// integer key and text fields compared by bytes (what a case-sensitive comparison of equal
// texts amounts to) read the record data directly; anything else reads the field.
struct TJnMemoryData::KeyTest {
  enum Kind { kField, kInteger, kText } kind = kField;
  TField* field = nullptr;
  const FieldSlot* slot = nullptr;
  Variant key;
  int64_t number = 0;
  std::string text;
  bool partial = false;
};

bool TJnMemoryData::KeyMatches(const KeyTest& t, const TMemoryRecord* rec) {
  // The integer and text kinds need a slot, which LocateRecord sees to; the field kind does not
  // use p.
  const char* p = t.slot ? rec->Data() + t.slot->offset : nullptr;
  switch (t.kind) {
    case KeyTest::kInteger: {
      if (!p[0]) return false;
      int64_t v;
      switch (t.slot->type) {
        case ftSmallint: v = Load<int16_t>(p + 1); break;
        case ftWord: v = Load<uint16_t>(p + 1); break;
        case ftLargeint: v = Load<int64_t>(p + 1); break;
        // Covers ftInteger and ftAutoInc, both stored in 32 bits. All widths are widened to 64
        // bits, so a key beyond a field's range just fails to match.
        default: v = Load<int32_t>(p + 1); break;
      }
      return v == t.number;
    }
    case KeyTest::kText: {
      size_t n = p[0] ? strnlen(p + 1, static_cast<size_t>(t.slot->size)) : 0;
      // An exact match needs equal lengths, a partial one a text at least as long as the key: with
      // key "AB", "ABC" matches only partially. The length test also keeps memcmp inside the
      // stored text.
      if (t.partial ? n < t.text.size() : n != t.text.size()) return false;
      return std::memcmp(p + 1, t.text.data(), t.text.size()) == 0;
    }
    default:
      return FieldMatches(t.field, t.key, t.partial ? TLocateOptions(loPartialKey) : TLocateOptions(0));
  }
}

// Prepares a test for each key field once, then scans the stored records from the first on without
// moving the cursor, so a failed search leaves the dataset where it was. Each field must have a
// slot; Locate sends other cases elsewhere.
bool TJnMemoryData::LocateRecord(const std::vector<TField*>& fields, const Variant& keyValues,
                                 TLocateOptions options) {
  std::vector<KeyTest> tests(fields.size());
  for (size_t i = 0; i < fields.size(); ++i) {
    KeyTest& t = tests[i];
    t.field = fields[i];
    t.slot = SlotOf(fields[i]);
    t.key = fields.size() == 1 ? (keyValues.IsArray() ? keyValues[0] : keyValues) : keyValues[static_cast<int>(i)];
    t.partial = (options & loPartialKey) != 0;
    const TFieldType type = t.slot->type;
    const TVarType vt = t.key.VarType();
    const bool intKey = vt == varInteger || vt == varSmallint || vt == varShortInt || vt == varByte ||
                        vt == varWord || vt == varLongWord || vt == varInt64;
    // The field's own type must equal the stored type, since the fast tests interpret the stored
    // bytes by the slot's type.
    if (intKey && (type == ftSmallint || type == ftInteger || type == ftWord || type == ftAutoInc ||
                   type == ftLargeint) && t.field->DataType() == type) {
      t.kind = KeyTest::kInteger;
      t.number = t.key.AsInt64();
    } else if ((type == ftString || type == ftGuid) && t.field->DataType() == type && !(options & loCaseInsensitive) &&
               !t.key.IsNull() && !t.key.IsEmpty() && !t.key.IsArray()) {
      t.kind = KeyTest::kText;
      t.text = t.key.AsString();
    } else {
      t.partial = false;
    }
  }
  for (size_t i = 0; i < records_.size(); ++i) {
    const TMemoryRecord* rec = records_[i];
    // Lets FieldMatches read this record's values through the ordinary field methods. It is
    // cleared again even on an exception; otherwise later reads would keep coming from this
    // record.
    scanRecord_ = rec;
    bool match = true;
    zel::Finally([&] {
      for (const KeyTest& t : tests) {
        if (t.kind == KeyTest::kField) match = FieldMatches(t.field, t.key, options);
        else match = KeyMatches(t, rec);
        if (!match) break;
      }
      // The filter runs only for records whose keys match, which spares calling the handler for
      // the others.
      if (match) match = RecordPasses(rec);
    }, [&] { scanRecord_ = nullptr; });
    if (!match) continue;
    DoBeforeScroll();
    // The cursor moves only now that a match is certain, and Resync refills the buffers around it.
    recordPos_ = static_cast<int>(i);
    Resync(rmExact | rmCenter);
    DoAfterScroll();
    return true;
  }
  return false;
}

bool TJnMemoryData::Locate(const std::string& keyFields, const Variant& keyValues, TLocateOptions options) {
  CheckBrowseMode();
  if (IsEmpty()) return false;
  std::vector<TField*> fields = GetFieldList(keyFields);
  // If the current record already matches, it is the answer and nothing scrolls, even when an
  // earlier record would match as well.
  if (FieldsMatch(fields, keyValues, options)) return true;
  // Stored fields are compared on the records themselves; calculated keys need the
  // dataset's own walk through the records.
  for (TField* f : fields)
    if (!SlotOf(f)) return TDataSet::Locate(keyFields, keyValues, options);
  return LocateRecord(fields, keyValues, options);
}

// ----- TMemBlobStream -----

TMemBlobStream::TMemBlobStream(TBlobField* field, TBlobStreamMode mode)
    : field_(field), dataSet_(dynamic_cast<TJnMemoryData*>(field->DataSet())), mode_(mode) {
  if (!dataSet_) DatabaseError(vcl::msg::kBlobNotSupported);
  if (mode != bmRead) {
    if (field->ReadOnly()) DatabaseErrorFmt(vcl::msg::kFieldReadOnly, field->DisplayName(), dataSet_);
    // Writing needs a record in edit or insert state, because the stream changes the active
    // buffer's string and the post carries it into the record.
    if (dataSet_->State() != dsEdit && dataSet_->State() != dsInsert) DatabaseError(vcl::msg::kNotEditing, dataSet_);
  }
  // Remembers whether the record was being edited when the stream was opened; Write does nothing
  // without it.
  cached_ = dataSet_->State() == dsEdit || dataSet_->State() == dsInsert;
  opened_ = true;
  // Pure write mode starts from an empty value; the other modes keep the existing contents, so
  // bytes that are not overwritten stay.
  if (mode == bmWrite) {
    TRecordBuffer rec = dataSet_->GetActiveRecBuf();
    if (rec) {
      const auto* slot = dataSet_->SlotOf(field_);
      dataSet_->BlobsOf(rec)[slot->blob].clear();
      rec[slot->offset] = 0;
      // Emptying the value is a change of its own, whether or not anything is written after.
      modified_ = true;
    }
  }
}

// The change is announced once, when the stream is destroyed, and not at each Write. Listeners
// therefore see the finished value, and a stream that changed nothing announces nothing.
TMemBlobStream::~TMemBlobStream() {
  if (!modified_) return;
  try {
    field_->SetModified(true);
    dataSet_->DataEvent(deFieldChange, reinterpret_cast<intptr_t>(field_));
  } catch (...) {
    // A destructor does not raise: the handler decides what the user sees.
    HandleApplicationException(dataSet_);
  }
}

std::string TMemBlobStream::Blob() const {
  const auto* slot = dataSet_->SlotOf(field_);
  if (dataSet_->scanRecord_) return dataSet_->scanRecord_->Blobs()[static_cast<size_t>(slot->blob)];
  // The shown record's copy, never the cursor's record (they differ while data links
  // keep several rows).
  TRecordBuffer rec = dataSet_->GetActiveRecBuf();
  return rec ? dataSet_->BlobsOf(rec)[slot->blob] : std::string();
}

int64_t TMemBlobStream::Read(void* buffer, int64_t count) {
  if (!opened_ || count <= 0) return 0;
  // Takes a copy of the whole value on each call, so many small reads of a large blob are costly.
  std::string blob = Blob();
  int64_t size = static_cast<int64_t>(blob.size());
  int64_t n = std::min(count, size - position_);
  // The position may lie at or beyond the end after a Seek; then nothing is read.
  if (n <= 0) return 0;
  std::memcpy(buffer, blob.data() + position_, static_cast<size_t>(n));
  position_ += n;
  return n;
}

int64_t TMemBlobStream::Write(const void* buffer, int64_t count) {
  if (!opened_ || !cached_ || mode_ == bmRead || count <= 0) return 0;
  if (dataSet_->State() == dsFilter) DatabaseError(vcl::msg::kNotEditing, dataSet_);
  TRecordBuffer rec = dataSet_->GetActiveRecBuf();
  if (!rec) DatabaseError(vcl::msg::kNotEditing, dataSet_);
  const auto* slot = dataSet_->SlotOf(field_);
  std::string& blob = dataSet_->BlobsOf(rec)[slot->blob];
  // Grows the value when needed but never cuts it. Writing 2 bytes at position 5 of a 3-byte value
  // resizes it to 7, and bytes 3 and 4 become zero.
  if (static_cast<int64_t>(blob.size()) < position_ + count) blob.resize(static_cast<size_t>(position_ + count));
  std::memcpy(&blob[static_cast<size_t>(position_)], buffer, static_cast<size_t>(count));
  rec[slot->offset] = 1;
  position_ += count;
  modified_ = true;
  return count;
}

int64_t TMemBlobStream::Seek(int64_t offset, TSeekOrigin origin) {
  switch (origin) {
    case soBeginning: position_ = offset; break;
    case soCurrent: position_ += offset; break;
    case soEnd: position_ = Size() + offset; break;
  }
  // A position before the start becomes 0, while one past the end is kept: reading there gives
  // nothing and writing fills the gap.
  if (position_ < 0) position_ = 0;
  return position_;
}

int64_t TMemBlobStream::Size() { return static_cast<int64_t>(Blob().size()); }

}  // namespace base
