// The published grid itself: the texts of memo and rich-text cells, check-box toggling,
// fixed data columns (run time and design time), the memo dialog's view-only cases, the
// design hit test and its published properties.
// Its grids sit on a TForm shown in front, so it takes the desktop for itself.
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "Dialogs.h"
#include "FormReader.h"
#include "FormWriter.h"
#include "Kxmemo.h"
#include "kxgridUnits.h"
#include "TypInfo.h"
#include "gridFixture.h"
#include "testSupport.h"

using namespace vcl;
using gridfix::GridForm;
using gridfix::PixelOf;
using kxgrid::TkxDBGrid;

namespace {

// Boxes are logged and answered; modal forms close at once with Cancel.
struct Answers {
  // Declared before scope, so the vector exists before the handler that fills it and is destroyed
  // after it.
  std::vector<std::string> boxes;
  // The handler captures this, so an Answers must stay where it was built. A copy's handler would
  // still log into the first object.
  ResponderScope scope{TResponder{[this](const TMessageRequest& r) {
                                    boxes.push_back(r.text);
                                    return int(mrOk);
                                  },
                                  nullptr, nullptr, nullptr, nullptr,
                                  [](TCustomForm* form) { form->SetModalResult(mrCancel); }}};
};

// Turns a field name into a grid column number by stepping over the indicator column. This holds
// only while the columns follow the dataset's fields; with a Selected list the order is the
// list's, and the caller must count for itself.
int FieldCol(TkxDBGrid* g, const char* name) {
  return g->IndicatorOffset() + g->DataLink()->DataSet()->FieldByName(name)->Index();
}

// Posts at once, so the dataset is back in browse state and a later Cancel cannot take the text
// away. The field must be writable at the time of the call.
void SetText(TDataSet* ds, const char* field, const std::string& text) {
  ds->Edit();
  ds->FieldByName(field)->SetAsString(text);
  ds->Post();
}

TEST(PublishedGrid, MemoCellsShowAMarkTheirTextOrNothing) {
  struct Case {
    const char* what;
    int records;
    kxgrid::TkxMemoAttributes attributes;
    bool inserting;
    const char* expected;
  };
  const Case cases[] = {
      {"a memo", 3, kxgrid::kxDefaultMemoAttributes, false, "(Memo)"},
      {"its text with mGridShow", 3, kxgrid::kxDefaultMemoAttributes | kxgrid::mGridShow, false, "short"},
      {"an empty dataset", 0, kxgrid::kxDefaultMemoAttributes, false, ""},
      {"an empty dataset with mGridShow", 0, kxgrid::mGridShow, false, ""},
      {"a record being inserted into an empty dataset", 0, kxgrid::kxDefaultMemoAttributes, true, "(Memo)"},
  };
  // Lives through the whole test, so the grid has an open dataset to go back to between cases.
  auto shown = gridfix::People(1);
  GridForm gf(shown.get());
  ASSERT_TRUE(gf.Show());
  for (const Case& c : cases) {
    auto ds = gridfix::People(c.records);
    gf.source->SetDataSet(ds.get());
    gf.grid->SetMemoAttributes(c.attributes);
    if (c.inserting) ds->Insert();
    // A text the grid would not produce, so an expected empty string proves that GetFieldText
    // wrote it.
    std::string text = "unset";
    // Takes the field's index and not the grid column, so no indicator offset is added.
    gf.grid->GetFieldText(ds->FieldByName("NOTE")->Index(), text);
    EXPECT_EQ(text, c.expected) << c.what;
    // Each case's dataset dies at the end of its pass, so the source is moved off it first.
    gf.source->SetDataSet(shown.get());
  }
}

TEST(PublishedGrid, CheckBoxCellsToggleBetweenTheirTwoTexts) {
  auto ds = gridfix::People(3);
  GridForm gf(ds.get());
  auto* g = gf.grid;
  // The texts after the type are the checked one and then the unchecked one: T is on and F is off.
  // A value that is neither, such as Recife, counts as unchecked and toggles to T.
  gridfix::SetControlTypes(g, {"CITY;CheckBox;T;F"});
  ASSERT_TRUE(gf.Show());
  const int col = FieldCol(g, "CITY");
  struct Case {
    const char* what;
    std::function<void()> setup;
    const char* before;
    const char* after;
  };
  std::vector<Case> cases = {
      {"checked unchecks", [] {}, "T", "F"},
      {"checked in another case unchecks", [] {}, "t", "F"},
      {"unchecked checks", [] {}, "F", "T"},
      {"a third value checks", [] {}, "Recife", "T"},
      {"a read-only field stays", [&] { ds->FieldByName("CITY")->SetReadOnly(true); }, "T", "T"},
      {"no automatic edit in browse state stays", [&] { gf.source->SetAutoEdit(false); }, "T", "T"},
      {"a read-only grid column stays",
       [&] {
         // Takes the columns from the Selected list instead of the fields. The fourth
         // tab-separated part, T, is what makes the CITY column read-only here, while the field
         // itself stays writable.
         g->SetUseTFields(false);
         TStringList sel;
         sel.Add("NAME\t10\tName");
         sel.Add("CITY\t10\tCity\tT");
         g->SetSelected(sel);
       },
       "T", "T"},
  };
  for (const Case& c : cases) {
    // Undoes what the case before may have set. This must come before SetText, which could not
    // write to a field still read-only.
    ds->FieldByName("CITY")->SetReadOnly(false);
    gf.source->SetAutoEdit(true);
    g->SetUseTFields(true);
    ds->First();
    SetText(ds.get(), "CITY", c.before);
    c.setup();
    // In the Selected list NAME is entry 0 and CITY entry 1, so CITY sits one past the indicator
    // offset, whatever its index in the dataset.
    int cityCol = g->UseTFields() ? col : g->IndicatorOffset() + 1;
    g->ToggleCheckBox(cityCol, g->Row());
    EXPECT_EQ(ds->FieldByName("CITY")->AsString(), c.after) << c.what;
    // Drops the edit a successful toggle leaves open, so the next case starts from browse state.
    ds->Cancel();
  }
}

TEST(PublishedGrid, RichTextCellsShowTheirPlainText) {
  auto ds = gridfix::People(2);
  GridForm gf(ds.get());
  auto* g = gf.grid;
  gridfix::SetControlTypes(g, {"NOTE;RichEdit;"});
  ASSERT_TRUE(gf.Show());
  std::string text;
  g->GetFieldText(ds->FieldByName("NOTE")->Index(), text);
  EXPECT_EQ(text, "short");
  // The hidden rich edit that renders the cells is the grid's own, out of sight.
  ASSERT_NE(g->RichEditCell(), nullptr);
  // Being owned by the grid, it is freed together with it.
  EXPECT_EQ(g->RichEditCell()->Owner(), g);
  EXPECT_FALSE(g->RichEditCell()->Visible());
  ds->Next();
  g->GetFieldText(ds->FieldByName("NOTE")->Index(), text);
  EXPECT_EQ(text, "a long note that does not fit into its narrow cell at all");
  // Rich text is streamed in as RTF and shown as its plain text, formatting gone.
  SetText(ds.get(), "NOTE", "{\\rtf1\\ansi {\\b bold} and {\\i italic}\\par}");
  g->GetFieldText(ds->FieldByName("NOTE")->Index(), text);
  // Compares just the 15 characters of "bold and italic", because the closing \par may add a line
  // break after them.
  EXPECT_EQ(text.substr(0, 15), "bold and italic");
  EXPECT_EQ(text.find('{'), std::string::npos) << text;
}

TEST(PublishedGrid, FixedColumnsCountDataColumnsAndKeepTheTitleColour) {
  auto ds = gridfix::People(5);
  GridForm gf(ds.get());
  auto* g = gf.grid;
  // The grid's own FixedCols counts data columns, the one of the base class counts the indicator
  // as well. The test reads both, so it needs a pointer of the base type.
  auto* library = static_cast<TCustomGrid*>(g);
  g->SetTitleColor(clYellow);
  ASSERT_TRUE(gf.Show());
  g->SetFixedCols(1);
  EXPECT_EQ(library->FixedCols(), 2);
  // Column 0 is now fixed, so the selection lands on the first data column that still scrolls,
  // index 1.
  g->SetSelectedIndex(0);
  EXPECT_EQ(g->SelectedIndex(), 1);
  // ColumnColor takes grid columns: 1 is the fixed data column behind the indicator, 2 the first
  // ordinary one.
  EXPECT_EQ(g->ColumnColor(1), clYellow);
  EXPECT_EQ(g->ColumnColor(2), g->Color());
  gf.Repaint();
  auto shot = gf.Snapshot();
  gridfix::SaveArtifact(shot.get(), "dbgrid_fixed_column");
  // Row 0 holds the titles and row 1 the current record, so row 2 shows the plain cell colours
  // without the selection's highlight.
  RECT fixed = g->CellRect(1, 2), data = g->CellRect(2, 2);
  EXPECT_EQ(PixelOf(shot.get(), fixed.right - 3, fixed.bottom - 3), gridfix::Rgb(clYellow));
  EXPECT_NE(PixelOf(shot.get(), data.right - 3, data.bottom - 3), gridfix::Rgb(clYellow));
  // At run time any value is kept; one that reaches the last column fixes nothing.
  g->SetFixedCols(g->ColCount());
  EXPECT_EQ(g->FixedCols(), g->ColCount());
  EXPECT_EQ(library->FixedCols(), 1);
  g->SetFixedCols(0);
  EXPECT_EQ(library->FixedCols(), 1);
  // At design time such a value, or a negative one, is refused with a warning.
  Answers answers;
  g->SetDesigning(true, false);
  // A valid value first, so that each refusal below can be seen to leave the 1 in place.
  g->SetFixedCols(1);
  for (int refused : {-1, g->ColCount()}) {
    answers.boxes.clear();
    g->SetFixedCols(refused);
    // Comparing the whole list also proves that the warning came exactly once.
    EXPECT_EQ(answers.boxes, std::vector<std::string>{"Invalid value for FixedCols"}) << refused;
    EXPECT_EQ(g->FixedCols(), 1) << refused;
  }
  g->SetDesigning(false, false);
}

// As a user would: F2 or a double click of the mouse opens the memo dialog over a memo
// cell, the text typed into it is taken with Ctrl+Enter, and the focus is back on the grid,
// so the next Down posts the record and moves on.
TEST(PublishedGrid, TheMemoDialogGivesTheFocusBackToTheGrid) {
  auto ds = gridfix::People(3);
  GridForm gf(ds.get());
  auto* g = gf.grid;
  ASSERT_TRUE(gf.Show());
  struct Case {
    const char* what;
    std::function<void()> open;
  };
  const Case cases[] = {
      {"F2", [] { ui::Press(VK_F2); }},
      {"a double click",
       [&] {
         // The middle of the current cell, in the grid's client coordinates.
         RECT r = g->CellRect(g->Col(), g->Row());
         ui::DoubleClickAt(g->Handle(), (r.left + r.right) / 2, (r.top + r.bottom) / 2, false);
       }},
  };
  for (const Case& c : cases) {
    ds->First();
    g->SelectColumnByFieldName("NOTE");
    ASSERT_TRUE(gf.Focus()) << c.what;
    const std::string text = ds->FieldByName("NOTE")->AsString();
    // Without a carriage return, find gives npos and substr keeps the whole text.
    const std::string before = text.substr(0, text.find('\r'));  // its first line
    bool typed = false;
    TResponder r;
    // Runs while the dialog is modal. A failed ASSERT in here leaves only the lambda; typed then
    // stays false, and the wait after c.open() fails the case.
    r.ModalForm = [&](TCustomForm* form) {
      auto* dlg = ObjectAs<kxgrid::TkxMemoDlg>(form);
      ASSERT_TRUE(dlg);
      ASSERT_TRUE(testsupport::WaitInFront(dlg->Handle()));
      ASSERT_TRUE(testsupport::WaitUntil([dlg] {
        // Asks for the focus again on each round until the memo really has it, since keys typed
        // earlier would go to another window.
        if (GetFocus() != dlg->Memo->Handle()) dlg->Memo->SetFocus();
        ui::Pump(10);
        return GetFocus() == dlg->Memo->Handle();
      }));
      // END puts the caret behind the first line, so the addition lands there even when the memo
      // has more lines.
      ui::Type("{END} more");
      ui::CtrlKey(VK_RETURN);
      typed = true;
    };
    ResponderScope scope(r);
    c.open();
    // The dialog may come up only after c.open() has returned, so the test waits for the handler's
    // flag.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return typed; })) << c.what;
    // Accepting the dialog changes the record but does not post it; that is left to the Down key
    // below.
    EXPECT_EQ(ds->State(), dsEdit) << c.what;
    const std::string note = ds->FieldByName("NOTE")->AsString();
    // " more" has five characters. In the first pass "short" becomes "short more", ten in all; the
    // second pass starts from that posted text and expects "short more more".
    EXPECT_EQ(note.substr(0, before.size() + 5), before + " more") << c.what;
    EXPECT_EQ(GetForegroundWindow(), gf.form->Handle()) << c.what;
    EXPECT_EQ(GetFocus(), g->Handle()) << c.what;
    ui::Press(VK_DOWN);
    EXPECT_EQ(ds->State(), dsBrowse) << c.what;
    EXPECT_EQ(ds->RecNo(), 2) << c.what;
    // Going back and reading again shows that Down posted the text and did not discard it.
    ds->First();
    EXPECT_EQ(ds->FieldByName("NOTE")->AsString(), note) << c.what;
  }
}

TEST(PublishedGrid, TheMemoDialogIsViewOnlyForAFieldTheUserMayNotChange) {
  auto ds = gridfix::People(3);
  GridForm gf(ds.get());
  auto* g = gf.grid;
  // Closes every dialog with mrCancel, which is why OnMemoClose is expected to report true in each
  // case.
  Answers answers;
  ASSERT_TRUE(gf.Show());
  ds->FieldByName("NOTE")->SetDisplayLabel("Long~note");
  // The dialog's settings, copied while OnMemoOpen runs, because they are checked after
  // OpenMemoDialog has returned and the dialog is closed.
  struct Opened {
    bool viewOnly = false;
    std::string caption, field;
    int left = 0;
  };
  std::vector<Opened> opened;
  std::vector<bool> closed;
  g->OnMemoOpen = [&](TkxDBGrid* grid, kxgrid::TkxMemoDialog* d) {
    EXPECT_EQ(grid, g);
    opened.push_back({(d->MemoAttributes() & kxgrid::mViewOnly) != 0, d->Caption(), d->DataField(), d->DlgLeft()});
  };
  g->OnMemoClose = [&](TkxDBGrid*, bool cancel) { closed.push_back(cancel); };
  struct Case {
    const char* what;
    const char* field;
    std::function<void()> setup;
    bool viewOnly;
  };
  std::vector<Case> cases = {
      {"a writable memo", "NOTE", [] {}, false},
      {"a read-only memo", "NOTE", [&] { ds->FieldByName("NOTE")->SetReadOnly(true); }, true},
      {"a read-only text field", "NAME", [&] { ds->FieldByName("NAME")->SetReadOnly(true); }, true},
      {"a read-only grid", "NOTE", [&] { g->SetReadOnly(true); }, true},
      {"a grid without editing", "NOTE", [&] { g->SetOptions(g->Options() & ~kxgrid::dgEditing); }, true},
      {"a read-only grid column",
       "NOTE",
       [&] {
         g->SetUseTFields(false);
         TStringList sel;
         sel.Add("NAME\t10\tName");
         sel.Add("NOTE\t10\tLong~note\tT");
         g->SetSelected(sel);
       },
       true},
  };
  for (const Case& c : cases) {
    // Each case adds its one restriction to a fully writable grid, so everything an earlier case
    // could have changed is put back first.
    ds->FieldByName("NOTE")->SetReadOnly(false);
    ds->FieldByName("NAME")->SetReadOnly(false);
    g->SetReadOnly(false);
    g->SetOptions(g->Options() | kxgrid::dgEditing);
    g->SetUseTFields(true);
    c.setup();
    // Selected by name and after setup, since the last case replaces the columns and NOTE then
    // stands second.
    g->SelectColumnByFieldName(c.field);
    opened.clear();
    closed.clear();
    g->OpenMemoDialog();
    // Has to stop the test on failure, as the lines below index opened[0].
    ASSERT_EQ(opened.size(), 1u) << c.what;
    EXPECT_EQ(opened[0].viewOnly, c.viewOnly) << c.what;
    EXPECT_EQ(opened[0].field, c.field) << c.what;
    EXPECT_EQ(opened[0].left, -1) << c.what;
    EXPECT_EQ(closed, std::vector<bool>{true}) << c.what;
    EXPECT_FALSE(g->EditorMode()) << c.what;
  }
  // The caption is the label with its line breaks as blanks.
  g->SelectColumnByFieldName("NOTE");
  opened.clear();
  g->OpenMemoDialog();
  ASSERT_EQ(opened.size(), 1u);
  // The last case left its Selected list in force. Its title for NOTE is also "Long~note", so the
  // label and the list lead to the same caption.
  EXPECT_EQ(opened[0].caption, "Long note");
  // F2 on a memo cell opens it too, unless the grid disables the dialog.
  ASSERT_TRUE(gf.Focus());
  for (bool disabled : {false, true}) {
    g->SetMemoAttributes(disabled ? kxgrid::kxDefaultMemoAttributes | kxgrid::mDisableDialog
                                  : kxgrid::kxDefaultMemoAttributes);
    opened.clear();
    // A fresh variable for each pass, as a VCL KeyDown takes the key by reference and may clear
    // it.
    WORD key = VK_F2;
    g->KeyDown(key, 0);
    EXPECT_EQ(opened.size(), disabled ? 0u : 1u) << disabled;
  }
}

TEST(PublishedGrid, DesignHitTestsClaimTheTitlesOfAnActiveGrid) {
  auto ds = gridfix::People(3);
  GridForm gf(ds.get());
  auto* g = gf.grid;
  ASSERT_TRUE(gf.Show());
  RECT title = g->CellRect(2, 0), data = g->CellRect(2, 2), indicator = g->CellRect(0, 0);
  // Tests a point four pixels right and three down from the cell's corner, well inside the cell
  // and off its borders.
  auto hit = [&](const RECT& r) {
    return int(g->Perform(CM_DESIGNHITTEST, 0, MAKELPARAM(r.left + 4, r.top + 3)));
  };
  // A result other than 0 tells the designer to hand the mouse to the control instead of selecting
  // it.
  EXPECT_EQ(hit(title), 1);
  EXPECT_EQ(hit(data), 0);
  EXPECT_EQ(hit(indicator), 0);
  // The border between two titles is being sized.
  RECT border{title.right - 1, title.top, title.right, title.bottom};
  // The point lies at x = title.right, on the line just behind the title. The hit lambda is of no
  // use here, since its four pixels would overshoot the border.
  EXPECT_EQ(int(g->Perform(CM_DESIGNHITTEST, 0, MAKELPARAM(border.left + 1, border.top + 3))), -1);
  ds->Close();
  // The rectangle was taken while the dataset was open, so the same point is asked again and only
  // the grid's state differs.
  EXPECT_EQ(hit(title), 0);
}

TEST(PublishedGrid, PublishedPropertiesReachTheGrid) {
  auto ds = gridfix::People(2);
  GridForm gf(ds.get());
  auto* g = gf.grid;
  EXPECT_EQ(GetOrdProp(g, "MemoAttributes"), int(kxgrid::kxDefaultMemoAttributes));
  EXPECT_EQ(GetOrdProp(g, "EditControlOptions"), int(kxgrid::ecoSearchOwnerForm));
  EXPECT_EQ(GetObjectProp(g, "DataSource"), gf.source);
  // Compares addresses: the property hands out the grid's own object, not a copy.
  EXPECT_EQ(GetObjectProp(g, "IniAttributes"), g->IniAttributes());
  SetPropValue(g, "FixedCols", Variant(1));
  EXPECT_EQ(g->FixedCols(), 1);
  // Assigning replaces the whole set of flags, so the default ecoSearchOwnerForm is gone
  // afterwards.
  SetPropValue(g, "EditControlOptions", Variant(int(kxgrid::ecoCheckboxSingleClick)));
  EXPECT_EQ(g->EditControlOptions(), unsigned(kxgrid::ecoCheckboxSingleClick));
  SetPropValue(g, "KeyOptions", Variant(int(kxgrid::dgEnterToTab)));
  EXPECT_EQ(g->KeyOptions(), unsigned(kxgrid::dgEnterToTab));
  for (const char* name : {"ControlType", "PictureMasks", "Selected", "TitleColor", "OnMemoOpen", "OnMemoClose",
                           "OnMultiSelectRecord", "OnCreateDateTimePicker", "ShowVertScrollBar", "Options"})
    EXPECT_TRUE(IsPublishedProp(g, name)) << name;
}

TEST(PublishedGrid, AFormStreamCarriesTheGridAndItsSettings) {
  // The reader creates components by class name, so both classes must be registered before the
  // stream is read.
  RegisterComponentClass<TForm>();
  kxgrid::StartupUnits();  // registers the grid for form streams
  TComponent owner(nullptr);
  auto* form = Create<TForm>(&owner);
  form->SetName("Form1");
  auto* g = Create<TkxDBGrid>(form);
  g->SetName("Grid1");
  g->SetParent(form);
  // These settings differ from the defaults on purpose. A value equal to its default would look
  // right in the copy even if the stream had not carried it.
  g->SetFixedCols(1);
  g->SetMemoAttributes(kxgrid::mGridShow | kxgrid::mViewOnly);
  g->SetEditControlOptions(kxgrid::ecoCheckboxSingleClick | kxgrid::ecoDisableDateTimePicker);
  g->SetOptions(g->Options() | kxgrid::dgMultiSelect);
  // Edit1 is just a name here, with no such control on the form; the text must survive the stream
  // all the same.
  gridfix::SetControlTypes(g, {"CITY;CheckBox;T;F", "NAME;CustomEdit;Edit1"});
  g->IniAttributes()->SetSectionName("Layout");
  g->IniAttributes()->SetDelimiter("|");
  const std::string bytes = WriteComponentStream(form);
  // A second owner, because component names must be unique within an owner and the form read back
  // is called Form1 too.
  TComponent other(nullptr);
  auto* back = dynamic_cast<TForm*>(ReadComponentStream(bytes, &other));
  ASSERT_NE(back, nullptr);
  auto* g2 = dynamic_cast<TkxDBGrid*>(back->FindComponent("Grid1"));
  ASSERT_NE(g2, nullptr);
  EXPECT_EQ(g2->Parent(), back);
  EXPECT_EQ(g2->FixedCols(), 1);
  EXPECT_EQ(g2->MemoAttributes(), g->MemoAttributes());
  EXPECT_EQ(g2->EditControlOptions(), g->EditControlOptions());
  EXPECT_EQ(g2->Options(), g->Options());
  EXPECT_EQ(g2->ControlType().Text(), g->ControlType().Text());
  EXPECT_EQ(g2->IniAttributes()->StoredSectionName(), "Layout");
  EXPECT_EQ(g2->IniAttributes()->Delimiter(), "|");
  // Writing the copy must give the same bytes, which also catches streamed properties that are
  // altered on the way but not checked by name above.
  EXPECT_EQ(WriteComponentStream(back), bytes);
  // Freeing a form takes it out of its owner's list, so the owners do not free it again when they
  // go out of scope.
  back->Free();
  form->Free();
}

}  // namespace
