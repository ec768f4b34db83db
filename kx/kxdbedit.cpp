// The masked data-aware edit: data, pictures, focus and clipboard.
#include "kxdbedit.h"

#include "Grids.h"

namespace kx {

using vcl::TMessage;

// ---- TkxCustomMaskEdit ----

TkxCustomMaskEdit::TkxCustomMaskEdit(vcl::TComponent* AOwner) : vcl::TCustomMaskEdit(AOwner) {
  // Both helpers are built over this edit and belong to it; the destructor deletes them in reverse
  // order.
  picture_ = new TkxDBPicture(this);
  frame_ = new TkxEditFrame(this);
}

TkxCustomMaskEdit::~TkxCustomMaskEdit() {
  delete frame_;
  delete picture_;
}

void TkxCustomMaskEdit::SetWordWrap(bool Value) {
  wordWrap_ = Value;
  // Before the window exists the value is only stored. Afterwards the window has to be made again
  // for the new setting to take part in its creation.
  if (HandleAllocated()) RecreateWnd();
}

void TkxCustomMaskEdit::SetWantReturns(bool Value) { wantReturns_ = Value; }

void TkxCustomMaskEdit::SetShowVertScrollBar(bool Value) {
  // An unchanged value returns early, which spares an existing window a needless rebuild.
  if (showVertScrollBar_ == Value) return;
  showVertScrollBar_ = Value;
  if (HandleAllocated()) RecreateWnd();
}

void TkxCustomMaskEdit::DoCheckValue(bool Passed) {
  if (OnCheckValue) OnCheckValue(this, Passed);
}

// The switch alone is not enough: with an empty mask the edit behaves as one without a picture.
bool TkxCustomMaskEdit::kxEditUsesPictureMask() const { return usePictureMask_ && !picture_->PictureMask().empty(); }

bool TkxCustomMaskEdit::kxEditValidateText(const std::string& /*Text*/) { return true; }

void TkxCustomMaskEdit::DoExit() { vcl::TCustomMaskEdit::DoExit(); }

// ---- TkxDBCustomEdit ----

TkxDBCustomEdit::TkxDBCustomEdit(vcl::TComponent* AOwner) : TkxCustomMaskEdit(AOwner) {
  dataLink_ = new vcl::TFieldDataLink();
  dataLink_->SetControl(this);
  // The three callbacks capture this edit by plain pointer, so the link must not outlive it. The
  // link is owned here and deleted in the destructor.
  dataLink_->OnDataChange = [this](vcl::TObject* s) { kxEditDataChange(s); };
  dataLink_->OnEditingChange = [this](vcl::TObject* s) { kxEditEditingChange(s); };
  dataLink_->OnUpdateData = [this](vcl::TObject* s) { kxEditUpdateData(s); };
  // The options are found by position: a number at index 0, then three Booleans of which only
  // index 2 starts true. A new entry belongs at the end, or the later indexes shift.
  extraOptions_ = {vcl::Variant(0), vcl::Variant(false), vcl::Variant(true), vcl::Variant(false)};
}

TkxDBCustomEdit::~TkxDBCustomEdit() {
  // The callback is cleared before the link is deleted, so a data change reported during the
  // teardown cannot call into an edit that is already being destroyed.
  dataLink_->OnDataChange = nullptr;
  delete dataLink_;
  // canvas_ is made on demand by ControlCanvas, so it may still be null here, and deleting null
  // does nothing.
  delete canvas_;
}

// The source, field name and field are not stored in the edit. These accessors go straight to the
// data link, which is the one place that holds them.
vcl::TDataSource* TkxDBCustomEdit::DataSource() const { return dataLink_->DataSource(); }
void TkxDBCustomEdit::SetDataSource(vcl::TDataSource* Value) { dataLink_->SetDataSource(Value); }
std::string TkxDBCustomEdit::DataField() const { return dataLink_->FieldName(); }
void TkxDBCustomEdit::SetDataField(const std::string& Value) { dataLink_->SetFieldName(Value); }
vcl::TField* TkxDBCustomEdit::Field() const { return dataLink_->Field(); }
bool TkxDBCustomEdit::kxReadOnly() const { return dataLink_->ReadOnly(); }
// The read-only state is kept in two places, the link and the edit control, and both are set
// together. kxReadOnly reads the link's copy, so changing only the control would make the two
// disagree.
void TkxDBCustomEdit::SetReadOnly(bool Value) {
  dataLink_->SetReadOnly(Value);
  TkxCustomMaskEdit::SetReadOnly(Value);
}
TkxDBPicture* TkxDBCustomEdit::Picture() { return TkxCustomMaskEdit::Picture(); }
// The edit's own picture object stays in place and takes over the contents of Value; the pointer
// itself is not kept, so the caller still owns what it passed.
void TkxDBCustomEdit::SetPicture(const TkxDBPicture* Value) { TkxCustomMaskEdit::Picture()->Assign(Value); }
// The field's alignment counts only while a field is bound; without one the edit falls back to its
// own setting.
vcl::TAlignment TkxDBCustomEdit::kxAlignment() const { return Field() ? fieldAlignment_ : unboundAlignment_; }

void TkxDBCustomEdit::GetEditRect(RECT& R) { GetClientRect(Handle(), &R); }
void TkxDBCustomEdit::GetValueText(std::string& S) { S = Text(); }
void TkxDBCustomEdit::PaintText(vcl::TCanvas& Canvas, const RECT& R, int X, int Y, const std::string& S) {
  Canvas.TextRect(R, X, Y, S);
}
// The frame is drawn according to focused_, which kxEditSetFocused sets. That setter does not
// repaint, so the new state shows at the next painting.
void TkxDBCustomEdit::PaintFrame(vcl::TCanvas& Canvas) { kxDrawEditFrame(this, *Frame(), Canvas, focused_); }
void TkxDBCustomEdit::ShowPictureError(vcl::TField* /*Field*/) {}
bool TkxDBCustomEdit::MapText(const std::string& /*S*/, std::string& /*Mapped*/) { return false; }
void TkxDBCustomEdit::kxEditSetModifiedState(bool Value) { SetModified(Value); }
void TkxDBCustomEdit::kxEditApplyAutoFill() {}
void TkxDBCustomEdit::Reset() { TkxCustomMaskEdit::Reset(); }
void TkxDBCustomEdit::WndProc(TMessage& Message) { TkxCustomMaskEdit::WndProc(Message); }
void TkxDBCustomEdit::Loaded() { TkxCustomMaskEdit::Loaded(); }
void TkxDBCustomEdit::PrepareEdit() { dataLink_->Edit(); }
int TkxDBCustomEdit::GetTextRightEdge() {
  RECT r{};
  GetClientRect(Handle(), &r);
  // A client rectangle starts at 0 and its right edge lies just outside, so a width of 200 gives
  // 199, the last column inside.
  return r.right - 1;
}
void TkxDBCustomEdit::Notification(vcl::TComponent* AComponent, vcl::TOperation Operation) {
  TkxCustomMaskEdit::Notification(AComponent, Operation);
}
bool TkxDBCustomEdit::EditCanModify() { return true; }
void TkxDBCustomEdit::Change() { TkxCustomMaskEdit::Change(); }
void TkxDBCustomEdit::DoEnter() { TkxCustomMaskEdit::DoEnter(); }
void TkxDBCustomEdit::DoExit() { TkxCustomMaskEdit::DoExit(); }
void TkxDBCustomEdit::WMCut(TMessage& Message) { TkxCustomMaskEdit::WMCut(Message); }
void TkxDBCustomEdit::WMPaste(TMessage& Message) { TkxCustomMaskEdit::WMPaste(Message); }
void TkxDBCustomEdit::WMUndo(TMessage& Message) { TkxCustomMaskEdit::WMUndo(Message); }
void TkxDBCustomEdit::CMEnter(TMessage& Message) { TkxCustomMaskEdit::CMEnter(Message); }
void TkxDBCustomEdit::CMExit(TMessage& Message) { TkxCustomMaskEdit::CMExit(Message); }
void TkxDBCustomEdit::kxEditDataChange(vcl::TObject* /*Sender*/) {}
void TkxDBCustomEdit::kxEditEditingChange(vcl::TObject* /*Sender*/) {}
void TkxDBCustomEdit::kxEditUpdateData(vcl::TObject* /*Sender*/) {}
void TkxDBCustomEdit::kxEditSetFocused(bool Value) { focused_ = Value; }
void TkxDBCustomEdit::kxEditResetMaxLength() {}
vcl::TCanvas* TkxDBCustomEdit::ControlCanvas() {
  // Made on the first call and reused after that. The edit keeps ownership, so callers must not
  // delete it.
  if (!canvas_) canvas_ = new vcl::TCanvas();
  return canvas_;
}

void TkxDBEdit::DeclareProperties(vcl::TClassInfo& /*info*/) {}

vcl::TWinControl* kxEditParentGrid(const vcl::TControl* Edit) {
  // Only the immediate parent is tested. A null Edit, an edit without a parent and a parent that
  // is not a grid all give null.
  return Edit ? dynamic_cast<vcl::TCustomGrid*>(Edit->Parent()) : nullptr;
}

namespace {
TkxGridCellColorsHook gridCellColorsHook = nullptr;
}
// There is one hook for all edits. Setting it replaces the earlier one without returning it, so a
// caller that wants to restore it must first read kxGridCellColorsHook; null removes it.
void kxSetGridCellColorsHook(TkxGridCellColorsHook Hook) { gridCellColorsHook = Hook; }
TkxGridCellColorsHook kxGridCellColorsHook() { return gridCellColorsHook; }

}  // namespace kx
