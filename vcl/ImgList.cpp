#include "ImgList.h"

namespace vcl {

TImageList::TImageList(TComponent* owner) : TComponent(owner) {}

void TImageList::SetSize(int width, int height) {
  width_ = width > 0 ? width : 1;
  height_ = height > 0 ? height : 1;
  images_.clear();
}

int TImageList::Add(TBitmap& image) {
  auto copy = std::make_unique<TBitmap>(width_, height_);
  BitBlt(copy->Canvas().Handle(), 0, 0, width_, height_, image.Canvas().Handle(), 0, 0, SRCCOPY);
  images_.push_back(std::move(copy));
  return Count() - 1;
}

void TImageList::Draw(TCanvas& canvas, int x, int y, int index, bool enabled) {
  if (index < 0 || index >= Count()) return;
  TBitmap& image = *images_[static_cast<size_t>(index)];
  if (enabled) {
    BitBlt(canvas.Handle(), x, y, width_, height_, image.Canvas().Handle(), 0, 0, SRCCOPY);
    return;
  }
  TBitmap grey(width_, height_);
  for (int j = 0; j < height_; ++j)
    for (int i = 0; i < width_; ++i) {
      uint32_t p = image.Pixel(i, j);
      unsigned v = (((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF)) / 3;
      v = 128 + v / 2;
      SetPixel(grey.Canvas().Handle(), i, j, RGB(v, v, v));
    }
  BitBlt(canvas.Handle(), x, y, width_, height_, grey.Canvas().Handle(), 0, 0, SRCCOPY);
}

}  // namespace vcl
