// Small controls of the library: TTimer (a thread timer that runs OnTimer), THintWindow (a
// borderless top-level window that shows a hint text), TSpeedButton (a windowless button
// with a glyph, flat and transparent looks, and hot tracking).
#pragma once
#include <string>
#include <vector>

#include "Buttons.h"
#include "Controls.h"

namespace vcl {

// Published for form streams (read, not written): Enabled, Interval, OnTimer.
class TTimer : public TComponent {
  VCL_CLASS_PROPS(TTimer, TComponent)
 public:
  static void DeclareProperties(TClassInfo& info);
  // Enabled, 1000 ms.
  explicit TTimer(TComponent* owner = nullptr);
  ~TTimer() override;
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool value);
  unsigned Interval() const { return interval_; }
  void SetInterval(unsigned value);
  // Runs on the thread that made the timer, from its message loop.
  TNotifyEvent OnTimer;
  // Runs OnTimer now (what the timer does when it fires).
  virtual void Timer();

 private:
  void Update();
  bool enabled_ = true;
  unsigned interval_ = 1000;
  UINT_PTR id_ = 0;
};

class THintWindow : public TCustomControl {
  VCL_CLASS(THintWindow, TCustomControl)
 public:
  explicit THintWindow(TComponent* owner = nullptr);
  // Shows the text in the screen rectangle without taking the focus.
  virtual void ActivateHint(const RECT& rect, const std::string& text);
  void ReleaseHandle();

 protected:
  bool IsTopLevel() const override { return true; }
  DWORD WindowStyle() const override { return WS_POPUP | WS_BORDER; }
  DWORD WindowExStyle() const override { return WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOACTIVATE; }
  void Paint() override;
  // Fills the window with its colour and sets the hint text's colour; the rectangle the
  // text goes in.
  RECT PaintBackground();
};

// A windowless push button painted by its parent: a caption and a glyph (a bitmap whose
// bottom-left pixel's colour shows the background), Down kept pressed, Flat (an edge only
// while the mouse is over it or it is pressed) and Transparent (no face of its own: the
// parent's picture shows around the glyph and the caption). A disabled button draws its
// glyph greyed: the glyph's dark pixels etched in the shadow colour over the highlight
// colour. The mouse comes from the parent's window; a click is a left press and release
// both over the button.
class TSpeedButton : public TGraphicControl {
  VCL_CLASS_PROPS(TSpeedButton, TGraphicControl)
 public:
  // 23 x 22.
  explicit TSpeedButton(TComponent* owner = nullptr);
  ~TSpeedButton() override;
  static void DeclareProperties(TClassInfo& info);
  bool Down() const { return down_; }
  // A button of a group (GroupIndex not 0) going down lets the others of its group, on the
  // same parent, go up; the last one down of a group stays down unless AllowAllUp.
  void SetDown(bool value);
  // Buttons of one parent with the same non-zero index form a group; a click of a grouped
  // button puts it down (or, when it is down and AllowAllUp, up).
  int GroupIndex() const { return groupIndex_; }
  void SetGroupIndex(int value);
  // Shared by the buttons of a group: setting it on one sets it on all.
  bool AllowAllUp() const { return allowAllUp_; }
  void SetAllowAllUp(bool value);
  bool Flat() const { return flat_; }
  void SetFlat(bool value);
  bool Transparent() const { return transparent_; }
  void SetTransparent(bool value);
  // The glyph (empty: none), published (a form stream's "Glyph.Data"). Changes to it
  // repaint the button.
  TBitmap& Glyph() { return glyph_.Bitmap(); }
  // Takes a copy of the picture (null: no glyph).
  void SetGlyph(const TBitmap* value);
  // Takes a copy of the bitmap (null or 0: no glyph).
  void SetGlyphHandle(HBITMAP bitmap);
  // How many pictures the glyph holds side by side, of equal width, 1 to 4 (published): the
  // button up, disabled, down (pressed) and down to stay (exclusive, Down). A state whose
  // picture the glyph lacks shows another: exclusive the down one, down the up one, and a
  // disabled button the up one greyed. A value outside 1..4 raises EPropertyError and
  // keeps the number.
  int NumGlyphs() const { return glyph_.NumGlyphs(); }
  void SetNumGlyphs(int value);
  // Pixels between the left edge and the glyph; negative (the default, -1): the glyph is
  // centred.
  int Margin() const { return margin_; }
  void SetMargin(int value);
  // The mouse is over the button (hot).
  bool MouseInControl() const { return mouseInControl_; }
  // Pressed by the left button with the mouse still over it.
  bool Pressed() const { return pressed_ && pressOver_; }
  // Repaints the button now: its parent's window paints its area again from the
  // background up (so a transparent button shows what lies under it).
  void Repaint();
  void WndProc(TMessage& message) override;

 protected:
  bool TakesMouse() const override { return true; }
  void Paint(HDC dc) override;
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  void MouseMove(TShiftState shift, int x, int y) override;
  void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;
  // A grouped button goes down (or up) first, then OnClick runs.
  void Click() override;

 private:
  // The state whose picture of the glyph the button shows now.
  TButtonState GlyphState() const;
  bool Inside(int x, int y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }
  // The other buttons of the group, on the same parent.
  std::vector<TSpeedButton*> GroupMates() const;
  bool down_ = false;
  int groupIndex_ = 0;
  bool allowAllUp_ = false;
  bool flat_ = false;
  bool transparent_ = false;
  bool pressed_ = false;
  bool pressOver_ = false;
  bool mouseInControl_ = false;
  int margin_ = -1;
  TButtonGlyph glyph_;
};

}  // namespace vcl
