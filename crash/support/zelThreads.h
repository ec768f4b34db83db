// Thread and module lists, the process-wide thread-name block, path and registry routines.
#pragma once
#include <windows.h>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "zelPeImage.h"  // ModuleFileName, ExeFileName

namespace zel {

// One thread's record in the process heap (LocalAlloc, zero-filled), shared by every
// module of the process that carries the reporter.
struct ThreadInfoRecord {
  DWORD threadId;
  char* name;
  ThreadInfoRecord* next;
  char* description;      // shown beside an unnamed thread
  uintptr_t creationData; // the creator's stack record, handed to the stack tracer
  DWORD creatorThreadId;
  HANDLE threadHandle;    // SYNCHRONIZE | THREAD_QUERY_INFORMATION
};

// The shared block, a named mapping "zelExceptThreadNameBuf$<pid>".
struct ThreadNameBuffer {
  HANDLE mutexA;  // held for good by the anti-freeze watcher
  HANDLE mutexB;  // guards the record list
  ThreadInfoRecord* head;
  LONG useCount;
  HANDLE mapping;
};

#if !defined(_WIN64)
static_assert(sizeof(ThreadInfoRecord) == 28, "thread record layout");
static_assert(sizeof(ThreadNameBuffer) == 20, "thread-name block layout");
#endif

// Records written by older modules may end after `next` or after `creatorThreadId`.
constexpr size_t kThreadRecordShort = offsetof(ThreadInfoRecord, description);
constexpr size_t kThreadRecordMedium = offsetof(ThreadInfoRecord, threadHandle);
constexpr DWORD kThreadRecordAccess = 0x100040;  // SYNCHRONIZE | THREAD_QUERY_INFORMATION

// Named kernel objects: base name, "$", process id in lower-case hexadecimal.
std::string ProcessObjectName(const std::string& base, DWORD processId = GetCurrentProcessId());
std::string ThreadNameBlockName(DWORD processId = GetCurrentProcessId());

// The block this module uses, or nullptr when the reporter is dormant.
ThreadNameBuffer* ThreadNameBlock();
// Opens the block of the process or creates it (created: two new mutexes, use count 1,
// the mapping handle kept in the block). Returns true when this call created it. Without a
// block afterwards, *mapFailed tells whether the block was there but could not be mapped.
bool OpenOrCreateThreadNameBlock(bool* mapFailed = nullptr);
// Drops this module's use of the block; the last user frees every record and the block.
void CloseThreadNameBlock();

// Waits at most limitMs for a mutex. True when the caller owns it: also when its last owner
// ended without releasing it (*abandoned is then set, and what it guards may be half-written).
bool AcquireMutex(HANDLE mutex, DWORD limitMs, bool* abandoned = nullptr);
// How long a change of the record list waits for mutex B.
constexpr DWORD kThreadListWaitMs = 5000;
// Takes mutex B of the block within the limit, repairing the record list when its last owner
// ended inside it. True when owned: the caller releases it.
bool LockThreadList(ThreadNameBuffer* block, DWORD limitMs);
// Keeps the records of the list up to the first one that does not read back as a whole
// record (unreadable, not a heap block, a text without end, a loop); that one and the rest
// are dropped. Returns the number of records kept.
int RepairThreadRecords(ThreadNameBuffer* block);

void SetThreadInfo(DWORD threadId, HANDLE threadHandle, const std::string& name,
                   const std::string& description, uintptr_t creationData, DWORD creatorThreadId);
void NameThread(DWORD threadId, const std::string& name);
// The creator's call stack of a thread made through the hooked thread creation: a block in
// the process heap, owned by the thread's record from SetThreadInfo on (freed with it).
uintptr_t MakeCreationStack(const void* list, size_t bytes);
void FreeCreationStack(uintptr_t data);
// A copy of the thread's creation stack (taken under the list's lock); empty when none.
std::vector<uint8_t> ThreadCreationStack(DWORD threadId);
std::string GetThreadName(DWORD threadId, bool showInternal, uintptr_t* creationData = nullptr,
                          DWORD* creatorThreadId = nullptr);

// Main thread as noted at start-up (the first thread of the process's list).
DWORD MainThreadId();
void SetMainThreadId(DWORD id);

std::vector<DWORD> GetProcessThreadIds();
// The NT path alone (NtQuerySystemInformation) and the Toolhelp path alone.
std::vector<DWORD> ThreadIdsFromSystemInformation();
std::vector<DWORD> ThreadIdsFromToolhelp();
HANDLE OpenThreadById(DWORD threadId, DWORD access);

struct LoadedModule {
  HMODULE handle;
  std::string fileName;  // without path
};
std::vector<LoadedModule> LoadedModules();

std::string TempReportFolder();
void ClearTempReportFolder();

// Path routines.
std::string ExtractFileName(const std::string& path);
std::string ExtractFilePath(const std::string& path);  // with trailing "\"
std::string ExtractFileDrive(const std::string& path); // "C:\" or "\\server\share\"
std::string ChangeFileExtEmpty(const std::string& name); // name without extension
std::string ExpandPathFromExe(const std::string& path);
// A file (not a folder) of that name is there.
bool FileExists(const std::string& path);
// Reads a whole file; false (and data empty) when it is missing or cannot be read whole.
bool ReadWholeFile(const std::string& path, std::string* data);

std::string ComputerName();
std::string RegReadString(HKEY root, const std::string& key, const std::string& value);
bool RegWriteString(HKEY root, const std::string& key, const std::string& value, const std::string& data);
bool RegDeleteValueText(HKEY root, const std::string& key, const std::string& value);
int64_t UtcSeconds();
SECURITY_ATTRIBUTES* NullDaclAttributes();

}  // namespace zel
