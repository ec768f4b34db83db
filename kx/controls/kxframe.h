// The edit frame and the button looks that the set's edit controls publish as sub-properties:
// TkxEditFrame (Frame) replaces an edit's window border by one drawn with DrawEdge, with
// different borders and edges for the focused and the unfocused state, optionally over a
// transparent background; TkxButtonEffects (ButtonEffects) makes the button inside a combo
// or a date picker flat or transparent.
#pragma once
#include <windows.h>

#include "Classes.h"
#include "Controls.h"
#include "Graphics.h"
#include "TypInfo.h"

namespace kx {

enum TkxEditFrameEnabledType { efLeftBorder, efTopBorder, efRightBorder, efBottomBorder };
// A set of TkxEditFrameEnabledType: bit 1 << element.
using TkxEditFrameEnabledSet = unsigned;
constexpr TkxEditFrameEnabledSet kxFrameBorder(TkxEditFrameEnabledType t) { return 1u << t; }
constexpr TkxEditFrameEnabledSet kxAllFrameBorders = 15;

enum TkxEditFocusStyle { efsFrameBox, efsFrameSunken, efsFrameRaised, efsFrameEtched, efsFrameBump, efsFrameSingle };

class TkxEditFrame : public vcl::TPersistent {
  VCL_CLASS_PROPS(TkxEditFrame, vcl::TPersistent)
 public:
  static void DeclareProperties(vcl::TClassInfo& info);
  // Owner is the control that publishes the frame; one that is not windowed is not kept.
  explicit TkxEditFrame(vcl::TComponent* Owner = nullptr);

  vcl::TWinControl* Control() const { return control_; }
  bool Enabled() const { return enabled_; }
  // Enabling turns an edit's BorderStyle to bsNone (disabling leaves it so); an auto-sized
  // edit takes its height again.
  void SetEnabled(bool Value);
  TkxEditFrameEnabledSet NonFocusBorders() const { return nonFocusBorders_; }
  void SetNonFocusBorders(TkxEditFrameEnabledSet Value);
  TkxEditFrameEnabledSet FocusBorders() const { return focusBorders_; }
  void SetFocusBorders(TkxEditFrameEnabledSet Value);
  TkxEditFocusStyle FocusStyle() const { return focusStyle_; }
  void SetFocusStyle(TkxEditFocusStyle Value) { focusStyle_ = Value; }
  TkxEditFocusStyle NonFocusStyle() const { return nonFocusStyle_; }
  void SetNonFocusStyle(TkxEditFocusStyle Value);
  int NonFocusTextOffsetX() const { return textOffsetX_; }
  void SetNonFocusTextOffsetX(int Value) { textOffsetX_ = Value; }
  int NonFocusTextOffsetY() const { return textOffsetY_; }
  void SetNonFocusTextOffsetY(int Value) { textOffsetY_ = Value; }
  bool Transparent() const { return transparent_; }
  void SetTransparent(bool Value);
  // Added to an auto-sized edit's height while the frame is enabled.
  int AutoSizeHeightAdjust() const { return autoSizeHeightAdjust_; }
  void SetAutoSizeHeightAdjust(int Value) { autoSizeHeightAdjust_ = Value; }
  // The text colour of a transparent edit while it has not the focus.
  vcl::TColor NonFocusTransparentFontColor() const { return nonFocusFontColor_; }
  void SetNonFocusTransparentFontColor(vcl::TColor Value) { nonFocusFontColor_ = Value; }
  // True while a transparent edit paints over its parent: set with Transparent, cleared by
  // the edit when the focus comes in, set again when it leaves.
  bool TransparentPaint() const { return transparentPaint_; }
  void SetTransparentPaint(bool Value) { transparentPaint_ = Value; }

  // From another frame: Enabled and Transparent; the rest only when the frame is then enabled.
  void Assign(const vcl::TPersistent* Source) override;
  // Where a self-painting edit starts its text, for the focus state given.
  virtual void GetTextOffsets(int& Left, int& Top, bool Focused);

 private:
  vcl::TWinControl* control_ = nullptr;
  bool enabled_ = false;
  TkxEditFrameEnabledSet nonFocusBorders_ = kxFrameBorder(efBottomBorder);
  TkxEditFrameEnabledSet focusBorders_ = kxAllFrameBorders;
  TkxEditFocusStyle focusStyle_ = efsFrameBox;
  TkxEditFocusStyle nonFocusStyle_ = efsFrameBox;
  int textOffsetX_ = 0;
  int textOffsetY_ = 0;
  bool transparent_ = false;
  int autoSizeHeightAdjust_ = 0;
  vcl::TColor nonFocusFontColor_ = vcl::clNone;
  bool transparentPaint_ = false;
};

// The looks of a button embedded in an edit control. The button is any control that
// publishes Transparent and Flat.
class TkxButtonEffects : public vcl::TPersistent {
  VCL_CLASS_PROPS(TkxButtonEffects, vcl::TPersistent)
 public:
  static void DeclareProperties(vcl::TClassInfo& info);
  TkxButtonEffects(vcl::TControl* Control, vcl::TControl* Button) : control_(Control), button_(Button) {}

  bool Transparent() const { return transparent_; }
  // A transparent button is also flat.
  void SetTransparent(bool Value);
  bool Flat() const { return flat_; }
  void SetFlat(bool Value);
  vcl::TControl* Control() const { return control_; }
  vcl::TControl* Button() const { return button_; }

  // Brings the button's face in line with the looks; nothing here.
  virtual void RefreshButton() {}

 private:
  void ButtonChanged();
  bool transparent_ = false;
  bool flat_ = false;
  vcl::TControl* control_;
  vcl::TControl* button_;
};

// The frame is enabled, has a control, and the control does not sit in a grid (frames are
// never drawn inside grid cells).
bool kxFrameIsActive(const TkxEditFrame& Frame);
// An active frame drawn by the edit itself that lets its parent show through.
bool kxFrameTransparentActive(const TkxEditFrame& Frame);
// Draws the frame of an active frame over Control's client area on Canvas, with the borders
// and edges of the focus state given.
void kxDrawEditFrame(vcl::TWinControl* Control, const TkxEditFrame& Frame, vcl::TCanvas& Canvas, bool Focused);
// Shapes an edit's formatting rectangle (client coordinates) for the focused borders and edge.
void kxFrameEditRect(const TkxEditFrame& Frame, RECT& Rect);
// Paints the parent's colour under a transparent edit's text (the whole client area with
// WholeClient), or lets the parent repaint there when another control lies beneath.
void kxFrameEraseTextArea(const TkxEditFrame& Frame, bool WholeClient);
// The height of an auto-sized edit from its font, its border and the frame.
void kxFrameAdjustHeight(const TkxEditFrame& Frame);
// Repaints the control: a transparent enabled frame through its parent.
void kxFrameInvalidate(const TkxEditFrame& Frame);
// A transparent frame's control makes its window again while its parent clips its children,
// so that the control can take the clipping away.
void kxFrameRecreateForClip(const TkxEditFrame& Frame);

}  // namespace kx
