#include "PerlRegEx.h"

#include <windows.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <locale.h>

#include <pcre.h>

#include "FormReader.h"
#include "SysUtils.h"
#include "TypInfo.h"

namespace base {

namespace msg {
const char* const kRegExEmpty = "TPerlRegEx.Compile() - Please specify a regular expression in RegEx first";
const char* const kRegExCompile = "TPerlRegEx.Compile() - Error in regex at offset %d: %s";
}  // namespace msg

namespace {

// PCRE's character tables as its table builder makes them under the C locale, whatever
// locale the host has set for the process or the calling thread.
const unsigned char* MakeCLocaleTables() {
  int mode = _configthreadlocale(_ENABLE_PER_THREAD_LOCALE);
  std::string saved;
  if (const char* now = setlocale(LC_CTYPE, nullptr)) saved = now;
  bool switched = saved != "C";
  if (switched) setlocale(LC_CTYPE, "C");
  const unsigned char* tables = pcre_maketables();
  if (switched) setlocale(LC_CTYPE, saved.c_str());
  if (mode != -1) _configthreadlocale(mode);
  return tables;
}

// The matcher recurses on the machine stack once per backtracking point. The limit keeps
// it inside half of the stack that the calling thread has left, so that a pattern and
// subject that would recurse deeper end in an error instead of a stack overflow.
unsigned long RecursionLimitForThisThread() {
  static const int frameSize = [] {
    int n = pcre_exec(nullptr, nullptr, nullptr, -999, -999, 0, nullptr, 0);
    return n < 0 ? -n : 1024;
  }();
  MEMORY_BASIC_INFORMATION mbi{};
  char here = 0;
  if (!VirtualQuery(&here, &mbi, sizeof mbi)) return 1000;
  auto top = reinterpret_cast<uintptr_t>(&here);
  auto bottom = reinterpret_cast<uintptr_t>(mbi.AllocationBase);
  uintptr_t left = top > bottom ? top - bottom : 0;
  // Guard pages and what runs beside the matcher (the caller's handlers) take the rest.
  uintptr_t budget = left > 64 * 1024 ? (left - 64 * 1024) / 2 : 0;
  unsigned long limit = static_cast<unsigned long>(budget / uintptr_t(frameSize + 64));
  return limit < 10 ? 10 : limit;
}

}  // namespace

TPerlRegEx::TPerlRegEx(vcl::TComponent* owner) : vcl::TComponent(owner) {
  tables_ = MakeCLocaleTables();
}

TPerlRegEx::~TPerlRegEx() {
  CleanUp();
  if (tables_) pcre_free(const_cast<unsigned char*>(tables_));
}

void TPerlRegEx::DeclareProperties(vcl::TClassInfo& info) {
  using vcl::TTypeKind;
  using vcl::Variant;
  // The option names in the order of their bits, for form streams.
  vcl::RegisterEnumNames("TPerlRegExOptions", {"preCaseLess", "preMultiLine", "preSingleLine", "preExtended",
                                               "preAnchored", "preDollarEndOnly", "preExtra", "preUnGreedy"});
  vcl::PublishProperty<TPerlRegEx>(
      info, "RegEx", TTypeKind::tkString, "string", [](const TPerlRegEx& r) { return r.RegEx(); },
      [](TPerlRegEx& r, const Variant& v) { r.SetRegEx(v.AsString()); });
  vcl::PublishProperty<TPerlRegEx>(
      info, "Replacement", TTypeKind::tkString, "string", [](const TPerlRegEx& r) { return r.Replacement(); },
      [](TPerlRegEx& r, const Variant& v) { r.SetReplacement(v.AsString()); });
  vcl::PublishProperty<TPerlRegEx>(
      info, "Options", TTypeKind::tkSet, "TPerlRegExOptions",
      [](const TPerlRegEx& r) { return static_cast<int>(r.Options()); },
      [](TPerlRegEx& r, const Variant& v) { r.SetOptions(static_cast<TPerlRegExOptions>(v.AsInteger())); });
  vcl::PublishEvent(info, "OnMatch", "TNotifyEvent", &TPerlRegEx::OnMatch);
  vcl::PublishEvent(info, "OnReplace", "TPerlRegExReplaceEvent", &TPerlRegEx::OnReplace);
}

void TPerlRegEx::CleanUp() {
  compiled_ = false;
  limitThread_ = 0;
  if (pattern_) pcre_free(pattern_);
  pattern_ = nullptr;
  if (hints_) pcre_free_study(hints_);
  hints_ = nullptr;
}

int TPerlRegEx::CompileFlags() const {
  static const struct {
    unsigned option;
    int flag;
  } map[] = {{preCaseLess, 1},     {preMultiLine, 2},      {preSingleLine, 4}, {preExtended, 8},
             {preAnchored, 16},    {preDollarEndOnly, 32}, {preExtra, 64},     {preUnGreedy, 0x200}};
  int flags = 0;
  for (const auto& m : map)
    if (options_ & m.option) flags |= m.flag;
  return flags;
}

int TPerlRegEx::ExecFlags() const {
  int flags = 0;
  if (state_ & preNotBOL) flags |= 128;
  if (state_ & preNotEOL) flags |= 256;
  if (state_ & preNotEmpty) flags |= 0x400;
  return flags;
}

void TPerlRegEx::SetRegEx(const std::string& pattern) {
  if (pattern == regEx_) return;
  regEx_ = pattern;
  CleanUp();
}

void TPerlRegEx::SetOptions(TPerlRegExOptions options) {
  if (options == options_) return;
  options_ = options;
  CleanUp();
}

void TPerlRegEx::SetSubject(const std::string& subject) {
  subject_ = subject;
  start_ = 1;
  stop_ = static_cast<int>(subject.size());
  count_ = -1;
}

void TPerlRegEx::Compile() {
  if (regEx_.empty()) throw vcl::Exception(msg::kRegExEmpty);
  CleanUp();
  // The compiler reads the pattern up to its first NUL byte: a NUL inside the pattern
  // stands for itself, written as an escape.
  std::string text;
  text.reserve(regEx_.size());
  size_t backslashes = 0;  // in a row just before the character
  for (char c : regEx_) {
    if (c == '\0') text += backslashes % 2 ? "x00" : "\\x00";  // an escaped NUL is a NUL too
    else text += c;
    backslashes = c == '\\' ? backslashes + 1 : 0;
  }
  const char* error = nullptr;
  int offset = 0;
  pcre* re = pcre_compile(text.c_str(), CompileFlags(), &error, &offset, tables_);
  if (!re) throw vcl::Exception(vcl::Fmt(msg::kRegExCompile, offset, error ? error : ""));
  pattern_ = re;
  compiled_ = true;
}

bool TPerlRegEx::Match() {
  // Only the offsets of the last match are set: those are cleared.
  int used = count_ > 0 ? 2 * count_ : 0;
  count_ = -1;
  std::memset(offsets_, 0, sizeof(int) * size_t(used));
  if (!compiled_) Compile();
  if (start_ > stop_ + 0 || start_ < 1) return false;
  if (!hints_) {
    hints_ = static_cast<pcre_extra*>(pcre_malloc(sizeof(pcre_extra)));
    if (!hints_) throw vcl::EOutOfMemory("Mem\xF3ria insuficiente");
    std::memset(hints_, 0, sizeof(pcre_extra));
  }
  // The limit is measured on the first match of each thread that calls.
  DWORD thread = GetCurrentThreadId();
  if (thread != limitThread_) {
    limitThread_ = thread;
    hints_->flags = PCRE_EXTRA_MATCH_LIMIT_RECURSION;
    hints_->match_limit_recursion = RecursionLimitForThisThread();
  }
  int length = stop_ < static_cast<int>(subject_.size()) ? stop_ : static_cast<int>(subject_.size());
  int n = pcre_exec(pattern_, hints_, subject_.data(), length, start_ - 1, ExecFlags(), offsets_, kOffsetCount);
  // No match, or the matcher's own failure (the recursion limit above keeps it off the stack's end).
  if (n < 0) return false;
  // A count of 0: more groups than the vector holds; those that fit are set.
  if (n == 0) n = kOffsetCount / 3;
  count_ = n;
  for (int i = 0; i < 2 * n; ++i) ++offsets_[i];
  start_ = offsets_[1];
  if (offsets_[0] == offsets_[1]) ++start_;
  if (OnMatch) OnMatch(this);
  return true;
}

std::string TPerlRegEx::Groups(int index) const {
  if (index < 0 || index >= count_ || offsets_[2 * index] <= 0) return std::string();
  return subject_.substr(size_t(offsets_[2 * index] - 1), size_t(offsets_[2 * index + 1] - offsets_[2 * index]));
}

int TPerlRegEx::GroupOffsets(int index) const {
  if (index < 0 || index >= count_) return 0;
  return offsets_[2 * index];
}

int TPerlRegEx::GroupLengths(int index) const {
  if (index < 0 || index >= count_ || offsets_[2 * index] <= 0) return 0;
  return offsets_[2 * index + 1] - offsets_[2 * index];
}

}  // namespace base
