// The print layout, read back from the records of metafile pages (there is no printer
// here), and the restart across real processes.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "testSupport.h"
#include "zelPrint.h"

namespace {

// One text output call of a page. The reference point is compared directly with the expected
// margins, so pages must be drawn without a mapping that scales or shifts them.
struct TextRecord {
  int x, y;
  std::wstring text;
};

// Both lists keep the order in which the page was drawn, since a metafile is enumerated from its
// first record to its last. The checks rely on that when they take the front text as the top row
// and the back text as the lowest.
struct PageRecords {
  std::vector<TextRecord> texts;
  std::vector<LOGFONTW> fonts;
};

// Sorts one record into the page that lp points to. The record type decides the cast, and types
// not listed here are passed over.
int CALLBACK CollectRecord(HDC, HANDLETABLE*, const ENHMETARECORD* rec, int, LPARAM lp) {
  auto* page = reinterpret_cast<PageRecords*>(lp);
  if (rec->iType == EMR_EXTTEXTOUTW) {
    const auto* t = reinterpret_cast<const EMREXTTEXTOUTW*>(rec);
    // offString counts bytes from the start of the record, so the pointer is moved as a char
    // pointer before it becomes a wide one. The length comes from nChars, not from a closing zero.
    const auto* chars = reinterpret_cast<const wchar_t*>(reinterpret_cast<const char*>(rec) + t->emrtext.offString);
    page->texts.push_back({int(t->emrtext.ptlReference.x), int(t->emrtext.ptlReference.y),
                           std::wstring(chars, t->emrtext.nChars)});
  } else if (rec->iType == EMR_EXTTEXTOUTA) {
    const auto* t = reinterpret_cast<const EMREXTTEXTOUTA*>(rec);
    const char* chars = reinterpret_cast<const char*>(rec) + t->emrtext.offString;
    // The range constructor widens each byte by itself with no code page, which is enough for the
    // ASCII texts printed here.
    page->texts.push_back({int(t->emrtext.ptlReference.x), int(t->emrtext.ptlReference.y),
                           std::wstring(chars, chars + t->emrtext.nChars)});
  } else if (rec->iType == EMR_EXTCREATEFONTINDIRECTW) {
    page->fonts.push_back(reinterpret_cast<const EMREXTCREATEFONTINDIRECTW*>(rec)->elfw.elfLogFont);
  }
  // Zero would end the enumeration after this record.
  return 1;
}

// Every page a metafile of its own.
class MetafilePages : public zel::PrintPages {
 public:
  // The closed metafiles belong to this object, so their records must be read before it goes out
  // of scope.
  ~MetafilePages() override {
    for (HENHMETAFILE m : done_) DeleteEnhMetaFile(m);
  }
  HDC BeginPage() override {
    // With no file name the metafile lives in memory, and with no reference DC it takes the caps
    // of the display. The DC measured by the tests is made the same way, so its numbers hold for
    // these pages.
    current_ = CreateEnhMetaFileA(nullptr, nullptr, nullptr, nullptr);
    return current_;
  }
  void EndPage() override {
    // Closing uses up the DC and returns the metafile handle, so current_ must not be used again
    // until the next BeginPage.
    done_.push_back(CloseEnhMetaFile(current_));
    current_ = nullptr;
  }
  std::vector<PageRecords> Records() const {
    std::vector<PageRecords> pages;
    for (HENHMETAFILE m : done_) {
      // The entry is added before the enumeration, so a page without text still counts. Its
      // address stays good because the vector does not grow while the callback fills it.
      pages.emplace_back();
      // No DC is needed because the callback reads the records and does not play them.
      EnumEnhMetaFile(nullptr, m, CollectRecord, &pages.back(), nullptr);
    }
    return pages;
  }

 private:
  HDC current_ = nullptr;
  std::vector<HENHMETAFILE> done_;
};

// The expected margins together with the distance from one printed row to the next.
struct Layout {
  zel::PrintMargins m;
  int lineHeight;
};

// Width of a text in the layout's font on a metafile DC like the pages.
int TextWidth(int fontHeight, const std::wstring& text) {
  HDC dc = CreateEnhMetaFileA(nullptr, nullptr, nullptr, nullptr);
  // Face, height and weight must match what the pages use, or the widths say nothing about the
  // wrapping.
  HFONT f = CreateFontA(fontHeight, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "Courier New");
  HGDIOBJ old = SelectObject(dc, f);
  SIZE sz{0, 0};
  GetTextExtentPoint32W(dc, text.c_str(), int(text.size()), &sz);
  // The font has to leave the DC before it can be deleted. Closing the DC then yields a metafile,
  // which needs a delete of its own.
  SelectObject(dc, old);
  DeleteObject(f);
  DeleteEnhMetaFile(CloseEnhMetaFile(dc));
  return int(sz.cx);
}

// What the margins must be, from the caps of the metafile DC, and the font's sizes there.
Layout Expected(HDC caps) {
  Layout l;
  auto cm = [&](int px, int mm, int n) {
    // n centimetres in pixels, rounded to the nearest. With 1000 pixels on 300 mm and n = 2 this
    // is (20000 + 150) / 300 = 67. Doubling the rounded single centimetre, 33, would give 66. The
    // 64-bit product leaves room for high resolutions.
    return int((int64_t(GetDeviceCaps(caps, px)) * 10 * n + GetDeviceCaps(caps, mm) / 2) / GetDeviceCaps(caps, mm));
  };
  // Coordinates start at the printable area, not at the paper's edge, so the strip that cannot be
  // printed is taken off the margin.
  l.m.top = cm(VERTRES, VERTSIZE, 1) - GetDeviceCaps(caps, PHYSICALOFFSETY);
  // A coordinate, not a margin width: a height of 1000 with a top of 33 gives a lower limit of
  // 934.
  l.m.bottom = GetDeviceCaps(caps, VERTRES) - 2 * l.m.top;
  l.m.left = cm(HORZRES, HORZSIZE, 2) - GetDeviceCaps(caps, PHYSICALOFFSETX);
  // Also a coordinate. The right margin is one centimetre, the left one two.
  l.m.right = GetDeviceCaps(caps, HORZRES) - (cm(HORZRES, HORZSIZE, 1) - GetDeviceCaps(caps, PHYSICALOFFSETX));
  // Eight points at 72 to the inch, cut to whole pixels: 96 dpi gives 768 / 72 = 10, so -10. The
  // minus sign asks for the character height instead of the cell height.
  l.m.fontHeight = -(GetDeviceCaps(caps, LOGPIXELSY) * 8 / 72);
  // A DC of its own, so the caller's caps DC keeps the font it had.
  HDC mem = CreateEnhMetaFileA(nullptr, nullptr, nullptr, nullptr);
  HFONT f = CreateFontA(l.m.fontHeight, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "Courier New");
  HGDIOBJ old = SelectObject(mem, f);
  TEXTMETRICA tm;
  GetTextMetricsA(mem, &tm);
  // Rows follow each other at the cell height, with no external leading added.
  l.lineHeight = tm.tmHeight;
  SelectObject(mem, old);
  DeleteObject(f);
  DeleteEnhMetaFile(CloseEnhMetaFile(mem));
  return l;
}

TEST(PrintLayout, MarginsWrappingAndPageBreaksOnMetafilePages) {
  HDC caps = CreateEnhMetaFileA(nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(caps, nullptr);
  const Layout want = Expected(caps);
  const zel::PrintMargins got = zel::PrintLayoutMargins(caps);
  EXPECT_EQ(got.top, want.m.top);
  EXPECT_EQ(got.bottom, want.m.bottom);
  EXPECT_EQ(got.left, want.m.left);
  EXPECT_EQ(got.right, want.m.right);
  EXPECT_EQ(got.fontHeight, want.m.fontHeight);
  // Room for 40 characters is far more than the longest word needs, so the long line can break
  // between words.
  ASSERT_GT(want.m.right - want.m.left, TextWidth(want.m.fontHeight, std::wstring(40, L'x')));

  // A first line, an empty one, a long one of words, then enough lines for more pages.
  std::string longLine;
  // Ten words of six characters and fifty of seven, blanks included, make 410 characters.
  for (int i = 0; i < 60; ++i) longLine += "word" + std::to_string(i) + " ";
  std::string text = "date/time : 2026-12-12\r\n\r\n" + longLine;
  // Whole rows only; a remainder at the bottom stays empty.
  const int linesPerPage = (want.m.bottom - want.m.top) / want.lineHeight;
  ASSERT_GT(linesPerPage, 5);
  // Two full pages and three rows more, so at least three pages are needed whatever the display's
  // resolution.
  const int filler = 2 * linesPerPage + 3;
  for (int i = 0; i < filler; ++i) text += "\r\nline " + std::to_string(i);

  MetafilePages pages;
  const int count = zel::PrintTextPages(caps, text, pages);
  const std::vector<PageRecords> recs = pages.Records();
  ASSERT_EQ(int(recs.size()), count);
  ASSERT_FALSE(recs.empty());
  ASSERT_FALSE(recs[0].fonts.empty());
  EXPECT_EQ(std::wstring(recs[0].fonts[0].lfFaceName), L"Courier New");
  EXPECT_EQ(recs[0].fonts[0].lfHeight, want.m.fontHeight);

  // All text records, in order, with their page.
  std::vector<std::pair<int, TextRecord>> all;
  // Flattens the pages into one list, so that a text can be followed across a page break.
  for (size_t p = 0; p < recs.size(); ++p)
    for (const TextRecord& t : recs[p].texts) all.push_back({int(p), t});
  ASSERT_GE(all.size(), 4u);
  EXPECT_EQ(all[0].second.x, want.m.left);
  EXPECT_EQ(all[0].second.y, want.m.top);
  EXPECT_EQ(all[0].second.text, L"date/time : 2026-12-12");
  EXPECT_EQ(all[1].second.text, L" ") << "an empty line is printed as one blank";
  EXPECT_EQ(all[1].second.y, want.m.top + want.lineHeight);
  // The long line: several rows, each inside the margins, together all its words.
  std::wstring joined;
  // Entries 0 and 1 are the date line and the empty line. The loop runs up to the first filler
  // row, and rows ends as the number of rows the long line took.
  size_t i = 2;
  int rows = 0;
  for (; i < all.size() && all[i].second.text.compare(0, 5, L"line ") != 0; ++i, ++rows) {
    const TextRecord& t = all[i].second;
    EXPECT_EQ(t.x, want.m.left);
    // Counted from the top of the first page, so the long line has to end on that page.
    EXPECT_EQ(t.y, want.m.top + (2 + rows) * want.lineHeight);
    // Blanks at a row's end may hang over the margin without being seen, so the width is measured
    // without them.
    std::wstring trimmed = t.text;
    while (!trimmed.empty() && trimmed.back() == L' ') trimmed.pop_back();
    EXPECT_LE(TextWidth(want.m.fontHeight, trimmed), want.m.right - want.m.left) << "row " << rows;
    joined += t.text;
  }
  EXPECT_GT(rows, 1) << "the long line did not wrap";
  std::wstring wantJoined(longLine.begin(), longLine.end());
  // A break may keep or drop the blank it falls on. Without blanks, the comparison still shows a
  // lost, doubled or misplaced word.
  auto squeeze = [](std::wstring s) {
    std::wstring o;
    for (wchar_t c : s)
      if (c != L' ') o += c;
    return o;
  };
  EXPECT_EQ(squeeze(joined), squeeze(wantJoined));
  // Page breaks: a page holds linesPerPage rows, every page starts at the top margin and
  // no row passes the lower margin.
  const int totalRows = 2 + rows + filler;
  // Division rounded up: 129 rows at 60 to a page give (129 + 59) / 60 = 3 pages.
  EXPECT_EQ(count, (totalRows + linesPerPage - 1) / linesPerPage);
  for (size_t p = 0; p < recs.size(); ++p) {
    ASSERT_FALSE(recs[p].texts.empty());
    EXPECT_EQ(recs[p].texts.front().y, want.m.top) << "page " << p;
    // y is the upper edge of a row, so one line height is added to get its lower edge.
    EXPECT_LE(recs[p].texts.back().y + want.lineHeight, want.m.bottom) << "page " << p;
  }
  // The last filler line proves that the text was printed to its end.
  EXPECT_EQ(all.back().second.text, L"line " + std::to_wstring(filler - 1));
  DeleteEnhMetaFile(CloseEnhMetaFile(caps));
}

TEST(PrintLayout, BadTextStillPrints) {
  HDC caps = CreateEnhMetaFileA(nullptr, nullptr, nullptr, nullptr);
  struct Case {
    const char* what;
    // Control characters and a word with no place to break must not stop the printing, and even an
    // empty text has to give one page.
    std::string text;
  } cases[] = {{"empty", ""}, {"lone CRs and TABs", "a\rb\tc\r\rd\n"}, {"one unbroken word", std::string(5000, 'x')}};
  for (const Case& c : cases) {
    MetafilePages pages;
    EXPECT_GE(zel::PrintTextPages(caps, c.text, pages), 1) << c.what;
  }
  DeleteEnhMetaFile(CloseEnhMetaFile(caps));
}

// ---------------------------------------------------------------------------------------
// Restart: this program plays the old process and the new one, told apart by
// ZEL_RESTART_ROLE.

TEST(Restart, Helper) {
  const std::string role = testsupport::Env("ZEL_RESTART_ROLE");
  // In a normal run the role is not set, so the test skips itself.
  if (role.empty()) GTEST_SKIP() << "helper of the restart tests";
  const std::string out = testsupport::Env("ZEL_RESTART_OUT");
  if (role == "old" || role == "fail") {
    int64_t history[10];
    for (int i = 0; i < 10; ++i) history[i] = 0x0102030405060708LL * (i + 1);
    // A started process inherits this environment, so the successor finds the role "new" and takes
    // the path below.
    SetEnvironmentVariableA("ZEL_RESTART_ROLE", "new");
    // This call must end the process. If it returned, the next call would start a real successor,
    // whose output the parent test would find.
    if (role == "fail") zel::RestartProcess("Z:\\no\\such\\program.exe", history);
    zel::RestartProcess(GetCommandLineA(), history);
  }
  // The new process: the block named after its id, the old process gone, the history.
  std::string result = std::string("cmd=") + GetCommandLineA() + "\n";
  HANDLE map = OpenFileMappingA(FILE_MAP_READ, FALSE, zel::RestartBlockName(GetCurrentProcessId()).c_str());
  if (map) {
    const auto* block = static_cast<const zel::RestartBlock*>(MapViewOfFile(map, FILE_MAP_READ, 0, 0, 88));
    if (block) {
      HANDLE old = OpenProcess(SYNCHRONIZE, FALSE, block->oldProcessId);
      // A process that can no longer be opened counts as gone; otherwise it gets ten seconds to
      // end.
      const DWORD wait = old ? WaitForSingleObject(old, 10000) : WAIT_OBJECT_0;
      if (old) CloseHandle(old);
      result += "oldGone=" + std::to_string(wait == WAIT_OBJECT_0) + "\n";
      result += "handleIsOurs=" + std::to_string(GetHandleInformation(HANDLE(uintptr_t(block->blockHandle)), nullptr) != 0) + "\n";
      result += "history=" + std::string(reinterpret_cast<const char*>(block->history), 80) + "\n";
      UnmapViewOfFile(block);
    }
    CloseHandle(map);
  }
  // Written in one go at the end, because the parent waits for the output to become non-empty. It
  // is written without a block too, and the missing lines then show what failed.
  testsupport::WriteFileBytes(out, result);
}

TEST(Restart, NewProcessGetsTheCommandLineAndHistory) {
  testsupport::TempFolder tmp;
  char self[MAX_PATH];
  GetModuleFileNameA(nullptr, self, MAX_PATH);
  // The quotes keep a path with blanks in one piece, and the filter makes the child run the helper
  // alone.
  const std::string cmd = std::string("\"") + self + "\" --gtest_filter=Restart.Helper";
  struct Case {
    const char* role;
    DWORD exitCode;
    bool restarted;
  } cases[] = {{"old", 2, true}, {"fail", 2, false}};  // 2 also when nothing could start
  for (const Case& c : cases) {
    SCOPED_TRACE(c.role);
    const std::string out = tmp.path() + c.role + ".txt";
    // The child gets its role through the inherited environment. Both variables are cleared right
    // after the start, so they do not reach anything run later in this process.
    SetEnvironmentVariableA("ZEL_RESTART_ROLE", c.role);
    SetEnvironmentVariableA("ZEL_RESTART_OUT", out.c_str());
    STARTUPINFOA si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    // CreateProcess wants a buffer it may write to, so it gets a copy, and cmd stays unchanged for
    // the comparison below.
    std::string line = cmd;
    ASSERT_TRUE(CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    SetEnvironmentVariableA("ZEL_RESTART_ROLE", nullptr);
    SetEnvironmentVariableA("ZEL_RESTART_OUT", nullptr);
    // This waits for the old process only. The new one was started by it, so no handle to it
    // exists here.
    ASSERT_EQ(WaitForSingleObject(pi.hProcess, 30000), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    EXPECT_EQ(code, c.exitCode);
    if (!c.restarted) {
      EXPECT_TRUE(testsupport::ReadFileBytes(out).empty());
      continue;
    }
    std::string result;
    // The new process runs on after the old one has ended, so its output is polled for.
    testsupport::WaitUntil([&] { return !(result = testsupport::ReadFileBytes(out)).empty(); }, 15000);
    ASSERT_FALSE(result.empty()) << "the new process wrote nothing";
    EXPECT_NE(result.find("cmd=" + cmd + "\n"), std::string::npos) << result;
    EXPECT_NE(result.find("oldGone=1\n"), std::string::npos) << result;
    EXPECT_NE(result.find("handleIsOurs=1\n"), std::string::npos) << result;
    int64_t history[10];
    // The same formula as in the helper, since the two processes share no data but the block and
    // the output.
    for (int i = 0; i < 10; ++i) history[i] = 0x0102030405060708LL * (i + 1);
    // Compared as 80 raw bytes. Some of them are 0x0A, as in twice the base value, so the result
    // could not be split into lines.
    EXPECT_NE(result.find("history=" + std::string(reinterpret_cast<const char*>(history), 80) + "\n"),
              std::string::npos);
  }
}

}  // namespace
