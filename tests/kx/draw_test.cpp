// Cell texts and button glyphs drawn on a bitmap and probed pixel by pixel.
#include <gtest/gtest.h>

#include <vector>

#include "Graphics.h"
#include "kxDraw.h"
#include "testSupport.h"

using namespace kx;
using vcl::TBitmap;

namespace {

struct Box {
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;  // inclusive
  bool empty() const { return right < 0; }
};

// The bounding box of the pixels of one colour, inside a margin.
Box BoxOf(const TBitmap& b, uint32_t rgb, int margin = 0) {
  Box box;
  for (int y = margin; y < b.Height() - margin; ++y)
    for (int x = margin; x < b.Width() - margin; ++x)
      if (b.Pixel(x, y) == rgb) {
        box.left = std::min(box.left, x);
        box.top = std::min(box.top, y);
        box.right = std::max(box.right, x);
        box.bottom = std::max(box.bottom, y);
      }
  return box;
}

// Runs of one colour along a row: (start, length).
std::vector<std::pair<int, int>> RunsOnRow(const TBitmap& b, int y, uint32_t rgb) {
  std::vector<std::pair<int, int>> runs;
  for (int x = 0; x < b.Width(); ++x) {
    if (b.Pixel(x, y) != rgb) continue;
    if (!runs.empty() && runs.back().first + runs.back().second == x)
      ++runs.back().second;
    else
      runs.push_back({x, 1});
  }
  return runs;
}

// The drawing kept as a test artifact, to look at when a probe fails.
void Keep(TBitmap& b, const std::string& tag) {
  testsupport::SaveArtifactPng(testsupport::CaptureDC(b.Canvas().Handle(), b.Width(), b.Height()), tag);
}

uint32_t Rgb(COLORREF c) { return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c); }

TEST(KxDraw, EllipsisDotsScaleWithTheButton) {
  const struct {
    int width, height, state;
    int dot, gap;
  } cases[] = {{16, 16, 0, 2, 4}, {16, 16, 2, 2, 4}, {24, 20, 0, 3, 6}, {7, 7, 0, 1, 2}};
  for (const auto& c : cases) {
    TBitmap b(c.width, c.height);
    RECT r = {0, 0, c.width, c.height};
    kxDrawEllipsis(b.Canvas(), r, c.state, true, true, 0);
    Keep(b, std::to_string(c.width) + "x" + std::to_string(c.height) + "-state" + std::to_string(c.state));
    Box box = BoxOf(b, 0);
    ASSERT_FALSE(box.empty()) << c.width;
    EXPECT_EQ(box.bottom - box.top + 1, c.dot) << c.width;
    auto runs = RunsOnRow(b, box.top, 0);
    ASSERT_EQ(runs.size(), 3u) << c.width;
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(runs[i].second, c.dot) << c.width;
    EXPECT_EQ(runs[1].first - runs[0].first, c.gap) << c.width;
    EXPECT_EQ(runs[2].first - runs[1].first, c.gap) << c.width;
    // Pressed, the dots move one pixel down and right.
    int centre = c.width / 2 - (c.state == 2 ? 0 : 1);
    EXPECT_EQ(runs[1].first, centre) << c.width;
  }
  // With its edge, a raised button keeps the dots black.
  TBitmap b(16, 16);
  RECT r = {0, 0, 16, 16};
  kxDrawEllipsis(b.Canvas(), r, 0, false, false, 0);
  EXPECT_EQ(b.Pixel(8 - 1, 8 - 1), 0u);
  EXPECT_EQ(b.Pixel(0, 8), Rgb(GetSysColor(COLOR_3DLIGHT)));
  EXPECT_EQ(b.Pixel(1, 8), Rgb(GetSysColor(COLOR_BTNHIGHLIGHT)));
}

TEST(KxDraw, ComboButtonStates) {
  std::vector<std::vector<uint32_t>> looks;
  const struct {
    int state;
    uint16_t mouse;
    bool enabled;
  } cases[] = {{0, 0, true}, {1, 0, true}, {1, 0x8000, true}, {0, 0, false}};
  for (const auto& c : cases) {
    TBitmap b(17, 21);
    RECT r = {0, 0, 17, 21};
    kxDrawComboButton(b.Canvas(), r, c.state, c.mouse, c.enabled);
    Keep(b, "state" + std::to_string(c.state) + (c.mouse ? "-held" : "") + (c.enabled ? "" : "-disabled"));
    std::vector<uint32_t> px;
    for (int y = 0; y < 21; ++y)
      for (int x = 0; x < 17; ++x) px.push_back(b.Pixel(x, y));
    looks.push_back(px);
    Box arrow = BoxOf(b, c.enabled ? Rgb(GetSysColor(COLOR_BTNTEXT)) : Rgb(GetSysColor(COLOR_GRAYTEXT)), 3);
    EXPECT_FALSE(arrow.empty()) << c.state << c.enabled;
    if (!arrow.empty()) {
      EXPECT_GT(arrow.right - arrow.left, arrow.bottom - arrow.top);  // pointing down
    }
  }
  EXPECT_NE(looks[0], looks[1]);  // pushed
  EXPECT_EQ(looks[0], looks[2]);  // mouse button still held: drawn up
  EXPECT_NE(looks[0], looks[3]);  // disabled
}

TEST(KxDraw, TextsOnOneLineWrappedAndWithEllipsis) {
  const char* text = "Nome do cliente muito comprido";
  auto draw = [&](int height, unsigned options, TAlignment align) {
    auto b = std::make_unique<TBitmap>(90, height);
    b->Canvas().Brush().SetColor(vcl::clWhite);
    b->Canvas().Font().SetColor(vcl::clBlack);
    b->Canvas().Font().SetName("Tahoma");
    b->Canvas().Font().SetHeight(-11);
    RECT r = {0, 0, 90, height};
    kxDrawTextInRect(b->Canvas(), r, 2, options, align, text, 2);
    Keep(*b, "h" + std::to_string(height) + "-options" + std::to_string(options) + "-align" + std::to_string(int(align)));
    return b;
  };
  // Asked to wrap in a rectangle one line high, the text stays on one line.
  auto one = draw(18, kxdtWordWrap, taLeftJustify);
  Box a = BoxOf(*one, 0);
  ASSERT_FALSE(a.empty());
  EXPECT_LT(a.bottom - a.top, 14);
  // Tall enough, it wraps onto more lines.
  auto tall = draw(60, kxdtWordWrap, taLeftJustify);
  Box t = BoxOf(*tall, 0);
  EXPECT_GT(t.bottom - t.top, 14);
  // With the ellipsis it never wraps, and it ends inside the rectangle.
  auto ell = draw(60, kxdtWordWrap | kxdtEllipsis, taLeftJustify);
  Box e = BoxOf(*ell, 0);
  EXPECT_LT(e.bottom - e.top, 14);
  EXPECT_LT(e.right, 90);
  // Right-justified text ends two pixels before the rectangle's end, left starts at the indent.
  auto right = draw(18, 0, taRightJustify);
  auto left = draw(18, 0, taLeftJustify);
  EXPECT_GE(BoxOf(*left, 0).left, 2);
  EXPECT_LE(BoxOf(*right, 0).right, 90 - 2);
  // Without fill the background stays.
  TBitmap keep(40, 18);
  keep.Canvas().Brush().SetColor(vcl::clRed);
  RECT all = {0, 0, 40, 18};
  keep.Canvas().FillRect(all);
  keep.Canvas().Brush().SetColor(vcl::clWhite);
  kxDrawTextInRect(keep.Canvas(), all, 0, kxdtNoFill, taLeftJustify, "", 0);
  EXPECT_EQ(keep.Pixel(30, 10), 0xFF0000u);
}

TEST(KxDraw, SelectionFrameAndOneLineTest) {
  TBitmap b(30, 20);
  RECT r = {2, 2, 28, 18};
  kxDrawSelectionFrame(b.Canvas(), r);
  Keep(b, "frame");
  Box frame = BoxOf(b, Rgb(GetSysColor(COLOR_HIGHLIGHT)));
  ASSERT_FALSE(frame.empty());
  EXPECT_EQ(frame.left, 2);
  EXPECT_EQ(frame.right, 27);
  EXPECT_EQ(b.Pixel(15, 10), 0xFFFFFFu);  // the inside is left alone

  HDC dc = b.Canvas().Handle();
  RECT line = {0, 0, 100, 16};
  RECT three = {0, 0, 100, 60};
  EXPECT_TRUE(kxRectHoldsOneLine(dc, line, DT_WORDBREAK));
  EXPECT_FALSE(kxRectHoldsOneLine(dc, three, DT_WORDBREAK));
  EXPECT_EQ(vcl::ColorToRGB(vcl::clHighlight), GetSysColor(COLOR_HIGHLIGHT));
  EXPECT_EQ(vcl::ColorToRGB(0x123456), 0x123456u);
}

}  // namespace
