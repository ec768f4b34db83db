/*
 * Paints the parts of an edit with a button onto a canvas the caller supplies: its text, its
 * selection frame and its button face. The text routine asks kxRectHoldsOneLine whether wrapping
 * makes sense, and both button routines work from a button state and a key-state word. Nothing is
 * kept between calls, but the canvas can come back with another brush style or text colour.
 */
#include "kxDraw.h"

#include "kxUtils.h"
#include "zelScoped.h"

namespace kx {

bool kxRectHoldsOneLine(HDC DC, const RECT& Rect, UINT Flags) {
  RECT r = Rect;
  ::DrawTextA(DC, " ", 1, &r, Flags | DT_CALCRECT);
  int line = r.bottom - r.top;
  // Three pixels and two border widths of slack still count as one line: with a 13 pixel line and
  // a 1 pixel border, a height of 18 is one line and 19 is not.
  return Rect.bottom - Rect.top <= line + 3 + 2 * GetSystemMetrics(SM_CYBORDER);
}

int kxDrawTextInRect(vcl::TCanvas& Canvas, const RECT& Rect, int Indent, unsigned Options, TAlignment Alignment,
                     const char* Text, int TopMargin) {
  const int w = Rect.right - Rect.left;
  const int h = Rect.bottom - Rect.top - 1;
  RECT tr;
  switch (Alignment) {
    case taRightJustify: tr = {Indent, TopMargin, w - 2, h}; break;
    case taCenter: tr = {Indent > 3 ? 2 : 0, TopMargin, w, h}; break;
    default: tr = {Indent, TopMargin, w, h}; break;
  }
  OffsetRect(&tr, Rect.left, Rect.top);
  Canvas.Brush().SetStyle(vcl::bsSolid);
  if (!(Options & kxdtNoFill)) Canvas.FillRect(Rect);
  SetBkMode(Canvas.Handle(), TRANSPARENT);
  UINT flags = Alignment == taRightJustify ? 0x842 : Alignment == taCenter ? 0x841 : 0x840;
  if (Options & kxdtPrefix) flags &= ~static_cast<UINT>(DT_NOPREFIX);
  if (Options & kxdtWordWrap) {
    flags |= DT_WORDBREAK;
    bool oneLine;
    {
      const zel::ZFont font(Canvas.Font().CreateHandle());
      const zel::ZSelectObject selected(Canvas.Handle(), font.get());
      oneLine = kxRectHoldsOneLine(Canvas.Handle(), tr, flags);
    }
    // In a rectangle one line high the wrapped words would fall below the edge, and the ellipsis
    // needs the text on one line.
    if (oneLine || (Options & kxdtEllipsis)) flags &= ~static_cast<UINT>(DT_WORDBREAK);
  }
  if (Options & kxdtEllipsis) flags |= DT_END_ELLIPSIS;
  return Canvas.DrawText(Text ? Text : "", tr, flags);
}

void kxDrawSelectionFrame(vcl::TCanvas& Canvas, const RECT& Rect) {
  vcl::TBrushStyle style = Canvas.Brush().Style();
  vcl::TColor pen = Canvas.Pen().Color();
  Canvas.Brush().SetStyle(vcl::bsClear);
  Canvas.Pen().SetColor(vcl::clHighlight);
  Canvas.Rectangle(Rect);
  Canvas.SetTextColor(vcl::clHighlight);
  Canvas.Brush().SetStyle(style);
  Canvas.Pen().SetColor(pen);
  Canvas.DrawFocusRect(Rect);
}

void kxDrawEllipsis(vcl::TCanvas& Canvas, const RECT& Rect, int ButtonState, bool NoEdge, bool Transparent,
                    uint16_t MouseState) {
  HDC dc = Canvas.Handle();
  UINT flags = 0;
  if (ButtonState == 2 && !kxIsKeyDown(MouseState)) flags |= BF_FLAT;
  if (!Transparent) flags |= BF_MIDDLE;
  RECT r = Rect;
  if (!NoEdge) DrawEdge(dc, &r, EDGE_RAISED, flags | BF_RECT);
  // Each dot is an eighth of the width: a 17 pixel button gives s = 2 and squares at x - 4, x and
  // x + 4.
  int s = (Rect.right + 1 - Rect.left) / 8;
  if (s < 1) s = 1;
  int x = Rect.left + (Rect.right - Rect.left) / 2;
  int y = Rect.top + (Rect.bottom + 1 - Rect.top) / 2;
  // Unpressed dots sit one pixel up and to the left, so that pressing seems to push them in.
  if (ButtonState != 2) {
    --x;
    --y;
  }
  for (int dx : {-2 * s, 0, 2 * s}) PatBlt(dc, x + dx, y, s, s, BLACKNESS);
}

void kxDrawComboButton(vcl::TCanvas& Canvas, const RECT& Rect, int ButtonState, uint16_t MouseState, bool Enabled) {
  UINT state = DFCS_SCROLLCOMBOBOX;
  if (!Enabled)
    state = 0x105;
  else if (ButtonState != 0 && !kxIsKeyDown(MouseState))
    state = 0x4205;
  RECT r = Rect;
  DrawFrameControl(Canvas.Handle(), &r, DFC_SCROLL, state);
}

}  // namespace kx
