// Per-thread data of the reporter, kept in one Windows TLS slot of the module.
//
// Each thread's objects are made on first use and freed by the module itself: when the
// thread detaches (ReleaseThreadSlots) or when the module unloads (ReleaseAllThreadSlots).
// Nothing here registers with the C or C++ run time, so no destructor runs at thread or
// process exit and no thread-library state is left whose teardown could block.
#pragma once

#include <windows.h>

#include <new>

namespace zel {

namespace slots {

// One kind of per-thread object: how to free it, and its cell number (0 until first use).
struct TSlotKind {
  void (*destroy)(void*);
  LONG cell;
};

// The calling thread's cell for the kind, made on demand; null without memory or TLS.
void** ThreadCell(TSlotKind& kind);

}  // namespace slots

// A per-thread object of type T. Instances are plain globals or function statics: the
// constructor is constant and the destructor trivial, so the run time records nothing.
template <class T>
class TThreadSlot {
 public:
  constexpr TThreadSlot() : kind_{&Destroy, 0} {}
  // The calling thread's object, made on first use; null when it cannot be made.
  T* Get() {
    void** cell = slots::ThreadCell(kind_);
    if (!cell) return nullptr;
    if (!*cell) *cell = new (std::nothrow) T();
    return static_cast<T*>(*cell);
  }

 private:
  static void Destroy(void* p) { delete static_cast<T*>(p); }
  slots::TSlotKind kind_;
};

// Frees the calling thread's objects (the module's thread detach).
void ReleaseThreadSlots();
// Frees every thread's objects and the TLS slot (the module's unload).
void ReleaseAllThreadSlots();
// Threads that hold objects now (for checks).
int ThreadSlotHolders();

}  // namespace zel
