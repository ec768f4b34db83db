// Push buttons: TButton (caption, modal result, default and cancel roles) and TBitBtn, a
// button of a kind with a glyph layout.
#pragma once
#include <string>

#include "Controls.h"
#include "Dialogs.h"
#include "Graphics.h"

namespace vcl {

// A push button on the system's BUTTON window. A click (BN_CLICKED reflected to the
// button) runs Click: the form takes the button's modal result, then OnClick runs.
class TButton : public TWinControl {
  VCL_CLASS(TButton, TWinControl)
 public:
  explicit TButton(TComponent* owner = nullptr);
  int ModalResult() const { return modalResult_; }
  void SetModalResult(int v) { modalResult_ = v; }
  bool Cancel() const { return cancel_; }
  void SetCancel(bool v) { cancel_ = v; }
  bool Default() const { return default_; }
  // The default button has the default push button's frame.
  void SetDefault(bool v);
  // Clicks the button from code.
  void Click() override;

 protected:
  const char* WindowClassName() const override { return "BUTTON"; }
  DWORD WindowStyle() const override;
  void CreateWnd() override;
  void CommandNotify(WORD code) override;
  // CM_DIALOGKEY: Enter clicks the default button, Escape the cancel button.
  void WndProc(TMessage& message) override;

 private:
  int modalResult_ = mrNone;
  bool cancel_ = false;
  bool default_ = false;
};

enum TBitBtnKind { bkCustom, bkOK, bkCancel, bkHelp, bkYes, bkNo, bkClose, bkAbort, bkRetry, bkIgnore, bkAll };
enum TButtonLayout { blGlyphLeft, blGlyphRight, blGlyphTop, blGlyphBottom };

class TBitBtn : public TButton {
  VCL_CLASS(TBitBtn, TButton)
 public:
  explicit TBitBtn(TComponent* owner = nullptr);
  TBitBtnKind Kind() const { return kind_; }
  // A kind other than bkCustom brings its caption, modal result and roles.
  void SetKind(TBitBtnKind kind);
  int Margin() const { return margin_; }
  void SetMargin(int v) { margin_ = v; }
  TButtonLayout Layout() const { return layout_; }
  void SetLayout(TButtonLayout v) { layout_ = v; }
  int NumGlyphs() const { return numGlyphs_; }
  void SetNumGlyphs(int v) { numGlyphs_ = v; }
  int Spacing() const { return spacing_; }
  void SetSpacing(int v) { spacing_ = v; }

 private:
  TBitBtnKind kind_ = bkCustom;
  int margin_ = -1;
  TButtonLayout layout_ = blGlyphLeft;
  int numGlyphs_ = 1;
  int spacing_ = 4;
};

}  // namespace vcl
