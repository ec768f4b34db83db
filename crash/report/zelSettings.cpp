/*
 * Reads a module's reporter settings from its resource, keeps them in a cache shared by the
 * modules of the process, and decides whose settings apply to a module or code address.
 * CachedSettingsResource opens the shared block and parses the resource into an entry;
 * TIZESettings holds a counted use of that entry until it is destroyed. A lookup tries the entry
 * first, then the built-in defaults or the process-wide settings. The named mutex guards creating
 * and releasing the block, and the block's own lock guards its entries. Internal errors raised
 * under the loader lock are noted and shown later.
 */
#include "zelSettings.h"

#include <cstring>

#include "zelBugFile.h"
#include "zelCrypt.h"
#include "zelFields.h"
#include "zelMemRead.h"
#include "zelReportText.h"
#include "zelScoped.h"
#include "zelStreamValues.h"
#include "zelStrings.h"
#include "zelThreads.h"

namespace zel {

namespace {

// The columns are name, kind, flag, number and text, and the kind tells which of the last three
// counts: "SmtpPort" is a number of 25, "AutoSave" a flag of 1. A null text reads as empty. Each
// row needs a name, because FindDefaultSetting compares it without a null test.
const SettingItem kDefaults[kDefaultSettingCount] = {
    {"Enabled", kSettingBool, 0, 0, nullptr},
    {"NoSettings", kSettingBool, 1, 0, nullptr},
    {"CheckFreeze", kSettingBool, 0, 0, nullptr},
    {"FreezeTimeout", kSettingInt, 0, 60, nullptr},
    {"AutoSave", kSettingBool, 1, 0, nullptr},
    {"AutoSaveIfNotSent", kSettingBool, 1, 0, nullptr},
    {"AutoSend", kSettingBool, 0, 0, nullptr},
    {"AutoSendBox", kSettingBool, 0, 0, nullptr},
    {"AutoClip", kSettingBool, 1, 0, nullptr},
    {"PauseThreads", kSettingBool, 0, 0, nullptr},
    {"PlWaitBox", kSettingBool, 1, 0, nullptr},
    {"AutoContinue", kSettingBool, 0, 0, nullptr},
    {"AutoRestart", kSettingInt, 0, 0, nullptr},
    {"AutoClose", kSettingInt, 0, 0, nullptr},
    {"AutoDelay", kSettingInt, 0, 60, nullptr},
    {"SendBtnVis", kSettingBool, 1, 0, nullptr},
    {"SaveBtnVis", kSettingBool, 0, 0, nullptr},
    {"PrintBtnVis", kSettingBool, 0, 0, nullptr},
    {"ShowBtnVis", kSettingBool, 1, 0, nullptr},
    {"ContinueBtnVis", kSettingBool, 1, 0, nullptr},
    {"RestartBtnVis", kSettingBool, 1, 0, nullptr},
    {"CloseBtnVis", kSettingBool, 1, 0, nullptr},
    {"FocusedBtn", kSettingInt, 0, 0, nullptr},
    {"SendAssis", kSettingText, 0, 0, nullptr},
    {"SaveAssis", kSettingText, 0, 0, nullptr},
    {"PrintAssis", kSettingText, 0, 0, nullptr},
    {"AutoShowBugRep", kSettingBool, 0, 0, nullptr},
    {"UglyBtns", kSettingBool, 0, 0, nullptr},
    {"MailAddr", kSettingText, 0, 0, nullptr},
    {"SendInBackgr", kSettingBool, 1, 0, nullptr},
    {"MailAsSmtpServer", kSettingBool, 0, 0, nullptr},
    {"MailAsSmtpClient", kSettingBool, 0, 0, nullptr},
    {"UploadViaHttp", kSettingBool, 0, 0, nullptr},
    {"MailViaMapi", kSettingBool, 1, 0, nullptr},
    {"MailViaMailto", kSettingBool, 1, 0, nullptr},
    {"SmtpServer", kSettingText, 0, 0, nullptr},
    {"SmtpPort", kSettingInt, 0, 25, nullptr},
    {"SmtpAccount", kSettingText, 0, 0, nullptr},
    {"SmtpPassword", kSettingText, 0, 0, nullptr},
    {"HttpServer", kSettingText, 0, 0, nullptr},
    {"HttpPort", kSettingInt, 0, 80, nullptr},
    {"HttpAccount", kSettingText, 0, 0, nullptr},
    {"HttpPassword", kSettingText, 0, 0, nullptr},
    {"AttachBugRep", kSettingBool, 1, 0, nullptr},
    {"AttachBugRepFile", kSettingBool, 1, 0, nullptr},
    {"DelBugRepFile", kSettingBool, 1, 0, nullptr},
    {"BugRepSendAs", kSettingText, 0, 0, "bugreport.txt"},
    {"BugRepZip", kSettingText, 0, 0, nullptr},
    {"ScrShotDepth", kSettingInt, 0, 0, nullptr},
    {"ScrShotAppOnly", kSettingBool, 1, 0, nullptr},
    {"ScrShotSendAs", kSettingText, 0, 0, "screenshot.png"},
    {"ScrShotZip", kSettingText, 0, 0, nullptr},
    {"AddAttachs", kSettingText, 0, 0, nullptr},
    {"MailFrom", kSettingText, 0, 0, nullptr},
    {"AddFields", kSettingText, 0, 0, nullptr},
    {"BugRepFile", kSettingText, 0, 0, "bugreport.txt"},
    {"AppendBugReps", kSettingBool, 1, 0, nullptr},
    {"BugRepFileSize", kSettingInt, 0, 100000, nullptr},
    {"NoDupExcepts", kSettingBool, 1, 0, nullptr},
    {"NoDupFreezes", kSettingBool, 1, 0, nullptr},
    {"DupExceptDef", kSettingInt, 0, 1, nullptr},
    {"DupFreezeDef", kSettingInt, 0, 2, nullptr},
    {"ListThreads", kSettingBool, 1, 0, nullptr},
    {"CpuRegs", kSettingBool, 1, 0, nullptr},
    {"StackDump", kSettingBool, 1, 0, nullptr},
    {"ShowDisAsm", kSettingBool, 1, 0, nullptr},
    {"HideUglyItems", kSettingBool, 0, 0, nullptr},
    {"ShowRelAddrs", kSettingBool, 1, 0, nullptr},
    {"ShowRelLines", kSettingBool, 1, 0, nullptr},
    {"FormatDisAsm", kSettingBool, 0, 0, nullptr},
    {"LimitDisAsm", kSettingInt, 0, 5, nullptr},
    {"Plugins", kSettingText, 0, 0, "modules|processes|hardware"},
    {"F1Classes", kSettingText, 0, 0, nullptr},
    {"F1NoBugRep", kSettingBool, 0, 0, nullptr},
    {"F1NoScrShot", kSettingBool, 0, 0, nullptr},
    {"F1NoHandlers", kSettingBool, 0, 0, nullptr},
    {"F1NoSuspend", kSettingBool, 0, 0, nullptr},
    {"F1ShowCfg", kSettingInt, 0, 0, nullptr},
    {"F1Assis", kSettingText, 0, 0, nullptr},
    {"F2Classes", kSettingText, 0, 0, nullptr},
    {"F2NoBugRep", kSettingBool, 0, 0, nullptr},
    {"F2NoScrShot", kSettingBool, 0, 0, nullptr},
    {"F2NoHandlers", kSettingBool, 0, 0, nullptr},
    {"F2NoSuspend", kSettingBool, 0, 0, nullptr},
    {"F2ShowCfg", kSettingInt, 0, 0, nullptr},
    {"F2Assis", kSettingText, 0, 0, nullptr},
    {"GnNoBugRep", kSettingBool, 0, 0, nullptr},
    {"GnNoScrShot", kSettingBool, 0, 0, nullptr},
    {"GnNoHandlers", kSettingBool, 0, 0, nullptr},
    {"GnNoSuspend", kSettingBool, 0, 0, nullptr},
    {"GnShowCfg", kSettingInt, 0, 0, nullptr},
    {"GnAssis", kSettingText, 0, 0, nullptr},
    {"TitleBar", kSettingText, 0, 0, "%appname%"},
    {"ExceptMsg", kSettingText, 0, 0, "An error occurred in the application."},
    {"FrozenMsg", kSettingText, 0, 0, "The application seems to be frozen."},
    {"SendBtnTxt", kSettingText, 0, 0, "send bug report"},
    {"SaveBtnTxt", kSettingText, 0, 0, "save bug report"},
    {"PrintBtnTxt", kSettingText, 0, 0, "print bug report"},
    {"ShowBtnTxt", kSettingText, 0, 0, "show bug report"},
    {"ContinueBtnTxt", kSettingText, 0, 0, "continue bug report"},
    {"RestartBtnTxt", kSettingText, 0, 0, "restart bug report"},
    {"CloseBtnTxt", kSettingText, 0, 0, "close bug report"},
    {"OkBtnTxt", kSettingText, 0, 0, "&OK"},
    {"DetailsBtnTxt", kSettingText, 0, 0, "&Details"},
    {"PlWaitTitle", kSettingText, 0, 0, "Information"},
    {"PlWaitText", kSettingText, 0, 0, "Please wait a moment..."},
    {"MailSubj", kSettingText, 0, 0, "bug report"},
    {"MailBody", kSettingText, 0, 0, "please find the bug report attached"},
    {"SendBoxTitle", kSettingText, 0, 0, "Sending bug report..."},
    {"PrepAttMsg", kSettingText, 0, 0, "Prepare attachments..."},
    {"MxLookMsg", kSettingText, 0, 0, "Searching for mail server..."},
    {"ConnMsg", kSettingText, 0, 0, "Connecting to server..."},
    {"AuthMsg", kSettingText, 0, 0, "Authentication..."},
    {"SendMailMsg", kSettingText, 0, 0, "Sending mail..."},
    {"FieldMsg", kSettingText, 0, 0, "Setting fields..."},
    {"SendAttMsg", kSettingText, 0, 0, "Sending attachments..."},
    {"SendFinalMsg", kSettingText, 0, 0, "Finalizing..."},
    {"SendFailMsg", kSettingText, 0, 0, "Sorry, sending the bug report didn't work."},
    {"VersionVar", kSettingInt, 0, 0, nullptr},
};
static_assert(sizeof(kDefaults) / sizeof(kDefaults[0]) == 119, "the built-in table holds 119 keys");

// The signature of the settings stream: a form stream of class "TZelExcept" named "zelExcept".
const char kSignature[] = "TPF0\x0ATZelExcept\x09zelExcept";
// Made up of 4 bytes "TPF0", a length byte of 10 with its 10 letters, and a length byte of 9 with
// its 9 letters: 4 + 11 + 10 = 25. The values start right after it.
constexpr size_t kSignatureLength = 25;
static_assert(sizeof(kSignature) - 1 == kSignatureLength, "signature length");

ZLock g_blockLock{ZLockLife::Process};  // guards this module's view of the block
SettingsBlock* g_block = nullptr;
int g_blockUsers = 0;  // cache entries this module holds through its view
bool g_blockCreatedHere = false;

ZLock g_processLock{ZLockLife::Process};
// Holds one reference, counted by hand in SetProcessSettings.
IZEModuleSettings* g_processSettings = nullptr;

InternalErrorBox g_errorBox = nullptr;
PasswordDecoder g_passwordDecoder = nullptr;  // nullptr: DecodeStoredPassword

// Uses LocalAlloc because entries lie in the shared block and may be freed by another module with
// its own C++ runtime; the process heap is common to them all.
char* HeapCopy(const char* p, size_t n) {
  char* r = static_cast<char*>(LocalAlloc(LMEM_FIXED, n + 1));
  if (!r) return nullptr;
  memcpy(r, p, n);
  r[n] = '\0';
  return r;
}

// An empty text is stored as nullptr; CopyValue turns it back into "".
char* HeapText(const std::string& s) {
  return s.empty() ? nullptr : HeapCopy(s.data(), s.size());
}

void FreeItem(SettingItem& item) {
  if (item.name) LocalFree(const_cast<char*>(item.name));
  if (item.text) LocalFree(const_cast<char*>(item.text));
  item.name = item.text = nullptr;
}

// Appends to a table, growing a full one by kSettingsCapacityStep items.
bool AppendItem(SettingItem** items, int32_t* capacity, int32_t* count, const SettingItem& item) {
  // The larger table takes over the name and text pointers, so only the old array is freed, not
  // its texts. Growing also works from a null table with capacity 0, as an entry without parsed
  // items has. Pointers that FindIn gave out before are invalid afterwards. On failure the table
  // is unchanged and the caller still owns the item.
  if (*count >= *capacity) {
    int32_t grown = *capacity + kSettingsCapacityStep;
    auto* table = static_cast<SettingItem*>(LocalAlloc(LMEM_FIXED | LMEM_ZEROINIT, sizeof(SettingItem) * grown));
    if (!table) return false;
    if (*items) {
      memcpy(table, *items, sizeof(SettingItem) * size_t(*count));
      LocalFree(*items);
    }
    *items = table;
    *capacity = grown;
  }
  (*items)[(*count)++] = item;
  return true;
}

// Case counts, and the first of several equal names wins. The result points into the table, so it
// is good only while the block's lock is held and nothing is appended.
SettingItem* FindIn(SettingItem* items, int count, const std::string& name) {
  for (int i = 0; i < count; ++i)
    if (items[i].name && name == items[i].name) return &items[i];
  return nullptr;
}

void CopyValue(const SettingItem& item, SettingValue* value) {
  value->kind = item.kind;
  value->flag = item.flag != 0;
  value->number = item.number;
  value->text = item.text ? item.text : "";
}

// Reads a zero-terminated text that may lie in damaged memory.
bool ReadGuardedText(uintptr_t address, std::string* text) {
  text->clear();
  // A text without a zero byte in its first 1024 characters is returned cut and counts as read.
  // After a failed read the characters collected so far stay in the text.
  for (int guard = 0; guard < 1024; ++guard) {
    char c;
    if (!SafeReadMemory(address, &c, 1)) return false;
    if (!c) return true;
    *text += c;
    ++address;
  }
  return true;
}

template <class T>
bool ReadGuarded(uintptr_t address, T* value) {
  return SafeReadMemory(address, value, sizeof(T));
}

// How long the creation and release of the settings block wait for the named mutex.
constexpr DWORD kSettingsMutexWaitMs = 5000;

// Two counts work together: g_blockUsers counts the uses within this module, block->useCount the
// modules that have a view. A module with three cached entries in use therefore counts once in the
// block, and only its third call here touches the shared count.
void CloseSettingsBufferOnce() {
  ZLockGuard lock(g_blockLock);
  if (g_block && --g_blockUsers == 0) {
    ZHandle mutex(CreateMutexA(NullDaclAttributes(), FALSE, SettingsMutexName().c_str()));
    // Bounded: without the mutex in time the count is changed all the same.
    const bool owned = AcquireMutex(mutex.get(), kSettingsMutexWaitMs);
    SettingsBlock* block = g_block;
    g_block = nullptr;
    if (--block->useCount == 0) {
      DeleteCriticalSection(&block->lock);
      // The handle is stored inside the block, so it has to be copied out before the view is
      // unmapped.
      ZHandle mapping(block->mapping);
      UnmapViewOfFile(block);
    } else {
      UnmapViewOfFile(block);
    }
    if (owned) ReleaseMutex(mutex.get());
  }
}

// Replaces the stored form of a password item by its plain text.
void DecodePassword(SettingsCacheEntry* entry, const char* password, const char* account, const char* server) {
  // Must run once per load, since a second run would take the plain text for the stored form.
  // Account and server are inputs of the decoder, and missing ones go in as empty texts. When the
  // decoder reports failure, the stored form stays.
  SettingItem* item = FindIn(entry->items, entry->count, password);
  if (!item || !item->text) return;
  SettingItem* a = FindIn(entry->items, entry->count, account);
  SettingItem* s = FindIn(entry->items, entry->count, server);
  const PasswordDecoder decode = g_passwordDecoder ? g_passwordDecoder : DecodeStoredPassword;
  std::string plain;
  if (decode(item->text, a && a->text ? a->text : "", s && s->text ? s->text : "", &plain)) {
    LocalFree(const_cast<char*>(item->text));
    item->text = HeapText(plain);
  }
}

// Overwrites the table pointer without freeing, so an entry that already has items must be emptied
// first, as Reload does. Count and capacity are set before the passwords are decoded, because
// DecodePassword searches the entry.
void FillEntry(SettingsCacheEntry* entry) {
  int capacity = 0, count = 0;
  entry->items = LoadSettingsResource(entry->module, &capacity, &count);
  entry->capacity = capacity;
  entry->count = count;
  DecodePassword(entry, "SmtpPassword", "SmtpAccount", "SmtpServer");
  DecodePassword(entry, "HttpPassword", "HttpAccount", "HttpServer");
}

const char kReporterInit[] = "@Zelexcept@initialization$qqrv";

}  // namespace

const SettingItem* DefaultSettings() {
  return kDefaults;
}

const SettingItem* FindDefaultSetting(const std::string& name) {
  for (const SettingItem& d : kDefaults)
    if (name == d.name) return &d;
  return nullptr;
}

// The process id in the name gives every process its own block. That is needed because the block
// holds plain pointers and module handles, which mean nothing in another process.
std::string SettingsBlockName(DWORD processId) {
  return ProcessObjectName("zelExceptSettingsBuf", processId);
}

std::string SettingsMutexName(DWORD processId) {
  return ProcessObjectName("zelExceptSettingsMtx", processId);
}

void SetInternalErrorBox(InternalErrorBox box) {
  g_errorBox = box;
}

namespace {
// Internal errors noted under the loader lock, and the timer of the noting thread that
// shows them once it has left the lock.
ZLock g_notedLock{ZLockLife::Process};
std::vector<std::string>* g_notedErrors = nullptr;
UINT_PTR g_notedTimer = 0;
// A timer without a window belongs to the thread that set it and can be stopped only there, so the
// thread is remembered along with the id.
DWORD g_notedTimerThread = 0;

void ShowErrorBox(const std::string& text) {
  if (g_errorBox) g_errorBox(text);
  else MessageBoxA(nullptr, text.c_str(), "zelExcept", MB_OK | MB_ICONERROR | MB_TASKMODAL);
}

// Takes the noted errors; the calling thread's timer goes with them.
std::vector<std::string>* TakeNotedErrors() {
  // The caller owns the returned list and deletes it; nullptr means nothing was noted. A timer of
  // another thread keeps running, finds nothing on its next tick and stops itself.
  ZLockGuard lock(g_notedLock);
  std::vector<std::string>* noted = g_notedErrors;
  g_notedErrors = nullptr;
  if (g_notedTimer && g_notedTimerThread == GetCurrentThreadId()) {
    KillTimer(nullptr, g_notedTimer);
    g_notedTimer = 0;
  }
  return noted;
}

void CALLBACK NotedErrorsTimer(HWND, UINT, UINT_PTR timer, DWORD) {
  if (IsLoaderLockHeldHere()) return;  // still inside an entry point: the next tick
  // Stops the timer that fired, not g_notedTimer, which by now may name the timer of another
  // thread.
  KillTimer(nullptr, timer);
  {
    ZLockGuard lock(g_notedLock);
    if (g_notedTimer == timer && g_notedTimerThread == GetCurrentThreadId()) g_notedTimer = 0;
  }
  // Called after the lock is released, so that no lock is held while a box is open.
  ShowNotedInternalErrors();
}
}  // namespace

void ShowInternalError(const std::string& text) {
  // A message box under the loader lock can hang the process, as other threads wait for that lock.
  // The text is noted instead and a timer is set, whose callback runs once this thread handles
  // messages again. If SetTimer fails, the id stays 0 and the next noted error tries again.
  if (IsLoaderLockHeldHere()) {
    ZLockGuard lock(g_notedLock);
    if (!g_notedErrors) g_notedErrors = new std::vector<std::string>();
    g_notedErrors->push_back(text);
    if (!g_notedTimer || g_notedTimerThread != GetCurrentThreadId()) {
      g_notedTimer = SetTimer(nullptr, 0, 0, NotedErrorsTimer);
      g_notedTimerThread = GetCurrentThreadId();
    }
    return;
  }
  // What was noted before comes first.
  ShowNotedInternalErrors();
  ShowErrorBox(text);
}

void ShowNotedInternalErrors() {
  if (IsLoaderLockHeldHere()) return;
  // The list is detached before any box opens, so other threads can note new errors in the
  // meantime; those go into a fresh list.
  std::vector<std::string>* noted = TakeNotedErrors();
  if (!noted) return;
  for (const std::string& text : *noted) ShowErrorBox(text);
  delete noted;
}

// Unlike ShowNotedInternalErrors, this empties the list even under the loader lock; the texts then
// go to the debugger output instead of a box.
void ReleaseNotedInternalErrors() {
  const bool mayShow = !IsLoaderLockHeldHere();
  std::vector<std::string>* noted = TakeNotedErrors();
  if (!noted) return;
  for (const std::string& text : *noted) {
    if (mayShow) ShowErrorBox(text);
    else OutputDebugStringA(("zelExcept: " + text).c_str());
  }
  delete noted;
}

void SetPasswordDecoder(PasswordDecoder decoder) {
  g_passwordDecoder = decoder;
}

bool DecodeStoredPassword(const std::string& stored, const std::string& account, const std::string& server,
                          std::string* plain) {
  *plain = DecipherAccountPassword(Base64DecodeStr(stored), account, server);
  return true;
}

HRSRC FindSettingsResource(HMODULE module) {
  // For a null module FindResourceA would search the program's own file, so null is turned away
  // here.
  if (!module) return nullptr;
  // Resource type 10 is RT_RCDATA, raw data.
  return FindResourceA(module, "TZELEXCEPT", MAKEINTRESOURCEA(10));
}

// Returns nullptr with both counts 0 for data without the signature. Otherwise the caller gets a
// table, possibly with no items, and frees it with FreeSettingItems.
SettingItem* ParseSettingsStream(const void* data, size_t size, int* capacity, int* count) {
  *capacity = 0;
  *count = 0;
  const auto* p = static_cast<const unsigned char*>(data);
  if (!p || size < kSignatureLength || memcmp(p, kSignature, kSignatureLength) != 0) return nullptr;
  SettingItem* items = nullptr;
  int32_t cap = 0, n = 0;
  items = static_cast<SettingItem*>(LocalAlloc(LMEM_FIXED | LMEM_ZEROINIT, sizeof(SettingItem) * kSettingsInitialCapacity));
  if (!items) return nullptr;
  cap = kSettingsInitialCapacity;
  // Every read checks the remaining size: a cut stream ends the reading. 16-bit texts come
  // out in the ANSI code page, the one the texts are shown in.
  StreamValueReader reader(p, size, kSignatureLength, kSettingsValueTypes, CP_ACP);
  for (;;) {
    std::string name;
    // An empty name ends the list. Whatever was read before the loop stops, for this or another
    // reason, is kept.
    if (!reader.ReadName(&name) || name.empty()) break;
    StreamValue value;
    if (!reader.ReadValue(&value)) {
      // Only an unknown value type is reported; a stream that is cut short ends silently.
      if (reader.Error() != StreamError::unknownType) break;
      ShowInternalError("Internal error: Invalid settings resource (" + IntToHexPadded(reader.ErrorType(), 1, '0') +
                        ").");
      break;
    }
    SettingItem item = {HeapCopy(name.data(), name.size()), kSettingText, 0, 0, nullptr};
    if (value.IsInteger()) {
      item.kind = kSettingInt;
      // Wider integers are cut to 32 bits.
      item.number = int32_t(value.integer);
    } else if (value.type == svFalse || value.type == svTrue) {
      item.kind = kSettingBool;
      item.flag = value.type == svTrue;
    } else {
      item.text = HeapText(value.text);
    }
    // The item was not taken into the table, so its name and text still have to be freed here.
    if (!AppendItem(&items, &cap, &n, item)) {
      FreeItem(item);
      break;
    }
  }
  *capacity = cap;
  *count = n;
  return items;
}

SettingItem* LoadSettingsResource(HMODULE module, int* capacity, int* count) {
  *capacity = 0;
  *count = 0;
  HRSRC res = FindSettingsResource(module);
  if (!res) return nullptr;
  HGLOBAL mem = LoadResource(module, res);
  const void* data = mem ? LockResource(mem) : nullptr;
  if (!data) return nullptr;
  // Parsing copies names and texts out of the resource, so the table does not point into the
  // module's image. Resource memory itself needs no freeing.
  return ParseSettingsStream(data, SizeofResource(module, res), capacity, count);
}

void FreeSettingItems(SettingItem* items, int count) {
  if (!items) return;
  for (int i = 0; i < count; ++i) FreeItem(items[i]);
  LocalFree(items);
}

bool SettingsBlockCreatedHere() {
  return g_blockCreatedHere;
}

bool OpenSettingsBuffer(bool* created) {
  if (created) *created = false;
  ZLockGuard lock(g_blockLock);
  // This module already has its view, so only its own count grows and the named mutex is not
  // needed.
  if (g_block) {
    ++g_blockUsers;
    return true;
  }
  ZHandle mutex(CreateMutexA(NullDaclAttributes(), FALSE, SettingsMutexName().c_str()));
  const bool owned = AcquireMutex(mutex.get(), kSettingsMutexWaitMs);
  ZHandle mapping(CreateFileMappingA(INVALID_HANDLE_VALUE, NullDaclAttributes(), PAGE_READWRITE, 0,
                                     sizeof(SettingsBlock), SettingsBlockName().c_str()));
  // Creating a mapping that exists succeeds too; only the last error tells the two cases apart.
  // Another system call in between could overwrite it.
  const bool isNew = mapping && GetLastError() != ERROR_ALREADY_EXISTS;
  auto* block =
      mapping ? static_cast<SettingsBlock*>(MapViewOfFile(mapping.get(), FILE_MAP_ALL_ACCESS, 0, 0, 0)) : nullptr;
  if (block) {
    // The fields are filled in while the named mutex is held, so that other modules find a
    // finished block.
    if (isNew) {
      block->useCount = 1;
      // The block keeps its mapping open: the last module to let go of it closes it.
      block->mapping = mapping.release();
      InitializeCriticalSection(&block->lock);
      block->first = nullptr;
      block->zero = 0;
    } else {
      // Only the creator's handle is kept in the block. This one closes on return, and the mapped
      // view keeps the memory alive.
      ++block->useCount;  // under the named mutex
    }
    g_block = block;
    g_blockUsers = 1;
    g_blockCreatedHere = isNew;
    if (created) *created = isNew;
  }
  if (owned) ReleaseMutex(mutex.get());
  return block != nullptr;
}

// Each entry returned stands for one use of the entry and one of the block, and
// ReleaseCachedSettings gives back both. Modules without the resource are sorted out first, so
// they neither open the block nor cause an error message.
SettingsCacheEntry* CachedSettingsResource(HMODULE module) {
  if (!FindSettingsResource(module)) return nullptr;
  if (!OpenSettingsBuffer()) {
    ShowInternalError("internal error (opening settings buffer)");
    return nullptr;
  }
  SettingsBlock* block = g_block;
  SettingsCacheEntry* entry;
  {
    ZLockGuard lock(&block->lock);
    entry = block->first;
    while (entry && entry->module != module) entry = entry->next;
    if (!entry) {
      entry = static_cast<SettingsCacheEntry*>(LocalAlloc(LMEM_FIXED | LMEM_ZEROINIT, sizeof(SettingsCacheEntry)));
      if (entry) {
        entry->module = module;
        // The entry is filled before it is linked into the list. Its use count starts at 0 from
        // the zeroed memory and becomes 1 below, the same step that a found entry takes.
        FillEntry(entry);
        entry->next = block->first;
        block->first = entry;
      }
    }
    if (entry) ++entry->useCount;
  }
  // Without an entry nobody would give back the block use that OpenSettingsBuffer counted.
  if (!entry) CloseSettingsBufferOnce();
  return entry;
}

void ReleaseCachedSettings(SettingsCacheEntry* entry) {
  if (!entry || !g_block) return;
  SettingsBlock* block = g_block;
  {
    ZLockGuard lock(&block->lock);
    if (--entry->useCount <= 0) {
      // link points at the pointer that leads to the entry, so the first entry and a later one are
      // taken out in the same way.
      SettingsCacheEntry** link = &block->first;
      while (*link && *link != entry) link = &(*link)->next;
      if (*link) *link = entry->next;
      FreeSettingItems(entry->items, entry->count);
      LocalFree(entry);
    }
  }
  // Runs after the block's lock is released, because it may delete that lock and unmap the block.
  CloseSettingsBufferOnce();
}

// ---------------------------------------------------------------------------------------

TIZESettings::TIZESettings(HMODULE module, bool readResource) : givenModule_(module) {
  // Without a resource, module_ is not set and Found() is false; givenModule_ still names the
  // module for the placeholders.
  if (!readResource) return;
  entry_ = CachedSettingsResource(module);
  found_ = entry_ != nullptr;
  if (!found_) return;
  module_ = module;
  SettingValue vv;
  // "VersionVar" is the offset of a pointer variable from the module's base; 0 means there is
  // none. With a base of 0x400000 and the number 0x1234, the text pointer is read at 0x401234. The
  // unsigned cast keeps offsets from 0x80000000 up from turning negative, and both reads are
  // guarded.
  if (TIZESettings::FindSettingValue("VersionVar", true, &vv) && vv.number != 0) {
    uintptr_t textPointer = 0;
    if (ReadGuarded(reinterpret_cast<uintptr_t>(module) + uint32_t(vv.number), &textPointer) && textPointer)
      ReadGuardedText(textPointer, &versionText_);
  }
}

TIZESettings::~TIZESettings() {
  // Callers may still hold references to these lists, so their link back to this object is cut
  // before it goes away.
  if (fields_) fields_->ForgetOwnerSettings();
  if (attachments_) attachments_->ForgetOwnerSettings();
  if (savedValues_) savedValues_->ForgetOwnerSettings();
  fields_ = ZRef<IZEFields>();
  attachments_ = ZRef<IZEAttachments>();
  savedValues_ = ZRef<IZEFields>();
  ReleaseCachedSettings(entry_);
  entry_ = nullptr;
}

bool TIZESettings::FindSettingValue(const std::string& name, bool useDefaults, SettingValue* value) {
  // The value is copied under the lock, because another settings object for the same module may
  // change or reload the shared entry.
  if (entry_ && g_block) {
    ZLockGuard lock(&g_block->lock);
    if (SettingItem* item = FindIn(entry_->items, entry_->count, name)) {
      CopyValue(*item, value);
      return true;
    }
  }
  if (useDefaults) {
    if (const SettingItem* d = FindDefaultSetting(name)) {
      CopyValue(*d, value);
      return true;
    }
  }
  return false;
}

// Changes the shared entry in memory, not the resource, so other settings objects for the module
// see the new value and Reload drops it. A missing key is added with the kind of the given value.
// An existing key keeps its kind: storing a number under a flag returns false and changes nothing.
bool TIZESettings::StoreSettingValue(const std::string& name, const SettingValue& value) {
  if (!entry_ || !g_block) return false;
  bool stored = false;
  ZLockGuard lock(&g_block->lock);
  SettingItem* item = FindIn(entry_->items, entry_->count, name);
  if (!item) {
    SettingItem fresh = {HeapText(name), value.kind, 0, 0, nullptr};
    if (AppendItem(&entry_->items, &entry_->capacity, &entry_->count, fresh)) item = &entry_->items[entry_->count - 1];
    else FreeItem(fresh);
  }
  if (item && item->kind == value.kind) {
    switch (value.kind) {
      case kSettingBool: item->flag = value.flag ? 1 : 0; break;
      case kSettingInt: item->number = value.number; break;
      default:
        if (item->text) LocalFree(const_cast<char*>(item->text));
        item->text = HeapText(value.text);
        break;
    }
    stored = true;
  }
  return stored;
}

bool TIZESettings::GetSettingBool(const std::string& name) {
  ZRef<IZEModuleSettings> ps = ProcessSettings();
  // Defaults apply only when no process-wide settings are set or when these belong to the same
  // module. Otherwise a missing key goes to the process-wide settings, which then use the defaults
  // themselves. The comparison of modules also stops that object from asking itself without end.
  const bool forItself = !ps || ps->Module() == Module();
  SettingValue v;
  if (FindSettingValue(name, forItself, &v)) return v.flag;
  return forItself ? false : ps->GetSettingBool(name);
}

int TIZESettings::GetSettingInt(const std::string& name) {
  ZRef<IZEModuleSettings> ps = ProcessSettings();
  const bool forItself = !ps || ps->Module() == Module();
  SettingValue v;
  // The kind is not checked, so a flag read as a number gives 0. If neither a DLL nor the
  // process-wide settings hold "SmtpPort", the second lookup ends at the default of 25.
  if (FindSettingValue(name, forItself, &v)) return v.number;
  return forItself ? 0 : ps->GetSettingInt(name);
}

// Leaves placeholders as they stand. The lists for fields, attachments, plugins and assistants are
// read this way.
std::string TIZESettings::GetSettingRawText(const std::string& name) {
  ZRef<IZEModuleSettings> ps = ProcessSettings();
  const bool forItself = !ps || ps->Module() == Module();
  SettingValue v;
  if (FindSettingValue(name, forItself, &v)) return v.text;
  return forItself ? std::string() : ps->GetSettingRawText(name);
}

std::string TIZESettings::GetSettingText(const std::string& name) {
  ZRef<IZEModuleSettings> ps = ProcessSettings();
  const bool forItself = !ps || ps->Module() == Module();
  SettingValue v;
  // A text that the process-wide settings answer names their module, as they read it.
  if (!FindSettingValue(name, forItself, &v)) return forItself ? std::string() : ps->GetSettingText(name);
  std::string text = v.text;
  // Message and report are passed as null, so "%exceptMsg%" and "%bugReport%" stay in the text for
  // a later step.
  if (!text.empty()) ExpandPlaceholders(givenModule_, text, nullptr, nullptr);
  return text;
}

// Unlike reading, setting does not pass on to the process-wide settings: the value goes into this
// module's entry or the call returns false.
bool TIZESettings::SetSettingBool(const std::string& name, bool value) {
  SettingValue v;
  v.kind = kSettingBool;
  v.flag = value;
  return StoreSettingValue(name, v);
}

bool TIZESettings::SetSettingInt(const std::string& name, int value) {
  SettingValue v;
  v.kind = kSettingInt;
  v.number = value;
  return StoreSettingValue(name, v);
}

bool TIZESettings::SetSettingText(const std::string& name, const std::string& value) {
  SettingValue v;
  v.kind = kSettingText;
  v.text = value;
  return StoreSettingValue(name, v);
}

HMODULE TIZESettings::Module() {
  return module_;
}

std::string TIZESettings::VersionText() {
  return versionText_;
}

bool TIZESettings::Found() {
  return found_;
}

ZRef<IZEFields> TIZESettings::Fields() {
  // The list is built on first use and then shared by all callers. Reload does not rebuild it.
  ZLockGuard lock(listLock_);
  if (!fields_) {
    ZRef<TIZEFields> list(new TIZEFields(nullptr, nullptr));
    list->Enable(true);
    list->LoadFromText(GetSettingRawText("AddFields"));
    list->SetOwnerSettings(this);
    fields_ = list;
  }
  return fields_;
}

ZRef<IZEAttachments> TIZESettings::Attachments() {
  ZLockGuard lock(listLock_);
  if (!attachments_) {
    ZRef<TIZEAttachments> list(new TIZEAttachments(nullptr));
    list->LoadFromText(GetSettingRawText("AddAttachs"));
    list->SetOwnerSettings(this);
    attachments_ = list;
  }
  return attachments_;
}

// Starts as an empty list that is filled from no setting and gets no link back to this object.
ZRef<IZEFields> TIZESettings::SavedAssistantValues() {
  ZLockGuard lock(listLock_);
  if (!savedValues_) {
    ZRef<TIZEFields> list(new TIZEFields(nullptr, nullptr));
    list->Enable(true);
    savedValues_ = list;
  }
  return savedValues_;
}

bool TIZESettings::IsPluginEnabled(const std::string& name) {
  return IsListItemNoCase(GetSettingRawText("Plugins"), name, '|');
}

// Disabling "processes" in "modules|processes|hardware" stores "modules|hardware". The list read
// may come from the defaults or the process-wide settings, but the result is stored for this
// module, which from then on has a list of its own. Nothing is written when the state already
// fits.
bool TIZESettings::SetPluginEnabled(const std::string& name, bool enabled) {
  const std::string list = GetSettingRawText("Plugins");
  if (IsListItemNoCase(list, name, '|') == enabled) return true;
  std::string result;
  if (enabled) {
    result = list.empty() ? name : list + "|" + name;
  } else {
    for (int i = 1, n = FieldCount(list, '|'); i <= n; ++i) {
      std::string item = FieldOfList(list, i, '|');
      if (EqualTextNoCase(item, name)) continue;
      if (!result.empty()) result += '|';
      result += item;
    }
  }
  return SetSettingText("Plugins", result);
}

bool TIZESettings::AssistantDefinition(const std::string& name, std::string* title,
                                       std::vector<std::string>* pages) {
  title->clear();
  pages->clear();
  // Definitions are numbered from 1 without gaps: the first empty one ends the search, so
  // "Assistant4" is not reached when "Assistant3" is missing. Fields are parted by "|": name,
  // title, then the pages from field 3 on. Without a match, title and pages stay empty.
  for (int n = 1;; ++n) {
    const std::string def = GetSettingRawText("Assistant" + IntToText(n));
    if (def.empty()) return false;
    if (!EqualTextNoCase(FieldOfList(def, 1, '|'), name)) continue;
    *title = FieldOfList(def, 2, '|');
    const bool screenShot = AssistantScreenShot();
    for (int i = 3, count = FieldCount(def, '|'); i <= count; ++i) {
      std::string page = FieldOfList(def, i, '|');
      if (!screenShot && EqualTextNoCase(page, "ScrShotForm")) continue;
      pages->push_back(page);
    }
    return true;
  }
}

// The entry stays where it is and only its items are replaced, so other objects that hold it see
// the reloaded values. Changes made through the setters are lost.
void TIZESettings::Reload() {
  if (!entry_ || !g_block) return;
  ZLockGuard lock(&g_block->lock);
  FreeSettingItems(entry_->items, entry_->count);
  entry_->items = nullptr;
  entry_->count = entry_->capacity = 0;
  FillEntry(entry_);
}

// ---------------------------------------------------------------------------------------

HMODULE ReporterModule() {
  static HMODULE self = nullptr;
  if (!self) {
    HMODULE m = nullptr;
    // Asks for the module that contains this function, without raising its load count. After a
    // failure the value stays null and the next call asks again.
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&ReporterModule), &m);
    self = m;
  }
  return self;
}

bool IsReporterRuntimePackage(HMODULE module) {
  return module && GetProcAddress(module, kReporterInit) != nullptr;
}

// A module's own settings come first. The fallback is tried only when they carry "NoSettings" or
// when a reporter runtime package has no resource. The result is never empty, but it may be an
// object with Found() false, whose lookups end in the process-wide settings or the defaults.
ZRef<IZEModuleSettings> GetModuleSettings(HMODULE module) {
  ZRef<TIZESettings> own(new TIZESettings(module, true));
  if (own->Found() && !own->NoSettings()) return own;
  if (!own->Found() && !IsReporterRuntimePackage(module)) return own;
  ZRef<IZEModuleSettings> fallback = FindFallbackSettings();
  if (fallback && fallback->Found() && !fallback->NoSettings()) return fallback;
  return own;
}

namespace {

bool IsImageWithSettings(const MEMORY_BASIC_INFORMATION& mbi) {
  if (mbi.State != MEM_COMMIT || mbi.Type != MEM_IMAGE || !mbi.AllocationBase) return false;
  // An image can be mapped without being loaded as a module. The file name check comes first so
  // that resources are looked up only in real modules.
  if (ModuleFileName(static_cast<HMODULE>(mbi.AllocationBase)).empty()) return false;
  return FindSettingsResource(static_cast<HMODULE>(mbi.AllocationBase)) != nullptr;
}

}  // namespace

ZRef<IZEModuleSettings> FindFallbackSettings() {
  ZRef<IZEModuleSettings> choice;
  auto good = [](const ZRef<IZEModuleSettings>& s) { return s && s->Found() && !s->NoSettings(); };
  if (FindSettingsResource(ReporterModule())) choice = new TIZESettings(ReporterModule(), true);
  // Settings with "NoSettings" are kept as a last choice and replaced by the first ones found
  // without it. The order is the reporter's module, the IDE package, then the other modules by
  // address. The result is empty when no module has the resource.
  if (!choice || choice->NoSettings()) {
    HMODULE ide = GetModuleHandleA("zelExceptIde_.bpl");
    if (ide && FindSettingsResource(ide)) {
      ZRef<IZEModuleSettings> c(new TIZESettings(ide, true));
      if (!choice || !c->NoSettings()) choice = c;
    }
  }
  MEMORY_BASIC_INFORMATION mbi;
  uintptr_t address = 0;
  void* lastBase = nullptr;
  while (!good(choice) && VirtualQuery(reinterpret_cast<void*>(address), &mbi, sizeof(mbi)) == sizeof(mbi)) {
    // A module consists of several regions; only the first, at the allocation base, is looked at.
    if (mbi.BaseAddress == mbi.AllocationBase && mbi.AllocationBase != lastBase) {
      lastBase = mbi.AllocationBase;
      if (IsImageWithSettings(mbi)) {
        ZRef<IZEModuleSettings> c(new TIZESettings(static_cast<HMODULE>(mbi.AllocationBase), true));
        if (!choice || !c->NoSettings()) choice = c;
      }
    }
    uintptr_t next = reinterpret_cast<uintptr_t>(mbi.BaseAddress) + mbi.RegionSize;
    // A region at the very top wraps around: in 32 bits, 0xFFFF0000 + 0x10000 gives 0. Stopping
    // here prevents a second walk from the start.
    if (next <= address) break;
    address = next;
  }
  return choice;
}

ZRef<IZEModuleSettings> SettingsOfAddress(const void* returnAddress) {
  ZRef<IZEModuleSettings> candidate;
  MEMORY_BASIC_INFORMATION mbi;
  // An address inside the reporter gives no candidate, since the reporter is not the caller that
  // is sought. A null address lies in no committed image and takes the same way to the fallback.
  if (VirtualQuery(returnAddress, &mbi, sizeof(mbi)) == sizeof(mbi) && mbi.State == MEM_COMMIT &&
      mbi.AllocationBase != ReporterModule() && IsImageWithSettings(mbi))
    candidate = new TIZESettings(static_cast<HMODULE>(mbi.AllocationBase), true);
  if (!candidate || !candidate->Found() || candidate->NoSettings()) {
    ZRef<IZEModuleSettings> fallback = FindFallbackSettings();
    // A fallback that has "NoSettings" as well does not displace the candidate; it is used only
    // when there is none.
    if (fallback && ((fallback->Found() && !fallback->NoSettings()) || !candidate)) return fallback;
  }
  if (candidate) return candidate;
  return GetModuleSettings(ReporterModule());
}

// Must not be inlined, or the return address would be that of the function around it.
__attribute__((noinline)) ZRef<IZEModuleSettings> SettingsOfCaller() {
  return SettingsOfAddress(__builtin_extract_return_addr(__builtin_return_address(0)));
}

// With 0 levels the code that calls this function is meant, and each further level goes one caller
// up. The walk relies on the frames keeping saved frame pointers.
__attribute__((noinline)) ZRef<IZEModuleSettings> SettingsOfFrame(int levels) {
  // Saved frame pointer at [frame], return address right above it; read guarded.
  uintptr_t frame = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  uintptr_t returnAddress = 0;
  for (int i = 0; i <= levels && frame; ++i) {
    if (!ReadGuarded(frame + sizeof(uintptr_t), &returnAddress)) return SettingsOfAddress(nullptr);
    if (i < levels) {
      uintptr_t up = 0;
      // The stack grows downwards, so a caller's frame lies at a higher address. Anything else is
      // no valid chain and could lead in circles.
      if (!ReadGuarded(frame, &up) || up <= frame) return SettingsOfAddress(nullptr);
      frame = up;
    }
  }
  return SettingsOfAddress(reinterpret_cast<const void*>(returnAddress));
}

ZRef<IZEModuleSettings> ProcessSettings() {
  ZLockGuard lock(g_processLock);
  // The reference is taken under the lock; otherwise SetProcessSettings could release the last one
  // between reading the pointer and counting it.
  return ZRef<IZEModuleSettings>(g_processSettings);
}

void SetProcessSettings(const ZRef<IZEModuleSettings>& settings) {
  IZEModuleSettings* fresh = settings.get();
  // Counted before the old object is released, so that setting the same object again does not
  // destroy it.
  if (fresh) fresh->AddRef();
  IZEModuleSettings* old;
  {
    ZLockGuard lock(g_processLock);
    old = g_processSettings;
    g_processSettings = fresh;
  }
  // Released outside the lock, since the last release may run a destructor that takes the locks of
  // the settings block.
  if (old) old->Release();
}

}  // namespace zel
