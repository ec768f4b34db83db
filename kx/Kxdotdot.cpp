// The combo edit with its embedded button.
#include "Kxdotdot.h"

namespace kx {

using vcl::TMessage;

// The combo is passed as owner and also kept in combo_. The owner frees its components, which is
// why the combo's destructor does not delete this control.
TBtnWinControl::TBtnWinControl(TkxDBCustomCombo* Combo) : vcl::TWinControl(Combo), combo_(Combo) {}
void TBtnWinControl::WndProc(TMessage& Message) { vcl::TWinControl::WndProc(Message); }

TkxComboDlgButton::TkxComboDlgButton(TkxDBCustomCombo* Combo) : vcl::TSpeedButton(Combo), combo_(Combo) {}
void TkxComboDlgButton::Paint(HDC DC) { vcl::TSpeedButton::Paint(DC); }
void TkxComboDlgButton::MouseDown(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) {
  vcl::TSpeedButton::MouseDown(Button, Shift, X, Y);
}
void TkxComboDlgButton::MouseUp(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) {
  vcl::TSpeedButton::MouseUp(Button, Shift, X, Y);
}

TkxComboButtonEffects::TkxComboButtonEffects(TkxDBCustomCombo* Combo, vcl::TControl* Button)
    : TkxButtonEffects(Combo, Button), combo_(Combo) {}
void TkxComboButtonEffects::RefreshButton() {}

// The order matters: the host must exist before the button can be parented to it, and the effects
// object takes the finished button. The button is therefore a child of the host, not of the combo
// itself.
TkxDBCustomCombo::TkxDBCustomCombo(vcl::TComponent* AOwner) : TkxDBCustomEdit(AOwner) {
  host_ = new TBtnWinControl(this);
  host_->SetParent(this);
  button_ = new TkxComboDlgButton(this);
  button_->SetParent(host_);
  buttonGlyph_ = new vcl::TBitmap();
  buttonEffects_ = new TkxComboButtonEffects(this, button_);
}

// Only the two objects without an owner are deleted here. The host and the button were created
// with this combo as owner and go with it. The effects go first, while the button they were built
// on still exists.
TkxDBCustomCombo::~TkxDBCustomCombo() {
  delete buttonEffects_;
  delete buttonGlyph_;
}

void TkxDBCustomCombo::SetButtonStyle(TkxComboButtonStyle Value) { buttonStyle_ = Value; }
// Assign copies the picture into the combo's own bitmap, so the caller keeps ownership of Value.
void TkxDBCustomCombo::SetButtonGlyph(const vcl::TBitmap* Value) { buttonGlyph_->Assign(Value); }
void TkxDBCustomCombo::SetButtonWidth(int Value) { buttonWidth_ = Value; }
void TkxDBCustomCombo::UpdateButtonGlyph() {}
bool TkxDBCustomCombo::IsCustomGlyph() { return buttonStyle_ == cbsCustom; }
HBITMAP TkxDBCustomCombo::GetButtonGlyphHandle() { return nullptr; }
// DoDefault is left as it came, so the caller's setting decides whether the standard face is
// drawn.
void TkxDBCustomCombo::PaintButtonFace(vcl::TCanvas& /*Canvas*/, const RECT& /*Rect*/, bool& /*DoDefault*/,
                                       int /*State*/, UINT /*Flags*/) {}
bool TkxDBCustomCombo::TextClickEdits() { return listOnlyStyle_ != 1; }
bool TkxDBCustomCombo::GetDroppedDown() { return droppedDown_; }
// Marks the edit as modified on acceptance and does nothing else. TkxDBCustomComboBox::CloseUp
// does not call it and sets the modified state itself.
void TkxDBCustomCombo::CloseUp(bool Accept) {
  if (Accept) SetModified(true);
}
void TkxDBCustomCombo::DropDown() {}
// With listOnlyStyle_ at 1 the text can be edited only while the list is down; with other values
// it always can.
bool TkxDBCustomCombo::EditorEnabled() { return listOnlyStyle_ != 1 || GetDroppedDown(); }
void TkxDBCustomCombo::SetEditRect() { TkxDBCustomEdit::SetEditRect(); }
// The host's visibility is the only record of this setting. Hiding the host also hides the button,
// its child.
bool TkxDBCustomCombo::GetShowButton() { return host_->Visible(); }
void TkxDBCustomCombo::SetShowButton(bool Value) { host_->SetVisible(Value); }
void TkxDBCustomCombo::Loaded() { TkxDBCustomEdit::Loaded(); }
void TkxDBCustomCombo::WndProc(TMessage& Message) { TkxDBCustomEdit::WndProc(Message); }
void TkxDBCustomCombo::kxComboPlaceButton() {}
void TkxDBCustomCombo::kxComboRepaintButton() { button_->Invalidate(); }
int TkxDBCustomCombo::GetButtonWidth() { return host_->Width(); }
// The text ends one pixel left of the host: a host at 100 gives 99. Whether the host is visible
// plays no part.
int TkxDBCustomCombo::GetTextRightEdge() { return host_->Left() - 1; }
void TkxDBCustomCombo::CreateParams(vcl::TCreateParams& Params) { TkxDBCustomEdit::CreateParams(Params); }
void TkxDBCustomCombo::KeyDown(WORD& Key, vcl::TShiftState Shift) { TkxDBCustomEdit::KeyDown(Key, Shift); }
void TkxDBCustomCombo::KeyPress(char& Key) { TkxDBCustomEdit::KeyPress(Key); }
void TkxDBCustomCombo::WMPaint(TMessage& Message) { TkxDBCustomEdit::WMPaint(Message); }
void TkxDBCustomCombo::WMSize(TMessage& Message) { TkxDBCustomEdit::WMSize(Message); }
void TkxDBCustomCombo::WMSetFocus(TMessage& Message) { TkxDBCustomEdit::WMSetFocus(Message); }
void TkxDBCustomCombo::CMEnter(TMessage& Message) { TkxDBCustomEdit::CMEnter(Message); }
void TkxDBCustomCombo::CMExit(TMessage& Message) { TkxDBCustomEdit::CMExit(Message); }
// A body that handles the key sets it to 0, which TkxDBCustomComboBox::WndProc takes as the sign
// to stop. This one leaves the key as it came.
void TkxDBCustomCombo::kxComboDropDownKeys(WORD& /*Key*/, vcl::TShiftState /*Shift*/) {}
void TkxDBCustomCombo::kxComboToggleByClick(TMessage& /*Message*/) {}
void TkxDBCustomCombo::kxComboButtonClick(vcl::TObject* /*Sender*/) {}

}  // namespace kx
