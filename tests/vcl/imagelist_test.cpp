// Image lists: strips cut into pictures of the list's size, a mask colour that lets the
// canvas show through, greyed drawing, and loading from a bitmap resource.
#include <gtest/gtest.h>

#include <windows.h>

#include "Graphics.h"
#include "ImgList.h"

using namespace vcl;

namespace {

constexpr TColor kMagenta = 0xFF00FF;
constexpr TColor kGreen = 0x00FF00;

// A strip of three 16 x 16 pictures: red, green and blue squares, each with a magenta
// left half.
TBitmap* Strip() {
  TBitmap* b = Create<TBitmap>(48, 16);
  const TColor colours[] = {clRed, kGreen, clBlue};
  for (int k = 0; k < 3; ++k) {
    b->Canvas().Brush().SetColor(colours[k]);
    b->Canvas().FillRect(RECT{16 * k, 0, 16 * k + 16, 16});
    b->Canvas().Brush().SetColor(kMagenta);
    b->Canvas().FillRect(RECT{16 * k, 0, 16 * k + 8, 16});
  }
  return b;
}

TEST(ImageList, StripsAreCutAndMaskedPixelsLetTheCanvasShow) {
  TImageList list;
  TBitmap* strip = Strip();
  EXPECT_EQ(list.Add(*strip), 0);
  EXPECT_EQ(list.AddMasked(*strip, kMagenta), 3);
  strip->Free();
  ASSERT_EQ(list.Count(), 6);
  struct Case {
    int index;
    bool enabled;
    uint32_t left, right;  // 0x00RRGGBB at (2, 8) and (12, 8) over a white canvas
  } cases[] = {
      {0, true, 0xFF00FF, 0xFF0000},  // unmasked: magenta drawn
      {1, true, 0xFF00FF, 0x00FF00},
      {3, true, 0xFFFFFF, 0xFF0000},  // masked: the canvas shows
      {5, true, 0xFFFFFF, 0x0000FF},
      {4, false, 0xFFFFFF, 0xAAAAAA},  // greyed, still masked
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    TBitmap canvas(20, 16);
    canvas.Canvas().Brush().SetColor(clWhite);
    canvas.Canvas().FillRect(RECT{0, 0, 20, 16});
    list.Draw(canvas.Canvas(), 0, 0, c.index, c.enabled);
    EXPECT_EQ(canvas.Pixel(2, 8), c.left);
    EXPECT_EQ(canvas.Pixel(12, 8), c.right);
  }
}

TEST(ImageList, SmallImagesAndMissingResources) {
  TImageList list;
  list.SetSize(8, 8);
  TBitmap small(4, 4);
  EXPECT_EQ(list.Add(small), 0);
  EXPECT_EQ(list.Count(), 1) << "an image smaller than the size is one picture";
  EXPECT_FALSE(list.ResourceLoad(GetModuleHandleA(nullptr), "NOSUCHSTRIP", kMagenta));
  EXPECT_EQ(list.Count(), 1);
}

}  // namespace
