// Panels: a windowed box with a colour, an outer and an inner bevel and an aligned caption;
// bevels: windowless lines and frames in the three-dimensional colours.
#pragma once
#include "Controls.h"

namespace vcl {

enum TBevelCut { bvNone, bvLowered, bvRaised, bvSpace };

// Published for form streams (read, not written): Align, Alignment, BevelInner, BevelOuter,
// ParentColor, ParentFont, ParentShowHint, PopupMenu, ShowHint, TabStop, OnDblClick,
// OnMouseMove, OnMouseUp. The form designer's "TPanel" is this panel: form streams make one
// for that class name.
class TCustomPanel : public TWinControl {
  VCL_CLASS_PROPS(TCustomPanel, TWinControl)
 public:
  static void DeclareProperties(TClassInfo& info);
  // 185 x 41, raised outer bevel, button-face colour, centred caption.
  explicit TCustomPanel(TComponent* owner = nullptr);
  ~TCustomPanel() override;

  TBevelCut BevelOuter() const { return bevelOuter_; }
  void SetBevelOuter(TBevelCut value);
  // Drawn inside the outer one (none at creation).
  TBevelCut BevelInner() const { return bevelInner_; }
  void SetBevelInner(TBevelCut value);
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment value);
  // Mouse presses on the panel itself.
  std::function<void(TObject* sender, int x, int y)> OnMouseDown;

  void WndProc(TMessage& message) override;

 protected:
  bool PaintsItself() const override { return true; }
  void PaintWindow(HDC dc) override;
  // A left-button press on the panel's own window (not on a windowless child); the base
  // step runs OnMouseDown.
  virtual void MouseDown(int x, int y);
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;

 private:
  TBevelCut bevelOuter_ = bvRaised;
  TBevelCut bevelInner_ = bvNone;
  TAlignment alignment_ = taCenter;
};

enum TBevelShape { bsBox, bsFrame, bsTopLine, bsBottomLine, bsLeftLine, bsRightLine, bsSpacer };
enum TBevelStyle { bsLowered, bsRaised };

// A windowless line or frame: a lowered one has its shadow colour above and left of its
// highlight colour, a raised one the other way; a spacer draws nothing.
// Published for form streams (read, not written): Shape, Style, Align, ParentShowHint,
// ShowHint, Hint.
class TBevel : public TGraphicControl {
  VCL_CLASS_PROPS(TBevel, TGraphicControl)
 public:
  static void DeclareProperties(TClassInfo& info);
  // 50 x 50, a lowered box.
  explicit TBevel(TComponent* owner = nullptr);
  TBevelShape Shape() const { return shape_; }
  void SetShape(TBevelShape v);
  TBevelStyle Style() const { return style_; }
  void SetStyle(TBevelStyle v);

 protected:
  void Paint(HDC dc) override;

 private:
  TBevelShape shape_ = bsBox;
  TBevelStyle style_ = bsLowered;
};

}  // namespace vcl
