/*
 * Paints a panel with its background, bevels and caption in one pass, and a windowless bevel made
 * of shadow and highlight lines. The bevel, alignment, shape and style setters ignore an unchanged
 * value; otherwise they store it and invalidate, and the drawing follows later in PaintWindow or
 * Paint. Form streams reach the same setters through the properties that the two DeclareProperties
 * methods register by name.
 */
#include "ExtCtrls.h"

#include "FormReader.h"
#include "TypInfo.h"
#include "zelScoped.h"

namespace vcl {

void TCustomPanel::DeclareProperties(TClassInfo& info) {
  using C = TCustomPanel;
  RegisterEnumNames("TAlignment", {"taLeftJustify", "taRightJustify", "taCenter"});
  // The names stand in the order of the enum's values (bvNone 0 to bvSpace 3), because the getters
  // and setters below exchange plain integers.
  RegisterEnumNames("TBevelCut", {"bvNone", "bvLowered", "bvRaised", "bvSpace"});
  // Answers false for any panel, which keeps these properties out of written streams while they
  // can still be read.
  auto notWritten = std::function<bool(const C&)>([](const C&) { return false; });
  PublishProperty<C>(
      info, "Alignment", TTypeKind::tkEnumeration, "TAlignment",
      [](const C& c) { return static_cast<int>(c.Alignment()); },
      [](C& c, const Variant& v) { c.SetAlignment(static_cast<TAlignment>(v.AsInteger())); }, notWritten);
  PublishProperty<C>(
      info, "BevelInner", TTypeKind::tkEnumeration, "TBevelCut",
      [](const C& c) { return static_cast<int>(c.BevelInner()); },
      [](C& c, const Variant& v) { c.SetBevelInner(static_cast<TBevelCut>(v.AsInteger())); }, notWritten);
  PublishProperty<C>(
      info, "BevelOuter", TTypeKind::tkEnumeration, "TBevelCut",
      [](const C& c) { return static_cast<int>(c.BevelOuter()); },
      [](C& c, const Variant& v) { c.SetBevelOuter(static_cast<TBevelCut>(v.AsInteger())); }, notWritten);
  PublishProperty<C>(
      info, "TabStop", TTypeKind::tkEnumeration, "Boolean", [](const C& c) { return c.TabStop(); },
      [](C& c, const Variant& v) { c.SetTabStop(v.AsBoolean()); }, notWritten);
  PublishControlProperties(info, {"Align", "ParentColor", "ParentFont", "ParentShowHint", "PopupMenu", "ShowHint",
                                  "OnDblClick", "OnMouseMove", "OnMouseUp"});
}

TCustomPanel::TCustomPanel(TComponent* owner) : TWinControl(owner) {
  SetBounds(0, 0, 185, 41);
  SetTabStop(false);  // a box for other controls, until a form makes it a tab stop
}

TCustomPanel::~TCustomPanel() = default;

void TCustomPanel::SetBevelOuter(TBevelCut value) {
  if (value == bevelOuter_) return;
  bevelOuter_ = value;
  Invalidate();
}

void TCustomPanel::SetBevelInner(TBevelCut value) {
  if (value == bevelInner_) return;
  bevelInner_ = value;
  Invalidate();
}

void TCustomPanel::SetAlignment(TAlignment value) {
  if (value == alignment_) return;
  alignment_ = value;
  Invalidate();
}

void TCustomPanel::WndProc(TMessage& m) {
  // A result of 1 tells Windows that the erase is done; a separate erase would show as a flicker
  // before PaintWindow fills the same area.
  if (m.Msg == WM_ERASEBKGND) {  // the whole background is drawn with the paint
    m.Result = 1;
    return;
  }
  // A press over a windowless child (a speed button, a marker) is the child's; the base
  // step routes it there and hands the panel only its own.
  TWinControl::WndProc(m);
}

// A single left press goes to the short overload and so to OnMouseDown, without passing through
// the base method. Double clicks and the other buttons take the base path.
void TCustomPanel::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  if (button == mbLeft && !(shift & ssDouble))
    MouseDown(x, y);
  else
    TWinControl::MouseDown(button, shift, x, y);
}

void TCustomPanel::MouseDown(int x, int y) {
  if (OnMouseDown) OnMouseDown(this, x, y);
}

// The rectangle r shrinks as the drawing moves inward, so the order matters: fill, outer bevel,
// inner bevel, then the caption in what is left.
void TCustomPanel::PaintWindow(HDC dc) {
  RECT r{0, 0, Width(), Height()};
  // The temporary brush lives until the end of this statement, so it is still valid during the
  // fill.
  FillRect(dc, &r, zel::ZBrush(CreateSolidBrush(ColorToRGB(color_))).get());
  // BF_ADJUST moves r inside the edge just drawn. With the raised outer bevel a 185 x 41 panel
  // goes from (0,0,185,41) to (1,1,184,40). bvSpace takes the same one pixel without drawing, and
  // bvNone leaves r alone.
  for (TBevelCut cut : {bevelOuter_, bevelInner_}) {
    if (cut == bvRaised || cut == bvLowered)
      DrawEdge(dc, &r, cut == bvRaised ? BDR_RAISEDOUTER : BDR_SUNKENOUTER, BF_RECT | BF_ADJUST);
    else if (cut == bvSpace)
      InflateRect(&r, -1, -1);
  }
  if (!Caption().empty()) {
    HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, ColorToRGB(clWindowText));
    UINT align = alignment_ == taLeftJustify ? DT_LEFT : alignment_ == taRightJustify ? DT_RIGHT : DT_CENTER;
    std::string text = Caption();
    // DT_VCENTER works only together with DT_SINGLELINE.
    DrawTextA(dc, text.c_str(), int(text.size()), &r, align | DT_VCENTER | DT_SINGLELINE);
    // The device context belongs to the caller, so its font is put back.
    SelectObject(dc, old);
  }
}

// ---- TBevel

void TBevel::DeclareProperties(TClassInfo& info) {
  using C = TBevel;
  RegisterEnumNames("TBevelShape", {"bsBox", "bsFrame", "bsTopLine", "bsBottomLine", "bsLeftLine", "bsRightLine", "bsSpacer"});
  RegisterEnumNames("TBevelStyle", {"bsLowered", "bsRaised"});
  PublishRead<C>(info, "Shape", TTypeKind::tkEnumeration, "TBevelShape",
                 [](const C& c) { return static_cast<int>(c.Shape()); },
                 [](C& c, const Variant& v) { c.SetShape(static_cast<TBevelShape>(v.AsInteger())); });
  // A streamed value other than bsRaised becomes bsLowered, so style_ holds one of the two.
  PublishRead<C>(info, "Style", TTypeKind::tkEnumeration, "TBevelStyle",
                 [](const C& c) { return static_cast<int>(c.Style()); },
                 [](C& c, const Variant& v) { c.SetStyle(v.AsInteger() == bsRaised ? bsRaised : bsLowered); });
  PublishControlProperties(info, {"Align", "Hint", "ParentShowHint", "ShowHint"});
}

TBevel::TBevel(TComponent* owner) : TGraphicControl(owner) {
  width_ = 50;
  height_ = 50;
}

void TBevel::SetShape(TBevelShape v) {
  if (v == shape_) return;
  shape_ = v;
  Invalidate();
}

void TBevel::SetStyle(TBevelStyle v) {
  if (v == style_) return;
  style_ = v;
  Invalidate();
}

void TBevel::Paint(HDC dc) {
  COLORREF shadow = ColorToRGB(clBtnShadow), light = ColorToRGB(clBtnHighlight);
  // A lowered bevel has the shadow first, above and left; a raised one swaps the two colours, and
  // the shapes below need no case of their own for it.
  COLORREF first = style_ == bsLowered ? shadow : light, second = style_ == bsLowered ? light : shadow;
  int w = width_, h = height_;
  auto line = [dc](COLORREF c, int x1, int y1, int x2, int y2) {
    // The pen is declared before its selection, so the selection is undone first; a pen still
    // selected into a device context must not be deleted.
    const zel::ZPen pen(CreatePen(PS_SOLID, 1, c));
    const zel::ZSelectObject selected(dc, pen.get());
    MoveToEx(dc, x1, y1, nullptr);
    LineTo(dc, x2, y2);
  };
  // l and t are inside the box, r and b one past it. LineTo leaves out its end point, which is why
  // the last line runs to l - 1. The bottom and right lines are drawn last and own the shared
  // corners: in a 50 x 50 box, (49,0) and (0,49) get bottomRight.
  auto rect = [&](COLORREF topLeft, COLORREF bottomRight, int l, int t, int r, int b) {
    line(topLeft, l, b - 1, l, t);
    line(topLeft, l, t, r, t);
    line(bottomRight, r - 1, t, r - 1, b - 1);
    line(bottomRight, r - 1, b - 1, l - 1, b - 1);
  };
  switch (shape_) {
    case bsBox:
      rect(first, second, 0, 0, w, h);
      break;
    case bsFrame:
      // Two boxes one pixel apart make the etched frame.
      rect(first, first, 0, 0, w - 1, h - 1);
      // At 50 x 50 the first box covers pixels 0 to 48 and this one 1 to 49. Drawn second, it wins
      // where they cross, at (48,1) and (1,48).
      rect(second, second, 1, 1, w, h);
      break;
    case bsTopLine:
      line(first, 0, 0, w, 0);
      line(second, 0, 1, w, 1);
      break;
    case bsBottomLine:
      // The last two rows inside the control: 48 and 49 for a height of 50.
      line(first, 0, h - 2, w, h - 2);
      line(second, 0, h - 1, w, h - 1);
      break;
    case bsLeftLine:
      line(first, 0, 0, 0, h);
      line(second, 1, 0, 1, h);
      break;
    case bsRightLine:
      // The last two columns, in the same way.
      line(first, w - 2, 0, w - 2, h);
      line(second, w - 1, 0, w - 1, h);
      break;
    case bsSpacer:
      break;
  }
}

}  // namespace vcl
