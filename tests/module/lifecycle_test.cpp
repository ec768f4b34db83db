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

// Runs the host once; the exit code, or -1 when it had not ended after the limit.
int RunHost(const std::string& mode, DWORD limitMs) {
  const std::string dir = BinDir();
  std::string command = "\"" + dir + "exit_host.exe\" \"" + dir + "vtxmod.dll\" zelTraceProcessMap " + mode;
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return -2;
  CloseHandle(pi.hThread);
  DWORD code = DWORD(-1);
  if (WaitForSingleObject(pi.hProcess, limitMs) == WAIT_OBJECT_0) {
    GetExitCodeProcess(pi.hProcess, &code);
  } else {
    TerminateProcess(pi.hProcess, 99);
    WaitForSingleObject(pi.hProcess, 5000);
  }
  CloseHandle(pi.hProcess);
  return int(code);
}

// Twenty runs of each kind, each ending within 5 s with the host's own success code.
TEST(ModuleLifecycle, HostThatTracedFromManyThreadsAlwaysEnds) {
  for (const char* mode : {"stay", "free"}) {
    for (int run = 0; run < 20; ++run) {
      const int code = RunHost(mode, 5000);
      EXPECT_EQ(code, 0) << mode << " run " << run << (code == -1 ? ": still running after 5 s" : "");
    }
  }
}

}  // namespace
