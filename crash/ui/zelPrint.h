// Printing the bug report as plain text, and restarting the application.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

#include "zelExcept.h"

namespace zel {

// Where the print layout draws: the pages of one document.
class PrintPages {
 public:
  virtual ~PrintPages() = default;
  // The device context to draw the next page on; null stops the printing.
  virtual HDC BeginPage() = 0;
  virtual void EndPage() = 0;
};

// Margins and font of the layout, in device pixels of the device whose caps are read.
struct PrintMargins {
  int top = 0, bottom = 0;  // lines start at top and end before bottom
  int left = 0, right = 0;  // text runs from left to right
  int fontHeight = 0;       // "Courier New" 8 points
};
PrintMargins PrintLayoutMargins(HDC capsDC);

// Lays the text out page by page: "Courier New" 8 points, one CR LF line after the other,
// long lines word-wrapped within the margins, a new page when a line would pass the lower
// margin. capsDC gives the device's sizes and offsets. Returns the number of pages.
int PrintTextPages(HDC capsDC, const std::string& text, PrintPages& pages);

// Asks for a printer (owned by owner) and prints the report on it; the document is named
// by the `PrintBtnTxt` setting of the exception, or of the reporter's module without one.
// Returns 0.
int PrintBugReport(const std::string& text, HWND owner, IZEException* exception);

// The hand-over block of a restart: 88 bytes named "zelExceptRestart$<new pid>".
#pragma pack(push, 1)
struct RestartBlock {
  uint32_t oldProcessId;
  uint32_t blockHandle;  // the block's handle in the new process
  int64_t history[10];   // the exception time history, newest first
};
#pragma pack(pop)
static_assert(sizeof(RestartBlock) == 88, "the restart block is 88 bytes");
std::string RestartBlockName(DWORD newProcessId);

// Starts the command line again (suspended), hands it the block with the history and lets
// it run; then ends this process with exit code 2, also when the new one did not start.
[[noreturn]] void RestartProcess(const std::string& commandLine, const int64_t history[10]);
// The same with this process's command line and the reporter's time history.
[[noreturn]] void RestartApplication();

}  // namespace zel
