/*
 * Loads, saves and paints bitmaps held by a picture object, and shows one in a windowless control.
 * A change travels upwards by callbacks: the bitmap tells its TPicture, which tells the TImage,
 * which may resize itself and then invalidates. Setters that affect only the look just invalidate,
 * and Paint asks DestRect for the place and size each time, so no layout is stored. While a form
 * is loading, automatic sizing waits until Loaded.
 */
#include "Images.h"

#include <algorithm>
#include <cstdint>

#include "FormReader.h"
#include "Streams.h"
#include "SysUtils.h"
#include "TypInfo.h"
#include "zelScoped.h"

namespace vcl {

// ---- TPicture

TPicture::TPicture() : bitmap_(Create<TBitmap>()) {
  // OnChange is looked up at each call, so the owner may set or clear it later. Assign and loading
  // fill this same bitmap object and do not replace it, which keeps the hook in place.
  bitmap_->OnChange = [this] {
    if (OnChange) OnChange();
  };
}

TPicture::~TPicture() { bitmap_->Free(); }

void TPicture::Assign(const TPersistent* source) {
  if (auto* picture = dynamic_cast<const TPicture*>(source)) {
    bitmap_->Assign(picture->bitmap_);
    return;
  }
  // A null source fails the cast above and arrives here, where it empties the bitmap.
  if (!source || dynamic_cast<const TBitmap*>(source)) {
    bitmap_->Assign(source);
    return;
  }
  TPersistent::Assign(source);
}

void TPicture::DefineProperties(TFiler& filer) {
  TPersistent::DefineProperties(filer);
  // The reader checks each length against what is left in the stream before using it, and touches
  // the bitmap only after all checks pass. For a 100-byte file the data is 1 + 7 + 4 + 100 = 112
  // bytes: name length, "TBitmap", size, file.
  filer.DefineBinaryProperty(
      "Data",
      [this](TStream& stream) {
        uint8_t length = 0;
        stream.ReadBuffer(&length, 1);
        if (length > stream.Size() - stream.Position()) Raise(EReadError(msg::kInvalidBitmap));
        const std::string className = stream.ReadString(length);
        // Compared in upper case, so the spelling of the class name in the stream may differ in
        // case.
        if (UpperCase(className) != "TBITMAP") Raise(EReadError(Fmt("Classe %s n\xe3o encontrada", className.c_str())));
        int32_t size = 0;
        stream.ReadBuffer(&size, sizeof size);
        if (size < 0 || size > stream.Size() - stream.Position()) Raise(EInvalidGraphic(msg::kInvalidBitmap));
        // A size of 0 is valid and means no picture; there is no file to parse.
        if (size == 0) {
          bitmap_->Assign(nullptr);
          return;
        }
        bitmap_->LoadFromBytes(stream.ReadString(size));
      },
      [this](TStream& stream) {
        const std::string name = "TBitmap";
        const uint8_t length = static_cast<uint8_t>(name.size());
        stream.WriteBuffer(&length, 1);
        stream.WriteString(name);
        const std::string bytes = bitmap_->SaveToBytes();
        const int32_t size = static_cast<int32_t>(bytes.size());
        stream.WriteBuffer(&size, sizeof size);
        stream.WriteString(bytes);
      },
      !bitmap_->Empty());
}

// ---- TImage

void TImage::DeclareProperties(TClassInfo& info) {
  using C = TImage;
  // The member pointers are captured by value because the parameters are gone once boolOf returns,
  // while the accessors are used later.
  auto boolOf = [&info](const char* name, bool (C::*get)() const, void (C::*set)(bool)) {
    PublishRead<C>(info, name, TTypeKind::tkEnumeration, "Boolean", [get](const C& c) { return (c.*get)(); },
                   [set](C& c, const Variant& v) { (c.*set)(v.AsBoolean()); });
  };
  boolOf("AutoSize", &C::AutoSize, &C::SetAutoSize);
  boolOf("Center", &C::Center, &C::SetCenter);
  boolOf("Proportional", &C::Proportional, &C::SetProportional);
  boolOf("Stretch", &C::Stretch, &C::SetStretch);
  boolOf("Transparent", &C::Transparent, &C::SetTransparent);
  // The form stream's "Picture.Data" reaches the picture's own value.
  PublishObjectProperty<C>(
      info, "Picture", "TPicture", [](const C& c) -> TObject* { return c.picture_; },
      std::function<void(C&, TObject*)>([](C& c, TObject* v) { c.SetPicture(dynamic_cast<TPersistent*>(v)); }),
      NotWritten<C>());
  PublishControlProperties(info, {"Hint", "ParentShowHint", "PopupMenu", "ShowHint", "OnDblClick", "OnMouseDown",
                                  "OnMouseMove", "OnMouseUp"});
}

TImage::TImage(TComponent* owner) : TGraphicControl(owner), picture_(Create<TPicture>()) {
  width_ = 105;
  height_ = 105;
  picture_->OnChange = [this] { PictureChanged(); };
}

TImage::~TImage() {
  // Unhooked first, so that a change reported while the picture is freed cannot call into a
  // control being destroyed.
  picture_->OnChange = nullptr;
  picture_->Free();
}

// An empty picture leaves the control's size alone, so clearing the picture does not shrink it to
// nothing.
void TImage::PictureChanged() {
  if (autoSize_ && !picture_->Empty() && !HasState(csLoading))
    SetBounds(left_, top_, picture_->Width(), picture_->Height());
  Invalidate();
}

void TImage::Loaded() {
  TGraphicControl::Loaded();
  // Makes up for the sizing skipped while loading. It works only if csLoading is off by now, so
  // the base call has to stay first.
  PictureChanged();
}

void TImage::SetAutoSize(bool value) {
  if (value == autoSize_) return;
  autoSize_ = value;
  // Turning AutoSize off only repaints; the control keeps the size it has.
  PictureChanged();
}

void TImage::SetCenter(bool value) {
  if (value == center_) return;
  center_ = value;
  Invalidate();
}

void TImage::SetStretch(bool value) {
  if (value == stretch_) return;
  stretch_ = value;
  Invalidate();
}

void TImage::SetProportional(bool value) {
  if (value == proportional_) return;
  proportional_ = value;
  Invalidate();
}

void TImage::SetTransparent(bool value) {
  if (value == transparent_) return;
  transparent_ = value;
  Invalidate();
}

// Proportional alone shrinks but does not enlarge. A 200 x 100 picture in a 105 x 105 control has
// aspect 2, so w = 105 and h = int(52.5) = 52; with Center it then moves down (105 - 52) / 2 = 26.
RECT TImage::DestRect() const {
  int w = picture_->Width(), h = picture_->Height();
  const int cw = width_, ch = height_;
  if (stretch_ || (proportional_ && (w > cw || h > ch))) {
    if (proportional_ && w > 0 && h > 0) {
      const double aspect = double(w) / double(h);
      if (w > h) {
        w = cw;
        h = int(cw / aspect);
        // Fitting the longer side may overflow the other: 200 x 100 in 300 x 50 first gives 300 x
        // 150, then falls back to 100 x 50.
        if (h > ch) {
          h = ch;
          w = int(ch * aspect);
        }
      } else {
        h = ch;
        w = int(ch * aspect);
        if (w > cw) {
          w = cw;
          h = int(cw / aspect);
        }
      }
    } else {
      w = cw;
      h = ch;
    }
  }
  RECT r{0, 0, w, h};
  // Offsets go negative for a picture larger than the control, which keeps its middle in view: 205
  // wide in 105 starts at -50.
  if (center_) OffsetRect(&r, (cw - w) / 2, (ch - h) / 2);
  return r;
}

void TImage::Paint(HDC dc) {
  if (picture_->Empty()) return;
  TBitmap& bitmap = picture_->Bitmap();
  const RECT r = DestRect();
  const int w = r.right - r.left, h = r.bottom - r.top, bw = bitmap.Width(), bh = bitmap.Height();
  HDC src = bitmap.Canvas().Handle();
  // COLORONCOLOR drops surplus pixels instead of combining them, so shrinking makes no mixed
  // colours. The old mode is put back at the end.
  const int oldMode = SetStretchBltMode(dc, COLORONCOLOR);
  if (!transparent_) {
    StretchBlt(dc, r.left, r.top, w, h, src, 0, 0, bw, bh, SRCCOPY);
  } else {
    // A mask of the pixels of the bottom-left pixel's colour; the picture XORed in, the
    // mask ANDed, the picture XORed again: the background stays where the mask is white.
    const uint32_t key = bitmap.Pixel(0, bh - 1);
    // Locals go in reverse order, so the selection ends before the mask bitmap and the memory DC
    // are released.
    const zel::ZMemoryDC maskDc(CreateCompatibleDC(dc));
    const zel::ZBitmap mask(CreateBitmap(bw, bh, 1, 1, nullptr));
    const zel::ZSelectObject maskSelected(maskDc.get(), mask.get());
    // Pixel has red in bits 16 to 23, COLORREF in the lowest byte: 0xFF0080 becomes RGB(255, 0,
    // 128). Copying to a monochrome bitmap turns pixels of the source's background colour white
    // and the rest black, so this colour picks the mask.
    const COLORREF oldSrcBk = SetBkColor(src, RGB((key >> 16) & 255, (key >> 8) & 255, key & 255));
    BitBlt(maskDc.get(), 0, 0, bw, bh, src, 0, 0, SRCCOPY);
    SetBkColor(src, oldSrcBk);
    // A monochrome source is drawn with the target's text colour for 0 bits and background colour
    // for 1 bits; black and white make the AND clear or keep whole pixels.
    const COLORREF oldText = ::SetTextColor(dc, RGB(0, 0, 0));
    const COLORREF oldBk = SetBkColor(dc, RGB(255, 255, 255));
    // With background 0x0F and picture 0x33 the first XOR gives 0x3C. Under white the AND keeps it
    // and the last XOR returns 0x0F; under black it becomes 0 and then 0x33.
    StretchBlt(dc, r.left, r.top, w, h, src, 0, 0, bw, bh, SRCINVERT);
    StretchBlt(dc, r.left, r.top, w, h, maskDc.get(), 0, 0, bw, bh, SRCAND);
    StretchBlt(dc, r.left, r.top, w, h, src, 0, 0, bw, bh, SRCINVERT);
    ::SetTextColor(dc, oldText);
    SetBkColor(dc, oldBk);
  }
  SetStretchBltMode(dc, oldMode);
}

void TImage::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  if (button == mbLeft) pressed_ = true;
  TGraphicControl::MouseDown(button, shift, x, y);
}

void TImage::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  // A click needs the left press and the release both on the control; it is worked out before
  // pressed_ is cleared, which happens wherever the button is released.
  const bool click = pressed_ && button == mbLeft && x >= 0 && y >= 0 && x < width_ && y < height_;
  if (button == mbLeft) pressed_ = false;
  TGraphicControl::MouseUp(button, shift, x, y);
  if (click) Click();
}

}  // namespace vcl
