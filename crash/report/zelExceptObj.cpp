/*
 * Builds one report object per exception or freeze, from the facts handed to NewException to the
 * finished report text. Reading the sections lists placeholders for the thread stacks and optional
 * parts; CalculateSections then replaces them, in a thread of its own or in the caller's, while a
 * counter of outstanding sections decides when the report is complete. Changes pass through
 * BeginUpdate and EndUpdate to Publish, which drops the cached text and tells the registered
 * callbacks. GetBugReport lays out the text from the header and section lists and can wait for the
 * calculation first. The object's life hangs on two counts: references held by users, and holders,
 * which are the users as a group plus a running calculation thread.
 */
#include "zelExceptObj.h"

#include <cstring>

#include "zelDisAsm.h"
#include "zelScoped.h"
#include "zelStrings.h"
#include "zelThreadSections.h"
#include "zelThreads.h"
#include "zelTrace.h"

namespace zel {

namespace {

ReportRoutines g_routines;
ZLock g_pluginLock{ZLockLife::Process};
// Made on the heap by the first registration and not deleted here, so it depends on no order of
// static construction or destruction.
std::vector<ReportPlugin>* g_plugins = nullptr;
ZLock g_callbackLock{ZLockLife::Process};  // guards the callback lists of every object
// These two ids let the thread listing leave out the reporter's own threads; the worker's id also
// decides whether a calculation may get a thread of its own.
volatile DWORD g_workerThreadId = 0;
volatile DWORD g_antiFreezeThreadId = 0;

const char kWillBeCalculated[] = "will be calculated soon";

// A progress alert with nothing on screen: it only keeps its title, areas and position.
class TQuietProgressAlert : public TInterfacedObject, public virtual IProgressAlert {
 public:
  std::string GetTitle() override {
    ZLockGuard g(lock_);
    return title_;
  }
  void SetTitle(const std::string& text) override {
    ZLockGuard g(lock_);
    title_ = text;
  }
  int GetPosition() override { return position_; }
  void SetPosition(int perMille) override { position_ = perMille; }
  // Returns the zero-based index of the new area: the increment yields 1 for the first area, which
  // becomes 0. The text and weight are not needed, as nothing is drawn.
  int AddArea(const std::string&, int64_t) override { return int(InterlockedIncrement(&areas_)) - 1; }
  void ClearAreas() override {
    InterlockedExchange(&areas_, 0);
    current_ = 0;
  }
  void AreaDone() override { SetArea(current_ + 1); }
  int GetArea() override { return current_; }
  // An index equal to the area count is accepted and means that the last area is finished. With 3
  // areas, SetArea(3) leaves the current area at 2 and sets the position to 1000; SetArea(1)
  // enters area 1 at position 0. Indexes outside 0 to 3, and the current one, change nothing.
  void SetArea(int index) override {
    const int count = int(areas_);
    if (index == current_ || index < 0 || index > count) return;
    current_ = index < count ? index : count - 1;
    position_ = index < count ? 0 : 1000;
  }
  void ProcessMessages() override {}
  bool Show(HWND, bool) override { return false; }
  void Close() override {}

 private:
  ZLock lock_;
  std::string title_;
  volatile LONG areas_ = 0;
  volatile int current_ = 0;
  volatile int position_ = 0;
};

// Must be called from inside a catch handler: the bare rethrow needs an exception in flight, and
// without one it ends the process.
std::string ExceptionTextOfCurrent() {
  try {
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "Unknown";
  }
}

// A stack line, by the trace layer's routine.
std::string StackItemText(uintptr_t address, bool relAddrs, bool relLines) {
  auto format = GetStackTextRoutines().formatStackItem;
  return format ? format(address, relAddrs, relLines) : std::string();
}

// The three crcs as the header shows them.
std::string CrcText(const uint32_t crc[3]) {
  // Fixed width, eight digits each: a crc of 0x15 shows as 00000015.
  return IntToHexPadded(crc[0], 8, '0') + ", " + IntToHexPadded(crc[1], 8, '0') + ", " +
         IntToHexPadded(crc[2], 8, '0');
}

}  // namespace

// ---------------------------------------------------------------------------------------

void RegisterReportPlugin(const ReportPlugin& plugin) {
  // Names are compared without regard to case, and a second registration under the same name
  // replaces the first. That keeps names unique, which is why unregistering can stop at the first
  // match.
  ZLockGuard lock(g_pluginLock);
  if (!g_plugins) g_plugins = new std::vector<ReportPlugin>();
  bool replaced = false;
  for (ReportPlugin& p : *g_plugins) {
    if (EqualTextNoCase(p.name, plugin.name)) {
      p = plugin;
      replaced = true;
    }
  }
  if (!replaced) g_plugins->push_back(plugin);
}

void UnregisterReportPlugin(const std::string& name) {
  ZLockGuard lock(g_pluginLock);
  if (g_plugins) {
    for (size_t i = 0; i < g_plugins->size(); ++i) {
      if (EqualTextNoCase((*g_plugins)[i].name, name)) {
        g_plugins->erase(g_plugins->begin() + long(i));
        break;
      }
    }
  }
}

// Copies the entry out under the lock, so that the caller can run the plug-in's routines with the
// lock released. The output stays untouched when the name is not found.
bool FindReportPlugin(const std::string& name, ReportPlugin* plugin) {
  ZLockGuard lock(g_pluginLock);
  if (g_plugins) {
    for (const ReportPlugin& p : *g_plugins) {
      if (EqualTextNoCase(p.name, name)) {
        *plugin = p;
        return true;
      }
    }
  }
  return false;
}

namespace {
std::vector<std::string> PluginNames(const std::string& list) {
  std::vector<std::string> names;
  // Fields of a list count from 1, so "a|b" gives field 1 "a" and field 2 "b".
  for (int i = 1, n = FieldCount(list, '|'); i <= n; ++i) names.push_back(FieldOfList(list, i, '|'));
  return names;
}
}  // namespace

void SetReportRoutines(const ReportRoutines& routines) {
  g_routines = routines;
}

const ReportRoutines& GetReportRoutines() {
  return g_routines;
}

DWORD ExceptionWorkerThreadId() {
  return g_workerThreadId;
}

void SetExceptionWorkerThreadId(DWORD id) {
  g_workerThreadId = id;
}

DWORD AntiFreezeThreadId() {
  return g_antiFreezeThreadId;
}

void SetAntiFreezeThreadId(DWORD id) {
  g_antiFreezeThreadId = id;
}

// ---------------------------------------------------------------------------------------

TIZEException::TIZEException(const ZRef<IZESettings>& moduleSettings)
    : TIZESettings(moduleSettings ? moduleSettings->Module() : nullptr, false), moduleSettings_(moduleSettings) {
  // A plain pointer without a reference of its own: moduleSettings_ keeps the object alive. It
  // stays null when the settings are of another implementation, and lookups then go through the
  // base class.
  moduleImpl_ = dynamic_cast<TIZESettings*>(moduleSettings.get());
  if (moduleImpl_) givenModule_ = moduleImpl_->GivenModule();
  found_ = true;
  module_ = moduleSettings ? moduleSettings->Module() : nullptr;
  GetLocalTime(&created_);
  memset(&context_, 0, sizeof(context_));
}

TIZEException::~TIZEException() {
  // The lists may outlive the object: they forget their owner.
  if (header_) header_->ForgetOwnerException();
  if (sections_) sections_->ForgetOwnerException();
  // The handle is put in from outside through EventHandleField; from then on it belongs to this
  // object.
  if (event_) CloseHandle(event_);
}

long TIZEException::AddRef() {
  return InterlockedIncrement(&refs_);
}

long TIZEException::Release() {
  // The count is kept in a local because the object may already be deleted when the value is
  // returned.
  long n = InterlockedDecrement(&refs_);
  if (n == 0 && InterlockedExchange(&usersGone_, 1) == 0) {
    // A running calculation sees the flag, stops at its next step and frees the object;
    // nothing here waits for it or ends it. The users leave as a holder only once, even
    // when something counts the object up and down again after that.
    terminate_ = true;
    LeaveHolder();
  }
  return n;
}

void TIZEException::LeaveHolder() {
  // The users together count as one holder and a calculation thread as another, so whichever
  // leaves last deletes the object. Nothing may touch the object after this call.
  if (InterlockedDecrement(&holders_) == 0) delete this;
}

// Items stored on this exception win over those of its module. The lock is released before the
// search goes on along the chain, so it is not held while other settings objects are searched.
bool TIZEException::FindSettingValue(const std::string& name, bool useDefaults, SettingValue* value) {
  {
    ZLockGuard lock(lock_);
    for (const OwnItem& item : ownItems_) {
      if (item.name == name) {
        *value = item.value;
        return true;
      }
    }
  }
  if (moduleImpl_) return moduleImpl_->FindSettingValue(name, useDefaults, value);
  return TIZESettings::FindSettingValue(name, useDefaults, value);
}

// The first store of a name fixes its kind; a later store of another kind is refused and the old
// value stays. The value goes into this object alone, so a change made for one report does not
// alter the module's settings.
bool TIZEException::StoreSettingValue(const std::string& name, const SettingValue& value) {
  ZLockGuard lock(lock_);
  OwnItem* item = nullptr;
  for (OwnItem& i : ownItems_)
    if (i.name == name) item = &i;
  if (!item) {
    ownItems_.push_back(OwnItem{name, SettingValue()});
    // Taken after the push, since growing the vector may move its items.
    item = &ownItems_.back();
    item->value.kind = value.kind;
  }
  if (item->value.kind != value.kind) return false;
  item->value = value;
  return true;
}

bool TIZEException::AssistantScreenShot() {
  return ScrShotDepth() > 0 && createScreenShot_;
}

void TIZEException::Init(Facts facts) {
  if (moduleSettings_) versionText_ = moduleSettings_->VersionText();
  CONTEXT saved;
  bool hasSaved = false;
  // A freeze has no exception behind it, so there is nothing to ask the runtime about and no
  // address to adjust.
  if (facts.type != kExceptTypeFrozen) {
    GetCurrentExceptionInfo(facts.object, facts.address, &saved, &hasSaved);
    AdjustExceptionAddress(facts.object.get(), facts.address);
  }
  type_ = facts.type;
  object_ = facts.object;
  address_ = facts.address;
  canContinue_ = canContinueAllowed_ = facts.canContinue;
  // A thread id of 0 stands for the calling thread. ownThread_ remembers that case, because
  // AddThreadSection then starts the caller's stack at the place where the report was asked for.
  threadId_ = facts.threadId ? facts.threadId : GetCurrentThreadId();
  ownThread_ = facts.threadId == 0;
  stackPointer_ = facts.stackPointer;
  framePointer_ = facts.framePointer;
  // A context passed by the caller takes precedence over the one found with the current exception.
  // With neither, the registers and stack dump sections are not listed.
  if (facts.context) {
    context_ = *facts.context;
    hasContext_ = true;
  } else if (hasSaved) {
    context_ = saved;
    hasContext_ = true;
  }
  source_ = facts.source;
  sourceValue1_ = facts.sourceValue1;
  sourceValue2_ = facts.sourceValue2;
  raiseRecord_ = facts.raiseRecord;
  if (const auto* raise = static_cast<const RaiseTimeData*>(facts.raiseRecord)) {
    // Copied now: the raising thread's data is cleared once the report is handed over.
    raiseStack_ = raise->stack;
#if defined(_WIN64)
    raiseStackPointer_ = raise->registers.Rsp;
    raiseFramePointer_ = raise->registers.Rbp;
#else
    raiseStackPointer_ = raise->registers.Esp;
    raiseFramePointer_ = raise->registers.Ebp;
#endif
  }
  // The progress object must exist before the sections are listed, because each readable thread
  // adds an area to it. Without a factory, or when the factory returns nothing, the quiet one
  // takes its place and the later code needs no null test.
  auto make = g_routines.newProgressAlert;
  progress_ = make ? make(PlWaitTitle(), "ZEIPLWAIT", givenModule_) : ZRef<IProgressAlert>();
  if (!progress_) progress_ = new TQuietProgressAlert();
  // Runs before the lists are built: it decides whether there is a report at all, and the
  // screenshot flag copied on the next line comes from it.
  ApplyExceptionFilter();
  appendScreenShot_ = createScreenShot_;
  precalculate_ = facts.precalculate;
  // Here the lists are filled and the stack candidates captured at once, but the traces are left
  // to the first GetBugReport that waits.
  if (precalculate_) {
    BugReportHeader();
    BugReportSections();
  }
}

void TIZEException::ApplyExceptionFilter() {
  // The filter keys are read from the module's settings where there are any; the results land in
  // this object.
  IZESettings* s = moduleSettings_ ? moduleSettings_.get() : static_cast<IZESettings*>(this);
  auto names = [&](const char* key) {
    std::vector<std::string> list;
    const std::string text = s->GetSettingRawText(key);
    for (int i = 1, n = FieldCount(text, ','); i <= n; ++i) {
      std::string name = FieldOfList(text, i, ',');
      TrimCharSet(name);
      if (!name.empty()) list.push_back(name);
    }
    return list;
  };
  auto matches = [&](const std::vector<std::string>& list) {
    for (const std::string& name : list)
      if (IsClassByNameNoCase(object_.get(), name)) return true;
    return false;
  };
  // The first filter has precedence: a class matching both lists uses the F1 keys, and one
  // matching neither uses the Gn keys. For a match in F2Classes alone, the keys read are
  // F2NoBugRep, F2NoScrShot and so on.
  std::string filter = "Gn";
  if (matches(names("F1Classes"))) filter = "F1";
  else if (matches(names("F2Classes"))) filter = "F2";
  createBugReport_ = !s->GetSettingBool(filter + "NoBugRep");
  createScreenShot_ = !s->GetSettingBool(filter + "NoScrShot") && ScrShotDepth() > 0;
  // Stored as an item of this exception, so suspending can be switched off for this report while
  // the module's setting stays as it is. The filter can only turn it off, never on.
  SetPauseThreads(!s->GetSettingBool(filter + "NoSuspend") && PauseThreads());
  callHandlers_ = !s->GetSettingBool(filter + "NoHandlers");
  showSetting_ = s->GetSettingInt(filter + "ShowCfg");
  assistant_ = s->GetSettingText(filter + "Assis");
}

uint8_t TIZEException::Phase() {
  return phase_;
}

void TIZEException::SetPhase(uint8_t phase) {
  // Phase 3 waits for the end of the calculation, which moves it on to 4 itself. When the report
  // is already complete that step may be past, so the request goes to 4 directly.
  phase_ = phase == 3 && complete_ ? 4 : phase;
}

bool TIZEException::CanContinue() {
  return canContinue_;
}

void TIZEException::SetCanContinue(bool value) {
  // Continuing can be withdrawn at any time but granted again only if the exception allowed it
  // from the start.
  if (!value) canContinue_ = false;
  else if (canContinueAllowed_) canContinue_ = true;
}

uint8_t TIZEException::ExceptType() {
  return type_;
}

ExceptInfoPtr TIZEException::ExceptObject() {
  return object_;
}

std::string TIZEException::ExceptClass() {
  ZLockGuard lock(lock_);
  // The text is made once, on first request; the flag is separate from the text so that an empty
  // result is remembered too.
  if (!classCached_) {
    cachedClass_ = ExceptClassText(object_.get());
    classCached_ = true;
  }
  return cachedClass_;
}

std::string TIZEException::ExceptMessage() {
  ZLockGuard lock(lock_);
  if (!messageCached_) {
    cachedMessage_ = ExceptMessageText(object_.get());
    messageCached_ = true;
  }
  return cachedMessage_;
}

uintptr_t TIZEException::ExceptAddr() {
  return address_;
}

DWORD TIZEException::CrashedThreadId() {
  return threadId_;
}

uint32_t TIZEException::CallstackCrc(int index) {
  return index >= 0 && index <= 2 ? crc_[index] : 0;
}

const CONTEXT* TIZEException::Context() {
  // Points into this object, so it is valid only as long as the caller keeps a reference.
  return hasContext_ ? &context_ : nullptr;
}

uint8_t TIZEException::Source() {
  return source_;
}

uintptr_t TIZEException::SourceValue1() {
  return sourceValue1_;
}

uintptr_t TIZEException::SourceValue2() {
  return sourceValue2_;
}

// Creates the list on first use and lets exactly one caller fill it. The claim is marked under the
// lock before any content exists, so a second caller gets the same list, possibly still empty.
// While report creation is off nothing is claimed, and a later call can still fill the list once
// it is switched on.
bool TIZEException::ClaimList(ZRef<TIZEFields>& list, bool& claimed, ZRef<TIZEFields>* held) {
  ZLockGuard lock(lock_);
  if (!list) {
    list = new TIZEFields(this, nullptr);
    list->Enable(true);
  }
  *held = list;
  const bool claim = createBugReport_ && !claimed;
  claimed = claimed || claim;
  return claim;
}

ZRef<IZEFields> TIZEException::BugReportHeader() {
  ZRef<TIZEFields> header;
  if (ClaimList(header_, headerBuilt_, &header)) {
    // The lines are gathered before the list is locked, so the list's lock is not held during that
    // work.
    std::vector<ReportLine> lines = BuildHeaderLines(*this);
    header->Lock();
    for (const ReportLine& line : lines) header->AddRaw(line.first, line.second);
    header->Unlock();
  }
  return header;
}

ZRef<IZEFields> TIZEException::BugReportSections() {
  // The header comes first: completing the sections writes its "callstack crc" line.
  if (createBugReport_ && !headerBuilt_) BugReportHeader();
  ZRef<TIZEFields> sections;
  if (!ClaimList(sections_, sectionsListed_, &sections)) return sections;

  std::vector<ReportLine> pending;
  pending.reserve(64);
  ListSections(pending);
  sections->Lock();
  // Sections that are final at once (threads whose stack cannot be read) are not waited for.
  outstanding_ = int(pending.size()) - finalSections_;
  for (const ReportLine& s : pending) sections->AddRaw(s.first, s.second);
  sections->Unlock();

  if (!precalculate_) {
    // A separate thread is used only when the exception worker asks and the loader lock is free: a
    // new thread must take the loader lock before it reaches its start routine, so waiting for it
    // could otherwise stall.
    if (GetCurrentThreadId() == ExceptionWorkerThreadId() && !IsLoaderLockHeld(250)) {
      // The thread is counted as a holder before it exists, so that it cannot find the object
      // deleted, even if the last user leaves at once.
      InterlockedIncrement(&holders_);
      // Created suspended so that its handle is stored and its priority set before it runs any
      // code.
      calcThread_.reset(CreateThread(nullptr, 0, CalculationThreadStart, this, CREATE_SUSPENDED, &calcThreadId_));
      if (calcThread_) {
        SetThreadPriority(calcThread_.get(), GetThreadPriority(GetCurrentThread()) + 1);
        ResumeThread(calcThread_.get());
      } else {
        // Takes back the holder counted for the thread that did not start. The caller still holds
        // the object, so this cannot be the last one.
        InterlockedDecrement(&holders_);
      }
    }
    // Without a thread the work is done right here, and the sections are calculated by the time
    // the list is returned.
    if (!calcThread_) {
      ShowProgress();
      CalculateSections();
    }
  }
  return sections;
}

DWORD WINAPI TIZEException::CalculationThreadStart(void* self) {
  auto* e = static_cast<TIZEException*>(self);
  try {
    // No exception may leave a thread's start routine, as that would end the process.
    e->CalculateSections();
  } catch (...) {
  }
  // Must come last, since it may delete the object.
  e->LeaveHolder();
  return 0;
}

// Each entry listed here as a placeholder counts as outstanding, so CalculateSections has to
// deliver a text under the same title. A new optional section needs a step in both places.
void TIZEException::ListSections(std::vector<ReportLine>& pending) {
  ThreadStacksText(pending);
  for (const std::string& name : PluginNames(GetSettingRawText("Plugins"))) {
    ReportPlugin plugin;
    if (FindReportPlugin(name, &plugin) && plugin.calculatedLater) pending.emplace_back(plugin.name, std::string(">> ") + kWillBeCalculated);
  }
  if (hasContext_ && CpuRegs()) pending.emplace_back("cpu registers", std::string(">> ") + kWillBeCalculated);
  if (hasContext_ && StackDump()) pending.emplace_back("stack dump", std::string(">> ") + kWillBeCalculated);
  if (ShowDisAsm() && g_routines.disAsmText) pending.emplace_back("disassembling", std::string(">> ") + kWillBeCalculated);
}

void TIZEException::ThreadStacksText(std::vector<ReportLine>& pending) {
  // The threads' candidates are taken reading the same code pages.
  const ThreadTracesMapShare shareMap;
  const bool listThreads = ListThreads();
  std::vector<DWORD> ids;
  if (listThreads) ids = GetProcessThreadIds();
  const DWORD mainId = MainThreadId();
  // The crashed thread goes first, because CalculateSections takes the first two crcs from the
  // first readable thread. For a freeze the main thread has that place.
  if (type_ != kExceptTypeFrozen) {
    AddThreadSection(pending, threadId_, IsClassByName(object_.get(), "EExternal"),
                     IsClassByName(object_.get(), "BcbTermination"), true, true, address_, raiseRecord_);
  }
  // The main thread comes next unless it is the crashed one and thus already listed.
  if (type_ == kExceptTypeFrozen || threadId_ != mainId) AddThreadSection(pending, mainId, false, false, false, false, 0, nullptr);
  if (!listThreads) return;
  for (DWORD id : ids) {
    // Leaves out the threads listed above. In a freeze report the given thread was not listed
    // above, so it is skipped only if it is the main thread.
    if (id == mainId || (type_ != kExceptTypeFrozen && id == threadId_)) continue;
    if (!TracingProcess() && (id == AntiFreezeThreadId() || id == ExceptionWorkerThreadId())) continue;
    AddThreadSection(pending, id, false, false, false, false, 0, nullptr);
  }
}

void TIZEException::AddThreadSection(std::vector<ReportLine>& pending, DWORD threadId, bool isEExternal,
                                     bool isBcbTermination, bool isCrashedThread, bool showInternal,
                                     uintptr_t exceptAddr, const void* stackData) {
  if (!threadId) return;
  uintptr_t creationData = 0;
  DWORD creator = 0;
  const std::string name = GetThreadName(threadId, showInternal, &creationData, &creator);
  // A thread without a name gets no section at all.
  if (name.empty()) return;
  std::string title = name + ":";
  const bool relAddrs = ShowRelAddrs(), relLines = ShowRelLines();
  std::string text = ">> stack not accessible";
  if (isCrashedThread) text += ", exception location: \r\n" + StackItemText(exceptAddr, relAddrs, relLines);
  StackRange range;
  if (!ThreadStackRange(threadId, &range)) {
    pending.emplace_back(title, text);
    // This text is final and will not be replaced, so it must not be waited for; the outstanding
    // count subtracts it.
    ++finalSections_;
    return;
  }
  // The title with its suffixes is the key under which the finished text is stored later, so the
  // list entry and the pending record must carry the same string. A thread named T with priority 2
  // that is suspended gets "T: <suspended> <priority:2>".
  if (range.suspended) title += " <suspended>";
  if (range.priority != 0) title += " <priority:" + IntToText(range.priority) + ">";
  PendingThread t;
  t.title = title;
  t.threadId = threadId;
  t.isCrashedThread = isCrashedThread;
  t.isEExternal = isEExternal;
  t.isBcbTermination = isBcbTermination;
  t.stackEnd = range.stackEnd;
  t.creatorData = creationData;
  t.creatorThreadId = creator;
  if (creator) t.creatorStack = ThreadCreationStack(threadId);
  t.capturedData = stackData;
  // The sources for the crashed thread's stack are tried from the most exact to the least: the
  // register context, the copy made at the raise, the pointers passed in, and last the values read
  // from the thread.
  if (isCrashedThread && hasContext_) {
#if defined(_WIN64)
    t.stackPointer = context_.Rsp;
    t.framePointer = context_.Rbp;
#else
    t.stackPointer = context_.Esp;
    t.framePointer = context_.Ebp;
#endif
  } else if (isCrashedThread && !raiseStack_.empty() && raiseStackPointer_) {
    // Raised through the class library: the stack as it was when the exception was raised.
    t.stackPointer = raiseStackPointer_;
    t.framePointer = raiseFramePointer_;
    t.capturedStack = raiseStack_;
  } else if (isCrashedThread) {
    t.stackPointer = stackPointer_ ? stackPointer_ : range.stackPointer;
    t.framePointer = framePointer_ ? framePointer_ : range.framePointer;
  } else if (type_ == kExceptTypeFrozen && ownThread_ && threadId == threadId_ && stackPointer_ &&
             threadId == GetCurrentThreadId()) {
    // The thread that asked for a report of the process: its stack starts where the report
    // was asked for, at the return into that caller, never inside the report's own code.
    t.stackPointer = stackPointer_;
    t.framePointer = framePointer_;
    uintptr_t ret = 0;
    // The stack pointer lies just above the return address. If it is 0x1010 in a 64-bit process,
    // the return address is read from 0x1008. The read is guarded, and a failure leaves no start
    // address.
    if (stackPointer_ > sizeof(uintptr_t) && stackPointer_ <= range.stackEnd &&
        SafeReadMemory(stackPointer_ - sizeof(uintptr_t), &ret, sizeof ret))
      exceptAddr = ret;
    else
      exceptAddr = 0;
    // A usable frame pointer lies above the stack pointer and below the stack's end; any other
    // value is dropped so that the trace does not follow it.
    if (framePointer_ <= stackPointer_ || framePointer_ >= range.stackEnd) t.framePointer = 0;
  } else {
    t.stackPointer = range.stackPointer;
    t.framePointer = range.framePointer;
    exceptAddr = 0;
  }
  t.exceptAddr = exceptAddr;
  // The area's share of the progress grows with the used stack, 100 per byte: from 0x1000 to an
  // end of 0x3000 that is 8192 bytes, weight 819200. An empty or reversed range still gets 100.
  const int64_t weight = t.stackEnd > t.stackPointer ? int64_t(t.stackEnd - t.stackPointer) * 100 : 100;
  t.progressArea = progress_->AddArea(PlWaitText(), weight);
  t.progress = progress_.get();
  // Candidates are captured now, while the stack is as the report found it. A thread whose stack
  // was copied at the raise is traced from that copy instead.
  if (t.capturedStack.empty()) CaptureThreadCandidates(t);
  pending_.push_back(t);
  // Until the trace is done, the section already shows the line of its start address above the
  // placeholder.
  pending.emplace_back(title, StackItemText(exceptAddr, relAddrs, relLines) + "\r\n>> stack " + kWillBeCalculated);
}

std::string TIZEException::TraceThreadText(PendingThread& thread, uint32_t* crc1, uint32_t* crc2, bool* counts) {
  *crc1 = *crc2 = 0;
  *counts = false;
  std::string text;
  // The trace gets the address of the terminate flag, not its value, so it can see during its work
  // that the last user has gone.
  if (auto trace = GetStackTextRoutines().traceThread)
    text = trace(thread, HideUglyItems(), ShowRelAddrs(), ShowRelLines(), &terminate_, crc1, crc2, counts,
                 &fullMaps_);
  progress_->FinishArea(thread.progressArea);
  // The copied stack has served its purpose; freeing it keeps the pending record small.
  thread.capturedStack.clear();
  // A text that starts with ">" is a remark instead of a stack, so no creator is added to it.
  if (thread.creatorThreadId && !terminate_ && !text.empty() && text[0] != '>') {
    const std::string remark = "\r\n>> created by " + GetThreadName(thread.creatorThreadId, true) + " at:";
    if (!thread.creatorText.empty()) {
      // The creator's call chain, from its call of the thread creation outwards.
      text += remark + "\r\n" + thread.creatorText;
    } else {
      // Without a call chain of the creator, the remark goes in front of the last line, which then
      // reads as the place of creation: "a\r\nb" becomes "a", the remark and "b" on three lines. A
      // text of a single line gets no remark.
      size_t cr = text.rfind('\r');
      if (cr != std::string::npos) text.insert(cr, remark);
    }
  }
  thread.creatorText.clear();
  return text;
}

void TIZEException::CalculateSections() {
  // The calculation runs once per object. A second caller returns at once, even while the first is
  // still at work.
  if (InterlockedExchange(&calcStarted_, 1)) return;
  // A snapshot of what was listed: the optional steps below test against it instead of the
  // settings, which may have changed since the listing.
  std::vector<ReportLine> entries = sections_ ? sections_->Entries() : std::vector<ReportLine>();
  // Every listed thread is traced: a listed section left uncalculated would keep the
  // report from ever completing.
  const size_t firstThreadEnd = pending_.empty() ? 0 : 1;
  // The threads' traces share one map of the readable pages, made as the first begins.
  const ThreadTracesMapShare shareMap;
  if (!terminate_ && !pending_.empty()) {
    uint32_t c1 = 0, c2 = 0;
    bool counts = false;
    const std::string text = TraceThreadText(pending_[0], &c1, &c2, &counts);
    crc_[0] = c1;
    crc_[1] = c2;
    // The third crc starts as the second one and later takes in the other threads that count.
    crc_[2] = c2;
    SetSectionText(pending_[0].title, text);
  }
  const bool relAddrs = ShowRelAddrs(), relLines = ShowRelLines();
  auto optional = [&](const char* title, std::string (*make)(TIZEException*)) {
    // The terminate flag is looked at before each step, so an abandoned calculation ends after the
    // step in progress.
    if (terminate_) return;
    bool listed = false;
    for (const ReportLine& e : entries) listed = listed || e.first == title;
    if (!listed) return;
    std::string text;
    try {
      text = make(this);
    } catch (...) {
      // A section whose routine throws still gets a text, namely the exception's. Without one it
      // would stay outstanding and the report would not complete. It is fetched inside the handler
      // because the fallback rethrows the current exception.
      text = g_routines.exceptionText ? g_routines.exceptionText(relAddrs, relLines) : ExceptionTextOfCurrent();
    }
    SetSectionText(title, text);
  };
  optional("cpu registers", [](TIZEException* e) {
    return g_routines.cpuRegistersText ? g_routines.cpuRegistersText(e->context_) : std::string();
  });
  optional("stack dump", [](TIZEException* e) {
#if defined(_WIN64)
    const uintptr_t sp = e->context_.Rsp;
#else
    const uintptr_t sp = e->context_.Esp;
#endif
    return g_routines.stackDumpText ? g_routines.stackDumpText(e->context_, sp) : std::string();
  });
  optional("disassembling", [](TIZEException* e) {
    return g_routines.disAsmText ? g_routines.disAsmText(e) : std::string();
  });
  for (const std::string& name : PluginNames(GetSettingRawText("Plugins"))) {
    ReportPlugin plugin;
    if (terminate_ || !FindReportPlugin(name, &plugin) || !plugin.calculatedLater) continue;
    std::string text;
    try {
      // The form that takes the exception object is preferred when a plug-in has both.
      if (plugin.withException) text = plugin.withException(this);
      else if (plugin.plain) text = plugin.plain();
    } catch (...) {
      text = g_routines.exceptionText ? g_routines.exceptionText(relAddrs, relLines) : ExceptionTextOfCurrent();
    }
    SetSectionText(plugin.name, text);
  }
  // The remaining threads come last, after the first thread and the optional sections, so that the
  // most telling parts are there early.
  for (size_t i = firstThreadEnd; i < pending_.size() && !terminate_; ++i) {
    uint32_t c1 = 0, c2 = 0;
    bool counts = false;
    const std::string text = TraceThreadText(pending_[i], &c1, &c2, &counts);
    // Folds the thread's crc into the running value, so the third crc depends on the order of the
    // threads in the list.
    if (counts && g_routines.foldCrc) crc_[2] = g_routines.foldCrc(crc_[2], &c1, sizeof(c1));
    SetSectionText(pending_[i].title, text);
  }
  if (!terminate_ && !complete_) {
    // Nothing was left to replace: the report is complete as it stands.
    BeginUpdate();
    sections_->Lock();
    // Reached with nothing outstanding when, for example, the one listed thread could not be read:
    // 1 listed minus 1 final gives 0, and no section text arrives to trigger the completion.
    if (outstanding_ <= 0) CompleteReport();
    sections_->Unlock();
    EndUpdate();
  }
  progress_->Close();
  progressShown_ = false;
  // Only a report that still has users and was waiting in phase 3 moves on and fires the handlers
  // from here.
  if (refs_ > 0 && phase_ == 3) {
    phase_ = 4;
    if (g_routines.fireExceptionHandlers) {
      try {
        g_routines.fireExceptionHandlers(this);
      } catch (...) {
      }
    }
  }
}

void TIZEException::SetSectionText(const std::string& title, const std::string& text, const std::string& newTitle) {
  if (!sections_) return;
  // The update bracket encloses the lock: a change made inside is published at EndUpdate, after
  // the list is unlocked, so callbacks do not run under its lock.
  BeginUpdate();
  sections_->Lock();
  // Only a text that SetRaw accepted counts down, and the one that reaches 0 completes the report
  // within the same update.
  if (sections_->SetRaw(title, text, newTitle) && --outstanding_ == 0) CompleteReport();
  sections_->Unlock();
  EndUpdate();
}

// Runs under the section list's lock.
void TIZEException::CompleteReport() {
  if (complete_) return;
  if (header_) {
    header_->SetRaw("callstack crc", CrcText(crc_));
    // Which full map decodes the names of a module that carries a reduced one: the module
    // name with ".zel", the full map's identity as value.
    for (const std::string& entry : fullMaps_) {
      try {
        // Splits at the first bar: "abc|42" becomes the line "abc.zel" with the value "42". An
        // entry without a bar is passed over.
        const size_t bar = entry.find('|');
        if (bar != std::string::npos) header_->AddRaw(entry.substr(0, bar) + ".zel", entry.substr(bar + 1));
      } catch (...) {
      }
    }
  }
  // Set after the header lines are in, so that whoever sees the report as complete also finds the
  // crcs.
  complete_ = true;
}

// ---------------------------------------------------------------------------------------

void TIZEException::LockReport() {
  lock_.Enter();
}

void TIZEException::UnlockReport() {
  lock_.Leave();
}

void TIZEException::BeginUpdate() {
  InterlockedIncrement(&updateCount_);
}

void TIZEException::EndUpdate() {
  // Updates nest: the outermost end publishes, and several changes within it become a single
  // notification.
  if (InterlockedDecrement(&updateCount_) == 0 && changePending_) {
    changePending_ = false;
    Publish(true);
  }
}

void TIZEException::FieldsChanged() {
  MarkChanged();
}

void TIZEException::MarkChanged() {
  if (updateCount_ > 0) changePending_ = true;
  else Publish(true);
}

void TIZEException::Publish(bool dropText) {
  {
    ZLockGuard lock(lock_);
    // The stamp tells a layout running at this moment that its lists have changed, so that it does
    // not store an outdated text as the cached one.
    ++changeStamp_;
    if (dropText) bugReport_.clear();
  }
  std::vector<ProcCallback> procs;
  std::vector<MethodCallback> methods;
  {
    ZLockGuard lock(g_callbackLock);
    // The callbacks are copied and then called without the lock, so a callback may register or
    // unregister without changing the vectors being walked.
    procs = procCallbacks_;
    methods = methodCallbacks_;
  }
  // An object that has lost its last user tells nobody: a listener could not keep it.
  if (terminate_ || (procs.empty() && methods.empty())) return;
  // Asks without waiting: publishing can run in the calculation thread itself.
  const std::string text = GetBugReport(false);
  const bool complete = complete_;
  for (const ProcCallback& c : procs) {
    try {
      c.proc(complete, text);
    } catch (...) {
    }
  }
  for (const MethodCallback& c : methods) {
    try {
      c.code(c.data, complete, text, this);
    } catch (...) {
    }
  }
}

void TIZEException::SetBugReport(const std::string& text) {
  {
    ZLockGuard lock(lock_);
    bugReport_ = text;
    // A text set from outside counts as final, so even a waiting read returns it as it is. An
    // empty text reads as none, and the next read lays the report out again if creation is on. A
    // later change of a field drops the set text.
    bugReportFinal_ = true;
  }
  // Passes false to keep the text just stored.
  Publish(false);
}

void TIZEException::ShowProgress() {
  if (PlWaitBox() && progress_->Show(nullptr, true)) progressShown_ = true;
}

bool TIZEException::WaitForCalculation() {
  // Bounded: a calculation that does not end within the limit leaves the report incomplete.
  const bool showing = PlWaitBox() && progressShown_;
  if (showing) SetThreadPriority(calcThread_.get(), THREAD_PRIORITY_HIGHEST);
  // Waits in slices of 50 ms so that the progress window can handle its messages in between. Any
  // result other than a timeout ends the wait, a failed wait included.
  for (DWORD waited = 0; waited < kReportWaitLimitMs; waited += 50) {
    if (WaitForSingleObject(calcThread_.get(), 50) != WAIT_TIMEOUT) return true;
    if (showing) progress_->ProcessMessages();
  }
  return false;
}

// Without wait the caller gets what is there, placeholders included. The first call in either mode
// builds the lists and may start the calculation.
std::string TIZEException::GetBugReport(bool wait) {
  int64_t stamp;
  std::string cached;
  bool cachedFinal;
  {
    ZLockGuard lock(lock_);
    // Read before the lists, to be compared after the layout.
    stamp = changeStamp_;
    cached = bugReport_;
    cachedFinal = bugReportFinal_;
  }
  // With report creation off there are no lists to lay out, so a text set from outside, or an
  // empty one, is returned.
  if (!createBugReport_) return cached;
  // A text laid out before the last section arrived is not the waited-for report, even
  // when the report has completed since.
  if (!cached.empty() && (!wait || cachedFinal)) return cached;
  const bool completeBefore = complete_;
  ZRef<IZEFields> header = BugReportHeader();
  ZRef<IZEFields> sections = BugReportSections();
  if (wait) {
    if (precalculate_) {
      // The traces put off by Init are made here, in the thread that asks.
      ShowProgress();
      CalculateSections();
    } else if (calcThread_ && GetCurrentThreadId() != calcThreadId_ && !IsLoaderLockHeld(250)) {
      // The calculation thread itself (a listener or a handler it calls) lays out what
      // there is: it cannot wait for its own end.
      WaitForCalculation();
    }
  }
  // Completeness is read before the layout: a report completing during it must not mark a text as
  // final that may still hold placeholders.
  const bool completeAtLayout = complete_ || completeBefore;
  const std::string text = LayoutBugReport(header_->Entries(), sections_->Entries());
  ZLockGuard lock(lock_);
  // The text is cached only if nothing was published since the start. Changes made by a
  // calculation this call waited for count as well; the text is still returned, and a later call
  // lays it out again and can cache it.
  if (stamp == changeStamp_) {
    bugReport_ = text;
    bugReportFinal_ = completeAtLayout;
  }
  return text;
}

ZRef<INVBitmap> TIZEException::ScreenShot() {
  bool take;
  {
    ZLockGuard lock(lock_);
    take = createScreenShot_ && !screenShot_;
  }
  if (take) {
    // Taken without the lock, since a capture may be slow and others read this object meanwhile.
    ZRef<INVBitmap> shot =
        g_routines.takeScreenShot ? g_routines.takeScreenShot(ScrShotAppOnly()) : ZRef<INVBitmap>();
    ZLockGuard lock(lock_);
    if (shot) screenShot_ = shot;
    else createScreenShot_ = false;
  }
  ZLockGuard lock(lock_);
  return screenShot_;
}

void TIZEException::SetScreenShot(const ZRef<INVBitmap>& bitmap) {
  // A picture set here also keeps ScreenShot from taking one of its own.
  ZLockGuard lock(lock_);
  screenShot_ = bitmap;
}

void TIZEException::RegisterBugReportCallback(BugReportCallbackProc proc, bool flag) {
  if (!proc) return;
  bool added = true;
  {
    ZLockGuard lock(g_callbackLock);
    for (ProcCallback& c : procCallbacks_) {
      // Registering the same procedure again only updates its flag and does not call it.
      if (c.proc == proc) {
        c.flag = flag;
        added = false;
      }
    }
    if (added) procCallbacks_.push_back(ProcCallback{proc, flag});
  }
  if (added) {
    // A new callback is called at once with the current state, so it misses nothing that came
    // before it. Fetching the text may also start the calculation.
    const std::string text = GetBugReport(false);
    try {
      proc(complete_, text);
    } catch (...) {
    }
  }
}

void TIZEException::RegisterBugReportCallback(BugReportCallbackMethod code, void* data, bool flag) {
  if (!code) return;
  bool added = true;
  {
    ZLockGuard lock(g_callbackLock);
    for (MethodCallback& c : methodCallbacks_) {
      // The code and data pointers together form the identity, so one method can be registered for
      // several objects.
      if (c.code == code && c.data == data) {
        c.flag = flag;
        added = false;
      }
    }
    if (added) methodCallbacks_.push_back(MethodCallback{code, data, flag});
  }
  if (added) {
    const std::string text = GetBugReport(false);
    try {
      code(data, complete_, text, this);
    } catch (...) {
    }
  }
}

void TIZEException::UnregisterBugReportCallback(BugReportCallbackProc proc) {
  ZLockGuard lock(g_callbackLock);
  for (size_t i = 0; i < procCallbacks_.size(); ++i) {
    if (procCallbacks_[i].proc == proc) {
      procCallbacks_.erase(procCallbacks_.begin() + long(i));
      break;
    }
  }
}

void TIZEException::UnregisterBugReportCallback(BugReportCallbackMethod code, void* data) {
  ZLockGuard lock(g_callbackLock);
  for (size_t i = 0; i < methodCallbacks_.size(); ++i) {
    if (methodCallbacks_[i].code == code && methodCallbacks_[i].data == data) {
      methodCallbacks_.erase(methodCallbacks_.begin() + long(i));
      break;
    }
  }
}

bool TIZEException::HasFlaggedCallbacks() {
  ZLockGuard lock(g_callbackLock);
  bool any = false;
  for (const ProcCallback& c : procCallbacks_) any = any || c.flag;
  for (const MethodCallback& c : methodCallbacks_) any = any || c.flag;
  return any;
}

bool TIZEException::CreateBugReport() {
  return createBugReport_;
}

void TIZEException::SetCreateBugReport(bool value) {
  createBugReport_ = value;
}

bool TIZEException::CreateScreenShot() {
  return createScreenShot_;
}

void TIZEException::SetCreateScreenShot(bool value) {
  createScreenShot_ = value;
}

bool TIZEException::CallHandlers() {
  return callHandlers_;
}

void TIZEException::SetCallHandlers(bool value) {
  callHandlers_ = value;
}

bool TIZEException::AppendScreenShot() {
  return appendScreenShot_;
}

void TIZEException::SetAppendScreenShot(bool value) {
  appendScreenShot_ = value;
}

int TIZEException::ShowSetting() {
  return showSetting_;
}

void TIZEException::SetShowSetting(int value) {
  showSetting_ = value;
}

std::string TIZEException::Assistant() {
  return assistant_;
}

void TIZEException::SetAssistant(const std::string& value) {
  assistant_ = value;
}

bool TIZEException::ReportComplete() {
  return complete_;
}

DWORD TIZEException::CalculationThreadId() {
  return calcThreadId_;
}

uint8_t TIZEException::ExtraByte(int index) {
  return index == 0 || index == 1 ? extra_[index] : 0;
}

void TIZEException::SetExtraByte(int index, uint8_t value) {
  if (index == 0 || index == 1) extra_[index] = value;
}

bool TIZEException::FirstCaller(int index) {
  // The test matches the increment that brings the counter to 0: a counter starting at -1 gives 0
  // to its first caller and 1 to the next. An invalid index is never first.
  return (index == 0 || index == 1) && InterlockedIncrement(&firstCaller_[index]) == 0;
}

HANDLE* TIZEException::EventHandleField() {
  // Gives out the field itself so that the caller can store a handle in it; the destructor closes
  // what it finds there.
  return &event_;
}

ZRef<IProgressAlert> TIZEException::ProgressAlert() {
  return progress_;
}

// ---------------------------------------------------------------------------------------

__attribute__((noinline)) ZRef<IZEException> NewException(
    uint8_t type, ExceptInfoPtr object, uintptr_t address, bool canContinue, DWORD threadId,
    uintptr_t stackPointer, uintptr_t framePointer, const CONTEXT* context, ZRef<IZESettings> settings,
    uint8_t source, uintptr_t sourceValue1, uintptr_t sourceValue2, const void* raiseRecord, bool precalculate) {
  // Internal errors that an entry point noted come before the report.
  ShowNotedInternalErrors();
  // The settings default to those of the module that the return address lies in. This relies on
  // the routine not being inlined, as the address would otherwise be that of a caller further out.
  if (!settings) settings = SettingsOfAddress(__builtin_extract_return_addr(__builtin_return_address(0)));
  // The caller's frame: the frame pointer saved in this routine's own frame.
  auto* frame = static_cast<uintptr_t*>(__builtin_frame_address(0));
  // In this routine's frame, slot 0 holds the caller's frame pointer and slot 1 the return
  // address; the caller's stack begins at slot 2. With the frame at 0x1000 in a 64-bit process the
  // stack pointer becomes 0x1010, and AddThreadSection finds the return address 8 bytes below it.
  if (!framePointer) framePointer = frame[0];
  if (!stackPointer) stackPointer = reinterpret_cast<uintptr_t>(frame + 2);
  // The reference is held before Init runs, so one taken and dropped during Init cannot bring the
  // count to zero.
  ZRef<TIZEException> e(new TIZEException(settings));
  TIZEException::Facts facts;
  facts.type = type;
  facts.object = std::move(object);
  facts.address = address;
  facts.canContinue = canContinue;
  facts.threadId = threadId;
  facts.stackPointer = stackPointer;
  facts.framePointer = framePointer;
  facts.context = context;
  facts.source = source;
  facts.sourceValue1 = sourceValue1;
  facts.sourceValue2 = sourceValue2;
  facts.raiseRecord = raiseRecord;
  facts.precalculate = precalculate;
  e->Init(std::move(facts));
  return e;
}

}  // namespace zel
