// The grid's layout and its rows: columns from the dataset's fields or from the Selected
// list (widths in characters, titles, read-only marks), the written-back widths after a
// resize, columns following the fields' order, width, label and alignment changed at run
// time, property limits, the empty grid, the record buffer following the visible rows,
// the vertical scroll bar, and the change events (row, column entry, footer).
// Its grids sit on a TForm shown in front, so it takes the desktop for itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "Dialogs.h"
#include "gridFixture.h"

using namespace vcl;
using gridfix::GridForm;

namespace {

// A font of the grid's whose "0" is 7 pixels wide when the machine has one; the width found.
int PickSevenPixelFont(TFont& font) {
  TCanvas c;
  for (const char* name : {"Tahoma", "Arial", "MS Sans Serif", "Verdana"})
    for (int h = -9; h >= -16; --h) {
      c.Font().SetName(name);
      c.Font().SetHeight(h);
      if (c.TextWidth("0") == 7) {
        font.SetName(name);
        font.SetHeight(h);
        return 7;
      }
    }
  c.Font().Assign(&font);
  return c.TextWidth("0");
}

TEST(GridLayout, SelectedLinesGiveColumnsWidthsTitlesAndWriteWidthsBack) {
  auto ds = gridfix::People(20);
  GridForm gf(ds.get());
  auto* g = gf.grid;
  int zero = PickSevenPixelFont(g->Font());
  gridfix::SetColumns(g, {"NAME\t10\tFull~Name", "CITY\t6\tTown\tT", "GHOST\t5\tNo such field"});
  g->SetTitleLines(2);
  ASSERT_TRUE(gf.Show());
  g->LayoutChanged();
  // The line of the missing field is gone; the others are the columns in order.
  ASSERT_EQ(g->Selected().Count(), 2);
  ASSERT_EQ(g->ColCount(), 3);
  EXPECT_EQ(g->kxGridFields(0)->FieldName(), "NAME");
  EXPECT_EQ(g->kxGridFields(1)->FieldName(), "CITY");
  EXPECT_EQ(g->ColWidths(1), 10 * zero + 4);
  if (zero == 7) {
    EXPECT_EQ(g->ColWidths(1), 74);
  }
  EXPECT_EQ(g->kxColumnTitle(g->kxGridFields(0), "NAME"), "Full~Name");
  TCanvas c;
  c.Font().Assign(&g->TitleFont());
  EXPECT_EQ(g->RowHeights(0), c.TextHeight("W") * 2 + 4);
  // Token 3 missing reads "F" (editable, a tab stop); "T" makes the column read-only.
  EXPECT_EQ(g->kxGetSelectedToken("NAME", 3), "F");
  EXPECT_FALSE(g->kxColumnReadOnly(g->kxColumnByName("NAME")));
  EXPECT_TRUE(g->kxColumnReadOnly(g->kxColumnByName("city")));
  EXPECT_TRUE(g->TabStops(1));
  EXPECT_FALSE(g->TabStops(2));
  EXPECT_EQ(g->kxGetSelectedToken("NOPE", 1), "");

  // A resize writes the width back in characters, keeping title and read-only mark.
  g->SetColWidths(1, 60);
  EXPECT_EQ(g->Selected().Get(0), "NAME\t" + std::to_string((60 - 4 + std::max(0, zero / 2 - 3)) / zero) +
                                      "\tFull~Name");
  if (zero == 7) {
    EXPECT_EQ(g->Selected().Get(0), "NAME\t8\tFull~Name");
  }
  g->SetColWidths(2, 4 + 3 * zero);
  EXPECT_EQ(g->Selected().Get(1), "CITY\t3\tTown\tT");

  // A column move rewrites the order with data column indices.
  std::vector<std::pair<int, int>> moves;
  g->OnColumnMoved = [&](TObject*, int from, int to) { moves.emplace_back(from, to); };
  g->MoveColumn(2, 1);
  EXPECT_EQ(moves, (std::vector<std::pair<int, int>>{{1, 0}}));
  EXPECT_EQ(g->Selected().Get(0), "CITY\t3\tTown\tT");
  EXPECT_EQ(g->kxGridFields(0)->FieldName(), "CITY");
}

TEST(GridLayout, BadWidthTokensFallBackOnTheFieldsDisplayWidth) {
  auto ds = gridfix::People(5);
  GridForm gf(ds.get());
  auto* g = gf.grid;
  g->SetUseTFields(false);
  ASSERT_TRUE(gf.Show());
  TCanvas c;
  c.Font().Assign(&g->Font());
  int zero = c.TextWidth("0");
  int display = ds->FieldByName("NAME")->DisplayWidth();
  for (const char* line : {"NAME", "NAME\t\tTitle", "NAME\tabc\tTitle", "NAME\t12x"}) {
    TStringList sel;
    sel.Add(line);
    g->SetSelected(sel);
    g->LayoutChanged();  // never raises out of the layout
    ASSERT_EQ(g->ColCount(), 2) << line;
    EXPECT_GE(g->ColWidths(1), display * zero + 4) << line;
  }
  // The grid stays usable: a resize writes a proper width.
  g->SetColWidths(1, 4 + 5 * zero);
  EXPECT_EQ(g->kxGetSelectedToken("NAME", 1), "5");
}

TEST(GridLayout, PropertyLimitsAndTheEmptyGrid) {
  GridForm gf(nullptr);
  auto* g = gf.grid;
  ASSERT_TRUE(gf.Show());
  // Without a dataset: one data column and one empty data row.
  EXPECT_EQ(g->ColCount(), 2);
  EXPECT_EQ(g->RowCount(), 2);
  g->SetRowHeightPercent(0);
  EXPECT_EQ(g->RowHeightPercent(), 100);
  g->SetTitleLines(0);
  EXPECT_EQ(g->TitleLines(), 1);
  g->SetFooterHeight(-5);
  EXPECT_EQ(g->FooterHeight(), 0);
  // An inactive dataset is the same.
  auto ds = gridfix::People(3);
  ds->Close();
  gf.source->SetDataSet(ds.get());
  g->LayoutChanged();
  EXPECT_EQ(g->ColCount(), 2);
  EXPECT_EQ(g->RowCount(), 2);
  // With UseTFields off and no Selected line an active dataset still gives one column.
  ds->Open();
  g->SetUseTFields(false);
  g->LayoutChanged();
  EXPECT_EQ(g->kxGridFieldCount(), 0);
  EXPECT_EQ(g->ColCount(), 2);
  // UseTFields: every visible field, in field order.
  g->SetUseTFields(true);
  ds->FieldByName("NOTE")->SetVisible(false);
  g->LayoutChanged();
  EXPECT_EQ(g->ColCount(), 1 + 5);
  // More than 16380 mapped fields is the library's grid error.
  auto* link = g->DataLink();
  link->ClearMapping();
  for (int i = 0; i < 16380; ++i) ASSERT_TRUE(link->AddMapping("ID"));
  EXPECT_EQ(link->MapCapacity(), 16380);
  try {
    link->AddMapping("ID");
    FAIL() << "no error";
  } catch (const EInvalidGridOperation& e) {
    EXPECT_EQ(e.Message(), "Grid \xE9 requerido para apresentar mais de 256 colunas");
  }
  EXPECT_EQ(link->MapCount(), 16380);
  g->LayoutChanged();
}

TEST(GridLayout, PerfectRowFitSizesOnlyADesignedGridToWholeRows) {
  auto ds = gridfix::People(100);
  GridForm gf(ds.get());
  auto* g = gf.grid;
  ASSERT_TRUE(gf.Show());
  struct Case {
    const char* what;
    bool designing;
    bool option;
    bool fits;
  };
  const std::vector<Case> cases = {
      {"run time with the option", false, true, false},
      {"designed without the option", true, false, false},
      {"designed with the option", true, true, true},
  };
  for (const auto& c : cases) {
    g->SetOptions(g->Options() & ~kxgrid::TkxDBGridOptions(kxgrid::dgPerfectRowFit));
    g->SetDesigning(false, false);
    // A height that cuts a row.
    int start = g->CellRect(0, 2).top + 5 * g->DefaultRowHeight() + g->DefaultRowHeight() / 2;
    g->SetHeight(start);
    g->SetDesigning(c.designing, false);
    kxgrid::TkxDBGridOptions o = g->Options();
    g->SetOptions(c.option ? o | kxgrid::dgPerfectRowFit : o);
    ASSERT_TRUE(testsupport::WaitSettled(g->Handle()));
    if (!c.fits) {
      EXPECT_EQ(g->Height(), start) << c.what;
      continue;
    }
    EXPECT_NE(g->Height(), start) << c.what;
    int bottom = g->CellRect(0, g->RowCount() - 1).top + g->DefaultRowHeight() + 1;
    int expected = g->kxHorzScrollBarShown() ? GetSystemMetrics(SM_CYHSCROLL) + bottom + 5 - 1 : bottom + 4;
    EXPECT_EQ(g->Height(), expected) << c.what;
    // Fitted once, it stays.
    EXPECT_FALSE(g->PerfectRowFit()) << c.what;
  }
  g->SetDesigning(false, false);
}

TEST(GridLayout, IndicatorButtonStaysInTheCornerAndSetsTheIndicatorWidth) {
  auto ds = gridfix::People(5);
  GridForm gf(ds.get());
  auto* g = gf.grid;
  ASSERT_TRUE(gf.Show());
  auto* b = Create<kxgrid::TkxIButton>(gf.form);
  b->SetParent(g);
  b->Loaded();
  EXPECT_EQ(g->IndicatorButton(), b);
  b->SetBounds(5, 7, 24, 30);
  EXPECT_EQ(b->Left(), 0);
  EXPECT_EQ(b->Top(), 0);
  EXPECT_EQ(g->IndicatorWidth(), 23);
  EXPECT_EQ(g->ColWidths(0), 23);
  // The title row follows the button's height (one less with row lines).
  EXPECT_EQ(g->RowHeights(0), 29);
}

class TUnsequenced : public base::TJnMemoryData {
  VCL_CLASS(TUnsequenced, base::TJnMemoryData)
 public:
  using base::TJnMemoryData::TJnMemoryData;
  bool IsSequenced() override { return false; }
};

SCROLLINFO VBar(HWND h) {
  SCROLLINFO si{};
  si.cbSize = sizeof si;
  si.fMask = SIF_ALL;
  GetScrollInfo(h, SB_VERT, &si);
  return si;
}

// A field hidden while the grid shows its dataset takes its column away at once; shown
// again, the column comes back in its place.
TEST(GridLayout, AFieldHiddenOrShownAtRunTimeLeavesOrJoinsTheColumns) {
  auto ds = gridfix::People(5);
  GridForm gf(ds.get());
  auto* g = gf.grid;
  ASSERT_TRUE(gf.Show());
  auto columns = [g] {
    std::vector<std::string> names;
    for (int i = 0; i < g->kxGridFieldCount(); ++i) names.push_back(g->kxGridFields(i)->FieldName());
    return names;
  };
  const std::vector<std::string> all{"ID", "NAME", "CITY", "AMOUNT", "BORN", "NOTE"};
  ASSERT_EQ(columns(), all);
  const int cols = g->ColCount();
  ds->FieldByName("CITY")->SetVisible(false);
  EXPECT_EQ(columns(), (std::vector<std::string>{"ID", "NAME", "AMOUNT", "BORN", "NOTE"}));
  EXPECT_EQ(g->ColCount(), cols - 1);
  EXPECT_EQ(g->kxColumnByName("CITY"), g->kxColumnByName("NO SUCH FIELD")) << "the default column";
  ds->FieldByName("CITY")->SetVisible(true);
  EXPECT_EQ(columns(), all);
  EXPECT_EQ(g->ColCount(), cols);
  // The cells follow: the third data column shows the city again.
  std::string text;
  g->GetFieldText(2, text);
  EXPECT_EQ(text, ds->FieldByName("CITY")->DisplayText());
}

// A column moved by the user gives its field the Index of the field it lands on, and the
// columns follow the dataset's new field order at once, hidden fields left out; a shown
// field's width, label and alignment changed by the host lay the columns out again too.
TEST(GridLayout, FieldOrderWidthLabelAndAlignmentChangedAtRunTimeRelayTheColumns) {
  auto ds = gridfix::People(5);
  GridForm gf(ds.get());
  auto* g = gf.grid;
  ds->FieldByName("NAME")->SetVisible(false);
  ASSERT_TRUE(gf.Show());
  ASSERT_TRUE(g->UseTFields());
  auto columns = [g] {
    std::vector<std::string> names;
    for (int i = 0; i < g->kxGridFieldCount(); ++i) names.push_back(g->kxGridFields(i)->FieldName());
    return names;
  };
  ASSERT_EQ(columns(), (std::vector<std::string>{"ID", "CITY", "AMOUNT", "BORN", "NOTE"}));
  // ID moved onto AMOUNT: the fields are NAME, CITY, AMOUNT, ID, BORN, NOTE.
  std::vector<std::pair<int, int>> moves;
  g->OnColumnMoved = [&](TObject*, int from, int to) { moves.emplace_back(from, to); };
  g->MoveColumn(1, 3);
  EXPECT_EQ(moves, (std::vector<std::pair<int, int>>{{0, 2}}));
  EXPECT_EQ(ds->FieldByName("ID")->Index(), 3);
  EXPECT_EQ(columns(), (std::vector<std::string>{"CITY", "AMOUNT", "ID", "BORN", "NOTE"}));
  std::string text;
  g->GetFieldText(2, text);
  EXPECT_EQ(text, ds->FieldByName("ID")->DisplayText());
  EXPECT_FALSE(ds->FieldByName("NAME")->Visible());

  // CITY is the first data column now.
  TField* city = ds->FieldByName("CITY");
  ASSERT_EQ(g->kxGridFields(0), city);
  TCanvas c;
  c.Font().Assign(&g->Font());
  const int zero = c.TextWidth("0");
  const std::string label = "The town where the person lives today";
  c.Font().Assign(&g->TitleFont());
  const int labelWidth = c.TextWidth(label) + 4;
  struct Case {
    const char* change;
    std::function<void()> apply;
    int width;  // of the CITY column afterwards
  };
  const std::vector<Case> cases = {
      {"DisplayWidth 30", [&] { city->SetDisplayWidth(30); }, 30 * zero + 4},
      {"DisplayWidth 2", [&] { city->SetDisplayWidth(2); }, std::max(2 * zero + 4, c.TextWidth("CITY") + 4)},
      {"DisplayLabel", [&] { city->SetDisplayLabel(label); }, std::max(2 * zero + 4, labelWidth)},
      {"Alignment", [&] { city->SetAlignment(taRightJustify); }, std::max(2 * zero + 4, labelWidth)},
  };
  for (const auto& k : cases) {
    gf.Repaint();
    ASSERT_FALSE(GetUpdateRect(g->Handle(), nullptr, FALSE)) << k.change;
    k.apply();
    EXPECT_EQ(g->ColWidths(1), k.width) << k.change;
    EXPECT_TRUE(GetUpdateRect(g->Handle(), nullptr, FALSE)) << k.change << ": the grid paints again";
  }
  EXPECT_EQ(g->kxColumnTitle(city, "CITY"), label);
}

TEST(GridRows, BufferFollowsTheVisibleRowsAndTheScrollBarFollowsTheRecord) {
  auto ds = gridfix::People(100);
  GridForm gf(ds.get());
  auto* g = gf.grid;
  ASSERT_TRUE(gf.Show());
  int visible = g->VisibleRowCount();
  EXPECT_EQ(g->DataLink()->BufferCount(), visible);
  EXPECT_EQ(g->RowCount(), visible + 1);
  g->SetHeight(g->Height() + 3 * (g->DefaultRowHeight() + 1));
  ASSERT_TRUE(testsupport::WaitSettled(g->Handle()));
  EXPECT_EQ(g->VisibleRowCount(), visible + 3);
  EXPECT_EQ(g->DataLink()->BufferCount(), visible + 3);
  // Sequenced: the position is the record number, the page the visible rows.
  ds->MoveBy(41);
  SCROLLINFO si = VBar(g->Handle());
  EXPECT_EQ(si.nMin, 1);
  EXPECT_EQ(si.nPos, 42);
  EXPECT_EQ(static_cast<int>(si.nPage), g->VisibleRowCount());
  EXPECT_EQ(si.nMax, 100 + g->VisibleRowCount() - 1);
  EXPECT_EQ(g->Row(), g->DataLink()->ActiveRecord() + 1);
}

TEST(GridRows, ScrollBarOfDatasetsWithoutRecordNumbersAndOfTinyOnes) {
  {
    auto ds = std::make_unique<TUnsequenced>(nullptr);
    ds->FieldDefs().Add("ID", ftInteger);
    ds->Open();
    for (int i = 1; i <= 50; ++i) ds->AppendRecord({Variant(i)});
    ds->First();
    GridForm gf(ds.get());
    ASSERT_TRUE(gf.Show());
    struct Case {
      const char* where;
      std::function<void()> go;
      int pos;
    };
    std::vector<Case> cases = {{"first", [&] { ds->First(); }, 0},
                               {"middle", [&] { ds->MoveBy(20); }, 2},
                               {"last", [&] { ds->Last(); }, 4}};
    for (const auto& c : cases) {
      c.go();
      SCROLLINFO si = VBar(gf.grid->Handle());
      EXPECT_EQ(si.nMin, 0) << c.where;
      EXPECT_EQ(si.nMax, 4) << c.where;
      EXPECT_EQ(si.nPos, c.pos) << c.where;
    }
  }
  {
    // One record on a grid of one row: fewer than two positions give a full bar.
    auto ds = gridfix::People(1);
    GridForm gf(ds.get(), 300, 40);
    ASSERT_TRUE(gf.Show());
    ASSERT_EQ(gf.grid->VisibleRowCount(), 1);
    SCROLLINFO si = VBar(gf.grid->Handle());
    EXPECT_EQ(si.nMin, 1);
    EXPECT_EQ(si.nMax, 1001);
    EXPECT_EQ(si.nPage, 1000u);
  }
}

class TSameRecordCompare : public base::TJnMemoryData {
  VCL_CLASS(TSameRecordCompare, base::TJnMemoryData)
 public:
  using base::TJnMemoryData::TJnMemoryData;
  bool answerTwo = false;
  int CompareBookmarks(const TBookmark& a, const TBookmark& b) override {
    return answerTwo ? 2 : base::TJnMemoryData::CompareBookmarks(a, b);
  }
};

TEST(GridRows, ChangeEventsFireOncePerRecordAndColumnEntryWaitsForTheWindow) {
  auto ds = std::make_unique<TSameRecordCompare>(nullptr);
  ds->FieldDefs().Add("ID", ftInteger);
  ds->FieldDefs().Add("NAME", ftString, 10);
  ds->Open();
  for (int i = 1; i <= 30; ++i) ds->AppendRecord({Variant(i), Variant("n")});
  ds->First();
  GridForm gf(ds.get());
  auto* g = gf.grid;
  std::vector<std::string> log;
  g->OnRowChanged = [&](TObject*) { log.push_back("row"); };
  g->OnColEnter = [&](TObject*) { log.push_back("colenter"); };
  g->OnUpdateFooter = [&](TObject*) { log.push_back("footer"); };
  // The link became active before the window: the column entry waits for it.
  gf.source->SetDataSet(nullptr);
  gf.source->SetDataSet(ds.get());
  g->SetDataSource(gf.source);
  EXPECT_FALSE(g->HandleAllocated());
  EXPECT_TRUE(log.empty());
  ASSERT_TRUE(gf.Show());
  auto enter = std::find(log.begin(), log.end(), "colenter");
  ASSERT_NE(enter, log.end());
  EXPECT_EQ(std::count(log.begin(), log.end(), "colenter"), 1);
  ASSERT_NE(enter + 1, log.end());
  EXPECT_EQ(*(enter + 1), "footer");
  // One OnRowChanged per record change, none when nothing moved; each is a cell change too.
  g->OnCellChanged = [&](TObject*) { log.push_back("cell"); };
  log.clear();
  ds->Next();
  ds->MoveBy(5);
  ds->MoveBy(0);
  EXPECT_EQ(log, (std::vector<std::string>{"row", "cell", "row", "cell"}));
  // A column change is a cell change without a row change.
  log.clear();
  g->SetSelectedIndex(1);
  EXPECT_EQ(log, (std::vector<std::string>{"colenter", "cell"}));
  g->OnCellChanged = nullptr;
  // A comparison answering 2 counts as the same record.
  log.clear();
  ds->answerTwo = true;
  ds->Next();
  EXPECT_EQ(std::count(log.begin(), log.end(), "row"), 0);
  ds->answerTwo = false;
  // A failing handler leaves the grid usable.
  g->OnRowChanged = [&](TObject*) { throw Exception("handler failed"); };
  EXPECT_THROW(ds->Next(), Exception);
  g->OnRowChanged = [&](TObject*) { log.push_back("row"); };
  log.clear();
  ds->Next();
  EXPECT_EQ(std::count(log.begin(), log.end(), "row"), 1);
}

}  // namespace
