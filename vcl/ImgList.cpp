#include "ImgList.h"

#include <algorithm>

#include "TypInfo.h"

namespace vcl {

// A form stream sets the size of the pictures (the pictures themselves are added by code).
void TImageList::DeclareProperties(TClassInfo& info) {
  using C = TImageList;
  PublishProperty<C>(
      info, "Height", TTypeKind::tkInteger, "Integer", [](const C& c) { return c.Height(); },
      [](C& c, const Variant& v) { c.SetSize(c.Width(), v.AsInteger()); });
  PublishProperty<C>(
      info, "Width", TTypeKind::tkInteger, "Integer", [](const C& c) { return c.Width(); },
      [](C& c, const Variant& v) { c.SetSize(v.AsInteger(), c.Height()); });
}

TImageList::TImageList(TComponent* owner) : TComponent(owner) {}

void TImageList::SetSize(int width, int height) {
  width_ = width > 0 ? width : 1;
  height_ = height > 0 ? height : 1;
  images_.clear();
}

int TImageList::Add(TBitmap& image) { return AddStrip(image, false, 0); }

int TImageList::AddMasked(TBitmap& image, TColor maskColor) {
  COLORREF c = ColorToRGB(maskColor);
  return AddStrip(image, true, (uint32_t(GetRValue(c)) << 16) | (uint32_t(GetGValue(c)) << 8) | GetBValue(c));
}

bool TImageList::ResourceLoad(HINSTANCE instance, const std::string& name, TColor maskColor) {
  TBitmap strip;
  if (!strip.LoadFromResourceName(instance, name)) return false;
  if (maskColor == clNone) Add(strip);
  else AddMasked(strip, maskColor);
  return true;
}

int TImageList::AddStrip(TBitmap& image, bool masked, uint32_t maskRgb) {
  int first = Count();
  int pieces = std::max(image.Width() / width_, 1);
  for (int k = 0; k < pieces; ++k) {
    Image img;
    img.picture = std::make_unique<TBitmap>(width_, height_);
    BitBlt(img.picture->Canvas().Handle(), 0, 0, width_, height_, image.Canvas().Handle(), k * width_, 0, SRCCOPY);
    if (masked) {
      img.clear.resize(size_t(width_) * size_t(height_));
      for (int j = 0; j < height_; ++j)
        for (int i = 0; i < width_; ++i) img.clear[size_t(j) * size_t(width_) + size_t(i)] = img.picture->Pixel(i, j) == maskRgb;
    }
    images_.push_back(std::move(img));
  }
  return first;
}

void TImageList::Draw(TCanvas& canvas, int x, int y, int index, bool enabled) {
  if (index < 0 || index >= Count()) return;
  const Image& img = images_[static_cast<size_t>(index)];
  TBitmap& image = *img.picture;
  if (enabled && img.clear.empty()) {
    BitBlt(canvas.Handle(), x, y, width_, height_, image.Canvas().Handle(), 0, 0, SRCCOPY);
    return;
  }
  // Pixel by pixel over what the canvas shows: clear ones keep it, a disabled picture is
  // greyed.
  TBitmap out(width_, height_);
  BitBlt(out.Canvas().Handle(), 0, 0, width_, height_, canvas.Handle(), x, y, SRCCOPY);
  for (int j = 0; j < height_; ++j)
    for (int i = 0; i < width_; ++i) {
      if (!img.clear.empty() && img.clear[size_t(j) * size_t(width_) + size_t(i)]) continue;
      uint32_t p = image.Pixel(i, j);
      COLORREF c = RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
      if (!enabled) {
        unsigned v = (((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF)) / 3;
        v = 128 + v / 2;
        c = RGB(v, v, v);
      }
      SetPixelV(out.Canvas().Handle(), i, j, c);
    }
  BitBlt(canvas.Handle(), x, y, width_, height_, out.Canvas().Handle(), 0, 0, SRCCOPY);
}

}  // namespace vcl
