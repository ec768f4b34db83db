// Colours, GDI drawing objects and the canvas: what the controls draw with. A canvas draws
// on a device context it is given (a window's, or a bitmap's memory context); its brush,
// pen and font are selected for each drawing call and taken out again after it.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

#include "Classes.h"

namespace vcl {

// A colour: an RGB value (0x00BBGGRR) or, with the high bit, a system colour index.
using TColor = int32_t;
constexpr TColor clBlack = 0x000000;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clNone = 0x1FFFFFFF;
constexpr TColor SystemColor(int index) { return static_cast<TColor>(0x80000000u | static_cast<uint32_t>(index)); }
constexpr TColor clWindow = SystemColor(COLOR_WINDOW);
constexpr TColor clWindowText = SystemColor(COLOR_WINDOWTEXT);
constexpr TColor clBtnFace = SystemColor(COLOR_BTNFACE);
constexpr TColor clBtnText = SystemColor(COLOR_BTNTEXT);
constexpr TColor clHighlight = SystemColor(COLOR_HIGHLIGHT);
constexpr TColor clHighlightText = SystemColor(COLOR_HIGHLIGHTTEXT);
constexpr TColor clGrayText = SystemColor(COLOR_GRAYTEXT);
// The RGB value of a colour (system colours through GetSysColor).
COLORREF ColorToRGB(TColor color);

enum TBrushStyle { bsSolid, bsClear };
enum TFontStyle : unsigned { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
using TFontStyles = unsigned;

class TBrush : public TPersistent {
  VCL_CLASS(TBrush, TPersistent)
 public:
  TColor Color() const { return color_; }
  void SetColor(TColor c) { color_ = c; }
  TBrushStyle Style() const { return style_; }
  void SetStyle(TBrushStyle s) { style_ = s; }

 private:
  TColor color_ = clWhite;
  TBrushStyle style_ = bsSolid;
};

class TPen : public TPersistent {
  VCL_CLASS(TPen, TPersistent)
 public:
  TColor Color() const { return color_; }
  void SetColor(TColor c) { color_ = c; }
  int Width() const { return width_; }
  void SetWidth(int w) { width_ = w; }

 private:
  TColor color_ = clBlack;
  int width_ = 1;
};

class TFont : public TPersistent {
  VCL_CLASS(TFont, TPersistent)
 public:
  const std::string& Name() const { return name_; }
  void SetName(const std::string& n) { name_ = n; }
  int Height() const { return height_; }
  void SetHeight(int h) { height_ = h; }
  TColor Color() const { return color_; }
  void SetColor(TColor c) { color_ = c; }
  TFontStyles Style() const { return style_; }
  void SetStyle(TFontStyles s) { style_ = s; }
  void Assign(const TPersistent* source) override;
  // A new GDI font of these attributes; the caller deletes it.
  HFONT CreateHandle() const;

 private:
  std::string name_ = "MS Sans Serif";
  int height_ = -11;
  TColor color_ = clWindowText;
  TFontStyles style_ = 0;
};

class TCanvas : public TPersistent {
  VCL_CLASS(TCanvas, TPersistent)
 public:
  explicit TCanvas(HDC dc = nullptr) : dc_(dc) {}
  HDC Handle() const { return dc_; }
  void SetHandle(HDC dc) { dc_ = dc; }
  TBrush& Brush() { return brush_; }
  TPen& Pen() { return pen_; }
  TFont& Font() { return font_; }

  void FillRect(const RECT& r);
  void Rectangle(const RECT& r);
  void DrawFocusRect(const RECT& r);
  void TextOut(int x, int y, const std::string& text);
  // DrawText with the canvas's font and text colour; the result is DrawText's.
  int DrawText(const std::string& text, RECT& r, UINT flags);
  void SetTextColor(TColor c) { ::SetTextColor(dc_, ColorToRGB(c)); }

 private:
  HDC dc_;
  TBrush brush_;
  TPen pen_;
  TFont font_;
};

// A 32-bit top-down bitmap on a DIB section with a canvas on its own memory context.
class TBitmap : public TPersistent {
  VCL_CLASS(TBitmap, TPersistent)
 public:
  TBitmap(int width, int height);
  ~TBitmap() override;
  TBitmap(const TBitmap&) = delete;
  TBitmap& operator=(const TBitmap&) = delete;
  int Width() const { return width_; }
  int Height() const { return height_; }
  TCanvas& Canvas() { return canvas_; }
  HBITMAP Handle() const { return bitmap_; }
  // The pixel as 0x00RRGGBB (clNone outside the bitmap).
  uint32_t Pixel(int x, int y) const;

 private:
  int width_, height_;
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ old_ = nullptr;
  uint32_t* bits_ = nullptr;
  TCanvas canvas_;
};

}  // namespace vcl
