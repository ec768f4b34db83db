// Settings of the crash reporter: the built-in table, the "TZELEXCEPT" resource, the
// process-wide cache shared by every module that carries the reporter, and the settings
// objects with their lookup chain (object, module, process-wide settings, defaults).
#pragma once
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "zelExcept.h"
#include "zelScoped.h"

namespace zel {

enum SettingKind : uint8_t { kSettingText = 0, kSettingInt = 1, kSettingBool = 2 };

#pragma pack(push, 1)
// One record shape for the default table and for loaded items. Loaded items own their
// name and text (process-heap blocks, so that any module of the process can free them).
struct SettingItem {
  const char* name;
  uint8_t kind;
  uint8_t flag;
  int32_t number;
  const char* text;  // nullptr for an empty text
};
#pragma pack(pop)

// One module's loaded items, linked from the process-wide settings block.
struct SettingsCacheEntry {
  LONG useCount;
  HMODULE module;
  int32_t capacity;
  int32_t count;
  SettingItem* items;
  SettingsCacheEntry* next;
};

// The process-wide settings block, "zelExceptSettingsBuf$<pid>".
struct SettingsBlock {
  LONG useCount;
  HANDLE mapping;
  CRITICAL_SECTION lock;  // guards the cache list and every entry's items
  SettingsCacheEntry* first;
  DWORD zero;
};

#if !defined(_WIN64)
static_assert(sizeof(SettingItem) == 14, "settings item layout");
static_assert(sizeof(SettingsCacheEntry) == 24, "settings cache entry layout");
static_assert(sizeof(SettingsBlock) == 40, "settings block layout");
#endif

constexpr int kDefaultSettingCount = 119;
constexpr int kSettingsInitialCapacity = 131;
constexpr int kSettingsCapacityStep = 20;

const SettingItem* DefaultSettings();  // kDefaultSettingCount rows
const SettingItem* FindDefaultSetting(const std::string& name);

std::string SettingsBlockName(DWORD processId = GetCurrentProcessId());
std::string SettingsMutexName(DWORD processId = GetCurrentProcessId());

// The RCDATA resource "TZELEXCEPT" of a module, or nullptr.
HRSRC FindSettingsResource(HMODULE module);
// Reads a settings stream; nullptr (count 0) for a wrong signature. Every read stays
// inside the given size. Items are process-heap blocks, freed with FreeSettingItems.
SettingItem* ParseSettingsStream(const void* data, size_t size, int* capacity, int* count);
SettingItem* LoadSettingsResource(HMODULE module, int* capacity, int* count);
void FreeSettingItems(SettingItem* items, int count);

// Whether this module's last opening of the block created it.
bool SettingsBlockCreatedHere();
// Opens (or creates) the block under the named mutex and counts this module in once.
// True when open. `created` tells whether this call made the block.
bool OpenSettingsBuffer(bool* created = nullptr);
// This module's cache entry of a module: nullptr without resource or block; else made and
// filled on first use, with its use count raised by one.
SettingsCacheEntry* CachedSettingsResource(HMODULE module);
void ReleaseCachedSettings(SettingsCacheEntry* entry);

// Replaceable routines: the box for internal errors (default MessageBoxA captioned
// "zelExcept") and the decoder of stored account passwords (default: Base64, then
// DecipherAccountPassword keyed by the account and the server; nullptr puts it back). The
// decoder gets the stored text, the account and the server.
using InternalErrorBox = void (*)(const std::string& text);
void SetInternalErrorBox(InternalErrorBox box);
// A thread that holds the loader lock (start-up inside the module's entry point, or any
// other entry point) shows no box, where a window could hang the process: its internal
// errors are noted, and shown once that thread takes its next message outside the lock, or
// at once by the next internal error or report of any thread outside it. Every other
// internal error shows at once.
void ShowInternalError(const std::string& text);
// Shows the noted internal errors now, unless the calling thread holds the loader lock.
void ShowNotedInternalErrors();
// At unload: the noted internal errors are shown when the calling thread may; under the
// loader lock they go to the debugger's output instead ("zelExcept: " and the text).
void ReleaseNotedInternalErrors();
using PasswordDecoder = bool (*)(const std::string& stored, const std::string& account,
                                 const std::string& server, std::string* plain);
void SetPasswordDecoder(PasswordDecoder decoder);
// The built-in decoder. A stored text that is no Base64 decodes as Base64DecodeStr makes
// it (nothing, for a length that is not a multiple of 4) and is deciphered as that.
bool DecodeStoredPassword(const std::string& stored, const std::string& account, const std::string& server,
                          std::string* plain);

// A value copied out of an item.
struct SettingValue {
  uint8_t kind = kSettingText;
  bool flag = false;
  int32_t number = 0;
  std::string text;
};

// The settings of one module.
class TIZESettings : public TInterfacedObject, public virtual IZEModuleSettings {
 public:
  TIZESettings(HMODULE module, bool readResource);

  // The object's own items first (then the defaults when asked); the value is copied out
  // under the lock that guards the items, so no reader sees an item being freed.
  virtual bool FindSettingValue(const std::string& name, bool useDefaults, SettingValue* value);
  // Stores into the object's own items, creating the item with the value's kind; false
  // when the item holds another kind or the object has no items.
  virtual bool StoreSettingValue(const std::string& name, const SettingValue& value);

  bool GetSettingBool(const std::string& name) override;
  int GetSettingInt(const std::string& name) override;
  std::string GetSettingText(const std::string& name) override;
  std::string GetSettingRawText(const std::string& name) override;
  bool SetSettingBool(const std::string& name, bool value) override;
  bool SetSettingInt(const std::string& name, int value) override;
  bool SetSettingText(const std::string& name, const std::string& value) override;
  HMODULE Module() override;
  std::string VersionText() override;
  ZRef<IZEFields> Fields() override;
  ZRef<IZEAttachments> Attachments() override;
  bool IsPluginEnabled(const std::string& name) override;
  bool SetPluginEnabled(const std::string& name, bool enabled) override;
  bool AssistantDefinition(const std::string& name, std::string* title,
                           std::vector<std::string>* pages) override;
  ZRef<IZEFields> SavedAssistantValues() override;
  bool Found() override;
  void Reload() override;

  // The module given at construction, found or not (placeholders name it).
  HMODULE GivenModule() const { return givenModule_; }
  // The screenshot switch an assistant consults ("ScrShotForm" page); settings have none.
  virtual bool AssistantScreenShot() { return ScrShotDepth() > 0; }

 protected:
  ~TIZESettings() override;

  bool found_ = false;
  HMODULE module_ = nullptr;
  HMODULE givenModule_ = nullptr;
  SettingsCacheEntry* entry_ = nullptr;
  std::string versionText_;
  ZLock listLock_;  // guards making the three lists
  ZRef<IZEAttachments> attachments_;
  ZRef<IZEFields> fields_;
  ZRef<IZEFields> savedValues_;
};

// Settings of a module, with the fallback rules for `NoSettings` and the runtime package.
ZRef<IZEModuleSettings> GetModuleSettings(HMODULE module);
ZRef<IZEModuleSettings> FindFallbackSettings();
// Settings of the module that holds the caller's return address.
ZRef<IZEModuleSettings> SettingsOfCaller();
ZRef<IZEModuleSettings> SettingsOfAddress(const void* returnAddress);
// The same for the return address `levels` frames further up the saved frame-pointer chain.
ZRef<IZEModuleSettings> SettingsOfFrame(int levels);

// The module that holds the reporter's code (this module).
HMODULE ReporterModule();
// True when a module exports the reporter runtime package's unit entry.
bool IsReporterRuntimePackage(HMODULE module);

// The process-wide settings that start-up stored (none while dormant).
ZRef<IZEModuleSettings> ProcessSettings();
void SetProcessSettings(const ZRef<IZEModuleSettings>& settings);

}  // namespace zel
