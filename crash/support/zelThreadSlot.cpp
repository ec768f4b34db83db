/*
 * Finds a per-thread array of cells through one TLS index and links each array into a list guarded
 * by g_listLock. ThreadCell numbers an object kind on first use, builds the calling thread's array
 * when it is missing and returns the kind's cell. On thread detach one array is unlinked and
 * freed; on unload the whole list is taken and freed together with the index.
 */
#include "zelThreadSlot.h"
#include "zelScoped.h"

namespace zel {

namespace {

constexpr LONG kCells = 8;

// One thread's objects, linked into the module-wide list so that unloading frees them all.
struct TThreadCells {
  TThreadCells* prev;
  TThreadCells* next;
  void* values[kCells];
  void (*destroy[kCells])(void*);
};

ZLock g_listLock{ZLockLife::Process};
TThreadCells* g_threads = nullptr;
int g_holders = 0;
LONG g_nextCell = 0;
// TLS index + 1; 0 while none is allocated.
volatile LONG g_index = 0;

DWORD TlsIndex(bool make) {
  LONG have = g_index;
  if (have || !make) return have ? DWORD(have - 1) : TLS_OUT_OF_INDEXES;
  const DWORD made = TlsAlloc();
  if (made == TLS_OUT_OF_INDEXES) return made;
  // Two threads may both allocate an index; the exchange lets one stand. Storing index + 1 keeps
  // the valid index 0 apart from none, so index 5 is held as 6.
  have = InterlockedCompareExchange(&g_index, LONG(made + 1), 0);
  if (have) {
    TlsFree(made);  // another thread was first
    return DWORD(have - 1);
  }
  return made;
}

void Unlink(TThreadCells* t) {
  if (t->prev) t->prev->next = t->next;
  else g_threads = t->next;
  if (t->next) t->next->prev = t->prev;
  --g_holders;
}

void FreeCells(TThreadCells* t) {
  for (LONG i = 0; i < kCells; ++i)
    if (t->values[i] && t->destroy[i]) t->destroy[i](t->values[i]);
  HeapFree(GetProcessHeap(), 0, t);
}

}  // namespace

namespace slots {

void** ThreadCell(TSlotKind& kind) {
  LONG cell = kind.cell;
  if (!cell) {
    // Cell numbers are handed out once per kind; a losing racer's number stays unused.
    const LONG mine = InterlockedIncrement(&g_nextCell);
    cell = InterlockedCompareExchange(&kind.cell, mine, 0);
    if (!cell) cell = mine;
  }
  // The ninth kind to be numbered finds no room, and its callers get null.
  if (cell > kCells) return nullptr;
  const DWORD index = TlsIndex(true);
  if (index == TLS_OUT_OF_INDEXES) return nullptr;
  auto* t = static_cast<TThreadCells*>(TlsGetValue(index));
  if (!t) {
    t = static_cast<TThreadCells*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(TThreadCells)));
    if (!t) return nullptr;
    if (!TlsSetValue(index, t)) {
      HeapFree(GetProcessHeap(), 0, t);
      return nullptr;
    }
    ZLockGuard lock(g_listLock);
    t->next = g_threads;
    if (g_threads) g_threads->prev = t;
    g_threads = t;
    ++g_holders;
  }
  t->destroy[cell - 1] = kind.destroy;
  return &t->values[cell - 1];
}

}  // namespace slots

void ReleaseThreadSlots() {
  const DWORD index = TlsIndex(false);
  if (index == TLS_OUT_OF_INDEXES) return;
  auto* t = static_cast<TThreadCells*>(TlsGetValue(index));
  if (!t) return;
  TlsSetValue(index, nullptr);
  {
    ZLockGuard lock(g_listLock);
    Unlink(t);
  }
  // Runs after the lock is dropped, so these destroy callbacks do not execute while g_listLock is
  // held.
  FreeCells(t);
}

void ReleaseAllThreadSlots() {
  TThreadCells* all;
  LONG have;
  {
    ZLockGuard lock(g_listLock);
    all = g_threads;
    g_threads = nullptr;
    g_holders = 0;
    // Later calls see no index and allocate a new one; kinds keep their cell numbers.
    have = InterlockedExchange(&g_index, 0);
  }
  // Freeing the index clears its value in every thread.
  if (have) TlsFree(DWORD(have - 1));
  while (all) {
    TThreadCells* next = all->next;
    FreeCells(all);
    all = next;
  }
}

int ThreadSlotHolders() {
  ZLockGuard lock(g_listLock);
  return g_holders;
}

}  // namespace zel
