// Image lists: pictures of one size kept in order and drawn by index.
#pragma once
#include <memory>
#include <vector>

#include "Components.h"
#include "Graphics.h"

namespace vcl {

class TImageList : public TComponent {
  VCL_CLASS(TImageList, TComponent)
 public:
  // 16 x 16 pictures.
  explicit TImageList(TComponent* owner = nullptr);
  int Width() const { return width_; }
  int Height() const { return height_; }
  // Sets the size of the pictures; the list is cleared.
  void SetSize(int width, int height);
  int Count() const { return static_cast<int>(images_.size()); }
  // Appends a copy of the picture's top left Width x Height pixels; returns its index.
  int Add(TBitmap& image);
  void Clear() { images_.clear(); }
  // Draws picture index with its top left corner at (x, y); nothing for an index outside
  // the list. A disabled picture is drawn greyed.
  void Draw(TCanvas& canvas, int x, int y, int index, bool enabled = true);

 private:
  int width_ = 16, height_ = 16;
  std::vector<std::unique_ptr<TBitmap>> images_;
};

}  // namespace vcl
