// The rich-text editor form's glyphs and menu pictures.
#include "kxrichGlyphs.h"

#include "ImgList.h"
#include "SysUtils.h"
#include "kxrich.h"

namespace kx {

using namespace vcl;

namespace {

// The buttons and the bitmap each shows.
const struct {
  const char* button;
  const char* bitmap;
} kButtonGlyphs[] = {
    {"NewButton", "KXRICHNEW"},         {"PrintButton", "KXRICHPRINT"},
    {"FindButton", "KXRICHFIND"},       {"SpellButton", "KXRICHSPELL"},
    {"CutButton", "KXRICHCUT"},         {"CopyButton", "KXRICHCOPY"},
    {"PasteButton", "KXRICHPASTE"},     {"UndoButton", "KXRICHUNDO"},
    {"RedoButton", "KXRICHREDO"},       {"LoadButton1", "KXRICHLOAD"},
    {"SaveAsButton", "KXRICHSAVEAS"},   {"BoldButton", "KXRICHBOLD"},
    {"ItalicButton", "KXRICHITALIC"},   {"UnderlineButton", "KXRICHUNDERLINE"},
    {"ColorButton", "KXRICHCOLOR"},     {"LeftButton", "KXRICHLEFT"},
    {"CenterButton", "KXRICHCENTER"},   {"RightButton", "KXRICHRIGHT"},
    {"BulletButton", "KXRICHBULLET"},   {"HighlightButton", "KXRICHHIGHLIGHT"},
};

// The menu's pictures in image-index order: spelling, load, save as, print, undo, redo,
// paste, cut, copy, find, bullet style, font, paragraph.
const char* const kMenuImages[] = {
    "KXRICHSPELL", "KXRICHLOAD", "KXRICHSAVEAS", "KXRICHPRINT", "KXRICHUNDO",   "KXRICHREDO",      "KXRICHPASTE",
    "KXRICHCUT",   "KXRICHCOPY", "KXRICHFIND",   "KXRICHBULLET", "KXRICHFONT", "KXRICHPARAGRAPH",
};

void LoadBitmap(TBitmap& bitmap, const char* name) {
  if (!bitmap.LoadFromResourceName(HInstance(), name) || bitmap.Empty())
    throw EInvalidOperation(std::string("Recurso ") + name + " n\xe3o encontrado");
}

}  // namespace

void kxRichEditFormGlyphs(TkxRichEditForm* form) {
  for (const auto& g : kButtonGlyphs) {
    TSpeedButton* button = form->Button(g.button);
    if (!button) continue;
    LoadBitmap(button->Glyph(), g.bitmap);
    button->SetCaption("");
  }
  auto* images = Create<TImageList>(form);
  images->SetName("ImageList1");
  images->SetSize(16, 16);
  TBitmap picture;
  for (const char* name : kMenuImages) {
    LoadBitmap(picture, name);
    // The bottom-left pixel (0x00RRGGBB) as a colour (0x00BBGGRR).
    const uint32_t key = picture.Pixel(0, picture.Height() - 1);
    images->AddMasked(picture, TColor(((key & 0xFF) << 16) | (key & 0xFF00) | ((key >> 16) & 0xFF)));
  }
}

}  // namespace kx
