// The published grid's multi-selection of records: the bookmarks of the selected records
// (SelectedList, owned by the grid) and the marks of the visible rows (RowMarks), kept from
// the list for the records in the data link's buffer, which drawing and hit tests read
// without touching the dataset.
#include "Kxdbgrid.h"

#include <algorithm>

#include "kxdbutil.h"
#include "zelScoped.h"

namespace kxgrid {

using vcl::TBookmark;
using vcl::TDataSet;

namespace {

// The dataset's bookmark comparison: -1 before, 1 after; 0 and 2 both mean the same record.
bool SameRecord(TDataSet* ds, const TBookmark& a, const TBookmark& b) {
  int r = kx::kxCompareBookmarks(ds, a, b);
  return r == 0 || r == 2;
}

bool Before(TDataSet* ds, const TBookmark& a, const TBookmark& b) { return kx::kxCompareBookmarks(ds, a, b) < 0; }

bool Editing(TDataSet* ds) { return ds->State() == vcl::dsEdit || ds->State() == vcl::dsInsert; }

// The place in the list of the current record's first bookmark; -1 when the list has none
// (or the dataset gives no bookmark for the record).
int EntryOfCurrent(TDataSet* ds, const std::vector<TBookmark>& list) {
  TBookmark current = ds->GetBookmark();
  int found = -1;
  if (!current.empty())
    for (size_t i = 0; i < list.size() && found < 0; ++i)
      if (SameRecord(ds, current, list[i])) found = static_cast<int>(i);
  ds->FreeBookmark(current);
  return found;
}

// The current row's mark follows a change of its record at once (the next paint rebuilds
// every mark), so that a second toggle before that paint sees the first one.
void MarkRow(vcl::TStringList* marks, int row, bool selected) {
  if (row >= 0 && row < marks->Count()) marks->Put(row, selected ? "T" : "F");
}

}  // namespace

bool TkxDBGrid::IsRowSelected(int DataRow) {
  return DataRow >= 0 && DataRow < rowMarks_->Count() && rowMarks_->Get(DataRow) == "T";
}

bool TkxDBGrid::IsSelectedRecord() { return IsRowSelected(DataLink()->ActiveRecord()); }

bool TkxDBGrid::RecordInSelectedList() {
  TDataSet* ds = DataLink()->DataSet();
  return ds && !Editing(ds) && EntryOfCurrent(ds, selectedList_) >= 0;
}

TBookmark TkxDBGrid::FindSelectedBookmark() {
  TDataSet* ds = DataLink()->DataSet();
  const int i = ds ? EntryOfCurrent(ds, selectedList_) : -1;
  return i >= 0 ? selectedList_[static_cast<size_t>(i)] : TBookmark();
}

void TkxDBGrid::RefreshSelectedMarks() {
  rowMarks_->Clear();
  const int rows = VisibleRowCount();
  TDataSet* ds = DataLink()->DataSet();
  // Rows past the link's records hold no record; in edit or insert state no record counts
  // as selected, so the cursor is left where it is.
  if (!selectedList_.empty() && ds && DataLink()->Active() && !Editing(ds)) {
    const int saved = DataLink()->ActiveRecord();
    const int records = std::min(rows, DataLink()->RecordCount());
    try {
      for (int r = 0; r < records; ++r) {
        DataLink()->SetActiveRecord(r);
        rowMarks_->Add(RecordInSelectedList() ? "T" : "F");
      }
    } catch (...) {
      // A record that can't be read is shown unselected.
    }
    DataLink()->SetActiveRecord(saved);
  }
  for (int r = rowMarks_->Count(); r < rows; ++r) rowMarks_->Add("F");
}

void TkxDBGrid::InvalidateCurrentRow() { InvalidateRow(Row()); }

void TkxDBGrid::MoveToDataRow(int DataRow) {
  SetRow(DataRow + TitleOffset());
  DataLink()->SetActiveRecord(DataRow);
  Invalidate();
}

void TkxDBGrid::SelectRecord() {
  TDataSet* ds = DataLink()->DataSet();
  if (!ds || !DataLink()->Active()) return;
  if (anchorSet_) {
    ds->CheckBrowseMode();
    anchorBookmark_ = ds->GetBookmark();
  }
  ds->CheckBrowseMode();
  RefreshSelectedMarks();
  if (IsSelectedRecord()) return;
  bool accept = true;
  if (OnMultiSelectRecord) OnMultiSelectRecord(this, true, accept);
  if (!accept) return;
  TBookmark bm = FindSelectedBookmark();
  if (bm.empty()) bm = ds->GetBookmark();
  if (bm.empty()) return;
  selectedList_.push_back(bm);
  MarkRow(rowMarks_, DataLink()->ActiveRecord(), true);
  InvalidateCurrentRow();
}

void TkxDBGrid::UnselectRecord() {
  TDataSet* ds = DataLink()->DataSet();
  if (!ds || !IsSelectedRecord()) return;
  bool accept = true;
  if (OnMultiSelectRecord) OnMultiSelectRecord(this, false, accept);
  if (!accept) return;
  const int i = EntryOfCurrent(ds, selectedList_);
  if (i < 0) return;
  ds->FreeBookmark(selectedList_[static_cast<size_t>(i)]);
  selectedList_.erase(selectedList_.begin() + i);
  MarkRow(rowMarks_, DataLink()->ActiveRecord(), false);
  InvalidateCurrentRow();
}

void TkxDBGrid::ReleaseSelectedList() {
  TDataSet* ds = DataLink()->DataSet();
  for (TBookmark& entry : selectedList_)
    if (ds) ds->FreeBookmark(entry);
  selectedList_.clear();
  rowMarks_->Clear();
}

void TkxDBGrid::UnselectAll() {
  ReleaseSelectedList();
  Invalidate();
  for (int r = VisibleRowCount(); r > 0; --r) rowMarks_->Add("F");
}

void TkxDBGrid::UnselectRecordRange(const TBookmark& Bookmark1, const TBookmark& Bookmark2) {
  TDataSet* ds = DataLink()->DataSet();
  if (!ds) return;
  // The handler may change the list: every step reads it afresh.
  for (size_t i = 0; i < selectedList_.size();) {
    const TBookmark& entry = selectedList_[i];
    if (Before(ds, Bookmark2, entry) || Before(ds, entry, Bookmark1)) {
      ++i;
      continue;
    }
    bool accept = true;
    if (OnMultiSelectRecord) OnMultiSelectRecord(this, false, accept);
    if (accept && i < selectedList_.size()) {
      ds->FreeBookmark(selectedList_[i]);
      selectedList_.erase(selectedList_.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
  Invalidate();
}

void TkxDBGrid::SelectRecordRange(TBookmark Bookmark1, TBookmark Bookmark2) {
  TDataSet* ds = DataLink()->DataSet();
  if (!ds || Bookmark1.empty() || Bookmark2.empty()) return;
  const int start = kxDataRowIndex(Row());
  const int rows = VisibleRowCount();
  TBookmark offered;
  // Offers the current record to the handler: appended to the list when accepted.
  auto offer = [&] {
    offered = ds->GetBookmark();
    bool accept = true;
    if (OnMultiSelectRecord) OnMultiSelectRecord(this, true, accept);
    if (accept && !offered.empty()) selectedList_.push_back(offered);
  };
  {
    ds->DisableControls();
    zel::ZScopeExit enable([ds] { ds->EnableControls(); });
    if (Before(ds, Bookmark1, Bookmark2)) {
      UnselectRecordRange(Bookmark1, Bookmark2);
      offer();
      while (Before(ds, offered, Bookmark2)) {
        ds->Next();
        if (ds->Eof()) break;
        offer();
      }
      ds->GotoBookmark(Bookmark1);
    } else {
      ds->GotoBookmark(Bookmark2);
      UnselectRecordRange(Bookmark2, Bookmark1);
      offer();
      while (Before(ds, offered, Bookmark1)) {
        int active = DataLink()->ActiveRecord();
        if (active >= rows - 1) {
          ds->Next();
          if (ds->Eof()) break;
        } else {
          DataLink()->SetActiveRecord(active + 1);
        }
        offer();
      }
    }
    ds->FreeBookmark(Bookmark1);
  }

  // The clicked record goes back to the row it was clicked on, with the same records above
  // it: the cursor moves past the window's edge (the top when the record now shows above
  // that row, the bottom otherwise) so that the window scrolls into place, and the clicked
  // record, as many records back as the cursor went, becomes current again.
  ds->DisableControls();
  zel::ZScopeExit enable([ds] { ds->EnableControls(); });
  const int now = DataLink()->ActiveRecord();
  const int distance = now < start ? -start : rows - 1 - start;
  if (distance != 0) {
    const int moved = ds->MoveBy(distance);
    MoveToDataRow(DataLink()->ActiveRecord() - moved);
  }
}

}  // namespace kxgrid
