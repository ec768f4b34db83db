/*
 * Turns an exception into the texts of a bug report and answers questions about the process that
 * crash handling asks. ExceptionObjectFromRecord stores object, address and context per thread,
 * and GetCurrentExceptionInfo hands the context back only when the same pair comes in again. The
 * class and message helpers read the object, ExpandPlaceholders fills templates, and
 * LayoutBugReport joins header and sections into one text. Class library hooks may be unset, so
 * they are tested before use. The lock probes, the restart table and the console test stand apart
 * from that path.
 */
#include "zelReportText.h"

#include <windows.h>
#include <shlobj.h>

#include <cstring>

#include "zelPeImage.h"
#include "zelSettings.h"
#include "zelStrings.h"
#include "zelThreadSlot.h"
#include "zelThreads.h"
#include "zelTools.h"

namespace zel {

namespace {

// A blank is dropped when the output already ends in one, so "a\r\n b" becomes "a b". Blanks are
// not trimmed at the ends: one can remain on either side.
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

// Each pass writes the line break before its line, so the text starts below the section title. "a
// \r\n\r\nb" gives the lines "a", "." and "b". An empty text gives one ".", and so does the empty
// rest after a final line break.
void AppendSectionLines(std::string& out, const std::string& text) {
  size_t i = 0;
  const size_t n = text.size();
  while (true) {
    size_t j = i;
    while (j < n && text[j] != '\r' && text[j] != '\n') ++j;
    size_t end = j;
    while (end > i && text[end - 1] == ' ') --end;
    out += "\r\n";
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
    // width is the longest name, so the subtraction cannot wrap. With names of 4 and 8 characters
    // the shorter gets 8 + 1 - 4 = 5 blanks and the longer 1, which lines up the colons.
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
    // SetClipboardData wants movable memory, and CF_TEXT ends at a zero byte, hence the one byte
    // more than the text.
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

std::string HeaderValueLine(const std::string& value) {
  return OneLine(value);
}

namespace {

std::string TwoDigits(int v) {
  return UIntToTextPadded(uint32_t(v), 2, '0');
}

std::string DateText(const SYSTEMTIME& t) {
  return UIntToTextPadded(t.wYear, 4, '0') + "-" + TwoDigits(t.wMonth) + "-" + TwoDigits(t.wDay);
}

std::string TimeText(const SYSTEMTIME& t) {
  return TwoDigits(t.wHour) + ":" + TwoDigits(t.wMinute) + ":" + TwoDigits(t.wSecond) + ", " +
         IntToText(t.wMilliseconds) + "ms";
}

// The module's settings version text, else its file version, else "?".
std::string ModuleVersionText(HMODULE module) {
  // VersionText returns a stored string and expands nothing, so the path from GetSettingText
  // through ExpandPlaceholders to here does not start over.
  std::string text = GetModuleSettings(module)->VersionText();
  if (!text.empty()) return text;
  uint64_t version = GetFileVersionNumber(ModuleFileName(module));
  return version ? VersionToText(version) : std::string("?");
}

// Falls back on the program's own folder when the shell gives no path. Trailing backslashes are
// cut so that a template can add its own; a bare root such as "C:\" comes out as "C:".
std::string ShellFolder(int folder) {
  std::string path;
  LPITEMIDLIST list = nullptr;
  if (SUCCEEDED(SHGetSpecialFolderLocation(nullptr, folder, &list)) && list) {
    char buf[MAX_PATH + 1] = {};
    if (SHGetPathFromIDListA(list, buf)) path = buf;
    // The shell allocated the list and leaves freeing it to the caller.
    CoTaskMemFree(list);
  }
  if (path.empty()) path = ExtractFilePath(ExeFileName());
  while (!path.empty() && path.back() == '\\') path.pop_back();
  return path;
}

bool Contains(const std::string& text, const char* placeholder) {
  return FindSubStrNoCase(placeholder, text) > 0;
}

}  // namespace

// The steps run one after the other over the same text, so a placeholder inside an inserted
// message or report is replaced by the steps that follow. Version and folder values are looked up
// only when their placeholder occurs, because they cost settings, file or shell access.
void ExpandPlaceholders(HMODULE module, std::string& text, const std::string* exceptMsg,
                        const std::string* bugReport) {
  if (text.find('%') == std::string::npos) return;
  ReplaceAllNoCase(text, "%appname%", ExtractFileName(ExeFileName()));
  ReplaceAllNoCase(text, "%modname%", ExtractFileName(ModuleFileName(module)));
  if (Contains(text, "%appversion%")) ReplaceAllNoCase(text, "%appversion%", ModuleVersionText(GetModuleHandleA(nullptr)));
  if (Contains(text, "%modversion%")) ReplaceAllNoCase(text, "%modversion%", ModuleVersionText(module));
  if (exceptMsg) ReplaceAllNoCase(text, "%exceptMsg%", exceptMsg->empty() ? std::string("Unknown") : *exceptMsg);
  if (bugReport) ReplaceAllNoCase(text, "%bugReport%", *bugReport);
  ReplaceAllNoCase(text, "%LF%", "\r\n");
  // One reading of the clock serves all three, so date and time agree even around midnight.
  // "%date%" does not match inside "%datetime%", because its closing percent sign is missing
  // there.
  SYSTEMTIME now;
  GetLocalTime(&now);
  ReplaceAllNoCase(text, "%datetime%", DateText(now) + ", " + TimeText(now));
  ReplaceAllNoCase(text, "%date%", DateText(now));
  ReplaceAllNoCase(text, "%time%", TimeText(now));
  if (Contains(text, "%userappdata%")) ReplaceAllNoCase(text, "%userappdata%", ShellFolder(CSIDL_APPDATA));
  if (Contains(text, "%commonappdata%")) ReplaceAllNoCase(text, "%commonappdata%", ShellFolder(CSIDL_COMMON_APPDATA));
}

bool IsClassByName(const ExceptInfo* info, const std::string& className) {
  if (!info) return false;
  for (const std::string& c : info->classChain)
    if (c == className) return true;
  return false;
}

bool IsClassByNameNoCase(const ExceptInfo* info, const std::string& className) {
  if (!info) return false;
  for (const std::string& c : info->classChain)
    if (EqualTextNoCase(c, className)) return true;
  return false;
}

std::string ExceptClassText(const ExceptInfo* info) {
  if (!info || info->classChain.empty()) return "Unknown";
  return info->classChain.front();
}

std::string ExceptMessageText(const ExceptInfo* info) {
  std::string text;
  if (info) {
    text = IsClassByName(info, "ZelException") || IsClassByName(info, "Exception") ? info->message
                                                                                   : ExceptClassText(info);
  }
  std::string clean;
  // Without the cast, bytes from 128 up would be negative where char is signed and would be
  // dropped as control characters.
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 32 || c == '\r' || c == '\n') clean += c;
  size_t b = clean.find_first_not_of(' ');
  size_t e = clean.find_last_not_of(' ');
  clean = b == std::string::npos ? std::string() : clean.substr(b, e - b + 1);
  return clean.empty() ? std::string("Unknown") : clean;
}

// "Failed!.." becomes "Failed.", and a text that is empty or holds nothing but such marks becomes
// ".".
std::string ExceptMessageEnd(const std::string& text) {
  size_t last = text.find_last_not_of("!.");
  return (last == std::string::npos ? std::string() : text.substr(0, last + 1)) + ".";
}

bool IsValidObject(const ExceptInfo* info) {
  if (!info) return false;
  const ClassLibraryHooks& hooks = GetClassLibraryHooks();
  // The reporter's own exception objects stand for themselves: no class library knows them.
  if (!hooks.isValidObject || !info->object || info->object == info) return true;
  // A hook that throws while it looks at the object has the object counted as invalid.
  try {
    return hooks.isValidObject(info->object);
  } catch (...) {
    return false;
  }
}

namespace {

// The pair that the raising hook saved in this thread, with its context.
struct RaisedException {
  const void* object = nullptr;
  uintptr_t address = 0;
  bool hasContext = false;
  CONTEXT context;
};
TThreadSlot<RaisedException> g_raised;
TThreadSlot<RaiseTimeData> g_raiseTime;

}  // namespace

RaiseTimeData* ThreadRaiseTimeData() { return g_raiseTime.Get(); }

// A null object matches nothing. That is why ClearRaiseTimeMarks only has to reset the marks:
// registers and stack stay filled, but can no longer be reached through this function.
const RaiseTimeData* MatchRaiseTimeMarks(const void* object, uintptr_t address) {
  const RaiseTimeData* data = g_raiseTime.Get();
  if (!data || !object || data->object != object || data->address != address) return nullptr;
  return data;
}

void ClearRaiseTimeMarks() {
  if (RaiseTimeData* data = g_raiseTime.Get()) {
    data->object = nullptr;
    data->address = 0;
  }
}

// What the caller passes in wins: the hook is asked only without an object, and its address is
// taken only when none was given. Both output pointers may be null.
void GetCurrentExceptionInfo(ExceptInfoPtr& info, uintptr_t& address, CONTEXT* context, bool* hasContext) {
  if (hasContext) *hasContext = false;
  const ClassLibraryHooks& hooks = GetClassLibraryHooks();
  if (!info && hooks.currentException) {
    ExceptInfoPtr current;
    uintptr_t currentAddress = 0;
    if (hooks.currentException(&current, &currentAddress)) {
      info = current;
      if (!address) address = currentAddress;
    }
  }
  if (info && !IsValidObject(info.get())) info.reset();
  const RaisedException* raised = g_raised.Get();
  // Both object and address must match, since a later exception object can be placed where a freed
  // one was.
  if (raised && info && info->object && info->object == raised->object && address == raised->address &&
      raised->hasContext) {
    if (context) *context = raised->context;
    if (hasContext) *hasContext = true;
  }
}

void AdjustExceptionAddress(const ExceptInfo* info, uintptr_t& address) {
  if (IsClassByName(info, "EAbort") || !address) return;
  auto known = GetStackTextRoutines().isCodePosition;
  if (!known) return;
  bool hasDebugInfo = false;
  // The first call also fills hasDebugInfo, so the order of the tests matters. If 0x401000 is no
  // code position and 0x401004 is one, the address becomes 0x401004.
  if (!known(address, &hasDebugInfo) && hasDebugInfo && known(address + 4, &hasDebugInfo)) address += 4;
}

ExceptInfoPtr ExceptionObjectFromRecord(const EXCEPTION_RECORD* record, const CONTEXT* context) {
  ExceptInfoPtr info;
  const ClassLibraryHooks& hooks = GetClassLibraryHooks();
  if (!(hooks.exceptionFromRecord && hooks.exceptionFromRecord(record, &info) && info)) {
    info = ZelExceptionInfo(
        "Unknown exception. If you want to know more, you have to add vuvuDadozavav, SysUtils to your project.");
  }
  if (RaisedException* raised = g_raised.Get()) {
    raised->object = info->object;
    raised->address = record ? reinterpret_cast<uintptr_t>(record->ExceptionAddress) : 0;
    // Resetting the flag without a context keeps the context of an earlier exception from being
    // taken for this one.
    raised->hasContext = context != nullptr;
    if (context) raised->context = *context;
  }
  return info;
}

namespace {

// Critical sections come in two kinds: those whose lock count is 0 when taken once, and
// those that count down from -1 and clear bit 0 when taken.
bool CountsUpFromMinusOne() {
  // Found out once by taking a private section and looking at its lock count, then kept for later
  // calls.
  static int kind = 0;  // 0 unknown, 1 counts up, 2 clears bit 0
  if (!kind) {
    CRITICAL_SECTION cs;
    InitializeCriticalSection(&cs);
    EnterCriticalSection(&cs);
    LONG locked = cs.LockCount;
    LeaveCriticalSection(&cs);
    DeleteCriticalSection(&cs);
    kind = locked == 0 ? 1 : 2;
  }
  return kind == 1;
}

bool CriticalSectionHeld(const CRITICAL_SECTION* cs) {
  if (!cs) return false;
  LONG count = *reinterpret_cast<const volatile LONG*>(&cs->LockCount);
  // For the first kind, free is -1 and taken is 0 or more. For the second, free is -1 with bit 0
  // set, and taken once is -2 with bit 0 clear.
  return CountsUpFromMinusOne() ? count > -1 : (count & 1) == 0;
}

// The process's loader lock and PEB lock, from the process environment block (nullptr on
// the 9x family).
void ProcessLocks(CRITICAL_SECTION** loader, CRITICAL_SECTION** pebLock) {
  *loader = *pebLock = nullptr;
  if (GetVersion() & 0x80000000u) return;
  // The process environment block, from the thread environment block.
  const unsigned char* peb = nullptr;
#if defined(_WIN64)
  __asm__("movq %%gs:0x60, %0" : "=r"(peb));
  // The offsets differ between the two builds because the block's pointers differ in width.
  const size_t pebLockAt = 0x38, loaderLockAt = 0x110;
#else
  __asm__("movl %%fs:0x30, %0" : "=r"(peb));
  const size_t pebLockAt = 0x1C, loaderLockAt = 0xA0;
#endif
  if (!peb) return;
  *loader = *reinterpret_cast<CRITICAL_SECTION* const*>(peb + loaderLockAt);
  *pebLock = *reinterpret_cast<CRITICAL_SECTION* const*>(peb + pebLockAt);
}

bool LoaderLocksHeld() {
  CRITICAL_SECTION *loader, *pebLock;
  ProcessLocks(&loader, &pebLock);
  return CriticalSectionHeld(loader) || CriticalSectionHeld(pebLock);
}

int64_t g_restartTimes[10] = {};

}  // namespace

// With 0 the locks are tested once without sleeping. With 25 there are up to three sleeps, since
// the time waited is compared before each one: 0, 10, 20. The answer may be outdated on return, as
// nothing is locked here.
bool IsLoaderLockHeld(DWORD milliseconds) {
  DWORD waited = 0;
  bool held = LoaderLocksHeld();
  while (held && waited < milliseconds) {
    Sleep(10);
    waited += 10;
    held = LoaderLocksHeld();
  }
  return held;
}

bool IsLoaderLockHeldHere() {
  CRITICAL_SECTION *loader, *pebLock;
  ProcessLocks(&loader, &pebLock);
  // The PEB lock does not count here, unlike in IsLoaderLockHeld. The owner is looked at only once
  // the lock is known to be taken.
  if (!CriticalSectionHeld(loader)) return false;
  // The owner field holds the thread id.
  const auto owner = reinterpret_cast<uintptr_t>(*reinterpret_cast<HANDLE const volatile*>(&loader->OwningThread));
  return owner == GetCurrentThreadId();
}

// Hands out the table itself, so callers write to the same entries that RestartedTooOften reads.
// No lock guards them here.
int64_t* RestartTimes() {
  return g_restartTimes;
}

bool RestartedTooOften(int64_t seconds) {
  if (seconds == 0) return false;
  if (seconds == 1) return true;
  const int64_t now = UtcSeconds();
  // One empty or too old entry settles it. With 60 seconds and a present time of 1000, an entry of
  // 940 still counts and one of 939 does not.
  for (int i = 9; i >= 0; --i)
    if (g_restartTimes[i] == 0 || now - g_restartTimes[i] > seconds) return false;
  return true;
}

bool IsAutoActionDue(int value) {
  if (value <= 0) return false;
  return RestartedTooOften(value);
}

namespace {
bool (*g_consoleProgramQuery)() = nullptr;
}  // namespace

void SetConsoleProgramQuery(bool (*query)()) { g_consoleProgramQuery = query; }

bool IsConsoleProgram() {
  // A set query replaces the header test completely; passing nullptr brings the test back.
  // Unreadable headers count as no console program.
  if (g_consoleProgramQuery) return g_consoleProgramQuery();
  PeHeaders program;
  return ReadPeHeaders(PeMemorySource(GetModuleHandleA(nullptr)), program, false) &&
         program.subsystem == IMAGE_SUBSYSTEM_WINDOWS_CUI;
}

}  // namespace zel
