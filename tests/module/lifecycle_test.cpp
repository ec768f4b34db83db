// The module's life in a host process: a host that traced from several threads ends when
// main returns, with the module loaded or after FreeLibrary, which unloads it.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "testSupport.h"

namespace {

std::string BinDir() {
  char path[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string s(path, n);
  return s.substr(0, s.find_last_of("\\/") + 1);
}

// Runs the host once. The exit code; -1 when the host had returned from main but its
// process had not ended exitLimitMs later; -3 when its work had not even finished after
// workLimitMs (the traces themselves can take a few seconds on a loaded machine; the exit
// is what must never wait).
int RunHost(const std::string& mode, DWORD workLimitMs, DWORD exitLimitMs) {
  const std::string dir = BinDir();
  char eventName[64];
  static LONG runs = 0;
  wsprintfA(eventName, "zelExitHostDone.%lu.%ld", GetCurrentProcessId(), InterlockedIncrement(&runs));
  HANDLE done = CreateEventA(nullptr, TRUE, FALSE, eventName);
  if (!done) return -2;
  std::string command = "\"" + dir + "exit_host.exe\" \"" + dir + "vtxmod.dll\" zelTraceProcessMap " + mode +
                        " " + eventName;
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    CloseHandle(done);
    return -2;
  }
  CloseHandle(pi.hThread);
  DWORD code = DWORD(-1);
  HANDLE both[2] = {pi.hProcess, done};
  const DWORD first = WaitForMultipleObjects(2, both, FALSE, workLimitMs);
  if (first == WAIT_OBJECT_0 + 1 && WaitForSingleObject(pi.hProcess, exitLimitMs) != WAIT_OBJECT_0) {
    code = DWORD(-1);
  } else if (first == WAIT_TIMEOUT) {
    code = DWORD(-3);
  } else {
    GetExitCodeProcess(pi.hProcess, &code);
  }
  if (WaitForSingleObject(pi.hProcess, 0) != WAIT_OBJECT_0) {
    TerminateProcess(pi.hProcess, 99);
    WaitForSingleObject(pi.hProcess, 5000);
  }
  CloseHandle(pi.hProcess);
  CloseHandle(done);
  return int(code);
}

// Twenty runs of each kind, each ending within 5 s of returning from main, with the host's
// own success code.
TEST(ModuleLifecycle, HostThatTracedFromManyThreadsAlwaysEnds) {
  for (const char* mode : {"stay", "free"}) {
    for (int run = 0; run < 20; ++run) {
      const int code = RunHost(mode, 60000, 5000);
      EXPECT_EQ(code, 0) << mode << " run " << run
                         << (code == -1   ? ": still running 5 s after main returned"
                             : code == -3 ? ": its traces had not finished after 60 s"
                                          : "");
    }
  }
}

}  // namespace
