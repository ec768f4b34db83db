#include "Buttons.h"

#include <vector>

#include "FormReader.h"
#include "TypInfo.h"
#include "zelScoped.h"

namespace vcl {

namespace {

// What a kind brings: its caption and its modal result.
struct TBitBtnKindLook {
  const char* caption;
  int modalResult;
};

const TBitBtnKindLook& KindLook(TBitBtnKind kind) {
  static const TBitBtnKindLook looks[] = {
      {"", mrNone},          {"OK", mrOk},          {"Cancelar", mrCancel}, {"&Ajuda", mrNone},
      {"&Sim", mrYes},       {"&N\xe3o", mrNo},     {"&Fechar", mrNone},    {"Abortar", mrAbort},
      {"&Repetir", mrRetry}, {"&Ignorar", mrIgnore}, {"&Todos", mrAll},
  };
  return looks[kind];
}

bool KindIsDefault(TBitBtnKind kind) { return kind == bkOK || kind == bkYes; }
bool KindIsCancel(TBitBtnKind kind) { return kind == bkCancel || kind == bkNo; }

// Where a bit button's glyph and caption go: their top left corners in the button.
struct TBitBtnPlaces {
  POINT glyph{0, 0};
  POINT text{0, 0};
};

// Along the layout's axis the glyph sits Margin from its edge and the caption Spacing
// beyond it (-1: centred as told at the properties); across it both are centred. Without a
// glyph or without a caption there is no spacing.
TBitBtnPlaces PlaceGlyphAndText(SIZE client, SIZE glyph, SIZE text, TButtonLayout layout, int margin,
                                int spacing) {
  const bool across = layout == blGlyphLeft || layout == blGlyphRight;
  const int room = across ? client.cx : client.cy;
  const int g = across ? glyph.cx : glyph.cy;
  const int t = across ? text.cx : text.cy;
  if (g == 0 || t == 0) spacing = 0;
  if (margin < 0) {
    if (spacing < 0) {
      spacing = (room - g - t) / 3;
      margin = spacing;
    } else {
      margin = (room - g - spacing - t) / 2;
    }
  } else if (spacing < 0) {
    spacing = (room - margin - g - t) / 2;
  }
  int glyphAt, textAt;
  if (layout == blGlyphLeft || layout == blGlyphTop) {
    glyphAt = margin;
    textAt = margin + g + spacing;
  } else {
    glyphAt = room - margin - g;
    textAt = glyphAt - spacing - t;
  }
  TBitBtnPlaces p;
  if (across) {
    p.glyph = POINT{glyphAt, (client.cy - glyph.cy) / 2};
    p.text = POINT{textAt, (client.cy - text.cy) / 2};
  } else {
    p.glyph = POINT{(client.cx - glyph.cx) / 2, glyphAt};
    p.text = POINT{(client.cx - text.cx) / 2, textAt};
  }
  return p;
}

}  // namespace

// ---- TButtonGlyph

TButtonGlyph::TButtonGlyph() : bitmap_(Create<TBitmap>()) {
  bitmap_->OnChange = [this] { Changed(); };
}

TButtonGlyph::~TButtonGlyph() { bitmap_->Free(); }

void TButtonGlyph::Changed() const {
  if (OnChange) OnChange();
}

void TButtonGlyph::Assign(const TBitmap* value) { bitmap_->Assign(value); }

void TButtonGlyph::SetNumGlyphs(int value) {
  if (value < 1 || value > 4)
    Raise(EPropertyError("Valor de NumGlyphs fora da faixa de 1 a 4: " + IntToStr(value)));
  if (value == numGlyphs_) return;
  numGlyphs_ = value;
  Changed();
}

int TButtonGlyph::PartWidth() const {
  const int w = bitmap_->Width() / numGlyphs_;
  return w > 0 ? w : bitmap_->Width();
}

TButtonState TButtonGlyph::PartOf(TButtonState state) const {
  TButtonState part = state;
  if (part == bsExclusive && numGlyphs_ <= bsExclusive) part = bsDown;
  if (part == bsDown && numGlyphs_ <= bsDown) part = bsUp;
  if (part == bsDisabled && numGlyphs_ <= bsDisabled) part = bsUp;
  // A glyph narrower than its number of pictures is one picture.
  if (bitmap_->Width() / numGlyphs_ <= 0) part = bsUp;
  return part;
}

void TButtonGlyph::Draw(HDC dc, int x, int y, TButtonState state) const {
  if (Empty()) return;
  const TButtonState part = PartOf(state);
  // A disabled state whose glyph has no picture of its own greys the up one.
  if (state == bsDisabled && part == bsUp) DrawPartGreyed(dc, x, y, part);
  else DrawPart(dc, x, y, part);
}

void TButtonGlyph::AssignHandle(HBITMAP bitmap) {
  BITMAP info{};
  if (!bitmap || !GetObjectA(bitmap, sizeof info, &info) || info.bmWidth <= 0 || info.bmHeight <= 0) {
    bitmap_->SetSize(0, 0);
    Changed();
    return;
  }
  int h = info.bmHeight < 0 ? -info.bmHeight : info.bmHeight;
  bitmap_->SetSize(info.bmWidth, h);
  HDC dest = bitmap_->Canvas().Handle();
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
  Changed();
}

void TButtonGlyph::DrawPart(HDC dc, int x, int y, int part) const {
  // The pixels of the bottom-left pixel's colour (of the whole glyph) let the background
  // show: a mask of them, then the picture XORed in, the mask ANDed, and the picture XORed
  // again.
  int gw = PartWidth(), gh = bitmap_->Height(), sx = part * gw;
  HDC src = bitmap_->Canvas().Handle();
  uint32_t key = bitmap_->Pixel(0, gh - 1);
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

void TButtonGlyph::DrawPartGreyed(HDC dc, int x, int y, int part) const {
  // A mask of the picture's ink (black): its pixels that are neither the key colour nor
  // light. Through it the highlight colour goes one pixel down and right, then the shadow
  // colour on top; the rest of the area keeps what lies under it.
  int gw = PartWidth(), gh = bitmap_->Height(), sx = part * gw;
  uint32_t key = bitmap_->Pixel(0, gh - 1);
  const zel::ZMemoryDC maskDc(CreateCompatibleDC(dc));
  const zel::ZBitmap mask(CreateBitmap(gw, gh, 1, 1, nullptr));
  const zel::ZSelectObject maskSelected(maskDc.get(), mask.get());
  PatBlt(maskDc.get(), 0, 0, gw, gh, WHITENESS);
  for (int j = 0; j < gh; ++j)
    for (int i = 0; i < gw; ++i) {
      uint32_t p = bitmap_->Pixel(sx + i, j);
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

// ---- TButton

void TButton::DeclareProperties(TClassInfo& info) {
  using C = TButton;
  // The modal result and the roles go with the form unless the button's kind gives them.
  PublishProperty<C>(
      info, "ModalResult", TTypeKind::tkInteger, "TModalResult", [](const C& b) { return b.ModalResult(); },
      [](C& b, const Variant& v) { b.SetModalResult(v.AsInteger()); },
      std::function<bool(const C&)>([](const C& b) { return b.ModalResult() != mrNone && !b.RolesFromKind(); }));
  PublishProperty<C>(
      info, "Default", TTypeKind::tkEnumeration, "Boolean", [](const C& b) { return b.Default(); },
      [](C& b, const Variant& v) { b.SetDefault(v.AsBoolean()); },
      std::function<bool(const C&)>([](const C& b) { return b.Default() && !b.RolesFromKind(); }));
  PublishProperty<C>(
      info, "Cancel", TTypeKind::tkEnumeration, "Boolean", [](const C& b) { return b.Cancel(); },
      [](C& b, const Variant& v) { b.SetCancel(v.AsBoolean()); },
      std::function<bool(const C&)>([](const C& b) { return b.Cancel() && !b.RolesFromKind(); }));
  PublishControlProperties(info, {"TabStop", "ParentFont", "Hint", "ParentShowHint", "ShowHint"});
}

TButton::TButton(TComponent* owner) : TWinControl(owner) {
  width_ = 75;
  height_ = 25;
  // The window reports its clicks itself (BN_CLICKED): the mouse makes none of its own.
  controlStyle_ &= ~TControlStyle(csClickEvents);
}

DWORD TButton::ButtonType() const { return default_ ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON; }

DWORD TButton::WindowStyle() const { return WS_CHILD | WS_CLIPSIBLINGS | WS_TABSTOP | ButtonType(); }

void TButton::CreateWnd() {
  TWinControl::CreateWnd();
  HGDIOBJ font = WindowFont() ? static_cast<HGDIOBJ>(WindowFont()) : GetStockObject(DEFAULT_GUI_FONT);
  SendMessageA(Handle(), WM_SETFONT, reinterpret_cast<WPARAM>(font), 0);
}

void TButton::SetDefault(bool v) {
  if (v == default_) return;
  default_ = v;
  if (HandleAllocated()) SendMessageA(Handle(), BM_SETSTYLE, ButtonType(), TRUE);
}

void TButton::CommandNotify(WORD code) {
  if (code == BN_CLICKED) Click();
}

void TButton::WndProc(TMessage& message) {
  if (message.Msg == CM_DIALOGKEY) {
    bool mine = (message.WParam == VK_RETURN && default_) || (message.WParam == VK_ESCAPE && cancel_);
    message.Result = mine && CanFocus() ? 1 : 0;
    if (message.Result) Click();
    return;
  }
  if (message.Msg == CM_DIALOGCHAR) {
    message.Result = IsAccel(message.WParam, Caption()) && CanFocus() ? 1 : 0;
    if (message.Result) Click();
    return;
  }
  TWinControl::WndProc(message);
}

void TButton::Click() {
  if (modalResult_ != mrNone)
    if (auto* form = dynamic_cast<TCustomForm*>(ParentForm())) form->SetModalResult(modalResult_);
  TWinControl::Click();
}

// ---- TBitBtn

void TBitBtn::DeclareProperties(TClassInfo& info) {
  using C = TBitBtn;
  RegisterEnumNames("TBitBtnKind", {"bkCustom", "bkOK", "bkCancel", "bkHelp", "bkYes", "bkNo", "bkClose", "bkAbort",
                                    "bkRetry", "bkIgnore", "bkAll"});
  RegisterEnumNames("TButtonLayout", {"blGlyphLeft", "blGlyphRight", "blGlyphTop", "blGlyphBottom"});
  // The form stream's "Glyph.Data" reaches the glyph's own picture value.
  PublishObjectProperty<C>(
      info, "Glyph", "TBitmap", +[](const C& b) -> TObject* { return b.glyph_.BitmapObject(); },
      +[](C& b, TObject* v) { b.SetGlyph(dynamic_cast<TBitmap*>(v)); }, +[](const C& b) { return !b.glyph_.Empty(); });
  PublishProperty<C>(
      info, "Kind", TTypeKind::tkEnumeration, "TBitBtnKind", [](const C& b) { return static_cast<int>(b.Kind()); },
      [](C& b, const Variant& v) { b.SetKind(static_cast<TBitBtnKind>(v.AsInteger())); },
      std::function<bool(const C&)>([](const C& b) { return b.Kind() != bkCustom; }));
  PublishProperty<C>(
      info, "Layout", TTypeKind::tkEnumeration, "TButtonLayout",
      [](const C& b) { return static_cast<int>(b.Layout()); },
      [](C& b, const Variant& v) { b.SetLayout(static_cast<TButtonLayout>(v.AsInteger())); },
      std::function<bool(const C&)>([](const C& b) { return b.Layout() != blGlyphLeft; }));
  PublishProperty<C>(
      info, "Margin", TTypeKind::tkInteger, "Integer", [](const C& b) { return b.Margin(); },
      [](C& b, const Variant& v) { b.SetMargin(v.AsInteger()); },
      std::function<bool(const C&)>([](const C& b) { return b.Margin() != -1; }));
  PublishProperty<C>(
      info, "NumGlyphs", TTypeKind::tkInteger, "TNumGlyphs", [](const C& b) { return b.NumGlyphs(); },
      [](C& b, const Variant& v) { b.SetNumGlyphs(v.AsInteger()); },
      std::function<bool(const C&)>([](const C& b) { return b.NumGlyphs() != 1; }));
  PublishProperty<C>(
      info, "Spacing", TTypeKind::tkInteger, "Integer", [](const C& b) { return b.Spacing(); },
      [](C& b, const Variant& v) { b.SetSpacing(v.AsInteger()); },
      std::function<bool(const C&)>([](const C& b) { return b.Spacing() != 4; }));
}

TBitBtn::TBitBtn(TComponent* owner) : TButton(owner) {
  glyph_.OnChange = [this] { Changed(); };
}

void TBitBtn::Changed() {
  if (HandleAllocated()) InvalidateRect(Handle(), nullptr, TRUE);
}

TBitBtnKind TBitBtn::Kind() const {
  if (kind_ == bkCustom) return bkCustom;
  if (ModalResult() != KindLook(kind_).modalResult || Default() != KindIsDefault(kind_) ||
      Cancel() != KindIsCancel(kind_))
    return bkCustom;
  return kind_;
}

void TBitBtn::SetKind(TBitBtnKind kind) {
  if (kind < bkCustom || kind > bkAll)
    Raise(EPropertyError("Valor de Kind fora da faixa: " + IntToStr(static_cast<int>(kind))));
  kind_ = kind;
  if (kind == bkCustom) return;
  // A caption read from the form before the kind stays.
  if (!HasState(csLoading) || Caption().empty()) SetCaption(KindLook(kind).caption);
  SetModalResult(KindLook(kind).modalResult);
  SetDefault(KindIsDefault(kind));
  SetCancel(KindIsCancel(kind));
}

void TBitBtn::SetMargin(int v) {
  if (v == margin_) return;
  margin_ = v;
  Changed();
}

void TBitBtn::SetLayout(TButtonLayout v) {
  if (v == layout_) return;
  layout_ = v;
  Changed();
}

void TBitBtn::SetSpacing(int v) {
  if (v == spacing_) return;
  spacing_ = v;
  Changed();
}

void TBitBtn::Click() {
  if (Kind() == bkClose)
    if (auto* form = dynamic_cast<TCustomForm*>(ParentForm())) {
      // As the close box does: a modal form ends with mrCancel, another one hides.
      if (form->Modal()) form->SetModalResult(mrCancel);
      else if (form->CloseQuery()) form->SetVisible(false);
    }
  TButton::Click();
}

void TBitBtn::WndProc(TMessage& m) {
  switch (m.Msg) {
    case CN_DRAWITEM:
      if (m.LParam) DrawItem(*reinterpret_cast<const DRAWITEMSTRUCT*>(m.LParam));
      m.Result = TRUE;
      return;
    case WM_LBUTTONDBLCLK:
      // An owner-drawn button reports a double click as such: the second press is a press.
      m.Msg = WM_LBUTTONDOWN;
      break;
    default:
      break;
  }
  TButton::WndProc(m);
}

void TBitBtn::DrawItem(const DRAWITEMSTRUCT& item) {
  HDC dc = item.hDC;
  RECT r = item.rcItem;
  const bool down = (item.itemState & ODS_SELECTED) != 0;
  const bool focused = (item.itemState & ODS_FOCUS) != 0;
  const bool disabled = (item.itemState & ODS_DISABLED) != 0 || !Enabled();
  FillRect(dc, &r, zel::ZBrush(CreateSolidBrush(ColorToRGB(clBtnFace))).get());
  // The default button, and a focused one, have a black frame around the edge.
  if (Default() || focused) {
    FrameRect(dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    InflateRect(&r, -1, -1);
  }
  DrawEdge(dc, &r, down ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);

  HGDIOBJ font = WindowFont() ? static_cast<HGDIOBJ>(WindowFont()) : GetStockObject(DEFAULT_GUI_FONT);
  const zel::ZSelectObject fontSelected(dc, font);
  const std::string& text = Caption();
  SIZE textSize{0, 0};
  if (!text.empty()) {
    RECT calc{0, 0, 0, 0};
    DrawTextA(dc, text.c_str(), -1, &calc, DT_SINGLELINE | DT_CALCRECT);
    textSize = SIZE{calc.right - calc.left, calc.bottom - calc.top};
  }
  const SIZE glyphSize = glyph_.Empty() ? SIZE{0, 0} : SIZE{glyph_.PartWidth(), glyph_.PartHeight()};
  const SIZE client{item.rcItem.right - item.rcItem.left, item.rcItem.bottom - item.rcItem.top};
  TBitBtnPlaces at = PlaceGlyphAndText(client, glyphSize, textSize, layout_, margin_, spacing_);
  // Pressed, the contents move one pixel down and right.
  const int shift = down ? 1 : 0;
  const int ox = item.rcItem.left + shift, oy = item.rcItem.top + shift;
  glyph_.Draw(dc, ox + at.glyph.x, oy + at.glyph.y, disabled ? bsDisabled : down ? bsDown : bsUp);
  if (!text.empty()) {
    SetBkMode(dc, TRANSPARENT);
    RECT t{ox + at.text.x, oy + at.text.y, ox + at.text.x + textSize.cx, oy + at.text.y + textSize.cy};
    if (disabled) {
      // Etched: the highlight one pixel down and right, the shadow over it.
      RECT lit = t;
      OffsetRect(&lit, 1, 1);
      ::SetTextColor(dc, ColorToRGB(clBtnHighlight));
      DrawTextA(dc, text.c_str(), -1, &lit, DT_SINGLELINE);
      ::SetTextColor(dc, ColorToRGB(clBtnShadow));
    } else {
      ::SetTextColor(dc, ColorToRGB(Font().Color()));
    }
    DrawTextA(dc, text.c_str(), -1, &t, DT_SINGLELINE);
  }
  if (focused) {
    RECT f = item.rcItem;
    InflateRect(&f, -4, -4);
    DrawFocusRect(dc, &f);
  }
}

}  // namespace vcl
