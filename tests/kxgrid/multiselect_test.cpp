// The published grid's multi-selection of records: single records with the handler's veto,
// the marks of the visible rows (none in edit state), clearing without events, ranges in
// both directions that keep the clicked record where it was, and a selection that does not
// outlive its cursor.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DBFields.h"
#include "Forms.h"
#include "JnMemDS.h"
#include "Kxdbgrid.h"
#include "../vcl/uiInput.h"

using namespace vcl;
using kxgrid::TkxDBGrid;

namespace {

// A dataset that answers 2 for two bookmarks of one record, as the engine's key comparison
// does.
class TTwoForSameData : public base::TJnMemoryData {
  VCL_CLASS(TTwoForSameData, base::TJnMemoryData)
 public:
  using base::TJnMemoryData::TJnMemoryData;
  int CompareBookmarks(const TBookmark& a, const TBookmark& b) override {
    int r = base::TJnMemoryData::CompareBookmarks(a, b);
    return r == 0 ? 2 : r;
  }
};

template <class D = base::TJnMemoryData>
std::unique_ptr<base::TJnMemoryData> Numbers(int count) {
  std::unique_ptr<base::TJnMemoryData> ds(new D(nullptr));
  ds->FieldDefs().Add("ID", ftInteger);
  ds->FieldDefs().Add("NAME", ftString, 20);
  ds->Open();
  for (int i = 1; i <= count; ++i) {
    ds->Append();
    ds->FieldByName("ID")->SetAsInteger(i);
    ds->FieldByName("NAME")->SetAsString("Number " + std::to_string(i));
    ds->Post();
  }
  ds->First();
  return ds;
}

int Id(TDataSet* ds) { return ds->FieldByName("ID")->AsInteger(); }

// A shown form with a multi-select grid; the handler logs "+id" for a record offered to
// the selection, "-" for one leaving it, and refuses what the test names.
struct SelectForm {
  TForm* form = Create<TForm>();
  TDataSource* source = Create<TDataSource>(form);
  TkxDBGrid* grid = Create<TkxDBGrid>(form);
  TDataSet* ds;
  std::vector<std::string> log;
  int refuseId = 0;           // refused on entry
  bool refuseLeave = false;   // every unselection refused
  explicit SelectForm(TDataSet* data) : ds(data) {
    form->SetBounds(30, 30, 420, 330);
    grid->SetParent(form);
    grid->SetBounds(8, 8, 380, 270);
    grid->SetOptions(grid->Options() | kxgrid::dgMultiSelect);
    source->SetDataSet(ds);
    grid->SetDataSource(source);
    grid->OnMultiSelectRecord = [this](TkxDBGrid* g, bool selecting, bool& accept) {
      EXPECT_EQ(grid, g);
      log.push_back(selecting ? "+" + std::to_string(Id(ds)) : "-");
      if (selecting ? Id(ds) == refuseId : refuseLeave) accept = false;
    };
    EXPECT_TRUE(ui::ShowInFront(form));
    EXPECT_TRUE(testsupport::WaitSettled(grid->Handle()));
  }
  ~SelectForm() { form->Free(); }
  int Rows() { return grid->DataLink()->RecordCount(); }
  // The record shown in the first data row.
  int TopId() { return ds->RecNo() - grid->DataLink()->ActiveRecord(); }
  // Selects the records (the log starts afresh after).
  void Select(const std::vector<int>& ids) {
    for (int id : ids) {
      ds->MoveBy(id - ds->RecNo());
      grid->SelectRecord();
    }
    log.clear();
  }
  // The records whose bookmarks the list holds, in record order.
  std::vector<int> SelectedIds() {
    std::vector<int> ids;
    ds->DisableControls();
    TBookmark saved = ds->GetBookmark();
    for (ds->First(); !ds->Eof(); ds->Next())
      if (grid->RecordInSelectedList()) ids.push_back(Id(ds));
    ds->GotoBookmark(saved);
    ds->EnableControls();
    return ids;
  }
  // The marks as they are, and as a paint rebuilds them.
  std::string MarksAsTheyAre() {
    std::string marks;
    for (int r = 0; r < grid->RowMarks()->Count(); ++r) marks += grid->RowMarks()->Get(r);
    return marks;
  }
  std::string Marks() {
    grid->RefreshSelectedMarks();
    return MarksAsTheyAre();
  }
};

std::vector<int> Span(int from, int to) {
  std::vector<int> v;
  for (int i = from; i <= to; ++i) v.push_back(i);
  return v;
}

TEST(GridMultiSelect, SingleRecordsTheirMarksAndTheVeto) {
  // The same steps over bookmarks that compare as 0 and as 2 for one record.
  for (bool twoForSame : {false, true}) {
    SCOPED_TRACE(twoForSame ? "2 for one record" : "0 for one record");
    auto ds = twoForSame ? Numbers<TTwoForSameData>(30) : Numbers(30);
    SelectForm f(ds.get());
    const int rows = f.Rows();
    ASSERT_GE(rows, 6);
    std::string none(static_cast<size_t>(f.grid->VisibleRowCount()), 'F');
    EXPECT_EQ(none, f.Marks());

    f.Select({2, 4});
    std::string marks = none;
    marks[1] = marks[3] = 'T';
    EXPECT_EQ(marks, f.Marks());
    EXPECT_EQ((std::vector<int>{2, 4}), f.SelectedIds());
    // Selecting a selected record again offers nothing and adds nothing.
    ds->MoveBy(-2);
    f.grid->SelectRecord();
    EXPECT_TRUE(f.log.empty());
    EXPECT_EQ(2u, f.grid->SelectedList().size());

    // A refused record stays out; a refused unselection keeps the record.
    f.refuseId = 3;
    ds->MoveBy(1);
    f.grid->SelectRecord();
    EXPECT_EQ(std::vector<std::string>{"+3"}, f.log);
    EXPECT_FALSE(f.grid->IsSelectedRecord());
    ds->MoveBy(1);
    f.refuseLeave = true;
    f.grid->UnselectRecord();
    EXPECT_TRUE(f.grid->IsSelectedRecord());
    f.refuseLeave = false;
    f.grid->UnselectRecord();
    EXPECT_FALSE(f.grid->IsSelectedRecord());
    EXPECT_EQ((std::vector<std::string>{"+3", "-", "-"}), f.log);
    EXPECT_EQ(std::vector<int>{2}, f.SelectedIds());

    // In edit state no row shows as selected.
    ds->MoveBy(-2);
    ds->Edit();
    EXPECT_EQ(none, f.Marks());
    EXPECT_FALSE(f.grid->IsSelectedRecord());
    ds->Cancel();
    marks = none;
    marks[1] = 'T';
    EXPECT_EQ(marks, f.Marks());

    // Clearing asks nobody.
    f.log.clear();
    f.grid->UnselectAll();
    EXPECT_TRUE(f.log.empty());
    EXPECT_TRUE(f.grid->SelectedList().empty());
    EXPECT_EQ(none, f.MarksAsTheyAre());
    EXPECT_EQ(none, f.Marks());
  }
}

TEST(GridMultiSelect, RangesInBothDirectionsKeepTheClickedRecordWhereItWas) {
  struct Case {
    const char* name;
    int clicked, anchor;
    std::vector<int> before;  // selected before the range
    int refuse;               // refused on entry
    bool refuseLeave;         // unselections refused
    std::vector<int> selected;
    std::vector<std::string> log;  // empty: not checked
    size_t entries;                // bookmarks in the list
  };
  const Case cases[] = {
      {"down in the window", 13, 18, {}, 0, false, Span(13, 18), {"+13", "+14", "+15", "+16", "+17", "+18"}, 6},
      {"up in the window", 18, 13, {}, 0, false, Span(13, 18), {"+13", "+14", "+15", "+16", "+17", "+18"}, 6},
      {"anchor above the window", 14, 3, {}, 0, false, Span(3, 14), {}, 12},
      {"anchor below the window", 12, 35, {}, 0, false, Span(12, 35), {}, 24},
      {"veto down", 13, 18, {}, 15, false, {13, 14, 16, 17, 18}, {}, 5},
      {"veto up", 18, 13, {}, 15, false, {13, 14, 16, 17, 18}, {}, 5},
      {"selected ones leave first",
       13,
       18,
       {14, 30},
       0,
       false,
       {13, 14, 15, 16, 17, 18, 30},
       {"-", "+13", "+14", "+15", "+16", "+17", "+18"},
       7},
      {"a refused leave keeps its entry", 18, 13, {14}, 0, true, Span(13, 18), {"-", "+13", "+14", "+15", "+16", "+17", "+18"}, 7},
  };
  auto ds = Numbers(40);
  SelectForm f(ds.get());
  const int rows = f.Rows();
  ASSERT_GE(rows, 10);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    f.grid->UnselectAll();
    f.refuseId = 0;
    f.refuseLeave = false;
    f.Select(c.before);
    ds->MoveBy(c.anchor - ds->RecNo());
    TBookmark anchor = ds->GetBookmark();
    // The window shows records 11 on, the clicked one current.
    ds->First();
    ds->MoveBy(10 + rows - 1);
    ds->MoveBy(c.clicked - ds->RecNo());
    ASSERT_EQ(11, f.TopId());
    const int row = f.grid->DataLink()->ActiveRecord();
    const int gridRow = f.grid->Row(), topRow = f.grid->TopRow();
    f.refuseId = c.refuse;
    f.refuseLeave = c.refuseLeave;

    f.grid->SelectRecordRange(ds->GetBookmark(), anchor);
    EXPECT_EQ(c.clicked, Id(ds.get()));
    EXPECT_EQ(row, f.grid->DataLink()->ActiveRecord());
    EXPECT_EQ(gridRow, f.grid->Row());
    EXPECT_EQ(topRow, f.grid->TopRow());
    EXPECT_EQ(11, f.TopId());
    if (!c.log.empty()) {
      EXPECT_EQ(c.log, f.log);
    }
    EXPECT_EQ(c.selected, f.SelectedIds());
    EXPECT_EQ(c.entries, f.grid->SelectedList().size());
  }
}

TEST(GridMultiSelect, AShiftClickSelectsFromTheAnchorDownOrUp) {
  auto ds = Numbers(40);
  SelectForm f(ds.get());
  f.grid->SetMultiSelectOptions(kxgrid::msoAutoUnselect | kxgrid::msoShiftSelect);
  const int rows = f.Rows();
  ASSERT_GE(rows, 9);
  auto click = [&](int dataRow, bool shift) {
    RECT r = f.grid->CellRect(2, dataRow + f.grid->TitleOffset());
    LPARAM at = MAKELPARAM(r.left + 3, r.top + 3);
    HWND h = f.grid->Handle();
    SendMessageA(h, WM_LBUTTONDOWN, MK_LBUTTON | (shift ? MK_SHIFT : 0), at);
    SendMessageA(h, WM_LBUTTONUP, shift ? MK_SHIFT : 0, at);
  };
  struct Case {
    const char* name;
    int anchorRow, clickedRow;
  } cases[] = {{"down", 1, 7}, {"up", 7, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Records 11 on in the window.
    ds->First();
    ds->MoveBy(10 + rows - 1);
    click(c.anchorRow, false);
    click(c.clickedRow, true);
    EXPECT_EQ(11 + c.clickedRow, Id(ds.get()));
    EXPECT_EQ(c.clickedRow, f.grid->DataLink()->ActiveRecord());
    EXPECT_EQ(11, f.TopId());
    EXPECT_EQ(Span(11 + std::min(c.anchorRow, c.clickedRow), 11 + std::max(c.anchorRow, c.clickedRow)),
              f.SelectedIds());
  }
}

TEST(GridMultiSelect, TheSelectionDoesNotOutliveItsCursor) {
  auto other = Numbers(10);
  struct Case {
    const char* name;
    std::function<void(SelectForm&)> change;
  } cases[] = {
      {"closed and opened again", [](SelectForm& f) { f.ds->Close(); f.ds->Open(); }},
      {"another dataset on the source", [&](SelectForm& f) { f.source->SetDataSet(other.get()); }},
      {"another source on the grid",
       [&](SelectForm& f) {
         auto* source = Create<TDataSource>(f.form);
         source->SetDataSet(other.get());
         f.grid->SetDataSource(source);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto ds = Numbers(10);
    SelectForm f(ds.get());
    f.Select({2, 3});
    ASSERT_EQ(2u, f.grid->SelectedList().size());
    c.change(f);
    EXPECT_TRUE(f.grid->SelectedList().empty());
    f.ds = f.grid->DataSource()->DataSet();
    f.ds->First();
    f.ds->MoveBy(1);
    EXPECT_EQ(std::string(static_cast<size_t>(f.grid->VisibleRowCount()), 'F'), f.Marks());
    EXPECT_TRUE(f.SelectedIds().empty());
  }
}

}  // namespace
