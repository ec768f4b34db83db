/*
 * Support routines for a crash reporter: the Windows version as facts and text, export lookup in
 * loaded modules and their files, thunks that turn a method into a plain callback, hidden windows
 * that carry messages to a thread, and the unpacking of mangled names. The version record is
 * filled once under its own lock. The window and class tables are shared by all threads and
 * touched only while a TableLock is held, but windows are created and destroyed outside it.
 * StartupToolsUnit and ShutdownToolsUnit are counted in pairs; the last shutdown closes the
 * windows, then the mutex, and clears the version record.
 */
#include "zelTools.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>

#include "zelByteOrder.h"
#include "zelPeImage.h"
#include "zelException.h"
#include "zelScoped.h"
#include "zelStrings.h"
#include "zelThreads.h"

namespace zel {

// Asked only for lookups with fromFile set. True accepts the address from the module's in-memory
// export table; false, or no function set here, sends the lookup to the module's file.
bool (*ExportAddressInMemoryCheck)(HMODULE module, const void* address) = nullptr;
// Can supply a ready view of a module's file. The view stays the provider's, as ModuleFileView
// never unmaps it; false or a null view makes ModuleFileView map the file itself.
bool (*ModuleFileViewProvider)(HMODULE module, const void** view, size_t* size) = nullptr;

const char kUnknownExceptionText[] =
    "Unknown exception. If you want to know more, you have to add vuvuDadozavav, SysUtils to "
    "your project.";

namespace {

// ---- Version record ----

ZLock g_osLock{ZLockLife::Process};
// Set after g_os is filled, both under g_osLock, so the version is read once until
// ShutdownToolsUnit clears it.
bool g_osReady = false;
TOS g_os;

// Splits releases that share a minor number by build. Expects the build already cut to its low
// word: 4.10 with build 2222 is above 2000 and not above 2700, so it gives osWin98SE.
TOSKind Win9xKind(uint32_t major, uint32_t minor, uint32_t build) {
  if (major < 4) return osNone;
  if (major > 4) return osWin9xNew;
  if (minor < 10) return build <= 1000 ? osWin95 : osWin95OSR2;
  if (minor == 10) return build <= 2000 ? osWin98 : build <= 2700 ? osWin98SE : osWinME;
  if (minor <= 90) return osWinME;
  return osWin9xNew;
}

TOSKind NtKind(uint32_t major, uint32_t minor, uint8_t productType) {
  if (major < 4) return osWinNT3;
  if (major == 4) return osWinNT4;
  if (major == 5) {
    if (minor == 0) return osWin2000;
    if (minor == 1) return osWinXP;
    // 5.2 is shared by a server and a workstation release, so the product type decides. Without
    // the extended record the type arrives as 0, which is not the workstation value, and 5.2
    // counts as osWin2003.
    return productType == VER_NT_WORKSTATION ? osWinXP : osWin2003;
  }
  if (major == 6 && minor == 0) return osWinVista;
  return osWinNTNew;
}

// The number in a service-pack text from its 14th character on ("Service Pack 3").
uint32_t ServicePackFromText(const std::string& text) {
  // "Service Pack " takes 13 characters, so the number starts at index 13. A shorter text has no
  // number and gives 0; reading stops at the first non-digit, so "Service Pack 3, v.1" gives 3.
  if (text.size() < 14) return 0;
  uint32_t n = 0;
  for (size_t i = 13; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    n = n * 10 + uint32_t(text[i] - '0');
  return n;
}

// ---- Method thunks ----

#if defined(_WIN64)
// Block of a 64-bit thunk: code, then its function-table entry and unwind data.
constexpr size_t kThunkFunctionOffset = 48;
// The code takes 45 bytes and the function entry 12, from 48 to 60. Unwind data must start on a
// 4-byte boundary, which 64 does.
constexpr size_t kThunkUnwindOffset = 64;
constexpr size_t kThunkBlockSize = 72;
#else
constexpr size_t kThunkBlockSize = kMethodThunkSize32;
#endif

// ---- Message windows ----

struct WindowEntry {
  DWORD threadId;
  HWND window;
  TMsgHandlers handlers;
  std::string className;
};

// Created on first use by MessageMutex and closed by the last ShutdownToolsUnit. The handle is
// shared through this variable, not found again by its name.
std::atomic<HANDLE> g_msgMutex{nullptr};
// Both tables are allocated by the first TableLock that succeeds. Shutdown empties but does not
// free them, so the pointers stay good for a later start.
std::vector<WindowEntry>* g_windows = nullptr;  // guarded by g_msgMutex
std::vector<std::string>* g_classes = nullptr;  // registered window classes
LONG g_unitCount = 0;

// The calling thread's id and the address of a function of this copy of the code, both in
// hexadecimal. Two threads, or two modules carrying this code in one process, thus get different
// names.
std::string NameSuffix() {
  return IntToHexPadded(GetCurrentThreadId(), 1, '0') +
         Int64ToHexPadded(reinterpret_cast<uintptr_t>(&ThreadMessageWindow), 1, '0');
}

// Creates the mutex without a global constructor. When two threads race, the exchange lets one
// handle in, and the loser gets the winner's handle back in h while its own is closed on return.
HANDLE MessageMutex() {
  HANDLE h = g_msgMutex.load();
  if (h) return h;
  ZHandle mine(CreateMutexA(nullptr, FALSE, ("zelToolsMsgHandlerMutex" + NameSuffix()).c_str()));
  if (!mine) return nullptr;
  if (!g_msgMutex.compare_exchange_strong(h, mine.get())) return h;  // another thread was first: ours goes
  return mine.release();
}

// Limits the wait so that a thread stuck with the mutex cannot hang its callers for good. After 5
// seconds they give up and report failure.
constexpr DWORD kTableWaitMs = 5000;

// Holds the table mutex for one scope. Test Locked() before touching the tables: when the wait
// failed they may be null or in use by another thread. A thread that already owns the mutex can
// take it again.
class TableLock {
 public:
  TableLock() : mutex_(MessageMutex()) {
    // Bounded; a table whose last owner ended holding the mutex is owned all the same.
    locked_ = AcquireMutex(mutex_, kTableWaitMs);
    if (locked_ && !g_windows) {
      g_windows = new std::vector<WindowEntry>();
      g_classes = new std::vector<std::string>();
    }
  }
  ~TableLock() {
    if (locked_) ReleaseMutex(mutex_);
  }
  TableLock(const TableLock&) = delete;
  TableLock& operator=(const TableLock&) = delete;
  bool Locked() const { return locked_; }

 private:
  HANDLE mutex_;
  bool locked_ = false;
};

// Under the lock.
WindowEntry* FindWindowEntry(DWORD threadId) {
  for (WindowEntry& e : *g_windows)
    if (e.threadId == threadId) return &e;
  return nullptr;
}

void DropWindowEntry(HWND window) {
  g_windows->erase(std::remove_if(g_windows->begin(), g_windows->end(),
                                  [&](const WindowEntry& e) { return e.window == window; }),
                   g_windows->end());
}

// Window handles and thread ids are both reused by the system, so a live window alone proves
// nothing; it must also belong to the expected thread.
bool WindowOfThread(HWND window, DWORD threadId) {
  return window && IsWindow(window) && GetWindowThreadProcessId(window, nullptr) == threadId;
}

// Default processing comes first and its result is returned; handlers receive that result. No C++
// exception may leave this procedure, since its caller is the system.
LRESULT CALLBACK MessageWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = DefWindowProcA(window, message, wParam, lParam);
  try {
    if (message == WM_NCDESTROY) {
      TableLock lock;
      // When the lock is not obtained the entry stays behind. ThreadMessageWindow finds such stale
      // entries by testing the window and drops them.
      if (lock.Locked()) DropWindowEntry(window);
      return result;
    }
    if (!IsHandledWindowMessage(message)) return result;
    // Works on a copy taken under the lock and calls the handlers after releasing it. A handler
    // can therefore add or remove handlers, or run for long, without upsetting this loop or
    // blocking other threads. One removed meanwhile may still be called for this message.
    TMsgHandlers handlers;
    {
      TableLock lock;
      if (!lock.Locked()) return result;
      for (const WindowEntry& e : *g_windows)
        if (e.window == window) handlers = e.handlers;
    }
    for (const TMsgHandler& h : handlers) {
      if (h.message != message) continue;
      try {
        if (h.proc)
          h.proc(window, message, wParam, lParam, result);
        else if (h.methodCode)
          h.methodCode(h.methodObject, window, message, wParam, lParam, result);
      } catch (...) {
        // A failing handler must not keep the others from the message.
      }
    }
  } catch (...) {
  }
  return result;
}

// The method's object counts too, so the same method on two objects makes two separate handlers.
bool SameHandler(const TMsgHandler& h, MsgHandlerProc proc, MsgHandlerMethod code, void* object) {
  return h.proc == proc && h.methodCode == code && h.methodObject == object;
}

// ---- Exports ----

bool IsNativeWidth(const PeHeaders& h) { return h.pe32plus == (sizeof(void*) == 8); }

// A read-only view of a module's file, from the provider or mapped here.
class ModuleFileView {
 public:
  // Leaves View() null on any failure. On NT the wide path is used, so names outside the ANSI code
  // page open as well.
  explicit ModuleFileView(HMODULE module) {
    if (ModuleFileViewProvider && ModuleFileViewProvider(module, &view_, &size_) && view_) return;
    view_ = nullptr;
    size_ = 0;
    if (IsWin9xFamily()) {
      const std::string path = ModuleFileName(module);
      if (path.empty()) return;
      file_.reset(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    } else {
      const std::wstring path = ModuleFileNameWide(module);
      if (path.empty()) return;
      file_.reset(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    }
    if (!file_) return;
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file_.get(), &size) || size.QuadPart <= 0) return;
    mapping_.reset(CreateFileMappingA(file_.get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
    if (!mapping_) return;
    mapped_ = MapViewOfFile(mapping_.get(), FILE_MAP_READ, 0, 0, 0);
    if (!mapped_) return;
    view_ = mapped_;
    // The size comes from the file, because a mapping covers whole pages and would not show where
    // the file's bytes end.
    size_ = size_t(size.QuadPart);
  }
  // Unmaps only what was mapped here. The file and mapping handles close afterwards, as members.
  ~ModuleFileView() {
    if (mapped_) UnmapViewOfFile(mapped_);
  }
  ModuleFileView(const ModuleFileView&) = delete;
  ModuleFileView& operator=(const ModuleFileView&) = delete;
  const void* View() const { return view_; }
  size_t Size() const { return size_; }

 private:
  ZHandle file_;
  ZHandle mapping_;
  void* mapped_ = nullptr;
  const void* view_ = nullptr;
  size_t size_ = 0;
};

// Ends chains of forwarders that lead back to themselves: each hop adds 1 to depth, and at 16 the
// lookup gives up with nullptr.
constexpr int kMaxForwarderDepth = 16;

void* ExportAddress(HMODULE module, const std::string& name, bool fromFile, int depth);
void* ExportByOrdinal(HMODULE module, uint32_t ordinal, int depth);

// The address of an export by its function RVA: a forwarder is resolved in its module.
void* ResolveExport(const PeExportTable& table, HMODULE module, uint32_t rva, bool fromFile,
                    int depth) {
  if (!table.IsForwarder(rva)) return reinterpret_cast<uint8_t*>(module) + rva;
  if (depth >= kMaxForwarderDepth) return nullptr;
  std::string text = table.String(rva);
  size_t firstDot = text.find('.'), lastDot = text.rfind('.');
  if (firstDot == std::string::npos || firstDot == 0) return nullptr;
  // Finds only modules already loaded, and takes no reference on them. For "NTDLL.RtlAllocateHeap"
  // it asks for "NTDLL", to which the system adds ".dll", and the name after the dot is then
  // looked up there. A target not yet loaded gives nullptr.
  HMODULE target = GetModuleHandleA(text.substr(0, firstDot).c_str());
  if (!target) return nullptr;
  std::string function = text.substr(lastDot + 1);
  if (function.size() > 1 && function[0] == '#')
    return ExportByOrdinal(target, uint32_t(HexTextToInt(false, function.substr(1))), depth + 1);
  return ExportAddress(target, function, fromFile, depth + 1);
}

// Last resort when the export table does not yield the name or ordinal. An image of the other
// pointer width is refused, as its functions cannot be called from this process.
void* ProcAddressFallback(HMODULE module, const PeHeaders* h, const char* name) {
  if (h && !IsNativeWidth(*h)) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(module, name));
}

// Takes the RVA from the file's own export table and applies it to the loaded module, so a changed
// table in memory has no say in the result.
void* ExportAddressFromFile(HMODULE module, const std::string& name, int depth) {
  ModuleFileView file(module);
  if (!file.View()) return nullptr;
  PeBytesSource src(file.View(), file.Size());
  PeImage img(src, true);
  PeExportTable table;
  if (!img.Open() || !table.Load(img)) return nullptr;
  long index = table.FindName(name);
  uint32_t rva;
  if (index < 0 || !table.FunctionRva(size_t(index), rva)) return nullptr;
  return ResolveExport(table, module, rva, true, depth);
}

// Order of sources: the table in memory, then GetProcAddress when that table has no such name, and
// the file when fromFile is set or the RVA lies beyond the image. Can throw; ImageExportAddress
// turns that into nullptr.
void* ExportAddress(HMODULE module, const std::string& name, bool fromFile, int depth) {
  if (!module || name.empty()) return nullptr;
  PeMemorySource mem(module);
  PeImage img(mem, false);
  if (!img.Open()) return nullptr;
  // The image size is known only after the headers have been read. From here on it bounds the
  // reads.
  mem.SetLimit(img.Headers().sizeOfImage);
  PeExportTable table;
  long index = table.Load(img) ? table.FindName(name) : -1;
  uint32_t rva;
  if (index < 0 || !table.FunctionRva(size_t(index), rva))
    return ProcAddressFallback(module, &img.Headers(), name.c_str());
  const bool inImage = rva <= img.Headers().sizeOfImage;
  if (!fromFile && inImage) return ResolveExport(table, module, rva, false, depth);
  // With fromFile set, the address in memory is still good enough if the installed check accepts
  // it, which saves opening the file.
  if (inImage && ExportAddressInMemoryCheck &&
      ExportAddressInMemoryCheck(module, reinterpret_cast<uint8_t*>(module) + rva))
    return ResolveExport(table, module, rva, fromFile, depth);
  return ExportAddressFromFile(module, name, depth);
}

void* ExportByOrdinal(HMODULE module, uint32_t ordinal, int depth) {
  if (!module) return nullptr;
  PeMemorySource mem(module);
  PeImage img(mem, false);
  if (!img.Open()) return nullptr;
  mem.SetLimit(img.Headers().sizeOfImage);
  PeExportTable table;
  uint32_t rva;
  // Function indexes count from the table's base: with base 1, ordinal 5 is index 4. An ordinal
  // below the base would wrap around in the subtraction, hence the test before it.
  if (table.Load(img) && ordinal >= table.Base() && table.FunctionRva(ordinal - table.Base(), rva))
    return ResolveExport(table, module, rva, false, depth);
  // GetProcAddress takes a value as an ordinal only if it fits in the low word and is not zero; a
  // larger one would be read as a pointer to a name.
  if (ordinal == 0 || ordinal > 0xFFFF) return nullptr;
  return ProcAddressFallback(module, &img.Headers(), MAKEINTRESOURCEA(ordinal));
}

// ---- 16-bit resources of the 9x family ----

#if !defined(_WIN64)
// Calls a 16-bit function with one word argument through kernel32's QT_Thunk, which
// wants the 16:16 target in edx and scratch space below ebp.
uint32_t CallThunk16(void* qtThunk, uint32_t target16, uint16_t argument) {
  uint32_t result;
  uint32_t arg = argument;
  // The saved ebp marks the stack before the scratch space, so restoring esp from it drops the
  // scratch space and whatever is left of the argument. Only a word is pushed, as the callee is
  // 16-bit, and only ax of the result counts. ecx and edx are listed as outputs because the call
  // may change them.
  __asm__ __volatile__(
      "pushl %%ebx\n\t"
      "pushl %%esi\n\t"
      "pushl %%edi\n\t"
      "pushl %%ebp\n\t"
      "movl %%esp, %%ebp\n\t"
      "subl $0x40, %%esp\n\t"
      "pushw %%cx\n\t"
      "call *%%eax\n\t"
      "movzwl %%ax, %%eax\n\t"
      "movl %%ebp, %%esp\n\t"
      "popl %%ebp\n\t"
      "popl %%edi\n\t"
      "popl %%esi\n\t"
      "popl %%ebx\n\t"
      : "=a"(result), "+d"(target16), "+c"(arg)
      : "0"(reinterpret_cast<uintptr_t>(qtThunk))
      : "memory", "cc");
  return result;
}

struct Loader16 {
  using LoadLibrary16Fn = uint16_t(WINAPI*)(const char*);
  using FreeLibrary16Fn = void(WINAPI*)(uint16_t);
  using GetProcAddress16Fn = uint32_t(WINAPI*)(uint16_t, const char*);
  LoadLibrary16Fn load = nullptr;
  FreeLibrary16Fn free = nullptr;
  GetProcAddress16Fn address = nullptr;
  void* qtThunk = nullptr;
};

// Looked up once, on first use. A function that is not found stays null, so callers must test all
// four before use.
const Loader16& Loader16Functions() {
  static Loader16 l = [] {
    Loader16 r;
    HMODULE k = GetModuleHandleA("kernel32.dll");
    r.load = reinterpret_cast<Loader16::LoadLibrary16Fn>(ImageExportByOrdinal(k, 35));
    r.free = reinterpret_cast<Loader16::FreeLibrary16Fn>(ImageExportByOrdinal(k, 36));
    r.address = reinterpret_cast<Loader16::GetProcAddress16Fn>(ImageExportByOrdinal(k, 37));
    r.qtThunk = ImageExportAddress(k, "QT_Thunk");
    return r;
  }();
  return l;
}
#endif

// ---- Unit state ----

std::exception_ptr MakeUnknownException(const EXCEPTION_RECORD*) {
  return std::make_exception_ptr(ZelException(kUnknownExceptionText));
}

}  // namespace

// Asks which module holds this very function, so inside a DLL it gives the DLL and not the
// program. The reference count is left alone: the caller must not free the handle.
HMODULE ThisModule() {
  HMODULE m = nullptr;
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                         GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<const char*>(&ThisModule), &m);
  return m;
}

HINSTANCE CodeInstance() {
  const HMODULE m = ThisModule();
  return m ? m : GetModuleHandleA(nullptr);
}

// ==== Windows version ====

std::string OsKindText(TOSKind kind) {
  // Indexed by TOSKind, so the order must match that enum. A value past the end gives an empty
  // text.
  static const char* const kTexts[] = {
      "None",         "Windows 95",   "Windows 95 OSR-2", "Windows 98",  "Windows 98 SE",
      "Windows ME",   "Windows 9x New", "Windows NT 3",   "Windows NT 4", "Windows 2000",
      "Windows XP",   "Windows 2003", "Windows Vista",    "Windows NT New"};
  return size_t(kind) < sizeof kTexts / sizeof kTexts[0] ? kTexts[kind] : "";
}

// Uses only the facts passed in and asks the system nothing, so any version can be tried on any
// machine. Version 5.1 with "Service Pack 3" and no other flags gives "Windows XP Service Pack 3";
// 6.1 gives "Windows NT New".
TOS ClassifyOsVersion(const OsVersionFacts& f) {
  TOS os;
  os.major = f.major;
  os.minor = f.minor;
  os.build = f.build;
  os.servicePackText = f.servicePackText;
  os.isX64 = f.isX64;
  if (f.platformId == VER_PLATFORM_WIN32_WINDOWS) {
    os.isWin9x = true;
    // On the 9x family the high word of the build repeats the version: 0x040A08AE is 4.10 with
    // build 0x08AE, or 2222. The kind is chosen from the cut value.
    os.build = f.build & 0xFFFF;
    os.win9xKind = Win9xKind(f.major, f.minor, os.build);
    os.osKind = os.win9xKind;
    os.description = OsKindText(os.osKind);
  } else if (f.platformId == VER_PLATFORM_WIN32_NT) {
    os.isNT = true;
    os.ntKind = NtKind(f.major, f.minor, f.extendedRecord ? f.productType : 0);
    os.osKind = os.ntKind;
    // The short record has no service-pack number, so it is read out of the text.
    os.servicePack = f.extendedRecord ? f.servicePackMajor : ServicePackFromText(f.servicePackText);
    std::string d = OsKindText(os.osKind);
    if (f.serverR2) d += " R2";
    if (f.tabletPc) d += " Tablet PC";
    if (f.starter) d += " Starter";
    if (f.mediaCenter && os.ntKind < osWinVista) d += " Media Center";
    if (f.isX64) d += " x64";
    if (!f.servicePackText.empty()) d += " " + f.servicePackText;
    os.description = d;
  } else {
    os.description = OsKindText(osNone);
  }
  return os;
}

OsVersionFacts ReadOsVersionFacts() {
  static_assert(sizeof(OSVERSIONINFOA) == 148, "9x version record");
  static_assert(sizeof(OSVERSIONINFOEXW) == 284, "extended NT version record");
  static_assert(sizeof(OSVERSIONINFOW) == 276, "short NT version record");
  OsVersionFacts f;
  if (IsWin9xFamily()) {
    OSVERSIONINFOA v{};
    v.dwOSVersionInfoSize = sizeof v;
    if (GetVersionExA(&v)) {
      f.platformId = v.dwPlatformId;
      f.major = v.dwMajorVersion;
      f.minor = v.dwMinorVersion;
      f.build = v.dwBuildNumber;
      f.servicePackText.assign(v.szCSDVersion, strnlen(v.szCSDVersion, sizeof v.szCSDVersion));
    }
  } else {
    OSVERSIONINFOEXW v{};
    v.dwOSVersionInfoSize = sizeof v;
    // Older NT releases reject the extended size. The call is then repeated with the short one,
    // and extendedRecord stays false so that product type and service pack are not taken from
    // unfilled fields.
    f.extendedRecord = GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&v)) != 0;
    bool ok = f.extendedRecord;
    if (!ok) {
      v.dwOSVersionInfoSize = sizeof(OSVERSIONINFOW);
      ok = GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&v)) != 0;
    }
    if (ok) {
      f.platformId = v.dwPlatformId;
      f.major = v.dwMajorVersion;
      f.minor = v.dwMinorVersion;
      f.build = v.dwBuildNumber;
      for (size_t i = 0; i < 128 && v.szCSDVersion[i]; ++i)
        f.servicePackText += char(v.szCSDVersion[i] & 0xFF);  // narrowed byte by byte
      if (f.extendedRecord) {
        f.servicePackMajor = v.wServicePackMajor;
        f.productType = v.wProductType;
      }
    }
    f.serverR2 = GetSystemMetrics(SM_SERVERR2) != 0;
    f.tabletPc = GetSystemMetrics(SM_TABLETPC) != 0;
    f.starter = GetSystemMetrics(SM_STARTER) != 0;
    f.mediaCenter = GetSystemMetrics(SM_MEDIACENTER) != 0;
  }
  using NativeInfoFn = void(WINAPI*)(SYSTEM_INFO*);
  // Looked up at run time because older systems lack it, and a static import would keep the module
  // from loading there. It reports the real processor even to a 32-bit process on 64-bit Windows.
  if (auto native = reinterpret_cast<NativeInfoFn>(reinterpret_cast<void*>(
          GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetNativeSystemInfo")))) {
    SYSTEM_INFO si{};
    native(&si);
    f.isX64 = si.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64;
  }
  return f;
}

// The lock covers the filling, not the caller's later reads. The reference points at the shared
// record, which the last ShutdownToolsUnit resets, so copy what must outlive that.
const TOS& OsVersionText() {
  ZLockGuard lock(g_osLock);
  if (!g_osReady) {
    g_os = ClassifyOsVersion(ReadOsVersionFacts());
    g_osReady = true;
  }
  return g_os;
}

// ==== File versions ====

std::string VersionToText(uint64_t version) {
  return IntToText(int32_t(version >> 48)) + "." + IntToText(int32_t((version >> 32) & 0xFFFF)) +
         "." + IntToText(int32_t((version >> 16) & 0xFFFF)) + "." +
         IntToText(int32_t(version & 0xFFFF));
}

// Gives 0 wherever 16-bit code cannot be reached: in 64-bit builds, on NT, or when a loader
// function is missing.
int FreeSystemResources16(int kind) {
#if defined(_WIN64)
  (void)kind;
  return 0;
#else
  if (!IsWin9xFamily()) return 0;
  const Loader16& l = Loader16Functions();
  if (!l.load || !l.free || !l.address || !l.qtThunk) return 0;
  uint16_t user = l.load("user.exe");
  // The 16-bit loader reports errors as values below 32; these are not handles and must not be
  // freed.
  if (user < 32) return 0;
  int result = 0;
  if (uint32_t proc = l.address(user, "GetFreeSystemResources"))
    result = int(CallThunk16(l.qtThunk, proc, uint16_t(kind)));
  l.free(user);
  return result;
#endif
}

// ==== Method thunks ====

void BuildMethodThunk32(uint8_t out[kMethodThunkSize32], uint32_t thunkAddress, uint32_t code,
                        uint32_t object) {
  out[0] = 0x58;  // pop eax            (return address)
  out[1] = 0x68;  // push object
  PutLE32(out + 2, object);
  out[6] = 0x50;  // push eax           (return address back on top)
  out[7] = 0xFF;  // jmp [thunk + 13]
  out[8] = 0x25;
  PutLE32(out + 9, thunkAddress + 13);
  PutLE32(out + 13, code);
}

// Moves each register argument one place up to make room for the object in rcx; the old fourth
// goes to the stack as the fifth. Stack arguments of the caller are not passed on, so callbacks
// are limited to four integer or pointer arguments. The 38h bytes plus the 8 of the return address
// make 64, which keeps the stack on a 16-byte boundary for the call.
void BuildMethodThunk64(uint8_t out[kMethodThunkSize64], uint64_t code, uint64_t object) {
  static const uint8_t kHead[] = {
      0x48, 0x83, 0xEC, 0x38,        // sub rsp, 38h  (shadow space, 5th argument, alignment)
      0x4C, 0x89, 0x4C, 0x24, 0x20,  // mov [rsp+20h], r9
      0x4D, 0x89, 0xC1,              // mov r9, r8
      0x49, 0x89, 0xD0,              // mov r8, rdx
      0x48, 0x89, 0xCA,              // mov rdx, rcx
      0x48, 0xB9};                   // mov rcx, object
  static const uint8_t kTail[] = {
      0xFF, 0xD0,              // call rax
      0x48, 0x83, 0xC4, 0x38,  // add rsp, 38h
      0xC3};                   // ret
  size_t n = 0;
  std::memcpy(out, kHead, sizeof kHead);
  n += sizeof kHead;
  PutLE64(out + n, object);
  n += 8;
  out[n++] = 0x48;  // mov rax, code
  out[n++] = 0xB8;
  PutLE64(out + n, code);
  n += 8;
  std::memcpy(out + n, kTail, sizeof kTail);
  static_assert(sizeof kHead + 8 + 2 + 8 + sizeof kTail == kMethodThunkSize64, "thunk size");
}

// Returns a callable block to be given back with FreeMethodThunk, or nullptr without code or
// memory. The object is stored as a bare pointer and must outlive the thunk's use.
void* MakeMethodThunk(const void* code, void* object) {
  if (!code) return nullptr;
  uint8_t* block = static_cast<uint8_t*>(
      VirtualAlloc(nullptr, kThunkBlockSize, MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE));
  if (!block) return nullptr;
#if defined(_WIN64)
  BuildMethodThunk64(block, reinterpret_cast<uintptr_t>(code), reinterpret_cast<uintptr_t>(object));
  auto* fn = reinterpret_cast<RUNTIME_FUNCTION*>(block + kThunkFunctionOffset);
  // These three are offsets from the block, which is passed as the base address below. Without the
  // entry, an exception in the method could not be unwound through the thunk, because its code
  // lies in no module.
  fn->BeginAddress = 0;
  fn->EndAddress = kMethodThunkSize64;
  fn->UnwindData = kThunkUnwindOffset;
  uint8_t* unwind = block + kThunkUnwindOffset;
  unwind[0] = 1;             // version 1, no flags
  unwind[1] = 4;             // prolog: the 4-byte sub rsp
  unwind[2] = 1;             // one unwind code
  unwind[3] = 0;             // no frame register
  unwind[4] = 4;             // at the end of the sub
  // The operation frees info * 8 + 8 bytes: 6 * 8 + 8 is 56, or 38h, matching the sub at the
  // thunk's start. Change both together.
  unwind[5] = (6 << 4) | 2;  // UWOP_ALLOC_SMALL, (38h - 8) / 8
  if (!RtlAddFunctionTable(fn, 1, reinterpret_cast<DWORD64>(block))) {
    VirtualFree(block, 0, MEM_RELEASE);
    return nullptr;
  }
#else
  BuildMethodThunk32(block, uint32_t(reinterpret_cast<uintptr_t>(block)),
                     uint32_t(reinterpret_cast<uintptr_t>(code)),
                     uint32_t(reinterpret_cast<uintptr_t>(object)));
#endif
  FlushInstructionCache(GetCurrentProcess(), block, kThunkBlockSize);
  return block;
}

// The function entry lies inside the block, so it must be taken off the system's list before the
// memory goes. No call may still be running through the thunk.
void FreeMethodThunk(void* thunk) {
  if (!thunk) return;
#if defined(_WIN64)
  RtlDeleteFunctionTable(
      reinterpret_cast<RUNTIME_FUNCTION*>(static_cast<uint8_t*>(thunk) + kThunkFunctionOffset));
#endif
  VirtualFree(thunk, 0, MEM_RELEASE);
}

// ==== Message windows ====

UINT FreeMessageNumber(const TMsgHandlers& handlers) {
  for (UINT m = 1024;; ++m) {
    bool used = false;
    for (const TMsgHandler& h : handlers)
      if (h.message == m) used = true;
    if (!used) return m;
  }
}

// Decides which messages reach the handlers at all. Everything from 0x218 up does, which includes
// the numbers FreeMessageNumber hands out; below that, only those in the table.
bool IsHandledWindowMessage(UINT message) {
  static const UINT kSystemMessages[] = {0x11, 0x12, 0x15, 0x16, 0x17, 0x1A, 0x1B, 0x1C, 0x1D,
                                         0x1E, 0x2A, 0x41, 0x48, 0x50, 0x51, 0x54, 0x7E};
  if (message >= 0x218) return true;
  for (UINT m : kSystemMessages)
    if (m == message) return true;
  return false;
}

// Posts the quit message again, with its exit code, so that an outer message loop sees it too
// after an inner loop has taken it from the queue.
bool PassOnQuit(const MSG& msg) {
  if (msg.message != WM_QUIT) return false;
  PostQuitMessage(int(msg.wParam));
  return true;
}

// Finds the thread's window or creates it, the latter only for the calling thread, because a
// window belongs to the thread that creates it. For another thread without a window the result is
// nullptr.
HWND ThreadMessageWindow(DWORD threadId) {
  const DWORD self = GetCurrentThreadId();
  if (!threadId) threadId = self;
  {
    TableLock lock;
    if (!lock.Locked()) return nullptr;
    if (WindowEntry* e = FindWindowEntry(threadId)) {
      // A window of an ended thread (or of an earlier thread with the same id) is gone.
      if (WindowOfThread(e->window, threadId)) return e->window;
      DropWindowEntry(e->window);
    }
  }
  if (threadId != self) return nullptr;

  // The lock is free while the window is made. No other thread can add an entry for this id
  // meanwhile, since each adds only its own.
  const std::string className = "zelToolsMsgHandlerWindow" + NameSuffix();
  HMODULE instance = ThisModule();
  WNDCLASSA wc{};
  // The class outlives its window, so a thread that lost its window and needs a new one finds the
  // class registered already.
  if (!GetClassInfoA(instance, className.c_str(), &wc)) {
    wc = WNDCLASSA{};
    wc.lpfnWndProc = MessageWindowProc;
    wc.hInstance = instance;
    wc.lpszClassName = className.c_str();
    if (!RegisterClassA(&wc)) return nullptr;
    TableLock lock;
    if (lock.Locked()) g_classes->push_back(className);
  }
  HWND window = CreateWindowExA(WS_EX_TOOLWINDOW, className.c_str(), "", WS_POPUP, 0, 0, 0, 0,
                                nullptr, nullptr, instance, nullptr);
  if (!window) return nullptr;
  TableLock lock;
  if (!lock.Locked()) {
    // A window missing from the table would never be found or cleaned up, so it is destroyed at
    // once.
    DestroyWindow(window);
    return nullptr;
  }
  g_windows->push_back(WindowEntry{threadId, window, {}, className});
  return window;
}

// Returns the message number to send, or 0 on failure or when this handler is already registered
// for the message. With message 0 a free number is chosen, unique only within that thread's
// handlers. Another thread must already have its window.
UINT AddMessageHandler(MsgHandlerProc proc, UINT message, DWORD threadId,
                       MsgHandlerMethod methodCode, void* methodObject) {
  if (!proc && !methodCode) return 0;
  if (!threadId) threadId = GetCurrentThreadId();
  if (!ThreadMessageWindow(threadId)) return 0;
  TableLock lock;
  if (!lock.Locked()) return 0;
  // Looked up again because the lock was free after ThreadMessageWindow returned, and the window
  // may have gone in between.
  WindowEntry* e = FindWindowEntry(threadId);
  if (!e) return 0;
  if (message == 0) {
    message = FreeMessageNumber(e->handlers);
  } else {
    for (const TMsgHandler& h : e->handlers)
      if (h.message == message && SameHandler(h, proc, methodCode, methodObject)) return 0;
  }
  e->handlers.push_back(TMsgHandler{message, proc, methodCode, methodObject});
  return message;
}

// Message 0 removes the handler from every message it was registered for. Returns whether
// something was removed.
bool RemoveMessageHandler(MsgHandlerProc proc, UINT message, DWORD threadId,
                          MsgHandlerMethod methodCode, void* methodObject) {
  if (!threadId) threadId = GetCurrentThreadId();
  HWND drop = nullptr;
  bool removed = false;
  {
    TableLock lock;
    if (!lock.Locked()) return false;
    WindowEntry* e = FindWindowEntry(threadId);
    if (!e) return false;
    const size_t before = e->handlers.size();
    e->handlers.erase(std::remove_if(e->handlers.begin(), e->handlers.end(),
                                     [&](const TMsgHandler& h) {
                                       return (message == 0 || h.message == message) &&
                                              SameHandler(h, proc, methodCode, methodObject);
                                     }),
                      e->handlers.end());
    removed = e->handlers.size() != before;
    // The window goes with its last handler. The entry is dropped first, which makes e invalid, so
    // that no new handler is attached to a window about to close.
    if (e->handlers.empty()) {
      drop = e->window;
      DropWindowEntry(drop);
    }
  }
  if (drop && IsWindow(drop)) {
    // Only the owning thread can destroy a window. Another thread gets WM_CLOSE, whose default
    // processing destroys it once that thread handles its messages.
    if (GetWindowThreadProcessId(drop, nullptr) == GetCurrentThreadId())
      DestroyWindow(drop);
    else
      PostMessageA(drop, WM_CLOSE, 0, 0);
  }
  return removed;
}

// ==== Images ====

void* ImageExportAddress(HMODULE module, const std::string& name, bool fromFile) {
  // Reading a damaged image may throw; here that counts as not found.
  try {
    return ExportAddress(module, name, fromFile, 0);
  } catch (...) {
    return nullptr;
  }
}

void* ImageExportByOrdinal(HMODULE module, uint32_t ordinal) {
  try {
    return ExportByOrdinal(module, ordinal, 0);
  } catch (...) {
    return nullptr;
  }
}

std::string ExportNameOfAddress(const void* image, const void* address, bool withUnmangled) {
  try {
    const uintptr_t base = reinterpret_cast<uintptr_t>(image), at = reinterpret_cast<uintptr_t>(address);
    // RVAs have 32 bits, so an address below the image or more than 4 GB above it cannot be an
    // export.
    if (!image || at < base || at - base > 0xFFFFFFFFu) return std::string();
    PeMemorySource mem(image);
    PeImage img(mem, false);
    if (!img.Open()) return std::string();
    mem.SetLimit(img.Headers().sizeOfImage);
    PeExportTable table;
    if (!table.Load(img)) return std::string();
    long index = table.IndexOfRva(uint32_t(at - base));
    if (index < 0) return std::string();
    std::string name = table.NameOfIndex(size_t(index));
    // An export without a name is shown by ordinal: base 1 and index 4 give "#5".
    if (name.empty()) return "#" + IntToText(int32_t(table.Base() + uint32_t(index)));
    std::string unit;
    if (withUnmangled && UnmangleName(name, unit) && !unit.empty()) name = unit + "." + name;
    return name;
  } catch (...) {
    return std::string();
  }
}

std::string ResourceToString(HMODULE module, const char* type, const char* name) {
  HRSRC res = FindResourceA(module, name, type);
  if (!res) return std::string();
  DWORD size = SizeofResource(module, res);
  HGLOBAL loaded = LoadResource(module, res);
  const void* p = loaded ? LockResource(loaded) : nullptr;
  if (!p || !size) return std::string();
  // Copies exactly the stored size, so zero bytes inside the resource are kept. Resource memory
  // belongs to the module and needs no release.
  return std::string(static_cast<const char*>(p), size);
}

// ==== Names, ticks ====

bool UnmangleName(std::string& name, std::string& unitPart) {
  unitPart.clear();
  ReplaceAllCase(name, "::", ".");
  if (name.empty() || name[0] != '@') return false;
  std::string n = name;

  // "@%...%@Tail": the text behind the last "%@" follows the cut name.
  std::string tail;
  if (n.size() > 1 && n[1] == '%') {
    int p = FindSubStrCase("%@", n, kLastPos, 3);
    if (p > 0) tail = "." + n.substr(size_t(p) + 1);
  }
  size_t start = 2;
  // Such names have a "$" at index 2, where the scan would cut them at once. If a later "$" is
  // followed by "@", the scan starts at that "@" instead.
  if (n.size() > 6 && n.compare(0, 3, "@_$") == 0) {
    size_t d = n.find('$', 4);
    if (d != std::string::npos && d + 1 < n.size() && n[d + 1] == '@') start = d + 1;
  }
  bool cut = false, destructor = false, seenAt = false;
  for (size_t i = start; i < n.size(); ++i) {
    if (n[i] == '$') {
      // Read before the cut removes it. The third character tells the two special methods apart:
      // "$bdtr" has a "d" there, "$bctr" a "c".
      destructor = i + 2 < n.size() && n[i + 2] == 'd';
      n.resize(i);
      n += tail;
      cut = true;
      break;
    }
    if (n[i] == '@') {
      if (!seenAt) unitPart = n.substr(1, i - 1);
      seenAt = true;
      n[i] = '.';
    }
  }
  bool prefixRemoved = false;
  // The unit is taken off only if something remains after it; otherwise unitPart is cleared, so a
  // unit is never reported while still part of the name.
  if (!unitPart.empty() && n.size() > unitPart.size() + 2) {
    n.erase(0, unitPart.size() + 2);  // "@", the unit and "."
    prefixRemoved = true;
  } else {
    unitPart.clear();
  }
  if (cut && !prefixRemoved && !n.empty() && n[0] == '@') n.erase(0, 1);
  if (!n.empty() && n[0] == '%') n.erase(0, 1);
  if (!n.empty() && n[0] == '.') n[0] = '@';
  // A name cut right after a dot had only a special marker there: "@Unit1@TForm1@$bctr$qqrv"
  // leaves "TForm1." and becomes "TForm1.Create", and the "$bdtr" form becomes "TForm1.Destroy".
  if (!n.empty() && n.back() == '.') n += destructor ? "Destroy" : "Create";
  TrimCharSet(n);
  if (!n.empty() && n.back() == '.') n += '?';
  name = n;
  return true;
}

uint32_t TicksBetween(uint32_t start, uint32_t now) {
  // For example, start 0xFFFFFFF0 and now 0x10 give 0x20, or 32 ticks. Spans of 2^32 ticks or
  // more, about 49.7 days of milliseconds, cannot be told from shorter ones.
  return now - start;  // modulo 2^32: right across the wrap
}

uint32_t TicksSince(uint32_t start) { return TicksBetween(start, GetTickCount()); }

// ==== Unit start-up ====

bool InstallUnknownExceptionClass() {
  return ReplaceUnknownExceptionClass(nullptr, &MakeUnknownException);
}

void StartupToolsUnit() {
  // Only the first of several starts does the work, and each start needs its own shutdown.
  if (InterlockedIncrement(&g_unitCount) != 1) return;
  InstallUnknownExceptionClass();
}

void ShutdownToolsUnit() {
  if (InterlockedDecrement(&g_unitCount) != 0) return;
  ReplaceUnknownExceptionClass(&MakeUnknownException, nullptr);

  std::vector<WindowEntry> windows;
  std::vector<std::string> classes;
  // Tested first because TableLock would otherwise create the mutex just to find nothing to clean
  // up.
  if (g_msgMutex.load()) {
    TableLock lock;
    if (lock.Locked()) {
      // Takes the contents out under the lock and works on them after it. Destroying a window
      // calls MessageWindowProc, which takes the lock itself and then finds no entry left.
      windows.swap(*g_windows);
      classes.swap(*g_classes);
    }
  }
  const DWORD self = GetCurrentThreadId();
  for (const WindowEntry& e : windows) {
    if (!IsWindow(e.window)) continue;
    if (GetWindowThreadProcessId(e.window, nullptr) == self) {
      DestroyWindow(e.window);
    } else {
      // The window outlives this code: hand it to the default procedure and close it.
      SetWindowLongPtrA(e.window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&DefWindowProcA));
      PostMessageA(e.window, WM_CLOSE, 0, 0);
    }
  }
  for (const std::string& c : classes) UnregisterClassA(c.c_str(), ThisModule());
  // Comes after the windows are destroyed, since their last message still asks for the mutex and
  // would create a new one.
  ZHandle(g_msgMutex.exchange(nullptr)).reset();

  ZLockGuard lock(g_osLock);
  g_os = TOS();
  g_osReady = false;
}

}  // namespace zel
