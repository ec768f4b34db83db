// Load and unload of the module as it is against the module as it was, in one process.
//
// A: vtxmod.dll, the product: every unit of its libraries linked in, their C++ interface
//    exported (some 5,300 names), and in the 32-bit build the tool chain's unwinder DLL
//    (libgcc_s_dw2-1.dll, which imports libwinpthread-1.dll) among its imports.
// B: vtxmod_reached.dll, the same sources and libraries linked as before: only what the
//    entry point reaches, zelTraceProcess (and the timing exports) exported, system DLLs
//    imported only.
// Both run the same start-up of every unit at load and the same shut-down at FreeLibrary.
//
// Each round of a side, timed with the performance counter:
//   map     LoadLibraryExA(DONT_RESOLVE_DLL_REFERENCES): the image mapped, relocated if it
//           must be, and entered in the loader's list; no import is loaded, no entry point
//           runs.
//   unmap   FreeLibrary of that mapping.
//   load    LoadLibraryA: mapping, imports, the run time's start (static constructors) and
//           the entry point, which starts every unit.
//   startup the units' start-up within the load, as the module measured it
//           (module::StartupSeconds, called after the load).
//   unload  FreeLibrary: the entry point, which shuts every unit down, the run time's exit
//           table, unmapping, and the imported DLLs that nothing else holds.
//   detach  the unload up to the loader's unload notification (LdrRegisterDllNotification),
//           which comes after the entry points and exit tables have run and before the image
//           is unmapped.
//   shutdown the units' shut-down within the unload (module::ShutdownSeconds). The module is
//           gone when FreeLibrary returns, so the figure is read in that notification.
// Two sets of rounds, each a warm-up round of each side, then rounds alternating A B A B:
//   alone   the process holds only what the bench itself imports, so every load also loads
//           the system DLLs that the module imports, and every unload frees them again;
//   host    the process holds every DLL that either side imports, as a host of the module
//           does (its windows, COM and network DLLs, and in the 32-bit build the tool
//           chain's unwinder, which a host built with the same tool chain imports itself),
//           so that the figures are the module's own.
//
// Run: $WINE64 build/win64/bin/modload_bench.exe [--rounds N]  (default 15, at least 7)
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "benchClock.h"

namespace {

// The loader's notification of a module mapped or unmapped.
struct DllNotificationData {
  ULONG flags;
  const void* fullName;  // UNICODE_STRING*
  const void* baseName;  // UNICODE_STRING*
  void* base;
  ULONG sizeOfImage;
};
constexpr ULONG kDllUnloaded = 2;
using DllNotification = void(CALLBACK*)(ULONG reason, const DllNotificationData* data, void* context);
using RegisterDllNotification = LONG(NTAPI*)(ULONG flags, DllNotification callback, void* context, void** cookie);
using SecondsFunction = double (*)();

const char kStartupExport[] = "_ZN6module14StartupSecondsEv";
const char kShutdownExport[] = "_ZN6module15ShutdownSecondsEv";

// The module being unloaded and what its unload notification found.
struct UnloadWatch {
  void* base = nullptr;
  SecondsFunction shutdownSeconds = nullptr;
  bool seen = false;    // the notification came
  bool mapped = false;  // and the module's code was still there
  double seconds = 0;
  double at = 0;
};
UnloadWatch g_watch;

bool Executable(const void* address) {
  MEMORY_BASIC_INFORMATION info;
  if (!VirtualQuery(address, &info, sizeof info)) return false;
  return info.State == MEM_COMMIT &&
         (info.Protect & (PAGE_EXECUTE | PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY));
}

// Runs under the loader's lock: reads one figure and returns.
void CALLBACK OnDllNotification(ULONG reason, const DllNotificationData* data, void*) {
  if (reason != kDllUnloaded || !data || data->base != g_watch.base || g_watch.seen) return;
  g_watch.at = bench::Now();
  g_watch.seen = true;
  g_watch.mapped =
      g_watch.shutdownSeconds && Executable(reinterpret_cast<const void*>(g_watch.shutdownSeconds));
  if (g_watch.mapped) g_watch.seconds = g_watch.shutdownSeconds();
}

bool WatchUnloads() {
  auto reg = reinterpret_cast<RegisterDllNotification>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "LdrRegisterDllNotification")));
  void* cookie = nullptr;
  return reg && reg(0, OnDllNotification, nullptr, &cookie) == 0;
}

// The figures of one round of one side, in seconds.
enum Figure { kMap, kUnmap, kLoad, kStartup, kUnload, kDetach, kShutdown, kFigures };
struct Round {
  double f[kFigures] = {};
  bool shutdownSeen = false;
};

struct Side {
  const char* name;
  std::string path;
  std::string failure;  // set when a round could not run
  std::vector<std::string> imports;
};

template <typename F>
F Export(HMODULE module, const char* name) {
  return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

bool RunRound(Side& side, Round& r) {
  double t = bench::Now();
  HMODULE mapped = LoadLibraryExA(side.path.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
  r.f[kMap] = bench::Now() - t;
  if (!mapped) {
    side.failure = "cannot map " + side.path + " (error " + std::to_string(GetLastError()) + ")";
    return false;
  }
  t = bench::Now();
  FreeLibrary(mapped);
  r.f[kUnmap] = bench::Now() - t;

  t = bench::Now();
  HMODULE module = LoadLibraryA(side.path.c_str());
  r.f[kLoad] = bench::Now() - t;
  if (!module) {
    side.failure = "cannot load " + side.path + " (error " + std::to_string(GetLastError()) + ")";
    return false;
  }
  auto startup = Export<SecondsFunction>(module, kStartupExport);
  auto shutdown = Export<SecondsFunction>(module, kShutdownExport);
  if (!startup || !shutdown) {
    side.failure = side.path + " exports no " + (startup ? kShutdownExport : kStartupExport);
    FreeLibrary(module);
    return false;
  }
  r.f[kStartup] = startup();

  g_watch = UnloadWatch{};
  g_watch.base = module;
  g_watch.shutdownSeconds = shutdown;
  t = bench::Now();
  FreeLibrary(module);
  r.f[kUnload] = bench::Now() - t;
  r.shutdownSeen = g_watch.seen && g_watch.mapped;
  r.f[kDetach] = g_watch.at - t;
  r.f[kShutdown] = g_watch.seconds;
  g_watch = UnloadWatch{};
  if (GetModuleHandleA(side.path.c_str())) {
    side.failure = side.path + " is still loaded after FreeLibrary";
    return false;
  }
  return true;
}

// What the image carries, read from the loaded module's own headers (our image, mapped by
// the loader a moment ago): exported names, imported DLLs, size.
struct ImageFacts {
  DWORD exports = 0;
  DWORD size = 0;
  std::vector<std::string> imports;
};

ImageFacts FactsOf(HMODULE module) {
  ImageFacts facts;
  const auto* base = reinterpret_cast<const BYTE*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  facts.size = nt->OptionalHeader.SizeOfImage;
  const IMAGE_DATA_DIRECTORY& ex = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  if (ex.VirtualAddress && ex.Size)
    facts.exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + ex.VirtualAddress)->NumberOfNames;
  const IMAGE_DATA_DIRECTORY& im = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (im.VirtualAddress && im.Size) {
    for (const auto* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + im.VirtualAddress); d->Name;
         ++d)
      facts.imports.push_back(reinterpret_cast<const char*>(base + d->Name));
  }
  return facts;
}

// Describes a side: its file, what it carries and imports, and where the loader took the
// imported DLLs that are not the system's from.
bool Describe(Side& side) {
  HMODULE module = LoadLibraryA(side.path.c_str());
  if (!module) {
    std::printf("%s: cannot load %s (error %lu)\n", side.name, side.path.c_str(), GetLastError());
    return false;
  }
  char loaded[MAX_PATH];
  GetModuleFileNameA(module, loaded, MAX_PATH);
  const ImageFacts facts = FactsOf(module);
  side.imports = facts.imports;
  std::string imports;
  for (const std::string& name : facts.imports) imports += " " + name;
  std::printf("%s %s: %lu exported names, image %lu KB, imports%s\n", side.name, loaded,
              static_cast<unsigned long>(facts.exports), static_cast<unsigned long>(facts.size / 1024),
              imports.c_str());
  // The DLLs it imports from outside the system: where the loader took them from.
  std::vector<std::string> own;
  for (const std::string& name : facts.imports) {
    HMODULE dll = GetModuleHandleA(name.c_str());
    if (!dll) continue;
    GetModuleFileNameA(dll, loaded, MAX_PATH);
    if (_strnicmp(loaded, side.path.c_str(), side.path.find_last_of('\\') + 1)) continue;
    std::printf("%s   %s loaded from %s\n", side.name, name.c_str(), loaded);
    own.push_back(name);
  }
  FreeLibrary(module);
  for (const std::string& name : own)
    if (GetModuleHandleA(name.c_str()))
      std::printf("%s   %s stays loaded after FreeLibrary of %s: the rounds' loads find it there\n", side.name,
                  name.c_str(), side.name);
  return true;
}

double Median(std::vector<double> v) { return bench::Comparison::Median(std::move(v)); }
double Min(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }
double Max(const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); }

// One line per figure: median and range of each side, then the median ratio A/B and its range.
void PrintFigure(const char* label, const std::vector<Round>& a, const std::vector<Round>& b, Figure f) {
  bench::Comparison c;
  for (size_t i = 0; i < a.size(); ++i) {
    c.a.push_back(a[i].f[f]);
    c.b.push_back(b[i].f[f]);
    c.ratio.push_back(c.b.back() > 0 ? c.a.back() / c.b.back() : 0);
  }
  std::printf("%-15s A %8.3f ms (%.3f-%.3f), B %8.3f ms (%.3f-%.3f), A/B median %.3f (range %.3f-%.3f, %zu rounds)\n",
              label, c.MedianA() * 1e3, Min(c.a) * 1e3, Max(c.a) * 1e3, c.MedianB() * 1e3, Min(c.b) * 1e3,
              Max(c.b) * 1e3, c.MedianRatio(), c.MinRatio(), c.MaxRatio(), c.ratio.size());
}

// The share of one figure in another, per side: median and range over the rounds.
void PrintShare(const char* label, const std::vector<Round>& a, const std::vector<Round>& b, Figure part,
                Figure whole) {
  std::vector<double> sa, sb;
  for (const Round& r : a) sa.push_back(r.f[whole] > 0 ? 100 * r.f[part] / r.f[whole] : 0);
  for (const Round& r : b) sb.push_back(r.f[whole] > 0 ? 100 * r.f[part] / r.f[whole] : 0);
  std::printf("%-15s A %.1f%% (%.1f-%.1f), B %.1f%% (%.1f-%.1f)\n", label, Median(sa), Min(sa), Max(sa), Median(sb),
              Min(sb), Max(sb));
}

// One set of rounds: a warm-up round of each side, then `rounds` rounds A B A B, and the
// lines of their figures.
bool RunSet(const char* set, Side (&sides)[2], int rounds) {
  std::vector<Round> a, b;
  for (int i = -1; i < rounds; ++i) {
    Round ra, rb;
    if (!RunRound(sides[0], ra) || !RunRound(sides[1], rb)) {
      for (const Side& s : sides)
        if (!s.failure.empty()) std::printf("%s: %s\n", s.name, s.failure.c_str());
      return false;
    }
    if (i < 0) continue;  // the warm-up round
    a.push_back(ra);
    b.push_back(rb);
  }
  bool seen = true;
  for (size_t i = 0; i < a.size(); ++i) seen = seen && a[i].shutdownSeen && b[i].shutdownSeen;

  std::printf("%s, %d-bit: %d rounds A B A B after a warm-up round of each\n", set, int(sizeof(void*) * 8),
              rounds);
  PrintFigure("map", a, b, kMap);
  PrintFigure("unmap", a, b, kUnmap);
  PrintFigure("load", a, b, kLoad);
  PrintFigure("startup", a, b, kStartup);
  PrintFigure("unload", a, b, kUnload);
  if (seen) {
    PrintFigure("detach", a, b, kDetach);
    PrintFigure("shutdown", a, b, kShutdown);
  } else
    std::printf("shutdown        not measured: the unload notification did not come with the module mapped in "
                "every round; unload is FreeLibrary as a whole\n");
  PrintShare("startup/load", a, b, kStartup, kLoad);
  if (seen) PrintShare("shutdown/unload", a, b, kShutdown, kUnload);
  std::fflush(stdout);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 15;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--rounds") && i + 1 < argc) {
      rounds = std::atoi(argv[++i]);
    } else {
      std::printf("usage: modload_bench [--rounds N]  (N at least 7, default 15)\n");
      return 2;
    }
  }
  if (rounds < 7) {
    std::printf("rounds: %d is fewer than 7; running 7\n", rounds);
    rounds = 7;
  }
  char self[MAX_PATH];
  GetModuleFileNameA(nullptr, self, MAX_PATH);
  std::string dir(self);
  dir = dir.substr(0, dir.find_last_of('\\') + 1);
  Side sides[2] = {{"A", dir + "vtxmod.dll", {}, {}}, {"B", dir + "vtxmod_reached.dll", {}, {}}};

  std::printf("A: the module as it is: every unit of its libraries, their interface exported%s\n",
              sizeof(void*) == 4 ? ", the tool chain's unwinder DLL imported" : "");
  std::printf("B: the module as it was, from the same sources: what the entry point reaches, only "
              "zelTraceProcess and the timing exports exported, system DLLs only\n");
  std::printf("Both start every unit at load and shut every unit down at FreeLibrary.\n");
  for (Side& s : sides)
    if (!Describe(s)) return 1;
  if (!WatchUnloads()) {
    std::printf("the loader offers no unload notification: shutdown is not measured\n");
  }
  std::printf("map: LoadLibraryExA with DONT_RESOLVE_DLL_REFERENCES (mapped and relocated, no imports, no entry "
              "point); unmap: its FreeLibrary\n");
  std::printf("load: LoadLibraryA (mapping, imports, static constructors, entry point); startup: the units' "
              "start-up in it, as the module timed it\n");
  std::printf("unload: FreeLibrary (entry point, exit table, unmapping); detach: the unload up to the loader's "
              "unload notification, which comes after the entry points ran and before the unmapping; shutdown: "
              "the units' shut-down in it, as the module timed it, read in that notification\n");

  std::printf("alone: the bench holds only the DLLs it imports itself, so each load also loads the module's "
              "system DLLs and each unload frees them\n");
  if (!RunSet("alone", sides, rounds)) return 1;
  // The host's DLLs: every import of either side, from the same places the loader takes
  // them from for the module (the system folder, and the module's folder, which is the
  // bench's own).
  std::vector<HMODULE> held;
  std::string names, besides;
  for (const Side& s : sides) {
    for (const std::string& name : s.imports) {
      if (GetModuleHandleA(name.c_str())) continue;
      HMODULE dll = LoadLibraryA(name.c_str());
      if (!dll) {
        std::printf("host: cannot load %s (error %lu)\n", name.c_str(), GetLastError());
        return 1;
      }
      held.push_back(dll);
      names += " " + name;
      char path[MAX_PATH];
      GetModuleFileNameA(dll, path, MAX_PATH);
      if (!_strnicmp(path, dir.c_str(), dir.size())) besides += std::string(" ") + path;
    }
  }
  std::printf("host: the bench holds every DLL that either side imports, as a host of the module does; it "
              "loaded%s%s%s\n",
              names.c_str(), besides.empty() ? "" : "; from the bench's folder:", besides.c_str());
  if (!RunSet("host", sides, rounds)) return 1;
  for (HMODULE dll : held) FreeLibrary(dll);
  std::fflush(stdout);
  return 0;
}
