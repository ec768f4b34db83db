// The details pages of the exception box: report sections laid out as columns, from the
// reporter's own section texts (stack traces, registers, stack dumps) and made-up ones.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "zelCpuSections.h"
#include "zelExceptPages.h"
#include "zelStackTrace.h"

using namespace zel;

namespace {

// Flattens a column to one string, so a single comparison covers its flags and title: "^" when
// right-aligned, then a blank when leadingSpace is set, then the title. A right-aligned "rel."
// with a leading space thus reads "^ rel.".
std::vector<std::string> Titles(const ReportPage& page) {
  std::vector<std::string> t;
  for (const PageColumn& c : page.columns) t.push_back((c.rightAligned ? "^" : "") + std::string(c.leadingSpace ? " " : "") + c.title);
  return t;
}

// A row past the end gives an empty list, so a missing row fails the comparison instead of
// indexing out of range. Calling back() on the result needs the row count asserted first.
std::vector<std::string> Cells(const ReportPage& page, size_t row) {
  return row < page.rows.size() ? page.rows[row].cells : std::vector<std::string>();
}

using Strings = std::vector<std::string>;

// A boundary is a half-open pair of character offsets, and the next column starts at its second
// number. In "ab  cd" the blanks at 2 and 3 give {2, 4}; in "eax = 1" the blank, "=" and blank at
// 3 to 5 give {3, 6}. In the last strict case the blanks shared by both lines are 2 to 4, and only
// the one at 4 is kept.
TEST(ExceptPages, BoundariesPlainAndStrict) {
  struct Case {
    const char* what;
    Strings lines;
    bool strict;
    std::vector<std::pair<size_t, size_t>> want;
  } cases[] = {
      {"blank runs merge", {"ab  cd", "xy  zw"}, false, {{2, 4}}},
      {"registers: blank, '=', blank", {"eax = 1", "ebx = 2"}, false, {{3, 6}}},
      {"': ' and '|' count, a lone ':' does not", {"a: b|c", "d: e|f", "g:xh|i"}, false, {{4, 5}}},
      {"different marks are no boundary", {"a=b", "c|d"}, false, {}},
      {"a line too short to reach does not vote", {"abc def", "ab"}, false, {{3, 4}}},
      {"strict: one long line alone makes none", {"abc def ghi", "ab"}, true, {}},
      {"plain: one long line alone makes them", {"abc def ghi", "ab"}, false, {{3, 4}, {7, 8}}},
      {"strict: only the blank right before a column", {"a    b", "cc   d"}, true, {{4, 5}}},
      {"remark lines are not handed in; a leading blank is none", {" ab", " cd"}, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(FindColumnBoundaries(c.lines, c.strict), c.want);
  }
}

TEST(ExceptPages, FixedLayoutsOfTheReportSections) {
  // The registers and the stack dump as the reporter writes them.
  CONTEXT ctx{};
  ctx.ContextFlags = CONTEXT_FULL;
  // The captured values differ from run to run, so the checks below look only at the shape: number
  // of rows, length of the names and width of the values.
  RtlCaptureContext(&ctx);
  ReportPage regs = BuildReportPage(kPageCpuRegs, CpuRegistersText(ctx));
  EXPECT_EQ(Titles(regs), (Strings{"reg.", "content"}));
  ASSERT_GE(regs.rows.size(), 9u);
  EXPECT_TRUE(regs.fixedFont);
  for (const PageRow& r : regs.rows) {
    ASSERT_EQ(r.cells.size(), 2u);
    EXPECT_TRUE(r.cells[0].size() == 2 || r.cells[0].size() == 3) << r.cells[0];  // "eax", "r8"
    EXPECT_EQ(r.cells[1].size(), size_t(kAddrDigits)) << r.cells[1];
  }

  unsigned char bytes[40];
  // The letters wrap after "Z", so the third row starts at byte 32 with 'A' + 6, which is "G" or
  // hex 47. Byte 3 becomes a blank to show both forms: 20 in the hexadecimal column and a dot
  // among the characters.
  for (int i = 0; i < 40; ++i) bytes[i] = static_cast<unsigned char>('A' + i % 26);
  bytes[3] = ' ';
  // The second address is one past the last byte. Forty bytes at sixteen a line make rows of 16,
  // 16 and 8.
  const std::string dump = StackDumpTextAt(uintptr_t(bytes), uintptr_t(bytes) + 40);
  ReportPage d = BuildReportPage(kPageStackDump, dump);
  EXPECT_EQ(Titles(d), (Strings{"address", "data - hexadecimal", "data - chars"}));
  ASSERT_EQ(d.rows.size(), 3u) << dump;
  char addr[32];
  // The buffer lies on the stack, so the expected address is formatted here with the width the
  // reporter uses. The cast matters in a 32-bit build, where uintptr_t is narrower than the
  // argument %llx reads.
  std::snprintf(addr, sizeof(addr), "%0*llx", kAddrDigits, static_cast<unsigned long long>(uintptr_t(bytes)));
  EXPECT_EQ(d.rows[0].cells[0], addr);
  EXPECT_EQ(d.rows[0].cells[1], "41 42 43 20 45 46 47 48 - 49 4a 4b 4c 4d 4e 4f 50");
  EXPECT_EQ(d.rows[0].cells[2], "ABC.EFGHIJKLMNOP");
  // The short last line: eight columns, the dash gone, its characters still in place.
  EXPECT_EQ(d.rows[2].cells[1], "47 48 49 4a 4b 4c 4d 4e");
  EXPECT_EQ(d.rows[2].cells[2], "GHIJKLMN");

  // Modules and processes: right-aligned first columns; the processes' session column
  // only when the lines have one more boundary than three.
  ReportPage m = BuildReportPage(kPageModules, "00400000  host.exe     1.0.0.0  C:\\app\r\n"
                                               "7c800000  kernel32.dll 5.1.0.0  C:\\windows\\system32");
  // The name column is as wide as its longest entry: "kernel32.dll" ends at offset 21, so the
  // blank at 22 is the only one both lines share there, and both versions start at 23.
  EXPECT_EQ(Titles(m), (Strings{"^handle", "file name", " version", "path"}));
  EXPECT_EQ(Cells(m, 1), (Strings{"7c800000", "kernel32.dll", "5.1.0.0", "C:\\windows\\system32"}));
  ReportPage p3 = BuildReportPage(kPageProcesses, "$12  host.exe normal C:\\app\\host.exe\r\n$3a4 wine.exe high   C:\\w\\wine.exe");
  // The blanks common to both lines are at 4, 13 and 20: three boundaries, so four columns.
  EXPECT_EQ(Titles(p3), (Strings{"^id", "file name", "priority", "path"}));
  EXPECT_EQ(Cells(p3, 1), (Strings{"$3a4", "wine.exe", "high", "C:\\w\\wine.exe"}));
  ReportPage p4 = BuildReportPage(kPageProcesses, "$12  host.exe 1 normal C:\\app\\host.exe\r\n$3a4 wine.exe 0 high   C:\\w\\wine.exe");
  // The single digit adds a boundary. The common blanks are now at 4, 13, 15 and 22, which gives
  // five columns.
  EXPECT_EQ(Titles(p4), (Strings{"^id", "file name", "session", "priority", "path"}));
  EXPECT_EQ(Cells(p4, 0), (Strings{"$12", "host.exe", "1", "normal", "C:\\app\\host.exe"}));

  // The general page: one fact a row.
  ReportPage g = BuildReportPage(kPageGeneral, "date/time\t2026-12-12, 19:00\r\nexception message\ta: b  c\r\n");
  EXPECT_EQ(Titles(g), (Strings{"description", "value"}));
  ASSERT_EQ(g.rows.size(), 2u);
  // Only the TAB separates here. The ": " and the double blank inside the value would count as
  // boundaries elsewhere but must survive, and the final line break adds no row.
  EXPECT_EQ(Cells(g, 1), (Strings{"exception message", "a: b  c"}));

  // The disassembly: comments in their own column, "; --" lines standing alone.
  ReportPage dis = BuildReportPage(kPageDisasm, "; -- unit.pas line 12 --\r\n"
                                                "12 00401000 push ebp      ; entry\r\n"
                                                "13 00401001 mov  ebp, esp\r\n");
  EXPECT_EQ(Titles(dis), (Strings{"line", "address", "asm code", "comments"}));
  ASSERT_EQ(dis.rows.size(), 3u);
  EXPECT_TRUE(dis.rows[0].remark);
  EXPECT_EQ(Cells(dis, 1), (Strings{"12", "00401000", "push ebp", "; entry"}));
  // The double blank within the instruction does not split it, and a line without a comment still
  // gets an empty fourth cell.
  EXPECT_EQ(Cells(dis, 2), (Strings{"13", "00401001", "mov  ebp, esp", ""}));
}

// A trace text as the stack tracer writes it.
std::string Trace(bool relAddrs, bool relLines, bool units, bool lines) {
  std::vector<TTextItem> items(3);
  const char* procs[] = {"WinMain", "TForm1.Button1Click", "zel::Foo(int, char const*)"};
  for (int i = 0; i < 3; ++i) {
    TTextItem& it = items[size_t(i)];
    it.addr = 0x401000 + uintptr_t(i) * 0x1234;
    it.procStart = it.addr - 0x10 * uintptr_t(i + 1);
    it.moduleName = i == 1 ? "vtxmod.dll" : "host.exe";
    // The oldest item has no unit even when the others do, so the unit column must be found
    // although one of its cells is empty.
    if (units) it.unitName = i == 0 ? "" : "Unit1";
    // Without relative lines the tracer keeps the plain line in the second number.
    if (lines) {
      it.line = relLines ? 100 + i * 7 : 0;
      it.relLine = relLines ? i + 1 : 100 + i * 7;
    }
    it.procName = procs[i];
    it.anchored = true;
  }
  TTextRequest r;
  r.relAddrs = relAddrs;
  r.relLines = relLines;
  return StackTraceText(items, r);
}

TEST(ExceptPages, CallStackColumnsAreClassified) {
  struct Case {
    const char* what;
    bool relAddrs, relLines, units, lines;
    Strings columns;
    // The address cell stays empty in the table because its width depends on the build; the loop
    // fills it in.
    Strings newest;  // the first stack row
  } cases[] = {
      {"everything", true, true, true, true,
       {"^address", "^ rel.", "module", "unit", " line", " rel.", "function"},
       {"", "+30", "host.exe", "Unit1", "114", "+3", "zel::Foo(int, char const*)"}},
      {"no relative addresses or lines", false, false, true, true,
       {"^address", "module", "unit", " line", "function"},
       {"", "host.exe", "Unit1", "114", "zel::Foo(int, char const*)"}},
      {"no units", true, true, false, true,
       {"^address", "^ rel.", "module", " line", " rel.", "function"},
       {"", "+30", "host.exe", "114", "+3", "zel::Foo(int, char const*)"}},
      {"no lines", true, false, true, false,
       {"^address", "^ rel.", "module", "unit", "function"},
       {"", "+30", "host.exe", "Unit1", "zel::Foo(int, char const*)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The second thread's text is this one with a remark put in before its last line, found by the
    // last CR. The remark therefore stands between the second and the oldest stack row.
    const std::string text = Trace(c.relAddrs, c.relLines, c.units, c.lines);
    // Two threads; the second one made by the first.
    const std::string second = text.substr(0, text.rfind('\r')) + "\r\n>> created by main thread ($1) at:" +
                               text.substr(text.rfind('\r'));
    ReportPage page = BuildCallStackPage({{"main thread ($1)", text}, {"worker ($2)", second}});
    EXPECT_FALSE(page.asText);
    EXPECT_TRUE(page.fixedFont);
    EXPECT_EQ(Titles(page), c.columns) << text;
    // A heading and three stack rows for the first thread, then a heading and four rows for the
    // second, whose remark counts as a row. The fixed indexes below rest on this: headings at 0
    // and 4, the remark at 7, "WinMain" at 8.
    ASSERT_EQ(page.rows.size(), 1u + 3u + 1u + 4u);
    EXPECT_TRUE(page.rows[0].remark);
    EXPECT_EQ(page.rows[0].cells[0], "main thread ($1):");
    Strings want = c.newest;
    char addr[32];
    std::snprintf(addr, sizeof(addr), "%0*llx", kAddrDigits, 0x401000ull + 2 * 0x1234);
    want[0] = addr;
    EXPECT_EQ(Cells(page, 1), want) << text;
    EXPECT_TRUE(page.rows[4].remark);
    EXPECT_EQ(page.rows[4].cells[0], "worker ($2):");
    // The remark stays with its thread, without its mark.
    EXPECT_TRUE(page.rows[7].remark);
    EXPECT_EQ(page.rows[7].cells[0], "created by main thread ($1) at:");
    EXPECT_EQ(Cells(page, 8).back(), "WinMain");
  }
  // A single line of the exception location, a stack not read, one still being calculated.
  ReportPage one = BuildCallStackPage({{"main thread ($1)", ">> stack not accessible, exception location: \r\n"
                                                            "00401234 +1a host.exe Unit1 12 +3 TForm1.Click"},
                                       {"worker ($2)", "00405678 +0 ???\r\n>> stack will be calculated soon"}});
  EXPECT_EQ(Titles(one), (Strings{"^address", "^ rel.", "module", "unit", " line", " rel.", "function"}));
  // Each thread contributes its heading, one stack row and one remark, in the order of its own
  // text, so the stack rows are 2 and 4.
  ASSERT_EQ(one.rows.size(), 6u);
  EXPECT_EQ(one.rows[1].cells[0], "stack not accessible, exception location: ");
  EXPECT_EQ(Cells(one, 2), (Strings{"00401234", "+1a", "host.exe", "Unit1", "12", "+3", "TForm1.Click"}));
  // A line with only an address, an offset and a name leaves the middle cells empty. The name goes
  // to the last column instead of sliding into the module column.
  EXPECT_EQ(Cells(one, 4), (Strings{"00405678", "+0", "", "", "", "", "???"}));
  EXPECT_EQ(one.rows[5].cells[0], "stack will be calculated soon");
  // An internal error of the tracer shows the stacks as they are.
  ReportPage err = BuildCallStackPage({{"main thread ($1)", ">> internal error: tracer"}});
  EXPECT_TRUE(err.asText);
  // As text the ">>" mark is kept, whereas remark rows lose it.
  EXPECT_NE(err.text.find(">> internal error: tracer"), std::string::npos);
}

TEST(ExceptPages, OtherSectionsByTheGenericRule) {
  const std::string longLine(90, 'x');
  // Plain text: one line, or too many long lines.
  EXPECT_TRUE(BuildReportPage(kPageOther, "just one line").asText);
  // One long line among five still makes the page plain text; in the next check one among seven
  // does not. The limit is a share of the lines, not a fixed count.
  EXPECT_TRUE(BuildReportPage(kPageOther, longLine + "\r\na b\r\nc d\r\ne f\r\ng h").asText);
  EXPECT_FALSE(BuildReportPage(kPageOther, longLine + "\r\na b\r\nc d\r\ne f\r\ng h\r\ni j\r\nk l").asText);
  // TABs: the columns of the line with the most.
  ReportPage tabs = BuildReportPage(kPageOther, "a\tb\r\nc\td\te\r\n>> note\r\nf");
  EXPECT_FALSE(tabs.headerShown);
  EXPECT_EQ(tabs.columns.size(), 3u);
  // The second line has three parts, so shorter lines are padded with empty cells up to three.
  EXPECT_EQ(Cells(tabs, 0), (Strings{"a", "b", ""}));
  EXPECT_TRUE(tabs.rows[2].remark);
  EXPECT_EQ(tabs.rows[2].cells[0], "note");
  // "^": the first line is the header.
  ReportPage headed = BuildReportPage(kPageOther, "^count\tname\r\n12\tfirst\r\n3\tsecond");
  EXPECT_TRUE(headed.headerShown);
  EXPECT_EQ(Titles(headed), (Strings{"^count", "name"}));
  // The header line is not a data row, so the third line of the text is row 1.
  EXPECT_EQ(Cells(headed, 1), (Strings{"3", "second"}));
  // Without TABs the columns come from the strict boundaries.
  ReportPage cols = BuildReportPage(kPageOther, "alpha  1  x y\r\nbeta   22 z\r\ngamma  3  w");
  // The blank in "x y" is at offset 11, where both other lines have already ended. One long line
  // alone makes no strict boundary, so the text stays in one cell.
  EXPECT_EQ(Cells(cols, 0), (Strings{"alpha", "1", "x y"}));
  EXPECT_EQ(Cells(cols, 1), (Strings{"beta", "22", "z"}));
  // A tree: the leading blanks kept as non-breaking ones, "+" and "!" rows coloured.
  ReportPage tree = BuildReportPage(kPageOther, "+ root\r\n  - leaf\r\n+ second\r\n  - leaf");
  ASSERT_EQ(tree.rows.size(), 4u);
  EXPECT_EQ(tree.rows[0].colour, kTreeNodeColour);
  EXPECT_EQ(tree.rows[1].colour, kNoRowColour);
  EXPECT_EQ(tree.rows[1].cells[0].substr(0, 2), "\xA0\xA0");
  ReportPage marked = BuildReportPage(kPageOther, "!mark\r\n+ node\r\nplain");
  EXPECT_EQ(marked.rows[0].colour, kTreeMarkColour);
  EXPECT_EQ(marked.rows[1].colour, kTreeNodeColour);
  EXPECT_EQ(marked.rows[2].colour, kNoRowColour);
}

TEST(ExceptPages, BadTextsGiveAPage) {
  std::string huge;
  // Each pass adds two lines, one ended by a lone CR and one by a lone LF, hence the 200000 rows
  // expected at the end.
  for (int i = 0; i < 100000; ++i) huge += "\tline\r" + std::to_string(i) + "\n";
  // The last text is built with an explicit length, since its embedded zero characters would
  // otherwise cut it short. The 11 takes in the literal's ten characters and its closing zero.
  const std::string odd[] = {std::string(), "\r", "\n\n\n", "\t\t\t", ">>", "^", "!", std::string(5000, ' '),
                             "a\rb\rc", huge, std::string("\0\0x y\r\n\0 z", 11)};
  // Every kind gets every text, including those that do not match its layout. The rule checked is
  // that a row never has more cells than the page has columns, except that one cell is allowed on
  // a page without columns.
  for (PageKind kind : {kPageGeneral, kPageCallStack, kPageCpuRegs, kPageStackDump, kPageModules, kPageProcesses,
                        kPageDisasm, kPageOther}) {
    for (const std::string& text : odd) {
      ReportPage page = BuildReportPage(kind, text);
      for (const PageRow& row : page.rows) EXPECT_LE(row.cells.size(), std::max<size_t>(page.columns.size(), 1));
    }
  }
  // Lines split at CR LF, lone CR and lone LF alike.
  EXPECT_EQ(SplitSectionLines("a\r\nb\rc\nd"), (Strings{"a", "b", "c", "d"}));
  // A final line break ends the last line and does not open an empty one.
  EXPECT_EQ(SplitSectionLines("a\r\n"), (Strings{"a"}));
  EXPECT_EQ(BuildReportPage(kPageOther, huge).rows.size(), 200000u);
}

}  // namespace
