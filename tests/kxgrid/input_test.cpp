// The user at the grid: typed text through the in-place editor with picture masks (the
// grid mask switch, beeps, OnCheckValue), dates, pastes and deletes by every road, refusals,
// typed text kept through a relayout of the columns; the key table; returns that no editor
// takes given back; Tab walking and leaving the grid, and the editor kept after a Tab whose
// post is refused; deleting with confirmation; title
// clicks and column drags with their own message loop; the host's mouse
// moves with the keys held; the wheel a record a notch; cell hints and their font; and the
// grid over the query dataset.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "../bde/bdeFixtures.h"
#include "DBTables.h"
#include "Dialogs.h"
#include "StdCtrls.h"
#include "gridFixture.h"
#include "kxIntl.h"
#include "kxQuery.h"

using namespace vcl;
using gridfix::GridForm;
using kxgrid::TkxInplaceEdit;

namespace {

struct Answers {
  std::vector<std::string> boxes;
  std::vector<unsigned> beeps;
  int answer = mrOk;
  ResponderScope scope{TResponder{[this](const TMessageRequest& r) {
                                    boxes.push_back(r.text);
                                    return answer;
                                  },
                                  nullptr, [this](unsigned t) { beeps.push_back(t); }}};
};

void Char(TWinControl* c, char ch) { SendMessageA(c->Handle(), WM_CHAR, static_cast<unsigned char>(ch), 0); }

// Focuses the cell of the field on the current record and shows the editor.
TkxInplaceEdit* EditCell(GridForm& gf, const std::string& field) {
  auto* g = gf.grid;
  EXPECT_TRUE(gf.Focus());
  g->SetSelectedIndex(g->DataLink()->DataSet()->FieldByName(field)->Index());
  g->SetEditorMode(true);
  EXPECT_TRUE(testsupport::WaitSettled(g->Handle()));
  return dynamic_cast<TkxInplaceEdit*>(g->InplaceEditor());
}

TEST(GridEditing, PictureMasksCheckKeysOnlyWhenTheGridColumnSaysSo) {
  auto ds = gridfix::People(5);
  GridForm gf(ds.get());
  auto* g = gf.grid;
  Answers answers;
  std::vector<std::pair<TObject*, bool>> checks;
  g->OnCheckValue = [&](TObject* sender, bool passes) { checks.emplace_back(sender, passes); };
  ASSERT_TRUE(gf.Show());
  struct Case {
    const char* entry;
    bool checked;
  };
  for (const Case& c : {Case{"CITY\t###\tT\tF", false}, Case{"CITY\t###\tT", false}, Case{"CITY\t###\tT\tT", true}}) {
    TStringList masks;
    masks.Add(c.entry);
    g->SetPictureMasks(masks);
    ds->First();
    TkxInplaceEdit* e = EditCell(gf, "CITY");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->HasPicture(), c.checked) << c.entry;
    e->SelectAll();
    checks.clear();
    answers.beeps.clear();
    Char(e, '1');
    Char(e, '2');
    Char(e, 'x');  // at the end: an error
    if (!c.checked) {
      EXPECT_EQ(e->Text(), "12x") << c.entry;
      EXPECT_TRUE(checks.empty()) << c.entry;
    } else {
      EXPECT_EQ(e->Text(), "12") << c.entry;
      EXPECT_EQ(answers.beeps.size(), 1u) << c.entry;
      // The editor is the sender; the incomplete text does not pass.
      ASSERT_EQ(checks.size(), 2u);
      EXPECT_EQ(checks[0].first, e);
      EXPECT_FALSE(checks[1].second);
      // A bad key inside the text passes to the edit, flagged as failing.
      e->SetSelStart(1);
      e->SetSelLength(0);
      checks.clear();
      Char(e, 'y');
      EXPECT_EQ(e->Text(), "1y2");
      ASSERT_EQ(checks.size(), 1u);
      EXPECT_FALSE(checks[0].second);
      EXPECT_EQ(answers.beeps.size(), 1u);
    }
    ds->Cancel();
    g->SetEditorMode(false);
  }
}

// Fields whose width, label or alignment the host changes while a cell is being typed in
// lay the grid out again, and a resize maps its rows again; the typed text stays (in the
// editor through the layout) and leaving the cell writes it.
TEST(GridEditing, FieldLayoutChangesWhileTypingKeepTheTypedText) {
  auto ds = gridfix::People(5);
  GridForm gf(ds.get());
  auto* g = gf.grid;
  ASSERT_TRUE(gf.Show());
  TkxInplaceEdit* e = EditCell(gf, "CITY");
  ASSERT_NE(e, nullptr);
  e->SelectAll();
  for (char ch : std::string("Olinda")) Char(e, ch);
  ASSERT_EQ(e->Text(), "Olinda");
  ASSERT_EQ(ds->State(), dsEdit);
  const int before = g->ColWidths(g->Col());
  ds->FieldByName("AMOUNT")->SetDisplayWidth(25);
  ds->FieldByName("NAME")->SetDisplayLabel("Full name");
  ds->FieldByName("BORN")->SetAlignment(taCenter);
  ds->FieldByName("CITY")->SetDisplayWidth(ds->FieldByName("CITY")->DisplayWidth() + 5);
  EXPECT_GT(g->ColWidths(g->Col()), before);
  EXPECT_TRUE(e->Visible());
  EXPECT_EQ(e->Text(), "Olinda");
  // A taller grid buffers more rows (the editor may go), and the typed text stays pending.
  g->SetHeight(g->Height() + 2 * g->DefaultRowHeight());
  ASSERT_TRUE(testsupport::WaitSettled(g->Handle()));
  EXPECT_EQ(ds->State(), dsEdit);
  EXPECT_EQ(g->SelectedField(), ds->FieldByName("CITY"));
  g->SetSelectedIndex(ds->FieldByName("NAME")->Index());  // leaving the cell writes it
  EXPECT_EQ(ds->FieldByName("CITY")->AsString(), "Olinda");
  ds->Post();
  EXPECT_EQ(ds->FieldByName("CITY")->AsString(), "Olinda");
}

TEST(GridEditing, ARefusedPictureWhoseReportReturnsStillWritesTheText) {
  auto ds = gridfix::People(5);
  GridForm gf(ds.get());
  auto* g = gf.grid;
  Answers answers;
  TStringList masks;
  masks.Add("CITY\t###\tT\tT");
  g->SetPictureMasks(masks);
  int reports = 0;
  kx::kxIntl()->OnValidationErrorUsingMask = [&](TObject*, TField*, std::string&, bool& doDefault) {
    ++reports;
    doDefault = false;
  };
  ASSERT_TRUE(gf.Show());
  TkxInplaceEdit* e = EditCell(gf, "CITY");
  ASSERT_NE(e, nullptr);
  e->SelectAll();
  Char(e, '1');
  Char(e, '2');
  EXPECT_EQ(ds->State(), dsEdit);
  g->SetSelectedIndex(ds->FieldByName("NAME")->Index());  // leaving the cell writes it
  EXPECT_EQ(reports, 1);
  EXPECT_EQ(ds->FieldByName("CITY")->AsString(), "12");
  ds->Post();
  EXPECT_EQ(ds->FieldByName("CITY")->AsString(), "12");
  kx::kxIntl()->OnValidationErrorUsingMask = nullptr;
}

TEST(GridEditing, DatesPastesAndRefusals) {
  auto ds = gridfix::People(5);
  GridForm gf(ds.get());
  auto* g = gf.grid;
  Answers answers;
  // The in-place editor takes the date (the published grid would embed its picker).
  g->SetEditControlOptions(g->EditControlOptions() | kxgrid::ecoDisableDateTimePicker);
  ASSERT_TRUE(gf.Show());
  // A date alone is stored at midnight.
  TkxInplaceEdit* e = EditCell(gf, "BORN");
  ASSERT_NE(e, nullptr);
  for (char c : std::string("15/03/2024")) Char(e, c);
  g->SetSelectedIndex(ds->FieldByName("NAME")->Index());
  EXPECT_DOUBLE_EQ(ds->FieldByName("BORN")->AsDateTime(), EncodeDate(2024, 3, 15));
  ds->Post();
  // A paste starts edit state.
  ASSERT_EQ(ds->State(), dsBrowse);
  e = EditCell(gf, "NAME");
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, 8);
  memcpy(GlobalLock(mem), "Pasted", 7);
  GlobalUnlock(mem);
  SetClipboardData(CF_TEXT, mem);
  CloseClipboard();
  SendMessageA(e->Handle(), WM_PASTE, 0, 0);
  EXPECT_EQ(ds->State(), dsEdit);
  ds->Cancel();
  // An empty dataset without insert refuses editing.
  auto empty = gridfix::People(0);
  gf.source->SetDataSet(empty.get());
  g->SetKeyOptions(kxgrid::dgAllowDelete);
  e = EditCell(gf, "NAME");
  EXPECT_FALSE(g->CanEditModify());
  if (e) {
    Char(e, 'Z');
    EXPECT_EQ(e->Text(), "");
  }
  EXPECT_EQ(empty->State(), dsBrowse);
  EXPECT_EQ(empty->RecordCount(), 0);
}

void PutOnClipboard(const std::string& text) {
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, text.size() + 1);
  memcpy(GlobalLock(mem), text.c_str(), text.size() + 1);
  GlobalUnlock(mem);
  SetClipboardData(CF_TEXT, mem);
  CloseClipboard();
}

std::string ClipboardText() {
  std::string text;
  if (!OpenClipboard(nullptr)) return "(clipboard busy)";
  if (HANDLE data = GetClipboardData(CF_TEXT)) {
    if (const char* p = static_cast<const char*>(GlobalLock(data))) text = p;
    GlobalUnlock(data);
  }
  CloseClipboard();
  return text;
}

// Shows the editor on the field of the first record, with the focus in it, the record in
// browse state.
TkxInplaceEdit* EditorWithTheFocus(GridForm& gf, const std::string& field) {
  gf.grid->DataLink()->DataSet()->First();
  TkxInplaceEdit* e = EditCell(gf, field);
  if (!e) return nullptr;
  EXPECT_TRUE(testsupport::WaitUntil([e] {
    if (GetFocus() != e->Handle()) e->SetFocus();
    ui::Pump(10);
    return GetFocus() == e->Handle();
  }));
  return e;
}

// Leaves the NAME cell for CITY, which writes the editor's text: the field then holds
// expected. The record's change is cancelled and the editor put away for the next case.
void LeaveTheNameCell(GridForm& gf, const char* expected, const std::string& what) {
  TDataSet* ds = gf.source->DataSet();
  gf.grid->SetSelectedIndex(ds->FieldByName("CITY")->Index());
  EXPECT_EQ(ds->FieldByName("NAME")->AsString(), expected) << what;
  ds->Cancel();
  gf.grid->SetEditorMode(false);
}

// A paste into the editor of a record in browse state, by every road a user has (the
// message, the host's Edit menu, the keys), puts the record into edit state and keeps the
// pasted text, which reaches the field when the cell is left; a field that cannot be changed
// takes no paste.
TEST(GridEditing, PastesStartEditingAndReachTheField) {
  auto ds = gridfix::People(5);
  GridForm gf(ds.get());
  Answers answers;
  ASSERT_TRUE(gf.Show());
  struct Road {
    const char* what;
    std::function<void(TkxInplaceEdit*)> paste;
  };
  const Road roads[] = {
      {"WM_PASTE", [](TkxInplaceEdit* e) { SendMessageA(e->Handle(), WM_PASTE, 0, 0); }},
      {"the host's Edit menu",
       [&](TkxInplaceEdit*) {
         if (auto* edit = dynamic_cast<TCustomEdit*>(gf.form->ActiveControl())) edit->PasteFromClipboard();
       }},
      {"Shift+Insert", [](TkxInplaceEdit*) { ui::Press(VK_INSERT, true); }},
      {"Ctrl+V", [](TkxInplaceEdit*) { ui::CtrlKey('V'); }},
  };
  for (bool readOnly : {false, true}) {
    ds->FieldByName("NAME")->SetReadOnly(readOnly);
    for (const Road& road : roads) {
      const std::string what = std::string(road.what) + (readOnly ? ", read-only field" : "");
      PutOnClipboard("Pasted");
      TkxInplaceEdit* e = EditorWithTheFocus(gf, "NAME");
      ASSERT_NE(e, nullptr) << what;
      ASSERT_EQ(ds->State(), dsBrowse) << what;
      e->SelectAll();
      road.paste(e);
      EXPECT_EQ(e->Text(), readOnly ? "Person 1" : "Pasted") << what;
      EXPECT_EQ(ds->State(), readOnly ? dsBrowse : dsEdit) << what;
      LeaveTheNameCell(gf, readOnly ? "Person 1" : "Pasted", what);
    }
  }
  ds->FieldByName("NAME")->SetReadOnly(false);
}

// Delete and Shift+Delete (cut) in the editor put the record into edit state before they
// change the text, so that the change reaches the field when the cell is left; a field that
// cannot be changed refuses them and keeps its text.
TEST(GridEditing, DeleteKeysStartEditingOrAreRefused) {
  auto ds = gridfix::People(5);
  GridForm gf(ds.get());
  Answers answers;
  ASSERT_TRUE(gf.Show());
  struct Case {
    const char* what;
    bool shift;
    bool selected;  // the whole text, else the caret at its start
    bool readOnly;
    const char* text;  // in the editor and, once the cell is left, in the field
  };
  const Case cases[] = {
      {"Delete on the selection", false, true, false, ""},
      {"Delete at the caret", false, false, false, "erson 1"},
      {"Shift+Delete", true, true, false, ""},
      {"Delete, read-only field", false, true, true, "Person 1"},
      {"Shift+Delete, read-only field", true, true, true, "Person 1"},
  };
  for (const Case& c : cases) {
    ds->FieldByName("NAME")->SetReadOnly(c.readOnly);
    PutOnClipboard("before");
    TkxInplaceEdit* e = EditorWithTheFocus(gf, "NAME");
    ASSERT_NE(e, nullptr) << c.what;
    ASSERT_EQ(ds->State(), dsBrowse) << c.what;
    if (c.selected) {
      e->SelectAll();
    } else {
      e->SetSelStart(0);
      e->SetSelLength(0);
    }
    ui::Press(VK_DELETE, c.shift);
    EXPECT_EQ(e->Text(), c.text) << c.what;
    EXPECT_EQ(ds->State(), c.readOnly ? dsBrowse : dsEdit) << c.what;
    if (c.shift) {
      EXPECT_EQ(ClipboardText(), c.readOnly ? "before" : "Person 1") << c.what;
    }
    LeaveTheNameCell(gf, c.text, c.what);
  }
  ds->FieldByName("NAME")->SetReadOnly(false);
}

TEST(GridKeys, TheKeyTable) {
  auto ds = gridfix::People(100);
  GridForm gf(ds.get());
  auto* g = gf.grid;
  Answers answers;
  ASSERT_TRUE(gf.Show());
  ASSERT_TRUE(gf.Focus());
  int visible = g->VisibleRowCount();
  struct Case {
    const char* what;
    std::function<void()> setup;
    WORD key;
    TShiftState shift;
    std::function<void()> check;
  };
  auto at = [&](int recNo, int col) {
    return [&, recNo, col] {
      ds->Cancel();
      g->SetReadOnly(false);
      ds->SetRecNo(recNo);
      g->SetSelectedIndex(col);
    };
  };
  auto rec = [&](const char* what, int recNo) {
    return [&, what, recNo] { EXPECT_EQ(ds->RecNo(), recNo) << what; };
  };
  auto col = [&](const char* what, int index) {
    return [&, what, index] { EXPECT_EQ(g->SelectedIndex(), index) << what; };
  };
  const int last = ds->Fields().Count() - 1;
  std::vector<Case> cases = {
      {"down", at(10, 1), VK_DOWN, 0, rec("down", 11)},
      {"up", at(10, 1), VK_UP, 0, rec("up", 9)},
      {"page down", at(10, 1), VK_NEXT, 0, rec("page down", 10 + visible)},
      {"page up", at(50, 1), VK_PRIOR, 0, rec("page up", 50 - visible)},
      {"ctrl+up: top row", at(50, 1), VK_UP, ssCtrl,
       [&] { EXPECT_EQ(g->DataLink()->ActiveRecord(), 0); }},
      {"ctrl+down: bottom row", at(50, 1), VK_DOWN, ssCtrl,
       [&] { EXPECT_EQ(g->DataLink()->ActiveRecord(), g->DataLink()->BufferCount() - 1); }},
      {"right", at(10, 1), VK_RIGHT, 0, col("right", 2)},
      {"left", at(10, 1), VK_LEFT, 0, col("left", 0)},
      {"ctrl+right", at(10, 1), VK_RIGHT, ssCtrl, col("ctrl+right", last)},
      {"ctrl+left", at(10, 3), VK_LEFT, ssCtrl, col("ctrl+left", 0)},
      {"home", at(10, 3), VK_HOME, 0, col("home", 0)},
      {"end", at(10, 1), VK_END, 0, col("end", last)},
      {"ctrl+home", at(10, 1), VK_HOME, ssCtrl, rec("ctrl+home", 1)},
      {"ctrl+end", at(10, 1), VK_END, ssCtrl, rec("ctrl+end", 100)},
      {"insert", at(10, 1), VK_INSERT, 0, [&] { EXPECT_EQ(ds->State(), dsInsert); }},
      {"insert, read-only grid", [&] { at(10, 1)(); g->SetReadOnly(true); }, VK_INSERT, 0,
       [&] { EXPECT_EQ(ds->State(), dsBrowse); }},
      {"down on the last record appends, read-only grid or not",
       [&] { at(100, 1)(); g->SetReadOnly(true); }, VK_DOWN, 0, [&] { EXPECT_EQ(ds->State(), dsInsert); }},
      {"down on an untouched new record at the end stays",
       [&] { at(100, 1)(); ds->Append(); }, VK_DOWN, 0,
       [&] { EXPECT_EQ(ds->State(), dsInsert); }},
      {"up on an untouched new record cancels it",
       [&] { at(100, 1)(); ds->Append(); }, VK_UP, 0,
       [&] {
         EXPECT_EQ(ds->State(), dsBrowse);
         EXPECT_EQ(ds->RecordCount(), 100);
       }},
      {"escape cancels an untouched edit", [&] { at(5, 1)(); ds->Edit(); }, VK_ESCAPE, 0,
       [&] { EXPECT_EQ(ds->State(), dsBrowse); }},
      {"f2 shows the editor", at(5, 1), VK_F2, 0, [&] { EXPECT_TRUE(g->EditorMode()); }},
  };
  for (const auto& c : cases) {
    c.setup();
    WORD key = c.key;
    g->KeyDown(key, c.shift);
    c.check();
    g->SetEditorMode(false);
  }
  ds->Cancel();
  g->SetReadOnly(false);
  // Ctrl+Delete asks first; Cancel keeps the record and still takes the key.
  ds->SetRecNo(7);
  answers.answer = mrCancel;
  WORD key = VK_DELETE;
  g->KeyDown(key, ssCtrl);
  EXPECT_EQ(key, 0);
  EXPECT_EQ(ds->RecordCount(), 100);
  ASSERT_EQ(answers.boxes.size(), 1u);
  EXPECT_EQ(answers.boxes[0], "Exclui o registro?");
  answers.answer = mrOk;
  key = VK_DELETE;
  g->KeyDown(key, ssCtrl);
  EXPECT_EQ(ds->RecordCount(), 99);
}

// A typed return (also one that Enter-to-Tab turned into a Tab) that no editor of the grid
// takes goes back to its window; one that opens or closes the grid's editor is taken.
TEST(GridKeys, AReturnThatNoEditorTakesIsGivenBack) {
  auto ds = gridfix::People(5);
  GridForm gf(ds.get());
  auto* g = gf.grid;
  ASSERT_TRUE(gf.Show());
  ASSERT_TRUE(gf.Focus());
  g->SelectColumnByFieldName("NAME");
  const auto options = g->Options();
  struct Case {
    const char* what;
    bool editing;
    bool enterToTab;
    char typed;
    char given;      // the key as KeyPress leaves it
    bool editorOn;   // the grid's editor mode afterwards
  };
  const Case cases[] = {
      {"no editing: back", false, false, '\r', '\r', false},
      {"no editing, Enter to Tab: back as a return", false, true, '\r', '\r', false},
      {"a typed Tab stays a Tab", false, false, '\t', '\t', false},
      {"editing: the editor opens and takes it", true, false, '\r', 0, true},
      {"editing, editor open: it closes and the return goes back", true, false, '\r', '\r', false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto o = options & ~(kxgrid::dgEditing | kxgrid::dgAlwaysShowEditor);
    if (c.editing) o |= kxgrid::dgEditing;
    g->SetOptions(o);
    g->SetKeyOptions(c.enterToTab ? kxgrid::TkxDBGridKeyOptions(kxgrid::dgEnterToTab) : 0u);
    char key = c.typed;
    g->KeyPress(key);
    EXPECT_EQ(key, c.given);
    EXPECT_EQ(g->EditorMode(), c.editorOn);
  }
  g->SetEditorMode(false);
  ds->Cancel();
}

TEST(GridKeys, TabWalksTheRecordsOrLeavesTheGrid) {
  auto ds = gridfix::People(10);
  GridForm gf(ds.get());
  auto* g = gf.grid;
  auto* after = Create<TEdit>(gf.form);
  after->SetParent(gf.form);
  after->SetBounds(8, 280, 100, 20);
  gridfix::SetColumns(g, {"NAME\t10", "CITY\t10"});
  g->SetOptions(g->Options() & ~kxgrid::dgTabExitsOnLastCol);
  ASSERT_TRUE(gf.Show());
  after->Handle();
  ASSERT_TRUE(gf.Focus());
  ASSERT_EQ(GetFocus(), g->Handle());
  gridfix::KeyToFocus(VK_TAB);
  EXPECT_EQ(g->SelectedIndex(), 1);
  gridfix::KeyToFocus(VK_TAB);
  EXPECT_EQ(g->SelectedIndex(), 0);
  EXPECT_EQ(ds->RecNo(), 2);
  gridfix::KeyToFocus(VK_TAB, true);
  EXPECT_EQ(g->SelectedIndex(), 1);
  EXPECT_EQ(ds->RecNo(), 1);
  // Leaving from the last column moves the focus on.
  g->SetOptions(g->Options() | kxgrid::dgTabExitsOnLastCol);
  gridfix::KeyToFocus(VK_TAB);
  EXPECT_EQ(GetFocus(), after->Handle());
  EXPECT_EQ(ds->RecNo(), 1);
}

// A Tab that leaves a record whose post is refused reports the refusal and keeps the record;
// the grid that always shows its editor goes on showing it: the next column move shows it
// again, and typed keys reach it.
TEST(GridKeys, ATabWhosePostIsRefusedLeavesTheEditorShowing) {
  auto ds = gridfix::People(5);
  GridForm gf(ds.get());
  auto* g = gf.grid;
  gridfix::SetColumns(g, {"NAME\t10", "CITY\t10"});
  g->SetOptions((g->Options() | kxgrid::dgAlwaysShowEditor) & ~kxgrid::dgTabExitsOnLastCol);
  ds->BeforePost = [](TDataSet*) { throw EDatabaseError("Refused"); };
  ui::ExceptionCatcher caught;
  ASSERT_TRUE(gf.Show());
  // The grid or its editor has the focus.
  auto focusGrid = [g] {
    auto inGrid = [g] {
      HWND f = GetFocus();
      return f && (f == g->Handle() || GetParent(f) == g->Handle());
    };
    return testsupport::WaitUntil([&] {
      if (!inGrid()) g->SetFocus();
      ui::Pump(10);
      return inGrid();
    });
  };
  struct Case {
    const char* what;
    int recNo;
    const char* start;  // the column typed in
    bool back;          // Shift+Tab
    WORD key;           // the column move afterwards, with Ctrl
    const char* end;
  };
  const Case cases[] = {
      {"Tab from the last column, then Ctrl+Left", 1, "CITY", false, VK_LEFT, "NAME"},
      {"Shift+Tab from the first column, then Ctrl+Right", 3, "NAME", true, VK_RIGHT, "CITY"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ds->SetRecNo(c.recNo);
    ASSERT_TRUE(focusGrid());
    g->SelectColumnByFieldName(c.start);
    ASSERT_TRUE(testsupport::WaitSettled(g->Handle()));
    ui::Type("x");
    ASSERT_EQ(ds->State(), dsEdit);
    caught.messages.clear();
    ui::Press(VK_TAB, c.back);
    EXPECT_EQ(caught.messages, std::vector<std::string>{"Refused"});
    EXPECT_EQ(ds->State(), dsEdit);
    EXPECT_EQ(ds->RecNo(), c.recNo);
    ui::CtrlKey(c.key);
    EXPECT_EQ(g->SelectedField(), ds->FieldByName(c.end));
    ASSERT_NE(g->InplaceEditor(), nullptr);
    HWND editor = g->InplaceEditor()->Handle();
    EXPECT_TRUE(IsWindowVisible(editor));
    // Painting keeps it too.
    gf.Repaint();
    EXPECT_TRUE(IsWindowVisible(editor));
    EXPECT_EQ(GetFocus(), editor);
    ui::Type("{END}q");
    EXPECT_NE(g->InplaceEditor()->Text().find('q'), std::string::npos) << g->InplaceEditor()->Text();
    ds->Cancel();
  }
  ds->BeforePost = nullptr;
}

// Posts a title press, the moves and the release, and runs the press (and with it the drag
// loop that takes the rest out of the queue).
void PressTitle(HWND h, POINT down, const std::vector<POINT>& moves, POINT up) {
  PostMessageA(h, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(down.x, down.y));
  for (POINT p : moves) PostMessageA(h, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(p.x, p.y));
  PostMessageA(h, WM_LBUTTONUP, 0, MAKELPARAM(up.x, up.y));
  EXPECT_TRUE(testsupport::WaitSettled(h));
}

TEST(GridMouse, TitleClicksColumnDragsAndTheQuitMessage) {
  auto ds = gridfix::People(10);
  GridForm gf(ds.get());
  auto* g = gf.grid;
  gridfix::SetColumns(g, {"ID\t4", "NAME\t10", "CITY\t8"});
  g->SetTitleButtons(true);
  std::vector<std::string> clicks;
  std::vector<std::pair<int, int>> moves;
  g->OnTitleButtonClick = [&](TObject*, const std::string& n) { clicks.push_back(n); };
  g->OnColumnMoved = [&](TObject*, int from, int to) { moves.emplace_back(from, to); };
  ASSERT_TRUE(gf.Show());
  HWND h = g->Handle();
  RECT name = g->CellRect(2, 0);
  POINT p{name.left + 10, name.top + 5};
  // Two pixels or less: a click.
  PressTitle(h, p, {{p.x + 2, p.y + 2}}, {p.x + 2, p.y + 2});
  EXPECT_EQ(clicks, (std::vector<std::string>{"NAME"}));
  EXPECT_TRUE(moves.empty());
  EXPECT_NE(GetCapture(), h);
  // More: a drag; dropped right of the last column it goes last.
  RECT lastCell = g->CellRect(3, 0);
  PressTitle(h, p, {{p.x + 3, p.y}, {lastCell.right + 20, p.y}}, {lastCell.right + 20, p.y});
  EXPECT_EQ(clicks.size(), 1u);
  EXPECT_EQ(moves, (std::vector<std::pair<int, int>>{{1, 2}}));
  EXPECT_EQ(g->Selected().Get(2), "NAME\t10");
  EXPECT_NE(GetCapture(), h);
  // A quit message taken by the drag loop is posted again.
  MSG m;
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
  PostMessageA(h, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(p.x, p.y));
  PostQuitMessage(7);
  ASSERT_TRUE(PeekMessageA(&m, h, WM_LBUTTONDOWN, WM_LBUTTONDOWN, PM_REMOVE));
  DispatchMessageA(&m);
  EXPECT_NE(GetCapture(), h);
  ASSERT_TRUE(PeekMessageA(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(m.wParam, 7u);
}

// The cursor the grid sets for a hit test at the client point: WM_NCHITTEST with the screen
// point, then WM_SETCURSOR, as the window manager asks.
HCURSOR CursorAt(HWND h, POINT client) {
  SetCursor(LoadCursor(nullptr, IDC_CROSS));
  ClientToScreen(h, &client);
  SendMessageA(h, WM_NCHITTEST, 0, MAKELPARAM(client.x, client.y));
  SendMessageA(h, WM_SETCURSOR, reinterpret_cast<WPARAM>(h), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
  return GetCursor();
}

TEST(GridMouse, SizingCursorOnTitleBordersAndTheArrowWhileDesignedWithoutData) {
  auto ds = gridfix::People(10);
  GridForm gf(ds.get());
  auto* g = gf.grid;
  ASSERT_TRUE(gf.Show());
  HWND h = g->Handle();
  HCURSOR sizing = LoadCursor(nullptr, IDC_SIZEWE), arrow = LoadCursor(nullptr, IDC_ARROW);
  auto border = [&] {
    RECT r = g->CellRect(1, 0);
    return POINT{r.right, r.top + 3};
  };
  auto inCell = [&] {
    RECT r = g->CellRect(1, 1);
    return POINT{r.left + 10, r.top + 3};
  };
  struct Case {
    const char* what;
    bool designing;
    bool active;
    bool columnResize;
    bool onBorder;
    HCURSOR expected;  // nullptr: anything but the sizing cursor
  };
  const std::vector<Case> cases = {
      {"run time, on a title border", false, true, true, true, sizing},
      {"run time, inside a data cell", false, true, true, false, nullptr},
      {"run time, without column resizing", false, true, false, true, nullptr},
      {"run time, closed dataset, on the border", false, false, true, true, sizing},
      {"designed with data, on a title border", true, true, true, true, sizing},
      {"designed without data, on the border", true, false, true, true, arrow},
      {"designed without data, inside a cell", true, false, true, false, arrow},
  };
  for (const auto& c : cases) {
    g->SetDesigning(c.designing, false);
    if (c.active) ds->Open();
    else ds->Close();
    kxgrid::TkxDBGridOptions o = g->Options();
    g->SetOptions(c.columnResize ? o | kxgrid::dgColumnResize : o & ~kxgrid::TkxDBGridOptions(kxgrid::dgColumnResize));
    ASSERT_TRUE(testsupport::WaitSettled(g->Handle()));
    POINT p = c.onBorder ? border() : inCell();
    if (c.onBorder && c.columnResize) {
      EXPECT_TRUE(g->Sizing(p.x, p.y)) << c.what;
    }
    HCURSOR got = CursorAt(h, p);
    if (c.expected) {
      EXPECT_EQ(got, c.expected) << c.what;
    } else {
      EXPECT_NE(got, sizing) << c.what;
    }
  }
  g->SetDesigning(false, false);
}

// A grid that logs the multi-selection hooks the published grid fills in.
class TSelectLogGrid : public gridfix::TTestGrid {
  VCL_CLASS(TSelectLogGrid, gridfix::TTestGrid)
 public:
  using gridfix::TTestGrid::TTestGrid;
  std::vector<std::string> log;
  bool selected = false;
  void SelectRecord() override { log.push_back("select"); }
  void UnselectRecord() override { log.push_back("unselect"); }
  void UnselectAll() override { log.push_back("unselectall"); }
  bool IsSelectedRecord() override { return selected; }
};

TEST(GridMouse, ClicksWheelAndTheMultiSelectionHooks) {
  auto ds = gridfix::People(40);
  TForm* form = Create<TForm>();
  form->SetBounds(30, 30, 560, 320);
  auto* source = Create<TDataSource>(form);
  auto* g = Create<TSelectLogGrid>(form);
  g->SetParent(form);
  g->SetBounds(8, 8, 520, 260);
  source->SetDataSet(ds.get());
  g->SetDataSource(source);
  ASSERT_TRUE(ui::ShowInFront(form));
  HWND h = g->Handle();
  ASSERT_TRUE(testsupport::WaitSettled(h));
  std::vector<std::string> cells;
  g->OnCellChanged = [&](TObject*) { cells.push_back("cell"); };
  // A click on another row and column moves there: the record by the row difference.
  RECT target = g->CellRect(3, 4);
  SendMessageA(h, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(target.left + 3, target.top + 3));
  SendMessageA(h, WM_LBUTTONUP, 0, MAKELPARAM(target.left + 3, target.top + 3));
  EXPECT_EQ(ds->RecNo(), 4);
  EXPECT_EQ(g->SelectedIndex(), 2);
  EXPECT_EQ(g->Row(), 4);
  EXPECT_EQ(cells.size(), 1u);
  // The wheel moves one record a notch.
  SendMessageA(h, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA)), MAKELPARAM(100, 100));
  EXPECT_EQ(ds->RecNo(), 5);
  SendMessageA(h, WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), MAKELPARAM(100, 100));
  EXPECT_EQ(ds->RecNo(), 4);
  // Multi-selection: a plain click with msoAutoUnselect selects only the clicked record;
  // Ctrl toggles one record.
  g->SetOptions(g->Options() | kxgrid::dgMultiSelect);
  g->SetMultiSelectOptions(kxgrid::msoAutoUnselect);
  RECT other = g->CellRect(2, 2);
  SendMessageA(h, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(other.left + 3, other.top + 3));
  SendMessageA(h, WM_LBUTTONUP, 0, MAKELPARAM(other.left + 3, other.top + 3));
  EXPECT_EQ(g->log, (std::vector<std::string>{"unselectall", "select"}));
  g->log.clear();
  g->selected = true;
  SendMessageA(h, WM_LBUTTONDOWN, MK_LBUTTON | MK_CONTROL, MAKELPARAM(other.left + 3, other.top + 3));
  SendMessageA(h, WM_LBUTTONUP, MK_CONTROL, MAKELPARAM(other.left + 3, other.top + 3));
  EXPECT_EQ(g->log, (std::vector<std::string>{"unselect"}));
  form->Free();
}

TEST(GridMouse, VerticalScrollBarMessages) {
  auto ds = gridfix::People(100);
  GridForm gf(ds.get());
  auto* g = gf.grid;
  ASSERT_TRUE(gf.Show());
  int page = g->VisibleRowCount();
  struct Case {
    const char* what;
    int start;
    WPARAM code;
    int recNo;
  };
  const std::vector<Case> cases = {
      {"line down", 10, SB_LINEDOWN, 11},
      {"line up", 10, SB_LINEUP, 9},
      {"page down", 10, SB_PAGEDOWN, 10 + page},
      {"top", 10, SB_TOP, 1},
      {"bottom", 10, SB_BOTTOM, 100},
      {"thumb at 37", 10, MAKEWPARAM(SB_THUMBPOSITION, 37), 37},
      {"thumb at 1", 10, MAKEWPARAM(SB_THUMBPOSITION, 1), 1},
      {"thumb past the end", 10, MAKEWPARAM(SB_THUMBPOSITION, 150), 100},
  };
  for (const auto& c : cases) {
    ds->SetRecNo(c.start);
    SendMessageA(g->Handle(), WM_VSCROLL, c.code, 0);
    EXPECT_EQ(ds->RecNo(), c.recNo) << c.what;
  }
  // Automatic scrolling past the top or the bottom edge moves a screen's worth.
  ds->SetRecNo(50);
  int active = g->DataLink()->ActiveRecord();
  g->TimedScroll(vcl::sdDown);
  EXPECT_EQ(ds->RecNo(), 50 + g->DataLink()->RecordCount() - active);
  ds->SetRecNo(50);
  active = g->DataLink()->ActiveRecord();
  g->TimedScroll(vcl::sdUp);
  EXPECT_EQ(ds->RecNo(), 50 - active - 1);
  // Line down on the last record does not append.
  ds->Last();
  SendMessageA(g->Handle(), WM_VSCROLL, SB_LINEDOWN, 0);
  EXPECT_EQ(ds->State(), dsBrowse);
}

// Drags the vertical scroll bar's thumb of the window with the mouse, as the user does: its
// middle is pressed, the pointer goes down the bar in steps to the point where the thumb's
// middle stands at fraction (0 top, 1 bottom) of the track, and the button is let go there.
// Returns the position the bar's own geometry gives that point.
int DragThumb(HWND h, double fraction) {
  SCROLLBARINFO bar{};
  bar.cbSize = sizeof bar;
  SCROLLINFO si{};
  si.cbSize = sizeof si;
  si.fMask = SIF_ALL;
  if (!GetScrollBarInfo(h, OBJID_VSCROLL, &bar) || !GetScrollInfo(h, SB_VERT, &si)) return -1;
  const int x = (bar.rcScrollBar.left + bar.rcScrollBar.right) / 2;
  const int arrow = bar.dxyLineButton;
  const int thumb = bar.xyThumbBottom - bar.xyThumbTop;
  const int track = bar.rcScrollBar.bottom - bar.rcScrollBar.top - 2 * arrow - thumb;  // the thumb's travel
  const int from = bar.rcScrollBar.top + (bar.xyThumbTop + bar.xyThumbBottom) / 2;
  const int travel = static_cast<int>(fraction * track + 0.5);
  const int to = bar.rcScrollBar.top + arrow + travel + thumb / 2;
  auto at = [](int px, int py, DWORD flags) {
    INPUT in{};
    in.type = INPUT_MOUSE;
    in.mi.dx = LONG(px * 65535 / (GetSystemMetrics(SM_CXSCREEN) - 1));
    in.mi.dy = LONG(py * 65535 / (GetSystemMetrics(SM_CYSCREEN) - 1));
    in.mi.dwFlags = flags | MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    return in;
  };
  // One batch: the bar's own tracking loop takes the moves and the release from the queue.
  std::vector<INPUT> in{at(x, from, 0), at(x, from, MOUSEEVENTF_LEFTDOWN)};
  for (int k = 1; k <= 8; ++k) in.push_back(at(x, from + (to - from) * k / 8, 0));
  in.push_back(at(x, to, MOUSEEVENTF_LEFTUP));
  SetCursorPos(x, from);
  SendInput(UINT(in.size()), in.data(), sizeof(INPUT));
  const int range = si.nMax - si.nMin - std::max<int>(static_cast<int>(si.nPage) - 1, 0);
  return si.nMin + static_cast<int>(static_cast<double>(travel) * range / track + 0.5);
}

// Over 100,000 records the thumb let go at the bottom shows the last record, and in the
// middle and below 65,535 the record of that position: the grid reads the bar's whole
// position, not the message's 16 bits.
TEST(GridMouse, DraggingTheThumbOverMoreThan65535Records) {
  auto ds = gridfix::People(100000);
  GridForm gf(ds.get());
  auto* g = gf.grid;
  ASSERT_TRUE(gf.Show());
  ASSERT_TRUE(gf.Focus());
  HWND h = g->Handle();
  struct Case {
    const char* what;
    double fraction;
  } cases[] = {{"the bottom", 1.0}, {"the middle", 0.5}, {"four fifths", 0.8}, {"the top", 0.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ds->SetRecNo(1000);
    ASSERT_TRUE(testsupport::WaitSettled(h));
    int want = DragThumb(h, c.fraction);
    ASSERT_GT(want, 0);
    // The release reaches the grid once the bar's loop has taken the whole batch.
    SCROLLINFO si{};
    si.cbSize = sizeof si;
    si.fMask = SIF_POS;
    bool settled = testsupport::WaitUntil([&] {
      GetScrollInfo(h, SB_VERT, &si);
      return ds->RecNo() != 1000 && GetCapture() == nullptr && si.nPos == ds->RecNo();
    });
    EXPECT_TRUE(settled) << "record " << ds->RecNo() << ", bar at " << si.nPos;
    // A pixel of the thumb's travel spans about a thousand records; the bar rounds its own way.
    if (c.fraction == 1.0) {
      EXPECT_EQ(ds->RecNo(), 100000);
    } else {
      EXPECT_NEAR(ds->RecNo(), want, 5000) << "wanted about " << want;
    }
    EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), ds->RecNo());
  }
}

TEST(GridKeys, EscapeReloadsTheCellThenAsksBeforeDiscardingTheRecord) {
  auto ds = gridfix::People(5);
  GridForm gf(ds.get());
  auto* g = gf.grid;
  Answers answers;
  ASSERT_TRUE(gf.Show());
  TkxInplaceEdit* e = EditCell(gf, "NAME");
  ASSERT_NE(e, nullptr);
  e->SelectAll();
  Char(e, 'Q');
  ASSERT_EQ(ds->State(), dsEdit);
  // First the cell's own text comes back.
  gridfix::KeyToFocus(VK_ESCAPE);
  EXPECT_EQ(e->Text(), "Person 1");
  EXPECT_TRUE(answers.boxes.empty());
  // A record changed in another field: the question, answered No, keeps it.
  ds->FieldByName("CITY")->SetAsString("Olinda");
  answers.answer = mrNo;
  WORD key = VK_ESCAPE;
  g->KeyDown(key, 0);
  ASSERT_EQ(answers.boxes.size(), 1u);
  EXPECT_EQ(answers.boxes[0], "Discard changes to this record?");
  EXPECT_EQ(ds->State(), dsEdit);
  answers.answer = mrYes;
  key = VK_ESCAPE;
  g->KeyDown(key, 0);
  EXPECT_EQ(ds->State(), dsBrowse);
  EXPECT_EQ(ds->FieldByName("CITY")->AsString(), "Natal");
}

// A cell hint shows the text the cell shows, when it is clipped: a memo's own text only
// where the grid shows it (mGridShow; "(Memo)" fits and gets none), a rich-text memo's plain
// text.
TEST(GridMouse, HintsForClippedCellsOnly) {
  auto ds = gridfix::People(6);
  GridForm gf(ds.get());
  auto* g = gf.grid;
  gridfix::SetColumns(g, {"NAME\t10", "NOTE\t8"});
  g->SetOptions(g->Options() | kxgrid::dgShowCellHint);
  ASSERT_TRUE(gf.Show());
  HWND h = g->Handle();
  const std::string longNote = "a long note that does not fit into its narrow cell at all";
  // Record 1 has a short note, record 2 a long one.
  RECT fits = g->CellRect(2, 1), clipped = g->CellRect(2, 2);
  auto away = [&] { SendMessageA(h, WM_MOUSEMOVE, 0, MAKELPARAM(2, 2)); };
  auto hintOver = [&](const RECT& cell) {
    away();
    SendMessageA(h, WM_MOUSEMOVE, 0, MAKELPARAM(cell.left + 4, cell.top + 3));
    return g->HintWindow() ? g->HintWindow()->Caption() : std::string("(no hint)");
  };
  struct Case {
    const char* what;
    std::function<void()> setup;
    const char* shortHint;
    std::string longHint;
  };
  const Case cases[] = {
      {"the memo mark", [&] { g->SetMemoAttributes(kxgrid::kxDefaultMemoAttributes); }, "(no hint)", "(no hint)"},
      {"the memo's text", [&] { g->SetMemoAttributes(kxgrid::kxDefaultMemoAttributes | kxgrid::mGridShow); },
       "(no hint)", longNote},
      {"rich text",
       [&] {
         gridfix::SetControlTypes(g, {"NOTE;RichEdit;"});
         ds->Next();
         ds->Edit();
         ds->FieldByName("NOTE")->SetAsString("{\\rtf1\\ansi a long {\\b rich} note that does not fit\\par}");
         ds->Post();
         ds->First();
       },
       "(no hint)", "a long rich note that does not fit"},
  };
  for (const Case& c : cases) {
    c.setup();
    g->Invalidate();
    EXPECT_EQ(hintOver(fits), c.shortHint) << c.what;
    std::string hint = hintOver(clipped);
    EXPECT_EQ(hint.substr(0, std::min(hint.size(), c.longHint.size())), c.longHint) << c.what;
    if (hint != "(no hint)") {
      EXPECT_TRUE(IsWindowVisible(g->HintWindow()->Handle())) << c.what;
      RECT r;
      GetWindowRect(g->HintWindow()->Handle(), &r);
      POINT cell{clipped.left, clipped.top};
      ClientToScreen(h, &cell);
      EXPECT_EQ(r.left, cell.x) << c.what;
      EXPECT_GT(r.right - r.left, clipped.right - clipped.left) << c.what;
      // Leaving the cell takes the hint away.
      SendMessageA(h, WM_MOUSEMOVE, 0, MAKELPARAM(fits.left + 4, fits.top + 3));
      EXPECT_EQ(g->HintWindow(), nullptr) << c.what;
    }
  }
}

// A host's OnMouseMove hears the buttons and keys held with the pointer's moves, with cell
// hints on as without them.
TEST(GridMouse, MovesReachTheHostWithTheButtonsAndKeysHeld) {
  auto ds = gridfix::People(6);
  GridForm gf(ds.get());
  auto* g = gf.grid;
  std::vector<TShiftState> heard;
  g->OnMouseMove = [&](TObject*, TShiftState shift, int, int) {
    heard.push_back(shift & (ssShift | ssCtrl | ssLeft | ssRight | ssMiddle));
  };
  ASSERT_TRUE(gf.Show());
  HWND h = g->Handle();
  RECT cell = g->CellRect(2, 2);
  const struct {
    WPARAM keys;
    TShiftState shift;
  } cases[] = {
      {0, 0},
      {MK_SHIFT, ssShift},
      {MK_CONTROL, ssCtrl},
      {MK_LBUTTON | MK_SHIFT, ssLeft | ssShift},
      {MK_RBUTTON | MK_CONTROL, ssRight | ssCtrl},
      {MK_MBUTTON, ssMiddle},
  };
  for (bool hints : {false, true}) {
    g->SetOptions(hints ? g->Options() | kxgrid::dgShowCellHint : g->Options() & ~kxgrid::dgShowCellHint);
    for (const auto& c : cases) {
      heard.clear();
      SendMessageA(h, WM_MOUSEMOVE, c.keys, MAKELPARAM(cell.left + 4, cell.top + 3));
      EXPECT_EQ(heard, std::vector<TShiftState>{c.shift}) << "hints " << hints << ", keys " << c.keys;
    }
  }
  // The mouse itself, dragged over a cell with the left button held, hints on.
  ASSERT_TRUE(gf.Focus());
  ui::MoveTo(h, cell.left + 4, cell.top + 3);
  POINT from{cell.left + 4, cell.top + 3}, to{cell.left + 9, cell.top + 5};
  ClientToScreen(h, &from);
  ClientToScreen(h, &to);
  heard.clear();
  INPUT drag[] = {ui::MouseAtScreen(MOUSEEVENTF_LEFTDOWN, from.x, from.y), ui::MouseAtScreen(0, to.x, to.y),
                  ui::MouseAtScreen(MOUSEEVENTF_LEFTUP, to.x, to.y)};
  ui::Send(drag, 3);
  const bool leftHeard = std::find(heard.begin(), heard.end(), TShiftState(ssLeft)) != heard.end();
  EXPECT_TRUE(leftHeard) << heard.size() << " moves heard";
}

// The wheel moves the dataset a record for each whole notch: the turns add up, the rest
// waits for the next turn, and a turn of 0 moves nothing.
TEST(GridMouse, TheWheelMovesARecordANotch) {
  auto ds = gridfix::People(40);
  GridForm gf(ds.get());
  auto* g = gf.grid;
  ASSERT_TRUE(gf.Show());
  ASSERT_TRUE(gf.Focus());
  HWND h = g->Handle();
  POINT over{100, 100};
  ClientToScreen(h, &over);
  const struct {
    std::vector<int> turns;
    int recNo;
  } steps[] = {
      {{-2 * WHEEL_DELTA}, 3},
      {{-30, -30, -30, -30}, 4},
      {{WHEEL_DELTA}, 3},
      {{0}, 3},
      {{-WHEEL_DELTA - 30}, 4},
      {{30}, 4},
      {{-90}, 4},
      {{-30, 3 * WHEEL_DELTA}, 2},
  };
  for (const auto& s : steps) {
    for (int delta : s.turns)
      SendMessageA(h, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(delta)), MAKELPARAM(over.x, over.y));
    EXPECT_EQ(ds->RecNo(), s.recNo) << s.turns.front() << " (" << s.turns.size() << " turns)";
  }
  // The wheel itself: two notches in one turn.
  ui::MoveTo(h, 100, 100);
  ui::Wheel(-2 * WHEEL_DELTA);
  EXPECT_TRUE(testsupport::WaitUntil([&] { return ds->RecNo() == 4; }, 2000)) << ds->RecNo();
  // A handler of the host that takes the notch keeps the record.
  g->OnMouseWheelDown = [](TObject*, TShiftState, POINT, bool& handled) { handled = true; };
  SendMessageA(h, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA)), MAKELPARAM(over.x, over.y));
  EXPECT_EQ(ds->RecNo(), 4);
}

// The hint writes in the font the host's OnCalcCellColors gives the cell: measured, sized and
// drawn with it.
TEST(GridMouse, HintsTakeTheFontOfTheCellColours) {
  auto ds = gridfix::People(6);
  GridForm gf(ds.get());
  auto* g = gf.grid;
  gridfix::SetColumns(g, {"NAME\t10", "NOTE\t8"});
  g->SetOptions(g->Options() | kxgrid::dgShowCellHint);
  g->SetMemoAttributes(g->MemoAttributes() | kxgrid::mGridShow);  // the cells show the notes
  ASSERT_TRUE(gf.Show());
  HWND h = g->Handle();
  RECT fits = g->CellRect(2, 1), clipped = g->CellRect(2, 2);
  auto hintWidth = [&] {
    SendMessageA(h, WM_MOUSEMOVE, 0, MAKELPARAM(fits.left + 4, fits.top + 3));
    SendMessageA(h, WM_MOUSEMOVE, 0, MAKELPARAM(clipped.left + 4, clipped.top + 3));
    if (!g->HintWindow()) return 0;
    RECT r;
    GetWindowRect(g->HintWindow()->Handle(), &r);
    return int(r.right - r.left);
  };
  int plain = hintWidth();
  ASSERT_GT(plain, 0);
  EXPECT_EQ(g->HintWindow()->Font().Size(), g->Font().Size());
  const int size = g->Font().Size() * 2;
  g->OnCalcCellColors = [&](TObject*, TField*, kxgrid::TGridDrawState, bool, TFont* font, TBrush*) {
    font->SetSize(size);
    font->SetStyle(font->Style() | fsBold);
  };
  int big = hintWidth();
  ASSERT_GT(big, 0);
  EXPECT_EQ(g->HintWindow()->Font().Size(), size);
  EXPECT_TRUE(g->HintWindow()->Font().Style() & fsBold);
  EXPECT_GT(big, plain * 3 / 2) << plain;
}

TEST(GridLife, FreedWhileEditingWithAHintShown) {
  auto ds = gridfix::People(6);
  auto* gf = new GridForm(ds.get());
  auto* g = gf->grid;
  Answers answers;
  int exits = 0;
  g->OnColExit = [&](TObject*) { ++exits; };
  g->SetOptions(g->Options() | kxgrid::dgShowCellHint);
  g->SetMemoAttributes(g->MemoAttributes() | kxgrid::mGridShow);  // the cells show the notes
  ASSERT_TRUE(gf->Show());
  TkxInplaceEdit* e = EditCell(*gf, "NAME");
  ASSERT_NE(e, nullptr);
  e->SelectAll();
  Char(e, 'Q');
  RECT clipped = g->CellRect(1 + ds->FieldByName("NOTE")->Index(), 2);
  SendMessageA(g->Handle(), WM_MOUSEMOVE, 0, MAKELPARAM(clipped.left + 4, clipped.top + 3));
  EXPECT_NE(g->HintWindow(), nullptr);
  EXPECT_EQ(ds->State(), dsEdit);
  exits = 0;
  // The window and its handlers go first: no handler runs while the grid is taken apart.
  delete gf;
  ui::Pump(300);  // nothing may reach a handler within this time
  EXPECT_EQ(exits, 0);
  EXPECT_EQ(ds->State(), dsEdit);
  ds->Cancel();
  EXPECT_EQ(ds->FieldByName("NAME")->AsString(), "Person 1");
}

TEST(GridOverQuery, RowsKeysAndScrollBarOnSqlite) {
  bdefix::FixtureDb fx;
  auto raw = fx.Open(bde::ServerKind::SqlServer);
  raw->Execute("CREATE TABLE G (ID INTEGER PRIMARY KEY, NOME VARCHAR(12))");
  raw->Execute("BEGIN");
  for (int k = 1; k <= 60; ++k)
    raw->Execute("INSERT INTO G VALUES (?, ?)", {{"", bde::Value::Int(k)}, {"", bde::Value::Text("n" + std::to_string(k))}});
  raw->Execute("COMMIT");
  TStringList p;
  p.Add("DATABASE FILE=" + fx.File());
  Session()->AddAlias("KXGRIDQ", "MSSQL", p);
  {
    TDatabase db(nullptr);
    db.SetDatabaseName("KXGRIDQDB");
    db.SetAliasName("KXGRIDQ");
    kx::TkxQuery q(nullptr);
    q.SetDatabaseName("KXGRIDQDB");
    q.SQL().SetText("SELECT ID, NOME FROM G ORDER BY ID");
    q.Open();
    {
      GridForm gf(&q);
      ASSERT_TRUE(gf.Show());
      auto* g = gf.grid;
      EXPECT_EQ(g->DataLink()->BufferCount(), g->VisibleRowCount());
      WORD key = VK_NEXT;
      g->KeyDown(key, 0);
      EXPECT_EQ(q.RecNo(), 1 + g->VisibleRowCount());
      SCROLLINFO si{};
      si.cbSize = sizeof si;
      si.fMask = SIF_ALL;
      GetScrollInfo(g->Handle(), SB_VERT, &si);
      EXPECT_EQ(si.nPos, q.RecNo());
      EXPECT_EQ(g->Row(), g->DataLink()->ActiveRecord() + 1);
      gf.Repaint();
      auto shot = gf.Snapshot();
      gridfix::SaveArtifact(shot.get(), "grid_query");
    }
    q.Close();
  }
  Session()->DeleteAlias("KXGRIDQ");
}

}  // namespace
