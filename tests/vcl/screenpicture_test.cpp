// The tests' pictures of windows: what the screen shows of a window is its latest painting,
// also when the window has just painted again and its thread has not been idle since.
#include <gtest/gtest.h>

#include <windows.h>

#include "testSupport.h"

namespace {

COLORREF g_fill = RGB(0, 0, 0);

LRESULT CALLBACK FillProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_ERASEBKGND) return 1;
  if (msg == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(w, &ps);
    HBRUSH b = CreateSolidBrush(g_fill);
    RECT r;
    GetClientRect(w, &r);
    FillRect(dc, &r, b);
    DeleteObject(b);
    EndPaint(w, &ps);
    return 0;
  }
  return DefWindowProcA(w, msg, wp, lp);
}

// A plain window of one colour, painted by this thread.
struct FillWindow {
  HWND handle = nullptr;
  FillWindow() {
    WNDCLASSA wc{};
    wc.lpfnWndProc = FillProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "ZelScreenPictureFill";
    wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    RegisterClassA(&wc);
    handle = CreateWindowExA(WS_EX_TOPMOST, wc.lpszClassName, "", WS_POPUP, 120, 120, 90, 60, nullptr, nullptr,
                             wc.hInstance, nullptr);
  }
  ~FillWindow() {
    if (handle) DestroyWindow(handle);
  }
};

uint32_t Rgb(COLORREF c) { return (uint32_t(GetRValue(c)) << 16) | (uint32_t(GetGValue(c)) << 8) | GetBValue(c); }

int CountColour(const testsupport::Picture& p, uint32_t colour) {
  int n = 0;
  for (uint32_t px : p.pixels) n += px == colour;
  return n;
}

TEST(ScreenPicture, ShowsTheLatestPaintingAtOnce) {
  g_fill = RGB(0, 0, 160);
  FillWindow fw;
  ASSERT_TRUE(fw.handle);
  ShowWindow(fw.handle, SW_SHOW);
  SetForegroundWindow(fw.handle);
  ASSERT_TRUE(testsupport::WaitInFront(fw.handle));
  ASSERT_TRUE(testsupport::WaitSettled(fw.handle));
  // Each picture is taken straight after the colour changes: the window paints it only while
  // it is captured, with no idle moment of its thread in between.
  const COLORREF colours[] = {RGB(200, 30, 30), RGB(30, 170, 60), RGB(250, 250, 20), RGB(0, 0, 160)};
  for (COLORREF c : colours) {
    g_fill = c;
    testsupport::Picture p = testsupport::CaptureWindow(fw.handle, true);
    ASSERT_FALSE(p.empty());
    EXPECT_EQ(p.width * p.height, CountColour(p, Rgb(c))) << std::hex << Rgb(c);
  }
}

}  // namespace
