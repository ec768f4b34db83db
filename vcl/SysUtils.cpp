/*
 * Implements the library's exception base together with number, text, comparison and path helpers.
 * Each Exception links itself into a list of its thread's live exceptions when built and leaves it
 * when destroyed; the newest entry is what ExceptObject, CurrentException and the fallback of
 * HandleApplicationException report. The hooks for raising and for the end of handling, and the
 * application's handler, are shared by all threads. The text helpers work on single bytes, with
 * Windows-1252 rules where accented letters matter, and positions count from 1 with 0 for "not
 * found". Conversions come as a Try form returning false and forms that throw or give a default.
 */
#include "SysUtils.h"

#include <windows.h>
#include <unwind.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "zelMemRead.h"
#include "zelScoped.h"
#include "zelThreads.h"

namespace vcl {

// The major version is the low byte of GetVersion's low word. Windows may report an older version
// to a program whose manifest does not name the running one.
int Win32MajorVersion = static_cast<int>(LOBYTE(LOWORD(GetVersion())));


namespace msg {
const char* const kInvalidInteger = "'%s' n\xE3o \xE9 um valor inteiro v\xE1lido";
const char* const kInvalidFloat = "'%s' n\xE3o \xE9 um valor de ponto flutuante v\xE1lido";
const char* const kInvalidDate = "'%s' n\xE3o \xE9 uma data v\xE1lida";
const char* const kInvalidTime = "'%s' n\xE3o \xE9 uma hora v\xE1lida";
const char* const kInvalidDateTime = "'%s' n\xE3o \xE9 uma data e hora v\xE1lida";
const char* const kInvalidBoolean = "'%s' n\xE3o \xE9 um valor l\xF3gico v\xE1lido";
const char* const kListIndexError = "\xCDndice da lista fora dos limites (%d)";
const char* const kDuplicateString = "A lista de strings n\xE3o permite duplicatas";
const char* const kSortedListError = "Opera\xE7\xE3o n\xE3o permitida em lista ordenada";
const char* const kOperationAborted = "Opera\xE7\xE3o cancelada";
}  // namespace msg

// ----- exceptions -----

namespace {
// Head of the list that runs through prevLive_. Each thread has its own, so linking and unlinking
// need no lock.
thread_local Exception* tlsNewestException = nullptr;
// Atomic, as one thread may set the hook while another destroys an exception.
std::atomic<THandledNote> gHandledNote{nullptr};

// "GNUCC++" and a 0: the class the GNU C++ run time gives the exceptions it throws itself.
constexpr _Unwind_Exception_Class kGnuCxxException = 0x474E5543432B2B00ULL;

// The C++ run time keeps its record of a thrown object right before the object, and the
// unwinder's part, which names the exception's class, ends that record. Read guarded:
// before an object that was never thrown lies any memory.
bool IsThrownObject(const void* object) {
  const auto* unwind = static_cast<const _Unwind_Exception*>(object) - 1;
  _Unwind_Exception_Class cls = 0;
  return zel::SafeReadMemory(&unwind->exception_class, &cls, sizeof cls) && cls == kGnuCxxException;
}
}  // namespace

void SetHandledNote(THandledNote note) { gHandledNote.store(note); }
THandledNote HandledNote() { return gHandledNote.load(); }

// The run time destroys a thrown object when the last catch that handles it completes (or
// when it ends by raising another exception, which then flies: that one was not handled).
// Copies and objects never thrown are not the run time's.
void Exception::HandlingEnds() noexcept {
  if (endNoted_) return;
  // Set before the tests below, so a second call does nothing even when the first sent no note.
  endNoted_ = true;
  const THandledNote note = gHandledNote.load(std::memory_order_acquire);
  if (!note || std::uncaught_exceptions() != 0 || !IsThrownObject(this)) return;
  // Whatever the hook throws is dropped here: leaving a noexcept function by an exception would
  // end the program.
  try {
    note(this);
  } catch (...) {
  }
}

// The return address of the (out-of-line) constructor stands for the raising code until
// Raise sets the exact one.
__attribute__((noinline)) Exception::Exception(std::string message)
    : message_(std::move(message)), address_(__builtin_extract_return_addr(__builtin_return_address(0))) {
  Link();
}

// The copy keeps the original's raise address but takes its own place in the list; prevLive_
// belongs to the object, not to its value.
Exception::Exception(const Exception& other)
    : TObject(), std::exception(other), message_(other.message_), helpContext_(other.helpContext_),
      address_(other.address_) {
  Link();
}

// The links are left out on purpose of order: this object already has its place in the list, and
// taking over the other's prevLive_ would drop or repeat entries.
Exception& Exception::operator=(const Exception& other) {
  message_ = other.message_;
  helpContext_ = other.helpContext_;
  address_ = other.address_;
  return *this;
}

Exception::~Exception() {
  // Must come before Unlink, so that the object is still in the live list while the hook runs.
  HandlingEnds();
  Unlink();
}

void Exception::Link() {
  prevLive_ = tlsNewestException;
  tlsNewestException = this;
}

void Exception::Unlink() {
  // Objects die in any order (a caught copy may outlive the thrown one): unlink wherever.
  for (Exception** p = &tlsNewestException; *p; p = &(*p)->prevLive_) {
    if (*p == this) {
      *p = prevLive_;
      return;
    }
  }
}

EDBEngineError::EDBEngineError(int errorCode, const std::string& message, int nativeError)
    : EDatabaseError(message) {
  errors_.push_back(TDBError{errorCode, nativeError, message});
}

// The message is that of the last error. The base is initialised before errors_, so the vector
// still has its contents when the message is read.
EDBEngineError::EDBEngineError(std::vector<TDBError> errors)
    : EDatabaseError(errors.empty() ? std::string() : errors.back().message), errors_(std::move(errors)) {}

void EDBEngineError::AddError(const TDBError& error) {
  errors_.push_back(error);
  // Only the first error added to an empty list sets the message; later ones extend the list and
  // leave the text alone.
  if (errors_.size() == 1) SetMessage(error.message);
}

void Abort() { Raise(EAbort(msg::kOperationAborted)); }

namespace {
std::atomic<TRaiseNote> gRaiseNote{nullptr};
}  // namespace

void SetRaiseNote(TRaiseNote note) { gRaiseNote.store(note); }

// Gives the hook the registers as they stood in the code that called the raise routine. It must
// stay out of line: the 64-bit branch counts its frame as the first of the two it unwinds.
__attribute__((noinline)) void NoteRaise(const Exception* object, void* address, void* raiseFrame) {
  const TRaiseNote note = gRaiseNote.load();
  if (!note) return;
  CONTEXT c;
  memset(&c, 0, sizeof c);
  c.ContextFlags = CONTEXT_FULL;
  RtlCaptureContext(&c);
#if defined(_WIN64)
  (void)raiseFrame;
  // Unwound twice: out of this routine, then out of the raise routine into its caller.
  for (int i = 0; i < 2; ++i) {
    DWORD64 base = 0;
    PRUNTIME_FUNCTION f = RtlLookupFunctionEntry(c.Rip, &base, nullptr);
    // A function without unwind data is a leaf that has not moved the stack pointer, so the return
    // address is on top of the stack and is popped by hand.
    if (!f) {
      c.Rip = *reinterpret_cast<const DWORD64*>(c.Rsp);
      c.Rsp += 8;
      continue;
    }
    void* handlerData = nullptr;
    DWORD64 establisher = 0;
    // Rewrites c in place with the caller's registers; no exception handler is run.
    RtlVirtualUnwind(UNW_FLAG_NHANDLER, base, c.Rip, f, &c, &handlerData, &establisher, nullptr);
  }
#else
  // The raise routine's frame: its caller's frame pointer, then the return into the caller.
  const auto* frame = static_cast<const uintptr_t*>(raiseFrame);
  // frame[0] holds the caller's saved Ebp and frame[1] the return address. The caller's stack
  // starts after both, so a frame at 0x1000 gives Esp 0x1008.
  c.Ebp = DWORD(frame[0]);
  c.Eip = DWORD(reinterpret_cast<uintptr_t>(address));
  c.Esp = DWORD(reinterpret_cast<uintptr_t>(frame + 2));
#endif
  note(object, address, &c);
}

CurrentExceptionInfo CurrentException() {
  CurrentExceptionInfo info;
  // Takes the newest live object of this thread, which may be a copy made later than the thrown
  // one. With none alive, info goes back as constructed.
  const Exception* e = tlsNewestException;
  if (!e) return info;
  info.present = true;
  info.className = e->ClassName();
  info.parentChain = e->ClassType().ParentChain();
  info.message = e->Message();
  info.address = e->ExceptAddress();
  return info;
}

const Exception* ExceptObject() { return tlsNewestException; }

namespace {
zel::ZLock gHandlerLock{zel::ZLockLife::Process};
TExceptionHandler gHandler;
}  // namespace

void SetApplicationExceptionHandler(TExceptionHandler handler) {
  zel::ZLockGuard g(gHandlerLock);
  gHandler = std::move(handler);
}

// The handler is copied under the lock and called after its release, so it may itself set another
// handler without waiting on a lock its own thread holds.
void HandleApplicationException(TObject* sender) {
  TExceptionHandler h;
  {
    zel::ZLockGuard g(gHandlerLock);
    h = gHandler;
  }
  if (h) {
    h(sender);
    return;
  }
  const Exception* e = ExceptObject();
  // The list holds only Exception objects; when it is empty, as for a foreign exception, a fixed
  // word is written instead.
  std::string text = e ? e->ClassName() + ": " + e->Message() : std::string("exception");
  OutputDebugStringA(text.c_str());
}

// ----- integers -----

std::string IntToStr(int64_t value) { return std::to_string(value); }

// The digits are a minimum: 255 with 4 gives 00FF, while 0x12345 with 2 still gives 12345.
std::string IntToHex(uint64_t value, int digits) {
  char buf[32];
  snprintf(buf, sizeof buf, "%0*llX", digits, static_cast<unsigned long long>(value));
  return buf;
}

// Accepts surrounding blanks, one sign, and a "$" or "0x" prefix; any other character, or a prefix
// without digits, fails. The value is written only on success.
bool TryStrToInt64(const std::string& text, int64_t& value) {
  std::string t = Trim(text);
  if (t.empty()) return false;
  size_t i = 0;
  bool neg = false;
  if (t[i] == '+' || t[i] == '-') neg = t[i++] == '-';
  if (i >= t.size()) return false;
  int base = 10;
  if (t[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < t.size() && t[i] == '0' && (t[i + 1] == 'x' || t[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  if (i >= t.size()) return false;
  unsigned long long acc = 0;
  // The negative side reaches one further than the positive.
  const unsigned long long limit = neg ? 9223372036854775808ULL : 9223372036854775807ULL;
  for (; i < t.size(); ++i) {
    char c = t[i];
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return false;
    // Tested before multiplying, so acc cannot overflow. With acc 922337203685477580, a digit 7 is
    // accepted, while for 8 the quotient is 922337203685477579 and the number is refused.
    if (acc > (limit - d) / base) {
      // Hexadecimal may use all 64 bits: $FFFFFFFFFFFFFFFF passes here on its last digit and
      // becomes -1.
      if (base == 16 && acc <= (ULLONG_MAX - d) / 16) {  // hexadecimal wraps like a bit pattern
        acc = acc * 16 + d;
        continue;
      }
      return false;
    }
    acc = acc * base + d;
  }
  // Negated while unsigned, as the magnitude of the lowest value does not fit in int64_t.
  value = neg ? static_cast<int64_t>(0 - acc) : static_cast<int64_t>(acc);
  return true;
}

bool TryStrToInt(const std::string& text, int& value) {
  int64_t v;
  if (!TryStrToInt64(text, v)) return false;
  if (v < INT32_MIN || v > INT32_MAX) {
    // "$FFFFFFFF" is -1 as a 32-bit pattern.
    std::string t = Trim(text);
    // The digits have already been checked, so an "x" can only come from a 0x prefix. Decimal
    // 4294967295 is refused, while 0xFFFFFFFF is taken as -1.
    bool hex = !t.empty() && (t[0] == '$' || t.find('x') != std::string::npos || t.find('X') != std::string::npos);
    if (!(hex && v > 0 && v <= 0xFFFFFFFFLL)) return false;
    v = static_cast<int32_t>(static_cast<uint32_t>(v));
  }
  value = static_cast<int>(v);
  return true;
}

int StrToInt(const std::string& text) {
  int v;
  if (!TryStrToInt(text, v)) throw EConvertError(Fmt(msg::kInvalidInteger, text.c_str()));
  return v;
}

int64_t StrToInt64(const std::string& text) {
  int64_t v;
  if (!TryStrToInt64(text, v)) throw EConvertError(Fmt(msg::kInvalidInteger, text.c_str()));
  return v;
}

int StrToIntDef(const std::string& text, int def) {
  int v;
  return TryStrToInt(text, v) ? v : def;
}

// ----- trimming and case -----

std::string Trim(const std::string& s) {
  // Cuts control characters as well as spaces. The unsigned casts matter: as signed chars,
  // accented letters would be negative and count as blanks.
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

std::string TrimRight(const std::string& s) {
  size_t e = s.size();
  while (e > 0 && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(0, e);
}

// Changes only a to z; accented letters stay as they are, unlike in AnsiUpperCase.
std::string UpperCase(const std::string& s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return r;
}

std::string LowerCase(const std::string& s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return r;
}

char AnsiUpperChar(char ch) {
  unsigned char c = static_cast<unsigned char>(ch);
  // Windows-1252 keeps the accented capitals 32 below their small letters: 0xE7 becomes 0xC7. 0xF7
  // is the division sign, not a letter, and the four cases below lie outside the regular ranges.
  if ((c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) return static_cast<char>(c - 32);
  switch (c) {
    case 0x9A: return '\x8A';
    case 0x9C: return '\x8C';
    case 0x9E: return '\x8E';
    case 0xFF: return '\x9F';
    default: return ch;
  }
}

char AnsiLowerChar(char ch) {
  unsigned char c = static_cast<unsigned char>(ch);
  // The mirror of AnsiUpperChar; 0xD7, the multiplication sign, is left out here.
  if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) return static_cast<char>(c + 32);
  switch (c) {
    case 0x8A: return '\x9A';
    case 0x8C: return '\x9C';
    case 0x8E: return '\x9E';
    case 0x9F: return '\xFF';
    default: return ch;
  }
}

std::string AnsiUpperCase(const std::string& s) {
  std::string r(s);
  for (char& c : r) c = AnsiUpperChar(c);
  return r;
}

std::string AnsiLowerCase(const std::string& s) {
  std::string r(s);
  for (char& c : r) c = AnsiLowerChar(c);
  return r;
}

// ----- comparison -----

namespace {

int Sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

int OrdinalCompare(const std::string& a, const std::string& b) {
  return Sign(a.compare(b));
}

std::wstring Widen1252(const std::string& s) {
  // MultiByteToWideChar treats a zero length as an error, so empty text is answered here. The
  // first call below measures and the second converts.
  if (s.empty()) return std::wstring();
  int n = MultiByteToWideChar(1252, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(n, L'\0');
  MultiByteToWideChar(1252, 0, s.data(), static_cast<int>(s.size()), &w[0], n);
  return w;
}

// Portuguese (Brazil) collation, pinned: never the machine's own locale.
constexpr LCID kCollationLocale = MAKELCID(MAKELANGID(LANG_PORTUGUESE, SUBLANG_PORTUGUESE_BRAZILIAN), SORT_DEFAULT);

int Collate(const std::string& a, const std::string& b, bool ignoreCase) {
  std::wstring wa = Widen1252(a), wb = Widen1252(b);
  // CompareStringW returns 1, 2 or 3 for less, equal or greater, hence the subtraction of 2 below.
  // Its 0 means failure and is passed on as a tie, which the callers settle by bytes.
  // SORT_STRINGSORT makes hyphens and apostrophes count like other symbols.
  int r = CompareStringW(kCollationLocale, (ignoreCase ? NORM_IGNORECASE : 0) | SORT_STRINGSORT,
                         wa.data(), static_cast<int>(wa.size()), wb.data(), static_cast<int>(wb.size()));
  if (r == 0) return 0;
  return r - 2;
}

}  // namespace

int AnsiCompareStr(const std::string& a, const std::string& b) {
  if (a == b) return 0;
  int r = Collate(a, b, false);
  // Texts the collation holds equal are ordered by their bytes, so 0 comes back only for identical
  // strings.
  return r != 0 ? r : OrdinalCompare(a, b);
}

int AnsiCompareText(const std::string& a, const std::string& b) {
  std::string ua = AnsiUpperCase(a), ub = AnsiUpperCase(b);
  if (ua == ub) return 0;
  int r = Collate(a, b, true);
  // The tie is broken on the upper-cased forms, so 0 means that the texts differ at most in case.
  return r != 0 ? r : OrdinalCompare(ua, ub);
}

// Compared letter by letter, without upper-cased copies: names are compared this way at
// every field and parameter look-up.
bool SameText(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t k = 0; k < a.size(); ++k) {
    char x = a[k], y = b[k];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

// Folds one byte at a time without changing lengths, and so agrees with AnsiCompareText returning
// 0.
bool AnsiSameText(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t k = 0; k < a.size(); ++k)
    if (a[k] != b[k] && AnsiUpperChar(a[k]) != AnsiUpperChar(b[k])) return false;
  return true;
}

int Pos(const std::string& sub, const std::string& s) {
  if (sub.empty()) return 0;
  size_t p = s.find(sub);
  return p == std::string::npos ? 0 : static_cast<int>(p) + 1;
}

std::string Copy(const std::string& s, int index, int count) {
  // An index below 1 is moved to 1 without shortening the count: from "abc", index -2 and count 2
  // give "ab". A count past the end stops at the end.
  if (index < 1) index = 1;
  if (count <= 0 || index > static_cast<int>(s.size())) return std::string();
  return s.substr(index - 1, count);
}

std::string StringReplace(const std::string& s, const std::string& oldPattern, const std::string& newPattern,
                          bool replaceAll, bool ignoreCase) {
  if (oldPattern.empty()) return s;
  // The search runs in folded copies while the output is taken from s. This works because folding
  // keeps every byte's place, so an offset found in hay is valid in s.
  const std::string hay = ignoreCase ? AnsiUpperCase(s) : s;
  const std::string needle = ignoreCase ? AnsiUpperCase(oldPattern) : oldPattern;
  std::string out;
  size_t pos = 0;
  while (pos <= s.size()) {
    size_t f = hay.find(needle, pos);
    if (f == std::string::npos) break;
    out.append(s, pos, f - pos);
    out += newPattern;
    // Continues after the match in the source, so inserted text is never searched again and
    // replacing "a" by "aa" ends.
    pos = f + oldPattern.size();
    if (!replaceAll) break;
  }
  out.append(s, pos, std::string::npos);
  return out;
}

// Quotes inside the text are doubled: it's in single quotes becomes 'it''s'.
std::string AnsiQuotedStr(const std::string& s, char quote) {
  std::string r(1, quote);
  for (char c : s) {
    r += c;
    if (c == quote) r += c;
  }
  r += quote;
  return r;
}

bool IsDelimiter(const std::string& delimiters, const std::string& s, int index) {
  if (index < 1 || index > static_cast<int>(s.size())) return false;
  return delimiters.find(s[index - 1]) != std::string::npos;
}

int LastDelimiter(const std::string& delimiters, const std::string& s) {
  size_t p = s.find_last_of(delimiters);
  return p == std::string::npos ? 0 : static_cast<int>(p) + 1;
}

std::string Fmt(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  va_list ap2;
  // The measuring call uses up ap, so the writing call needs its own copy.
  va_copy(ap2, ap);
  int n = vsnprintf(nullptr, 0, format, ap);
  va_end(ap);
  std::string r;
  if (n > 0) {
    // One byte more for the terminator vsnprintf writes, cut off again afterwards. A format error
    // leaves the result empty.
    r.resize(n + 1);
    vsnprintf(&r[0], n + 1, format, ap2);
    r.resize(n);
  }
  va_end(ap2);
  return r;
}

// ----- files -----

std::string ExtractFilePath(const std::string& fileName) {
  // The 1-based position of the last delimiter is also the length of the path up to and including
  // it: for "C:\dir\a.txt" it is 7, giving "C:\dir\".
  int p = LastDelimiter("\\/:", fileName);
  return fileName.substr(0, p);
}

std::string ExtractFileDir(const std::string& fileName) {
  int p = LastDelimiter("\\/:", fileName);
  // Drops the final slash unless another delimiter stands before it: "C:\dir\a.txt" gives
  // "C:\dir", but "C:\a.txt" keeps "C:\", since "C:" would mean the drive's current directory.
  if (p > 1 && (fileName[p - 1] == '\\' || fileName[p - 1] == '/') &&
      !IsDelimiter("\\/:", fileName, p - 1))
    --p;
  return fileName.substr(0, p);
}

std::string ExtractFileName(const std::string& fileName) {
  int p = LastDelimiter("\\/:", fileName);
  return fileName.substr(p);
}

std::string ExtractFileExt(const std::string& fileName) {
  // Searching for path delimiters along with the dot keeps a dot in a directory name from
  // counting: "C:\v1.2\readme" has no extension. The result includes its dot.
  int p = LastDelimiter(".\\/:", fileName);
  if (p > 0 && fileName[p - 1] == '.') return fileName.substr(p - 1);
  return std::string();
}

// Appends when there is no extension to replace. The new one must bring its own dot: "a.txt" with
// ".bak" gives "a.bak".
std::string ChangeFileExt(const std::string& fileName, const std::string& ext) {
  int p = LastDelimiter(".\\/:", fileName);
  if (p == 0 || fileName[p - 1] != '.') return fileName + ext;
  return fileName.substr(0, p - 1) + ext;
}

std::string IncludeTrailingPathDelimiter(const std::string& path) {
  if (!path.empty() && (path.back() == '\\' || path.back() == '/')) return path;
  return path + "\\";
}

// Removes one delimiter at most, and does so for a root too: "C:\" becomes "C:".
std::string ExcludeTrailingPathDelimiter(const std::string& path) {
  if (!path.empty() && (path.back() == '\\' || path.back() == '/')) return path.substr(0, path.size() - 1);
  return path;
}

bool FileExists(const std::string& fileName) { return zel::FileExists(fileName); }

bool DirectoryExists(const std::string& dir) {
  DWORD a = GetFileAttributesA(dir.c_str());
  // The failure value has every bit set, the directory bit included, so it must be ruled out
  // first.
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// Creates missing parents from the top down: for "C:\a\b" it calls itself with "C:\a\", creates
// that, then creates "C:\a\b". An empty path fails.
bool ForceDirectories(const std::string& dir) {
  std::string d = ExcludeTrailingPathDelimiter(dir);
  if (d.empty() || DirectoryExists(d)) return !d.empty();
  std::string parent = ExtractFilePath(d);
  // Drive roots such as "C:\" are not created, and a parent must be shorter than its child, which
  // makes the recursion end.
  if (!parent.empty() && parent != d && parent.size() < d.size() &&
      !(parent.size() <= 3 && parent.find(':') != std::string::npos))
    if (!ForceDirectories(parent)) return false;
  // The second test counts as success a directory that someone else created since the check above.
  return CreateDirectoryA(d.c_str(), nullptr) || DirectoryExists(d);
}

}  // namespace vcl
