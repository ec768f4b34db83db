// The set's rich edit as a window: its class by version, the version in form files, text
// search direction, content kept through a new window, links (what a click opens), the
// formatting rectangle in window and printer width, and the keys it shares with a grid.
#include <gtest/gtest.h>

#include <windows.h>
#include <richedit.h>

#include <cstring>
#include <string>
#include <vector>

#include "FormReader.h"
#include "FormWriter.h"
#include "Forms.h"
#include "Grids.h"
#include "Printers.h"
#include "kxriched.h"
#include "testSupport.h"
#include "../vcl/uiInput.h"

using namespace vcl;
using kx::TkxCustomRichEdit;
using kx::TkxDBRichEdit;

namespace {

TForm* SharedForm() {
  static TForm* form = [] {
    TForm* f = Create<TForm>();
    f->SetBounds(40, 40, 640, 420);
    ui::ShowInFront(f);
    return f;
  }();
  return form;
}

TkxCustomRichEdit* NewRich(TWinControl* parent, int left = 10, int top = 10, int width = 300, int height = 120) {
  auto* r = Create<TkxCustomRichEdit>(SharedForm());
  r->SetParent(parent);
  r->SetBounds(left, top, width, height);
  return r;
}

std::string ClassOf(HWND h) {
  char name[64] = {};
  GetClassNameA(h, name, sizeof name);
  return name;
}

bool SameClass(HWND h, const char* name) { return lstrcmpiA(ClassOf(h).c_str(), name) == 0; }

// Bold, italic and colour of the character at pos.
struct Format {
  DWORD effects;
  COLORREF color;
  LONG height;
  bool operator==(const Format& o) const { return effects == o.effects && color == o.color && height == o.height; }
};

Format FormatAt(HWND h, LONG pos) {
  CHARRANGE sel{pos, pos + 1};
  SendMessageA(h, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&sel));
  CHARFORMATA f{};
  f.cbSize = sizeof f;
  SendMessageA(h, EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&f));
  return {f.dwEffects & (CFE_BOLD | CFE_ITALIC | CFE_UNDERLINE | CFE_AUTOCOLOR), f.crTextColor, f.yHeight};
}

// The rectangles the thread sends with EM_SETRECT while it lives (the window itself may
// adjust what it keeps to its client area).
class SentRects {
 public:
  SentRects() {
    current_ = this;
    hook_ = SetWindowsHookExA(WH_CALLWNDPROC, Hook, nullptr, GetCurrentThreadId());
  }
  ~SentRects() {
    UnhookWindowsHookEx(hook_);
    current_ = nullptr;
  }
  SentRects(const SentRects&) = delete;
  SentRects& operator=(const SentRects&) = delete;
  std::vector<RECT> rects;

 private:
  static LRESULT CALLBACK Hook(int code, WPARAM wParam, LPARAM lParam) {
    const auto* m = reinterpret_cast<const CWPSTRUCT*>(lParam);
    if (code == HC_ACTION && current_ && m->message == EM_SETRECT && m->lParam)
      current_->rects.push_back(*reinterpret_cast<const RECT*>(m->lParam));
    return CallNextHookEx(nullptr, code, wParam, lParam);
  }
  static SentRects* current_;
  HHOOK hook_;
};
SentRects* SentRects::current_ = nullptr;

std::string Text(const RECT& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom);
}

// ---- window class and form files

TEST(RichEdit, WindowClassByVersionAndOption) {
  struct Case {
    bool option1;
    const char* className;
  } cases[] = {{false, "RichEdit20A"}, {true, "RICHEDIT"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.className);
    auto* r = Create<TkxDBRichEdit>(SharedForm());
    static_cast<TControl*>(r)->SetParent(SharedForm());
    r->ExtraOptions()[1] = Variant(c.option1);
    EXPECT_TRUE(SameClass(r->Handle(), c.className)) << ClassOf(r->Handle());
    EXPECT_NE(r->OleInterface(), nullptr);
    r->Free();
  }
}

// A form with one rich edit, as an older tool wrote it: no version value, no "Data", the
// RTF kept as the text of Lines.
std::string FormWithoutVersion() {
  TWriter w;
  w.WriteBytes("TPF0", 4);
  w.WriteName("TForm");
  w.WriteName("Form1");
  w.WriteName("");
  w.WriteName("TkxDBRichEdit");
  w.WriteName("Rich1");
  w.WriteName("Lines");
  w.WriteListBegin();
  w.WriteString("{\\rtf1\\ansi {\\b bold} text}");
  w.WriteListEnd();
  w.WriteName("");
  w.WriteName("");
  w.WriteName("");
  return w.Bytes();
}

TEST(RichEdit, AFormFileWithoutVersionReadsVersionOneAndWritesTwo) {
  RegisterComponentClass<TForm>();
  RegisterComponentClass<TkxDBRichEdit>();  // what the set's start-up registers
  TComponent owner(nullptr);
  auto* form = dynamic_cast<TForm*>(ReadComponentStream(FormWithoutVersion(), &owner));
  ASSERT_NE(form, nullptr);
  auto* rich = dynamic_cast<TkxDBRichEdit*>(form->FindComponent("Rich1"));
  ASSERT_NE(rich, nullptr);
  EXPECT_EQ(rich->RichEditVersion(), 1);
  EXPECT_TRUE(SameClass(rich->Handle(), "RICHEDIT")) << ClassOf(rich->Handle());
  // The text of Lines was read again as RTF.
  EXPECT_EQ(rich->Text(), "bold text");
  EXPECT_TRUE(FormatAt(rich->Handle(), 0).effects & CFE_BOLD);
  EXPECT_FALSE(FormatAt(rich->Handle(), 6).effects & CFE_BOLD);
  EXPECT_FALSE(rich->PlainText());
  // Published parts written and read back.
  rich->PrintMargins()->SetLeft(0.75);
  rich->EditorPosition()->Width = 420;

  const std::string bytes = WriteComponentStream(form);
  EXPECT_EQ(rich->RichEditVersion(), 2);
  // The name, then the value 2 as the smallest integer.
  EXPECT_NE(bytes.find(std::string("\x0fRichEditVersion\x02\x02", 18)), std::string::npos);
  EXPECT_LT(bytes.find("RichEditVersion"), bytes.find("Data"));

  TComponent other(nullptr);
  auto* back = dynamic_cast<TForm*>(ReadComponentStream(bytes, &other));
  ASSERT_NE(back, nullptr);
  auto* again = dynamic_cast<TkxDBRichEdit*>(back->FindComponent("Rich1"));
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->RichEditVersion(), 2);
  EXPECT_TRUE(SameClass(again->Handle(), "RichEdit20A")) << ClassOf(again->Handle());
  EXPECT_EQ(again->Text(), "bold text");
  EXPECT_TRUE(FormatAt(again->Handle(), 0).effects & CFE_BOLD);
  EXPECT_EQ(again->PrintMargins()->Left(), 0.75);
  EXPECT_EQ(again->EditorPosition()->Width, 420);
}

// ---- search direction

TEST(RichEdit, FindTextMessageSearchesDownInVersionTwo) {
  struct Case {
    bool passUnchanged;  // ExtraOptions[0]
    LONG found;
  } cases[] = {{false, 8}, {true, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.passUnchanged);
    TkxCustomRichEdit* r = NewRich(SharedForm());
    r->ExtraOptions()[0] = Variant(c.passUnchanged);
    HWND h = r->Handle();
    SetWindowTextA(h, "one two one two one");
    // From position 5: the window's own direction without FR_DOWN is upwards, to the start.
    FINDTEXTA find{};
    find.chrg = {5, -1};
    find.lpstrText = "one";
    EXPECT_EQ(SendMessageA(h, EM_FINDTEXT, 0, reinterpret_cast<LPARAM>(&find)), c.found);
    r->Free();
  }
}

// ---- a new window keeps the content

TEST(RichEdit, RecreatedWindowKeepsFormattedContent) {
  TkxCustomRichEdit* r = NewRich(SharedForm());
  HWND h = r->Handle();
  r->InheritedLines().SetText("plain bold red");
  // Whole points: RTF keeps sizes in half points.
  CHARRANGE all{0, -1};
  SendMessageA(h, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&all));
  r->SelAttributes().SetSize(10);
  CHARRANGE bold{6, 10};
  SendMessageA(h, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&bold));
  r->SelAttributes().SetStyle(fsBold);
  CHARRANGE red{11, 14};
  SendMessageA(h, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&red));
  r->SelAttributes().SetColor(TColor(RGB(200, 0, 0)));
  r->SelAttributes().SetSize(14);
  const LONG probes[] = {0, 7, 12};
  std::vector<Format> before;
  for (LONG p : probes) before.push_back(FormatAt(h, p));
  ASSERT_FALSE(before[0] == before[1]);
  ASSERT_FALSE(before[1] == before[2]);

  // Both ways a window is made again: directly, and by an option that needs a new window.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    CHARRANGE sel{6, 10};
    SendMessageA(h, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&sel));
    if (round == 0) {
      r->RecreateWnd();
      // Each new window gets its OLE interface.
      EXPECT_NE(r->OleInterface(), nullptr);
    } else {
      r->SetOleOptions(kx::TkxRichEditOleOptions(kx::kxBit(kx::reoAdjustPopupMenu) | kx::kxBit(kx::reoDisableOLE)));
    }
    HWND now = r->Handle();
    h = now;
    CHARRANGE kept{};
    SendMessageA(now, EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&kept));
    EXPECT_EQ(kept.cpMin, 6);
    EXPECT_EQ(kept.cpMax, 10);
    EXPECT_EQ(r->Text(), "plain bold red");
    for (size_t i = 0; i < std::size(probes); ++i) {
      Format f = FormatAt(now, probes[i]);
      EXPECT_TRUE(f == before[i]) << probes[i] << " " << f.effects << "/" << before[i].effects << " " << f.color << "/"
                                  << before[i].color << " " << f.height << "/" << before[i].height;
    }
  }
  // With OLE turned off the window has no OLE interface.
  EXPECT_EQ(r->OleInterface(), nullptr);
  r->Free();
}

// ---- links

struct LaunchRecorder {
  std::vector<std::string> launched;
  kx::TkxURLLauncher old;
  LaunchRecorder() {
    old = kx::kxSetURLLauncher([this](HWND, const std::string& url) { launched.push_back(url); });
  }
  ~LaunchRecorder() { kx::kxSetURLLauncher(old); }
};

TEST(RichEdit, ClickedLinkOpensOnlyWebAndMailWithoutHandler) {
  enum Handler { None, ClearsUseDefault, LeavesUseDefault };
  struct Case {
    const char* link;
    Handler handler;
    bool launched;
  } cases[] = {
      {"http://example.com/page", None, true},
      {"https://example.com/x", None, true},
      {"mailto:someone@example.com", None, true},
      {"file://c:/windows/notepad.exe", None, false},
      {"ftp://example.com/file", None, false},
      {"http://example.com/page", ClearsUseDefault, false},
      {"http://example.com/page", LeavesUseDefault, true},
      {"file://c:/windows/notepad.exe", LeavesUseDefault, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.link) + " handler " + std::to_string(c.handler));
    LaunchRecorder recorder;
    TkxCustomRichEdit* r = NewRich(SharedForm(), 10, 10, 400, 120);
    std::vector<std::string> handled;
    if (c.handler != None)
      r->OnURLOpen = [&](TkxCustomRichEdit*, const std::string& url, bool& useDefault) {
        handled.push_back(url);
        if (c.handler == ClearsUseDefault) useDefault = false;
      };
    r->SetAutoURLDetect(true);
    HWND h = r->Handle();
    const std::string text = std::string("go ") + c.link + " now";
    SetWindowTextA(h, text.c_str());
    ASSERT_TRUE(testsupport::WaitSettled(h));
    // The middle of the link.
    POINTL at{};
    SendMessageA(h, EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&at), LPARAM(3 + std::strlen(c.link) / 2));
    ui::ClickAt(h, at.x + 1, at.y + 4);
    testsupport::WaitInputTaken(SharedForm()->Handle());
    if (c.handler != None) {
      ASSERT_EQ(handled.size(), 1u);
      EXPECT_EQ(handled[0], c.link);
    }
    EXPECT_EQ(recorder.launched, c.launched ? std::vector<std::string>{c.link} : std::vector<std::string>{});
    r->Free();
  }
}

// ---- showing

// Shown inside a parent without width or height, an aligned rich edit is placed again by
// its parent, unless ExtraOptions[2] says not to; hiding asks for nothing.
TEST(RichEdit, ShownInAParentWithoutWidthOrHeightItIsPlacedAgain) {
  struct Case {
    const char* what;
    int panelWidth, panelHeight;
    bool option2;
    bool placedAgain;
  } cases[] = {
      {"no width", 0, 150, false, true},
      {"no height", 260, 0, false, true},
      {"no width, option 2", 0, 150, true, false},
      {"no height, option 2", 260, 0, true, false},
      {"width and height", 260, 150, false, false},
  };
  const RECT moved{7, 9, 307, 49};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto* panel = Create<TPanel>(SharedForm());
    panel->SetParent(SharedForm());
    panel->SetBounds(20, 200, c.panelWidth, c.panelHeight);
    panel->SetVisible(false);
    // The panel's window stands already: showing it makes only the rich edit's window, and
    // what places the rich edit then is the rich edit's own step.
    panel->Handle();
    auto* r = Create<TkxDBRichEdit>(SharedForm());
    static_cast<TControl*>(r)->SetParent(panel);
    r->ExtraOptions()[2] = Variant(c.option2);
    r->SetAlign(alTop);
    // Put off its aligned place while the panel is hidden.
    r->SetBounds(moved.left, moved.top, moved.right - moved.left, moved.bottom - moved.top);
    panel->SetVisible(true);
    ASSERT_TRUE(r->Showing());
    const RECT client = panel->ClientRect();
    const RECT aligned{client.left, client.top, client.right, client.top + moved.bottom - moved.top};
    EXPECT_EQ(Text(r->BoundsRect()), Text(c.placedAgain ? aligned : moved));
    r->SetBounds(moved.left, moved.top, moved.right - moved.left, moved.bottom - moved.top);
    panel->SetVisible(false);
    EXPECT_EQ(Text(r->BoundsRect()), Text(moved));
    r->Free();
    panel->Free();
  }
}

// ---- the formatting rectangle

TEST(RichEdit, FormattingRectangleInWindowAndPrinterWidth) {
  HDC screen = GetDC(nullptr);
  HDC device = CreateCompatibleDC(screen);
  ReleaseDC(nullptr, screen);
  const int ppi = Screen()->PixelsPerInch();
  enum PrinterKind { NoDevices, LetterAt300 };
  struct Case {
    const char* what;
    kx::TkxRichEditWidth width;
    TBorderStyle border;
    PrinterKind printer;
    RECT expected;  // with the control 300 x 120
  } cases[] = {
      {"window, border", kx::rewWindowSize, bsSingle, LetterAt300, {0, 2, 296, 120}},
      {"window, no border", kx::rewWindowSize, bsNone, LetterAt300, {0, 0, 296, 120}},
      // 8.5 inches of paper without margins at the screen's resolution, plus 4.
      {"printer", kx::rewPrinterSize, bsSingle, LetterAt300, {0, 0, MulDiv(2550, ppi, 300) + 4, MulDiv(3300, ppi, 300)}},
      // Without a printer the text goes by the window.
      {"printer, none there", kx::rewPrinterSize, bsSingle, NoDevices, {0, 2, 296, 120}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<TPrinterDevice> devices;
    if (c.printer == LetterAt300) devices.push_back({"Letter", device, 2550, 3300, 300, 300});
    PrinterDevicesScope printers(devices);
    ui::ExceptionCatcher errors;
    SentRects sent;
    TkxCustomRichEdit* r = NewRich(SharedForm(), 10, 10, 300, 120);
    r->PrintMargins()->SetLeft(0);
    r->PrintMargins()->SetRight(0);
    r->SetBorderStyle(c.border);
    r->SetEditWidth(c.width);
    r->Handle();
    EXPECT_TRUE(errors.messages.empty()) << (errors.messages.empty() ? "" : errors.messages[0]);
    ASSERT_FALSE(sent.rects.empty());
    EXPECT_EQ(Text(sent.rects.back()), Text(c.expected));
    // A new size follows in window width (and without a printer).
    r->SetBounds(10, 10, 260, 100);
    ASSERT_TRUE(testsupport::WaitSettled(r->Handle()));
    const RECT resized = c.width == kx::rewWindowSize || c.printer == NoDevices
                             ? RECT{c.expected.left, c.expected.top, 256, 100}
                             : c.expected;
    EXPECT_EQ(Text(sent.rects.back()), Text(resized));
    r->Free();
  }
  DeleteDC(device);
}

// ---- keys inside a grid

class PlainGrid : public TCustomGrid {
  VCL_CLASS(PlainGrid, TCustomGrid)
 public:
  using TCustomGrid::TCustomGrid;

 protected:
  void DrawCell(int, int, const RECT&, TGridDrawState) override {}
};

TEST(RichEdit, TabAndReturnInsideAGrid) {
  struct Case {
    const char* what;
    bool gridTakesTabs;
    bool wantReturns;
    WORD key;
    bool gridFocused;
    int gridCol;
    const char* text;
  } cases[] = {
      {"Tab to a grid that takes tabs", true, true, VK_TAB, true, 2, "ab"},
      {"Tab with a grid that does not", false, true, VK_TAB, false, 1, "ab"},
      {"Return that breaks the line", true, true, VK_RETURN, false, 1, "a\r\nb"},
      {"Return without WantReturns", true, false, VK_RETURN, true, 1, "ab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto* grid = Create<PlainGrid>(SharedForm());
    grid->SetParent(SharedForm());
    grid->SetBounds(10, 150, 400, 200);
    grid->SetOptions(c.gridTakesTabs ? (grid->Options() | goTabs) : (grid->Options() & ~goTabs));
    grid->Handle();
    TkxCustomRichEdit* r = NewRich(grid, 70, 30, 200, 60);
    r->SetWantReturns(c.wantReturns);
    r->InheritedLines().SetText("ab");
    ASSERT_TRUE(testsupport::WaitUntil([r] {
      if (GetFocus() != r->Handle()) r->SetFocus();
      ui::Pump(10);
      return GetFocus() == r->Handle();
    }));
    CHARRANGE caret{1, 1};
    SendMessageA(r->Handle(), EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&caret));
    ui::Press(c.key);
    testsupport::WaitInputTaken(SharedForm()->Handle());
    EXPECT_EQ(GetFocus() == grid->Handle(), c.gridFocused);
    EXPECT_EQ(grid->Col(), c.gridCol);
    EXPECT_EQ(r->Text(), c.text);
    r->Free();
    grid->Free();
  }
}

}  // namespace
