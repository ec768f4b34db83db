#include "kxPict.h"

#include <string>
#include <unordered_map>

#include "SysUtils.h"

namespace kx {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || u >= 129;
}
char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }
bool IsComplete(TkxPicResult r) { return r == picComplete || r == picAmbiguous; }
bool IsIncomplete(TkxPicResult r) { return r == picIncomplete || r == picIncompleteNoFill; }
bool IsSpecial(char c) {
  switch (c) {
    case '\0': case '!': case '#': case '&': case '*': case ',': case '?': case '@':
    case '[': case ']': case '{': case '}': case '~':
      return true;
    default:
      return false;
  }
}

// One match of an input against a picture: I runs over the picture, J over the input, both
// 1-based; reads outside either text see NUL.
class Matcher {
 public:
  Matcher(const std::string& pic, std::string& input) : pic_(pic), in_(input) {}

  int I = 1, J = 1;

  char P(int k) const { return k >= 1 && k <= static_cast<int>(pic_.size()) ? pic_[static_cast<size_t>(k - 1)] : '\0'; }
  int InLen() const { return static_cast<int>(in_.size()); }
  int PicLen() const { return static_cast<int>(pic_.size()); }

  // Moves K past one element: a character, an escape, a group or a repetition.
  void ToGroupEnd(int& k, int t) const {
    int brk = 0, brc = 0;
    do {
      if (k >= t) return;
      StepCounting(k, t, brk, brc);
    } while (brk != 0 || brc != 0);
  }

  // Moves K past the character at K, counting the brackets and braces it opens or closes;
  // an escape takes its character along, a repetition count its whole element.
  void StepCounting(int& k, int t, int& brk, int& brc) const {
    switch (P(k)) {
      case '[': ++brk; break;
      case ']': --brk; break;
      case '{': ++brc; break;
      case '}': --brc; break;
      case ';': ++k; break;
      case '*':
        ++k;
        while (IsDigit(P(k))) ++k;
        ToGroupEnd(k, t);
        return;
      default: break;
    }
    ++k;
  }

  // Moves to the next alternative; true when there is one before T.
  bool SkipToComma(int t) {
    while (I < t && P(I) != ',') ToGroupEnd(I, t);
    if (I < t && P(I) == ',') ++I;
    return I < t;
  }

  // Moves K past the end of the brace group it stands in (to T at the top level).
  void SkipRestOfGroup(int& k, int t) const {
    int brk = 0, brc = 1;
    while (k < t) {
      StepCounting(k, t, brk, brc);
      if (brc == 0 && brk == 0) return;
    }
  }

  // A brace group at K may be skipped when one of its alternatives may be empty. Each
  // alternative is walked up to the position after its last element.
  bool GroupIsOptional(int k, int t) const {
    int e = k;
    ToGroupEnd(e, t);
    int close = e - 1;
    int s = k + 1;
    for (;;) {
      int a = s;
      while (a < close && P(a) != ',') ToGroupEnd(a, close);
      if (CheckComplete(picIncomplete, s, a) == picAmbiguous) return true;
      if (a < close && P(a) == ',')
        s = a + 1;
      else
        return false;
    }
  }

  TkxPicResult CheckComplete(TkxPicResult r, int from, int t) const {
    if (!IsIncomplete(r)) return r;
    int k = from;
    while (k < t) {
      char c = P(k);
      if (c == '*') {
        if (!IsDigit(P(k + 1))) {
          ++k;
          ToGroupEnd(k, t);
        } else {
          if (k + 2 >= t || P(k + 2) != '[') break;
          k += 2;
          ToGroupEnd(k, t);
        }
      } else if (c == ',') {
        SkipRestOfGroup(k, t);
      } else if (c == '[') {
        ToGroupEnd(k, t);
      } else if (c == '{') {
        if (!GroupIsOptional(k, t)) break;
        ToGroupEnd(k, t);
      } else {
        return r;
      }
    }
    return k >= t ? picAmbiguous : r;
  }

  void Consume(char ch) {
    in_[static_cast<size_t>(J - 1)] = ch;
    ++J;
    ++I;
  }

  TkxPicResult Group(int t) {
    int e = I;
    ToGroupEnd(e, t);
    ++I;
    TkxPicResult r = Process(e - 1);
    if (!IsIncomplete(r)) I = e;
    return r;
  }

  TkxPicResult Iteration(int t) {
    TkxPicResult r = picEmpty;
    ++I;
    int n = 0;
    while (IsDigit(P(I))) {
      n = n * 10 + (P(I) - '0');
      if (n > 255) return picSyntax;
      ++I;
    }
    if (I > t) return picSyntax;
    int k = I, e = I;
    ToGroupEnd(e, t);
    if (n > 0) {
      for (int round = 0; round < n; ++round) {
        I = k;
        r = ProcessOnce(e);
        if (!IsComplete(r)) {
          if (r == picEmpty) r = P(I) == '[' ? picComplete : picIncomplete;
          return r;
        }
      }
    } else {
      int oldJ;
      do {
        I = k;
        oldJ = J;
        r = ProcessOnce(e);
      } while (J != oldJ && IsComplete(r));
      if (r == picEmpty || r == picError) r = picAmbiguous;
    }
    I = e;
    return r;
  }

  TkxPicResult Scan(int t, bool& trailingBlankUsed) {
    TkxPicResult r = picEmpty;
    for (;;) {
      if (I >= t || P(I) == ',') return r == picIncompleteNoFill ? picAmbiguous : picComplete;
      if (J > InLen()) return CheckComplete(r, I, t);
      char ch = in_[static_cast<size_t>(J - 1)];
      switch (P(I)) {
        case '#':
          if (!IsDigit(ch)) return picError;
          Consume(ch);
          break;
        case '?':
          if (!IsLetter(ch)) return picError;
          Consume(ch);
          break;
        case '&':
          if (!IsLetter(ch)) return picError;
          Consume(vcl::AnsiUpperChar(ch));
          break;
        case '~':
          if (!IsLetter(ch)) return picError;
          Consume(vcl::AnsiLowerChar(ch));
          break;
        case '!':
          Consume(vcl::AnsiUpperChar(ch));
          break;
        case '@':
          Consume(ch);
          break;
        case '*':
          r = Iteration(t);
          if (!IsComplete(r)) return r;
          break;
        case '{':
          r = Group(t);
          if (!IsComplete(r)) return r;
          break;
        case '[':
          r = Group(t);
          if (IsIncomplete(r)) return r;
          if (r == picError) r = picAmbiguous;
          break;
        default: {
          if (P(I) == ';') ++I;
          char lit = P(I);
          bool lastChar = J == InLen();
          if (AsciiUpper(lit) != AsciiUpper(ch)) {
            if (!(ch == ' ' && lastChar && !trailingBlankUsed)) return picError;
          } else if (ch == ' ' && lastChar) {
            trailingBlankUsed = true;
          }
          Consume(lit);
          break;
        }
      }
      r = r == picAmbiguous ? picIncompleteNoFill : picIncomplete;
    }
  }

  // Process for a repeated element. Nested repetitions match the same stretch of the picture
  // against the same rest of the input over and over (a count of counts multiplies), so each
  // outcome is kept: what the stretch did to the input, where it left both positions, and
  // its result. The key holds the rest of the input as it was, since the matcher rewrites
  // input characters (case, literals for blanks) and a later match reads them as rewritten.
  TkxPicResult ProcessOnce(int t) {
    std::string key;
    key.reserve(6 + in_.size() - static_cast<size_t>(J - 1));
    for (int v : {I, J, t}) {
      key += static_cast<char>(v & 0xFF);
      key += static_cast<char>(v >> 8);
    }
    key.append(in_, static_cast<size_t>(J - 1), std::string::npos);
    auto found = done_.find(key);
    if (found != done_.end()) {
      const Outcome& o = found->second;
      in_.replace(static_cast<size_t>(J - 1), std::string::npos, o.rest);
      I = o.i;
      J = o.j;
      return o.result;
    }
    const int fromJ = J;
    const TkxPicResult r = Process(t);
    done_.emplace(std::move(key), Outcome{r, I, J, in_.substr(static_cast<size_t>(fromJ - 1))});
    return r;
  }

  TkxPicResult Process(int t) {
    int oldI = I, oldJ = J;
    bool incomp = false;
    int incompI = 0, incompJ = 0;
    bool trailingBlankUsed = false;
    TkxPicResult r;
    for (;;) {
      r = Scan(t, trailingBlankUsed);
      if (IsComplete(r) && incomp && J < incompJ) {
        r = picIncomplete;
        J = incompJ;
      }
      if (r != picError && r != picIncomplete) break;
      TkxPicResult answer = r;
      if (!incomp && r == picIncomplete) {
        incomp = true;
        incompI = I;
        incompJ = J;
      }
      I = oldI;
      J = oldJ;
      if (!SkipToComma(t)) {
        if (incomp) {
          answer = picIncomplete;
          I = incompI;
          J = incompJ;
        }
        return answer;
      }
      oldI = I;
    }
    return r == picComplete && incomp ? picAmbiguous : r;
  }

 private:
  struct Outcome {
    TkxPicResult result = picEmpty;
    int i = 0, j = 0;
    std::string rest;  // the input from where the stretch started, as it left it
  };
  const std::string& pic_;
  std::string& in_;
  std::unordered_map<std::string, Outcome> done_;
};

}  // namespace

bool kxPicSyntaxCheck(const std::string& Pic) {
  if (Pic.empty() || Pic.size() > kxPicMaxPicture) return false;
  size_t n = Pic.size();
  if (Pic[n - 1] == ';') return false;
  if (Pic[n - 1] == '*' && (n < 2 || Pic[n - 2] != ';')) return false;
  int brk = 0, brc = 0;
  for (size_t i = 0; i < n; ++i) {
    switch (Pic[i]) {
      case '[': ++brk; break;
      case ']': --brk; break;
      case '{': ++brc; break;
      case '}': --brc; break;
      case ';': ++i; break;
      case '*': {
        int count = 0;
        size_t k = i + 1;
        while (k < n && IsDigit(Pic[k])) {
          count = count * 10 + (Pic[k] - '0');
          if (count > 255) return false;
          ++k;
        }
        break;
      }
      default: break;
    }
  }
  return brk == 0 && brc == 0;
}

TkxPictureValidator::TkxPictureValidator(const std::string& APicture, bool AutoFill)
    : options_(static_cast<uint16_t>(kOptionBit2 | (AutoFill ? kAutoFill : 0))), picture_(APicture) {
  std::string empty;
  if (Picture(empty, false) != picEmpty) status_ = 1;
}

namespace {

// Matches the whole input from the start; input left over is an error.
TkxPicResult MatchWhole(Matcher& m) {
  m.I = 1;
  m.J = 1;
  TkxPicResult r = m.Process(m.PicLen() + 1);
  if (r != picError && r != picSyntax && m.J <= m.InLen()) r = picError;
  return r;
}

}  // namespace

TkxPicResult TkxPictureValidator::Picture(std::string& Input, bool AutoFill) {
  if (!kxPicSyntaxCheck(picture_) || Input.size() > kxPicMaxInput) return picSyntax;
  if (Input.empty()) return picEmpty;
  Matcher m(picture_, Input);
  TkxPicResult r = MatchWhole(m);
  std::string typed;
  bool filled = false;
  if (r == picIncomplete && AutoFill) {
    typed = Input;
    while (m.I <= m.PicLen() && !IsSpecial(m.P(m.I))) {
      if (m.P(m.I) == ';') {
        ++m.I;
        if (m.I > m.PicLen()) break;
      }
      Input += m.P(m.I);
      ++m.I;
      filled = true;
    }
    if (filled) r = MatchWhole(m);
  }
  // A text called complete must match as complete when it is checked again as it now stands.
  // It may not: a blank typed last may have stood for a literal that an optional group then
  // takes, and a filled-in literal may be left over.
  if (IsComplete(r)) {
    std::string again = Input;
    Matcher check(picture_, again);
    TkxPicResult r2 = MatchWhole(check);
    if (!IsComplete(r2) || again != Input) {
      if (filled) {
        r = picError;
      } else {
        r = r2;
        Input = again;
      }
    }
  }
  // Literals that the picture does not take where the input stops are not filled in: a
  // filled-in text is never worse than the typed one.
  if (filled && r == picError) {
    Input = typed;
    r = picIncomplete;
  }
  if (r == picAmbiguous) return picComplete;
  if (r == picIncompleteNoFill) return picIncomplete;
  return r;
}

bool TkxPictureValidator::IsValidInput(std::string& S, bool SuppressFill) {
  return Picture(S, (options_ & kAutoFill) != 0 && !SuppressFill) != picError;
}

bool TkxPictureValidator::IsValid(const std::string& S) {
  std::string copy = S;
  TkxPicResult r = Picture(copy, false);
  return r == picComplete || r == picEmpty;
}

}  // namespace kx
