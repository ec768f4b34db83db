#include "ComObj.h"

namespace vcl {

namespace {
volatile LONG gLive = 0;
}  // namespace

long TComObjectBase::LiveCount() { return InterlockedCompareExchange(&gLive, 0, 0); }

TComObjectBase::TComObjectBase() { InterlockedIncrement(&gLive); }

TComObjectBase::~TComObjectBase() { InterlockedDecrement(&gLive); }

void TComObjectBase::AddInterface(REFIID iid, void* itf) { table_.push_back({iid, itf}); }

HRESULT TComObjectBase::DoQueryInterface(REFIID iid, void** out) noexcept {
  if (!out) return E_POINTER;
  *out = nullptr;
  void* found = nullptr;
  if (!table_.empty() && IsEqualGUID(iid, __uuidof(IUnknown))) found = table_.front().itf;
  for (const Entry& e : table_)
    if (!found && IsEqualGUID(iid, e.iid)) found = e.itf;
  if (!found) return E_NOINTERFACE;
  DoAddRef();
  *out = found;
  return S_OK;
}

ULONG TComObjectBase::DoAddRef() noexcept { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }

ULONG TComObjectBase::DoRelease() noexcept {
  const LONG left = InterlockedDecrement(&refs_);
  if (left == 0) delete this;
  return static_cast<ULONG>(left);
}

}  // namespace vcl
