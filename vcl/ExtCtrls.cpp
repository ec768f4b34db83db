#include "ExtCtrls.h"

#include <windowsx.h>

namespace vcl {

TCustomPanel::TCustomPanel(TComponent* owner) : TWinControl(owner) { SetBounds(0, 0, 185, 41); }

TCustomPanel::~TCustomPanel() = default;

void TCustomPanel::SetBevelOuter(TBevelCut value) {
  if (value == bevelOuter_) return;
  bevelOuter_ = value;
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
  if (bevelOuter_ != bvNone) {
    DrawEdge(dc, &r, bevelOuter_ == bvRaised ? BDR_RAISEDOUTER : BDR_SUNKENOUTER, BF_RECT | BF_ADJUST);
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
