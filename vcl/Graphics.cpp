#include "Graphics.h"

namespace vcl {

COLORREF ColorToRGB(TColor color) {
  if (color < 0) return GetSysColor(color & 0xFF);
  return static_cast<COLORREF>(color) & 0xFFFFFF;
}

void TFont::Assign(const TPersistent* source) {
  if (auto* f = dynamic_cast<const TFont*>(source)) {
    name_ = f->name_;
    height_ = f->height_;
    color_ = f->color_;
    style_ = f->style_;
    return;
  }
  TPersistent::Assign(source);
}

HFONT TFont::CreateHandle() const {
  LOGFONTA lf = {};
  lf.lfHeight = height_;
  lf.lfWeight = (style_ & fsBold) ? FW_BOLD : FW_NORMAL;
  lf.lfItalic = (style_ & fsItalic) ? 1 : 0;
  lf.lfUnderline = (style_ & fsUnderline) ? 1 : 0;
  lf.lfStrikeOut = (style_ & fsStrikeOut) ? 1 : 0;
  lf.lfCharSet = DEFAULT_CHARSET;
  lstrcpynA(lf.lfFaceName, name_.c_str(), LF_FACESIZE);
  return CreateFontIndirectA(&lf);
}

namespace {

// Selects the canvas's objects into its context for one drawing call.
class Selected {
 public:
  Selected(HDC dc, TBrush& brush, TPen& pen, TFont* font) : dc_(dc) {
    brush_ = brush.Style() == bsClear ? static_cast<HBRUSH>(GetStockObject(NULL_BRUSH))
                                      : CreateSolidBrush(ColorToRGB(brush.Color()));
    ownBrush_ = brush.Style() != bsClear;
    pen_ = CreatePen(PS_SOLID, pen.Width(), ColorToRGB(pen.Color()));
    oldBrush_ = SelectObject(dc, brush_);
    oldPen_ = SelectObject(dc, pen_);
    if (font) {
      font_ = font->CreateHandle();
      oldFont_ = SelectObject(dc, font_);
      ::SetTextColor(dc, ColorToRGB(font->Color()));
    }
  }
  ~Selected() {
    SelectObject(dc_, oldBrush_);
    SelectObject(dc_, oldPen_);
    if (font_) {
      SelectObject(dc_, oldFont_);
      DeleteObject(font_);
    }
    if (ownBrush_) DeleteObject(brush_);
    DeleteObject(pen_);
  }
  Selected(const Selected&) = delete;
  Selected& operator=(const Selected&) = delete;

 private:
  HDC dc_;
  HBRUSH brush_;
  bool ownBrush_;
  HPEN pen_;
  HFONT font_ = nullptr;
  HGDIOBJ oldBrush_, oldPen_, oldFont_ = nullptr;
};

}  // namespace

void TCanvas::FillRect(const RECT& r) {
  if (brush_.Style() == bsClear) return;
  HBRUSH b = CreateSolidBrush(ColorToRGB(brush_.Color()));
  ::FillRect(dc_, &r, b);
  DeleteObject(b);
}

void TCanvas::Rectangle(const RECT& r) {
  Selected s(dc_, brush_, pen_, nullptr);
  ::Rectangle(dc_, r.left, r.top, r.right, r.bottom);
}

void TCanvas::DrawFocusRect(const RECT& r) { ::DrawFocusRect(dc_, &r); }

void TCanvas::TextOut(int x, int y, const std::string& text) {
  Selected s(dc_, brush_, pen_, &font_);
  ::TextOutA(dc_, x, y, text.data(), static_cast<int>(text.size()));
}

int TCanvas::DrawText(const std::string& text, RECT& r, UINT flags) {
  Selected s(dc_, brush_, pen_, &font_);
  return ::DrawTextA(dc_, text.c_str(), -1, &r, flags);
}

TBitmap::TBitmap(int width, int height) : width_(width > 0 ? width : 1), height_(height > 0 ? height : 1) {
  BITMAPINFO bi = {};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = width_;
  bi.bmiHeader.biHeight = -height_;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  dc_ = CreateCompatibleDC(nullptr);
  bitmap_ = CreateDIBSection(dc_, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  bits_ = static_cast<uint32_t*>(bits);
  if (bitmap_) old_ = SelectObject(dc_, bitmap_);
  canvas_.SetHandle(dc_);
  RECT all = {0, 0, width_, height_};
  canvas_.FillRect(all);
}

TBitmap::~TBitmap() {
  if (old_) SelectObject(dc_, old_);
  if (bitmap_) DeleteObject(bitmap_);
  if (dc_) DeleteDC(dc_);
}

uint32_t TBitmap::Pixel(int x, int y) const {
  if (!bits_ || x < 0 || y < 0 || x >= width_ || y >= height_) return static_cast<uint32_t>(clNone);
  GdiFlush();
  return bits_[static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)] & 0xFFFFFF;
}

}  // namespace vcl
