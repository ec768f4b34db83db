// The published grid's multi-selection of records.
#include "Kxdbgrid.h"

namespace kxgrid {

void TkxDBGrid::RefreshSelectedMarks() {}
void TkxDBGrid::UnselectAll() {}
void TkxDBGrid::SelectRecord() {}
void TkxDBGrid::UnselectRecord() {}
void TkxDBGrid::SelectRecordRange(vcl::TBookmark, vcl::TBookmark) {}
void TkxDBGrid::UnselectRecordRange(const vcl::TBookmark&, const vcl::TBookmark&) {}
bool TkxDBGrid::IsRowSelected(int) { return false; }
bool TkxDBGrid::IsSelectedRecord() { return false; }
bool TkxDBGrid::RecordInSelectedList() { return false; }
vcl::TBookmark TkxDBGrid::FindSelectedBookmark() { return vcl::TBookmark(); }
void TkxDBGrid::InvalidateCurrentRow() {}
void TkxDBGrid::MoveToDataRow(int) {}
void TkxDBGrid::ReleaseSelectedList() { selectedList_.clear(); }

}  // namespace kxgrid
