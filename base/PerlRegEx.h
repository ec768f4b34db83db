// Regular expressions as a component, on PCRE 1 (8-bit): a pattern with compile options, a
// subject, and repeated matching from a moving start position with the offsets of up to
// 100 groups (the whole match and 99 sub-expressions).
#pragma once
#include <functional>
#include <string>

#include "Components.h"

struct real_pcre;
struct pcre_extra;

namespace base {

enum TPerlRegExOption : unsigned {
  preCaseLess = 1u << 0,
  preMultiLine = 1u << 1,
  preSingleLine = 1u << 2,
  preExtended = 1u << 3,
  preAnchored = 1u << 4,
  preDollarEndOnly = 1u << 5,
  preExtra = 1u << 6,
  preUnGreedy = 1u << 7,
};
using TPerlRegExOptions = unsigned;

// Match options: not at the beginning of a line, not at its end, no empty match.
enum TPerlRegExState : unsigned { preNotBOL = 1u << 0, preNotEOL = 1u << 1, preNotEmpty = 1u << 2 };
using TPerlRegExStates = unsigned;

using TPerlRegExEvent = std::function<void(vcl::TObject* sender)>;
using TPerlRegExReplaceEvent = std::function<void(vcl::TObject* sender, std::string& replaceWith)>;

class TPerlRegEx : public vcl::TComponent {
  VCL_CLASS_PROPS(TPerlRegEx, vcl::TComponent)
 public:
  static constexpr int kMaxGroups = 99;
  static constexpr int kOffsetCount = 300;

  explicit TPerlRegEx(vcl::TComponent* owner = nullptr);
  ~TPerlRegEx() override;
  static void DeclareProperties(vcl::TClassInfo& info);

  // Compiles RegEx. An empty pattern raises Exception "TPerlRegEx.Compile() - Please
  // specify a regular expression in RegEx first"; a pattern that does not compile raises
  // Exception "TPerlRegEx.Compile() - Error in regex at offset <n>: <PCRE's text>".
  void Compile();
  bool Compiled() const { return compiled_; }
  // Matches from Start (compiling first when needed). On a match the group offsets are
  // 1-based, Start moves to the end of the match (one further for an empty match) and
  // OnMatch runs. False once Start is beyond Stop or nothing more matches, and also when the
  // matcher gives up (a limit reached, for one): the count stays -1 and Start stays put.
  bool Match();

  const std::string& RegEx() const { return regEx_; }
  void SetRegEx(const std::string& pattern);
  TPerlRegExOptions Options() const { return options_; }
  void SetOptions(TPerlRegExOptions options);
  TPerlRegExStates State() const { return state_; }
  void SetState(TPerlRegExStates state) { state_ = state; }
  const std::string& Replacement() const { return replacement_; }
  void SetReplacement(const std::string& text) { replacement_ = text; }

  // The subject is taken by length: it may hold NUL bytes.
  const std::string& Subject() const { return subject_; }
  void SetSubject(const std::string& subject);
  int Start() const { return start_; }  // 1-based
  void SetStart(int start) { start_ = start; }
  int Stop() const { return stop_; }
  void SetStop(int stop) { stop_ = stop; }

  // Result of the last match: the matcher's count (groups + 1; -1 for none).
  int MatchCount() const { return count_; }
  bool FoundMatch() const { return count_ > 0; }
  // Groups 1..GroupCount() of the last match; group 0 is the whole match.
  int GroupCount() const { return count_ > 0 ? count_ - 1 : -1; }
  std::string MatchedExpression() const { return Groups(0); }
  int MatchedExpressionOffset() const { return GroupOffsets(0); }
  int MatchedExpressionLength() const { return GroupLengths(0); }
  // 1-based offset of a group (0 for a group that took no part); empty text and 0 for an
  // index out of range.
  std::string Groups(int index) const;
  int GroupOffsets(int index) const;
  int GroupLengths(int index) const;
  // 1-based offset vector: start and end pairs.
  const int* OffsetVector() const { return offsets_; }

  TPerlRegExEvent OnMatch;
  TPerlRegExReplaceEvent OnReplace;

 private:
  void CleanUp();
  int CompileFlags() const;
  int ExecFlags() const;

  std::string regEx_;
  std::string replacement_;
  TPerlRegExOptions options_ = 0;
  TPerlRegExStates state_ = preNotEmpty;
  std::string subject_;
  int start_ = 1;
  int stop_ = 0;
  int count_ = -1;
  int offsets_[kOffsetCount] = {};
  bool compiled_ = false;
  real_pcre* pattern_ = nullptr;
  pcre_extra* hints_ = nullptr;
  const unsigned char* tables_ = nullptr;
  unsigned long limitThread_ = 0;  // the thread whose stack the recursion limit fits
};

namespace msg {
extern const char* const kRegExEmpty;       // "TPerlRegEx.Compile() - Please specify a regular expression in RegEx first"
extern const char* const kRegExCompile;     // "TPerlRegEx.Compile() - Error in regex at offset %d: %s"
}  // namespace msg

}  // namespace base
