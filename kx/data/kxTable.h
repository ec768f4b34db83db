// The family's table dataset: the family extras over the class library's table, filter
// lines compiled into an engine filter, a Query list that makes the table a QBE or SQL
// result, key searches that may work by a range on SQL servers, the table's own pictures,
// and the state the lookup fields keep on a lookup table.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "kxFamily.h"

namespace kx {

class TkxTable;
using TkxTableFilterEvent = std::function<void(TkxTable* table, bool& accept)>;

class TkxTable : public vcl::TTable, public IkxFamily, public IkxTablePictures {
  VCL_CLASS_PROPS(TkxTable, vcl::TTable)
 public:
  explicit TkxTable(vcl::TComponent* owner = nullptr);
  ~TkxTable() override;
  static void DeclareProperties(vcl::TClassInfo& info);
  TkxFamilyExtras& Extras() override { return extras_; }

  const vcl::TStrings& kxFilter() const { return filter_; }
  void SetkxFilter(const vcl::TStrings& lines);
  bool SyncSQLByRange() const { return syncSQLByRange_; }
  void SetSyncSQLByRange(bool v) { syncSQLByRange_ = v; }
  bool NarrowSearch() const { return narrowSearch_; }
  void SetNarrowSearch(bool v) { narrowSearch_ = v; }
  uint16_t NarrowSearchUpperChar() const { return narrowSearchUpperChar_; }
  void SetNarrowSearchUpperChar(uint16_t v) { narrowSearchUpperChar_ = v; }
  const vcl::TStrings& Query() const { return query_; }
  void SetQuery(const vcl::TStrings& lines);
  // Setting a name empties Query.
  void SetTableName(const std::string& name);
  bool ValidateWithMask() const { return extras_.ValidateWithMask; }
  void SetValidateWithMask(bool v) { extras_.ValidateWithMask = v; }
  const TkxTableFilterEvent& OnFilter() const { return onFilter_; }
  void SetOnFilter(TkxTableFilterEvent event);
  // "QBE" or "SQL" after a Query opened.
  const std::string& QueryKind() const { return queryKind_; }

  // ---- watchers of the table's end ----
  // A watcher registers a flag of its own: the table sets it when it is destroyed, as long
  // as the watcher has not removed it.
  void AddWatcher(bool* goneFlag);
  void RemoveWatcher(bool* goneFlag);
  // Notifications called with the table when it is destroyed; Add returns the id to remove.
  int AddDestroyNotification(vcl::TNotifyEvent event);
  void RemoveDestroyNotification(int id);

  // ---- operations of the lookup fields ----
  // FindKey with the values' texts; on an SQL database with SyncSQLByRange, by a range.
  bool kxTableFindKey(const std::vector<vcl::Variant>& KeyValues);
  // The index whose fields are Fields (';'-joined), "?" when none.
  void kxTableIndexNameForFields(const std::string& Fields, std::string& IndexName);
  std::string kxGetParadoxPicture(const std::string& FieldName) const override;
  bool kxTableValueSearch(const std::string& Value, const std::string& FieldName, uint8_t MatchKind,
                          bool CaseSensitive);
  // Frees the lookup tables this table opened for its own lookup fields.
  void kxTableFreeLookupTables();
  bool IsParadoxTable() const;
  bool ParadoxOpen() const { return paradox_; }
  // Key searches made by kxTableFindKey (for diagnostics).
  int KeySearches() const { return keySearches_; }

  // The lookup state of this table when it serves another dataset's lookup fields.
  bool LookupSearched = false;
  bool LookupFound = false;
  std::string LookupLinkText;
  bool InLookupSearch = false;

  void DataEvent(vcl::TDataEvent event, intptr_t info) override;
  bool IsSequenced() override;

 protected:
  void OpenCursor(bool infoQuery) override;
  void CloseCursor() override;
  void InitFieldDefs() override;
  std::unique_ptr<bde::Cursor> CreateHandle(bde::Database& db) override;
  void PrepareCursor() override;
  void DoBeforePost() override;
  void DoOnCalcFields() override;
  int GetNextRecords() override;

 private:
  std::string JoinedFilter() const;
  void LoadParadoxPictures();
  TkxFamilyExtras extras_;
  TkxTableFilterEvent onFilter_;
  vcl::TStringList filter_, query_;
  bool syncSQLByRange_ = false;
  bool narrowSearch_ = false;
  uint16_t narrowSearchUpperChar_ = 255;
  bde::FilterHandle expressionHandle_ = 0;
  std::string queryKind_;
  bool paradox_ = false;
  vcl::TStringList pictures_;
  bool picturesToLoad_ = true;
  bool force_ = false;
  int valueSearchDepth_ = 0;
  int keySearches_ = 0;
  std::vector<bool*> watchers_;
  std::vector<std::pair<int, vcl::TNotifyEvent>> destroyNotifications_;
  int nextNotification_ = 1;
};

// The lines joined into one filter text: trailing TABs and blanks removed, empty lines
// skipped, the first line as it is, each further one as " AND (" + line + ")".
std::string kxTableJoinFilterLines(const vcl::TStrings& Lines);

}  // namespace kx
