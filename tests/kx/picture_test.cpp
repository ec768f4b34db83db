// The picture-mask validator: the language's cases, its limits, and properties over random
// pictures and inputs (results that contradict each other, faults on mutated pictures), and
// pictures whose repetitions nest deep.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include "kxPict.h"
#include "testSupport.h"

using namespace kx;

namespace {

struct PicCase {
  const char* picture;
  bool autoFill;
  const char* input;
  TkxPicResult result;
  const char* output;  // the input as the matcher left it
};

// The result of the match and the input as the matcher left it.
void ExpectMatch(const PicCase& c) {
  TkxPictureValidator v(c.picture, c.autoFill);
  std::string s = c.input;
  EXPECT_EQ(v.Picture(s, c.autoFill), c.result) << c.picture << " / " << c.input;
  EXPECT_EQ(s, c.output) << c.picture << " / " << c.input;
}

TEST(KxPicture, LanguageCases) {
  const PicCase cases[] = {
      {"###-####", true, "555", picIncomplete, "555-"},
      {"###-####", true, "5551", picError, "5551"},
      {"###-####", true, "555-1234", picComplete, "555-1234"},
      {"###-####", true, "555-12345", picError, "555-12345"},
      {"###-####", false, "555 ", picIncomplete, "555-"},
      {"###-####", false, "555", picIncomplete, "555"},
      {"###-####", false, "55a", picError, "55a"},
      {"&&&", false, "abc", picComplete, "ABC"},
      {"~~", false, "AB", picComplete, "ab"},
      {"?", false, "\xe9", picComplete, "\xe9"},
      {"&", false, "\xe9", picComplete, "\xc9"},
      {"?", false, "1", picError, "1"},
      {"!!", false, "a1", picComplete, "A1"},
      {"@@", false, "a1", picComplete, "a1"},
      {"#[#]", false, "5", picComplete, "5"},
      {"#[#]", false, "55", picComplete, "55"},
      {"#[#]", false, "555", picError, "555"},
      {"*#", false, "1234567", picComplete, "1234567"},
      {"*#", false, "", picEmpty, ""},
      {"*#", false, "12a", picError, "12a"},
      {"*3#", false, "12", picIncomplete, "12"},
      {"*3#", false, "123", picComplete, "123"},
      {"*3#", false, "1234", picError, "1234"},
      {"{Mon,Tue,Wed}", false, "tu", picIncomplete, "Tu"},
      {"{Mon,Tue,Wed}", true, "tu", picComplete, "Tue"},
      {"{Mon,Tue,Wed}", true, "Tux", picError, "Tux"},
      {"{Mon,Tue,Wed}", false, "WED", picComplete, "Wed"},
      {"ab;", false, "a", picSyntax, "a"},
      {"[a", false, "a", picSyntax, "a"},
      {"a]", false, "a", picSyntax, "a"},
      {"{a", false, "", picSyntax, ""},
      {"ab*", false, "a", picSyntax, "a"},
      {"ab;*", false, "ab*", picComplete, "ab*"},
      {";#;?", false, "#?", picComplete, "#?"},
      {";#;?", false, "1?", picError, "1?"},
      {"(###) ###-####", true, "(", picIncomplete, "("},
      {"(###) ###-####", true, "(555", picIncomplete, "(555) "},
      {"#,##", false, "5", picComplete, "5"},
      {"#,##", false, "55", picError, "55"},  // the first alternative that matches wins
      {"*2{#-}", true, "1", picIncomplete, "1-"},
      {"*2{#-}", false, "1-2-", picComplete, "1-2-"},
      {"{#,##}[#]", false, "1", picComplete, "1"},
  };
  for (const auto& c : cases) ExpectMatch(c);
}

TEST(KxPicture, StatusOptionsAndTheThreeOperations) {
  const std::string bad255(255, '#');
  for (const std::string& bad : {std::string(), std::string("ab;"), std::string("[a"), std::string("x*"),
                                 std::string("*256#"), bad255}) {
    TkxPictureValidator v(bad, true);
    EXPECT_EQ(v.Status(), 1) << bad;
    std::string s = "anything";
    EXPECT_TRUE(v.IsValidInput(s, false)) << bad;  // a broken picture refuses no keystroke
    EXPECT_FALSE(v.IsValid("anything")) << bad;
    EXPECT_FALSE(v.IsValid("")) << bad;
  }
  TkxPictureValidator ok(std::string(254, '#'), false);
  EXPECT_EQ(ok.Status(), 0);
  EXPECT_TRUE(ok.IsValid(std::string(254, '7')));
  std::string tooLong(256, '7');
  TkxPictureValidator any("*#", false);
  EXPECT_EQ(any.Picture(tooLong, false), picSyntax);
  EXPECT_TRUE(any.IsValid(std::string(255, '7')));
  EXPECT_TRUE(TkxPictureValidator("*255#", false).IsValid(std::string(255, '1')));

  TkxPictureValidator fill("###-####", true);
  EXPECT_EQ(fill.Options(), 5);
  EXPECT_EQ(TkxPictureValidator("#", false).Options(), 4);
  std::string s = "555";
  EXPECT_TRUE(fill.IsValidInput(s, true));
  EXPECT_EQ(s, "555");
  EXPECT_TRUE(fill.IsValidInput(s, false));
  EXPECT_EQ(s, "555-");
  s = "5551";
  EXPECT_FALSE(fill.IsValidInput(s, false));
  EXPECT_TRUE(fill.IsValid(""));
  EXPECT_TRUE(fill.IsValid("555-1234"));
  EXPECT_FALSE(fill.IsValid("555-12"));
  EXPECT_FALSE(fill.IsValid("555"));
}

// Random pictures from the language's grammar.
class PictureMaker {
 public:
  explicit PictureMaker(uint32_t seed) : rng_(seed) {}
  // A picture within the validator's length limit (a longer one is a syntax failure, which
  // the properties below do not describe).
  std::string Make() {
    std::string p;
    do p = Seq(0);
    while (p.size() > kxPicMaxPicture);
    if (p.empty()) p = "#";
    return p;
  }
  std::string Input(size_t maxLen) {
    static const char chars[] = "0123456789abcXYZ -/:,;\xe9\xc7";
    std::string s;
    size_t n = rng_() % (maxLen + 1);
    for (size_t i = 0; i < n; ++i) s += chars[rng_() % (sizeof chars - 1)];
    return s;
  }
  std::mt19937& rng() { return rng_; }

 private:
  std::string Seq(int depth) {
    std::string s;
    int n = 1 + static_cast<int>(rng_() % 4);
    for (int i = 0; i < n; ++i) s += Element(depth);
    return s;
  }
  std::string Element(int depth) {
    static const char simple[] = "#?&~!@-/: aB";
    int k = static_cast<int>(rng_() % (depth < 3 ? 10 : 6));
    switch (k) {
      case 0: case 1: case 2: case 3: return std::string(1, simple[rng_() % (sizeof simple - 1)]);
      case 4: return std::string(";") + ",*{"[rng_() % 3];
      case 5: return "#";
      case 6: return "[" + Seq(depth + 1) + "]";
      case 7: {
        std::string g = "{" + Seq(depth + 1);
        while (rng_() % 2) g += "," + Seq(depth + 1);
        return g + "}";
      }
      case 8: return "*" + std::to_string(1 + rng_() % 3) + Element(depth + 1);
      default: return "*" + Element(depth + 1);
    }
  }
  std::mt19937 rng_;
};

TEST(KxPicture, APictureOverTheLengthLimitIsASyntaxFailure) {
  for (size_t length : {kxPicMaxPicture, kxPicMaxPicture + 1}) {
    TkxPictureValidator v(std::string(length, '#'), true);
    EXPECT_EQ(v.Status(), length > kxPicMaxPicture ? 1 : 0) << length;
  }
}

TEST(KxPicture, PropertiesOverRandomPicturesAndInputs) {
  PictureMaker maker(testsupport::TestSeed());
  int completes = 0;
  for (int p = 0; p < 1500; ++p) {
    std::string pic = maker.Make();
    TkxPictureValidator v(pic, true);
    ASSERT_EQ(v.Status(), 0) << pic;
    EXPECT_TRUE(v.IsValid("")) << pic;
    for (int k = 0; k < 20; ++k) {
      std::string in = maker.Input(12);
      std::string filled = in;
      TkxPicResult plain;
      {
        std::string copy = in;
        plain = v.Picture(copy, false);
      }
      TkxPicResult r = v.Picture(filled, true);
      if (filled.size() > in.size()) { EXPECT_NE(r, picError) << pic << " / " << in << " -> " << filled; }
      if (plain == picError) continue;
      if (r == picComplete) {
        ++completes;
        std::string again = filled;
        EXPECT_EQ(v.Picture(again, false), picComplete) << pic << " / " << filled;
        EXPECT_EQ(again, filled) << pic;
        EXPECT_TRUE(v.IsValid(filled)) << pic << " / " << filled;
      }
    }
  }
  EXPECT_GT(completes, 100);
}

// A text the matcher calls complete matches again as complete, as the matcher left it: the
// masked edit accepts it while typing and the check before post must not refuse it then.
TEST(KxPicture, CompleteResultsMatchAgainAsComplete) {
  const PicCase cases[] = {
      // A filled-in literal that the picture's repetition takes, leaving itself over.
      {"*{@#}a", true, "a", picIncomplete, "a"},
      {"*{@#}a", false, "a", picIncomplete, "a"},
      // A blank typed last stands for the literal; matched again, the optional group
      // before it takes that literal, and the text waits for the literal once more.
      {"#[?]B", false, "3 ", picIncomplete, "3B"},
      {"#[?]B", true, "3 ", picIncomplete, "3B"},
      {"#[?]B", false, "3BB", picComplete, "3BB"},
      {"#[?]B", false, "3B", picIncomplete, "3B"},
      {"*&a", false, "a ", picIncomplete, "AA"},
  };
  for (const auto& c : cases) {
    ExpectMatch(c);
    EXPECT_EQ(TkxPictureValidator(c.picture, c.autoFill).IsValid(c.output), c.result == picComplete)
        << c.picture << " / " << c.output;
  }
}

// Typed texts that stop inside the picture: the picture's own characters, digits, letters
// and blanks, often a blank last (a blank typed at a literal enters the literal).
std::string TypedText(std::mt19937& rng, const std::string& pic) {
  std::string in;
  const size_t len = 1 + rng() % 6;
  for (size_t i = 0; i < len; ++i) {
    switch (rng() % 4) {
      case 0: in += pic[rng() % pic.size()]; break;
      case 1: in += static_cast<char>('0' + rng() % 10); break;
      case 2: in += "abXY\xe9"[rng() % 5]; break;
      default: in += ' '; break;
    }
  }
  if (rng() % 2) in.back() = ' ';
  return in;
}

TEST(KxPicture, CompleteWithAutoFillMatchesAgainOverRandomPictures) {
  const uint32_t seed = testsupport::TestSeed();
  SCOPED_TRACE("seed " + std::to_string(seed));
  PictureMaker maker(seed);
  int completes = 0;
  for (int p = 0; p < 4000; ++p) {
    const std::string pic = maker.Make();
    TkxPictureValidator v(pic, true);
    for (int k = 0; k < 20; ++k) {
      const std::string typed = TypedText(maker.rng(), pic);
      std::string s = typed;
      if (v.Picture(s, true) != picComplete) continue;
      ++completes;
      std::string again = s;
      ASSERT_EQ(v.Picture(again, false), picComplete) << pic << " / '" << typed << "' -> '" << s << "'";
      ASSERT_EQ(again, s) << pic << " / '" << typed << "'";
      ASSERT_TRUE(v.IsValid(s)) << pic << " / '" << s << "'";
    }
  }
  EXPECT_GT(completes, 1000);
}

std::string Repeat(const std::string& piece, int times) {
  std::string s;
  for (int i = 0; i < times; ++i) s += piece;
  return s;
}

// Counted repetitions of elements that may match without taking input multiply: each level
// matches the level below as often as its count says. Each of these answers at once.
TEST(KxPicture, DeepNestedRepetitionsAnswer) {
  struct DeepCase {
    std::string picture;
    bool autoFill;
    std::string input;
    TkxPicResult result;
  };
  const DeepCase cases[] = {
      {"{" + Repeat("*3", 20) + "}", false, "x", picError},  // 42 characters, 3^20 rounds
      {Repeat("*9", 60) + "[#]", false, "x", picError},
      {Repeat("*3", 20) + "[a]-", true, "a-", picComplete},
      {Repeat("*255{", 24) + "[a],b" + Repeat("}", 24), false, std::string(200, 'a') + "c", picError},
      {Repeat("*9[", 40) + "#" + Repeat("]", 40), false, std::string(200, '1') + "x", picError},
  };
  for (const auto& c : cases) {
    TkxPictureValidator v(c.picture, c.autoFill);
    ASSERT_EQ(v.Status(), 0) << c.picture;
    std::string s = c.input;
    EXPECT_EQ(v.Picture(s, c.autoFill), c.result) << c.picture;
    EXPECT_EQ(s, c.input) << c.picture;
    EXPECT_EQ(v.IsValid(c.input), c.result == picComplete) << c.picture;
  }
}

TEST(KxPicture, MutatedPicturesAndInputsNeverFault) {
  PictureMaker maker(testsupport::TestSeed());
  static const char alphabet[] = "#?&~!@;*{}[],0123456789aZ -";
  for (int p = 0; p < 4000; ++p) {
    std::string pic = maker.Make();
    int edits = 1 + static_cast<int>(maker.rng()() % 4);
    for (int e = 0; e < edits; ++e) {
      size_t at = pic.empty() ? 0 : maker.rng()() % (pic.size() + 1);
      char c = alphabet[maker.rng()() % (sizeof alphabet - 1)];
      switch (maker.rng()() % 3) {
        case 0: pic.insert(at, 1, c); break;
        case 1: if (at < pic.size()) pic.erase(at, 1); break;
        default: if (at < pic.size()) pic[at] = c; break;
      }
    }
    TkxPictureValidator v(pic, maker.rng()() % 2 == 0);
    for (int k = 0; k < 5; ++k) {
      std::string in = maker.Input(20);
      TkxPicResult r = v.Picture(in, true);
      EXPECT_LE(static_cast<int>(r), static_cast<int>(picSyntax));
      if (v.Status() != 0) { EXPECT_EQ(r, picSyntax) << pic; }
      v.IsValid(in);
    }
  }
}

}  // namespace
