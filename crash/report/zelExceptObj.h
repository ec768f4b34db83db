// The exception object: one reported event (an exception, a frozen main thread or a
// process trace) with its facts, switches, header and section lists, the cached report
// text, the background calculation of the slow sections and the report callbacks.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "zelExcept.h"
#include "zelFields.h"
#include "zelReportText.h"
#include "zelScoped.h"
#include "zelSettings.h"

namespace zel {

// One listed thread whose stack is traced later.
struct PendingThread {
  std::string title;          // section title
  uintptr_t exceptAddr = 0;   // exception address (crashed thread) or 0
  bool isCrashedThread = false;
  bool isEExternal = false;
  uintptr_t stackPointer = 0;
  uintptr_t stackEnd = 0;     // top of the stack region
  uintptr_t creatorData = 0;  // the creator's stack record
  uintptr_t framePointer = 0;
  bool isBcbTermination = false;
  const void* capturedData = nullptr;
  std::vector<uint8_t> capturedStack;
  DWORD creatorThreadId = 0;
  std::vector<uint8_t> creatorStack;  // the creator's candidate list (entry 0: count), or empty
  std::string creatorText;            // the creator's call chain, traced with the thread
  DWORD threadId = 0;
  int progressArea = -1;
  IProgressAlert* progress = nullptr;  // the report's progress window, owner of the area
};

// A report section supplied by a plug-in (registered by name; `Plugins` lists the names).
struct ReportPlugin {
  std::string name;
  std::string (*plain)() = nullptr;
  std::string (*withException)(IZEException* exception) = nullptr;
  bool calculatedLater = false;
};
void RegisterReportPlugin(const ReportPlugin& plugin);
void UnregisterReportPlugin(const std::string& name);
bool FindReportPlugin(const std::string& name, ReportPlugin* plugin);  // name without regard to case

// Routines that other parts of the reporter install. Unset, the sections they fill stay
// empty, no window is shown and no screenshot is taken.
struct ReportRoutines {
  std::string (*cpuRegistersText)(const CONTEXT& context) = nullptr;
  std::string (*stackDumpText)(const CONTEXT& context, uintptr_t stackPointer) = nullptr;
  std::string (*disAsmText)(IZEException* exception) = nullptr;  // "disassembling" section
  void (*fireExceptionHandlers)(IZEException* exception) = nullptr;
  ZRef<INVBitmap> (*takeScreenShot)(bool appOnly) = nullptr;
  ZRef<IProgressAlert> (*newProgressAlert)(const std::string& title, const char* bitmapName,
                                           HMODULE module) = nullptr;
  uint32_t (*foldCrc)(uint32_t crc, const void* data, size_t size) = nullptr;
  // Text of an exception raised by a plug-in or by a calculation step.
  std::string (*exceptionText)(bool relAddrs, bool relLines) = nullptr;
};
void SetReportRoutines(const ReportRoutines& routines);
const ReportRoutines& GetReportRoutines();

// Module-wide facts the report reads.
DWORD ExceptionWorkerThreadId();
void SetExceptionWorkerThreadId(DWORD id);
DWORD AntiFreezeThreadId();
void SetAntiFreezeThreadId(DWORD id);
// Headers built in this process so far (the "exception number").
int64_t ExceptionCounter();
// Performance-counter milliseconds at the reporter's start (0: unknown).
int64_t ReporterStartTime();
void SetReporterStartTime(int64_t milliseconds);
// Whether the reporter runs as the library's shared runtime package.
bool ReporterIsRuntimePackage();
void SetReporterIsRuntimePackage(bool value);
// "compiled with" and "zelExcept version" of the header.
extern const char kCompilerText[];
extern const char kReporterVersionText[];

// Upper bound of any wait on a calculation thread.
constexpr DWORD kReportWaitLimitMs = 120000;

class TIZEException : public TIZESettings, public virtual IZEException {
 public:
  TIZEException(const ZRef<IZESettings>& moduleSettings);

  long AddRef() override;
  long Release() override;

  // Settings lookup: the object's own items, then its module's, then the defaults.
  bool FindSettingValue(const std::string& name, bool useDefaults, SettingValue* value) override;
  bool StoreSettingValue(const std::string& name, const SettingValue& value) override;
  bool AssistantScreenShot() override;

  uint8_t Phase() override;
  void SetPhase(uint8_t phase) override;
  bool CanContinue() override;
  void SetCanContinue(bool value) override;
  uint8_t ExceptType() override;
  ExceptInfoPtr ExceptObject() override;
  std::string ExceptClass() override;
  std::string ExceptMessage() override;
  uintptr_t ExceptAddr() override;
  DWORD CrashedThreadId() override;
  uint32_t CallstackCrc(int index) override;
  const CONTEXT* Context() override;
  uint8_t Source() override;
  uintptr_t SourceValue1() override;
  uintptr_t SourceValue2() override;
  ZRef<IZEFields> BugReportHeader() override;
  ZRef<IZEFields> BugReportSections() override;
  void SetBugReport(const std::string& text) override;
  std::string GetBugReport(bool wait) override;
  ZRef<INVBitmap> ScreenShot() override;
  void SetScreenShot(const ZRef<INVBitmap>& bitmap) override;
  void BeginUpdate() override;
  void EndUpdate() override;
  void RegisterBugReportCallback(BugReportCallbackProc proc, bool flag) override;
  void RegisterBugReportCallback(BugReportCallbackMethod code, void* data, bool flag) override;
  void UnregisterBugReportCallback(BugReportCallbackProc proc) override;
  void UnregisterBugReportCallback(BugReportCallbackMethod code, void* data) override;
  bool CreateBugReport() override;
  void SetCreateBugReport(bool value) override;
  bool CreateScreenShot() override;
  void SetCreateScreenShot(bool value) override;
  bool CallHandlers() override;
  void SetCallHandlers(bool value) override;
  bool AppendScreenShot() override;
  void SetAppendScreenShot(bool value) override;
  int ShowSetting() override;
  void SetShowSetting(int value) override;
  std::string Assistant() override;
  void SetAssistant(const std::string& value) override;
  bool ReportComplete() override;
  bool HasFlaggedCallbacks() override;
  DWORD CalculationThreadId() override;
  uint8_t ExtraByte(int index) override;
  void SetExtraByte(int index, uint8_t value) override;
  bool FirstCaller(int index) override;
  HANDLE* EventHandleField() override;
  ZRef<IProgressAlert> ProgressAlert() override;
  void FieldsChanged() override;
  void LockReport() override;
  void UnlockReport() override;

  // What NewException was given, with the caller's stack and frame pointer filled in.
  struct Facts {
    uint8_t type = 0;
    ExceptInfoPtr object;
    uintptr_t address = 0;
    bool canContinue = false;
    DWORD threadId = 0;  // 0: the calling thread
    uintptr_t stackPointer = 0;
    uintptr_t framePointer = 0;
    const CONTEXT* context = nullptr;
    uint8_t source = 0;
    uintptr_t sourceValue1 = 0;
    uintptr_t sourceValue2 = 0;
    const void* raiseRecord = nullptr;
    bool precalculate = false;
  };
  // Filled by NewException.
  void Init(Facts facts);
  // Picks F1, F2 or Gn by the class of the exception object and sets the switches.
  void ApplyExceptionFilter();
  // Runs the slow sections: the thread stacks, registers, stack dump, plug-ins.
  void CalculateSections();
  const SYSTEMTIME& CreationTime() const { return created_; }
  // Replaces a section's text (and title when a new one is given); the last one completes
  // the report.
  void SetSectionText(const std::string& title, const std::string& text, const std::string& newTitle = "");

 protected:
  ~TIZEException() override;

 private:
  struct ProcCallback {
    BugReportCallbackProc proc;
    bool flag;
  };
  struct MethodCallback {
    BugReportCallbackMethod code;
    void* data;
    bool flag;
  };
  struct OwnItem {
    std::string name;
    SettingValue value;
  };

  void MarkChanged();
  void Publish(bool dropText);
  void ListSections(std::vector<ReportLine>& pending);
  // Makes the list on first use and hands it out; true once, for the caller that fills it.
  bool ClaimList(ZRef<TIZEFields>& list, bool& claimed, ZRef<TIZEFields>* held);
  void ThreadStacksText(std::vector<ReportLine>& pending);
  void AddThreadSection(std::vector<ReportLine>& pending, DWORD threadId, bool isEExternal,
                        bool isBcbTermination, bool isCrashedThread, bool showInternal,
                        uintptr_t exceptAddr, const void* stackData);
  std::string TraceThreadText(PendingThread& thread, uint32_t* crc1, uint32_t* crc2, bool* counts);
  bool WaitForCalculation();
  // Shows the progress window when the settings ask for it.
  void ShowProgress();
  void CompleteReport();
  static DWORD WINAPI CalculationThreadStart(void* self);
  void LeaveHolder();

  ZRef<IZESettings> moduleSettings_;
  TIZESettings* moduleImpl_ = nullptr;
  volatile LONG refs_ = 0;
  volatile LONG holders_ = 1;  // the users as one holder, plus a running calculation thread
  volatile LONG usersGone_ = 0;  // set once when the last reference went
  uint8_t phase_ = 0;
  bool canContinue_ = true;
  bool canContinueAllowed_ = true;
  uint8_t type_ = 0;
  ExceptInfoPtr object_;
  uintptr_t address_ = 0;
  DWORD threadId_ = 0;
  bool ownThread_ = false;  // made for the calling thread (no thread id given)
  uint32_t crc_[3] = {0, 0, 0};
  // "module|full map identity" of the modules with a reduced debug map that the traces
  // named, once each; written by the calculation, read as the report completes.
  std::vector<std::string> fullMaps_;
  uintptr_t stackPointer_ = 0;
  uintptr_t framePointer_ = 0;
  CONTEXT context_;
  bool hasContext_ = false;
  uint8_t source_ = 0;
  uintptr_t sourceValue1_ = 0;
  uintptr_t sourceValue2_ = 0;
  const void* raiseRecord_ = nullptr;
  // The raise-time data of the raising thread, copied when the report was made.
  std::vector<uint8_t> raiseStack_;
  uintptr_t raiseStackPointer_ = 0;
  uintptr_t raiseFramePointer_ = 0;
  std::string bugReport_;
  bool bugReportFinal_ = false;  // the cached text was laid out from the complete report
  volatile bool complete_ = false;
  ZRef<TIZEFields> header_;
  ZRef<TIZEFields> sections_;
  bool headerBuilt_ = false;
  bool sectionsListed_ = false;
  int outstanding_ = 0;
  int finalSections_ = 0;
  ZRef<INVBitmap> screenShot_;
  volatile LONG updateCount_ = 0;
  volatile bool changePending_ = false;
  std::vector<ProcCallback> procCallbacks_;
  std::vector<MethodCallback> methodCallbacks_;
  bool createBugReport_ = true;
  bool createScreenShot_ = false;
  bool callHandlers_ = true;
  bool appendScreenShot_ = false;
  int showSetting_ = 0;
  std::string assistant_;
  std::vector<PendingThread> pending_;
  ZLock lock_;
  int64_t changeStamp_ = 0;
  ZHandle calcThread_;
  DWORD calcThreadId_ = 0;
  volatile LONG calcStarted_ = 0;
  volatile bool terminate_ = false;
  ZRef<IProgressAlert> progress_;
  volatile bool progressShown_ = false;  // shown by ShowProgress, not closed since
  uint8_t extra_[2] = {0, 0};
  volatile LONG firstCaller_[2] = {-1, -1};
  HANDLE event_ = nullptr;
  bool precalculate_ = false;
  bool messageCached_ = false;
  bool classCached_ = false;
  std::string cachedMessage_;
  std::string cachedClass_;
  SYSTEMTIME created_;
  std::vector<OwnItem> ownItems_;
};

// Creates and fills an exception object. No settings: those of the module that holds the
// caller's code. Thread id 0: the calling thread; stack and frame pointer 0: the caller's.
ZRef<IZEException> NewException(uint8_t type, ExceptInfoPtr object, uintptr_t address, bool canContinue,
                                DWORD threadId, uintptr_t stackPointer, uintptr_t framePointer,
                                const CONTEXT* context, ZRef<IZESettings> settings, uint8_t source,
                                uintptr_t sourceValue1, uintptr_t sourceValue2, const void* raiseRecord,
                                bool precalculate);

// The header lines of an exception object, in their order; each computed in its own guard.
std::vector<ReportLine> BuildHeaderLines(TIZEException& exception);
// "1 day 2 hours ", "3 minutes 4 seconds " ...; negative counts as 0.
std::string DurationText(int64_t seconds);

}  // namespace zel
