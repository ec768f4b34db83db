// A form exactly as the form designer writes it (tests/vcl/designer_form.zelres, read from its
// resource) loads into a form class that binds the handler names, and each value does what it
// does: the active control focused when the form shows, the menu on the window, OnCreate once,
// OnClose's action honoured, the edit's text, the list's lines, the panel at the bottom, the
// timer's values and the designer's place of the components that are no controls. A second
// form (tests/vcl/designer_pages.zelres) holds a page control with its sheets, a status bar
// with its panels and labels in fonts of their own: each shows in its window, and the pages
// turn by real clicks and keys.
#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ComCtrls.h"
#include "ExtCtrls.h"
#include "FormReader.h"
#include "Forms.h"
#include "HintCtrls.h"
#include "ImgList.h"
#include "ListBoxes.h"
#include "Menus.h"
#include "StatusBars.h"
#include "StdCtrls.h"
#include "TypInfo.h"
#include "testSupport.h"
#include "designerForms.h"
#include "uiInput.h"
#include "vclUnits.h"

using namespace vcl;
using testsupport::WaitUntil;

namespace {

using designertest::Part;

// Handlers noted here outlive a form that frees itself.
std::vector<std::string> gFired;

int FiredCount(const std::string& name) {
  return static_cast<int>(std::count(gFired.begin(), gFired.end(), name));
}

// The form class of the designer's form: every handler name the form names binds to a
// handler that notes it; FormClose answers closeAction.
class TDesignerForm : public TForm {
  VCL_CLASS(TDesignerForm, TForm)
 public:
  using TForm::TForm;
  TCloseAction closeAction = caHide;
  // What the page control's OnChanging answers.
  bool allowChange = true;
  bool BindMethod(const std::string& method, const std::string& type, void* event) override {
    auto note = [method] { gFired.push_back(method); };
    if (type == "TNotifyEvent") {
      *static_cast<TNotifyEvent*>(event) = [note](TObject*) { note(); };
    } else if (type == "TKeyEvent") {
      *static_cast<TKeyEvent*>(event) = [note](TObject*, WORD&, TShiftState) { note(); };
    } else if (type == "TKeyPressEvent") {
      *static_cast<TKeyPressEvent*>(event) = [note](TObject*, char&) { note(); };
    } else if (type == "TCloseQueryEvent") {
      *static_cast<std::function<void(TObject*, bool&)>*>(event) = [note](TObject*, bool&) { note(); };
    } else if (type == "TTabChangingEvent") {
      *static_cast<TTabChangingEvent*>(event) = [note, this](TObject*, bool& allow) {
        note();
        allow = allowChange;
      };
    } else if (type == "TCloseEvent") {
      *static_cast<TCloseEvent*>(event) = [note, this](TObject*, TCloseAction& action) {
        note();
        EXPECT_EQ(caHide, action);
        action = closeAction;
      };
    } else {
      return false;
    }
    return true;
  }
};

TDesignerForm* LoadDesignerForm(const char* resource = "DESIGNERFORM") {
  gFired.clear();
  return designertest::ReadDesignerForm<TDesignerForm>(resource);
}

}  // namespace

// Every value of the designer's form lands in its control, before the form is shown.
TEST(DesignerForm, EachValueIsInItsControl) {
  TDesignerForm* form = LoadDesignerForm();
  ASSERT_NE(nullptr, form);
  EXPECT_EQ(1, FiredCount("FormCreate"));
  EXPECT_EQ(0, FiredCount("FormDestroy"));

  auto* edit = Part<TEdit>(form, "Edit1");
  auto* label = Part<TLabel>(form, "Label1");
  auto* list = Part<TListBox>(form, "ListBox1");
  auto* panel = Part<TCustomPanel>(form, "Panel1");
  auto* menu = Part<TMainMenu>(form, "MainMenu1");
  auto* quit = Part<TMenuItem>(form, "Sair1");
  auto* timer = Part<TTimer>(form, "Timer1");
  ASSERT_TRUE(edit && label && list && panel && menu && quit && timer);

  EXPECT_EQ(edit, form->ActiveControl());
  EXPECT_EQ(menu, form->Menu());
  EXPECT_EQ(BorderIconBit(biSystemMenu) | BorderIconBit(biMinimize), form->BorderIcons());
  EXPECT_EQ(wsNormal, form->WindowState());
  EXPECT_FALSE(form->OldCreateOrder());
  EXPECT_EQ(13, form->TextHeight());

  EXPECT_TRUE(SameText("Edit1", edit->Text())) << edit->Text();
  EXPECT_FALSE(label->ParentFont());
  EXPECT_TRUE(label->Transparent());
  EXPECT_EQ(static_cast<TColor>(0x800000), label->Font().Color());  // clNavy
  ASSERT_EQ(2, list->Items().Count());
  EXPECT_EQ("Um", list->Items()[0]);
  EXPECT_EQ("Dois", list->Items()[1]);
  EXPECT_EQ(alBottom, panel->Align());
  EXPECT_EQ(bvNone, panel->BevelOuter());
  EXPECT_EQ(panel, Part<TButton>(form, "Button1")->Parent());

  EXPECT_EQ(16467, quit->ShortCut());
  EXPECT_FALSE(timer->Enabled());
  EXPECT_EQ(500u, timer->Interval());
  // The designer's place of the components that are no controls: Left low, Top high.
  EXPECT_EQ(MAKELONG(536, 8), menu->DesignInfo());
  EXPECT_EQ(MAKELONG(504, 8), timer->DesignInfo());

  // The handlers are bound where the form named them.
  quit->Click();
  EXPECT_EQ(1, FiredCount("Sair1Click"));
  timer->Timer();
  EXPECT_EQ(1, FiredCount("Timer1Timer"));
  edit->SetText("Outro");
  EXPECT_GE(FiredCount("Edit1Change"), 1);

  form->Free();
  EXPECT_EQ(1, FiredCount("FormDestroy"));
  EXPECT_EQ(1, FiredCount("FormCreate"));
}

// Shown, the form focuses its ActiveControl, carries its menu and its caption's buttons, runs
// OnActivate, and lays the panel along its bottom.
TEST(DesignerForm, ShownFormHasFocusMenuAndLayout) {
  TDesignerForm* form = LoadDesignerForm();
  ASSERT_NE(nullptr, form);
  auto* edit = Part<TEdit>(form, "Edit1");
  auto* panel = Part<TCustomPanel>(form, "Panel1");
  auto* menu = Part<TMainMenu>(form, "MainMenu1");
  ASSERT_TRUE(edit && panel && menu);
  form->Show();
  EXPECT_TRUE(WaitUntil([&] { return GetFocus() == edit->Handle(); })) << "focus on " << GetFocus();
  EXPECT_EQ(edit, form->ActiveControl());
  EXPECT_GE(FiredCount("FormActivate"), 1);
  EXPECT_EQ(menu->Handle(), GetMenu(form->Handle()));
  const LONG style = GetWindowLongA(form->Handle(), GWL_STYLE);
  EXPECT_TRUE(style & WS_SYSMENU);
  EXPECT_TRUE(style & WS_MINIMIZEBOX);
  EXPECT_FALSE(style & WS_MAXIMIZEBOX);
  RECT client;
  GetClientRect(form->Handle(), &client);
  EXPECT_EQ(client.bottom - 41, panel->Top());
  EXPECT_EQ(client.right, panel->Width());
  form->Free();
}

// WindowState is applied when the form is shown.
TEST(DesignerForm, WindowStateAppliedWhenShown) {
  TDesignerForm* form = LoadDesignerForm();
  ASSERT_NE(nullptr, form);
  SetPropValue(form, "WindowState", Variant(static_cast<int>(wsMaximized)));
  EXPECT_FALSE(form->HandleAllocated() && IsZoomed(form->Handle()));
  form->Show();
  EXPECT_TRUE(WaitUntil([&] { return IsZoomed(form->Handle()) != FALSE; }));
  EXPECT_EQ(wsMaximized, form->WindowState());
  form->Free();
}

// The close box runs OnClose, whose action the form then takes.
TEST(DesignerForm, CloseBoxHonoursOnCloseAction) {
  struct Case {
    TCloseAction action;
    bool visible;    // the window still shows
    bool minimized;  // and is minimised
    bool freed;      // the form freed itself
  } cases[] = {
      {caHide, false, false, false},
      {caNone, true, false, false},
      {caMinimize, true, true, false},
      {caFree, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.action));
    TDesignerForm* form = LoadDesignerForm();
    ASSERT_NE(nullptr, form);
    form->closeAction = c.action;
    form->Show();
    const HWND window = form->Handle();
    PostMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0);
    ASSERT_TRUE(WaitUntil([] { return FiredCount("FormClose") == 1; }));
    EXPECT_EQ(1, FiredCount("FormCloseQuery"));
    if (c.freed) {
      EXPECT_TRUE(WaitUntil([] { return FiredCount("FormDestroy") == 1; }));
      EXPECT_TRUE(WaitUntil([&] { return !IsWindow(window); }));
      continue;
    }
    if (c.minimized) {
      EXPECT_TRUE(WaitUntil([&] { return IsIconic(window) != FALSE; }));
    }
    EXPECT_EQ(c.visible, IsWindowVisible(window) != FALSE);
    EXPECT_EQ(c.visible, form->Visible());
    EXPECT_TRUE(IsWindow(window));
    EXPECT_EQ(0, FiredCount("FormDestroy"));
    form->Free();
    EXPECT_EQ(1, FiredCount("FormDestroy"));
  }
}

namespace {

std::string TabText(HWND tabs, int index) {
  char text[64] = {};
  TCITEMA item{};
  item.mask = TCIF_TEXT;
  item.pszText = text;
  item.cchTextMax = sizeof text;
  SendMessageA(tabs, TCM_GETITEMA, WPARAM(index), reinterpret_cast<LPARAM>(&item));
  return text;
}

std::string PanelText(HWND bar, int part) {
  char text[128] = {};
  SendMessageA(bar, SB_GETTEXTA, WPARAM(part), reinterpret_cast<LPARAM>(text));
  return text;
}

// The face and weight of the font a window was given.
LOGFONTA WindowLogFont(HWND window) {
  LOGFONTA lf{};
  HFONT font = reinterpret_cast<HFONT>(SendMessageA(window, WM_GETFONT, 0, 0));
  if (font) GetObjectA(font, sizeof lf, &lf);
  return lf;
}

// The size a text takes in a font (null: the system's GUI font).
SIZE TextSize(HFONT font, const std::string& text) {
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, font ? static_cast<HGDIOBJ>(font) : GetStockObject(DEFAULT_GUI_FONT));
  RECT r{0, 0, 0, 0};
  DrawTextA(dc, text.c_str(), int(text.size()), &r, DT_CALCRECT | DT_EXPANDTABS);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  return SIZE{r.right - r.left, r.bottom - r.top};
}

struct PagesParts {
  TPageControl* pages = nullptr;
  TTabSheet* sheet[4] = {};
  TEdit* edit[5] = {};
  TStatusBar* bar = nullptr;
  TLabel* label1 = nullptr;
  TLabel* label2 = nullptr;
  TImageList* images = nullptr;
  explicit PagesParts(TComponent* form) {
    pages = Part<TPageControl>(form, "PageControl1");
    for (int i = 0; i < 4; ++i) sheet[i] = Part<TTabSheet>(form, ("TabSheet" + std::to_string(i + 1)).c_str());
    for (int i = 0; i < 5; ++i) edit[i] = Part<TEdit>(form, ("Edit" + std::to_string(i + 1)).c_str());
    bar = Part<TStatusBar>(form, "StatusBar1");
    label1 = Part<TLabel>(form, "Label1");
    label2 = Part<TLabel>(form, "Label2");
    images = Part<TImageList>(form, "ImageList1");
  }
  bool Whole() const {
    for (auto* s : sheet)
      if (!s) return false;
    for (auto* e : edit)
      if (!e) return false;
    return pages && bar && label1 && label2 && images;
  }
};

// The middle of a tab, in the tab window's client area.
POINT TabCentre(HWND tabs, int index) {
  RECT r{};
  SendMessageA(tabs, TCM_GETITEMRECT, WPARAM(index), reinterpret_cast<LPARAM>(&r));
  return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

void CtrlTab(bool shift) {
  std::vector<INPUT> in{ui::Key(VK_CONTROL, false)};
  if (shift) in.push_back(ui::Key(VK_SHIFT, false));
  in.push_back(ui::Key(VK_TAB, false));
  in.push_back(ui::Key(VK_TAB, true));
  if (shift) in.push_back(ui::Key(VK_SHIFT, true));
  in.push_back(ui::Key(VK_CONTROL, true));
  ui::Send(in.data(), UINT(in.size()));
}

}  // namespace

// The page control shows a tab for each sheet whose tab shows, with its caption, the named
// page active with only its controls showing over the display area; the status bar shows
// its panels' widths, texts, bevels and font along the form's bottom.
TEST(DesignerPages, EachValueShowsInItsWindow) {
  TDesignerForm* form = LoadDesignerForm("DESIGNERPAGES");
  ASSERT_NE(nullptr, form);
  PagesParts p(form);
  ASSERT_TRUE(p.Whole());
  EXPECT_EQ(4, p.pages->PageCount());
  EXPECT_EQ(p.sheet[1], p.pages->ActivePage());
  EXPECT_EQ(p.images, p.pages->Images());
  EXPECT_TRUE(p.pages->MultiLine());
  EXPECT_EQ(tpTop, p.pages->TabPosition());
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(p.pages, p.sheet[i]->PageControl());
    EXPECT_EQ(i, p.sheet[i]->PageIndex());
  }
  EXPECT_FALSE(p.sheet[2]->TabVisible());
  EXPECT_EQ(3, p.sheet[3]->ImageIndex());
  ASSERT_EQ(4, p.bar->Panels().Count());
  EXPECT_FALSE(p.bar->SizeGrip());
  EXPECT_EQ(alBottom, p.bar->Align());

  form->Show();
  const HWND tabs = p.pages->Handle();
  char cls[64] = {};
  GetClassNameA(tabs, cls, sizeof cls);
  EXPECT_STREQ(WC_TABCONTROLA, cls);
  EXPECT_TRUE(GetWindowLongA(tabs, GWL_STYLE) & TCS_MULTILINE);
  ASSERT_EQ(3, SendMessageA(tabs, TCM_GETITEMCOUNT, 0, 0));
  EXPECT_EQ("Dados", TabText(tabs, 0));
  EXPECT_EQ("Itens", TabText(tabs, 1));
  EXPECT_EQ("Obs", TabText(tabs, 2));
  EXPECT_EQ(1, SendMessageA(tabs, TCM_GETCURSEL, 0, 0));
  // Only the active page and its controls show, over the tab window's display area.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(i == 1, IsWindowVisible(p.sheet[i]->Handle()) != FALSE) << i;
  EXPECT_TRUE(IsWindowVisible(p.edit[2]->Handle()));
  EXPECT_TRUE(IsWindowVisible(p.edit[3]->Handle()));
  EXPECT_FALSE(p.edit[0]->HandleAllocated() && IsWindowVisible(p.edit[0]->Handle()));
  RECT display;
  GetClientRect(tabs, &display);
  SendMessageA(tabs, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&display));
  RECT sheetRect;
  GetWindowRect(p.sheet[1]->Handle(), &sheetRect);
  MapWindowPoints(nullptr, tabs, reinterpret_cast<POINT*>(&sheetRect), 2);
  EXPECT_TRUE(EqualRect(&display, &sheetRect)) << sheetRect.left << "," << sheetRect.top << " " << sheetRect.right
                                               << "," << sheetRect.bottom;

  // The status bar along the bottom, the page control over the rest.
  const HWND bar = p.bar->Handle();
  RECT client;
  GetClientRect(form->Handle(), &client);
  EXPECT_EQ(client.bottom - 19, p.bar->Top());
  EXPECT_EQ(client.right, p.bar->Width());
  EXPECT_EQ(client.bottom - 19, p.pages->Height());
  EXPECT_FALSE(GetWindowLongA(bar, GWL_STYLE) & SBARS_SIZEGRIP);
  int edges[8] = {};
  ASSERT_EQ(4, SendMessageA(bar, SB_GETPARTS, 8, reinterpret_cast<LPARAM>(edges)));
  EXPECT_EQ(120, edges[0]);
  EXPECT_EQ(170, edges[1]);
  EXPECT_EQ(250, edges[2]);
  EXPECT_EQ(-1, edges[3]);
  EXPECT_EQ("", PanelText(bar, 0));
  EXPECT_EQ("x", PanelText(bar, 1));
  EXPECT_EQ("\tCentro", PanelText(bar, 2));
  EXPECT_EQ("Fim", PanelText(bar, 3));
  EXPECT_EQ(SBT_POPOUT, HIWORD(SendMessageA(bar, SB_GETTEXTLENGTHA, 2, 0)));
  EXPECT_EQ(SBT_NOBORDERS, HIWORD(SendMessageA(bar, SB_GETTEXTLENGTHA, 3, 0)));
  EXPECT_EQ(0, HIWORD(SendMessageA(bar, SB_GETTEXTLENGTHA, 1, 0)));
  const LOGFONTA barFont = WindowLogFont(bar);
  EXPECT_STREQ("Tahoma", barFont.lfFaceName);
  EXPECT_GE(barFont.lfWeight, FW_BOLD);
  form->Free();
}

// A label paints its caption in its own font and colour and, with AutoSize, takes the size
// of the caption in that font; one without AutoSize keeps its bounds and places its text by
// Alignment and Layout.
TEST(DesignerPages, LabelPaintsInItsFont) {
  TDesignerForm* form = LoadDesignerForm("DESIGNERPAGES");
  ASSERT_NE(nullptr, form);
  PagesParts p(form);
  ASSERT_TRUE(p.Whole());
  EXPECT_TRUE(p.label1->AutoSize());
  EXPECT_FALSE(p.label2->AutoSize());
  EXPECT_TRUE(p.label2->WordWrap());
  EXPECT_EQ(tlCenter, p.label2->Layout());
  EXPECT_EQ(taRightJustify, p.label2->Alignment());

  const std::string caption = p.label1->Caption();
  HFONT font = p.label1->Font().CreateHandle();
  const SIZE own = TextSize(font, caption);
  DeleteObject(font);
  const SIZE gui = TextSize(nullptr, caption);
  EXPECT_EQ(own.cx, p.label1->Width());
  EXPECT_EQ(own.cy, p.label1->Height());
  EXPECT_GT(own.cx, gui.cx);
  EXPECT_EQ(200, p.label2->Width());
  EXPECT_EQ(60, p.label2->Height());

  ASSERT_TRUE(ui::ShowInFront(form));
  const HWND page = p.sheet[1]->Handle();
  ui::Repaint(page);
  const ui::Shot shot = ui::Capture(page);
  testsupport::KeepWindowPicture(page, "page");
  auto red = [](DWORD px) { return ((px >> 16) & 255) > 180 && ((px >> 8) & 255) < 90 && (px & 255) < 90; };
  int redPixels = 0, rightmostRed = -1;
  for (int y = p.label1->Top(); y < p.label1->Top() + p.label1->Height(); ++y)
    for (int x = p.label1->Left(); x < p.label1->Left() + p.label1->Width(); ++x)
      if (red(shot.At(x, y))) {
        ++redPixels;
        rightmostRed = std::max(rightmostRed, x);
      }
  EXPECT_GT(redPixels, 40);
  // The caption reaches further than it would in the GUI font.
  EXPECT_GT(rightmostRed, p.label1->Left() + gui.cx);
  // Label2: its text in its right half, in the middle band of its height.
  int top = -1, bottom = -1, left = -1;
  for (int y = p.label2->Top(); y < p.label2->Top() + p.label2->Height(); ++y)
    for (int x = p.label2->Left(); x < p.label2->Left() + p.label2->Width(); ++x)
      if (ui::Shot::Dark(shot.At(x, y))) {
        if (top < 0) top = y;
        bottom = y;
        if (left < 0 || x < left) left = x;
      }
  ASSERT_GE(top, 0);
  EXPECT_GT(top, p.label2->Top() + 15);
  EXPECT_LT(bottom, p.label2->Top() + p.label2->Height() - 15);
  EXPECT_GT(left, p.label2->Left() + 100);
  form->Free();
}

// A real click on a tab turns the page (OnChanging, then OnChange), and OnChanging's
// AllowChange false keeps the page.
TEST(DesignerPages, ClickOnTabTurnsThePage) {
  TDesignerForm* form = LoadDesignerForm("DESIGNERPAGES");
  ASSERT_NE(nullptr, form);
  PagesParts p(form);
  ASSERT_TRUE(p.Whole());
  ASSERT_TRUE(ui::ShowInFront(form));
  const HWND tabs = p.pages->Handle();
  POINT at = TabCentre(tabs, 0);
  ui::ClickAt(tabs, at.x, at.y);
  ASSERT_TRUE(WaitUntil([&] { return p.pages->ActivePage() == p.sheet[0]; }));
  EXPECT_EQ(1, FiredCount("PageControl1Changing"));
  EXPECT_EQ(1, FiredCount("PageControl1Change"));
  EXPECT_EQ(0, SendMessageA(tabs, TCM_GETCURSEL, 0, 0));
  EXPECT_TRUE(WaitUntil([&] { return IsWindowVisible(p.edit[0]->Handle()) != FALSE; }));
  EXPECT_FALSE(IsWindowVisible(p.sheet[1]->Handle()));
  EXPECT_FALSE(IsWindowVisible(p.edit[2]->Handle()));

  form->allowChange = false;
  ui::WaitPastDoubleClickTime();
  at = TabCentre(tabs, 2);
  ui::ClickAt(tabs, at.x, at.y);
  ASSERT_TRUE(WaitUntil([] { return FiredCount("PageControl1Changing") == 2; }));
  ui::Pump();
  EXPECT_EQ(p.sheet[0], p.pages->ActivePage());
  EXPECT_EQ(0, SendMessageA(tabs, TCM_GETCURSEL, 0, 0));
  EXPECT_EQ(1, FiredCount("PageControl1Change"));
  EXPECT_TRUE(IsWindowVisible(p.sheet[0]->Handle()));
  form->Free();
}

// Tab moves the focus within the shown page only; Ctrl+Tab and Ctrl+Shift+Tab turn the
// pages that have tabs (the hidden tab's page passed over), and the focus goes with them.
TEST(DesignerPages, KeysTurnPagesAndTabStaysInThePage) {
  TDesignerForm* form = LoadDesignerForm("DESIGNERPAGES");
  ASSERT_NE(nullptr, form);
  PagesParts p(form);
  ASSERT_TRUE(p.Whole());
  ASSERT_TRUE(ui::ShowInFront(form));
  p.edit[2]->SetFocus();
  ASSERT_TRUE(WaitUntil([&] { return GetFocus() == p.edit[2]->Handle(); }));
  ui::Press(VK_TAB);
  EXPECT_TRUE(WaitUntil([&] { return GetFocus() == p.edit[3]->Handle(); }));
  ui::Press(VK_TAB, true);
  EXPECT_TRUE(WaitUntil([&] { return GetFocus() == p.edit[2]->Handle(); }));
  for (int i = 0; i < 4; ++i) {
    ui::Press(VK_TAB);
    for (int hidden : {0, 1, 4})
      EXPECT_FALSE(p.edit[hidden]->HandleAllocated() && GetFocus() == p.edit[hidden]->Handle()) << hidden;
  }

  p.edit[2]->SetFocus();
  ASSERT_TRUE(WaitUntil([&] { return GetFocus() == p.edit[2]->Handle(); }));
  gFired.clear();
  CtrlTab(false);
  ASSERT_TRUE(WaitUntil([&] { return p.pages->ActivePage() == p.sheet[3]; }));
  EXPECT_EQ(2, SendMessageA(p.pages->Handle(), TCM_GETCURSEL, 0, 0));
  EXPECT_TRUE(WaitUntil([&] { return GetFocus() == p.edit[4]->Handle(); }));
  EXPECT_EQ(1, FiredCount("PageControl1Changing"));
  EXPECT_EQ(1, FiredCount("PageControl1Change"));
  CtrlTab(true);
  ASSERT_TRUE(WaitUntil([&] { return p.pages->ActivePage() == p.sheet[1]; }));
  EXPECT_TRUE(WaitUntil([&] { return GetFocus() == p.edit[2]->Handle(); }));
  // Round the end: from the first page back to the last one with a tab.
  CtrlTab(true);
  ASSERT_TRUE(WaitUntil([&] { return p.pages->ActivePage() == p.sheet[0]; }));
  CtrlTab(true);
  ASSERT_TRUE(WaitUntil([&] { return p.pages->ActivePage() == p.sheet[3]; }));
  // OnChanging refuses: the page stays.
  form->allowChange = false;
  CtrlTab(false);
  ASSERT_TRUE(WaitUntil([] { return FiredCount("PageControl1Changing") == 5; }));
  EXPECT_EQ(p.sheet[3], p.pages->ActivePage());
  EXPECT_EQ(4, FiredCount("PageControl1Change"));
  form->Free();
}
