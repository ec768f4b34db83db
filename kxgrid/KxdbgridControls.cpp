// Controls embedded in the published grid's data cells, and the routing of keys, characters
// and clicks between the grid, those controls, check-box and memo cells.
#include <windowsx.h>

#include "DBFields.h"
#include "Forms.h"
#include "Kxdbgrid.h"
#include "kxExtras.h"
#include "kxStrUtils.h"
#include "kxUtils.h"
#include "kxdbdatetimepicker.h"
#include "zelScoped.h"

namespace kxgrid {

using namespace vcl;

namespace {

// The first ControlType line of the field (by exact name) whose type word passes the test,
// split at ";".
template <class Accept>
bool FindEntry(TStrings* List, const std::string& FieldName, Accept accept, std::string& ControlName) {
  // Cleared before the search, so a failed lookup, or a matching line with no third part, leaves
  // an empty name instead of the caller's old value.
  ControlName.clear();
  if (!List) return false;
  for (int i = 0; i < List->Count(); ++i) {
    std::string line = List->Get(i);
    int pos = 1;
    // A position of 0 or below after the field name means nothing follows it, so the line is
    // skipped. With "Notes;RichEdit;reNotes" the parts are field "Notes", word "RichEdit" and name
    // "reNotes".
    if (kx::kxNextToken(line, ";", pos) != FieldName || pos <= 0) continue;
    std::string word = kx::kxNextToken(line, ";", pos);
    // A refused type word does not end the search: a later line for the same field may still pass
    // the test.
    if (!accept(word)) continue;
    if (pos > 0) ControlName = kx::kxNextToken(line, ";", pos);
    return true;
  }
  return false;
}

bool IsDateTimeField(const TField* Field) { return Field && Field->Is<TDateTimeField>(); }

}  // namespace

// ---- finding the controls

vcl::TCustomEdit* TkxDBGrid::FindCustomControl(const std::string& Name) {
  // The option picks where names are looked up: the form or frame that owns the grid, or the top
  // form around it. Both lookups may yield null, and then no control is found.
  TComponent* container = (editControlOptions_ & ecoSearchOwnerForm) ? kx::kxOwnerFormOrFrame(this)
                                                                      : static_cast<TComponent*>(TopForm());
  if (!container) return nullptr;
  TComponent* found = nullptr;
  size_t dot = Name.find('.');
  if (dot == std::string::npos) {
    found = container->FindComponent(Name);
  } else {
    // "Frame1.Edit1" splits into "Frame1" and "Edit1". If the first part names a frame, the second
    // is sought inside it. Otherwise the first part plays no further role and the second is sought
    // in the owner of the grid's dataset. A name ending in the dot finds nothing.
    std::string first = Name.substr(0, dot), second = Name.substr(dot + 1);
    if (!second.empty()) {
      TComponent* outer = container->FindComponent(first);
      if (outer && kx::kxInheritsFromClassName(&outer->ClassType(), "TCustomFrame")) {
        found = outer->FindComponent(second);
      } else {
        TDataSet* ds = DataSource() ? DataSource()->DataSet() : nullptr;
        TComponent* owner = ds ? ds->Owner() : nullptr;
        found = owner ? owner->FindComponent(second) : nullptr;
      }
    }
  }
  // A component of the right name but not a TCustomEdit comes back as null, just like a missing
  // one.
  return ObjectAs<TCustomEdit>(found);
}

// Looks for the control named by the field's ControlType entry first and falls back to the
// date-time picker for date fields. It never creates the picker: until UpdateDateTimePicker has
// made one, a date cell without an entry yields false.
bool TkxDBGrid::GetCustomControl(int ACol, int ARow, vcl::TWinControl*& Control) {
  Control = nullptr;
  if ((editControlOptions_ & ecoDisableCustomControls) || !kxGridHasData(ACol, ARow)) return false;
  TField* field = kxGridMapField(kxDataColumnIndex(ACol));
  if (!field) return false;
  std::string name;
  if (FindEntry(ControlTypeList(), field->FieldName(), kx::kxIsCustomControlType, name)) {
    TCustomEdit* control = FindCustomControl(name);
    TWinControl* form = control ? control->ParentForm() : nullptr;
    // A control that currently sits on a record view form is not taken from it; the search goes on
    // as if the entry had named nothing.
    if (control && !(form && kx::kxInheritsFromClassName(&form->ClassType(), "TkxRecordViewForm"))) {
      Control = control;
      return true;
    }
  }
  if (dateTimePicker_ && !(editControlOptions_ & ecoDisableDateTimePicker) && IsDateTimeField(field)) {
    Control = dateTimePicker_;
    return true;
  }
  return false;
}

// True means that the field has a "RichEdit" entry, not that its control exists: Control may still
// be null, so callers must test it before use.
bool TkxDBGrid::GetRichEditControl(int ACol, int ARow, vcl::TWinControl*& Control) {
  Control = nullptr;
  if (!kxGridHasData(ACol, ARow)) return false;
  TField* field = kxGridMapField(kxDataColumnIndex(ACol));
  if (!field) return false;
  std::string name;
  if (!FindEntry(ControlTypeList(), field->FieldName(), [](const std::string& w) { return w == "RichEdit"; }, name))
    return false;
  Control = FindCustomControl(name);
  return true;
}

bool TkxDBGrid::CellHasControl(int ACol, int ARow) {
  if (!kxGridHasData(ACol, ARow)) return false;
  TField* field = kxGridMapField(kxDataColumnIndex(ACol));
  if (!field) return false;
  std::string type, params;
  GetControlInfo(field->FieldName(), type, params);
  // These types are painted or toggled by the grid itself, so the type word alone is enough and no
  // component has to be found.
  if (type == "Bitmap" || type == "ImageIndex" || type == "CheckBox") return true;
  if (kx::kxIsCustomControlType(type)) {
    // The cell has the control only when the one the grid would embed is really there; an
    // entry that names no fitting control leaves an ordinary cell.
    TWinControl* control = nullptr;
    // The picker is ruled out because GetCustomControl falls back to it when the entry names no
    // usable control; the date test below decides that case.
    if (GetCustomControl(ACol, ARow, control) && control != dateTimePicker_) return true;
  }
  // A date cell counts as having a control even before the picker has been created.
  return !(editControlOptions_ & ecoDisableDateTimePicker) && IsDateTimeField(field);
}

void TkxDBGrid::GetControlInfo(const std::string& FieldName, std::string& ControlTypeWord, std::string& Params) {
  TkxCustomDBGrid::GetControlInfo(FieldName, ControlTypeWord, Params);
  // Clearing the word makes the field look like one without an embedded control to everyone who
  // asks here; Params keeps what the base class put in it.
  if ((editControlOptions_ & ecoDisableCustomControls) && kx::kxIsCustomControlType(ControlTypeWord))
    ControlTypeWord.clear();
}

// ---- preparing, binding and hiding

void TkxDBGrid::PrepareCustomControls() {
  // At run time one successful pass is enough; in the designer each call goes through the list
  // again.
  if (prepared_ && !IsDesigning()) return;
  TDataSource* src = DataSource();
  // Leaving here keeps prepared_ false, so a later call, once the data source, dataset and loading
  // are in place, can still do the work.
  if (!src || !src->DataSet() || IsLoading() || !loaded_ || (editControlOptions_ & ecoDisableCustomControls)) return;
  TStrings* list = ControlTypeList();
  for (int i = 0; i < list->Count(); ++i) {
    TStringList parts;
    kx::kxSplitToList(list->Get(i), ';', parts);
    if (parts.Count() < 2) continue;
    if (!kx::kxIsCustomControlType(parts.Get(1)) && parts.Get(1) != "RichEdit") continue;
    TCustomEdit* control = FindCustomControl(parts.Count() > 2 ? parts.Get(2) : std::string());
    if (!control || src->HasState(csDesigning)) continue;
    // Adopting comes before hiding because AdoptControl records the control's visibility and
    // bounds. Hidden first, it would be recorded as invisible and handed back that way.
    AdoptControl(control);
    control->SetVisible(false);
    kx::kxSetDataSource(control, src);
    kx::kxSetDataField(control, parts.Get(0));
    control->SetCtl3D(false);
    control->Font().Assign(&Font());
    control->SetBorderStyle(bsNone);
  }
  // Set even when some entries found no control. Those are looked up again by GetCustomControl
  // when their cell is used, and ResetCustomControls forces a whole new pass.
  prepared_ = true;
}

void TkxDBGrid::ResetCustomControls() {
  prepared_ = false;
  PrepareCustomControls();
  LayoutChanged();
}

void TkxDBGrid::AdoptControl(vcl::TWinControl* Control) {
  if (Control->Parent() == this) return;
  // The picker and the rich-edit renderer belong to the grid, so they get no entry in embedded_
  // and are not handed back to another parent.
  bool own = Control == dateTimePicker_ || Control == RichEditCell();
  if (!own) {
    // A control is recorded only once: if it leaves the grid and is adopted again, its first
    // recorded home stays the one it returns to.
    bool known = false;
    for (const TEmbedded& e : embedded_) known = known || e.Control == Control;
    if (!known) {
      embedded_.push_back(TEmbedded{Control, Control->Parent(), Control->BoundsRect(), Control->Visible()});
      // Both the control and its old parent must report their destruction, since embedded_ holds
      // raw pointers to them; Notification then clears or drops the entry.
      Control->FreeNotification(this);
      if (Control->Parent()) Control->Parent()->FreeNotification(this);
    }
  }
  Control->SetParent(this);
}

void TkxDBGrid::ReleaseCustomControls() {
  std::vector<TEmbedded> list;
  // The list is moved out first, so a Notification that arrives while parents change works on the
  // empty member and cannot upset this loop.
  list.swap(embedded_);
  currentControl_ = nullptr;
  for (const TEmbedded& e : list) {
    e.Control->RemoveFreeNotification(this);
    // A control that something else has since moved to another parent stays where it is.
    if (e.Control->Parent() != this) continue;
    // The parent is restored before the bounds because the bounds are relative to it. It is null
    // if the old parent was destroyed meanwhile.
    e.Control->SetParent(e.Parent);
    e.Control->SetBoundsRect(e.Bounds);
    e.Control->SetVisible(e.Visible);
  }
}

void TkxDBGrid::Notification(vcl::TComponent* AComponent, vcl::TOperation Operation) {
  TkxCustomDBGrid::Notification(AComponent, Operation);
  if (Operation != TOperation::opRemove) return;
  if (AComponent == currentControl_) currentControl_ = nullptr;
  if (AComponent == dateTimePicker_) dateTimePicker_ = nullptr;
  if (AComponent == RichEditCell()) SetRichEditCell(nullptr);
  // Runs backwards so that erasing an entry does not shift those still to be visited. A lost
  // control drops its entry; a lost parent only becomes null, because the control still has to
  // leave the grid.
  for (size_t i = embedded_.size(); i-- > 0;) {
    if (embedded_[i].Control == AComponent) embedded_.erase(embedded_.begin() + static_cast<long>(i));
    else if (embedded_[i].Parent == AComponent) embedded_[i].Parent = nullptr;
  }
}

// Points a control at the current column's field. Source and field name are set only if they
// differ, the name compared without case, so "CUSTNO" and "CustNo" count as equal. Without a
// current field the name becomes empty, which detaches the control.
void TkxDBGrid::BindControl(vcl::TWinControl* Control) {
  if (Control->Parent() != this) AdoptControl(Control);
  if (kx::kxGetDataSource(Control) != DataSource()) kx::kxSetDataSource(Control, DataSource());
  TField* field = CurrentField();
  std::string name = field ? field->FieldName() : std::string();
  if (!SameText(kx::kxGetDataField(Control), name)) kx::kxSetDataField(Control, name);
  Control->SetCtl3D(false);
  if (auto* edit = ObjectAs<TCustomEdit>(Control)) edit->SetBorderStyle(bsNone);
}

void TkxDBGrid::HideCustomControl() {
  if (!currentControl_ || !currentControl_->Visible() || currentControl_->Parent() != this) return;
  // The focus returns to the grid while the control is still visible; hiding a focused window
  // would otherwise leave the focus to be placed elsewhere.
  if (currentControl_->Focused() && CanFocus()) SetFocus();
  // Held only while the control disappears, and reset by the scope guard even if hiding throws.
  // currentControl_ itself stays set, which is why other methods also test Visible().
  eraseSuppressed_ = true;
  zel::ZScopeExit done([&] { eraseSuppressed_ = false; });
  currentControl_->SetVisible(false);
}

void TkxDBGrid::CommitCellEdit() {
  TkxCustomDBGrid::CommitCellEdit();
  // CM_EXIT is what the VCL sends to a control that loses the focus, so the control runs its exit
  // handling here while the focus stays where it is.
  if (currentControl_ && currentControl_->Visible()) currentControl_->Perform(CM_EXIT, 0, 0);
}

kx::TkxDBDateTimePicker* TkxDBGrid::CreateDateTimePicker() { return Create<kx::TkxDBDateTimePicker>(this); }

void TkxDBGrid::DoCreateDateTimePicker() {
  if (OnCreateDateTimePicker) OnCreateDateTimePicker(this, dateTimePicker_);
}

void TkxDBGrid::UpdateDateTimePicker() {
  if (IsDesigning()) return;
  TWinControl* control = nullptr;
  // A control named by the ControlType list takes precedence over the picker. GetCustomControl can
  // return the picker too, hence the comparison.
  if (GetCustomControl(Col(), Row(), control) && control != dateTimePicker_ &&
      !(editControlOptions_ & ecoDisableCustomControls) && EditingAllowed()) {
    BindControl(control);
    return;
  }
  TField* field = CurrentField();
  if ((editControlOptions_ & ecoDisableDateTimePicker) || !IsDateTimeField(field)) return;
  // The picker is made on the first date column entered, and the event gets it before it is bound.
  // The second test is needed because an override of CreateDateTimePicker may return null.
  if (!dateTimePicker_) {
    dateTimePicker_ = CreateDateTimePicker();
    DoCreateDateTimePicker();
    if (!dateTimePicker_) return;
  }
  dateTimePicker_->SetReadOnly(field->ReadOnly() || kxColumnReadOnly(kxColumnByIndex(SelectedIndex())));
  // Hidden before it is bound to the new field, so it does not show the new value over the
  // previous cell; DrawCell shows it again in the right place.
  dateTimePicker_->SetVisible(false);
  BindControl(dateTimePicker_);
  // Sized with its window (the grid may have none yet).
  if (HandleAllocated()) dateTimePicker_->Perform(WM_SIZE, 0, 0);
}

// ---- drawing

RECT TkxDBGrid::ControlRect(const RECT& ARect) { return ARect; }

namespace {

// UpdateWindow paints at once instead of waiting for the next WM_PAINT from the message queue.
void Refresh(TWinControl* Control) {
  Control->Invalidate();
  UpdateWindow(Control->Handle());
}

}  // namespace

void TkxDBGrid::DrawCell(int ACol, int ARow, const RECT& ARect, TGridDrawState AState) {
  // Moving, showing and focusing a control below can trigger painting again; a nested call returns
  // without drawing anything.
  if (drawing_) return;
  drawing_ = true;
  zel::ZScopeExit done([&] { drawing_ = false; });
  TWinControl* control = nullptr;
  if (ACol == Col() && ARow == Row() && !(editControlOptions_ & ecoDisableCustomControls) &&
      GetCustomControl(ACol, ARow, control) && EditingAllowed() && !IsDesigning()) {
    // Painting the current cell is what makes its control the current one; hiding, key routing and
    // scrolling all work on this pointer afterwards.
    currentControl_ = control;
    int dataRow = kxDataRowIndex(ARow), dataCol = kxDataColumnIndex(ACol);
    bool highlight = HighlightCell(dataCol, dataRow, std::string(), AState);
    bool cellDone = false;
    if (AState & gdSelected) {
      RECT target = ControlRect(ARect);
      TWinControl* active = FormActiveControl();
      if (control->Parent() == this && active == control) {
        RECT b = control->BoundsRect();
        // With the focus already in the control, only the left and right edges are compared: a
        // column widened from 120 to 150 resizes it, while a difference in height alone does not.
        if (b.left != ARect.left || b.right != ARect.right) control->SetBoundsRect(target);
      } else if (highlight && active == this) {
        std::string text;
        {
          // The painted row need not be the link's active record, so the record is switched to
          // read the text. The guard puts it back on leaving the block, even on an exception.
          int saved = link_->ActiveRecord();
          zel::ZScopeExit restore([&] { link_->SetActiveRecord(saved); });
          if (dataRow < link_->RecordCount()) link_->SetActiveRecord(dataRow);
          TField* field = kxGridMapField(dataCol);
          if (field && kx::kxInheritsFromClassName(&control->ClassType(), "TkxDBCustomLookupCombo"))
            text = field->AsString();
          else
            GetFieldText(dataCol, text);
        }
        if (auto* edit = ObjectAs<TCustomEdit>(control)) edit->SetText(text);
        if (control->Parent() != this) {
          AdoptControl(control);
          control->SetCtl3D(false);
          if (auto* edit = ObjectAs<TCustomEdit>(control)) edit->SetBorderStyle(bsNone);
        }
        RECT b = control->BoundsRect();
        if (!EqualRect(&b, &target)) control->SetBoundsRect(target);
        // With this option the focus moves into the control. Without it the control is shown but
        // the grid keeps the focus, and KeyDown and WMChar pass on what is typed.
        bool always = (Options() & dgAlwaysShowEditor) != 0;
        if (control->Visible()) {
          if (always && control->CanFocus()) control->SetFocus();
          Refresh(control);
        } else {
          control->SetVisible(true);
          if (always && control->CanFocus()) {
            control->SetFocus();
            Refresh(control);
          }
          UpdateWindow(control->Handle());
        }
        cellDone = true;
      }
    }
    if (!cellDone) {
      RECT b = control->BoundsRect();
      // Covers the cases not handled above, such as a control that has the focus: if it is visible
      // and fills the cell exactly, the grid must not draw over it. Otherwise the base class
      // paints the cell.
      cellDone = control->Visible() && EqualRect(&b, &ARect);
      if (cellDone) Refresh(control);
    }
    if (cellDone) {
      // Takes the cell out of the grid's update region, since the control has painted it.
      if (HandleAllocated()) ValidateRect(Handle(), &ARect);
      return;
    }
  }
  TkxCustomDBGrid::DrawCell(ACol, ARow, ARect, AState);
  if (DefaultDrawing()) kxDrawCellLines(ARect, ACol, AState, ARow);
}

// ---- scrolling, focus and columns

void TkxDBGrid::Scroll(int Distance) {
  // Takes the focus out of the control before the base class moves the rows, so its exit handling
  // runs ahead of the scroll.
  if (Visible() && currentControl_ && currentControl_->Visible() && currentControl_->Focused() && CanFocus())
    SetFocus();
  TkxCustomDBGrid::Scroll(Distance);
}

void TkxDBGrid::DoExit() {
  HideCustomControl();
  HideEditor();
  TkxCustomDBGrid::DoExit();
}

void TkxDBGrid::ColumnMoved(int FromIndex, int ToIndex) {
  HideCustomControl();
  TkxCustomDBGrid::ColumnMoved(FromIndex, ToIndex);
}

void TkxDBGrid::TopLeftChanged() {
  // SetTopRow below comes back into this method; the flag ends that nested call, and the base
  // class is then told once, by the outer one.
  if (topRowMoving_) return;
  if (Options() & dgRowSelect) {
    topRowMoving_ = true;
    zel::ZScopeExit done([&] { topRowMoving_ = false; });
    if (Options() & dgTitles) {
      // Row selection pins the grid to its first data row: row 1 when titles occupy row 0,
      // otherwise row 0.
      if (TopRow() != 1) SetTopRow(1);
    } else if (TopRow() != 0) {
      SetTopRow(0);
    }
  }
  TkxCustomDBGrid::TopLeftChanged();
  if (currentControl_ && currentControl_->Visible()) {
    RECT cell = CellRect(Col(), Row());
    RECT b = currentControl_->BoundsRect();
    // An empty rectangle means that the current cell was scrolled out of view. If it merely moved,
    // say from left 100 to 40, the control is hidden and the repaint lets DrawCell place it at the
    // new spot.
    if (IsRectEmpty(&cell)) {
      currentControl_->SetVisible(false);
    } else if (!EqualRect(&b, &cell)) {
      HideCustomControl();
      Invalidate();
    }
  }
}

void TkxDBGrid::ColEnter() {
  // The control is bound to the new column before the base class handles the entry.
  UpdateDateTimePicker();
  TkxCustomDBGrid::ColEnter();
}

void TkxDBGrid::ColExit() {
  TkxCustomDBGrid::ColExit();
  if (IsDesigning()) return;
  TWinControl* active = FormActiveControl();
  // The control is hidden only when the focus is in the grid or in the control itself; with the
  // focus elsewhere on the form it stays as it is.
  if (active && (active == this || active == currentControl_)) HideCustomControl();
}

// ---- keys, characters and clicks

bool TkxDBGrid::CanGridAcceptKey(WORD, vcl::TShiftState) { return true; }

// Sends a key as if it were held down, for receivers that read the keyboard state as well as the
// message. 0x81 sets the high "down" bit and the low toggle bit. Keys really held stay set,
// because the state starts as a copy. SendMessage returns only after the key is handled, so the
// old state can be restored right after it. If the state cannot be read, nothing is sent.
void TkxDBGrid::kxSendKeyWithState(HWND Wnd, WORD Key, WORD Extra) {
  BYTE saved[256], pressed[256];
  if (!GetKeyboardState(saved)) return;
  std::copy(saved, saved + 256, pressed);
  pressed[Extra & 0xFF] = 0x81;
  pressed[Key & 0xFF] = 0x81;
  SetKeyboardState(pressed);
  SendMessageA(Wnd, WM_KEYDOWN, Key, 1);
  SetKeyboardState(saved);
}

void TkxDBGrid::KeyDown(WORD& Key, vcl::TShiftState Shift) {
  TWinControl* control = nullptr;
  if (Key == VK_DOWN && (Shift & ssAlt) && GetCustomControl(Col(), Row(), control) && control->Visible()) {
    control->SetFocus();
    kx::kxPlayKeystroke(control->Handle(), VK_DOWN, VK_MENU);
    // Alt+Down now belongs to the control; a zero key keeps the grid from also moving down a row
    // and ends this method after the base call.
    Key = 0;
  }
  TkxCustomDBGrid::KeyDown(Key, Shift);
  // The base class goes first and may claim the key by zeroing it or move to another cell, so
  // Col() and Row() below mean the cell after that move.
  if (Key == 0 || !link_->Active() || !CanGridAcceptKey(Key, Shift)) return;
  bool memo = IsMemoCell(Col(), Row());
  // Memo cells pass even when editing is off, so F2 can still open their dialog; the selection
  // check column passes so that it can be toggled.
  if (!memo && !EditingAllowed() && !kxIsSelectedCheckColumn(Col())) return;
  TField* field = CurrentField();
  bool checkBox = false;
  if (field) kxGetCheckBoxValues(field->FieldName(), checkBox);
  if (checkBox) {
    if (Key == VK_SPACE) ToggleCheckBox(Col(), Row());
    return;
  }
  if (GetCustomControl(Col(), Row(), control)) {
    if (!control->Visible()) return;
    if (Key == VK_F2) {
      control->SetFocus();
    } else if (kx::kxIsTextEditKey(Key)) {
      control->SetFocus();
      // The key that moved the focus is sent on to the control, so it already acts there and is
      // not lost.
      kxSendKeyWithState(control->Handle(), Key, 0);
    }
    return;
  }
  if (GetRichEditControl(Col(), Row(), control)) {
    if (Key == VK_F2) {
      if (control) SendMessageA(control->Handle(), WM_KEYDOWN, VK_F2, 0);
      InvalidateCell(Col(), Row());
    }
    return;
  }
  if (memo && Key == VK_F2) {
    OpenMemoDialog();
    InvalidateCell(Col(), Row());
  }
}

void TkxDBGrid::KeyPress(char& Key) {
  // An embedded control hands the grid its characters first; a character typed into the
  // control is the control's to take (the grid would start its own editor with it).
  unsigned char c = static_cast<unsigned char>(Key);
  bool fromControl = currentControl_ && currentControl_->HandleAllocated() && GetFocus() == currentControl_->Handle();
  // Other control characters, such as Enter (13) and Escape (27), still reach the grid's own
  // handling. The unsigned copy matters: as a signed char, 0xE9 would be negative and fail the
  // test.
  if (fromControl && (c >= 32 || c == 8)) {
    TWinControl::KeyPress(Key);
    return;
  }
  TkxCustomDBGrid::KeyPress(Key);
}

bool TkxDBGrid::EmbeddedControlWantsReturns() {
  return currentControl_ && currentControl_->Visible() && kx::kxGetWantReturns(currentControl_);
}

bool TkxDBGrid::EmbeddedControlShowing() {
  return currentControl_ && currentControl_->Visible() && currentControl_->Parent() == this;
}

vcl::TGridCoord TkxDBGrid::CellAtMouse(int X, int Y) { return MouseCoord(X, Y); }

void TkxDBGrid::MouseDown(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) {
  // Taken before the base call, which may set a new anchor; the Shift range below needs the
  // previous one.
  bool anchorWasSet = anchorSet_;
  TBookmark anchor = anchorBookmark_;
  bool doubleClick = (Shift & ssDouble) != 0;
  TkxCustomDBGrid::MouseDown(Button, Shift, X, Y);
  if (Button != mbLeft || !HandleAllocated()) return;
  UpdateWindow(Handle());
  TGridCoord cell = CellAtMouse(X, Y);
  bool selectColumn = kxIsSelectedCheckColumn(cell.X);
  if (!EditingAllowed() && !selectColumn && !(Options() & dgMultiSelect)) return;
  if (!kxGridHasData(cell.X, cell.Y)) return;
  if (EditingAllowed() || selectColumn) {
    // With the single-click option the second press of a double click does not toggle again, so a
    // double click changes the box once. Without it only the double click toggles.
    bool toggle = (editControlOptions_ & ecoCheckboxSingleClick) ? !doubleClick : doubleClick;
    if (toggle) {
      ToggleCheckBox(cell.X, cell.Y);
      UpdateWindow(Handle());
    }
  }
  TWinControl* control = nullptr;
  if (GetCustomControl(cell.X, cell.Y, control) && !control->Visible() && cell.X == Col() && cell.Y == Row()) {
    // Painted selected, the cell shows its control.
    InvalidateCell(cell.X, cell.Y);
    UpdateWindow(Handle());
  }
  TDataSet* ds = link_->DataSet();
  if (!ds) return;
  // A Shift click selects from the old anchor to the record now current, provided that an anchor
  // was set and its bookmark is still valid in the dataset.
  if ((Options() & dgMultiSelect) && (Shift & ssShift) && anchorWasSet && !anchor.empty() &&
      ds->BookmarkValid(anchor))
    SelectRecordRange(ds->GetBookmark(), anchor);
  // Freed only after the range selection has used it, and only if the base call put a different
  // bookmark in its place.
  if (!doubleClick && anchorBookmark_ != anchor) ds->FreeBookmark(anchor);
}

void TkxDBGrid::WMChar(vcl::TMessage& Message) {
  bool memo = IsMemoCell(Col(), Row());
  if ((!memo && !CellHasControl(Col(), Row())) || !EditingAllowed()) {
    TkxCustomDBGrid::WndProc(Message);
    return;
  }
  unsigned code = static_cast<unsigned>(Message.WParam) & 0xFF;
  // Backspace (8) goes on to the control like a printable character; other codes below 32 stay
  // with the base class.
  if (code < 32 && code != 8) {
    TkxCustomDBGrid::WndProc(Message);
    return;
  }
  // From here on the character is consumed, even if no control is showing, so the base class does
  // not open its own editor over a control or memo cell.
  Message.Result = 0;
  TWinControl* control = nullptr;
  if (GetCustomControl(Col(), Row(), control) && control->Visible()) {
    control->SetFocus();
    // Posted rather than sent, so the control receives the character from the message queue after
    // the focus change is complete.
    PostMessageA(control->Handle(), WM_CHAR, code, 0);
  }
}

void TkxDBGrid::WMLButtonDblClk(vcl::TMessage& Message) {
  TGridCoord cell = CellAtMouse(GET_X_LPARAM(Message.LParam), GET_Y_LPARAM(Message.LParam));
  TWinControl* control = nullptr;
  // Tested before the memo case, because a rich-edit cell may pass that test too. Double-clicking
  // it acts like F2 in KeyDown.
  if (GetRichEditControl(cell.X, cell.Y, control)) {
    TkxCustomDBGrid::WndProc(Message);
    if (control) SendMessageA(control->Handle(), WM_KEYDOWN, VK_F2, 0);
  } else if (IsMemoCell(cell.X, cell.Y)) {
    // The base class handles the click first, since OpenMemoDialog takes no cell argument.
    TkxCustomDBGrid::WndProc(Message);
    OpenMemoDialog();
  } else {
    TkxCustomDBGrid::WndProc(Message);
  }
}

}  // namespace kxgrid
