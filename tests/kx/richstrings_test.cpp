// The set's rich edit moving its content: Lines on the window, the memory stream's growth,
// loading through the converter in chunks (line ends, chunk limits, refused RTF), the
// selection as RTF, the "Data" form-file value, copies between controls, temporary files
// and a blob field's content. Formats are compared by what the window reports for each
// character and paragraph, never by RTF bytes.
#include <gtest/gtest.h>

#include <windows.h>
#include <richedit.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Dialogs.h"
#include "FormReader.h"
#include "FormWriter.h"
#include "Forms.h"
#include "RichEdit.h"
#include "Streams.h"
#include "editFixture.h"
#include "kxriched.h"
#include "testSupport.h"

using namespace vcl;
using namespace kx;

namespace {

TForm* SharedForm() {
  static TForm* form = [] {
    TForm* f = Create<TForm>();
    f->SetBounds(40, 40, 560, 380);
    return f;
  }();
  return form;
}

// A control on the shared form, freed with the test.
template <class R = TkxCustomRichEdit>
struct Placed {
  Placed() {
    edit = Create<R>(SharedForm());
    edit->SetParent(SharedForm());
    edit->SetBounds(10, 10, 520, 320);
  }
  ~Placed() { edit->Free(); }
  Placed(const Placed&) = delete;
  Placed& operator=(const Placed&) = delete;
  R* operator->() const { return edit; }
  R* edit;
};

// Fixed-size chunks for the converter while it lives.
struct ChunkSize {
  explicit ChunkSize(int bytes) : saved(kxSetConverterChunkSize(bytes)) {}
  ~ChunkSize() { kxSetConverterChunkSize(saved); }
  int saved;
};

void StreamIn(TkxCustomRichEdit* r, const std::string& bytes, int limit = 0, bool plain = false) {
  r->SetPlainText(plain);
  TStringStream s(bytes);
  r->StreamText(s, false, limit);
}

void LoadLines(TCustomRichEdit* r, const std::string& bytes) {
  TStringStream s(bytes);
  r->Lines().LoadFromStream(s);
}

std::vector<std::string> LinesOf(TkxCustomRichEdit* r) { return r->Lines().ToVector(); }

void Select(TCustomRichEdit* r, int start, int end) {
  CHARRANGE range{start, end};
  SendMessageA(r->Handle(), EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&range));
}

void SetChar(TCustomRichEdit* r, int start, int end, CHARFORMAT2A f) {
  Select(r, start, end);
  f.cbSize = sizeof f;
  SendMessageA(r->Handle(), EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&f));
}

void SetPara(TCustomRichEdit* r, int at, PARAFORMAT2 f) {
  Select(r, at, at);
  f.cbSize = sizeof f;
  SendMessageA(r->Handle(), EM_SETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&f));
}

// Every character's format and every paragraph's, as the window reports them.
std::vector<std::string> Runs(TCustomRichEdit* r) {
  std::vector<std::string> out;
  HWND h = r->Handle();
  // The window's own text: one character (CR) for each paragraph end.
  GETTEXTLENGTHEX length{GTL_NUMCHARS | GTL_PRECISE, CP_ACP};
  int n = int(SendMessageA(h, EM_GETTEXTLENGTHEX, reinterpret_cast<WPARAM>(&length), 0));
  std::string text(size_t(n) + 1, '\0');
  GETTEXTEX get{DWORD(text.size()), GT_DEFAULT, CP_ACP, nullptr, nullptr};
  LRESULT got = SendMessageA(h, EM_GETTEXTEX, reinterpret_cast<WPARAM>(&get), reinterpret_cast<LPARAM>(&text[0]));
  text.resize(size_t(got > 0 ? got : 0));
  int paragraph = 0;
  for (int i = 0; i < int(text.size()); ++i) {
    Select(r, i, i + 1);
    CHARFORMAT2A c{};
    c.cbSize = sizeof c;
    SendMessageA(h, EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&c));
    char line[200];
    std::snprintf(line, sizeof line, "%d: %s %ld %s%s%s %06lX %s", i, c.szFaceName, long(c.yHeight),
                  (c.dwEffects & CFE_BOLD) ? "b" : "-", (c.dwEffects & CFE_ITALIC) ? "i" : "-",
                  (c.dwEffects & CFE_UNDERLINE) ? "u" : "-",
                  (c.dwEffects & CFE_AUTOCOLOR) ? 0xFFFFFFul : (unsigned long)c.crTextColor,
                  (c.dwEffects & CFE_AUTOBACKCOLOR) ? "auto" : std::to_string(c.crBackColor).c_str());
    out.push_back(line);
    if (i > 0 && text[size_t(i - 1)] != '\r') continue;
    Select(r, i, i);
    PARAFORMAT2 p{};
    p.cbSize = sizeof p;
    SendMessageA(h, EM_GETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&p));
    std::string para = "paragraph " + std::to_string(paragraph++) + ": align " + std::to_string(p.wAlignment) +
                       " numbering " + std::to_string(p.wNumbering) + " indents " + std::to_string(p.dxStartIndent) +
                       "/" + std::to_string(p.dxOffset) + "/" + std::to_string(p.dxRightIndent) + " tabs";
    for (int t = 0; t < p.cTabCount; ++t) para += " " + std::to_string(p.rgxTabs[t]);
    out.push_back(para);
  }
  Select(r, 0, 0);
  return out;
}

// The first entry where two lists of runs differ, or "".
std::string FirstDifference(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    std::string x = i < a.size() ? a[i] : "(none)", y = i < b.size() ? b[i] : "(none)";
    if (x != y) return x + " | " + y;
  }
  return std::string();
}

// Fonts, bold, colour, highlight, a bullet, indents and tabs.
void FormatSample(TCustomRichEdit* r) {
  LoadLines(r, std::string("Plain start, bold words, red text, marked bit.\r\n") +
                   "A bulleted line\r\nIndented\twith\ttabs\r\nLast line in Courier New");
  // A size in whole half points (the window's default 8.25 points has no RTF form).
  CHARFORMAT2A base{};
  base.dwMask = CFM_SIZE;
  base.yHeight = 200;
  SetChar(r, 0, -1, base);
  CHARFORMAT2A bold{};
  bold.dwMask = CFM_BOLD;
  bold.dwEffects = CFE_BOLD;
  SetChar(r, 13, 23, bold);
  CHARFORMAT2A red{};
  red.dwMask = CFM_COLOR;
  red.crTextColor = RGB(200, 0, 0);
  SetChar(r, 25, 33, red);
  CHARFORMAT2A marked{};
  marked.dwMask = CFM_BACKCOLOR;
  marked.crBackColor = RGB(255, 255, 0);
  SetChar(r, 35, 45, marked);
  int last = int(SendMessageA(r->Handle(), EM_LINEINDEX, 3, 0));
  CHARFORMAT2A face{};
  face.dwMask = CFM_FACE | CFM_SIZE;
  std::strcpy(face.szFaceName, "Courier New");
  face.yHeight = 280;
  SetChar(r, last, last + 24, face);
  PARAFORMAT2 bullet{};
  bullet.dwMask = PFM_NUMBERING;
  bullet.wNumbering = PFN_BULLET;
  SetPara(r, int(SendMessageA(r->Handle(), EM_LINEINDEX, 1, 0)), bullet);
  // The right indent only: Wine's rich edit writes the start indent as the first-line one
  // ("\fi") and the offset as the left one ("\li"), so those two do not survive its RTF.
  PARAFORMAT2 indent{};
  indent.dwMask = PFM_RIGHTINDENT | PFM_TABSTOPS;
  indent.dxRightIndent = 360;
  indent.cTabCount = 2;
  indent.rgxTabs[0] = 1440;
  indent.rgxTabs[1] = 2880;
  SetPara(r, int(SendMessageA(r->Handle(), EM_LINEINDEX, 2, 0)), indent);
}

// A stream over bytes whose reads fail the first `failures` times.
class TFailingStream : public TMemoryStream {
  VCL_CLASS(TFailingStream, TMemoryStream)
 public:
  TFailingStream(const std::string& bytes, int failures) : failures_(failures) { data_ = bytes; }
  int64_t Read(void* buffer, int64_t count) override {
    if (failures_ > 0) {
      --failures_;
      throw EReadError("falha de leitura");
    }
    return TMemoryStream::Read(buffer, count);
  }
  int failures_;
};

// ---- Lines ----

TEST(KxRichEditStrings, LinesReadAndChangeTheWindowsLines) {
  enum Op { kNone, kInsert, kPut, kSetText };
  const struct Case {
    const char* start;
    Op op;
    int index;
    const char* text;
    std::vector<std::string> lines;
  } cases[] = {
      {"a\r\nb", kNone, 0, "", {"a", "b"}},
      {"a\r\nb\r\n", kNone, 0, "", {"a", "b"}},  // the empty line after the last break is none
      {"a\r\nb", kInsert, 2, "c", {"a", "b", "c"}},  // at Count: behind a new line break
      {"a\r\nb", kInsert, 0, "z", {"z", "a", "b"}},
      {"a\r\nb", kInsert, 1, "m", {"a", "m", "b"}},
      {"a\r\nb", kInsert, 3, "far", {"a", "b"}},   // past Count: nothing
      {"a\r\n\r\n", kInsert, 3, "x", {"a", ""}},   // past an empty last line: nothing
      {"a\r\nb", kInsert, -1, "x", {"a", "b"}},
      {"a\r\nb", kPut, 1, "B", {"a", "B"}},
      {"a\r\nb", kPut, 5, "B", {"a", "b"}},
      {"old", kSetText, 0, "one\ntwo\r\nthree", {"one", "two", "three"}},
  };
  Placed<> r;
  for (const Case& c : cases) {
    StreamIn(r.edit, c.start, 0, true);
    switch (c.op) {
      case kInsert: r->Lines().Insert(c.index, c.text); break;
      case kPut: r->Lines().Put(c.index, c.text); break;
      case kSetText: r->Lines().SetText(c.text); break;
      case kNone: break;
    }
    EXPECT_EQ(LinesOf(r.edit), c.lines) << c.start << " op " << c.op << " at " << c.index;
  }
}

TEST(KxRichEditStrings, ALongLineReadsBackCutTo4096Characters) {
  Placed<> r;
  r->SetWordWrap(false);
  std::string line(5000, 'x');
  for (size_t i = 0; i < line.size(); i += 7) line[i] = char('a' + i % 26);
  StreamIn(r.edit, line + "\r\nshort", 0, true);
  ASSERT_EQ(r->Lines().Count(), 2);
  EXPECT_EQ(r->Lines().Get(0), line.substr(0, 4096));
  EXPECT_EQ(r->Lines().Get(1), "short");
}

// Setting the text makes no change notifications; adding lines none of the selection.
TEST(KxRichEditStrings, BulkChangesRaiseNoNotificationsOnTheWay) {
  Placed<> r;
  int changes = 0, selections = 0;
  r->OnChange = [&](TObject*) { ++changes; };
  r->OnSelectionChange = [&](TObject*) { ++selections; };
  r->Lines().SetText("one\r\ntwo\r\nthree");
  EXPECT_EQ(changes, 0);
  selections = 0;
  TStringList more;
  more.SetText("four\r\nfive");
  r->Lines().AddStrings(more);
  EXPECT_EQ(selections, 0);
  EXPECT_EQ(LinesOf(r.edit), (std::vector<std::string>{"one", "two", "three", "four", "five"}));
  ASSERT_TRUE(r->OnSelectionChange);  // given back
}

// Assigning a list to Lines adds its lines the same way: no selection changes on the way.
TEST(KxRichEditStrings, AssigningAListRaisesNoSelectionChanges) {
  Placed<> r;
  int selections = 0;
  r->OnSelectionChange = [&](TObject*) { ++selections; };
  TStringList list;
  list.Add("four");
  list.Add("five");
  r->Lines().Assign(&list);
  EXPECT_EQ(selections, 0);
  EXPECT_TRUE(r->OnSelectionChange);  // given back
  EXPECT_EQ(LinesOf(r.edit), (std::vector<std::string>{"four", "five"}));
}

// ---- the memory stream ----

TEST(KxRichMemoryStream, GrowsInStepsOf128KiBAndFreesAtZero) {
  TkxRichMemoryStream s;
  EXPECT_EQ(s.Capacity(), 0);
  const struct {
    int64_t write;
    int64_t capacity;
  } steps[] = {{1, 131072}, {131071, 131072}, {1, 262144}, {300000, 524288}};
  std::string expected;
  for (const auto& step : steps) {
    std::string bytes(size_t(step.write), char('a' + expected.size() % 26));
    s.WriteString(bytes);
    expected += bytes;
    EXPECT_EQ(s.Capacity(), step.capacity) << "after " << expected.size();
  }
  EXPECT_EQ(s.Bytes(), expected);
  s.SetSize(10);
  EXPECT_EQ(s.Capacity(), 131072);
  EXPECT_EQ(s.Bytes(), expected.substr(0, 10));
  s.SetSize(0);
  EXPECT_EQ(s.Capacity(), 0);
  EXPECT_EQ(s.Size(), 0);
}

TEST(KxRichMemoryStream, ASizeThatCannotBeHadIsAStreamErrorAndKeepsTheBytes) {
  for (int64_t size : {int64_t(1) << 62, INT64_MAX - 3}) {
    TkxRichMemoryStream s;
    s.WriteString("kept");
    try {
      s.SetSize(size);
      ADD_FAILURE() << size;
    } catch (const EStreamError& e) {
      EXPECT_EQ(e.Message(), "Sem mem\xF3ria ao expandir o fluxo de mem\xF3ria");
    }
    EXPECT_EQ(s.Bytes(), "kept");
    EXPECT_EQ(s.Capacity(), 131072);
  }
}

// ---- loading through the converter ----

TEST(KxRichStreams, LineEndsOfAnyKindLoadAsCrLfLines) {
  Placed<> r;
  for (const char* text : {"one\ntwo\nthree", "one\rtwo\rthree", "one\r\ntwo\nthree"}) {
    StreamIn(r.edit, text, 0, true);
    EXPECT_EQ(LinesOf(r.edit), (std::vector<std::string>{"one", "two", "three"})) << text;
    EXPECT_EQ(r->Text(), "one\r\ntwo\r\nthree");
  }
}

// Whatever the chunk boundaries, text loads as it does in one piece: a CR that ends a chunk
// is a line break, alone or with the LF that starts the next one.
TEST(KxRichStreams, ACrAtAChunkBoundarySurvives) {
  Placed<> r;
  for (const char* text : {"one\rtwo\rthree", "one\r\ntwo", "ab\r\r\ncd\r", "\r\r\nx\n\r", "a\rb"}) {
    StreamIn(r.edit, text, 0, true);
    const std::string whole = r->Text();
    for (int chunk = 1; chunk <= 5; ++chunk) {
      ChunkSize size(chunk);
      StreamIn(r.edit, text, 0, true);
      EXPECT_EQ(r->Text(), whole) << "chunk " << chunk << " of " << testing::PrintToString(std::string(text));
    }
  }
}

// Chunks go by length: a NUL byte inside RTF does not end its chunk.
TEST(KxRichStreams, ANulByteDoesNotCutAChunk) {
  Placed<> r;
  StreamIn(r.edit, std::string("{\\rtf1\\ansi one\\par \0two\\par three}", 35));
  const std::vector<std::string> lines = LinesOf(r.edit);
  ASSERT_EQ(lines.size(), 3u) << testing::PrintToString(lines);
  EXPECT_EQ(lines[0], "one");
  EXPECT_NE(lines[1].find("two"), std::string::npos);  // Wine shows the NUL as a blank
  EXPECT_EQ(lines[2], "three");
}

// With a limit, the loading ends after (limit - 1) / 2 + 1 chunks; the last one read is cut
// at its first "{" after "\pard", where a "}" closes the group, when it has both. Loaded as
// plain text the chunks show as they went in.
TEST(KxRichStreams, AChunkLimitEndsTheLoadingAndCutsTheLastChunk) {
  // Chunks of 32 bytes:
  //   {\rtf1\ansi\deff0 first line\par
  //   \pard second{\b bold}\par third.
  //   \par fourth\par}
  const std::string rtf = "{\\rtf1\\ansi\\deff0 first line\\par\\pard second{\\b bold}\\par third.\\par fourth\\par}";
  ASSERT_EQ(rtf.substr(32, 5), "\\pard");
  ASSERT_EQ(rtf.substr(64, 4), "\\par");
  const struct {
    int limit;
    std::string text;
  } cases[] = {
      {0, rtf},
      {4, rtf.substr(0, 64)},                     // two chunks, none cut
      {3, rtf.substr(0, 44) + "}"},               // the second is the last, cut
      {1, rtf.substr(0, 32)},                     // no "\pard" in it: not cut
  };
  ChunkSize size(32);
  Placed<> r;
  for (const auto& c : cases) {
    StreamIn(r.edit, rtf, c.limit, true);
    EXPECT_EQ(r->Text(), c.text) << "limit " << c.limit;
  }
  // As RTF, the cut chunk ends the document.
  StreamIn(r.edit, rtf, 3);
  EXPECT_EQ(LinesOf(r.edit), (std::vector<std::string>{"first line", "second"}));
  StreamIn(r.edit, rtf, 0);
  EXPECT_EQ(LinesOf(r.edit), (std::vector<std::string>{"first line", "secondbold", "third.", "fourth"}));
}

TEST(KxRichStreams, RefusedRtfIsReadAgainAsTextFromWhereTheStreamStood) {
  Placed<> r;
  r->SetPlainText(false);
  TFailingStream once("skip{\\rtf1 x}", 1);
  once.SetPosition(4);
  r->StreamText(once, false, 0);
  EXPECT_EQ(r->Text(), "{\\rtf1 x}");
  // Not RTF at all.
  StreamIn(r.edit, "just text\nin lines");
  EXPECT_EQ(LinesOf(r.edit), (std::vector<std::string>{"just text", "in lines"}));
  // Refused twice: the library's error.
  for (bool plain : {false, true}) {
    TFailingStream always("{\\rtf1 x}", 100);
    r->SetPlainText(plain);
    try {
      r->StreamText(always, false, 0);
      ADD_FAILURE() << plain;
    } catch (const EOutOfResources& e) {
      EXPECT_EQ(e.Message(), "Failed to Load Stream");
    }
  }
}

// ---- the selection as RTF ----

TEST(KxRichStreams, TheSelectionGoesOutAndComesBackAsRtf) {
  Placed<> r;
  LoadLines(r.edit, "{\\rtf1\\ansi plain {\\b bold} end}");
  Select(r.edit, 6, 10);
  TMemoryStream rtf;
  r->SaveSelectionRTF(rtf);
  EXPECT_EQ(rtf.Bytes().compare(0, 5, "{\\rtf"), 0);
  Select(r.edit, 0, 5);
  rtf.SetPosition(rtf.Size());  // loading rewinds
  r->LoadSelectionRTF(rtf);
  EXPECT_EQ(r->Text(), "bold bold end");
  Select(r.edit, 0, 4);
  EXPECT_TRUE(r->SelAttributes().Style() & fsBold);
}

// What the stream raises reaches the caller once the window let go.
TEST(KxRichStreams, AStreamsErrorReachesTheCaller) {
  Placed<> r;
  LoadLines(r.edit, "{\\rtf1\\ansi some text}");
  Select(r.edit, 0, 4);
  TFailingStream in("{\\rtf1 x}", 1);
  EXPECT_THROW(r->LoadSelectionRTF(in), EReadError);
  struct TFullStream : TMemoryStream {
    int64_t Write(const void*, int64_t) override { return 0; }
  } full;
  EXPECT_THROW(r->SaveSelectionRTF(full), EWriteError);
}

// ---- "Data" ----

std::string DataOf(const std::string& content) {
  int32_t n = int32_t(content.size());
  return std::string(reinterpret_cast<const char*>(&n), 4) + content;
}

// A form "Form1" owned by owner with a control "Rich1" on it, their classes registered for
// the form reader.
TkxDBRichEdit* FormWithRichEdit(TComponent* owner) {
  RegisterComponentClass<TForm>();
  RegisterComponentClass<TkxDBRichEdit>();
  auto* form = Create<TForm>(owner);
  form->SetName("Form1");
  auto* rich = Create<TkxDBRichEdit>(form);
  rich->SetName("Rich1");
  rich->SetParent(form);
  rich->SetBounds(0, 0, 500, 300);
  return rich;
}

TEST(KxRichData, FormattedTextComesBackFromTheFormFile) {
  TComponent owner(nullptr);
  auto* source = FormWithRichEdit(&owner);
  TComponent* form = source->Owner();
  FormatSample(source);
  const std::vector<std::string> runs = Runs(source);
  const std::string text = source->Text();
  const std::string stream = WriteComponentStream(form);
  TComponent readOwner(nullptr);
  TComponent* root = ReadComponentStream(stream, &readOwner);
  auto* copy = ObjectAs<TkxDBRichEdit>(root->FindComponent("Rich1"));
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(copy->DataStreamed());
  EXPECT_FALSE(copy->PlainText());
  EXPECT_EQ(copy->Text(), text);
  EXPECT_EQ(FirstDifference(Runs(copy), runs), "");
}

TEST(KxRichData, TheValueIsALengthAndTheContentAsTheLinesSaveIt) {
  Placed<> r;
  LoadLines(r.edit, "{\\rtf1\\ansi some {\\b bold} text}");
  TMemoryStream data;
  r->WriteDataProperty(data);
  TMemoryStream lines;
  r->InheritedLines().SaveToStream(lines);
  EXPECT_EQ(data.Bytes(), DataOf(lines.Bytes()));
  r->SetPlainText(true);
  TMemoryStream plain;
  r->WriteDataProperty(plain);
  EXPECT_EQ(plain.Bytes(), DataOf("some bold text"));
}

// A length of 0 leaves the content; the control reads RTF from then on.
TEST(KxRichData, AnEmptyValueLeavesTheContent) {
  Placed<> r;
  LoadLines(r.edit, "{\\rtf1\\ansi some {\\b bold} text}");
  const std::vector<std::string> runs = Runs(r.edit);
  r->SetPlainText(true);
  TStringStream empty(DataOf(""));
  r->ReadDataProperty(empty);
  EXPECT_FALSE(r->DataStreamed());
  EXPECT_FALSE(r->PlainText());
  EXPECT_EQ(r->Text(), "some bold text");
  EXPECT_EQ(FirstDifference(Runs(r.edit), runs), "");
}

// A form file whose Lines hold RTF and whose "Data" is empty shows the RTF's content.
TEST(KxRichData, AnEmptyValueLeavesTheFormFilesLinesReadAsRtf) {
  TWriter w;
  w.WriteBytes("TPF0", 4);
  // The form (no values), its rich edit with its values, the ends of both.
  for (const char* name : {"TForm", "Form1", "", "TkxDBRichEdit", "Rich1", "Lines"}) w.WriteName(name);
  w.WriteListBegin();
  w.WriteString("{\\rtf1\\ansi plain {\\b bold}}");
  w.WriteListEnd();
  w.WriteName("Data");
  w.WriteBinary(DataOf(""));
  for (int end = 0; end < 3; ++end) w.WriteName("");
  RegisterComponentClass<TForm>();
  RegisterComponentClass<TkxDBRichEdit>();
  TComponent owner(nullptr);
  TComponent* form = ReadComponentStream(w.Bytes(), &owner);
  auto* rich = ObjectAs<TkxDBRichEdit>(form->FindComponent("Rich1"));
  ASSERT_NE(rich, nullptr);
  EXPECT_FALSE(rich->PlainText());
  EXPECT_EQ(rich->Text(), "plain bold");
  Select(rich, 6, 10);
  EXPECT_TRUE(rich->SelAttributes().Style() & fsBold);
}

// A rich edit that is a stream's own root has no parent and no window while it is read
// (Lines in such a stream are the reader's error: no window takes them): afterwards it
// reads and writes RTF, with or without an empty "Data".
TEST(KxRichData, AControlReadAsTheRootReadsRtfAfterwards) {
  RegisterComponentClass<TkxDBRichEdit>();
  for (bool emptyData : {false, true}) {
    SCOPED_TRACE(emptyData ? "empty data" : "no data");
    TWriter w;
    w.WriteBytes("TPF0", 4);
    for (const char* name : {"TkxDBRichEdit", "Rich1", "Width"}) w.WriteName(name);
    w.WriteInteger(500);
    w.WriteName("Height");
    w.WriteInteger(300);
    if (emptyData) {
      w.WriteName("Data");
      w.WriteBinary(DataOf(""));
    }
    for (int end = 0; end < 2; ++end) w.WriteName("");
    TComponent owner(nullptr);
    auto* rich = ObjectAs<TkxDBRichEdit>(ReadComponentStream(w.Bytes(), &owner));
    ASSERT_NE(rich, nullptr);
    EXPECT_FALSE(rich->HandleAllocated());
    EXPECT_FALSE(rich->PlainText());
    // Placed on a form, its Lines load RTF formatted and save it as RTF (a size in whole
    // half points, which RTF keeps).
    rich->SetParent(SharedForm());
    LoadLines(rich, "{\\rtf1\\ansi\\fs20 plain {\\b bold}}");
    EXPECT_EQ(rich->Text(), "plain bold");
    Select(rich, 6, 10);
    EXPECT_TRUE(rich->SelAttributes().Style() & fsBold);
    const std::vector<std::string> runs = Runs(rich);
    TMemoryStream saved;
    rich->Lines().SaveToStream(saved);
    EXPECT_EQ(saved.Bytes().compare(0, 5, "{\\rtf"), 0) << saved.Bytes();
    rich->Lines().Clear();
    saved.SetPosition(0);
    rich->Lines().LoadFromStream(saved);
    EXPECT_EQ(rich->Text(), "plain bold");
    EXPECT_EQ(FirstDifference(Runs(rich), runs), "");
  }
}

// A length the value does not hold is the reader's error; nothing is read past its end.
TEST(KxRichData, ALengthBeyondTheValueIsAReadError) {
  Placed<> r;
  LoadLines(r.edit, "kept");
  const std::string rtf = "{\\rtf1 x}";
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"negative", std::string("\xFF\xFF\xFF\xFF", 4) + rtf},
      {"one beyond", std::string("\x0A\0\0\0", 4) + rtf},
      {"far beyond", std::string("\xFF\xFF\xFF\x7F", 4) + rtf},
      {"no length", std::string("\x09\0", 2)},
  };
  for (const auto& c : cases) {
    TStringStream s(c.bytes);
    EXPECT_THROW(r->ReadDataProperty(s), EReadError) << c.what;
    EXPECT_EQ(r->Text(), "kept") << c.what;
  }
  // Through the form reader: its error naming the value.
  TComponent owner(nullptr);
  auto* rich = FormWithRichEdit(&owner);
  LoadLines(rich, "abc");
  std::string stream = WriteComponentStream(rich->Owner());
  TMemoryStream value;
  rich->WriteDataProperty(value);
  size_t at = stream.find(value.Bytes());
  ASSERT_NE(at, std::string::npos);
  ++stream[at];  // one byte more than the value holds
  TComponent readOwner(nullptr);
  try {
    ReadComponentStream(stream, &readOwner);
    ADD_FAILURE();
  } catch (const EReadError& e) {
    EXPECT_NE(e.Message().find("Data"), std::string::npos) << e.Message();
  }
}

// ---- copies, temporary files, fields ----

TEST(KxRichCopy, ContentCopiesThroughMemoryAndThroughAFile) {
  Placed<> source;
  FormatSample(source.edit);
  const std::vector<std::string> runs = Runs(source.edit);
  for (bool file : {false, true}) {
    source->SetCopyThroughFile(file);
    Placed<> dest;
    LoadLines(dest.edit, "old");
    kxRichCopyContent(source.edit, dest.edit);
    EXPECT_EQ(dest->Text(), source->Text()) << file;
    EXPECT_EQ(FirstDifference(Runs(dest.edit), runs), "") << file;
    EXPECT_FALSE(source->LoadingContent());
    // Into the class library's plain rich edit.
    Placed<TRichEdit> plain;
    kxRichCopyContent(source.edit, plain.edit);
    EXPECT_EQ(FirstDifference(Runs(plain.edit), runs), "") << file;
  }
}

// Points TMP and TEMP elsewhere while it lives.
struct TempPathScope {
  explicit TempPathScope(const std::string& path) {
    for (const char* name : {"TMP", "TEMP"}) {
      char old[MAX_PATH] = {};
      saved.emplace_back(name, GetEnvironmentVariableA(name, old, MAX_PATH) ? old : "");
      SetEnvironmentVariableA(name, path.c_str());
    }
  }
  ~TempPathScope() {
    for (const auto& s : saved) SetEnvironmentVariableA(s.first.c_str(), s.second.empty() ? nullptr : s.second.c_str());
  }
  std::vector<std::pair<std::string, std::string>> saved;
};

TEST(KxRichCopy, TemporaryFilesAreMadeOrTheCopyIsToldOff) {
  testsupport::TempFolder folder;
  {
    TempPathScope tmp(folder.path());
    std::string name;
    ASSERT_TRUE(kxGetTempFileName(name));
    EXPECT_EQ(name.compare(0, folder.path().size() + 3, folder.path() + "_KX"), 0) << name;
    EXPECT_NE(GetFileAttributesA(name.c_str()), INVALID_FILE_ATTRIBUTES);
    DeleteFileA(name.c_str());
  }
  std::vector<std::string> boxes;
  TResponder responder;
  responder.Message = [&](const TMessageRequest& m) {
    boxes.push_back(m.text);
    return int(mrOk);
  };
  ResponderScope scope(responder);
  TempPathScope tmp(folder.path() + "missing\\");
  std::string name = "stale";
  EXPECT_FALSE(kxGetTempFileName(name));
  EXPECT_EQ(name, "");
  Placed<> source, dest;
  LoadLines(source.edit, "content");
  LoadLines(dest.edit, "old");
  source->SetCopyThroughFile(true);
  kxRichCopyContent(source.edit, dest.edit);
  EXPECT_EQ(boxes, std::vector<std::string>{"Fail to create temporary file."});
  EXPECT_EQ(dest->Text(), "old");
}

TEST(KxRichCopy, ABlobFieldsContentLoadsAsRtfOrText) {
  editfix::EditForm<> f;
  f.Bind("NOTA");
  TField* field = f.Field("NOTA");
  Placed<> r;
  r->SetMaxLength(50);
  kxRichLoadFromField(r.edit, field);
  EXPECT_EQ(r->Text(), "linha");
  f.query->Edit();
  field->SetAsString("{\\rtf1\\ansi plain {\\b bold}}");
  kxRichLoadFromField(r.edit, field);
  EXPECT_EQ(r->Text(), "plain bold");
  Select(r.edit, 6, 10);
  EXPECT_TRUE(r->SelAttributes().Style() & fsBold);
  EXPECT_EQ(r->MaxLength(), 50);
  EXPECT_FALSE(r->LoadingContent());
  r->SetPlainText(true);
  kxRichLoadFromField(r.edit, field);
  EXPECT_EQ(r->Text(), "{\\rtf1\\ansi plain {\\b bold}}");
  f.query->Cancel();
}

// A bound control whose content is not loaded yet copies from its field: straight into
// another of the set's controls, through itself into any other rich edit.
TEST(KxRichCopy, AnUnloadedBoundSourceCopiesFromItsField) {
  editfix::EditForm<TkxDBRichEdit> f;
  f.Bind("NOTA");
  f.edit->SetAutoDisplay(false);
  f.query->Next();
  f.query->Prior();
  ASSERT_FALSE(f.edit->IsLoaded());
  const std::string shown = f.edit->Text();
  Placed<> dest;
  kxRichCopyContent(f.edit, dest.edit);
  EXPECT_EQ(dest->Text(), "linha");
  EXPECT_EQ(f.edit->Text(), shown);
  Placed<TRichEdit> plain;
  kxRichCopyContent(f.edit, plain.edit);
  EXPECT_EQ(plain->Text(), "linha");
  EXPECT_EQ(f.edit->Text(), "linha");
  EXPECT_FALSE(f.edit->LoadingContent());
}

// ---- fuzzed input ----

// Cut and bent RTF through the converter with limits, and as "Data": the load succeeds or
// raises the library's errors, and the control stays usable.
TEST(KxRichFuzz, DamagedRtfAndDataNeverFault) {
  Placed<> source;
  FormatSample(source.edit);
  TMemoryStream saved;
  source->InheritedLines().SaveToStream(saved);
  std::string rtf = saved.Bytes();
  rtf.resize(std::min<size_t>(rtf.size(), 700));
  std::mt19937 random(testsupport::TestSeed());
  Placed<> r;
  int cases = 0;
  testsupport::ForEachCutAndBentCopy(rtf, 150, [&](const std::string& bytes) {
    if (++cases % 3 != 0 && bytes.size() != rtf.size()) return;  // every third cut, every bent copy
    ChunkSize size(int(random() % 64));
    try {
      StreamIn(r.edit, bytes, int(random() % 6), random() % 4 == 0);
    } catch (const EOutOfResources&) {
    }
    std::string data = DataOf(bytes);
    if (random() % 2) data[random() % 4] = char(random());
    TStringStream s(data);
    try {
      r->ReadDataProperty(s);
    } catch (const EReadError&) {
    } catch (const EOutOfResources&) {
    }
  });
  LoadLines(r.edit, "still fine");
  EXPECT_EQ(r->Text(), "still fine");
}

}  // namespace
