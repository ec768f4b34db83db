/*
 * Keeps pictures of one size and converts them to and from the bytes that ImageList_Read and
 * ImageList_Write use. Reading builds a temporary common-controls list, splits each picture into
 * colours, mask and, for 32-bit data, alpha, and fills the members only after the last picture is
 * taken; writing goes the other way through a fresh list. Strips are cut by the current size, so
 * that size has to be set before pictures are added. Drawing and writing use the same parts of a
 * picture: its bitmap, its clear flags and its alpha bytes, where an empty vector means the part
 * is not used.
 */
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
  // Both setters go through SetSize, which empties the list even when the value is the same, so a
  // size assigned after the pictures drops them.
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
  // The reader takes all that remains of the stream, from its position to its end, as one block.
  // The last argument is true only while the list holds pictures.
  filer.DefineBinaryProperty(
      "Bitmap", [this](TStream& stream) { ReadImageListData(stream.ReadString(stream.Size() - stream.Position())); },
      [this](TStream& stream) { stream.WriteString(WriteImageListData()); }, Count() > 0);
}

namespace {

// Shared by the reader and the writer, which differ in the exception they raise. The hex escape
// ends at the "l", which is no hex digit.
const char* const kBadImageList = "Dados inv\xe1lidos de lista de imagens";

// The pixels of a bitmap, row by row from the top, as 0x00RRGGBB (with its alpha byte on
// top when asked); empty when they cannot be read.
std::vector<uint32_t> ImgListPixels(HBITMAP bitmap, int width, int height, bool withAlpha = false) {
  std::vector<uint32_t> pixels(size_t(width) * size_t(height));
  BITMAPINFO bi = TopDownBitmapInfo(width, height);
  HDC screen = GetDC(nullptr);
  int rows = GetDIBits(screen, bitmap, 0, UINT(height), pixels.data(), &bi, DIB_RGB_COLORS);
  ReleaseDC(nullptr, screen);
  // GetDIBits returns the number of rows it copied; a partial read counts as a failure.
  if (rows != height) pixels.clear();
  // Without the top byte a pixel can be compared with a plain 0x00RRGGBB value or tested against
  // 0.
  if (!withAlpha)
    for (uint32_t& p : pixels) p &= 0xFFFFFF;
  return pixels;
}

// The list's colour depth from its stream's head (the flags word after the magic "IL",
// version, counts, size and background colour); 0 when the head is too short.
unsigned ImgListStreamDepth(const std::string& bytes) {
  // Seven 16-bit fields and a 4-byte colour come before the flags: 7 * 2 + 4 = 18.
  const size_t at = 18;
  if (bytes.size() < at + 2) return 0;
  // Little-endian word; 0xFE drops the lowest bit, ILC_MASK, and keeps the depth. Flags of 0x21
  // give 0x20, which is ILC_COLOR32.
  return (unsigned(uint8_t(bytes[at])) | (unsigned(uint8_t(bytes[at + 1])) << 8)) & 0xFE;
}

// Puts pixels (0x00RRGGBB, rows from the top) into a bitmap of any depth.
bool ImgListSetPixels(HBITMAP bitmap, int width, int height, const std::vector<uint32_t>& pixels) {
  // SetDIBits converts to the depth of the target, so the same call fills a colour bitmap and a
  // 1-bit mask, where black becomes 0 and white 1.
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
    // Runs also when a raise leaves the method early, so the error exits need no cleanup of their
    // own.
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
    // CreateStreamOnHGlobal needs a movable block, and one of size 0 could not be locked, hence at
    // least one byte.
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes.empty() ? 1 : bytes.size());
    if (!memory) bad();
    if (void* p = GlobalLock(memory)) {
      if (!bytes.empty()) memcpy(p, bytes.data(), bytes.size());
      GlobalUnlock(memory);
    }
    // TRUE gives the block to the stream, which frees it on release; only when the call fails is
    // it still ours to free.
    if (FAILED(CreateStreamOnHGlobal(memory, TRUE, &s.stream))) {
      GlobalFree(memory);
      bad();
    }
    ULARGE_INTEGER size;
    size.QuadPart = bytes.size();
    // The block may be larger than asked for and the stream takes its length from the block; this
    // cuts it back to the real number of bytes.
    s.stream->SetSize(size);
  }
  ImgListHandle read;
  read.list = ImageList_Read(s.stream);
  if (!read.list) bad();
  int cx = 0, cy = 0;
  // The upper limit bounds the buffers made below: 4096 * 4096 is 16,777,216 pixels for one
  // picture.
  if (!ImageList_GetIconSize(read.list, &cx, &cy) || cx <= 0 || cy <= 0 || cx > 4096 || cy > 4096) bad();
  const int count = ImageList_GetImageCount(read.list);
  if (count < 0) bad();
  // A 32-bit list keeps each picture's alpha in the list's own bitmap, where its place says.
  const bool color32 = ImgListStreamDepth(bytes) == ILC_COLOR32;
  std::vector<uint32_t> whole;
  int wholeWidth = 0, wholeHeight = 0;
  // The pictures of a list share one bitmap, so it is read once, through picture 0, and each
  // picture's part is cut from it in the loop.
  if (color32 && count > 0) {
    IMAGEINFO info{};
    BITMAP bm{};
    if (!ImageList_GetImageInfo(read.list, 0, &info) || !info.hbmImage ||
        !GetObjectA(info.hbmImage, sizeof bm, &bm) || bm.bmWidth <= 0 || bm.bmHeight == 0)
      bad();
    wholeWidth = bm.bmWidth;
    wholeHeight = bm.bmHeight < 0 ? -bm.bmHeight : bm.bmHeight;
    whole = ImgListPixels(info.hbmImage, wholeWidth, wholeHeight, true);
    if (whole.empty()) bad();
  }
  // Every picture is taken before the list changes: a picture that cannot be taken leaves
  // the list as it was.
  std::vector<Image> images;
  for (int i = 0; i < count; ++i) {
    HICON icon = ImageList_GetIcon(read.list, i, ILD_NORMAL);
    if (!icon) bad();
    ICONINFO info{};
    const bool got = GetIconInfo(icon, &info);
    // GetIconInfo makes copies of the bitmaps, so the icon can go at once, but the copies must be
    // deleted here.
    DestroyIcon(icon);
    if (!got) bad();
    std::vector<uint32_t> colour, mask;
    if (info.hbmColor) colour = ImgListPixels(info.hbmColor, cx, cy);
    if (info.hbmMask) mask = ImgListPixels(info.hbmMask, cx, cy);
    if (info.hbmColor) DeleteObject(info.hbmColor);
    if (info.hbmMask) DeleteObject(info.hbmMask);
    // Tested only after both bitmaps are deleted, since bad() leaves the method.
    if (colour.empty() || mask.empty()) bad();
    Image img;
    img.picture = std::make_unique<TBitmap>(cx, cy);
    if (!ImgListSetPixels(img.picture->Handle(), cx, cy, colour)) bad();
    // The mask's white pixels let the background show.
    if (std::any_of(mask.begin(), mask.end(), [](uint32_t p) { return p != 0; })) {
      // Filled only when some pixel is clear; an empty vector lets Draw copy the picture in one
      // call.
      img.clear.resize(mask.size());
      for (size_t k = 0; k < mask.size(); ++k) img.clear[k] = mask[k] != 0;
    }
    if (color32) {
      // The picture's own pixels and alpha, as the list keeps them; a picture whose alpha is
      // 0 throughout has none (its mask says what shows).
      IMAGEINFO info{};
      if (!ImageList_GetImageInfo(read.list, i, &info)) bad();
      const RECT& r = info.rcImage;
      // The picture's place must have the list's size and lie inside the shared bitmap, or the
      // index below would run past the end of whole.
      if (r.left < 0 || r.top < 0 || r.right - r.left != cx || r.bottom - r.top != cy || r.right > wholeWidth ||
          r.bottom > wholeHeight)
        bad();
      std::vector<uint32_t> own(colour.size());
      std::vector<uint8_t> alpha(colour.size());
      for (int j = 0; j < cy; ++j)
        for (int k = 0; k < cx; ++k) {
          // For a place starting at left 16, top 0 in a bitmap 64 wide, pixel k = 3, j = 2 is at 2
          // * 64 + 19 = 147.
          const uint32_t p = whole[size_t(r.top + j) * size_t(wholeWidth) + size_t(r.left + k)];
          own[size_t(j) * size_t(cx) + size_t(k)] = p & 0xFFFFFF;
          alpha[size_t(j) * size_t(cx) + size_t(k)] = uint8_t(p >> 24);
        }
      if (std::any_of(alpha.begin(), alpha.end(), [](uint8_t a) { return a != 0; })) {
        // Replaces the colours taken from the icon, so that colour and alpha come from the same
        // source pixels.
        if (!ImgListSetPixels(img.picture->Handle(), cx, cy, own)) bad();
        img.alpha = std::move(alpha);
      }
    }
    images.push_back(std::move(img));
  }
  GdiFlush();
  // These change together because clear and alpha are indexed by width_, and the new ones were
  // laid out with cx.
  width_ = cx;
  height_ = cy;
  color32_ = color32;
  images_ = std::move(images);
}

bool TImageList::HasAlphaDepth() const {
  // SetSize and Clear leave color32_ as it is, so a list once read from 32-bit data goes on being
  // written as 32-bit.
  return color32_ || std::any_of(images_.begin(), images_.end(), [](const Image& img) { return !img.alpha.empty(); });
}

int TImageList::Alpha(int index, int x, int y) const {
  // The bounds are tested first because the index below is flat: in a list 16 wide, x = 20 in row
  // 0 would give the pixel at x = 4 in row 1.
  if (index < 0 || index >= Count() || x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  const Image& img = images_[size_t(index)];
  return img.alpha.empty() ? 255 : img.alpha[size_t(y) * size_t(width_) + size_t(x)];
}

std::string TImageList::WriteImageListData() const {
  auto bad = [] { Raise(EWriteError(kBadImageList)); };
  ImgListHandle made;
  const bool color32 = HasAlphaDepth();
  // The initial capacity is at least one, so an empty list can be made and written too.
  made.list =
      ImageList_Create(width_, height_, (color32 ? ILC_COLOR32 : ILC_COLOR24) | ILC_MASK, std::max(Count(), 1), 4);
  if (!made.list) bad();
  // A 32-bit list takes its pictures' alpha from a 32-bit DIB section.
  HDC screen = GetDC(nullptr);
  void* sectionBits = nullptr;
  const BITMAPINFO sectionInfo = TopDownBitmapInfo(width_, height_);
  const zel::ZBitmap colour(color32 ? CreateDIBSection(screen, &sectionInfo, DIB_RGB_COLORS, &sectionBits, nullptr, 0)
                                    : CreateCompatibleBitmap(screen, width_, height_));
  ReleaseDC(nullptr, screen);
  // One bit per pixel, as the image list expects of a mask.
  const zel::ZBitmap mask(CreateBitmap(width_, height_, 1, 1, nullptr));
  if (!colour.get() || !mask.get()) bad();
  std::vector<uint32_t> pixels(size_t(width_) * size_t(height_)), clear(pixels.size());
  // ImageList_Add copies what it is given, so the same two bitmaps and buffers serve each picture
  // in turn.
  for (const Image& img : images_) {
    for (int j = 0; j < height_; ++j)
      for (int i = 0; i < width_; ++i) {
        const size_t k = size_t(j) * size_t(width_) + size_t(i);
        pixels[k] = img.picture->Pixel(i, j);
        // Alpha 0x80 over the colour 0x123456 gives 0x80123456.
        if (!img.alpha.empty()) pixels[k] |= uint32_t(img.alpha[k]) << 24;
        // White marks where the background shows, the same sense in which ReadImageListData reads
        // the mask.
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
  // Moving by zero from the current position tells where the writing ended. That is the exact
  // length; the memory block itself may be larger.
  if (FAILED(s.stream->Seek(zero, STREAM_SEEK_CUR, &end))) bad();
  HGLOBAL memory = nullptr;
  // The handle still belongs to the stream and must not be freed here.
  if (FAILED(GetHGlobalFromStream(s.stream, &memory))) bad();
  std::string out;
  if (const void* p = GlobalLock(memory)) {
    out.assign(static_cast<const char*>(p), size_t(end.QuadPart));
    GlobalUnlock(memory);
  }
  // Also catches a failed lock, which leaves out empty.
  if (out.empty()) bad();
  return out;
}

void TImageList::SetSize(int width, int height) {
  // A size of at least 1 keeps AddStrip from dividing by zero.
  width_ = width > 0 ? width : 1;
  height_ = height > 0 ? height : 1;
  images_.clear();
}

int TImageList::Add(TBitmap& image) { return AddStrip(image, false, 0); }

int TImageList::AddMasked(TBitmap& image, TColor maskColor) {
  COLORREF c = ColorToRGB(maskColor);
  // A COLORREF has red in its low byte, pixels have it in the third: red, 0x000000FF, becomes
  // 0x00FF0000.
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
  // Only whole pieces count: with a width of 16, a strip 50 wide gives 3 and its last 2 columns
  // are left out; one 10 wide still gives 1.
  int pieces = std::max(image.Width() / width_, 1);
  for (int k = 0; k < pieces; ++k) {
    Image img;
    img.picture = std::make_unique<TBitmap>(width_, height_);
    BitBlt(img.picture->Canvas().Handle(), 0, 0, width_, height_, image.Canvas().Handle(), k * width_, 0, SRCCOPY);
    if (masked) {
      img.clear.resize(size_t(width_) * size_t(height_));
      // The match is exact, so a shade close to the mask colour stays visible.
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
  // With nothing clear, blended or greyed, one block copy is enough.
  if (enabled && img.clear.empty() && img.alpha.empty()) {
    BitBlt(canvas.Handle(), x, y, width_, height_, image.Canvas().Handle(), 0, 0, SRCCOPY);
    return;
  }
  // Pixel by pixel over what the canvas shows: clear ones keep it, a picture with alpha is
  // blended by it (its mask aside), a disabled picture is greyed.
  TBitmap out(width_, height_);
  // The canvas is copied first, so skipped pixels already hold the background and blending has
  // something to read.
  BitBlt(out.Canvas().Handle(), 0, 0, width_, height_, canvas.Handle(), x, y, SRCCOPY);
  for (int j = 0; j < height_; ++j)
    for (int i = 0; i < width_; ++i) {
      const size_t k = size_t(j) * size_t(width_) + size_t(i);
      const unsigned a = img.alpha.empty() ? 255 : img.alpha[k];
      if (img.alpha.empty() ? !img.clear.empty() && img.clear[k] : a == 0) continue;
      uint32_t p = image.Pixel(i, j);
      unsigned r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
      if (!enabled) {
        unsigned v = (r + g + b) / 3;
        // Maps the average to the light half, 128 to 255: pure red averages 85 and becomes 128 +
        // 42 = 170.
        r = g = b = 128 + v / 2;
      }
      if (a < 255) {
        const uint32_t under = out.Pixel(i, j);
        // Adding 127 rounds to the nearest value: 200 over 100 with alpha 128 gives (25600 + 12700
        // + 127) / 255 = 150.
        auto mix = [a](unsigned over, unsigned back) { return (over * a + back * (255 - a) + 127) / 255; };
        r = mix(r, (under >> 16) & 0xFF);
        g = mix(g, (under >> 8) & 0xFF);
        b = mix(b, under & 0xFF);
      }
      SetPixelV(out.Canvas().Handle(), i, j, RGB(r, g, b));
    }
  // The finished picture goes back in one copy, so no half-drawn state reaches the canvas.
  BitBlt(canvas.Handle(), x, y, width_, height_, out.Canvas().Handle(), 0, 0, SRCCOPY);
}

}  // namespace vcl
