// The crash reporter's view of the operating system and of loaded images: the Windows
// version, version texts, method thunks, a hidden message window per thread, export
// addresses and names (in memory or from the module file), resources as text, unmangling
// of compiler-mangled names and tick differences. Headers, export tables, module file
// names and file versions are read in zelPeImage.
//
// Failures are reported by an empty result, 0 or false; nothing here throws.
#pragma once
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "zelPeImage.h"

namespace zel {

// ---- Windows version ----

enum TOSKind : uint8_t {
  osNone,
  osWin95,
  osWin95OSR2,
  osWin98,
  osWin98SE,
  osWinME,
  osWin9xNew,
  osWinNT3,
  osWinNT4,
  osWin2000,
  osWinXP,
  osWin2003,
  osWinVista,
  osWinNTNew,
};
// "None", "Windows 95", ... "Windows NT New"; "" beyond the last kind.
std::string OsKindText(TOSKind kind);

struct TOS {
  uint32_t major = 0, minor = 0, build = 0;  // on the 9x family the build is 16 bits
  std::string servicePackText;               // the system's CSD version text
  bool isWin9x = false;
  TOSKind win9xKind = osNone;  // osNone on NT
  bool isNT = false;
  TOSKind ntKind = osNone;  // osNone on 9x
  TOSKind osKind = osNone;
  bool isX64 = false;  // the native processor architecture is x64
  uint32_t servicePack = 0;
  std::string description;  // the text shown in reports
};

// The raw facts the version record is computed from.
struct OsVersionFacts {
  uint32_t platformId = 0;  // 1 the 9x family, 2 NT
  uint32_t major = 0, minor = 0, build = 0;
  std::string servicePackText;
  bool extendedRecord = false;  // servicePackMajor and productType are known
  uint32_t servicePackMajor = 0;
  uint8_t productType = 0;  // 1 workstation
  bool isX64 = false;
  // System metrics 89, 86, 88 and 87.
  bool serverR2 = false, tabletPc = false, starter = false, mediaCenter = false;
};

// Classification of the facts (no system calls).
TOS ClassifyOsVersion(const OsVersionFacts& facts);
// The facts of the running system.
OsVersionFacts ReadOsVersionFacts();
// The running system's record, computed once and kept for the process.
const TOS& OsVersionText();

// ---- File versions, old-system resources ----

// The four 16-bit parts, most significant first, joined by ".".
std::string VersionToText(uint64_t version);
// Percentage of free system resources on the 9x family; 0 on NT (and always in the
// 64-bit build, which cannot reach 16-bit code).
int FreeSystemResources16(int kind);

// ---- Method thunks ----
//
// A thunk is a plain callback that calls `code` with `object` as an extra first
// argument: code(object, a1, a2, ...). The 32-bit thunk forwards any number of stack
// arguments (stdcall: code pops them and the object). The 64-bit thunk forwards up to
// four integer or pointer arguments (window, hook, timer and enumeration procedures) and
// carries unwind data, so exceptions and stack walks pass through it.

void* MakeMethodThunk(const void* code, void* object);
void FreeMethodThunk(void* thunk);

// The byte images of the two thunk kinds (both available in both builds).
constexpr size_t kMethodThunkSize32 = 17;
void BuildMethodThunk32(uint8_t out[kMethodThunkSize32], uint32_t thunkAddress, uint32_t code,
                        uint32_t object);
constexpr size_t kMethodThunkSize64 = 45;
void BuildMethodThunk64(uint8_t out[kMethodThunkSize64], uint64_t code, uint64_t object);

// The module that holds this code (the module DLL, or the program it is linked into); 0
// when it cannot be told.
HMODULE ThisModule();
// The same, or the program's module when it cannot be told: the instance that the
// reporter's windows and resources belong to.
HINSTANCE CodeInstance();

// ---- Message loops ----

// For a loop of our own that took a message off the thread's queue: true when it was the
// quit message, which is then posted again with its exit code, so that the thread's own
// loop still ends; the caller stops taking messages.
bool PassOnQuit(const MSG& msg);

// ---- Message window per thread ----

using MsgHandlerProc = void (*)(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                LRESULT& result);
using MsgHandlerMethod = void (*)(void* object, HWND window, UINT message, WPARAM wParam,
                                  LPARAM lParam, LRESULT& result);

struct TMsgHandler {
  UINT message;
  MsgHandlerProc proc;          // plain handler, or nullptr
  MsgHandlerMethod methodCode;  // called with methodObject when proc is nullptr
  void* methodObject;
};
using TMsgHandlers = std::vector<TMsgHandler>;

// What a handler that was reached answers, so that a sender can tell its message was
// handled rather than dropped.
constexpr LRESULT kHandlerAnswer = 777;

// The lowest message number from 1024 up that no handler of the list uses.
UINT FreeMessageNumber(const TMsgHandlers& handlers);

// The hidden message window of a thread (0 = the calling thread), created when the
// thread is the calling one and has none; nullptr otherwise.
HWND ThreadMessageWindow(DWORD threadId = 0);
// Registers a handler on the thread's window and returns its message number; message 0
// asks for a free number. 0 when the thread has no window or the handler is there already.
UINT AddMessageHandler(MsgHandlerProc proc, UINT message, DWORD threadId = 0,
                       MsgHandlerMethod methodCode = nullptr, void* methodObject = nullptr);
// Removes the matching handlers (message 0 = any message); true when one was removed.
// The window goes when its last handler does (destroyed on its own thread, closed by a
// posted WM_CLOSE from any other).
bool RemoveMessageHandler(MsgHandlerProc proc, UINT message, DWORD threadId = 0,
                          MsgHandlerMethod methodCode = nullptr, void* methodObject = nullptr);
// Whether the window procedure passes the message on to the handlers.
bool IsHandledWindowMessage(UINT message);

// ---- Images ----

// The address of an export by name. With fromFile, or when the address table in memory
// has been redirected beyond the image, the address is read from the module file on
// disk. Forwarders are followed into the module named before the first ".".
void* ImageExportAddress(HMODULE module, const std::string& name, bool fromFile = false);
void* ImageExportByOrdinal(HMODULE module, uint32_t ordinal);
// Name of the export at address ("#" and the ordinal when it has none; "" when none is
// there). withUnmangled: a mangled name is unmangled, its unit part and "." in front.
std::string ExportNameOfAddress(const void* image, const void* address, bool withUnmangled);

// Set by other units; consulted by ImageExportAddress before it reads the module file:
// the first may accept the in-memory address; the second may supply a read-only view of
// the module's file (both unset by default).
extern bool (*ExportAddressInMemoryCheck)(HMODULE module, const void* address);
extern bool (*ModuleFileViewProvider)(HMODULE module, const void** view, size_t* size);

// A resource's bytes ("" when absent). type and name may be MAKEINTRESOURCEA values.
std::string ResourceToString(HMODULE module, const char* type, const char* name);

// ---- Names, ticks ----

// Turns a compiler-mangled symbol ("@Unit@TClass@Method$qqrv") into a readable name
// ("TClass.Method", unitPart "Unit"). Every "::" becomes "." first; a name that does not
// begin with "@" is not mangled: false, and it stays as it is apart from that.
bool UnmangleName(std::string& name, std::string& unitPart);

// Milliseconds from start to now (to the current tick count), across the 32-bit wrap.
uint32_t TicksBetween(uint32_t start, uint32_t now);
uint32_t TicksSince(uint32_t start);

// ---- Unit start-up ----

extern const char kUnknownExceptionText[];
// Installs ZelException (with kUnknownExceptionText) as the class for exceptions that do
// not come from the C++ runtime, when no class is installed yet. True when it installed.
bool InstallUnknownExceptionClass();
// Reference-counted: start-up installs the exception class; the last shut-down closes the
// message windows, the mutex and the version record and takes its exception class back.
void StartupToolsUnit();
void ShutdownToolsUnit();

}  // namespace zel
