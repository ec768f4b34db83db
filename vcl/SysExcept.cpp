// Operating-system exceptions mapped to the library's exception classes.
#include <windows.h>

#include "SysUtils.h"

namespace vcl {

namespace {

// Pads to the pointer's width: 0x401000 becomes 00401000 in a 32-bit build and gets 16 digits in a
// 64-bit one.
std::string Hex(uintptr_t v) {
  char buf[32];
  snprintf(buf, sizeof buf, "%0*llX", static_cast<int>(sizeof(void*) * 2), static_cast<unsigned long long>(v));
  return buf;
}

std::string ModuleOf(uintptr_t address) {
  HMODULE module = nullptr;
  // The address may lie anywhere inside the module. The reference count is left alone, so there is
  // nothing to release afterwards.
  if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCSTR>(address), &module))
    return std::string();
  char buf[MAX_PATH * 2];
  DWORD n = GetModuleFileNameA(module, buf, sizeof buf);
  // A returned length equal to the buffer size means the path was cut; the name is then left
  // empty.
  return ExtractFileName(std::string(buf, n < sizeof buf ? n : 0));
}

template <class E>
std::unique_ptr<Exception> Make(const std::string& text, void* address) {
  auto e = std::make_unique<E>(text);
  // Replaces the address the constructor took, which would point into this helper, with that of
  // the fault.
  e->SetExceptAddress(address);
  return e;
}

}  // namespace

// Compares addresses without touching the object, so a pointer to one already destroyed may be
// passed. Only the calling thread's exceptions are found.
bool IsLiveException(const void* object) {
  // The thread's chain of live objects ends at the newest one's predecessors.
  for (const Exception* e = ExceptObject(); e; e = e->prevLive_)
    if (e == object) return true;
  return false;
}

// Builds the exception without raising it; the caller owns the result, which is null for a null
// record.
std::unique_ptr<Exception> ExceptionFromRecord(const EXCEPTION_RECORD* r) {
  if (!r) return nullptr;
  void* at = r->ExceptionAddress;
  switch (r->ExceptionCode) {
    case EXCEPTION_ACCESS_VIOLATION: {
      const char* op = "Leitura";
      uintptr_t target = 0;
      // The first parameter tells the kind of access (0 read, 1 write, 8 execute), the second the
      // address it aimed at. Without both, the text reports a read of address 0.
      if (r->NumberParameters >= 2) {
        if (r->ExceptionInformation[0] == 1) op = "Grava\xE7\xE3o";
        else if (r->ExceptionInformation[0] == 8) op = "Execu\xE7\xE3o";
        target = r->ExceptionInformation[1];
      }
      uintptr_t a = reinterpret_cast<uintptr_t>(at);
      // The literal is split after \xF3 because the "d" that follows is a hex digit and would be
      // taken into the escape.
      return Make<EAccessViolation>(Fmt("Viola\xE7\xE3o de acesso no endere\xE7o %s no m\xF3" "dulo '%s'. %s do endere\xE7o %s",
                                        Hex(a).c_str(), ModuleOf(a).c_str(), op, Hex(target).c_str()),
                                    at);
    }
    case EXCEPTION_INT_DIVIDE_BY_ZERO: return Make<EDivByZero>("Divis\xE3o por zero", at);
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED: return Make<ERangeError>("Erro de verifica\xE7\xE3o de intervalo", at);
    case EXCEPTION_INT_OVERFLOW: return Make<EIntOverflow>("Estouro de inteiro", at);
    case EXCEPTION_FLT_INVALID_OPERATION: case EXCEPTION_FLT_DENORMAL_OPERAND: case EXCEPTION_FLT_STACK_CHECK:
    case EXCEPTION_FLT_INEXACT_RESULT:
      return Make<EInvalidOp>("Opera\xE7\xE3o de ponto flutuante inv\xE1lida", at);
    case EXCEPTION_FLT_DIVIDE_BY_ZERO: return Make<EZeroDivide>("Divis\xE3o de ponto flutuante por zero", at);
    case EXCEPTION_FLT_OVERFLOW: return Make<EOverflow>("Estouro de ponto flutuante", at);
    case EXCEPTION_FLT_UNDERFLOW: return Make<EUnderflow>("Estouro negativo de ponto flutuante", at);
    case EXCEPTION_STACK_OVERFLOW: return Make<EStackOverflow>("Estouro de pilha", at);
    case EXCEPTION_PRIV_INSTRUCTION: return Make<EPrivilege>("Instru\xE7\xE3o privilegiada", at);
    case CONTROL_C_EXIT: return Make<EControlC>("Interrup\xE7\xE3o por Control-C", at);
    default:
      // Codes without a class of their own keep their number in the text: an illegal instruction
      // gives C000001D.
      return Make<EExternalException>(Fmt("Exce\xE7\xE3o externa %lX", static_cast<unsigned long>(r->ExceptionCode)), at);
  }
}

}  // namespace vcl
