// The header block: line names, order and value formats.
#include <windows.h>

#include <gtest/gtest.h>

#include <regex>

#include "zelExceptObj.h"
#include "zelStrings.h"
#include "zelThreads.h"

using namespace zel;

namespace {

// Every name the header can hold, in its order.
const char* const kOrder[] = {
    "date/time", "computer name", "wts client name", "user name", "registered owner", "operating system",
    "system language", "system up time", "program up time", "processor", "processors", "physical memory",
    "system resources", "free disk space", "display mode", "process id", "allocated memory", "command line",
    "executable", "current module", "exec. date/time", "module date/time", "version", "bde version",
    "compiled with", "zelExcept version", "extra", "callstack crc", "exception number", "exception class",
    "exception message"};

// Copies each name and value into the vector, so the result stays usable after the header object
// is released on return.
std::vector<ReportLine> HeaderOf(IZEException* e) {
  std::vector<ReportLine> lines;
  ZRef<IZEFields> h = e->BugReportHeader();
  for (int i = 0; i < h->Count(); ++i) lines.emplace_back(h->Name(i), h->ValueAt(i));
  return lines;
}

// Returns a pointer into the given vector, or nullptr when no line has that name. The pointer is
// valid only while the vector lives, so a result taken from a temporary has to be used or copied
// within the same statement.
const std::string* Find(const std::vector<ReportLine>& lines, const std::string& name) {
  for (const ReportLine& l : lines)
    if (l.first == name) return &l.second;
  return nullptr;
}

// Builds a report object for the running executable: GetModuleHandleA(nullptr) yields the handle
// of the program itself, whose module settings are used. The info may be null; the tests pass null
// with types 0 and 1.
ZRef<IZEException> Make(uint8_t type, ExceptInfoPtr info) {
  return NewException(type, std::move(info), 0, true, 0, 0, 0, nullptr, GetModuleSettings(GetModuleHandleA(nullptr)),
                      0, 0, 0, nullptr, false);
}

// Dividing the frequency by 1000 first gives ticks per millisecond: at 10,000,000 ticks a second
// that is 10,000, so a counter of 25,000,000 gives 2500. The result must share its time base with
// the value SetReporterStartTime expects.
int64_t NowMilliseconds() {
  LARGE_INTEGER c, f;
  QueryPerformanceCounter(&c);
  QueryPerformanceFrequency(&f);
  return c.QuadPart / (f.QuadPart / 1000);
}

std::string ExtraPlugin() {
  return "extra text";
}
std::string BrokenPlugin() {
  throw ZelException("broken");
}

TEST(Header, LinesInOrderWithTheirFormats) {
  RegisterReportPlugin({"extra", ExtraPlugin, nullptr, false});
  RegisterReportPlugin({"broken", BrokenPlugin, nullptr, false});
  ZRef<IZEException> e = Make(0, ZelExceptionInfo("first line\r\nsecond  line"));
  // The throwing plug-in comes first, so the "extra" line also shows that a failure does not stop
  // the plug-ins after it. "processes" is not in kOrder, so a header line of that name would fail
  // the order check below.
  e->SetSettingText("Plugins", "broken|extra|processes");
  const std::vector<ReportLine> lines = HeaderOf(e.get());
  // The header is already copied, so the plug-ins can go now, before an ASSERT can leave the test
  // early and keep them registered for later tests.
  UnregisterReportPlugin("extra");
  UnregisterReportPlugin("broken");

  // Names in order; every line that applies here is present.
  size_t at = 0;
  // The position only moves forward. A name that belongs before the previous line is never found
  // again and runs to the end of kOrder: "processor" (index 9) after "process id" (index 15) fails
  // just as an unknown name does.
  for (const ReportLine& l : lines) {
    const size_t before = at;
    while (at < sizeof(kOrder) / sizeof(kOrder[0]) && l.first != kOrder[at]) ++at;
    ASSERT_LT(at, sizeof(kOrder) / sizeof(kOrder[0])) << "out of order or unknown: " << l.first;
    EXPECT_GE(at, before);
  }
  for (const char* name : {"date/time", "computer name", "user name", "operating system", "system language",
                           "system up time", "program up time", "physical memory", "process id", "allocated memory",
                           "executable", "exec. date/time", "compiled with", "zelExcept version", "extra",
                           "callstack crc", "exception number", "exception class", "exception message"})
    EXPECT_NE(Find(lines, name), nullptr) << name;
  // This program is its own reporter module: no "current module", and its date line is
  // the executable's. No line for a failing plug-in or the old systems' resources.
  for (const char* name : {"current module", "module date/time", "broken", "system resources", "wts client name"})
    EXPECT_EQ(Find(lines, name), nullptr) << name;

  // A failed ASSERT in here leaves only the lambda, so the remaining patterns are still checked.
  // regex_match needs the pattern to cover the whole value, not a part of it.
  auto matches = [&](const char* name, const char* pattern) {
    const std::string* v = Find(lines, name);
    ASSERT_NE(v, nullptr) << name;
    EXPECT_TRUE(std::regex_match(*v, std::regex(pattern))) << name << ": " << *v;
  };
  matches("date/time", R"(\d{4}-\d{2}-\d{2}, \d{2}:\d{2}:\d{2}, \d{1,3}ms)");
  matches("operating system", R"(.+ build \d+)");
  matches("physical memory", R"(\d+/\d+ MB \(free/total\))");
  // Unlike the "date/time" line, this value has no seconds and ends with a line break, which
  // belongs to the value and must match too.
  matches("exec. date/time", "\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}\r\n");
  // Decimals are either absent or exactly two, after a point or a comma: "12.50 MB" and "12,50 MB"
  // match, "12.5 MB" does not.
  matches("allocated memory", R"(\d+([.,]\d\d)? (Bytes|KB|MB|GB))");
  matches("callstack crc", "will be calculated soon");
  matches("exception number", R"([1-9]\d*)");
  // Checked only when present. The first drive is matched in full; after it the pattern requires
  // just the bracketed letter of the next one.
  if (Find(lines, "free disk space")) matches("free disk space", R"(\([A-Z]:\) \d+([.,]\d\d)? (Bytes|KB|MB|GB)( \([A-Z]:\) .+)?)");
  if (Find(lines, "display mode")) matches("display mode", R"(\d+x\d+, \d+ bit)");

  char buf[256];
  DWORD n = sizeof(buf);
  GetComputerNameA(buf, &n);
  EXPECT_EQ(*Find(lines, "computer name"), std::string(buf, n));
  // GetComputerNameA has replaced n with the length of the name, so the buffer size must be set
  // again before the next call.
  n = sizeof(buf);
  GetUserNameA(buf, &n);
  // Position 0 means the value starts with the user name; further text may follow it.
  EXPECT_EQ(Find(lines, "user name")->find(buf), 0u);
  GetLocaleInfoA(0x800, 0x1001, buf, sizeof(buf));
  EXPECT_EQ(*Find(lines, "system language"), buf);
  EXPECT_EQ(*Find(lines, "process id"), IntToHexPadded(GetCurrentProcessId(), 1, '0'));
  EXPECT_EQ(*Find(lines, "executable"), ExtractFileName(ExeFileName()));
  EXPECT_EQ(*Find(lines, "extra"), "extra text");
  EXPECT_EQ(*Find(lines, "exception class"), "ZelException");
  EXPECT_EQ(*Find(lines, "exception message"), "first line second line");
}

TEST(Header, ProcessorCountStopsAtSixteen) {
  const char key[] = "hardware\\description\\system\\centralProcessor\\";
  // Counts keys 0, 1, 2 and so on up to the first one whose name is missing or empty.
  int count = 0;
  while (!RegReadString(HKEY_LOCAL_MACHINE, key + std::to_string(count), "ProcessorNameString").empty()) ++count;
  ZRef<IZEException> e = Make(1, nullptr);
  const std::vector<ReportLine> lines = HeaderOf(e.get());
  // No key gives neither line, one key gives the singular name, and more give the plural with the
  // count in front, such as "8x ".
  if (count == 0) {
    EXPECT_EQ(Find(lines, "processor"), nullptr);
    EXPECT_EQ(Find(lines, "processors"), nullptr);
  } else if (count == 1) {
    ASSERT_NE(Find(lines, "processor"), nullptr);
  } else {
    ASSERT_NE(Find(lines, "processors"), nullptr);
    EXPECT_EQ(Find(lines, "processors")->find(std::to_string(count < 16 ? count : 16) + "x "), 0u);
  }
  if (count == 0) return;
  // Processor keys up to number 19 beside the real ones: 16 are counted.
  const std::string name = RegReadString(HKEY_LOCAL_MACHINE, key + std::string("0"), "ProcessorNameString");
  // Remembers just the keys created here, so that the cleanup leaves the real processor keys
  // alone.
  std::vector<int> added;
  for (int i = count; i < 20; ++i) {
    HKEY k = nullptr;
    // Volatile keys are not kept across a restart, even if the cleanup never runs. Creating them
    // needs write access to the machine hive; the first refusal ends the loop.
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, (key + std::to_string(i)).c_str(), 0, nullptr, REG_OPTION_VOLATILE,
                        KEY_ALL_ACCESS, nullptr, &k, nullptr) != ERROR_SUCCESS)
      break;
    RegSetValueExA(k, "ProcessorNameString", 0, REG_SZ, reinterpret_cast<const BYTE*>(name.c_str()),
                   DWORD(name.size() + 1));
    RegCloseKey(k);
    added.push_back(i);
  }
  // With 8 real keys, numbers 8 to 19 are added, and 12 equals 20 - 8. With more than 20 the loop
  // adds nothing and the negative difference becomes a huge size_t, so the check is skipped.
  if (added.size() == size_t(20 - count)) {
    ZRef<IZEException> many = Make(1, nullptr);
    const std::vector<ReportLine> manyLines = HeaderOf(many.get());
    const std::string* value = Find(manyLines, "processors");
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->find("16x "), 0u) << *value;
  }
  for (int i : added) RegDeleteKeyA(HKEY_LOCAL_MACHINE, (key + std::to_string(i)).c_str());
  // Skipping returns from the test, so it comes after the deletion; a partly created set is
  // removed as well.
  if (added.size() != size_t(20 - count)) GTEST_SKIP() << "processor keys cannot be added here";
}

// Type 1 has a fixed message and no class line, even when exception info is supplied. The other
// types take both from the info, with each run of line breaks and spaces reduced to one space;
// without info the class is "Unknown" and there is no message line.
TEST(Header, MessageAndClassLines) {
  struct Case {
    uint8_t type;
    ExceptInfoPtr info;
    const char* className;  // nullptr: no line
    const char* message;
  } cases[] = {
      {1, nullptr, nullptr, "The application seems to be frozen."},
      {1, ZelExceptionInfo("ignored"), nullptr, "The application seems to be frozen."},
      {0, ZelExceptionInfo("a\r\n\r\nb   c"), "ZelException", "a b c"},
      // The message of an object outside the "Exception" family is its class name: no line.
      {0, std::make_shared<ExceptInfo>(ExceptInfo{nullptr, {"EStrange", "TObject"}, "text"}), "EStrange", nullptr},
      {0, nullptr, "Unknown", nullptr},
      {2, ZelExceptionInfo("third kind"), "ZelException", "third kind"},
  };
  for (const Case& c : cases) {
    ZRef<IZEException> e = Make(c.type, c.info);
    const std::vector<ReportLine> lines = HeaderOf(e.get());
    const std::string* cls = Find(lines, "exception class");
    const std::string* msg = Find(lines, "exception message");
    if (c.className) {
      ASSERT_NE(cls, nullptr);
      EXPECT_EQ(*cls, c.className);
    } else {
      EXPECT_EQ(cls, nullptr);
    }
    if (c.message) {
      ASSERT_NE(msg, nullptr);
      EXPECT_EQ(*msg, c.message);
    } else {
      EXPECT_EQ(msg, nullptr);
    }
  }
}

TEST(Header, ExceptionNumbersCount) {
  ZRef<IZEException> a = Make(1, nullptr);
  ZRef<IZEException> b = Make(1, nullptr);
  // The temporary vector lives until the end of the full statement, long enough for stoll to read
  // the string.
  const int64_t first = std::stoll(*Find(HeaderOf(a.get()), "exception number"));
  const int64_t second = std::stoll(*Find(HeaderOf(b.get()), "exception number"));
  // Holds only if no other exception object takes a number in between.
  EXPECT_EQ(second, first + 1);
  EXPECT_EQ(ExceptionCounter(), second);
}

TEST(Header, ProgramUpTime) {
  // Pretends the program started 400 ms ago. Under one second the text is in milliseconds, which
  // leaves about 600 ms for building the header before the format changes.
  SetReporterStartTime(NowMilliseconds() - 400);
  ZRef<IZEException> e = Make(1, nullptr);
  std::string v = *Find(HeaderOf(e.get()), "program up time");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(v, m, std::regex(R"((\d+) milliseconds)"))) << v;
  EXPECT_GE(std::stoi(m[1]), 400);
  EXPECT_LT(std::stoi(m[1]), 1000);
  // 3725 seconds are 1 hour, 2 minutes and 5 seconds. The seconds are dropped, so the text stays
  // the same for another 55 seconds of delay.
  SetReporterStartTime(NowMilliseconds() - 3725000);
  ZRef<IZEException> later = Make(1, nullptr);
  EXPECT_EQ(*Find(HeaderOf(later.get()), "program up time"), "1 hour 2 minutes ");
  // The start time outlasts this test, so the shifted value must not carry over to the tests that
  // follow.
  SetReporterStartTime(0);
}

// At most two units appear, each followed by a space, and units of zero are left out. 90061
// seconds are 1 day, 1 hour, 1 minute and 1 second, of which only the day and the hour are shown.
// Zero and negative durations give an empty text.
TEST(Header, DurationTexts) {
  struct Case {
    int64_t seconds;
    const char* text;
  } cases[] = {
      {-5, ""},
      {0, ""},
      {1, "1 second "},
      {59, "59 seconds "},
      {60, "1 minute "},
      {61, "1 minute 1 second "},
      {3600, "1 hour "},
      {3725, "1 hour 2 minutes "},
      {7325, "2 hours 2 minutes "},
      {86400, "1 day "},
      {90061, "1 day 1 hour "},
      {2 * 86400 + 7200 + 59, "2 days 2 hours "},
  };
  for (const Case& c : cases) EXPECT_EQ(DurationText(c.seconds), c.text) << c.seconds;
}

TEST(Header, NotBuiltWithoutBugReport) {
  ZRef<IZEException> e = Make(1, nullptr);
  // Must be set before the header is requested. The result is then still a usable object, with no
  // lines in it.
  e->SetCreateBugReport(false);
  EXPECT_EQ(e->BugReportHeader()->Count(), 0);
}

}  // namespace
