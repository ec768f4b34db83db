// The data-aware combo box at work: items with a display and a value part shown from a
// field, the first-letter and match-text searches typed with SendInput, the popup list's
// prefix search on a pinned clock, where the list opens and how many rows it shows, the
// clicks and focus moves that close it, the mouse hook held only while a list is down, the
// clear key, the hint settings given back at the closing, and pictures of the open lists.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "DBFields.h"
#include "DateTime.h"
#include "Forms.h"
#include "JnMemDS.h"
#include "Kxdbcomb.h"
#include "MouseHook.h"
#include "StdCtrls.h"
#include "TypInfo.h"
#include "testSupport.h"
#include "../vcl/uiInput.h"

using namespace vcl;
using kx::TkxDBComboBox;

namespace {

// A form with a combo box bound to the CODE field of a small dataset, and a plain edit to
// take the focus away.
struct ComboForm {
  std::unique_ptr<base::TJnMemoryData> ds = std::make_unique<base::TJnMemoryData>(nullptr);
  TForm* form = Create<TForm>();
  TDataSource* source = Create<TDataSource>(form);
  TkxDBComboBox* box = Create<TkxDBComboBox>(form);
  TEdit* other = Create<TEdit>(form);

  explicit ComboForm(const std::vector<std::string>& codes, int formTop = 40) {
    ds->FieldDefs().Add("CODE", ftString, 20);
    ds->Open();
    for (const std::string& c : codes) {
      ds->Append();
      ds->FieldByName("CODE")->SetAsString(c);
      ds->Post();
    }
    ds->First();
    form->SetBounds(40, formTop, 320, 140);
    box->SetParent(form);
    box->SetBounds(10, 10, 160, 22);
    // Made as a form stream makes it: an unbound box takes typing from the start.
    box->BeginLoading();
    box->Loaded();
    other->SetParent(form);
    other->SetBounds(10, 60, 160, 22);
    source->SetDataSet(ds.get());
  }
  ~ComboForm() {
    form->Free();
    ds.reset();
  }
  void Bind() {
    box->SetDataSource(source);
    box->SetDataField("CODE");
  }
  TField* Code() { return ds->FieldByName("CODE"); }
  std::string Value() {
    std::string v;
    box->GetValueText(v);
    return v;
  }
  // Shows the form in front with the box focused.
  bool ShowFocused() {
    form->Show();
    if (!testsupport::WaitInFront(form->Handle())) return false;
    return testsupport::WaitUntil([this] {
      if (GetFocus() != box->Handle()) box->SetFocus();
      return GetFocus() == box->Handle();
    });
  }
};

void SetItems(TkxDBComboBox* box, const std::vector<std::string>& items) {
  TStringList l;
  for (const std::string& s : items) l.Add(s);
  box->SetItems(&l);
}

// Presses a key through SendInput and waits until the window's thread took it.
bool PressKey(HWND window, WORD vk) {
  INPUT in[] = {ui::Key(vk, false), ui::Key(vk, true)};
  SendInput(2, in, sizeof(INPUT));
  return testsupport::WaitInputTaken(window);
}

// Presses a key with Alt held.
bool PressAltKey(HWND window, WORD vk) {
  INPUT in[] = {ui::Key(VK_MENU, false), ui::Key(vk, false), ui::Key(vk, true), ui::Key(VK_MENU, true)};
  SendInput(4, in, sizeof(INPUT));
  return testsupport::WaitInputTaken(window);
}

// Clicks the left button at a point of the screen and waits until the window's thread took it.
bool ClickScreen(HWND window, POINT p) {
  SetCursorPos(p.x, p.y);
  INPUT in[3]{};
  in[0].type = INPUT_MOUSE;
  in[0].mi.dx = LONG(p.x * 65535 / (GetSystemMetrics(SM_CXSCREEN) - 1));
  in[0].mi.dy = LONG(p.y * 65535 / (GetSystemMetrics(SM_CYSCREEN) - 1));
  in[0].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
  in[1].type = INPUT_MOUSE;
  in[1].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  in[2].type = INPUT_MOUSE;
  in[2].mi.dwFlags = MOUSEEVENTF_LEFTUP;
  SendInput(3, in, sizeof(INPUT));
  return testsupport::WaitInputTaken(window);
}

RECT WindowRect(HWND h) {
  RECT r{};
  GetWindowRect(h, &r);
  return r;
}

// What the screen shows over the box and its open list together, kept as an artifact.
testsupport::Picture KeepBoxAndList(HWND box, HWND list, const std::string& tag) {
  RECT b = WindowRect(box), l = WindowRect(list), u{};
  UnionRect(&u, &b, &l);
  int w = u.right - u.left, h = u.bottom - u.top;
  HDC screen = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screen);
  HBITMAP bmp = CreateCompatibleBitmap(screen, w, h);
  HGDIOBJ old = SelectObject(mem, bmp);
  BitBlt(mem, 0, 0, w, h, screen, u.left, u.top, SRCCOPY);
  testsupport::Picture pic = testsupport::CaptureDC(mem, w, h);
  SelectObject(mem, old);
  DeleteObject(bmp);
  DeleteDC(mem);
  ReleaseDC(nullptr, screen);
  testsupport::SaveArtifactPng(pic, tag);
  return pic;
}

// The number of whole rows the open list shows.
int VisibleRows(kx::TkxPopupListbox* list) {
  RECT c{};
  GetClientRect(list->Handle(), &c);
  int row = int(SendMessageA(list->Handle(), LB_GETITEMHEIGHT, 0, 0));
  return row > 0 ? c.bottom / row : 0;
}

}  // namespace

// Items with a display and a value part: the field's value shows its display part, a value
// without an item shows nothing, and the choice from the list stores the value part.
TEST(ComboBoxMapList, ShowsTheDisplayPartAndStoresTheValuePart) {
  ComboForm f({"N", "Y", "X"});
  SetItems(f.box, {"Yes\tY", "No\tN"});
  f.box->SetMapList(true);
  f.box->SetStyle(kx::csDropDownList);
  f.Bind();
  struct Case {
    int recNo;
    const char* text;
    int index;
    const char* value;
  };
  const Case cases[] = {{1, "No", 1, "N"}, {2, "Yes", 0, "Y"}, {3, "", -1, ""}, {1, "No", 1, "N"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.recNo);
    f.ds->SetRecNo(c.recNo);
    EXPECT_EQ(f.box->Text(), c.text);
    EXPECT_EQ(f.box->ItemIndex(), c.index);
    EXPECT_EQ(f.Value(), c.value);
  }
  // New items show the same value through them.
  SetItems(f.box, {"Sim\tY", "Nao\tN"});
  EXPECT_EQ(f.box->Text(), "Nao");
  SetItems(f.box, {"Yes\tY", "No\tN"});
  EXPECT_EQ(f.box->Text(), "No");
  // Choosing Yes from the list stores Y.
  ASSERT_TRUE(f.ShowFocused());
  f.box->DropDown();
  ASSERT_TRUE(f.box->GetDroppedDown());
  f.box->PopupList()->SetItemIndex(0);
  f.box->CloseUp(true);
  EXPECT_EQ(f.box->Text(), "Yes");
  EXPECT_EQ(f.box->ItemIndex(), 0);
  EXPECT_EQ(f.Value(), "Y");
  ASSERT_EQ(f.ds->State(), dsEdit);
  f.ds->Post();
  EXPECT_EQ(f.Code()->AsString(), "Y");
  EXPECT_EQ(f.box->Text(), "Yes");
}

// An item without a TAB has an empty value part; without MapList the parts are the text.
TEST(ComboBoxMapList, AnItemWithoutATabMapsToAnEmptyValue) {
  ComboForm f({});
  SetItems(f.box, {"Alpha", "Beta\tB", "Gamma\t"});
  struct Case {
    bool mapList;
    const char* display;
    const char* value;  // of the display
    const char* shownFor;
    const char* shown;  // display of the value
  };
  const Case cases[] = {
      {true, "Alpha", "", "", "Alpha"},      {true, "Beta", "B", "B", "Beta"},
      {true, "Gamma", "", "Z", ""},          {true, "Delta", "", "Beta", ""},
      {false, "Alpha", "Alpha", "B", "B"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.display);
    f.box->SetMapList(c.mapList);
    EXPECT_EQ(f.box->kxComboDisplayToValue(c.display), c.value);
    EXPECT_EQ(f.box->kxComboValueToDisplay(c.shownFor), c.shown);
  }
  // Shown through MapText while mapping.
  std::string shown;
  f.box->SetMapList(true);
  EXPECT_TRUE(f.box->MapText("B", shown));
  EXPECT_EQ(shown, "Beta");
  f.box->SetMapList(false);
  EXPECT_FALSE(f.box->MapText("B", shown));
}

// Without MapList a csDropDown box shows a value that is not among its items unchanged.
TEST(ComboBoxValues, AValueOutsideTheItemsIsShownUnchanged) {
  ComboForm f({"Other", "Two"});
  SetItems(f.box, {"One", "Two", "Three"});
  f.Bind();
  EXPECT_EQ(f.box->Text(), "Other");
  EXPECT_EQ(f.box->ItemIndex(), -1);
  f.ds->SetRecNo(2);
  EXPECT_EQ(f.box->Text(), "Two");
  EXPECT_EQ(f.box->ItemIndex(), 1);
  // Also after a list was made (the index then comes from it).
  ASSERT_TRUE(f.ShowFocused());
  f.box->DropDown();
  f.box->CloseUp(false);
  f.ds->SetRecNo(1);
  EXPECT_EQ(f.box->Text(), "Other");
  EXPECT_EQ(f.box->ItemIndex(), -1);
}

// Match text: typing c and a over Cat and Car shows Cat with the t selected; Backspace
// moves the selection's start back by one.
TEST(ComboBoxKeys, MatchTextCompletesFromTheItems) {
  ComboForm f({});
  SetItems(f.box, {"Cat", "Car", "Dog"});
  f.box->SetStyle(kx::csDropDownList);
  f.box->SetShowMatchText(true);
  ASSERT_TRUE(f.ShowFocused());
  HWND h = f.box->Handle();
  ASSERT_TRUE(PressKey(h, 'C'));
  EXPECT_EQ(f.box->Text(), "Cat");
  EXPECT_EQ(f.box->SelStart(), 1);
  ASSERT_TRUE(PressKey(h, 'A'));
  EXPECT_EQ(f.box->Text(), "Cat");
  EXPECT_EQ(f.box->ItemIndex(), 0);
  EXPECT_EQ(f.box->SelStart(), 2);
  EXPECT_EQ(f.box->SelLength(), 1);
  EXPECT_EQ(f.box->SelText(), "t");
  ASSERT_TRUE(PressKey(h, 'R'));
  EXPECT_EQ(f.box->Text(), "Car");
  EXPECT_EQ(f.box->ItemIndex(), 1);
  EXPECT_EQ(f.box->SelStart(), 3);
  ASSERT_TRUE(PressKey(h, VK_BACK));
  EXPECT_EQ(f.box->Text(), "Car");
  EXPECT_EQ(f.box->SelStart(), 2);
  EXPECT_EQ(f.box->SelLength(), 1);
  ASSERT_TRUE(PressKey(h, VK_BACK));
  EXPECT_EQ(f.box->SelStart(), 1);
  EXPECT_EQ(f.box->SelLength(), 2);
  // A letter that no item continues with changes nothing in a list-only box.
  ASSERT_TRUE(PressKey(h, 'Z'));
  EXPECT_EQ(f.box->Text(), "Car");
  EXPECT_EQ(f.box->ItemIndex(), 1);
}

// A list-only box without match text: a letter selects the next item that starts with it,
// wrapping to the top; a digit of the numeric pad counts as the digit.
TEST(ComboBoxKeys, FirstLetterSearchWraps) {
  ComboForm f({});
  SetItems(f.box, {"Apple", "Banana", "Cherry", "Berry", "7 Up"});
  f.box->SetStyle(kx::csDropDownList);
  ASSERT_TRUE(f.ShowFocused());
  HWND h = f.box->Handle();
  struct Step {
    WORD key;
    int index;
  };
  const Step steps[] = {{'B', 1}, {'B', 3}, {'B', 1}, {'A', 0}, {'C', 2}, {VK_NUMPAD7, 4}, {'Q', 4}};
  const char* names[] = {"Apple", "Banana", "Cherry", "Berry", "7 Up"};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.key);
    ASSERT_TRUE(PressKey(h, s.key));
    EXPECT_EQ(f.box->ItemIndex(), s.index);
    EXPECT_EQ(f.box->Text(), names[s.index]);
  }
}

// The open list searches by the prefix typed; for an owner-drawn box a pause of more than
// 1500 ms starts a new prefix.
TEST(ComboBoxKeys, PrefixSearchInTheListOnAPinnedClock) {
  uint32_t now = 1000;
  SetTickCount([&now] { return now; });
  struct Restore {
    ~Restore() { SetTickCount(nullptr); }
  } restore;
  ComboForm f({});
  SetItems(f.box, {"Apple", "Apricot", "Banana", "Blueberry", "Cherry"});
  f.box->SetStyle(kx::csOwnerDrawFixed);
  ASSERT_TRUE(f.ShowFocused());
  f.box->DropDown();
  ASSERT_TRUE(f.box->GetDroppedDown());
  kx::TkxPopupListbox* list = f.box->PopupList();
  HWND h = f.box->Handle();
  struct Step {
    uint32_t at;
    WORD key;
    const char* search;
    int index;
  };
  const Step steps[] = {
      {1000, 'A', "a", 0},  {1500, 'P', "ap", 0},  {2000, 'R', "apr", 1},
      {4000, 'B', "b", 2},  {5500, 'L', "bl", 3},  {7100, 'C', "c", 4},
      {7200, 'X', "cx", -1},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.search);
    now = s.at;
    ASSERT_TRUE(PressKey(h, s.key));
    EXPECT_EQ(list->SearchText(), s.search);
    EXPECT_EQ(list->ItemIndex(), s.index);
    EXPECT_TRUE(f.box->GetDroppedDown());
  }
  // Backspace clears the search text.
  ASSERT_TRUE(PressKey(h, VK_BACK));
  EXPECT_EQ(list->SearchText(), "");
  f.box->CloseUp(false);
}

// 20 items with DropDownCount 8 show 8 rows, below the control; near the bottom of the
// screen the list opens above it; at the right edge (reached exactly, too) its right edge
// meets the control's.
TEST(ComboBoxList, PlacesTheListBelowAboveAndAtTheRightEdge) {
  std::vector<std::string> items;
  for (int i = 1; i <= 20; ++i) items.push_back("Item " + std::to_string(i));
  int screenW = GetSystemMetrics(SM_CXSCREEN), screenH = GetSystemMetrics(SM_CYSCREEN);
  struct Case {
    const char* tag;
    int formLeft, formTop;
    int dropDownWidth;
  };
  const Case cases[] = {
      {"below", 40, 40, 0},
      {"above", 40, screenH - 110, 0},
      {"right", screenW - 300, 40, 320},
      {"edge", screenW - 400, 40, -1},  // the list would end on the screen's last column
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    ComboForm f({});
    f.form->SetBounds(c.formLeft, c.formTop, 280, 100);
    SetItems(f.box, items);
    f.box->SetDropDownWidth(c.dropDownWidth < 0 ? 0 : c.dropDownWidth);
    ASSERT_TRUE(f.ShowFocused());
    if (c.dropDownWidth < 0) f.box->SetDropDownWidth(screenW - WindowRect(f.box->Handle()).left);
    f.box->DropDown();
    kx::TkxPopupListbox* list = f.box->PopupList();
    ASSERT_NE(list, nullptr);
    HWND lh = list->Handle();
    ASSERT_TRUE(testsupport::WaitUntil([lh] { return IsWindowVisible(lh) != FALSE; }));
    ASSERT_TRUE(testsupport::WaitSettled(lh));
    EXPECT_EQ(VisibleRows(list), 8);
    EXPECT_EQ(GetAncestor(lh, GA_PARENT), GetDesktopWindow());
    EXPECT_TRUE(GetWindowLongA(lh, GWL_EXSTYLE) & WS_EX_TOPMOST);
    EXPECT_EQ(GetFocus(), f.box->Handle()) << "the focus stays on the edit";
    RECT lr = WindowRect(lh), br = WindowRect(f.box->Handle());
    int width = f.box->DropDownWidth() ? f.box->DropDownWidth() : f.box->Width();
    EXPECT_EQ(lr.right - lr.left, width);
    int row = int(SendMessageA(lh, LB_GETITEMHEIGHT, 0, 0));
    if (std::string(c.tag) == "above") {
      EXPECT_EQ(lr.top, br.top - (8 * row + 4));
      EXPECT_LE(lr.bottom, br.top);
    } else {
      EXPECT_EQ(lr.top, br.top + f.box->Height() - 1);
    }
    if (std::string(c.tag) == "right" || std::string(c.tag) == "edge") {
      EXPECT_EQ(lr.left, br.left + f.box->Width() - 1 - width);
    } else {
      EXPECT_EQ(lr.left, br.left);
    }
    // The picture of both: the list's one-pixel border runs along the box's edge.
    testsupport::Picture pic = KeepBoxAndList(f.box->Handle(), lh, c.tag);
    ASSERT_FALSE(pic.empty());
    RECT u{};
    UnionRect(&u, &br, &lr);
    int edgeY = (std::string(c.tag) == "above" ? lr.bottom - 1 : lr.top) - u.top;
    int edgeX = lr.left - u.left + (lr.right - lr.left) / 2;
    EXPECT_NE(pic.At(edgeX, edgeY), 0xFFFFFFu) << "the list's border at the box's edge";
    EXPECT_EQ(pic.At(edgeX, edgeY), pic.At(edgeX, lr.top - u.top)) << "one border all round";
    EXPECT_EQ(pic.At(edgeX, edgeY), pic.At(edgeX, lr.bottom - 1 - u.top));
    int inside = lr.top - u.top + 1 + row / 2;
    EXPECT_NE(pic.At(lr.left - u.left + 1 + 40, inside), 0u);
    f.box->CloseUp(false);
    EXPECT_FALSE(IsWindowVisible(lh));
  }
}

// An owner-drawn list: every row reaches OnDrawItem with the box as the control, the rows
// left unselected are cleared in the list's colour first.
TEST(ComboBoxList, OwnerDrawnRowsGoThroughOnDrawItem) {
  ComboForm f({});
  SetItems(f.box, {"Red", "Green", "Blue"});
  f.box->SetStyle(kx::csOwnerDrawFixed);
  f.box->SetItemHeight(18);
  const COLORREF colours[] = {RGB(220, 0, 0), RGB(0, 180, 0), RGB(0, 0, 220)};
  std::vector<TWinControl*> senders;
  f.box->OnDrawItem = [&](TWinControl* control, int index, const RECT& rect, TOwnerDrawState) {
    senders.push_back(control);
    kx::TkxPopupListbox* list = f.box->PopupList();
    if (!list || index < 0 || index > 2) return;
    RECT swatch{rect.left + 2, rect.top + 2, rect.left + 30, rect.bottom - 2};
    HBRUSH b = CreateSolidBrush(colours[index]);
    FillRect(list->Canvas().Handle(), &swatch, b);
    DeleteObject(b);
  };
  ASSERT_TRUE(f.ShowFocused());
  f.box->DropDown();
  HWND lh = f.box->PopupList()->Handle();
  ASSERT_TRUE(testsupport::WaitUntil([lh] { return IsWindowVisible(lh) != FALSE; }));
  RedrawWindow(lh, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
  ASSERT_TRUE(testsupport::WaitSettled(lh));
  ASSERT_FALSE(senders.empty());
  for (TWinControl* s : senders) EXPECT_EQ(s, f.box);
  EXPECT_EQ(VisibleRows(f.box->PopupList()), 3);
  testsupport::Picture pic = testsupport::KeepWindowPicture(lh, "owner-drawn", true);
  ASSERT_FALSE(pic.empty());
  for (int i = 0; i < 3; ++i) {
    COLORREF c = colours[i];
    uint32_t want = (uint32_t(GetRValue(c)) << 16) | (uint32_t(GetGValue(c)) << 8) | GetBValue(c);
    EXPECT_EQ(pic.At(10, i * 18 + 9), want) << i;
  }
  f.box->CloseUp(false);
}

// A click outside closes the list without accepting; a click on the control leaves it open;
// leaving the control with the list open accepts the highlighted item.
TEST(ComboBoxList, ClicksOutsideCancelAndLeavingAccepts) {
  ComboForm f({});
  SetItems(f.box, {"One", "Two", "Three"});
  f.box->SetText("One");
  ASSERT_TRUE(f.ShowFocused());
  HWND h = f.box->Handle();
  EXPECT_EQ(ThreadMouseHookCount(), 0u);

  // The button opens the list and closes it again.
  RECT bt = WindowRect(f.box->ButtonHost()->Handle());
  POINT onButton{(bt.left + bt.right) / 2, (bt.top + bt.bottom) / 2};
  ASSERT_TRUE(ClickScreen(h, onButton));
  EXPECT_TRUE(testsupport::WaitUntil([&] { return f.box->GetDroppedDown(); }));
  ASSERT_TRUE(ClickScreen(h, onButton));
  EXPECT_TRUE(testsupport::WaitUntil([&] { return !f.box->GetDroppedDown(); }));
  EXPECT_EQ(f.box->Text(), "One");
  EXPECT_EQ(ThreadMouseHookCount(), 0u);

  // On the control itself: still open.
  f.box->DropDown();
  EXPECT_TRUE(kx::kxComboMouseHookInstalled());
  EXPECT_EQ(ThreadMouseHookCount(), 1u);
  RECT br = WindowRect(h);
  ASSERT_TRUE(ClickScreen(h, POINT{br.left + 20, br.top + 8}));
  EXPECT_TRUE(f.box->GetDroppedDown());

  // On the form outside both: closed, the text as it was.
  f.box->PopupList()->SetItemIndex(2);
  RECT fr = WindowRect(f.form->Handle());
  ASSERT_TRUE(ClickScreen(h, POINT{fr.right - 30, fr.bottom - 20}));
  EXPECT_TRUE(testsupport::WaitUntil([&] { return !f.box->GetDroppedDown(); }));
  EXPECT_EQ(f.box->Text(), "One");
  EXPECT_FALSE(kx::kxComboMouseHookInstalled());
  EXPECT_EQ(ThreadMouseHookCount(), 0u);

  // A release on a row of the list takes that row.
  ASSERT_TRUE(testsupport::WaitUntil([&] {
    if (GetFocus() != h) f.box->SetFocus();
    return GetFocus() == h;
  }));
  f.box->DropDown();
  HWND lh = f.box->PopupList()->Handle();
  RECT third{};
  SendMessageA(lh, LB_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&third));
  POINT onThird{third.left + 10, (third.top + third.bottom) / 2};
  ClientToScreen(lh, &onThird);
  ASSERT_TRUE(ClickScreen(h, onThird));
  EXPECT_TRUE(testsupport::WaitUntil([&] { return !f.box->GetDroppedDown(); }));
  EXPECT_EQ(f.box->Text(), "Three");
  EXPECT_EQ(GetFocus(), h);
  f.box->SetText("One");

  // Leaving with the list open accepts.
  ASSERT_TRUE(testsupport::WaitUntil([&] {
    if (GetFocus() != h) f.box->SetFocus();
    return GetFocus() == h;
  }));
  f.box->DropDown();
  f.box->PopupList()->SetItemIndex(1);
  f.other->SetFocus();
  EXPECT_TRUE(testsupport::WaitUntil([&] { return !f.box->GetDroppedDown(); }));
  EXPECT_EQ(f.box->Text(), "Two");
  EXPECT_EQ(f.box->ItemIndex(), 1);
  EXPECT_EQ(ThreadMouseHookCount(), 0u);
}

// The hook goes with the list on every path: closing, and the box freed with the list open.
TEST(ComboBoxList, NoHookOutlivesTheList) {
  for (bool freeOpen : {false, true}) {
    SCOPED_TRACE(freeOpen);
    ComboForm f({});
    SetItems(f.box, {"One", "Two"});
    ASSERT_TRUE(f.ShowFocused());
    f.box->DropDown();
    f.box->DropDown();  // once only
    EXPECT_EQ(ThreadMouseHookCount(), 1u);
    HWND list = f.box->PopupList()->Handle();
    if (freeOpen) {
      f.box->Free();
      f.box = nullptr;
      EXPECT_FALSE(IsWindow(list));
    } else {
      f.box->CloseUp(true);
    }
    EXPECT_EQ(ThreadMouseHookCount(), 0u);
    EXPECT_FALSE(kx::kxComboMouseHookInstalled());
  }
}

// AllowClearKey: Delete in a list-only box clears the value and marks it for the field.
TEST(ComboBoxKeys, AllowClearKeyClearsTheValue) {
  ComboForm f({"Two"});
  SetItems(f.box, {"One", "Two"});
  f.box->SetStyle(kx::csDropDownList);
  f.box->SetAllowClearKey(true);
  f.Bind();
  ASSERT_TRUE(f.ShowFocused());
  EXPECT_EQ(f.box->ItemIndex(), 1);
  ASSERT_TRUE(PressKey(f.box->Handle(), VK_DELETE));
  EXPECT_EQ(f.box->Text(), "");
  EXPECT_EQ(f.box->ItemIndex(), -1);
  ASSERT_EQ(f.ds->State(), dsEdit);
  EXPECT_TRUE(f.box->Modified());
  f.ds->Post();
  EXPECT_EQ(f.Code()->AsString(), "");
  EXPECT_TRUE(f.Code()->IsNull());
}

// Up and Down pick the previous or next item while the list is closed; while it is open
// they move the list's selection and the text stays; Tab closes it accepting and moves on.
TEST(ComboBoxKeys, ArrowsWithTheListClosedAndOpenAndTabAccepts) {
  ComboForm f({});
  SetItems(f.box, {"One", "Two", "Three"});
  ASSERT_TRUE(f.ShowFocused());
  HWND h = f.box->Handle();
  struct Step {
    bool open;
    WORD key;
    const char* text;
    int index;
  };
  const Step steps[] = {{false, VK_DOWN, "One", 0},  {false, VK_DOWN, "Two", 1}, {false, VK_UP, "One", 0},
                        {false, VK_UP, "One", 0},    {true, VK_DOWN, "One", 1},  {true, VK_DOWN, "One", 2},
                        {true, VK_UP, "One", 1}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.index);
    if (s.open) f.box->DropDown();
    ASSERT_TRUE(PressKey(h, s.key));
    EXPECT_EQ(f.box->GetDroppedDown(), s.open);
    EXPECT_EQ(f.box->Text(), s.text);
    EXPECT_EQ(f.box->ItemIndex(), s.index);
  }
  ASSERT_TRUE(PressKey(h, VK_TAB));
  EXPECT_FALSE(f.box->GetDroppedDown());
  EXPECT_EQ(f.box->Text(), "Two");
  EXPECT_EQ(GetFocus(), f.other->Handle());
  EXPECT_EQ(ThreadMouseHookCount(), 0u);
}

// The drop-down keys reach the box before the list: Alt+Down opens, Escape closes without
// the highlighted item, Enter and Alt+Up close with it.
TEST(ComboBoxKeys, DropDownKeysOpenAndClose) {
  ComboForm f({});
  SetItems(f.box, {"One", "Two", "Three"});
  f.box->SetText("One");
  ASSERT_TRUE(f.ShowFocused());
  HWND h = f.box->Handle();
  struct Step {
    bool alt;
    WORD key;
    bool open;
    const char* text;
  };
  const Step steps[] = {
      {true, VK_DOWN, true, "One"},  {false, VK_DOWN, true, "One"},   {false, VK_ESCAPE, false, "One"},
      {true, VK_DOWN, true, "One"},  {false, VK_DOWN, true, "One"},   {false, VK_RETURN, false, "Two"},
      {true, VK_DOWN, true, "Two"},  {false, VK_DOWN, true, "Two"},   {true, VK_UP, false, "Three"},
  };
  int n = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(++n);
    ASSERT_TRUE(s.alt ? PressAltKey(h, s.key) : PressKey(h, s.key));
    EXPECT_EQ(f.box->GetDroppedDown(), s.open);
    EXPECT_EQ(f.box->Text(), s.text);
    EXPECT_EQ(ThreadMouseHookCount(), s.open ? 1u : 0u);
  }
  EXPECT_EQ(GetFocus(), h);
}

// Opening and closing the list by the user's keys and clicks leaves the box's hint settings
// as they were: ShowHint off while the list is open, then ShowHint and ParentShowHint given
// back, so that a box that followed its form's ShowHint follows it again (a change of the
// form's made while the list was open included).
TEST(ComboBoxList, ClosingGivesBackShowHintAndParentShowHint) {
  ComboForm f({});
  SetItems(f.box, {"One", "Two", "Three"});
  f.box->SetText("One");
  ASSERT_TRUE(f.ShowFocused());
  HWND h = f.box->Handle();
  enum Close { kEscape, kEnter, kAltUp, kClickOutside };
  const struct {
    bool formHints;
    bool parentShowHint;
    bool showHint;
    Close close;
    bool formHintsWhileOpen;
  } cases[] = {
      {true, true, true, kEscape, true},     {true, true, true, kEnter, false},
      {false, true, false, kAltUp, true},    {true, true, true, kClickOutside, true},
      {false, false, true, kEscape, false},  {true, false, false, kEnter, true},
      {false, false, false, kClickOutside, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "form " << c.formHints << ", parent " << c.parentShowHint << ", own "
                                    << c.showHint << ", close " << c.close << ", form while open "
                                    << c.formHintsWhileOpen);
    f.form->SetShowHint(c.formHints);
    if (c.parentShowHint) {
      f.box->SetParentShowHint(true);
    } else {
      f.box->SetShowHint(c.showHint);
    }
    ASSERT_EQ(f.box->ShowHint(), c.showHint);
    ASSERT_EQ(f.box->ParentShowHint(), c.parentShowHint);
    ASSERT_TRUE(PressAltKey(h, VK_DOWN));
    ASSERT_TRUE(f.box->GetDroppedDown());
    EXPECT_FALSE(f.box->ShowHint());
    f.form->SetShowHint(c.formHintsWhileOpen);
    EXPECT_FALSE(f.box->ShowHint());
    switch (c.close) {
      case kEscape:
        ASSERT_TRUE(PressKey(h, VK_ESCAPE));
        break;
      case kEnter:
        ASSERT_TRUE(PressKey(h, VK_RETURN));
        break;
      case kAltUp:
        ASSERT_TRUE(PressAltKey(h, VK_UP));
        break;
      case kClickOutside: {
        // Each click at its own point: a second one at the same point would be a double
        // click of the form.
        RECT r = WindowRect(f.form->Handle());
        ASSERT_TRUE(ClickScreen(h, POINT{r.right - 30 - 20 * int(&c - cases), r.bottom - 20}));
        break;
      }
    }
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !f.box->GetDroppedDown(); }));
    EXPECT_EQ(f.box->ParentShowHint(), c.parentShowHint);
    EXPECT_EQ(f.box->ShowHint(), c.parentShowHint ? c.formHintsWhileOpen : c.showHint);
    // Still following the form, or still not.
    f.form->SetShowHint(!f.form->ShowHint());
    EXPECT_EQ(f.box->ShowHint(), c.parentShowHint ? f.form->ShowHint() : c.showHint);
    // The list itself shows no hints whatever its box does.
    EXPECT_FALSE(f.box->PopupList()->ShowHint());
    if (GetFocus() != h) {
      f.box->SetFocus();
      ASSERT_TRUE(testsupport::WaitUntil([&] { return GetFocus() == h; }));
    }
  }
}

// AutoDropDown: a typed letter opens the list, clears the text first and selects the first
// item that begins with what was typed.
TEST(ComboBoxKeys, AutoDropDownOpensOnTheFirstLetter) {
  ComboForm f({});
  SetItems(f.box, {"One", "Two", "Three"});
  f.box->SetText("One");
  f.box->SetAutoDropDown(true);
  ASSERT_TRUE(f.ShowFocused());
  HWND h = f.box->Handle();
  ASSERT_TRUE(PressKey(h, 'T'));
  EXPECT_TRUE(f.box->GetDroppedDown());
  EXPECT_EQ(f.box->Text(), "t");
  EXPECT_EQ(f.box->PopupList()->ItemIndex(), 1);
  ASSERT_TRUE(PressKey(h, 'H'));
  EXPECT_EQ(f.box->Text(), "th");
  EXPECT_EQ(f.box->PopupList()->ItemIndex(), 2);
  f.box->CloseUp(true);
  EXPECT_EQ(f.box->Text(), "Three");
  EXPECT_EQ(ThreadMouseHookCount(), 0u);
}

// Cut and clear leave a list-only match-text box alone unless the clear key is allowed.
TEST(ComboBoxKeys, CutAndClearInAListOnlyMatchTextBox) {
  struct Case {
    kx::TComboBoxStyle style;
    bool showMatchText;
    bool allowClearKey;
    UINT message;
    bool kept;
  };
  const Case cases[] = {
      {kx::csDropDownList, true, false, WM_CLEAR, true}, {kx::csDropDownList, true, false, WM_CUT, true},
      {kx::csDropDown, true, false, WM_CLEAR, false},    {kx::csDropDown, false, false, WM_CUT, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.style << c.showMatchText << c.allowClearKey << c.message);
    ComboForm f({});
    SetItems(f.box, {"One", "Two"});
    f.box->SetStyle(c.style);
    f.box->SetShowMatchText(c.showMatchText);
    f.box->SetAllowClearKey(c.allowClearKey);
    f.box->SetText("Two");
    ASSERT_TRUE(f.ShowFocused());
    f.box->SelectAll();
    SendMessageA(f.box->Handle(), c.message, 0, 0);
    EXPECT_EQ(f.box->Text(), c.kept ? "Two" : "");
  }
}

// The published face by name.
TEST(ComboBoxPublished, PropertiesByName) {
  ComboForm f({});
  EXPECT_EQ(GetOrdProp(f.box, "DropDownCount"), 8);
  EXPECT_EQ(GetOrdProp(f.box, "ItemIndex"), -1);
  EXPECT_EQ(GetOrdProp(f.box, "ButtonStyle"), int(kx::cbsDownArrow));
  EXPECT_EQ(GetOrdProp(f.box, "Style"), int(kx::csDropDown));
  for (const char* name : {"MapList", "AllowClearKey", "AutoDropDown", "ShowMatchText", "Sorted", "Items",
                           "DropDownWidth", "ItemHeight", "ShowButton", "OnDropDown", "OnCloseUp", "OnDrawItem",
                           "OnMeasureItem", "DataField", "DataSource", "Picture", "UsePictureMask",
                           "UnboundDataType", "UnboundAlignment", "ButtonEffects", "ButtonGlyph", "ButtonWidth",
                           "Frame", "LimitEditRect", "AutoFillDate", "OnKeyPress", "OnCheckValue", "ReadOnly"})
    EXPECT_TRUE(IsPublishedProp(f.box, name)) << name;
  SetPropValue(f.box, "Style", Variant(int(kx::csSimple)));
  EXPECT_FALSE(f.box->GetShowButton());
  SetPropValue(f.box, "Style", Variant(int(kx::csDropDown)));
  EXPECT_TRUE(f.box->GetShowButton());
}
