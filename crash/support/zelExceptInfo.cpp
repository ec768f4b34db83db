/*
 * Keeps the process-wide callback tables that link the reporter to the class library and the stack
 * tracer.
 */
#include "zelExceptInfo.h"

namespace zel {

namespace {
ClassLibraryHooks g_classHooks;
StackTextRoutines g_stackRoutines;
}  // namespace

ExceptInfoPtr ZelExceptionInfo(const std::string& message) {
  auto info = std::make_shared<ExceptInfo>();
  // The info's own address serves as the identity, so it stays unique while the info lives.
  info->object = info.get();
  info->classChain = {"ZelException", "TObject"};
  info->message = message;
  return info;
}

void SetClassLibraryHooks(const ClassLibraryHooks& hooks) {
  g_classHooks = hooks;
}

const ClassLibraryHooks& GetClassLibraryHooks() {
  return g_classHooks;
}

void SetStackTextRoutines(const StackTextRoutines& routines) {
  g_stackRoutines = routines;
}

const StackTextRoutines& GetStackTextRoutines() {
  return g_stackRoutines;
}

}  // namespace zel
