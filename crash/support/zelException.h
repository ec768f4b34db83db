// The crash reporter's exception class, and the process-wide hook that turns exceptions
// which do not come from the C++ runtime (system exceptions such as access violations,
// or foreign language exceptions) into a C++ exception object.
#pragma once
#include <windows.h>

#include <exception>
#include <string>

namespace zel {

// Raised by the reporter's support routines with an English text.
class ZelException : public std::exception {
 public:
  explicit ZelException(std::string message) : message_(std::move(message)) {}
  const std::string& Message() const noexcept { return message_; }
  void SetMessage(std::string message) { message_ = std::move(message); }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

// Makes the exception object for a system exception record that no C++ handler knows.
// Code that catches such records (vectored handlers, hooks of the exception entry
// points) calls TranslateUnknownException and throws or stores what it returns.
using UnknownExceptionFactory = std::exception_ptr (*)(const EXCEPTION_RECORD* record);

// The installed factory (nullptr when none). Setting returns the previous one.
UnknownExceptionFactory UnknownExceptionClass();
UnknownExceptionFactory SetUnknownExceptionClass(UnknownExceptionFactory factory);
// Replaces `expected` by `factory` only when `expected` is the installed one.
bool ReplaceUnknownExceptionClass(UnknownExceptionFactory expected, UnknownExceptionFactory factory);

// The installed factory's object for the record; an empty pointer when none is installed.
std::exception_ptr TranslateUnknownException(const EXCEPTION_RECORD* record);

}  // namespace zel
