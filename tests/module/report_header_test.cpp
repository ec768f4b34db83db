// The bug report of the exported whole-process trace: header block and thread sections.
#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <algorithm>

#include <regex>
#include <vector>

#include "testSupport.h"

namespace {

// Loads the module, has its export write a trace into a named mapping, and checks the text against
// what the machine itself reports. Parse cuts the text at its empty lines into header lines and
// thread sections, and the tests look up header lines through Find. The main test keeps an extra
// thread parked for the whole trace, so that its section can be looked for, and releases it after
// the last check. The other tests look for a resource in two module files and parse a report from
// a second DLL, whose export has another signature.
typedef int(__stdcall* TraceFn)(int);

struct Line {
  std::string name, value;
  size_t column;  // where ": " starts
};

// Both lists keep the order of the text, which the order checks rely on. A section is its title
// line paired with the lines below it.
struct Report {
  std::vector<Line> header;
  std::vector<std::pair<std::string, std::vector<std::string>>> sections;
  std::string text;
};

// Lower case without leading zeros, the form ids have in the report: 0x1A2C gives "$1a2c".
std::string Hex(DWORD v) {
  char buf[16];
  wsprintfA(buf, "$%x", v);
  return buf;
}

// Empty lines are kept because Parse needs them as separators: "a", CR LF, CR LF, "b" gives "a",
// "" and "b". A text that ends in CR LF gives a last empty line.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (;;) {
    size_t at = text.find("\r\n", start);
    lines.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) break;
    start = at + 2;
  }
  return lines;
}

// The header runs to the first empty line. After that, each empty line announces a section title
// on the next line, and an empty line at the very end opens no section.
Report Parse(const std::string& text) {
  Report r;
  r.text = text;
  std::vector<std::string> lines = SplitLines(text);
  size_t i = 0;
  for (; i < lines.size() && !lines[i].empty(); ++i) {
    // Without a separator this is npos: the whole line becomes the name, the value stays empty,
    // and the column check in the test fails for that line.
    size_t at = lines[i].find(": ");
    Line l;
    l.column = at;
    std::string name = lines[i].substr(0, at);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    l.name = name;
    l.value = at == std::string::npos ? "" : lines[i].substr(at + 2);
    r.header.push_back(l);
  }
  while (i < lines.size()) {
    if (lines[i].empty()) {  // an empty line, then the section's name
      ++i;
      if (i >= lines.size()) break;
      r.sections.push_back({lines[i], {}});
    } else {
      // A section exists by now, since the header loop stops on an empty line or at the end, so
      // the first pass through this loop takes the branch above.
      r.sections.back().second.push_back(lines[i]);
    }
    ++i;
  }
  return r;
}

// Calls the export with a mapping "zelTraceProcessMap" of the given size.
std::string TraceThroughExport(HMODULE module, int size) {
  auto trace = reinterpret_cast<TraceFn>(reinterpret_cast<void*>(GetProcAddress(module, "zelTraceProcess")));
  if (!trace) return "";
  // The mapping has to exist before the call, because the export finds it by name. Its handle and
  // view stay open until the text has been copied.
  HANDLE map = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, DWORD(size), "zelTraceProcessMap");
  if (!map) return "";
  char* view = static_cast<char*>(MapViewOfFile(map, FILE_MAP_ALL_ACCESS, 0, 0, 0));
  std::string text;
  if (view) {
    // If a mapping of this name already existed, CreateFileMappingA opened that one with its old
    // content. The zero makes a trace that writes nothing read as an empty text.
    view[0] = '\0';
    EXPECT_EQ(trace(size), 0);
    text = view;
    UnmapViewOfFile(view);
  }
  CloseHandle(map);
  return text;
}

// The pointer leads into r.header, so it holds only as long as the report does. Null means that
// the line is missing.
const Line* Find(const Report& r, const std::string& name) {
  for (const Line& l : r.header)
    if (l.name == name) return &l;
  return nullptr;
}

// The order in which header names may appear. A report may leave names out, but a name outside
// this list fails the test.
const char* const kOrder[] = {
    "date/time", "computer name", "wts client name", "user name", "registered owner", "operating system",
    "system language", "system up time", "program up time", "processor", "processors", "physical memory",
    "system resources", "free disk space", "display mode", "process id", "allocated memory", "command line",
    "executable", "current module", "exec. date/time", "module date/time", "version", "bde version",
    "compiled with", "zelExcept version", "callstack crc", "exception number", "exception class",
    "exception message"};

// A missing key, a missing value and a value too long for the buffer all give an empty string,
// which the callers treat as not present.
std::string RegText(const char* key, const char* value) {
  HKEY k;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &k) != ERROR_SUCCESS) return "";
  char buf[1024] = {};
  // One byte is held back so that the zeroed buffer still ends in a zero when the registry data
  // was stored without one.
  DWORD size = sizeof(buf) - 1, type = 0;
  std::string r;
  if (RegQueryValueExA(k, value, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size) == ERROR_SUCCESS) r = buf;
  RegCloseKey(k);
  return r;
}

std::string FileVersionText(const std::string& file) {
  DWORD handle = 0, n = GetFileVersionInfoSizeA(file.c_str(), &handle);
  if (!n) return "";
  std::vector<char> buf(n);
  VS_FIXEDFILEINFO* fi = nullptr;
  UINT len = 0;
  if (!GetFileVersionInfoA(file.c_str(), 0, n, buf.data()) ||
      !VerQueryValueA(buf.data(), "\\", reinterpret_cast<void**>(&fi), &len))
    return "";
  char text[64];
  wsprintfA(text, "%u.%u.%u.%u", HIWORD(fi->dwFileVersionMS), LOWORD(fi->dwFileVersionMS),
            HIWORD(fi->dwFileVersionLS), LOWORD(fi->dwFileVersionLS));
  return text;
}

// Keeps a thread alive until the event is set, so that a trace taken meanwhile has it to list.
DWORD WINAPI Parked(void* event) {
  WaitForSingleObject(event, INFINITE);
  return 0;
}

TEST(ReportHeader, ThroughTheExport) {
  const std::string dll = testsupport::ProgramFolder() + "vtxmod.dll";
  HMODULE module = LoadLibraryA(dll.c_str());
  ASSERT_NE(module, nullptr);
  HANDLE park = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  DWORD workerId = 0;
  HANDLE worker = CreateThread(nullptr, 0, Parked, park, 0, &workerId);

  const Report r = Parse(TraceThroughExport(module, 1 << 20));
  ASSERT_FALSE(r.header.empty());

  // Every name padded to the longest name plus one.
  size_t longest = 0;
  for (const Line& l : r.header) longest = l.name.size() > longest ? l.name.size() : longest;
  // With "exception message" as the longest name, at 17 characters, every ": " must start at
  // column 18.
  for (const Line& l : r.header) EXPECT_EQ(l.column, longest + 1) << l.name;

  // Order, and the lines that apply on this machine.
  size_t at = 0;
  // The position in kOrder only moves forward. Names the report leaves out are stepped over, while
  // a name that comes too late, such as "user name" after "process id", runs the position to the
  // end and fails.
  for (const Line& l : r.header) {
    while (at < sizeof(kOrder) / sizeof(kOrder[0]) && l.name != kOrder[at]) ++at;
    ASSERT_LT(at, sizeof(kOrder) / sizeof(kOrder[0])) << "unknown or out of order: " << l.name;
  }
  std::vector<std::string> expected = {"date/time", "computer name", "user name", "operating system",
                                       "system language", "system up time", "program up time", "physical memory",
                                       "process id", "allocated memory", "executable", "current module",
                                       "module date/time", "version", "compiled with", "zelExcept version",
                                       "callstack crc", "exception number", "exception message"};
  const char* ntKey = "Software\\Microsoft\\Windows NT\\CurrentVersion";
  // Either registry value is enough for the owner line to be expected.
  if (!RegText(ntKey, "RegisteredOwner").empty() || !RegText(ntKey, "RegisteredOrganization").empty())
    expected.push_back("registered owner");
  int processors = 0;
  // Processors are counted by probing the subkeys 0, 1, 2 and so on until one has no name. With
  // subkeys 0 to 7 the count is 8, so "processors" is expected and "processor" must be absent.
  const std::string cpuKey = "hardware\\description\\system\\centralProcessor\\";
  while (!RegText((cpuKey + std::to_string(processors)).c_str(), "ProcessorNameString").empty()) ++processors;
  if (processors == 1) expected.push_back("processor");
  if (processors > 1) expected.push_back("processors");
  int argc = 0;
  // Only the argument count is wanted, so the array is released at once. The command line is
  // expected only when there are arguments besides the program name.
  LocalFree(CommandLineToArgvW(GetCommandLineW(), &argc));
  if (argc > 1) expected.push_back("command line");
  for (const std::string& name : expected) EXPECT_NE(Find(r, name), nullptr) << name;
  // These names must be absent unless the conditions above added them. "free disk space" and
  // "display mode" are in neither list, so their formats are checked below only when the lines are
  // there.
  for (const char* name : {"exception class", "exec. date/time", "wts client name", "system resources",
                           "bde version", "processor", "processors"}) {
    if (std::find(expected.begin(), expected.end(), name) == expected.end()) {
      EXPECT_EQ(Find(r, name), nullptr) << name;
    }
  }

  // Values in their formats.
  auto matches = [&](const char* name, const std::string& pattern) {
    const Line* l = Find(r, name);
    // A failed assertion leaves only this lambda, so the checks of the other lines still run.
    ASSERT_NE(l, nullptr) << name;
    EXPECT_TRUE(std::regex_match(l->value, std::regex(pattern))) << name << ": [" << l->value << "]";
  };
  matches("date/time", R"(\d{4}-\d{2}-\d{2}, \d{2}:\d{2}:\d{2}, \d{1,3}ms)");
  matches("module date/time", R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2} )");  // its closing CR LF folded into a blank
  matches("physical memory", R"(\d+/\d+ MB \(free/total\))");
  matches("callstack crc", R"(\$[0-9a-f]{8}, \$[0-9a-f]{8}, \$[0-9a-f]{8})");
  matches("exception number", R"([1-9]\d*)");
  matches("operating system", R"(.+ build \d+)");
  // One or two units, each followed by a blank, as in "2 hours 5 minutes ". The closing blank
  // belongs to the value, and the pattern must match all of it.
  matches("system up time", R"((\d+ (day|hour|minute|second)s? ){1,2})");
  matches("program up time", R"(\d+ milliseconds|(\d+ (day|hour|minute|second)s? ){1,2})");
  // Two decimals are optional, after either a point or a comma.
  matches("allocated memory", R"(\d+([.,]\d\d)? (Bytes|KB|MB|GB))");
  if (Find(r, "free disk space")) matches("free disk space", R"(\([A-Z]:\) \S+ (Bytes|KB|MB|GB)( \([A-Z]:\) \S+ (Bytes|KB|MB|GB))?)");
  if (Find(r, "display mode")) matches("display mode", R"(\d+x\d+, \d+ bit)");
  if (processors > 1) matches("processors", std::to_string(processors) + "x .+");

  char buf[256];
  DWORD n = sizeof(buf);
  GetComputerNameA(buf, &n);
  // GetComputerNameA returns the length without the closing zero, so n is the exact length of the
  // name.
  EXPECT_EQ(Find(r, "computer name")->value, std::string(buf, n));
  // The call above overwrote n with a length, so it must hold the buffer size again.
  n = sizeof(buf);
  GetUserNameA(buf, &n);
  // Only the start has to match; the report may add text after the user name.
  EXPECT_EQ(Find(r, "user name")->value.find(buf), 0u);
  GetLocaleInfoA(0x800, 0x1001, buf, sizeof(buf));
  EXPECT_EQ(Find(r, "system language")->value, buf);
  EXPECT_EQ(Find(r, "process id")->value, Hex(GetCurrentProcessId()));
  GetModuleFileNameA(nullptr, buf, sizeof(buf));
  std::string exe = buf;
  EXPECT_EQ(Find(r, "executable")->value, exe.substr(exe.find_last_of('\\') + 1));
  EXPECT_EQ(Find(r, "current module")->value, "vtxmod.dll");
  EXPECT_EQ(Find(r, "version")->value, FileVersionText(dll));
  EXPECT_EQ(Find(r, "exception message")->value, "The application seems to be frozen.");

  // Sections: the main thread first, then every other thread; no line ends in a blank.
  ASSERT_FALSE(r.sections.empty());
  EXPECT_EQ(r.sections[0].first, "thread " + Hex(GetCurrentThreadId()) + ":");
  bool workerListed = false;
  for (const auto& s : r.sections) {
    EXPECT_EQ(s.first.find("thread $"), 0u) << s.first;
    EXPECT_EQ(s.first.back(), ':');
    // Once found, the flag stays set through the remaining sections.
    workerListed = workerListed || s.first == "thread " + Hex(workerId) + ":";
    ASSERT_FALSE(s.second.empty()) << s.first;
    for (const std::string& line : s.second) {
      ASSERT_FALSE(line.empty());
      EXPECT_NE(line.back(), ' ');
      // The returned text must be final: no line may still announce a result to come.
      EXPECT_EQ(line.find("will be calculated soon"), std::string::npos);
    }
  }
  EXPECT_TRUE(workerListed);

  // The worker must have ended before its handle and the event it waits on are closed.
  SetEvent(park);
  WaitForSingleObject(worker, INFINITE);
  CloseHandle(worker);
  CloseHandle(park);
  FreeLibrary(module);
}

TEST(ReportHeader, ProductModuleCarriesNoSettings) {
  // Loading as a data file runs none of the module's code, which is enough for a resource lookup.
  HMODULE data = LoadLibraryExA((testsupport::ProgramFolder() + "vtxmod.dll").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  // With a null handle, FindResourceA would search the test program itself, and the check for a
  // missing resource could pass for the wrong reason.
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(FindResourceA(data, "TZELEXCEPT", MAKEINTRESOURCEA(10)), nullptr);
  FreeLibrary(data);
  HMODULE fixture =
      LoadLibraryExA((testsupport::ProgramFolder() + "zelfix_passive.dll").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(fixture, nullptr);
  // The same lookup succeeds here, which shows that the null result above means a missing resource
  // and not a wrong query.
  EXPECT_NE(FindResourceA(fixture, "TZELEXCEPT", MAKEINTRESOURCEA(10)), nullptr);
  FreeLibrary(fixture);
}

// A module that carries the reporter with its settings: a passive reporter names the main
// thread and writes its own frozen text.
TEST(ReportHeader, PassiveModuleReport) {
  HMODULE m = LoadLibraryA((testsupport::ProgramFolder() + "zelfix_passive.dll").c_str());
  ASSERT_NE(m, nullptr);
  // This export is __cdecl, unlike the __stdcall trace above. On 32-bit Windows a wrong convention
  // would unbalance the stack.
  typedef int(__cdecl * TextFn)(char*, int);
  auto trace = reinterpret_cast<TextFn>(reinterpret_cast<void*>(GetProcAddress(m, "FixtureTrace")));
  ASSERT_NE(trace, nullptr);
  // A call without a buffer returns the length of the text. The second call gets one byte more for
  // the closing zero, and the resize drops that byte again.
  int size = trace(nullptr, 0);
  ASSERT_GT(size, 0);
  std::string text(size_t(size) + 1, '\0');
  trace(&text[0], size + 1);
  text.resize(size_t(size));
  const Report r = Parse(text);
  ASSERT_NE(Find(r, "exception message"), nullptr);
  EXPECT_EQ(Find(r, "exception message")->value, "Passive module frozen.");
  EXPECT_EQ(Find(r, "current module")->value, "zelfix_passive.dll");
  ASSERT_FALSE(r.sections.empty());
  // This title has the form "main thread ($1a2c):", where the other module's report has "thread
  // $1a2c:".
  EXPECT_EQ(r.sections[0].first, "main thread (" + Hex(GetCurrentThreadId()) + "):");
  FreeLibrary(m);
}

}  // namespace
