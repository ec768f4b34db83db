/*
 * Keeps one process-wide table of class records and answers ancestry questions by walking parent
 * links. A StaticClass call makes the record on first use and passes it to RegisterVclClass, so
 * FindClass knows a class only after that. One lock covers both registration and lookup.
 */
#include "System.h"

#include <windows.h>

#include "SysUtils.h"
#include "zelScoped.h"

namespace vcl {

namespace {

struct Registered {
  const TClassInfo* info;
  HMODULE module;  // the module whose code made the record
};

struct ClassRegistry {
  zel::ZLock lock{zel::ZLockLife::Process};
  std::map<std::string, Registered> byName;  // upper-cased names
};

ClassRegistry& Registry() {
  static ClassRegistry* registry = new ClassRegistry;  // lives until the process ends
  return *registry;
}

}  // namespace

TClassInfo::TClassInfo(const char* name, const TClassInfo* parent) : name_(name), parent_(parent) {}

// Compares record addresses, so two records with one name differ here but match in the overload by
// name.
bool TClassInfo::InheritsFrom(const TClassInfo* other) const {
  for (const TClassInfo* c = this; c; c = c->parent_)
    if (c == other) return true;
  return false;
}

bool TClassInfo::InheritsFrom(const std::string& className) const {
  for (const TClassInfo* c = this; c; c = c->parent_)
    if (SameText(c->name_, className)) return true;
  return false;
}

std::vector<std::string> TClassInfo::ParentChain() const {
  std::vector<std::string> chain;
  for (const TClassInfo* c = this; c; c = c->parent_) chain.push_back(c->name_);
  return chain;
}

// Must stay out of line: the return address identifies the calling module. Callers must use the
// returned pointer, since info may be deleted.
__attribute__((noinline)) const TClassInfo* RegisterVclClass(const TClassInfo* info) {
  HMODULE caller = nullptr;
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     static_cast<LPCSTR>(__builtin_return_address(0)), &caller);
  ClassRegistry& r = Registry();
  zel::ZLockGuard guard(r.lock);
  auto found = r.byName.emplace(UpperCase(info->ClassName()), Registered{info, caller});
  const Registered& registered = found.first->second;
  // emplace keeps the first entry for a name; a later record from the same module is returned but
  // FindClass still answers the first.
  if (found.second || registered.module == caller) return info;
  delete info;
  return registered.info;
}

const TClassInfo* FindClass(const std::string& className) {
  ClassRegistry& r = Registry();
  zel::ZLockGuard guard(r.lock);
  auto it = r.byName.find(UpperCase(className));
  return it == r.byName.end() ? nullptr : it->second.info;
}

const TClassInfo& TObject::StaticClass() {
  static const TClassInfo& info = *[] {
    auto* ci = new TClassInfo("TObject", nullptr);
    RegisterVclClass(ci);
    return ci;
  }();
  return info;
}

const TClassInfo& TObject::ClassType() const { return StaticClass(); }

void TObject::Free() {
  BeforeDestruction();
  // The object must come from new; unless held, it is gone when this returns.
  if (!HeldAfterFree()) delete this;
}

}  // namespace vcl
