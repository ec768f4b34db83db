/*
 * Lets the crash reporter ask about class library exceptions through a table of functions, and be
 * told when one is raised or has been handled. Exceptions and objects are handed over as
 * ExceptInfo records holding the class chain and, for exceptions, the message.
 * InstallReporterHooks also gives the reporter the offsets of the library's own exception
 * routines, and RemoveReporterHooks takes everything back.
 */
#include "reporterHooks.h"

#include <cstring>

#include "Forms.h"
#include "SysUtils.h"
#include "Threads.h"
#include "zelExceptInfo.h"
#include "zelHooks.h"
#include "zelSettings.h"

namespace module {

namespace {

// The class chain runs from the exception's own class up to the root. The object pointer is
// borrowed, so it is of use only while the exception lives.
zel::ExceptInfoPtr InfoOf(const vcl::Exception& e) {
  auto info = std::make_shared<zel::ExceptInfo>();
  info->object = &e;
  for (const vcl::TClassInfo* c = &e.ClassType(); c; c = c->ClassParent()) info->classChain.push_back(c->ClassName());
  info->message = e.Message();
  return info;
}

// Either output may be null when the caller wants only the other, or only the answer.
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

bool ObjectInfo(const void* object, zel::ExceptInfoPtr* info) {
  // The cast from void adjusts nothing, so the pointer has to be that of the TObject part.
  auto* o = static_cast<const vcl::TObject*>(object);
  if (!o) return false;
  // Exceptions also get their message; other objects are described by their class chain alone.
  if (auto* e = dynamic_cast<const vcl::Exception*>(o)) {
    if (info) *info = InfoOf(*e);
    return true;
  }
  auto made = std::make_shared<zel::ExceptInfo>();
  made->object = o;
  for (const vcl::TClassInfo* c = &o->ClassType(); c; c = c->ClassParent()) made->classChain.push_back(c->ClassName());
  if (info) *info = made;
  return true;
}

// Liveness is tested before the pointer is used as an exception, so a pointer to something else or
// to a freed exception is ignored.
void MarkReported(const void* object) {
  if (vcl::IsLiveException(object))
    const_cast<vcl::Exception*>(static_cast<const vcl::Exception*>(object))->SetReported(true);
}

bool IsReported(const void* object) {
  return vcl::IsLiveException(object) && static_cast<const vcl::Exception*>(object)->Reported();
}

void RaiseNote(const vcl::Exception* object, void* address, const void* registers) {
  // Without registers there is no context to record, and the raise goes unnoted.
  if (registers)
    zel::NoteRaiseTime(object, reinterpret_cast<uintptr_t>(address), *static_cast<const CONTEXT*>(registers));
}

// A library exception whose handling by the program has ended.
void HandledNote(const vcl::Exception* object) {
  zel::HandledExceptionTarget(InfoOf(*object), reinterpret_cast<uintptr_t>(object->ExceptAddress()));
}

// The library calls HandledNote only while watching is on; null switches it off.
void WatchHandled(bool on) { vcl::SetHandledNote(on ? HandledNote : nullptr); }

template <class F>
uint32_t OffsetOf(F routine) {
  void* address = nullptr;
  static_assert(sizeof(F) >= sizeof(void*), "routine address");
  // A pointer to a member function cannot be cast to an address, so its leading bytes are copied;
  // the assertion keeps the copy within the pointer. Subtracting the module's base makes the
  // result independent of where the module is loaded.
  memcpy(&address, &routine, sizeof address);
  return uint32_t(reinterpret_cast<uintptr_t>(address) - reinterpret_cast<uintptr_t>(zel::ReporterModule()));
}

}  // namespace

// The unit table starts this before the reporter and, as shut-down is in reverse, removes it after
// the reporter has stopped.
void InstallReporterHooks() {
  zel::ClassLibraryHooks hooks;
  hooks.currentException = CurrentException;
  hooks.isValidObject = IsValidObject;
  hooks.exceptionFromRecord = ExceptionFromRecord;
  hooks.objectInfo = ObjectInfo;
  hooks.markReported = MarkReported;
  hooks.isReported = IsReported;
  hooks.watchHandled = WatchHandled;
  zel::SetClassLibraryHooks(hooks);
  vcl::SetRaiseNote(RaiseNote);
  // The class library's exception points, where the reporter may redirect them.
  zel::SetRuntimeEntryOffset(zel::kSlotHandleException, OffsetOf(&vcl::TApplication::HandleException));
  zel::SetRuntimeEntryOffset(zel::kSlotShowException, OffsetOf(&vcl::TApplication::ShowException));
  zel::SetRuntimeEntryOffset(zel::kSlotShowExceptionFree, OffsetOf(&vcl::ShowException));
  zel::SetThreadBodyHookOffset(OffsetOf(&vcl::ThreadBodyException));
}

void RemoveReporterHooks() {
  vcl::SetRaiseNote(nullptr);
  vcl::SetHandledNote(nullptr);
  zel::SetClassLibraryHooks(zel::ClassLibraryHooks());
  // Slots count from 1 up to and including kRuntimeSlotCount; an offset of 0 empties one.
  for (int slot = 1; slot <= zel::kRuntimeSlotCount; ++slot) zel::SetRuntimeEntryOffset(slot, 0);
  zel::SetThreadBodyHookOffset(0);
}

}  // namespace module
