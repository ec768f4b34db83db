// Windows shown under Xvfb, keys and clicks sent with SendInput and waited for until the
// window's thread has taken and handled them, and pixels read back from the screen.
#pragma once
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "Controls.h"
#include "Forms.h"
#include "SysUtils.h"
#include "testSupport.h"

namespace ui {

// Takes the exceptions that reach the application's handler while it lives: their texts.
struct ExceptionCatcher {
  std::vector<std::string> messages;
  ExceptionCatcher() {
    vcl::Application()->OnException = [this](vcl::TObject*, const vcl::Exception& e) {
      messages.push_back(e.Message());
    };
  }
  ~ExceptionCatcher() { vcl::Application()->OnException = nullptr; }
};

// Dispatches the thread's messages for ms milliseconds: for checks that nothing comes within
// that time (input and painting are waited for by the helpers below).
inline void Pump(DWORD ms = 50) { testsupport::PumpFor(ms); }

// Sends the input and waits until it has been taken and handled (at most 5 s).
inline void Send(const INPUT* in, UINT count, const POINT* cursorFirst = nullptr) {
  testsupport::SendInputTaken(in, count, 5000, cursorFirst);
}

// Shows the form in front and waits until it is the foreground window.
inline bool ShowInFront(vcl::TCustomForm* form) {
  form->Show();
  HWND h = form->Handle();
  return testsupport::WaitUntil([h] {
    if (GetForegroundWindow() != h) SetForegroundWindow(h);
    return IsWindowVisible(h) && GetForegroundWindow() == h;
  });
}

inline INPUT Key(WORD vk, bool up) {
  INPUT in{};
  in.type = INPUT_KEYBOARD;
  in.ki.wVk = vk;
  in.ki.wScan = WORD(MapVirtualKeyA(vk, MAPVK_VK_TO_VSC));
  in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
  if (vk == VK_LEFT || vk == VK_RIGHT || vk == VK_HOME || vk == VK_END || vk == VK_DELETE || vk == VK_INSERT)
    in.ki.dwFlags |= KEYEVENTF_EXTENDEDKEY;
  return in;
}

// Presses one key (with Shift held when asked) and waits until it has been handled.
inline void Press(WORD vk, bool shift = false) {
  std::vector<INPUT> in;
  if (shift) in.push_back(Key(VK_SHIFT, false));
  in.push_back(Key(vk, false));
  in.push_back(Key(vk, true));
  if (shift) in.push_back(Key(VK_SHIFT, true));
  Send(in.data(), UINT(in.size()));
}

// Ctrl with a letter key.
inline void CtrlKey(WORD vk) {
  INPUT in[] = {Key(VK_CONTROL, false), Key(vk, false), Key(vk, true), Key(VK_CONTROL, true)};
  Send(in, 4);
}

// Types keys: digits and letters as themselves; {BS}, {DEL}, {LEFT}, {RIGHT}, {HOME},
// {END}, {ESC}, {TAB}, {SHIFTINS} (Shift+Insert) as named.
inline void Type(const std::string& keys) {
  for (size_t i = 0; i < keys.size(); ++i) {
    if (keys[i] == '{') {
      size_t end = keys.find('}', i);
      std::string name = keys.substr(i + 1, end - i - 1);
      i = end;
      if (name == "BS") Press(VK_BACK);
      else if (name == "DEL") Press(VK_DELETE);
      else if (name == "LEFT") Press(VK_LEFT);
      else if (name == "RIGHT") Press(VK_RIGHT);
      else if (name == "HOME") Press(VK_HOME);
      else if (name == "END") Press(VK_END);
      else if (name == "ESC") Press(VK_ESCAPE);
      else if (name == "TAB") Press(VK_TAB);
      else if (name == "SHIFTINS") Press(VK_INSERT, true);
      continue;
    }
    char c = keys[i];
    if (c >= 'a' && c <= 'z') Press(WORD(c - 'a' + 'A'));
    else if (c >= 'A' && c <= 'Z') Press(WORD(c), true);
    else if (c >= '0' && c <= '9') Press(WORD(c));
    else if (c == ' ') Press(VK_SPACE);
    else if (c == '-') Press(VK_OEM_MINUS);
  }
}

// The mouse at a point of the screen, with the button flags given (0: a move only).
inline INPUT MouseAtScreen(DWORD flags, int x, int y) {
  INPUT in{};
  in.type = INPUT_MOUSE;
  in.mi.dx = LONG(x * 65535 / (GetSystemMetrics(SM_CXSCREEN) - 1));
  in.mi.dy = LONG(y * 65535 / (GetSystemMetrics(SM_CYSCREEN) - 1));
  in.mi.dwFlags = flags | MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
  return in;
}

// The move of the mouse to a point of a window's client area (p: that point on the screen).
inline INPUT MouseTo(HWND window, int x, int y, POINT* p) {
  *p = POINT{x, y};
  ClientToScreen(window, p);
  return MouseAtScreen(0, p->x, p->y);
}

// Sends the mouse to a point of a window's client area (the window's thread has not seen the
// move yet).
inline void SendMouseTo(HWND window, int x, int y) {
  POINT p;
  INPUT in = MouseTo(window, x, y, &p);
  SetCursorPos(p.x, p.y);
  SendInput(1, &in, sizeof(INPUT));
}

// Moves the mouse to a point of a window's client area and waits until the move has been
// handled.
inline void MoveTo(HWND window, int x, int y) {
  POINT p;
  INPUT in = MouseTo(window, x, y, &p);
  Send(&in, 1, &p);
}

// When the helpers below last pressed a mouse button.
inline DWORD& LastPressTick() {
  static DWORD tick = 0;
  return tick;
}

// Waits until a press now would be a press of its own, not the second of a double click.
inline void WaitPastDoubleClickTime() {
  testsupport::WaitUntil([] { return GetTickCount() - LastPressTick() > GetDoubleClickTime(); }, 5000);
}

// Clicks the left button at a point of a window's client area with a key held (0: none).
// The key's press and release go with the click: a move of the pointer takes the keys'
// state from the display again.
inline void ClickHolding(HWND window, int x, int y, WORD key) {
  MoveTo(window, x, y);
  std::vector<INPUT> in;
  if (key) in.push_back(Key(key, false));
  INPUT m{};
  m.type = INPUT_MOUSE;
  m.mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  in.push_back(m);
  m.mi.dwFlags = MOUSEEVENTF_LEFTUP;
  in.push_back(m);
  if (key) in.push_back(Key(key, true));
  Send(in.data(), UINT(in.size()));
  LastPressTick() = GetTickCount();
}

// Clicks the left button at a point of a window's client area, with Shift held when asked.
inline void ClickAt(HWND window, int x, int y, bool shift = false) { ClickHolding(window, x, y, shift ? VK_SHIFT : 0); }

// Two clicks of the left button at a point of a window's client area, sent at once: the
// window system makes the second a double click where the window's class takes them. With
// wait off it does not wait for the input to be handled (a double click that opens a modal
// form is handled only when the form has gone).
inline void DoubleClickAt(HWND window, int x, int y, bool wait = true) {
  MoveTo(window, x, y);
  INPUT in[4]{};
  for (int i = 0; i < 4; ++i) {
    in[i].type = INPUT_MOUSE;
    in[i].mi.dwFlags = i % 2 ? MOUSEEVENTF_LEFTUP : MOUSEEVENTF_LEFTDOWN;
  }
  if (wait)
    Send(in, 4);
  else
    SendInput(4, in, sizeof(INPUT));
  LastPressTick() = GetTickCount();
}

// Turns the mouse wheel by delta (WHEEL_DELTA a notch).
inline void Wheel(int delta) {
  INPUT in{};
  in.type = INPUT_MOUSE;
  in.mi.dwFlags = MOUSEEVENTF_WHEEL;
  in.mi.mouseData = DWORD(delta);
  Send(&in, 1);
}

// Puts text on the clipboard.
inline bool SetClipboardText(HWND owner, const std::string& text) {
  if (!OpenClipboard(owner)) return false;
  EmptyClipboard();
  HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, text.size() + 1);
  bool ok = false;
  if (mem) {
    memcpy(GlobalLock(mem), text.c_str(), text.size() + 1);
    GlobalUnlock(mem);
    ok = SetClipboardData(CF_TEXT, mem) != nullptr;
  }
  CloseClipboard();
  return ok;
}

// The pixels of a window's client area as the screen shows them (rows of 0x00RRGGBB).
struct Shot {
  int width = 0, height = 0;
  std::vector<DWORD> pixels;
  DWORD At(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
  static bool Dark(DWORD p) { return ((p >> 16) & 255) + ((p >> 8) & 255) + (p & 255) < 3 * 100; }
  static bool White(DWORD p) { return (p & 0xFFFFFF) == 0xFFFFFF; }
};

inline Shot Capture(HWND window) {
  Shot s;
  RECT r;
  GetClientRect(window, &r);
  s.width = r.right;
  s.height = r.bottom;
  POINT origin{0, 0};
  ClientToScreen(window, &origin);
  HDC screen = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screen);
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = s.width;
  bi.bmiHeader.biHeight = -s.height;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP bmp = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(mem, bmp);
  BitBlt(mem, 0, 0, s.width, s.height, screen, origin.x, origin.y, SRCCOPY);
  GdiFlush();
  s.pixels.assign(static_cast<DWORD*>(bits), static_cast<DWORD*>(bits) + size_t(s.width) * size_t(s.height));
  SelectObject(mem, old);
  DeleteObject(bmp);
  DeleteDC(mem);
  ReleaseDC(nullptr, screen);
  return s;
}

// Repaints now, waits until the window's thread has settled and has the painting copied to
// the screen (under Wine a look for messages that finds none copies it; one that waits no
// time takes no message).
inline void Repaint(HWND window) {
  RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  testsupport::WaitSettled(window);
  MsgWaitForMultipleObjectsEx(0, nullptr, 0, QS_ALLINPUT, 0);
}

}  // namespace ui
