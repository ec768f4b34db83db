// Debug-map reader against the system's debug helper on the same module and addresses:
// load time of the module's packed map (and of its map text), then one million look-ups
// of random code addresses by GetAddressInfo (and by the map's own searches), side by side
// with dbghelp's SymFromAddr and SymGetLineFromAddr64.
//
// Run: $WINE64 build/win64/bin/map_bench.exe [lookups] [map text file]
#include <windows.h>

#include "benchClock.h"
#include <dbghelp.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "zelMapFile.h"

namespace {

using bench::Best;
using bench::Now;

std::string ReadAll(const std::string& path) {
  std::string data;
  zel::ReadWholeFile(path, &data);
  return data;
}

}  // namespace

int main(int argc, char** argv) {
  const size_t lookups = argc > 1 ? size_t(strtoull(argv[1], nullptr, 10)) : 1000000;
  char self[MAX_PATH];
  GetModuleFileNameA(nullptr, self, MAX_PATH);
  std::string dir(self);
  dir = dir.substr(0, dir.find_last_of('\\') + 1);
  const std::string dll = dir + "vtxmod_dwarf4.dll";
  HMODULE module = LoadLibraryA(dll.c_str());
  if (!module) {
    printf("cannot load %s\n", dll.c_str());
    return 1;
  }

  // ---- Load times ----
  const double packedLoad = Best(20, [&] { zel::TMapFile map(true, module, dll); });
  zel::MapFilePtr map = zel::MapFileOfAddress(reinterpret_cast<uintptr_t>(module) + 0x1000);
  if (!map->valid()) {
    printf("no debug map in %s\n", dll.c_str());
    return 1;
  }
  printf("packed map of %s: %zu units, %zu publics, %zu lines\n", dll.c_str(),
         map->segments().size(), map->publics().size(), map->lines().size());
  printf("  load (resource, decipher, inflate, tables), best of 20: %8.3f ms\n", packedLoad * 1e3);
  const std::string textPath = argc > 2 ? argv[2] : std::string();
  if (!textPath.empty()) {
    const std::string text = ReadAll(textPath);
    const double textLoad = Best(5, [&] {
      zel::TMapFile t(map->codeStart(), map->codeEnd(), map->dataStart(), map->dataEnd());
      t.ParseMapText(text);
      t.Finish(true);
    });
    printf("  map text parse (%zu bytes), best of 5:                %8.3f ms\n", text.size(), textLoad * 1e3);
  }

  HANDLE process = GetCurrentProcess();
  SymSetOptions(SYMOPT_LOAD_LINES | SYMOPT_UNDNAME);
  double t0 = Now();
  if (!SymInitialize(process, nullptr, FALSE)) {
    printf("SymInitialize failed\n");
    return 1;
  }
  const DWORD64 symBase = SymLoadModuleEx(process, nullptr, dll.c_str(), nullptr,
                                          reinterpret_cast<DWORD64>(module), 0, nullptr, 0);
  // The first query makes dbghelp read the module's debug information (deferred loads).
  char symBuffer[sizeof(SYMBOL_INFO) + 256];
  SYMBOL_INFO* sym = reinterpret_cast<SYMBOL_INFO*>(symBuffer);
  sym->SizeOfStruct = sizeof(SYMBOL_INFO);
  sym->MaxNameLen = 255;
  DWORD64 displacement = 0;
  SymFromAddr(process, map->publics()[map->publics().size() / 2].address, &displacement, sym);
  const double dbghelpLoad = Now() - t0;
  IMAGEHLP_MODULE64 moduleInfo;
  moduleInfo.SizeOfStruct = sizeof(moduleInfo);
  const char* kinds[] = {"none", "coff", "codeview", "pdb", "export", "deferred", "sym", "dia", "virtual"};
  const bool haveInfo = SymGetModuleInfo64(process, reinterpret_cast<DWORD64>(module), &moduleInfo);
  printf("dbghelp: SymInitialize + SymLoadModuleEx + first SymFromAddr: %8.3f ms (module %s, symbols: %s%s)\n",
         dbghelpLoad * 1e3, symBase ? "loaded" : "not loaded",
         haveInfo && moduleInfo.SymType < 9 ? kinds[moduleInfo.SymType] : "?",
         haveInfo && moduleInfo.LineNumbers ? ", lines" : "");

  // ---- Look-ups of the same random code addresses ----
  std::mt19937_64 gen(42);
  std::vector<uintptr_t> addresses(lookups);
  for (uintptr_t& a : addresses) a = map->codeStart() + gen() % (map->codeEnd() - map->codeStart());

  std::string module_, unit, proc;
  int32_t line = 0;
  uintptr_t procAddress = 0;
  size_t named = 0;
  t0 = Now();
  for (uintptr_t a : addresses)
    named += zel::GetAddressInfo(a, &module_, &unit, &line, &procAddress, &proc) && !proc.empty();
  const double ours = Now() - t0;

  size_t withLine = 0;
  t0 = Now();
  for (uintptr_t a : addresses) {
    zel::TMfSegment s = zel::FindSegment(map.get(), true, a);
    zel::TMfPublic p = zel::FindMapItem(map.get(), a);
    withLine += zel::FindLineOfAddress(map.get(), a, nullptr) > 0;
  }
  const double searches = Now() - t0;

  size_t symNamed = 0, symLines = 0, sameName = 0, sameLine = 0;
  IMAGEHLP_LINE64 info;
  t0 = Now();
  for (uintptr_t a : addresses) {
    displacement = 0;
    symNamed += SymFromAddr(process, a, &displacement, sym) != FALSE;
    DWORD lineDisplacement = 0;
    info.SizeOfStruct = sizeof(info);
    symLines += SymGetLineFromAddr64(process, a, &lineDisplacement, &info) != FALSE;
  }
  const double dbghelp = Now() - t0;

  // Agreement where dbghelp answers, on a sample (not timed).
  size_t sampled = 0, bothNamed = 0, bothLines = 0;
  for (size_t i = 0; i < addresses.size(); i += 97, ++sampled) {
    const uintptr_t a = addresses[i];
    zel::GetAddressInfo(a, &module_, &unit, &line, &procAddress, &proc);
    displacement = 0;
    if (SymFromAddr(process, a, &displacement, sym)) {
      ++bothNamed;
      sameName += a - displacement == procAddress;
    }
    DWORD lineDisplacement = 0;
    info.SizeOfStruct = sizeof(info);
    if (SymGetLineFromAddr64(process, a, &lineDisplacement, &info)) {
      ++bothLines;
      sameLine += int32_t(info.LineNumber) == line;
    }
  }

  printf("%zu look-ups of random code addresses:\n", lookups);
  printf("  GetAddressInfo (module cache, unit, procedure, line): %8.3f s  %8.2f us each  (%zu named)\n",
         ours, ours * 1e6 / double(lookups), named);
  printf("  the map's searches alone (segment, public, line):     %8.3f s  %8.2f us each  (%zu with a line)\n",
         searches, searches * 1e6 / double(lookups), withLine);
  printf("  dbghelp SymFromAddr + SymGetLineFromAddr64:           %8.3f s  %8.2f us each  (%zu named, %zu lines)\n",
         dbghelp, dbghelp * 1e6 / double(lookups), symNamed, symLines);
  printf("  ratio dbghelp / GetAddressInfo: %.2f; dbghelp / searches: %.2f\n", dbghelp / ours, dbghelp / searches);
  printf("  of %zu sampled addresses dbghelp names %zu (same procedure start: %zu) and gives the line of %zu\n"
         "  (same line: %zu)\n", sampled, bothNamed, sameName, bothLines, sameLine);
  SymCleanup(process);
  return 0;
}
