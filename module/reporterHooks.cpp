#include "reporterHooks.h"

#include "SysUtils.h"
#include "zelExceptInfo.h"

namespace module {

namespace {

zel::ExceptInfoPtr InfoOf(const vcl::Exception& e) {
  auto info = std::make_shared<zel::ExceptInfo>();
  info->object = &e;
  for (const vcl::TClassInfo* c = &e.ClassType(); c; c = c->ClassParent()) info->classChain.push_back(c->ClassName());
  info->message = e.Message();
  return info;
}

bool CurrentException(zel::ExceptInfoPtr* info, uintptr_t* address) {
  const vcl::Exception* e = vcl::ExceptObject();
  if (!e) return false;
  if (info) *info = InfoOf(*e);
  if (address) *address = reinterpret_cast<uintptr_t>(e->ExceptAddress());
  return true;
}

bool IsValidObject(const void* object) {
  return vcl::IsLiveException(object);
}

bool ExceptionFromRecord(const EXCEPTION_RECORD* record, zel::ExceptInfoPtr* info) {
  std::unique_ptr<vcl::Exception> e = vcl::ExceptionFromRecord(record);
  if (!e) return false;
  zel::ExceptInfoPtr made = InfoOf(*e);
  // The object itself does not outlive this call: only its facts are handed on.
  const_cast<zel::ExceptInfo&>(*made).object = nullptr;
  if (info) *info = made;
  return true;
}

}  // namespace

void InstallReporterHooks() {
  zel::ClassLibraryHooks hooks;
  hooks.currentException = CurrentException;
  hooks.isValidObject = IsValidObject;
  hooks.exceptionFromRecord = ExceptionFromRecord;
  zel::SetClassLibraryHooks(hooks);
}

void RemoveReporterHooks() {
  zel::SetClassLibraryHooks(zel::ClassLibraryHooks());
}

}  // namespace module
