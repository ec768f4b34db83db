/*
 * Keeps one process-wide factory pointer in an atomic, so threads can swap and call it without a
 * lock.
 */
#include "zelException.h"

#include <atomic>

namespace zel {

namespace {
std::atomic<UnknownExceptionFactory> g_factory{nullptr};
}

UnknownExceptionFactory UnknownExceptionClass() { return g_factory.load(); }

UnknownExceptionFactory SetUnknownExceptionClass(UnknownExceptionFactory factory) {
  return g_factory.exchange(factory);
}

bool ReplaceUnknownExceptionClass(UnknownExceptionFactory expected,
                                  UnknownExceptionFactory factory) {
  return g_factory.compare_exchange_strong(expected, factory);
}

std::exception_ptr TranslateUnknownException(const EXCEPTION_RECORD* record) {
  // Loaded once, so a concurrent reset cannot slip in between the null test and the call.
  UnknownExceptionFactory f = g_factory.load();
  if (!f) return nullptr;
  try {
    return f(record);
  } catch (...) {
    // An exception thrown by the factory itself becomes the result.
    return std::current_exception();
  }
}

}  // namespace zel
