// The regular-expression component on PCRE: compile errors, the match walk, groups,
// options and match flags, subjects with NUL bytes, limits of the matcher.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "PerlRegEx.h"
#include "SysUtils.h"
#include "testSupport.h"

using namespace vcl;
using base::TPerlRegEx;

namespace {

// Folds the outcome of f into one string, class name and message or "nothing", so one comparison
// checks both. An exception outside the library's Exception family passes through and fails the
// test.
std::string Raised(const std::function<void()>& f) {
  try {
    f();
  } catch (const Exception& e) {
    return std::string(e.ClassName()) + ": " + e.Message();
  }
  return "nothing";
}

struct Walk {
  std::vector<int> starts;          // 1-based offsets of the matches
  std::vector<std::string> texts;   // the matched texts
};

// Match runs before the limit is tested, so when the limit ends the walk one further match has
// been made and dropped: with limit 2 the third is lost. The limit also stops a walk that does not
// advance.
Walk WalkAll(TPerlRegEx& re, int limit = 1000) {
  Walk w;
  while (re.Match() && limit-- > 0) {
    w.starts.push_back(re.MatchedExpressionOffset());
    w.texts.push_back(re.MatchedExpression());
  }
  return w;
}

// Assigning a bad pattern raises nothing; the error comes from Compile, and again from Match,
// which compiles on demand. Offsets are zero-based: in the last case the second name ends at index
// 10, so the error stands at 11.
TEST(PerlRegEx, CompileErrorsCarryPcreOffsetAndText) {
  struct {
    const char* pattern;
    const char* raised;
  } cases[] = {
      {"", "Exception: TPerlRegEx.Compile() - Please specify a regular expression in RegEx first"},
      {"a(b", "Exception: TPerlRegEx.Compile() - Error in regex at offset 3: missing )"},
      {"a[b", "Exception: TPerlRegEx.Compile() - Error in regex at offset 3: missing terminating ] for character class"},
      {"*a", "Exception: TPerlRegEx.Compile() - Error in regex at offset 0: nothing to repeat"},
      {"(?<n>a)(?<n>b)",
       "Exception: TPerlRegEx.Compile() - Error in regex at offset 11: two named subpatterns have the same name"},
  };
  TPerlRegEx* re = Create<TPerlRegEx>();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    re->SetRegEx(c.pattern);
    EXPECT_EQ(Raised([&] { re->Compile(); }), c.raised);
    EXPECT_FALSE(re->Compiled());
    re->SetSubject("abc");
    EXPECT_EQ(Raised([&] { re->Match(); }), c.raised);
  }
  re->Free();
}

TEST(PerlRegEx, WalkGroupsAndEvents) {
  TPerlRegEx* re = Create<TPerlRegEx>();
  re->SetRegEx("(\\d+)-(\\d+)?(x)?");
  re->SetSubject("a12-34 5- 6-7x");
  int events = 0;
  re->OnMatch = [&](TObject* sender) {
    EXPECT_EQ(sender, re);
    ++events;
  };
  ASSERT_TRUE(re->Match());
  // The count covers the whole match and the groups up to the last one that took part. Group 3
  // matched nothing here, so it is 1 + 2.
  EXPECT_EQ(re->MatchCount(), 3);
  EXPECT_EQ(re->GroupCount(), 2);
  EXPECT_EQ(re->MatchedExpression(), "12-34");
  EXPECT_EQ(re->MatchedExpressionOffset(), 2);
  EXPECT_EQ(re->MatchedExpressionLength(), 5);
  EXPECT_EQ(re->Groups(1), "12");
  EXPECT_EQ(re->GroupOffsets(2), 5);
  EXPECT_EQ(re->Groups(3), "");
  // The next search begins right after the match: offset 2 plus length 5.
  EXPECT_EQ(re->Start(), 7);
  ASSERT_TRUE(re->Match());
  EXPECT_EQ(re->MatchedExpression(), "5-");
  EXPECT_EQ(re->GroupOffsets(2), 0);  // took no part
  EXPECT_EQ(re->GroupLengths(2), 0);
  ASSERT_TRUE(re->Match());
  EXPECT_EQ(re->MatchedExpression(), "6-7x");
  EXPECT_EQ(re->Groups(3), "x");
  EXPECT_EQ(re->GroupOffsets(3), 14);
  EXPECT_FALSE(re->Match());
  // A failed match also drops the previous results, so Groups(0) no longer reads "6-7x", and it
  // raises no event.
  EXPECT_EQ(re->MatchCount(), -1);
  EXPECT_EQ(re->Groups(0), "");
  EXPECT_EQ(events, 3);
  // Out of range asks give nothing.
  EXPECT_EQ(re->Groups(-1), "");
  EXPECT_EQ(re->GroupOffsets(250), 0);
  re->Free();
}

TEST(PerlRegEx, ChangingRegExOrOptionsRecompiles) {
  TPerlRegEx* re = Create<TPerlRegEx>();
  re->SetRegEx("b+");
  re->SetSubject("aBbB");
  ASSERT_TRUE(re->Match());
  EXPECT_TRUE(re->Compiled());
  EXPECT_EQ(re->MatchedExpression(), "b");
  re->SetOptions(base::preCaseLess);
  EXPECT_FALSE(re->Compiled());
  // The first match was the b at offset 3. The expected BbB begins at offset 2, so the search has
  // to start again from the front of the subject.
  re->SetSubject("aBbB");
  ASSERT_TRUE(re->Match());
  EXPECT_EQ(re->MatchedExpression(), "BbB");
  re->SetRegEx("a");
  EXPECT_FALSE(re->Compiled());
  re->SetSubject("aBbB");
  ASSERT_TRUE(re->Match());
  EXPECT_EQ(re->MatchedExpression(), "a");
  // The same value again keeps the compiled pattern.
  re->SetRegEx("a");
  re->SetOptions(base::preCaseLess);
  EXPECT_TRUE(re->Compiled());
  re->Free();
}

TEST(PerlRegEx, EmptyMatchesAdvanceOneCharacterWithNotEmptyCleared) {
  TPerlRegEx* re = Create<TPerlRegEx>();
  EXPECT_EQ(re->State(), base::TPerlRegExStates(base::preNotEmpty));
  re->SetRegEx("x*");
  re->SetSubject("axxb");
  Walk w = WalkAll(*re);
  EXPECT_EQ(w.starts, (std::vector<int>{2}));  // not-empty: only "xx"
  re->SetState(0);
  re->SetSubject("axxb");
  w = WalkAll(*re);
  // With the state cleared the walk goes: empty at 1, one character on, xx at 2, empty at 4 before
  // the b. The next start is 5, past the four characters, and no empty match is reported there.
  EXPECT_EQ(w.starts, (std::vector<int>{1, 2, 4}));
  EXPECT_EQ(w.texts, (std::vector<std::string>{"", "xx", ""}));
  re->Free();
}

// The pattern has more groups than the component reports: entry 0 is the whole match and entries 1
// to 99 are groups. The whole match must still be complete, and a surplus group must read as
// empty.
TEST(PerlRegEx, AHundredAndTwentyGroupsMatchWithTheGroupsThatFit) {
  std::string pattern, subject;
  for (int i = 0; i < 120; ++i) {
    pattern += "(" + std::string(1, char('a' + i % 26)) + ")";
    subject += char('a' + i % 26);
  }
  TPerlRegEx* re = Create<TPerlRegEx>();
  re->SetRegEx(pattern);
  re->SetSubject("--" + subject);
  ASSERT_TRUE(re->Match());
  EXPECT_EQ(re->MatchCount(), 100);
  EXPECT_EQ(re->MatchedExpressionOffset(), 3);
  EXPECT_EQ(re->MatchedExpressionLength(), 120);
  // Group 99 is the letter at index 98, behind two dashes: offset 3 + 98 = 101, and 98 % 26 = 20
  // gives u.
  EXPECT_EQ(re->GroupOffsets(99), 3 + 98);
  EXPECT_EQ(re->Groups(99), std::string(1, char('a' + 98 % 26)));
  EXPECT_EQ(re->Groups(100), "");
  EXPECT_FALSE(re->Match());
  re->Free();
}

TEST(PerlRegEx, SubjectsWithNulBytesAreTakenByLength) {
  TPerlRegEx* re = Create<TPerlRegEx>();
  re->SetRegEx("b.c");
  re->SetOptions(base::preSingleLine);
  // The length is passed because a string built from the bare literal would end at the first NUL.
  re->SetSubject(std::string("a\0b\0c b", 7));
  ASSERT_TRUE(re->Match());
  EXPECT_EQ(re->MatchedExpression(), std::string("b\0c", 3));
  EXPECT_EQ(re->MatchedExpressionOffset(), 3);
  // A NUL in the pattern stands for itself, escaped or not.
  for (const std::string& pattern : {std::string("\0c", 2), std::string("\\\0c", 3), std::string("\\\\\0c", 4)}) {
    re->SetRegEx(pattern);
    re->SetSubject(std::string("a\0b\0c\\\0c", 8));
    ASSERT_TRUE(re->Match());
    // The first two patterns find the NUL at offset 4 with its c. The four-byte one is an escaped
    // backslash, NUL and c, so it needs the backslash at offset 6.
    EXPECT_EQ(re->MatchedExpressionOffset(), pattern.size() == 4 ? 6 : 4);
  }
  re->Free();
}

TEST(PerlRegEx, MatcherFailuresReadAsNoMatch) {
  TPerlRegEx* re = Create<TPerlRegEx>();
  // Backtracking through a megabyte recurses far beyond the stack: the limit stops it, and the
  // match answers false as for no match.
  re->SetRegEx("(?:a|b)*c");
  re->SetSubject(std::string(1 << 20, 'a'));
  EXPECT_FALSE(re->Match());
  EXPECT_EQ(re->MatchCount(), -1);
  EXPECT_EQ(re->Start(), 1);
  // So does the matcher's backtracking limit.
  re->SetRegEx("(a+)+[bc]");
  // Forty a's can be cut into runs in 2^39 ways, too many to try. The class at the end matters: a
  // single literal there would let PCRE refuse a short subject that lacks it without backtracking.
  re->SetSubject(std::string(40, 'a'));
  EXPECT_FALSE(re->Match());
  EXPECT_EQ(re->MatchCount(), -1);
  // A short subject of the same kind still matches.
  re->SetSubject(std::string(300, 'a') + "c");
  ASSERT_TRUE(re->Match());
  EXPECT_EQ(re->MatchedExpressionLength(), 301);
  re->Free();
}

TEST(PerlRegEx, CharacterTablesAreTheCLocaleOnes) {
  // A Brazilian locale in the host makes accented letters letters for the C run time; the
  // component's tables still keep \w to ASCII, as PCRE's own do.
  std::string saved = setlocale(LC_CTYPE, nullptr);
  // The second name is tried only if the first is refused. The locale belongs to the whole
  // process, so the saved one is put back right after the object is created, before an assertion
  // can leave the test.
  bool set = setlocale(LC_CTYPE, "Portuguese_Brazil.1252") || setlocale(LC_CTYPE, "pt_BR.CP1252");
  TPerlRegEx* re = Create<TPerlRegEx>();
  setlocale(LC_CTYPE, saved.c_str());
  if (!set) GTEST_LOG_(INFO) << "no Brazilian locale here; tables made under the C locale only";
  re->SetRegEx("\\w+");
  re->SetSubject("a\xE7\xE3o");
  ASSERT_TRUE(re->Match());
  EXPECT_EQ(re->MatchedExpression(), "a");
  re->SetOptions(base::preCaseLess);
  // In code page 1252 C7 is the capital of E7, so tables made under the Brazilian locale would
  // pair them here. The C locale has neither as a letter.
  re->SetRegEx("\xC7");
  re->SetSubject("a\xE7");
  EXPECT_FALSE(re->Match());
  re->Free();
}

// The walk table checked against Debian's PCRE build on the Linux side: for every exec of
// the walk, tests/host/perlregex_check.sh runs pcre_exec of libpcre3 with the same pattern,
// compile flags, subject, start offset and exec flags, and compares the vectors.
struct WalkCase {
  std::string pattern;
  base::TPerlRegExOptions options;
  base::TPerlRegExStates state;
  std::string subject;
};

// Some patterns appear twice with one option or state changed, so a lost flag shows as a wrong
// walk: a.c finds two matches in its subject, and three with preSingleLine, which lets the dot
// take the newline.
std::vector<WalkCase> WalkCases() {
  using namespace base;
  return {
      {"\\d+", 0, preNotEmpty, "a1 22 333 x4444"},
      {"(\\w+)@(\\w+)\\.com", 0, preNotEmpty, "ana@ex.com, bob@corp.com; x@y.org"},
      {"^\\w+", preMultiLine, preNotEmpty, "one two\nthree four\r\nfive"},
      {"^\\w+", 0, preNotEmpty, "one two\nthree"},
      {"\\w+$", preMultiLine, preNotEmpty, "ab cd\nef gh\n"},
      {"\\w+$", preDollarEndOnly, preNotEmpty, "ab cd\nef gh\n"},
      {"a.c", 0, preNotEmpty, "abc a\nc axc"},
      {"a.c", preSingleLine, preNotEmpty, "abc a\nc axc"},
      {"A B # comment\n C", preExtended, preNotEmpty, "ABC abc"},
      {"abc", preCaseLess, preNotEmpty, "ABC aBc abC"},
      {"a", preAnchored, preNotEmpty, "aab"},
      {"a+?", preUnGreedy, preNotEmpty, "aaa"},
      {"a+", preUnGreedy, preNotEmpty, "aaa"},
      {"x*", 0, 0, "axxbx"},
      {"x*", 0, preNotEmpty, "axxbx"},
      {"\\b", 0, 0, "ab cd"},
      {"(a)|(b)", 0, preNotEmpty, "cabd"},
      {"(?<year>\\d{4})-(?<m>\\d\\d)", 0, preNotEmpty, "2026-12 1999-01"},
      {"^a", 0, preNotBOL | preNotEmpty, "aa\na"},
      {"^a", preMultiLine, preNotBOL | preNotEmpty, "aa\na"},
      {"a$", 0, preNotEOL | preNotEmpty, "aa"},
      {"a$", preMultiLine, preNotEOL | preNotEmpty, "a\naa"},
      {"b\\x00c", 0, preNotEmpty, std::string("ab\0cb\0c", 7)},
      {"[\\x80-\\xff]+", 0, preNotEmpty, "caf\xE9 na\xEFve"},
      {"(a|ab)(c|bcd)(d*)", 0, preNotEmpty, "abcd abcd"},
      {"(?=(\\d\\d))", 0, 0, "12345"},
      {"\\Bx", 0, preNotEmpty, "xax bxx"},
  };
}

// The dash for an empty string keeps the space-separated fields in their places. The loop variable
// is unsigned because E9 as a negative char would index before the table.
std::string Hex(const std::string& s) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out.empty() ? "-" : out;
}

TEST(PerlRegExHost, WalksWrittenForTheLinuxSide) {
  std::string path = testsupport::Env("ZEL_REGEX_WALKS");
  if (path.empty()) GTEST_SKIP() << "run by tests/host/perlregex_check.sh";
  std::ofstream out(path, std::ios::binary);
  ASSERT_TRUE(out.good()) << path;
  // Entry i is the compile flag for option bit i. Bit 7 breaks the doubling, 0x200 following 64,
  // so the option word cannot be written out as it is.
  int flagsOf[8] = {1, 2, 4, 8, 16, 32, 64, 0x200};
  for (const WalkCase& c : WalkCases()) {
    TPerlRegEx* re = Create<TPerlRegEx>();
    re->SetRegEx(c.pattern);
    re->SetOptions(c.options);
    re->SetState(c.state);
    re->SetSubject(c.subject);
    int compileFlags = 0;
    for (int i = 0; i < 8; ++i)
      if (c.options & (1u << i)) compileFlags |= flagsOf[i];
    int execFlags = (c.state & base::preNotBOL ? 128 : 0) | (c.state & base::preNotEOL ? 256 : 0) |
                    (c.state & base::preNotEmpty ? 0x400 : 0);
    out << "case " << Hex(c.pattern) << ' ' << compileFlags << ' ' << Hex(c.subject) << '\n';
    for (int guard = 0; guard < 100; ++guard) {
      // Read before Match, which moves the start on.
      int start = re->Start();
      if (start > re->Stop()) break;
      bool found = re->Match();
      out << "exec " << (start - 1) << ' ' << execFlags << ' ' << re->MatchCount();
      // Each entry has a start and an end, hence twice the count. Subtracting 1 gives PCRE's
      // zero-based offsets, and an entry of 0 becomes -1. A failed match writes its count but no
      // offsets.
      for (int i = 0; found && i < 2 * re->MatchCount(); ++i) out << ' ' << (re->OffsetVector()[i] - 1);
      out << '\n';
      if (!found) break;
    }
    re->Free();
  }
  EXPECT_TRUE(out.good());
}

}  // namespace
