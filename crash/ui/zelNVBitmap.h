// Screenshots into 32-bit bitmaps, and bitmaps as .bmp or palette PNG files.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

#include "zelExcept.h"

namespace zel {

class TINVBitmap : public TInterfacedObject, public virtual INVBitmap {
 public:
  // Makes a width x height 32-bit DIB section (rows bottom-up) selected into a memory DC;
  // null when the DIB or the DC cannot be made.
  static TINVBitmap* Create(int width, int height);

  // INVBitmap
  int GetWidth() override { return header_.biWidth; }
  int GetHeight() override { return header_.biHeight; }
  bool Draw(HDC dc, int x, int y) override;
  std::string AsBmpFile() override;
  // Depth mode 1: 4-bit grey; 0 and 6 and above: 8-bit palette; 2 to 5: the palette file
  // unless it is larger than 50, 100, 200 or 300 KB and the grey file is smaller. Empty
  // on failure.
  std::string AsPngFile(uint8_t depthMode) override;
  bool SaveBmp(const std::string& fileName) override;
  bool SavePng(const std::string& fileName, uint8_t depthMode) override;
  // A new bitmap of this class scaled (cubic filter) to fit into width x height, aspect
  // ratio kept.
  ZRef<INVBitmap> Resize(int width, int height) override;

  HDC DC() const { return dc_; }
  // First byte of the pixels: blue, green, red, fourth byte; the last row comes first.
  uint8_t* Bits() const { return bits_; }

 protected:
  ~TINVBitmap() override;

 private:
  TINVBitmap() = default;
  BITMAPINFOHEADER header_{};
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ oldBitmap_ = nullptr;
  HDC dc_ = nullptr;
  uint8_t* bits_ = nullptr;
};

// The palette PNG encodings of 32-bit bottom-up pixels (stride width x 4). Empty on failure.
std::string PngColour(const uint8_t* bits, int width, int height);
std::string PngGrey(const uint8_t* bits, int width, int height);
// Wu's colour quantizer on the 5-bit histogram: 256 palette entries (R, G, B), entries
// that no box fills are black.
void QuantizePalette(const uint8_t* bits, size_t pixelCount, uint8_t palette[768]);
// Rows of palette indexes (each after a filter byte 0), top row first: every pixel gets
// the entry nearest by the sum of channel differences, looked up once per 5-bit cell.
std::string PaletteRows(const uint8_t* bits, int width, int height, const uint8_t palette[768]);
// The PNG file of rows that already carry their filter bytes; palette of paletteSize
// bytes (768: 8 bits per pixel, else 4). Empty when deflate fails.
std::string PngFile(int width, int height, const uint8_t* palette, size_t paletteSize,
                    const std::string& rows);

// Screenshot of the screen (all monitors), or only of the process's visible windows.
bool CaptureScreen(bool ownWindowsOnly, ZRef<TINVBitmap>* bitmap);
bool CaptureArea(HDC source, int x, int y, int width, int height, bool ownWindowsOnly,
                 bool drawCursor, ZRef<TINVBitmap>* bitmap);
void DrawMouseCursor(HDC dc, POINT origin);
// A .bmp file copied into a new bitmap.
bool LoadImageBitmap(const std::string& fileName, ZRef<TINVBitmap>* bitmap);
// The reporter's screenshot routine.
ZRef<INVBitmap> TakeScreenShot(bool appOnly);

}  // namespace zel
