// Report text routines: layout, message texts, placeholders, the current exception's
// facts, restarts and the clipboard.
#include <windows.h>

#include <gtest/gtest.h>

#include <regex>

#include "zelExceptObj.h"
#include "zelReportText.h"
#include "zelThreads.h"

using namespace zel;

namespace {

// Checks the report text routines with tables of input and expected text, and with hooks that
// stand in for the stack and class library routines. Hooks and restart times belong to the whole
// process, so a test that sets them puts the defaults back at its end; otherwise later tests would
// run on its values. The current-exception test drives its hooks through g_current and g_invalid,
// changing these between calls to reach each case.
TEST(Layout, HeaderAndSections) {
  struct Case {
    std::vector<ReportLine> header, sections;
    const char* text;
  } cases[] = {
      {{{"a", "1"}, {"longer name", "2"}}, {}, "a           : 1\r\nlonger name : 2"},
      {{{"x", "one\r\ntwo"}, {"y", "a\rb\nc"}, {"z", "run  of   blanks"}}, {},
       "x : one two\r\ny : a b c\r\nz : run of blanks"},
      {{{"x", "ends\r\n"}}, {}, "x : ends "},
      {{{"h", "v"}}, {{"main thread ($1):", "line 1\r\n\r\n  indented  \r\nlast"}},
       "h : v\r\n\r\nmain thread ($1):\r\nline 1\r\n.\r\n  indented\r\nlast"},
      {{}, {{"modules", "a\rb\n\nc   "}}, "\r\n\r\nmodules:\r\na\r\nb\r\n.\r\nc"},
      {{}, {{"empty", ""}, {"blank", "   "}}, "\r\n\r\nempty:\r\n.\r\n\r\nblank:\r\n."},
      {{}, {{"ends", "x\r\n"}}, "\r\n\r\nends:\r\nx\r\n."},
  };
  // Header names are padded to the longest one: "a" gets ten blanks to match "longer name". In a
  // header value a line break becomes one blank, and runs of blanks shrink to one. Section text
  // keeps its lines and indentation but loses trailing blanks, and an empty line becomes ".". A
  // title that already ends in a colon gets no second one.
  for (const Case& c : cases) EXPECT_EQ(LayoutBugReport(c.header, c.sections), c.text);
}

TEST(MessageTexts, MessageEnd) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"Failed", "Failed."}, {"Failed.", "Failed."},   {"Failed!!", "Failed."},
               {"Wow!?", "Wow!?."},   {"", "."},                {"...", "."},
               {"a.b!", "a.b."}};
  // A trailing run of "." and "!" gives way to a single full stop, so "Failed!!" becomes
  // "Failed.". A "?" ends that run: "Wow!?" keeps everything and gains a stop.
  for (const Case& c : cases) EXPECT_EQ(ExceptMessageEnd(c.in), c.out) << c.in;
}

TEST(MessageTexts, ClassAndMessage) {
  auto info = [](std::vector<std::string> chain, std::string message) {
    return std::make_shared<ExceptInfo>(ExceptInfo{nullptr, std::move(chain), std::move(message)});
  };
  // The chain starts with the object's own class, which is the name reported. The
  // control-character literal is split after \x01 because the "b" that follows is a hex digit and
  // would be read as part of the escape.
  struct Case {
    ExceptInfoPtr info;
    const char* cls;
    const char* message;
  } cases[] = {
      {nullptr, "Unknown", "Unknown"},
      {ZelExceptionInfo("  own text \t"), "ZelException", "own text"},  // tab removed, then trimmed
      {info({"EDatabaseError", "Exception", "TObject"}, "a\x01" "b\r\nc\x1f"), "EDatabaseError", "ab\r\nc"},
      {info({"EOutside", "TObject"}, "ignored"), "EOutside", "EOutside"},
      {info({"EBlank", "Exception"}, "   "), "EBlank", "Unknown"},
  };
  // EOutside has no Exception in its chain, so its text is ignored and the class name serves as
  // message. EBlank has one, but only blanks as text, and gives "Unknown". Control characters go,
  // while CR and LF stay.
  for (const Case& c : cases) {
    EXPECT_EQ(ExceptClassText(c.info.get()), c.cls);
    EXPECT_EQ(ExceptMessageText(c.info.get()), c.message);
  }
  ExceptInfoPtr e = info({"EAbort", "Exception"}, "");
  EXPECT_TRUE(IsClassByName(e.get(), "Exception"));
  EXPECT_FALSE(IsClassByName(e.get(), "exception"));  // exact names
  EXPECT_TRUE(IsClassByNameNoCase(e.get(), "eabort"));
  EXPECT_FALSE(IsClassByName(nullptr, "Exception"));
}

// Accepts just two addresses: 0x1004, four bytes past the tested 0x1000, and 0x2000.
bool KnownAtOffset4(uintptr_t address, bool* hasDebugInfo) {
  *hasDebugInfo = true;
  return address == 0x1004 || address == 0x2000;
}

TEST(MessageTexts, AdjustedExceptionAddress) {
  StackTextRoutines st;
  st.isCodePosition = KnownAtOffset4;
  SetStackTextRoutines(st);
  auto info = std::make_shared<ExceptInfo>(ExceptInfo{nullptr, {"EAccessViolation", "Exception"}, ""});
  uintptr_t a = 0x1000;
  AdjustExceptionAddress(info.get(), a);
  EXPECT_EQ(a, 0x1004u);
  a = 0x2000;  // a code position itself stays
  AdjustExceptionAddress(info.get(), a);
  EXPECT_EQ(a, 0x2000u);
  // The same start address as above, with 0x1004 still accepted by the hook: only the class
  // differs, and for EAbort the address must not move.
  auto abort = std::make_shared<ExceptInfo>(ExceptInfo{nullptr, {"EAbort", "Exception"}, ""});
  a = 0x1000;
  AdjustExceptionAddress(abort.get(), a);
  EXPECT_EQ(a, 0x1000u);
  SetStackTextRoutines(StackTextRoutines());
}

TEST(Placeholders, Expansion) {
  const std::string exe = ExtractFileName(ExeFileName());
  struct Case {
    const char* in;
    std::string out;
  } cases[] = {
      {"%appname%", exe},
      {"[%APPNAME%|%ModName%]", "[" + exe + "|" + exe + "]"},
      {"a%LF%b", "a\r\nb"},
      {"%appversion%", "?"},  // no version text and no version resource
      {"100% sure", "100% sure"},
      {"%unknown%", "%unknown%"},
      {"%exceptMsg%/%bugReport%", "%exceptMsg%/%bugReport%"},  // left for a later step
  };
  for (const Case& c : cases) {
    std::string t = c.in;
    // Null for the message and the report leaves their two placeholders in the text.
    ExpandPlaceholders(GetModuleHandleA(nullptr), t, nullptr, nullptr);
    EXPECT_EQ(t, c.out) << c.in;
  }
  std::string t = "%exceptMsg%|%bugReport%";
  const std::string empty, report = "the report";
  // With pointers given both are filled in, and an empty message reads "Unknown".
  ExpandPlaceholders(nullptr, t, &empty, &report);
  EXPECT_EQ(t, "Unknown|the report");
  t = "%date% %time% %datetime%";
  ExpandPlaceholders(nullptr, t, nullptr, nullptr);
  EXPECT_TRUE(std::regex_match(
      t, std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}, \d{1,3}ms \d{4}-\d{2}-\d{2}, \d{2}:\d{2}:\d{2}, \d{1,3}ms)")))
      << t;
  t = "%userappdata%|%commonappdata%";
  ExpandPlaceholders(nullptr, t, nullptr, nullptr);
  const size_t bar = t.find('|');
  // Without this stop, npos + 1 would wrap to 0 and the second folder would be the whole text.
  ASSERT_NE(bar, std::string::npos);
  for (const std::string& folder : {t.substr(0, bar), t.substr(bar + 1)}) {
    ASSERT_FALSE(folder.empty());
    EXPECT_NE(folder.back(), '\\');
    EXPECT_NE(GetFileAttributesA(folder.c_str()), INVALID_FILE_ATTRIBUTES) << folder;
  }
}

ExceptInfoPtr g_current;
// Reports g_current at a fixed address, the same one the exception record below carries.
bool CurrentException(ExceptInfoPtr* info, uintptr_t* address) {
  *info = g_current;
  *address = 0x4010;
  return g_current != nullptr;
}
const void* g_invalid = nullptr;
// While g_invalid is null, only a null object fails.
bool ValidObject(const void* object) {
  return object != g_invalid;
}

TEST(CurrentException, FactsCompleted) {
  g_current = ZelExceptionInfo("current one");
  ClassLibraryHooks hooks;
  hooks.currentException = CurrentException;
  hooks.isValidObject = ValidObject;
  SetClassLibraryHooks(hooks);
  ExceptInfoPtr info;
  uintptr_t address = 0;
  CONTEXT c;
  // Starts as true so that the false expected below can only come from the call.
  bool hasContext = true;
  GetCurrentExceptionInfo(info, address, &c, &hasContext);
  EXPECT_EQ(info, g_current);
  EXPECT_EQ(address, 0x4010u);
  EXPECT_FALSE(hasContext);
  // The pair that the raising hook saved brings its context along.
  EXCEPTION_RECORD record = {};
  record.ExceptionAddress = reinterpret_cast<void*>(0x4010);
  CONTEXT saved;
  memset(&saved, 0, sizeof(saved));
  // A recognisable mark: finding it again in c shows that the saved context was copied out.
  saved.ContextFlags = 0x1234;
  ExceptInfoPtr made = ExceptionObjectFromRecord(&record, &saved);
  EXPECT_EQ(ExceptClassText(made.get()), "ZelException");
  EXPECT_EQ(made->message,
            "Unknown exception. If you want to know more, you have to add vuvuDadozavav, SysUtils to your project.");
  g_current = made;
  // Cleared so that results of the first call cannot pass for those of the second.
  info.reset();
  address = 0;
  GetCurrentExceptionInfo(info, address, &c, &hasContext);
  EXPECT_TRUE(hasContext);
  EXPECT_EQ(c.ContextFlags, 0x1234u);
  // An exception object built now takes the thread's current exception and its context.
  ZRef<IZEException> e = NewException(0, nullptr, 0, true, 0, 0, 0, nullptr,
                                      GetModuleSettings(GetModuleHandleA(nullptr)), 0, 0, 0, nullptr, false);
  EXPECT_EQ(e->ExceptObject(), made);
  EXPECT_EQ(e->ExceptAddr(), 0x4010u);
  ASSERT_NE(e->Context(), nullptr);
  // An object of the class library that no longer looks intact is dropped; the reporter's
  // own objects stand for themselves and never go through the library's test.
  g_invalid = made->object;
  info.reset();
  GetCurrentExceptionInfo(info, address, &c, &hasContext);
  EXPECT_EQ(info, made);
  static const int libraryObject = 0;
  // Same facts as made, but with a foreign object pointer, so the library's validity test applies
  // and its refusal leaves info null.
  auto fromLibrary = std::make_shared<ExceptInfo>(*made);
  fromLibrary->object = &libraryObject;
  g_current = fromLibrary;
  g_invalid = &libraryObject;
  info.reset();
  GetCurrentExceptionInfo(info, address, &c, &hasContext);
  EXPECT_EQ(info, nullptr);
  SetClassLibraryHooks(ClassLibraryHooks());
  g_current.reset();
  g_invalid = nullptr;
}

TEST(Restarts, TooOften) {
  int64_t* times = RestartTimes();
  for (int i = 0; i < 10; ++i) times[i] = 0;
  EXPECT_FALSE(RestartedTooOften(0));
  // True with no restart noted at all, while 600 on the same empty table is false: 1 is not
  // treated as a period like the others.
  EXPECT_TRUE(RestartedTooOften(1));
  EXPECT_FALSE(RestartedTooOften(600));  // not all ten filled
  const int64_t now = UtcSeconds();
  // Ten restarts 10 seconds apart, oldest first: entry 0 is now - 90, entry 9 is now. All ten fit
  // into 600 seconds.
  for (int i = 0; i < 10; ++i) times[i] = now - 10 * (9 - i);
  EXPECT_TRUE(RestartedTooOften(600));
  EXPECT_FALSE(RestartedTooOften(50));  // the oldest lies 90 seconds back
  for (int i = 0; i < 10; ++i) times[i] = 0;
}

TEST(Clipboard, TextRoundTrip) {
  const std::string text = "report text\r\nwith \xE7 and a second line";
  CopyTextToClipboard(text);
  if (!OpenClipboard(nullptr)) GTEST_SKIP() << "no clipboard in this session";
  // The handle stays the clipboard's, so it is unlocked but not freed, and the text is copied out
  // before the clipboard closes. Without data, back stays empty and the comparison fails.
  HANDLE data = GetClipboardData(CF_TEXT);
  std::string back;
  if (data) {
    if (const char* p = static_cast<const char*>(GlobalLock(data))) {
      back = p;
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  EXPECT_EQ(back, text);
}

}  // namespace
