// Thread creation through the reporter's hooked CreateThread (each new thread listed with
// its creator, started through the reporter's wrapper and unlisted at its end) against the
// system's CreateThread: 1,250 threads started and joined one after another per round and
// side, in 8 rounds after the warm-up, so 10,000 threads through each; in the active test
// module of the reporter, with its freeze watch paused.
#include <windows.h>

#include <cstdio>

#include "benchClock.h"

int main() {
  char path[MAX_PATH];
  GetModuleFileNameA(nullptr, path, sizeof path);
  char* slash = strrchr(path, '\\');
  if (slash) strcpy(slash + 1, "zelcap_active.dll");
  HMODULE module = LoadLibraryA(path);
  if (!module) {
    std::printf("cannot load %s\n", path);
    return 1;
  }
  auto start = reinterpret_cast<void (*)()>(reinterpret_cast<void*>(GetProcAddress(module, "CapStart")));
  auto create = reinterpret_cast<int (*)(int, int)>(reinterpret_cast<void*>(GetProcAddress(module, "CapCreateThreads")));
  auto patched = reinterpret_cast<int (*)()>(reinterpret_cast<void*>(GetProcAddress(module, "CapPatchState")));
  auto pause = reinterpret_cast<void (*)(int)>(reinterpret_cast<void*>(GetProcAddress(module, "CapPause")));
  if (!start || !create || !patched || !pause) return 1;
  start();
  // This thread answers no messages while it measures: the freeze watch is paused, so that
  // no freeze report runs beside either side.
  pause(1);
  if (!(patched() & 1)) {
    std::printf("CreateThread is not hooked\n");
    return 1;
  }
  const int kThreads = 1250, kRounds = 8;
  int okHooked = 0, okPlain = 0;
  bench::Comparison c = bench::Compare([&] { okHooked = create(kThreads, 1); },
                                       [&] { okPlain = create(kThreads, 0); }, kRounds);
  std::printf("%d threads started and joined per round and side, %d rounds: %d through each "
              "(%d and %d finished in the last round)\n",
              kThreads, kRounds, kThreads * kRounds, okHooked, okPlain);
  bench::Print("CreateThread", "hooked", "plain", c);
  pause(0);
  FreeLibrary(module);
  return 0;
}
