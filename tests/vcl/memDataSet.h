// A small in-memory dataset that drives the dataset model in the tests. It keeps its
// records as byte strings laid out like its record buffers, logs every step it is asked
// to run, and keeps the record being edited for old values.
#pragma once
#include <cstring>
#include <string>
#include <vector>

#include "DB.h"

namespace testds {

using namespace vcl;

// Serves the base class's navigation and editing calls from a vector of records, with pos_ as the
// cursor: moves change pos_, and reads copy the record there into a buffer. A buffer holds the
// field bytes, the calculated fields, a 4-byte record id that serves as the bookmark, and one flag
// byte. InternalOpen works out the field offsets and record size the other methods rely on, so the
// field definitions must be in place by then. Edits stay in the active buffer until InternalPost
// copies its field bytes to the store.
class TMemDataSet : public TDataSet {
  VCL_CLASS(TMemDataSet, TDataSet)
 public:
  explicit TMemDataSet(TComponent* owner = nullptr) : TDataSet(owner) {}
  // Closes here because virtual calls made from the base destructor would no longer reach
  // InternalClose and the other overrides.
  ~TMemDataSet() override {
    Destroying();
    Close();
  }

  // data must hold at least recordSize_ bytes, since Fill copies that many. Ids must be unique,
  // since IndexOfId stops at the first match.
  struct Rec {
    int32_t id;
    std::string data;
  };
  std::vector<Rec> records;
  std::vector<std::string> log;  // the steps run, in order
  bool logScrolls = true;
  bool failNextPost = false;       // InternalPost raises a database error once
  int failPostCount = 0;           // ... or this many times
  bool failNextDelete = false;
  bool failNextEdit = false;

  int Position() const { return pos_; }
  int RecordCount() override { return static_cast<int>(records.size()); }
  int RecNo() override { return State() == dsInsert ? -1 : pos_ + 1; }
  void SetRecNo(int value) override {
    // Record numbers start at 1. One out of range is ignored before any event runs or any pending
    // edit is touched.
    if (value < 1 || value > static_cast<int>(records.size())) return;
    CheckBrowseMode();
    DoBeforeScroll();
    pos_ = value - 1;
    Resync(rmCenter);
    DoAfterScroll();
  }
  // The bookmark of a deleted record has the right size but its id is no longer found, so it is
  // invalid.
  bool BookmarkValid(const TBookmark& bm) override {
    if (!Active() || bm.size() != 4) return false;
    int32_t id;
    std::memcpy(&id, bm.data(), 4);
    return IndexOfId(id) >= 0;
  }
  int CompareBookmarks(const TBookmark& a, const TBookmark& b) override {
    // An empty bookmark sorts before a filled one, and two empty ones are equal.
    if (a.empty() || b.empty()) return a.empty() ? (b.empty() ? 0 : -1) : 1;
    int32_t x, y;
    std::memcpy(&x, a.data(), 4);
    std::memcpy(&y, b.data(), 4);
    return x < y ? -1 : (x > y ? 1 : 0);
  }
  bool GetFieldData(TField* field, void* buffer) override {
    TRecordBuffer b = GetActiveRecBuf();
    if (!b) return false;
    // Calculated fields lie straight after the record's own bytes, hence the shift by recordSize_.
    if (field->FieldKind() != fkData) return GetCalcFieldData(b + recordSize_, field, buffer);
    int off = offsets_.at(field->FieldNo() - 1);
    // Each field starts with a flag byte, 0 for null, and its value follows. A null buffer only
    // asks whether there is a value.
    if (!b[off]) return false;
    if (buffer) std::memcpy(buffer, b + off + 1, field->DataSize());
    return true;
  }
  void SetFieldData(TField* field, const void* buffer) override {
    TRecordBuffer b = GetActiveRecBuf();
    if (!b) DatabaseError(msg::kNotEditing, this);
    if (field->FieldKind() != fkData) {
      SetCalcFieldData(b + recordSize_, field, buffer);
    } else {
      int off = offsets_.at(field->FieldNo() - 1);
      // A null buffer makes the field null; its value bytes are zeroed too, so no stale data
      // reaches the store.
      b[off] = buffer ? 1 : 0;
      if (buffer) std::memcpy(b + off + 1, buffer, field->DataSize());
      else std::memset(b + off + 1, 0, field->DataSize());
    }
    NotifyFieldChange(field);
  }
  TRecordBuffer GetActiveRecBuf() const override {
    if (State() == dsOldValue) {
      // The copy InternalEdit took spans a whole buffer, so GetFieldData can read data and
      // calculated fields from it alike. With no copy, the base class chooses the buffer.
      if (!oldRecord_.empty()) return const_cast<char*>(oldRecord_.data());
      return TDataSet::GetActiveRecBuf();
    }
    return TDataSet::GetActiveRecBuf();
  }
  // A record's field value, straight from the store.
  std::string Stored(int index, const std::string& fieldName) {
    TFieldDef* d = FieldDefs().Find(fieldName);
    int off = offsets_.at(d->FieldNo() - 1);
    const std::string& data = records.at(index).data;
    if (!data[off]) return "<null>";
    if (d->DataType() == ftString) return std::string(data.c_str() + off + 1);
    if (d->DataType() == ftInteger) {
      int32_t v;
      std::memcpy(&v, data.data() + off + 1, 4);
      return std::to_string(v);
    }
    return "?";
  }

 protected:
  // Each step is logged before the inherited call, so its entry precedes whatever an event handler
  // adds.
  void DoBeforeOpen() override { Log("DoBeforeOpen"); TDataSet::DoBeforeOpen(); }
  void DoAfterOpen() override { Log("DoAfterOpen"); TDataSet::DoAfterOpen(); }
  void DoBeforeClose() override { Log("DoBeforeClose"); TDataSet::DoBeforeClose(); }
  void DoAfterClose() override { Log("DoAfterClose"); TDataSet::DoAfterClose(); }
  void DoBeforeInsert() override { Log("DoBeforeInsert"); TDataSet::DoBeforeInsert(); }
  void DoAfterInsert() override { Log("DoAfterInsert"); TDataSet::DoAfterInsert(); }
  void DoBeforeEdit() override { Log("DoBeforeEdit"); TDataSet::DoBeforeEdit(); }
  void DoAfterEdit() override { Log("DoAfterEdit"); TDataSet::DoAfterEdit(); }
  void DoBeforePost() override { Log("DoBeforePost"); TDataSet::DoBeforePost(); }
  void DoAfterPost() override { Log("DoAfterPost"); TDataSet::DoAfterPost(); }
  void DoBeforeCancel() override { Log("DoBeforeCancel"); TDataSet::DoBeforeCancel(); }
  void DoAfterCancel() override { Log("DoAfterCancel"); TDataSet::DoAfterCancel(); }
  void DoBeforeDelete() override { Log("DoBeforeDelete"); TDataSet::DoBeforeDelete(); }
  void DoAfterDelete() override { Log("DoAfterDelete"); TDataSet::DoAfterDelete(); }
  void DoBeforeScroll() override { if (logScrolls) Log("DoBeforeScroll"); TDataSet::DoBeforeScroll(); }
  void DoAfterScroll() override { if (logScrolls) Log("DoAfterScroll"); TDataSet::DoAfterScroll(); }
  void DoOnNewRecord() override { Log("DoOnNewRecord"); TDataSet::DoOnNewRecord(); }
  void DoOnCalcFields() override { Log("DoOnCalcFields"); TDataSet::DoOnCalcFields(); }

  TRecordBuffer AllocRecordBuffer() override { return new char[BufferSize()](); }
  void FreeRecordBuffer(TRecordBuffer& buffer) override {
    delete[] buffer;
    buffer = nullptr;
  }
  int GetRecordSize() const override { return recordSize_; }
  TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool /*doCheck*/) override {
    const int count = static_cast<int>(records.size());
    for (;;) {
      switch (mode) {
        case gmNext:
          if (pos_ >= count - 1) {
            // The cursor is left one past the end, so a following gmPrior returns to the last
            // record; the gmPrior case mirrors this with -1.
            pos_ = count;
            return grEOF;
          }
          ++pos_;
          break;
        case gmPrior:
          if (pos_ <= 0) {
            pos_ = -1;
            return grBOF;
          }
          --pos_;
          break;
        case gmCurrent:
          if (pos_ < 0 || pos_ >= count) return grError;
          break;
      }
      Fill(buffer, pos_);
      // A refused record sends gmNext and gmPrior round again in the same direction until one is
      // accepted or the end is met. gmCurrent has nowhere to go, so it fails.
      if (RecordFilterAccepts(buffer)) break;
      if (mode == gmCurrent) return grError;
    }
    GetCalcFields(buffer);
    return grOK;
  }
  void GetBookmarkData(TRecordBuffer buffer, void* data) override { std::memcpy(data, Info(buffer), 4); }
  void SetBookmarkData(TRecordBuffer buffer, const void* data) override { std::memcpy(Info(buffer), data, 4); }
  TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) override {
    return static_cast<TBookmarkFlag>(Info(buffer)[4]);
  }
  void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) override {
    Info(buffer)[4] = static_cast<char>(flag);
  }
  void InternalGotoBookmark(const void* bookmark) override {
    int32_t id;
    std::memcpy(&id, bookmark, 4);
    int i = IndexOfId(id);
    if (i < 0) DatabaseError(msg::kRecordNotFound, this);
    pos_ = i;
  }
  void InternalSetToRecord(TRecordBuffer buffer) override { InternalGotoBookmark(Info(buffer)); }
  // Parks before the first record, so that the next gmNext lands on index 0; InternalLast does the
  // same past the end for gmPrior.
  void InternalFirst() override { pos_ = -1; }
  void InternalLast() override { pos_ = static_cast<int>(records.size()); }
  // Zeroed flag bytes make every stored field null. The calculated fields and bookmark behind them
  // are left alone.
  void InternalInitRecord(TRecordBuffer buffer) override { std::memset(buffer, 0, recordSize_); }
  void InternalAddRecord(const void* buffer, bool append) override {
    // The length is passed explicitly because the record contains zero bytes.
    Rec r{++lastId_, std::string(static_cast<const char*>(buffer), recordSize_)};
    if (append || pos_ >= static_cast<int>(records.size())) {
      records.push_back(r);
      pos_ = static_cast<int>(records.size()) - 1;
    } else {
      // The new record goes in front of the current one: with three records and pos_ 1 it takes
      // index 1, the old one moves to 2, and pos_ already points at the new record.
      if (pos_ < 0) pos_ = 0;
      records.insert(records.begin() + pos_, r);
    }
  }
  void InternalDelete() override {
    Log("InternalDelete");
    if (failNextDelete) {
      failNextDelete = false;
      throw EDBEngineError(0x2801, "Registro bloqueado");
    }
    records.erase(records.begin() + pos_);
    // After the last record goes, the cursor steps back: deleting index 2 of three leaves pos_ 1,
    // and deleting the only record leaves -1.
    if (pos_ >= static_cast<int>(records.size())) pos_ = static_cast<int>(records.size()) - 1;
  }
  void InternalPost() override {
    Log("InternalPost");
    // Throws before anything is stored, so the record and the old values survive for another try.
    // One failure uses up both settings: failNextPost with failPostCount 2 gives two failures, not
    // three.
    if (failNextPost || failPostCount > 0) {
      failNextPost = false;
      if (failPostCount > 0) --failPostCount;
      throw EDBEngineError(0x2601, "Chave duplicada");
    }
    TDataSet::InternalPost();
    TRecordBuffer b = ActiveBuffer();
    if (State() == dsEdit) {
      records.at(pos_).data.assign(b, recordSize_);
    } else {
      // A buffer flagged bfEOF is appended; otherwise the record is inserted at the cursor.
      InternalAddRecord(b, GetBookmarkFlag(b) == bfEOF);
    }
    oldRecord_.clear();
  }
  void InternalEdit() override {
    Log("InternalEdit");
    if (failNextEdit) {
      failNextEdit = false;
      throw EDBEngineError(0x2802, "Registro em uso");
    }
    // Copied before any field changes, and only once the edit is certain not to fail here.
    oldRecord_.assign(ActiveBuffer(), BufferSize());
  }
  void InternalCancel() override {
    Log("InternalCancel");
    oldRecord_.clear();
  }
  void InternalInsert() override { Log("InternalInsert"); }
  void InternalOpen() override {
    Log("InternalOpen");
    InternalInitFieldDefs();
    if (DefaultFields()) CreateFields();
    BindFields(true);
    offsets_.clear();
    int off = 0;
    for (int i = 0; i < FieldDefs().Count(); ++i) {
      offsets_.push_back(off);
      // One flag byte plus the value: an integer followed by a string of size 10 get offsets 0 and
      // 5, and a record size of 5 + 12 = 17.
      off += 1 + DataSizeOf(FieldDefs()[i]);
    }
    recordSize_ = off;
    SetBookmarkSize(4);
    open_ = true;
    InternalFirst();
  }
  // The records stay in the store, so opening again shows the same data.
  void InternalClose() override {
    Log("InternalClose");
    BindFields(false);
    if (DefaultFields()) DestroyFields();
    open_ = false;
  }
  void InternalInitFieldDefs() override {}
  bool IsCursorOpen() const override { return open_; }
  void ClearCalcFields(TRecordBuffer buffer) override {
    std::memset(buffer + recordSize_, 0, CalcFieldsSize());
  }

 private:
  // The 5 extra bytes are the id and the bookmark flag that Info points to; 17 record bytes
  // without calculated fields make a buffer of 22.
  int BufferSize() const { return recordSize_ + CalcFieldsSize() + 5; }
  char* Info(TRecordBuffer b) const { return b + recordSize_ + CalcFieldsSize(); }
  void Log(const char* step) { log.push_back(step); }
  int IndexOfId(int32_t id) const {
    for (size_t i = 0; i < records.size(); ++i)
      if (records[i].id == id) return static_cast<int>(i);
    return -1;
  }
  void Fill(TRecordBuffer buffer, int index) {
    std::memcpy(buffer, records[index].data.data(), recordSize_);
    std::memcpy(Info(buffer), &records[index].id, 4);
    Info(buffer)[4] = bfCurrent;
  }
  // These sizes must cover each field's DataSize(), which is what GetFieldData and SetFieldData
  // copy; a smaller one would let a value run into the next field.
  static int DataSizeOf(TFieldDef* d) {
    switch (d->DataType()) {
      // The extra byte holds the terminating zero, where Stored stops reading.
      case ftString: return d->Size() + 1;
      case ftSmallint: case ftWord: case ftBoolean: return 2;
      case ftInteger: case ftDate: case ftTime: case ftAutoInc: return 4;
      case ftBCD: return 34;
      default: return 8;
    }
  }
  std::vector<int> offsets_;
  int recordSize_ = 0;
  int pos_ = -1;
  // Raised before each use, so the first record added gets id 1; deleting does not free an id for
  // reuse.
  int32_t lastId_ = 0;
  bool open_ = false;
  std::string oldRecord_;
};

}  // namespace testds
