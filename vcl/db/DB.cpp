/*
 * Runs the state machine and record window of a dataset and carries its changes out to sources,
 * links and field controls. The window is a list of record buffers with one spare; navigation
 * reads through the descendant's GetRecord into the spare and rotates it into place. Changes go
 * out as data events: TDataSet::DataEvent to its TDataSource objects, each of those to its
 * TDataLink objects, and user handlers last. Edits come back the other way, when UpdateRecord asks
 * the links to write their data into the fields before a post. Temporary states redirect field
 * access to calculation or filter buffers, and must be undone in reverse order.
 */
#include "DB.h"

#include <algorithm>
#include <cstring>

#include "Controls.h"
#include "TypInfo.h"
#include "zelScoped.h"

namespace vcl {

namespace {

// The hex escape is one single-byte character; it ends before the "o" because that letter is not a
// hex digit.
const char* const kDataSourceFixed = "DataSource n\xE3o pode ser alterado";

// Groups of field types that may stand for each other when fields are bound.
int TypeGroup(TFieldType t) {
  switch (t) {
    case ftString: case ftFixedChar: case ftWideString: case ftGuid: return 1;
    case ftInteger: case ftAutoInc: return 2;
    case ftDateTime: case ftTimeStamp: return 3;
    case ftBCD: case ftFMTBcd: return 4;
    case ftFloat: case ftCurrency: return 5;
    // A type outside the groups gets a number of its own above 100, so it matches nothing but
    // itself, while blob types share group 6. BindFields compares these numbers: a ftString field
    // may bind to a ftWideString column (1 and 1), but not to a ftInteger one (1 and 2).
    default: return IsBlobType(t) ? 6 : 100 + static_cast<int>(t);
  }
}

// Splits a list of names at semicolons, trims the parts and drops empty ones: "A; ;B" gives "A"
// and "B". The loop condition allows start to equal the size, which a trailing semicolon produces
// and substr accepts.
std::vector<std::string> SplitNames(const std::string& names) {
  std::vector<std::string> v;
  size_t start = 0;
  while (start <= names.size()) {
    size_t semi = names.find(';', start);
    std::string n = Trim(names.substr(start, semi == std::string::npos ? std::string::npos : semi - start));
    if (!n.empty()) v.push_back(n);
    if (semi == std::string::npos) break;
    start = semi + 1;
  }
  return v;
}

}  // namespace

// ----- TDataSet: life -----

const std::vector<TDataSetEventEntry>& DataSetNotifyEvents() {
  // Built once, on the first call, and shared by reference afterwards. An event added here is also
  // published, since DeclareProperties walks this table.
  static const std::vector<TDataSetEventEntry> events = {
      {"BeforeOpen", &TDataSet::BeforeOpen},       {"AfterOpen", &TDataSet::AfterOpen},
      {"BeforeClose", &TDataSet::BeforeClose},     {"AfterClose", &TDataSet::AfterClose},
      {"BeforeInsert", &TDataSet::BeforeInsert},   {"AfterInsert", &TDataSet::AfterInsert},
      {"BeforeEdit", &TDataSet::BeforeEdit},       {"AfterEdit", &TDataSet::AfterEdit},
      {"BeforePost", &TDataSet::BeforePost},       {"AfterPost", &TDataSet::AfterPost},
      {"BeforeCancel", &TDataSet::BeforeCancel},   {"AfterCancel", &TDataSet::AfterCancel},
      {"BeforeDelete", &TDataSet::BeforeDelete},   {"AfterDelete", &TDataSet::AfterDelete},
      {"BeforeScroll", &TDataSet::BeforeScroll},   {"AfterScroll", &TDataSet::AfterScroll},
      {"BeforeRefresh", &TDataSet::BeforeRefresh}, {"AfterRefresh", &TDataSet::AfterRefresh},
      {"OnNewRecord", &TDataSet::OnNewRecord},     {"OnCalcFields", &TDataSet::OnCalcFields},
  };
  return events;
}

void TDataSet::DeclareProperties(TClassInfo& info) {
  PublishProperty<TDataSet>(
      info, "Active", TTypeKind::tkEnumeration, "Boolean", [](const TDataSet& d) { return d.Active(); },
      [](TDataSet& d, const Variant& v) { d.SetActive(v.AsBoolean()); });
  PublishProperty<TDataSet>(
      info, "Filtered", TTypeKind::tkEnumeration, "Boolean", [](const TDataSet& d) { return d.Filtered(); },
      [](TDataSet& d, const Variant& v) { d.SetFiltered(v.AsBoolean()); });
  PublishProperty<TDataSet>(
      info, "Filter", TTypeKind::tkString, "string", [](const TDataSet& d) { return d.Filter(); },
      [](TDataSet& d, const Variant& v) { d.SetFilterText(v.AsString()); });
  PublishProperty<TDataSet>(
      info, "AutoCalcFields", TTypeKind::tkEnumeration, "Boolean", [](const TDataSet& d) { return d.AutoCalcFields(); },
      [](TDataSet& d, const Variant& v) { d.SetAutoCalcFields(v.AsBoolean()); });
  for (const TDataSetEventEntry& e : DataSetNotifyEvents())
    PublishEvent<TDataSet>(info, e.name, "TDataSetNotifyEvent", e.member);
  PublishEvent<TDataSet>(info, "OnEditError", "TDataSetErrorEvent", &TDataSet::OnEditError);
  PublishEvent<TDataSet>(info, "OnPostError", "TDataSetErrorEvent", &TDataSet::OnPostError);
  PublishEvent<TDataSet>(info, "OnDeleteError", "TDataSetErrorEvent", &TDataSet::OnDeleteError);
  // Has a setter, unlike the plain events above: assigning the handler has to go through
  // SetOnFilterRecord, which rereads an open, filtered dataset.
  PublishEvent<TDataSet>(info, "OnFilterRecord", "TFilterRecordEvent", &TDataSet::onFilterRecord_,
                         &TDataSet::SetOnFilterRecord);
}

TDataSet::TDataSet(TComponent* owner) : TComponent(owner), fields_(this), fieldDefs_(this) {}

void TDataSet::BeforeDestruction() {
  // Close while the descendant is whole; no Before/AfterClose while destroying.
  SetComponentState(ComponentState() | csDestroying);
  SetActive(false);
  TComponent::BeforeDestruction();
}

// For destructors of descendants, which must call it while their own InternalClose and
// FreeRecordBuffer still exist; once the base destructor runs, virtual calls no longer reach them.
// Setting csDestroying first keeps BeforeClose and AfterClose from firing.
void TDataSet::DataSetDestroying() {
  if (Active()) {
    SetComponentState(ComponentState() | csDestroying);
    // Destructors are noexcept by default, so an exception leaving one would end the program.
    try {
      SetActive(false);
    } catch (...) {
    }
  }
  Destroying();
}

// The loop over dataSources_ ends because SetDataSet(nullptr) comes back through RemoveDataSource,
// which takes the source off the list.
TDataSet::~TDataSet() {
  // Free notifications go out while the dataset is whole, also when it is deleted directly:
  // the destructors of the descendants start with DataSetDestroying.
  Destroying();
  // A descendant that was deleted while open has closed itself in its destructor;
  // buffers it did not free can no longer be given back to it here.
  state_ = dsInactive;
  while (!dataSources_.empty()) dataSources_.back()->SetDataSet(nullptr);
  DestroyFields();
  // What is left after DestroyFields has another owner and may outlive the dataset, so its pointer
  // back is cleared.
  for (TField* f : std::vector<TField*>(fields_.List())) f->dataSet_ = nullptr;
  fields_.Clear();
}

void TDataSet::Loaded() {
  TComponent::Loaded();
  // The positions the form gave its fields, lowest first, before the dataset opens.
  std::vector<TField*> placed;
  for (TField* f : fields_.List())
    if (f->streamedIndex_ >= 0) placed.push_back(f);
  std::stable_sort(placed.begin(), placed.end(),
                   [](const TField* a, const TField* b) { return a->streamedIndex_ < b->streamedIndex_; });
  // Going upward means that placing a field does not push away one already placed. Fields X, Y, Z
  // with positions 2, 0, 1 are handled as Y, Z, X and end as Y, Z, X. The stored position is reset
  // to -1, meaning none.
  for (TField* f : placed) {
    const int index = f->streamedIndex_;
    f->streamedIndex_ = -1;
    fields_.SetFieldIndex(f, index);
  }
  // SetActive only took note of the value while the component was loading; the real opening
  // happens here, after the inherited Loaded and after the fields have their order.
  if (streamedActive_) {
    streamedActive_ = false;
    SetActive(true);
  }
}

void TDataSet::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation == TOperation::opRemove) {
    auto* ds = dynamic_cast<TDataSource*>(component);
    if (ds && std::find(dataSources_.begin(), dataSources_.end(), ds) != dataSources_.end()) RemoveDataSource(ds);
  }
}

// ----- TDataSet: user events -----

void TDataSet::DoBeforeOpen() { if (BeforeOpen) BeforeOpen(this); }
void TDataSet::DoAfterOpen() { if (AfterOpen) AfterOpen(this); }
void TDataSet::DoBeforeClose() { if (BeforeClose) BeforeClose(this); }
void TDataSet::DoAfterClose() { if (AfterClose) AfterClose(this); }
void TDataSet::DoBeforeInsert() { if (BeforeInsert) BeforeInsert(this); }
void TDataSet::DoAfterInsert() { if (AfterInsert) AfterInsert(this); }
void TDataSet::DoBeforeEdit() { if (BeforeEdit) BeforeEdit(this); }
void TDataSet::DoAfterEdit() { if (AfterEdit) AfterEdit(this); }
void TDataSet::DoBeforePost() { if (BeforePost) BeforePost(this); }
void TDataSet::DoAfterPost() { if (AfterPost) AfterPost(this); }
void TDataSet::DoBeforeCancel() { if (BeforeCancel) BeforeCancel(this); }
void TDataSet::DoAfterCancel() { if (AfterCancel) AfterCancel(this); }
void TDataSet::DoBeforeDelete() { if (BeforeDelete) BeforeDelete(this); }
void TDataSet::DoAfterDelete() { if (AfterDelete) AfterDelete(this); }
void TDataSet::DoBeforeScroll() { if (BeforeScroll) BeforeScroll(this); }
void TDataSet::DoAfterScroll() { if (AfterScroll) AfterScroll(this); }
void TDataSet::DoBeforeRefresh() { if (BeforeRefresh) BeforeRefresh(this); }
void TDataSet::DoAfterRefresh() { if (AfterRefresh) AfterRefresh(this); }
void TDataSet::DoOnNewRecord() { if (OnNewRecord) OnNewRecord(this); }
void TDataSet::DoOnCalcFields() { if (OnCalcFields) OnCalcFields(this); }

// ----- TDataSet: opening and closing -----

void TDataSet::SetActive(bool value) {
  // While the form is being read, other properties may still be missing, so the request is kept
  // for Loaded to carry out.
  if (HasState(csLoading)) {
    streamedActive_ = value;
    return;
  }
  if (value == Active()) return;
  if (value) {
    DoBeforeOpen();
    try {
      OpenCursor(false);
    } catch (...) {
      // Written straight to state_ without an event, because OpenCursor set dsOpening the same way
      // and the sources were not told of it. CloseCursor then calls InternalClose only if
      // InternalOpen had completed.
      state_ = dsInactive;
      CloseCursor();
      throw;
    }
    SetState(dsBrowse);
    DoAfterOpen();
    if (!IsEmpty()) DoAfterScroll();
  } else {
    bool destroying = HasState(csDestroying);
    if (!destroying) DoBeforeClose();
    // The sources hear of dsInactive before CloseCursor frees the buffers, so links stop using the
    // window while it still exists.
    SetState(dsInactive);
    CloseCursor();
    if (!destroying) DoAfterClose();
  }
}

void TDataSet::OpenCursor(bool infoQuery) {
  if (infoQuery) {
    InternalInitFieldDefs();
    return;
  }
  state_ = dsOpening;
  DoInternalOpen();
}

void TDataSet::DoInternalOpen() {
  // Taken before InternalOpen, so that fields created during the opening do not change the answer:
  // true means that the dataset had no fields of its own beforehand.
  defaultFields_ = fields_.Count() == 0;
  ++openings_;
  InternalOpen();
  // Must precede UpdateBufferCount, which returns at once while this is false and would leave no
  // buffers to read into.
  internalOpenComplete_ = true;
  UpdateBufferCount();
  if (bufferCount_ == 0) SetBufferCount(1);
  ClearBuffers();
  GetNextRecords();
  bof_ = true;
  // Only an empty result starts at the end. With 2 records and a window of 10 both are read here,
  // yet eof_ stays false until MoveBy fails to go beyond the second.
  eof_ = recordCount_ == 0;
}

void TDataSet::CloseCursor() {
  if (internalOpenComplete_) DoInternalClose();
  internalOpenComplete_ = false;
}

// Buffers go back through FreeRecordBuffer before InternalClose, while the descendant's cursor is
// still open.
void TDataSet::DoInternalClose() {
  ClearBuffers();
  SetBufListSize(0);
  bufferCount_ = 0;
  InternalClose();
  defaultFields_ = false;
}

void TDataSet::InitFieldDefs() {
  if (IsCursorOpen()) {
    InternalInitFieldDefs();
  } else {
    // The info query fills the definitions without touching state_ or the buffers, so the dataset
    // remains closed for its users.
    OpenCursor(true);
  }
  fieldDefs_.SetUpdated(true);
}

void TDataSet::CreateFields() {
  for (int i = 0; i < fieldDefs_.Count(); ++i) {
    TFieldDef* d = fieldDefs_[i];
    if (d->DataType() != ftUnknown && !fields_.FindField(d->Name())) d->CreateField(this);
  }
}

void TDataSet::DestroyFields() {
  // Walks a copy because Remove changes the list. Fields with another owner are left in place.
  for (TField* f : std::vector<TField*>(fields_.List())) {
    if (f->Owner() == this) {
      fields_.Remove(f);
      f->dataSet_ = nullptr;
      f->Free();
    }
  }
}

// Ties the fields to the definitions and lays out the calculated area of a record. With binding
// false the sizes are just reset and the fields unbound. An error in the middle leaves the earlier
// fields bound.
void TDataSet::BindFields(bool binding) {
  calcFieldsSize_ = 0;
  hasCalcFields_ = false;
  // Fields mostly stand in the order of the definitions: the definition at the field's own
  // place is tried first. Names are unique among definitions, so a match there is the one a
  // search by name finds.
  int place = 0;
  const auto defIndex = [this, &place](const TField* f) {
    if (place < fieldDefs_.Count() && AnsiSameText(fieldDefs_[place]->Name(), f->FieldName())) return place;
    return fieldDefs_.IndexOf(f->FieldName());
  };
  for (TField* f : fields_.List()) {
    if (binding) {
      if (f->FieldKind() == fkData || f->FieldKind() == fkInternalCalc) {
        int i = defIndex(f);
        if (i < 0) {
          // A data field without a definition is an error. An fkInternalCalc field may lack one;
          // it then gets room in the calculated area below.
          if (f->FieldKind() == fkData) DatabaseErrorFmt(msg::kFieldNotFound, f->DisplayName(), this);
        } else {
          TFieldDef* d = fieldDefs_[i];
          if (TypeGroup(f->DataType()) != TypeGroup(d->DataType()))
            DatabaseError(Fmt(msg::kFieldTypeMismatch, f->DisplayName().c_str(), FieldTypeName(f->DataType()).c_str(),
                              FieldTypeName(d->DataType()).c_str()),
                          this);
          f->SetFieldNo(d->FieldNo());
        }
      }
      if (f->FieldKind() == fkCalculated || f->FieldKind() == fkLookup ||
          (f->FieldKind() == fkInternalCalc && defIndex(f) < 0)) {
        f->SetFieldNo(0);
        f->SetOffset(calcFieldsSize_);
        // One leading byte says whether a value is present, then comes the value, as
        // GetCalcFieldData and SetCalcFieldData expect. Two fields of 4 and 8 bytes get offsets 0
        // and 5, and the area is 14 bytes long.
        calcFieldsSize_ += f->DataSize() + 1;
        hasCalcFields_ = true;
      }
    }
    f->Bind(binding);
    ++place;
  }
}

void TDataSet::InternalPost() { CheckRequiredFields(); }

void TDataSet::InternalHandleException() { HandleApplicationException(this); }

void TDataSet::CheckActive() const {
  if (state_ == dsInactive) DatabaseError(msg::kDataSetClosed, this);
}

void TDataSet::CheckInactive() const {
  if (Active()) {
    // At design time a change that needs a closed dataset closes it quietly; at run time it raises
    // an error.
    if (HasState(csDesigning)) const_cast<TDataSet*>(this)->Close();
    else DatabaseError(msg::kDataSetOpen, this);
  }
}

// ----- TDataSet: states -----

void TDataSet::SetState(TDataSetState value) {
  if (state_ == value) return;
  state_ = value;
  // A real change of state starts with nothing modified. Setting the state it already has returns
  // above and leaves the flag alone.
  modified_ = false;
  DataEvent(deUpdateState, 0);
}

// Switches the state for a short piece of work without telling anyone: no deUpdateState is sent,
// and the raised disableCount_ keeps events from the sources meanwhile. The caller keeps the
// returned state and must hand it to RestoreState on every way out, exceptions included.
TDataSetState TDataSet::SetTempState(TDataSetState value) {
  TDataSetState old = state_;
  state_ = value;
  ++disableCount_;
  return old;
}

void TDataSet::RestoreState(TDataSetState value) {
  state_ = value;
  if (disableCount_ > 0) --disableCount_;
}

// ----- TDataSet: buffers -----

void TDataSet::SetBufListSize(int value) {
  // Grows or trims at the back of the list, so callers first move buffers they want to keep to the
  // front.
  int cur = static_cast<int>(buffers_.size());
  if (value > cur) {
    for (int i = cur; i < value; ++i) buffers_.push_back(AllocRecordBuffer());
  } else {
    while (static_cast<int>(buffers_.size()) > value) {
      TRecordBuffer b = buffers_.back();
      buffers_.pop_back();
      FreeRecordBuffer(b);
    }
  }
}

void TDataSet::MoveBuffer(int curIndex, int newIndex) {
  if (curIndex == newIndex) return;
  // The buffer taken out at curIndex and put back at newIndex, the ones between moved by one.
  const auto at = [this](int index) { return buffers_.begin() + index; };
  // With buffers A B C D, moving 0 to 3 gives B C D A, and moving 3 to 0 gives D A B C. Only the
  // pointers change places; no record is copied.
  if (curIndex < newIndex) std::rotate(at(curIndex), at(curIndex + 1), at(newIndex + 1));
  else std::rotate(at(newIndex), at(curIndex), at(curIndex + 1));
}

// Resizes the window to at least one record. The list gets value + 1 buffers, because
// GetNextRecord, GetPriorRecord and Resync read into the slot after the last record even when the
// window is full.
void TDataSet::SetBufferCount(int value) {
  if (value < 1) value = 1;
  if (value == bufferCount_) return;
  if (value > bufferCount_) {
    SetBufListSize(value + 1);
    bufferCount_ = value;
    // A larger window on an open dataset is filled with following records first, and with
    // preceding ones if those run out.
    if (recordCount_ > 0 && state_ != dsInactive) {
      GetNextRecords();
      GetPriorRecords();
    }
  } else {
    if (recordCount_ > value) {
      // Keeps the active record inside the smaller window. Going from 10 records to 4 with record
      // 7 active gives a drop of 4: four leading buffers move to the back, the active index
      // becomes 3, and the count goes to 6 and is then cut to 4.
      int drop = activeRecord_ - (value - 1);
      for (int i = 0; i < drop; ++i) MoveBuffer(0, static_cast<int>(buffers_.size()) - 1);
      if (drop > 0) {
        activeRecord_ -= drop;
        recordCount_ -= drop;
      }
      if (recordCount_ > value) recordCount_ = value;
    }
    SetBufListSize(value + 1);
    bufferCount_ = value;
    CursorPosChanged();
  }
}

// The window is as large as the largest link needs: a grid with 10 rows beside a one-row edit
// gives 10. Before InternalOpen has completed there is nothing to size.
void TDataSet::UpdateBufferCount() {
  if (!internalOpenComplete_) return;
  int n = 1;
  for (TDataSource* ds : dataSources_)
    for (TDataLink* link : ds->dataLinks_) n = std::max(n, link->BufferCount());
  SetBufferCount(n);
}

// Forgets the records but keeps the buffers allocated. currentRecord_ at -1 means that no buffer
// matches the cursor's position, so the next SetCurrentRecord really moves it.
void TDataSet::ClearBuffers() {
  recordCount_ = 0;
  activeRecord_ = 0;
  currentRecord_ = -1;
  bof_ = eof_ = true;
}

// Declares buffer 0 the one valid record, with the cursor on it. It also clears bof_ and eof_, so
// callers that want one of them set must do that afterwards.
void TDataSet::ActivateBuffers() {
  recordCount_ = 1;
  activeRecord_ = 0;
  currentRecord_ = 0;
  bof_ = eof_ = false;
}

// Puts the descendant's cursor on the record in the given buffer, so that a read of the next or
// prior record starts from there. An inserted row is positioned like a stored one; a row flagged
// bfBOF or bfEOF has no neighbour to refer to and sends the cursor to that end. Nothing moves if
// the cursor is already there.
void TDataSet::SetCurrentRecord(int index) {
  if (currentRecord_ == index) return;
  TRecordBuffer b = buffers_[index];
  switch (GetBookmarkFlag(b)) {
    case bfCurrent: case bfInserted: InternalSetToRecord(b); break;
    case bfBOF: InternalFirst(); break;
    case bfEOF: InternalLast(); break;
  }
  currentRecord_ = index;
}

bool TDataSet::GetNextRecord() {
  TGetMode mode = gmNext;
  if (recordCount_ > 0) {
    SetCurrentRecord(recordCount_ - 1);
    if (state_ == dsInsert && currentRecord_ == activeRecord_ && GetBookmarkFlag(ActiveBuffer()) == bfCurrent)
      mode = gmCurrent;
  }
  // Reads into the slot after the window, so a failed read leaves the visible records untouched.
  bool ok = GetRecord(buffers_[recordCount_], mode, true) == grOK;
  if (ok) {
    // In a full window the first record makes room: records 1 2 3 with 4 in the spare become 2 3
    // 4, and the buffer of 1 is the new spare. activeRecord_ keeps its index and so points at
    // another record; MoveBy corrects for that.
    if (recordCount_ == 0) ActivateBuffers();
    else if (recordCount_ < bufferCount_) ++recordCount_;
    else MoveBuffer(0, recordCount_);
    currentRecord_ = recordCount_ - 1;
  } else {
    CursorPosChanged();
  }
  return ok;
}

bool TDataSet::GetPriorRecord() {
  if (recordCount_ > 0) SetCurrentRecord(0);
  bool ok = GetRecord(buffers_[recordCount_], gmPrior, true) == grOK;
  if (ok) {
    if (recordCount_ == 0) {
      ActivateBuffers();
    } else {
      // The new record moves from the spare slot to the front. If the window still has room, the
      // active index grows with it and stays on the same record; if it is full, the last record
      // falls into the spare slot.
      MoveBuffer(recordCount_, 0);
      if (recordCount_ < bufferCount_) {
        ++recordCount_;
        ++activeRecord_;
      }
    }
    currentRecord_ = 0;
  } else {
    CursorPosChanged();
  }
  return ok;
}

int TDataSet::GetNextRecords() {
  int n = 0;
  while (recordCount_ < bufferCount_ && GetNextRecord()) ++n;
  return n;
}

int TDataSet::GetPriorRecords() {
  int n = 0;
  while (recordCount_ < bufferCount_ && GetPriorRecord()) ++n;
  return n;
}

// Chooses the buffer that fields read and write from the current state. This is why a temporary
// state is enough to point the fields at the record being calculated or filtered. Null means that
// there is no record to work on.
TRecordBuffer TDataSet::GetActiveRecBuf() const {
  switch (state_) {
    case dsBrowse: return IsEmpty() ? nullptr : ActiveBuffer();
    case dsEdit: case dsInsert: case dsNewValue: case dsOldValue: case dsCurValue: return ActiveBuffer();
    case dsCalcFields: case dsInternalCalc: return calcBuffer_;
    case dsFilter: return filterBuffer_;
    default: return nullptr;
  }
}

TStream* TDataSet::CreateBlobStream(TField* /*field*/, TBlobStreamMode /*mode*/) {
  DatabaseError(msg::kBlobNotSupported, this);
}

bool TDataSet::IsEmpty() const { return recordCount_ == 0; }

// Defaults for a dataset that cannot tell its size or position: -1 stands for unknown, and setting
// the record number does nothing.
int TDataSet::RecordCount() { return -1; }
int TDataSet::RecNo() { return -1; }
void TDataSet::SetRecNo(int) {}

// ----- TDataSet: navigation -----

void TDataSet::First() {
  // Posts or cancels a pending edit before the buffers that hold it are cleared.
  CheckBrowseMode();
  DoBeforeScroll();
  ClearBuffers();
  {
    zel::ZScopeExit finally([&] {
      // Set after the reading, since ActivateBuffers clears the flag when the first record
      // arrives. The scope exit does it on an error too, so the controls do not go on showing the
      // old window.
      bof_ = true;
      DataEvent(deDataSetChange, 0);
    });
    InternalFirst();
    GetNextRecord();
    GetNextRecords();
  }
  DoAfterScroll();
}

void TDataSet::Last() {
  CheckBrowseMode();
  DoBeforeScroll();
  ClearBuffers();
  {
    zel::ZScopeExit finally([&] {
      // Set late for the same reason as bof_ in First.
      eof_ = true;
      DataEvent(deDataSetChange, 0);
    });
    InternalLast();
    // The window fills backwards. With records 1 to 5 and room for 3 it reads 5, then 4, then 3,
    // and ends as 3 4 5 with index 2 active.
    GetPriorRecord();
    GetPriorRecords();
  }
  DoAfterScroll();
}

// Moves the active record by up to distance records and returns the signed number really moved,
// which is smaller when an end is reached; 0 therefore tells a scan to stop. BeforeScroll fires
// even if there is nowhere to go, AfterScroll only if a move was tried.
int TDataSet::MoveBy(int distance) {
  CheckBrowseMode();
  int result = 0;
  DoBeforeScroll();
  if ((distance > 0 && !eof_) || (distance < 0 && !bof_)) {
    // Reaching the last record does not set eof_; a failed attempt to go beyond it does. Loops
    // that test eof_ after moving by 1 rely on this.
    bof_ = eof_ = false;
    int scrolled = 0;
    // Run for every step of a scan: a finally block that costs nothing on the way through.
    zel::Finally([&] {
      while (distance > 0) {
        if (activeRecord_ < recordCount_ - 1) {
          ++activeRecord_;
        } else {
          // Asked before the read, which may fill the window. A window with room just grows, so
          // its rows stay put (0); a full one loses a row at the other end (1). Two steps past the
          // last row of a full window report -2 as the scroll amount.
          int shift = recordCount_ < bufferCount_ ? 0 : 1;
          if (GetNextRecord()) {
            scrolled -= shift;
            activeRecord_ = recordCount_ - 1;
          } else {
            eof_ = true;
            break;
          }
        }
        --distance;
        ++result;
      }
      while (distance < 0) {
        if (activeRecord_ > 0) {
          --activeRecord_;
        } else {
          int shift = recordCount_ < bufferCount_ ? 0 : 1;
          if (GetPriorRecord()) {
            scrolled += shift;
            activeRecord_ = 0;
          } else {
            bof_ = true;
            break;
          }
        }
        ++distance;
        --result;
      }
    }, [&] { DataEvent(deDataSetScroll, scrolled); });
    DoAfterScroll();
  }
  return result;
}

// Default without any conversion: copies the text with its terminator and returns the length
// without it. A null source gives 0, a null destination just measures, and memmove allows the two
// to overlap.
int TDataSet::Translate(const char* src, char* dest, bool /*toOem*/) {
  if (!src) return 0;
  size_t n = std::strlen(src);
  if (dest && dest != src) std::memmove(dest, src, n + 1);
  return static_cast<int>(n);
}

// Rebuilds the window around the cursor's position. With rmExact the record itself must be found
// or an error is raised; otherwise the next one, then the prior one, takes its place, and if none
// can be read the window becomes empty.
void TDataSet::Resync(TResyncMode mode) {
  if (mode & rmExact) {
    CursorPosChanged();
    if (GetRecord(buffers_[recordCount_], gmCurrent, true) != grOK) DatabaseError(msg::kRecordNotFound, this);
  } else if (GetRecord(buffers_[recordCount_], gmCurrent, false) != grOK &&
             GetRecord(buffers_[recordCount_], gmNext, false) != grOK &&
             GetRecord(buffers_[recordCount_], gmPrior, false) != grOK) {
    ClearBuffers();
    DataEvent(deDataSetChange, 0);
    return;
  }
  // The number of records wanted before the active one, read before ActivateBuffers sets
  // activeRecord_ to 0. Without rmCenter the record keeps its row; with it, a window of 10 asks
  // for 4. Fewer may exist, and the window is then filled from the other side.
  int count = (mode & rmCenter) ? (bufferCount_ - 1) / 2 : activeRecord_;
  MoveBuffer(recordCount_, 0);
  ActivateBuffers();
  zel::Finally(
      [&] {
        while (count > 0 && GetPriorRecord()) --count;
        GetNextRecords();
        GetPriorRecords();
      },
      [&] { DataEvent(deDataSetChange, 0); });
}

// Updates the window's records in place, without a Resync. The callback first sees the rows with
// apply false, and one refusal returns before a row is applied. The offset counts from the
// cursor's row: in a window of 4 with the cursor on index 2 they are -2, -1, 0 and 1.
bool TDataSet::RefreshWindow(const std::function<bool(TRecordBuffer buffer, int offset, bool apply)>& refresh) {
  if (!WindowKeepable()) return false;
  for (int k = 0; k < recordCount_; ++k)
    if (!refresh(buffers_[k], k - currentRecord_, false)) return false;
  for (int k = 0; k < recordCount_; ++k) refresh(buffers_[k], k - currentRecord_, true);
  WindowRefreshed();
  return true;
}

// Rows may stay only if nothing but their own data decides what is shown: no calculated fields, no
// filter, a full window, and a cursor that stands on one of its rows. A window that is not full
// would have to look for further records.
bool TDataSet::WindowKeepable() const {
  return !hasCalcFields_ && !filtered_ && recordCount_ > 0 && recordCount_ == bufferCount_ && currentRecord_ >= 0 &&
         currentRecord_ < recordCount_;
}

void TDataSet::WindowRefreshed() {
  bof_ = eof_ = false;
  DataEvent(deDataSetChange, 0);
}

void TDataSet::Refresh() {
  CheckBrowseMode();
  DoBeforeRefresh();
  // Brings the cursor to the active record first, so that after InternalRefresh the Resync finds
  // its way back to the same place.
  UpdateCursorPos();
  InternalRefresh();
  Resync(0);
  DoAfterRefresh();
}

// ----- TDataSet: bookmarks -----

bool TDataSet::BookmarkAvailable() {
  // A row that is being inserted is flagged other than bfCurrent and has no bookmark yet.
  return (state_ == dsBrowse || state_ == dsEdit || state_ == dsInsert) && !IsEmpty() && bookmarkSize_ > 0 &&
         GetBookmarkFlag(ActiveBuffer()) == bfCurrent;
}

TBookmark TDataSet::GetBookmark() {
  if (!BookmarkAvailable()) return TBookmark();
  TBookmark bm(static_cast<size_t>(bookmarkSize_), '\0');
  GetBookmarkData(ActiveBuffer(), &bm[0]);
  return bm;
}

void TDataSet::GotoBookmark(const TBookmark& bookmark) {
  if (bookmark.empty()) return;
  CheckBrowseMode();
  DoBeforeScroll();
  InternalGotoBookmark(bookmark.data());
  // The record must still exist, or Resync raises an error; it is shown in the middle of the
  // window.
  Resync(rmExact | rmCenter);
  DoAfterScroll();
}

// Checks the form only, that is an open dataset and the right length, not whether the record still
// exists.
bool TDataSet::BookmarkValid(const TBookmark& bookmark) {
  return Active() && !bookmark.empty() && static_cast<int>(bookmark.size()) == bookmarkSize_;
}

// Orders by bytes and then by length: an empty bookmark comes before a filled one, and "AB" before
// "ABC". Descendants whose bookmarks are not ordered by their bytes need their own version.
int TDataSet::CompareBookmarks(const TBookmark& a, const TBookmark& b) {
  if (a.empty() || b.empty()) return a.empty() ? (b.empty() ? 0 : -1) : 1;
  int c = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
  if (c != 0) return c < 0 ? -1 : 1;
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

// ----- TDataSet: editing -----

void TDataSet::CheckCanModify() {
  if (!CanModify()) DatabaseError(msg::kDataSetReadOnly, this);
}

// Lets the user's handler decide about a failed operation. Without a handler, or if it leaves
// daFail, the result is false and the error stands; daAbort ends the operation through Abort,
// which raises; another answer returns true for a new try.
bool TDataSet::OperationRetried(EDatabaseError& error, const TDataSetErrorEvent& errorEvent) {
  TDataAction action = daFail;
  if (errorEvent) errorEvent(this, error, action);
  if (action == daFail) return false;
  if (action == daAbort) Abort();
  return true;
}

void TDataSet::CheckRequiredFields() {
  for (TField* f : fields_.List())
    if (f->FieldKind() == fkData) f->CheckRequired();
}

void TDataSet::InitRecord(TRecordBuffer buffer) {
  InternalInitRecord(buffer);
  ClearCalcFields(buffer);
  SetBookmarkFlag(buffer, bfInserted);
}

void TDataSet::ClearCalcFields(TRecordBuffer /*buffer*/) {}

void TDataSet::Edit() {
  if (state_ == dsEdit || state_ == dsInsert) return;
  // There is no record to edit in an empty dataset, so editing starts a new one.
  if (recordCount_ == 0) {
    Insert();
    return;
  }
  CheckBrowseMode();
  CheckCanModify();
  DoBeforeEdit();
  CheckOperation([this] { InternalEdit(); }, OnEditError);
  GetCalcFields(ActiveBuffer());
  SetState(dsEdit);
  DataEvent(deRecordChange, 0);
  DoAfterEdit();
}

void TDataSet::BeginInsertAppend() {
  CheckBrowseMode();
  CheckCanModify();
  DoBeforeInsert();
  DoBeforeScroll();
}

// Second half of Insert and Append. The state changes before OnNewRecord so that the handler can
// fill fields. If the handler raises, the new row is dropped by going back to dsBrowse and reading
// the window again.
void TDataSet::EndInsertAppend() {
  SetState(dsInsert);
  try {
    DoOnNewRecord();
  } catch (...) {
    UpdateCursorPos();
    SetState(dsBrowse);
    Resync(0);
    throw;
  }
  // Defaults set in OnNewRecord do not count as changes by the user. CheckBrowseMode can therefore
  // cancel an untouched new row instead of posting it.
  modified_ = false;
  DataEvent(deDataSetChange, 0);
  DoAfterInsert();
  DoAfterScroll();
}

void TDataSet::Insert() {
  BeginInsertAppend();
  // The new row takes over the bookmark of the record it pushes down, which marks the place of the
  // insertion.
  TBookmark old;
  if (recordCount_ > 0 && bookmarkSize_ > 0) {
    old.assign(static_cast<size_t>(bookmarkSize_), '\0');
    GetBookmarkData(ActiveBuffer(), &old[0]);
  }
  // The spare buffer becomes the new row. Records 1 2 3 with index 1 active become 1 new 2 3; with
  // room in the window the count grows, and in a full one record 3 falls into the spare slot.
  MoveBuffer(recordCount_, activeRecord_);
  TRecordBuffer buffer = ActiveBuffer();
  InitRecord(buffer);
  // Without records there is no neighbour to take a bookmark from, so the flag sends the cursor to
  // the beginning.
  if (recordCount_ == 0) SetBookmarkFlag(buffer, bfBOF);
  else if (!old.empty()) SetBookmarkData(buffer, old.data());
  if (recordCount_ < bufferCount_) ++recordCount_;
  InternalInsert();
  EndInsertAppend();
}

// Starts from an empty window whose single row is new and flagged bfEOF; GetPriorRecords then goes
// to the end and fills in the records before it. With 5 records and room for 3 the window shows 4,
// 5 and the new row.
void TDataSet::Append() {
  BeginInsertAppend();
  ClearBuffers();
  TRecordBuffer buffer = buffers_[0];
  InitRecord(buffer);
  SetBookmarkFlag(buffer, bfEOF);
  recordCount_ = 1;
  bof_ = false;
  GetPriorRecords();
  InternalInsert();
  EndInsertAppend();
}

void TDataSet::UpdateRecord() {
  if (!IsEditMode(state_)) DatabaseError(msg::kNotEditing, this);
  DataEvent(deUpdateRecord, 0);
}

void TDataSet::Post() {
  UpdateRecord();
  // Other states end here, once the links have handed over their data.
  if (state_ != dsEdit && state_ != dsInsert) return;
  DataEvent(deCheckBrowseMode, 0);
  DoBeforePost();
  // Remembered now, because SetState below replaces the state before the answer is needed.
  const bool editing = state_ == dsEdit;
  CheckOperation([this] { InternalPost(); }, OnPostError);
  FreeFieldBuffers();
  SetState(dsBrowse);
  // A window of the one record posted, already as the resync would read it, stays as it is
  // (RefreshWindow's steps for that one record).
  if (editing && bufferCount_ == 1 && WindowKeepable() && PostedInPlace()) WindowRefreshed();
  else Resync(0);
  DoAfterPost();
}

void TDataSet::Cancel() {
  if (state_ != dsEdit && state_ != dsInsert) return;
  DataEvent(deCheckBrowseMode, 0);
  DoBeforeCancel();
  UpdateCursorPos();
  InternalCancel();
  FreeFieldBuffers();
  SetState(dsBrowse);
  Resync(0);
  DoAfterCancel();
}

void TDataSet::Delete() {
  CheckActive();
  // A row being inserted is not stored yet, so deleting it means cancelling it.
  if (state_ == dsInsert || state_ == dsSetKey) {
    Cancel();
    return;
  }
  if (recordCount_ == 0) DatabaseError(msg::kDataSetEmpty, this);
  DataEvent(deCheckBrowseMode, 0);
  DoBeforeDelete();
  DoBeforeScroll();
  CheckOperation([this] { InternalDelete(); }, OnDeleteError);
  FreeFieldBuffers();
  SetState(dsBrowse);
  Resync(0);
  DoAfterDelete();
  DoAfterScroll();
}

// Called before navigation, searches and other work that needs a settled record. It leaves no
// pending edit: a changed record is posted, with whatever errors that raises, and an unchanged one
// is cancelled.
void TDataSet::CheckBrowseMode() {
  CheckActive();
  DataEvent(deCheckBrowseMode, 0);
  switch (state_) {
    case dsEdit: case dsInsert:
      // Has to come before the test of modified_: text still waiting in a control reaches its
      // field here, and that sets the flag.
      UpdateRecord();
      if (modified_) Post();
      else Cancel();
      break;
    case dsSetKey:
      Post();
      break;
    default:
      break;
  }
}

void TDataSet::ClearFields() {
  if (!IsEditMode(state_)) DatabaseError(msg::kNotEditing, this);
  DataEvent(deCheckBrowseMode, 0);
  FreeFieldBuffers();
  InternalInitRecord(ActiveBuffer());
  if (state_ != dsSetKey) GetCalcFields(ActiveBuffer());
  DataEvent(deRecordChange, 0);
}

// Goes by position and stops at the shorter of the two lists. An empty Variant skips its field and
// leaves the value it has.
void TDataSet::SetRecordFields(const std::vector<Variant>& values) {
  int n = std::min(static_cast<int>(values.size()), fields_.Count());
  for (int i = 0; i < n; ++i)
    if (!values[i].IsEmpty()) fields_[i]->SetAsVariant(values[i]);
}

void TDataSet::InsertRecord(const std::vector<Variant>& values) {
  Insert();
  SetRecordFields(values);
  Post();
}

void TDataSet::AppendRecord(const std::vector<Variant>& values) {
  Append();
  SetRecordFields(values);
  Post();
}

void TDataSet::SetFields(const std::vector<Variant>& values) {
  if (!IsEditMode(state_)) DatabaseError(msg::kNotEditing, this);
  SetRecordFields(values);
}

// ----- TDataSet: fields -----

TField* TDataSet::FieldByName(const std::string& name) const { return fields_.FieldByName(name); }

std::vector<TField*> TDataSet::GetFieldList(const std::string& fieldNames) const {
  std::vector<TField*> list;
  for (const std::string& n : SplitNames(fieldNames)) list.push_back(FieldByName(n));
  return list;
}

// One name gives the plain value, several give an array in the order of the names. SetFieldValues
// takes its values in the same form.
Variant TDataSet::FieldValues(const std::string& fieldNames) const {
  std::vector<TField*> list = GetFieldList(fieldNames);
  if (list.size() == 1) return list[0]->AsVariant();
  std::vector<Variant> values;
  for (TField* f : list) values.push_back(f->AsVariant());
  return Variant(values);
}

void TDataSet::SetFieldValues(const std::string& fieldNames, const Variant& value) {
  std::vector<TField*> list = GetFieldList(fieldNames);
  if (list.size() == 1) {
    list[0]->SetAsVariant(value);
    return;
  }
  for (size_t i = 0; i < list.size(); ++i) list[i]->SetAsVariant(value[static_cast<int>(i)]);
}

// Reads the field as if the dataset were in the given state, for instance dsOldValue. The value is
// held in r before the scope exit puts the real state back.
Variant TDataSet::GetStateFieldValue(TDataSetState state, TField* field) {
  TDataSetState save = SetTempState(state);
  Variant r;
  {
    zel::ZScopeExit finally([&] { RestoreState(save); });
    r = field->AsVariant();
  }
  return r;
}

void TDataSet::SetStateFieldValue(TDataSetState state, TField* field, const Variant& value) {
  TDataSetState save = SetTempState(state);
  zel::ZScopeExit finally([&] { RestoreState(save); });
  field->SetAsVariant(value);
}

// Silent while calculating or filtering. Otherwise a data field set in such a handler would mark
// the record modified and start the calculation again through DataEvent.
void TDataSet::NotifyFieldChange(TField* field) {
  if (state_ != dsCalcFields && state_ != dsFilter && state_ != dsNewValue && state_ != dsInternalCalc)
    DataEvent(deFieldChange, reinterpret_cast<intptr_t>(field));
}

// Returns false for a null value or a missing area. A null buffer just asks whether there is a
// value.
bool TDataSet::GetCalcFieldData(TRecordBuffer calcArea, TField* field, void* buffer) const {
  if (!calcArea) return false;
  const char* p = calcArea + field->Offset();
  if (!p[0]) return false;
  if (buffer) std::memcpy(buffer, p + 1, field->DataSize());
  return true;
}

void TDataSet::SetCalcFieldData(TRecordBuffer calcArea, TField* field, const void* buffer) {
  if (!calcArea) return;
  char* p = calcArea + field->Offset();
  p[0] = buffer ? 1 : 0;
  if (buffer) std::memcpy(p + 1, buffer, field->DataSize());
  else std::memset(p + 1, 0, field->DataSize());
}

void TDataSet::GetCalcFields(TRecordBuffer buffer) {
  if (!hasCalcFields_ || !buffer) return;
  TDataSetState save = SetTempState(dsCalcFields);
  zel::Finally([&] { CalculateFields(buffer); }, [&] { RestoreState(save); });
}

// calcBuffer_ comes first because field access goes through it in the calculating states. Lookup
// fields are filled before OnCalcFields so that the handler can use them. In dsInternalCalc the
// buffer is set and nothing is calculated.
void TDataSet::CalculateFields(TRecordBuffer buffer) {
  calcBuffer_ = buffer;
  if (state_ == dsInternalCalc) return;
  ClearCalcFields(buffer);
  CalculateLookupFields();
  DoOnCalcFields();
}

void TDataSet::CalculateLookupFields() {
  for (TField* f : fields_.List()) {
    if (f->FieldKind() != fkLookup || !f->LookupDataSet() || !f->LookupDataSet()->Active()) continue;
    Variant keys = FieldValues(f->KeyFields());
    bool anyNull = keys.IsNull();
    for (const Variant& k : keys.Items()) anyNull = anyNull || k.IsNull();
    // A key with a null part finds nothing; the field keeps the state ClearCalcFields left it in.
    if (anyNull) continue;
    Variant v = f->LookupDataSet()->Lookup(f->LookupKeyFields(), keys, f->LookupResultField());
    f->SetAsVariant(v);
  }
}

// ----- TDataSet: searching -----

bool TDataSet::RecordMatches(const std::vector<TField*>& fields, const Variant& keyValues, TLocateOptions options) {
  for (size_t i = 0; i < fields.size(); ++i) {
    Variant key;
    if (fields.size() == 1) key = keyValues.IsArray() ? keyValues[0] : keyValues;
    else key = keyValues[static_cast<int>(i)];
    TField* f = fields[i];
    // A cleared key matches a null field and nothing else; it is decided here, before the values
    // are compared.
    if (VarIsClear(key)) {
      if (!f->IsNull()) return false;
      continue;
    }
    if (f->IsNull()) return false;
    TFieldType t = f->DataType();
    if (t == ftString || t == ftFixedChar || t == ftWideString || t == ftGuid || t == ftMemo) {
      std::string v = f->AsString(), k = key.AsString();
      // The field's value is cut to the length of the key: "Santos" against "San" compares "San"
      // with "San" and matches, while "Sa" stays shorter and does not.
      if (options & loPartialKey) v = v.substr(0, std::min(v.size(), k.size()));
      bool eq = (options & loCaseInsensitive) ? AnsiSameText(v, k) : v == k;
      if (!eq) return false;
    } else {
      // A key that cannot be converted to the field's type counts as no match instead of breaking
      // off the search.
      try {
        if (f->AsVariant() != key) return false;
      } catch (const EVariantError&) {
        return false;
      }
    }
  }
  return true;
}

// Scans from where start puts the cursor, step by step, until match accepts a record or MoveBy
// cannot go on. The controls are disabled meanwhile, but BeforeScroll and AfterScroll still fire
// for the moves.
bool TDataSet::SearchRecords(const std::function<bool()>& start, int step, const std::function<bool()>& match,
                             bool restoreAlways) {
  TBookmark saved = GetBookmark();
  bool found = false;
  DisableControls();
  {
    zel::ZScopeExit finally([&] { EnableControls(); });
    bool moved = start();
    while (moved && !IsEmpty()) {
      if (match()) {
        found = true;
        break;
      }
      moved = MoveBy(step) != 0;
    }
    // Goes back to the old record after a failure, or in any case for Lookup. This happens before
    // the scope exit enables the controls, so they redraw once, at the final place.
    if ((!found || restoreAlways) && !saved.empty() && BookmarkValid(saved)) GotoBookmark(saved);
  }
  return found;
}

bool TDataSet::Locate(const std::string& keyFields, const Variant& keyValues, TLocateOptions options) {
  CheckBrowseMode();
  found_ = false;
  std::vector<TField*> fields = GetFieldList(keyFields);
  if (IsEmpty()) return false;
  auto match = [&] { return RecordMatches(fields, keyValues, options); };
  // The current record is tried first, which saves a scan when the dataset already stands on the
  // right one.
  found_ = match() || SearchRecords([this] { First(); return true; }, 1, match, false);
  return found_;
}

// Unlike Locate, leaves the dataset on the record where it was. The result is therefore read
// inside the match function, while the found record is still active. No match gives Null.
Variant TDataSet::Lookup(const std::string& keyFields, const Variant& keyValues, const std::string& resultFields) {
  CheckBrowseMode();
  std::vector<TField*> fields = GetFieldList(keyFields);
  if (IsEmpty()) return Variant::Null();
  if (RecordMatches(fields, keyValues, 0)) return FieldValues(resultFields);
  Variant result = Variant::Null();
  SearchRecords([this] { First(); return true; }, 1,
                [&] {
                  if (!RecordMatches(fields, keyValues, 0)) return false;
                  result = FieldValues(resultFields);
                  return true;
                },
                true);
  return result;
}

// ----- TDataSet: filtering -----

void TDataSet::SetFiltered(bool value) {
  if (filtered_ == value) return;
  if (Active()) {
    // A pending edit is settled under the old filter setting; then First reads the window again
    // under the new one.
    CheckBrowseMode();
    filtered_ = value;
    First();
  } else {
    filtered_ = value;
  }
}

void TDataSet::SetFilterText(const std::string& value) { filterText_ = value; }

void TDataSet::SetFilterOptions(TFilterOptions value) { filterOptions_ = value; }

void TDataSet::SetOnFilterRecord(TFilterRecordEvent handler) {
  if (Active()) {
    CheckBrowseMode();
    onFilterRecord_ = std::move(handler);
    if (filtered_) First();
  } else {
    onFilterRecord_ = std::move(handler);
  }
}

bool TDataSet::RecordFilterAccepts(TRecordBuffer buffer) {
  if (!filtered_ || !onFilterRecord_) return true;
  return RunFilterHandler(buffer, true);
}

// Runs the user's filter with the fields pointing at buffer. The old filterBuffer_ is kept because
// calls can nest. A record is accepted unless the handler says otherwise.
bool TDataSet::RunFilterHandler(TRecordBuffer buffer, bool routeErrors) {
  TDataSetState save = SetTempState(dsFilter);
  TRecordBuffer oldFilter = filterBuffer_;
  filterBuffer_ = buffer;
  bool accept = true;
  try {
    onFilterRecord_(this, accept);
  } catch (...) {
    if (!routeErrors) {
      filterBuffer_ = oldFilter;
      RestoreState(save);
      throw;
    }
    // Called inside the catch block, while the exception is still current. Afterwards the record
    // is judged by whatever the handler had put in accept, which starts as true.
    InternalHandleException();
  }
  filterBuffer_ = oldFilter;
  RestoreState(save);
  return accept;
}

// Runs f with the fields reading from the given buffer, and puts back buffer and state even if f
// raises.
void TDataSet::WithFilterRecord(TRecordBuffer buffer, const std::function<void()>& f) {
  TDataSetState save = SetTempState(dsFilter);
  TRecordBuffer oldFilter = filterBuffer_;
  filterBuffer_ = buffer;
  zel::Finally(f, [&] {
    filterBuffer_ = oldFilter;
    RestoreState(save);
  });
}

// Searches with the filter handler whether or not filtered_ is set. With restart it begins at the
// first or last record; otherwise it takes one step first, so the current record is not found
// again.
bool TDataSet::FindRecord(bool restart, bool goForward) {
  CheckBrowseMode();
  found_ = false;
  const int step = goForward ? 1 : -1;
  auto start = [&] {
    if (!restart) return MoveBy(step) != 0;
    if (goForward) First();
    else Last();
    return true;
  };
  // Errors of the handler are passed to the caller here, since this search was asked for directly.
  found_ = SearchRecords(start, step, [this] { return !onFilterRecord_ || RunFilterHandler(ActiveBuffer(), false); },
                         false);
  return found_;
}

// ----- TDataSet: controls -----

void TDataSet::DisableControls() {
  // The outermost call alone notes the state; nested calls just count, and EnableControls compares
  // with this note at the end.
  if (disableCount_ == 0) {
    disableState_ = state_;
    enableEvent_ = deDataSetChange;
  }
  ++disableCount_;
}

void TDataSet::EnableControls() {
  if (disableCount_ == 0) return;
  // When the last call is undone, one event stands for everything missed: first a change of state,
  // then the window. A dataset that was closed before or is closed now needs no window event.
  if (--disableCount_ == 0) {
    if (disableState_ != state_) DataEvent(deUpdateState, 0);
    if (disableState_ != dsInactive && state_ != dsInactive) DataEvent(enableEvent_, 0);
  }
}

bool TDataSet::IsLinkedTo(const TDataSource* /*dataSource*/) const { return false; }

void TDataSet::AddDataSource(TDataSource* ds) {
  dataSources_.push_back(ds);
  // The new source may bring links that show more rows than the window holds.
  UpdateBufferCount();
}

void TDataSet::RemoveDataSource(TDataSource* ds) {
  dataSources_.erase(std::remove(dataSources_.begin(), dataSources_.end(), ds), dataSources_.end());
  if (ds->dataSet_ == this) {
    ds->dataSet_ = nullptr;
    ds->UpdateState();
  }
  UpdateBufferCount();
}

void TDataSet::DataEvent(TDataEvent event, intptr_t info) {
  switch (event) {
    case deFieldChange: {
      TField* f = reinterpret_cast<TField*>(info);
      if (f && (f->FieldKind() == fkData || f->FieldKind() == fkInternalCalc)) modified_ = true;
      // Calculated fields are renewed before f->Change, so that what runs on the change already
      // sees the new values.
      if (f && state_ != dsSetKey && autoCalcFields_ && hasCalcFields_ && f->FieldKind() == fkData)
        GetCalcFields(ActiveBuffer());
      if (f) f->Change();
      break;
    }
    case dePropertyChange:
      fieldDefs_.SetUpdated(false);
      break;
    default:
      break;
  }
  if (!ControlsDisabled() && state_ != dsBlockRead) {
    if (dataSources_.empty()) return;
    // Works on a copy, since a handler may attach or detach a source and so change the list during
    // the loop.
    std::vector<TDataSource*> list = dataSources_;
    for (TDataSource* ds : list) ds->DataEvent(event, info);
  } else if ((event == deUpdateState && state_ == dsInactive) || event == deLayoutChange) {
    // Closing or a new layout with the controls disabled makes a plain window event too weak
    // later; EnableControls then sends the layout event, which lets field links look up their
    // fields again.
    enableEvent_ = deLayoutChange;
  }
}

// ----- TDataSource -----

void TDataSource::DeclareProperties(TClassInfo& info) {
  // An object that is not a TDataSet becomes null in the cast and so detaches the source.
  PublishObjectProperty<TDataSource>(
      info, "DataSet", "TDataSet", [](const TDataSource& s) -> TObject* { return s.DataSet(); },
      std::function<void(TDataSource&, TObject*)>(
          [](TDataSource& s, TObject* o) { s.SetDataSet(dynamic_cast<TDataSet*>(o)); }));
  PublishProperty<TDataSource>(
      info, "Enabled", TTypeKind::tkEnumeration, "Boolean", [](const TDataSource& s) { return s.Enabled(); },
      [](TDataSource& s, const Variant& v) { s.SetEnabled(v.AsBoolean()); });
  PublishProperty<TDataSource>(
      info, "AutoEdit", TTypeKind::tkEnumeration, "Boolean", [](const TDataSource& s) { return s.AutoEdit(); },
      [](TDataSource& s, const Variant& v) { s.SetAutoEdit(v.AsBoolean()); });
  PublishEvent<TDataSource>(info, "OnStateChange", "TNotifyEvent", &TDataSource::OnStateChange);
  PublishEvent<TDataSource>(info, "OnDataChange", "TDataChangeEvent", &TDataSource::OnDataChange);
  PublishEvent<TDataSource>(info, "OnUpdateData", "TNotifyEvent", &TDataSource::OnUpdateData);
}

TDataSource::TDataSource(TComponent* owner) : TComponent(owner) {}

TDataSource::~TDataSource() {
  // Detaching below changes the state, which would call the user's handlers on an object that is
  // half destroyed.
  OnStateChange = nullptr;
  OnDataChange = nullptr;
  while (!dataLinks_.empty()) dataLinks_.back()->SetDataSource(nullptr);
  if (dataSet_) dataSet_->RemoveDataSource(this);
}

void TDataSource::SetDataSet(TDataSet* dataSet) {
  if (dataSet == dataSet_) return;
  // Checked before anything changes, so a refused link leaves the old one in place.
  if (dataSet && dataSet->IsLinkedTo(this)) DatabaseError(msg::kCircularDataLink, this);
  if (dataSet_) {
    TDataSet* old = dataSet_;
    RemoveFreeNotification(old);
    old->RemoveDataSource(this);
  }
  dataSet_ = dataSet;
  if (dataSet) {
    FreeNotification(dataSet);
    dataSet->AddDataSource(this);
  }
  // Comes last because it reads dataSet_ and tells the links about the new state.
  UpdateState();
}

void TDataSource::SetEnabled(bool value) {
  enabled_ = value;
  UpdateState();
}

void TDataSource::Edit() {
  if (autoEdit_ && state_ == dsBrowse && dataSet_) dataSet_->Edit();
}

bool TDataSource::IsLinkedTo(const TDataSet* dataSet) const {
  return dataSet && dataSet_ && (dataSet_ == dataSet);
}

void TDataSource::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation == TOperation::opRemove && component && component == dataSet_) SetDataSet(nullptr);
}

// A disabled source reports dsInactive to its links, whatever the dataset does, so they behave as
// if it were closed.
void TDataSource::UpdateState() { SetState(enabled_ && dataSet_ ? dataSet_->State() : dsInactive); }

void TDataSource::SetState(TDataSetState value) {
  if (state_ == value) return;
  TDataSetState prev = state_;
  state_ = value;
  NotifyDataLinks(deUpdateState, static_cast<intptr_t>(prev));
  if (OnStateChange) OnStateChange(this);
}

void TDataSource::NotifyDataLinks(TDataEvent event, intptr_t info) {
  // Links that show several rows (grids) hear it first.
  std::vector<TDataLink*> list = dataLinks_;
  // Goes through a copy and looks each link up again before the call, because an earlier link's
  // handler may have removed it in the meantime.
  for (TDataLink* l : list)
    if (l->BufferCount() > 1 && std::find(dataLinks_.begin(), dataLinks_.end(), l) != dataLinks_.end())
      l->DataEvent(event, info);
  for (TDataLink* l : list)
    if (l->BufferCount() <= 1 && std::find(dataLinks_.begin(), dataLinks_.end(), l) != dataLinks_.end())
      l->DataEvent(event, info);
}

void TDataSource::DataEvent(TDataEvent event, intptr_t info) {
  if (event == deUpdateState) {
    UpdateState();
    return;
  }
  // An inactive or disabled source passes nothing on except changes of state, handled above.
  if (state_ == dsInactive) return;
  NotifyDataLinks(event, info);
  switch (event) {
    case deFieldChange:
      if (OnDataChange) OnDataChange(this, reinterpret_cast<TField*>(info));
      break;
    case deRecordChange: case deDataSetChange: case deDataSetScroll: case deLayoutChange:
      if (OnDataChange) OnDataChange(this, nullptr);
      break;
    case deUpdateRecord:
      if (OnUpdateData) OnUpdateData(this);
      break;
    default:
      break;
  }
}

void TDataSource::AddDataLink(TDataLink* link) {
  dataLinks_.push_back(link);
  link->dataSource_ = this;
  // The window must have its new size before the link becomes active, because UpdateRange computes
  // from the dataset's bufferCount_.
  if (dataSet_) dataSet_->UpdateBufferCount();
  link->UpdateState();
}

void TDataSource::RemoveDataLink(TDataLink* link) {
  link->dataSource_ = nullptr;
  dataLinks_.erase(std::remove(dataLinks_.begin(), dataLinks_.end(), link), dataLinks_.end());
  // The link goes inactive before the window may shrink, and no longer depends on rows that
  // disappear.
  link->UpdateState();
  if (dataSet_) dataSet_->UpdateBufferCount();
}

// ----- TDataLink -----

TDataLink::~TDataLink() {
  if (dataSource_) dataSource_->RemoveDataLink(this);
}

void TDataLink::SetDataSource(TDataSource* ds) {
  if (ds == dataSource_) return;
  if (dataSourceFixed_) DatabaseError(kDataSourceFixed);
  if (dataSource_) dataSource_->RemoveDataLink(this);
  if (ds) ds->AddDataLink(this);
}

void TDataLink::SetReadOnly(bool v) {
  if (readOnly_ == v) return;
  readOnly_ = v;
  UpdateState();
}

void TDataLink::UpdateState() {
  // A null source makes the link inactive and not editing. The active flag comes first, so field
  // links have found their field before the editing state asks whether it can be modified.
  SetActive(dataSource_ && dataSource_->State() != dsInactive);
  SetEditing(dataSource_ && IsEditMode(dataSource_->State()) && !readOnly_);
}

void TDataLink::SetActive(bool value) {
  if (active_ == value) return;
  active_ = value;
  // The range is right before ActiveChanged runs, so an overriding method can already ask for rows
  // and counts.
  if (value) UpdateRange();
  else firstRecord_ = 0;
  ActiveChanged();
}

void TDataLink::SetEditing(bool value) {
  if (editing_ == value) return;
  editing_ = value;
  EditingChanged();
}

// Slides the link's own view within the dataset's window so that the active record is visible.
// With 5 rows in the link, a window of 10 and index 7 active, firstRecord_ must lie between 3 and
// 5: a value of 0 becomes 3, and the active record shows in the last row.
void TDataLink::UpdateRange() {
  TDataSet* ds = DataSet();
  if (!ds) return;
  int mn = ds->activeRecord_ - bufferCount_ + 1;
  if (mn < 0) mn = 0;
  int mx = ds->bufferCount_ - bufferCount_;
  if (mx < 0) mx = 0;
  if (mx > ds->activeRecord_) mx = ds->activeRecord_;
  if (firstRecord_ < mn) firstRecord_ = mn;
  if (firstRecord_ > mx) firstRecord_ = mx;
}

int TDataLink::ActiveRecord() const {
  TDataSet* ds = DataSet();
  if (!ds || !dataSource_ || dataSource_->State() == dsSetKey) return 0;
  return ds->activeRecord_ - firstRecord_;
}

// Moves the index only: nothing is read and no event is sent. Code that uses this to look at
// another row has to put the old value back.
void TDataLink::SetActiveRecord(int value) {
  TDataSet* ds = DataSet();
  if (!ds || dataSource_->State() == dsSetKey) return;
  ds->activeRecord_ = value + firstRecord_;
}

void TDataLink::SetBufferCount(int value) {
  if (value < 1) value = 1;
  if (bufferCount_ == value) return;
  bufferCount_ = value;
  if (TDataSet* ds = DataSet()) {
    ds->UpdateBufferCount();
    if (active_) UpdateRange();
  }
}

int TDataLink::RecordCount() const {
  TDataSet* ds = DataSet();
  if (!ds || !active_) return 0;
  if (dataSource_->State() == dsSetKey) return 1;
  // The rows from firstRecord_ on, limited to the link's own size: 10 records seen from 3 by a
  // link of 5 rows give 5, and 6 records give 3.
  int n = ds->recordCount_ - firstRecord_;
  return n > bufferCount_ ? bufferCount_ : (n < 0 ? 0 : n);
}

bool TDataLink::Edit() {
  if (!readOnly_ && dataSource_) dataSource_->Edit();
  // The answer is current because the change of state comes back through DataEvent before
  // dataSource_->Edit returns.
  return editing_;
}

void TDataLink::UpdateRecord() {
  // While the link writes its own data, the resulting field change would come back as
  // RecordChanged and overwrite what it is just handing over.
  updating_ = true;
  zel::ZScopeExit finally([&] { updating_ = false; });
  UpdateData();
}

int TDataLink::MoveBy(int distance) {
  TDataSet* ds = DataSet();
  return ds ? ds->MoveBy(distance) : 0;
}

void TDataLink::DataEvent(TDataEvent event, intptr_t info) {
  if (event == deUpdateState) {
    UpdateState();
    return;
  }
  if (!active_) return;
  switch (event) {
    case deFieldChange: case deRecordChange:
      if (!updating_) RecordChanged(reinterpret_cast<TField*>(info));
      break;
    case deDataSetChange: case deDataSetScroll: case deLayoutChange: {
      int moved = 0;
      if (dataSource_->State() != dsSetKey) {
        int prev = firstRecord_;
        UpdateRange();
        // How far the link's own view moved, which is needed along with the dataset's scroll
        // amount.
        moved = firstRecord_ - prev;
      }
      // Scrolling combines both movements: if the window lost one leading row, info is -1, and
      // with an unchanged firstRecord_ the link gets 1, so its rows move up by one.
      if (event == deDataSetChange) DataSetChanged();
      else if (event == deDataSetScroll) DataSetScrolled(moved - static_cast<int>(info));
      else LayoutChanged();
      break;
    }
    case deUpdateRecord:
      UpdateRecord();
      break;
    case deCheckBrowseMode:
      CheckBrowseMode();
      break;
    case deFocusControl:
      FocusControl(reinterpret_cast<TField**>(info));
      break;
    default:
      break;
  }
}

// ----- TFieldDataLink -----

void TFieldDataLink::SetFieldName(const std::string& name) {
  if (fieldName_ == name) return;
  fieldName_ = name;
  // On an active link a name that the dataset lacks raises an error; on an inactive one the name
  // just waits for ActiveChanged.
  UpdateField(true);
}

void TFieldDataLink::UpdateField(bool raiseWhenMissing) {
  TField* f = nullptr;
  if (Active() && !fieldName_.empty())
    f = raiseWhenMissing ? DataSet()->FieldByName(fieldName_) : DataSet()->FindField(fieldName_);
  SetField(f);
}

void TFieldDataLink::SetField(TField* field) {
  if (field_ == field) return;
  field_ = field;
  // Whether editing is allowed depends on the field, so it is settled before the control is asked
  // to show the new field's value.
  EditingChanged();
  RecordChanged(nullptr);
}

bool TFieldDataLink::CanModify() const { return !ReadOnly() && field_ && field_->CanModify(); }

bool TFieldDataLink::Edit() {
  // A field that cannot be modified does not put the dataset into edit mode.
  if (CanModify()) TDataLink::Edit();
  return editing_;
}

void TFieldDataLink::Reset() { RecordChanged(nullptr); }

// A field the opened dataset lacks is an error, as when the name is set on an open dataset:
// a control bound to nothing would take typing and store none of it.
void TFieldDataLink::ActiveChanged() {
  UpdateField(true);
  if (OnActiveChange) OnActiveChange(this);
}

// Fields may have gone in a new layout, so a missing one leaves the link without a field instead
// of raising an error.
void TFieldDataLink::LayoutChanged() { UpdateField(false); }

void TFieldDataLink::EditingChanged() {
  // The dataset being in edit mode is not enough: a read-only link or field keeps this false, and
  // the control stays closed to typing.
  bool v = TDataLink::Editing() && CanModify();
  if (editing_ == v) return;
  editing_ = v;
  modified_ = false;
  if (OnEditingChange) OnEditingChange(this);
}

void TFieldDataLink::RecordChanged(TField* field) {
  if (field == nullptr || field == field_) {
    // Null means that the whole record changed. modified_ is cleared after the handler, because
    // loading the value into a control may itself mark the link as modified.
    if (OnDataChange) OnDataChange(this);
    modified_ = false;
  }
}

void TFieldDataLink::UpdateData() {
  // Without a change by the user nothing is written, so an untouched control does not overwrite
  // its field. If the handler raises, modified_ stays set and the data is still waiting.
  if (modified_) {
    if (field_ && OnUpdateData) OnUpdateData(this);
    modified_ = false;
  }
}

void TFieldDataLink::FocusControl(TField** field) {
  if (!field || !*field || *field != field_ || !control_) return;
  auto* win = dynamic_cast<TWinControl*>(control_);
  // Clearing the caller's pointer marks the request as served, so links asked later return at the
  // first test. A window that cannot take the focus leaves it for another link; a control without
  // a window of its own serves it without taking focus.
  if (win && win->CanFocus()) {
    *field = nullptr;
    win->SetFocus();
  } else if (!win) {
    *field = nullptr;
  }
}

}  // namespace vcl
