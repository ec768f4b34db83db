// Editing, keyboard, mouse, column dragging and cell hints of the data-aware grid, and its
// in-place editor, hint window and indicator button.
#include <windowsx.h>

#include <algorithm>
#include <cmath>

#include "DBFields.h"
#include "DateTime.h"
#include "Dialogs.h"
#include "Forms.h"
#include "Kxdbigrd.h"
#include "kxDateUtils.h"
#include "kxExtras.h"
#include "kxIntl.h"
#include "kxPict.h"
#include "kxStrUtils.h"
#include "kxValidate.h"
#include "zelScoped.h"

namespace kxgrid {

using namespace vcl;

namespace {
// Identifies the timer that scrolls the grid sideways while a column is dragged. kxGridDragColumn
// starts it on the grid's own window and kills it when its message loop ends.
constexpr UINT_PTR kDragTimer = 1;
constexpr int kHintHidePause = 2500;  // the application's hint hide pause, in ms
}  // namespace

// ---- TkxInplaceEdit

TkxInplaceEdit::TkxInplaceEdit(TComponent* Owner) : TInplaceEdit(Owner) {
  picture_ = new kx::TkxDBPicture(this);
  kxGrid_ = dynamic_cast<TkxCustomDBGrid*>(Owner);
  // With no owning grid kxGrid_ is null and wrapping is off, so the methods below test kxGrid_
  // before they use it.
  wordWrap_ = kxGrid_ && (kxGrid_->Options() & dgWordWrap);
}

TkxInplaceEdit::~TkxInplaceEdit() { delete picture_; }

// Wrapping is made of window styles that CreateParams chooses, so a live window has to be
// recreated to take the change. Without a handle it is enough to store the value.
void TkxInplaceEdit::SetWordWrap(bool Value) {
  if (Value == wordWrap_) return;
  wordWrap_ = Value;
  if (HandleAllocated()) RecreateWnd();
}

// A bordered editor that does not wrap stays a plain single-line edit. The others become
// multiline, and a wrapping one also loses ES_AUTOHSCROLL, because an edit control with that style
// scrolls long lines sideways instead of breaking them.
void TkxInplaceEdit::CreateParams(TCreateParams& Params) {
  TInplaceEdit::CreateParams(Params);
  Params.Style &= ~DWORD(ES_WANTRETURN | ES_AUTOVSCROLL);
  bool bordered = (Params.Style & WS_BORDER) != 0 || (Params.ExStyle & WS_EX_CLIENTEDGE) != 0;
  if (bordered && !wordWrap_) return;
  Params.Style |= ES_MULTILINE;
  if (wordWrap_) {
    Params.Style |= ES_AUTOVSCROLL;
    Params.Style &= ~DWORD(ES_AUTOHSCROLL);
  }
}

// True when the last WM_SETFOCUS found a mask for the selected field and turned it on in
// usePicture_.
bool TkxInplaceEdit::HasPicture() const { return usePicture_ && !picture_->PictureMask().empty(); }

// Empty text, or an editor without a picture, counts as valid. The validator works on a copy
// because it takes a string it may change. OnCheckValue hears the result in either case, so a
// handler also learns that a value has become valid again.
bool TkxInplaceEdit::ValidatePicture(const std::string& Text) {
  bool valid = true;
  if (!Text.empty() && HasPicture()) {
    kx::TkxPictureValidator v(picture_->PictureMask(), picture_->AutoFill());
    std::string copy = Text;
    valid = v.Picture(copy, false) == kx::picComplete;
  }
  if (kxGrid_ && kxGrid_->OnCheckValue) kxGrid_->OnCheckValue(this, valid);
  return valid;
}

// Focus moves to the grid before its KeyDown runs, so the grid acts as if the key had been pressed
// there. Key is then zeroed, which keeps the editor from handling it a second time.
void TkxInplaceEdit::ForwardKeyToGrid(WORD& Key, TShiftState Shift) {
  if (!kxGrid_) return;
  if (kxGrid_->CanFocus()) kxGrid_->SetFocus();
  kxGrid_->KeyDown(Key, Shift);
  Key = 0;
  Invalidate();
}

// Enter used as Tab and Ctrl+Delete are commands of the grid (next column, delete record), so they
// leave the editor here. Other keys are handled as in a normal in-place editor.
void TkxInplaceEdit::KeyDown(WORD& Key, TShiftState Shift) {
  if (kxGrid_ && ((Key == VK_RETURN && (kxGrid_->KeyOptions() & dgEnterToTab)) ||
                  (Key == VK_DELETE && (Shift & ssCtrl)))) {
    ForwardKeyToGrid(Key, Shift);
    return;
  }
  TInplaceEdit::KeyDown(Key, Shift);
}

void TkxInplaceEdit::KeyUp(WORD& Key, TShiftState Shift) {
  if (Key == VK_RETURN && kxGrid_ && (kxGrid_->KeyOptions() & dgEnterToTab)) Key = VK_TAB;
  WORD was = Key;
  TInplaceEdit::KeyUp(Key, Shift);
  // Delete produces no character message, so KeyPress never sees it. The shortened text is
  // therefore checked when the key is released, using the key code saved before the inherited call
  // could change it.
  if (was == VK_DELETE && kxGrid_ && kxGrid_->OnCheckValue) ValidatePicture(Text());
}

// Builds the text that the key would produce, runs it through the picture and, if it fits, puts
// the whole result in the editor itself. The inherited handler goes first, so a key it refuses by
// zeroing it is not examined further.
void TkxInplaceEdit::KeyPress(char& Key) {
  if (Key == '\r' && kxGrid_ && (kxGrid_->KeyOptions() & dgEnterToTab)) Key = '\t';
  TInplaceEdit::KeyPress(Key);
  if (Key == 0 || !HasPicture()) return;
  if (Key == 8) {
    // Only a preview is checked, and Key stays 8 so that the edit control does the deleting. With
    // the caret at 3 in "1234", the text checked is "124".
    if (kxGrid_ && kxGrid_->OnCheckValue) {
      std::string t = Text();
      int start = SelStart();
      if (start > 0 && start <= static_cast<int>(t.size())) t.erase(static_cast<size_t>(start - 1), 1);
      ValidatePicture(t);
    }
    return;
  }
  if (static_cast<unsigned char>(Key) < 32) return;
  std::string text = Text();
  int start = std::min(SelStart(), static_cast<int>(text.size()));
  int length = std::min(SelLength(), static_cast<int>(text.size()) - start);
  // The key replaces the selection, as the control would do it: with "1234", a selection of two
  // from position 1 and the key 9, the proposal is "194".
  std::string proposed = text.substr(0, static_cast<size_t>(start)) + Key +
                         text.substr(static_cast<size_t>(start + length));
  // Text that would grow past the limit is left to the control, with Key unchanged and no picture
  // check. A replacement that does not lengthen the text still goes on to the check.
  if (MaxLength() > 0 && static_cast<int>(proposed.size()) > MaxLength() && proposed.size() > text.size()) return;
  kx::TkxPictureValidator v(picture_->PictureMask(), picture_->AutoFill());
  kx::TkxPicResult r = v.Picture(proposed, picture_->AutoFill());
  int oldLength = static_cast<int>(text.size());
  bool wholeSelected = length > 0 && length == oldLength;
  bool passes = true;
  auto place = [&](int caret) {
    SetSelStart(caret);
    SetSelLength(0);
  };
  switch (r) {
    case kx::picComplete:
    case kx::picIncomplete: {
      SetText(proposed);
      // The grid's edit buffer is what UpdateData later writes to the field, so it must follow a
      // text that was set here in code.
      if (kxGrid_) kxGrid_->SetEditText(kxGrid_->Col(), kxGrid_->Row(), r == kx::picComplete ? proposed : Text());
      int newLength = static_cast<int>(proposed.size());
      int caret;
      // The validator may have added characters, so the caret moves by the growth in length. If
      // "12" with a 3 typed at the end comes back as "123/", the caret goes to 2 + (4 - 2) = 4.
      // When a replacement completes the picture without lengthening the text, it goes just past
      // the typed character.
      if (wholeSelected) caret = newLength;
      else if (r == kx::picComplete && newLength <= oldLength) caret = start + 1;
      else caret = start + (newLength - oldLength);
      place(std::max(0, std::min(caret, newLength)));
      // The character is already part of the text set above; if Key were passed on, the control
      // would insert it again.
      Key = 0;
      passes = r == kx::picComplete;
      break;
    }
    case kx::picError:
      // At the end of the text a wrong character is swallowed with a beep. In the middle it is let
      // through, because the text may only be passing through an invalid state while it is being
      // corrected, and OnCheckValue is told that it does not fit.
      if (start + length >= oldLength) {
        Key = 0;
        BeepTone(0);
        return;
      }
      passes = false;
      break;
    default:
      break;
  }
  if (kxGrid_ && kxGrid_->OnCheckValue) kxGrid_->OnCheckValue(this, passes);
}

void TkxInplaceEdit::WndProc(TMessage& Message) {
  switch (Message.Msg) {
    // One editor serves all the columns, so the mask is looked up again for the selected field
    // each time focus arrives. It comes from the dataset if the grid allows that and the dataset
    // has masks, otherwise from the grid. The field's current text is then checked, so that
    // OnCheckValue starts from the right state.
    case WM_SETFOCUS: {
      TInplaceEdit::WndProc(Message);
      if (!kxGrid_) return;
      TDataSet* ds = kxGrid_->DataLink()->DataSet();
      TField* f = kxGrid_->SelectedField();
      if (!ds || !f) return;
      TComponent* source = (kxGrid_->PictureMaskFromDataSet() && kx::kxGetPictureMasks(ds))
                               ? static_cast<TComponent*>(ds)
                               : static_cast<TComponent*>(kxGrid_);
      bool grid = false, fill = false;
      std::string mask;
      kx::kxGetFieldPictureMask(source, f->FieldName(), true, grid, fill, mask);
      picture_->SetPictureMaskFromDataSet(false);
      picture_->SetPictureMask(mask);
      picture_->SetAutoFill(fill);
      picture_->SetAllowInvalidExit(false);
      usePicture_ = grid && !mask.empty();
      ValidatePicture(f->Text());
      return;
    }
    // Pasted text does not pass through KeyPress, so the grid is asked here to put the dataset
    // into edit state and mark the link as modified. UpdateData tests that mark before it checks
    // the picture.
    case WM_PASTE:
      TInplaceEdit::WndProc(Message);
      if (kxGrid_) kxGrid_->CanEditModify();
      return;
    case CM_FONTCHANGED: {
      TInplaceEdit::WndProc(Message);
      if (!HandleAllocated()) return;
      RECT client;
      GetClientRect(Handle(), &client);
      RECT r{2, 2, client.right - 1, client.bottom};
      // A new font makes a multiline edit recompute its formatting rectangle, so the margins are
      // set after the inherited handling. The NP form of the message does so without a redraw.
      SendMessageA(Handle(), EM_SETRECTNP, 0, reinterpret_cast<LPARAM>(&r));
      return;
    }
    default:
      break;
  }
  TInplaceEdit::WndProc(Message);
}

// ---- TkxGridHintWindow and TkxIButton

void TkxGridHintWindow::Paint() {
  TCanvas& c = Canvas();
  RECT r = PaintBackground();
  std::string text = Caption();
  // PaintBackground has already filled the window and returned the area for the text, hence the
  // no-fill flag.
  kx::kxDrawTextInRect(c, r, 0, (WordWrap ? kx::kxdtWordWrap : 0) | kx::kxdtNoFill,
                       static_cast<kx::TAlignment>(Alignment), text.c_str(), 0);
}

// By now the stored properties have been read, so the final width is known. The indicator column
// is made one pixel narrower than the button: a width of 12 gives a column of 11.
void TkxIButton::Loaded() {
  TSpeedButton::Loaded();
  if (auto* g = dynamic_cast<TkxCustomDBGrid*>(Parent())) {
    g->SetIndicatorButton(this);
    g->SetIndicatorWidth(Width() - 1);
  }
}

// Keeps the button in the grid's top left corner: a positive Left or Top becomes 0, while negative
// values pass. During loading the grid is left alone, since Loaded hands over the width
// afterwards.
void TkxIButton::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  if (ALeft > 0) ALeft = 0;
  if (ATop > 0) ATop = 0;
  bool sized = AWidth != Width() || AHeight != Height();
  TSpeedButton::SetBounds(ALeft, ATop, AWidth, AHeight);
  auto* g = dynamic_cast<TkxCustomDBGrid*>(Parent());
  if (g && sized && !(ComponentState() & csLoading)) {
    g->SetIndicatorWidth(Width() - 1);
    g->LayoutChanged();
  }
}

// ---- editing

bool TkxCustomDBGrid::CanEditAcceptKey(char Key) {
  if (!link_->Active() || link_->MapCount() == 0) return false;
  TField* f = SelectedField();
  return f && f->IsValidChar(Key);
}

// Decides whether the current cell may change and, if so, starts the edit. The refusals come first
// because link_->Edit() already changes the dataset's state. A true result also means that the
// link is marked as modified.
bool TkxCustomDBGrid::CanEditModify() {
  TDataSource* src = DataSource();
  TDataSet* ds = src ? src->DataSet() : nullptr;
  // Bof and Eof together mean an empty dataset, where Edit would begin an insert. That is refused
  // when the grid does not allow inserting.
  if (ds && !(keyOptions_ & dgAllowInsert) && ds->Bof() && ds->Eof() && src->State() == dsBrowse) return false;
  if (readOnly_ || !link_->Active() || link_->ReadOnly() || link_->MapCount() == 0) return false;
  TField* f = SelectedField();
  if (!f) return false;
  // A calculated or lookup field cannot be modified in the normal sense, yet it passes when
  // editCalculated_ is on and the field itself is not read-only.
  if (!f->CanModify() && !(editCalculated_ && kx::kxIsCalcOrLookupField(f) && !f->ReadOnly())) return false;
  if (kxColumnReadOnly(kxColumnByName(f->FieldName()))) return false;
  link_->Edit();
  bool result = link_->Editing();
  if (result) link_->Modified();
  return result;
}

// Also fills editText_, so that an UpdateData without any typing compares and writes the field's
// own text and not that of the cell edited before.
std::string TkxCustomDBGrid::GetEditText(int ACol, int) {
  std::string text;
  if (link_->Active())
    if (TField* f = kxGridColumnField(kxDataColumnIndex(ACol))) text = f->Text();
  editText_ = text;
  return text;
}

// One buffer serves the whole grid, since only the selected cell is edited; the column and row are
// therefore ignored.
void TkxCustomDBGrid::SetEditText(int, int, const std::string& Value) { editText_ = Value; }

std::string TkxCustomDBGrid::GetEditMask(int ACol, int) {
  TField* f = kxGridColumnField(kxDataColumnIndex(ACol));
  return f ? f->EditMask() : std::string();
}

// Only string fields limit the length of the input. Zero means no limit, which is also how the
// editor's KeyPress reads it.
int TkxCustomDBGrid::GetEditLimit() {
  TField* f = SelectedField();
  return dynamic_cast<TStringField*>(f) ? f->Size() : 0;
}

// Writes the edit buffer to the selected field. A modified text that fails its picture is reported
// first, and if the report raises, the field keeps its old value.
void TkxCustomDBGrid::UpdateData() {
  auto* editor = dynamic_cast<TkxInplaceEdit*>(InplaceEditor());
  TDataSet* ds = link_->DataSet();
  if (editor && editor->HasPicture() && link_->IsModified()) {
    std::string text = editor->Text();
    if (!editor->ValidatePicture(text) && !editor->Picture()->AllowInvalidExit()) {
      TField* f = SelectedField();
      kx::TkxInvalidValueEvent handler = ds ? kx::kxGetOnInvalidValue(ds) : kx::TkxInvalidValueEvent();
      if (handler) handler(ds, f);
      else InvalidValue(f);
      // The report let the text stand (it did not raise): the text is written, and the
      // dataset's own mask check on post decides.
    }
  }
  if (link_->MapCount() == 0) return;
  TField* f = SelectedField();
  if (!f) return;
  // Equal texts count as already reported, so leaving a cell unchanged does not call FieldChanged.
  // For a real change the flag starts as false, and FieldChanged runs below if it is still false
  // after the write.
  if (IsPublishedGrid()) fieldChangeReported_ = f->Text() == editText_;
  if (dynamic_cast<TDateTimeField*>(f) && kx::kxIsWholeDateText(editText_)) {
    TDateTime date = 0;
    if (kx::kxIsDateText(editText_, date)) {
      TDateTime whole = 0;
      double fraction = 0;
      // A date-time value holds days in its whole part and the time of day in its fraction. If the
      // text parses to 45000.25, the fraction is 0.25 and the field gets 45000 + 0.25, so a typed
      // time survives the separate parsing of the date.
      if (TryStrToDateTime(editText_, whole)) fraction = std::fabs(whole - std::trunc(whole));
      f->SetAsDateTime(std::trunc(date) + fraction);
    }
  } else {
    f->SetText(editText_);
  }
  if (IsPublishedGrid() && !fieldChangeReported_) FieldChanged(f);
}

// ---- keyboard

bool TkxCustomDBGrid::kxConfirmDelete() {
  if (!(options_ & dgConfirmDelete)) return true;
  return MessageDlg("Exclui o registro?", mtConfirmation, mbOK | mbCancel) != mrCancel;
}

bool TkxCustomDBGrid::kxCanEditByF2() {
  TField* f = SelectedField();
  return !dynamic_cast<TBlobField*>(f) && !CellHasControl(Col(), Row());
}

// Moves one record down and, at the end of the data, may start a new one.
void TkxCustomDBGrid::NextRow() {
  TDataSet* ds = link_->DataSet();
  if (!ds) return;
  bool append = true;
  // A new record that nobody has filled in is given up rather than posted. If it is already at the
  // end the key does nothing, so repeated presses do not pile up blank records.
  if (ds->State() == dsInsert && !ds->Modified() && !link_->IsModified()) {
    if (ds->Eof()) return;
    ds->Cancel();
  } else if (ds->Eof() && link_->ActiveRecord() < link_->RecordCount() - 1 && ds->State() != dsInsert) {
    link_->SetActiveRecord(link_->ActiveRecord() + 1);
  } else {
    ds->Next();
  }
  // Next on the last record sets Eof, which is what turns a further step down into an append. The
  // grid must allow both editing and inserting, and the dataset must be modifiable.
  if (append && ds->Eof() && ds->CanModify() && (options_ & dgEditing) && (keyOptions_ & dgAllowInsert)) {
    HideCustomControl();
    ds->Append();
  }
}

void TkxCustomDBGrid::PriorRow() {
  TDataSet* ds = link_->DataSet();
  if (!ds) return;
  // Cancelling an untouched new record at the end is the whole move: it brings back an existing
  // record, and a Prior on top of it would go one too far.
  if (ds->State() == dsInsert && !ds->Modified() && ds->Eof() && !link_->IsModified()) {
    ds->Cancel();
    return;
  }
  if (ds->Bof() && link_->ActiveRecord() > 0) link_->SetActiveRecord(link_->ActiveRecord() - 1);
  else ds->Prior();
}

// Value counts data columns from 0, without the indicator. It is clamped to the last mapped column
// and then to the first column that is not fixed: with two fixed columns, one of them the
// indicator, the lowest is 2 - 1 = 1. Pending text is written first, while the old column is still
// selected.
void TkxCustomDBGrid::MoveCol(int Value) {
  link_->UpdateData();
  if (Value > link_->MapCount() - 1) Value = link_->MapCount() - 1;
  if (Value < 0) Value = 0;
  if (Value < FixedCols() - indicatorOffset_) Value = FixedCols() - indicatorOffset_;
  if (Value == SelectedIndex()) return;
  int before = Col();
  // ColExit runs user code that may itself call MoveCol; the flag keeps that call from raising
  // ColExit again. The scope guard clears it even if the handler raises.
  if (!inColExit_) {
    inColExit_ = true;
    {
      zel::ZScopeExit finally([&] { inColExit_ = false; });
      ColExit();
    }
    // The handler has already moved to another column, and its choice stands.
    if (Col() != before) return;
  }
  HideEditor();
  int target = indicatorOffset_ + Value;
  if (!suppressUpdate_ && (options_ & dgAlwaysShowEditor) && !CellHasControl(target, Row())) {
    HideCustomControl();
  }
  SetCol(target);
  // The editor is shown again only after SetCol, so it opens on the new cell. TabToColumn and
  // MouseDown set suppressUpdate_ while a row change is still to come.
  if (!suppressUpdate_ && (options_ & dgAlwaysShowEditor) && !CellHasControl(target, Row()) &&
      !kxIsRichTextColumn(target, Row()))
    ShowEditor();
  ColEnter();
}

// Looks for the next column with a tab stop, changing row at either end. With three columns, all
// tab stops, and the last one selected, i becomes 3, NextRow runs, i restarts at 0 and MoveCol(0)
// ends the search. The loop bound stops a walk that finds no tab stop and never comes back to its
// start.
void TkxCustomDBGrid::TabToColumn(bool GoForward) {
  int count = link_->MapCount();
  if (count == 0) return;
  int start = SelectedIndex();
  int i = start;
  int firstMovable = std::max(0, FixedCols() - indicatorOffset_);
  // The row change may raise (its post refused): the editor must not stay switched off.
  zel::ZScopeExit clearSuppress([this] { suppressUpdate_ = false; });
  for (int guard = 0; guard < 2 * count + 4; ++guard) {
    i += GoForward ? 1 : -1;
    if (GoForward && i >= count) {
      HideCustomControl();
      if (options_ & dgTabExitsOnLastCol) {
        if (TWinControl* form = ParentForm()) form->SelectNext(this, true);
        return;
      }
      // The column will change after the row does. Until then the editor must not open, or it
      // would flash up in the old column of the new row.
      if (start != 0 && TabStops(indicatorOffset_)) suppressUpdate_ = true;
      NextRow();
      i = 0;
      // The first column was already selected, so the row change alone completes the move.
      if (start == 0 && TabStops(indicatorOffset_)) {
        suppressUpdate_ = false;
        return;
      }
    } else if (!GoForward && i < firstMovable) {
      HideCustomControl();
      if (options_ & dgTabExitsOnLastCol) {
        if (TWinControl* form = ParentForm()) form->SelectNext(this, false);
        return;
      }
      if (start != count - 1 && TabStops(indicatorOffset_ + count - 1)) suppressUpdate_ = true;
      PriorRow();
      i = count - 1;
    }
    // A full round found no other tab stop, so the column stays as it is.
    if (i == start) {
      suppressUpdate_ = false;
      return;
    }
    if (TabStops(indicatorOffset_ + i)) {
      suppressUpdate_ = false;
      MoveCol(i);
      return;
    }
    suppressUpdate_ = false;
  }
}

// The event handler goes first and can stop the key by zeroing it.
void TkxCustomDBGrid::KeyDown(WORD& Key, TShiftState Shift) {
  if (OnKeyDown) OnKeyDown(this, Key, Shift);
  if (Key == 0) return;
  if (!link_->Active()) {
    if (TWinControl* form = ParentForm()) form->SelectNext(this, true);
    return;
  }
  TDataSet* ds = link_->DataSet();
  if (!ds) return;
  bool ctrl = (Shift & ssCtrl) != 0;
  // Ctrl with a vertical key stays within the visible rows. With a buffer of 10 and the active
  // record at 3, top moves by -3 to row 0 and bottom by 10 - 3 - 1 = 6 to row 9.
  auto top = [&] { link_->MoveBy(-link_->ActiveRecord()); };
  auto bottom = [&] { link_->MoveBy(link_->BufferCount() - link_->ActiveRecord() - 1); };
  switch (Key) {
    case VK_UP: ctrl ? top() : PriorRow(); break;
    case VK_DOWN: ctrl ? bottom() : NextRow(); break;
    case VK_PRIOR: ctrl ? top() : (void)ds->MoveBy(-VisibleRowCount()); break;
    case VK_NEXT: ctrl ? bottom() : (void)ds->MoveBy(VisibleRowCount()); break;
    case VK_LEFT:
      if (ctrl) MoveCol(0);
      else if (options_ & dgRowSelect) PriorRow();
      else MoveCol(SelectedIndex() - 1);
      break;
    case VK_RIGHT:
      // The dataset may have more fields than the grid has columns; MoveCol clamps the number to
      // the last column.
      if (ctrl) MoveCol(ds->Fields().Count() - 1);
      else if (options_ & dgRowSelect) NextRow();
      else MoveCol(SelectedIndex() + 1);
      break;
    case VK_HOME:
      if (ctrl || ds->Fields().Count() == 1 || (options_ & dgRowSelect)) ds->First();
      else MoveCol(0);
      break;
    case VK_END:
      if (ctrl || ds->Fields().Count() == 1 || (options_ & dgRowSelect)) ds->Last();
      else MoveCol(ds->Fields().Count() - 1);
      break;
    case VK_DELETE:
      if (ctrl) {
        // The question comes last in the chain, so the user is asked only when the delete is
        // otherwise permitted. Key is zeroed below whether or not the record was deleted.
        if ((keyOptions_ & dgAllowDelete) && !readOnly_ && ds->CanModify() && (options_ & dgEditing) &&
            kxConfirmDelete()) {
          ds->Delete();
          HideEditor();
        }
        Key = 0;
      }
      break;
    case VK_INSERT:
      if (!ctrl && !readOnly_ && (options_ & dgEditing) && (keyOptions_ & dgAllowInsert)) ds->Insert();
      break;
    case VK_TAB:
      if (!ctrl && !(Shift & ssAlt)) TabToColumn(!(Shift & ssShift));
      break;
    case VK_RETURN:
      if (!ctrl && (keyOptions_ & dgEnterToTab)) TabToColumn(!(Shift & ssShift));
      break;
    case VK_ESCAPE:
      if (!ctrl) {
        // Reset drops the pending text. An editor that stays open then shows other text, so its
        // validity is reported anew.
        link_->Reset();
        if (!(options_ & dgAlwaysShowEditor)) HideEditor();
        else if (OnCheckValue)
          if (auto* e = dynamic_cast<TkxInplaceEdit*>(InplaceEditor())) e->ValidatePicture(e->Text());
      }
      break;
    case VK_F2:
      if (!ctrl && kxCanEditByF2()) SetEditorMode(true);
      break;
    default:
      break;
  }
}

void TkxCustomDBGrid::KeyPress(char& Key) {
  // Remembered here because both the change to a Tab and the inherited call can alter Key.
  const bool typedReturn = Key == '\r';
  if (typedReturn && (keyOptions_ & dgEnterToTab)) Key = '\t';
  if (!(options_ & dgAlwaysShowEditor) && Key == '\r') link_->UpdateData();
  TCustomGrid::KeyPress(Key);
  if ((options_ & dgAlwaysShowEditor) || !typedReturn) return;
  // A return (also one that became a Tab) that no editor of the grid takes, or that the
  // embedded control breaks its line with, goes back to the window it was typed into.
  if (!CanEditShow()) {
    if (EditorMode()) SetEditorMode(false);
    Key = '\r';
  } else if (EmbeddedControlWantsReturns()) {
    Key = '\r';
  }
}

// ---- mouse

bool TkxCustomDBGrid::AcquireFocus() {
  if (!IsDesigning() && CanFocus() && HandleAllocated()) {
    HWND focus = GetFocus();
    bool editorHas = InplaceEditor() && InplaceEditor()->HandleAllocated() && focus == InplaceEditor()->Handle();
    if (focus != Handle() && !editorHas) SetFocus();
  }
  if (!HandleAllocated()) return false;
  HWND focus = GetFocus();
  return focus == Handle() ||
         (InplaceEditor() && InplaceEditor()->HandleAllocated() && focus == InplaceEditor()->Handle()) ||
         IsDesigning();
}

// True for a check box column whose field is named "selected" in any letter case. The lookup has a
// side effect: it overwrites the stored on and off texts when it finds the field.
bool TkxCustomDBGrid::kxIsSelectedCheckColumn(int ACol) {
  TField* f = kxGridColumnField(kxDataColumnIndex(ACol));
  if (!f) return false;
  bool found = false;
  kxGetCheckBoxValues(f->FieldName(), found);
  std::string lower = f->FieldName();
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return found && lower == "selected";
}

// Reads lines such as "Paid;CheckBox;Y;N", which gives Y as the on text and N as the off text. The
// dataset's list is used if that is enabled and the list is not empty, otherwise the grid's. The
// first match wins; without one the two texts keep their former values.
void TkxCustomDBGrid::kxGetCheckBoxValues(const std::string& FieldName, bool& Found) {
  Found = false;
  TDataSet* ds = link_->DataSet();
  TStrings* list = controlType_;
  if (controlInfoInDataset_ && ds && kx::kxGetControlType(ds) && kx::kxGetControlType(ds)->Count() > 0)
    list = kx::kxGetControlType(ds);
  for (int i = 0; i < list->Count(); ++i) {
    std::string line = list->Get(i);
    int pos = 1;
    std::string t[4];
    int n = 0;
    while (pos > 0 && n < 4) t[n++] = kx::kxNextToken(line, ";", pos);
    if (n < 4 || t[0] != FieldName || t[1] != "CheckBox") continue;
    checkOnText_ = t[2];
    checkOffText_ = t[3];
    Found = true;
    return;
  }
}

// Sorts the press into double click, column sizing, empty area, title or data cell, in that order.
// Nothing happens unless the grid obtains the focus.
void TkxCustomDBGrid::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  HideCellHint();
  if (!AcquireFocus()) return;
  auto fire = [&] {
    if (OnMouseDown) OnMouseDown(this, Button, Shift, X, Y);
  };
  if (Button == mbLeft && (Shift & ssDouble)) {
    if (OnDblClick) OnDblClick(this);
    return;
  }
  if (Sizing(X, Y)) {
    // The border being dragged belongs to the column on its left, but the press may land just to
    // its right. With a border at 100 and a press at 102, looking at 94 finds the right column.
    if (IsPublishedGrid()) sizingColumn_ = MouseCoord(X - 8, Y).X;
    link_->UpdateData();
    TCustomGrid::MouseDown(Button, Shift, X, Y);
    return;
  }
  vcl::TGridCoord cell = MouseCoord(X, Y);
  if (cell.Y < 0) {
    fire();
    return;
  }
  bool colMoving = (TCustomGrid::Options() & goColMoving) != 0;
  if (cell.Y < titleOffset_) {
    if (colMoving || IsDesigning()) {
      if (titleButtons_ && Button == mbLeft && !IsDesigning()) {
        // Marks the title cell to be drawn as pressed. MouseUp compares the cell of release with
        // it to decide whether this was a click.
        pressedCol_ = cell.X;
        pressedRow_ = cell.Y;
        InvalidateCell(cell.X, cell.Y);
      }
      if (cell.X < FixedCols()) {
        TCustomGrid::MouseDown(Button, Shift, X, Y);
        return;
      }
      if (Button != mbLeft) return;
      // Does not return until the button is released or the capture is lost, and dispatches the
      // release itself, so MouseUp has already run by then.
      kxGridDragColumn(X, Y);
      return;
    }
    if (titleButtons_ && Button == mbLeft) {
      pressedCol_ = cell.X;
      pressedRow_ = cell.Y;
      InvalidateCell(cell.X, cell.Y);
    }
    fire();
    return;
  }
  if (link_->Active() && cell.X >= 0) {
    // A click on the cell that is already current opens its editor; a click elsewhere first moves
    // there.
    if (cell.X == Col() && cell.Y == Row() && !CellHasControl(cell.X, cell.Y) && !kxIsRichTextColumn(cell.X, cell.Y) &&
        (options_ & dgEditing))
      ShowEditor();
    int oldRow = Row(), oldCol = Col();
    bool rowDiffers = cell.Y != Row();
    // Column and row change in two steps. The editor is held back during the first, which would
    // otherwise open it in the new column of the old row.
    if (rowDiffers) suppressUpdate_ = true;
    rowChangeReported_ = true;
    try {
      if (!(options_ & dgRowSelect) && cell.X >= FixedCols()) MoveCol(cell.X - indicatorOffset_);
      suppressUpdate_ = false;
      if (rowDiffers) link_->MoveBy(cell.Y - Row());
    } catch (...) {
      suppressUpdate_ = false;
      rowChangeReported_ = false;
      throw;
    }
    rowChangeReported_ = false;
    if (Row() != oldRow || Col() != oldCol) DoCellChanged();
    // Ctrl or Shift toggles the clicked record, while a plain left click may replace the whole
    // selection. The "selected" check box column is left out, since clicking there changes the
    // mark itself.
    if ((options_ & dgMultiSelect) && !kxIsSelectedCheckColumn(cell.X)) {
      if (Shift & (ssCtrl | ssShift)) {
        if (IsSelectedRecord()) UnselectRecord();
        else SelectRecord();
      } else if ((multiSelectOptions_ & msoAutoUnselect) && Button == mbLeft) {
        UnselectAll();
        SelectRecord();
      }
    }
    if ((options_ & dgMultiSelect) && !(Shift & (ssCtrl | ssShift)) && !(multiSelectOptions_ & msoAutoUnselect)) {
      fire();
      return;
    }
    if ((options_ & dgMultiSelect) && (multiSelectOptions_ & msoShiftSelect)) {
      TBookmark before = anchorBookmark_;
      anchorSet_ = true;
      if (TDataSet* ds = link_->DataSet()) {
        ds->CheckBrowseMode();
        // CheckBrowseMode can post the record and run other code that sets the anchor. Only an
        // anchor that is still unchanged is replaced by the current record.
        if (anchorBookmark_ == before) anchorBookmark_ = ds->GetBookmark();
      }
    }
  }
  if (HandleAllocated()) UpdateWindow(Handle());
  fire();
}

void TkxCustomDBGrid::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  // Read before the inherited call, which ends the sizing.
  bool sizing = sizingCol_;
  TCustomGrid::MouseUp(Button, Shift, X, Y);
  if (sizing && OnColWidthChanged && IsPublishedGrid()) OnColWidthChanged(this, sizingColumn_);
  if (pressedCol_ >= 0) {
    int col = pressedCol_, row = pressedRow_;
    // Cleared before the repaint, so that the title cell is drawn as no longer pressed.
    pressedCol_ = -1;
    InvalidateCell(col, row);
    vcl::TGridCoord cell = MouseCoord(X, Y);
    // A title click needs the release on the same cell as the press and no column drag in between.
    if (cell.X == col && cell.Y == row && Y >= 0 && !columnDragged_) {
      TkxColumn* column = kxColumnByIndex(kxDataColumnIndex(col));
      DoTitleButtonClick(column->FieldName);
    }
  }
  columnDragged_ = false;
}

void TkxCustomDBGrid::MouseMove(TShiftState Shift, int X, int Y) {
  if (options_ & dgShowCellHint) {
    kxShowCellHint(Shift, X, Y);
    return;
  }
  TCustomGrid::MouseMove(Shift, X, Y);
}

// A notch of the wheel: one record on, or back; taken also without a dataset.
bool TkxCustomDBGrid::DoMouseWheelDown(TShiftState Shift, POINT MousePos) {
  if (TCustomGrid::DoMouseWheelDown(Shift, MousePos)) return true;
  if (TDataSet* ds = link_->DataSet(); ds && ds->Active()) ds->Next();
  return true;
}

bool TkxCustomDBGrid::DoMouseWheelUp(TShiftState Shift, POINT MousePos) {
  if (TCustomGrid::DoMouseWheelUp(Shift, MousePos)) return true;
  if (TDataSet* ds = link_->DataSet(); ds && ds->Active()) ds->Prior();
  return true;
}

void TkxCustomDBGrid::HandleVScroll(int Code, int Position) {
  if (!AcquireFocus() || !link_->Active()) return;
  TDataSet* ds = link_->DataSet();
  switch (Code) {
    case SB_LINEUP: PriorRow(); break;
    case SB_LINEDOWN:
      if (ds->State() == dsInsert && !ds->Modified() && !link_->IsModified()) {
        if (!ds->Eof()) ds->Cancel();
      } else if (ds->Eof() && link_->ActiveRecord() < link_->RecordCount() - 1) {
        link_->SetActiveRecord(link_->ActiveRecord() + 1);
      } else {
        ds->Next();
      }
      break;
    case SB_PAGEUP: link_->MoveBy(-VisibleRowCount()); break;
    case SB_PAGEDOWN: link_->MoveBy(VisibleRowCount()); break;
    case SB_THUMBPOSITION: {
      // The bar's position where the thumb was let go. The message carries only its low 16
      // bits; the bar's own track position has all of them (past 65,535 records).
      int pos = Position;
      SCROLLINFO si{};
      si.cbSize = sizeof si;
      si.fMask = SIF_TRACKPOS;
      // For a thumb at record 70,000 the message carries 70,000 - 65,536 = 4,464. The low bits of
      // the track position match that, so the full 70,000 is used.
      if (HandleAllocated() && GetScrollInfo(Handle(), SB_VERT, &si) && (si.nTrackPos & 0xFFFF) == Position)
        pos = si.nTrackPos;
      // Without record numbers the bar has only coarse positions: the ends go to the first or last
      // record, 1 and 3 move a page, and 2 leaves the record where it is.
      if (!ds->IsSequenced()) {
        switch (pos) {
          case 0: ds->First(); break;
          case 1: ds->MoveBy(-VisibleRowCount()); break;
          case 3: ds->MoveBy(VisibleRowCount()); break;
          case 4: ds->Last(); break;
          default: break;
        }
      } else if (pos <= 1) {
        ds->First();
      } else if (pos < ds->RecordCount()) {
        ds->SetRecNo(pos);
      } else {
        ds->Last();
      }
      break;
    }
    case SB_TOP: ds->First(); break;
    case SB_BOTTOM: ds->Last(); break;
    default: break;
  }
}

// Vertical scrolling moves the record just past the visible rows, which makes the data scroll.
// With 10 rows and the active one at 3, up moves by -4 and down by 7. Only sideways scrolling is
// left to the base class.
void TkxCustomDBGrid::TimedScroll(unsigned Direction) {
  if (!link_->Active()) return;
  if (Direction & vcl::sdUp) link_->MoveBy(-link_->ActiveRecord() - 1);
  if (Direction & vcl::sdDown) link_->MoveBy(link_->RecordCount() - link_->ActiveRecord());
  unsigned rest = Direction & (vcl::sdLeft | vcl::sdRight);
  if (rest) TCustomGrid::TimedScroll(rest);
}

void TkxCustomDBGrid::TopLeftChanged() {
  // The hint belongs to a cell that has now moved from under it.
  HideCellHint();
  TCustomGrid::TopLeftChanged();
  if (OnLeftColChanged) OnLeftColChanged(this, LeftCol());
  if (!HandleAllocated()) return;
  if (options_ & dgShowFooter) {
    RECT f;
    GetFooterRect(f);
    f.bottom += 1;
    InvalidateRect(Handle(), &f, FALSE);
  }
  // The pixel column just right of the last cell is repainted too, so no old grid line stays there
  // after a sideways scroll.
  RECT last = CellRect(ColCount() - 1, 0);
  if (last.right > last.left) {
    RECT strip{last.right, 0, last.right + 1, Height()};
    InvalidateRect(Handle(), &strip, FALSE);
  }
}

// An untouched new record is dropped if the options allow it; otherwise pending text is written.
// If either raises, focus returns to the grid and the exception goes on, so the user stays with
// the value that was refused.
void TkxCustomDBGrid::HandleExit() {
  if (!link_->Active()) return;
  TDataSet* ds = link_->DataSet();
  try {
    if ((options_ & dgCancelOnExit) && ds && ds->State() == dsInsert && !ds->Modified() && !link_->IsModified() &&
        CanCancelOnExit())
      ds->Cancel();
    else
      link_->UpdateData();
  } catch (...) {
    if (CanFocus()) SetFocus();
    throw;
  }
}

void TkxCustomDBGrid::HandleSize() {
  // A size change made while the layout is locked is ignored here.
  if (layoutLock_ != 0) return;
  HideCustomControl();
  HideEditor();
  UpdateRowCount();
  if (kxNeedsPerfectRowFit()) PerfectRowFit();
  TDataSet* ds = link_->DataSet();
  if (ds && ds->Active() && ds->Bof() && ds->Eof()) Invalidate();
}

// ---- column dragging

void TkxCustomDBGrid::kxGridDragColumn(int X, int Y) {
  // Runs its own message loop from press to release, for as long as the grid holds the mouse
  // capture. Messages for other windows are passed on, so the rest of the program keeps working.
  HWND h = Handle();
  SetCapture(h);
  columnDragged_ = false;
  zel::ZScopeExit release([h] {
    if (GetCapture() == h) ReleaseCapture();
  });
  vcl::TGridCoord pressCell = MouseCoord(X, Y);
  int dragged = -1, grab = 0, rightLimit = Width();
  RECT image{0, 0, 0, 0};
  bool right = true;
  int lastX = X;
  auto drawImage = [&] {
    if (!dragImage_) return;
    const zel::ZWindowDC dc(h);
    BitBlt(dc.get(), image.left, image.top, image.right - image.left, image.bottom - image.top,
           dragImage_->Canvas().Handle(), 0, 0, SRCCOPY);
  };
  MSG msg;
  while (GetCapture() == h) {
    // Waits are short, so that a capture taken away without a message still ends the loop.
    if (!PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      MsgWaitForMultipleObjectsEx(0, nullptr, 100, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
      continue;
    }
    if (msg.message == WM_QUIT) {
      // The quit message has been taken from the queue, so it is posted again for the program's
      // main loop.
      PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    if (msg.hwnd != h) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
      continue;
    }
    if (msg.message == WM_MOUSEMOVE) {
      int mx = GET_X_LPARAM(msg.lParam), my = GET_Y_LPARAM(msg.lParam);
      if (!columnDragged_) {
        // A shake of up to two pixels still counts as a click on the title.
        if (std::abs(mx - X) > 2 || std::abs(my - Y) > 2) {
          columnDragged_ = true;
          dragged = pressCell.X;
          RECT cell = CellRect(dragged, pressCell.Y);
          int w = std::max(ColWidths(dragged), int(cell.right - cell.left));
          int limit = Width() - 10;
          if (showVertScrollBar_) limit -= GetSystemMetrics(SM_CXHTHUMB) - 1;
          if (options_ & dgIndicator) limit -= ColWidths(0) + 2;
          w = std::max(1, std::min(w, limit));
          int ht = std::max(1, int(cell.bottom - cell.top));
          dragImage_ = std::make_unique<TBitmap>(w, ht);
          drawingDragImage_ = true;
          {
            // The flag must be on only while DrawCell paints the bitmap; the guard clears it even
            // if the drawing raises.
            zel::ZScopeExit finally([&] { drawingDragImage_ = false; });
            dragImage_->Canvas().Font().Assign(titleFont_);
            DrawCell(dragged, pressCell.Y, RECT{0, 0, w, ht}, gdFixed);
          }
          TCanvas& ic = dragImage_->Canvas();
          ic.Pen().SetColor(clBlack);
          ic.MoveTo(w - 1, 0);
          ic.LineTo(w - 1, ht - 1);
          ic.LineTo(-1, ht - 1);
          // Distance from the cell's left edge to the press. A press at 130 in a cell starting at
          // 100 gives 30, so with the mouse at 200 the image starts at 170 and does not jump under
          // the pointer.
          grab = X - cell.left;
          SetTimer(h, kDragTimer, 100, nullptr);
          rightLimit = Width() - (kxHorzScrollBarShown() ? GetSystemMetrics(SM_CXHTHUMB) : 0);
        } else {
          continue;
        }
      }
      RECT old = image;
      image = RECT{mx - grab, dragVertOffset_, mx - grab + dragImage_->Width(), dragVertOffset_ + dragImage_->Height()};
      // The old place is marked for repainting and the new one is not, so UpdateWindow restores
      // only what the image has uncovered. The image is then copied over directly, which avoids
      // flicker.
      InvalidateRect(h, &old, FALSE);
      ValidateRect(h, &image);
      UpdateWindow(h);
      drawImage();
      // A purely vertical move keeps the last direction, which the timer needs for scrolling.
      right = mx > lastX || (mx == lastX && right);
      lastX = mx;
      continue;
    }
    if (msg.message == WM_TIMER && msg.wParam == kDragTimer) {
      if (!columnDragged_) continue;
      int before = LeftCol();
      // Scrolls one column per tick, and only if the image sticks out on the side it was last
      // moved towards.
      if (image.right > rightLimit && right && LeftCol() + VisibleColCount() < ColCount()) SetLeftCol(LeftCol() + 1);
      RECT first = CellRect(LeftCol(), 0);
      if (image.left < first.left && !right && LeftCol() > FixedCols()) SetLeftCol(LeftCol() - 1);
      if (LeftCol() != before) {
        RECT area{0, 0, Width(), Height()};
        InvalidateRect(h, &area, FALSE);
        UpdateWindow(h);
        drawImage();
      }
      continue;
    }
    if (msg.message == WM_LBUTTONUP) {
      if (columnDragged_) {
        KillTimer(h, kDragTimer);
        InvalidateRect(h, &image, FALSE);
        dragImage_.reset();
        int mx = GET_X_LPARAM(msg.lParam), my = GET_Y_LPARAM(msg.lParam);
        // The height is clamped into the title row, so a release far below or above the grid still
        // finds a column.
        int target = MouseCoord(mx, std::max(0, std::min(my, RowHeights(0) - 1))).X;
        RECT lastCell = CellRect(ColCount() - 1, 0);
        if (lastCell.right > lastCell.left && mx >= lastCell.right) target = ColCount() - 1;
        if (target < 0) target = mx < 0 ? FixedCols() : ColCount() - 1;
        // A column cannot be dropped among the fixed ones or past the last.
        target = std::max(FixedCols(), std::min(target, ColCount() - 1));
        int pressed = pressedCol_;
        // Cleared before the release is dispatched, so MouseUp does not take the end of the drag
        // for a title click.
        pressedCol_ = -1;
        if (target != dragged) MoveColumn(dragged, target);
        else if (pressed >= 0) InvalidateCell(pressed, 0);
      }
      if (GetCapture() == h) ReleaseCapture();
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
      break;
    }
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  // Also covers the ways out without a release, such as a lost capture or a quit message.
  KillTimer(h, kDragTimer);
  dragImage_.reset();
}

// ---- cell hints

TkxGridHintWindow* TkxCustomDBGrid::CreateHintWindow(TField* Field) {
  // The window has no owner; HideCellHint deletes it.
  auto* hint = new TkxGridHintWindow(nullptr);
  hint->SetColor(SystemColor(COLOR_INFOBK));
  hint->Font().Assign(&Font());
  hint->Font().SetColor(SystemColor(COLOR_INFOTEXT));
  hint->Field = Field;
  return hint;
}

// Deletes the window but only disables the timer, because this also runs from inside the timer's
// own event. kxShowCellHint deletes the old timer when the mouse enters another cell.
void TkxCustomDBGrid::HideCellHint() {
  hintTicks_ = 0;
  if (hintWindow_) {
    eraseSuppressed_ = true;
    delete hintWindow_;
    hintWindow_ = nullptr;
    eraseSuppressed_ = false;
  }
  if (hintTimer_) hintTimer_->SetEnabled(false);
}

void TkxCustomDBGrid::kxShowCellHint(TShiftState Shift, int X, int Y) {
  TCustomGrid::MouseMove(Shift, X, Y);
  vcl::TGridCoord cell = MouseCoord(X, Y);
  // The cell is remembered even if it gets no hint, so the measuring below is done once per cell
  // and not on each mouse move.
  if (cell.X == hintCol_ && cell.Y == hintRow_) return;
  hintCol_ = cell.X;
  hintRow_ = cell.Y;
  HideCellHint();
  delete hintTimer_;
  hintTimer_ = nullptr;
  if (cell.X == Col() && cell.Y == Row() &&
      ((InplaceEditor() && InplaceEditor()->Visible()) || EmbeddedControlShowing()))
    return;
  int dataCol = kxDataColumnIndex(cell.X), dataRow = kxDataRowIndex(cell.Y);
  if (!link_->Active() || dataCol < 0 || dataRow < 0 || dataCol >= link_->MapCount() ||
      dataRow >= link_->RecordCount())
    return;
  TField* field = kxGridMapField(dataCol);
  std::string text;
  int saved = link_->ActiveRecord();
  // Fields read from the active record, so the link is pointed at the row under the mouse for a
  // moment. The guard restores it, even if reading the text raises.
  link_->SetActiveRecord(dataRow);
  {
    zel::ZScopeExit finally([&] { link_->SetActiveRecord(saved); });
    // The cell's own text (a memo's as the grid shows it: its text, "(Memo)" or the plain
    // text of rich text); other blobs have none.
    auto* blob = dynamic_cast<TBlobField*>(field);
    if (!blob || blob->DataType() == ftMemo) GetFieldText(dataCol, text);
  }
  if (text.empty()) return;
  RECT r = CellRect(cell.X, cell.Y);
  TCanvas measure;
  zel::ZWindowDC dc(Handle());
  measure.SetHandle(dc.get());
  measure.Font().Assign(&Font());
  measure.Brush().SetColor(Color());
  DoCalcCellColors(field, 0, false, &measure.Font(), &measure.Brush());
  UINT flags = DT_CALCRECT | DT_NOPREFIX | ((options_ & dgWordWrap) ? DT_WORDBREAK | DT_EDITCONTROL : 0);
  RECT calc{0, 0, std::max(1, int(r.right - r.left - 4)), 0};
  measure.DrawText(text, calc, flags);
  // The canvas lets go of the device context before that is released.
  measure.SetHandle(nullptr);
  dc.reset();
  int cw = r.right - r.left, ch = r.bottom - r.top;
  // No hint if the cell already shows the whole text. In a cell 100 wide and 18 high, a text 94
  // wide and 18 high fits, while one 95 wide gets a hint.
  if (calc.bottom - calc.top <= ch && calc.right - calc.left < cw - 5) return;
  hintWindow_ = CreateHintWindow(field);
  // The hint writes in the font the cell's colours chose, as it was measured above.
  hintWindow_->Font().Assign(&measure.Font());
  hintWindow_->Font().SetColor(SystemColor(COLOR_INFOTEXT));
  hintWindow_->Alignment = leftAlignRequest_ || !field ? taLeftJustify : field->Alignment();
  hintWindow_->WordWrap = true;
  hintTimer_ = new TTimer(nullptr);
  hintTimer_->SetInterval(250);
  hintTimer_->OnTimer = [this](TObject*) { kxCellHintTimer(); };
  bool wordWrap = true, doDefault = true;
  int maxHeight = ch - 2, maxWidth = GetSystemMetrics(SM_CXSCREEN);
  int askedHeight = maxHeight;
  // The limits are proposals that the callee may change. If it clears doDefault, placing and
  // showing the window is left to it, but the timer made above still hides the window later.
  DoCreateHintWindow(hintWindow_, field, r, wordWrap, maxWidth, maxHeight, doDefault);
  hintWindow_->WordWrap = wordWrap;
  maxWidth = std::max(cw - 4, maxWidth);
  if (!doDefault) return;
  RECT hr = r;
  hr.bottom -= 2;
  TCanvas hc;
  zel::ZWindowDC sdc(nullptr);
  hc.SetHandle(sdc.get());
  hc.Font().Assign(&hintWindow_->Font());
  RECT m{0, 0, maxWidth, maxHeight};
  hc.DrawText(text, m, DT_CALCRECT | DT_NOPREFIX | (wordWrap ? DT_WORDBREAK | DT_EDITCONTROL : 0));
  hc.SetHandle(nullptr);
  sdc.reset();
  int w0 = m.right - m.left;
  int W = std::min(w0, maxWidth), H = std::min(int(m.bottom - m.top), maxHeight);
  // The hint keeps about the height of the cell unless the callee changed the height limit.
  if (maxHeight != askedHeight) hr.bottom = std::max(hr.bottom, hr.top + H);
  int screen = GetSystemMetrics(SM_CXSCREEN);
  // Left-aligned text grows to the right, so it stays over the cell's own text: with the cell at
  // 50 and a text 200 wide, the right edge is 258. Other alignments keep the right edge and grow
  // to the left.
  if (hintWindow_->Alignment == taLeftJustify) {
    if (hr.left + W + 8 <= maxWidth) hr.right = hr.left + W + 8;
    else if (maxWidth != 0) {
      if (hr.left + W + 8 <= screen) hr.right = hr.left + w0 + 8;
      else hr.left = hr.right - W - 8;
    }
  } else {
    hr.left = hr.right - W - 8;
  }
  POINT tl{hr.left, hr.top - 1}, br{hr.right, hr.bottom - 1};
  ClientToScreen(Handle(), &tl);
  ClientToScreen(Handle(), &br);
  hintWindow_->ActivateHint(RECT{tl.x, tl.y, br.x, br.y}, text);
}

// Polls the pointer, since the grid gets no mouse moves once the pointer has left it. Forgetting
// the cell lets the hint appear again when the mouse comes back.
void TkxCustomDBGrid::kxCellHintTimer() {
  if (!hintWindow_ || !HandleAllocated()) return;
  POINT p;
  GetCursorPos(&p);
  ScreenToClient(Handle(), &p);
  RECT cell = CellRect(hintCol_, hintRow_);
  InflateRect(&cell, 1, 1);
  RECT client;
  GetClientRect(Handle(), &client);
  if (!PtInRect(&cell, p) || !PtInRect(&client, p)) {
    HideCellHint();
    hintCol_ = hintRow_ = -1;
    return;
  }
  // The larger of 2500 / 250 = 10 and 16 is 16, so the hint goes at the 17th tick, after about
  // 4.25 seconds. The cell stays remembered, so the hint does not return until the mouse has left
  // it.
  if (++hintTicks_ > std::max(kHintHidePause / 250, 16)) HideCellHint();
}

// ---- messages

void TkxCustomDBGrid::WndProc(TMessage& Message) {
  switch (Message.Msg) {
    case WM_ERASEBKGND:
      // Reports the background as erased without painting it, which avoids flicker.
      Message.Result = 1;
      return;
    case CM_FONTCHANGED:
      // The base class takes the new font first, because the layout is then computed from it.
      TCustomGrid::WndProc(Message);
      LayoutChanged();
      return;
    case CM_PARENTFONTCHANGED:
      TCustomGrid::WndProc(Message);
      if (ParentFont()) {
        selfTitleFontChange_ = true;
        {
          // The flag is on while the title font follows the grid's font, marking the change as the
          // grid's own.
          zel::ZScopeExit finally([&] { selfTitleFontChange_ = false; });
          titleFont_->Assign(&Font());
        }
        LayoutChanged();
      }
      return;
    case WM_SIZE:
      TCustomGrid::WndProc(Message);
      HandleSize();
      return;
    case WM_VSCROLL:
      HandleVScroll(LOWORD(Message.WParam), HIWORD(Message.WParam));
      Message.Result = 0;
      return;
    case CM_EXIT:
      // Comes before the inherited handling: if the pending data is refused, the exception leaves
      // here and the exit is not carried through.
      HandleExit();
      TCustomGrid::WndProc(Message);
      return;
    case WM_SETCURSOR:
      if (IsDesigning() && !link_->Active()) {
        SetCursor(LoadCursor(nullptr, IDC_ARROW));
        Message.Result = 1;
        return;
      }
      break;
    default:
      break;
  }
  TCustomGrid::WndProc(Message);
}

}  // namespace kxgrid
