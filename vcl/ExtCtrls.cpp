#include "ExtCtrls.h"

#include <windowsx.h>

#include "FormReader.h"
#include "TypInfo.h"

namespace vcl {

void TCustomPanel::DeclareProperties(TClassInfo& info) {
  using C = TCustomPanel;
  RegisterEnumNames("TAlignment", {"taLeftJustify", "taRightJustify", "taCenter"});
  RegisterEnumNames("TBevelCut", {"bvNone", "bvLowered", "bvRaised", "bvSpace"});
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
}

TCustomPanel::TCustomPanel(TComponent* owner) : TWinControl(owner) { SetBounds(0, 0, 185, 41); }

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
  if (m.Msg == WM_ERASEBKGND) {  // the whole background is drawn with the paint
    m.Result = 1;
    return;
  }
  if (m.Msg == WM_LBUTTONDOWN) {
    MouseDown(GET_X_LPARAM(m.LParam), GET_Y_LPARAM(m.LParam));
    DefaultHandler(m);
    return;
  }
  TWinControl::WndProc(m);
}

void TCustomPanel::MouseDown(int x, int y) {
  if (OnMouseDown) OnMouseDown(this, x, y);
}

void TCustomPanel::PaintWindow(HDC dc) {
  RECT r{0, 0, Width(), Height()};
  HBRUSH brush = CreateSolidBrush(ColorToRGB(color_));
  FillRect(dc, &r, brush);
  DeleteObject(brush);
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
    DrawTextA(dc, text.c_str(), int(text.size()), &r, align | DT_VCENTER | DT_SINGLELINE);
    SelectObject(dc, old);
  }
}

}  // namespace vcl
