// The rich-text editor form's pictures: the glyphs of its tool-bar and format-bar buttons and
// the image list of its main menu, from the module's bitmaps "KXRICH<NAME>" (16 x 16, the
// bottom-left pixel's colour lets the background show).
#pragma once

namespace kx {

class TkxRichEditForm;

// Gives each speed button of both bars its glyph and no caption, and makes the menu's image
// list "ImageList1" (owned by the form) with the pictures at the menu items' image indexes.
// A missing bitmap raises EInvalidOperation naming it.
void kxRichEditFormGlyphs(TkxRichEditForm* form);

}  // namespace kx
