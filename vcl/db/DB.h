// The dataset model: TDataSet with its states, record buffers and bookmarks, and the data
// sources and data links that connect controls to it.
//
// A descendant supplies the record operations (the pure virtual steps below: buffers,
// fetching, bookmarks, field data, open/close, post/delete) in the manner of the library:
// its InternalOpen builds the field definitions, creates default fields when DefaultFields()
// and binds them; its InternalClose unbinds and destroys default fields. It fetches
// calculated fields into its buffers by calling GetCalcFields after each GetRecord. Its
// destructor calls Close() while it is still whole (Free() does that by itself).
//
// Every protected Do* step runs the user's event of the same name; descendants that
// override one call the inherited step where the user's event must run.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DBFields.h"
#include "DBParams.h"

namespace vcl {

class TDataSource;
class TDataLink;

using TDataSetNotifyEvent = std::function<void(TDataSet* dataSet)>;
using TDataSetErrorEvent = std::function<void(TDataSet* dataSet, EDatabaseError& error, TDataAction& action)>;
using TFilterRecordEvent = std::function<void(TDataSet* dataSet, bool& accept)>;

class TDataSet;
// The dataset's notify events by name (BeforeOpen ... OnCalcFields).
struct TDataSetEventEntry {
  const char* name;
  std::function<void(TDataSet*)> TDataSet::*member;
};
const std::vector<TDataSetEventEntry>& DataSetNotifyEvents();

class TDataSet : public TComponent {
  VCL_CLASS_PROPS(TDataSet, TComponent)
 public:
  explicit TDataSet(TComponent* owner = nullptr);
  ~TDataSet() override;
  static void DeclareProperties(TClassInfo& info);
  void BeforeDestruction() override;
  // Counts the opens: fields and their names stay as they are while this stays the same.
  uint32_t Openings() const { return openings_; }

  // ---- opening ----
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  bool Active() const { return state_ != dsInactive && state_ != dsOpening; }
  virtual void SetActive(bool value);
  TDataSetState State() const { return state_; }
  bool DefaultFields() const { return defaultFields_; }

  // ---- navigation ----
  void First();
  void Last();
  void Next() { MoveBy(1); }
  void Prior() { MoveBy(-1); }
  int MoveBy(int distance);
  bool Eof() const { return eof_; }
  bool Bof() const { return bof_; }
  bool IsEmpty() const;
  virtual int RecordCount();
  virtual int RecNo();
  virtual void SetRecNo(int value);
  // True when record numbers are stable positions (false for a filtered cursor).
  virtual bool IsSequenced() { return true; }
  void Refresh();
  // Fetches the current record again around the cursor (rmExact: it must still exist).
  void Resync(TResyncMode mode);
  // Resync(0) for a change that leaves every record of the window, its place and its values
  // as they are (the window full, the cursor on one of its records, no calculated fields, not
  // filtered): refresh gets each record buffer and its place counted from the record the
  // cursor is on, first to check (apply false: false when the buffer can't be kept), then to
  // update it. False, with nothing changed, when the window can't be kept: the caller resyncs.
  bool RefreshWindow(const std::function<bool(TRecordBuffer buffer, int offset, bool apply)>& refresh);
  // Whether the window could be kept so (see RefreshWindow); a caller that brings the
  // buffers up to date itself then calls WindowRefreshed.
  bool WindowKeepable() const;
  void WindowRefreshed();

  // ---- bookmarks ----
  TBookmark GetBookmark();
  TBookmark Bookmark() { return GetBookmark(); }
  void SetBookmark(const TBookmark& bookmark) { GotoBookmark(bookmark); }
  void GotoBookmark(const TBookmark& bookmark);
  virtual bool BookmarkValid(const TBookmark& bookmark);
  // < 0, 0, > 0; an empty bookmark comes before any other.
  virtual int CompareBookmarks(const TBookmark& a, const TBookmark& b);
  bool BookmarkAvailable();
  // Bookmarks are values: freeing one only empties it.
  void FreeBookmark(TBookmark& bookmark) { bookmark.clear(); }

  // ---- editing ----
  void Edit();
  void Insert();
  void Append();
  void Post();
  void Cancel();
  void Delete();
  void CheckBrowseMode();
  void UpdateRecord();
  void ClearFields();
  bool Modified() const { return modified_; }
  virtual bool CanModify() const { return true; }
  // Inserts/appends a record with the values in field order (Empty leaves a field alone).
  void InsertRecord(const std::vector<Variant>& values);
  void AppendRecord(const std::vector<Variant>& values);
  void SetFields(const std::vector<Variant>& values);
  virtual TUpdateStatus UpdateStatus() const { return usUnmodified; }

  // ---- fields ----
  TFields& Fields() { return fields_; }
  const TFields& Fields() const { return fields_; }
  int FieldCount() const { return fields_.Count(); }
  TFieldDefs& FieldDefs() { return fieldDefs_; }
  TField* FindField(const std::string& name) const { return fields_.FindField(name); }
  TField* FieldByName(const std::string& name) const;
  TField* FieldByNumber(int fieldNo) const { return fields_.FieldByNumber(fieldNo); }
  // "A;B;C" into fields (raises for a missing name).
  std::vector<TField*> GetFieldList(const std::string& fieldNames) const;
  std::vector<std::string> GetFieldNames() const { return fields_.FieldNames(); }
  // One field: its value; several ("A;B"): an array of values.
  Variant FieldValues(const std::string& fieldNames) const;
  void SetFieldValues(const std::string& fieldNames, const Variant& value);
  bool AutoCalcFields() const { return autoCalcFields_; }
  void SetAutoCalcFields(bool v) { autoCalcFields_ = v; }
  int CalcFieldsSize() const { return calcFieldsSize_; }

  // ---- searching ----
  // Scans the records (controls disabled) from the current one, then from the first; on
  // success the found record becomes current, otherwise the position is kept.
  virtual bool Locate(const std::string& keyFields, const Variant& keyValues, TLocateOptions options);
  // The result field(s) of the record that matches, without moving; Null when none.
  virtual Variant Lookup(const std::string& keyFields, const Variant& keyValues, const std::string& resultFields);
  bool Found() const { return found_; }
  // The next record (in the direction, or from the first/last one) that OnFilterRecord
  // accepts, whether or not Filtered is on; without a handler every record qualifies.
  // Nothing found: the position is kept. Sets Found.
  virtual bool FindRecord(bool restart, bool goForward);
  bool FindFirst() { return FindRecord(true, true); }
  bool FindLast() { return FindRecord(true, false); }
  bool FindNext() { return FindRecord(false, true); }
  bool FindPrior() { return FindRecord(false, false); }

  // ---- filtering ----
  bool Filtered() const { return filtered_; }
  virtual void SetFiltered(bool value);
  const std::string& Filter() const { return filterText_; }
  virtual void SetFilterText(const std::string& value);
  TFilterOptions FilterOptions() const { return filterOptions_; }
  virtual void SetFilterOptions(TFilterOptions value);
  TFilterRecordEvent OnFilterRecord() const { return onFilterRecord_; }
  virtual void SetOnFilterRecord(TFilterRecordEvent handler);

  // ---- controls ----
  void DisableControls();
  void EnableControls();
  bool ControlsDisabled() const { return disableCount_ != 0; }
  bool IsLinkedTo(const TDataSource* dataSource) const;
  int DataSourceCount() const { return static_cast<int>(dataSources_.size()); }
  TDataSource* DataSources(int index) const { return dataSources_.at(index); }

  // ---- record buffers (for descendants and data links) ----
  TRecordBuffer ActiveBuffer() const {
    return activeRecord_ < static_cast<int>(buffers_.size()) ? buffers_[activeRecord_] : nullptr;
  }
  int ActiveRecord() const { return activeRecord_; }
  int BufferCount() const { return bufferCount_; }
  int BufferRecordCount() const { return recordCount_; }  // filled buffers
  TRecordBuffer Buffers(int index) const { return buffers_.at(index); }
  // The cursor put on the active record (asked at every edit and post step: the usual answer,
  // already there, costs no call).
  void UpdateCursorPos() {
    if (recordCount_ > 0 && currentRecord_ != activeRecord_) SetCurrentRecord(activeRecord_);
  }
  void CursorPosChanged() { currentRecord_ = -1; }
  // The buffer field reads and writes go to in the present state (null: none).
  virtual TRecordBuffer GetActiveRecBuf() const;
  virtual TStream* CreateBlobStream(TField* field, TBlobStreamMode mode);

  // ---- field data (descendants) ----
  virtual bool GetFieldData(TField* field, void* buffer) = 0;
  virtual void SetFieldData(TField* field, const void* buffer) = 0;
  // The value of field as the dataset keeps it in state (dsOldValue, dsCurValue, dsNewValue).
  virtual Variant GetStateFieldValue(TDataSetState state, TField* field);
  virtual void SetStateFieldValue(TDataSetState state, TField* field, const Variant& value);

  // ---- notification ----
  // Passes the event to the data sources (unless controls are disabled) after the
  // dataset's own handling (modified flag, calculated fields, field OnChange).
  virtual void DataEvent(TDataEvent event, intptr_t info);
  // Converts zero-terminated text between the dataset's native character set and ANSI (toOem:
  // towards the native one); returns the length. src and dest may be the same.
  virtual int Translate(const char* src, char* dest, bool toOem);

  // ---- events ----
  TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
  TDataSetNotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
  TDataSetNotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
  TDataSetNotifyEvent BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
  TDataSetNotifyEvent BeforeRefresh, AfterRefresh;
  TDataSetNotifyEvent OnNewRecord, OnCalcFields;
  TDataSetErrorEvent OnEditError, OnPostError, OnDeleteError;

 protected:
  // The start of a dataset's destructor (the datasets' form of Destroying): an open dataset
  // closes quietly while it is whole (no Before/AfterClose; its data sources see it close),
  // then the free notifications go out. Errors of the close are dropped.
  void DataSetDestroying();

  // ---- steps with the user's events ----
  virtual void DoBeforeOpen();
  virtual void DoAfterOpen();
  virtual void DoBeforeClose();
  virtual void DoAfterClose();
  virtual void DoBeforeInsert();
  virtual void DoAfterInsert();
  virtual void DoBeforeEdit();
  virtual void DoAfterEdit();
  virtual void DoBeforePost();
  virtual void DoAfterPost();
  virtual void DoBeforeCancel();
  virtual void DoAfterCancel();
  virtual void DoBeforeDelete();
  virtual void DoAfterDelete();
  virtual void DoBeforeScroll();
  virtual void DoAfterScroll();
  virtual void DoBeforeRefresh();
  virtual void DoAfterRefresh();
  virtual void DoOnNewRecord();
  virtual void DoOnCalcFields();
  // Runs f with the buffer as the record the fields read (state dsFilter), as the filter
  // handler runs; the state comes back also when f raises.
  void WithFilterRecord(TRecordBuffer buffer, const std::function<void()>& f);

  // ---- record operations a descendant supplies ----
  virtual TRecordBuffer AllocRecordBuffer() = 0;
  virtual void FreeRecordBuffer(TRecordBuffer& buffer) = 0;
  virtual TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) = 0;
  virtual int GetRecordSize() const = 0;
  virtual void GetBookmarkData(TRecordBuffer buffer, void* data) = 0;
  virtual void SetBookmarkData(TRecordBuffer buffer, const void* data) = 0;
  virtual TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) = 0;
  virtual void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) = 0;
  virtual void InternalGotoBookmark(const void* bookmark) = 0;
  virtual void InternalSetToRecord(TRecordBuffer buffer) = 0;
  virtual void InternalFirst() = 0;
  virtual void InternalLast() = 0;
  virtual void InternalInitRecord(TRecordBuffer buffer) = 0;
  virtual void InternalAddRecord(const void* buffer, bool append) = 0;
  virtual void InternalDelete() = 0;
  // The base step checks the required fields; descendants call it first.
  virtual void InternalPost();
  // After an edit's InternalPost, with the cursor on the posted record: true when the active
  // buffer already holds what reading that record back gives, so that a window of that one
  // record needs no resync.
  virtual bool PostedInPlace() { return false; }
  virtual void InternalOpen() = 0;
  virtual void InternalClose() = 0;
  virtual void InternalInitFieldDefs() = 0;
  virtual bool IsCursorOpen() const = 0;
  // ---- optional steps ----
  virtual void InternalEdit() {}
  virtual void InternalInsert() {}
  virtual void InternalCancel() {}
  virtual void InternalRefresh() {}
  // Hands an exception caught where it may not propagate (filter callbacks) to the
  // application's handler.
  virtual void InternalHandleException();
  virtual void OpenCursor(bool infoQuery);
  virtual void CloseCursor();
  virtual void InitRecord(TRecordBuffer buffer);
  virtual void ClearCalcFields(TRecordBuffer buffer);
  virtual void CalculateFields(TRecordBuffer buffer);
  virtual void CheckActive() const;
  virtual void CheckInactive() const;
  virtual void Loaded() override;
  void Notification(TComponent* component, TOperation operation) override;

  // ---- helpers for descendants ----
  void SetState(TDataSetState value);
  TDataSetState SetTempState(TDataSetState value);
  void RestoreState(TDataSetState value);
  void SetModified(bool value) { modified_ = value; }
  void SetBookmarkSize(int size) { bookmarkSize_ = size; }
  int BookmarkSize() const { return bookmarkSize_; }
  void SetDefaultFields(bool v) { defaultFields_ = v; }
  // Field definitions brought up to date by InternalInitFieldDefs.
  virtual void InitFieldDefs();
  // Default fields from the field definitions (owner: this dataset).
  virtual void CreateFields();
  virtual void DestroyFields();
  // Binds (FieldNo, calculated offsets, type checks) or unbinds the fields.
  virtual void BindFields(bool binding);
  // Fills buffer's calculated fields (state dsCalcFields).
  void GetCalcFields(TRecordBuffer buffer);
  // The calculated field area of a buffer: 1 null byte + data per calculated field.
  bool GetCalcFieldData(TRecordBuffer calcArea, TField* field, void* buffer) const;
  void SetCalcFieldData(TRecordBuffer calcArea, TField* field, const void* buffer);
  // OnFilterRecord for buffer in state dsFilter (true when no filter is active).
  bool RecordFilterAccepts(TRecordBuffer buffer);
  TRecordBuffer CalcBuffer() const { return calcBuffer_; }
  TRecordBuffer FilterBuffer() const { return filterBuffer_; }
  // Sends deFieldChange for field unless the state is a temporary one.
  void NotifyFieldChange(TField* field);
  void CheckRequiredFields();
  void CheckCanModify();
  // CheckOperation's handling of an error: the error event's answer; false: raise it.
  bool OperationRetried(EDatabaseError& error, const TDataSetErrorEvent& errorEvent);
  // Runs operation; database errors go to errorEvent (fail: raise, abort: silent, retry).
  template <class Operation>
  void CheckOperation(const Operation& operation, const TDataSetErrorEvent& errorEvent) {
    for (;;) {
      try {
        UpdateCursorPos();
        operation();
        return;
      } catch (EDatabaseError& e) {
        if (!OperationRetried(e, errorEvent)) throw;
      }
    }
  }
  // Buffer list management.
  void ClearBuffers();
  void ActivateBuffers();
  virtual bool GetNextRecord();
  virtual bool GetPriorRecord();
  virtual int GetNextRecords();
  virtual int GetPriorRecords();
  void SetCurrentRecord(int index);
  void SetBufferCount(int value);
  void UpdateBufferCount();
  void FreeFieldBuffers() {}
  bool InternalOpenComplete() const { return internalOpenComplete_; }

 private:
  friend class TDataSource;
  friend class TDataLink;
  friend class TField;
  friend class TFieldDefs;
  void SetBufListSize(int value);
  void MoveBuffer(int curIndex, int newIndex);
  void BeginInsertAppend();
  void EndInsertAppend();
  void DoInternalOpen();
  void DoInternalClose();
  void AddDataSource(TDataSource* ds);
  void RemoveDataSource(TDataSource* ds);
  void SetRecordFields(const std::vector<Variant>& values);
  bool RunFilterHandler(TRecordBuffer buffer, bool routeErrors);
  // Moves by start, then by step until match (controls disabled); the position comes
  // back when nothing matched, or always with restoreAlways.
  bool SearchRecords(const std::function<bool()>& start, int step, const std::function<bool()>& match,
                     bool restoreAlways);
  bool RecordMatches(const std::vector<TField*>& fields, const Variant& keyValues, TLocateOptions options);
  void CalculateLookupFields();

  TFields fields_;
  TFieldDefs fieldDefs_;
  std::vector<TDataSource*> dataSources_;
  std::vector<TRecordBuffer> buffers_;
  int bufferCount_ = 0;
  int recordCount_ = 0;
  int activeRecord_ = 0;
  int currentRecord_ = -1;
  bool bof_ = true, eof_ = true;
  TDataSetState state_ = dsInactive;
  TDataSetState disableState_ = dsInactive;
  TDataEvent enableEvent_ = deDataSetChange;
  int disableCount_ = 0;
  bool modified_ = false;
  bool defaultFields_ = false;
  bool autoCalcFields_ = true;
  bool internalOpenComplete_ = false;
  uint32_t openings_ = 0;
  bool found_ = false;
  bool filtered_ = false;
  bool streamedActive_ = false;
  std::string filterText_;
  TFilterOptions filterOptions_ = 0;
  TFilterRecordEvent onFilterRecord_;
  int bookmarkSize_ = 0;
  int calcFieldsSize_ = 0;
  bool hasCalcFields_ = false;
  TRecordBuffer calcBuffer_ = nullptr;
  TRecordBuffer filterBuffer_ = nullptr;
};

// ----- data sources and data links -----

using TDataChangeEvent = std::function<void(TObject* sender, TField* field)>;

class TDataSource : public TComponent {
  VCL_CLASS_PROPS(TDataSource, TComponent)
 public:
  explicit TDataSource(TComponent* owner = nullptr);
  ~TDataSource() override;
  static void DeclareProperties(TClassInfo& info);

  TDataSet* DataSet() const { return dataSet_; }
  void SetDataSet(TDataSet* dataSet);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool value);
  bool AutoEdit() const { return autoEdit_; }
  void SetAutoEdit(bool value) { autoEdit_ = value; }
  TDataSetState State() const { return state_; }
  // Puts the dataset in edit state when AutoEdit and it is browsing.
  void Edit();
  bool IsLinkedTo(const TDataSet* dataSet) const;
  int DataLinkCount() const { return static_cast<int>(dataLinks_.size()); }
  TDataLink* DataLinks(int index) const { return dataLinks_.at(index); }

  TNotifyEvent OnStateChange;
  TDataChangeEvent OnDataChange;
  TNotifyEvent OnUpdateData;

 protected:
  void Notification(TComponent* component, TOperation operation) override;

 private:
  friend class TDataSet;
  friend class TDataLink;
  void DataEvent(TDataEvent event, intptr_t info);
  void NotifyDataLinks(TDataEvent event, intptr_t info);
  void UpdateState();
  void SetState(TDataSetState value);
  void AddDataLink(TDataLink* link);
  void RemoveDataLink(TDataLink* link);
  TDataSet* dataSet_ = nullptr;
  std::vector<TDataLink*> dataLinks_;
  bool enabled_ = true;
  bool autoEdit_ = true;
  TDataSetState state_ = dsInactive;
};

// A control's connection to a data source; override the virtual hooks to react.
class TDataLink : public TPersistent {
  VCL_CLASS(TDataLink, TPersistent)
 public:
  TDataLink() = default;
  ~TDataLink() override;

  TDataSource* DataSource() const { return dataSource_; }
  void SetDataSource(TDataSource* ds);
  TDataSet* DataSet() const { return dataSource_ ? dataSource_->DataSet() : nullptr; }
  bool DataSourceFixed() const { return dataSourceFixed_; }
  void SetDataSourceFixed(bool v) { dataSourceFixed_ = v; }
  bool Active() const { return active_; }
  bool Editing() const { return editing_; }
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool v);
  // The link's row of the dataset's buffers (0 .. BufferCount-1).
  int ActiveRecord() const;
  void SetActiveRecord(int value);
  int BufferCount() const { return bufferCount_; }
  void SetBufferCount(int value);
  int RecordCount() const;
  // Puts the dataset in edit state (when the source allows); true when editing.
  bool Edit();
  void UpdateRecord();
  int MoveBy(int distance);

 protected:
  virtual void ActiveChanged() {}
  virtual void CheckBrowseMode() {}
  virtual void DataSetChanged() { RecordChanged(nullptr); }
  virtual void DataSetScrolled(int /*distance*/) { DataSetChanged(); }
  virtual void EditingChanged() {}
  virtual void FocusControl(TField** /*field*/) {}
  virtual void LayoutChanged() { DataSetChanged(); }
  virtual void RecordChanged(TField* /*field*/) {}
  virtual void UpdateData() {}

 private:
  friend class TDataSource;
  void DataEvent(TDataEvent event, intptr_t info);
  void SetActive(bool value);
  void SetEditing(bool value);
  void UpdateState();
  void UpdateRange();
  TDataSource* dataSource_ = nullptr;
  bool dataSourceFixed_ = false;
  bool active_ = false;
  bool editing_ = false;
  bool readOnly_ = false;
  bool updating_ = false;
  int bufferCount_ = 1;
  int firstRecord_ = 0;
};

// The link of a single-field control.
class TFieldDataLink : public TDataLink {
  VCL_CLASS(TFieldDataLink, TDataLink)
 public:
  TFieldDataLink() = default;
  TField* Field() const { return field_; }
  const std::string& FieldName() const { return fieldName_; }
  void SetFieldName(const std::string& name);
  TComponent* Control() const { return control_; }
  void SetControl(TComponent* c) { control_ = c; }
  bool CanModify() const;
  bool IsModified() const { return modified_; }
  // The control's text changed: remember to write it at the update.
  void Modified() { modified_ = true; }
  void Reset();
  // Edit the dataset for typing (false when it cannot be edited).
  bool Edit();

  TNotifyEvent OnDataChange;
  TNotifyEvent OnEditingChange;
  TNotifyEvent OnUpdateData;
  TNotifyEvent OnActiveChange;

 protected:
  void ActiveChanged() override;
  void EditingChanged() override;
  void FocusControl(TField** field) override;
  void LayoutChanged() override;
  void RecordChanged(TField* field) override;
  void UpdateData() override;

 private:
  // Looks the field up by name: naming a missing field raises; a notification
  // (open, layout change) leaves the link without a field instead.
  void UpdateField(bool raiseWhenMissing);
  void SetField(TField* field);
  TField* field_ = nullptr;
  std::string fieldName_;
  TComponent* control_ = nullptr;
  bool modified_ = false;
  bool editing_ = false;
};

}  // namespace vcl
