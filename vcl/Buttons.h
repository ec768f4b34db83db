// Push buttons: TButton (caption, modal result, default and cancel roles), TBitBtn (a button
// of a kind, with a glyph laid out beside its caption), and TButtonGlyph, the glyph that the
// bit button and the speed button split into the pictures of their states.
#pragma once
#include <functional>
#include <string>

#include "Controls.h"
#include "Dialogs.h"
#include "Graphics.h"

namespace vcl {

// The states a button's glyph has a picture for, in the glyph's order.
enum TButtonState { bsUp, bsDisabled, bsDown, bsExclusive };

// A button's glyph: a bitmap holding NumGlyphs pictures of equal width side by side, for
// the states up, disabled, down (pressed) and exclusive (down to stay). The pixels of the
// colour of the whole bitmap's bottom-left pixel are not drawn: the background shows there.
class TButtonGlyph {
 public:
  TButtonGlyph();
  ~TButtonGlyph();
  TButtonGlyph(const TButtonGlyph&) = delete;
  TButtonGlyph& operator=(const TButtonGlyph&) = delete;
  // The whole bitmap (empty: no glyph).
  TBitmap& Bitmap() { return *bitmap_; }
  const TBitmap& Bitmap() const { return *bitmap_; }
  TBitmap* BitmapObject() const { return bitmap_; }
  bool Empty() const { return bitmap_->Empty(); }
  // Takes a copy of the picture (null: no glyph).
  void Assign(const TBitmap* value);
  // Takes a copy of the bitmap's pixels, whatever its kind (null or 0: no glyph).
  void AssignHandle(HBITMAP bitmap);
  // 1 to 4; a value outside raises EPropertyError and keeps the number.
  int NumGlyphs() const { return numGlyphs_; }
  void SetNumGlyphs(int value);
  // The size of one picture (a glyph narrower than its number of pictures is one picture).
  int PartWidth() const;
  int PartHeight() const { return bitmap_->Height(); }
  // The picture a state shows: a state whose picture the glyph lacks shows another
  // (exclusive the down one, down the up one, disabled the up one).
  TButtonState PartOf(TButtonState state) const;
  // Draws the picture of the state with its top left corner at (x, y). A disabled state
  // without a picture of its own draws the up one greyed: its dark pixels etched in the
  // shadow colour over the highlight colour.
  void Draw(HDC dc, int x, int y, TButtonState state) const;
  // Runs after every change of the bitmap or of the number of pictures.
  std::function<void()> OnChange;

 private:
  void DrawPart(HDC dc, int x, int y, int part) const;
  void DrawPartGreyed(HDC dc, int x, int y, int part) const;
  void Changed() const;
  TBitmap* bitmap_;
  int numGlyphs_ = 1;
};

// A push button on the system's BUTTON window. A click (BN_CLICKED reflected to the
// button) runs Click: the form takes the button's modal result, then OnClick runs.
// Published: ModalResult, Default and Cancel.
class TButton : public TWinControl {
  VCL_CLASS_PROPS(TButton, TWinControl)
 public:
  explicit TButton(TComponent* owner = nullptr);
  static void DeclareProperties(TClassInfo& info);
  int ModalResult() const { return modalResult_; }
  void SetModalResult(int v) { modalResult_ = v; }
  bool Cancel() const { return cancel_; }
  void SetCancel(bool v) { cancel_ = v; }
  bool Default() const { return default_; }
  // The default button has the default push button's frame.
  void SetDefault(bool v);
  // Clicks the button from code.
  void Click() override;
  // The modal result and roles follow from something else the button keeps (a bit
  // button's kind): they are not written to a form then.
  virtual bool RolesFromKind() const { return false; }

 protected:
  const char* WindowClassName() const override { return "BUTTON"; }
  DWORD WindowStyle() const override;
  // The BUTTON window's type: a push button, or the default one.
  virtual DWORD ButtonType() const;
  void CreateWnd() override;
  void CommandNotify(WORD code) override;
  // CM_DIALOGKEY: Enter clicks the default button, Escape the cancel button. CM_DIALOGCHAR:
  // the caption's accelerator clicks the button.
  void WndProc(TMessage& message) override;

 private:
  int modalResult_ = mrNone;
  bool cancel_ = false;
  bool default_ = false;
};

enum TBitBtnKind { bkCustom, bkOK, bkCancel, bkHelp, bkYes, bkNo, bkClose, bkAbort, bkRetry, bkIgnore, bkAll };
enum TButtonLayout { blGlyphLeft, blGlyphRight, blGlyphTop, blGlyphBottom };

// A push button that draws itself (an owner-drawn BUTTON window, so the keyboard works as
// on any button): its glyph beside its caption, placed by Layout, Margin and Spacing, the
// picture of its state (pressed while held down, the disabled picture or the up one greyed
// when disabled), pressed contents one pixel down and right. Published: Glyph (a form's
// "Glyph.Data"), NumGlyphs, Layout, Margin, Spacing and Kind.
class TBitBtn : public TButton {
  VCL_CLASS_PROPS(TBitBtn, TButton)
 public:
  explicit TBitBtn(TComponent* owner = nullptr);
  static void DeclareProperties(TClassInfo& info);
  // bkCustom once the modal result or a role no longer is the kind's.
  TBitBtnKind Kind() const;
  // A kind other than bkCustom brings its caption (while a form is read, only to a button
  // without one), its modal result and its roles: bkOK and bkYes are the default button,
  // bkCancel and bkNo the cancel one. A value outside the kinds raises EPropertyError.
  void SetKind(TBitBtnKind kind);
  bool RolesFromKind() const override { return Kind() != bkCustom; }
  // Pixels between the edge on the glyph's side and the glyph; -1: the glyph and the
  // caption are centred together.
  int Margin() const { return margin_; }
  void SetMargin(int v);
  TButtonLayout Layout() const { return layout_; }
  void SetLayout(TButtonLayout v);
  // Pixels between the glyph and the caption; -1: the caption is centred in the room the
  // glyph leaves (with Margin -1 too: equal room before, between and after).
  int Spacing() const { return spacing_; }
  void SetSpacing(int v);
  TBitmap& Glyph() { return glyph_.Bitmap(); }
  // Takes a copy of the picture (null: no glyph).
  void SetGlyph(const TBitmap* value) { glyph_.Assign(value); }
  void SetGlyphHandle(HBITMAP bitmap) { glyph_.AssignHandle(bitmap); }
  int NumGlyphs() const { return glyph_.NumGlyphs(); }
  void SetNumGlyphs(int v) { glyph_.SetNumGlyphs(v); }
  // A bkClose button closes its form.
  void Click() override;

 protected:
  DWORD ButtonType() const override { return BS_OWNERDRAW; }
  void WndProc(TMessage& message) override;

 private:
  void DrawItem(const DRAWITEMSTRUCT& item);
  void Changed();
  TBitBtnKind kind_ = bkCustom;
  int margin_ = -1;
  TButtonLayout layout_ = blGlyphLeft;
  int spacing_ = 4;
  TButtonGlyph glyph_;
};

}  // namespace vcl
