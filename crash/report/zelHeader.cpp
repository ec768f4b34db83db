// The header block of a bug report: one line per fact about the machine, the process,
// the module and the event, in a fixed order; each line computed in its own guard.
#include <windows.h>

#include <cstring>
#include <functional>

#include "zelExceptObj.h"
#include "zelScoped.h"
#include "zelStrings.h"
#include "zelThreads.h"
#include "zelTools.h"

namespace zel {

// The compiler's own version text is joined in at build time, so it describes the build and not
// the machine that runs it.
const char kCompilerText[] = "GNU C++ " __VERSION__;
const char kReporterVersionText[] = "1.0";

namespace {

volatile LONG64 g_exceptionCounter = 0;
// In milliseconds of the performance counter, as `CounterMilliseconds` gives them; a time from
// another clock would make the program up time meaningless.
volatile LONG64 g_startTime = 0;
volatile bool g_runtimePackage = false;

using LineMaker = std::function<bool(std::string& name, std::string& value)>;

// Collects the lines in the order of the `Add` calls. The routine given to `Add` runs at once and
// is not kept, so it may capture locals by reference.
class HeaderLines {
 public:
  HeaderLines() { lines_.reserve(64); }
  // A line whose value cannot be obtained, or whose routine raises, is left out.
  void Add(const char* name, const std::function<bool(std::string&)>& value) {
    // Wraps a routine with a fixed name for the general form below, which is for lines that choose
    // their name as they run.
    Add([&](std::string& n, std::string& v) {
      n = name;
      return value(v);
    });
  }
  void Add(const LineMaker& make) {
    try {
      // Both texts are local, so whatever a routine wrote before it failed is thrown away with
      // them.
      std::string name, value;
      if (make(name, value)) lines_.emplace_back(name, value);
    } catch (...) {
    }
  }
  // Moves the lines out and leaves the collector empty, so it is to be called once, at the end.
  std::vector<ReportLine> Take() { return std::move(lines_); }

 private:
  std::vector<ReportLine> lines_;
};

std::string Digits(uint32_t value, int width) {
  return UIntToTextPadded(value, width, '0');
}

bool IsNtFamily() {
  // Windows sets the top bit of this value only outside the NT family.
  return (GetVersion() & 0x80000000u) == 0;
}

int64_t CounterMilliseconds() {
  LARGE_INTEGER count, frequency;
  if (!QueryPerformanceCounter(&count) || !QueryPerformanceFrequency(&frequency) || frequency.QuadPart < 1000)
    return 0;
  // Dividing the frequency first avoids overflow in count * 1000: at 10,000,000 counts per second,
  // 50,000,000 counts / 10,000 give 5000 ms. The test above keeps that divisor from being zero,
  // and a result of 0 tells the caller there is no usable counter.
  return count.QuadPart / (frequency.QuadPart / 1000);
}

std::string CollapseBlanks(std::string s) {
  size_t at;
  while ((at = s.find("  ")) != std::string::npos) s.erase(at, 1);
  // Each pass removes one blank of a pair until no pair is left, so three blanks in a row take two
  // passes.
  return s;
}

// Number of program parameters after the program name, as the runtime counts them.
int ParamCount() {
  const char* p = GetCommandLineA();
  // Starts at -1 because the program name is counted as the first item: `"C:\my app\a.exe" -x`
  // goes from -1 to 0 to 1.
  int count = -1;
  while (p && *p) {
    while (*p && static_cast<unsigned char>(*p) <= ' ') ++p;
    if (!*p) break;
    bool quoted = false;
    // Blanks inside quotes don't end an item; a quote may also open or close in the middle of one.
    while (*p && (quoted || static_cast<unsigned char>(*p) > ' ')) {
      if (*p == '"') quoted = !quoted;
      ++p;
    }
    ++count;
  }
  return count < 0 ? 0 : count;
}

bool WtsClientName(std::string& value) {
  if (!IsNtFamily() || GetSystemMetrics(0x1000) == 0) return false;
  // The library and its functions are looked up at run time, so a system without them only loses
  // this line.
  HMODULE wts = LoadLibraryA("wtsapi32.dll");
  if (!wts) return false;
  typedef BOOL(WINAPI * QueryFn)(HANDLE, DWORD, int, LPSTR*, DWORD*);
  typedef void(WINAPI * FreeFn)(void*);
  auto query = reinterpret_cast<QueryFn>(reinterpret_cast<void*>(GetProcAddress(wts, "WTSQuerySessionInformationA")));
  auto release = reinterpret_cast<FreeFn>(reinterpret_cast<void*>(GetProcAddress(wts, "WTSFreeMemory")));
  bool ok = false;
  LPSTR buffer = nullptr;
  DWORD bytes = 0;
  if (query && query(nullptr, DWORD(-1), 10, &buffer, &bytes) && buffer) {
    // One byte would be just the terminating zero, so an empty client name gives no line.
    if (bytes >= 2) {
      value = buffer;
      ok = true;
    }
    // The buffer belongs to the WTS library and must go back through its own function; the text
    // was copied into `value` before.
    if (release) release(buffer);
  }
  FreeLibrary(wts);
  return ok;
}

bool IsAdministrator() {
  // `GetModuleHandleA` takes no reference, so there is nothing to free here, unlike with
  // `LoadLibraryA`.
  HMODULE advapi = GetModuleHandleA("advapi32.dll");
  typedef BOOL(WINAPI * CheckFn)(HANDLE, PSID, PBOOL);
  auto check = advapi ? reinterpret_cast<CheckFn>(reinterpret_cast<void*>(GetProcAddress(advapi, "CheckTokenMembership")))
                      : nullptr;
  if (!check) return false;
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID admins = nullptr;
  if (!AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0, &admins))
    return false;
  BOOL member = FALSE;
  // The null token stands for that of the calling thread. The call must succeed and also report
  // membership; `member` alone says nothing after a failure.
  const bool ok = check(nullptr, admins, &member) && member;
  FreeSid(admins);
  return ok;
}

const char kProcessorKey[] = "hardware\\description\\system\\centralProcessor\\";
// Bounds the registry loop that counts processors.
constexpr int kMaxCountedProcessors = 16;

std::string DriveFreeSpace(const std::string& root) {
  ULARGE_INTEGER available, total, free;
  typedef BOOL(WINAPI * FreeExFn)(LPCSTR, PULARGE_INTEGER, PULARGE_INTEGER, PULARGE_INTEGER);
  auto freeEx = reinterpret_cast<FreeExFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetDiskFreeSpaceExA")));
  // -1 marks a failed query, so a full disk with 0 free bytes is still reported.
  int64_t bytes = -1;
  if (freeEx) {
    // Takes the free bytes of the whole disk, not `available`, which can be smaller when the user
    // has a quota.
    if (freeEx(root.c_str(), &available, &total, &free)) bytes = int64_t(free.QuadPart);
  } else {
    // Without the newer function the size is worked out from clusters. The first factor is widened
    // to 64 bits, as 64 * 512 * 2,000,000 = 65,536,000,000 would not fit in 32.
    DWORD sectors, bytesPerSector, freeClusters, clusters;
    if (GetDiskFreeSpaceA(root.c_str(), &sectors, &bytesPerSector, &freeClusters, &clusters))
      bytes = int64_t(sectors) * bytesPerSector * freeClusters;
  }
  if (bytes < 0) return "";
  return "(" + std::string(1, char(toupper(static_cast<unsigned char>(root[0])))) + ":) " + ByteSizeToText(bytes);
}

std::string CurrentDirectory() {
  char buf[MAX_PATH + 1];
  DWORD n = GetCurrentDirectoryA(MAX_PATH, buf);
  // If the buffer is too small, the call returns the size needed, which is above MAX_PATH; that
  // and a failure (0) both give an empty text.
  return n && n <= MAX_PATH ? std::string(buf, n) : std::string();
}

bool IsDriveLetterPath(const std::string& path) {
  // Network paths such as "\\server\share" fail this test, so they add no drive to the disk space
  // line.
  return path.size() >= 2 && path[1] == ':' && isalpha(static_cast<unsigned char>(path[0]));
}

// Walks the address space region by region and adds up the committed ones that don't belong to a
// loaded module, such as heaps and stacks.
int64_t AllocatedMemory() {
  int64_t total = 0;
  MEMORY_BASIC_INFORMATION mbi;
  uintptr_t address = 0;
  void* lastBase = reinterpret_cast<void*>(-1);
  bool lastIsModule = false;
  while (VirtualQuery(reinterpret_cast<void*>(address), &mbi, sizeof(mbi)) == sizeof(mbi)) {
    if (mbi.State == MEM_COMMIT) {
      // A module spans several regions with the same allocation base, which is also its module
      // handle, so the name is looked up once per run of regions.
      if (mbi.AllocationBase != lastBase) {
        lastBase = mbi.AllocationBase;
        lastIsModule = !ModuleFileName(static_cast<HMODULE>(mbi.AllocationBase)).empty();
      }
      if (!lastIsModule) total += int64_t(mbi.RegionSize);
    }
    uintptr_t next = reinterpret_cast<uintptr_t>(mbi.BaseAddress) + mbi.RegionSize;
    // Stops when the next address wraps round at the top of the address space; otherwise the walk
    // would start again from the bottom.
    if (next <= address) break;
    address = next;
  }
  return total;
}

}  // namespace

int64_t ExceptionCounter() {
  return g_exceptionCounter;
}

int64_t ReporterStartTime() {
  return g_startTime;
}

// The value is subtracted from `CounterMilliseconds()` for the program up time, so it must be
// counted from the same origin.
void SetReporterStartTime(int64_t milliseconds) {
  g_startTime = milliseconds;
}

bool ReporterIsRuntimePackage() {
  return g_runtimePackage;
}

void SetReporterIsRuntimePackage(bool value) {
  g_runtimePackage = value;
}

// Shows the largest unit that applies and the one below it: 93784 seconds give "1 day 2 hours ",
// 125 give "2 minutes 5 seconds ". The text ends in a blank, and 0 seconds give an empty text.
std::string DurationText(int64_t seconds) {
  if (seconds < 0) seconds = 0;
  const int64_t days = seconds / 86400;
  const int64_t hours = (seconds / 3600) % 24;
  int64_t first = days, second = hours;
  const char* firstUnit = "day";
  const char* secondUnit = "hour";
  if (days == 0) {
    first = hours;
    second = (seconds / 60) % 60;
    firstUnit = "hour";
    secondUnit = "minute";
    if (hours == 0) {
      // At this point `second` holds the minutes, so they must move up before it is overwritten
      // with the seconds.
      first = second;
      second = seconds % 60;
      firstUnit = "minute";
      secondUnit = "second";
    }
  }
  auto part = [](int64_t n, const char* unit) {
    // A zero part is left out, so exactly one day reads "1 day " with no hours.
    if (n == 0) return std::string();
    return Int64ToText(n) + " " + unit + (n == 1 ? " " : "s ");
  };
  return part(first, firstUnit) + part(second, secondUnit);
}

// The order of the `Add` calls is the order of the lines in the report. Each call of this function
// also uses up one exception number, so building the header twice for one exception counts it
// twice.
std::vector<ReportLine> BuildHeaderLines(TIZEException& e) {
  HeaderLines h;
  h.Add("date/time", [&](std::string& v) {
    // The time stored in the exception object is used, not the time at which the header is built.
    const SYSTEMTIME& t = e.CreationTime();
    v = Digits(t.wYear, 4) + "-" + Digits(t.wMonth, 2) + "-" + Digits(t.wDay, 2) + ", " + Digits(t.wHour, 2) + ":" +
        Digits(t.wMinute, 2) + ":" + Digits(t.wSecond, 2) + ", " + IntToText(t.wMilliseconds) + "ms";
    return true;
  });
  h.Add("computer name", [&](std::string& v) {
    char buf[MAX_COMPUTERNAME_LENGTH + 2];
    DWORD n = sizeof(buf);
    if (!GetComputerNameA(buf, &n)) return false;
    // On success `n` is the length without the terminating zero. For the user name below it
    // includes the zero, which is why that text is read as a C string instead.
    v.assign(buf, n);
    return true;
  });
  h.Add("wts client name", WtsClientName);
  h.Add("user name", [&](std::string& v) {
    char buf[257];
    DWORD n = sizeof(buf);
    if (!GetUserNameA(buf, &n)) return false;
    v = buf;
    if (IsAdministrator()) v += "  <admin>";
    return true;
  });
  h.Add("registered owner", [&](std::string& v) {
    const std::string key = std::string("Software\\Microsoft\\Windows") + (IsNtFamily() ? " NT" : "") + "\\CurrentVersion";
    const std::string owner = RegReadString(HKEY_LOCAL_MACHINE, key, "RegisteredOwner");
    const std::string organization = RegReadString(HKEY_LOCAL_MACHINE, key, "RegisteredOrganization");
    if (owner.empty() && organization.empty()) return false;
    v = owner;
    if (!organization.empty()) v += " / " + organization;
    return true;
  });
  h.Add("operating system", [&](std::string& v) {
    const TOS& os = OsVersionText();
    v = os.description + " build " + IntToText(int32_t(os.build));
    return true;
  });
  h.Add("system language", [&](std::string& v) {
    char buf[256];
    if (!GetLocaleInfoA(0x800, 0x1001, buf, sizeof(buf))) return false;
    v = buf;
    return true;
  });
  h.Add("system up time", [&](std::string& v) {
    LARGE_INTEGER count, frequency;
    // A frequency of zero has to be refused, as it is the divisor in the next step.
    if (!QueryPerformanceCounter(&count) || !QueryPerformanceFrequency(&frequency) || !frequency.QuadPart) return false;
    v = DurationText(count.QuadPart / frequency.QuadPart);
    return true;
  });
  h.Add("program up time", [&](std::string& v) {
    const int64_t now = CounterMilliseconds();
    if (!now) return false;
    const int64_t elapsed = now - ReporterStartTime();
    // Under a second `DurationText` would get 0 and return an empty text, so milliseconds are
    // shown: 850 gives "850 milliseconds", 61500 gives "1 minute 1 second ". A negative difference
    // is shown as 0.
    v = elapsed < 1000 ? Int64ToText(elapsed < 0 ? 0 : elapsed) + " milliseconds" : DurationText(elapsed / 1000);
    return true;
  });
  h.Add([&](std::string& n, std::string& v) {
    // Only the name of processor 0 is shown; the others are merely counted. Keys are numbered from
    // 0, so `count` is also the number of the next key to try, and the first gap ends the count.
    std::string name = RegReadString(HKEY_LOCAL_MACHINE, std::string(kProcessorKey) + "0", "ProcessorNameString");
    name = CollapseBlanks(name);
    TrimCharSet(name);
    if (name.empty()) return false;
    // One more for every further processor key that holds a name, at most 16 in all.
    int count = 1;
    while (count < kMaxCountedProcessors &&
           !RegReadString(HKEY_LOCAL_MACHINE, std::string(kProcessorKey) + IntToText(count), "ProcessorNameString").empty())
      ++count;
    if (count == 1) {
      n = "processor";
      v = name;
    } else {
      n = "processors";
      v = IntToText(count) + "x " + name;
    }
    return true;
  });
  h.Add("physical memory", [&](std::string& v) {
    uint64_t free = 0, total = 0;
    MEMORYSTATUSEX ex;
    // The size must be filled in before the call, or Windows refuses it; the older call below
    // serves as the fallback.
    ex.dwLength = sizeof(ex);
    if (GlobalMemoryStatusEx(&ex)) {
      free = ex.ullAvailPhys;
      total = ex.ullTotalPhys;
    } else {
      MEMORYSTATUS ms;
      ms.dwLength = sizeof(ms);
      GlobalMemoryStatus(&ms);
      free = ms.dwAvailPhys;
      total = ms.dwTotalPhys;
    }
    const uint64_t mb = 1024 * 1024;
    // Adding half a megabyte rounds to the nearest one: 1.5 MB shows as 2, where plain division
    // would give 1.
    v = Int64ToText(int64_t((free + mb / 2) / mb)) + "/" + Int64ToText(int64_t((total + mb / 2) / mb)) +
        " MB (free/total)";
    return true;
  });
  h.Add("system resources", [&](std::string& v) {
    if (IsNtFamily()) return false;
    v = Digits(FreeSystemResources16(1), 2) + "/" + Digits(FreeSystemResources16(2), 2) + " (gdi/user)";
    return true;
  });
  h.Add("free disk space", [&](std::string& v) {
    const std::string current = CurrentDirectory();
    const std::string exe = ExeFileName();
    std::vector<std::string> roots;
    // The drive of the current directory comes first, and that of the executable follows only if
    // its letter differs, ignoring case, so no drive is listed twice.
    if (IsDriveLetterPath(current)) roots.push_back(current.substr(0, 2) + "\\");
    if (IsDriveLetterPath(exe) && (roots.empty() || toupper(static_cast<unsigned char>(exe[0])) !=
                                                          toupper(static_cast<unsigned char>(roots[0][0]))))
      roots.push_back(exe.substr(0, 2) + "\\");
    for (const std::string& root : roots) {
      const std::string text = DriveFreeSpace(root);
      // A drive that can't be queried is skipped without losing the other; the line is dropped
      // only when neither gives a text.
      if (text.empty()) continue;
      if (!v.empty()) v += " ";
      v += text;
    }
    return !v.empty();
  });
  h.Add("display mode", [&](std::string& v) {
    const ZWindowDC dc(nullptr);
    if (!dc) return false;
    // The colour depth is bits per plane times planes, for example 32 * 1 = 32.
    const int bits = GetDeviceCaps(dc.get(), BITSPIXEL) * GetDeviceCaps(dc.get(), PLANES);
    v = IntToText(GetSystemMetrics(SM_CXSCREEN)) + "x" + IntToText(GetSystemMetrics(SM_CYSCREEN)) + ", " +
        IntToText(bits) + " bit";
    return true;
  });
  h.Add("process id", [&](std::string& v) {
    v = IntToHexPadded(GetCurrentProcessId(), 1, '0');
    return true;
  });
  h.Add("allocated memory", [&](std::string& v) {
    v = ByteSizeToText(AllocatedMemory());
    return true;
  });
  h.Add("command line", [&](std::string& v) {
    // A command line that holds only the program name adds nothing to the executable line, so it
    // is left out.
    if (ParamCount() <= 0) return false;
    v = GetCommandLineA();
    return true;
  });
  h.Add("executable", [&](std::string& v) {
    v = ExtractFileName(ExeFileName());
    return !v.empty();
  });
  // Looked up once, outside the guards, because several of the lines below share both handles.
  HMODULE current = ReporterModule();
  HMODULE exe = GetModuleHandleA(nullptr);
  h.Add("current module", [&](std::string& v) {
    // The line appears only when the reporter's code sits in a module other than the executable.
    if (current == exe) return false;
    v = ExtractFileName(ModuleFileName(current));
    return !v.empty();
  });
  h.Add([&](std::string& n, std::string& v) {
    const bool isExe = ReporterIsRuntimePackage() || current == exe;
    const std::string file = ModuleFileName(isExe ? exe : current);
    WIN32_FILE_ATTRIBUTE_DATA data;
    FILETIME local;
    SYSTEMTIME t;
    // Each step fills the input of the next, and `||` stops at the first failure. The file time is
    // converted to local time before it is split into date and time.
    if (!GetFileAttributesExA(file.c_str(), GetFileExInfoStandard, &data) ||
        !FileTimeToLocalFileTime(&data.ftLastWriteTime, &local) || !FileTimeToSystemTime(&local, &t))
      return false;
    n = isExe ? "exec. date/time" : "module date/time";
    v = Digits(t.wYear, 4) + "-" + Digits(t.wMonth, 2) + "-" + Digits(t.wDay, 2) + " " + Digits(t.wHour, 2) + ":" +
        Digits(t.wMinute, 2) + "\r\n";
    return true;
  });
  h.Add("version", [&](std::string& v) {
    // A version text held by the exception wins; the file's version number is only the fallback,
    // and 0 there means that none was found.
    v = e.VersionText();
    if (!v.empty()) return true;
    const uint64_t number = GetFileVersionNumber(ModuleFileName(current));
    if (!number) return false;
    v = VersionToText(number);
    return true;
  });
  h.Add("bde version", [&](std::string& v) {
    // Only asks for a library that is already loaded in the process; it never loads it.
    HMODULE bde = GetModuleHandleA("idapi32.dll");
    if (!bde) return false;
    const uint64_t number = GetFileVersionNumber(ModuleFileName(bde));
    if (!number) return false;
    v = VersionToText(number);
    return true;
  });
  h.Add("compiled with", [&](std::string& v) {
    v = kCompilerText;
    return true;
  });
  h.Add("zelExcept version", [&](std::string& v) {
    v = kReporterVersionText;
    return true;
  });
  const std::string plugins = e.GetSettingRawText("Plugins");
  // Fields of the list are numbered from 1, hence the start at 1 and the `<=`.
  for (int i = 1, count = FieldCount(plugins, '|'); i <= count; ++i) {
    const std::string name = FieldOfList(plugins, i, '|');
    h.Add([&](std::string& n, std::string& v) {
      ReportPlugin plugin;
      // Unknown plugins, and those marked to be calculated later, get no line here.
      if (!FindReportPlugin(name, &plugin) || plugin.calculatedLater) return false;
      n = plugin.name;
      // The form that takes the exception is preferred. With neither form present the value is
      // empty, but the line is still added.
      v = plugin.withException ? plugin.withException(&e) : plugin.plain ? plugin.plain() : std::string();
      return true;
    });
  }
  h.Add("callstack crc", [&](std::string& v) {
    // A placeholder that holds the line's place in the fixed order.
    v = "will be calculated soon";
    return true;
  });
  h.Add("exception number", [&](std::string& v) {
    // The interlocked step gives reports built at the same time different numbers; the first one
    // gets 1.
    v = Int64ToText(InterlockedIncrement64(&g_exceptionCounter));
    return true;
  });
  h.Add("exception class", [&](std::string& v) {
    // A report for a frozen program has no exception class, and its message comes from
    // `FrozenMsg()` instead.
    if (e.ExceptType() == kExceptTypeFrozen) return false;
    v = e.ExceptClass();
    return true;
  });
  h.Add("exception message", [&](std::string& v) {
    if (e.ExceptType() == kExceptTypeFrozen) {
      v = e.FrozenMsg();
      return true;
    }
    const std::string message = e.ExceptMessage();
    // A message that only repeats the class name would say nothing new, so it gets no line.
    if (message == e.ExceptClass()) return false;
    v = message;
    // Line breaks would split the entry over several lines. "a\r\nb" first becomes "a", two
    // blanks, "b", and collapsing then leaves "a b".
    for (char& c : v)
      if (c == '\r' || c == '\n') c = ' ';
    v = CollapseBlanks(v);
    return true;
  });
  return h.Take();
}

}  // namespace zel
