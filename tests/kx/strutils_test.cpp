// The set's tokenizer and string helpers.
#include <gtest/gtest.h>

#include "kxStrUtils.h"

using namespace kx;

namespace {

struct TokenCase {
  const char* text;
  // A word as delimiter matches in either case but has to stand apart: "AND" splits "x and y" and
  // leaves "xandy" whole.
  const char* delim;
  // Tokens and positions after each call, starting at Pos 1.
  std::vector<std::pair<std::string, int>> steps;
};

TEST(KxStrUtils, NextTokenWalksListsOfBothDelimiterKinds) {
  const TokenCase cases[] = {
      {"A;B;C", ";", {{"A", 3}, {"B", 5}, {"C", -1}, {"", -1}}},
      {"A;;B", ";", {{"A", 3}, {"", 4}, {"B", -1}}},
      {"A;", ";", {{"A", 3}, {"", -1}}},
      {"x and y", "AND", {{"x", 7}, {"y", -1}}},
      {"xandy", "AND", {{"xandy", -1}}},
      {"a\tb", "\t", {{"a", 3}, {"b", -1}}},
      {"a  b", "", {{"a", 4}, {"b", -1}}},
      {"", ";", {{"", -1}}},
  };
  for (const auto& c : cases) {
    int pos = 1;
    // The steps share one pos, so each call resumes where the last one stopped. A trailing
    // delimiter still owes a token: "A;" gives "A" with pos 3, then an empty token with pos -1.
    for (const auto& [token, after] : c.steps) {
      EXPECT_EQ(kxNextToken(c.text, c.delim, pos), token) << c.text;
      EXPECT_EQ(pos, after) << c.text << " token " << token;
    }
  }
  // A start below 1 yields an empty token and leaves pos alone, which keeps the -1 of a finished
  // walk stable.
  for (int start : {0, -5}) {
    int pos = start;
    EXPECT_EQ(kxNextToken("A;B", ";", pos), "");
    EXPECT_EQ(pos, start);
  }
}

TEST(KxStrUtils, SplitReplaceTrimAndCharHelpers) {
  vcl::TStringList list;
  list.Add("old");
  // The split replaces what the list held, and empty text still makes one empty item.
  kxSplitToList("", '\t', list);
  EXPECT_EQ(list.ToVector(), std::vector<std::string>({""}));
  kxSplitToList("a\tb\t", '\t', list);
  EXPECT_EQ(list.ToVector(), std::vector<std::string>({"a", "b", ""}));

  EXPECT_EQ(kxReplaceChar("A~B~", '~', '\r'), "A\rB\r");
  // Replacing a character by itself has to end, which a loop searching until none is left would
  // not.
  EXPECT_EQ(kxReplaceChar("aaa", 'a', 'a'), "aaa");

  std::string t = "abc;; \t";
  kxTrimTrailingSet(t, kxMakeCharSet("; \t"));
  EXPECT_EQ(t, "abc");
  t = ";;";
  kxTrimTrailingSet(t, kxMakeCharSet(";"));
  EXPECT_EQ(t, "");

  EXPECT_TRUE(kxSameTextCI("CustNo", "CUSTNO"));
  EXPECT_FALSE(kxSameTextCI("\xe7", "\xc7"));  // only ASCII letters fold
  EXPECT_EQ(kxCountChar("a;b;;c", ';'), 3);
  // Both helpers cut at the first '=', and without one both return empty text, not the whole
  // string.
  EXPECT_EQ(kxTextAfterChar("key=val=x", '='), "val=x");
  EXPECT_EQ(kxTextBeforeChar("key=val=x", '='), "key");
  EXPECT_EQ(kxTextAfterChar("none", '='), "");
  EXPECT_EQ(kxTextBeforeChar("none", '='), "");
}

// The folder and drive go first, so the dot in "dir.x" does not count; a name without a dot gives
// an empty result.
TEST(KxStrUtils, StripExtensionKeepsTheNameBeforeItsFirstDot) {
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\Apps\\my.prog.exe", "my"}, {"README", ""}, {"D:app.exe", "app"},
      {"C:\\dir.x\\noext", ""},         {".hidden", ""}, {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(kxStripExtension(in), out) << in;
}

}  // namespace
