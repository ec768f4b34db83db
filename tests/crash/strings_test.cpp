// Text routines of the crash reporter.
#include <windows.h>

#include <gtest/gtest.h>

#include <climits>

#include "zelStrings.h"

using namespace zel;

namespace {

// One row of the search table. Positions and the result count from 1, so 0 means not found. The
// order of from and to sets the direction: from greater than to searches backward.
struct SearchCase {
  const char* sub;
  const char* s;
  int from, to;
  bool ignoreCase;
  int expected;
};

TEST(FindSubStr, RangeAndDirection) {
  // "ab" stands at 2 and 4 in "xabab". The range bounds where a match may start, not where it
  // ends: 4..4 finds the one covering 4 and 5. A bound past the end is clipped, but a forward
  // start below 1 is not: 0 and -3 both give 0.
  const SearchCase cases[] = {
      {"ab", "xabab", kLastPos, 1, false, 4},  // backward: the last occurrence
      {"ab", "xabab", 1, kLastPos, false, 2},  // forward: the first
      {"ab", "xabab", 3, 3, false, 0},         // "ba" starts at 3
      {"ab", "xabab", 4, 4, false, 4},
      {"ab", "xabab", 3, kLastPos, false, 4},
      {"ab", "xabab", 3, 1, false, 2},         // backward from 3
      {"ab", "xabab", 5, 5, false, 0},         // clipped: ab no longer fits at 5
      {"ab", "xabab", 9, 4, false, 4},         // from clipped down to 4
      {"ab", "xabab", 9, 5, false, 0},
      {"", "xabab", 1, kLastPos, false, 0},
      {"ab", "", 1, kLastPos, false, 0},
      {"ab", "xabab", 0, kLastPos, false, 0},
      {"ab", "xabab", 1, 0, false, 0},
      {"ab", "xabab", -3, kLastPos, false, 0},
      {"xababx", "xabab", 1, kLastPos, false, 0},
      {"xabab", "xabab", kLastPos, 1, false, 1},
      {"AB", "xabab", 1, kLastPos, false, 0},
      {"AB", "xabab", kLastPos, 1, true, 4},
      {"\xC4"
       "B",
       "x\xE4"
       "b",
       1, kLastPos, true, 2},  // Latin-1 capital A-umlaut folds to small a-umlaut
      {"\xD7", "\xF7", 1, kLastPos, true, 0},  // the multiplication sign does not fold
      {"\xDE", "\xFE", 1, kLastPos, true, 1},
      {"\xDF", "\xFF", 1, kLastPos, true, 0},
  };
  for (const SearchCase& c : cases) {
    SCOPED_TRACE(std::string(c.sub) + " in " + c.s + " " + std::to_string(c.from) + ".." +
                 std::to_string(c.to));
    int got = c.ignoreCase ? FindSubStrNoCase(c.sub, c.s, c.from, c.to)
                           : FindSubStrCase(c.sub, c.s, c.from, c.to);
    EXPECT_EQ(got, c.expected);
  }
}

TEST(FindSubStr, CoreOnRawBuffersWithZeroTerminatedLengths) {
  // The core routine counts from 0 and reports a miss as -1, unlike the wrappers, so a result of 0
  // here is a hit at the first character. A length of 0 means the buffer is measured up to its
  // zero. The second "one" starts at offset 8.
  const char text[] = "one two one";
  EXPECT_EQ(FindSubStrCore("one", 0, text, 0, 100, 0, false), 8);
  EXPECT_EQ(FindSubStrCore("one", 3, text, 11, 0, 100, false), 0);
  EXPECT_EQ(FindSubStrCore("ONE", 0, text, 0, 1, 100, true), 8);
  EXPECT_EQ(FindSubStrCore("one", 0, text, 5, 0, 100, false), 0);  // explicit length cuts
  // "two" covers offsets 4 to 6, but a length of 5 leaves just "one t", so the match no longer
  // fits.
  EXPECT_EQ(FindSubStrCore("two", 0, text, 5, 0, 100, false), -1);
  EXPECT_EQ(FindSubStrCore(nullptr, 0, text, 0, 0, 100, false), -1);
  // Bytes after an embedded zero are searched when the length is explicit.
  const std::string withZero("a\0bc", 4);
  // The 'b' has offset 2, hence position 3. The string was built with its size of 4, because a
  // plain literal would have ended at the zero.
  EXPECT_EQ(FindSubStrCase("bc", withZero), 3);
}

TEST(FindAnyOfChars, RangeAndDirection) {
  // The digits of "ab1c2d" stand at 3 and 5. The bounds follow the substring search: from 9 is
  // clipped to 2 in "12", while from 0 finds nothing.
  const CharSet digits = CharSet::Range('0', '9');
  struct {
    const char* s;
    int from, to, expected;
  } cases[] = {
      {"ab1c2d", 1, kLastPos, 3}, {"ab1c2d", kLastPos, 1, 5}, {"ab1c2d", 4, 4, 0},
      {"ab1c2d", 4, 6, 5},        {"ab1c2d", 4, 1, 3},        {"abcd", 1, kLastPos, 0},
      {"", 1, kLastPos, 0},       {"12", 0, 2, 0},            {"12", 9, 2, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.s);
    EXPECT_EQ(FindAnyOfChars(digits, c.s, c.from, c.to), c.expected);
  }
  // Code 255 is negative where char is signed, so the lookup has to treat it as unsigned to reach
  // the right bit.
  EXPECT_EQ(FindAnyOfChars(CharSet{'\xFF'}, "ab\xFF"), 3);
  EXPECT_EQ(FindAnyOfChars(CharSet(), "abc"), 0);
}

TEST(CharSetType, BitsAndMembers) {
  CharSet s("az");
  // The chained call must act on s itself. If Add returned a copy, the second character would be
  // lost and the check for code 255 would fail.
  s.Add('\0').Add('\xFF');
  EXPECT_TRUE(s.Contains('a'));
  EXPECT_TRUE(s.Contains('z'));
  EXPECT_TRUE(s.Contains('\0'));
  EXPECT_TRUE(s.Contains('\xFF'));
  EXPECT_FALSE(s.Contains('b'));
  EXPECT_EQ(s.Bits()[0], 0x01);            // code 0
  // A code's byte is code / 8 and its bit is code % 8: 'a' is 97, so byte 12, bit 1, value 2.
  // Comparing the whole byte also shows that no neighbouring code was set.
  EXPECT_EQ(s.Bits()['a' >> 3], 1 << ('a' & 7));
  EXPECT_EQ(s.Bits()[31], 0x80);           // code 255
  s.Remove('a');
  EXPECT_FALSE(s.Contains('a'));
  EXPECT_TRUE((CharSet{'x'} | CharSet{'y'}).Contains('y'));
  EXPECT_TRUE(CharSet().Empty());
  static_assert(sizeof(CharSet) == 32, "a character set is 256 bits");
}

// One row of the replacement table. The found flag reports that a match occurred, not that the
// text changed: replacing "a" by "a" gives true with the same text.
struct ReplaceCase {
  const char* s;
  const char* find;
  const char* replace;
  bool ignoreCase, rescan;
  const char* expected;
  bool found;
};

TEST(Replace, Table) {
  // Without rescan the search goes on behind the inserted text: "aaaa" with "aa" to "a" handles
  // two pairs and gives "aa". With rescan it shrinks through "aaa" and "aa" to "a". An empty find
  // string matches nothing and leaves the text alone.
  const ReplaceCase cases[] = {
      {"aaa", "a", "aa", false, false, "aaaaaa", true},
      {"A::B::C", "::", ".", false, false, "A.B.C", true},
      {"abc", "x", "y", false, false, "abc", false},
      {"abc", "", "y", false, false, "abc", false},
      {"", "a", "y", false, false, "", false},
      {"aXa", "x", "-", false, false, "aXa", false},
      {"aXa", "x", "-", true, false, "a-a", true},
      {"a\xC4z", "\xE4", "ae", true, false, "aaez", true},
      {"aaaa", "aa", "a", false, false, "aa", true},
      {"abab", "ab", "", false, false, "", true},
      // With rescan the inserted text takes part in the next match.
      {"aaaa", "aa", "a", false, true, "a", true},
      {"a    b", "  ", " ", false, true, "a b", true},
      {"xyyy", "xy", "x", false, true, "x", true},
      {"abcc", "bc", "b", false, true, "ab", true},
      // A replacement that contains find does not feed itself: the loop ends.
      {"aaa", "a", "aa", false, true, "aaaaaa", true},
      {"a", "a", "a", false, true, "a", true},
      {"a\nb\n", "\n", "\r\n", false, true, "a\r\nb\r\n", true},
      {"xax", "a", "bab", false, true, "xbabx", true},
      {"AbA", "a", "A", true, true, "AbA", true},
  };
  for (const ReplaceCase& c : cases) {
    SCOPED_TRACE(std::string(c.s) + " / " + c.find + " -> " + c.replace +
                 (c.rescan ? " rescan" : ""));
    // The routines edit their argument in place, so each row works on a fresh copy.
    std::string s = c.s;
    bool found = c.ignoreCase ? ReplaceAllNoCase(s, c.find, c.replace, c.rescan)
                              : ReplaceAllCase(s, c.find, c.replace, c.rescan);
    EXPECT_EQ(s, c.expected);
    EXPECT_EQ(found, c.found);
  }
}

TEST(Editing, TrimRemoveCollapse) {
  // Characters are stripped at both ends while inner blanks stay. The last two rows mark the
  // border: code 0x20 goes, 0x21 stays.
  struct {
    const char* in;
    const char* out;
  } trims[] = {{" \t a b \r\n", "a b"}, {" \t \t ", ""}, {"", ""}, {"x", "x"},
               {"\x01x\x20", "x"},     {"\x21x", "\x21x"}};
  for (const auto& c : trims) {
    std::string s = c.in;
    TrimCharSet(s);
    EXPECT_EQ(s, c.out);
  }
  std::string s = "a-b_c-";
  EXPECT_TRUE(RemoveCharSet(s, CharSet("-_")));
  EXPECT_EQ(s, "abc");
  // The result tells whether something was removed. The text has no listed character left, so a
  // second call returns false and changes nothing.
  EXPECT_FALSE(RemoveCharSet(s, CharSet("-_")));
  EXPECT_EQ(s, "abc");

  struct {
    const char* in;
    const char* out;
  } collapses[] = {{"  a   b  ", "a b"}, {"   ", ""}, {"", ""}, {"ab", "ab"}, {" a", "a"}};
  for (const auto& c : collapses) {
    std::string t = c.in;
    // Runs shrink to one character, and runs at either end vanish altogether, so a text of blanks
    // becomes empty.
    CollapseChar(t, ' ');
    EXPECT_EQ(t, c.out) << c.in;
  }
}

TEST(Editing, DeleteKeepRight) {
  // The index counts from 1, so 2 and 3 take out "bcd". A count past the end is cut to what is
  // there, but an index outside the text deletes nothing; index 0 is not read as 1.
  EXPECT_EQ(DeleteCopy("abcdef", 2, 3), "aef");
  EXPECT_EQ(DeleteCopy("abcdef", 5, 100), "abcd");
  EXPECT_EQ(DeleteCopy("abcdef", 0, 2), "abcdef");
  EXPECT_EQ(DeleteCopy("abcdef", 7, 2), "abcdef");
  EXPECT_EQ(DeleteCopy("abcdef", 2, 0), "abcdef");
  EXPECT_EQ(DeleteCopy("abcdef", 2, -1), "abcdef");

  // Unlike DeleteCopy, an index below 1 is taken as 1 and the count keeps its full size: -4 with 1
  // gives "a", and 0 with 2 gives "ab".
  struct {
    int index, count;
    const char* out;
  } mids[] = {{2, 3, "bcd"}, {0, 2, "ab"}, {5, 10, "ef"}, {7, 1, ""}, {2, 0, ""}, {-4, 1, "a"}};
  for (const auto& c : mids) {
    std::string s = "abcdef";
    KeepMid(s, c.index, c.count);
    EXPECT_EQ(s, c.out) << c.index << "," << c.count;
  }
  EXPECT_EQ(RightPart("abcdef", 2), "ef");
  EXPECT_EQ(RightPart("abcdef", 6), "abcdef");
  EXPECT_EQ(RightPart("abcdef", 9), "abcdef");
  EXPECT_EQ(RightPart("abcdef", 0), "");
  EXPECT_EQ(RightPart("abcdef", -1), "");
}

TEST(Case, TablesAndComparisons) {
  // Case folding: A-Z and 0xC0-0xDE except 0xD7 move up by 0x20.
  for (int c = 0; c < 256; ++c) {
    bool upper = (c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7);
    // The cast keeps codes from 128 up positive; a signed char would compare as a negative number.
    EXPECT_EQ(static_cast<unsigned char>(LowerCaseChar(char(c))), upper ? c + 0x20 : c) << c;
  }
  EXPECT_EQ(UpCaseCharLatin1('a'), 'A');
  EXPECT_EQ(UpCaseCharLatin1('\xE4'), '\xC4');
  EXPECT_EQ(UpCaseCharLatin1('\xF6'), '\xD6');
  EXPECT_EQ(UpCaseCharLatin1('\xFC'), '\xDC');
  // Upper-casing is therefore no inverse of LowerCaseChar, which does map 0xC9 to 0xE9.
  EXPECT_EQ(UpCaseCharLatin1('\xE9'), '\xE9');  // only the three umlauts
  EXPECT_EQ(UpCaseCharLatin1('A'), 'A');
  EXPECT_EQ(UpperCaseLatin1("ab\xE4\xF6\xFC\xE9z1"), "AB\xC4\xD6\xDC\xE9Z1");
  // LowerCaseLatin1 leaves 0xC9 as it is although LowerCaseChar folds it, so the two can't be
  // swapped without changing results for accented letters.
  EXPECT_EQ(LowerCaseLatin1("AB\xC4\xD6\xDC\xC9Z1"), "ab\xE4\xF6\xFC\xC9z1");

  EXPECT_TRUE(EqualTextNoCase("", ""));
  EXPECT_TRUE(EqualTextNoCase("Ab\xC4", "aB\xE4"));
  EXPECT_FALSE(EqualTextNoCase("ab", "abc"));
  EXPECT_FALSE(EqualTextNoCase("ab", "ac"));
  EXPECT_TRUE(StartsWithCase("", "abc"));
  EXPECT_TRUE(StartsWithCase("", ""));
  EXPECT_TRUE(StartsWithCase("ab", "abc"));
  EXPECT_FALSE(StartsWithCase("AB", "abc"));
  EXPECT_FALSE(StartsWithCase("abcd", "abc"));
  EXPECT_TRUE(StartsWithNoCase("AB", "abc"));
  EXPECT_FALSE(StartsWithNoCase("abcd", "ABC"));
}

TEST(Numbers, PaddingAndDecimal) {
  // A positive width pads on the left, a negative one on the right, and a width that is too small
  // never cuts digits. A '0' fill on the left goes behind the minus sign, "-005", while a blank
  // goes before it, "  -5". On the right, zeros change how the number reads: -5 becomes "-500".
  struct {
    int32_t value;
    int width;
    char fill;
    const char* out;
  } cases[] = {
      {-5, 4, '0', "-005"}, {-5, 4, ' ', "  -5"}, {7, -3, ' ', "7  "}, {-5, -4, '0', "-500"},
      {123, 2, '0', "123"}, {0, 1, '0', "0"},     {0, 3, '0', "000"},  {42, 0, '*', "42"},
      {INT32_MIN, 0, ' ', "-2147483648"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out);
    EXPECT_EQ(IntToTextPadded(c.value, c.width, c.fill), c.out);
  }
  EXPECT_EQ(IntToText(0), "0");
  EXPECT_EQ(IntToText(-17), "-17");
  // The smallest value has no positive counterpart in 64 bits, so its digits can't be had by plain
  // signed negation.
  EXPECT_EQ(Int64ToText(INT64_MIN), "-9223372036854775808");
  EXPECT_EQ(Int64ToText(INT64_MAX), "9223372036854775807");
  EXPECT_EQ(UIntToTextPadded(4294967295u, 12, '0'), "004294967295");
  EXPECT_EQ(UInt64ToTextPadded(18446744073709551615ull, -22, '.'), "18446744073709551615..");
  EXPECT_EQ(PadText("ab", 4, '.'), "..ab");
  EXPECT_EQ(PadText("ab", -4, '.'), "ab..");
  EXPECT_EQ(PadText("abc", 2, '.'), "abc");
  std::string s = "-9";
  // The number is how many fill characters to add, not the final width: "-9" grows by two to
  // "-009".
  PadToWidth(s, 2, true, '0');
  EXPECT_EQ(s, "-009");
  s = "-9";
  PadToWidth(s, 2, true, 'x');
  EXPECT_EQ(s, "xx-9");
  s = "-9";
  PadToWidth(s, 0, true, '0');
  EXPECT_EQ(s, "-9");
  EXPECT_EQ(SignText(true), "+");
  EXPECT_EQ(SignText(false), "-");
  EXPECT_EQ(PCharLength("abc"), 3u);
  EXPECT_EQ(PCharLength(""), 0u);
  EXPECT_EQ(PCharLength(nullptr), 0u);
}

TEST(Numbers, Hexadecimal) {
  EXPECT_EQ(IntToHexText(0), "0");
  EXPECT_EQ(IntToHexText(0xDEADBEEF), "deadbeef");
  EXPECT_EQ(Int64ToHexText(0x1A), "1a");
  EXPECT_EQ(Int64ToHexText(0x100000002ull), "100000002");
  EXPECT_EQ(Int64ToHexText(0xABC00000000ull), "abc00000000");
  // The width counts digits without the "$", so width 8 gives nine characters. A fill that is
  // itself a hex digit goes between "$" and the number, as in "$aaff"; a blank goes before the
  // "$".
  struct {
    uint32_t value;
    int width;
    char fill;
    const char* out;
  } cases[] = {
      {0x1A2B, 8, '0', "$00001a2b"}, {0x1A2B, 8, ' ', "    $1a2b"}, {0, 1, '0', "$0"},
      {0x1A2B, -6, '0', "$1a2b00"},  {0x1A2B, -6, ' ', "$1a2b  "},  {0x1A2B, 2, '0', "$1a2b"},
      {0x1A2B, 0, ' ', "$1a2b"},     {0xff, 4, 'a', "$aaff"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out);
    EXPECT_EQ(IntToHexPadded(c.value, c.width, c.fill), c.out);
  }
  EXPECT_EQ(Int64ToHexPadded(0x123456789ull, 16, '0'), "$0000000123456789");
  EXPECT_EQ(Int64ToHexPadded(0x123456789ull, 1, '0'), "$123456789");

  // Unknown characters count as digit 0, so "zz1" is 1. Digits aren't held to the base: decimal
  // "1a" is 1 * 10 + 10 = 20. Values wrap at 32 bits, so "100000001" loses its top digit and gives
  // 1.
  struct {
    bool isHex;
    const char* text;
    int32_t value;
  } parses[] = {
      {true, "1a2B", 0x1A2B}, {true, "-10", -16},         {false, "123", 123},
      {false, "-42", -42},    {true, "zz1", 1},           {false, "1a", 20},  // no validation
      {true, "", 0},          {true, "ffffffff", -1},     {true, "100000001", 1},
  };
  for (const auto& c : parses) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(HexTextToInt(c.isHex, c.text), c.value);
  }
  // The third argument limits how many characters are read.
  EXPECT_EQ(HexTextToInt(true, "12345", 2), 0x12);
  EXPECT_EQ(HexTextToInt(true, nullptr, 4), 0);
  EXPECT_EQ(HexDigitValue('g'), 0);
  EXPECT_EQ(HexDigitValue('F'), 15);
}

TEST(Fields, CountsAndItems) {
  // The count is the separators plus one, so a trailing separator adds an empty field; an empty
  // string is the exception with 0.
  struct {
    const char* s;
    int count;
  } counts[] = {{"a,b,", 3}, {"", 0}, {"a", 1}, {",", 2}, {"a,b,c", 3}};
  for (const auto& c : counts) EXPECT_EQ(FieldCount(c.s, ','), c.count) << c.s;

  // An empty field and an index out of range both give "": compare 3 and 4 for "a,b,". FieldCount
  // tells them apart.
  struct {
    const char* s;
    int index;
    const char* field;
  } fields[] = {{"a,b,", 3, ""},   {"a,b,", 1, "a"}, {"a,b,", 2, "b"},   {"a,b,", 4, ""},
                {"a,b,", 0, ""},   {"a,b,", -1, ""}, {"abc", 1, "abc"}, {"", 1, ""},
                {"x,,y", 2, ""},   {"x,,y", 3, "y"}};
  for (const auto& c : fields) EXPECT_EQ(FieldOfList(c.s, c.index, ','), c.field) << c.s << c.index;

  // A hit counts when it is bounded by separators or the ends of the list. The search must go on
  // after a failed hit, or "bar" would be missed in "xbar|bar". An item may itself hold a
  // separator, as "a|b" does.
  struct {
    const char* list;
    const char* item;
    bool noCase, expected;
  } items[] = {
      {"Foo|bar", "BAR", true, true},     {"Foobar", "bar", true, false},
      {"Foo|bar", "BAR", false, false},   {"Foo|bar", "bar", false, true},
      {"Foo|bar", "Foo", false, true},    {"Foo|bar|baz", "ba", false, false},
      {"xbar|bar", "bar", false, true},   {"barx|y", "bar", false, false},
      {"a|b", "", false, false},          {"", "a", false, false},
      {"a|b|c", "a|b", false, true},
  };
  for (const auto& c : items) {
    SCOPED_TRACE(std::string(c.item) + " in " + c.list);
    EXPECT_EQ(c.noCase ? IsListItemNoCase(c.list, c.item, '|') : IsListItemCase(c.list, c.item, '|'),
              c.expected);
  }
}

TEST(Sizes, ByteSizeToText) {
  // The sign is dropped and decimals are cut, not rounded: 0xFFFFF is one byte short of 1 MB and
  // shows 1023,99 KB. GB is the largest unit, so 5 << 40 gives 5120 GB.
  struct {
    int64_t size;
    const char* text;
  } cases[] = {
      {1536, "1,50 KB"},          {1024, "1,00 KB"},         {1023, "1023 Bytes"},
      {0, "0 Bytes"},             {-1536, "1,50 KB"},        {-1023, "1023 Bytes"},
      {0xFFFFF, "1023,99 KB"},    {0x100000, "1,00 MB"},     {0x180000, "1,50 MB"},
      {0x40000000, "1,00 GB"},    {0x3FFFFFFF, "1023,99 MB"}, {5LL << 40, "5120,00 GB"},
      {INT64_MIN, "8589934592,00 GB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ByteSizeToText(c.size, ','), c.text);
  }
  // The one-argument form uses the thread locale's separator, read once.
  char sep = LocaleDecimalSeparator();
  EXPECT_EQ(LocaleDecimalSeparator(), sep);
  char buf[8] = {};
  // The returned length includes the closing zero, so more than 1 means there is a separator to
  // compare; 0 means the call failed.
  if (GetLocaleInfoA(GetThreadLocale(), LOCALE_SDECIMAL, buf, sizeof buf) > 1) {
    EXPECT_EQ(sep, buf[0]);
  }
  // The std::string is needed because adding a char to a literal would move the pointer instead of
  // joining text.
  EXPECT_EQ(ByteSizeToText(1536), std::string("1") + sep + "50 KB");
}

TEST(SystemTexts, ErrorCodeToText) {
  // The system's own message, on one line.
  char* raw = nullptr;
  // With ALLOCATE_BUFFER the system stores the address of its own block in raw, hence the cast;
  // LocalFree must release it. Inserts are ignored because no arguments are passed for them.
  FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS |
                     FORMAT_MESSAGE_FROM_SYSTEM,
                 nullptr, ERROR_FILE_NOT_FOUND, 0x400, reinterpret_cast<char*>(&raw), 0, nullptr);
  ASSERT_NE(raw, nullptr);
  // Each carriage return becomes a blank and each line feed is dropped, so a CR LF pair leaves one
  // blank, also at the end of the message.
  std::string expected;
  for (const char* p = raw; *p; ++p)
    if (*p != '\n') expected += *p == '\r' ? ' ' : *p;
  LocalFree(raw);
  std::string text = ErrorCodeToText(ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(text, expected);
  EXPECT_EQ(text.find('\n'), std::string::npos);
  EXPECT_EQ(text.find('\r'), std::string::npos);
  // A status code (top bits set) is converted to its error code first.
  EXPECT_EQ(ErrorCodeToText(0xC0000005u), ErrorCodeToText(ERROR_NOACCESS));
  // The low 16 bits of this HRESULT hold the Win32 code, here 5.
  EXPECT_EQ(ErrorCodeToText(0x80070005u), ErrorCodeToText(ERROR_ACCESS_DENIED));
  // No message: a sentence and the code in hexadecimal.
  EXPECT_EQ(ErrorCodeToText(0x3FFFFF01u), "No system message exists for the error code $3fffff01");
  // A status without an error code keeps its own number.
  EXPECT_EQ(ErrorCodeToText(0xE0FFFF01u), "No system message exists for the error code $e0ffff01");
  // The network range loads its message library when present, and still answers.
  EXPECT_FALSE(ErrorCodeToText(2102).empty());
}

TEST(SystemTexts, WideAndScrambled) {
  // The bytes are UTF-16 with the low byte first. The explicit length of 4 keeps the zeros in the
  // expected string.
  EXPECT_EQ(AnsiToWideText("a\xE9", false), std::string("a\0\xE9\0", 4));
  // The flag appends a two-byte zero: two bytes for 'a' and two for the end.
  EXPECT_EQ(AnsiToWideText("a", true), std::string("a\0\0\0", 4));
  EXPECT_EQ(AnsiToWideText("", false), "");
  EXPECT_EQ(UnscrambleName(UnscrambleName("kernel32.dll")), "kernel32.dll");
  // The round trip above would also pass if the routine changed nothing; this check rules that
  // out.
  EXPECT_NE(UnscrambleName("kernel32.dll"), "kernel32.dll");
  // As a constexpr object, the name is converted at compile time, and it must match what
  // UnscrambleName yields at run time.
  static constexpr ScrambledText name("ntdll.dll");
  EXPECT_EQ(name.Text(), "ntdll.dll");
  EXPECT_EQ(name.Scrambled(), UnscrambleName("ntdll.dll"));
}

}  // namespace
