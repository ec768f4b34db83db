/*
 * Builds the plain text of a report from header pairs and titled sections, and copies a text to
 * the clipboard. Header values are squeezed onto one line each so that their colons stand in one
 * column, while section texts keep their lines.
 */
#include "zelReportText.h"

#include <windows.h>

#include <cstring>

namespace zel {

namespace {

// "a\r\nb" becomes "a b": both break characters turn into blanks, and a run of blanks shrinks to
// one.
std::string OneLine(const std::string& value) {
  std::string s;
  s.reserve(value.size());
  for (char c : value) {
    char d = (c == '\r' || c == '\n') ? ' ' : c;
    if (d == ' ' && !s.empty() && s.back() == ' ') continue;
    s += d;
  }
  return s;
}

void AppendSectionLines(std::string& out, const std::string& text) {
  size_t i = 0;
  const size_t n = text.size();
  while (true) {
    size_t j = i;
    while (j < n && text[j] != '\r' && text[j] != '\n') ++j;
    size_t end = j;
    while (end > i && text[end - 1] == ' ') --end;
    out += "\r\n";
    // An empty line becomes a dot, so blank lines occur only between sections. "a \r\n\r\nb" gives
    // the lines "a", "." and "b"; empty text gives a single dot.
    if (end == i) out += '.';
    else out.append(text, i, end - i);
    if (j >= n) break;
    i = (text[j] == '\r' && j + 1 < n && text[j + 1] == '\n') ? j + 2 : j + 1;
  }
}

}  // namespace

std::string LayoutBugReport(const std::vector<ReportLine>& header,
                            const std::vector<ReportLine>& sections) {
  size_t width = 0;
  for (const auto& h : header) width = h.first.size() > width ? h.first.size() : width;
  std::string out;
  for (size_t i = 0; i < header.size(); ++i) {
    if (i) out += "\r\n";
    out += header[i].first;
    // With names of 2 and 7 characters the width is 7: the short one gets 6 blanks, the long one
    // 1.
    out.append(width + 1 - header[i].first.size(), ' ');
    out += ": ";
    out += OneLine(header[i].second);
  }
  for (const auto& s : sections) {
    out += "\r\n\r\n";
    out += s.first;
    if (s.first.find(':') == std::string::npos) out += ':';
    AppendSectionLines(out, s.second);
  }
  return out;
}

void CopyTextToClipboard(const std::string& text) {
  // A clipboard opened without an owner window refuses SetClipboardData after
  // EmptyClipboard: a message-only window owns it for the copy.
  HWND owner = CreateWindowExA(0, "STATIC", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                               GetModuleHandleA(nullptr), nullptr);
  if (OpenClipboard(owner)) {
    EmptyClipboard();
    // The clipboard needs movable memory, and CF_TEXT ends at a zero, hence the extra byte.
    if (HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, text.size() + 1)) {
      bool placed = false;
      if (void* p = GlobalLock(mem)) {
        memcpy(p, text.c_str(), text.size() + 1);
        GlobalUnlock(mem);
        placed = SetClipboardData(CF_TEXT, mem) != nullptr;
      }
      if (!placed) GlobalFree(mem);  // the clipboard did not take ownership
    }
    CloseClipboard();
  }
  if (owner) DestroyWindow(owner);
}

}  // namespace zel
