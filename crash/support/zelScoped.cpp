#include "zelScoped.h"

namespace zel {

BOOL CALLBACK ZLock::Make(INIT_ONCE*, void* self, void**) {
  return InitializeCriticalSectionEx(&static_cast<ZLock*>(self)->section_, 0, CRITICAL_SECTION_NO_DEBUG_INFO);
}

CRITICAL_SECTION* ZLock::Section() noexcept {
  InitOnceExecuteOnce(&once_, &ZLock::Make, this, nullptr);
  return &section_;
}

ZLock::~ZLock() {
  if (life_ == ZLockLife::Process) return;
  BOOL pending = FALSE;
  // Made only when it was ever taken; asking does not make it.
  if (InitOnceBeginInitialize(&once_, INIT_ONCE_CHECK_ONLY, &pending, nullptr) && !pending)
    DeleteCriticalSection(&section_);
}

}  // namespace zel
