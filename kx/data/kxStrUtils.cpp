/*
 * Plain string routines without shared state, built around a tokenizer whose position the caller
 * keeps between calls. Helpers that search for a character return an empty text when it is
 * missing, so callers cannot tell that from an empty piece.
 */
#include "kxStrUtils.h"

#include "SysUtils.h"

namespace kx {

kxCharSet kxMakeCharSet(const std::string& chars) {
  kxCharSet set;
  // The loop variable is unsigned because a negative char would become an index far outside the
  // 256 bits.
  for (unsigned char c : chars) set.set(c);
  return set;
}

std::string kxNextToken(const std::string& Text, const std::string& Delim, int& Pos) {
  if (Pos <= 0) return std::string();
  // A text that ends in a delimiter gives one more, empty token: for "a;" the first call returns
  // "a" and sets Pos to 3, which is past the size of 2.
  if (Pos > static_cast<int>(Text.size())) {
    Pos = -1;
    return std::string();
  }
  std::string rest = Text.substr(static_cast<size_t>(Pos - 1));
  size_t found;
  size_t delimLen;
  if (Delim.size() == 1) {
    found = rest.find(Delim);
    delimLen = 1;
  } else {
    std::string wide = " " + vcl::AnsiUpperCase(Delim) + " ";
    // The offset found in the upper-cased copy is used on the original, which relies on
    // upper-casing keeping the byte length.
    found = vcl::AnsiUpperCase(rest).find(wide);
    delimLen = wide.size();
  }
  if (found == std::string::npos) {
    Pos = -1;
    return rest;
  }
  Pos += static_cast<int>(found + delimLen);
  return rest.substr(0, found);
}

void kxSplitToList(const std::string& Text, char Delim, vcl::TStrings& List) {
  // The list always gets at least one piece: "" gives one empty string, and "a;;b" gives "a", ""
  // and "b".
  List.Clear();
  size_t start = 0;
  for (;;) {
    size_t p = Text.find(Delim, start);
    if (p == std::string::npos) {
      List.Add(Text.substr(start));
      return;
    }
    List.Add(Text.substr(start, p - start));
    start = p + 1;
  }
}

void kxTrimTrailingSet(std::string& Text, const kxCharSet& Chars) {
  size_t n = Text.size();
  while (n > 0 && Chars.test(static_cast<unsigned char>(Text[n - 1]))) --n;
  Text.resize(n);
}

std::string kxReplaceChar(const std::string& Text, char Ch, char NewCh) {
  std::string result = Text;
  for (char& c : result)
    if (c == Ch) c = NewCh;
  return result;
}

bool kxSameTextCI(const std::string& A, const std::string& B) { return vcl::UpperCase(A) == vcl::UpperCase(B); }

int kxCountChar(const std::string& Text, char Ch) {
  int n = 0;
  for (char c : Text)
    if (c == Ch) ++n;
  return n;
}

std::string kxTextAfterChar(const std::string& Text, char Ch) {
  size_t p = Text.find(Ch);
  return p == std::string::npos ? std::string() : Text.substr(p + 1);
}

std::string kxTextBeforeChar(const std::string& Text, char Ch) {
  size_t p = Text.find(Ch);
  return p == std::string::npos ? std::string() : Text.substr(0, p);
}

std::string kxStripExtension(const std::string& FileName) {
  size_t slash = FileName.find_last_of("\\:");
  std::string name = slash == std::string::npos ? FileName : FileName.substr(slash + 1);
  size_t dot = name.find('.');
  return dot == std::string::npos ? std::string() : name.substr(0, dot);
}

bool kxInheritsFromClassName(const vcl::TClassInfo* ClassRef, const std::string& Name) {
  for (const vcl::TClassInfo* c = ClassRef; c; c = c->ClassParent())
    if (vcl::SameText(c->ClassName(), Name)) return true;
  return false;
}

}  // namespace kx
