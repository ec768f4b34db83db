#include "System.h"

#include <mutex>

#include "SysUtils.h"

namespace vcl {

namespace {

struct ClassRegistry {
  std::mutex lock;
  std::map<std::string, const TClassInfo*> byName;  // upper-cased names
};

ClassRegistry& Registry() {
  static ClassRegistry* registry = new ClassRegistry;  // lives until the process ends
  return *registry;
}

}  // namespace

TClassInfo::TClassInfo(const char* name, const TClassInfo* parent) : name_(name), parent_(parent) {}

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

void RegisterVclClass(const TClassInfo* info) {
  ClassRegistry& r = Registry();
  std::lock_guard<std::mutex> guard(r.lock);
  r.byName.emplace(UpperCase(info->ClassName()), info);
}

const TClassInfo* FindClass(const std::string& className) {
  ClassRegistry& r = Registry();
  std::lock_guard<std::mutex> guard(r.lock);
  auto it = r.byName.find(UpperCase(className));
  return it == r.byName.end() ? nullptr : it->second;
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
  if (!HeldAfterFree()) delete this;
}

}  // namespace vcl
