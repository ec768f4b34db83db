#include "ImgList.h"

#include <objbase.h>
// After the COM headers: the image list's stream calls are declared only with IStream.
#include <commctrl.h>

#include <algorithm>

#include "Classes.h"
#include "Streams.h"
#include "SysUtils.h"
#include "TypInfo.h"
#include "zelScoped.h"

namespace vcl {

// A form stream sets the size of the pictures; the pictures come as the "Bitmap" value.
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

void TImageList::DefineProperties(TFiler& filer) {
  TComponent::DefineProperties(filer);
  filer.DefineBinaryProperty(
      "Bitmap", [this](TStream& stream) { ReadImageListData(stream.ReadString(stream.Size() - stream.Position())); },
      [this](TStream& stream) { stream.WriteString(WriteImageListData()); }, Count() > 0);
}

namespace {

const char* const kBadImageList = "Dados inv\xe1lidos de lista de imagens";

// The pixels of a bitmap, row by row from the top, as 0x00RRGGBB; empty when they cannot be
// read.
std::vector<uint32_t> ImgListPixels(HBITMAP bitmap, int width, int height) {
  std::vector<uint32_t> pixels(size_t(width) * size_t(height));
  BITMAPINFO bi = TopDownBitmapInfo(width, height);
  HDC screen = GetDC(nullptr);
  int rows = GetDIBits(screen, bitmap, 0, UINT(height), pixels.data(), &bi, DIB_RGB_COLORS);
  ReleaseDC(nullptr, screen);
  if (rows != height) pixels.clear();
  for (uint32_t& p : pixels) p &= 0xFFFFFF;
  return pixels;
}

// Puts pixels (0x00RRGGBB, rows from the top) into a bitmap of any depth.
bool ImgListSetPixels(HBITMAP bitmap, int width, int height, const std::vector<uint32_t>& pixels) {
  BITMAPINFO bi = TopDownBitmapInfo(width, height);
  HDC screen = GetDC(nullptr);
  int rows = SetDIBits(screen, bitmap, 0, UINT(height), pixels.data(), &bi, DIB_RGB_COLORS);
  ReleaseDC(nullptr, screen);
  return rows == height;
}

// Owns a common-controls image list.
struct ImgListHandle {
  HIMAGELIST list = nullptr;
  ~ImgListHandle() {
    if (list) ImageList_Destroy(list);
  }
};

// Owns a stream.
struct ImgListStream {
  IStream* stream = nullptr;
  ~ImgListStream() {
    if (stream) stream->Release();
  }
};

}  // namespace

void TImageList::ReadImageListData(const std::string& bytes) {
  auto bad = [] { Raise(EReadError(kBadImageList)); };
  ImgListStream s;
  {
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes.empty() ? 1 : bytes.size());
    if (!memory) bad();
    if (void* p = GlobalLock(memory)) {
      if (!bytes.empty()) memcpy(p, bytes.data(), bytes.size());
      GlobalUnlock(memory);
    }
    if (FAILED(CreateStreamOnHGlobal(memory, TRUE, &s.stream))) {
      GlobalFree(memory);
      bad();
    }
    ULARGE_INTEGER size;
    size.QuadPart = bytes.size();
    s.stream->SetSize(size);
  }
  ImgListHandle read;
  read.list = ImageList_Read(s.stream);
  if (!read.list) bad();
  int cx = 0, cy = 0;
  if (!ImageList_GetIconSize(read.list, &cx, &cy) || cx <= 0 || cy <= 0 || cx > 4096 || cy > 4096) bad();
  const int count = ImageList_GetImageCount(read.list);
  if (count < 0) bad();
  // Every picture is taken before the list changes: a picture that cannot be taken leaves
  // the list as it was.
  std::vector<Image> images;
  for (int i = 0; i < count; ++i) {
    HICON icon = ImageList_GetIcon(read.list, i, ILD_NORMAL);
    if (!icon) bad();
    ICONINFO info{};
    const bool got = GetIconInfo(icon, &info);
    DestroyIcon(icon);
    if (!got) bad();
    std::vector<uint32_t> colour, mask;
    if (info.hbmColor) colour = ImgListPixels(info.hbmColor, cx, cy);
    if (info.hbmMask) mask = ImgListPixels(info.hbmMask, cx, cy);
    if (info.hbmColor) DeleteObject(info.hbmColor);
    if (info.hbmMask) DeleteObject(info.hbmMask);
    if (colour.empty() || mask.empty()) bad();
    Image img;
    img.picture = std::make_unique<TBitmap>(cx, cy);
    if (!ImgListSetPixels(img.picture->Handle(), cx, cy, colour)) bad();
    // The mask's white pixels let the background show.
    if (std::any_of(mask.begin(), mask.end(), [](uint32_t p) { return p != 0; })) {
      img.clear.resize(mask.size());
      for (size_t k = 0; k < mask.size(); ++k) img.clear[k] = mask[k] != 0;
    }
    images.push_back(std::move(img));
  }
  GdiFlush();
  width_ = cx;
  height_ = cy;
  images_ = std::move(images);
}

std::string TImageList::WriteImageListData() const {
  auto bad = [] { Raise(EWriteError(kBadImageList)); };
  ImgListHandle made;
  made.list = ImageList_Create(width_, height_, ILC_COLOR24 | ILC_MASK, std::max(Count(), 1), 4);
  if (!made.list) bad();
  HDC screen = GetDC(nullptr);
  const zel::ZBitmap colour(CreateCompatibleBitmap(screen, width_, height_));
  ReleaseDC(nullptr, screen);
  const zel::ZBitmap mask(CreateBitmap(width_, height_, 1, 1, nullptr));
  if (!colour.get() || !mask.get()) bad();
  std::vector<uint32_t> pixels(size_t(width_) * size_t(height_)), clear(pixels.size());
  for (const Image& img : images_) {
    for (int j = 0; j < height_; ++j)
      for (int i = 0; i < width_; ++i) {
        const size_t k = size_t(j) * size_t(width_) + size_t(i);
        pixels[k] = img.picture->Pixel(i, j);
        clear[k] = !img.clear.empty() && img.clear[k] ? 0xFFFFFF : 0;
      }
    if (!ImgListSetPixels(colour.get(), width_, height_, pixels) || !ImgListSetPixels(mask.get(), width_, height_, clear))
      bad();
    if (ImageList_Add(made.list, colour.get(), mask.get()) < 0) bad();
  }
  ImgListStream s;
  if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &s.stream))) bad();
  if (!ImageList_Write(made.list, s.stream)) bad();
  LARGE_INTEGER zero{};
  ULARGE_INTEGER end{};
  if (FAILED(s.stream->Seek(zero, STREAM_SEEK_CUR, &end))) bad();
  HGLOBAL memory = nullptr;
  if (FAILED(GetHGlobalFromStream(s.stream, &memory))) bad();
  std::string out;
  if (const void* p = GlobalLock(memory)) {
    out.assign(static_cast<const char*>(p), size_t(end.QuadPart));
    GlobalUnlock(memory);
  }
  if (out.empty()) bad();
  return out;
}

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
