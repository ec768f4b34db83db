// What the crash reporter knows of a language-level exception object: its identity, its
// class name with the parent chain, and its message. The class library feeds these through
// the hooks below; the reporter never looks inside an object itself.
#pragma once
#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "zelException.h"

namespace zel {

struct ExceptInfo {
  const void* object = nullptr;         // identity of the exception object
  std::vector<std::string> classChain;  // own class name first, then each ancestor to the root
  std::string message;                  // message field of classes that carry one
};
using ExceptInfoPtr = std::shared_ptr<const ExceptInfo>;

// An exception info of the reporter's own class `ZelException` (parent chain
// "ZelException", "TObject") with the given message.
ExceptInfoPtr ZelExceptionInfo(const std::string& message);

// Hooks of the class library layer. Any of them may stay unset.
struct ClassLibraryHooks {
  // The current exception object of the calling thread and its address.
  bool (*currentException)(ExceptInfoPtr* info, uintptr_t* address) = nullptr;
  // True when the object still looks intact.
  bool (*isValidObject)(const void* object) = nullptr;
  // Makes the runtime's exception object for an operating-system exception.
  bool (*exceptionFromRecord)(const EXCEPTION_RECORD* record, ExceptInfoPtr* info) = nullptr;
  // The facts of a given object of the library.
  bool (*objectInfo)(const void* object, ExceptInfoPtr* info) = nullptr;
  // Marks an exception object as reported in the library's exception record, and asks.
  void (*markReported)(const void* object) = nullptr;
  bool (*isReported)(const void* object) = nullptr;
  // Switches the library's report of the exceptions that the program handled itself on
  // (to HandledExceptionTarget of the capture) or off.
  void (*watchHandled)(bool on) = nullptr;
};
void SetClassLibraryHooks(const ClassLibraryHooks& hooks);
const ClassLibraryHooks& GetClassLibraryHooks();

// Stack text routines that the stack tracer provides. Unset, the exception location line
// and every thread's stack text are empty.
struct PendingThread;
struct StackTextRoutines {
  // One stack line for a code address (with the relative address and line switches).
  std::string (*formatStackItem)(uintptr_t address, bool relAddrs, bool relLines) = nullptr;
  // The full stack text of one listed thread; fills the two crcs and whether the thread
  // counts for the callstack crc. `terminate` turns true when the report is dropped.
  // `fullMaps` collects, once each, "module|full map identity" for every module named in
  // the trace whose debug information is a reduced map that names its full map.
  std::string (*traceThread)(PendingThread& thread, bool hideUgly, bool relAddrs, bool relLines,
                             volatile bool* terminate, uint32_t* crc1, uint32_t* crc2,
                             bool* countsForCrc, std::vector<std::string>* fullMaps) = nullptr;
  // Whether an address is a known code position of a module with debug information
  // (`hasDebugInfo` tells whether the module has any).
  bool (*isCodePosition)(uintptr_t address, bool* hasDebugInfo) = nullptr;
};
void SetStackTextRoutines(const StackTextRoutines& routines);
const StackTextRoutines& GetStackTextRoutines();

}  // namespace zel
