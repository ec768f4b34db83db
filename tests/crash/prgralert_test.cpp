// The progress window: bar positions over weighted areas, texts, placement, sizes, the
// picture's blending, and closing only by the program (also from another thread).
#include <gtest/gtest.h>
#include <windows.h>

#include <commctrl.h>

#include <atomic>
#include <string>
#include <thread>

#include "testSupport.h"
#include "zelNVBitmap.h"
#include "zelNVPrgrAlert.h"

namespace {

using zel::TIProgressAlert;
using zel::ZRef;

ZRef<TIProgressAlert> NewAlert(const char* picture = "ZEIPLWAIT") {
  ZRef<TIProgressAlert> a;
  zel::NewProgressAlert("Please wait", GetModuleHandleA(nullptr), picture, &a);
  return a;
}

std::string Text(HWND w) {
  char buf[512] = {};
  GetWindowTextA(w, buf, sizeof(buf));
  return buf;
}

int BarPos(TIProgressAlert* a) { return int(SendMessageA(a->BarWindow(), PBM_GETPOS, 0, 0)); }

TEST(ProgressAlert, BarRunsOverWeightedAreas) {
  ZRef<TIProgressAlert> a = NewAlert();
  EXPECT_EQ(a->AddArea("first part", 1000), 0);
  EXPECT_EQ(a->AddArea("second part", 3000), 1);
  ASSERT_TRUE(a->Show(nullptr, true)) << "needs a display: run under Xvfb";
  EXPECT_FALSE(a->Show(nullptr, true)) << "already shown";
  EXPECT_EQ(Text(a->TextWindow()), "first part");
  struct Step {
    const char* what;
    void (*act)(TIProgressAlert*);
    int bar;
    const char* text;
  } steps[] = {
      {"500 of the first", [](TIProgressAlert* p) { p->SetPosition(500); }, 125, "first part"},
      {"first done", [](TIProgressAlert* p) { p->AreaDone(); }, 250, "second part"},
      {"500 of the second", [](TIProgressAlert* p) { p->SetPosition(500); }, 625, "second part"},
      {"area past the last", [](TIProgressAlert* p) { p->SetArea(2); }, 1000, "second part"},
      {"out of range is ignored", [](TIProgressAlert* p) { p->SetArea(7); }, 1000, "second part"},
  };
  for (const Step& s : steps) {
    s.act(a.get());
    EXPECT_EQ(BarPos(a.get()), s.bar) << s.what;
    EXPECT_EQ(a->Position(), s.bar) << s.what;
    EXPECT_EQ(Text(a->TextWindow()), s.text) << s.what;
  }
  EXPECT_EQ(a->GetArea(), 1);

  // An empty text repeats the previous one; the report object's calls by area index.
  a->ClearAreas();
  a->AddArea("threads", 100);
  a->AddArea("", 100);
  a->SetArea(1);
  EXPECT_EQ(Text(a->TextWindow()), "threads");
  a->SetAreaPosition(0, 1000);
  EXPECT_EQ(BarPos(a.get()), 500);
  a->FinishArea(1);
  EXPECT_EQ(BarPos(a.get()), 1000);

  // Areas of weight 0 only: position 0, no division.
  a->ClearAreas();
  a->AddArea("nothing", 0);
  a->SetPosition(700);
  EXPECT_EQ(a->Position(), 0);
  a->Close();
  EXPECT_FALSE(a->Visible());
}

// The same work driven only through the interface, as the report object and a host see it.
TEST(ProgressAlert, DrivenThroughItsInterface) {
  ZRef<zel::IProgressAlert> a = zel::MakeProgressAlert("Please wait", "ZEIPLWAIT", GetModuleHandleA(nullptr));
  ASSERT_TRUE(a);
  auto* window = dynamic_cast<TIProgressAlert*>(a.get());
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(a->GetTitle(), "Please wait");
  a->AddArea("first part", 1000);
  a->AddArea("second part", 3000);
  ASSERT_TRUE(a->Show(nullptr, true)) << "needs a display: run under Xvfb";
  EXPECT_FALSE(a->Show(nullptr, true));
  a->SetTitle("Sending");
  EXPECT_EQ(a->GetTitle(), "Sending");
  EXPECT_EQ(Text(window->Handle()), "Sending");
  // The position is the current area's; the bar runs over all areas.
  struct Step {
    const char* what;
    void (*act)(zel::IProgressAlert*);
    int area, position, bar;
    const char* text;
  } steps[] = {
      {"500 of the first", [](zel::IProgressAlert* p) { p->SetPosition(500); }, 0, 500, 125, "first part"},
      {"first done", [](zel::IProgressAlert* p) { p->AreaDone(); }, 1, 0, 250, "second part"},
      {"500 of the second", [](zel::IProgressAlert* p) { p->SetPosition(500); }, 1, 500, 625, "second part"},
      {"all done", [](zel::IProgressAlert* p) { p->AreaDone(); }, 1, 1000, 1000, "second part"},
      {"back to the first", [](zel::IProgressAlert* p) { p->SetArea(0); }, 0, 0, 0, "first part"},
      {"out of range is ignored", [](zel::IProgressAlert* p) { p->SetArea(3); }, 0, 0, 0, "first part"},
  };
  for (const Step& s : steps) {
    s.act(a.get());
    EXPECT_EQ(a->GetArea(), s.area) << s.what;
    EXPECT_EQ(a->GetPosition(), s.position) << s.what;
    EXPECT_EQ(BarPos(window), s.bar) << s.what;
    EXPECT_EQ(Text(window->TextWindow()), s.text) << s.what;
  }
  a->ClearAreas();
  EXPECT_EQ(a->GetArea(), 0);
  a->ProcessMessages();
  a->Close();
  EXPECT_FALSE(window->Visible());
}

// Each way the window lets the thread's messages through stops at a quit message and
// leaves it, with its exit code, for the thread's own loop.
TEST(ProgressAlert, AQuitMessageIsLeftForTheThreadsLoop) {
  struct Way {
    const char* name;
    bool showFirst;
    void (*act)(TIProgressAlert*);
  } ways[] = {
      {"messages let through", true, [](TIProgressAlert* p) { p->ProcessMessages(); }},
      {"bar moved", true, [](TIProgressAlert* p) { p->SetPosition(400); }},
      {"area done", true, [](TIProgressAlert* p) { p->AreaDone(); }},
      {"shown", false, [](TIProgressAlert* p) { ASSERT_TRUE(p->Show(nullptr, true)); }},
  };
  int code = 40;
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    ZRef<TIProgressAlert> a = NewAlert();
    a->AddArea("one", 100);
    a->AddArea("two", 100);
    if (way.showFirst) {
      ASSERT_TRUE(a->Show(nullptr, true)) << "needs a display: run under Xvfb";
    }
    PostQuitMessage(++code);
    way.act(a.get());
    MSG m{};
    const bool quit = PeekMessageA(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != FALSE;
    EXPECT_TRUE(quit) << "the quit message was lost";
    if (quit) {
      EXPECT_EQ(m.wParam, WPARAM(code));
    }
    a->Close();
    while (PeekMessageA(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
  }
}

void PressAltF4() {
  INPUT in[4] = {};
  const WORD keys[2] = {VK_MENU, VK_F4};
  for (int i = 0; i < 2; ++i) {
    in[i].type = INPUT_KEYBOARD;
    in[i].ki.wVk = keys[i];
    in[3 - i].type = INPUT_KEYBOARD;
    in[3 - i].ki.wVk = keys[i];
    in[3 - i].ki.dwFlags = KEYEVENTF_KEYUP;
  }
  SendInput(4, in, sizeof(INPUT));
}

TEST(ProgressAlert, UserCannotCloseButAWorkerCan) {
  ZRef<TIProgressAlert> a = NewAlert();
  ASSERT_TRUE(a->Show(nullptr, true));
  HWND w = a->Handle();
  ASSERT_TRUE(testsupport::WaitInFront(w));
  PressAltF4();
  PostMessageA(w, WM_SYSCOMMAND, SC_CLOSE, 0);
  PostMessageA(w, WM_CLOSE, 0, 0);
  // Alt+F4 taken, and what it and the two posts led to done.
  EXPECT_TRUE(testsupport::WaitInputTaken(w));
  EXPECT_TRUE(IsWindow(w)) << "the user closed the progress window";
  // The menu has no size, minimise, maximise or restore.
  HMENU menu = GetSystemMenu(w, FALSE);
  for (UINT cmd : {SC_SIZE, SC_MINIMIZE, SC_MAXIMIZE, SC_RESTORE})
    EXPECT_EQ(GetMenuState(menu, cmd, MF_BYCOMMAND), UINT(-1)) << std::hex << cmd;

  // A worker moves the bar (posted), changes the text and closes the window while this
  // thread serves its messages.
  a->AddArea("worker's area", 1000);
  std::atomic<bool> done{false};
  std::thread worker([&] {
    a->SetArea(1);
    a->SetPosition(1000);
    a->Close();
    done = true;
  });
  testsupport::WaitUntil([&] { return done.load(); });
  worker.join();
  testsupport::WaitUntil([&] { return !IsWindow(w); }, 2000);
  EXPECT_FALSE(IsWindow(w)) << "Close from a worker thread did not close";
  EXPECT_FALSE(a->Visible());
}

TEST(ProgressAlert, PlacementAndSize) {
  RECT work;
  ASSERT_TRUE(SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0));
  HWND before = GetForegroundWindow();

  ZRef<TIProgressAlert> quiet = NewAlert("");
  ASSERT_TRUE(quiet->Show(nullptr, false));
  ASSERT_TRUE(testsupport::WaitSettled(quiet->Handle()));
  RECT r;
  GetWindowRect(quiet->Handle(), &r);
  EXPECT_EQ(r.right, work.right - 2);
  EXPECT_EQ(r.bottom, work.bottom - 2);
  EXPECT_NE(GetForegroundWindow(), quiet->Handle()) << "shown without activation took the focus";
  (void)before;
  EXPECT_EQ(quiet->PictureButton(), nullptr);
  const int shortWidth = r.right - r.left, shortHeight = r.bottom - r.top;
  // Text 220 wide at least: window = 220 + 22 + the frames.
  EXPECT_EQ(shortWidth, 220 + 22 + 2 * GetSystemMetrics(SM_CXDLGFRAME));
  quiet->Close();

  // A long text wraps at 420: the window grows in height, not beyond that width.
  ZRef<TIProgressAlert> wide = NewAlert("");
  std::string longText;
  for (int i = 0; i < 40; ++i) longText += "report ";
  wide->AddArea(longText, 1000);
  ASSERT_TRUE(wide->Show(nullptr, true));
  ASSERT_TRUE(testsupport::WaitSettled(wide->Handle()));
  testsupport::WaitUntil([&] { return GetForegroundWindow() == wide->Handle(); });
  GetWindowRect(wide->Handle(), &r);
  EXPECT_LE(r.right - r.left, 420 + 22 + 2 * GetSystemMetrics(SM_CXDLGFRAME));
  EXPECT_GT(r.right - r.left, shortWidth);
  EXPECT_GT(r.bottom - r.top, shortHeight);
  // Centred, halves rounded toward zero.
  EXPECT_EQ(r.left, (GetSystemMetrics(SM_CXSCREEN) - (r.right - r.left)) / 2);
  EXPECT_EQ(GetForegroundWindow(), wide->Handle());
  wide->Close();

  // A wrongly named picture gives no picture; the real one a 32 x 32 button at (9, 9).
  ZRef<TIProgressAlert> pic = NewAlert();
  ASSERT_TRUE(pic->Show(nullptr, true));
  ASSERT_NE(pic->PictureButton(), nullptr);
  GetWindowRect(pic->PictureButton(), &r);
  POINT origin{0, 0};
  ClientToScreen(pic->Handle(), &origin);
  EXPECT_EQ(r.left - origin.x, 9);
  EXPECT_EQ(r.top - origin.y, 9);
  EXPECT_EQ(r.right - r.left, 32);
  pic->Close();
}

TEST(ProgressAlert, PictureIsBlendedOverTheFace) {
  // The formula itself: alpha 255 gives the pixel, alpha 0 the face (within the formula's
  // one step of rounding), half alpha the mean.
  uint32_t px[32 * 32], out[32 * 32];
  for (int i = 0; i < 32 * 32; ++i) px[i] = 0x00000000;
  px[0] = 0xFF123456;
  px[1] = 0x7F000000;
  px[2] = 0x00FFFFFF;
  zel::BlendPicture(px, RGB(200, 100, 50), out);
  EXPECT_EQ(out[0], 0x123456u);
  EXPECT_EQ(out[1], ((200 * 128) >> 8) << 16 | ((100 * 128) >> 8) << 8 | ((50 * 128) >> 8));
  EXPECT_NEAR(int(out[3] >> 16), 200, 1);
  EXPECT_NEAR(int((out[3] >> 8) & 255), 100, 1);
  EXPECT_NEAR(int(out[3] & 255), 50, 1);
  EXPECT_EQ(out[2], 0xC86432u) << "alpha 0 over a white pixel";

  // On screen: the frame pixel (opaque 40 40 40) and a transparent corner.
  ZRef<TIProgressAlert> a = NewAlert();
  ASSERT_TRUE(a->Show(nullptr, true));
  ASSERT_TRUE(testsupport::WaitSettled(a->Handle()));
  InvalidateRect(a->PictureButton(), nullptr, TRUE);
  ASSERT_TRUE(testsupport::WaitSettled(a->Handle()));
  RECT r;
  GetWindowRect(a->PictureButton(), &r);
  HDC screen = GetDC(nullptr);
  const COLORREF frame = GetPixel(screen, r.left + 10, r.top + 2);
  const COLORREF corner = GetPixel(screen, r.left, r.top);
  ReleaseDC(nullptr, screen);
  EXPECT_EQ(frame, RGB(0x40, 0x40, 0x40));
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  EXPECT_NEAR(GetRValue(corner), GetRValue(face), 1);
  EXPECT_NEAR(GetGValue(corner), GetGValue(face), 1);
  EXPECT_NEAR(GetBValue(corner), GetBValue(face), 1);
  // A screenshot for a person to look at.
  const std::string out_dir = [] {
    char b[MAX_PATH] = {};
    GetEnvironmentVariableA("ZEL_PNG_OUT", b, MAX_PATH);
    return std::string(b);
  }();
  if (!out_dir.empty()) {
    ZRef<zel::TINVBitmap> shot;
    if (zel::CaptureScreen(true, &shot)) shot->SavePng(out_dir + "\\progress.png", 0);
  }
  a->Close();
}

}  // namespace
