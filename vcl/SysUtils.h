// Exceptions of the class library, the per-thread current-exception record and the
// basic string routines (8-bit CP-1252 text throughout).
#pragma once
#include <cxxabi.h>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <typeinfo>
#include <vector>

#include "System.h"

struct _EXCEPTION_RECORD;  // <windows.h>

namespace vcl {

// The root of the library's exceptions: an object with a message text. Throw by value and
// catch by reference (catch (const Exception& e)); the metadata names the real class.
class Exception : public TObject, public std::exception {
  VCL_CLASS(Exception, TObject)
 public:
  explicit Exception(std::string message = std::string());
  Exception(const Exception& other);
  Exception& operator=(const Exception& other);
  ~Exception() override;

  const std::string& Message() const { return message_; }
  void SetMessage(const std::string& message) { message_ = message; }
  int HelpContext() const { return helpContext_; }
  void SetHelpContext(int ctx) { helpContext_ = ctx; }
  // The code address the exception was raised from: exact with Raise, else near the code
  // that constructed it.
  void* ExceptAddress() const { return address_; }
  void SetExceptAddress(void* address) { address_ = address; }

  const char* what() const noexcept override { return message_.c_str(); }

  // Set by the crash reporter once the object has been reported.
  bool Reported() const { return reported_; }
  void SetReported(bool value) { reported_ = value; }

 protected:
  // Called first thing by the destructor of each exception class, while the object is still
  // whole: when the object is a thrown one whose handling ends now, the handled note hears
  // of it (once).
  void HandlingEnds() noexcept;

 private:
  void Link();
  void Unlink();
  std::string message_;
  int helpContext_ = 0;
  void* address_ = nullptr;
  bool reported_ = false;
  bool endNoted_ = false;
  Exception* prevLive_ = nullptr;  // the thread's chain of live exception objects
  friend bool IsLiveException(const void* object);
};

// Declares an exception class that adds nothing to its parent but its name. Every exception
// class's destructor starts with HandlingEnds(), so that the note sees the object's own class.
#define VCL_EXCEPTION(Self, Parent)               \
  class Self : public Parent {                    \
    VCL_CLASS(Self, Parent)                       \
   public:                                        \
    using Parent::Parent;                         \
    ~Self() override { this->HandlingEnds(); }    \
  };

VCL_EXCEPTION(EAbort, Exception)
VCL_EXCEPTION(EConvertError, Exception)
VCL_EXCEPTION(EListError, Exception)
VCL_EXCEPTION(EStringListError, Exception)
VCL_EXCEPTION(EOutOfMemory, Exception)
VCL_EXCEPTION(EOutOfResources, EOutOfMemory)
VCL_EXCEPTION(EInOutError, Exception)
VCL_EXCEPTION(EStreamError, Exception)
VCL_EXCEPTION(EFCreateError, EStreamError)
VCL_EXCEPTION(EFOpenError, EStreamError)
VCL_EXCEPTION(EReadError, EStreamError)
VCL_EXCEPTION(EWriteError, EStreamError)
VCL_EXCEPTION(EComponentError, Exception)
VCL_EXCEPTION(EInvalidOperation, Exception)
VCL_EXCEPTION(EInvalidPointer, Exception)
VCL_EXCEPTION(EInvalidCast, Exception)
VCL_EXCEPTION(EPropertyError, Exception)
VCL_EXCEPTION(EVariantError, Exception)
VCL_EXCEPTION(EVariantTypeCastError, EVariantError)
VCL_EXCEPTION(EVariantOverflowError, EVariantError)
VCL_EXCEPTION(EIntError, Exception)
VCL_EXCEPTION(EDivByZero, EIntError)
VCL_EXCEPTION(ERangeError, EIntError)
VCL_EXCEPTION(EIntOverflow, EIntError)
VCL_EXCEPTION(EMathError, Exception)
VCL_EXCEPTION(EZeroDivide, EMathError)
VCL_EXCEPTION(EOverflow, EMathError)
VCL_EXCEPTION(EOSError, Exception)
VCL_EXCEPTION(ERegistryException, Exception)
VCL_EXCEPTION(EIniFileException, Exception)
VCL_EXCEPTION(EDatabaseError, Exception)
// Operating-system exceptions as library exceptions (see ExceptionFromRecord).
VCL_EXCEPTION(EExternal, Exception)
VCL_EXCEPTION(EAccessViolation, EExternal)
VCL_EXCEPTION(EStackOverflow, EExternal)
VCL_EXCEPTION(EPrivilege, EExternal)
VCL_EXCEPTION(EControlC, EExternal)
VCL_EXCEPTION(EExternalException, EExternal)
VCL_EXCEPTION(EInvalidOp, EMathError)
VCL_EXCEPTION(EUnderflow, EMathError)

// An error of the database engine: a list of engine errors (code, message), the last
// one's message being the exception's text unless one is given.
class EDBEngineError : public EDatabaseError {
  VCL_CLASS(EDBEngineError, EDatabaseError)
 public:
  struct TDBError {
    int errorCode = 0;        // the engine's error code (category * 256 + sub-code)
    int nativeError = 0;      // the server's own code, when any
    std::string message;
    int Category() const { return (errorCode >> 8) & 0xFF; }
    int SubCode() const { return errorCode & 0xFF; }
  };
  EDBEngineError(int errorCode, const std::string& message, int nativeError = 0);
  explicit EDBEngineError(std::vector<TDBError> errors);
  ~EDBEngineError() override { HandlingEnds(); }
  int ErrorCount() const { return static_cast<int>(errors_.size()); }
  const TDBError& Errors(int index) const { return errors_.at(index); }
  void AddError(const TDBError& error);

 private:
  std::vector<TDBError> errors_;
};

// Raise-time marks: a routine (the crash reporter's) that the raise routine calls on the
// raising thread with the object about to be thrown, its address and the registers of the
// code that raised it (a CONTEXT), before the stack unwinds.
using TRaiseNote = void (*)(const Exception* object, void* address, const void* registers);
void SetRaiseNote(TRaiseNote note);
// The raise routine's call: raiseFrame is the raise routine's own frame.
void NoteRaise(const Exception* object, void* address, void* raiseFrame);

// Exceptions that the program handled itself: a routine (the crash reporter's) that hears of
// a thrown library exception whose handling has ended, when its last catch completes
// without raising another, on the thread that handled it. The object is still whole (its
// real class, message and address); it is destroyed right after. No note (the default)
// costs nothing.
using THandledNote = void (*)(const Exception* object);
void SetHandledNote(THandledNote note);
THandledNote HandledNote();

namespace detail {
template <class E>
void _GLIBCXX_CDTOR_CALLABI DestroyThrown(void* object) {
  static_cast<E*>(object)->~E();
}
}  // namespace detail

// Throws the exception after noting the caller as its address. It is thrown as a throw
// expression throws it, with the thrown object known before it flies, so that the raise
// can be noted with that object.
template <class E>
[[noreturn]] __attribute__((noinline)) void Raise(E e) {
  void* address = __builtin_extract_return_addr(__builtin_return_address(0));
  e.SetExceptAddress(address);
  void* thrown = abi::__cxa_allocate_exception(sizeof(E));
  try {
    ::new (thrown) E(e);
  } catch (...) {
    abi::__cxa_free_exception(thrown);
    throw;
  }
  NoteRaise(static_cast<E*>(thrown), address, __builtin_frame_address(0));
  abi::__cxa_throw(thrown, const_cast<std::type_info*>(&typeid(E)), &detail::DestroyThrown<E>);
}
// Raises EAbort: the silent exception that handlers do not show.
[[noreturn]] void Abort();

// What the thread knows of the exception being raised or handled: the newest live
// exception object of the library on this thread (raised and not yet destroyed).
struct CurrentExceptionInfo {
  bool present = false;
  std::string className;
  std::vector<std::string> parentChain;  // class first, then its ancestors
  std::string message;
  void* address = nullptr;
};
CurrentExceptionInfo CurrentException();
// True when object is a library exception alive on this thread.
bool IsLiveException(const void* object);
// The library's exception for an operating-system exception, with its Portuguese text
// ("Violação de acesso no endereço ... no módulo '...'. Leitura do endereço ...", "Divisão
// por zero", ...); the address is the faulting code address.
std::unique_ptr<Exception> ExceptionFromRecord(const ::_EXCEPTION_RECORD* record);
// The live object itself (null when none): valid while the exception is alive.
const Exception* ExceptObject();

// The application's handler of exceptions that may not propagate (event handlers called
// from callbacks). Call HandleApplicationException inside a catch block; the application
// object installs its handler, the default one notes the message with OutputDebugString.
using TExceptionHandler = std::function<void(TObject* sender)>;
void SetApplicationExceptionHandler(TExceptionHandler handler);
void HandleApplicationException(TObject* sender);

// Shows the message of an exception object (a library exception's text, else its class
// name) in an error box through the responder.
void ShowException(TObject* exceptObject, void* exceptAddr);

// ----- string routines -----
std::string IntToStr(int64_t value);
std::string IntToHex(uint64_t value, int digits);
// Raises EConvertError ("'x' não é um valor inteiro válido") on bad text.
// The major version of the system the process runs on (5 for Windows 2000 and XP); code may
// set it for a while to make the library take an older system's path.
extern int Win32MajorVersion;

int StrToInt(const std::string& text);
int64_t StrToInt64(const std::string& text);
int StrToIntDef(const std::string& text, int def);
bool TryStrToInt(const std::string& text, int& value);
bool TryStrToInt64(const std::string& text, int64_t& value);

std::string Trim(const std::string& s);
std::string TrimRight(const std::string& s);
// ASCII-only case mapping.
std::string UpperCase(const std::string& s);
std::string LowerCase(const std::string& s);
// CP-1252 case mapping (accented letters too).
char AnsiUpperChar(char c);
char AnsiLowerChar(char c);
std::string AnsiUpperCase(const std::string& s);
std::string AnsiLowerCase(const std::string& s);
// Comparisons: < 0, 0, > 0. "Text" ignores case. Ansi versions use the CP-1252 case map
// for equality and Portuguese (Brazil) collation for order, whatever the machine's locale.
int AnsiCompareStr(const std::string& a, const std::string& b);
int AnsiCompareText(const std::string& a, const std::string& b);
bool SameText(const std::string& a, const std::string& b);
bool AnsiSameText(const std::string& a, const std::string& b);
// 1-based position of sub in s, 0 when absent.
int Pos(const std::string& sub, const std::string& s);
// 1-based, like the library's Copy: out-of-range parts are cut.
std::string Copy(const std::string& s, int index, int count);
std::string StringReplace(const std::string& s, const std::string& oldPattern,
                          const std::string& newPattern, bool replaceAll, bool ignoreCase);
std::string AnsiQuotedStr(const std::string& s, char quote);
bool IsDelimiter(const std::string& delimiters, const std::string& s, int index);
int LastDelimiter(const std::string& delimiters, const std::string& s);

// printf-style formatting into a std::string.
std::string Fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Files and paths.
std::string ExtractFilePath(const std::string& fileName);   // with trailing "\"
std::string ExtractFileDir(const std::string& fileName);    // without trailing "\"
std::string ExtractFileName(const std::string& fileName);
std::string ExtractFileExt(const std::string& fileName);    // with "."
std::string ChangeFileExt(const std::string& fileName, const std::string& ext);
std::string IncludeTrailingPathDelimiter(const std::string& path);
std::string ExcludeTrailingPathDelimiter(const std::string& path);
bool FileExists(const std::string& fileName);
bool DirectoryExists(const std::string& dir);
bool ForceDirectories(const std::string& dir);

// Texts of the class library (Portuguese).
namespace msg {
extern const char* const kInvalidInteger;     // "'%s' não é um valor inteiro válido"
extern const char* const kInvalidFloat;       // "'%s' não é um valor de ponto flutuante válido"
extern const char* const kInvalidDate;        // "'%s' não é uma data válida"
extern const char* const kInvalidTime;        // "'%s' não é uma hora válida"
extern const char* const kInvalidDateTime;    // "'%s' não é uma data e hora válida"
extern const char* const kInvalidBoolean;     // "'%s' não é um valor lógico válido"
extern const char* const kListIndexError;     // "Índice da lista fora dos limites (%d)"
extern const char* const kDuplicateString;    // "A lista de strings não permite duplicatas"
extern const char* const kSortedListError;    // "Operação não permitida em lista ordenada"
extern const char* const kOperationAborted;   // "Operação cancelada"
}  // namespace msg

}  // namespace vcl
