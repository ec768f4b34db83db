// Colours, GDI drawing objects and the canvas: what the controls draw with. A canvas draws
// on a device context it is given (a window's, or a bitmap's memory context); its brush,
// pen and font are selected for each drawing call and taken out again after it. The canvas
// keeps the GDI objects it made while their attributes stay the same; on the memory context
// of a bitmap, which the bitmap owns, they also stay selected between calls.
#pragma once
#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

#include "Classes.h"
#include "SysUtils.h"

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
constexpr TColor clMenu = SystemColor(COLOR_MENU);
constexpr TColor clMenuText = SystemColor(COLOR_MENUTEXT);
constexpr TColor clGray = 0x808080;
constexpr TColor clYellow = 0x00FFFF;
constexpr TColor clBtnHighlight = SystemColor(COLOR_BTNHIGHLIGHT);
constexpr TColor clBtnShadow = SystemColor(COLOR_BTNSHADOW);
constexpr TColor cl3DLight = SystemColor(COLOR_3DLIGHT);
constexpr TColor clInactiveBorder = SystemColor(COLOR_INACTIVEBORDER);
constexpr TColor clInactiveCaption = SystemColor(COLOR_INACTIVECAPTION);
constexpr TColor clInactiveCaptionText = SystemColor(COLOR_INACTIVECAPTIONTEXT);
constexpr TColor clActiveCaption = SystemColor(COLOR_ACTIVECAPTION);
constexpr TColor clInfoBk = SystemColor(COLOR_INFOBK);
constexpr TColor clInfoText = SystemColor(COLOR_INFOTEXT);
// The RGB value of a colour (system colours through GetSysColor).
COLORREF ColorToRGB(TColor color);

enum TBrushStyle { bsSolid, bsClear };
enum TFontStyle : unsigned { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
using TFontStyles = unsigned;
// The styles a GDI font description asks for (bold from FW_BOLD up).
TFontStyles FontStylesOf(const LOGFONTA& font);

// The module that holds the library's code, and the bitmaps linked in with it (the product's
// module, or a program that links the library itself).
HINSTANCE HInstance();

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

// Lets form streams name colours (clBlack, clBtnFace, ...) for TColor properties.
void RegisterColorIdents();

enum TFontPitch { fpDefault, fpVariable, fpFixed };

class TFont : public TPersistent {
  VCL_CLASS_PROPS(TFont, TPersistent)
 public:
  // Published: Charset, Color, Height, Name, Pitch, Style (each stored when not the
  // default's) and Size (never stored: Height carries it).
  static void DeclareProperties(TClassInfo& info);
  int Charset() const { return charset_; }
  void SetCharset(int c);
  const std::string& Name() const { return name_; }
  void SetName(const std::string& n);
  int Height() const { return height_; }
  void SetHeight(int h);
  TColor Color() const { return color_; }
  void SetColor(TColor c);
  TFontStyles Style() const { return style_; }
  void SetStyle(TFontStyles s);
  // Fixed or variable character widths asked of the system (fpDefault: the face's own).
  TFontPitch Pitch() const { return pitch_; }
  void SetPitch(TFontPitch p);
  // The size in points on the screen (from Height and the screen's pixels per inch).
  int Size() const;
  void SetSize(int points);
  void Assign(const TPersistent* source) override;
  // A new GDI font of these attributes; the caller deletes it.
  HFONT CreateHandle() const;
  // The attributes equal those of a new font.
  bool IsDefault() const;
  // Runs after an attribute changed (once for an Assign that changed any).
  std::function<void()> OnChange;

 private:
  void Changed() {
    if (OnChange) OnChange();
  }
  std::string name_ = "MS Sans Serif";
  int height_ = -11;
  TColor color_ = clWindowText;
  TFontStyles style_ = 0;
  int charset_ = DEFAULT_CHARSET;
  TFontPitch pitch_ = fpDefault;
};

class TBitmap;
class TStream;

VCL_EXCEPTION(EInvalidGraphic, Exception)

class TCanvas : public TPersistent {
  VCL_CLASS(TCanvas, TPersistent)
 public:
  explicit TCanvas(HDC dc = nullptr) : dc_(dc) {}
  ~TCanvas() override;
  TCanvas(const TCanvas&) = delete;
  TCanvas& operator=(const TCanvas&) = delete;
  HDC Handle() const { return dc_; }
  void SetHandle(HDC dc);
  TBrush& Brush() { return brush_; }
  TPen& Pen() { return pen_; }
  TFont& Font() { return font_; }

  void FillRect(const RECT& r);
  void Rectangle(const RECT& r);
  void DrawFocusRect(const RECT& r);
  void TextOut(int x, int y, const std::string& text);
  // The text at (x, y), clipped to r; a solid brush fills r behind it first.
  void TextRect(const RECT& r, int x, int y, const std::string& text);
  // DrawText with the canvas's font and text colour; the result is DrawText's.
  int DrawText(const std::string& text, RECT& r, UINT flags);
  void SetTextColor(TColor c) { ::SetTextColor(dc_, ColorToRGB(c)); }
  // The GDI font the canvas draws its texts with: the canvas's own, valid while the font's
  // attributes stay as they are (not to be deleted by the caller).
  HFONT FontHandle();

  // Lines with the canvas's pen, from the pen position.
  void MoveTo(int x, int y);
  void LineTo(int x, int y);
  // Text sizes in the canvas's font (measured on a screen context while the canvas has none).
  SIZE TextExtent(const std::string& text);
  int TextWidth(const std::string& text) { return TextExtent(text).cx; }
  int TextHeight(const std::string& text) { return TextExtent(text).cy; }
  // The raster operation of CopyRect, Draw and StretchDraw (SRCCOPY at first).
  DWORD CopyMode() const { return copyMode_; }
  void SetCopyMode(DWORD mode) { copyMode_ = mode; }
  // Copies source's area to dest with the copy mode (stretched when the sizes differ); the
  // canvas's brush is the pattern of the modes that use one (MERGECOPY).
  void CopyRect(const RECT& dest, TCanvas& source, const RECT& src);
  void Draw(int x, int y, TBitmap& bitmap);
  void StretchDraw(const RECT& dest, TBitmap& bitmap);
  // Copies source's area to dest with every pixel of colour replaced by the brush's colour
  // (left out, so that the destination shows there, with a clear brush).
  void BrushCopy(const RECT& dest, TBitmap& source, const RECT& src, TColor color);

 private:
  friend class TBitmap;
  class Selection;
  // The GDI objects of the brush, pen and font as they are now (made again when their
  // attributes changed); `stale` receives a replaced one, for the caller to delete once it
  // is no longer selected.
  HBRUSH BrushHandle(HGDIOBJ& stale);
  HPEN PenHandle(HGDIOBJ& stale);
  HFONT FontHandle(HGDIOBJ& stale);
  // Objects stay selected in the context between calls (a context the canvas's owner owns).
  void KeepObjectsSelected(bool keep) { keepSelected_ = keep; }
  // Puts the context's own objects back where the canvas left its own selected.
  void RestoreObjects();
  void FreeObjects();

  HDC dc_;
  DWORD copyMode_ = SRCCOPY;
  TBrush brush_;
  TPen pen_;
  TFont font_;
  bool keepSelected_ = false;
  HBRUSH brushHandle_ = nullptr;
  COLORREF brushRgb_ = 0;
  HPEN penHandle_ = nullptr;
  COLORREF penRgb_ = 0;
  int penWidth_ = 0;
  HFONT fontHandle_ = nullptr;
  std::string fontName_;
  int fontHeight_ = 0, fontCharset_ = 0;
  TFontStyles fontStyle_ = 0;
  TFontPitch fontPitch_ = fpDefault;
  // The context's own objects, while ours stay selected in it.
  HGDIOBJ ownBrush_ = nullptr, ownPen_ = nullptr, ownFont_ = nullptr;
};

// The header of a 32-bit bitmap of width x height whose rows run from the top, to make such
// a DIB section or to read and write any bitmap's pixels in that order.
BITMAPINFO TopDownBitmapInfo(int width, int height);

// A 32-bit top-down bitmap on a DIB section with a canvas on its own memory context.
class TBitmap : public TPersistent {
  VCL_CLASS(TBitmap, TPersistent)
 public:
  TBitmap(int width, int height);
  // An empty bitmap (0 x 0) until it is sized or loaded.
  TBitmap();
  ~TBitmap() override;
  // Remakes the bitmap at the new size (white); the old picture is not kept.
  void SetSize(int width, int height);
  bool Empty() const { return width_ <= 0 || height_ <= 0 || !bitmap_; }
  // The bitmap resource of the module (LoadBitmap); false and empty when there is none.
  bool LoadFromResourceName(HINSTANCE instance, const std::string& name);
  // A device-independent bitmap file (BITMAPFILEHEADER first) from the stream's position.
  // Raises EInvalidGraphic "Bitmap inválido" when the data is not one.
  void LoadFromStream(TStream& stream);
  void LoadFromBytes(const std::string& data);
  // Every pixel of the colour becomes the other one.
  void ReplaceColor(uint32_t rgbFrom, uint32_t rgbTo);
  // A copy of another bitmap's picture; null empties the bitmap.
  void Assign(const TPersistent* source) override;
  // The picture as a bitmap file (32 bits per pixel, bottom-up; empty for an empty bitmap).
  std::string SaveToBytes() const;
  // A form stream keeps the picture as "Data": the file's length (32 bits) and the file.
  void DefineProperties(TFiler& filer) override;
  // Runs after the picture was sized, loaded or assigned.
  std::function<void()> OnChange;
  TBitmap(const TBitmap&) = delete;
  TBitmap& operator=(const TBitmap&) = delete;
  int Width() const { return width_; }
  int Height() const { return height_; }
  TCanvas& Canvas() { return canvas_; }
  HBITMAP Handle() const { return bitmap_; }
  // The pixel as 0x00RRGGBB (clNone outside the bitmap).
  uint32_t Pixel(int x, int y) const;

 private:
  void Make(int width, int height);
  void Release();
  void Changed() {
    if (OnChange) OnChange();
  }
  int width_ = 0, height_ = 0;
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ old_ = nullptr;
  uint32_t* bits_ = nullptr;
  TCanvas canvas_;
};

namespace msg {
extern const char* const kInvalidBitmap;  // "Imagem Bitmap inválida"
}  // namespace msg

}  // namespace vcl
