/*
 * Keeps a list of thread records that the modules of one process share through a named mapping,
 * and adds helpers for thread ids, modules, paths, files and the registry. A module opens the
 * block first; SetThreadInfo then replaces a thread's record, while GetThreadName and
 * ThreadCreationStack read it, each under mutexB. Records, texts and creation stacks come from
 * LocalAlloc, so LocalSize tells how many fields a record has and another module can free it. The
 * last module to close the block frees what is left.
 */
#include "zelThreads.h"

#include <tlhelp32.h>

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "zelMemRead.h"
#include "zelScoped.h"
#include "zelStrings.h"

namespace zel {

namespace {

// This module's view of the shared block; null before OpenOrCreateThreadNameBlock and after
// CloseThreadNameBlock, when the list functions store nothing and return their fallback.
ThreadNameBuffer* g_block = nullptr;
DWORD g_mainThreadId = 0;

bool IsNtFamily() {
  // GetVersion sets the top bit on the 9x family and leaves it clear on NT.
  return (GetVersion() & 0x80000000u) == 0;
}

// A text's own block; none for an empty text (every reader takes a missing text as empty).
char* HeapText(const std::string& s) {
  if (s.empty()) return nullptr;
  // An allocation failure also gives null, so the text then reads as empty and the record is still
  // usable.
  char* p = static_cast<char*>(LocalAlloc(LMEM_FIXED | LMEM_ZEROINIT, s.size() + 1));
  if (p) memcpy(p, s.c_str(), s.size() + 1);
  return p;
}

// A creation stack block: a mark, the size of the list that follows, the list.
constexpr uint32_t kCreationStackMark = 0x3153435A;  // "ZCS1"
struct CreationStackHeader {
  uint32_t mark;
  uint32_t size;
};

bool IsCreationStack(uintptr_t data, CreationStackHeader* header) {
  CreationStackHeader h = {};
  // The value need not be the address of such a block, so a guarded read comes first and the mark
  // decides.
  if (!data || !SafeReadMemory(data, &h, sizeof h) || h.mark != kCreationStackMark) return false;
  if (header) *header = h;
  return true;
}

// The same test without the guarded reader, for the end of every listed thread: the block
// is read straight where the system maps it committed and readable.
bool QuickIsCreationStack(uintptr_t data) {
  MEMORY_BASIC_INFORMATION mbi;
  if (!data || VirtualQuery(reinterpret_cast<void*>(data), &mbi, sizeof mbi) != sizeof mbi) return false;
  // The region may begin below data, so the room is measured from data: with 4 bytes left before
  // the region's end, the 8-byte header does not fit and the test fails.
  const uintptr_t end = reinterpret_cast<uintptr_t>(mbi.BaseAddress) + mbi.RegionSize;
  if (mbi.State != MEM_COMMIT || (mbi.Protect & PAGE_GUARD) || !ReadableProtection(mbi.Protect) ||
      end - data < sizeof(CreationStackHeader))
    return false;
  CreationStackHeader h;
  memcpy(&h, reinterpret_cast<const void*>(data), sizeof h);
  return h.mark == kCreationStackMark;
}

void FreeRecord(ThreadInfoRecord* r) {
  if (r->name) LocalFree(r->name);
  // Short records end before description, so the size is asked before that field is touched. The
  // thread handle and the creation stack are left to the caller, which may be carrying them over
  // to a new record.
  if (LocalSize(r) > kThreadRecordShort && r->description) LocalFree(r->description);
  LocalFree(r);
}

}  // namespace

std::string ProcessObjectName(const std::string& base, DWORD processId) {
  return base + IntToHexPadded(processId, 1, '0');
}

std::string ThreadNameBlockName(DWORD processId) {
  return ProcessObjectName("zelExceptThreadNameBuf", processId);
}

namespace {

SECURITY_DESCRIPTOR g_nullDacl;
SECURITY_ATTRIBUTES g_nullDaclAttributes;
INIT_ONCE g_nullDaclOnce = INIT_ONCE_STATIC_INIT;

BOOL CALLBACK MakeNullDacl(INIT_ONCE*, void*, void**) {
  InitializeSecurityDescriptor(&g_nullDacl, SECURITY_DESCRIPTOR_REVISION);
  // A present but null DACL grants access to everyone, whereas no descriptor at all would mean the
  // default one from the creator's token.
  SetSecurityDescriptorDacl(&g_nullDacl, TRUE, nullptr, FALSE);
  g_nullDaclAttributes.nLength = sizeof(g_nullDaclAttributes);
  g_nullDaclAttributes.lpSecurityDescriptor = &g_nullDacl;
  g_nullDaclAttributes.bInheritHandle = FALSE;
  return TRUE;
}

}  // namespace

SECURITY_ATTRIBUTES* NullDaclAttributes() {
  InitOnceExecuteOnce(&g_nullDaclOnce, MakeNullDacl, nullptr, nullptr);
  return &g_nullDaclAttributes;
}

ThreadNameBuffer* ThreadNameBlock() {
  return g_block;
}

// True means that this call created and filled the block. Joining an existing block, having it
// open already and failing all return false; ThreadNameBlock and mapFailed tell these apart.
bool OpenOrCreateThreadNameBlock(bool* mapFailed) {
  if (mapFailed) *mapFailed = false;
  if (g_block) return false;
  std::string name = ThreadNameBlockName();
  ZHandle map(CreateFileMappingA(INVALID_HANDLE_VALUE, NullDaclAttributes(), PAGE_READWRITE, 0,
                                 sizeof(ThreadNameBuffer), name.c_str()));
  if (!map) return false;
  // Must be read before another call changes the last error: CreateFileMappingA also succeeds for
  // an existing name and reports that only through this code.
  bool created = GetLastError() != ERROR_ALREADY_EXISTS;
  auto* block = static_cast<ThreadNameBuffer*>(MapViewOfFile(map.get(), FILE_MAP_ALL_ACCESS, 0, 0, 0));
  if (!block) {
    if (mapFailed) *mapFailed = true;
    return false;
  }
  if (created) {
    block->useCount = 1;
    block->mutexA = CreateMutexA(nullptr, FALSE, nullptr);
    block->mutexB = CreateMutexA(nullptr, FALSE, nullptr);
    block->head = nullptr;
    // The block keeps its mapping open: the last module to let go of it closes it.
    block->mapping = map.release();
  } else {
    // When joining, the local mapping handle closes on return; the mapped view is enough to keep
    // the memory alive.
    InterlockedIncrement(&block->useCount);
  }
  g_block = block;
  return created;
}

void CloseThreadNameBlock() {
  ThreadNameBuffer* block = g_block;
  if (!block) return;
  // Cleared first, so that later calls in this module find no block while it is being taken down.
  g_block = nullptr;
  if (InterlockedDecrement(&block->useCount) == 0) {
    ThreadInfoRecord* r = block->head;
    while (r) {
      ThreadInfoRecord* next = r->next;
      // The handle and the creation stack go before the record, because FreeRecord frees neither
      // and their only reference is in it.
      if (LocalSize(r) > kThreadRecordMedium && r->threadHandle) CloseHandle(r->threadHandle);
      if (LocalSize(r) > kThreadRecordShort) FreeCreationStack(r->creationData);
      FreeRecord(r);
      r = next;
    }
    block->head = nullptr;
    CloseHandle(block->mutexA);
    CloseHandle(block->mutexB);
    // The mapping handle is stored inside the view, so it is copied out before the view goes.
    HANDLE map = block->mapping;
    UnmapViewOfFile(block);
    CloseHandle(map);
  } else {
    UnmapViewOfFile(block);
  }
}

// WAIT_ABANDONED gives ownership too: the former owner ended without releasing, so the guarded
// data may be half changed. After true the caller must release the mutex in either case. A null
// mutex, a timeout or a failed wait gives false.
bool AcquireMutex(HANDLE mutex, DWORD limitMs, bool* abandoned) {
  if (abandoned) *abandoned = false;
  if (!mutex) return false;
  switch (WaitForSingleObject(mutex, limitMs)) {
    case WAIT_OBJECT_0:
      return true;
    case WAIT_ABANDONED:
      if (abandoned) *abandoned = true;
      return true;
    default:
      return false;
  }
}

namespace {

// A zero-terminated text that reads back whole within a sane length.
bool TextReadable(const char* text) {
  if (!text) return true;
  char chunk[64];
  uintptr_t at = reinterpret_cast<uintptr_t>(text);
  for (const uintptr_t end = at + 0x10000; at < end;) {
    // Never across a page in one read: a text may end just before an unreadable page.
    size_t n = 0x1000 - (at & 0xFFF);
    if (n > sizeof chunk) n = sizeof chunk;
    if (!SafeReadMemory(at, chunk, n)) return false;
    if (memchr(chunk, 0, n)) return true;
    at += n;
  }
  return false;
}

}  // namespace

// Walks the list after an owner died in the middle of a change, and cuts it at the first record
// that does not read back whole. Needs mutexB held, since it writes to the links. Returns the
// number of records kept.
int RepairThreadRecords(ThreadNameBuffer* block) {
  if (!block) return 0;
  std::unordered_set<uintptr_t> seen;
  int kept = 0;
  ThreadInfoRecord** link = &block->head;
  for (;;) {
    ThreadInfoRecord* head = nullptr;
    if (!SafeReadMemory(link, &head, sizeof head)) return kept;  // cannot happen: a kept record
    if (!head) return kept;
    const uintptr_t at = reinterpret_cast<uintptr_t>(head);
    ThreadInfoRecord copy{};
    // An address met before means that the list loops. The short part is read first because it is
    // common to all record sizes, and LocalSize is asked only after the address has proved
    // readable.
    bool whole = seen.insert(at).second && SafeReadMemory(at, &copy, kThreadRecordShort);
    SIZE_T size = 0;
    if (whole) {
      size = LocalSize(head);
      whole = size >= kThreadRecordShort && TextReadable(copy.name);
    }
    if (whole && size > kThreadRecordShort) {
      // A larger record is read up to its own size but no further than the fields known here, so a
      // longer record cannot overrun the copy.
      whole = SafeReadMemory(at, &copy, size < sizeof copy ? size : sizeof copy) &&
              TextReadable(copy.description);
    }
    if (!whole) {
      *link = nullptr;  // the rest is lost: better than following a broken link
      return kept;
    }
    ++kept;
    link = &head->next;
  }
}

bool LockThreadList(ThreadNameBuffer* block, DWORD limitMs) {
  bool abandoned = false;
  if (!block || !AcquireMutex(block->mutexB, limitMs, &abandoned)) return false;
  // The repair runs while the mutex is held, so no other holder meets the broken list. After true
  // the caller owes one ReleaseMutex.
  if (abandoned) RepairThreadRecords(block);
  return true;
}

namespace {

// The first record of the list whose thread has ended (its handle signalled). The handles are
// asked about together, up to the system's limit of one wait at a time; a set that cannot be
// waited for (a handle another module closed) is asked about one by one.
ThreadInfoRecord* FirstEndedRecord(ThreadNameBuffer* block) {
  HANDLE handles[MAXIMUM_WAIT_OBJECTS];
  ThreadInfoRecord* owners[MAXIMUM_WAIT_OBJECTS];
  DWORD k = 0;
  // Makes one more turn with r null to ask about the last, partly filled set: 70 handles are asked
  // about as 64 and then 6.
  for (ThreadInfoRecord* r = block->head;; r = r->next) {
    if (r && LocalSize(r) > kThreadRecordMedium && r->threadHandle) {
      handles[k] = r->threadHandle;
      owners[k++] = r;
    }
    if (k == MAXIMUM_WAIT_OBJECTS || (!r && k)) {
      const DWORD w = WaitForMultipleObjects(k, handles, FALSE, 0);
      // The subtraction is unsigned, so a timeout (258) or WAIT_FAILED lies beyond k and only the
      // index of a signalled handle passes.
      if (w - WAIT_OBJECT_0 < k) return owners[w - WAIT_OBJECT_0];
      if (w == WAIT_FAILED) {
        for (DWORD i = 0; i < k; ++i)
          if (WaitForSingleObject(handles[i], 0) == WAIT_OBJECT_0) return owners[i];
      }
      k = 0;
    }
    if (!r) return nullptr;
  }
}

// Takes the thread's old record out and, when a name or a creation stack is given, puts a new one
// at the head of the list, filling what the call left empty from the old record. With neither
// given it only removes the record. If the lock is not obtained within kThreadListWaitMs, the list
// stays as it was.
void UpdateThreadInfo(DWORD threadId, HANDLE threadHandle, const std::string& name,
                      const std::string& description, uintptr_t creationData,
                      DWORD creatorThreadId, bool cleanUp) {
  ThreadNameBuffer* block = g_block;
  if (!LockThreadList(block, kThreadListWaitMs)) return;
  const bool adds = !name.empty() || creationData != 0;
  std::string newName = name, newDescription = description;
  ZHandle kept;

  // Points at the link that leads to the record, not at the record, so the head and a middle
  // record are unlinked in the same way.
  ThreadInfoRecord** link = &block->head;
  while (*link && (*link)->threadId != threadId) link = &(*link)->next;
  if (ThreadInfoRecord* old = *link) {
    *link = old->next;
    const SIZE_T size = LocalSize(old);
    if (adds) {
      if (newName.empty() && old->name) newName = old->name;
      if (size > kThreadRecordShort) {
        if (newDescription.empty() && old->description) newDescription = old->description;
        if (!creationData) creationData = old->creationData;
        if (!creatorThreadId) creatorThreadId = old->creatorThreadId;
      }
    }
    // The handle moves to kept, as FreeRecord does not close it; if no new record takes it over,
    // kept closes it.
    if (size > kThreadRecordMedium) kept.reset(old->threadHandle);
    // The old record's creation stack goes with it unless the new record carries it on.
    if (size > kThreadRecordShort && old->creationData != creationData) FreeCreationStack(old->creationData);
    FreeRecord(old);
  }

  if (adds) {
    if (!kept) {
      HANDLE h = nullptr;
      if (threadHandle) {
        // The record needs a handle of its own: the caller may close the one it passed, and
        // FirstEndedRecord later waits on this one.
        DuplicateHandle(GetCurrentProcess(), threadHandle, GetCurrentProcess(), &h, kThreadRecordAccess, FALSE,
                        0);
      } else {
        h = OpenThreadById(threadId, kThreadRecordAccess);
      }
      kept.reset(h);
    }
    if (kept) {
      auto* r = static_cast<ThreadInfoRecord*>(
          LocalAlloc(LMEM_FIXED | LMEM_ZEROINIT, sizeof(ThreadInfoRecord)));
      if (r) {
        r->threadId = threadId;
        r->name = HeapText(newName);
        r->description = HeapText(newDescription);
        r->creationData = creationData;
        r->creatorThreadId = creatorThreadId;
        r->threadHandle = kept.release();
        r->next = block->head;
        block->head = r;
      } else {
        FreeCreationStack(creationData);
      }
    } else {
      // Without a thread handle no record is made, so nothing would own the creation stack.
      FreeCreationStack(creationData);
    }
  }

  // Each call cleans up at most one record of a thread that has ended.
  if (cleanUp) {
    // The nested call locks mutexB again, which a Windows mutex allows its owner, and releases it
    // once itself. Empty arguments make it a pure removal, and false stops it from cleaning up
    // further.
    if (ThreadInfoRecord* ended = FirstEndedRecord(block)) UpdateThreadInfo(ended->threadId, nullptr, "", "", 0, 0, false);
  }
  ReleaseMutex(block->mutexB);
}

}  // namespace

void SetThreadInfo(DWORD threadId, HANDLE threadHandle, const std::string& name,
                   const std::string& description, uintptr_t creationData, DWORD creatorThreadId) {
  UpdateThreadInfo(threadId, threadHandle, name, description, creationData, creatorThreadId, true);
}

// An empty name removes the thread's record. Otherwise the description, creation stack and creator
// id of the old record carry over.
void NameThread(DWORD threadId, const std::string& name) {
  SetThreadInfo(threadId, nullptr, name, "", 0, 0);
}

std::string GetThreadName(DWORD threadId, bool showInternal, uintptr_t* creationData,
                          DWORD* creatorThreadId) {
  // Cleared before the lock is tried, so a caller whose wait runs out still reads zeros.
  if (creationData) *creationData = 0;
  if (creatorThreadId) *creatorThreadId = 0;
  const std::string id = IntToHexPadded(threadId, 1, '0');
  ThreadNameBuffer* block = g_block;
  if (!LockThreadList(block, 50)) return "thread " + id;

  std::string name, description;
  for (ThreadInfoRecord* r = block->head; r; r = r->next) {
    if (r->threadId != threadId) continue;
    if (r->name) name = r->name;
    if (LocalSize(r) > kThreadRecordShort) {
      if (r->description) description = r->description;
      if (creationData) *creationData = r->creationData;
      if (creatorThreadId) *creatorThreadId = r->creatorThreadId;
    }
    break;
  }
  std::string result;
  if (!showInternal &&
      (name == "-" || name == "AntiFreezeThread" || name == "HandleExceptionThread")) {
    // An empty result marks a thread hidden as internal. With showInternal, a thread named by a
    // lone dash gets the plain id form, with its description if it has one.
    result.clear();
  } else if (!name.empty() && name != "-") {
    result = name + " (" + id + ")";
  } else {
    result = "thread " + id;
    if (!description.empty()) result += " (" + description + ")";
  }
  ReleaseMutex(block->mutexB);
  return result;
}

uintptr_t MakeCreationStack(const void* list, size_t bytes) {
  // The limit of 1 MB also keeps the size within the header's 32 bits.
  if (!list || !bytes || bytes > 0x100000) return 0;
  auto* block = static_cast<uint8_t*>(LocalAlloc(LMEM_FIXED, sizeof(CreationStackHeader) + bytes));
  if (!block) return 0;
  const CreationStackHeader h = {kCreationStackMark, uint32_t(bytes)};
  memcpy(block, &h, sizeof h);
  memcpy(block + sizeof h, list, bytes);
  // A 40-byte list makes a 48-byte block, header first. The address is held as an integer, with 0
  // for none, and is given back through FreeCreationStack.
  return reinterpret_cast<uintptr_t>(block);
}

void FreeCreationStack(uintptr_t data) {
  if (!QuickIsCreationStack(data)) return;
  const uint32_t none = 0;
  // Wipes the mark, so the address no longer passes as a creation stack once the block is given
  // up.
  memcpy(reinterpret_cast<void*>(data), &none, sizeof none);
  LocalFree(reinterpret_cast<HLOCAL>(data));
}

std::vector<uint8_t> ThreadCreationStack(DWORD threadId) {
  std::vector<uint8_t> bytes;
  ThreadNameBuffer* block = g_block;
  if (!LockThreadList(block, 50)) return bytes;
  for (ThreadInfoRecord* r = block->head; r; r = r->next) {
    if (r->threadId != threadId) continue;
    CreationStackHeader h;
    if (LocalSize(r) > kThreadRecordShort && IsCreationStack(r->creationData, &h)) {
      bytes.resize(h.size);
      // Copied while the lock is held, since a record change may free the block. A failed read
      // gives an empty result, not a partial one.
      if (!SafeReadMemory(r->creationData + sizeof h, bytes.data(), h.size)) bytes.clear();
    }
    break;
  }
  ReleaseMutex(block->mutexB);
  return bytes;
}

DWORD MainThreadId() {
  return g_mainThreadId;
}

void SetMainThreadId(DWORD id) {
  g_mainThreadId = id;
}

std::vector<DWORD> ThreadIdsFromToolhelp() {
  std::vector<DWORD> ids;
  const ZHandle snap(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
  if (!snap) return ids;
  THREADENTRY32 te;
  te.dwSize = sizeof(te);
  const DWORD pid = GetCurrentProcessId();
  for (BOOL ok = Thread32First(snap.get(), &te); ok; ok = Thread32Next(snap.get(), &te)) {
    // The snapshot covers the threads of the whole system, so they are filtered by owner.
    if (te.th32OwnerProcessID == pid) ids.push_back(te.th32ThreadID);
    te.dwSize = sizeof(te);
  }
  return ids;
}

namespace {

// Offsets into the process records of NtQuerySystemInformation (class 5) for the running width.
struct ProcessRecordLayout {
  // The first three are byte offsets from a process record's start; threadStride is the size of
  // one thread entry and threadId an offset within it.
  size_t processId, threadCount, firstThread, threadStride, threadId;
};

ProcessRecordLayout RecordLayout() {
#if defined(_WIN64)
  return {0x50, 0x04, 0x100, 0x50, 0x30};
#else
  OSVERSIONINFOA vi;
  vi.dwOSVersionInfoSize = sizeof(vi);
  GetVersionExA(&vi);
  // NT 4 and earlier have the shorter process record.
  const size_t first = vi.dwMajorVersion <= 4 ? 0x88 : 0xB8;
  return {0x44, 0x04, first, 0x40, 0x24};
#endif
}

}  // namespace

std::vector<DWORD> ThreadIdsFromSystemInformation() {
  std::vector<DWORD> ids;
  typedef LONG(WINAPI * QueryFn)(ULONG, PVOID, ULONG, PULONG);
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  auto query = ntdll ? reinterpret_cast<QueryFn>(
                           reinterpret_cast<void*>(GetProcAddress(ntdll, "NtQuerySystemInformation")))
                     : nullptr;
  if (!query) return ids;

  ULONG needed = 0;
  // Asks only for the size. If needed stays 0, the loop below starts at 64 KB and doubles up to 4
  // MB.
  query(5, nullptr, 0, &needed);
  std::vector<unsigned char> buf;
  LONG status = -1;
  if (needed == 0) {
    for (ULONG size = 0x10000; size <= 0x400000; size *= 2) {
      buf.assign(size, 0);
      status = query(5, buf.data(), size, nullptr);
      if (status >= 0) break;
    }
  } else {
    // The process list can grow between the two calls: retry with more room.
    for (ULONG size = needed * 2; size <= 0x4000000; size *= 2) {
      buf.assign(size, 0);
      status = query(5, buf.data(), size, &needed);
      if (status >= 0) break;
    }
  }
  if (status < 0) return ids;

  const ProcessRecordLayout L = RecordLayout();
  const uintptr_t pid = GetCurrentProcessId();
  size_t pos = 0;
  // Records are chained by byte offsets, with 0 in the last. A record's fixed part must lie inside
  // the buffer before its fields are read.
  while (pos + L.firstThread <= buf.size()) {
    const unsigned char* rec = buf.data() + pos;
    uintptr_t recPid = 0;
    memcpy(&recPid, rec + L.processId, sizeof(recPid));
    if (recPid == pid) {
      ULONG count = 0;
      memcpy(&count, rec + L.threadCount, sizeof(count));
      for (ULONG i = 0; i < count; ++i) {
        // On 64-bit the third thread (i = 2) has its id at pos + 0x100 + 0xA0 + 0x30 = pos +
        // 0x1D0.
        size_t at = pos + L.firstThread + L.threadStride * i + L.threadId;
        uintptr_t tid = 0;  // the client id's thread half: pointer-sized
        if (at + sizeof(tid) > buf.size()) break;
        memcpy(&tid, buf.data() + at, sizeof(tid));
        ids.push_back(DWORD(tid));
      }
      break;
    }
    ULONG next = 0;
    memcpy(&next, rec, sizeof(next));
    if (!next) break;
    pos += next;
  }
  return ids;
}

std::vector<DWORD> GetProcessThreadIds() {
  if (!IsNtFamily()) return ThreadIdsFromToolhelp();
  return ThreadIdsFromSystemInformation();
}

HANDLE OpenThreadById(DWORD threadId, DWORD access) {
  typedef HANDLE(WINAPI * OpenThreadFn)(DWORD, BOOL, DWORD);
  static OpenThreadFn openThread = reinterpret_cast<OpenThreadFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "OpenThread")));
  // OpenThread is looked up at run time because old systems lack it; the NT family then falls back
  // to NtOpenThread. The caller owns the returned handle, and null means that the thread could not
  // be opened.
  if (openThread) return openThread(access, FALSE, threadId);
  if (IsNtFamily()) {
    struct ClientId { HANDLE process, thread; };
    struct ObjectAttributes {
      ULONG length; HANDLE root; void* name; ULONG attributes; void* sd; void* qos;
    };
    typedef LONG(WINAPI * NtOpenThreadFn)(HANDLE*, DWORD, ObjectAttributes*, ClientId*);
    static NtOpenThreadFn ntOpenThread = reinterpret_cast<NtOpenThreadFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtOpenThread")));
    if (!ntOpenThread) return nullptr;
    ObjectAttributes oa = {sizeof(ObjectAttributes), nullptr, nullptr, 0, nullptr, nullptr};
    // With a null process the thread id alone selects the thread.
    ClientId cid = {nullptr, reinterpret_cast<HANDLE>(uintptr_t(threadId))};
    HANDLE h = nullptr;
    return ntOpenThread(&h, access, &oa, &cid) >= 0 ? h : nullptr;
  }
  // The 9x family's internal thread database route is not available here.
  return nullptr;
}

std::vector<LoadedModule> LoadedModules() {
  std::vector<LoadedModule> list;
  list.reserve(10);
  MEMORY_BASIC_INFORMATION mbi;
  uintptr_t addr = 0;
  void* lastBase = nullptr;
  while (VirtualQuery(reinterpret_cast<void*>(addr), &mbi, sizeof(mbi)) == sizeof(mbi)) {
    // An image's first region starts at its allocation base, so its later sections are passed over
    // without asking for a file name.
    if (mbi.State == MEM_COMMIT && mbi.AllocationBase == mbi.BaseAddress &&
        mbi.AllocationBase != lastBase) {
      const std::string file = ModuleFileName(static_cast<HMODULE>(mbi.AllocationBase));
      if (!file.empty()) {
        lastBase = mbi.AllocationBase;
        if (list.size() == list.capacity()) list.reserve(list.capacity() * 2);
        list.push_back({static_cast<HMODULE>(mbi.AllocationBase), ExtractFileName(file)});
      }
    }
    uintptr_t next = reinterpret_cast<uintptr_t>(mbi.BaseAddress) + mbi.RegionSize;
    // At the top of the address space the sum can wrap round; without this stop the walk would
    // start again from the bottom.
    if (next <= addr) break;
    addr = next;
  }
  list.shrink_to_fit();
  return list;
}

std::string ExtractFileName(const std::string& path) {
  // The colon counts as a separator, so C:app.log gives app.log. A path that ends in a separator
  // gives an empty name.
  size_t p = path.find_last_of("\\:/");
  return p == std::string::npos ? path : path.substr(p + 1);
}

std::string ExtractFilePath(const std::string& path) {
  size_t p = path.find_last_of("\\:/");
  if (p == std::string::npos) return "";
  std::string dir = path.substr(0, p + 1);
  // C:app.log leaves C: here, which would mean the drive's current folder; the backslash turns it
  // into the root.
  if (dir.back() == ':') dir += '\\';
  return dir;
}

std::string ExtractFileDrive(const std::string& path) {
  if (path.size() >= 2 && path[1] == ':') return path.substr(0, 2) + "\\";
  if (path.size() >= 2 && path[0] == '\\' && path[1] == '\\') {
    // "\\server\share\" : the part up to the fourth backslash.
    size_t server = path.find('\\', 2);
    if (server == std::string::npos) return "";
    size_t share = path.find('\\', server + 1);
    // A bare server and share count as a root and get the closing backslash; a server name alone
    // gives an empty result.
    if (share == std::string::npos) return path + "\\";
    return path.substr(0, share + 1);
  }
  return "";
}

std::string ChangeFileExtEmpty(const std::string& name) {
  // Separators are searched along with the dot, so a dot in a folder name is not taken for an
  // extension: logs.old\run stays whole, while app.v2.exe becomes app.v2.
  size_t dot = name.find_last_of(".\\:/");
  if (dot == std::string::npos || name[dot] != '.') return name;
  return name.substr(0, dot);
}

std::string ExpandPathFromExe(const std::string& path) {
  if (path.empty()) return path;
  if (!ExtractFileDrive(path).empty()) return path;
  std::string base = ExtractFilePath(ExeFileName());
  std::string rel = path;
  // A path rooted without a drive takes the drive of the exe: \logs becomes C:\logs for an exe on
  // C:.
  if (rel[0] == '\\') return ExtractFileDrive(base) + rel.substr(1);
  char buf[MAX_PATH * 2];
  std::string joined = base + rel;
  DWORD n = GetFullPathNameA(joined.c_str(), sizeof(buf), buf, nullptr);
  // Dot segments are resolved, so ..\out with the exe in C:\App becomes C:\out. The call returns 0
  // on failure and the needed size when the buffer is too small; both fall back to the joined
  // text.
  return n && n < sizeof(buf) ? std::string(buf, n) : joined;
}

bool FileExists(const std::string& path) {
  const DWORD a = GetFileAttributesA(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool ReadWholeFile(const std::string& path, std::string* data) {
  data->clear();
  const ZHandle file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  LARGE_INTEGER size;
  // Files of 0x7FFFFFFF bytes or more are refused before memory is asked for. An empty file
  // succeeds with empty data.
  if (!GetFileSizeEx(file.get(), &size) || size.QuadPart < 0 || size.QuadPart >= 0x7FFFFFFF) return false;
  try {
    data->assign(size_t(size.QuadPart), '\0');
  } catch (...) {
    return false;
  }
  size_t done = 0;
  while (done < data->size()) {
    DWORD got = 0;
    // Reads at most 1 MB at a time, so a file of 2.5 MB takes at least three reads.
    const DWORD want = DWORD(std::min<size_t>(data->size() - done, size_t(1) << 20));
    if (!ReadFile(file.get(), &(*data)[done], want, &got, nullptr) || got == 0) break;
    done += got;
  }
  // A file that shrinks meanwhile ends the loop early with a read of 0 bytes; the partial data is
  // then dropped.
  if (done == data->size()) return true;
  data->clear();
  return false;
}

std::string TempReportFolder() {
  char buf[MAX_PATH + 1];
  DWORD n = GetTempPathA(MAX_PATH, buf);
  // GetTempPathA returns 0 on failure and the needed size when the buffer is too small.
  if (!n || n > MAX_PATH) return "";
  std::string dir(buf, n);
  CreateDirectoryA(dir.c_str(), nullptr);
  if (dir.back() != '\\') dir += '\\';
  dir += ChangeFileExtEmpty(ExtractFileName(ExeFileName())) + ".zelExcept";
  // The result is not checked, as the folder may exist already; the path is returned whether or
  // not it could be made.
  CreateDirectoryA(dir.c_str(), nullptr);
  return dir + "\\";
}

void ClearTempReportFolder() {
  std::string dir = TempReportFolder();
  if (dir.empty()) return;
  WIN32_FIND_DATAA fd;
  HANDLE h = FindFirstFileA((dir + "*.*").c_str(), &fd);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) DeleteFileA((dir + fd.cFileName).c_str());
    } while (FindNextFileA(h, &fd));
    FindClose(h);
  }
  // Subfolders are not deleted, and RemoveDirectoryA fails on a folder that is not empty, so such
  // a folder stays. The trailing backslash is cut off first.
  RemoveDirectoryA(dir.substr(0, dir.size() - 1).c_str());
}

std::string ComputerName() {
  char buf[MAX_COMPUTERNAME_LENGTH + 2];
  // Goes in as the buffer size and comes back as the name's length without the terminator.
  DWORD n = sizeof(buf);
  return GetComputerNameA(buf, &n) ? std::string(buf, n) : std::string();
}

std::string RegReadString(HKEY root, const std::string& key, const std::string& value) {
  HKEY k;
  if (RegOpenKeyExA(root, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return "";
  std::string result;
  DWORD type = 0, size = 0;
  // The first query gives the size, the second the data. A value that grows between them makes the
  // second fail, and the result is then empty.
  if (RegQueryValueExA(k, value.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS && size) {
    std::string data(size, '\0');
    if (RegQueryValueExA(k, value.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&data[0]),
                         &size) == ERROR_SUCCESS) {
      data.resize(size);
      // The stored size of a REG_SZ value normally counts the terminator, which is cut off here.
      // Other types keep their raw bytes, zeros included.
      if (type == REG_SZ) data = data.c_str();
      result = data;
    }
  }
  RegCloseKey(k);
  return result;
}

bool RegWriteString(HKEY root, const std::string& key, const std::string& value, const std::string& data) {
  HKEY k;
  // Opens the key or creates it when missing, so writing does not need the key to exist.
  if (RegCreateKeyExA(root, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr) != ERROR_SUCCESS)
    return false;
  bool ok = RegSetValueExA(k, value.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                           DWORD(data.size() + 1)) == ERROR_SUCCESS;
  RegCloseKey(k);
  return ok;
}

bool RegDeleteValueText(HKEY root, const std::string& key, const std::string& value) {
  HKEY k;
  if (RegOpenKeyExA(root, key.c_str(), 0, KEY_WRITE, &k) != ERROR_SUCCESS) return false;
  // A missing value gives false, as does a missing key above.
  bool ok = RegDeleteValueA(k, value.c_str()) == ERROR_SUCCESS;
  RegCloseKey(k);
  return ok;
}

int64_t UtcSeconds() {
  FILETIME ft;
  GetSystemTimeAsFileTime(&ft);
  // FILETIME counts 100-nanosecond steps, ten million to the second, from the start of 1601. The
  // result is therefore 11644473600 higher than a Unix time and must not be mixed with one.
  return int64_t((uint64_t(ft.dwHighDateTime) << 32 | ft.dwLowDateTime) / 10000000u);
}

}  // namespace zel
