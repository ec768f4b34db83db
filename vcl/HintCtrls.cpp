#include "HintCtrls.h"

#include <map>
#include <vector>

#include "Forms.h"
#include "TypInfo.h"
#include "zelScoped.h"

namespace vcl {

namespace {

// Thread timers by their id; only the user-interface thread makes timers.
std::map<UINT_PTR, TTimer*>& Timers() {
  static std::map<UINT_PTR, TTimer*>* timers = new std::map<UINT_PTR, TTimer*>();
  return *timers;
}

void CALLBACK TimerProc(HWND, UINT, UINT_PTR id, DWORD) {
  try {
    auto it = Timers().find(id);
    if (it != Timers().end()) it->second->Timer();
  } catch (...) {
    Application()->HandleException(nullptr);
  }
}

}  // namespace

TTimer::TTimer(TComponent* owner) : TComponent(owner) { Update(); }

TTimer::~TTimer() {
  enabled_ = false;
  Update();
}

void TTimer::SetEnabled(bool value) {
  if (value == enabled_) return;
  enabled_ = value;
  Update();
}

void TTimer::SetInterval(unsigned value) {
  if (value == interval_) return;
  interval_ = value;
  Update();
}

void TTimer::Update() {
  if (id_) {
    KillTimer(nullptr, id_);
    Timers().erase(id_);
    id_ = 0;
  }
  if (enabled_ && interval_ > 0) {
    id_ = SetTimer(nullptr, 0, interval_, TimerProc);
    if (id_) Timers()[id_] = this;
  }
}

void TTimer::Timer() {
  if (OnTimer) OnTimer(this);
}

THintWindow::THintWindow(TComponent* owner) : TCustomControl(owner) {
  visible_ = false;
  color_ = clInfoBk;
}

void THintWindow::ActivateHint(const RECT& rect, const std::string& text) {
  SetCaption(text);
  HWND h = Handle();
  left_ = rect.left;
  top_ = rect.top;
  width_ = rect.right - rect.left;
  height_ = rect.bottom - rect.top;
  SetWindowPos(h, HWND_TOPMOST, rect.left, rect.top, width_, height_, SWP_NOACTIVATE);
  ShowWindow(h, SW_SHOWNOACTIVATE);
  visible_ = true;
  InvalidateRect(h, nullptr, TRUE);
}

void THintWindow::ReleaseHandle() {
  if (HandleAllocated()) ShowWindow(Handle(), SW_HIDE);
  visible_ = false;
}

RECT THintWindow::PaintBackground() {
  TCanvas& c = Canvas();
  RECT r;
  GetClientRect(Handle(), &r);
  c.Brush().SetColor(Color());
  c.FillRect(r);
  r.left += 2;
  r.top += 2;
  c.Font().SetColor(clInfoText);
  return r;
}

void THintWindow::Paint() {
  TCanvas& c = Canvas();
  RECT r = PaintBackground();
  SetBkMode(c.Handle(), TRANSPARENT);
  c.DrawText(Caption(), r, DT_LEFT | DT_NOPREFIX | DT_WORDBREAK);
}

void TSpeedButton::DeclareProperties(TClassInfo& info) {
  PublishProperty<TSpeedButton>(
      info, "Flat", TTypeKind::tkEnumeration, "Boolean", [](const TSpeedButton& b) { return b.Flat(); },
      [](TSpeedButton& b, const Variant& v) { b.SetFlat(v.AsBoolean()); });
  PublishProperty<TSpeedButton>(
      info, "Transparent", TTypeKind::tkEnumeration, "Boolean", [](const TSpeedButton& b) { return b.Transparent(); },
      [](TSpeedButton& b, const Variant& v) { b.SetTransparent(v.AsBoolean()); });
  PublishProperty<TSpeedButton>(
      info, "GroupIndex", TTypeKind::tkInteger, "Integer", [](const TSpeedButton& b) { return b.GroupIndex(); },
      [](TSpeedButton& b, const Variant& v) { b.SetGroupIndex(v.AsInteger()); });
  PublishProperty<TSpeedButton>(
      info, "AllowAllUp", TTypeKind::tkEnumeration, "Boolean", [](const TSpeedButton& b) { return b.AllowAllUp(); },
      [](TSpeedButton& b, const Variant& v) { b.SetAllowAllUp(v.AsBoolean()); });
  PublishProperty<TSpeedButton>(
      info, "Down", TTypeKind::tkEnumeration, "Boolean", [](const TSpeedButton& b) { return b.Down(); },
      [](TSpeedButton& b, const Variant& v) { b.SetDown(v.AsBoolean()); });
  PublishProperty<TSpeedButton>(
      info, "Margin", TTypeKind::tkInteger, "Integer", [](const TSpeedButton& b) { return b.Margin(); },
      [](TSpeedButton& b, const Variant& v) { b.SetMargin(v.AsInteger()); });
  PublishProperty<TSpeedButton>(
      info, "NumGlyphs", TTypeKind::tkInteger, "TNumGlyphs", [](const TSpeedButton& b) { return b.NumGlyphs(); },
      [](TSpeedButton& b, const Variant& v) { b.SetNumGlyphs(v.AsInteger()); });
  // The form stream's "Glyph.Data" reaches the glyph's own picture value.
  PublishObjectProperty<TSpeedButton>(
      info, "Glyph", "TBitmap", +[](const TSpeedButton& b) -> TObject* { return b.glyph_; },
      +[](TSpeedButton& b, TObject* v) { b.SetGlyph(dynamic_cast<TBitmap*>(v)); },
      +[](const TSpeedButton& b) { return !b.glyph_->Empty(); });
}

TSpeedButton::TSpeedButton(TComponent* owner) : TGraphicControl(owner), glyph_(Create<TBitmap>()) {
  width_ = 23;
  height_ = 22;
  glyph_->OnChange = [this] { Invalidate(); };
}

void TSpeedButton::SetGlyph(const TBitmap* value) { glyph_->Assign(value); }

TSpeedButton::~TSpeedButton() { glyph_->Free(); }

void TSpeedButton::SetDown(bool value) {
  if (value == down_) return;
  if (!value && groupIndex_ != 0 && !allowAllUp_) return;
  down_ = value;
  Invalidate();
  if (value)
    for (TSpeedButton* b : GroupMates())
      if (b->down_) {
        b->down_ = false;
        b->Invalidate();
      }
}

std::vector<TSpeedButton*> TSpeedButton::GroupMates() const {
  std::vector<TSpeedButton*> mates;
  if (groupIndex_ == 0 || !parent_) return mates;
  for (int i = 0; i < parent_->ControlCount(); ++i)
    if (auto* b = ObjectAs<TSpeedButton>(parent_->Controls(i)); b && b != this && b->groupIndex_ == groupIndex_)
      mates.push_back(b);
  return mates;
}

void TSpeedButton::SetGroupIndex(int value) {
  if (value == groupIndex_) return;
  groupIndex_ = value;
  // A button joining a group down keeps the group's one down; it takes the group's rule.
  std::vector<TSpeedButton*> mates = GroupMates();
  if (!mates.empty()) allowAllUp_ = mates.front()->allowAllUp_;
  if (down_)
    for (TSpeedButton* b : mates)
      if (b->down_) {
        b->down_ = false;
        b->Invalidate();
      }
}

void TSpeedButton::SetAllowAllUp(bool value) {
  allowAllUp_ = value;
  for (TSpeedButton* b : GroupMates()) b->allowAllUp_ = value;
}

void TSpeedButton::Click() {
  if (groupIndex_ != 0) SetDown(!down_ || !allowAllUp_);
  TGraphicControl::Click();
}

void TSpeedButton::SetFlat(bool value) {
  if (value == flat_) return;
  flat_ = value;
  Invalidate();
}

void TSpeedButton::SetTransparent(bool value) {
  if (value == transparent_) return;
  transparent_ = value;
  Invalidate();
}

void TSpeedButton::SetMargin(int value) {
  if (value == margin_) return;
  margin_ = value;
  Invalidate();
}

void TSpeedButton::SetNumGlyphs(int value) {
  if (value < 1 || value > 4)
    Raise(EPropertyError("Valor de NumGlyphs fora da faixa de 1 a 4: " + IntToStr(value)));
  if (value == numGlyphs_) return;
  numGlyphs_ = value;
  Invalidate();
}

int TSpeedButton::GlyphPartWidth() const {
  const int w = glyph_->Width() / numGlyphs_;
  return w > 0 ? w : glyph_->Width();
}

int TSpeedButton::GlyphPart() const {
  enum { kUp, kDisabled, kDown, kExclusive };
  int part = kUp;
  if (!Enabled()) part = kDisabled;
  else if (down_) part = kExclusive;
  else if (Pressed()) part = kDown;
  if (part == kExclusive && numGlyphs_ <= kExclusive) part = kDown;
  if (part == kDown && numGlyphs_ <= kDown) part = kUp;
  if (part == kDisabled && numGlyphs_ <= kDisabled) part = kUp;
  // A glyph narrower than its number of pictures is one picture.
  if (glyph_->Width() / numGlyphs_ <= 0) part = kUp;
  return part;
}

void TSpeedButton::SetGlyphHandle(HBITMAP bitmap) {
  BITMAP info{};
  if (!bitmap || !GetObjectA(bitmap, sizeof info, &info) || info.bmWidth <= 0 || info.bmHeight <= 0) {
    glyph_->SetSize(0, 0);
    Invalidate();
    return;
  }
  int h = info.bmHeight < 0 ? -info.bmHeight : info.bmHeight;
  glyph_->SetSize(info.bmWidth, h);
  HDC dest = glyph_->Canvas().Handle();
  DIBSECTION ds{};
  bool copied = false;
  if (GetObjectA(bitmap, sizeof ds, &ds) == int(sizeof ds) && ds.dsBm.bmBits) {
    // A DIB section may be selected into its owner's context, so it is read through GDI, not
    // put in another context; and read in an order of rows of our own: the section reports
    // its height as positive even when its rows run top-down (as a TBitmap's do), so its
    // header tells nothing of the order of its bits.
    BITMAPINFO bi = TopDownBitmapInfo(info.bmWidth, h);
    std::vector<uint32_t> pixels(size_t(info.bmWidth) * size_t(h));
    if (GetDIBits(dest, bitmap, 0, UINT(h), pixels.data(), &bi, DIB_RGB_COLORS) == h) {
      SetDIBitsToDevice(dest, 0, 0, DWORD(info.bmWidth), DWORD(h), 0, 0, 0, UINT(h), pixels.data(), &bi,
                        DIB_RGB_COLORS);
      copied = true;
    }
  }
  if (!copied) {
    const zel::ZMemoryDC src(CreateCompatibleDC(dest));
    const zel::ZSelectObject selected(src.get(), bitmap);
    BitBlt(dest, 0, 0, info.bmWidth, h, src.get(), 0, 0, SRCCOPY);
  }
  Invalidate();
}

void TSpeedButton::Repaint() {
  if (!Parent() || !Parent()->HandleAllocated()) return;
  Invalidate();
  UpdateWindow(Parent()->Handle());
}

void TSpeedButton::WndProc(TMessage& m) {
  switch (m.Msg) {
    case CM_MOUSEENTER:
      if (!mouseInControl_ && Enabled()) {
        mouseInControl_ = true;
        if (flat_) Invalidate();
      }
      break;
    case CM_MOUSELEAVE:
      if (mouseInControl_) {
        mouseInControl_ = false;
        if (flat_) Invalidate();
      }
      break;
    case CM_CANCELMODE:
      if (pressed_) {
        pressed_ = pressOver_ = false;
        Invalidate();
      }
      break;
    case CM_ENABLEDCHANGED:
      if (!Enabled()) mouseInControl_ = false;
      break;
    default:
      break;
  }
  TGraphicControl::WndProc(m);
}

void TSpeedButton::Paint(HDC dc) {
  RECT r{0, 0, width_, height_};
  bool sunken = down_ || Pressed();
  if (!transparent_) {
    FillRect(dc, &r, zel::ZBrush(CreateSolidBrush(ColorToRGB(clBtnFace))).get());
  }
  if (!flat_) {
    DrawEdge(dc, &r, sunken ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
  } else if (sunken) {
    DrawEdge(dc, &r, BDR_SUNKENOUTER, BF_RECT);
  } else if (mouseInControl_ && Enabled()) {
    DrawEdge(dc, &r, BDR_RAISEDINNER, BF_RECT);
  }
  int shift = sunken ? 1 : 0;
  if (!glyph_->Empty()) {
    int gw = GlyphPartWidth(), gh = glyph_->Height();
    int x = (margin_ < 0 ? (width_ - gw) / 2 : margin_) + shift, y = (height_ - gh) / 2 + shift;
    const int part = GlyphPart();
    // A disabled button whose glyph has no picture of its own greys the up one.
    if (Enabled() || part != 0) DrawGlyph(dc, x, y, part);
    else DrawGlyphGreyed(dc, x, y, part);
  }
  if (!caption_.empty()) {
    RECT t{r.left + shift, r.top + shift, r.right + shift, r.bottom + shift};
    SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, ColorToRGB(Enabled() ? clBtnText : clGrayText));
    DrawTextA(dc, caption_.c_str(), -1, &t, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  }
}

void TSpeedButton::DrawGlyph(HDC dc, int x, int y, int part) {
  // The pixels of the bottom-left pixel's colour (of the whole glyph) let the background
  // show: a mask of them, then the picture XORed in, the mask ANDed, and the picture XORed
  // again.
  int gw = GlyphPartWidth(), gh = glyph_->Height(), sx = part * gw;
  HDC src = glyph_->Canvas().Handle();
  uint32_t key = glyph_->Pixel(0, gh - 1);
  const zel::ZMemoryDC maskDc(CreateCompatibleDC(dc));
  const zel::ZBitmap mask(CreateBitmap(gw, gh, 1, 1, nullptr));
  const zel::ZSelectObject maskSelected(maskDc.get(), mask.get());
  COLORREF oldSrcBk = SetBkColor(src, RGB((key >> 16) & 255, (key >> 8) & 255, key & 255));
  BitBlt(maskDc.get(), 0, 0, gw, gh, src, sx, 0, SRCCOPY);
  SetBkColor(src, oldSrcBk);
  COLORREF oldText = ::SetTextColor(dc, RGB(0, 0, 0));
  COLORREF oldBk = SetBkColor(dc, RGB(255, 255, 255));
  BitBlt(dc, x, y, gw, gh, src, sx, 0, SRCINVERT);
  BitBlt(dc, x, y, gw, gh, maskDc.get(), 0, 0, SRCAND);
  BitBlt(dc, x, y, gw, gh, src, sx, 0, SRCINVERT);
  ::SetTextColor(dc, oldText);
  SetBkColor(dc, oldBk);
}

void TSpeedButton::DrawGlyphGreyed(HDC dc, int x, int y, int part) {
  // A mask of the picture's ink (black): its pixels that are neither the key colour nor
  // light. Through it the highlight colour goes one pixel down and right, then the shadow
  // colour on top; the rest of the area keeps what lies under it.
  int gw = GlyphPartWidth(), gh = glyph_->Height(), sx = part * gw;
  uint32_t key = glyph_->Pixel(0, gh - 1);
  const zel::ZMemoryDC maskDc(CreateCompatibleDC(dc));
  const zel::ZBitmap mask(CreateBitmap(gw, gh, 1, 1, nullptr));
  const zel::ZSelectObject maskSelected(maskDc.get(), mask.get());
  PatBlt(maskDc.get(), 0, 0, gw, gh, WHITENESS);
  for (int j = 0; j < gh; ++j)
    for (int i = 0; i < gw; ++i) {
      uint32_t p = glyph_->Pixel(sx + i, j);
      unsigned light = ((p >> 16) & 255) + ((p >> 8) & 255) + (p & 255);
      if (p != key && light < 3 * 192) SetPixelV(maskDc.get(), i, j, RGB(0, 0, 0));
    }
  COLORREF oldText = ::SetTextColor(dc, RGB(0, 0, 0));
  COLORREF oldBk = SetBkColor(dc, RGB(255, 255, 255));
  // Where the mask is black the brush, elsewhere the destination.
  const DWORD kBrushWhereBlack = 0x00B8074A;
  for (int pass = 0; pass < 2; ++pass) {
    const zel::ZBrush brush(CreateSolidBrush(ColorToRGB(pass == 0 ? clBtnHighlight : clBtnShadow)));
    const zel::ZSelectObject brushSelected(dc, brush.get());
    BitBlt(dc, x + 1 - pass, y + 1 - pass, gw, gh, maskDc.get(), 0, 0, kBrushWhereBlack);
  }
  ::SetTextColor(dc, oldText);
  SetBkColor(dc, oldBk);
}

void TSpeedButton::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  if (button == mbLeft && Enabled()) {
    pressed_ = pressOver_ = true;
    Invalidate();
  }
  TGraphicControl::MouseDown(button, shift, x, y);
}

void TSpeedButton::MouseMove(TShiftState shift, int x, int y) {
  if (pressed_ && Inside(x, y) != pressOver_) {
    pressOver_ = !pressOver_;
    Invalidate();
  }
  TGraphicControl::MouseMove(shift, x, y);
}

void TSpeedButton::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  bool click = pressed_ && button == mbLeft && Inside(x, y);
  if (button == mbLeft && pressed_) {
    pressed_ = pressOver_ = false;
    Invalidate();
  }
  TGraphicControl::MouseUp(button, shift, x, y);
  if (click) Click();
}

}  // namespace vcl
