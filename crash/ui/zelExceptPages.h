// The exception box's details pages: each report section laid out as the columns of a
// list (or kept as plain text), and the request to the development environment to open
// the source line of a list row.
#pragma once
#include <windows.h>

#include <string>
#include <utility>
#include <vector>

namespace zel {

// What a details page shows, by its tab.
enum PageKind {
  kPageGeneral,     // the header facts: "description|value"
  kPageCallStack,   // the thread sections
  kPageCpuRegs,     // "reg.|content"
  kPageStackDump,   // "address|data - hexadecimal|data - chars"
  kPageModules,     // "^handle|file name| version|path"
  kPageProcesses,   // "^id|file name|priority|path" or with "session"
  kPageDisasm,      // "line|address|asm code|comments"
  kPageOther        // any other section: the generic rule
};

// The page of a tab title ("general", "call stack(s)", "cpu regs", ...).
PageKind PageKindOf(const std::string& tabTitle);

// No colour of its own: the row takes the alternate shading.
constexpr COLORREF kNoRowColour = CLR_INVALID;
// Rows of a tree-shaped section that begin with "+" and with "!".
constexpr COLORREF kTreeNodeColour = 0xFFF8F0;
constexpr COLORREF kTreeMarkColour = 0xF4F4FF;

struct PageColumn {
  std::string title;
  bool rightAligned = false;  // "^" in the layout
  bool leadingSpace = false;  // " " in the layout: the column's text stands a little in
};

struct PageRow {
  std::vector<std::string> cells;  // one per column; a remark row has its text in the first
  bool remark = false;             // spans all columns, never split
  COLORREF colour = kNoRowColour;
};

struct ReportPage {
  bool asText = false;  // shown as plain text (read-only edit) instead of a list
  std::string text;     // the section text, when shown as plain text
  std::vector<PageColumn> columns;
  bool headerShown = true;
  bool fixedFont = false;  // fixed-column sections use the fixed-pitch font
  std::vector<PageRow> rows;
};

// Splits a layout text ("^address|^ rel.|module") into its columns.
std::vector<PageColumn> ParseLayout(const std::string& layout, char separator = '|');

// Splits a section text into lines at CR LF, CR or LF.
std::vector<std::string> SplitSectionLines(const std::string& text);

// Column boundaries of fixed-column lines, as runs [first, last) of character positions.
// A position is a boundary when, in every line long enough to reach it, the character
// there is a blank, "=", "|", or ":" followed by a blank, the same in all of them; in the
// strict form it also needs, when more than one line has content, two lines with a
// non-blank character there or right after it. Remark lines (">>") are not looked at.
std::vector<std::pair<size_t, size_t>> FindColumnBoundaries(const std::vector<std::string>& lines,
                                                            bool strict);

// Lays out one page of a section text; for the general page the text is one "name TAB
// value" line per fact.
ReportPage BuildReportPage(PageKind kind, const std::string& text);
// The call-stack page of the thread sections (title, text): each thread's title as a
// remark row, then its lines in the columns that at least one line fills.
ReportPage BuildCallStackPage(const std::vector<std::pair<std::string, std::string>>& threads);

// The text a row hands to the development environment: its cells joined by blanks.
std::string RowJumpText(const PageRow& row);


}  // namespace zel
