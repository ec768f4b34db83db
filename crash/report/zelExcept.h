// The crash reporter's reference-counted objects: settings, report fields and attachments,
// the exception object, and the screenshot interface the exception object uses.
#pragma once
#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "zelExceptInfo.h"
#include "zelInterfaces.h"

namespace zel {

class IZEException;
class IZESettings;

// ---------------------------------------------------------------------------------------
// Report fields: name and value pairs, stored in the settings text `AddFields`.

class IZEFields : public virtual IZEUnknown {
 public:
  virtual void Lock() = 0;
  virtual void Unlock() = 0;
  virtual int Count() = 0;
  virtual std::string Name(int index) = 0;
  virtual void SetName(int index, const std::string& name) = 0;
  virtual int IndexOf(const std::string& name) = 0;
  virtual std::string Value(const std::string& name) = 0;
  virtual void SetValue(const std::string& name, const std::string& value) = 0;
  void Add(const std::string& name, const std::string& value) { SetValue(name, value); }
  virtual void Insert(int index, const std::string& name, const std::string& value) = 0;
  virtual void Delete(int index) = 0;
  virtual void Delete(const std::string& name) = 0;
  virtual ZRef<IZEFields> Copy() = 0;
  // Value of the entry at an index (empty for a bad index).
  virtual std::string ValueAt(int index) = 0;
  // Owner bookkeeping.
  virtual void ForgetOwnerException() = 0;
  virtual void ForgetOwnerSettings() = 0;
  virtual void SetInsertPos(int pos) = 0;
  virtual void Enable(bool enabled) = 0;
};

// Attachments: file, send-as name, zip archive name, field name; stored in `AddAttachs`.
struct AttachmentEntry {
  std::string file, sendAs, zip, field;
};

class IZEAttachments : public virtual IZEUnknown {
 public:
  virtual void Lock() = 0;
  virtual void Unlock() = 0;
  virtual int Count() = 0;
  virtual bool Get(int index, AttachmentEntry* entry) = 0;
  virtual void Add(const std::string& file, const std::string& sendAs = "",
                   const std::string& zip = "", const std::string& field = "") = 0;
  virtual bool Delete(const std::string& file) = 0;
  virtual void Clear() = 0;
  virtual ZRef<IZEAttachments> Copy() = 0;
  virtual void ForgetOwnerSettings() = 0;
};

// ---------------------------------------------------------------------------------------
// Settings.

// Per-key getters and setters; every one goes through the generic lookup of the object.
#define ZEL_SETTING_BOOL(N)                                         \
  bool N() { return GetSettingBool(#N); }                           \
  bool Set##N(bool value) { return SetSettingBool(#N, value); }
#define ZEL_SETTING_INT(N)                                          \
  int N() { return GetSettingInt(#N); }                             \
  bool Set##N(int value) { return SetSettingInt(#N, value); }
#define ZEL_SETTING_TEXT(N)                                         \
  std::string N() { return GetSettingText(#N); }                    \
  bool Set##N(const std::string& value) { return SetSettingText(#N, value); }

class INVAssistant;

class IZESettings : public virtual IZEUnknown {
 public:
  // Lookup chain: the object's own items, its module, the process-wide settings, the
  // built-in defaults. Texts come back with their placeholders expanded.
  virtual bool GetSettingBool(const std::string& name) = 0;
  virtual int GetSettingInt(const std::string& name) = 0;
  virtual std::string GetSettingText(const std::string& name) = 0;
  // The text as stored, before placeholder expansion.
  virtual std::string GetSettingRawText(const std::string& name) = 0;
  // Setters store into the object's own items only, and only into an item of their kind.
  virtual bool SetSettingBool(const std::string& name, bool value) = 0;
  virtual bool SetSettingInt(const std::string& name, int value) = 0;
  virtual bool SetSettingText(const std::string& name, const std::string& value) = 0;

  virtual HMODULE Module() = 0;
  virtual std::string VersionText() = 0;
  virtual ZRef<IZEFields> Fields() = 0;
  virtual ZRef<IZEAttachments> Attachments() = 0;
  // Plug-in names in `Plugins` ("|"-separated, compared without regard to case).
  virtual bool IsPluginEnabled(const std::string& name) = 0;
  virtual bool SetPluginEnabled(const std::string& name, bool enabled) = 0;
  // "Assistant<n>" definition "name|title|page|page..." of the given name, or empty
  // pages when there is none. Pages drop "ScrShotForm" when no screenshot is taken.
  virtual bool AssistantDefinition(const std::string& name, std::string* title,
                                   std::vector<std::string>* pages) = 0;
  virtual ZRef<IZEFields> SavedAssistantValues() = 0;

  ZEL_SETTING_BOOL(AutoSave)
  ZEL_SETTING_BOOL(AutoSaveIfNotSent)
  ZEL_SETTING_BOOL(AutoSend)
  ZEL_SETTING_BOOL(AutoSendBox)
  ZEL_SETTING_BOOL(AutoClip)
  ZEL_SETTING_BOOL(PauseThreads)
  ZEL_SETTING_BOOL(PlWaitBox)
  ZEL_SETTING_BOOL(AutoContinue)
  ZEL_SETTING_INT(AutoRestart)
  ZEL_SETTING_INT(AutoClose)
  ZEL_SETTING_INT(AutoDelay)
  ZEL_SETTING_BOOL(SendBtnVis)
  ZEL_SETTING_BOOL(SaveBtnVis)
  ZEL_SETTING_BOOL(PrintBtnVis)
  ZEL_SETTING_BOOL(ShowBtnVis)
  ZEL_SETTING_BOOL(ContinueBtnVis)
  ZEL_SETTING_BOOL(RestartBtnVis)
  ZEL_SETTING_BOOL(CloseBtnVis)
  ZEL_SETTING_INT(FocusedBtn)
  ZEL_SETTING_TEXT(SendAssis)
  ZEL_SETTING_TEXT(SaveAssis)
  ZEL_SETTING_TEXT(PrintAssis)
  ZEL_SETTING_BOOL(AutoShowBugRep)
  ZEL_SETTING_BOOL(UglyBtns)
  ZEL_SETTING_TEXT(MailAddr)
  ZEL_SETTING_BOOL(SendInBackgr)
  ZEL_SETTING_BOOL(MailAsSmtpServer)
  ZEL_SETTING_BOOL(MailAsSmtpClient)
  ZEL_SETTING_BOOL(UploadViaHttp)
  ZEL_SETTING_BOOL(MailViaMapi)
  ZEL_SETTING_BOOL(MailViaMailto)
  ZEL_SETTING_TEXT(SmtpServer)
  ZEL_SETTING_INT(SmtpPort)
  ZEL_SETTING_TEXT(SmtpAccount)
  ZEL_SETTING_TEXT(SmtpPassword)
  ZEL_SETTING_TEXT(HttpServer)
  ZEL_SETTING_INT(HttpPort)
  ZEL_SETTING_TEXT(HttpAccount)
  ZEL_SETTING_TEXT(HttpPassword)
  ZEL_SETTING_TEXT(MailFrom)
  ZEL_SETTING_BOOL(AttachBugRep)
  ZEL_SETTING_BOOL(AttachBugRepFile)
  ZEL_SETTING_BOOL(DelBugRepFile)
  ZEL_SETTING_TEXT(BugRepSendAs)
  ZEL_SETTING_TEXT(BugRepZip)
  ZEL_SETTING_INT(ScrShotDepth)
  ZEL_SETTING_BOOL(ScrShotAppOnly)
  ZEL_SETTING_TEXT(ScrShotSendAs)
  ZEL_SETTING_TEXT(ScrShotZip)
  ZEL_SETTING_TEXT(BugRepFile)
  ZEL_SETTING_BOOL(AppendBugReps)
  ZEL_SETTING_INT(BugRepFileSize)
  ZEL_SETTING_BOOL(NoDupExcepts)
  ZEL_SETTING_BOOL(NoDupFreezes)
  ZEL_SETTING_INT(DupExceptDef)
  ZEL_SETTING_INT(DupFreezeDef)
  ZEL_SETTING_BOOL(ListThreads)
  ZEL_SETTING_BOOL(CpuRegs)
  ZEL_SETTING_BOOL(StackDump)
  ZEL_SETTING_BOOL(ShowDisAsm)
  ZEL_SETTING_BOOL(HideUglyItems)
  ZEL_SETTING_BOOL(ShowRelAddrs)
  ZEL_SETTING_BOOL(ShowRelLines)
  ZEL_SETTING_BOOL(FormatDisAsm)
  ZEL_SETTING_INT(LimitDisAsm)
  ZEL_SETTING_TEXT(TitleBar)
  ZEL_SETTING_TEXT(ExceptMsg)
  ZEL_SETTING_TEXT(FrozenMsg)
  ZEL_SETTING_TEXT(SendBtnTxt)
  ZEL_SETTING_TEXT(SaveBtnTxt)
  ZEL_SETTING_TEXT(PrintBtnTxt)
  ZEL_SETTING_TEXT(ShowBtnTxt)
  ZEL_SETTING_TEXT(ContinueBtnTxt)
  ZEL_SETTING_TEXT(RestartBtnTxt)
  ZEL_SETTING_TEXT(CloseBtnTxt)
  ZEL_SETTING_TEXT(OkBtnTxt)
  ZEL_SETTING_TEXT(DetailsBtnTxt)
  ZEL_SETTING_TEXT(PlWaitTitle)
  ZEL_SETTING_TEXT(PlWaitText)
  ZEL_SETTING_TEXT(MailSubj)
  ZEL_SETTING_TEXT(MailBody)
  ZEL_SETTING_TEXT(SendBoxTitle)
  ZEL_SETTING_TEXT(PrepAttMsg)
  ZEL_SETTING_TEXT(MxLookMsg)
  ZEL_SETTING_TEXT(ConnMsg)
  ZEL_SETTING_TEXT(AuthMsg)
  ZEL_SETTING_TEXT(SendMailMsg)
  ZEL_SETTING_TEXT(FieldMsg)
  ZEL_SETTING_TEXT(SendAttMsg)
  ZEL_SETTING_TEXT(SendFinalMsg)
  ZEL_SETTING_TEXT(SendFailMsg)
};

// The settings of one module.
class IZEModuleSettings : public virtual IZESettings {
 public:
  virtual bool Found() = 0;
  bool Enabled() { return GetSettingBool("Enabled"); }
  // Counts as on when its text is not empty.
  bool MinDebugInfo() { return !GetSettingRawText("MinDebugInfo").empty(); }
  bool NoSettings() { return GetSettingBool("NoSettings"); }
  bool CheckFreeze() { return GetSettingBool("CheckFreeze"); }
  int FreezeTimeout() { return GetSettingInt("FreezeTimeout"); }
  ZEL_SETTING_TEXT(F1Classes)
  ZEL_SETTING_TEXT(F2Classes)
  ZEL_SETTING_BOOL(F1NoBugRep)
  ZEL_SETTING_BOOL(F2NoBugRep)
  ZEL_SETTING_BOOL(GnNoBugRep)
  ZEL_SETTING_BOOL(F1NoScrShot)
  ZEL_SETTING_BOOL(F2NoScrShot)
  ZEL_SETTING_BOOL(GnNoScrShot)
  ZEL_SETTING_BOOL(F1NoSuspend)
  ZEL_SETTING_BOOL(F2NoSuspend)
  ZEL_SETTING_BOOL(GnNoSuspend)
  ZEL_SETTING_BOOL(F1NoHandlers)
  ZEL_SETTING_BOOL(F2NoHandlers)
  ZEL_SETTING_BOOL(GnNoHandlers)
  ZEL_SETTING_INT(F1ShowCfg)
  ZEL_SETTING_INT(F2ShowCfg)
  ZEL_SETTING_INT(GnShowCfg)
  ZEL_SETTING_TEXT(F1Assis)
  ZEL_SETTING_TEXT(F2Assis)
  ZEL_SETTING_TEXT(GnAssis)
  // Drops the module's loaded items and reads its settings resource again.
  virtual void Reload() = 0;
};

#undef ZEL_SETTING_BOOL
#undef ZEL_SETTING_INT
#undef ZEL_SETTING_TEXT

// ---------------------------------------------------------------------------------------
// A 32-bit picture: screenshots, and the pictures of assistant pages. A host may give its
// own implementation wherever one is taken.

class INVBitmap : public virtual IZEUnknown {
 public:
  virtual int GetWidth() = 0;
  virtual int GetHeight() = 0;
  // Copies the whole picture to (x, y) of the DC.
  virtual bool Draw(HDC dc, int x, int y) = 0;
  // The .bmp file: 32 bits per pixel, rows bottom-up.
  virtual std::string AsBmpFile() = 0;
  // The PNG file in a depth mode: 1 4-bit grey; 2 to 5 the palette file unless it is larger
  // than 50, 100, 200 or 300 KB and the grey one is smaller; any other the palette file.
  // Empty on failure.
  virtual std::string AsPngFile(uint8_t depthMode) = 0;
  virtual bool SaveBmp(const std::string& fileName) = 0;
  // Writes no file when the PNG file is empty.
  virtual bool SavePng(const std::string& fileName, uint8_t depthMode) = 0;
  // A new picture scaled to fit into width x height, its aspect ratio kept; empty when it
  // cannot be made.
  virtual ZRef<INVBitmap> Resize(int width, int height) = 0;
};

// ---------------------------------------------------------------------------------------
// The exception object.

// Procedure and method forms of a report callback.
using BugReportCallbackProc = void (*)(bool complete, const std::string& bugReport);
using BugReportCallbackMethod = void (*)(void* data, bool complete, const std::string& bugReport,
                                         IZEException* exception);

enum : uint8_t { kExceptTypeException = 0, kExceptTypeFrozen = 1, kExceptTypeThird = 2 };

class IZEException : public virtual IZESettings {
 public:
  virtual uint8_t Phase() = 0;
  // A request for phase 3 becomes 4 when the report is already complete.
  virtual void SetPhase(uint8_t phase) = 0;
  virtual bool CanContinue() = 0;
  virtual void SetCanContinue(bool value) = 0;
  virtual uint8_t ExceptType() = 0;
  virtual ExceptInfoPtr ExceptObject() = 0;
  virtual std::string ExceptClass() = 0;
  virtual std::string ExceptMessage() = 0;
  virtual uintptr_t ExceptAddr() = 0;
  virtual DWORD CrashedThreadId() = 0;
  virtual uint32_t CallstackCrc(int index) = 0;
  virtual const CONTEXT* Context() = 0;
  virtual uint8_t Source() = 0;
  virtual uintptr_t SourceValue1() = 0;
  virtual uintptr_t SourceValue2() = 0;
  virtual ZRef<IZEFields> BugReportHeader() = 0;
  virtual ZRef<IZEFields> BugReportSections() = 0;
  std::string BugReport() { return GetBugReport(true); }
  virtual void SetBugReport(const std::string& text) = 0;
  virtual std::string GetBugReport(bool wait) = 0;
  virtual ZRef<INVBitmap> ScreenShot() = 0;
  virtual void SetScreenShot(const ZRef<INVBitmap>& bitmap) = 0;
  virtual void BeginUpdate() = 0;
  virtual void EndUpdate() = 0;
  virtual void RegisterBugReportCallback(BugReportCallbackProc proc, bool flag) = 0;
  virtual void RegisterBugReportCallback(BugReportCallbackMethod code, void* data, bool flag) = 0;
  virtual void UnregisterBugReportCallback(BugReportCallbackProc proc) = 0;
  virtual void UnregisterBugReportCallback(BugReportCallbackMethod code, void* data) = 0;
  virtual bool CreateBugReport() = 0;
  virtual void SetCreateBugReport(bool value) = 0;
  virtual bool CreateScreenShot() = 0;
  virtual void SetCreateScreenShot(bool value) = 0;
  virtual bool CallHandlers() = 0;
  virtual void SetCallHandlers(bool value) = 0;
  virtual bool AppendScreenShot() = 0;
  virtual void SetAppendScreenShot(bool value) = 0;
  virtual int ShowSetting() = 0;
  virtual void SetShowSetting(int value) = 0;
  virtual std::string Assistant() = 0;
  virtual void SetAssistant(const std::string& value) = 0;
  virtual bool ReportComplete() = 0;
  // True when any registered callback has its flag set.
  virtual bool HasFlaggedCallbacks() = 0;
  virtual DWORD CalculationThreadId() = 0;
  virtual uint8_t ExtraByte(int index) = 0;  // index 0 or 1
  virtual void SetExtraByte(int index, uint8_t value) = 0;
  // Interlocked tests: true only for the very first call of each.
  virtual bool FirstCaller(int index) = 0;
  virtual HANDLE* EventHandleField() = 0;
  virtual ZRef<IProgressAlert> ProgressAlert() = 0;
  // Told by its field lists that they changed.
  virtual void FieldsChanged() = 0;
  // The lock that guards the cached text; the header and section lists take it first.
  virtual void LockReport() = 0;
  virtual void UnlockReport() = 0;
};

}  // namespace zel
