// The exception box: the window that shows an exception, its buttons and, on request, the
// bug report's sections; and the display step that chooses between box, assistant,
// console output and nothing.
#pragma once
#include <windows.h>

#include <cstdio>
#include <string>

#include "zelExcept.h"

namespace zel {

// Button indexes of the box.
enum BoxButton { kBtnSend, kBtnSave, kBtnPrint, kBtnShow, kBtnContinue, kBtnRestart, kBtnClose, kBoxButtons };

// Handler-registry action numbers of the box (group 1).
enum BoxAction {
  kActSend = 0, kActSave = 1, kActPrint = 2, kActShow = 6, kActHelp = 7, kActContinue = 8,
  kActRestart = 9, kActClose = 10
};

// Asks a development environment that runs beside the application to show a source
// position: its tools window gets the text. Nothing happens without such a window.
void JumpToIde(const std::string& text);

// What the box calls of the rest of the reporter. Unset entries do nothing (and an unset
// handler registry handles nothing).
struct ExceptionBoxRoutines {
  // Fires group 1 with the action for the box window; true when a handler marked it handled.
  bool (*fireHandlers)(IZEException* exception, HWND box, int action) = nullptr;
  void (*sendBugReport)(IZEException* exception, const std::string& report, HWND box) = nullptr;
  bool (*saveBugReportFile)(IZEException* exception, const std::string& report, HWND box) = nullptr;
  void (*printBugReport)(IZEException* exception, const std::string& report, HWND box) = nullptr;
  void (*afterExceptionTasks)(IZEException* exception, bool wait) = nullptr;
  void (*restartApplication)() = nullptr;
  void (*closeApplication)(IZEException* exception) = nullptr;
  // Tells the freeze watcher to answer the box once the main thread runs again.
  void (*notifyFreezeWatcher)(HWND box) = nullptr;
  // Runs the named assistant; false when there is none of that name.
  bool (*runAssistant)(IZEException* exception, const std::string& name) = nullptr;
  // The runtime routine that makes a console program's report an HTML page.
  bool (*htmlConsole)() = nullptr;
  // The beep of a first showing (default: MessageBeep).
  void (*beep)(UINT type) = nullptr;
  // Hands a list row's text to the development environment (default: JumpToIde).
  void (*jumpToIde)(const std::string& text) = nullptr;
};
void SetExceptionBoxRoutines(const ExceptionBoxRoutines& routines);
const ExceptionBoxRoutines& GetExceptionBoxRoutines();

// Shows the box (kind 0 full, 2 small with "Details", 3 small "OK" only) on this thread
// until it closes, reopening it once as a full box with the report when "Details" or the
// show button was chosen. Returns the action that closed the last box (continue, restart,
// close), or -1 when it closed by itself (the frozen application answered again).
int ShowExceptionBox(IZEException* exception, int kind, bool beep);

// The display step of the central handler: box, assistant, console text or nothing, by
// the exception's show setting.
void ShowBugReport(IZEException* exception);

// The console form: message and, when the report is wanted, an empty line and the report.
void WriteConsoleReport(IZEException* exception, HANDLE out);
// The report as an HTML page (title, message and report escaped).
std::string BugReportToHtml(const std::string& report, IZEException* exception);

// Message 1801 of the box: the report changed.
constexpr UINT kBoxReportChanged = 1801;

}  // namespace zel
