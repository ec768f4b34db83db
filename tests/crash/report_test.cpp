// The exception object: filters, switches, callbacks, the calculation of the sections and
// the cached report text.
#include <windows.h>

#include <gtest/gtest.h>

#include "testSupport.h"
#include "zelExceptObj.h"
#include "zelStrings.h"
#include "zelThreads.h"

using namespace zel;

namespace {

// Describes an exception without throwing one. The chain starts with the exception's own class and
// goes on to its parents.
ExceptInfoPtr InfoOf(std::vector<std::string> chain, const std::string& message = "") {
  auto info = std::make_shared<ExceptInfo>();
  info->object = info.get();
  info->classChain = std::move(chain);
  info->message = message;
  return info;
}

// The settings of the test program's own module, which most tests start from.
ZRef<IZESettings> Defaults() {
  return GetModuleSettings(GetModuleHandleA(nullptr));
}

// Builds an exception with no address and no context. Thread id 0 stands for the calling thread,
// as OwnSettingsComeFirst checks.
ZRef<IZEException> Make(uint8_t type, ExceptInfoPtr info, ZRef<IZESettings> settings = Defaults(),
                        bool canContinue = true, DWORD threadId = 0, bool precalculate = false) {
  return NewException(type, std::move(info), 0, canContinue, threadId, 0, 0, nullptr, settings, 0, 0, 0, nullptr,
                      precalculate);
}

// The main thread id, the routines and the worker thread id are shared by the whole process.
// TearDown puts back empty routines and worker id 0, so a fake from one test does not reach the
// next.
class Report : public ::testing::Test {
 protected:
  void SetUp() override { SetMainThreadId(GetCurrentThreadId()); }
  void TearDown() override {
    SetStackTextRoutines(StackTextRoutines());
    SetReportRoutines(ReportRoutines());
    SetExceptionWorkerThreadId(0);
  }
};

TEST_F(Report, FiltersPickByClassAlongTheParentChain) {
  // The changes go to the settings of a separate DLL, so the program's own settings, which other
  // tests read as defaults, stay as they are.
  HMODULE m = LoadLibraryA((testsupport::ProgramFolder() + "zelfix_passive.dll").c_str());
  ASSERT_NE(m, nullptr);
  {
    ZRef<IZEModuleSettings> s = GetModuleSettings(m);
    ASSERT_TRUE(s->SetF1Classes("EFoo"));
    // One string holds several class names, separated by commas.
    ASSERT_TRUE(s->SetF2Classes("EAccessViolation, EExternal"));
    s->SetF1NoBugRep(true);
    s->SetF1ShowCfg(2);
    s->SetF1Assis("first");
    s->SetF2NoHandlers(true);
    s->SetF2NoScrShot(true);
    s->SetF2ShowCfg(3);
    s->SetGnShowCfg(4);
    s->SetGnAssis("general");
    s->SetScrShotDepth(24);
    s->SetPauseThreads(true);
    // PauseThreads is on for the module, and this takes it back for the first filter only. That is
    // why the first-filter rows below expect no pause while the others do.
    s->SetF1NoSuspend(true);
    // One class chain and the answers expected for it.
    struct Case {
      std::vector<std::string> chain;
      bool bugReport, screenShot, handlers, pause;
      int show;
      const char* assistant;
    } cases[] = {
        {{"EFoo", "Exception", "TObject"}, false, true, true, false, 2, "first"},
        {{"EDerived", "efoo", "Exception"}, false, true, true, false, 2, "first"},  // a parent, any case
        {{"EAccessViolation", "EExternal", "Exception"}, true, false, false, true, 3, ""},
        {{"EZeroDivide", "EExternal", "Exception"}, true, false, false, true, 3, ""},
        {{"EBoth", "EExternal", "EFoo"}, false, true, true, false, 2, "first"},  // F1 comes first
        {{"EOther", "Exception"}, true, true, true, true, 4, "general"},
        {{}, true, true, true, true, 4, "general"},
    };
    for (const Case& c : cases) {
      // An empty chain becomes a missing info, which must fall back to the general settings.
      ZRef<IZEException> e = Make(0, c.chain.empty() ? nullptr : InfoOf(c.chain), s);
      const std::string name = c.chain.empty() ? "none" : c.chain[0];
      EXPECT_EQ(e->CreateBugReport(), c.bugReport) << name;
      EXPECT_EQ(e->CreateScreenShot(), c.screenShot) << name;
      EXPECT_EQ(e->AppendScreenShot(), c.screenShot) << name;
      EXPECT_EQ(e->CallHandlers(), c.handlers) << name;
      EXPECT_EQ(e->PauseThreads(), c.pause) << name;
      EXPECT_EQ(e->ShowSetting(), c.show) << name;
      // A matching filter answers with its own value even when that is empty: the second filter
      // has no assistant, so the result is "" and not "general".
      EXPECT_EQ(e->Assistant(), c.assistant) << name;
    }
    // Without a screenshot routine the capture fails and switches the screenshot off.
    ZRef<IZEException> e = Make(0, InfoOf({"EOther"}), s);
    // The order matters: the table shows that the same class starts with the screenshot on, and
    // only the failed capture turns it off.
    EXPECT_FALSE(e->ScreenShot());
    EXPECT_FALSE(e->CreateScreenShot());
    s->Reload();
  }
  FreeLibrary(m);
}

// The flag given at creation is the upper limit. If it is true, the setter can switch it both
// ways; if it is false, it stays false.
TEST_F(Report, CanContinueRules) {
  ZRef<IZEException> on = Make(1, nullptr, Defaults(), true);
  EXPECT_TRUE(on->CanContinue());
  on->SetCanContinue(false);
  EXPECT_FALSE(on->CanContinue());
  on->SetCanContinue(true);
  EXPECT_TRUE(on->CanContinue());
  ZRef<IZEException> off = Make(1, nullptr, Defaults(), false);
  EXPECT_FALSE(off->CanContinue());
  off->SetCanContinue(true);  // not allowed: no effect
  EXPECT_FALSE(off->CanContinue());
}

TEST_F(Report, OwnSettingsComeFirst) {
  ZRef<IZESettings> module = Defaults();
  ZRef<IZEException> e = Make(1, nullptr, module);
  EXPECT_TRUE(e->ListThreads());
  // The new value is kept with the exception alone, and the module still answers true afterwards.
  EXPECT_TRUE(e->SetListThreads(false));
  EXPECT_FALSE(e->ListThreads());
  EXPECT_TRUE(module->ListThreads());
  EXPECT_FALSE(e->SetSettingInt("ListThreads", 1));  // the item holds a boolean
  EXPECT_EQ(e->GetSettingInt("FreezeTimeout"), 60);  // from the defaults
  // Without an info both the class and the message read "Unknown".
  EXPECT_EQ(e->ExceptClass(), "Unknown");
  EXPECT_EQ(e->ExceptMessage(), "Unknown");
  EXPECT_EQ(e->CrashedThreadId(), GetCurrentThreadId());
  EXPECT_EQ(e->ExceptType(), 1);
  EXPECT_EQ(e->Context(), nullptr);
  // The header prints three checksums, numbers 0 to 2, so 3 lies past the last and gives 0.
  EXPECT_EQ(e->CallstackCrc(3), 0u);
  // Answers true once for each number: the second call with 0 is refused, while 1 still has its
  // first call.
  EXPECT_TRUE(e->FirstCaller(0));
  EXPECT_FALSE(e->FirstCaller(0));
  EXPECT_TRUE(e->FirstCaller(1));
}

// What a callback saw last, and how often it was called.
struct Calls {
  int count = 0;
  bool lastComplete = false;
  std::string lastText;
  void* lastData = nullptr;
  IZEException* lastException = nullptr;
};
// Plain function callbacks have no place for state, so it is kept here and reset at the start of
// the test.
Calls g_proc, g_method;

void ProcCallback(bool complete, const std::string& text) {
  ++g_proc.count;
  g_proc.lastComplete = complete;
  g_proc.lastText = text;
}

// The exception pointer is stored for comparison only; no reference is taken.
void MethodCallback(void* data, bool complete, const std::string& text, IZEException* e) {
  ++g_method.count;
  g_method.lastData = data;
  g_method.lastComplete = complete;
  g_method.lastText = text;
  g_method.lastException = e;
}

TEST_F(Report, CallbacksOnRegistrationAndOncePerClosedUpdate) {
  g_proc = Calls();
  g_method = Calls();
  ZRef<IZEException> e = Make(1, nullptr);
  // The report is finished first, so the call made at registration already delivers a complete
  // text.
  e->GetBugReport(true);
  e->RegisterBugReportCallback(ProcCallback, false);
  EXPECT_EQ(g_proc.count, 1);  // called once at once
  EXPECT_TRUE(g_proc.lastComplete);
  EXPECT_EQ(g_proc.lastText, e->GetBugReport(false));
  // Registering the same function again changes its flag without a second entry or another call.
  e->RegisterBugReportCallback(ProcCallback, true);  // existing entry: flag only
  EXPECT_EQ(g_proc.count, 1);
  EXPECT_TRUE(e->HasFlaggedCallbacks());
  int data = 7;
  // This kind of callback is registered with its data pointer, and the same pair is passed again
  // to remove it.
  e->RegisterBugReportCallback(MethodCallback, &data, false);
  EXPECT_EQ(g_method.count, 1);
  EXPECT_EQ(g_method.lastData, &data);
  EXPECT_EQ(g_method.lastException, e.get());

  ZRef<IZEFields> header = e->BugReportHeader();
  // Two changes inside one update give one call: both counters go from 1 to 2 when it closes.
  e->BeginUpdate();
  header->SetValue("first extra", "1");
  header->SetValue("second extra", "2");
  EXPECT_EQ(g_proc.count, 1);  // nothing while the update is open
  e->EndUpdate();
  EXPECT_EQ(g_proc.count, 2);
  EXPECT_EQ(g_method.count, 2);
  EXPECT_NE(g_proc.lastText.find("second extra"), std::string::npos);
  header->SetValue("third extra", "3");  // a change outside an update publishes at once
  EXPECT_EQ(g_proc.count, 3);
  // A text set by hand replaces the calculated one, and asking for the complete report afterwards
  // does not calculate it again.
  e->SetBugReport("replaced");
  EXPECT_EQ(g_proc.count, 4);
  EXPECT_EQ(g_proc.lastText, "replaced");
  EXPECT_EQ(e->GetBugReport(true), "replaced");

  e->UnregisterBugReportCallback(ProcCallback);
  e->UnregisterBugReportCallback(MethodCallback, &data);
  // ProcCallback was the only entry with the flag, so none is left.
  EXPECT_FALSE(e->HasFlaggedCallbacks());
  // Both counters stood at 4: registration, the closed update, the single change and the replaced
  // text. This change must not raise them.
  header->SetValue("fourth extra", "4");
  EXPECT_EQ(g_proc.count, 4);
  EXPECT_EQ(g_method.count, 4);
}

int g_pluginCalls = 0;
// The number in the text tells which run produced it, so a second calculation would show.
std::string CountingPlugin() {
  ++g_pluginCalls;
  return "plug-in text " + std::to_string(g_pluginCalls);
}
// The message of the error must end up as the text of this plug-in's section, and the rest of the
// report must still be made.
std::string FailingPlugin() {
  throw ZelException("plug-in failed");
}

TEST_F(Report, SecondWaitReturnsTheCachedText) {
  g_pluginCalls = 0;
  RegisterReportPlugin({"counter", CountingPlugin, nullptr, true});
  RegisterReportPlugin({"failing", FailingPlugin, nullptr, true});
  ZRef<IZEException> e = Make(1, nullptr);
  // Plug-ins are found by name regardless of case: it was registered as "counter".
  ASSERT_TRUE(e->SetPluginEnabled("Counter", true));
  ASSERT_TRUE(e->SetPluginEnabled("failing", true));
  const std::string first = e->GetBugReport(true);
  EXPECT_TRUE(e->ReportComplete());
  EXPECT_EQ(g_pluginCalls, 1);
  // A section is a blank line, the title with a colon, and the text from the next line on.
  EXPECT_NE(first.find("\r\n\r\ncounter:\r\nplug-in text 1"), std::string::npos);
  EXPECT_NE(first.find("\r\n\r\nfailing:\r\nplug-in failed"), std::string::npos);
  EXPECT_EQ(first.find("will be calculated soon"), std::string::npos);
  // No trace routine is installed in this test, so the three checksums stay zero.
  EXPECT_NE(first.find("callstack crc     : $00000000, $00000000, $00000000"), std::string::npos);
  EXPECT_EQ(e->GetBugReport(true), first);
  EXPECT_EQ(e->BugReport(), first);
  EXPECT_EQ(g_pluginCalls, 1);
  // The list of plug-ins outlives the exception, so each test removes what it registered.
  UnregisterReportPlugin("counter");
  UnregisterReportPlugin("failing");
}

TEST_F(Report, WithoutBugReportOnlyTheSetText) {
  ZRef<IZEException> e = Make(1, nullptr);
  // With the report switched off nothing is calculated: the text is empty until one is set, and
  // the header has no lines.
  e->SetCreateBugReport(false);
  EXPECT_EQ(e->GetBugReport(true), "");
  e->SetBugReport("set by hand");
  EXPECT_EQ(e->GetBugReport(true), "set by hand");
  EXPECT_EQ(e->BugReportHeader()->Count(), 0);
}

// Holds a plug-in at a known point. Both events are manual-reset, so once set they stay set and a
// later wait passes at once. The gate must outlive the plug-in call that uses it.
struct Gate {
  HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE entered = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ~Gate() {
    CloseHandle(release);
    CloseHandle(entered);
  }
};
// A plug-in function takes no arguments, so it reaches the gate of the running test through this
// pointer.
Gate* g_gate = nullptr;
std::string GatedPlugin() {
  // Signals first and blocks afterwards: once entered is set, the report is certain to stay
  // incomplete until the test sets release.
  SetEvent(g_gate->entered);
  WaitForSingleObject(g_gate->release, INFINITE);
  return "gated";
}
int g_handlersFired = 0;
void FireHandlers(IZEException* e) {
  ++g_handlersFired;
  // The handlers must run after the step from phase 3 to 4, not before it.
  EXPECT_EQ(e->Phase(), 4);
}
std::string g_handlerReport;
// Asks for the complete report from inside the calculation. Waiting for the calculation thread
// here would never end, because this is that thread.
void FireReadingHandlers(IZEException* e) {
  g_handlerReport = e->GetBugReport(true);  // on the calculation thread: no wait for itself
}

TEST_F(Report, BackgroundCalculationOnTheWorkerThread) {
  Gate gate;
  g_gate = &gate;
  g_handlersFired = 0;
  RegisterReportPlugin({"gated", GatedPlugin, nullptr, true});
  ReportRoutines routines;
  routines.fireExceptionHandlers = FireHandlers;
  SetReportRoutines(routines);
  // With the current thread as the worker, asking for the sections starts a calculation thread
  // instead of doing the work here.
  SetExceptionWorkerThreadId(GetCurrentThreadId());  // this thread acts as the exception worker
  ZRef<IZEException> e = Make(1, nullptr);
  e->SetPluginEnabled("gated", true);
  e->BugReportSections();
  ASSERT_NE(e->CalculationThreadId(), 0u);
  // From here on the plug-in's section is known to be unfinished, so the placeholders checked
  // below do not depend on timing.
  ASSERT_EQ(WaitForSingleObject(gate.entered, 60000), WAIT_OBJECT_0);
  // With false the call returns at once and fills the gaps with placeholders.
  const std::string partial = e->GetBugReport(false);
  EXPECT_FALSE(e->ReportComplete());
  EXPECT_NE(partial.find("gated:\r\n>> will be calculated soon"), std::string::npos);
  EXPECT_NE(partial.find("callstack crc     : will be calculated soon"), std::string::npos);
  // Phase 3 holds while the report is incomplete. Completing it moves the phase to 4 and fires the
  // handlers once.
  e->SetPhase(3);
  EXPECT_EQ(e->Phase(), 3);
  // The gate must be opened before the next call, which waits for the whole report.
  SetEvent(gate.release);
  const std::string full = e->GetBugReport(true);
  EXPECT_TRUE(e->ReportComplete());
  EXPECT_NE(full.find("gated:\r\ngated"), std::string::npos);
  EXPECT_EQ(e->Phase(), 4);
  EXPECT_EQ(g_handlersFired, 1);
  e->SetPhase(3);  // a complete report goes straight on
  EXPECT_EQ(e->Phase(), 4);
  UnregisterReportPlugin("gated");
}

// Raised with an interlocked call because the callback may run on the test's thread or on the
// calculation thread.
volatile LONG g_holdingCalls = 0;
// A listener that holds the object for the length of the call, as interface users do.
void HoldingCallback(void*, bool, const std::string&, IZEException* e) {
  // Takes a reference and gives it back at the end. On an object whose last reference is already
  // gone, this would release it a second time.
  ZRef<IZEException> held(e);
  InterlockedIncrement(&g_holdingCalls);
}

TEST_F(Report, HandlersOnTheCalculationThreadReadTheReportAtOnce) {
  g_handlerReport.clear();
  ReportRoutines routines;
  routines.fireExceptionHandlers = FireReadingHandlers;
  SetReportRoutines(routines);
  SetExceptionWorkerThreadId(GetCurrentThreadId());
  ZRef<IZEException> e = Make(1, nullptr);
  // Set before the calculation starts, so that the calculation thread itself makes the step to
  // phase 4 and calls the handler.
  e->SetPhase(3);
  e->BugReportSections();
  HANDLE thread = OpenThread(SYNCHRONIZE, FALSE, e->CalculationThreadId());
  ASSERT_NE(thread, nullptr);
  // Waits on the thread and not on the report: a handler waiting for its own thread would show up
  // here as a timeout.
  EXPECT_EQ(WaitForSingleObject(thread, 60000), WAIT_OBJECT_0);
  CloseHandle(thread);
  EXPECT_TRUE(e->ReportComplete());
  EXPECT_NE(g_handlerReport.find("callstack crc     : $"), std::string::npos);
  // What the handler read was already the final text, checksums included.
  EXPECT_EQ(e->GetBugReport(true), g_handlerReport);
}

TEST_F(Report, ReleasedWhileCalculatingNeitherWaitsNorKills) {
  Gate gate;
  g_gate = &gate;
  RegisterReportPlugin({"gated", GatedPlugin, nullptr, true});
  SetExceptionWorkerThreadId(GetCurrentThreadId());
  HANDLE thread = nullptr;
  LONG callsBeforeRelease = 0;
  {
    ZRef<IZEException> e = Make(1, nullptr);
    e->SetPluginEnabled("gated", true);
    e->BugReportSections();
    // This handle keeps the thread observable after the exception has gone.
    thread = OpenThread(SYNCHRONIZE, FALSE, e->CalculationThreadId());
    ASSERT_NE(thread, nullptr);
    // The release has to happen in the middle of the calculation, so the plug-in must be inside
    // the gate first.
    ASSERT_EQ(WaitForSingleObject(gate.entered, 60000), WAIT_OBJECT_0);
    e->RegisterBugReportCallback(HoldingCallback, nullptr, false);
    callsBeforeRelease = g_holdingCalls;
    EXPECT_EQ(callsBeforeRelease, 1);  // the call at registration
  }  // the last reference goes while the thread still runs
  // The thread object is not signalled, so the thread was not killed. Had the release waited for
  // it, this line would not be reached, since the gate is still closed.
  EXPECT_EQ(WaitForSingleObject(thread, 0), DWORD(WAIT_TIMEOUT));
  SetEvent(gate.release);
  EXPECT_EQ(WaitForSingleObject(thread, 60000), WAIT_OBJECT_0);  // it ends by itself
  // The sections it still set reached no listener: nobody may take up a released object.
  EXPECT_EQ(g_holdingCalls, callsBeforeRelease);
  CloseHandle(thread);
  UnregisterReportPlugin("gated");
}

// Two events to steer the thread below: taken says that the lock is held, release lets it go.
struct LoaderLockHolder {
  HANDLE taken = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ~LoaderLockHolder() {
    CloseHandle(taken);
    CloseHandle(release);
  }
};

DWORD WINAPI HoldLoaderLock(void* p) {
  auto* h = static_cast<LoaderLockHolder*>(p);
  // The two functions are looked up by name in ntdll, so their signatures are spelled out here.
  typedef LONG(NTAPI * LockFn)(ULONG, ULONG*, ULONG_PTR*);
  typedef LONG(NTAPI * UnlockFn)(ULONG, ULONG_PTR);
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  auto lock = reinterpret_cast<LockFn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "LdrLockLoaderLock")));
  auto unlock = reinterpret_cast<UnlockFn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "LdrUnlockLoaderLock")));
  ULONG_PTR cookie = 0;
  // Unlocking needs the cookie that comes back from this call, and it must happen on the same
  // thread, since the lock belongs to the thread that took it.
  lock(0, nullptr, &cookie);
  SetEvent(h->taken);
  // While the lock is held, new threads cannot get through their start, so the tests keep this
  // span short.
  WaitForSingleObject(h->release, INFINITE);
  unlock(0, cookie);
  return 0;
}

TEST_F(Report, LoaderLockSeenWhileAnotherThreadHoldsIt) {
  EXPECT_FALSE(IsLoaderLockHeld(0));
  LoaderLockHolder holder;
  HANDLE t = CreateThread(nullptr, 0, HoldLoaderLock, &holder, 0, nullptr);
  ASSERT_EQ(WaitForSingleObject(holder.taken, 60000), WAIT_OBJECT_0);
  // The answer is only stored here; the lock is given back and the thread has ended before it is
  // checked.
  const bool held = IsLoaderLockHeld(30);
  SetEvent(holder.release);
  WaitForSingleObject(t, INFINITE);
  CloseHandle(t);
  EXPECT_TRUE(held);
  EXPECT_FALSE(IsLoaderLockHeld(0));
}

// While another thread holds the loader lock, asking for the report does not wait on the
// calculation thread: it answers with what is there.
TEST_F(Report, NoWaitWhileTheLoaderLockIsHeld) {
  Gate gate;
  g_gate = &gate;
  RegisterReportPlugin({"gated", GatedPlugin, nullptr, true});
  SetExceptionWorkerThreadId(GetCurrentThreadId());
  ZRef<IZEException> e = Make(1, nullptr);
  e->SetPluginEnabled("gated", true);
  e->BugReportSections();
  ASSERT_NE(e->CalculationThreadId(), 0u);
  // The plug-in must be running before the lock is taken, because a thread still starting up would
  // itself need the loader lock.
  ASSERT_EQ(WaitForSingleObject(gate.entered, 60000), WAIT_OBJECT_0);
  LoaderLockHolder holder;
  HANDLE t = CreateThread(nullptr, 0, HoldLoaderLock, &holder, 0, nullptr);
  ASSERT_EQ(WaitForSingleObject(holder.taken, 60000), WAIT_OBJECT_0);
  // The gate is still closed, so a real wait would not end. The call has to notice the lock and
  // return the partial text, although it was asked for the complete one.
  const std::string partial = e->GetBugReport(true);
  const bool completeMeanwhile = e->ReportComplete();
  SetEvent(holder.release);
  WaitForSingleObject(t, INFINITE);
  CloseHandle(t);
  EXPECT_FALSE(completeMeanwhile);
  EXPECT_NE(partial.find("gated:\r\n>> will be calculated soon"), std::string::npos);
  // With the lock free and the gate open, the same request waits again and gets the full text.
  SetEvent(gate.release);
  EXPECT_NE(e->GetBugReport(true).find("gated:\r\ngated"), std::string::npos);
  EXPECT_TRUE(e->ReportComplete());
  UnregisterReportPlugin("gated");
}

TEST_F(Report, PrecalculatedAtCreation) {
  ZRef<IZEException> e = Make(1, nullptr, Defaults(), true, 0, true);
  // The header and the sections exist right after creation, but the report counts as complete only
  // once it has been asked for in full.
  EXPECT_GT(e->BugReportHeader()->Count(), 0);
  EXPECT_GT(e->BugReportSections()->Count(), 0);
  EXPECT_FALSE(e->ReportComplete());
  const std::string text = e->GetBugReport(true);
  EXPECT_TRUE(e->ReportComplete());
  EXPECT_EQ(text.find("will be calculated soon"), std::string::npos);
}

HANDLE g_parked = nullptr;
// A thread that stays alive and does nothing, so that it can be listed and traced at any time.
DWORD WINAPI Parked(void*) {
  WaitForSingleObject(g_parked, INFINITE);
  return 0;
}

// Address 0 gives an empty text, and 0x401000 gives "frame at 00401000".
std::string FakeFrame(uintptr_t address, bool, bool) {
  return address ? "frame at " + IntToHexPadded(uint32_t(address), 8, '0') : std::string();
}
// Only the crashed thread gets checksums, so those in the header show whose trace was used.
std::string FakeTrace(PendingThread& t, bool, bool, bool, volatile bool*, uint32_t* c1, uint32_t* c2, bool* counts,
                      std::vector<std::string>*) {
  *c1 = t.isCrashedThread ? 0x11111111 : 0;
  *c2 = t.isCrashedThread ? 0x22222222 : 0;
  *counts = false;
  // The blanks at the line's end and the empty line are there to be tidied up: the report must cut
  // the first and print the second as a single dot, while the indent stays.
  return "stack of " + t.title + "\r\n  indented  \r\n\r\nend";
}

TEST_F(Report, ThreadSectionsOfAnExceptionInAWorker) {
  // Manual-reset, so a single SetEvent lets both parked threads go.
  g_parked = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  DWORD workerId = 0;
  HANDLE worker = CreateThread(nullptr, 0, Parked, nullptr, 0, &workerId);
  // Neither crashed nor main, so it appears only when all threads are listed.
  HANDLE other = CreateThread(nullptr, 0, Parked, nullptr, 0, nullptr);
  StackTextRoutines st;
  st.formatStackItem = FakeFrame;
  st.traceThread = FakeTrace;
  SetStackTextRoutines(st);
  for (bool listThreads : {false, true}) {
    ZRef<IZEException> e =
        NewException(0, ZelExceptionInfo("worker failed"), 0x401000, true, workerId, 0, 0, nullptr, Defaults(), 0, 0,
                     0, nullptr, false);
    e->SetListThreads(listThreads);
    ZRef<IZEFields> sections = e->BugReportSections();
    // A thread without a name is titled by its id in hex, without leading zeros.
    const std::string workerTitle = "thread " + IntToHexPadded(workerId, 1, '0') + ":";
    const std::string mainTitle = "thread " + IntToHexPadded(GetCurrentThreadId(), 1, '0') + ":";
    ASSERT_GE(sections->Count(), 2);
    EXPECT_EQ(sections->Name(0), workerTitle);  // the crashed thread first
    EXPECT_EQ(sections->Name(1), mainTitle);    // then the main thread
    if (!listThreads) {
      EXPECT_EQ(sections->Count(), 2);
    } else {
      // At least three, because the process may have further threads of its own.
      EXPECT_GE(sections->Count(), 3);
    }
    const std::string text = e->GetBugReport(true);
    EXPECT_NE(text.find("\r\n\r\n" + workerTitle + "\r\nstack of " + workerTitle + "\r\n  indented\r\n.\r\nend"),
              std::string::npos);
    EXPECT_EQ(e->CallstackCrc(0), 0x11111111u);
    EXPECT_EQ(e->CallstackCrc(2), 0x22222222u);
    // The trace delivers two checksums and the header prints three: the second one appears again
    // as the third.
    EXPECT_NE(text.find("callstack crc     : $11111111, $22222222, $22222222"), std::string::npos) << text;
    EXPECT_NE(text.find("exception class   : ZelException"), std::string::npos);
    EXPECT_NE(text.find("exception message : worker failed"), std::string::npos);
  }
  SetEvent(g_parked);
  WaitForSingleObject(worker, INFINITE);
  WaitForSingleObject(other, INFINITE);
  CloseHandle(worker);
  CloseHandle(other);
  CloseHandle(g_parked);
}

// Gives every thread the same two lines, so any difference between sections comes from the report
// itself.
std::string TwoLineTrace(PendingThread&, bool, bool, bool, volatile bool*, uint32_t* c1, uint32_t* c2, bool* counts,
                         std::vector<std::string>*) {
  *c1 = *c2 = 0;
  *counts = false;
  return "newest\r\noldest";
}

TEST_F(Report, CreatorLineAndAStackThatCannotBeRead) {
  // Remembers whether this test made the block, since only then may it close it at the end.
  const bool created = OpenOrCreateThreadNameBlock();
  g_parked = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  DWORD workerId = 0;
  HANDLE worker = CreateThread(nullptr, 0, Parked, nullptr, 0, &workerId);
  // The last argument names this thread as the worker's creator. Nothing is recorded for the main
  // thread, so its section must stay without the extra line.
  SetThreadInfo(workerId, nullptr, "worker", "", 0, GetCurrentThreadId());
  StackTextRoutines st;
  st.formatStackItem = FakeFrame;
  st.traceThread = TwoLineTrace;
  SetStackTextRoutines(st);
  {
    // The creator's name goes in before the oldest line of the created thread's stack.
    ZRef<IZEException> e = NewException(0, ZelExceptionInfo("x"), 0x401000, true, workerId, 0, 0, nullptr,
                                        Defaults(), 0, 0, 0, nullptr, false);
    e->SetListThreads(false);
    // Finishes the traces first, so the section values read below are final.
    e->GetBugReport(true);
    ZRef<IZEFields> sections = e->BugReportSections();
    const std::string workerTitle = GetThreadName(workerId, true) + ":";
    const std::string mainTitle = GetThreadName(GetCurrentThreadId(), true) + ":";
    // The inserted line stands between the two lines of the trace, directly before "oldest".
    EXPECT_EQ(sections->Value(workerTitle),
              "newest\r\n>> created by " + GetThreadName(GetCurrentThreadId(), true) + " at:\r\noldest");
    EXPECT_EQ(sections->Value(mainTitle), "newest\r\noldest") << "no creator, no line";
  }
  {
    // A thread that cannot be opened: the exception location only.
    const DWORD gone = 0xFFFFFFF0u;
    ZRef<IZEException> e = NewException(0, ZelExceptionInfo("x"), 0x401000, true, gone, 0, 0, nullptr,
                                        Defaults(), 0, 0, 0, nullptr, false);
    e->SetListThreads(false);
    e->GetBugReport(true);
    // The trace routine's text must not appear: the section holds the notice and the formatted
    // address, "frame at 00401000".
    EXPECT_EQ(e->BugReportSections()->Value(GetThreadName(gone, true) + ":"),
              ">> stack not accessible, exception location: \r\n" + FakeFrame(0x401000, false, false));
  }
  // The entry is cleared while the worker still lives, because its id may be given to another
  // thread after it ends.
  SetThreadInfo(workerId, nullptr, "", "", 0, 0);
  SetEvent(g_parked);
  WaitForSingleObject(worker, INFINITE);
  CloseHandle(worker);
  CloseHandle(g_parked);
  if (created) CloseThreadNameBlock();
}

// Every thread's trace adds to the one list of the report (a module already there is not
// added again), and the completed header has one line per entry: the module with ".zel"
// and the identity of its full map, padded as the other lines.
std::string CollectingTrace(PendingThread& t, bool, bool, bool, volatile bool*, uint32_t* c1, uint32_t* c2,
                            bool* counts, std::vector<std::string>* fullMaps) {
  *c1 = *c2 = 0;
  *counts = false;
  if (!fullMaps) return "no list";
  // Each entry is the module's name and its identity, parted by a bar. The header prints them as
  // name and value.
  for (const char* entry : {"Shipped.dll|$00000400, $00000001, $00000002", "other.bpl|$00000500, $00000003, $00000004"}) {
    bool have = false;
    for (const std::string& e : *fullMaps) have = have || EqualTextNoCase(e, entry);
    if (!have) fullMaps->push_back(entry);
    // The crashed thread adds the first entry only. The main thread then finds that one present
    // and adds the second, so the list ends with two entries and not three.
    if (t.isCrashedThread) break;  // the crashed thread went through the first module only
  }
  return "traced";
}

TEST_F(Report, HeaderNamesTheFullMapsTheTracesCollected) {
  g_parked = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  DWORD workerId = 0;
  HANDLE worker = CreateThread(nullptr, 0, Parked, nullptr, 0, &workerId);
  StackTextRoutines st;
  st.formatStackItem = FakeFrame;
  st.traceThread = CollectingTrace;
  SetStackTextRoutines(st);
  ZRef<IZEException> e = NewException(0, ZelExceptionInfo("x"), 0x401000, true, workerId, 0, 0, nullptr,
                                      Defaults(), 0, 0, 0, nullptr, false);
  // Limits the traces to two threads, the crashed one and the main one.
  e->SetListThreads(false);
  const std::string text = e->GetBugReport(true);
  ASSERT_EQ(e->BugReportSections()->Count(), 2) << text;  // the worker and the main thread
  ZRef<IZEFields> header = e->BugReportHeader();
  const int n = header->Count();
  ASSERT_GE(n, 3);
  // The lines for the maps come last in the header, in the order in which they were collected.
  EXPECT_EQ(header->Name(n - 2), "Shipped.dll.zel");
  EXPECT_EQ(header->ValueAt(n - 2), "$00000400, $00000001, $00000002");
  EXPECT_EQ(header->Name(n - 1), "other.bpl.zel");
  EXPECT_EQ(header->ValueAt(n - 1), "$00000500, $00000003, $00000004");
  // Names are padded to 18 characters before the colon: 15 and three blanks, then 13 and five.
  EXPECT_NE(text.find("\r\nShipped.dll.zel   : $00000400, $00000001, $00000002\r\nother.bpl.zel     : $00000500"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\r\ncallstack crc     : $"), std::string::npos) << text;
  SetEvent(g_parked);
  WaitForSingleObject(worker, INFINITE);
  CloseHandle(worker);
  CloseHandle(g_parked);
}

TEST_F(Report, RegisterAndDumpSectionsNeedAContext) {
  CONTEXT c;
  // RtlCaptureContext does not fill every field, so the rest is cleared beforehand.
  memset(&c, 0, sizeof(c));
  RtlCaptureContext(&c);
  ZRef<IZEException> with = NewException(0, ZelExceptionInfo("x"), 0, true, 0, 0, 0, &c, Defaults(), 0, 0, 0, nullptr, false);
  ASSERT_NE(with->Context(), nullptr);
  ZRef<IZEFields> s = with->BugReportSections();
  // IndexOf gives a negative number for a section that is not there, so 0 already counts as found.
  EXPECT_GE(s->IndexOf("cpu registers"), 0);
  EXPECT_GE(s->IndexOf("stack dump"), 0);
  EXPECT_LT(s->IndexOf("disassembling"), 0);  // no disassembly routine is installed
  // The same exception without a context has no registers and no stack pointer to start from, so
  // both sections are left out.
  ZRef<IZEException> without = Make(0, ZelExceptionInfo("x"));
  EXPECT_LT(without->BugReportSections()->IndexOf("cpu registers"), 0);
  EXPECT_LT(without->BugReportSections()->IndexOf("stack dump"), 0);
}

}  // namespace
