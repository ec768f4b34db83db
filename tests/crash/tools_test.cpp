// System tools of the crash reporter: version record, file versions, method thunks,
// message windows, PE images and exports, unmangling, ticks, the unknown-exception class.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "testSupport.h"
#include "zelByteOrder.h"
#include "zelException.h"
#include "zelStrings.h"
#include "zelTools.h"

using namespace zel;

namespace {

// ---- Version record ----

OsVersionFacts Nt(uint32_t major, uint32_t minor, uint8_t productType = 1,
                  const char* sp = "", bool extended = true, uint32_t spMajor = 0) {
  // Each NT case carries the same build, 2600, so the kinds expected in the tables have to follow
  // from the version numbers, the product type and the form of the record, not from the build.
  OsVersionFacts f;
  f.platformId = VER_PLATFORM_WIN32_NT;
  f.major = major;
  f.minor = minor;
  f.build = 2600;
  f.productType = productType;
  f.servicePackText = sp;
  f.extendedRecord = extended;
  f.servicePackMajor = spMajor;
  return f;
}

// Sets the platform, version and build and leaves the remaining facts at their defaults. A test
// that wants a service pack text or an edition flag on such a record sets it on the returned
// value.
OsVersionFacts Win9x(uint32_t major, uint32_t minor, uint32_t build) {
  OsVersionFacts f;
  f.platformId = VER_PLATFORM_WIN32_WINDOWS;
  f.major = major;
  f.minor = minor;
  f.build = build;
  return f;
}

// The rows sit on both sides of each build limit: 4.0 build 1000 is still osWin95 and 1001 is
// osWin95OSR2, while 4.10 changes kind after 2000 and again after 2700. A version below 4, such as
// 3.95, has no kind, yet isWin9x must still be true, because the family comes from the platform
// id.
TEST(OsVersion, Win9xClassification) {
  struct {
    uint32_t major, minor, build;
    TOSKind kind;
  } cases[] = {
      {3, 95, 0, osNone},         {4, 0, 950, osWin95},       {4, 0, 1000, osWin95},
      {4, 0, 1001, osWin95OSR2},  {4, 3, 1111, osWin95OSR2},  {4, 10, 1998, osWin98},
      {4, 10, 2000, osWin98},     {4, 10, 2001, osWin98SE},   {4, 10, 2222, osWin98SE},
      {4, 10, 2700, osWin98SE},   {4, 10, 2701, osWinME},     {4, 11, 0, osWinME},
      {4, 90, 3000, osWinME},     {4, 91, 0, osWin9xNew},     {5, 0, 0, osWin9xNew},
      // The build is the low 16 bits only (the high word holds the version).
      {4, 10, 0x040A07CE, osWin98},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor) + " build " +
                 std::to_string(c.build));
    TOS os = ClassifyOsVersion(Win9x(c.major, c.minor, c.build));
    EXPECT_TRUE(os.isWin9x);
    EXPECT_FALSE(os.isNT);
    EXPECT_EQ(os.win9xKind, c.kind);
    EXPECT_EQ(os.ntKind, osNone);
    EXPECT_EQ(os.osKind, c.kind);
    // For the row with build 0x040A07CE the mask leaves 0x07CE, which is 1998, so the kind is
    // osWin98. Compared unmasked, the number would lie above 2700 and the row would come out as
    // osWinME.
    EXPECT_EQ(os.build, c.build & 0xFFFF);
    EXPECT_EQ(os.description, OsKindText(c.kind));
  }
  EXPECT_EQ(ClassifyOsVersion(Win9x(4, 10, 2222)).description, "Windows 98 SE");
}

// Version 5.2 is the one that needs more than numbers. Product type 1 in an extended record means
// osWinXP, and types 2 and 3 mean osWin2003. With a short record the product type must be ignored,
// so the row with type 1 and extended false is osWin2003. From 6.1 on, versions share the kind
// osWinNTNew.
TEST(OsVersion, NtClassification) {
  struct {
    OsVersionFacts facts;
    TOSKind kind;
    const char* description;
  } cases[] = {
      {Nt(3, 51), osWinNT3, "Windows NT 3"},
      {Nt(4, 0), osWinNT4, "Windows NT 4"},
      {Nt(5, 0), osWin2000, "Windows 2000"},
      {Nt(5, 1), osWinXP, "Windows XP"},
      {Nt(5, 2, 1), osWinXP, "Windows XP"},
      {Nt(5, 2, 3), osWin2003, "Windows 2003"},
      {Nt(5, 2, 2), osWin2003, "Windows 2003"},
      {Nt(5, 2, 1, "", false), osWin2003, "Windows 2003"},  // short record: no product type
      {Nt(6, 0), osWinVista, "Windows Vista"},
      {Nt(6, 1), osWinNTNew, "Windows NT New"},
      {Nt(10, 0), osWinNTNew, "Windows NT New"},
      {Nt(5, 1, 1, "Service Pack 2", true, 2), osWinXP, "Windows XP Service Pack 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    TOS os = ClassifyOsVersion(c.facts);
    EXPECT_TRUE(os.isNT);
    EXPECT_FALSE(os.isWin9x);
    EXPECT_EQ(os.ntKind, c.kind);
    EXPECT_EQ(os.win9xKind, osNone);
    EXPECT_EQ(os.osKind, c.kind);
    EXPECT_EQ(os.description, c.description);
  }
  // Default facts name neither family. The result must then have both family flags off and the
  // text "None", so a caller has to test the flags before it relies on ntKind or win9xKind.
  TOS none = ClassifyOsVersion(OsVersionFacts());
  EXPECT_FALSE(none.isNT);
  EXPECT_FALSE(none.isWin9x);
  EXPECT_EQ(none.osKind, osNone);
  EXPECT_EQ(none.description, "None");
}

TEST(OsVersion, DescriptionSuffixesAndServicePack) {
  // With every flag set at once, the expected text also fixes the order of the suffixes: R2,
  // Tablet PC, Starter, Media Center, x64, and the service pack text last.
  OsVersionFacts xp = Nt(5, 1, 1, "Service Pack 3", true, 3);
  xp.serverR2 = xp.tabletPc = xp.starter = xp.mediaCenter = xp.isX64 = true;
  EXPECT_EQ(ClassifyOsVersion(xp).description,
            "Windows XP R2 Tablet PC Starter Media Center x64 Service Pack 3");
  OsVersionFacts vista = Nt(6, 0);
  vista.mediaCenter = true;  // only named for kinds before Vista
  EXPECT_EQ(ClassifyOsVersion(vista).description, "Windows Vista");
  OsVersionFacts me = Win9x(4, 90, 3000);
  me.servicePackText = " A ";
  me.isX64 = me.tabletPc = true;
  EXPECT_EQ(ClassifyOsVersion(me).description, "Windows ME");  // no suffixes on 9x

  // Without an extended record the service pack number is read from the text: the digits right
  // after "Service Pack " count and reading stops at the first other character, so "2b" gives 2
  // and "x" gives 0. Text with another beginning, such as "Service Pk 3", gives 0 as well.
  struct {
    const char* text;
    bool extended;
    uint32_t spMajor, expected;
  } packs[] = {
      {"Service Pack 3", false, 0, 3},   {"Service Pack 12", false, 0, 12},
      {"Service Pk 3", false, 0, 0},     {"", false, 0, 0},
      {"Service Pack x", false, 0, 0},   {"Service Pack 2b", false, 0, 2},
      {"Service Pack 3", true, 1, 1},  // the extended record's number wins
  };
  for (const auto& c : packs) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ClassifyOsVersion(Nt(5, 1, 1, c.text, c.extended, c.spMajor)).servicePack, c.expected);
  }
  EXPECT_EQ(OsKindText(TOSKind(14)), "");
}

TEST(OsVersion, LiveRecord) {
  const TOS& os = OsVersionText();
  EXPECT_EQ(&os, &OsVersionText());  // computed once
  EXPECT_TRUE(os.isNT);
  EXPECT_FALSE(os.isWin9x);
  EXPECT_EQ(os.osKind, os.ntKind);
  EXPECT_GE(os.major, 4u);
  // rfind with position 0 can match only at the start, so this checks that the description begins
  // with the name of the kind. Suffixes and a service pack may follow it and depend on the
  // machine.
  EXPECT_EQ(os.description.rfind(OsKindText(os.osKind), 0), 0u) << os.description;
#if defined(_WIN64)
  EXPECT_TRUE(os.isX64);
  EXPECT_NE(os.description.find(" x64"), std::string::npos);
#endif
  OSVERSIONINFOA v{};
  // GetVersionExA reads the size field to learn which form of the record it is given, and it fails
  // if the field is not set beforehand.
  v.dwOSVersionInfoSize = sizeof v;
  ASSERT_TRUE(GetVersionExA(&v));
  EXPECT_EQ(os.major, v.dwMajorVersion);
  EXPECT_EQ(os.minor, v.dwMinorVersion);
  EXPECT_EQ(os.servicePackText, v.szCSDVersion);
}

// ---- File versions ----

std::string SystemFile(const char* name) {
  char dir[MAX_PATH];
  GetSystemDirectoryA(dir, MAX_PATH);
  return std::string(dir) + "\\" + name;
}

TEST(FileVersion, NumbersAndText) {
  uint64_t v = GetFileVersionNumber(SystemFile("kernel32.dll"));
  EXPECT_NE(v, 0u);
  const std::string text = VersionToText(v);
  EXPECT_EQ(std::count(text.begin(), text.end(), '.'), 3) << text;
  EXPECT_EQ(GetFileVersionNumber(SystemFile("no-such-file.dll")), 0u);
  char self[MAX_PATH];
  GetModuleFileNameA(nullptr, self, MAX_PATH);
  EXPECT_EQ(GetFileVersionNumber(self), 0u);  // the test program carries no version
  EXPECT_EQ(VersionToText(0x0001000200030004ull), "1.2.3.4");
  EXPECT_EQ(VersionToText(0), "0.0.0.0");
  EXPECT_EQ(VersionToText(~0ull), "65535.65535.65535.65535");
  EXPECT_EQ(FreeSystemResources16(0), 0);  // the NT family has none to report
  EXPECT_EQ(FreeSystemResources16(1), 0);
}

// ---- Method thunks ----

TEST(MethodThunk, ByteImageOf32BitThunk) {
  uint8_t b[kMethodThunkSize32];
  // The thunk is built for the address passed in, 0x00410000, and not for the buffer it is written
  // to. The jump reads its target from the thunk's own tail: the code takes 1 + 5 + 1 + 6 = 13
  // bytes, so the method's address is stored at 0x0041000D. Popping and pushing back the return
  // address around the object slips the object in as the first stdcall argument.
  BuildMethodThunk32(b, 0x00410000, 0x11223344, 0xAABBCCDD);
  const uint8_t expected[kMethodThunkSize32] = {
      0x58,                          // pop eax
      0x68, 0xDD, 0xCC, 0xBB, 0xAA,  // push object
      0x50,                          // push eax
      0xFF, 0x25, 0x0D, 0x00, 0x41, 0x00,  // jmp [thunk + 13]
      0x44, 0x33, 0x22, 0x11};       // the method's address
  EXPECT_EQ(std::memcmp(b, expected, sizeof b), 0);
}

// The object that the thunks in these tests are bound to. The methods below take it as their first
// parameter and note what reached them, so a lost or shifted argument shows in args.
struct Recorder {
  std::vector<intptr_t> args;
  DWORD threadId = 0;
};

// The callers pass no argument at all here. The -1 pushed is a mark that the method ran on the
// right object.
intptr_t WINAPI Method0(Recorder* self) {
  self->args.push_back(-1);
  return 77;
}

intptr_t WINAPI Method4(Recorder* self, intptr_t a, intptr_t b, intptr_t c, intptr_t d) {
  self->args = {a, b, c, d};
  return a + b + c + d;
}

intptr_t WINAPI ThrowingMethod(Recorder* self, intptr_t a) {
  self->args = {a};
  throw std::runtime_error("through the thunk");
}

BOOL WINAPI ResourceTypeMethod(Recorder* self, HMODULE, char*, LONG_PTR lParam) {
  self->args.push_back(lParam);
  // Returning FALSE ends the enumeration of resource types, so args holds exactly one entry
  // however many types the module has.
  return FALSE;  // one is enough
}

DWORD WINAPI ThreadMethod(Recorder* self, void* parameter) {
  self->threadId = GetCurrentThreadId();
  self->args = {reinterpret_cast<intptr_t>(parameter)};
  return 5;
}

// The caller's function type leaves out the object: f4 takes four values while Method4 takes five
// parameters. On 64-bit Windows this moves the fourth value from a register to the stack, which is
// why the case with four arguments matters besides the one with none.
TEST(MethodThunk, CallsTheMethodWithItsObject) {
  Recorder r;
  void* t4 = MakeMethodThunk(reinterpret_cast<const void*>(&Method4), &r);
  ASSERT_NE(t4, nullptr);
  auto f4 = reinterpret_cast<intptr_t(WINAPI*)(intptr_t, intptr_t, intptr_t, intptr_t)>(t4);
  EXPECT_EQ(f4(1, 20, 300, 4000), 4321);
  EXPECT_EQ(r.args, (std::vector<intptr_t>{1, 20, 300, 4000}));
  // The value has the bit pattern 0101 through the full width of a pointer, 0x55555555 on 32 bits.
  // An argument cut to half its width or extended with its sign on the way through the thunk would
  // compare unequal.
  const intptr_t big = intptr_t(~uintptr_t(0) / 3);
  f4(big, -1, 0, big);
  EXPECT_EQ(r.args, (std::vector<intptr_t>{big, -1, 0, big}));

  void* t0 = MakeMethodThunk(reinterpret_cast<const void*>(&Method0), &r);
  EXPECT_EQ(reinterpret_cast<intptr_t(WINAPI*)()>(t0)(), 77);
  EXPECT_EQ(r.args.back(), -1);
  FreeMethodThunk(t0);
  FreeMethodThunk(t4);
  // A null method yields no thunk, and releasing a null thunk is allowed, so a caller may free the
  // result without checking that it was made.
  EXPECT_EQ(MakeMethodThunk(nullptr, &r), nullptr);
  FreeMethodThunk(nullptr);
}

// Here Windows itself makes the call and knows only a plain function pointer. The value it passes
// back, lParam for the enumeration and the start parameter for the thread, must arrive after the
// object and unchanged.
TEST(MethodThunk, WorksAsSystemCallbacks) {
  Recorder r;
  void* enumThunk = MakeMethodThunk(reinterpret_cast<const void*>(&ResourceTypeMethod), &r);
  EnumResourceTypesA(GetModuleHandleA("kernel32.dll"), reinterpret_cast<ENUMRESTYPEPROCA>(enumThunk),
                     0x5151);
  EXPECT_EQ(r.args, (std::vector<intptr_t>{0x5151}));
  FreeMethodThunk(enumThunk);

  void* start = MakeMethodThunk(reinterpret_cast<const void*>(&ThreadMethod), &r);
  DWORD id = 0;
  HANDLE h = CreateThread(nullptr, 0, reinterpret_cast<LPTHREAD_START_ROUTINE>(start),
                          reinterpret_cast<void*>(0x77), 0, &id);
  ASSERT_NE(h, nullptr);
  // The wait serves two purposes: r is read only after the thread has finished writing to it, and
  // the thunk is freed only after the thread has returned through it.
  ASSERT_EQ(WaitForSingleObject(h, 30000), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeThread(h, &code);
  CloseHandle(h);
  EXPECT_EQ(code, 5u);
  EXPECT_EQ(r.threadId, id);
  EXPECT_EQ(r.args, (std::vector<intptr_t>{0x77}));
  FreeMethodThunk(start);
}

// ThrowingMethod is reached through generated code, so the exception has to pass that code on its
// way to the catch below. If the unwinder could not find its way past it, caught would stay empty
// or the program would end.
TEST(MethodThunk, ExceptionsUnwindThroughTheThunk) {
  Recorder r;
  void* t = MakeMethodThunk(reinterpret_cast<const void*>(&ThrowingMethod), &r);
  auto f = reinterpret_cast<intptr_t(WINAPI*)(intptr_t)>(t);
  std::string caught;
  try {
    f(9);
  } catch (const std::exception& e) {
    caught = e.what();
  }
  EXPECT_EQ(caught, "through the thunk");
  EXPECT_EQ(r.args, (std::vector<intptr_t>{9}));
  FreeMethodThunk(t);
}

// ---- Message windows ----

struct HandlerLog {
  std::vector<UINT> messages;
  std::vector<DWORD> threads;
};
HandlerLog g_log;

void PlainHandler(HWND, UINT message, WPARAM wParam, LPARAM, LRESULT& result) {
  g_log.messages.push_back(message);
  g_log.threads.push_back(GetCurrentThreadId());
  result = LRESULT(wParam * 2);
}

// Adds 100000 to the number it logs, so that g_log.messages tells this handler's entries from
// those of PlainHandler and shows which ran first. It adds to the result instead of setting it,
// which makes the order visible there too. It logs no thread id.
void OtherHandler(HWND, UINT message, WPARAM, LPARAM, LRESULT& result) {
  g_log.messages.push_back(message + 100000);
  result += 1;
}

void ThrowingHandler(HWND, UINT, WPARAM, LPARAM, LRESULT&) { throw std::runtime_error("boom"); }

// The object is the vector that receives the message numbers, so each registration may have a log
// of its own. The result is overwritten with lParam, whatever earlier handlers left in it.
void MethodHandler(void* object, HWND, UINT message, WPARAM, LPARAM lParam, LRESULT& result) {
  static_cast<std::vector<UINT>*>(object)->push_back(message);
  result = lParam;
}

// The free number is the lowest one from 1024 up that the list does not use. Gaps are filled, so
// {1024, 1026} gives 1025, and entries below 1024 have no influence.
TEST(MessageWindow, FreeNumbers) {
  struct {
    std::vector<UINT> used;
    UINT expected;
  } cases[] = {{{}, 1024}, {{1024, 1025}, 1026}, {{1025}, 1024}, {{1024, 1026}, 1025},
               {{5, 1023}, 1024}};
  for (const auto& c : cases) {
    TMsgHandlers hs;
    for (UINT m : c.used) hs.push_back(TMsgHandler{m, &PlainHandler, nullptr, nullptr});
    EXPECT_EQ(FreeMessageNumber(hs), c.expected);
  }
}

// The samples mark the edges of the ranges: 0x7E is handled and 0x7F is not, 0x217 is not and
// 0x218 is. A change to the filter that moves one of these limits fails here with the message
// number.
TEST(MessageWindow, HandledMessages) {
  const UINT handled[] = {0x11, 0x12, 0x15, 0x16, 0x17, 0x1A, 0x1B, 0x1C, 0x1D,
                          0x1E, 0x2A, 0x41, 0x48, 0x50, 0x51, 0x54, 0x7E, 0x218, 0x400, 0xC000};
  for (UINT m : handled) EXPECT_TRUE(IsHandledWindowMessage(m)) << m;
  const UINT passed[] = {0x0, 0x1, 0x2, 0xC, 0x10, 0x13, 0x14, 0x18, 0x19, 0x1F, 0x7F, 0x82, 0x217};
  for (UINT m : passed) EXPECT_FALSE(IsHandledWindowMessage(m)) << m;
}

TEST(MessageWindow, HandlersOnTheCallingThread) {
  g_log = HandlerLog();
  HWND w = ThreadMessageWindow();
  ASSERT_NE(w, nullptr) << "a hidden top-level window needs a display: run under Xvfb";
  EXPECT_EQ(ThreadMessageWindow(0), w);
  EXPECT_EQ(ThreadMessageWindow(GetCurrentThreadId()), w);
  EXPECT_FALSE(IsWindowVisible(w));
  EXPECT_EQ(GetWindowLongA(w, GWL_STYLE) & WS_POPUP, LONG(WS_POPUP));
  EXPECT_NE(GetWindowLongA(w, GWL_EXSTYLE) & WS_EX_TOOLWINDOW, 0);
  char cls[256] = {};
  GetClassNameA(w, cls, sizeof cls);
  // The thread id in the class name is written in hex without padding, and the "$" closes it.
  // Without that mark the prefix for thread 1A would also fit the window of thread 1AB.
  std::string prefix = "zelToolsMsgHandlerWindow" + IntToHexPadded(GetCurrentThreadId(), 1, '0') + "$";
  EXPECT_EQ(std::string(cls).rfind(prefix, 0), 0u) << cls;

  // Message 0 asks for a free number, and the return value is the number given. The checks that
  // follow depend on a list that starts empty: 1024 and 1025 go out here, so the next request for
  // a free number gets 1026.
  const UINT m1 = AddMessageHandler(&PlainHandler, 0);
  const UINT m2 = AddMessageHandler(&OtherHandler, 0);
  EXPECT_EQ(m1, 1024u);
  EXPECT_EQ(m2, 1025u);
  EXPECT_EQ(AddMessageHandler(&PlainHandler, m1), 0u);  // already there
  EXPECT_EQ(AddMessageHandler(&OtherHandler, m1), m1);  // another handler, same message
  EXPECT_EQ(AddMessageHandler(&PlainHandler, 0), 1026u);
  // WM_SETTINGCHANGE is among the messages the filter lets through to handlers and WM_SETTEXT is
  // not. Registering for either succeeds and returns the number, so success alone does not mean
  // that the handler will be called.
  EXPECT_EQ(AddMessageHandler(&PlainHandler, WM_SETTINGCHANGE), UINT(WM_SETTINGCHANGE));
  EXPECT_EQ(AddMessageHandler(&PlainHandler, WM_SETTEXT), UINT(WM_SETTEXT));  // never passed on
  EXPECT_EQ(AddMessageHandler(nullptr, 0), 0u);

  // Handlers run in order of registration and may change the result.
  EXPECT_EQ(SendMessageA(w, m1, 21, 0), 43);
  // The result 43 above proves the order: PlainHandler sets 21 * 2 = 42 and OtherHandler then adds
  // 1. The other way round PlainHandler would overwrite the 1 and the answer would be 42.
  EXPECT_EQ(g_log.messages, (std::vector<UINT>{m1, m1 + 100000}));
  EXPECT_EQ(g_log.threads, (std::vector<DWORD>{GetCurrentThreadId()}));
  g_log = HandlerLog();
  SendMessageA(w, WM_SETTINGCHANGE, 0, 0);
  SendMessageA(w, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("x"));
  EXPECT_EQ(g_log.messages, (std::vector<UINT>{UINT(WM_SETTINGCHANGE)}));

  // Methods, and a throwing handler that does not stop the others.
  std::vector<UINT> seen;
  // The throwing handler is registered first on purpose. The answer 99 can come only from
  // MethodHandler, which runs after it, so the exception must have been caught for that one
  // handler and not for the whole dispatch.
  EXPECT_EQ(AddMessageHandler(&ThrowingHandler, 2000), 2000u);
  EXPECT_EQ(AddMessageHandler(nullptr, 2000, 0, &MethodHandler, &seen), 2000u);
  // A method handler is identified by message, method and object together. The same three again
  // count as a duplicate and return 0, as with plain handlers.
  EXPECT_EQ(AddMessageHandler(nullptr, 2000, 0, &MethodHandler, &seen), 0u);
  EXPECT_EQ(SendMessageA(w, 2000, 0, 99), 99);
  EXPECT_EQ(seen, (std::vector<UINT>{2000}));

  // Removing: by message, by any message; the window goes with the last handler.
  EXPECT_TRUE(RemoveMessageHandler(&OtherHandler, m1));
  EXPECT_FALSE(RemoveMessageHandler(&OtherHandler, m1));
  EXPECT_TRUE(RemoveMessageHandler(&ThrowingHandler, 0));
  EXPECT_TRUE(RemoveMessageHandler(nullptr, 0, 0, &MethodHandler, &seen));
  EXPECT_TRUE(RemoveMessageHandler(&OtherHandler, 0));
  // PlainHandler still holds four registrations at this point: m1, 1026, WM_SETTINGCHANGE and
  // WM_SETTEXT. The next call, with message 0, removes them together, and the window is destroyed
  // because the list is then empty.
  EXPECT_TRUE(IsWindow(w));
  EXPECT_TRUE(RemoveMessageHandler(&PlainHandler, 0));
  EXPECT_FALSE(IsWindow(w));
  EXPECT_FALSE(RemoveMessageHandler(&PlainHandler, 0));

  HWND again = ThreadMessageWindow();
  EXPECT_TRUE(IsWindow(again));
  EXPECT_EQ(AddMessageHandler(&PlainHandler, 0), 1024u);
  EXPECT_TRUE(RemoveMessageHandler(&PlainHandler, 0));
  EXPECT_FALSE(IsWindow(again));
}

TEST(MessageWindow, ExternallyDestroyedWindowIsReplaced) {
  HWND w = ThreadMessageWindow();
  ASSERT_TRUE(IsWindow(w));
  // DestroyWindow works only on the thread that owns the window, which is the calling thread here.
  // The next request must notice that the remembered handle is dead and create a new window.
  DestroyWindow(w);
  HWND fresh = ThreadMessageWindow();
  EXPECT_TRUE(IsWindow(fresh));
  EXPECT_EQ(AddMessageHandler(&PlainHandler, 0), 1024u);  // the old handlers went with it
  EXPECT_TRUE(RemoveMessageHandler(&PlainHandler, 0));
}

// Both events are manual-reset, so they stay signalled once set. The thread sets ready when its
// window and first handler exist, and the test sets stop. The struct does not close its handles;
// the test closes those of both its instances at the end.
struct Worker {
  HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HWND window = nullptr;
  DWORD id = 0;
};

DWORD WINAPI WorkerMain(void* p) {
  auto* w = static_cast<Worker*>(p);
  w->window = ThreadMessageWindow();
  AddMessageHandler(&OtherHandler, 0);
  SetEvent(w->ready);
  for (;;) {
    // The thread must keep pumping: a message sent from another thread is delivered only while the
    // receiver looks for messages, and a posted WM_CLOSE must be dispatched. A return of
    // WAIT_OBJECT_0 means stop, other values mean input. The inner loop empties the queue, because
    // this wait wakes for new input and not for messages already seen.
    DWORD r = MsgWaitForMultipleObjects(1, &w->stop, FALSE, INFINITE, QS_ALLINPUT);
    if (r == WAIT_OBJECT_0) break;
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
  }
  return 0;
}

DWORD WINAPI IdleMain(void* stop) { return WaitForSingleObject(static_cast<HANDLE>(stop), 30000); }

TEST(MessageWindow, WindowOfAnotherThread) {
  g_log = HandlerLog();
  Worker w;
  HANDLE t = CreateThread(nullptr, 0, WorkerMain, &w, 0, &w.id);
  // window is written by the other thread, so it may be read only after ready is set. By then the
  // thread has also registered OtherHandler on 1024, which is why the handler added from here gets
  // 1025.
  ASSERT_EQ(WaitForSingleObject(w.ready, 30000), WAIT_OBJECT_0);
  ASSERT_TRUE(IsWindow(w.window));
  EXPECT_EQ(ThreadMessageWindow(w.id), w.window);  // found, not created
  EXPECT_EQ(AddMessageHandler(&PlainHandler, 0, w.id), 1025u);
  // SendMessageA returns only after the other thread has handled the message, so g_log can be read
  // right after it without a lock. The answer is 4 * 2 = 8.
  EXPECT_EQ(SendMessageA(w.window, 1025, 4, 0), 8);
  EXPECT_EQ(g_log.threads, (std::vector<DWORD>{w.id}));  // handlers run on the window's thread

  // A thread without a window gets none from another thread.
  Worker idle;
  DWORD idleId = 0;
  HANDLE idleThread = CreateThread(nullptr, 0, IdleMain, idle.stop, 0, &idleId);
  EXPECT_EQ(ThreadMessageWindow(idleId), nullptr);
  EXPECT_EQ(AddMessageHandler(&PlainHandler, 0, idleId), 0u);
  SetEvent(idle.stop);
  WaitForSingleObject(idleThread, 30000);
  CloseHandle(idleThread);

  // The last handler removed from here: the window is closed by a posted WM_CLOSE.
  EXPECT_TRUE(RemoveMessageHandler(&PlainHandler, 0, w.id));
  // OtherHandler is still registered on 1024, so removing PlainHandler must leave the window
  // alone.
  EXPECT_TRUE(IsWindow(w.window));
  EXPECT_TRUE(RemoveMessageHandler(&OtherHandler, 0, w.id));
  // A posted message is handled some time after the call returns, hence the wait. The worker must
  // still be pumping here, so stop may be set only once the window is gone.
  testsupport::WaitUntil([&] { return !IsWindow(w.window); }, 3000);
  EXPECT_FALSE(IsWindow(w.window));
  EXPECT_EQ(ThreadMessageWindow(w.id), nullptr);
  SetEvent(w.stop);
  WaitForSingleObject(t, 30000);
  CloseHandle(t);
  for (HANDLE h : {w.ready, w.stop, idle.ready, idle.stop}) CloseHandle(h);
}

// ---- PE images ----

HMODULE Kernel32() { return GetModuleHandleA("kernel32.dll"); }
HMODULE Ntdll() { return GetModuleHandleA("ntdll.dll"); }
// Asks the system loader for the address. The image functions under test are compared with this
// independent answer.
void* Proc(HMODULE m, const char* name) { return reinterpret_cast<void*>(GetProcAddress(m, name)); }

TEST(Images, NtHeadersAndDirectories) {
  const uint8_t* k = reinterpret_cast<const uint8_t*>(Kernel32());
  const IMAGE_NT_HEADERS* nt = ImageNtHeaders(k);
  ASSERT_NE(nt, nullptr);
  EXPECT_EQ(nt->Signature, uint32_t(IMAGE_NT_SIGNATURE));
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(nt),
            k + reinterpret_cast<const IMAGE_DOS_HEADER*>(k)->e_lfanew);
  uint32_t size = 0;
  const void* exports = ImageExportDirectory(k, &size);
  const IMAGE_DATA_DIRECTORY& d = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  EXPECT_EQ(exports, k + d.VirtualAddress);
  EXPECT_EQ(size, d.Size);
  EXPECT_EQ(ImageDataDirectory(k, IMAGE_DIRECTORY_ENTRY_EXPORT), exports);
  // An index beyond the directory table must give null instead of reading whatever follows the
  // header.
  EXPECT_EQ(ImageDataDirectory(k, 99), nullptr);
  EXPECT_EQ(ImageSizeOfImage(k), nt->OptionalHeader.SizeOfImage);

  // Bad images: nothing, and no fault.
  EXPECT_EQ(ImageNtHeaders(nullptr), nullptr);
  EXPECT_EQ(ImageNtHeaders(reinterpret_cast<void*>(0x10)), nullptr);
  // One committed page is changed step by step so that each rejection has a single cause: first
  // the header offset at 0x3C points far outside, then only the last byte of the signature is
  // wrong, then the signature is right, and last the "MZ" mark is broken.
  uint8_t* page = static_cast<uint8_t*>(VirtualAlloc(nullptr, 4096, MEM_COMMIT, PAGE_READWRITE));
  page[0] = 'M';
  page[1] = 'Z';
  *reinterpret_cast<int32_t*>(page + 0x3C) = 0x100000;  // far beyond the page
  EXPECT_EQ(ImageNtHeaders(page), nullptr);
  *reinterpret_cast<int32_t*>(page + 0x3C) = 0x80;
  std::memcpy(page + 0x80, "PE\0\1", 4);
  EXPECT_EQ(ImageNtHeaders(page), nullptr);
  std::memcpy(page + 0x80, "PE\0\0", 4);
  EXPECT_EQ(ImageNtHeaders(page), reinterpret_cast<IMAGE_NT_HEADERS*>(page + 0x80));
  EXPECT_EQ(ImageExportDirectory(page), nullptr);  // no valid optional header
  page[0] = 'X';
  EXPECT_EQ(ImageNtHeaders(page), nullptr);
  VirtualFree(page, 0, MEM_RELEASE);
  EXPECT_EQ(ImageExportAddress(reinterpret_cast<HMODULE>(0x10), "x"), nullptr);
  EXPECT_EQ(ExportNameOfAddress(reinterpret_cast<void*>(0x10), reinterpret_cast<void*>(0x20), true), "");
}

// The raw function RVA of a kernel32 export, walked here independently.
bool RawExport(HMODULE m, const char* name, uint32_t* rva, uint32_t* ordinal) {
  const uint8_t* b = reinterpret_cast<const uint8_t*>(m);
  uint32_t size = 0;
  auto* dir = ImageExportDirectory(b, &size);
  if (!dir) return false;
  auto* names = reinterpret_cast<const uint32_t*>(b + dir->AddressOfNames);
  auto* ords = reinterpret_cast<const uint16_t*>(b + dir->AddressOfNameOrdinals);
  auto* funcs = reinterpret_cast<const uint32_t*>(b + dir->AddressOfFunctions);
  // An export is found in two steps: the position of the name gives an index through the ordinal
  // table, and that index selects the function. The public ordinal is the index plus Base. The RVA
  // is returned as stored, so for a forwarder it points to text and not to code.
  for (uint32_t i = 0; i < dir->NumberOfNames; ++i) {
    if (std::strcmp(reinterpret_cast<const char*>(b + names[i]), name) == 0) {
      *rva = funcs[ords[i]];
      *ordinal = dir->Base + ords[i];
      return true;
    }
  }
  return false;
}

bool IsForwarded(HMODULE m, const char* name) {
  uint32_t size = 0, rva = 0, ordinal = 0;
  const uint8_t* dir = static_cast<const uint8_t*>(static_cast<const void*>(ImageExportDirectory(m, &size)));
  const uint8_t* at = reinterpret_cast<const uint8_t*>(m);
  // By the PE format, a function RVA that falls inside the export directory's own range refers to
  // a forwarder string such as "NTDLL.Name". The upper end is exclusive.
  return RawExport(m, name, &rva, &ordinal) && at + rva >= dir && at + rva < dir + size;
}

TEST(Images, ExportsOfSystemModules) {
  struct {
    HMODULE module;
    const char* name;
  } plain[] = {{Kernel32(), "GetModuleHandleA"}, {Kernel32(), "GetProcAddress"},
               {Kernel32(), "LoadLibraryA"},     {Ntdll(), "RtlDeleteCriticalSection"},
               {Ntdll(), "NtQuerySystemInformation"}};
  for (const auto& c : plain) {
    SCOPED_TRACE(c.name);
    void* expected = Proc(c.module, c.name);
    ASSERT_NE(expected, nullptr);
    EXPECT_EQ(ImageExportAddress(c.module, c.name), expected);
    EXPECT_EQ(ImageExportAddress(c.module, c.name, true), expected);  // from the file on disk
  }
  // Forwarders of kernel32 into ntdll resolve into the module named before the first ".".
  struct {
    const char* name;
    const char* target;
  } forwarded[] = {{"DeleteCriticalSection", "RtlDeleteCriticalSection"},
                   {"AcquireSRWLockExclusive", "RtlAcquireSRWLockExclusive"}};
  for (const auto& c : forwarded) {
    SCOPED_TRACE(c.name);
    // Whether kernel32 forwards a name depends on the system. This makes sure the case really
    // tests a forwarder before the addresses are compared.
    ASSERT_TRUE(IsForwarded(Kernel32(), c.name));
    EXPECT_EQ(ImageExportAddress(Kernel32(), c.name), Proc(Ntdll(), c.target));
    EXPECT_EQ(ImageExportAddress(Kernel32(), c.name, true), Proc(Ntdll(), c.target));
    EXPECT_EQ(ImageExportAddress(Kernel32(), c.name), Proc(Kernel32(), c.name));
  }
  EXPECT_EQ(ImageExportAddress(Kernel32(), "NoSuchExportAtAll"), nullptr);
  EXPECT_EQ(ImageExportAddress(Kernel32(), "NoSuchExportAtAll", true), nullptr);
  EXPECT_EQ(ImageExportAddress(Kernel32(), ""), nullptr);
  EXPECT_EQ(ImageExportAddress(nullptr, "GetProcAddress"), nullptr);

  uint32_t rva = 0, ordinal = 0;
  ASSERT_TRUE(RawExport(Kernel32(), "GetProcAddress", &rva, &ordinal));
  EXPECT_EQ(ImageExportByOrdinal(Kernel32(), ordinal), Proc(Kernel32(), "GetProcAddress"));
  ASSERT_TRUE(RawExport(Kernel32(), "DeleteCriticalSection", &rva, &ordinal));
  EXPECT_EQ(ImageExportByOrdinal(Kernel32(), ordinal), Proc(Ntdll(), "RtlDeleteCriticalSection"));
  // 0xFFFF lies beyond the function table, and 0x12345 does not fit in 16 bits at all. Both must
  // give null and not be cut down to some other valid ordinal.
  EXPECT_EQ(ImageExportByOrdinal(Kernel32(), 0xFFFF), nullptr);
  EXPECT_EQ(ImageExportByOrdinal(Kernel32(), 0x12345), nullptr);

  void* rtl = Proc(Ntdll(), "RtlDeleteCriticalSection");
  EXPECT_EQ(ExportNameOfAddress(Ntdll(), rtl, false), "RtlDeleteCriticalSection");
  EXPECT_EQ(ExportNameOfAddress(Kernel32(), rtl, false), "");  // not kernel32's
  // Only the exact start of an export has a name; one byte further on the result is empty, not the
  // nearest export before it.
  EXPECT_EQ(ExportNameOfAddress(Ntdll(), static_cast<char*>(rtl) + 1, false), "");
}

// A small image laid out by hand: export directory with a named, an unnamed, a
// forwarded and a mangled export.
constexpr uint32_t kSectionRva = 0x1000, kImageSize = 0x2000, kFileSectionOffset = 0x400;
// These RVAs lie past the directory's range, 0x1000 to 0x11FF, so they count as code. The
// forwarder text at 0x1140 lies inside it, and that alone makes its entry a forwarder.
constexpr uint32_t kAlpha = 0x1800, kUnnamed = 0x1810, kMangled = 0x1820;

std::vector<uint8_t> FakeImage(bool pe32plus, bool fileLayout, uint32_t alphaRva,
                               const std::string& forwarder) {
  // The same image comes in two layouts. In memory the section lies at its RVA, 0x1000; in the
  // file it lies at offset 0x400, so the file is shorter, 0x1400 bytes against 0x2000.
  std::vector<uint8_t> img(fileLayout ? kFileSectionOffset + 0x1000 : kImageSize);
  auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(img.data());
  dos->e_magic = IMAGE_DOS_SIGNATURE;
  dos->e_lfanew = 0x80;
  std::memcpy(&img[0x80], "PE\0\0", 4);
  auto* fh = reinterpret_cast<IMAGE_FILE_HEADER*>(&img[0x84]);
  fh->Machine = pe32plus ? IMAGE_FILE_MACHINE_AMD64 : IMAGE_FILE_MACHINE_I386;
  fh->NumberOfSections = 1;
  fh->SizeOfOptionalHeader = pe32plus ? sizeof(IMAGE_OPTIONAL_HEADER64) : sizeof(IMAGE_OPTIONAL_HEADER32);
  uint8_t* opt = &img[0x84 + sizeof(IMAGE_FILE_HEADER)];
  IMAGE_DATA_DIRECTORY* dirs;
  if (pe32plus) {
    auto* o = reinterpret_cast<IMAGE_OPTIONAL_HEADER64*>(opt);
    o->Magic = IMAGE_NT_OPTIONAL_HDR64_MAGIC;
    o->SizeOfImage = kImageSize;
    o->NumberOfRvaAndSizes = 16;
    dirs = o->DataDirectory;
  } else {
    auto* o = reinterpret_cast<IMAGE_OPTIONAL_HEADER32*>(opt);
    o->Magic = IMAGE_NT_OPTIONAL_HDR32_MAGIC;
    o->SizeOfImage = kImageSize;
    o->NumberOfRvaAndSizes = 16;
    dirs = o->DataDirectory;
  }
  dirs[0].VirtualAddress = kSectionRva;
  dirs[0].Size = 0x200;
  auto* sec = reinterpret_cast<IMAGE_SECTION_HEADER*>(opt + fh->SizeOfOptionalHeader);
  std::memcpy(sec->Name, ".edata", 6);
  sec->VirtualAddress = kSectionRva;
  sec->Misc.VirtualSize = 0x1000;
  sec->SizeOfRawData = 0x1000;
  sec->PointerToRawData = kFileSectionOffset;

  // The export section, addressed by RVA.
  const uint32_t at = fileLayout ? kFileSectionOffset : kSectionRva;
  // Translates an RVA to a place in the buffer: 0x1040 goes to offset 0x1040 in the memory layout
  // and to 0x440 in the file layout. The RVAs stored inside the tables are the same in both.
  auto put = [&](uint32_t rva, const void* p, size_t n) { std::memcpy(&img[at + rva - kSectionRva], p, n); };
  IMAGE_EXPORT_DIRECTORY dir{};
  dir.Base = 5;
  dir.NumberOfFunctions = 4;
  dir.NumberOfNames = 3;
  dir.AddressOfFunctions = 0x1040;
  dir.AddressOfNames = 0x1060;
  dir.AddressOfNameOrdinals = 0x1080;
  put(kSectionRva, &dir, sizeof dir);
  // The index in this table plus Base 5 is the ordinal: Alpha is 5, the unnamed export 6, the
  // forwarder 7 and the mangled one 8.
  const uint32_t functions[] = {alphaRva, kUnnamed, 0x1140, kMangled};
  put(0x1040, functions, sizeof functions);
  // The names are listed in byte order, "@Unit...", "Alpha", "Fwd", as the format demands so that
  // a binary search works. The table of ordinals below holds an index for each: 3, 0 and 2. Index
  // 1 is missing from it, which makes that export nameless.
  const uint32_t names[] = {0x1100, 0x1120, 0x1130};
  put(0x1060, names, sizeof names);
  const uint16_t ordinals[] = {3, 0, 2};
  put(0x1080, ordinals, sizeof ordinals);
  put(0x1100, "@Unit@TClass@Method$qqrv", 25);
  put(0x1120, "Alpha", 6);
  put(0x1130, "Fwd", 4);
  put(0x1140, forwarder.c_str(), forwarder.size() + 1);
  return img;
}

// Holds a memory-layout image at an address of its own, so its base can pass for a module handle
// although the loader does not know it. The bytes must not exceed kImageSize. Addresses taken from
// the image end with the object's scope.
struct LoadedFake {
  uint8_t* base;
  explicit LoadedFake(const std::vector<uint8_t>& bytes) {
    base = static_cast<uint8_t*>(VirtualAlloc(nullptr, kImageSize, MEM_COMMIT, PAGE_READWRITE));
    std::memcpy(base, bytes.data(), bytes.size());
  }
  ~LoadedFake() { VirtualFree(base, 0, MEM_RELEASE); }
  HMODULE module() const { return reinterpret_cast<HMODULE>(base); }
};

std::vector<uint8_t> g_fakeFile;
HMODULE g_fakeModule = nullptr;
bool g_acceptInMemory = false;
// Answers for the one module in g_fakeModule, which must be set anew for each LoadedFake because
// the base may differ. The view points into g_fakeFile itself, so that vector must not change
// while a lookup is using it.
bool ProvideFakeFile(HMODULE module, const void** view, size_t* size) {
  if (module != g_fakeModule) return false;
  *view = g_fakeFile.data();
  *size = g_fakeFile.size();
  return true;
}
bool AcceptInMemory(HMODULE, const void*) { return g_acceptInMemory; }

TEST(Images, ExportsOfAHandMadeImage) {
  // The two header formats keep the directory table at different offsets, so the whole set of
  // checks runs for both, whatever the width of this program.
  for (bool pe32plus : {true, false}) {
    SCOPED_TRACE(pe32plus ? "PE32+" : "PE32");
    LoadedFake fake(FakeImage(pe32plus, false, kAlpha, "KERNEL32.GetProcAddress"));
    HMODULE m = fake.module();
    EXPECT_EQ(ImageSizeOfImage(m), kImageSize);
    EXPECT_EQ(ImageExportDirectory(m), static_cast<void*>(fake.base + kSectionRva));
    EXPECT_EQ(ImageExportAddress(m, "Alpha"), fake.base + kAlpha);
    EXPECT_EQ(ImageExportAddress(m, "Fwd"), Proc(Kernel32(), "GetProcAddress"));
    EXPECT_EQ(ImageExportAddress(m, "@Unit@TClass@Method$qqrv"), fake.base + kMangled);
    EXPECT_EQ(ImageExportAddress(m, "alpha"), nullptr);  // exact comparison
    EXPECT_EQ(ImageExportByOrdinal(m, 5), fake.base + kAlpha);
    EXPECT_EQ(ImageExportByOrdinal(m, 6), fake.base + kUnnamed);
    EXPECT_EQ(ImageExportByOrdinal(m, 7), Proc(Kernel32(), "GetProcAddress"));
    // With Base 5 and four functions the valid ordinals are 5 to 8. The numbers just outside, 4
    // and 9, must fail.
    EXPECT_EQ(ImageExportByOrdinal(m, 4), nullptr);
    EXPECT_EQ(ImageExportByOrdinal(m, 9), nullptr);

    struct {
      uint32_t rva;
      bool unmangled;
      const char* name;
    } names[] = {{kAlpha, false, "Alpha"},
                 {kAlpha, true, "Alpha"},
                 {kUnnamed, false, "#6"},
                 {kMangled, false, "@Unit@TClass@Method$qqrv"},
                 {kMangled, true, "Unit.TClass.Method"},
                 {0x1830, true, ""}};
    // An export without a name is reported by its ordinal, "#6" for index 1 plus Base 5.
    // Unmangling applies only when asked for, and 0x1830, where no export starts, gives empty
    // text.
    for (const auto& c : names) EXPECT_EQ(ExportNameOfAddress(m, fake.base + c.rva, c.unmangled), c.name);
    EXPECT_EQ(ExportNameOfAddress(m, fake.base - 1, false), "");
  }
}

TEST(Images, ForwarderChainsAndOrdinals) {
  uint32_t rva = 0, ordinal = 0;
  // The ordinal of a kernel32 export differs between systems, so it is read here and built into
  // the forwarder text of the first case.
  ASSERT_TRUE(RawExport(Kernel32(), "GetProcAddress", &rva, &ordinal));
  struct {
    std::string forwarder;
    void* expected;
  } cases[] = {
      {"KERNEL32.#" + std::to_string(ordinal), Proc(Kernel32(), "GetProcAddress")},
      {"kernel32.DeleteCriticalSection", Proc(Ntdll(), "RtlDeleteCriticalSection")},  // two steps
      {"NoSuchModuleHere.Function", nullptr},
      {"KERNEL32.NoSuchFunction", nullptr},
      {"NoDotAtAll", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.forwarder);
    LoadedFake fake(FakeImage(true, false, kAlpha, c.forwarder));
    EXPECT_EQ(ImageExportAddress(fake.module(), "Fwd"), c.expected);
  }
}

TEST(Images, AddressesFromTheModuleFile) {
  // The file says Alpha is at 0x1808; memory says 0x1800.
  g_fakeFile = FakeImage(true, true, kAlpha + 8, "KERNEL32.GetProcAddress");
  ModuleFileViewProvider = &ProvideFakeFile;
  ExportAddressInMemoryCheck = &AcceptInMemory;
  {
    LoadedFake fake(FakeImage(true, false, kAlpha, "KERNEL32.GetProcAddress"));
    g_fakeModule = fake.module();
    g_acceptInMemory = false;
    // The RVA comes from the file, but it is added to the base in memory: base + 0x1808. The 8
    // bytes of difference show which of the two tables was used.
    EXPECT_EQ(ImageExportAddress(fake.module(), "Alpha", true), fake.base + kAlpha + 8);
    EXPECT_EQ(ImageExportAddress(fake.module(), "Fwd", true), Proc(Kernel32(), "GetProcAddress"));
    EXPECT_EQ(ImageExportAddress(fake.module(), "Alpha", false), fake.base + kAlpha);
    g_acceptInMemory = true;  // another unit vouches for the table in memory
    EXPECT_EQ(ImageExportAddress(fake.module(), "Alpha", true), fake.base + kAlpha);
  }
  {
    // A table in memory redirected beyond the image is read from the file instead.
    LoadedFake fake(FakeImage(true, false, 0x90000, "KERNEL32.GetProcAddress"));
    g_fakeModule = fake.module();
    g_acceptInMemory = true;
    // The caller did not ask for the file and the check accepts the table in memory, yet RVA
    // 0x90000 lies outside an image of 0x2000 bytes. That alone must send the lookup to the file.
    EXPECT_EQ(ImageExportAddress(fake.module(), "Alpha"), fake.base + kAlpha + 8);
  }
  // The hooks are global and must be cleared before the last block, which tests their absence, and
  // before later tests. The checks above are EXPECT and not ASSERT, so a failure there does not
  // return early and skip this.
  ModuleFileViewProvider = nullptr;
  ExportAddressInMemoryCheck = nullptr;
  {
    // Without a provider the module file is mapped: a hand-made image has none.
    LoadedFake fake(FakeImage(true, false, kAlpha, "KERNEL32.GetProcAddress"));
    EXPECT_EQ(ImageExportAddress(fake.module(), "Alpha", true), nullptr);
  }
}

TEST(Images, ModuleOfAddressAndResources) {
  HMODULE m = nullptr;
  std::string file;
  ASSERT_TRUE(ModuleFileNameOfAddress(reinterpret_cast<const void*>(&FakeImage), m, file));
  char self[MAX_PATH];
  GetModuleFileNameA(nullptr, self, MAX_PATH);
  EXPECT_EQ(m, GetModuleHandleA(nullptr));
  EXPECT_EQ(file, self);
  ASSERT_TRUE(ModuleFileNameOfAddress(Proc(Ntdll(), "RtlDeleteCriticalSection"), m, file));
  EXPECT_EQ(m, Ntdll());
  EXPECT_TRUE(EqualTextNoCase(RightPart(file, 10), "\\ntdll.dll")) << file;
  // m and file still hold ntdll from the call before. A failed lookup must clear both, so that a
  // caller who ignores the return value does not go on with the old module.
  EXPECT_FALSE(ModuleFileNameOfAddress(nullptr, m, file));
  EXPECT_EQ(m, nullptr);
  EXPECT_EQ(file, "");
  void* heap = VirtualAlloc(nullptr, 4096, MEM_COMMIT, PAGE_READWRITE);
  EXPECT_FALSE(ModuleFileNameOfAddress(heap, m, file));
  VirtualFree(heap, 0, MEM_RELEASE);

  std::string version = ResourceToString(Kernel32(), MAKEINTRESOURCEA(16), MAKEINTRESOURCEA(1));
  ASSERT_GT(version.size(), 40u);
  // A version resource begins with three 16-bit words, then its key in UTF-16: the key starts at
  // byte 6 and its 15 characters take 30 bytes. The first word is the length of the whole record,
  // compared with the size below.
  EXPECT_EQ(version.substr(6, 30), AnsiToWideText("VS_VERSION_INFO", false));
  EXPECT_EQ(zel::GetLE16(version.data()), version.size());
  EXPECT_EQ(ResourceToString(Kernel32(), MAKEINTRESOURCEA(16), MAKEINTRESOURCEA(999)), "");
  EXPECT_EQ(ResourceToString(Kernel32(), "NOSUCHTYPE", "NAME"), "");
}

// ---- Names, ticks, exception class ----

TEST(Unmangle, Table) {
  struct {
    const char* in;
    bool mangled;
    const char* out;
    const char* unit;
  } cases[] = {
      {"@Unit@TClass@Method$qqrv", true, "TClass.Method", "Unit"},
      {"@Unit@TClass@$bctr$qqrv", true, "TClass.Create", "Unit"},
      {"@Unit@TClass@$bdtr$qqrv", true, "TClass.Destroy", "Unit"},
      {"@Unit@Proc", true, "Proc", "Unit"},
      {"@Unit@Proc$qv", true, "Proc", "Unit"},
      {"@Proc$qv", true, "Proc", ""},
      {"@Unit@", true, "@Unit.Create", ""},  // the unit would leave nothing behind
      {"@Foo", true, "@Foo", ""},
      {"@%Gen$i%@Item", true, "Gen.Item", ""},
      {"@_$DArr$@Unit@Proc", true, "Unit.Proc", "_$DArr$"},
      {"@Unit@TClass@Method $qv", true, "TClass.Method", "Unit"},
      {"Plain", false, "Plain", ""},
      {"", false, "", ""},
      {"TFoo::Bar", false, "TFoo.Bar", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    // The name is rewritten in place and unit is an output. It starts as "stale" so that a row
    // with no unit proves it was cleared. The result says whether the name was mangled, not
    // whether it changed: "TFoo::Bar" returns false and still becomes "TFoo.Bar".
    std::string name = c.in, unit = "stale";
    EXPECT_EQ(UnmangleName(name, unit), c.mangled);
    EXPECT_EQ(name, c.out);
    EXPECT_EQ(unit, c.unit);
  }
}

TEST(Ticks, AcrossTheWrap) {
  struct {
    uint32_t start, now, elapsed;
  } cases[] = {
      {0xFFFFFFF0u, 0x10, 0x20},  // the true elapsed count across the wrap
      {0xFFFFFFFFu, 0, 1},        {5, 5, 0},
      {100, 250, 150},            {0, 0xFFFFFFFFu, 0xFFFFFFFFu},
  };
  // The difference is taken modulo 2^32, so a start just before the wrap works without a special
  // case: 0x10 - 0xFFFFFFF0 gives 0x20.
  for (const auto& c : cases) EXPECT_EQ(TicksBetween(c.start, c.now), c.elapsed) << c.start;
  const uint32_t start = GetTickCount() - 1000;
  EXPECT_GE(TicksSince(start), 1000u);
}

std::exception_ptr ForeignFactory(const EXCEPTION_RECORD*) {
  return std::make_exception_ptr(std::runtime_error("foreign"));
}

// An exception_ptr can be examined only by throwing it again. The prefix tells a ZelException from
// other exceptions, and its handler comes first so that it is tried before the general one. The
// pointer must not be null, since rethrowing a null one is undefined.
std::string ThrownText(const std::exception_ptr& p) {
  try {
    std::rethrow_exception(p);
  } catch (const ZelException& e) {
    return "ZelException: " + e.Message();
  } catch (const std::exception& e) {
    return e.what();
  }
}

TEST(UnknownExceptionClass, InstalledOnlyWhenNoneIs) {
  // The installed class is global to the process. It is taken out here so that the test starts
  // with none, and it is put back in the last line.
  UnknownExceptionFactory before = SetUnknownExceptionClass(nullptr);
  EXCEPTION_RECORD record{};
  record.ExceptionCode = EXCEPTION_ACCESS_VIOLATION;
  // With no class installed the translation yields a null pointer, so callers must check for that
  // before they rethrow.
  EXPECT_EQ(TranslateUnknownException(&record), nullptr);

  EXPECT_TRUE(InstallUnknownExceptionClass());
  EXPECT_FALSE(InstallUnknownExceptionClass());
  EXPECT_EQ(ThrownText(TranslateUnknownException(&record)),
            "ZelException: Unknown exception. If you want to know more, you have to add "
            "vuvuDadozavav, SysUtils to your project.");
  EXPECT_STREQ(ZelException("text").what(), "text");

  SetUnknownExceptionClass(&ForeignFactory);
  EXPECT_FALSE(InstallUnknownExceptionClass());  // a class is there already
  EXPECT_EQ(ThrownText(TranslateUnknownException(&record)), "foreign");
  SetUnknownExceptionClass(before);
}

TEST(ToolsUnit, StartupAndShutdown) {
  // Clearing the class first makes the startup install its own, which lets the last shutdown be
  // seen taking it away again.
  UnknownExceptionFactory before = SetUnknownExceptionClass(nullptr);
  StartupToolsUnit();
  StartupToolsUnit();
  EXPECT_NE(UnknownExceptionClass(), nullptr);
  HWND w = ThreadMessageWindow();
  ASSERT_TRUE(IsWindow(w));
  // The unit counts its users: after two startups the first shutdown must leave the window and the
  // exception class alone, and only the second releases them.
  ShutdownToolsUnit();
  EXPECT_TRUE(IsWindow(w));  // still one user of the unit
  EXPECT_NE(UnknownExceptionClass(), nullptr);
  ShutdownToolsUnit();
  EXPECT_FALSE(IsWindow(w));
  EXPECT_EQ(UnknownExceptionClass(), nullptr);
  // Everything comes back on demand.
  EXPECT_TRUE(OsVersionText().isNT);
  HWND again = ThreadMessageWindow();
  EXPECT_TRUE(IsWindow(again));
  EXPECT_EQ(AddMessageHandler(&PlainHandler, 0), 1024u);
  // Removing the only handler also closes the window made after the shutdown, so nothing of it is
  // left for later tests.
  EXPECT_TRUE(RemoveMessageHandler(&PlainHandler, 0));
  SetUnknownExceptionClass(before);
}

}  // namespace
