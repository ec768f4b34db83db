// The rich edit on the system's rich-edit window: the library loaded with the first window
// of its class, formats that survive a trip through RTF (compared by the window's formats,
// never by the RTF bytes), plain text and RTF loading, line ends, lines, text search and the
// selection and protection notifications.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "Components.h"
#include "Controls.h"
#include "Forms.h"
#include "RichEdit.h"
#include "Streams.h"
#include "SysUtils.h"
#include "testSupport.h"
#include "uiInput.h"

using namespace vcl;

namespace {

// Taken before any test runs: nothing of the program loads the library by itself.
const bool g_libraryLoadedAtStart = GetModuleHandleA("riched20.dll") != nullptr;

TForm* SharedForm() {
  static TForm* form = [] {
    TForm* f = Create<TForm>();
    f->SetBounds(60, 60, 520, 360);
    ui::ShowInFront(f);
    return f;
  }();
  return form;
}

TRichEdit* PutRichEdit() {
  TRichEdit* r = Create<TRichEdit>(SharedForm());
  r->SetParent(SharedForm());
  r->SetBounds(10, 10, 480, 300);
  return r;
}

void Select(TCustomRichEdit* r, int start, int length) {
  r->SetSelStart(start);
  r->SetSelLength(length);
}

std::string Saved(TCustomRichEdit* r) {
  TMemoryStream s;
  r->Lines().SaveToStream(s);
  return s.Bytes();
}

void Load(TCustomRichEdit* r, const std::string& bytes) {
  TMemoryStream s;
  s.WriteString(bytes);
  s.SetPosition(0);
  r->Lines().LoadFromStream(s);
}

std::vector<std::string> LinesOf(TCustomRichEdit* r) { return r->Lines().ToVector(); }

// A form with a rich edit, made, used and freed on the calling thread.
DWORD WINAPI RichEditOnThread(void* result) {
  try {
    TForm* f = Create<TForm>();
    TRichEdit* r = Create<TRichEdit>(f);
    r->SetParent(f);
    r->Lines().SetText("second\nthread");
    r->SetSelStart(0);
    r->SetSelLength(6);
    r->SelAttributes().SetStyle(fsBold);
    TMemoryStream rtf;
    r->Lines().SaveToStream(rtf);
    *static_cast<std::string*>(result) = r->Lines().Text() + (rtf.Bytes().compare(0, 5, "{\\rtf") == 0 ? "rtf" : "");
    f->Free();
  } catch (...) {
    *static_cast<std::string*>(result) = "exception";
  }
  return 0;
}

// First in the program: the library must not be there before the first window.
TEST(RichEditLibrary, ComesWithTheFirstWindowAndServesOtherThreads) {
  EXPECT_FALSE(g_libraryLoadedAtStart);
  TRichEdit* r = Create<TRichEdit>(SharedForm());
  EXPECT_EQ(GetModuleHandleA("riched20.dll"), nullptr) << "a control without a window loads nothing";
  r->SetParent(SharedForm());
  HWND h = r->Handle();
  EXPECT_NE(GetModuleHandleA("riched20.dll"), nullptr);
  EXPECT_EQ(RichEditLibrary(), GetModuleHandleA("riched20.dll"));
  char cls[64] = {};
  GetClassNameA(h, cls, sizeof cls);
  EXPECT_EQ(lstrcmpiA(cls, "RICHEDIT20A"), 0) << cls;

  std::string result;
  HANDLE thread = CreateThread(nullptr, 0, RichEditOnThread, &result, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  ASSERT_EQ(WaitForSingleObject(thread, 10000), WAIT_OBJECT_0);
  CloseHandle(thread);
  EXPECT_EQ(result, "second\r\nthread\r\nrtf");
  r->Free();
}

struct CharExpect {
  int at;
  std::string name;
  int size;
  TFontStyles style;
  TColor color;
};

struct ParaExpect {
  int at;
  TAlignment alignment;
  TNumberingStyle numbering;
  int firstIndent, leftIndent, rightIndent;
  std::vector<int> tabs;
};

void ExpectFormats(TCustomRichEdit* r, const std::vector<CharExpect>& chars, const std::vector<ParaExpect>& paras) {
  for (const CharExpect& c : chars) {
    SCOPED_TRACE("character " + std::to_string(c.at));
    Select(r, c.at, 1);
    EXPECT_EQ(r->SelAttributes().Name(), c.name);
    EXPECT_EQ(r->SelAttributes().Size(), c.size);
    EXPECT_EQ(r->SelAttributes().Style(), c.style);
    EXPECT_EQ(r->SelAttributes().Color(), c.color);
  }
  for (const ParaExpect& p : paras) {
    SCOPED_TRACE("paragraph at " + std::to_string(p.at));
    Select(r, p.at, 0);
    TParaAttributes& a = r->Paragraph();
    EXPECT_EQ(a.Alignment(), p.alignment);
    EXPECT_EQ(a.Numbering(), p.numbering);
    EXPECT_EQ(a.FirstIndent(), p.firstIndent);
    EXPECT_EQ(a.LeftIndent(), p.leftIndent);
    EXPECT_EQ(a.RightIndent(), p.rightIndent);
    ASSERT_EQ(a.TabCount(), int(p.tabs.size()));
    for (size_t i = 0; i < p.tabs.size(); ++i) EXPECT_EQ(a.Tab(int(i)), p.tabs[i]) << "tab " << i;
  }
}

TEST(RichEditStreams, FormatsSurviveATripThroughRtf) {
  TRichEdit* a = PutRichEdit();
  a->Lines().SetText("Heading plain\nBulleted item\nTabbed\tcolumns");
  // "Heading": face, size, bold, colour; the first paragraph right-aligned.
  Select(a, 0, 7);
  a->SelAttributes().SetName("Courier New");
  a->SelAttributes().SetSize(16);
  a->SelAttributes().SetStyle(fsBold | fsUnderline);
  a->SelAttributes().SetColor(RGB(200, 0, 0));
  a->Paragraph().SetAlignment(taRightJustify);
  // The second paragraph: a bullet and a right indent. (Left and first-line indents are read
  // from RTF below: Wine's RTF writer puts the two in each other's place.)
  Select(a, 15, 0);
  a->Paragraph().SetNumbering(nsBullet);
  a->Paragraph().SetRightIndent(12);
  Select(a, 19, 4);
  a->SelAttributes().SetStyle(fsItalic);
  // The third: centred with two tab stops.
  Select(a, 30, 0);
  a->Paragraph().SetAlignment(taCenter);
  a->Paragraph().SetTabCount(0);
  a->Paragraph().SetTab(0, 36);
  a->Paragraph().SetTab(1, 108);

  const std::string base = [&] {
    Select(a, 9, 1);
    return a->SelAttributes().Name();
  }();
  const int baseSize = [&] {
    Select(a, 9, 1);
    return a->SelAttributes().Size();
  }();
  const std::vector<CharExpect> chars = {
      {0, "Courier New", 16, fsBold | fsUnderline, TColor(RGB(200, 0, 0))},
      {6, "Courier New", 16, fsBold | fsUnderline, TColor(RGB(200, 0, 0))},
      {9, base, baseSize, 0, clWindowText},
      {19, base, baseSize, fsItalic, clWindowText},
      {24, base, baseSize, 0, clWindowText},
  };
  const std::vector<ParaExpect> paras = {
      {0, taRightJustify, nsNone, 0, 0, 0, {}},
      {15, taLeftJustify, nsBullet, 0, 0, 12, {}},
      {30, taCenter, nsNone, 0, 0, 0, {36, 108}},
  };
  {
    SCOPED_TRACE("as set");
    ExpectFormats(a, chars, paras);
  }

  std::string rtf = Saved(a);
  ASSERT_EQ(rtf.compare(0, 5, "{\\rtf"), 0);
  TRichEdit* b = PutRichEdit();
  Load(b, rtf);
  EXPECT_EQ(b->Text(), a->Text());
  EXPECT_EQ(LinesOf(b), (std::vector<std::string>{"Heading plain", "Bulleted item", "Tabbed\tcolumns"}));
  {
    SCOPED_TRACE("read back");
    ExpectFormats(b, chars, paras);
  }
  // A window made again keeps its content with its formats.
  b->SetWordWrap(false);
  {
    SCOPED_TRACE("window made again");
    ExpectFormats(b, chars, paras);
  }
  a->Free();
  b->Free();
}

TEST(RichEditFormats, DefaultCharactersServeNewText) {
  // Set before the control has its window.
  TRichEdit* r = PutRichEdit();
  ASSERT_FALSE(r->HandleAllocated());
  r->DefAttributes().SetName("Arial");
  r->DefAttributes().SetSize(11);
  r->DefAttributes().SetColor(RGB(0, 0, 160));
  EXPECT_EQ(r->DefAttributes().Name(), "Arial");
  EXPECT_EQ(r->DefAttributes().Size(), 11);
  r->Lines().SetText("new text");
  Select(r, 4, 1);
  EXPECT_EQ(r->SelAttributes().Name(), "Arial");
  EXPECT_EQ(r->SelAttributes().Size(), 11);
  EXPECT_EQ(r->SelAttributes().Color(), TColor(RGB(0, 0, 160)));
  r->Free();
}

TEST(RichEditStreams, IndentsAreReadFromRtf) {
  struct Case {
    const char* rtf;
    int firstIndent, leftIndent, rightIndent;
  } cases[] = {
      {"{\\rtf1\\ansi\\pard\\li1080\\fi-360\\ri240 hanging\\par}", 36, 18, 12},
      {"{\\rtf1\\ansi\\pard\\li720 block\\par}", 36, 0, 0},
      {"{\\rtf1\\ansi\\pard\\fi400 first line\\par}", 20, -20, 0},
      {"{\\rtf1\\ansi\\pard plain\\par}", 0, 0, 0},
  };
  TRichEdit* r = PutRichEdit();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rtf);
    Load(r, c.rtf);
    Select(r, 1, 0);
    EXPECT_EQ(r->Paragraph().FirstIndent(), c.firstIndent);
    EXPECT_EQ(r->Paragraph().LeftIndent(), c.leftIndent);
    EXPECT_EQ(r->Paragraph().RightIndent(), c.rightIndent);
  }
  r->Free();
}

TEST(RichEditStreams, RtfOrPlainTextByThePlainTextSwitch) {
  const std::string rtf = "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 {\\b Bold} text\\par second}";
  struct Case {
    const char* what;
    std::string bytes;
    bool plain;
    std::vector<std::string> lines;
    bool firstBold;
  } cases[] = {
      {"RTF read as RTF", rtf, false, {"Bold text", "second"}, true},
      {"RTF read as text", rtf, true, {rtf}, false},
      {"text read without the switch", "one\r\ntwo", false, {"one", "two"}, false},
      {"text read with it", "one\r\ntwo", true, {"one", "two"}, false},
  };
  TRichEdit* r = PutRichEdit();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    r->SetPlainText(c.plain);
    Load(r, c.bytes);
    EXPECT_EQ(LinesOf(r), c.lines);
    Select(r, 0, 1);
    EXPECT_EQ((r->SelAttributes().Style() & fsBold) != 0, c.firstBold);
  }
  // Saved as text, the lines come out with CR LF; as RTF, they come out as RTF.
  r->SetPlainText(true);
  Load(r, "one\r\ntwo");
  EXPECT_EQ(Saved(r).substr(0, 8), "one\r\ntwo");
  r->SetPlainText(false);
  EXPECT_EQ(Saved(r).compare(0, 5, "{\\rtf"), 0);
  r->Free();
}

// What the strings save is the document alone: RTF ends with its closing brace (and at most
// a line end), text with its last character; no zero that ends the window's writing.
TEST(RichEditStreams, SavedDocumentsEndWithoutAZero) {
  TRichEdit* r = PutRichEdit();
  for (bool plain : {false, true}) {
    SCOPED_TRACE(plain ? "text" : "RTF");
    r->SetPlainText(plain);
    Load(r, "one\r\ntwo");
    std::string saved = Saved(r);
    ASSERT_FALSE(saved.empty());
    EXPECT_EQ(saved.find('\0'), std::string::npos) << int(saved.back());
    while (!saved.empty() && (saved.back() == '\r' || saved.back() == '\n')) saved.pop_back();
    ASSERT_FALSE(saved.empty());
    EXPECT_EQ(saved.back(), plain ? 'o' : '}');
  }
  r->SetPlainText(false);
  r->Free();
}

TEST(RichEditStreams, LoneLineEndsLoadAsCrLfLines) {
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  } cases[] = {
      {"a\nb\nc", {"a", "b", "c"}},
      {"a\rb\rc", {"a", "b", "c"}},
      {"a\r\nb\r\nc", {"a", "b", "c"}},
      {"a\n\nb\n", {"a", "", "b"}},
      {"a\n\r\nb", {"a", "", "b"}},
  };
  TRichEdit* r = PutRichEdit();
  for (bool plain : {true, false}) {
    r->SetPlainText(plain);
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::PrintToString(c.text) + (plain ? " as text" : " without the switch"));
      Load(r, c.text);
      EXPECT_EQ(LinesOf(r), c.lines);
      r->Lines().SetText(c.text);
      EXPECT_EQ(LinesOf(r), c.lines);
    }
  }
  r->Free();
}

TEST(RichEditLines, EditedLineByLine) {
  TRichEdit* r = PutRichEdit();
  TStrings& lines = r->Lines();
  EXPECT_EQ(lines.Count(), 0);
  lines.Add("first");
  lines.Add("third");
  lines.Insert(1, "second");
  lines.Insert(lines.Count(), "fourth");
  EXPECT_EQ(LinesOf(r), (std::vector<std::string>{"first", "second", "third", "fourth"}));
  lines.Put(2, "THIRD");
  lines.Delete(0);
  EXPECT_EQ(LinesOf(r), (std::vector<std::string>{"second", "THIRD", "fourth"}));
  // Lines are the window's lines: unwrapped, a long paragraph is one line.
  r->SetWordWrap(false);
  std::string longLine(5000, 'x');
  lines.SetText(longLine + "\nend");
  EXPECT_EQ(lines.Count(), 2);
  EXPECT_TRUE(lines.Get(0) == longLine) << lines.Get(0).size();
  EXPECT_EQ(lines.Get(1), "end");
  // Past the window's own default limit.
  lines.SetText(std::string(100000, 'y'));
  EXPECT_EQ(r->Text().size(), 100000u);
  EXPECT_GT(SendMessageA(r->Handle(), EM_GETLIMITTEXT, 0, 0), 100000);
  lines.Clear();
  EXPECT_EQ(lines.Count(), 0);
  r->Free();
}

TEST(RichEditSearch, FindsForwardsByWordAndCase) {
  TRichEdit* r = PutRichEdit();
  r->Lines().SetText("The cat scattered the Cat.");
  const int all = int(r->Text().size());
  struct Case {
    const char* text;
    int start, length;
    TSearchTypes options;
    int found;
  } cases[] = {
      {"cat", 0, all, 0, 4},
      {"cat", 5, all - 5, 0, 9},
      {"cat", 5, all - 5, stWholeWord, 22},
      {"cat", 5, all - 5, stWholeWord | stMatchCase, -1},
      {"Cat", 0, all, stMatchCase, 22},
      {"cat", 0, 5, 0, -1},
      {"dog", 0, all, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " from " + std::to_string(c.start) + " options " +
                 std::to_string(c.options));
    EXPECT_EQ(r->FindText(c.text, c.start, c.length, c.options), c.found);
  }
  r->Free();
}

TEST(RichEditEvents, SelectionChangesAndProtectedTextAreReported) {
  TRichEdit* r = PutRichEdit();
  r->Lines().SetText("guarded text");
  int changes = 0;
  r->OnSelectionChange = [&](TObject* sender) {
    EXPECT_EQ(sender, r);
    ++changes;
  };
  Select(r, 3, 2);
  EXPECT_TRUE(testsupport::WaitUntil([&] { return changes > 0; }, 2000));

  Select(r, 0, 7);
  r->SelAttributes().SetProtected(true);
  Select(r, 2, 1);
  EXPECT_TRUE(r->SelAttributes().Protected());
  Select(r, 8, 1);
  EXPECT_FALSE(r->SelAttributes().Protected());

  // The window's question about protected characters, as its parent gets it (Wine's window
  // never asks, so the notification is sent here as the window would send it).
  std::vector<std::pair<int, int>> asked;
  bool allow = false;
  auto ask = [&](int start, int end) {
    ENPROTECTED n{};
    n.nmhdr.hwndFrom = r->Handle();
    n.nmhdr.idFrom = UINT_PTR(GetDlgCtrlID(r->Handle()));
    n.nmhdr.code = EN_PROTECTED;
    n.msg = WM_CHAR;
    n.chrg = CHARRANGE{start, end};
    return SendMessageA(SharedForm()->Handle(), WM_NOTIFY, n.nmhdr.idFrom, reinterpret_cast<LPARAM>(&n));
  };
  EXPECT_NE(ask(0, 7), 0) << "refused without a handler";
  r->OnProtectChange = [&](TObject* sender, int start, int end, bool& allowChange) {
    EXPECT_EQ(sender, r);
    EXPECT_FALSE(allowChange);
    asked.emplace_back(start, end);
    allowChange = allow;
  };
  EXPECT_NE(ask(1, 3), 0) << "refused by the handler";
  allow = true;
  EXPECT_EQ(ask(2, 5), 0) << "allowed by the handler";
  EXPECT_EQ(asked, (std::vector<std::pair<int, int>>{{1, 3}, {2, 5}}));
  r->Free();
}

}  // namespace
