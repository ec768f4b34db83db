// Exception capture as a host process sees it: the test modules with no settings, passive
// settings, active settings and active settings with every runtime slot empty are loaded by
// a host whose main thread pumps messages; it raises, blocks and unloads, and prints what
// it saw.
#include <gtest/gtest.h>
#include <windows.h>

#include <map>
#include <string>

#include "testSupport.h"

namespace {

struct HostRun {
  int exitCode = -1;
  std::map<std::string, long long> values;
  std::string output;
  DWORD elapsedMs = 0;
};

HostRun RunHost(const std::string& module, const std::string& scenario, const std::string& bugFile = "",
                DWORD timeoutMs = 60000) {
  const std::string folder = testsupport::ProgramFolder();
  std::string command = "\"" + folder + "zelcap_host.exe\" \"" + folder + module + ".dll\" " + scenario;
  if (!bugFile.empty()) command += " \"" + bugFile + "\"";
  HostRun run;
  const DWORD start = GetTickCount();
  run.exitCode = testsupport::RunProcess(command, &run.output, timeoutMs);
  run.elapsedMs = GetTickCount() - start;
  size_t at = 0;
  while (at < run.output.size()) {
    size_t end = run.output.find('\n', at);
    if (end == std::string::npos) end = run.output.size();
    const std::string line = run.output.substr(at, end - at);
    const size_t eq = line.find('=');
    if (eq != std::string::npos) run.values[line.substr(0, eq)] = atoll(line.c_str() + eq + 1);
    at = end + 1;
  }
  return run;
}

struct StateCase {
  const char* module;
  long long threadsAdded, blocks, mainNamed, patchState;
};

TEST(CaptureStates, EachStartUpStateMakesOnlyItsOwnThreadsBlocksAndPatchesAndShutDownUndoesThem) {
  const StateCase cases[] = {
      {"zelcap_none", 0, 0, 0, 0},
      {"zelcap_passive", 0, 1, 1, 0},
      {"zelcap_active", 2, 1, 1, 3},   // import slot hooked, HandleException jumps
      {"zelcap_allzero", 2, 1, 1, 1},  // only the import table changes
  };
  for (const StateCase& c : cases) {
    SCOPED_TRACE(c.module);
    HostRun run = RunHost(c.module, "states");
    ASSERT_EQ(0, run.exitCode) << run.output;
    EXPECT_EQ(c.threadsAdded, run.values["threads_added"]);
    EXPECT_EQ(c.blocks, run.values["names_block"]);
    EXPECT_EQ(c.blocks, run.values["settings_block"]);
    EXPECT_EQ(c.mainNamed, run.values["main_named"]);
    EXPECT_EQ(c.patchState, run.values["patch_state"]);
    // The worker and the watcher carry the name that keeps them out of reports.
    EXPECT_EQ(c.threadsAdded ? 1 : 0, run.values["worker_named"]);
    EXPECT_EQ(c.threadsAdded ? 1 : 0, run.values["watcher_named"]);
    EXPECT_EQ(0, run.values["patch_state_after"]);
    EXPECT_EQ(0, run.values["threads_after_shutdown"]);
  }
}

TEST(CaptureReports, AnAbortThatCannotContinueAndTheTenthExceptionWithinAutoCloseEndTheHostWithOne) {
  testsupport::TempFolder temp;
  HostRun abort = RunHost("zelcap_active", "abort", temp.path() + "a.txt");
  EXPECT_EQ(1, abort.exitCode) << abort.output;
  EXPECT_EQ(0, abort.values.count("survived"));
  HostRun close = RunHost("zelcap_active", "autoclose", temp.path() + "b.txt");
  EXPECT_EQ(1, close.exitCode) << close.output;
  EXPECT_EQ(9, close.values["survived"]);
}

}  // namespace
