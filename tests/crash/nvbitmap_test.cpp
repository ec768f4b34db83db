// Bitmaps, their .bmp and palette PNG files, scaling and screenshots. The PNG files are
// decoded here (chunks, zlib stream, palette indexes); nvbitmap_check.py has Debian's
// pngcheck and Python's decoders read the files that this program writes into the folder
// named by ZEL_PNG_OUT.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "testSupport.h"
#include "zelByteOrder.h"
#include "zelNVBitmap.h"

namespace {

using zel::INVBitmap;
using zel::TINVBitmap;
using zel::ZRef;

uint32_t BE32(const std::string& s, size_t at) { return zel::GetBE32(&s[at]); }

struct Png {
  int width = 0, height = 0, depth = 0, colourType = 0;
  std::string palette, idat, rows;
  std::vector<std::string> order;
};

// Splits the file into chunks (checking every CRC) and inflates the image data.
::testing::AssertionResult Decode(const std::string& file, Png* png) {
  if (file.compare(0, 8, std::string("\x89PNG\r\n\x1a\n", 8)) != 0)
    return ::testing::AssertionFailure() << "no PNG signature";
  size_t at = 8;
  while (at + 12 <= file.size()) {
    const uint32_t len = BE32(file, at);
    if (at + 12 + len > file.size()) return ::testing::AssertionFailure() << "chunk cut short";
    const std::string type = file.substr(at + 4, 4), data = file.substr(at + 8, len);
    const uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(file.data() + at + 4), len + 4));
    if (crc != BE32(file, at + 8 + len)) return ::testing::AssertionFailure() << type << " CRC";
    png->order.push_back(type);
    if (type == "IHDR") {
      png->width = int(BE32(data, 0));
      png->height = int(BE32(data, 4));
      png->depth = uint8_t(data[8]);
      png->colourType = uint8_t(data[9]);
    } else if (type == "PLTE") {
      png->palette = data;
    } else if (type == "IDAT") {
      png->idat += data;
    }
    at += 12 + len;
  }
  if (at != file.size()) return ::testing::AssertionFailure() << "bytes after the last chunk";
  uLongf size = uLongf(png->height) * (uLongf(png->width) + 1) + 16;
  png->rows.assign(size, '\0');
  if (uncompress(reinterpret_cast<Bytef*>(&png->rows[0]), &size,
                 reinterpret_cast<const Bytef*>(png->idat.data()), uLong(png->idat.size())) != Z_OK)
    return ::testing::AssertionFailure() << "zlib stream does not inflate";
  png->rows.resize(size);
  return ::testing::AssertionSuccess();
}

// Index of the pixel (x, y from the top) in a decoded palette PNG.
int IndexAt(const Png& p, int x, int y) {
  if (p.depth == 8) return uint8_t(p.rows[size_t(y) * (p.width + 1) + 1 + x]);
  const size_t rowBytes = (size_t(p.width) + 1) / 2;
  const uint8_t b = uint8_t(p.rows[size_t(y) * (rowBytes + 1) + 1 + x / 2]);
  return x & 1 ? b & 15 : b >> 4;
}

// Pixel (x, y from the top) of a bitmap: blue, green, red.
uint8_t* PixelAt(TINVBitmap* b, int x, int y) {
  return b->Bits() + (size_t(b->GetHeight() - 1 - y) * b->GetWidth() + x) * 4;
}

void SetPixel(TINVBitmap* b, int x, int y, uint8_t r, uint8_t g, uint8_t bl) {
  uint8_t* p = PixelAt(b, x, y);
  p[0] = bl;
  p[1] = g;
  p[2] = r;
  p[3] = 0;
}

ZRef<TINVBitmap> Make(int w, int h) {
  ZRef<TINVBitmap> b(TINVBitmap::Create(w, h));
  EXPECT_TRUE(b) << w << "x" << h;
  return b;
}

// A screen-like picture: bands of flat colour, a gradient and some noise.
ZRef<TINVBitmap> Picture(int w, int h, unsigned seed, bool noisy) {
  ZRef<TINVBitmap> b = Make(w, h);
  std::mt19937 gen(seed);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      if (noisy) SetPixel(b.get(), x, y, uint8_t(gen()), uint8_t(gen()), uint8_t(gen()));
      else if (y < h / 3) SetPixel(b.get(), x, y, 0, 84, 166);
      else if (y < 2 * h / 3) SetPixel(b.get(), x, y, uint8_t(x * 255 / (w > 1 ? w - 1 : 1)), 200, 40);
      else SetPixel(b.get(), x, y, 236, 233, 216);
    }
  return b;
}

TEST(PngFile, EveryDepthModeAndSizeGivesAValidFile) {
  const std::string out = testsupport::Env("ZEL_PNG_OUT");
  struct Case {
    int w, h, mode;
    bool noisy;
    int bits;  // 8 palette, 4 grey
  } cases[] = {
      {1, 1, 0, false, 8},   {1, 1, 1, false, 4},     {7, 5, 0, false, 8},   {7, 5, 1, false, 4},
      {2, 3, 6, true, 8},    {33, 17, 2, false, 8},   {101, 67, 3, true, 8}, {640, 400, 2, true, 4},
      {64, 64, 255, true, 8}, {300, 200, 5, false, 8},
      {800, 600, 0, true, 8},  // the zlib stream is larger than the writer's first steps
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " mode " << c.mode);
    ZRef<TINVBitmap> b = Picture(c.w, c.h, unsigned(c.w * 31 + c.h), c.noisy);
    const std::string file = b->AsPngFile(uint8_t(c.mode));
    Png p;
    ASSERT_TRUE(Decode(file, &p));
    EXPECT_EQ(p.order, (std::vector<std::string>{"IHDR", "PLTE", "IDAT", "IEND"}));
    EXPECT_EQ(p.width, c.w);
    EXPECT_EQ(p.height, c.h);
    EXPECT_EQ(p.colourType, 3);
    EXPECT_EQ(p.depth, c.bits);
    EXPECT_EQ(p.palette.size(), c.bits == 8 ? 768u : 48u);
    EXPECT_EQ(p.idat.substr(0, 2), std::string("\x78\x01", 2));
    const size_t rowBytes = c.bits == 8 ? size_t(c.w) : (size_t(c.w) + 1) / 2;
    ASSERT_EQ(p.rows.size(), (rowBytes + 1) * c.h);
    EXPECT_EQ(BE32(p.idat, p.idat.size() - 4),
              uint32_t(adler32(1, reinterpret_cast<const Bytef*>(p.rows.data()), uInt(p.rows.size()))));
    for (int y = 0; y < c.h; ++y) EXPECT_EQ(p.rows[y * (rowBytes + 1)], 0) << "filter of row " << y;
    if (!out.empty()) {
      const std::string name = out + "\\p" + std::to_string(c.w) + "x" + std::to_string(c.h) + "m" +
                               std::to_string(c.mode) + ".png";
      EXPECT_TRUE(b->SavePng(name, uint8_t(c.mode)));
      EXPECT_EQ(testsupport::ReadFileBytes(name), file);
    }
  }
}

// Up to 256 colours, each alone in its 5-bit cell, are the palette and come back exact.
TEST(PngFile, DistinctCellColoursComeBackExact) {
  const uint32_t seed = testsupport::TestSeed();
  for (int count : {1, 2, 17, 256}) {
    SCOPED_TRACE(count);
    const int w = 32, h = 16;
    ZRef<TINVBitmap> b = Make(w, h);
    std::mt19937 gen{seed + static_cast<unsigned>(count)};
    std::vector<uint32_t> colours;
    for (int i = 0; i < count; ++i) {
      // Cell (i's bits spread over the channels), a random place inside the cell.
      const int cr = (i * 7) & 31, cg = (i >> 3) * 3 & 31, cb = (i * 13 + i / 5) & 31;
      colours.push_back(uint32_t((cr << 3 | (gen() & 7)) << 16 | (cg << 3 | (gen() & 7)) << 8 |
                                 (cb << 3 | (gen() & 7))));
    }
    // Cells must differ for the case to mean anything.
    for (int i = 0; i < count; ++i)
      for (int j = 0; j < i; ++j) ASSERT_NE(colours[i] & 0xF8F8F8, colours[j] & 0xF8F8F8) << i << " " << j;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const uint32_t c = colours[size_t((y * w + x) % count)];
        SetPixel(b.get(), x, y, uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c));
      }
    Png p;
    ASSERT_TRUE(Decode(b->AsPngFile(0), &p));
    ASSERT_EQ(p.palette.size(), 768u);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const int k = IndexAt(p, x, y);
        const uint32_t got = uint32_t(uint8_t(p.palette[k * 3])) << 16 |
                             uint32_t(uint8_t(p.palette[k * 3 + 1])) << 8 | uint8_t(p.palette[k * 3 + 2]);
        ASSERT_EQ(got, colours[size_t((y * w + x) % count)]) << x << "," << y;
      }
    // Entries that no box filled are black.
    for (size_t k = size_t(count) * 3; k < 768; ++k) EXPECT_EQ(p.palette[k], 0) << k;
  }
}

TEST(PngFile, GreyHasSixteenLevelsPacksOddWidthsAndLeavesTheBitmapAlone) {
  const uint8_t levels[16] = {0, 28, 52, 73, 92, 109, 125, 140, 155, 170, 185, 199, 213, 227, 241, 255};
  const int w = 257, h = 3;  // every grey value once in a row, odd width
  ZRef<TINVBitmap> b = Make(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t v = uint8_t(x > 255 ? 255 : x);
      if (y == 2) SetPixel(b.get(), x, y, 255, 0, 0);
      else SetPixel(b.get(), x, y, v, v, v);
    }
  const std::string before = b->AsBmpFile();
  Png p;
  ASSERT_TRUE(Decode(b->AsPngFile(1), &p));
  EXPECT_EQ(b->AsBmpFile(), before) << "the grey file changed the bitmap";
  ASSERT_EQ(p.palette.size(), 48u);
  for (int k = 0; k < 16; ++k)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(uint8_t(p.palette[k * 3 + c]), levels[k]);
  for (int x = 0; x < w; ++x) {
    const int v = x > 255 ? 255 : x;
    // (v x 77 + v x 151 + v x 28) >> 8 is v; the nearest level, the first on ties.
    int best = 0;
    for (int k = 1; k < 16; ++k)
      if (std::abs(v - levels[k]) < std::abs(v - levels[best])) best = k;
    EXPECT_EQ(IndexAt(p, x, 0), best) << x;
  }
  EXPECT_EQ(IndexAt(p, 0, 2), 3) << "pure red is grey (255 x 77) >> 8 = 76, nearest level 73";
  const size_t rowBytes = (w + 1) / 2;
  for (int y = 0; y < h; ++y) EXPECT_EQ(uint8_t(p.rows[y * (rowBytes + 1) + rowBytes]) & 15, 0) << y;
  // The colour file after the grey one still has colours.
  Png colour;
  ASSERT_TRUE(Decode(b->AsPngFile(0), &colour));
  const int k = IndexAt(colour, 0, 2);
  EXPECT_EQ(uint8_t(colour.palette[k * 3]), 255);
  EXPECT_EQ(uint8_t(colour.palette[k * 3 + 1]), 0);
}

TEST(PngFile, DepthModesChooseBetweenColourAndGrey) {
  // Noise: the colour file is far above 300 KB and the grey one smaller.
  ZRef<TINVBitmap> noisy = Picture(800, 500, 7, true);
  // Flat bands: the colour file is tiny.
  ZRef<TINVBitmap> flat = Picture(800, 500, 7, false);
  struct Case {
    TINVBitmap* b;
    int mode, bits;
  } cases[] = {{noisy.get(), 0, 8}, {noisy.get(), 1, 4}, {noisy.get(), 2, 4}, {noisy.get(), 5, 4},
               {noisy.get(), 6, 8}, {flat.get(), 1, 4},  {flat.get(), 2, 8},  {flat.get(), 5, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.b == flat.get() ? "flat" : "noisy") << " mode " << c.mode);
    Png p;
    ASSERT_TRUE(Decode(c.b->AsPngFile(uint8_t(c.mode)), &p));
    EXPECT_EQ(p.depth, c.bits);
  }
}

TEST(Bitmap, BmpFileResizeAndBadSizes) {
  ZRef<TINVBitmap> b = Picture(100, 50, 3, false);
  const std::string bmp = b->AsBmpFile();
  ASSERT_EQ(bmp.size(), 54u + 100 * 50 * 4);
  EXPECT_EQ(bmp.substr(0, 2), "BM");
  uint32_t size, offset, headerSize;
  std::memcpy(&size, bmp.data() + 2, 4);
  std::memcpy(&offset, bmp.data() + 10, 4);
  std::memcpy(&headerSize, bmp.data() + 14, 4);
  EXPECT_EQ(size, bmp.size());
  EXPECT_EQ(offset, 54u);
  EXPECT_EQ(headerSize, 40u);

  struct Case {
    int w, h, wantW, wantH;
  } sizes[] = {{40, 40, 40, 20}, {400, 100, 200, 100}, {10, 1000, 10, 5}, {200, 100, 200, 100}};
  for (const Case& c : sizes) {
    ZRef<INVBitmap> r = b->Resize(c.w, c.h);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->GetWidth(), c.wantW) << c.w << "x" << c.h;
    EXPECT_EQ(r->GetHeight(), c.wantH) << c.w << "x" << c.h;
  }
  // A flat area keeps its colour through the filter (away from the band edges).
  ZRef<INVBitmap> scaled = b->Resize(40, 40);
  auto* r = dynamic_cast<TINVBitmap*>(scaled.get());
  ASSERT_NE(r, nullptr) << "a copy of the same class";
  const uint8_t* p = PixelAt(r, 20, 2);
  EXPECT_NEAR(p[0], 166, 1);
  EXPECT_NEAR(p[1], 84, 1);
  EXPECT_NEAR(p[2], 0, 1);
  EXPECT_FALSE(b->Resize(0, 10));
  EXPECT_FALSE(TINVBitmap::Create(0, 5));
  EXPECT_FALSE(TINVBitmap::Create(-3, 5));

  // .bmp files load back through the same class.
  testsupport::TempFolder tmp;
  ASSERT_TRUE(b->SaveBmp(tmp.path() + "b.bmp"));
  ZRef<TINVBitmap> loaded;
  ASSERT_TRUE(zel::LoadImageBitmap(tmp.path() + "b.bmp", &loaded));
  EXPECT_EQ(loaded->GetWidth(), 100);
  EXPECT_EQ(loaded->GetHeight(), 50);
  EXPECT_EQ(std::memcmp(PixelAt(loaded.get(), 10, 40), PixelAt(b.get(), 10, 40), 3), 0);
  EXPECT_FALSE(zel::LoadImageBitmap(tmp.path() + "missing.bmp", &loaded));
  EXPECT_FALSE(loaded);
  EXPECT_FALSE(b->SavePng(tmp.path() + "no\\such\\folder.png", 0));
}

// Every operation reached through the interface alone, as a host that holds a screenshot
// or gives one to an assistant page reaches it.
TEST(Bitmap, OperationsThroughTheInterface) {
  ZRef<TINVBitmap> own = Picture(100, 50, 3, false);
  ZRef<INVBitmap> b(own.get());
  EXPECT_EQ(b->GetWidth(), 100);
  EXPECT_EQ(b->GetHeight(), 50);
  // Drawn into another bitmap at (5, 7): the first band's colour at the offset, the rest untouched.
  ZRef<TINVBitmap> target = Make(120, 70);
  std::memset(target->Bits(), 0xFF, 120 * 70 * 4);
  ASSERT_TRUE(b->Draw(target->DC(), 5, 7));
  GdiFlush();
  EXPECT_EQ(PixelAt(target.get(), 5, 7)[0], 166);
  EXPECT_EQ(PixelAt(target.get(), 5, 7)[1], 84);
  EXPECT_EQ(PixelAt(target.get(), 4, 7)[0], 0xFF);
  EXPECT_EQ(PixelAt(target.get(), 5, 6)[1], 0xFF);
  // The files as bytes and as files.
  testsupport::TempFolder tmp;
  const std::string bmp = b->AsBmpFile(), png = b->AsPngFile(0);
  EXPECT_EQ(bmp, own->AsBmpFile());
  ASSERT_TRUE(b->SaveBmp(tmp.path() + "i.bmp"));
  ASSERT_TRUE(b->SavePng(tmp.path() + "i.png", 0));
  EXPECT_EQ(testsupport::ReadFileBytes(tmp.path() + "i.bmp"), bmp);
  EXPECT_EQ(testsupport::ReadFileBytes(tmp.path() + "i.png"), png);
  Png decoded;
  ASSERT_TRUE(Decode(png, &decoded));
  EXPECT_EQ(decoded.width, 100);
  // Scaled within 40 x 40: the aspect ratio kept.
  ZRef<INVBitmap> scaled = b->Resize(40, 40);
  ASSERT_TRUE(scaled);
  EXPECT_EQ(scaled->GetWidth(), 40);
  EXPECT_EQ(scaled->GetHeight(), 20);
}

// ---------------------------------------------------------------------------------------
// Screenshots of our own windows.

LRESULT CALLBACK SolidProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_ERASEBKGND) {
    RECT r;
    GetClientRect(w, &r);
    HBRUSH brush = CreateSolidBrush(COLORREF(GetWindowLongPtrA(w, GWLP_USERDATA)));
    FillRect(HDC(wp), &r, brush);
    DeleteObject(brush);
    return 1;
  }
  return DefWindowProcA(w, m, wp, lp);
}

HWND SolidWindow(int x, int y, int w, int h, COLORREF colour) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = SolidProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "zelSolidTestWindow";
  RegisterClassA(&wc);
  HWND wnd = CreateWindowExA(WS_EX_TOPMOST, "zelSolidTestWindow", "", WS_POPUP, x, y, w, h, nullptr,
                             nullptr, GetModuleHandleA(nullptr), nullptr);
  if (wnd) {
    SetWindowLongPtrA(wnd, GWLP_USERDATA, LONG_PTR(colour));
    ShowWindow(wnd, SW_SHOWNOACTIVATE);
    UpdateWindow(wnd);
  }
  return wnd;
}

// Run by the capture test in a second process: a green window over part of ours, for
// as long as the first process needs it.
TEST(Capture, CoveringWindowOfAnotherProcess) {
  const std::string rect = testsupport::Env("ZEL_COVER_RECT");
  if (rect.empty()) GTEST_SKIP() << "helper of the capture test";
  int x, y, w, h;
  ASSERT_EQ(sscanf(rect.c_str(), "%d,%d,%d,%d", &x, &y, &w, &h), 4);
  HWND wnd = SolidWindow(x, y, w, h, RGB(0, 255, 0));
  ASSERT_NE(wnd, nullptr);
  SetWindowPos(wnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  // Served until the first process ends this one, at most 8 s.
  testsupport::PumpFor(8000);
  DestroyWindow(wnd);
}

TEST(Capture, OwnWindowsOnlyWhitensOthersAndCrops) {
  HWND ours = SolidWindow(100, 100, 200, 100, RGB(255, 0, 0));
  ASSERT_NE(ours, nullptr) << "needs a display: run under Xvfb";
  SetForegroundWindow(ours);
  ASSERT_TRUE(testsupport::WaitSettled(ours));
  // Another process covers the right half of our window.
  char self[MAX_PATH];
  GetModuleFileNameA(nullptr, self, MAX_PATH);
  SetEnvironmentVariableA("ZEL_COVER_RECT", "200,80,150,140");
  STARTUPINFOA si{};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi{};
  std::string cmd = std::string("\"") + self + "\" --gtest_filter=Capture.CoveringWindowOfAnotherProcess";
  ASSERT_TRUE(CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  SetEnvironmentVariableA("ZEL_COVER_RECT", nullptr);
  // Wait until the helper's window is there.
  HWND cover = nullptr;
  testsupport::WaitUntil([&] {
    HWND top = WindowFromPoint(POINT{250, 150});
    DWORD pid = 0;
    if (top) GetWindowThreadProcessId(top, &pid);
    if (pid == pi.dwProcessId) cover = top;
    return cover != nullptr;
  });
  ASSERT_NE(cover, nullptr) << "the covering window never came";
  // And until the screen shows it.
  testsupport::WaitUntil([] {
    HDC screen = GetDC(nullptr);
    const COLORREF c = GetPixel(screen, 260, 150);
    ReleaseDC(nullptr, screen);
    return c == RGB(0, 255, 0);
  });

  ZRef<TINVBitmap> shot;
  ASSERT_TRUE(zel::CaptureScreen(true, &shot));
  EXPECT_EQ(shot->GetWidth(), 200);
  EXPECT_EQ(shot->GetHeight(), 100);
  const uint8_t* left = PixelAt(shot.get(), 40, 50);
  EXPECT_EQ(left[2], 255);
  EXPECT_EQ(left[1], 0);
  const uint8_t* right = PixelAt(shot.get(), 160, 50);
  EXPECT_EQ(right[0], 255);
  EXPECT_EQ(right[1], 255) << "the covered part is white, not the other window's green";
  EXPECT_EQ(right[2], 255);

  // The whole screen, for comparison, shows the other window's green.
  ZRef<TINVBitmap> all;
  ASSERT_TRUE(zel::CaptureScreen(false, &all));
  const int vx = GetSystemMetrics(SM_XVIRTUALSCREEN), vy = GetSystemMetrics(SM_YVIRTUALSCREEN);
  const uint8_t* g = PixelAt(all.get(), 260 - vx, 150 - vy);
  EXPECT_EQ(g[1], 255);
  EXPECT_EQ(g[2], 0);

  // Minimised: nothing of ours shows, so there is no picture.
  ShowWindow(ours, SW_MINIMIZE);
  testsupport::WaitUntil([&] { return IsIconic(ours) != FALSE; });
  testsupport::WaitSettled(ours);
  EXPECT_FALSE(zel::CaptureScreen(true, &shot));
  EXPECT_FALSE(shot);

  TerminateProcess(pi.hProcess, 0);
  WaitForSingleObject(pi.hProcess, 10000);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  DestroyWindow(ours);
}

}  // namespace
