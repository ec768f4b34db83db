// List boxes on the system's LISTBOX window (items, sorting, the selected index, the
// window's prefix search, owner drawing, whole rows), a list box floating top-most over a
// form as a drop-down does, the thread mouse hook held only while such a list is down, the
// screen's active control and the replaceable tick count. Clicks are sent with SendInput.
#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Controls.h"
#include "DateTime.h"
#include "Forms.h"
#include "ListBoxes.h"
#include "MouseHook.h"
#include "StdCtrls.h"
#include "SysUtils.h"
#include "testSupport.h"
#include "uiInput.h"

using namespace vcl;

namespace {

// Made and shown at the first call, then kept for all tests of the file. Tests must therefore free
// the controls they put on it and reset its events, or the next test meets them.
TForm* SharedForm() {
  static TForm* form = [] {
    TForm* f = Create<TForm>();
    f->SetBounds(80, 80, 420, 300);
    ui::ShowInFront(f);
    return f;
  }();
  return form;
}

// The form is both owner and parent of the new control. The caller frees it earlier, usually at
// the end of its test.
template <class T>
T* Put(int left, int top, int width, int height) {
  T* c = Create<T>(SharedForm());
  c->SetParent(SharedForm());
  c->SetBounds(left, top, width, height);
  return c;
}

using ui::ExceptionCatcher;

// Asks the window and not the control's own list, so that tests can compare the two. Handle makes
// the window if there is none yet.
int Count(TCustomListBox* l) { return int(SendMessageA(l->Handle(), LB_GETCOUNT, 0, 0)); }

std::string WindowItem(TCustomListBox* l, int i) {
  // LB_GETTEXT is told no buffer size, so items read here must stay below 256 characters.
  char buf[256] = {};
  SendMessageA(l->Handle(), LB_GETTEXT, WPARAM(i), reinterpret_cast<LPARAM>(buf));
  return buf;
}

TEST(ListBox, ItemsSortingAndIndexWithAndWithoutWindow) {
  TListBox* l = Put<TListBox>(10, 10, 120, 100);
  l->Items().Add("pera");
  l->Items().Add("Abacate");
  l->Items().Add("uva");
  l->SetItemIndex(2);
  EXPECT_EQ(l->ItemIndex(), 2);
  l->SetItemIndex(7);
  EXPECT_EQ(l->ItemIndex(), -1) << "outside the items: none";
  l->SetItemIndex(1);

  // The window takes the items and the index.
  ASSERT_EQ(Count(l), 3);
  EXPECT_EQ(WindowItem(l, 1), "Abacate");
  EXPECT_EQ(SendMessageA(l->Handle(), LB_GETCURSEL, 0, 0), 1);

  // Sorting reorders the items and the window (without case).
  l->SetSorted(true);
  EXPECT_EQ(l->Items().Strings(0), "Abacate");
  EXPECT_EQ(WindowItem(l, 0), "Abacate");
  EXPECT_EQ(WindowItem(l, 2), "uva");
  l->Items().Add("ma\xE7\xE3");
  EXPECT_EQ(WindowItem(l, 1), "ma\xE7\xE3") << "a sorted list takes new lines in order";

  // A selection made in the window is the control's; a new window keeps it.
  SendMessageA(l->Handle(), LB_SETCURSEL, 3, 0);
  // The items are now Abacate, ma\xE7\xE3, pera and uva, so index 3 is the last. The message went
  // straight to the window, without the control's SetItemIndex.
  EXPECT_EQ(l->ItemIndex(), 3);
  l->SetStyle(lbOwnerDrawFixed);
  EXPECT_EQ(l->ItemIndex(), 3);
  EXPECT_EQ(Count(l), 4);

  // The list's colour fills the window below the items.
  l->SetColor(clRed);
  ui::Repaint(l->Handle());
  ASSERT_TRUE(testsupport::WaitSettled(l->Handle()));
  // The point lies near the bottom of a list 100 high, below its four rows. The mask drops the top
  // byte and leaves 0xRRGGBB.
  EXPECT_EQ(ui::Capture(l->Handle()).At(60, 90) & 0xFFFFFF, 0xFF0000u);
  l->Free();
}

TEST(ListBox, SelectStringFindsAPrefixAfterTheStart) {
  struct Case {
    int start;
    const char* text;
    int found;
  };
  // The search begins at the row after start and wraps round. After 1, "b" meets Blue at row 2
  // first; after 2 it passes Cherry and Apple and comes to Banana at row 1. A start beyond the
  // last row still searches the list, and an empty text matches nothing.
  const Case cases[] = {
      {-1, "b", 1}, {1, "b", 2}, {2, "b", 1}, {-1, "BL", 2}, {0xFFFF, "c", 3}, {-1, "x", -1}, {-1, "", -1},
  };
  // The same table runs with and without a window, so both ways of searching must give the same
  // rows.
  for (bool window : {false, true}) {
    TListBox* l = Put<TListBox>(10, 10, 120, 100);
    for (const char* s : {"Apple", "Banana", "Blue", "Cherry"}) l->Items().Add(s);
    if (window) l->Handle();
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(window ? "window, " : "no window, ") + c.text + " after " + std::to_string(c.start));
      // Set anew for each case, so that a failed search can be told by the index staying at 3.
      l->SetItemIndex(3);
      EXPECT_EQ(l->SelectString(c.start, c.text), c.found);
      EXPECT_EQ(l->ItemIndex(), c.found >= 0 ? c.found : 3) << "no match leaves the selection";
    }
    l->Free();
  }
}

TEST(ListBox, OwnerDrawnRowsAreDrawnByTheEventInWholeRows) {
  // 75 is no multiple of the row height 20 set below, so the whole-row check would fail if the
  // window simply kept this height.
  TListBox* l = Put<TListBox>(10, 10, 120, 75);
  l->SetStyle(lbOwnerDrawFixed);
  l->SetItemHeight(20);
  for (int i = 0; i < 10; ++i) l->Items().Add("item " + std::to_string(i));
  l->SetItemIndex(1);
  std::vector<int> drawn;
  TOwnerDrawState selectedState = 0;
  l->OnDrawItem = [&](TWinControl* c, int index, const RECT& r, TOwnerDrawState state) {
    EXPECT_EQ(c, l);
    drawn.push_back(index);
    // Only the state of the selected row is kept; the flag odSelected is looked for in it later.
    if (index == 1) selectedState = state;
    HBRUSH b = CreateSolidBrush(index == 1 ? RGB(0, 0, 255) : RGB(0, 255, 0));
    FillRect(l->Canvas().Handle(), &r, b);
    DeleteObject(b);
  };
  HWND h = l->Handle();
  EXPECT_EQ(l->ItemHeight(), 20);
  EXPECT_EQ(SendMessageA(h, LB_GETITEMHEIGHT, 0, 0), 20);
  RECT cr;
  GetClientRect(h, &cr);
  EXPECT_EQ(cr.bottom % 20, 0) << "whole rows: " << cr.bottom;
  ui::Repaint(h);
  ASSERT_TRUE(testsupport::WaitSettled(h));
  EXPECT_FALSE(drawn.empty());
  EXPECT_TRUE(selectedState & odSelected);
  ui::Shot shot = ui::Capture(h);
  testsupport::KeepWindowPicture(h, "ownerdrawn-list", true);
  // With rows of 20, row 1 covers y 20 to 39 and row 0 covers 0 to 19, so 30 and 10 are the
  // middles of the two.
  EXPECT_EQ(shot.At(30, 30) & 0xFFFFFF, 0x0000FFu) << "row 1 is the event's blue";
  EXPECT_EQ(shot.At(30, 10) & 0xFFFFFF, 0x00FF00u);

  // Without whole rows the window keeps the height given.
  l->SetIntegralHeight(false);
  // The height is given again, so the check does not rest on what the whole-row window left of it.
  l->SetHeight(75);
  GetClientRect(l->Handle(), &cr);
  EXPECT_NE(cr.bottom % 20, 0);
  l->Free();
}

TEST(ListBox, VariableRowsAreMeasuredByTheEvent) {
  TListBox* l = Put<TListBox>(10, 10, 120, 150);
  l->SetStyle(lbOwnerDrawVariable);
  // Set before the items and the window exist, because the system asks for the height of a
  // variable row when the row is added. The rows come out 10, 15, 20 and 25 high.
  l->OnMeasureItem = [](TWinControl*, int index, int& height) { height = 10 + 5 * index; };
  for (int i = 0; i < 4; ++i) l->Items().Add("row " + std::to_string(i));
  l->Handle();
  for (int i = 0; i < 4; ++i) {
    RECT r = l->ItemRect(i);
    EXPECT_EQ(r.bottom - r.top, 10 + 5 * i) << i;
  }
  l->Free();
}

// A list lifted out of its parent's window to float top-most (as a drop-down list is).
class TFloatingList : public TCustomListBox {
  VCL_CLASS(TFloatingList, TCustomListBox)
 public:
  using TCustomListBox::TCustomListBox;
  // Takes screen coordinates, as the window has no parent any more. SWP_NOACTIVATE shows it
  // without taking the activation from the form.
  void Drop(int x, int y, int w, int h) {
    SetWindowPos(Handle(), HWND_TOPMOST, x, y, w, h, SWP_NOACTIVATE | SWP_SHOWWINDOW);
  }
  void CloseUp() {
    // Only hides the window; it keeps its items and its index for the next Drop.
    SetWindowPos(Handle(), nullptr, 0, 0, 0, 0,
                 SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_HIDEWINDOW);
  }

 protected:
  DWORD WindowStyle() const override { return TCustomListBox::WindowStyle() | WS_BORDER; }
  // Replaces the inherited extended style instead of adding to it. A tool window gets no button on
  // the task bar.
  DWORD WindowExStyle() const override { return WS_EX_TOOLWINDOW; }
  // The window is first made as a child and only then lifted to the desktop. The inherited call
  // must come first, since Handle has to return a window that already exists.
  void CreateWnd() override {
    TCustomListBox::CreateWnd();
    ::SetParent(Handle(), nullptr);
  }
};

// A control with a drop-down list and the mouse hook that closes it on a click outside
// both of them.
class TDropper : public TWinControl {
  VCL_CLASS(TDropper, TWinControl)
 public:
  // The callback is bound here, but the hook is not installed before DropDown. It holds this, so
  // the object must stay at its address.
  explicit TDropper(TComponent* owner = nullptr)
      : TWinControl(owner), hook_([this](UINT msg, const MOUSEHOOKSTRUCT& info) { Hooked(msg, info); }) {}
  // Made at the first use and owned by this control, which frees it along with itself. It is made
  // invisible before it gets its parent, so it does not show up as a child inside the control.
  TFloatingList* List() {
    if (!list_) {
      list_ = Create<TFloatingList>(this);
      list_->SetVisible(false);
      list_->SetParent(this);
      for (const char* s : {"um", "dois", "tres", "quatro"}) list_->Items().Add(s);
    }
    return list_;
  }
  bool IsDown() const { return down_; }
  bool HookInstalled() const { return hook_.Installed(); }
  void DropDown() {
    RECT r;
    GetWindowRect(Handle(), &r);
    // Starts one pixel above the control's bottom edge, so their borders overlap. The height is
    // four rows and 4 pixels more: with rows of 18 that is 76.
    List()->Drop(r.left, r.bottom - 1, r.right - r.left, 4 * List()->ItemHeight() + 4);
    down_ = true;
    // Comes after List has made the list, because the callback uses list_ without a check.
    EXPECT_TRUE(hook_.Install());
  }
  // Does nothing when the list is not down, which also covers a list_ that was never made. It is
  // called both by tests and by the posted CM_CANCELMODE.
  void CloseUp() {
    if (!down_) return;
    down_ = false;
    list_->CloseUp();
    hook_.Remove();
  }
  std::function<void()> onHook;
  int cancels = 0;

 protected:
  void WndProc(TMessage& m) override {
    if (m.Msg == CM_CANCELMODE) {
      // Counts every such message, also one that finds the list closed already.
      ++cancels;
      CloseUp();
    }
    TWinControl::WndProc(m);
  }

 private:
  // Looks only at presses of the left button, inside windows or on their frames and title bars.
  // The message is posted, not sent, so the list closes and the hook is removed after this
  // callback has returned. The rectangles and info.pt are all in screen coordinates.
  void Hooked(UINT msg, const MOUSEHOOKSTRUCT& info) {
    // Comes before the message filter, so it runs for mouse moves as well, and if it throws,
    // nothing below is reached.
    if (onHook) onHook();
    if (msg != WM_LBUTTONDOWN && msg != WM_NCLBUTTONDOWN) return;
    RECT lr, cr;
    GetWindowRect(list_->Handle(), &lr);
    GetWindowRect(Handle(), &cr);
    if (!PtInRect(&lr, info.pt) && !PtInRect(&cr, info.pt)) PostMessageA(Handle(), CM_CANCELMODE, 0, 0);
  }
  TThreadMouseHook hook_;
  TFloatingList* list_ = nullptr;
  bool down_ = false;
};

// The start of the drop-down tests: the form in front, the focus in the edit and the dropper's
// list not yet down. Both controls go at the end of the scope.
struct DropScope {
  TEdit* edit = Put<TEdit>(10, 10, 150, 22);
  TDropper* dropper = Put<TDropper>(10, 40, 150, 22);
  DropScope() {
    EXPECT_TRUE(testsupport::WaitInFront(SharedForm()->Handle()));
    edit->SetFocus();
  }
  ~DropScope() {
    // A test that frees the dropper itself sets the pointer to null, so it is not freed twice.
    if (dropper) dropper->Free();
    edit->Free();
  }
};

TEST(PopupList, FloatsTopMostAndLeavesTheActivationToTheForm) {
  DropScope s;
  TFloatingList* l = s.dropper->List();
  l->SetStyle(lbOwnerDrawFixed);
  l->SetItemHeight(18);
  int draws = 0;
  l->OnDrawItem = [&](TWinControl*, int, const RECT& r, TOwnerDrawState) {
    ++draws;
    FillRect(l->Canvas().Handle(), &r, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  };
  s.dropper->DropDown();
  HWND h = l->Handle();
  ASSERT_TRUE(testsupport::WaitUntil([&] { return IsWindowVisible(h) != FALSE; }));
  // For a top-level window GA_PARENT gives the desktop window; for a child it would give the form
  // or the dropper.
  EXPECT_EQ(GetAncestor(h, GA_PARENT), GetDesktopWindow()) << "a top-level window";
  EXPECT_TRUE(GetWindowLongA(h, GWL_EXSTYLE) & WS_EX_TOPMOST);
  EXPECT_TRUE(GetWindowLongA(h, GWL_EXSTYLE) & WS_EX_TOOLWINDOW);
  ASSERT_TRUE(testsupport::WaitSettled(h));
  EXPECT_GT(draws, 0) << "its items reach the event through the control that made it";
  testsupport::KeepWindowPicture(h, "floating-list");

  // Below the control, over the form.
  RECT lr, cr;
  GetWindowRect(h, &lr);
  GetWindowRect(s.dropper->Handle(), &cr);
  EXPECT_EQ(lr.top, cr.bottom - 1);
  EXPECT_EQ(lr.left, cr.left);

  // A click on the third row selects it; the form stays active and the edit keeps the focus.
  HWND form = SharedForm()->Handle();
  EXPECT_EQ(GetForegroundWindow(), form);
  // Rows are 18 high, so the third begins at 36 and its middle is at 45.
  ui::ClickAt(h, 20, 2 * 18 + 9);
  EXPECT_TRUE(testsupport::WaitInputTaken(h));
  EXPECT_TRUE(testsupport::WaitUntil([&] { return l->ItemIndex() == 2; })) << l->ItemIndex();
  EXPECT_EQ(GetForegroundWindow(), form);
  EXPECT_EQ(GetActiveWindow(), form);
  EXPECT_EQ(GetFocus(), s.edit->Handle());
  EXPECT_EQ(Screen()->ActiveControl(), s.edit);
  EXPECT_TRUE(s.dropper->IsDown()) << "a click on the list is not a click outside";
  EXPECT_EQ(ThreadMouseHookCount(), 1u);
  s.dropper->CloseUp();
  EXPECT_FALSE(IsWindowVisible(h));
}

// Each way a list goes up again leaves no hook behind.
TEST(MouseHook, HeldOnlyWhileAListIsDown) {
  enum Way { kCloseUp, kClickOutside, kOwnerFreed, kShutDown };
  const std::pair<Way, const char*> ways[] = {
      {kCloseUp, "closed by code"},
      {kClickOutside, "a click outside"},
      {kOwnerFreed, "the owner freed with the list down"},
      {kShutDown, "the library's shut-down"},
  };
  for (auto [way, name] : ways) {
    SCOPED_TRACE(name);
    // A new pair of controls for each way. They are freed only at the end of the round, after the
    // checks, so the hook must be gone by the way itself and not by the clean-up.
    DropScope s;
    EXPECT_EQ(ThreadMouseHookCount(), 0u);
    EXPECT_FALSE(s.dropper->HookInstalled());
    s.dropper->DropDown();
    HWND list = s.dropper->List()->Handle();
    EXPECT_EQ(ThreadMouseHookCount(), 1u);
    // A click on the control itself leaves it down.
    ui::ClickAt(s.dropper->Handle(), 5, 5);
    // Without the wait the list could still be down only because the click had not been handled
    // yet.
    EXPECT_TRUE(testsupport::WaitInputTaken(s.dropper->Handle()));
    EXPECT_TRUE(s.dropper->IsDown());
    switch (way) {
      case kCloseUp:
        s.dropper->CloseUp();
        break;
      case kClickOutside:
        ui::ClickAt(SharedForm()->Handle(), 300, 250);
        // Waits, because the close comes through a posted message and not within the click.
        EXPECT_TRUE(testsupport::WaitUntil([&] { return !s.dropper->IsDown(); }));
        EXPECT_EQ(s.dropper->cancels, 1);
        break;
      case kOwnerFreed:
        s.dropper->Free();
        s.dropper = nullptr;
        EXPECT_FALSE(IsWindow(list)) << "the list went with its owner";
        break;
      case kShutDown:
        RemoveAllThreadMouseHooks();
        EXPECT_FALSE(s.dropper->HookInstalled());
        // The control still believes its list is down; its CloseUp then removes a hook that is
        // already gone, which must do no harm.
        s.dropper->CloseUp();
        break;
    }
    EXPECT_EQ(ThreadMouseHookCount(), 0u);
    if (s.dropper) {
      EXPECT_FALSE(s.dropper->HookInstalled());
    }
  }
}

TEST(MouseHook, ObjectsOfOneThreadShareOneHookAndSeeEachClick) {
  // Only presses of the left button are logged, so one click adds one entry, whatever moves and
  // releases come with it.
  std::vector<UINT> a, b;
  TThreadMouseHook ha([&](UINT msg, const MOUSEHOOKSTRUCT&) {
    if (msg == WM_LBUTTONDOWN) a.push_back(msg);
  });
  // Held by a pointer so that it can be destroyed in mid-test; ha is given up through Remove
  // instead, which tests the other way out.
  auto hb = std::make_unique<TThreadMouseHook>([&](UINT msg, const MOUSEHOOKSTRUCT&) {
    if (msg == WM_LBUTTONDOWN) b.push_back(msg);
  });
  ASSERT_TRUE(ha.Install());
  ASSERT_TRUE(ha.Install()) << "installed twice is installed once";
  ASSERT_TRUE(hb->Install());
  EXPECT_EQ(ThreadMouseHookCount(), 1u);
  // Each click at its own point: a second one at the same point would be a double click.
  HWND form = SharedForm()->Handle();
  ui::ClickAt(form, 300, 250);
  EXPECT_TRUE(testsupport::WaitInputTaken(form));
  EXPECT_EQ(a.size(), 1u);
  EXPECT_EQ(b.size(), 1u);
  hb.reset();
  EXPECT_EQ(ThreadMouseHookCount(), 1u) << "the other object still holds it";
  ui::ClickAt(form, 280, 250);
  EXPECT_TRUE(testsupport::WaitInputTaken(form));
  EXPECT_EQ(a.size(), 2u);
  ha.Remove();
  // The second call finds nothing to release and must leave the count at zero.
  ha.Remove();
  EXPECT_EQ(ThreadMouseHookCount(), 0u);
  ui::ClickAt(form, 260, 250);
  EXPECT_TRUE(testsupport::WaitInputTaken(form));
  EXPECT_EQ(a.size(), 2u);
}

TEST(MouseHook, WhatTheCallbackThrowsStopsAtTheHook) {
  ExceptionCatcher caught;
  DropScope s;
  int formDowns = 0;
  // The form outlives this test and the handler refers to a local counter, so it is taken off
  // again before the test ends.
  SharedForm()->OnMouseDown = [&](TObject*, TMouseButton, TShiftState, int, int) { ++formDowns; };
  s.dropper->onHook = [] { throw EInvalidOperation("gancho falhou"); };
  s.dropper->DropDown();
  ui::ClickAt(SharedForm()->Handle(), 300, 250);
  EXPECT_TRUE(testsupport::WaitInputTaken(SharedForm()->Handle()));
  SharedForm()->OnMouseDown = nullptr;
  ASSERT_FALSE(caught.messages.empty());
  // Only the first message is compared: the callback throws for each mouse message, so the moves
  // of one click can add more.
  EXPECT_EQ(caught.messages[0], "gancho falhou");
  EXPECT_EQ(formDowns, 1) << "the click went on to its window";
  EXPECT_TRUE(s.dropper->IsDown()) << "the callback threw before it could close the list";
  s.dropper->onHook = nullptr;
  s.dropper->CloseUp();
  EXPECT_EQ(ThreadMouseHookCount(), 0u);
}

TEST(Screen, ActiveControlIsTheControlWithTheFocus) {
  DropScope s;
  EXPECT_EQ(Screen()->ActiveControl(), s.edit);
  TListBox* l = Put<TListBox>(200, 10, 100, 80);
  l->SetFocus();
  EXPECT_EQ(Screen()->ActiveControl(), l);
  // A window of another kind inside a control counts as that control.
  HWND inner = CreateWindowExA(0, "EDIT", "", WS_CHILD | WS_VISIBLE, 0, 0, 40, 20, s.dropper->Handle(), nullptr,
                               nullptr, nullptr);
  ::SetFocus(inner);
  EXPECT_EQ(Screen()->ActiveControl(), s.dropper);
  DestroyWindow(inner);
  l->Free();
}

TEST(Clock, TickCountIsReplaceable) {
  uint32_t pinned = 0xFFFFFF00u;
  SetTickCount([&] { return pinned; });
  EXPECT_EQ(GetTickCountMs(), 0xFFFFFF00u);
  // 0xFFFFFF00 is 256 ticks short of the wrap, so 1500 more give 1244. The expected sum is
  // unsigned too and wraps alike.
  pinned += 1500;
  EXPECT_EQ(GetTickCountMs(), 0xFFFFFF00u + 1500u) << "wraps as the system's does";
  // Goes back to the system's clock and lets go of the lambda that refers to pinned.
  SetTickCount(nullptr);
  uint32_t before = GetTickCount();
  uint32_t now = GetTickCountMs();
  // The unsigned difference stays right if the clock wraps between the two reads; a clock running
  // backwards would give a huge number and fail.
  EXPECT_LE(now - before, 1000u);
}

}  // namespace
