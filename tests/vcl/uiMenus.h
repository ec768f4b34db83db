// Popup menus on real windows: a watch that acts once the thread's menu is up and drawn
// (from a timer that the menu's own loop dispatches), the items of a system menu as it shows
// them, and choosing or closing by mouse and keys sent with SendInput.
#pragma once
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "Menus.h"
#include "testSupport.h"
#include "uiInput.h"

namespace ui {

inline bool HasText(const testsupport::Picture& pic) {
  for (uint32_t p : pic.pixels)
    if (ui::Shot::Dark(p)) return true;
  return false;
}

// Runs act once a menu of this thread is open and drawn, from a timer that the menu's own
// loop dispatches; a menu that does not come within the limit is not waited for longer.
class MenuWatch {
 public:
  explicit MenuWatch(std::function<void(HWND)> act) : act_(std::move(act)) {
    current_ = this;
    start_ = GetTickCount();
    timer_ = SetTimer(nullptr, 0, 20, Tick);
  }
  ~MenuWatch() {
    KillTimer(nullptr, timer_);
    current_ = nullptr;
  }
  bool Acted() const { return acted_; }

 private:
  // Once it has acted (or given up), a menu still open after the limit is closed: input the
  // act sent that the menu never took would otherwise hold the test in the menu's loop for good.
  static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
    MenuWatch* w = current_;
    if (!w) return;
    HWND menu = vcl::OpenMenuWindow();
    const DWORD now = GetTickCount();
    if (w->done_) {
      if (menu && now - w->doneAt_ > kLimitMs) {
        EndMenu();
        w->doneAt_ = now;
      }
      return;
    }
    if (menu && !GetUpdateRect(menu, nullptr, FALSE) && HasText(testsupport::CaptureWindow(menu))) {
      w->done_ = w->acted_ = true;
      w->doneAt_ = now;
      w->act_(menu);
    } else if (now - w->start_ > kLimitMs) {
      w->done_ = true;
      w->doneAt_ = now;
      if (menu) EndMenu();
    }
  }
  static constexpr DWORD kLimitMs = 5000;
  static inline MenuWatch* current_ = nullptr;
  std::function<void(HWND)> act_;
  DWORD start_ = 0, doneAt_ = 0;
  UINT_PTR timer_ = 0;
  bool acted_ = false;
  bool done_ = false;
};

struct MenuItemView {
  std::string caption;
  bool checked = false, grayed = false, barBreak = false, separator = false;
};

inline std::vector<MenuItemView> ReadMenu(HMENU menu) {
  std::vector<MenuItemView> items;
  for (int i = 0; i < GetMenuItemCount(menu); ++i) {
    char text[64] = {};
    MENUITEMINFOA mi{};
    mi.cbSize = sizeof mi;
    mi.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_STRING;
    mi.dwTypeData = text;
    mi.cch = sizeof text;
    GetMenuItemInfoA(menu, UINT(i), TRUE, &mi);
    MenuItemView v;
    v.caption = text;
    v.checked = (mi.fState & MFS_CHECKED) != 0;
    v.grayed = (mi.fState & MFS_GRAYED) != 0;
    v.barBreak = (mi.fType & MFT_MENUBARBREAK) != 0;
    v.separator = (mi.fType & MFT_SEPARATOR) != 0;
    items.push_back(v);
  }
  return items;
}

// Clicks the item of the open menu by the mouse.
inline void ClickMenuItem(HMENU menu, int index) {
  RECT r{};
  GetMenuItemRect(nullptr, menu, UINT(index), &r);
  SetCursorPos((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  INPUT in[3] = {};
  in[0].type = in[1].type = in[2].type = INPUT_MOUSE;
  in[0].mi.dx = LONG(((r.left + r.right) / 2) * 65535 / (GetSystemMetrics(SM_CXSCREEN) - 1));
  in[0].mi.dy = LONG(((r.top + r.bottom) / 2) * 65535 / (GetSystemMetrics(SM_CYSCREEN) - 1));
  in[0].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
  in[1].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  in[2].mi.dwFlags = MOUSEEVENTF_LEFTUP;
  SendInput(3, in, sizeof(INPUT));
}

inline void PressEscape() {
  INPUT in[2] = {ui::Key(VK_ESCAPE, false), ui::Key(VK_ESCAPE, true)};
  SendInput(2, in, sizeof(INPUT));
}

}  // namespace ui
