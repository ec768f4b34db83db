// Debug-map reader against the system's debug helper on the same module and addresses.
//
// Look-ups: GetAddressInfo (module, unit, procedure and line of an address) against dbghelp's
// SymFromAddr + SymGetLineFromAddr64 (procedure and line), the same random code addresses
// of the module on both sides, in alternating rounds. Load: the module's debug information
// read anew, from its embedded packed map on our side and from its DWARF sections by
// dbghelp (the module unloaded from dbghelp and loaded again, with one query to make it
// read the information).
//
// Run: $WINE64 build/win64/bin/map_bench.exe [addresses per round]
#include <windows.h>

#include "benchClock.h"
#include <dbghelp.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "zelMapFile.h"

int main(int argc, char** argv) {
  const size_t count = argc > 1 ? size_t(strtoull(argv[1], nullptr, 10)) : 100000;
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
  zel::MapFilePtr map = zel::MapFileOfAddress(reinterpret_cast<uintptr_t>(module) + 0x1000);
  if (!map->valid()) {
    printf("no debug map in %s\n", dll.c_str());
    return 1;
  }
  printf("%s: %zu units, %zu publics, %zu lines\n", dll.c_str(), map->segments().size(),
         map->publics().size(), map->lines().size());

  HANDLE process = GetCurrentProcess();
  SymSetOptions(SYMOPT_LOAD_LINES | SYMOPT_UNDNAME);
  if (!SymInitialize(process, nullptr, FALSE)) {
    printf("SymInitialize failed\n");
    return 1;
  }
  const DWORD64 base = reinterpret_cast<DWORD64>(module);
  char symBuffer[sizeof(SYMBOL_INFO) + 256];
  SYMBOL_INFO* sym = reinterpret_cast<SYMBOL_INFO*>(symBuffer);
  auto dbghelpLoad = [&] {
    SymLoadModuleEx(process, nullptr, dll.c_str(), nullptr, base, 0, nullptr, 0);
    // dbghelp defers reading until the first query.
    sym->SizeOfStruct = sizeof(SYMBOL_INFO);
    sym->MaxNameLen = 255;
    DWORD64 displacement = 0;
    SymFromAddr(process, map->publics()[map->publics().size() / 2].address, &displacement, sym);
  };
  dbghelpLoad();
  IMAGEHLP_MODULE64 info;
  info.SizeOfStruct = sizeof(info);
  if (!SymGetModuleInfo64(process, base, &info) || info.SymType != SymDia || !info.LineNumbers)
    printf("dbghelp: symbols of type %d, lines %s\n", SymGetModuleInfo64(process, base, &info) ? int(info.SymType) : -1,
           info.LineNumbers ? "yes" : "no");

  // The same code addresses on both sides: random ones that dbghelp names with a line
  // (Wine's dbghelp knows the procedures of about half the code), so that both sides
  // answer every look-up.
  std::mt19937_64 gen(42);
  std::vector<uintptr_t> addresses;
  addresses.reserve(count);
  size_t drawn = 0;
  std::string moduleName, unit, proc;
  int32_t line = 0;
  uintptr_t start = 0;
  while (addresses.size() < count && drawn < 40 * count) {
    ++drawn;
    const uintptr_t a = map->codeStart() + gen() % (map->codeEnd() - map->codeStart());
    DWORD64 displacement = 0;
    sym->SizeOfStruct = sizeof(SYMBOL_INFO);
    sym->MaxNameLen = 255;
    IMAGEHLP_LINE64 l;
    l.SizeOfStruct = sizeof(l);
    DWORD lineDisplacement = 0;
    if (SymFromAddr(process, a, &displacement, sym) && SymGetLineFromAddr64(process, a, &lineDisplacement, &l))
      addresses.push_back(a);
  }
  // Agreement on those addresses (not timed).
  size_t ourNamed = 0, ourLines = 0, sameStart = 0, sameLine = 0;
  for (uintptr_t a : addresses) {
    const bool ours = zel::GetAddressInfo(a, &moduleName, &unit, &line, &start, &proc) && !proc.empty();
    ourNamed += ours;
    ourLines += line > 0;
    DWORD64 displacement = 0;
    sym->SizeOfStruct = sizeof(SYMBOL_INFO);
    sym->MaxNameLen = 255;
    if (SymFromAddr(process, a, &displacement, sym)) sameStart += ours && a - displacement == start;
    IMAGEHLP_LINE64 l;
    l.SizeOfStruct = sizeof(l);
    DWORD lineDisplacement = 0;
    if (SymGetLineFromAddr64(process, a, &lineDisplacement, &l)) sameLine += int32_t(l.LineNumber) == line;
  }
  printf("%zu code addresses that dbghelp names with a line (of %zu drawn): GetAddressInfo names %zu, "
         "%zu with a line;\nsame procedure start %zu, same line %zu (in inlined code the map gives the "
         "inlined source's line, dbghelp the enclosing function's)\n",
         addresses.size(), drawn, ourNamed, ourLines, sameStart, sameLine);

  size_t sink = 0;
  auto ours = [&] {
    for (uintptr_t a : addresses)
      sink += zel::GetAddressInfo(a, &moduleName, &unit, &line, &start, &proc) ? size_t(line) + proc.size() : 0;
  };
  auto theirs = [&] {
    for (uintptr_t a : addresses) {
      DWORD64 displacement = 0;
      sym->SizeOfStruct = sizeof(SYMBOL_INFO);
      sym->MaxNameLen = 255;
      if (SymFromAddr(process, a, &displacement, sym)) sink += sym->NameLen;
      IMAGEHLP_LINE64 l;
      l.SizeOfStruct = sizeof(l);
      DWORD lineDisplacement = 0;
      if (SymGetLineFromAddr64(process, a, &lineDisplacement, &l)) sink += l.LineNumber;
    }
  };
  printf("Look-ups: A = GetAddressInfo (module, unit, procedure, line), B = dbghelp SymFromAddr +\n"
         "SymGetLineFromAddr64 (procedure, line); %zu addresses a round, time per address:\n", addresses.size());
  bench::Comparison look = bench::Compare(ours, theirs, 9);
  bench::Print("look-up per address", "A", "B", look, 1e-6 * double(addresses.size()), "us");

  auto ourLoad = [&] { zel::TMapFile fresh(true, module, dll); sink += fresh.publics().size(); };
  auto theirLoad = [&] {
    SymUnloadModule64(process, base);
    dbghelpLoad();
  };
  printf("Load: A = packed map from the module's resource (decipher, inflate, tables), B = dbghelp\n"
         "module load and first query (DWARF read from the file):\n");
  bench::Comparison load = bench::Compare(ourLoad, theirLoad, 9);
  bench::Print("debug information load", "A", "B", load);
  SymCleanup(process);
  return sink == 42 ? 2 : 0;
}
