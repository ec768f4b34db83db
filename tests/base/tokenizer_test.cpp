// Splitting texts into tokens and reading them one after another.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "StringTokenizer.h"
#include "SysUtils.h"

namespace {

using Tokens = std::vector<std::string>;

// Takes the tokenizer by reference and uses it up, so each expected list below needs a new one.
Tokens ReadAll(base::TStringTokenizer& t) {
  Tokens out;
  while (t.HasMoreTokens()) out.push_back(t.NextToken());
  return out;
}

struct TokenCase {
  const char* text;
  const char* delimiter;
  Tokens dropEmpty;
  Tokens keepEmpty;
};

TEST(StringTokenizer, Splits) {
  // The delimiter is matched as a whole, not as a set of characters: "a<<>>b" splits at the inner
  // "<>" into "a<" and ">b". With empty tokens kept, "a;b;;" becomes the lines a, b and one empty
  // line; the last break adds nothing.
  const TokenCase cases[] = {
      {"a;;b", ";", {"a", "b"}, {"a", "", "b"}},
      {"a;b;c", ";", {"a", "b", "c"}, {"a", "b", "c"}},
      // The delimiters become line breaks and the text is read as lines: a break at the very
      // end adds no empty token, and line breaks of the text end tokens too.
      {";a;", ";", {"a"}, {"", "a"}},
      {"a;b;;", ";", {"a", "b"}, {"a", "b", ""}},
      {"abc", ";", {"abc"}, {"abc"}},
      {"", ";", {}, {}},
      {";", ";", {}, {""}},
      {";;", ";", {}, {"", ""}},
      {"a<>b<><>c", "<>", {"a", "b", "c"}, {"a", "b", "", "c"}},
      {"a<b>c", "<>", {"a<b>c"}, {"a<b>c"}},
      {"a<<>>b", "<>", {"a<", ">b"}, {"a<", ">b"}},
      {"linha 1\r\nlinha 2 x", " ", {"linha", "1", "linha", "2", "x"}, {"linha", "1", "linha", "2", "x"}},
      {"a;\nb", ";", {"a", "b"}, {"a", "b"}},
      {"a\n;b", ";", {"a", "b"}, {"a", "", "b"}},
      {"a\rb\n\nc", ";", {"a", "b", "c"}, {"a", "b", "", "c"}},
      {"at Foo.Bar  (unit.pas:12)", " ",
       {"at", "Foo.Bar", "(unit.pas:12)"}, {"at", "Foo.Bar", "", "(unit.pas:12)"}},
  };
  for (const TokenCase& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.text + "\" at \"" + c.delimiter + "\"");
    base::TStringTokenizer dropping(c.text, c.delimiter);
    // Count is checked against the list without empty tokens, the default when no flag is passed.
    EXPECT_EQ(dropping.Count(), int(c.dropEmpty.size()));
    EXPECT_EQ(ReadAll(dropping), c.dropEmpty);
    base::TStringTokenizer keeping(c.text, true, c.delimiter);
    EXPECT_EQ(ReadAll(keeping), c.keepEmpty);
    base::TStringTokenizer explicitDrop(c.text, false, c.delimiter);
    EXPECT_EQ(ReadAll(explicitDrop), c.dropEmpty);
  }
}

TEST(StringTokenizer, EmptyDelimiterIsRefused) {
  for (bool keepEmpty : {false, true}) {
    try {
      base::TStringTokenizer t("a;b", keepEmpty, "");
      // Reached only if the constructor accepts the empty delimiter; FAIL then returns from the
      // test.
      FAIL() << "no exception";
    } catch (const vcl::Exception& e) {
      EXPECT_EQ(e.ClassName(), "Exception");
      // The accented letter is one byte, 0xE1. Typed directly in a UTF-8 source it would be two
      // and not match.
      EXPECT_EQ(e.Message(), "Delimitador inv\xE1lido.");
    }
  }
}

TEST(StringTokenizer, ReadingPastTheLastTokenFailsWithTheListIndexError) {
  const struct {
    const char* text;
    int count;
  } cases[] = {{"a b c", 3}, {"", 0}, {"   ", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    base::TStringTokenizer t(c.text, " ");
    // Reads exactly the valid tokens, leaving the next index equal to count.
    for (int i = 0; i < c.count; ++i) t.NextToken();
    // Every further read fails with the index it asked for and reads nothing.
    for (int attempt = 0; attempt < 2; ++attempt) {
      try {
        t.NextToken();
        FAIL() << "no exception";
      } catch (const vcl::Exception& e) {
        EXPECT_EQ(e.ClassName(), "EStringListError");
        // A failed read still advances the index: after the three tokens of "a b c" the errors
        // name 3, then 4.
        EXPECT_EQ(e.Message(), "\xCDndice da lista fora dos limites (" + std::to_string(c.count + attempt) + ")");
      }
    }
    // Must stay false although the index has now passed the count.
    EXPECT_FALSE(t.HasMoreTokens());
  }
}

TEST(StringTokenizer, ClassMetadata) {
  base::TStringTokenizer t("x", ";");
  EXPECT_EQ(t.ClassName(), "TStringTokenizer");
  EXPECT_TRUE(t.InheritsFrom("TObject"));
}

}  // namespace
