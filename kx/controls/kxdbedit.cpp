// The masked data-aware edit: data, pictures, focus and clipboard.
#include "kxdbedit.h"

#include <cmath>

#include "DBFields.h"
#include "Dialogs.h"
#include "FormReader.h"
#include "Grids.h"
#include "TypInfo.h"
#include "kxExtras.h"
#include "kxDateUtils.h"
#include "kxIntl.h"
#include "kxPict.h"
#include "kxUtils.h"
#include "kxValidate.h"

namespace kx {

using vcl::TMessage;

namespace {

// A null field gives false, since dynamic_cast of a null pointer yields null. Classes derived from
// TMemoField count as memo fields too.
bool IsMemoField(const vcl::TField* f) { return dynamic_cast<const vcl::TMemoField*>(f) != nullptr; }

}  // namespace

// ---- TkxCustomMaskEdit ----

TkxCustomMaskEdit::TkxCustomMaskEdit(vcl::TComponent* AOwner) : vcl::TCustomMaskEdit(AOwner) {
  // The edit owns both helpers through raw pointers, and the destructor deletes them.
  picture_ = new TkxDBPicture(this);
  wordWrap_ = false;
  frame_ = new TkxEditFrame(this);
}

TkxCustomMaskEdit::~TkxCustomMaskEdit() {
  delete frame_;
  frame_ = nullptr;
  delete picture_;
  picture_ = nullptr;
}

// The new value takes effect by recreating the window. Before a handle exists, storing it is
// enough.
void TkxCustomMaskEdit::SetWordWrap(bool Value) {
  wordWrap_ = Value;
  if (HandleAllocated()) RecreateWnd();
}

void TkxCustomMaskEdit::SetWantReturns(bool Value) { wantReturns_ = Value; }

void TkxCustomMaskEdit::SetShowVertScrollBar(bool Value) {
  if (showVertScrollBar_ == Value) return;
  showVertScrollBar_ = Value;
  if (HandleAllocated()) RecreateWnd();
}

void TkxCustomMaskEdit::DoCheckValue(bool Passed) {
  if (OnCheckValue) OnCheckValue(this, Passed);
}

// The mask counts only when the switch is on and the mask is not empty. Callers use this to choose
// between the picture mask and the ordinary EditMask.
bool TkxCustomMaskEdit::kxEditUsesPictureMask() const { return usePictureMask_ && !picture_->PictureMask().empty(); }

// Empty text or an empty mask passes without running the validator. Otherwise only picComplete
// passes, so text that is merely on the way to a match fails. OnCheckValue is told either way,
// which is why some callers ignore the result and call this just for the event.
bool TkxCustomMaskEdit::kxEditValidateText(const std::string& Text) {
  bool passed = true;
  const std::string mask = picture_->PictureMask();
  if (!Text.empty() && !mask.empty()) {
    TkxPictureValidator validator(mask, picture_->AutoFill());
    // The validator gets a copy, so anything it fills in does not reach the edit's text.
    std::string input = Text;
    passed = validator.Picture(input, false) == picComplete;
  }
  DoCheckValue(passed);
  return passed;
}

// The tests run left to right: an unmodified edit is not validated, and AllowInvalidExit comes
// last, so OnCheckValue still fires when a bad value may be left behind. CMExit() reads
// invalidExit_ to learn whether the focus stayed here.
void TkxCustomMaskEdit::DoExit() {
  vcl::TCustomMaskEdit::DoExit();
  invalidExit_ = false;
  if (kxEditUsesPictureMask() && Modified() && !kxEditValidateText(Text()) && !picture_->AllowInvalidExit()) {
    SelectAll();
    SetFocus();
    // This must follow SetFocus(), because DoEnter() clears the flag on an unbound edit. Without
    // it the next exit would skip the mask check.
    SetModified(true);
    vcl::BeepTone(0);
    invalidExit_ = true;
  }
}

// ---- TkxDBCustomEdit ----

TkxDBCustomEdit::TkxDBCustomEdit(vcl::TComponent* AOwner) : TkxCustomMaskEdit(AOwner) {
  // Nothing is typed in until the link starts editing, or an unbound edit is loaded or typed
  // into.
  SetWindowReadOnly(true);
  SetAutoSize(true);
  SetControlStyle(ControlStyle() | vcl::csReplicatable);
  dataLink_ = new vcl::TFieldDataLink();
  dataLink_->SetControl(this);
  // The link calls back into this object through the captured pointer, so it must not outlive the
  // edit.
  dataLink_->OnDataChange = [this](vcl::TObject* s) { kxEditDataChange(s); };
  dataLink_->OnEditingChange = [this](vcl::TObject* s) { kxEditEditingChange(s); };
  dataLink_->OnUpdateData = [this](vcl::TObject* s) { kxEditUpdateData(s); };
  SetUsePictureMask(true);
  autoFillDate_ = true;
  extraOptions_ = {vcl::Variant(0), vcl::Variant(false), vcl::Variant(true), vcl::Variant(false)};
  // Zero means no epoch was chosen; kxEditUpdateData() then uses 1950.
  epochYear_ = 0;
}

TkxDBCustomEdit::~TkxDBCustomEdit() {
  // Cleared first so that tearing down the link cannot call kxEditDataChange() on an edit that is
  // being destroyed.
  dataLink_->OnDataChange = nullptr;
  delete dataLink_;
  dataLink_ = nullptr;
  delete canvas_;
  canvas_ = nullptr;
}

vcl::TDataSource* TkxDBCustomEdit::DataSource() const { return dataLink_->DataSource(); }

void TkxDBCustomEdit::SetDataSource(vcl::TDataSource* Value) {
  // A newly attached source starts with a locked window; kxEditEditingChange() unlocks it once the
  // link is editing. Assigning the same source again leaves the current state alone.
  if (Value && Value != dataLink_->DataSource()) SetWindowReadOnly(true);
  dataLink_->SetDataSource(Value);
  // Asks the source to announce its destruction, so that Notification() can detach it before the
  // pointer dangles.
  if (Value) Value->FreeNotification(this);
}

std::string TkxDBCustomEdit::DataField() const { return dataLink_->FieldName(); }

void TkxDBCustomEdit::SetDataField(const std::string& Value) {
  // This has to run before the field name changes, because it compares MaxLength with the size of
  // the old field.
  if (!HasState(vcl::csDesigning)) kxEditResetMaxLength();
  dataLink_->SetFieldName(Value);
}

vcl::TField* TkxDBCustomEdit::Field() const { return dataLink_->Field(); }

bool TkxDBCustomEdit::kxReadOnly() const { return dataLink_->ReadOnly(); }

void TkxDBCustomEdit::SetReadOnly(bool Value) {
  dataLink_->SetReadOnly(Value);
  // The property follows always; the window only outside loading, and a bound edit's window
  // stays writable for the link to decide.
  const bool window = WindowReadOnly();
  // The base setter can change the window flag, so the state is saved before this call and put
  // back below, whichever it was.
  TkxCustomMaskEdit::SetReadOnly(Value);
  if (HasState(vcl::csLoading) || (Value && dataLink_->DataSet())) SetWindowReadOnly(window);
}

// This getter has a side effect: when the picture takes its mask from the dataset, each call
// copies the current entry into the picture. DoEnter() calls it for that alone.
TkxDBPicture* TkxDBCustomEdit::Picture() {
  TkxDBPicture* picture = TkxCustomMaskEdit::Picture();
  if (kxPictureUsesDataSetMask(*picture)) {
    // Keep the dataset's entry as the picture's own settings (no write-back).
    const std::string mask = picture->PictureMask();
    const bool fill = picture->AutoFill();
    // The mask and fill values are read while the flag is on. It stays off until the setters are
    // done, because that is what keeps them from writing to the dataset.
    picture->SetPictureMaskFromDataSet(false);
    picture->SetPictureMask(mask);
    picture->SetAutoFill(fill);
    picture->SetAllowInvalidExit(false);
    picture->SetPictureMaskFromDataSet(true);
  }
  return picture;
}

// The picture mask and the field's EditMask exclude each other, so the edit mask is chosen anew
// after Assign(). A null Value goes through both steps but skips the dataset write, as does an
// empty mask, which leaves the dataset's entry in place.
void TkxDBCustomEdit::SetPicture(const TkxDBPicture* Value) {
  TkxDBPicture* picture = TkxCustomMaskEdit::Picture();
  picture->Assign(Value);
  if (kxEditUsesPictureMask())
    SetEditMask(std::string());
  else
    SetEditMask(Field() ? Field()->EditMask() : std::string());
  if (!Value) return;
  const std::string mask = Value->PictureMask();
  if (!mask.empty() && kxPictureUsesDataSetMask(*picture))
    kxSetFieldPictureMask(dataLink_->DataSet(), DataField(), mask, false, true, true, false, Value->AutoFill());
}

vcl::TAlignment TkxDBCustomEdit::kxAlignment() const { return Field() ? fieldAlignment_ : unboundAlignment_; }

// The button strip is cut off on the right only while the button is shown: a client width of 120
// with a 17 pixel button leaves 103 for text.
void TkxDBCustomEdit::GetEditRect(RECT& R) {
  R = RECT{0, 0, ClientWidth(), ClientHeight()};
  if (GetButtonWidth() > 0 && GetShowButton()) R.right -= GetButtonWidth();
}

// kxEditUpdateData() stores what this returns, whereas the mask check runs on Text() itself.
void TkxDBCustomEdit::GetValueText(std::string& S) { S = Text(); }

void TkxDBCustomEdit::PaintText(vcl::TCanvas& Canvas, const RECT& R, int X, int Y, const std::string& S) {
  Canvas.TextRect(R, X, Y, S);
}

void TkxDBCustomEdit::PaintFrame(vcl::TCanvas& Canvas) { kxDrawEditFrame(this, *Frame(), Canvas, focused_); }

void TkxDBCustomEdit::ShowPictureError(vcl::TField* Field) { kxIntl()->kxRaisePictureError(this, Field); }

bool TkxDBCustomEdit::MapText(const std::string& /*S*/, std::string& /*Mapped*/) { return false; }

// On a bound edit the link is told as well, so that the text is later written to the field. If the
// link or field is read-only, neither flag is touched. Passing false clears only the edit's own
// flag.
void TkxDBCustomEdit::kxEditSetModifiedState(bool Value) {
  if (Value && Field()) {
    if (dataLink_->ReadOnly() || Field()->ReadOnly()) return;
    dataLink_->Modified();
  }
  SetModified(Value);
}

void TkxDBCustomEdit::kxEditApplyAutoFill() {
  if (!kxEditUsesPictureMask()) return;
  TkxDBPicture* picture = TkxCustomMaskEdit::Picture();
  if (!picture->AutoFill()) return;
  const std::string old = Text();
  std::string filled = old;
  TkxPictureValidator validator(picture->PictureMask(), true);
  const TkxPicResult result = validator.Picture(filled, true);
  // Text the mask rejects is left as typed. Incomplete text is accepted here, because the user may
  // still be typing.
  if (filled == old || (result != picComplete && result != picIncomplete)) return;
  // While this is set, Change() marks the edit as modified. It is cleared on the exception path
  // too, or later record loads would count as user edits.
  pictureChanging_ = true;
  try {
    SetText(filled);
  } catch (...) {
    pictureChanging_ = false;
    throw;
  }
  pictureChanging_ = false;
}

// An unbound edit returns to the text kxEditSetFocused() remembered; a bound one reloads from its
// field. The modified flag is cleared last because setting the text of an unbound edit raises it
// through Change().
void TkxDBCustomEdit::Reset() {
  if (!Field())
    SetText(unboundText_);
  else
    dataLink_->Reset();
  SelectAll();
  SetModified(false);
  if (OnCheckValue) kxEditValidateText(Text());
}

void TkxDBCustomEdit::WndProc(TMessage& Message) {
  switch (Message.Msg) {
    case WM_ERASEBKGND:
      WMEraseBkgnd(Message);
      return;
    case WM_VSCROLL:
      WMVScroll(Message);
      return;
    case vcl::CN_KEYDOWN:
      CNKeyDown(Message);
      return;
    case vcl::CM_GETDATALINK:
      // Hands out the link's address as the message result. The edit still owns the link.
      Message.Result = reinterpret_cast<LRESULT>(dataLink_);
      return;
    default:
      TkxCustomMaskEdit::WndProc(Message);
  }
}

void TkxDBCustomEdit::Loaded() {
  TkxCustomMaskEdit::Loaded();
  kxEditResetMaxLength();
  // The constructor locked the window. Once loading is over, an edit without a source can be
  // opened for typing, unless it is read-only.
  if (!DataSource() && !kxReadOnly()) SetWindowReadOnly(false);
}

void TkxDBCustomEdit::PrepareEdit() { dataLink_->Edit(); }

int TkxDBCustomEdit::GetTextRightEdge() { return ClientWidth() - 1; }

void TkxDBCustomEdit::Notification(vcl::TComponent* AComponent, vcl::TOperation Operation) {
  TkxCustomMaskEdit::Notification(AComponent, Operation);
  // The link is tested first because DataSource() dereferences it.
  if (Operation == vcl::TOperation::opRemove && dataLink_ && AComponent == DataSource()) SetDataSource(nullptr);
}

// Asking also acts: dataLink_->Edit() tries to put the dataset into edit mode. A calculated or
// lookup field is accepted even if the link refuses, provided that neither the edit nor the field
// is read-only and the dataset can be modified.
bool TkxDBCustomEdit::EditCanModify() {
  vcl::TField* f = Field();
  if (!f) return true;
  if (dataLink_->Edit()) return true;
  return !kxReadOnly() && kxIsCalcOrLookupField(f) && !f->ReadOnly() && f->DataSet() && f->DataSet()->CanModify();
}

void TkxDBCustomEdit::Change() {
  // A bound edit's text also changes when a record is loaded, so there a change counts as an edit
  // only during auto-fill.
  if (!Field()) SetModified(true);
  if (pictureChanging_) SetModified(true);
  TkxCustomMaskEdit::Change();
}

void TkxDBCustomEdit::DoEnter() {
  TkxCustomMaskEdit::DoEnter();
  Picture();
  if (Parent() && Parent()->ClassType().InheritsFrom(std::string("TkxDBGrid"))) SelectAll();
  // An unbound edit starts each visit unmodified, so the mask check on exit concerns only what was
  // changed during that visit.
  if (!Field()) SetModified(false);
}

void TkxDBCustomEdit::DoExit() { TkxCustomMaskEdit::DoExit(); }

void TkxDBCustomEdit::WMCut(TMessage& Message) {
  // Edit mode must come before the cut: entering it unlocks the window through
  // kxEditEditingChange(), and a read-only window would ignore the cut.
  dataLink_->Edit();
  TkxCustomMaskEdit::WMCut(Message);
  kxEditSetModifiedState(true);
  if (OnCheckValue) kxEditValidateText(Text());
}

void TkxDBCustomEdit::WMPaste(TMessage& Message) {
  if (!DataSource()) {
    if (kxReadOnly()) return;
    SetWindowReadOnly(false);
  }
  const int oldCaret = SelStart();
  const int oldLength = static_cast<int>(Text().size());
  dataLink_->Edit();
  TkxCustomMaskEdit::WMPaste(Message);
  kxEditSetModifiedState(true);
  kxEditApplyAutoFill();
  if (SelStart() == 0) {
    // Auto-fill replaces the whole text and can leave the caret at 0. The caret then moves by the
    // growth in length: caret 3 in 5 characters, with 4 pasted, gives 3 + (9 - 5) = 7. Shrinking
    // text can make this negative, hence the clamp to 0.
    const int caret = oldCaret + (static_cast<int>(Text().size()) - oldLength);
    SetSelStart(caret < 0 ? 0 : caret);
    SetSelLength(0);
  }
  if (OnCheckValue) kxEditValidateText(Text());
}

void TkxDBCustomEdit::WMUndo(TMessage& Message) {
  dataLink_->Edit();
  TkxCustomMaskEdit::WMUndo(Message);
  kxEditSetModifiedState(true);
}

void TkxDBCustomEdit::CMEnter(TMessage& Message) {
  SetEditRect();
  // This reloads a bound field's text in its editable form, so it must come before SelectAll(), or
  // the selection would be lost.
  kxEditSetFocused(true);
  // With the left button down the click places the caret, so the text is not selected.
  if (AutoSelect() && !(GetKeyState(VK_LBUTTON) & 0x8000)) SelectAll();
  TkxCustomMaskEdit::CMEnter(Message);
  if (!EditorEnabled()) Invalidate();
  TkxEditFrame& frame = *Frame();
  if (kxFrameTransparentActive(frame)) {
    // Transparent painting is suspended while the edit has the focus. CMExit() turns it on again
    // and recreates the window.
    frame.SetTransparentPaint(false);
    if (HandleAllocated()) {
      const LONG ex = GetWindowLongA(Handle(), GWL_EXSTYLE);
      if (ex & WS_EX_TRANSPARENT) SetWindowLongA(Handle(), GWL_EXSTYLE, ex & ~LONG(WS_EX_TRANSPARENT));
    }
    Invalidate();
  }
  if (frame.Enabled()) Invalidate();
}

void TkxDBCustomEdit::CMExit(TMessage& Message) {
  const bool modified = Modified();
  try {
    // The pending text goes to the field before any exit handling. If kxEditUpdateData() or the
    // field raises, the focus returns here, the modified flag is restored after SetFocus(), and
    // the exception goes on to the caller.
    dataLink_->UpdateRecord();
  } catch (...) {
    SelectAll();
    SetFocus();
    SetModified(modified);
    throw;
  }
  TkxCustomMaskEdit::CMExit(Message);  // DoExit
  // After a rejected exit the edit keeps its focused state, so the field is not reloaded over the
  // text the user has to correct.
  if (!invalidExit_) {
    kxEditSetFocused(false);
    if (HandleAllocated()) SendMessageA(Handle(), EM_SETSEL, 0, 0);
  }
  if (!EditorEnabled()) Invalidate();
  TkxEditFrame& frame = *Frame();
  if (kxFrameTransparentActive(frame)) {
    frame.SetTransparentPaint(true);
    RecreateWnd();
  }
  if (frame.Enabled()) Invalidate();
}

// Loads the field into the edit. A focused edit on modifiable data shows the editable text,
// otherwise the display text, for example 1234.5 against 1,234.50. Memo fields show their full
// string in both cases.
void TkxDBCustomEdit::kxEditDataChange(vcl::TObject* /*Sender*/) {
  vcl::TField* f = Field();
  if (!f) {
    fieldAlignment_ = vcl::taLeftJustify;
    SetEditMask(std::string());
    SetEditText(HasState(vcl::csDesigning) ? Name() : std::string());
    return;
  }
  if (f->Alignment() != fieldAlignment_) {
    SetEditText(std::string());
    fieldAlignment_ = f->Alignment();
  }
  if (!kxEditUsesPictureMask()) SetEditMask(f->EditMask());
  // The field size is taken over only when no limit is set, so an explicit MaxLength wins.
  // kxEditResetMaxLength() undoes this before a change of field.
  if (!HasState(vcl::csDesigning) && dynamic_cast<vcl::TStringField*>(f) && MaxLength() == 0)
    SetMaxLength(f->Size());
  const bool memo = IsMemoField(f);
  if ((focused_ || memo) && dataLink_->CanModify())
    SetText(memo ? f->AsString() : f->Text());
  else
    SetText(memo ? f->AsString() : f->DisplayText());
}

void TkxDBCustomEdit::kxEditEditingChange(vcl::TObject* /*Sender*/) {
  SetWindowReadOnly(!(dataLink_->Editing() && dataLink_->CanModify()));
}

// Writes the edit back to the field when the link asks for it. Validation comes before the
// Modified() test, so unchanged text is checked too but not stored.
void TkxDBCustomEdit::kxEditUpdateData(vcl::TObject* /*Sender*/) {
  if (WindowReadOnly()) return;
  vcl::TField* f = Field();
  if (!f) return;
  if (kxEditUsesPictureMask()) {
    if (!kxEditValidateText(Text())) {
      // A handler that does not raise lets the text through (the mask check on post still
      // sees it).
      TkxInvalidValueEvent invalid = kxGetOnInvalidValue(f->DataSet());
      if (invalid)
        invalid(f->DataSet(), f);
      else
        ShowPictureError(f);
    }
  } else {
    ValidateEdit();
  }
  if (!Modified()) return;
  std::string value;
  GetValueText(value);
  if (IsMemoField(f)) {
    f->SetAsString(value);
    return;
  }
  // Calculated and lookup fields take a value without the dataset being in edit mode, matching
  // what EditCanModify() lets through.
  if (!dataLink_->Editing() && !kxIsCalcOrLookupField(f)) return;
  // Empty text skips the date parsing and goes to the field as an empty string.
  if (value.empty()) {
    f->SetText(std::string());
    return;
  }
  if (auto* dateTime = dynamic_cast<vcl::TDateTimeField*>(f)) {
    if (kxIsWholeDateText(value)) {
      TDateTime date = 0;
      if (!kxIsDateTextEpoch(value, date, epochYear_ ? epochYear_ : 1950)) return;
      TDateTime whole = 0;
      double fraction = 0;
      // The date comes from the epoch-aware parser and only the time of day from here: 45000.25
      // gives 0.25, which is 6:00. If this parse fails, the fraction stays 0.
      if (vcl::TryStrToDateTime(value, whole)) fraction = whole - std::trunc(whole);
      dateTime->SetAsDateTime(date + fraction);
      return;
    }
  }
  f->SetText(value);
}

// The early return matters after a rejected exit: focused_ is still true, so entering again does
// not reload the field. The flag is set before Reset() because kxEditDataChange() reads it to pick
// the text form.
void TkxDBCustomEdit::kxEditSetFocused(bool Value) {
  if (focused_ == Value) return;
  focused_ = Value;
  if (kxAlignment() != vcl::taLeftJustify && !IsMasked()) Invalidate();
  if (Field())
    dataLink_->Reset();
  else if (Focused())
    unboundText_ = Text();
}

// A limit equal to the field size is taken as copied from the field. With Size 20, a MaxLength of
// 20 becomes 0, while 10 stays.
void TkxDBCustomEdit::kxEditResetMaxLength() {
  auto* f = dynamic_cast<vcl::TStringField*>(Field());
  if (f && MaxLength() > 0 && MaxLength() == f->Size()) SetMaxLength(0);
}

// Created on first use and kept until the destructor deletes it; callers must not free it.
vcl::TCanvas* TkxDBCustomEdit::ControlCanvas() {
  if (!canvas_) canvas_ = new vcl::TCanvas();
  return canvas_;
}

// ---- TkxDBEdit ----

void TkxDBEdit::DeclareProperties(vcl::TClassInfo& info) {
  using C = TkxDBEdit;
  using vcl::TTypeKind;
  using vcl::Variant;
  kxPublishDataEditProperties<C>(info);
  vcl::PublishControlProperties(info, {"Ctl3D", "ParentColor", "ParentCtl3D", "ParentFont", "ParentShowHint",
                                       "PopupMenu", "ShowHint", "TabStop", "OnDblClick", "OnMouseDown", "OnMouseMove",
                                       "OnMouseUp"});
  // The accessors go through the public setters, so a value set by property name also recreates
  // the window where needed. The unary plus turns each captureless lambda into a plain function
  // pointer.
  vcl::PublishProperty<C>(
      info, "ShowVertScrollBar", TTypeKind::tkEnumeration, "Boolean",
      +[](const C& c) { return c.ShowVertScrollBar(); }, +[](C& c, const Variant& v) { c.SetShowVertScrollBar(v.AsBoolean()); });
  vcl::PublishProperty<C>(
      info, "WantReturns", TTypeKind::tkEnumeration, "Boolean", +[](const C& c) { return c.WantReturns(); },
      +[](C& c, const Variant& v) { c.SetWantReturns(v.AsBoolean()); });
  vcl::PublishProperty<C>(
      info, "WordWrap", TTypeKind::tkEnumeration, "Boolean", +[](const C& c) { return c.WordWrap(); },
      +[](C& c, const Variant& v) { c.SetWordWrap(v.AsBoolean()); });
}

// Only the direct parent is examined. A null Edit, or a parent that is not a grid, gives null.
vcl::TWinControl* kxEditParentGrid(const vcl::TControl* Edit) {
  return Edit ? dynamic_cast<vcl::TCustomGrid*>(Edit->Parent()) : nullptr;
}

namespace {
TkxGridCellColorsHook gridCellColorsHook = nullptr;
}
// There is one slot for the whole program: a later hook replaces the earlier one, and null removes
// it. It starts as null, so users of kxGridCellColorsHook() must test the result before calling
// it.
void kxSetGridCellColorsHook(TkxGridCellColorsHook Hook) { gridCellColorsHook = Hook; }
TkxGridCellColorsHook kxGridCellColorsHook() { return gridCellColorsHook; }

}  // namespace kx
