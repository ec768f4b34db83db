// The combo edit: a data-aware edit with a button embedded at its right edge, the base of the
// set's drop-down controls. The button sits on a small host window so that the edit's
// formatting rectangle can leave it out. Here the drop-down is an event that opens the
// application's own dialog; the combo box fills in the protocol with its popup list.
#pragma once
#include <windows.h>

#include "Controls.h"
#include "Graphics.h"
#include "HintCtrls.h"
#include "kxdbedit.h"
#include "kxframe.h"

namespace kx {

class TkxDBCustomCombo;

enum TkxComboButtonStyle { cbsEllipsis, cbsDownArrow, cbsCustom };

// The button's host window: a child of the combo.
class TBtnWinControl : public vcl::TWinControl {
  VCL_CLASS(TBtnWinControl, vcl::TWinControl)
 public:
  explicit TBtnWinControl(TkxDBCustomCombo* Combo);
  TkxDBCustomCombo* Combo() const { return combo_; }
  void WndProc(vcl::TMessage& Message) override;

 private:
  TkxDBCustomCombo* combo_;
};

// The combo's button.
class TkxComboDlgButton : public vcl::TSpeedButton {
  VCL_CLASS(TkxComboDlgButton, vcl::TSpeedButton)
 public:
  explicit TkxComboDlgButton(TkxDBCustomCombo* Combo);
  TkxDBCustomCombo* Combo() const { return combo_; }

 protected:
  void Paint(HDC DC) override;
  void MouseDown(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) override;
  void MouseUp(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) override;

 private:
  TkxDBCustomCombo* combo_;
};

// The combo button's looks: refreshing loads the combo's glyph for the style into the button.
class TkxComboButtonEffects : public TkxButtonEffects {
  VCL_CLASS(TkxComboButtonEffects, TkxButtonEffects)
 public:
  TkxComboButtonEffects(TkxDBCustomCombo* Combo, vcl::TControl* Button);
  void RefreshButton() override;

 private:
  TkxDBCustomCombo* combo_;
};

class TkxDBCustomCombo : public TkxDBCustomEdit {
  VCL_CLASS(TkxDBCustomCombo, TkxDBCustomEdit)
 public:
  explicit TkxDBCustomCombo(vcl::TComponent* AOwner = nullptr);
  ~TkxDBCustomCombo() override;

  TBtnWinControl* ButtonHost() const { return host_; }
  TkxComboDlgButton* Button() const { return button_; }
  TkxComboButtonStyle ButtonStyle() const { return buttonStyle_; }
  void SetButtonStyle(TkxComboButtonStyle Value);
  bool LimitEditRect() const { return limitEditRect_; }
  void SetLimitEditRect(bool Value) { limitEditRect_ = Value; }
  TkxComboButtonEffects* ButtonEffects() const { return buttonEffects_; }
  void SetButtonEffects(const TkxButtonEffects* Value) { buttonEffects_->Assign(Value); }
  vcl::TBitmap* ButtonGlyph() const { return buttonGlyph_; }
  void SetButtonGlyph(const vcl::TBitmap* Value);
  // 0: automatic (as wide as a vertical scroll bar, at least 15 pixels).
  int ButtonWidth() const { return buttonWidth_; }
  void SetButtonWidth(int Value);
  bool ButtonPressed() const { return buttonPressed_; }
  // True while the host asks the parent to repaint under a flat button.
  bool PaintingButton() const { return painting_; }

  vcl::TNotifyEvent OnCustomDropDown;

  // ---- new virtual operations, in this order ----
  virtual void UpdateButtonGlyph();
  virtual bool IsCustomGlyph();
  virtual HBITMAP GetButtonGlyphHandle();
  virtual void PaintButtonFace(vcl::TCanvas& Canvas, const RECT& Rect, bool& DoDefault, int State, UINT Flags);
  virtual bool TextClickEdits();
  virtual bool GetDroppedDown();
  virtual void CloseUp(bool Accept);
  virtual void DropDown();

  // TkxDBCustomEdit
  bool EditorEnabled() override;
  void SetEditRect() override;
  bool GetShowButton() override;
  void SetShowButton(bool Value) override;
  void Loaded() override;
  void WndProc(vcl::TMessage& Message) override;

  // Places the host and the button at the right edge, then SetEditRect.
  void kxComboPlaceButton();
  // Repaints the button: through the parent for a flat or transparent one.
  void kxComboRepaintButton();

 protected:
  int GetButtonWidth() override;
  int GetTextRightEdge() override;
  void CreateParams(vcl::TCreateParams& Params) override;
  // The window's first size reaches no WM_SIZE handler here: the button is placed once the
  // window stands.
  void CreateWnd() override;
  void KeyDown(WORD& Key, vcl::TShiftState Shift) override;
  void KeyPress(char& Key) override;
  void WMPaint(vcl::TMessage& Message) override;
  void WMSize(vcl::TMessage& Message) override;
  void WMSetFocus(vcl::TMessage& Message) override;
  void CMEnter(vcl::TMessage& Message) override;
  void CMExit(vcl::TMessage& Message) override;
  // Enter, Escape, Alt+Up and Alt+Down open and close the drop-down (the key becomes 0).
  void kxComboDropDownKeys(WORD& Key, vcl::TShiftState Shift);
  // A click in the text of a list-only combo opens or closes the drop-down.
  void kxComboToggleByClick(vcl::TMessage& Message);
  void kxComboButtonClick(vcl::TObject* Sender);

  // 1: the text area is not edited by clicks, and is editable only while dropped down.
  unsigned char listOnlyStyle_ = 0;
  bool droppedDown_ = false;

 private:
  friend class TkxComboDlgButton;
  friend class TBtnWinControl;
  TBtnWinControl* host_ = nullptr;
  TkxComboDlgButton* button_ = nullptr;
  TkxComboButtonStyle buttonStyle_ = cbsEllipsis;
  bool buttonPressed_ = false;
  bool limitEditRect_ = false;
  TkxComboButtonEffects* buttonEffects_ = nullptr;
  vcl::TBitmap* buttonGlyph_ = nullptr;
  int buttonWidth_ = 0;
  bool painting_ = false;
  // The module's "KXDROPDOWN" bitmap, loaded on first use and freed with the combo.
  HBITMAP dropDownGlyph_ = nullptr;
};

}  // namespace kx
