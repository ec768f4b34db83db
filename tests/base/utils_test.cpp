// String utilities, S/N Booleans, accent removal, file versions and the exception class.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Classes.h"
#include "VtxUtils.h"
#include "vuvuDadozavav.h"
// After the class library's headers: <windows.h> defines names such as RegisterClass as macros.
#include "testSupport.h"

namespace {

// Compares each helper's result with literal expected values, mostly by walking a table of cases
// inside one test. SCOPED_TRACE names the current case, since a failed EXPECT inside a loop shows
// only the shared source line. The file version tests go further and make their own input:
// ProgramWithVersion stamps a copy of the running program, and the test then reads the numbers
// back through GetFileVersionText. Text literals hold single-byte accented characters written as
// hex escapes, so the results don't depend on how this source file is encoded.
struct PadCase {
  const char* text;
  int length;
  char fill;
  const char* left;
  const char* right;
};

TEST(Padding, LeftAndRight) {
  // The length is exact, not a minimum: "ABC" to 2 is cut to its first two characters by both
  // functions, so even PadLeft drops the end of the text. Zero and negative lengths give an empty
  // text.
  const PadCase cases[] = {
      {"ABC", 2, ' ', "AB", "AB"},
      {"7", 3, '0', "007", "700"},
      {"ABC", 3, '*', "ABC", "ABC"},
      {"ABC", 6, ' ', "   ABC", "ABC   "},
      {"", 2, '-', "--", "--"},
      {"ABC", 0, ' ', "", ""},
      {"ABC", -4, ' ', "", ""},
  };
  for (const PadCase& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " to " + std::to_string(c.length));
    EXPECT_EQ(base::PadLeft(c.text, c.length, c.fill), c.left);
    EXPECT_EQ(base::PadRight(c.text, c.length, c.fill), c.right);
  }
  // Without a fill argument both functions pad with blanks.
  EXPECT_EQ(base::PadLeft("12", 4), "  12");
  EXPECT_EQ(base::PadRight("12", 4), "12  ");
}

TEST(Padding, ReplicateSpacesAndChoice) {
  EXPECT_EQ(base::Replicate('=', 4), "====");
  EXPECT_EQ(base::Replicate('=', 0), "");
  EXPECT_EQ(base::Replicate('=', -1), "");
  EXPECT_EQ(base::Spaces(3), "   ");
  EXPECT_EQ(base::Spaces(0), "");
  EXPECT_EQ(base::IIf(true, "True", "False"), "True");
  EXPECT_EQ(base::IIf(false, "True", "False"), "False");
}

struct ReplaceCase {
  const char* text;
  const char* oldText;
  const char* newText;
  const char* expected;
};

// Shared by the single-text test and the string-list test, so both functions must agree on every
// case. In "aaaa" the matches at 0 and 2 each become "a", giving "aa"; scanning the result again
// would shrink it to "a".
const ReplaceCase kReplaceCases[] = {
    {"a-b-c", "-", "+", "a+b+c"},
    {"a-b-c", "-", "", "abc"},
    {"aaaa", "aa", "a", "aa"},           // no rescan of the replaced text
    {"abcABC", "abc", "x", "xABC"},      // case-sensitive
    {"a.b", "", "x", "a.b"},             // empty old text: unchanged
    {"a.b", ".", ".", "a.b"},            // same text: unchanged
    {"", "x", "y", ""},
    {"xyz", "xyz", "1234", "1234"},
    {"s\xE3o s\xE3o", "\xE3", "a", "sao sao"},
};

TEST(Replace, ReplaceAll) {
  for (const ReplaceCase& c : kReplaceCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(base::ReplaceAll(c.text, c.oldText, c.newText), c.expected);
  }
}

TEST(Replace, ReplaceInStringsTouchesEveryLine) {
  for (const ReplaceCase& c : kReplaceCases) {
    SCOPED_TRACE(c.text);
    vcl::TStringList list;
    list.Add(c.text);
    // This middle line is counted but not compared, because some cases change it too: replacing
    // "-" by "+" makes it "++".
    list.Add("--");
    list.Add(c.text);
    base::ReplaceInStrings(c.oldText, list, c.newText);
    // Stops this test before Get is called with an index the list might not have. An empty case
    // text must still count as a line.
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list.Get(0), c.expected);
    EXPECT_EQ(list.Get(2), c.expected);
  }
  vcl::TStringList list;
  list.Add(":OWNER.TABELA");
  list.Add("WHERE X = 1");
  base::ReplaceInStrings(":OWNER.", list, "");
  EXPECT_EQ(list.Get(0), "TABELA");
  EXPECT_EQ(list.Get(1), "WHERE X = 1");
}

TEST(Booleans, SN) {
  EXPECT_EQ(base::BoolToSN(true), "S");
  EXPECT_EQ(base::BoolToSN(false), "N");
  // A value doesn't have to be a known word to be true: "10" passes as well as "1", and the
  // letters work in either case.
  for (const char* t : {"sim", "S", "s", "True", "t", "1", "V", "verdadeiro", "10"}) {
    SCOPED_TRACE(t);
    EXPECT_TRUE(base::SNToBool(t));
  }
  // Leading blanks are not skipped, so " S" is false, and so is the empty text.
  for (const char* t : {"N", "n", "0", "", "F", "false", " S", "Yes", "\xDA"}) {
    SCOPED_TRACE(t);
    EXPECT_FALSE(base::SNToBool(t));
  }
}

struct AccentCase {
  const char* text;
  bool blankSpecials;
  const char* expected;
};

TEST(Accents, RemoveAccents) {
  // Fifteen lower-case letters followed by their capitals in the same order, which is why the
  // expected text is the same fifteen letters twice.
  const std::string accented =
      "\xE0\xE2\xEA\xF4\xFB\xE3\xF5\xE1\xE9\xED\xF3\xFA\xE7\xFC\xF1"
      "\xC0\xC2\xCA\xD4\xDB\xC3\xD5\xC1\xC9\xCD\xD3\xDA\xC7\xDC\xD1";
  // Blanking replaces one byte by one blank, so the length stays the same: "\r\n" becomes two
  // blanks. The tilde is kept while \x7F is blanked. The literal with \x7F is split in two because
  // the B after it would otherwise be read as part of the hex escape.
  const AccentCase cases[] = {
      {"S\xE3o Paulo", true, "Sao Paulo"},
      {"S\xE3o-Paulo", true, "Sao-Paulo"},
      {"a\tb", true, "a b"},
      {"a\tb", false, "a\tb"},
      {"a\r\nb", true, "a  b"},
      {"\xAA\xB2\xE8\xA9", true, "    "},     // outside the table: blanked
      {"\xAA\xB2\xE8\xA9", false, "\xAA\xB2\xE8\xA9"},
      {"!~ {}", true, "!~ {}"},
      {"A\x7F" "B", true, "A B"},
      {"", true, ""},
  };
  for (const AccentCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(base::RemoveAccents(c.text, c.blankSpecials), c.expected);
  }
  // Letters in the table are converted whatever the flag says; it matters only for bytes that have
  // no replacement.
  EXPECT_EQ(base::RemoveAccents(accented, false), "aaeouaoaeioucunAAEOUAOAEIOUCUN");
  EXPECT_EQ(base::RemoveAccents(accented, true), "aaeouaoaeioucunAAEOUAOAEIOUCUN");
}

TEST(Digits, OnlyDigits) {
  EXPECT_EQ(base::OnlyDigits("123.456.789-09"), "12345678909");
  EXPECT_EQ(base::OnlyDigits("12.345.678/0001-95"), "12345678000195");
  EXPECT_EQ(base::OnlyDigits("abc"), "");
  EXPECT_EQ(base::OnlyDigits("\xB2\xB3\xB9 1"), "1");  // superscripts are not digits
}

TEST(FileVersion, FixedInformationOfTheModule) {
  // The module carries a version resource; its string form must agree with the numbers.
  std::string dll = testsupport::Env("ZEL_BINARY_DIR") + "/bin/vtxmod.dll";
  std::string text = base::GetFileVersionText(dll);
  // An empty text alone doesn't skip the test. If the file exists, the checks below still run, so
  // a built module without version information fails instead of being passed over.
  if (text.empty() && GetFileAttributesA(dll.c_str()) == INVALID_FILE_ATTRIBUTES)
    GTEST_SKIP() << "module not built: " << dll;
  // The size must be asked for first, as the second call fills a buffer the caller supplies. Zero
  // means there is no version information to read.
  DWORD handle = 0, size = GetFileVersionInfoSizeA(dll.c_str(), &handle);
  ASSERT_GT(size, 0u);
  std::string data(size, '\0');
  ASSERT_TRUE(GetFileVersionInfoA(dll.c_str(), 0, size, &data[0]));
  // VerQueryValueA points this into the data buffer instead of allocating, so data must outlive it
  // and nothing is freed here.
  char* value = nullptr;
  UINT len = 0;
  ASSERT_TRUE(VerQueryValueA(&data[0], "\\StringFileInfo\\041604E4\\FileVersion",
                             reinterpret_cast<void**>(&value), &len));
  EXPECT_EQ(text, std::string(value));
}

// A copy of this program carrying a version resource with the given file version.
std::string ProgramWithVersion(const std::string& folder, DWORD ms, DWORD ls) {
  // Works on a copy because the file of a running program can't be rewritten. An empty return
  // value reports failure at any step.
  char self[MAX_PATH];
  GetModuleFileNameA(nullptr, self, MAX_PATH);
  std::string copy = folder + "versioned.exe";
  if (!CopyFileA(self, copy.c_str(), FALSE)) return "";
  // VS_VERSIONINFO: header, key "VS_VERSION_INFO", padding to 4 bytes, fixed information.
  std::string block(40 + sizeof(VS_FIXEDFILEINFO), '\0');
  // The first three words are the total length, the length of the value and its type, where 0
  // means binary.
  WORD* words = reinterpret_cast<WORD*>(&block[0]);
  words[0] = WORD(block.size());
  words[1] = WORD(sizeof(VS_FIXEDFILEINFO));
  words[2] = 0;
  // Sixteen two-byte characters with the terminator, 32 bytes in all. Starting at offset 6 the key
  // ends at 38, and two bytes of padding bring the fixed information to offset 40.
  const wchar_t key[] = L"VS_VERSION_INFO";
  memcpy(&block[6], key, sizeof(key));
  VS_FIXEDFILEINFO info = {};
  info.dwSignature = 0xFEEF04BD;
  info.dwStrucVersion = 0x10000;
  info.dwFileVersionMS = ms;
  info.dwFileVersionLS = ls;
  info.dwProductVersionMS = 0x00090009;
  info.dwProductVersionLS = 0x00090009;
  memcpy(&block[40], &info, sizeof(info));
  // FALSE keeps the program's existing resources.
  HANDLE update = BeginUpdateResourceA(copy.c_str(), FALSE);
  if (!update) return "";
  bool ok = UpdateResourceA(update, MAKEINTRESOURCEA(16), MAKEINTRESOURCEA(1), 0x0416, &block[0],
                            DWORD(block.size()));
  // EndUpdateResourceA is called first so the handle is closed even after a failed update; its
  // second argument then discards the changes.
  if (!EndUpdateResourceA(update, !ok) || !ok) return "";
  return copy;
}

TEST(FileVersion, NumbersInTheirOrder) {
  // Each half holds two 16-bit numbers, high word first: 0x00020003 and 0x00040005 read as 2.3 and
  // 4.5. The 65535 case fails if a word is treated as signed.
  const struct {
    DWORD ms, ls;
    const char* text;
  } cases[] = {
      {0x00020003, 0x00040005, "2.3.4.5"},
      {0xFFFF0000, 0x0000FFFF, "65535.0.0.65535"},
      {0x000A0014, 0x001E0028, "10.20.30.40"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    testsupport::TempFolder tmp;
    std::string file = ProgramWithVersion(tmp.path(), c.ms, c.ls);
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(base::GetFileVersionText(file), c.text);
  }
}

// A file without resources, a missing file and an empty name all give an empty text, not an
// exception.
TEST(FileVersion, NoVersionInformationGivesEmptyText) {
  testsupport::TempFolder tmp;
  std::string plain = tmp.path() + "plain.txt";
  ASSERT_TRUE(testsupport::WriteFileBytes(plain, "no resources here"));
  EXPECT_EQ(base::GetFileVersionText(plain), "");
  EXPECT_EQ(base::GetFileVersionText(tmp.path() + "missing.dll"), "");
  EXPECT_EQ(base::GetFileVersionText(""), "");
}

TEST(VtxExceptionClass, MetadataAndMessage) {
  try {
    // Caught below by its base class, so the checks also show that the reference still knows the
    // derived type.
    throw base::VtxException("Mensagem \xE9 esta");
  } catch (const vcl::Exception& e) {
    EXPECT_EQ(e.Message(), "Mensagem \xE9 esta");
    EXPECT_EQ(e.ClassName(), "VtxException");
    EXPECT_TRUE(e.Is<base::VtxException>());
    std::vector<std::string> chain = e.ClassType().ParentChain();
    // The chain starts with the class itself and must reach at least one ancestor beyond
    // Exception, whose name isn't checked.
    ASSERT_GE(chain.size(), 3u);
    EXPECT_EQ(chain[0], "VtxException");
    EXPECT_EQ(chain[1], "Exception");
  }
}

}  // namespace
