#include "testSupport.h"

#include <cstdio>
#include <vector>

namespace testsupport {

std::string Env(const char* name) {
  char buf[4096];
  DWORD n = GetEnvironmentVariableA(name, buf, sizeof(buf));
  return n && n < sizeof(buf) ? std::string(buf, n) : std::string();
}

std::string ProgramFolder() {
  char buf[MAX_PATH + 1];
  DWORD n = GetModuleFileNameA(nullptr, buf, MAX_PATH);
  std::string p(buf, n);
  return p.substr(0, p.find_last_of('\\') + 1);
}

static void RemoveTree(const std::string& dir) {
  WIN32_FIND_DATAA fd;
  HANDLE h = FindFirstFileA((dir + "*").c_str(), &fd);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      std::string n = fd.cFileName;
      if (n == "." || n == "..") continue;
      std::string full = dir + n;
      if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveTree(full + "\\");
      } else {
        SetFileAttributesA(full.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(full.c_str());
      }
    } while (FindNextFileA(h, &fd));
    FindClose(h);
  }
  RemoveDirectoryA(dir.c_str());
}

TempFolder::TempFolder() {
  char tmp[MAX_PATH + 1];
  GetTempPathA(MAX_PATH, tmp);
  static LONG counter = 0;
  for (;;) {
    path_ = std::string(tmp) + "zeltest-" + std::to_string(GetCurrentProcessId()) + "-" +
            std::to_string(InterlockedIncrement(&counter)) + "\\";
    if (CreateDirectoryA(path_.c_str(), nullptr)) break;
  }
}

TempFolder::~TempFolder() {
  RemoveTree(path_);
}

std::string ReadFileBytes(const std::string& path) {
  std::string out;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return out;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), f)) > 0) out.append(buf, n);
  fclose(f);
  return out;
}

bool WriteFileBytes(const std::string& path, const std::string& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return fclose(f) == 0 && ok;
}

int RunProcess(const std::string& commandLine, std::string* output, DWORD timeoutMs) {
  SECURITY_ATTRIBUTES sa = {sizeof(sa), nullptr, TRUE};
  HANDLE rd = nullptr, wr = nullptr;
  if (output && !CreatePipe(&rd, &wr, &sa, 0)) return -1;
  if (rd) SetHandleInformation(rd, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOA si = {};
  si.cb = sizeof(si);
  if (output) {
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = wr;
    si.hStdError = wr;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  }
  PROCESS_INFORMATION pi = {};
  std::vector<char> cmd(commandLine.begin(), commandLine.end());
  cmd.push_back('\0');
  BOOL ok = CreateProcessA(nullptr, cmd.data(), nullptr, nullptr, output != nullptr, 0, nullptr,
                           nullptr, &si, &pi);
  if (wr) CloseHandle(wr);
  if (!ok) {
    if (rd) CloseHandle(rd);
    return -1;
  }
  if (output) {
    char buf[4096];
    DWORD n;
    while (ReadFile(rd, buf, sizeof(buf), &n, nullptr) && n) output->append(buf, n);
    CloseHandle(rd);
  }
  DWORD code = DWORD(-1);
  if (WaitForSingleObject(pi.hProcess, timeoutMs) == WAIT_OBJECT_0) GetExitCodeProcess(pi.hProcess, &code);
  else TerminateProcess(pi.hProcess, 1);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  return int(code);
}

}  // namespace testsupport

// ---------------------------------------------------------------------------------------
// Pictures and PNG artifacts.

#include <gtest/gtest.h>

#include "zelNVBitmap.h"

namespace testsupport {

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
