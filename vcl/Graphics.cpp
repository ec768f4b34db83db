/*
 * Wraps GDI fonts, drawing contexts and bitmaps. TFont holds plain values and makes a font handle
 * on request. TCanvas caches a brush, a pen and a font handle, remakes one when its values differ,
 * and puts them into the context through Selection. TBitmap draws into a 32-bit top-down section
 * selected into a memory context of its own, whose canvas keeps its objects selected between
 * calls. Loading, assigning and resizing replace that section by Release followed by Make, and
 * pixels are read directly only after GdiFlush.
 */
#include "Graphics.h"

#include <cstring>

#include "FormReader.h"
#include "Streams.h"
#include "TypInfo.h"
#include "zelScoped.h"

namespace vcl {

COLORREF ColorToRGB(TColor color) {
  // A negative value names a system colour by the index in its low byte: 0x80000005 asks for
  // colour 5, the window background. Others carry the colour in their low 24 bits.
  if (color < 0) return GetSysColor(color & 0xFF);
  return static_cast<COLORREF>(color) & 0xFFFFFF;
}

// Colour names a form stream may use for a TColor.
void RegisterColorIdents() {
  static bool done = false;
  if (done) return;
  done = true;
  // The numbers are in GDI order, 0x00BBGGRR: clNavy, 0x800000, has 128 in blue.
  RegisterIdentValues(
      "TColor", {{"clBlack", clBlack},           {"clMaroon", 0x000080},
                 {"clGreen", 0x008000},          {"clOlive", 0x008080},
                 {"clNavy", 0x800000},           {"clPurple", 0x800080},
                 {"clTeal", 0x808000},           {"clGray", clGray},
                 {"clSilver", 0xC0C0C0},         {"clRed", clRed},
                 {"clLime", 0x00FF00},           {"clYellow", clYellow},
                 {"clBlue", clBlue},             {"clFuchsia", 0xFF00FF},
                 {"clAqua", 0xFFFF00},           {"clWhite", clWhite},
                 {"clNone", clNone},             {"clWindow", clWindow},
                 {"clWindowText", clWindowText}, {"clBtnFace", clBtnFace},
                 {"clBtnText", clBtnText},       {"clHighlight", clHighlight},
                 {"clHighlightText", clHighlightText}, {"clGrayText", clGrayText},
                 {"clBtnHighlight", clBtnHighlight},   {"clBtnShadow", clBtnShadow},
                 {"clInfoBk", clInfoBk},         {"clInfoText", clInfoText}});
}

void TFont::DeclareProperties(TClassInfo& info) {
  using C = TFont;
  // The position of a name is its bit number in the set, so the order must match the style flags.
  RegisterEnumNames("TFontStyles", {"fsBold", "fsItalic", "fsUnderline", "fsStrikeOut"});
  RegisterIdentValues("TFontCharset", {{"ANSI_CHARSET", ANSI_CHARSET}, {"DEFAULT_CHARSET", DEFAULT_CHARSET},
                                       {"SYMBOL_CHARSET", SYMBOL_CHARSET}, {"OEM_CHARSET", OEM_CHARSET}});
  RegisterColorIdents();
  // Serves as the yardstick for what is stored: a property is written only where its value differs
  // from that of a new font.
  static const TFont fresh;
  auto add = [&info](const char* name, TTypeKind kind, const char* type, auto get, auto set) {
    PublishProperty<C>(info, name, kind, type, get, set,
                       std::function<bool(const C&)>([get](const C& c) { return get(c) != get(fresh); }));
  };
  add("Charset", TTypeKind::tkInteger, "TFontCharset", [](const C& c) { return c.Charset(); },
      [](C& c, const Variant& v) { c.SetCharset(v.AsInteger()); });
  add("Color", TTypeKind::tkInteger, "TColor", [](const C& c) { return static_cast<int>(c.Color()); },
      [](C& c, const Variant& v) { c.SetColor(static_cast<TColor>(v.AsInteger())); });
  add("Height", TTypeKind::tkInteger, "Integer", [](const C& c) { return c.Height(); },
      [](C& c, const Variant& v) { c.SetHeight(v.AsInteger()); });
  add("Name", TTypeKind::tkString, "TFontName", [](const C& c) { return c.Name(); },
      [](C& c, const Variant& v) { c.SetName(v.AsString()); });
  add("Style", TTypeKind::tkSet, "TFontStyles", [](const C& c) { return static_cast<int>(c.Style()); },
      [](C& c, const Variant& v) { c.SetStyle(static_cast<TFontStyles>(v.AsInteger())); });
  RegisterEnumNames("TFontPitch", {"fpDefault", "fpVariable", "fpFixed"});
  add("Pitch", TTypeKind::tkEnumeration, "TFontPitch", [](const C& c) { return static_cast<int>(c.Pitch()); },
      [](C& c, const Variant& v) {
        // A number that is no known pitch becomes fpDefault.
        int p = v.AsInteger();
        c.SetPitch(p == fpVariable || p == fpFixed ? static_cast<TFontPitch>(p) : fpDefault);
      });
  // Size is another view of Height, so it is never stored; Height carries the value.
  PublishProperty<C>(info, "Size", TTypeKind::tkInteger, "Integer", [](const C& c) { return c.Size(); },
                     [](C& c, const Variant& v) { c.SetSize(v.AsInteger()); },
                     std::function<bool(const C&)>([](const C&) { return false; }));
}

namespace {
// Falls back to 96 when the screen gives no context or no usable number.
int ScreenPixelsPerInch() {
  HDC dc = GetDC(nullptr);
  int ppi = dc ? GetDeviceCaps(dc, LOGPIXELSY) : 96;
  if (dc) ReleaseDC(nullptr, dc);
  return ppi > 0 ? ppi : 96;
}
}  // namespace

void TFont::SetPitch(TFontPitch p) {
  // As in the other setters, an equal value returns early, so Changed runs just for real changes.
  if (p == pitch_) return;
  pitch_ = p;
  Changed();
}

// Negative heights are character heights without the internal leading, hence the sign. At 96
// pixels per inch a height of -11 is 8.25 points, which MulDiv rounds to 8.
int TFont::Size() const { return -MulDiv(height_, 72, ScreenPixelsPerInch()); }

// The reverse of Size: 8 points at 96 pixels per inch are 10.67 pixels, rounded to 11 and stored
// as -11.
void TFont::SetSize(int points) { SetHeight(-MulDiv(points, ScreenPixelsPerInch(), 72)); }

void TFont::SetCharset(int c) {
  if (c == charset_) return;
  charset_ = c;
  Changed();
}

void TFont::SetName(const std::string& n) {
  if (n == name_) return;
  name_ = n;
  Changed();
}

void TFont::SetHeight(int h) {
  if (h == height_) return;
  height_ = h;
  Changed();
}

void TFont::SetColor(TColor c) {
  if (c == color_) return;
  color_ = c;
  Changed();
}

void TFont::SetStyle(TFontStyles s) {
  if (s == style_) return;
  style_ = s;
  Changed();
}

bool TFont::IsDefault() const {
  TFont fresh;
  return name_ == fresh.name_ && height_ == fresh.height_ && color_ == fresh.color_ && style_ == fresh.style_ &&
         pitch_ == fresh.pitch_;
}

void TFont::Assign(const TPersistent* source) {
  if (auto* f = dynamic_cast<const TFont*>(source)) {
    if (f == this) return;
    // Compared before the fields are overwritten, so that the copy gives one Changed at the end,
    // or none when the fonts were equal.
    bool changed = name_ != f->name_ || height_ != f->height_ || color_ != f->color_ || style_ != f->style_ ||
                   charset_ != f->charset_ || pitch_ != f->pitch_;
    charset_ = f->charset_;
    pitch_ = f->pitch_;
    name_ = f->name_;
    height_ = f->height_;
    color_ = f->color_;
    style_ = f->style_;
    if (changed) Changed();
    return;
  }
  TPersistent::Assign(source);
}

TFontStyles FontStylesOf(const LOGFONTA& font) {
  TFontStyles style = 0;
  // Weights from 700 up count as bold; a semibold font of 600 does not.
  if (font.lfWeight >= FW_BOLD) style |= fsBold;
  if (font.lfItalic) style |= fsItalic;
  if (font.lfUnderline) style |= fsUnderline;
  if (font.lfStrikeOut) style |= fsStrikeOut;
  return style;
}

// The caller owns the new handle and must delete it.
HFONT TFont::CreateHandle() const {
  LOGFONTA lf = {};
  lf.lfHeight = height_;
  lf.lfWeight = (style_ & fsBold) ? FW_BOLD : FW_NORMAL;
  lf.lfItalic = (style_ & fsItalic) ? 1 : 0;
  lf.lfUnderline = (style_ & fsUnderline) ? 1 : 0;
  lf.lfStrikeOut = (style_ & fsStrikeOut) ? 1 : 0;
  lf.lfCharSet = static_cast<BYTE>(charset_);
  lf.lfPitchAndFamily = pitch_ == fpFixed ? FIXED_PITCH : pitch_ == fpVariable ? VARIABLE_PITCH : DEFAULT_PITCH;
  // Cuts the face name to 31 characters and its closing zero, the room LOGFONT has.
  lstrcpynA(lf.lfFaceName, name_.c_str(), LF_FACESIZE);
  return CreateFontIndirectA(&lf);
}

// Selects the canvas's objects into a context for one drawing call: taken out again after
// it, or, where the canvas keeps them selected, left there (selected only when not already).
class TCanvas::Selection {
 public:
  Selection(TCanvas& canvas, HDC dc, bool font) : canvas_(canvas), dc_(dc) {
    // Objects stay selected just in the canvas's own context; a borrowed one, such as the screen
    // in TextExtent, gets its objects back.
    keep_ = canvas.keepSelected_ && dc == canvas.dc_;
    // Receives the handles that the cache replaces. They are deleted further down, once the new
    // ones are selected, because the context may still hold the old ones.
    HGDIOBJ stale[3] = {nullptr, nullptr, nullptr};
    HGDIOBJ brush = canvas.brush_.Style() == bsClear ? GetStockObject(NULL_BRUSH) : canvas.BrushHandle(stale[0]);
    HGDIOBJ pen = canvas.PenHandle(stale[1]);
    HGDIOBJ hfont = font ? canvas.FontHandle(stale[2]) : nullptr;
    if (keep_) {
      Keep(OBJ_BRUSH, brush, canvas.ownBrush_);
      Keep(OBJ_PEN, pen, canvas.ownPen_);
      if (hfont) Keep(OBJ_FONT, hfont, canvas.ownFont_);
    } else {
      oldBrush_ = SelectObject(dc, brush);
      oldPen_ = SelectObject(dc, pen);
      if (hfont) oldFont_ = SelectObject(dc, hfont);
    }
    for (HGDIOBJ h : stale)
      if (h) DeleteObject(h);
    // The text colour belongs to the context and not to the font object, so it is set for each
    // text call.
    if (font) ::SetTextColor(dc, ColorToRGB(canvas.font_.Color()));
  }
  ~Selection() {
    // Kept objects are taken out later, by RestoreObjects.
    if (keep_) return;
    SelectObject(dc_, oldBrush_);
    SelectObject(dc_, oldPen_);
    if (oldFont_) SelectObject(dc_, oldFont_);
  }
  Selection(const Selection&) = delete;
  Selection& operator=(const Selection&) = delete;

 private:
  // The first object displaced is the one the context came with, and own remembers it for
  // RestoreObjects. Later calls displace the canvas's own objects, which must not overwrite it.
  void Keep(UINT type, HGDIOBJ object, HGDIOBJ& own) {
    if (GetCurrentObject(dc_, type) == object) return;
    HGDIOBJ old = SelectObject(dc_, object);
    if (!own) own = old;
  }
  TCanvas& canvas_;
  HDC dc_;
  bool keep_ = false;
  HGDIOBJ oldBrush_ = nullptr, oldPen_ = nullptr, oldFont_ = nullptr;
};

TCanvas::~TCanvas() { FreeObjects(); }

void TCanvas::SetHandle(HDC dc) {
  if (dc == dc_) return;
  // Must run before dc_ changes, since it puts the objects back into the context that dc_ names.
  RestoreObjects();
  dc_ = dc;
}

void TCanvas::RestoreObjects() {
  if (dc_) {
    if (ownBrush_) SelectObject(dc_, ownBrush_);
    if (ownPen_) SelectObject(dc_, ownPen_);
    if (ownFont_) SelectObject(dc_, ownFont_);
  }
  // Cleared so that the next context's original objects are noted afresh.
  ownBrush_ = ownPen_ = ownFont_ = nullptr;
}

void TCanvas::FreeObjects() {
  // The handles must be out of the context before they are deleted.
  RestoreObjects();
  if (brushHandle_) DeleteObject(brushHandle_);
  if (penHandle_) DeleteObject(penHandle_);
  if (fontHandle_) DeleteObject(fontHandle_);
  brushHandle_ = nullptr;
  penHandle_ = nullptr;
  fontHandle_ = nullptr;
}

HBRUSH TCanvas::BrushHandle(HGDIOBJ& stale) {
  const COLORREF rgb = ColorToRGB(brush_.Color());
  // The cache compares the resolved colour, so a system colour that changes its value also gets a
  // new brush. The old handle is passed out undeleted, as it may still be selected.
  if (!brushHandle_ || brushRgb_ != rgb) {
    stale = brushHandle_;
    brushHandle_ = CreateSolidBrush(rgb);
    brushRgb_ = rgb;
  }
  return brushHandle_;
}

HPEN TCanvas::PenHandle(HGDIOBJ& stale) {
  const COLORREF rgb = ColorToRGB(pen_.Color());
  if (!penHandle_ || penRgb_ != rgb || penWidth_ != pen_.Width()) {
    stale = penHandle_;
    penHandle_ = CreatePen(PS_SOLID, pen_.Width(), rgb);
    penRgb_ = rgb;
    penWidth_ = pen_.Width();
  }
  return penHandle_;
}

HFONT TCanvas::FontHandle(HGDIOBJ& stale) {
  // Colour is not compared, as a font handle carries none; Selection sets it on the context.
  if (!fontHandle_ || fontName_ != font_.Name() || fontHeight_ != font_.Height() || fontStyle_ != font_.Style() ||
      fontCharset_ != font_.Charset() || fontPitch_ != font_.Pitch()) {
    stale = fontHandle_;
    fontHandle_ = font_.CreateHandle();
    fontName_ = font_.Name();
    fontHeight_ = font_.Height();
    fontStyle_ = font_.Style();
    fontCharset_ = font_.Charset();
    fontPitch_ = font_.Pitch();
  }
  return fontHandle_;
}

// For use outside a Selection. The canvas keeps ownership of the handle, which holds until the
// font's values change or the canvas frees its objects.
HFONT TCanvas::FontHandle() {
  HGDIOBJ stale = nullptr;
  HFONT font = FontHandle(stale);
  if (stale) {
    // The context must let go of the replaced font before it can be deleted.
    if (dc_ && GetCurrentObject(dc_, OBJ_FONT) == stale) SelectObject(dc_, font);
    DeleteObject(stale);
  }
  return font;
}

void TCanvas::FillRect(const RECT& r) {
  if (brush_.Style() == bsClear) return;
  HGDIOBJ stale = nullptr;
  // The system call takes the brush as an argument, so no Selection is needed, but a replaced
  // brush has to be dealt with here.
  HBRUSH b = BrushHandle(stale);
  if (stale) {
    // A replaced brush the context still holds is taken out before it goes.
    if (keepSelected_ && dc_ && GetCurrentObject(dc_, OBJ_BRUSH) == stale) SelectObject(dc_, b);
    DeleteObject(stale);
  }
  ::FillRect(dc_, &r, b);
}

void TCanvas::Rectangle(const RECT& r) {
  Selection s(*this, dc_, false);
  ::Rectangle(dc_, r.left, r.top, r.right, r.bottom);
}

// Drawn by inverting, so a second call with the same rectangle takes the first one away.
void TCanvas::DrawFocusRect(const RECT& r) { ::DrawFocusRect(dc_, &r); }

void TCanvas::TextOut(int x, int y, const std::string& text) {
  Selection s(*this, dc_, true);
  ::TextOutA(dc_, x, y, text.data(), static_cast<int>(text.size()));
}

HINSTANCE HInstance() {
  HMODULE module = nullptr;
  // Looks the module up by an address inside it, so code in a DLL gets the DLL and not the
  // executable. The reference count stays as it is, so there is nothing to release.
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCSTR>(&HInstance), &module);
  return module;
}

void TCanvas::TextRect(const RECT& r, int x, int y, const std::string& text) {
  Selection s(*this, dc_, true);
  UINT options = ETO_CLIPPED;
  // With a visible brush the whole rectangle is filled with its colour behind the text; with a
  // clear one the background stays.
  if (brush_.Style() != bsClear) {
    options |= ETO_OPAQUE;
    SetBkColor(dc_, ColorToRGB(brush_.Color()));
  }
  const int oldMode = SetBkMode(dc_, brush_.Style() == bsClear ? TRANSPARENT : OPAQUE);
  ::ExtTextOutA(dc_, x, y, options, &r, text.data(), static_cast<UINT>(text.size()), nullptr);
  SetBkMode(dc_, oldMode);
}

int TCanvas::DrawText(const std::string& text, RECT& r, UINT flags) {
  Selection s(*this, dc_, true);
  // A length of -1 makes the call read up to the first zero byte. With DT_CALCRECT it changes r
  // instead of drawing.
  return ::DrawTextA(dc_, text.c_str(), -1, &r, flags);
}

// The position is kept by the context. LineTo starts there, leaves out the end pixel and moves the
// position to it.
void TCanvas::MoveTo(int x, int y) { MoveToEx(dc_, x, y, nullptr); }

void TCanvas::LineTo(int x, int y) {
  Selection s(*this, dc_, false);
  ::LineTo(dc_, x, y);
}

SIZE TCanvas::TextExtent(const std::string& text) {
  SIZE size{0, 0};
  HDC dc = dc_;
  // Declared before the Selection, so that it is destroyed after it: the objects leave the context
  // before the context is released.
  zel::ZWindowDC screen;
  if (!dc) {
    screen = zel::ZWindowDC(nullptr);
    dc = screen.get();
  }
  Selection s(*this, dc, true);
  GetTextExtentPoint32A(dc, text.data(), static_cast<int>(text.size()), &size);
  return size;
}

void TCanvas::CopyRect(const RECT& dest, TCanvas& source, const RECT& src) {
  Selection s(*this, dc_, false);
  int dw = dest.right - dest.left, dh = dest.bottom - dest.top;
  int sw = src.right - src.left, sh = src.bottom - src.top;
  if (dw == sw && dh == sh) {
    BitBlt(dc_, dest.left, dest.top, dw, dh, source.Handle(), src.left, src.top, copyMode_);
    return;
  }
  // Shrinking then drops lines of pixels instead of combining them, which would falsify colours.
  // The previous mode is put back below.
  int old = SetStretchBltMode(dc_, COLORONCOLOR);
  StretchBlt(dc_, dest.left, dest.top, dw, dh, source.Handle(), src.left, src.top, sw, sh, copyMode_);
  SetStretchBltMode(dc_, old);
}

void TCanvas::Draw(int x, int y, TBitmap& bitmap) {
  if (bitmap.Empty()) return;
  BitBlt(dc_, x, y, bitmap.Width(), bitmap.Height(), bitmap.Canvas().Handle(), 0, 0, copyMode_);
}

void TCanvas::StretchDraw(const RECT& dest, TBitmap& bitmap) {
  if (bitmap.Empty()) return;
  CopyRect(dest, bitmap.Canvas(), RECT{0, 0, bitmap.Width(), bitmap.Height()});
}

void TCanvas::BrushCopy(const RECT& dest, TBitmap& source, const RECT& src, TColor color) {
  int w = src.right - src.left, h = src.bottom - src.top;
  if (w <= 0 || h <= 0) return;
  COLORREF from = ColorToRGB(color);
  if (brush_.Style() == bsClear) {
    // A clear brush lets what is under the pixels of that colour show.
    GdiTransparentBlt(dc_, dest.left, dest.top, dest.right - dest.left, dest.bottom - dest.top,
                      source.Canvas().Handle(), src.left, src.top, w, h, from);
    return;
  }
  // The colour is exchanged in a copy, so the source keeps its pixels.
  TBitmap copy(w, h);
  BitBlt(copy.Canvas().Handle(), 0, 0, w, h, source.Canvas().Handle(), src.left, src.top, SRCCOPY);
  COLORREF to = ColorToRGB(brush_.Color());
  // ReplaceColor takes 0x00RRGGBB and a COLORREF is 0x00BBGGRR, so the red and blue bytes change
  // places: 0x0000FF becomes 0xFF0000.
  copy.ReplaceColor(((from & 0xFF) << 16) | (from & 0xFF00) | ((from >> 16) & 0xFF),
                    ((to & 0xFF) << 16) | (to & 0xFF00) | ((to >> 16) & 0xFF));
  DWORD mode = copyMode_;
  // The copy already holds the final colours, so it goes across plainly whatever copy mode is set;
  // the mode is put back afterwards.
  copyMode_ = SRCCOPY;
  CopyRect(dest, copy.Canvas(), RECT{0, 0, w, h});
  copyMode_ = mode;
}

BITMAPINFO TopDownBitmapInfo(int width, int height) {
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = width;
  // A negative height puts the top row first in memory. With 32 bits a pixel the rows need no
  // padding, so pixel (x, y) is at index y * width + x.
  bi.bmiHeader.biHeight = -height;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  return bi;
}

TBitmap::TBitmap(int width, int height) { Make(width > 0 ? width : 1, height > 0 ? height : 1); }

TBitmap::TBitmap() = default;

// Overwrites the handles without freeing them, so a bitmap that holds some must go through Release
// first. A size of zero or less leaves it empty.
void TBitmap::Make(int width, int height) {
  width_ = width;
  height_ = height;
  if (width <= 0 || height <= 0) {
    width_ = height_ = 0;
    return;
  }
  BITMAPINFO bi = TopDownBitmapInfo(width_, height_);
  void* bits = nullptr;
  dc_ = CreateCompatibleDC(nullptr);
  bitmap_ = CreateDIBSection(dc_, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  bits_ = static_cast<uint32_t*>(bits);
  // The bitmap the context came with is kept, to be selected again before ours is deleted.
  if (bitmap_) old_ = SelectObject(dc_, bitmap_);
  canvas_.SetHandle(dc_);
  canvas_.KeepObjectsSelected(true);
  RECT all = {0, 0, width_, height_};
  // A new section is all zeros, which is black; a new bitmap starts white.
  FillRect(dc_, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
}

void TBitmap::Release() {
  // The order matters: the canvas gives back its objects while the context still exists, then the
  // section is taken out of the context, and then both are deleted.
  canvas_.SetHandle(nullptr);
  canvas_.KeepObjectsSelected(false);
  if (old_) SelectObject(dc_, old_);
  if (bitmap_) DeleteObject(bitmap_);
  if (dc_) DeleteDC(dc_);
  old_ = nullptr;
  bitmap_ = nullptr;
  dc_ = nullptr;
  bits_ = nullptr;
  width_ = height_ = 0;
}

TBitmap::~TBitmap() { Release(); }

void TBitmap::SetSize(int width, int height) {
  // Asking for the present size keeps the pixels; another size discards them and starts white.
  if (width == width_ && height == height_ && bitmap_) return;
  Release();
  Make(width, height);
  Changed();
}

void TBitmap::Assign(const TPersistent* source) {
  // Assigning null empties the bitmap.
  if (!source) {
    Release();
    Changed();
    return;
  }
  auto* other = dynamic_cast<const TBitmap*>(source);
  if (!other) {
    TPersistent::Assign(source);
    return;
  }
  if (other == this) return;
  Release();
  // An empty source has the size 0 by 0, which leaves this one empty too.
  Make(other->width_, other->height_);
  if (bitmap_ && other->dc_) BitBlt(dc_, 0, 0, width_, height_, other->dc_, 0, 0, SRCCOPY);
  Changed();
}

bool TBitmap::LoadFromResourceName(HINSTANCE instance, const std::string& name) {
  // LR_CREATEDIBSECTION keeps the resource's own colour depth; the copy below brings it to 32
  // bits.
  const zel::ZBitmap loaded(static_cast<HBITMAP>(
      LoadImageA(instance, name.c_str(), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION)));
  if (!loaded) {
    Release();
    return false;
  }
  BITMAP info{};
  GetObjectA(loaded.get(), sizeof info, &info);
  Release();
  // The pixels are copied into a section of our own, because bits_ relies on the 32-bit top-down
  // layout.
  Make(info.bmWidth, info.bmHeight < 0 ? -info.bmHeight : info.bmHeight);
  {
    const zel::ZMemoryDC src(CreateCompatibleDC(nullptr));
    // Destroyed before src, so the loaded bitmap is out of the context before either is deleted.
    const zel::ZSelectObject selected(src.get(), loaded.get());
    BitBlt(dc_, 0, 0, width_, height_, src.get(), 0, 0, SRCCOPY);
  }
  Changed();
  return true;
}

// Builds a whole bitmap file in memory. For 10 by 10 pixels the headers take 14 + 40 bytes and the
// rows 10 * 40, so bfSize is 454.
std::string TBitmap::SaveToBytes() const {
  if (Empty()) return std::string();
  BITMAPINFOHEADER ih{};
  ih.biSize = sizeof ih;
  ih.biWidth = width_;
  ih.biHeight = height_;
  ih.biPlanes = 1;
  ih.biBitCount = 32;
  ih.biCompression = BI_RGB;
  const size_t stride = static_cast<size_t>(width_) * 4;
  ih.biSizeImage = static_cast<DWORD>(stride * static_cast<size_t>(height_));
  BITMAPFILEHEADER fh{};
  fh.bfType = 0x4D42;
  fh.bfOffBits = sizeof fh + sizeof ih;
  fh.bfSize = fh.bfOffBits + ih.biSizeImage;
  std::string out(reinterpret_cast<const char*>(&fh), sizeof fh);
  out.append(reinterpret_cast<const char*>(&ih), sizeof ih);
  // GDI may still hold drawing calls back; they must reach the section before its memory is read.
  GdiFlush();
  // The section is top-down; the file's rows go bottom-up.
  for (int y = height_ - 1; y >= 0; --y)
    out.append(reinterpret_cast<const char*>(bits_ + static_cast<size_t>(y) * static_cast<size_t>(width_)), stride);
  return out;
}

void TBitmap::DefineProperties(TFiler& filer) {
  TPersistent::DefineProperties(filer);
  // The value is a four-byte length followed by a bitmap file of that length; a length of 0 stands
  // for an empty bitmap.
  filer.DefineBinaryProperty(
      "Data",
      [this](TStream& stream) {
        int32_t size = 0;
        stream.ReadBuffer(&size, sizeof size);
        // Checked against what is left in the stream before that many bytes are read.
        if (size < 0 || size > stream.Size() - stream.Position()) Raise(EInvalidGraphic(msg::kInvalidBitmap));
        if (size == 0) {
          Assign(nullptr);
          return;
        }
        LoadFromBytes(stream.ReadString(size));
      },
      [this](TStream& stream) {
        const std::string bytes = SaveToBytes();
        const int32_t size = static_cast<int32_t>(bytes.size());
        stream.WriteBuffer(&size, sizeof size);
        stream.WriteString(bytes);
      },
      !Empty());
}

void TBitmap::LoadFromStream(TStream& stream) {
  // Takes everything from the present position to the end.
  LoadFromBytes(stream.ReadString(stream.Size() - stream.Position()));
}

void TBitmap::LoadFromBytes(const std::string& data) {
  // Every size read from the data is checked against the data before it is used.
  auto bad = [] { Raise(EInvalidGraphic(msg::kInvalidBitmap)); };
  // The checks down to Release touch nothing of this bitmap, so data refused by them leaves the
  // old picture in place.
  if (data.size() < sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER)) bad();
  BITMAPFILEHEADER fh;
  std::memcpy(&fh, data.data(), sizeof fh);
  if (fh.bfType != 0x4D42) bad();
  const char* info = data.data() + sizeof fh;
  size_t infoRoom = data.size() - sizeof fh;
  BITMAPINFOHEADER ih;
  std::memcpy(&ih, info, sizeof ih);
  if (ih.biSize < sizeof ih || ih.biSize > infoRoom) bad();
  // A negative height marks a file with its top row first, so both signs pass; a height of 0 has
  // no rows.
  if (ih.biWidth <= 0 || ih.biWidth > 32768 || ih.biHeight == 0 || ih.biHeight > 32768 || ih.biHeight < -32768) bad();
  if (ih.biPlanes != 1) bad();
  int bits = ih.biBitCount;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) bad();
  if (ih.biCompression != BI_RGB && !(ih.biCompression == BI_BITFIELDS && (bits == 16 || bits == 32))) bad();
  // Up to 8 bits a pixel there is a palette, and a count of 0 means the full one: 16 entries at 4
  // bits, 256 at 8. Above 8 bits the count is ignored.
  size_t colours = bits <= 8 ? (ih.biClrUsed ? ih.biClrUsed : (1u << bits)) : 0;
  if (colours > 256) bad();
  // The system reads the three mask words of a bit-field bitmap 40 bytes into the header:
  // behind a plain info header, inside the larger ones (from 52 bytes on). A header of a
  // size between the two would have them straddle its end.
  const bool bitFields = ih.biCompression == BI_BITFIELDS;
  const size_t maskBytes = bitFields ? 3 * sizeof(DWORD) : 0;
  if (bitFields && ih.biSize != sizeof ih && ih.biSize < sizeof ih + maskBytes) bad();
  const size_t maskRoom = ih.biSize == sizeof ih ? maskBytes : 0;  // bytes behind the header
  // A 16-bit bitmap with masks behind a plain header needs 40 + 12 bytes, an 8-bit one with a full
  // palette 40 + 1024.
  size_t headerBytes = ih.biSize + maskRoom + colours * 4;
  if (headerBytes > infoRoom) bad();
  int height = ih.biHeight < 0 ? -ih.biHeight : ih.biHeight;
  // Rows are padded to four bytes: 10 pixels of 24 bits are 30 bytes, and (240 + 31) / 32 * 4
  // gives 32.
  size_t stride = ((static_cast<size_t>(ih.biWidth) * static_cast<size_t>(bits) + 31) / 32) * 4;
  size_t pixelBytes = stride * static_cast<size_t>(height);
  // An offset that points into the headers, 0 included, is replaced by the first byte behind them.
  size_t offset = fh.bfOffBits >= sizeof fh + headerBytes ? fh.bfOffBits : sizeof fh + headerBytes;
  // The offset is compared first, as the unsigned subtraction would wrap around if it lay beyond
  // the end.
  if (offset > data.size() || data.size() - offset < pixelBytes) bad();
  // The system is handed a plain info header of its own with everything it reads behind it
  // (masks, palette), so that it reads nothing beyond this copy whatever the file's header.
  BITMAPINFOHEADER plain = ih;
  // The copied height keeps its sign, which tells the system the order of the rows.
  plain.biSize = sizeof plain;
  plain.biClrUsed = static_cast<DWORD>(colours);
  std::string header(reinterpret_cast<const char*>(&plain), sizeof plain);
  // The masks start 40 bytes in with either kind of header; the palette starts behind the whole
  // header and any masks that follow it.
  header.append(info + sizeof ih, maskBytes);
  header.append(info + ih.biSize + maskRoom, colours * 4);
  std::string pixels(data.data() + offset, pixelBytes);
  Release();
  Make(ih.biWidth, height);
  if (!bitmap_) bad();
  // Converts the file's colour depth to the 32 bits of the section while drawing.
  SetDIBitsToDevice(dc_, 0, 0, static_cast<DWORD>(width_), static_cast<DWORD>(height_), 0, 0, 0,
                    static_cast<UINT>(height), pixels.data(), reinterpret_cast<const BITMAPINFO*>(header.data()),
                    DIB_RGB_COLORS);
  GdiFlush();
  Changed();
}

// Both colours are 0x00RRGGBB. The top byte is ignored in the comparison and cleared in the pixels
// replaced.
void TBitmap::ReplaceColor(uint32_t rgbFrom, uint32_t rgbTo) {
  if (!bits_) return;
  GdiFlush();
  size_t n = static_cast<size_t>(width_) * static_cast<size_t>(height_);
  for (size_t i = 0; i < n; ++i)
    if ((bits_[i] & 0xFFFFFF) == (rgbFrom & 0xFFFFFF)) bits_[i] = rgbTo & 0xFFFFFF;
}

uint32_t TBitmap::Pixel(int x, int y) const {
  // Outside the picture, or with no picture, the answer is clNone, which callers must tell from a
  // colour.
  if (!bits_ || x < 0 || y < 0 || x >= width_ || y >= height_) return static_cast<uint32_t>(clNone);
  GdiFlush();
  return bits_[static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)] & 0xFFFFFF;
}

namespace msg {
// The escape is the CP-1252 accented a; it ends at the l, which is no hexadecimal digit.
const char* const kInvalidBitmap = "Imagem Bitmap inv\xE1lida";
}  // namespace msg

}  // namespace vcl
