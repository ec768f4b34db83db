// Windows, keys, pictures and PNG artifacts: a file of its own, so that only the test
// programs that use them link the window and drawing code (and the system libraries it
// imports).
#include <gtest/gtest.h>

#include "testSupport.h"
#include "zelNVBitmap.h"

namespace testsupport {

void PressKeys(std::initializer_list<WORD> down) {
  std::vector<INPUT> in;
  for (WORD k : down) {
    INPUT i{};
    i.type = INPUT_KEYBOARD;
    i.ki.wVk = k;
    in.push_back(i);
  }
  for (auto it = down.end(); it != down.begin();) {
    INPUT i{};
    i.type = INPUT_KEYBOARD;
    i.ki.wVk = *--it;
    i.ki.dwFlags = KEYEVENTF_KEYUP;
    in.push_back(i);
  }
  SendInput(UINT(in.size()), in.data(), sizeof(INPUT));
}

HWND FindThreadWindow(DWORD thread, const char* className, DWORD ms) {
  struct Search {
    const char* className;
    HWND found;
  } search{className, nullptr};
  WaitUntil(
      [&] {
        EnumThreadWindows(
            thread,
            [](HWND w, LPARAM lp) WINAPI -> BOOL {
              auto* s = reinterpret_cast<Search*>(lp);
              char cls[64] = {};
              GetClassNameA(w, cls, sizeof(cls));
              if (lstrcmpA(cls, s->className) == 0 && IsWindowVisible(w)) {
                s->found = w;
                return FALSE;
              }
              return TRUE;
            },
            LPARAM(&search));
        return search.found != nullptr;
      },
      ms);
  return search.found;
}

namespace {

Picture FromDC(HDC source, int x, int y, int width, int height) {
  Picture p;
  if (width <= 0 || height <= 0) return p;
  HDC mem = CreateCompatibleDC(source);
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = width;
  bi.bmiHeader.biHeight = -height;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP bmp = CreateDIBSection(source, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (mem && bmp) {
    HGDIOBJ old = SelectObject(mem, bmp);
    BitBlt(mem, 0, 0, width, height, source, x, y, SRCCOPY);
    GdiFlush();
    p.width = width;
    p.height = height;
    p.pixels.resize(size_t(width) * size_t(height));
    const auto* px = static_cast<const uint32_t*>(bits);
    for (size_t i = 0; i < p.pixels.size(); ++i) p.pixels[i] = px[i] & 0xFFFFFF;
    SelectObject(mem, old);
  }
  if (bmp) DeleteObject(bmp);
  if (mem) DeleteDC(mem);
  return p;
}

std::string Windows(std::string path) {
  if (!path.empty() && path[0] == '/') path = "Z:" + path;
  for (char& c : path)
    if (c == '/') c = '\\';
  if (!path.empty() && path.back() != '\\') path += '\\';
  return path;
}

}  // namespace

Picture CaptureWindow(HWND window, bool clientOnly) {
  if (!window || !IsWindow(window)) return Picture();
  RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  // Under Wine a window paints into memory of its process, which is copied to the screen when
  // a thread of that process looks for messages and finds none to take; until then the screen
  // may show an older painting, or one caught half-way. A look that waits no time has it copied
  // now and takes no message: the caller may be a timer inside a menu's or a dialog's loop,
  // whose keys and clicks must stay for that loop.
  MsgWaitForMultipleObjectsEx(0, nullptr, 0, QS_ALLINPUT, 0);
  RECT r;
  if (clientOnly) {
    GetClientRect(window, &r);
    MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&r), 2);
  } else {
    GetWindowRect(window, &r);
  }
  // The screen as it shows the window (the window on top, as the tests keep it).
  HDC screen = GetDC(nullptr);
  Picture p = FromDC(screen, r.left, r.top, r.right - r.left, r.bottom - r.top);
  ReleaseDC(nullptr, screen);
  return p;
}

Picture CaptureDC(HDC dc, int width, int height) { return FromDC(dc, 0, 0, width, height); }

std::string ArtifactFolder() {
  std::string base = Env("ZEL_BINARY_DIR");
  base = base.empty() ? ProgramFolder() : Windows(base);
  const std::string folder = base + "artifacts\\";
  CreateDirectoryA(folder.c_str(), nullptr);
  return folder;
}

std::string SaveArtifactPng(const Picture& picture, const std::string& tag) {
  if (picture.empty()) return std::string();
  std::string name = "picture";
  if (const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info())
    name = std::string(info->test_suite_name()) + "." + info->name();
  if (!tag.empty()) name += "-" + tag;
  for (char& c : name)
    if (c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' || c == '>' || c == '|' ||
        c == ' ')
      c = '_';
  zel::ZRef<zel::TINVBitmap> bitmap(zel::TINVBitmap::Create(picture.width, picture.height));
  if (!bitmap) return std::string();
  // The bitmap's rows run bottom-up.
  for (int y = 0; y < picture.height; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(bitmap->Bits()) + size_t(picture.height - 1 - y) * size_t(picture.width);
    for (int x = 0; x < picture.width; ++x) row[x] = picture.At(x, y);
  }
  const std::string path = ArtifactFolder() + name + ".png";
  return bitmap->SavePng(path, 0) ? path : std::string();
}

Picture KeepWindowPicture(HWND window, const std::string& tag, bool clientOnly) {
  Picture p = CaptureWindow(window, clientOnly);
  SaveArtifactPng(p, tag);
  return p;
}

}  // namespace testsupport
