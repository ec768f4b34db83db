/*
 * Prints a report text on a printer the user picks, and restarts the process with its time history
 * handed over. For printing, the layout measures and draws line by line and asks a PrintPages
 * object for each page, so it does not depend on a real printer. For a restart, the new process is
 * created suspended, a named memory block is filled for it, and only then does it run while this
 * process ends.
 */
#include "zelPrint.h"

#include <commdlg.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "zelReportText.h"
#include "zelScoped.h"
#include "zelSettings.h"

namespace zel {

namespace {

// n centimetres in device pixels along an axis, rounded.
int Centimetres(HDC dc, int pixelsIndex, int millimetresIndex, int n) {
  // 4800 pixels over 203 mm give (48000 + 101) / 203 = 236 pixels for one centimetre. The 64-bit
  // product cannot overflow, and a device that reports no size gives 0.
  const int pixels = GetDeviceCaps(dc, pixelsIndex);
  const int mm = GetDeviceCaps(dc, millimetresIndex);
  if (mm <= 0) return 0;
  return int((int64_t(pixels) * 10 * n + mm / 2) / mm);
}

// Only CR LF splits; a single CR or LF stays in its line. Text ending in CR LF gives an empty last
// line, and empty text gives one empty line.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (true) {
    const size_t end = text.find("\r\n", at);
    if (end == std::string::npos) {
      lines.push_back(text.substr(at));
      break;
    }
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

}  // namespace

PrintMargins PrintLayoutMargins(HDC dc) {
  PrintMargins m;
  // Drawing starts at the edge of the printable area, not of the paper. Subtracting the offset
  // makes the margins count from the paper: 236 pixels with an offset of 100 leave top = 136.
  const int offX = GetDeviceCaps(dc, PHYSICALOFFSETX), offY = GetDeviceCaps(dc, PHYSICALOFFSETY);
  m.top = Centimetres(dc, VERTRES, VERTSIZE, 1) - offY;
  m.bottom = GetDeviceCaps(dc, VERTRES) - 2 * m.top;
  m.left = Centimetres(dc, HORZRES, HORZSIZE, 2) - offX;
  m.right = GetDeviceCaps(dc, HORZRES) - (Centimetres(dc, HORZRES, HORZSIZE, 1) - offX);
  // Negative asks for the character height without internal leading. At 600 dots per inch: 600 * 8
  // / 72 = 66, so -66.
  m.fontHeight = -(GetDeviceCaps(dc, LOGPIXELSY) * 8 / 72);
  return m;
}

int PrintTextPages(HDC capsDC, const std::string& text, PrintPages& pages) {
  const PrintMargins m = PrintLayoutMargins(capsDC);
  const ZFont font(CreateFontA(m.fontHeight, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "Courier New"));
  if (!font) return 0;
  const UINT wrap = DT_WORDBREAK | DT_NOPREFIX | DT_EXPANDTABS;
  int count = 0;
  HDC dc = pages.BeginPage();
  HGDIOBJ old = nullptr;
  // Each page may come with another context, so mode and font are set for every one.
  auto setUp = [&] {
    SetMapMode(dc, MM_TEXT);
    old = SelectObject(dc, font.get());
  };
  if (dc) {
    ++count;
    setUp();
    int y = m.top;
    for (std::string line : SplitLines(text)) {
      // An empty string measures as height 0; a blank keeps the empty line visible on paper.
      if (line.empty()) line = " ";
      RECT r{m.left, y, m.right, y};
      DrawTextA(dc, line.c_str(), int(line.size()), &r, DT_CALCRECT | wrap);
      const int h = r.bottom - r.top;
      if (y + h > m.bottom && y > m.top) {
        SelectObject(dc, old);
        pages.EndPage();
        dc = pages.BeginPage();
        if (!dc) break;
        ++count;
        setUp();
        y = m.top;
      }
      // DT_CALCRECT has changed the rectangle, so the full text width is set again.
      r = RECT{m.left, y, m.right, y + h};
      DrawTextA(dc, line.c_str(), int(line.size()), &r, wrap);
      y += h;
    }
    // Null here means that BeginPage failed in the loop, and then no page is open to be ended.
    if (dc) {
      SelectObject(dc, old);
      pages.EndPage();
    }
  }
  return count;
}

namespace {

class PrinterPages : public PrintPages {
 public:
  explicit PrinterPages(HDC dc) : dc_(dc) {}
  HDC BeginPage() override { return StartPage(dc_) > 0 ? dc_ : nullptr; }
  // The leading :: reaches the system's function; the plain name would find this method.
  void EndPage() override { ::EndPage(dc_); }

 private:
  HDC dc_;
};

}  // namespace

int PrintBugReport(const std::string& text, HWND owner, IZEException* exception) {
  // The print dialog loads modules, which needs the loader lock; with the lock held elsewhere it
  // could hang.
  if (IsLoaderLockHeld(250)) {
    MessageBeep(0);
    return 0;
  }
  std::string docName;
  if (exception) {
    docName = exception->GetSettingRawText("PrintBtnTxt");
  } else {
    ZRef<IZEModuleSettings> s = GetModuleSettings(ReporterModule());
    if (s) docName = s->GetSettingRawText("PrintBtnTxt");
  }
  PRINTDLGA pd{};
  pd.lStructSize = sizeof(pd);
  pd.hwndOwner = owner;
  pd.Flags = PD_NOSELECTION | PD_NOPAGENUMS | PD_NOWARNING | PD_RETURNDC | PD_USEDEVMODECOPIESANDCOLLATE |
             PD_HIDEPRINTTOFILE | PD_NONETWORKBUTTON;
  if (!PrintDlgA(&pd) || !pd.hDC) {
    // The dialog hands over these two memory blocks, and the caller must free them on either way
    // out.
    if (pd.hDevMode) GlobalFree(pd.hDevMode);
    if (pd.hDevNames) GlobalFree(pd.hDevNames);
    return 0;
  }
  DOCINFOA di{};
  di.cbSize = sizeof(di);
  di.lpszDocName = docName.c_str();
  ZMemoryDC printer(pd.hDC);
  if (StartDocA(pd.hDC, &di) > 0) {
    PrinterPages pages(pd.hDC);
    PrintTextPages(pd.hDC, text, pages);
    EndDoc(pd.hDC);
  }
  printer.reset();
  if (pd.hDevMode) GlobalFree(pd.hDevMode);
  if (pd.hDevNames) GlobalFree(pd.hDevNames);
  return 0;
}

std::string RestartBlockName(DWORD newProcessId) {
  char buf[64];
  // The id is written in hexadecimal: process 4660 gives "zelExceptRestart$1234".
  std::snprintf(buf, sizeof(buf), "zelExceptRestart$%lx", static_cast<unsigned long>(newProcessId));
  return buf;
}

void RestartProcess(const std::string& commandLine, const int64_t history[10]) {
  // CreateProcessA takes a writable buffer, so the command line is copied with its ending zero.
  std::vector<char> cmd(commandLine.begin(), commandLine.end());
  cmd.push_back('\0');
  STARTUPINFOA si{};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi{};
  // Suspended, because the block's name needs the new process's id, and the process must not look
  // for the block before it is filled.
  if (!CreateProcessA(nullptr, cmd.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr, &si,
                      &pi)) {
    // The process ends as a restart ends, whether or not the new one could start.
    ExitProcess(2);
  }
  // Held to the end of this process, whose end closes them.
  const ZHandle process(pi.hProcess), thread(pi.hThread);
  SECURITY_DESCRIPTOR sd;
  InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION);
  SetSecurityDescriptorDacl(&sd, TRUE, nullptr, FALSE);
  SECURITY_ATTRIBUTES sa{sizeof(sa), &sd, FALSE};
  HANDLE map = CreateFileMappingA(INVALID_HANDLE_VALUE, &sa, PAGE_READWRITE, 0, sizeof(RestartBlock),
                                  RestartBlockName(pi.dwProcessId).c_str());
  if (map) {
    if (auto* block = static_cast<RestartBlock*>(MapViewOfFile(map, FILE_MAP_WRITE, 0, 0, sizeof(RestartBlock)))) {
      HANDLE theirs = nullptr;
      // The new process gets a handle of its own. The mapping would otherwise vanish when this
      // process ends, perhaps before the block is read.
      DuplicateHandle(GetCurrentProcess(), map, pi.hProcess, &theirs, 0, FALSE, DUPLICATE_SAME_ACCESS);
      block->oldProcessId = GetCurrentProcessId();
      // Windows handles carry only 32 significant bits, also in a 64-bit process.
      block->blockHandle = uint32_t(reinterpret_cast<uintptr_t>(theirs));
      std::memcpy(block->history, history, sizeof(block->history));
      UnmapViewOfFile(block);
    }
  }
  // Reached without a block as well: the new process then starts without the history.
  ResumeThread(thread.get());
  ExitProcess(2);
}

void RestartApplication() {
  int64_t history[10] = {};
  // Without recorded times the history stays ten zeros.
  if (const int64_t* times = RestartTimes()) std::memcpy(history, times, sizeof(history));
  RestartProcess(GetCommandLineA(), history);
}

}  // namespace zel
