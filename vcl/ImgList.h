// Image lists: pictures of one size kept in order and drawn by index; a picture may have a
// colour that lets the background show through.
#pragma once
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "Components.h"
#include "Graphics.h"

namespace vcl {

class TImageList : public TComponent {
  VCL_CLASS_PROPS(TImageList, TComponent)
 public:
  static void DeclareProperties(TClassInfo& info);
  // A form stream keeps the pictures as "Bitmap": the list as the common controls' image
  // list writes itself to a stream (ImageList_Write), pictures and masks.
  void DefineProperties(TFiler& filer) override;
  // 16 x 16 pictures.
  explicit TImageList(TComponent* owner = nullptr);
  int Width() const { return width_; }
  int Height() const { return height_; }
  // Sets the size of the pictures; the list is cleared.
  void SetSize(int width, int height);
  int Count() const { return static_cast<int>(images_.size()); }
  // Appends the pictures of a strip: Width x Height pieces from the left (one at least, the
  // top left corner of a smaller image); returns the index of the first.
  int Add(TBitmap& image);
  // The same, the pixels of maskColor (0x00BBGGRR or a system colour) left out when drawn.
  int AddMasked(TBitmap& image, TColor maskColor);
  // Appends the strip of a bitmap resource of the module, masked by maskColor (clNone: not
  // masked); false, and nothing added, when there is no such resource.
  bool ResourceLoad(HINSTANCE instance, const std::string& name, TColor maskColor);
  void Clear() { images_.clear(); }
  // Takes the size and the pictures (masks too) of a common-controls image list written by
  // ImageList_Write; the pictures of a 32-bit list (ILC_COLOR32) keep their alpha channel.
  // Data that is not one raises EReadError and leaves the list as it was.
  void ReadImageListData(const std::string& bytes);
  // The pictures as a common-controls image list (ImageList_Write's bytes): a 32-bit one
  // with the alpha channels when the list was read from one or a picture has alpha.
  std::string WriteImageListData() const;
  // Whether the list keeps 32-bit pictures with alpha (ILC_COLOR32).
  bool HasAlphaDepth() const;
  // The alpha of picture index at (x, y): 255 where the picture has no alpha channel, 0
  // outside the list.
  int Alpha(int index, int x, int y) const;
  // Draws picture index with its top left corner at (x, y); nothing for an index outside
  // the list. A picture with alpha is blended over the canvas by it; a disabled picture is
  // drawn greyed.
  void Draw(TCanvas& canvas, int x, int y, int index, bool enabled = true);

 private:
  struct Image {
    std::unique_ptr<TBitmap> picture;
    // Row by row: the pixel lets the background show.
    std::vector<bool> clear;
    // Row by row, straight (not premultiplied); empty: the picture has no alpha channel.
    std::vector<uint8_t> alpha;
  };
  int AddStrip(TBitmap& image, bool masked, uint32_t maskRgb);
  int width_ = 16, height_ = 16;
  // Read from a 32-bit list.
  bool color32_ = false;
  std::vector<Image> images_;
};

}  // namespace vcl
