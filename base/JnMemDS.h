// TJnMemoryData: a dataset that keeps its records in memory, with TMemoryRecord for one
// stored record and TMemBlobStream for its BLOB fields.
//
// Stored record data: for each field definition in order (nested definitions included)
// one null byte (0 = null, 1 = value) followed by the field's data (see RecordDataSize).
// Record buffers of the dataset model: the record data, the calculated fields, the
// bookmark information (32-bit id, 1-byte flag, padded to 8 bytes), then one std::string
// per BLOB field and one Variant per Variant field (each aligned for its type in both
// widths). BLOB and Variant values live there and in the stored record beside the data;
// the data keeps their null bytes.
//
// Ids are creation numbers: the first record gets -2147483647 and every later one the next
// number. They are never handed out twice during the dataset's life, so a bookmark of a
// deleted record (or one taken before the dataset was emptied) never lands on another
// record: it is no longer valid, and going to it fails with "Registro não encontrado".
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "DB.h"

namespace base {

class TJnMemoryData;

class TMemoryRecord : public vcl::TPersistent {
  VCL_CLASS(TMemoryRecord, vcl::TPersistent)
 public:
  // A record of memoryData (may be null) appended to its list, with the next id.
  explicit TMemoryRecord(TJnMemoryData* memoryData);
  // The same, inserted at index (appended when index is outside the list).
  TMemoryRecord(TJnMemoryData* memoryData, int index);
  ~TMemoryRecord() override;
  TMemoryRecord(const TMemoryRecord&) = delete;  // its data block belongs to it alone
  TMemoryRecord& operator=(const TMemoryRecord&) = delete;
  // The records a dataset makes for itself live in its record store, the others on the heap;
  // delete gives each back where it came from.
  static void* operator new(size_t size);
  static void* operator new(size_t size, TJnMemoryData* store);
  static void operator delete(void* p) noexcept;
  static void operator delete(void* p, TJnMemoryData* store) noexcept;

  TJnMemoryData* MemoryData() const { return memoryData_; }
  int32_t ID() const { return id_; }
  // Position in the owner's record list (-1 without owner); setting it moves the record.
  int Index() const;
  void SetIndex(int value);
  char* Data() { return data_; }
  const char* Data() const { return data_; }
  std::vector<std::string>& Blobs() { return blobs_; }
  const std::vector<std::string>& Blobs() const { return blobs_; }
  // The values of the Variant fields, one per field (their null bytes are in the data).
  std::vector<vcl::Variant>& Variants() { return variants_; }
  const std::vector<vcl::Variant>& Variants() const { return variants_; }

 private:
  friend class TJnMemoryData;
  void Attach(TJnMemoryData* memoryData, int index);
  TJnMemoryData* memoryData_ = nullptr;
  int32_t id_ = 0;
  char* data_ = nullptr;   // a block of the dataset's record store
  size_t dataBlock_ = 0;   // its size
  std::vector<std::string> blobs_;
  std::vector<vcl::Variant> variants_;
};

// Whether the in-memory dataset keeps values of a field type.
bool MemDataTypeSupported(vcl::TFieldType type);
// Data bytes of a field type in the stored record (without the null byte); -1: unsupported.
int MemDataFieldSize(vcl::TFieldType type, int size);

class TJnMemoryData : public vcl::TDataSet {
  VCL_CLASS_PROPS(TJnMemoryData, vcl::TDataSet)
 public:
  explicit TJnMemoryData(vcl::TComponent* owner = nullptr);
  ~TJnMemoryData() override;
  // Published: Capacity (the room of the record list).
  static void DeclareProperties(vcl::TClassInfo& info);

  static constexpr int32_t kNoId = INT32_MIN;  // bookmark of a fresh insert buffer

  // ---- records ----
  int Capacity() const { return static_cast<int>(records_.capacity()); }
  void SetCapacity(int value);
  int RecordCount() override { return static_cast<int>(records_.size()); }
  int RecNo() override;
  void SetRecNo(int value) override;
  bool IsSequenced() override;
  TMemoryRecord* Records(int index) const;
  int RecordPosition() const { return recordPos_; }
  int32_t LastId() const { return lastId_; }
  int32_t AutoIncValue() const { return autoIncValue_; }
  // Frees every record and goes before the first one (open or closed).
  void EmptyTable();

  // ---- structure ----
  // Closes, frees the fields, takes source's field definitions without the ones of types
  // kept nowhere (recursively), and creates the fields.
  void CopyStructure(vcl::TDataSet* source);
  // Bytes of one stored record's data (valid while open).
  int RecordDataSize() const { return recordSize_; }
  // Offset of a field's null byte in the record data (-1: not a stored field).
  int FieldOffset(const vcl::TField* field) const;

  // ---- bookmarks ----
  bool BookmarkValid(const vcl::TBookmark& bookmark) override;
  int CompareBookmarks(const vcl::TBookmark& a, const vcl::TBookmark& b) override;

  // ---- searching and sorting ----
  bool Locate(const std::string& keyFields, const vcl::Variant& keyValues, vcl::TLocateOptions options) override;
  // The fields records are compared by, with their flags (empty: by id).
  void SetSortFields(const std::vector<vcl::TField*>& fields, bool caseInsensitive, bool descending);
  const std::vector<vcl::TField*>& SortFields() const { return sortFields_; }
  // Orders the stored records by CompareRecords and goes to the first one.
  void SortRecords();
  virtual int CompareRecords(const TMemoryRecord* item1, const TMemoryRecord* item2);
  // Native values of a type (sizes as stored): < 0, 0, > 0.
  static int CompareFields(const void* data1, const void* data2, vcl::TFieldType fieldType, bool caseInsensitive);

  // ---- fields ----
  bool GetFieldData(vcl::TField* field, void* buffer) override;
  void SetFieldData(vcl::TField* field, const void* buffer) override;
  vcl::TStream* CreateBlobStream(vcl::TField* field, vcl::TBlobStreamMode mode) override;
  void SetOnFilterRecord(vcl::TFilterRecordEvent handler) override;

 protected:
  vcl::TRecordBuffer AllocRecordBuffer() override;
  void FreeRecordBuffer(vcl::TRecordBuffer& buffer) override;
  vcl::TGetResult GetRecord(vcl::TRecordBuffer buffer, vcl::TGetMode mode, bool doCheck) override;
  int GetRecordSize() const override { return recordSize_; }
  void GetBookmarkData(vcl::TRecordBuffer buffer, void* data) override;
  void SetBookmarkData(vcl::TRecordBuffer buffer, const void* data) override;
  vcl::TBookmarkFlag GetBookmarkFlag(vcl::TRecordBuffer buffer) override;
  void SetBookmarkFlag(vcl::TRecordBuffer buffer, vcl::TBookmarkFlag flag) override;
  void InternalGotoBookmark(const void* bookmark) override;
  void InternalSetToRecord(vcl::TRecordBuffer buffer) override;
  void InternalFirst() override;
  void InternalLast() override;
  void InternalInitRecord(vcl::TRecordBuffer buffer) override;
  void InternalAddRecord(const void* buffer, bool append) override;
  void InternalDelete() override;
  void InternalPost() override;
  void InternalOpen() override;
  void InternalClose() override;
  void InternalInitFieldDefs() override;
  bool IsCursorOpen() const override { return cursorOpen_; }
  void ClearCalcFields(vcl::TRecordBuffer buffer) override;
  void CreateFields() override;

 private:
  friend class TMemoryRecord;
  friend class TMemBlobStream;
  struct BookmarkInfo {
    int32_t id;
    uint8_t flag;
  };
  struct FieldSlot {
    int offset = -1;  // null byte in the record data
    int size = 0;     // data bytes
    int blob = -1;    // index among the BLOB fields
    int variant = -1;  // index among the Variant fields
    vcl::TFieldType type = vcl::ftUnknown;
  };

  void ComputeLayout();
  // Slots of the definitions (nested ones after their parent), from offset on.
  void LayOut(vcl::TFieldDefs& defs, bool top, int& offset, int& blobs, int& variants);
  void CheckFieldTypes();
  const FieldSlot* SlotOf(const vcl::TField* field) const;
  BookmarkInfo* InfoOf(vcl::TRecordBuffer buffer) const;
  std::string* BlobsOf(vcl::TRecordBuffer buffer) const;
  vcl::Variant* VariantsOf(vcl::TRecordBuffer buffer) const;
  void RecordToBuffer(const TMemoryRecord* record, vcl::TRecordBuffer buffer);
  void BufferToRecord(const char* buffer, TMemoryRecord* record);
  void SetAutoIncFields(char* buffer);
  int IndexOfId(int32_t id) const;
  void ClearRecords();
  int32_t NextId();
  bool RecordPasses(const TMemoryRecord* record);
  struct KeyTest;
  bool KeyMatches(const KeyTest& test, const TMemoryRecord* record);
  bool LocateRecord(const std::vector<vcl::TField*>& fields, const vcl::Variant& keyValues,
                    vcl::TLocateOptions options);
  // Reads field values of a stored record (not the active buffer) while set.
  const TMemoryRecord* scanRecord_ = nullptr;

  std::vector<TMemoryRecord*> records_;
  int recordPos_ = -1;
  int32_t lastId_ = kNoId;
  int32_t autoIncValue_ = 1;
  bool cursorOpen_ = false;
  std::vector<FieldSlot> slots_;  // by field number (index = FieldNo - 1)
  int recordSize_ = 0;
  int blobCount_ = 0;
  int infoOffset_ = 0;
  int blobOffset_ = 0;
  int variantCount_ = 0;
  int variantOffset_ = 0;
  int bufferSize_ = 0;
  // Record store: the records' data in blocks of equal size carved from large chunks, so that
  // a record appended costs no heap block of its own; blocks of deleted records are reused,
  // and the chunks go when the records are cleared. The record objects the dataset makes come
  // from blocks of their own size in the same chunks.
  char* AllocRecordData(size_t& block);
  void FreeRecordData(char* data, size_t block);
  void* AllocRecordObject(size_t size);
  void FreeRecordObject(void* object);
  struct BlockPool {
    char* freeBlocks = nullptr;  // linked through each free block's first bytes
    size_t blockSize = 0;
    char* next = nullptr;
    size_t left = 0;
  };
  // A block of pool's size (need when the pool is new or of another size), zeroed.
  char* TakeBlock(BlockPool& pool, size_t need);
  // Record buffers given back, kept for the next ones of the same size (their BLOB and
  // Variant slots already destroyed).
  static constexpr size_t kSpareBuffers = 4;
  void FreeSpareBuffers();
  std::vector<vcl::TRecordBuffer> spareBuffers_;
  int spareBufferSize_ = 0;
  std::vector<std::unique_ptr<char[]>> chunks_;
  std::vector<size_t> chunkBytes_;     // the size of each chunk
  std::unique_ptr<char[]> spare_;      // a chunk kept from records cleared, for the next ones
  size_t spareBytes_ = 0;
  BlockPool dataPool_;
  BlockPool objectPool_;
  std::vector<vcl::TField*> sortFields_;
  bool sortCaseInsensitive_ = false;
  bool sortDescending_ = false;
};

// A stream over a BLOB field of the dataset's active record.
class TMemBlobStream : public vcl::TStream {
  VCL_CLASS(TMemBlobStream, vcl::TStream)
 public:
  TMemBlobStream(vcl::TBlobField* field, vcl::TBlobStreamMode mode);
  ~TMemBlobStream() override;
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, vcl::TSeekOrigin origin) override;
  int64_t Size() override;

 private:
  std::string Blob() const;
  vcl::TBlobField* field_;
  TJnMemoryData* dataSet_;
  vcl::TBlobStreamMode mode_;
  bool opened_ = false;
  bool modified_ = false;
  bool cached_ = false;
  int64_t position_ = 0;
};

}  // namespace base
