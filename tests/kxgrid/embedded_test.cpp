// Controls embedded in the published grid's cells, driven by the keyboard and the mouse
// (SendInput): an edit of the form over its cell that takes the typed letter and writes its
// field on exit, the grid's own date picker over date cells, Alt+Down into a drop-down,
// check boxes toggled by Space and clicks, Enter that breaks the line of a control that wants
// returns, a row-select grid that keeps its top row, entries that name no fitting control, no
// cell hint over the cell a control shows in, and embedded controls that outlive the grid.
// Its grids sit on a TForm shown in front, so it takes the desktop for itself.
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Dialogs.h"
#include "gridFixture.h"
#include "kxdbdatetimepicker.h"
#include "kxdbedit.h"
#include "testSupport.h"

using namespace vcl;
using gridfix::GridForm;
using kxgrid::TkxDBGrid;
using testsupport::WaitUntil;

namespace {

// An edit of the set that counts how often it is destroyed.
class TCountedEdit : public kx::TkxDBEdit {
  VCL_CLASS(TCountedEdit, kx::TkxDBEdit)
 public:
  using kx::TkxDBEdit::TkxDBEdit;
  static int destroyed;
  ~TCountedEdit() override { ++destroyed; }
};
int TCountedEdit::destroyed = 0;

// The form the set shows one record on; controls on it are never embedded.
class TkxRecordViewForm : public TForm {
  VCL_CLASS(TkxRecordViewForm, TForm)
 public:
  using TForm::TForm;
};

bool SameRect(const RECT& a, const RECT& b) { return EqualRect(&a, &b) != FALSE; }

// A grid whose CITY cells are edited by an edit of the form.
struct EditForm : GridForm {
  kx::TkxDBEdit* edit = Create<kx::TkxDBEdit>(form);
  explicit EditForm(TDataSet* ds) : GridForm(ds) {
    edit->SetName("CityEdit");
    edit->SetParent(form);
    edit->SetBounds(8, 280, 100, 21);
    gridfix::SetControlTypes(grid, {"CITY;CustomEdit;CityEdit"});
    // As the form reader ends: the grid takes the named controls in.
    grid->Loaded();
  }
};

// Shows the form, focuses the grid on the field's cell of the first record, and waits for
// the cell's control to show over it.
TWinControl* ControlOverCell(GridForm& gf, const char* field) {
  auto* g = gf.grid;
  if (!gf.Show() || !gf.Focus()) return nullptr;
  g->DataLink()->DataSet()->First();
  g->SelectColumnByFieldName(field);
  TWinControl* control = nullptr;
  bool shown = WaitUntil([&] {
    gf.Repaint();
    ui::Pump(10);
    control = g->CurrentControl();
    return control && control->Visible() && control->HandleAllocated() && IsWindowVisible(control->Handle());
  });
  return shown ? control : nullptr;
}

TEST(EmbeddedControls, ALetterTypedOnTheCellLandsInTheControlAndReachesTheFieldOnExit) {
  auto ds = gridfix::People(5);
  EditForm ef(ds.get());
  auto* g = ef.grid;
  // Prepared: hidden, on the grid, bound to the grid's source and the entry's field.
  EXPECT_FALSE(ef.edit->Visible());
  EXPECT_EQ(ef.edit->Parent(), g);
  EXPECT_EQ(ef.edit->DataSource(), ef.source);
  EXPECT_EQ(ef.edit->DataField(), "CITY");
  TWinControl* control = ControlOverCell(ef, "CITY");
  ASSERT_EQ(control, ef.edit);
  EXPECT_TRUE(SameRect(control->BoundsRect(), g->CellRect(g->Col(), g->Row())));
  EXPECT_EQ(ef.edit->Text(), "Natal");
  // The cell has its control: no in-place editor.
  EXPECT_TRUE(g->CellHasControl(g->Col(), g->Row()));
  EXPECT_FALSE(g->CanEditShow());
  ui::Type("z");
  ASSERT_TRUE(WaitUntil([&] { return ef.edit->Text().find('z') != std::string::npos; })) << ef.edit->Text();
  EXPECT_EQ(GetFocus(), ef.edit->Handle());
  std::string typed = ef.edit->Text();
  // Back to the grid: the edit writes its field.
  g->SetFocus();
  ASSERT_TRUE(WaitUntil([&] { return GetFocus() == g->Handle(); }));
  EXPECT_EQ(ds->FieldByName("CITY")->AsString(), typed);
  EXPECT_EQ(ds->State(), dsEdit);
  // A control character stays with the grid.
  ASSERT_TRUE(ef.Focus());
  SendMessageA(g->Handle(), WM_CHAR, 3, 0);
  EXPECT_EQ(GetFocus(), g->Handle());
  ds->Cancel();
}

// Enter typed into a multi-line control of the cell: with WantReturns the grid gives the return
// back and the line breaks (also when the grid turns returns into Tabs), and the record gets
// the two lines when the focus goes back to the grid; without it the return stays with the
// grid as before: the focus goes back to the grid and the text keeps one line.
TEST(EmbeddedControls, EnterBreaksTheLineOfAControlThatWantsReturns) {
  struct Case {
    const char* what;
    bool wantReturns;
    bool enterToTab;
  };
  const Case cases[] = {
      {"wants returns", true, false},
      {"wants returns, Enter to Tab", true, true},
      {"takes no returns", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto ds = gridfix::People(5);
    GridForm gf(ds.get());
    auto* g = gf.grid;
    if (c.enterToTab) g->SetKeyOptions(g->KeyOptions() | kxgrid::dgEnterToTab);
    auto* city = Create<kx::TkxDBEdit>(gf.form);
    city->SetName("CityEdit");
    city->SetParent(gf.form);
    city->SetBounds(8, 280, 200, 21);
    city->SetWordWrap(true);
    city->SetWantReturns(c.wantReturns);
    gridfix::SetControlTypes(g, {"CITY;CustomEdit;CityEdit"});
    g->Loaded();
    ASSERT_EQ(ControlOverCell(gf, "CITY"), city);
    ASSERT_NE(GetWindowLongA(city->Handle(), GWL_STYLE) & ES_MULTILINE, 0);
    ASSERT_EQ(city->Text(), "Natal");
    // F2 takes the focus into the control; End puts the caret after the text.
    ui::Press(VK_F2);
    ASSERT_TRUE(WaitUntil([&] { return GetFocus() == city->Handle(); }));
    ui::Type("{END}");
    ui::Press(VK_RETURN);
    ASSERT_TRUE(WaitUntil([&] { return GetFocus() == city->Handle() || GetFocus() == g->Handle(); }));
    if (c.wantReturns) {
      EXPECT_EQ(GetFocus(), city->Handle());
      ui::Type("x");
      EXPECT_TRUE(WaitUntil([&] { return city->Text() == "Natal\r\nx"; })) << city->Text();
      g->SetFocus();
      ASSERT_TRUE(WaitUntil([&] { return GetFocus() == g->Handle(); }));
      EXPECT_EQ(ds->FieldByName("CITY")->AsString(), "Natal\r\nx");
    } else {
      EXPECT_EQ(GetFocus(), g->Handle());
      EXPECT_EQ(city->Text(), "Natal");
      EXPECT_EQ(ds->FieldByName("CITY")->AsString(), "Natal");
    }
    ds->Cancel();
  }
}

TEST(EmbeddedControls, DateCellsGetTheGridsPickerOverTheCell) {
  auto ds = gridfix::People(5);
  GridForm gf(ds.get());
  auto* g = gf.grid;
  std::vector<kx::TkxDBCustomDateTimePicker*> created;
  g->OnCreateDateTimePicker = [&](TObject* sender, kx::TkxDBCustomDateTimePicker* p) {
    EXPECT_EQ(sender, g);
    created.push_back(p);
  };
  TWinControl* control = ControlOverCell(gf, "BORN");
  ASSERT_NE(control, nullptr);
  ASSERT_EQ(control, g->DateTimePicker());
  EXPECT_EQ(created, std::vector<kx::TkxDBCustomDateTimePicker*>{g->DateTimePicker()});
  EXPECT_EQ(control->Owner(), g);
  EXPECT_TRUE(SameRect(control->BoundsRect(), g->CellRect(g->Col(), g->Row())));
  EXPECT_EQ(g->DateTimePicker()->DataField(), "BORN");
  // Away and back: the same picker, announced once.
  g->SelectColumnByFieldName("NAME");
  ASSERT_TRUE(WaitUntil([&] { return !control->Visible(); }));
  ASSERT_EQ(ControlOverCell(gf, "BORN"), control);
  EXPECT_EQ(created.size(), 1u);
  // Switched off, the date cell is an ordinary one.
  g->SetEditControlOptions(g->EditControlOptions() | kxgrid::ecoDisableDateTimePicker);
  EXPECT_FALSE(g->CellHasControl(g->Col(), g->Row()));
}

TEST(EmbeddedControls, AScreenWithAPickerInACellACheckBoxColumnAndMarkedRows) {
  auto ds = gridfix::People(8);
  GridForm gf(ds.get());
  auto* g = gf.grid;
  gridfix::SetControlTypes(g, {"CITY;CheckBox;Natal;Recife"});
  g->SetOptions(g->Options() | kxgrid::dgMultiSelect);
  ds->Edit();
  ds->FieldByName("BORN")->SetAsDateTime(EncodeDate(1990, 7, 14));
  ds->Post();
  ASSERT_TRUE(gf.Show());
  // With several records selectable, a control shows on a marked record.
  for (int recNo : {3, 5, 1}) {
    ds->SetRecNo(recNo);
    g->SelectRecord();
  }
  TWinControl* picker = ControlOverCell(gf, "BORN");
  ASSERT_NE(picker, nullptr);
  ASSERT_EQ(picker, g->DateTimePicker());
  gf.Repaint();
  ASSERT_TRUE(testsupport::WaitSettled(g->Handle()));
  auto shot = gf.Snapshot();
  gridfix::SaveArtifact(shot.get(), "dbgrid_picker_checkboxes_marks");
  // The picker lies exactly on its cell, its button at the right end.
  RECT cell = g->CellRect(g->Col(), g->Row());
  EXPECT_TRUE(SameRect(picker->BoundsRect(), cell));
  int face = 0;
  for (int x = cell.right - 12; x < cell.right - 2; ++x)
    if (gridfix::PixelOf(shot.get(), x, (cell.top + cell.bottom) / 2) == gridfix::Rgb(clBtnFace)) ++face;
  EXPECT_GT(face, 0);
  // Its date is written on it.
  const uint32_t ground = gridfix::PixelOf(shot.get(), cell.left + 2, cell.top + 2);
  int text = 0;
  for (int x = cell.left + 2; x < cell.left + 40; ++x)
    for (int y = cell.top + 2; y < cell.bottom - 2; ++y)
      if (gridfix::PixelOf(shot.get(), x, y) != ground) ++text;
  EXPECT_GT(text, 10);
  // Check boxes: a dark frame in the middle of each city cell, no text.
  const int cityCol = g->IndicatorOffset() + ds->FieldByName("CITY")->Index();
  for (int row = 1; row <= 4; ++row) {
    RECT r = g->CellRect(cityCol, row);
    int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
    int dark = 0;
    for (int x = cx - 6; x <= cx + 6; ++x)
      if (ui::Shot::Dark(gridfix::PixelOf(shot.get(), x, cy - 5)) || ui::Shot::Dark(gridfix::PixelOf(shot.get(), x, cy + 4)))
        ++dark;
    EXPECT_GT(dark, 6) << row;
    EXPECT_FALSE(ui::Shot::Dark(gridfix::PixelOf(shot.get(), r.left + 4, cy))) << row;
  }
  // Marked rows (records 1, 3 and 5) are highlighted, the others are not.
  const int nameCol = g->IndicatorOffset() + ds->FieldByName("NAME")->Index();
  for (int row = 1; row <= 6; ++row) {
    RECT r = g->CellRect(nameCol, row);
    bool marked = row == 1 || row == 3 || row == 5;
    EXPECT_EQ(gridfix::PixelOf(shot.get(), r.right - 3, r.bottom - 3) == gridfix::Rgb(clHighlight), marked) << row;
  }
}

TEST(EmbeddedControls, AltDownOpensTheControlsDropDown) {
  auto ds = gridfix::People(5);
  GridForm gf(ds.get());
  auto* g = gf.grid;
  ASSERT_NE(ControlOverCell(gf, "BORN"), nullptr);
  auto* picker = g->DateTimePicker();
  ASSERT_FALSE(picker->IsDroppedDown());
  ASSERT_EQ(GetFocus(), g->Handle());
  INPUT in[] = {ui::Key(VK_MENU, false), ui::Key(VK_DOWN, false), ui::Key(VK_DOWN, true), ui::Key(VK_MENU, true)};
  SendInput(4, in, sizeof(INPUT));
  EXPECT_TRUE(WaitUntil([&] { return picker->IsDroppedDown(); }));
  EXPECT_EQ(ds->RecNo(), 1);  // the grid did not move down
  picker->CloseUp(false);
}

TEST(EmbeddedControls, SpaceAndClicksToggleCheckBoxes) {
  auto ds = gridfix::People(5);
  GridForm gf(ds.get());
  auto* g = gf.grid;
  gridfix::SetControlTypes(g, {"CITY;CheckBox;Natal;Recife"});
  ASSERT_TRUE(gf.Show());
  ASSERT_TRUE(gf.Focus());
  HWND h = g->Handle();
  struct Case {
    const char* what;
    bool singleClick;
    std::function<void(const RECT&)> act;
    int toggles;
  };
  auto click = [&](const RECT& r) { ui::ClickAt(h, (r.left + r.right) / 2, (r.top + r.bottom) / 2); };
  auto doubleClick = [&](const RECT& r) {
    LPARAM at = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    SendMessageA(h, WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageA(h, WM_LBUTTONUP, 0, at);
    SendMessageA(h, WM_LBUTTONDBLCLK, MK_LBUTTON, at);
    SendMessageA(h, WM_LBUTTONUP, 0, at);
  };
  auto mouseDoubleClick = [&](const RECT& r) { ui::DoubleClickAt(h, (r.left + r.right) / 2, (r.top + r.bottom) / 2); };
  const Case cases[] = {
      {"Space", false, [](const RECT&) { ui::Press(VK_SPACE); }, 1},
      {"a click", false, click, 0},
      {"a double click", false, doubleClick, 1},
      {"a double click of the mouse", false, mouseDoubleClick, 1},
      {"a click with single-click toggling", true, click, 1},
      {"a double click with single-click toggling", true, doubleClick, 1},
      {"a double click of the mouse with single-click toggling", true, mouseDoubleClick, 1},
  };
  for (const Case& c : cases) {
    ds->Cancel();
    ds->First();
    g->SetEditControlOptions(c.singleClick ? kxgrid::ecoCheckboxSingleClick | kxgrid::ecoSearchOwnerForm
                                           : kxgrid::ecoSearchOwnerForm);
    g->SelectColumnByFieldName("CITY");
    ASSERT_TRUE(gf.Focus()) << c.what;
    RECT cell = g->CellRect(g->Col(), g->Row());
    ui::WaitPastDoubleClickTime();
    c.act(cell);
    ASSERT_TRUE(testsupport::WaitSettled(g->Handle())) << c.what;
    const char* expected = c.toggles == 1 ? "Recife" : "Natal";
    EXPECT_EQ(ds->FieldByName("CITY")->AsString(), expected) << c.what;
    EXPECT_FALSE(g->EditorMode()) << c.what;
  }
  ds->Cancel();
}

TEST(EmbeddedControls, ARowSelectGridKeepsItsTopRow) {
  auto ds = gridfix::People(50);
  GridForm gf(ds.get());
  auto* g = gf.grid;
  ASSERT_TRUE(gf.Show());
  ASSERT_TRUE(gf.Focus());
  for (bool titles : {true, false}) {
    kxgrid::TkxDBGridOptions o = g->Options() | kxgrid::dgRowSelect;
    g->SetOptions(titles ? o | kxgrid::dgTitles : o & ~kxgrid::dgTitles);
    const int top = titles ? 1 : 0;
    g->SetTopRow(top + 2);
    EXPECT_EQ(g->TopRow(), top) << titles;
    ui::Press(VK_NEXT);
    ui::Press(VK_DOWN);
    EXPECT_EQ(g->TopRow(), top) << titles;
    EXPECT_GT(ds->RecNo(), 1) << titles;
  }
}

TEST(EmbeddedControls, AnEntryThatNamesNoFittingControlLeavesAnOrdinaryCell) {
  auto ds = gridfix::People(5);
  GridForm gf(ds.get());
  auto* g = gf.grid;
  auto* edit = Create<kx::TkxDBEdit>(gf.form);
  edit->SetName("CityEdit");
  edit->SetParent(gf.form);
  edit->SetBounds(8, 280, 100, 21);
  auto* panel = Create<TPanel>(gf.form);
  panel->SetName("Panel1");
  panel->SetParent(gf.form);
  panel->SetBounds(120, 280, 40, 21);
  // A form the set shows one record on, with an edit of the grid's form on it.
  auto* view = Create<TkxRecordViewForm>(gf.form);
  auto* viewEdit = Create<kx::TkxDBEdit>(gf.form);
  viewEdit->SetName("ViewEdit");
  viewEdit->SetParent(view);
  ASSERT_TRUE(gf.Show());
  ASSERT_TRUE(gf.Focus());
  struct Case {
    const char* what;
    std::vector<const char*> entries;
    bool embeds;
  };
  const Case cases[] = {
      {"an edit of the form", {"CITY;CustomEdit;CityEdit"}, true},
      {"a missing control", {"CITY;CustomEdit;NoSuchEdit"}, false},
      {"a control that is no edit", {"CITY;Combo;Panel1"}, false},
      {"the field's name in other letters", {"city;CustomEdit;CityEdit"}, false},
      {"an edit on a record view form", {"CITY;CustomEdit;ViewEdit"}, false},
      {"a missing control before an edit", {"CITY;CustomEdit;NoSuchEdit", "CITY;CustomEdit;CityEdit"}, false},
  };
  for (const Case& c : cases) {
    TStringList types;
    for (const char* e : c.entries) types.Add(e);
    g->SetControlType(types);
    g->SelectColumnByFieldName("CITY");
    int col = g->Col(), row = g->Row();
    TWinControl* control = nullptr;
    EXPECT_EQ(g->GetCustomControl(col, row, control), c.embeds) << c.what;
    EXPECT_EQ(g->CellHasControl(col, row), c.embeds) << c.what;
    if (c.embeds) continue;
    // Typing opens the in-place editor as on any cell.
    ASSERT_TRUE(gf.Focus()) << c.what;
    SendMessageA(g->Handle(), WM_CHAR, 'q', 0);
    ASSERT_NE(g->InplaceEditor(), nullptr) << c.what;
    EXPECT_TRUE(g->EditorMode()) << c.what;
    EXPECT_EQ(g->InplaceEditor()->Text(), "q") << c.what;
    g->SetEditorMode(false);
    ds->Cancel();
  }
  EXPECT_EQ(viewEdit->Parent(), view);
}

// No cell hint over the current cell while its embedded control shows there; the same
// clipped texts get one elsewhere, and on that cell once the control is hidden.
TEST(EmbeddedControls, NoHintOverTheCellItsControlShowsIn) {
  auto ds = gridfix::People(5);
  EditForm ef(ds.get());
  auto* g = ef.grid;
  gridfix::SetColumns(g, {"NAME\t10", "CITY\t2"});
  g->SetOptions(g->Options() | kxgrid::dgShowCellHint);
  TWinControl* control = ControlOverCell(ef, "CITY");
  ASSERT_EQ(control, ef.edit);
  HWND h = g->Handle();
  RECT current = g->CellRect(g->Col(), g->Row()), below = g->CellRect(g->Col(), g->Row() + 1);
  auto hintAt = [&](const RECT& cell) {
    SendMessageA(h, WM_MOUSEMOVE, 0, MAKELPARAM(cell.left + 2, cell.top + 3));
    return g->HintWindow() != nullptr;
  };
  EXPECT_TRUE(hintAt(below));
  EXPECT_FALSE(hintAt(current));
  g->HideCustomControl();
  ASSERT_FALSE(control->Visible());
  EXPECT_TRUE(hintAt(below));
  EXPECT_TRUE(hintAt(current));
}

TEST(EmbeddedControls, EmbeddedControlsOutliveTheGridAndAreFreedOnce) {
  struct Case {
    const char* what;
    bool editFirst;      // the edit is made (and listed on the form) before the grid
    bool ownedByModule;  // a separate owner holds the edit
    bool gridAlone;      // the grid goes first, by itself
    bool moduleFirst;    // the edit's owner goes before the form
  };
  const Case cases[] = {
      {"the grid alone", false, false, true, false},
      {"the form, edit made first", true, false, false, false},
      {"the form, grid made first", false, false, false, false},
      {"the module, then the form", false, true, false, true},
      {"the form, then the module", false, true, false, false},
  };
  for (const Case& c : cases) {
    TCountedEdit::destroyed = 0;
    auto ds = gridfix::People(5);
    std::unique_ptr<TComponent> module(Create<TComponent>());
    TForm* form = Create<TForm>();
    form->SetBounds(30, 30, 560, 340);
    TCountedEdit* edit = nullptr;
    auto makeEdit = [&] {
      edit = Create<TCountedEdit>(c.ownedByModule ? module.get() : static_cast<TComponent*>(form));
      edit->SetName("CityEdit");
      edit->SetAutoSize(false);  // the height it is given is the one to come back
      edit->SetParent(form);
      edit->SetBounds(8, 280, 100, 21);
    };
    if (c.editFirst) makeEdit();
    auto* source = Create<TDataSource>(form);
    auto* g = Create<TkxDBGrid>(form);
    g->SetParent(form);
    g->SetBounds(8, 8, 520, 260);
    if (!c.editFirst) makeEdit();
    source->SetDataSet(ds.get());
    g->SetDataSource(source);
    TStringList types;
    types.Add(c.ownedByModule ? "CITY;CustomEdit;Module.CityEdit" : "CITY;CustomEdit;CityEdit");
    if (c.ownedByModule) module->SetName("Module");
    // The dataset's owner holds the module's edit.
    module->InsertComponent(ds.get());
    g->SetControlType(types);
    g->Loaded();
    ASSERT_EQ(edit->Parent(), g) << c.what;
    ASSERT_TRUE(ui::ShowInFront(form)) << c.what;
    ASSERT_TRUE(testsupport::WaitSettled(form->Handle())) << c.what;
    if (c.gridAlone) {
      g->Free();
      EXPECT_EQ(TCountedEdit::destroyed, 0) << c.what;
      EXPECT_EQ(form->FindComponent("CityEdit"), edit) << c.what;
      EXPECT_EQ(edit->Parent(), form) << c.what;
      EXPECT_TRUE(edit->Visible()) << c.what;
      EXPECT_TRUE(SameRect(edit->BoundsRect(), RECT{8, 280, 108, 301})) << c.what;
    }
    if (c.moduleFirst) {
      module->RemoveComponent(ds.get());
      module.reset();
      EXPECT_EQ(TCountedEdit::destroyed, 1) << c.what;
      ui::Repaint(form->Handle());
    }
    form->Free();
    if (module) {
      module->RemoveComponent(ds.get());
      module.reset();
    }
    EXPECT_EQ(TCountedEdit::destroyed, 1) << c.what;
  }
}

}  // namespace
