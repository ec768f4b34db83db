// Exception capture as a host process sees it: the test modules with no settings, passive
// settings, active settings and active settings with every runtime slot empty are loaded by
// a host whose main thread pumps messages; it raises, blocks and unloads, and prints what
// it saw.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "testSupport.h"

namespace {

struct HostRun {
  int exitCode = -1;
  std::map<std::string, long long> values;
  std::string output;
  DWORD elapsedMs = 0;
};

// Runs the host with its output in a file, so that a host that does not end is cut off at
// the time limit (exit code -1).
HostRun RunHost(const std::string& module, const std::string& scenario, const std::string& bugFile = "",
                DWORD timeoutMs = 60000, const std::string& host = "zelcap_host") {
  const std::string folder = testsupport::ProgramFolder();
  std::string command = "\"" + folder + host + ".exe\" \"" + folder + module + ".dll\" " + scenario;
  if (!bugFile.empty()) command += " \"" + bugFile + "\"";
  testsupport::TempFolder temp;
  const std::string outName = temp.path() + "out.txt";
  SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
  HANDLE out = CreateFileA(outName.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                           CREATE_ALWAYS, 0, nullptr);
  HostRun run;
  if (out == INVALID_HANDLE_VALUE) {
    run.output = "the output file could not be made: " + std::to_string(GetLastError());
    return run;
  }
  STARTUPINFOA si = {};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdOutput = out;
  si.hStdError = out;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  PROCESS_INFORMATION pi = {};
  const DWORD start = GetTickCount();
  // A start that the system refuses (seen once on a machine loaded far beyond its
  // processors) is tried twice more; the error goes with the result.
  BOOL started = FALSE;
  for (int attempt = 0; attempt < 3 && !started; ++attempt) {
    std::string line = command;
    started = CreateProcessA(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
    if (!started) run.output += "CreateProcess failed: " + std::to_string(GetLastError()) + "\n";
  }
  CloseHandle(out);
  if (!started) return run;
  if (WaitForSingleObject(pi.hProcess, timeoutMs) == WAIT_OBJECT_0) {
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    run.exitCode = int(code);
  } else {
    TerminateProcess(pi.hProcess, 99);
    WaitForSingleObject(pi.hProcess, 5000);
  }
  run.elapsedMs = GetTickCount() - start;
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  run.output += testsupport::ReadFileBytes(outName);
  size_t at = 0;
  while (at < run.output.size()) {
    size_t end = run.output.find('\n', at);
    if (end == std::string::npos) end = run.output.size();
    const std::string text = run.output.substr(at, end - at);
    const size_t eq = text.find('=');
    if (eq != std::string::npos) run.values[text.substr(0, eq)] = atoll(text.c_str() + eq + 1);
    at = end + 1;
  }
  return run;
}

int CountOf(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Runs a scenario of the active module with a bug report file of its own; *file receives
// the file's text.
HostRun RunForReport(const std::string& scenario, std::string* file, const std::string& host = "zelcap_host") {
  testsupport::TempFolder temp;
  const std::string bugFile = temp.path() + "bugs.txt";
  HostRun run = RunHost("zelcap_active", scenario, bugFile, 60000, host);
  *file = testsupport::ReadFileBytes(bugFile);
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
    // The worker ends within 500 ms of the stop request; a machine busy enough to miss that
    // once gets two more runs.
    for (int again = 0; again < 2 && c.threadsAdded && run.values["worker_stopped_in_time"] != 1; ++again)
      run = RunHost(c.module, "states");
    ASSERT_EQ(0, run.exitCode) << run.output;
    EXPECT_EQ(c.threadsAdded, run.values["threads_added"]);
    EXPECT_EQ(c.blocks, run.values["names_block"]);
    EXPECT_EQ(c.blocks, run.values["settings_block"]);
    EXPECT_EQ(c.mainNamed, run.values["main_named"]);
    EXPECT_EQ(c.patchState, run.values["patch_state"]);
    // The worker and the watcher carry the name that keeps them out of reports.
    EXPECT_EQ(c.threadsAdded ? 1 : 0, run.values["worker_named"]);
    EXPECT_EQ(c.threadsAdded ? 1 : 0, run.values["watcher_named"]);
    // ... and are left out of the whole-process trace, which lists the host's threads.
    EXPECT_EQ(1, run.values["trace_has_main"]) << run.output;
    EXPECT_EQ(1, run.values["trace_has_plain"]);
    EXPECT_EQ(0, run.values["trace_has_worker"]);
    EXPECT_EQ(0, run.values["trace_has_watcher"]);
    EXPECT_EQ(c.threadsAdded ? 1 : 0, run.values["worker_stopped_in_time"]);
    EXPECT_EQ(0, run.values["patch_state_after"]);
    EXPECT_EQ(0, run.values["threads_after_shutdown"]);
  }
}

TEST(CaptureReports, WorkerMainThreadAndAccessViolationEachReachTheHandlerOnceAndTheFile) {
  testsupport::TempFolder temp;
  const std::string bugFile = temp.path() + "bugs.txt";
  HostRun run = RunHost("zelcap_active", "capture", bugFile);
  ASSERT_EQ(0, run.exitCode) << run.output;
  EXPECT_EQ(1, run.values["after_worker"]);
  EXPECT_EQ(2, run.values["after_main"]);
  EXPECT_EQ(3, run.values["after_violation"]);
  EXPECT_EQ(3, run.values["after_abort"]) << "EAbort is never reported";
  const std::string file = testsupport::ReadFileBytes(bugFile);
  EXPECT_EQ(3, CountOf(file, "\r\ndate/time") + (file.compare(0, 9, "date/time") == 0 ? 1 : 0)) << file;
  EXPECT_NE(std::string::npos, file.find("exception message : worker failure"));
  EXPECT_NE(std::string::npos, file.find("exception message : main failure"));
  EXPECT_NE(std::string::npos, file.find("exception class   : EAccessViolation"));
}

// A C++ exception that a thread of the host never catches is reported once: in 64-bit as
// the system exception that its unwinder raises (the thread ends, the host goes on), in
// 32-bit, where the unwinder ends the thread through the shared C run time's abort, as the
// run time's termination (the process then ends with 1, not with the abort's 3).
// In both widths: the report has the registers and the throwing routine, that thread alone
// ends, and the host goes on to its own end. (The i686 unwinder raises no system exception:
// the exception ends in the run time's abort, on the throwing thread.)
TEST(CaptureReports, AnExceptionThatAThreadOfTheHostNeverCatchesIsReportedOnceAndEndsThatThreadAlone) {
  std::string file;
  HostRun run = RunForReport("throwinthread", &file);
  EXPECT_EQ(1, CountOf(file, "callstack crc")) << run.output << file;
  EXPECT_EQ(0, run.exitCode) << run.output;
  EXPECT_EQ(1, run.values["survived"]) << run.output;
  EXPECT_NE(std::string::npos, file.find("exception message : Exce\xe7\xe3o externa 20474343")) << file;
  EXPECT_NE(std::string::npos, file.find("cpu registers:")) << file;
  EXPECT_NE(std::string::npos, file.find("ThrowUncaught")) << file;
}

// The positions of the names in the text, in the order given (npos for one not found after
// the one before it).
std::vector<size_t> InOrder(const std::string& text, size_t from, const std::vector<std::string>& names) {
  std::vector<size_t> at;
  for (const std::string& name : names) {
    from = from == std::string::npos ? from : text.find(name, from);
    at.push_back(from);
  }
  return at;
}

// The crashed thread's stack as it was when the class library raised: the two routines
// between the raise and the handler are in the report, though their frames are gone when
// the handler runs.
TEST(CaptureReports, TheStackOfALibraryExceptionIsTheOneTakenWhenItWasRaised) {
  std::string file;
  HostRun run = RunForReport("raisedeep", &file);
  ASSERT_EQ(0, run.exitCode) << run.output;
  EXPECT_EQ(1, run.values["after_raise"]);
  const std::vector<size_t> at = InOrder(file, 0, {"CapRaiseInner", "CapRaiseMiddle", "CapRaiseDeep"});
  for (size_t i = 0; i < at.size(); ++i) EXPECT_NE(std::string::npos, at[i]) << i << "\n" << file;
}

// A thread made through the hooked thread creation: its section ends with the creator's
// call chain, from the routine that created it outwards.
TEST(CaptureReports, AWorkerSectionEndsWithItsCreatorsCallChain) {
  std::string file;
  HostRun run = RunForReport("workeronly", &file);
  ASSERT_EQ(0, run.exitCode) << run.output;
  const size_t remark = file.find(">> created by main thread (");
  ASSERT_NE(std::string::npos, remark) << file;
  const size_t end = file.find("\r\n\r\n", remark);
  const std::string chain = file.substr(remark, end == std::string::npos ? std::string::npos : end - remark);
  EXPECT_NE(std::string::npos, chain.find(" at:\r\n")) << chain;
  // The creator's routine, with what called it below.
  const std::vector<size_t> at = InOrder(chain, 0, {"CapRaiseInWorker", "\r\n"});
  EXPECT_NE(std::string::npos, at[0]) << chain;
  EXPECT_NE(std::string::npos, at[1]) << "a caller of the creator follows\n" << chain;
}

struct ConcurrentRun {
  std::string bugFile;
  HostRun run;
};

DWORD WINAPI RunMainOnly(void* p) {
  auto* c = static_cast<ConcurrentRun*>(p);
  c->run = RunHost("zelcap_active", "mainonly", c->bugFile);
  return 0;
}

TEST(CaptureReports, AnExceptionReportedOnceIsNotReportedAgainWhenTheProgramHandlesItAndKeepsItsMessage) {
  testsupport::TempFolder temp;
  HostRun run = RunHost("zelcap_active", "handled", temp.path() + "handled.txt");
  ASSERT_EQ(0, run.exitCode) << run.output;
  // Reported through the application: the handled-exception handlers do not see it again.
  EXPECT_EQ(1, run.values["reported_message_kept"]);
  EXPECT_EQ(1, run.values["reported_handlers"]);
  EXPECT_EQ(0, run.values["reported_then_handled"]);
  // Never reported: only the handled-exception handlers see it.
  EXPECT_EQ(1, run.values["handled_message_kept"]);
  EXPECT_EQ(1, run.values["handled_handlers"]);
  EXPECT_EQ(1, run.values["handled_only"]);
}

// The text between a run's "<tag>record_begin" and "<tag>record_end" lines, its line ends
// made plain LF.
std::string Between(std::string output, const std::string& tag) {
  output.erase(std::remove(output.begin(), output.end(), '\r'), output.end());
  const std::string begin = tag + "record_begin\n", end = "\n" + tag + "record_end";
  const size_t from = output.find(begin);
  if (from == std::string::npos) return "";
  const size_t to = output.find(end, from + begin.size());
  return output.substr(from + begin.size(), to == std::string::npos ? std::string::npos : to - from - begin.size());
}

// Module routines that raise a library exception and catch it themselves: once a handler
// for exceptions that the program handled itself is registered, the end of each catch
// reaches it once, as such an exception (source 15) of the handling thread, with the stack
// of the raise; without one the class library does not report them at all.
TEST(CaptureReports, AnExceptionThatAModuleRoutineCatchesItselfReachesTheHandledHandlersOnceWithItsStack) {
  testsupport::TempFolder temp;
  HostRun run = RunHost("zelcap_active", "handledstack", temp.path() + "handled.txt");
  ASSERT_EQ(0, run.exitCode) << run.output;
  EXPECT_EQ(0, run.values["watch_before"]) << "nothing registered: nothing watched";
  EXPECT_EQ(0, run.values["unwatched_reports"]);
  EXPECT_EQ(1, run.values["watch_registered"]);
  EXPECT_EQ(0, run.values["watch_after"]) << "the last handler gone: nothing watched";
  EXPECT_EQ(0, run.values["exception_handlers"]) << "the exception handlers do not see them";
  const struct {
    const char* tag;
    std::vector<std::string> frames;  // the stack from the raise outwards
  } cases[] = {
      // Raised: the stack as it was at the raise.
      {"raised_", {"CapHandledInner", "CapHandledMiddle", "CapCatchInModule"}},
      // Thrown by the library: its place first, then the stack where the catch completed.
      {"thrown_", {"StrToInt", "HandlingEnds"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag);
    EXPECT_EQ(-1, run.values[std::string(c.tag) + "caught"]) << run.output;
    EXPECT_EQ(1, run.values[std::string(c.tag) + "reports"]) << run.output;
    const std::string record = Between(run.output, c.tag);
    EXPECT_NE(std::string::npos, record.find("source=15\n")) << record;
    EXPECT_NE(std::string::npos, record.find("class=EConvertError\n")) << record;
    EXPECT_NE(std::string::npos, record.find("thread=" + std::to_string(run.values["this_thread"]) + "\n")) << record;
    const std::vector<size_t> at = InOrder(record, 0, c.frames);
    for (size_t i = 0; i < at.size(); ++i) EXPECT_NE(std::string::npos, at[i]) << c.frames[i] << "\n" << record;
  }
  EXPECT_NE(std::string::npos, Between(run.output, "raised_").find("message=handled below\n"));
}

// A requester waits for its report as long as the worker lives and answers: a box left open
// past the limit (made 1 s here) still ends in the saved report and the application's close
// that the fault asks for. Only a worker that neither works nor answers for the limit is
// given up.
TEST(CaptureReports, AReportIsAwaitedWhileItsBoxStaysOpenAndGivenUpOnlyForASilentWorker) {
  {
    SCOPED_TRACE("box open past the limit");
    std::string file;
    HostRun run = RunForReport("boxpastlimit", &file, "zelcap_guihost");
    ASSERT_EQ(1, run.values["box_shown"]) << run.output;
    EXPECT_EQ(1, run.values["box_open_past_limit"]) << run.output;
    EXPECT_EQ(0, run.values.count("survived")) << run.output;
    EXPECT_EQ(1, run.exitCode) << run.output;
    EXPECT_EQ(1, CountOf(file, "exception class   : EAccessViolation")) << run.output << file;
  }
  {
    SCOPED_TRACE("silent worker");
    std::string file;
    HostRun run = RunForReport("silentworker", &file);
    ASSERT_EQ(0, run.exitCode) << run.output;
    EXPECT_GE(run.values["waited_ms"], 1000) << run.output;
    EXPECT_LT(run.values["waited_ms"], 10000) << run.output;
    EXPECT_EQ(1, run.values["handler_ended"]) << run.output;
  }
}

TEST(CaptureReports, TwoProcessesSavingToOneFileAtOnceBothLand) {
  testsupport::TempFolder temp;
  ConcurrentRun runs[2] = {{temp.path() + "shared.txt", {}}, {temp.path() + "shared.txt", {}}};
  HANDLE threads[2];
  for (int i = 0; i < 2; ++i) threads[i] = CreateThread(nullptr, 0, RunMainOnly, &runs[i], 0, nullptr);
  WaitForMultipleObjects(2, threads, TRUE, 120000);
  for (HANDLE t : threads) CloseHandle(t);
  for (const ConcurrentRun& c : runs) {
    EXPECT_EQ(0, c.run.exitCode) << c.run.output;
    EXPECT_EQ(1, c.run.values.at("after_main"));
  }
  // The same crash of the same program: one report that counts both.
  const std::string file = testsupport::ReadFileBytes(temp.path() + "shared.txt");
  EXPECT_EQ(1, CountOf(file, "callstack crc")) << file;
  EXPECT_NE(std::string::npos, file.find("\r\ncount             : 2\r\n")) << file;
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

TEST(CaptureFreeze, OneReportPerHangNoneWhilePausedAndMainThreadHandlersSkipped) {
  testsupport::TempFolder temp;
  const std::string bugFile = temp.path() + "freeze.txt";
  HostRun run = RunHost("zelcap_active", "freeze", bugFile);
  ASSERT_EQ(0, run.exitCode) << run.output;
  EXPECT_EQ(1, run.values["frozen_reports"]);
  EXPECT_EQ(0, run.values["mode1"]) << "a mode-1 handler waits for a main thread that is blocked";
  EXPECT_EQ(1, run.values["mode2"]);
  EXPECT_EQ(1, run.values["mode2_on_worker"]);
  EXPECT_EQ(1, run.values["frozen_while_paused"]) << "two pauses need two resumes";
  EXPECT_EQ(2, run.values["frozen_after_resume"]);
  const std::string file = testsupport::ReadFileBytes(bugFile);
  EXPECT_NE(std::string::npos, file.find("The application seems to be frozen.")) << file;
  EXPECT_EQ(std::string::npos, file.find("exception class"));
  EXPECT_NE(std::string::npos, file.find("\r\ncount ")) << "the same hang again is counted";
}

// A windowed host: the freeze report shows the exception box, which closes by itself as soon
// as the main thread handles its messages again.
// The box takes the foreground (SetForegroundWindow): this program does not run beside
// others that type into their windows.
TEST(CaptureFreeze, TheBoxOfAFrozenMainThreadClosesByItselfWhenTheMainThreadAnswersAgain) {
  std::string file;
  HostRun run = RunForReport("freezebox", &file, "zelcap_guihost");
  ASSERT_EQ(0, run.exitCode) << run.output;
  ASSERT_EQ(1, run.values["box_shown"]) << run.output;
  EXPECT_EQ(1, run.values["box_closed_by_itself"]) << run.output;
  EXPECT_EQ(1, run.values["frozen_reports"]) << run.output;
  EXPECT_NE(std::string::npos, file.find("The application seems to be frozen.")) << file;
}

TEST(CaptureFreeze, TwoModulesWithTheReporterShareTheMainThreadAndOneWatcherWatches) {
  testsupport::TempFolder temp;
  HostRun run = RunHost("zelcap_active", "twomodules", temp.path() + "two.txt");
  ASSERT_EQ(0, run.exitCode) << run.output;
  // The second module takes the main thread from the first module's records.
  EXPECT_EQ(1, run.values["main_thread_first"]);
  EXPECT_EQ(1, run.values["main_thread_second"]);
  // Each starts a watcher; only the one that holds the process's watch reports.
  EXPECT_EQ(1, run.values["two_watchers"]);
  EXPECT_EQ(1, run.values["frozen_reports"]);
}

TEST(CaptureFreeze, TheNextReportOfTheSameHangComesAfterTenCyclesOfHalfAgainTheInterval) {
  testsupport::TempFolder temp;
  HostRun run = RunHost("zelcap_active", "freezerepeat", temp.path() + "repeat.txt");
  ASSERT_EQ(0, run.exitCode) << run.output;
  // FreezeTimeout 1: cycles of 100 ms, then of 150 ms after the first report.
  EXPECT_EQ(150, run.values["interval_after_first"]) << run.output;
  const long long first = run.values["first_report_ms"], second = run.values["second_report_ms"];
  EXPECT_GE(first, 800) << "ten unanswered cycles of 100 ms come first";
  ASSERT_GT(second, 0) << "a hang of 6 s is reported twice" << run.output;
  EXPECT_GE(second - first, 1400) << "ten cycles of 150 ms between the two reports" << run.output;
}

// A thread that the module starts while the capture's start is still hooking thread
// creation (another thread raised at once, its report starting the report's own thread)
// runs as any: the hook passes the call on from the first slot it writes.
TEST(CaptureStartup, AThreadStartedWhileThreadCreationIsBeingHookedRuns) {
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    HostRun run = RunHost("zelcap_active", "hookrace");
    EXPECT_EQ(0, run.exitCode) << run.output;
    EXPECT_EQ(1, run.values["started_while_hooking"]) << run.output;
  }
}

TEST(CaptureStartup, AThreadNameBlockThatCannotBeMadeOrMappedLeavesTheReporterDormantWithItsMessage) {
  const struct {
    const char* scenario;
    const char* text;
  } cases[] = {
      {"blockfail", "internal error (opening global buffer)"},
      {"mapfail", "internal error. please notify suporte@vortaxa.com.br"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scenario);
    HostRun run = RunHost("zelcap_active", c.scenario);
    // The host goes on to its end: the box comes after the entry point, once.
    ASSERT_EQ(0, run.exitCode) << run.output;
    EXPECT_EQ(1, run.values["boxes"]) << run.output;
    const size_t line = run.output.find(std::string("box_text=") + c.text);
    ASSERT_NE(std::string::npos, line) << run.output;
    EXPECT_EQ(0u, run.output.find_first_of("\r\n", line) - line - 9 - strlen(c.text)) << run.output;
    EXPECT_EQ(0, run.values["threads_added"]);
    EXPECT_EQ(0, run.values["patch_state"]);
  }
}

TEST(CaptureUnload, AnActiveModuleUnloadsAndTheHostEndsByItselfEveryTime) {
  for (const char* scenario : {"unload", "exit"}) {
    for (int i = 0; i < 20; ++i) {
      SCOPED_TRACE(std::string(scenario) + " run " + std::to_string(i));
      // Within 9 s: sooner than the 10 s that the end of the process waits for reports still
      // being sent, with room for a loaded machine. A run that a busy machine held past the
      // limit gets two more: a wait or a hang of the host's end comes back every time.
      HostRun run = RunHost("zelcap_active", scenario, "", 9000);
      for (int again = 0; again < 2 && run.exitCode == -1; ++again)
        run = RunHost("zelcap_active", scenario, "", 9000);
      ASSERT_EQ(0, run.exitCode) << run.output;
    }
  }
}

// A host that ends without FreeLibrary while a worker's report is still being sent in the
// background (to a server that takes the connection and never answers): the process's end
// waits for the send within the limit, and the report that could not be sent is saved. By
// the C run time's exit (main returns) and by the host's own call of ExitProcess.
TEST(CaptureUnload, AHostThatEndsWhileAReportIsSentInTheBackgroundKeepsTheReport) {
  for (const char* scenario : {"sendatexit", "sendatexitcall"}) {
    SCOPED_TRACE(scenario);
    std::string file;
    HostRun run = RunForReport(scenario, &file);
    ASSERT_EQ(1, run.values["send_connected"]) << run.output;
    EXPECT_EQ(0, run.exitCode) << run.output;
    EXPECT_EQ(1, CountOf(file, "exception message : worker failure")) << run.output << file;
  }
}

// While the capture runs, the import slots of the executable and of the shared C run time
// lead to the reporter instead of ExitProcess; FreeLibrary gives them back.
TEST(CaptureUnload, FreeLibraryGivesTheImportSlotsOfTheProcessesEndBack) {
  HostRun run = RunHost("zelcap_active", "exitslots");
  ASSERT_EQ(0, run.exitCode) << run.output;
  for (const char* module : {"exe", "crt"}) {
    SCOPED_TRACE(module);
    const std::string name = std::string("exit_slots_") + module + "_";
    const long long before = run.values[name + "before"];
    EXPECT_GT(before, 0) << run.output;
    EXPECT_EQ(0, run.values[name + "running"]) << run.output;
    EXPECT_EQ(before, run.values[name + "after"]) << run.output;
  }
}

// FreeLibrary right after the capture has started, ten times in one process: FreeLibrary
// leaves none of the reporter's threads, and none is cut short inside the system's code
// (a thread ended while it waits for the loader lock leaves the lock counting a waiter that
// never comes: the next load finds the lock taken for good and never starts its capture).
// Each new load starts the capture again.
TEST(CaptureUnload, AModuleUnloadedAsSoonAsItsCaptureStartsLoadsAndStartsAgainEachTime) {
  HostRun run = RunHost("zelcap_active", "reload", "", 60000);
  ASSERT_EQ(0, run.exitCode) << run.output;
  EXPECT_EQ(10, run.values["cycles"]) << run.output;
  EXPECT_EQ(10, run.values["cycles_started"]) << run.output;
  EXPECT_EQ(0, run.values["cycles_threads_left"]) << run.output;
}

}  // namespace
