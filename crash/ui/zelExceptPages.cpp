/*
 * Turns the text of a report section into a page for display: a table of columns and rows, or
 * plain text where no table suits it. BuildReportPage picks a builder by page kind. The builders
 * split the text into lines, find where columns part (at tabs, fixed positions or separators the
 * lines share) and cut each line into trimmed cells. Call stacks are sorted into named slots
 * first, because threads with different columns must fit one table. The functions keep no state
 * between calls.
 */
#include "zelExceptPages.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace zel {

namespace {

using Runs = std::vector<std::pair<size_t, size_t>>;

bool IsRemark(const std::string& line) { return line.size() >= 2 && line[0] == '>' && line[1] == '>'; }

// The remark's text as shown: without ">>" and the blank after it.
std::string RemarkText(const std::string& line) {
  size_t at = 2;
  if (at < line.size() && line[at] == ' ') ++at;
  return line.substr(at);
}

// Strips blanks and tabs only, so a no-break space stays; OtherPage relies on this to keep a
// tree's indentation.
std::string Trim(const std::string& s) {
  const size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return std::string();
  const size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

// A line that ends before the column gives an empty cell, and a `to` past the end, npos included,
// is clamped to the line's length.
std::string Piece(const std::string& line, size_t from, size_t to) {
  if (from >= line.size()) return std::string();
  return Trim(line.substr(from, std::min(to, line.size()) - from));
}

bool IsDigits(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

bool IsHexDigits(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

// Segments between the boundary runs: [start, end) pairs, the last open to the line end.
Runs Segments(const Runs& boundaries) {
  // The boundary characters belong to no segment: {3,6} and {10,11} give [0,3), [6,10) and
  // [11,end). An empty run such as {10,10} cuts without dropping a character, which StackDumpPage
  // uses.
  Runs segs;
  size_t from = 0;
  for (const auto& b : boundaries) {
    segs.push_back({from, b.first});
    from = b.second;
  }
  segs.push_back({from, std::string::npos});
  return segs;
}

// The cells of a line along the segments; the last of at most `columns` cells takes the
// rest of the line as it stands.
std::vector<std::string> CellsOf(const std::string& line, const Runs& segs, size_t columns) {
  std::vector<std::string> cells;
  for (size_t i = 0; i < segs.size() && cells.size() < columns; ++i) {
    // With four segments and two columns, the second cell runs from the second segment to the
    // line's end, separators included, so a path with blanks stays whole. With too few segments
    // the last cells are empty.
    const bool last = cells.size() + 1 == columns;
    cells.push_back(Piece(line, segs[i].first, last ? std::string::npos : segs[i].second));
  }
  cells.resize(columns);
  return cells;
}

std::vector<std::string> SplitAt(const std::string& line, char sep) {
  // Empty parts are kept, and an empty line still gives one part, so the result has at least one
  // entry.
  std::vector<std::string> parts;
  size_t from = 0;
  while (true) {
    const size_t at = line.find(sep, from);
    parts.push_back(line.substr(from, at == std::string::npos ? std::string::npos : at - from));
    if (at == std::string::npos) break;
    from = at + 1;
  }
  return parts;
}

PageRow RemarkRow(const std::string& text, size_t columns) {
  PageRow row;
  row.remark = true;
  row.cells.assign(std::max<size_t>(columns, 1), std::string());
  row.cells[0] = text;
  return row;
}

// Rows of lines cut along boundaries found in them; remark lines span the row.
void RowsFromBoundaries(ReportPage& page, const std::vector<std::string>& lines, const Runs& bounds) {
  const Runs segs = Segments(bounds);
  // A given layout decides the column count, whatever number of segments was found; CellsOf then
  // joins or pads. Without a layout there is one untitled column per segment.
  const size_t columns = page.columns.empty() ? segs.size() : page.columns.size();
  if (page.columns.empty()) page.columns.resize(columns);
  for (const std::string& line : lines) {
    if (IsRemark(line)) {
      page.rows.push_back(RemarkRow(RemarkText(line), columns));
      continue;
    }
    PageRow row;
    row.cells = CellsOf(line, segs, columns);
    page.rows.push_back(std::move(row));
  }
}

void RowsFromTabs(ReportPage& page, const std::vector<std::string>& lines) {
  // Without a layout the widest ordinary line sets the count: two tabs make three columns. A
  // section of nothing but remarks still gets one.
  size_t columns = page.columns.size();
  if (!columns) {
    for (const std::string& line : lines)
      if (!IsRemark(line)) columns = std::max(columns, size_t(std::count(line.begin(), line.end(), '\t')) + 1);
    page.columns.resize(std::max<size_t>(columns, 1));
    columns = page.columns.size();
  }
  for (const std::string& line : lines) {
    if (IsRemark(line)) {
      page.rows.push_back(RemarkRow(RemarkText(line), columns));
      continue;
    }
    std::vector<std::string> parts = SplitAt(line, '\t');
    PageRow row;
    for (size_t i = 0; i < parts.size(); ++i) {
      // Parts beyond the last column are joined to it: "a", "b", "c" in two columns become "a" and
      // "b c". back() has a cell to return because columns is at least 1 here.
      if (row.cells.size() < columns)
        row.cells.push_back(Trim(parts[i]));
      else
        row.cells.back() += (row.cells.back().empty() ? "" : " ") + Trim(parts[i]);
    }
    row.cells.resize(columns);
    page.rows.push_back(std::move(row));
  }
}

std::vector<std::string> NonRemark(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const std::string& l : lines)
    if (!IsRemark(l)) out.push_back(l);
  return out;
}

// The generic rule for a section of no known layout.
ReportPage OtherPage(const std::string& text) {
  ReportPage page;
  std::vector<std::string> lines = SplitSectionLines(text);
  const bool headed = !text.empty() && text[0] == '^';
  if (!headed) {
    size_t shortLines = 0, longLines = 0;
    for (const std::string& l : lines) (l.size() < 81 ? shortLines : longLines)++;
    // A table needs more than five short lines for each long one: beside one long line, five short
    // ones still give text and six give a table.
    if (lines.size() <= 1 || 5 * longLines >= shortLines) {
      page.asText = true;
      page.text = text;
      return page;
    }
  }
  // A tree: every line's first non-blank character is "+" or "-", or the text starts with "!".
  bool tree = !text.empty() && text[0] == '!';
  if (!tree) {
    tree = true;
    bool any = false;
    for (const std::string& l : lines) {
      const size_t b = l.find_first_not_of(' ');
      if (b == std::string::npos) continue;
      any = true;
      if (l[b] != '+' && l[b] != '-') {
        tree = false;
        break;
      }
    }
    tree = tree && any;
  }
  std::vector<COLORREF> colours;
  if (tree) {
    for (std::string& l : lines) {
      colours.push_back(l.empty() ? kNoRowColour : l[0] == '+' ? kTreeNodeColour : l[0] == '!' ? kTreeMarkColour
                                                                                                  : kNoRowColour);
      // Plain blanks would be trimmed from the first cell and could be taken for a column
      // boundary; no-break spaces keep the indentation.
      for (size_t i = 0; i < l.size() && l[i] == ' '; ++i) l[i] = '\xA0';
    }
  }
  if (headed) {
    // The "^" that marks a headed section is also ParseLayout's mark for right alignment, so the
    // first column is right aligned.
    page.columns = ParseLayout(lines[0], '\t');
    lines.erase(lines.begin());
    if (!colours.empty()) colours.erase(colours.begin());
  } else {
    page.headerShown = false;
  }
  const bool tabs = text.find('\t') != std::string::npos;
  if (tabs) {
    RowsFromTabs(page, lines);
  } else {
    page.fixedFont = true;
    RowsFromBoundaries(page, lines, FindColumnBoundaries(NonRemark(lines), true));
  }
  // Both row builders make one row per line, in order, so colour i belongs to row i.
  for (size_t i = 0; i < colours.size() && i < page.rows.size(); ++i) page.rows[i].colour = colours[i];
  return page;
}

ReportPage StackDumpPage(const std::string& text) {
  ReportPage page;
  page.columns = ParseLayout("address|data - hexadecimal|data - chars");
  page.fixedFont = true;
  const std::vector<std::string> lines = SplitSectionLines(text);
  // The address's digits and two blanks, then 16 byte columns of three characters with
  // "- " in the middle, and one blank before the characters.
  size_t digits = 8;
  for (const std::string& l : lines) {
    if (IsRemark(l) || l.empty()) continue;
    const size_t sp = l.find(' ');
    if (sp != std::string::npos && sp > 0) digits = sp;
    break;
  }
  // 16 * 3 + 2 + 1 = 51, so with 8 digits the bytes start at 10 and the characters at 61. The
  // positions are computed because a search would also cut at the blanks between the bytes.
  const size_t first = digits + 2, second = first + 51;
  RowsFromBoundaries(page, lines, Runs{{first, first}, {second, second}});
  return page;
}

ReportPage DisasmPage(const std::string& text) {
  ReportPage page;
  page.fixedFont = true;
  std::vector<std::string> lines = SplitSectionLines(text);
  // The comments (from ";") form their own column; a "; --" line stands alone.
  std::vector<std::string> code(lines.size()), comments(lines.size());
  std::vector<bool> alone(lines.size(), false);
  std::vector<std::string> codeLines;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    if (IsRemark(l) || Trim(l).compare(0, 4, "; --") == 0) {
      alone[i] = true;
      continue;
    }
    // The comment comes off before the column search, since its free text would break up the
    // blanks that the code lines share. Its cell keeps the semicolon.
    const size_t semi = l.find(';');
    code[i] = semi == std::string::npos ? l : l.substr(0, semi);
    if (semi != std::string::npos) comments[i] = Trim(l.substr(semi));
    codeLines.push_back(code[i]);
  }
  const Runs segs = Segments(FindColumnBoundaries(codeLines, false));
  // A first column of decimal numbers is the line.
  bool hasLine = segs.size() >= 3;
  bool anyLine = false;
  for (size_t i = 0; i < lines.size() && hasLine; ++i) {
    if (alone[i]) continue;
    const std::string c = Piece(code[i], segs[0].first, segs[0].second);
    // Empty cells are allowed, but a single cell with other text rules the line column out, and
    // anyLine demands at least one number.
    if (!c.empty() && !IsDigits(c)) hasLine = false;
    anyLine = anyLine || !c.empty();
  }
  hasLine = hasLine && anyLine;
  page.columns = ParseLayout(std::string(hasLine ? "line|" : "") + "address|asm code|comments");
  const size_t columns = page.columns.size();
  for (size_t i = 0; i < lines.size(); ++i) {
    if (alone[i]) {
      page.rows.push_back(RemarkRow(IsRemark(lines[i]) ? RemarkText(lines[i]) : Trim(lines[i]), columns));
      continue;
    }
    PageRow row;
    // The code fills all columns but the last. Its final cell runs to the end of the code, so
    // blanks between an instruction and its operands don't split it.
    row.cells = CellsOf(code[i], segs, columns - 1);
    row.cells.push_back(comments[i]);
    page.rows.push_back(std::move(row));
  }
  return page;
}

ReportPage GeneralPage(const std::string& text) {
  ReportPage page;
  page.columns = ParseLayout("description|value");
  for (const std::string& line : SplitSectionLines(text)) {
    if (line.empty()) continue;
    // Only the first tab splits: later ones stay in the value, and a line without a tab is all
    // description.
    const size_t tab = line.find('\t');
    PageRow row;
    row.cells = {Trim(line.substr(0, tab)), tab == std::string::npos ? std::string() : Trim(line.substr(tab + 1))};
    page.rows.push_back(std::move(row));
  }
  return page;
}

// Call-stack columns, in the order of the layout.
enum StackSlot { kAddr, kRelAddr, kModule, kUnit, kLine, kRelLine, kFunction, kStackSlots };
// Indexed by StackSlot, so the two orders must match. "^" and the leading blank are marks that
// ParseLayout reads and removes.
const char* const kStackLayout[kStackSlots] = {"^address", "^ rel.", "module", "unit", " line", " rel.", "function"};

// One thread's lines in the seven slots (empty where the line has none).
void ClassifyStackBlock(const std::vector<std::string>& lines, std::vector<std::vector<std::string>>& out) {
  // Columns are recognised by content. In "00401000 +1a0 app.exe Main 42 +3 Run" the first two are
  // the address and relative address, 42 is the first all-decimal column after them, +3 is the
  // relative line, the two names before 42 are module and unit, and Run is the function.
  const std::vector<std::string> plain = NonRemark(lines);
  const Runs segs = Segments(FindColumnBoundaries(plain, false));
  const size_t n = segs.size();
  auto column = [&](size_t c) {
    std::vector<std::string> cells;
    for (const std::string& l : plain) cells.push_back(Piece(l, segs[c].first, segs[c].second));
    return cells;
  };
  // True when at least one cell has text and each such cell passes the test; emptyOk decides
  // whether an empty cell fails the column.
  auto all = [&](size_t c, bool (*test)(const std::string&), bool emptyOk) {
    bool any = false;
    for (const std::string& cell : column(c)) {
      if (cell.empty()) {
        if (!emptyOk) return false;
        continue;
      }
      if (!test(cell)) return false;
      any = true;
    }
    return any;
  };
  auto relAddr = [](const std::string& s) { return s.size() > 1 && s[0] == '+' && IsHexDigits(s.substr(1)); };
  // The sign is optional. s[0] exists because `all` skips empty cells, and a lone "+" fails
  // because IsDigits rejects empty text.
  auto relLine = [](const std::string& s) { return IsDigits(s[0] == '+' ? s.substr(1) : s); };
  int slotOf[64];
  // slotOf has 64 entries, so columns beyond that get no slot of their own.
  const size_t used = std::min<size_t>(n, 64);
  for (size_t c = 0; c < used; ++c) slotOf[c] = -1;
  size_t next = 0;
  size_t function = n;  // the column where the function starts, if any
  if (!plain.empty()) {
    slotOf[0] = kAddr;
    next = 1;
    if (next < used && all(next, relAddr, false)) slotOf[next++] = kRelAddr;
    size_t line = n;
    // The last column is not tried, because one must remain after the line number for the
    // function. Starting at `next` keeps an all-decimal address from matching.
    for (size_t c = next; c + 1 < used; ++c)
      if (all(c, IsDigits, true)) {
        line = c;
        break;
      }
    size_t namesEnd;
    if (line < n) {
      slotOf[line] = kLine;
      namesEnd = line;
      size_t after = line + 1;
      if (after + 1 < used && all(after, relLine, true)) slotOf[after++] = kRelLine;
      function = after < used ? after : n;
    } else {
      // No line numbers: module, unit and function as far as there are columns.
      const size_t left = used - next;
      // For address, module and function, next is 1 and left is 2, so namesEnd and function are
      // both 2. A single column left over is the function, with no module.
      namesEnd = left >= 3 ? next + 2 : left == 2 ? next + 1 : next;
      function = left >= 1 ? namesEnd : n;
    }
    // The first name column is the module and any later ones are the unit; the loop below joins
    // their pieces with a blank.
    for (size_t c = next; c < namesEnd && c < used; ++c) slotOf[c] = c == next ? kModule : kUnit;
  }
  for (const std::string& l : lines) {
    std::vector<std::string> cells(kStackSlots + 1);  // the last: a remark's text
    if (IsRemark(l)) {
      cells[kStackSlots] = RemarkText(l);
      out.push_back(std::move(cells));
      continue;
    }
    for (size_t c = 0; c < used && c < function; ++c) {
      if (slotOf[c] < 0) continue;
      std::string& cell = cells[size_t(slotOf[c])];
      const std::string piece = Piece(l, segs[c].first, segs[c].second);
      cell += (cell.empty() || piece.empty() ? "" : " ") + piece;
    }
    // The function runs to the end of the line, so boundaries found inside its text don't cut it.
    if (function < n) cells[kFunction] = Piece(l, segs[function].first, std::string::npos);
    out.push_back(std::move(cells));
  }
}

}  // namespace

// Titles must match exactly, in lower case; others get the generic page, which works out its
// layout from the text.
PageKind PageKindOf(const std::string& title) {
  if (title == "general") return kPageGeneral;
  if (title == "call stack" || title == "call stacks") return kPageCallStack;
  if (title == "cpu regs" || title == "cpu registers") return kPageCpuRegs;
  if (title == "stack dump") return kPageStackDump;
  if (title == "modules") return kPageModules;
  if (title == "processes") return kPageProcesses;
  if (title == "disasm" || title == "disassembling") return kPageDisasm;
  return kPageOther;
}

std::vector<PageColumn> ParseLayout(const std::string& layout, char separator) {
  std::vector<PageColumn> columns;
  // "^" is tested before the blank, so a title with both marks must be written "^ rel."; in "
  // ^rel." the "^" would stay in the title.
  for (std::string entry : SplitAt(layout, separator)) {
    PageColumn c;
    if (!entry.empty() && entry[0] == '^') {
      c.rightAligned = true;
      entry.erase(0, 1);
    }
    if (!entry.empty() && entry[0] == ' ') {
      c.leadingSpace = true;
      entry.erase(0, 1);
    }
    c.title = entry;
    columns.push_back(std::move(c));
  }
  return columns;
}

std::vector<std::string> SplitSectionLines(const std::string& text) {
  std::vector<std::string> lines;
  // CR, LF and CRLF all end a line, and empty lines are kept. Empty text gives one empty line, so
  // callers may read the first line unchecked.
  size_t from = 0;
  const size_t n = text.size();
  while (from <= n) {
    size_t at = from;
    while (at < n && text[at] != '\r' && text[at] != '\n') ++at;
    lines.push_back(text.substr(from, at - from));
    if (at >= n) break;
    from = at + 1;
    if (text[at] == '\r' && from < n && text[from] == '\n') ++from;
    if (from == n) break;  // a final line end opens no line
  }
  return lines;
}

// A position is a boundary when all lines that reach it have the same separator there; shorter
// lines have no say. In "eax = 00000001" and "ebx = 0012ffc4" positions 3, 4 and 5 qualify and
// merge into the run {3,6}.
std::vector<std::pair<size_t, size_t>> FindColumnBoundaries(const std::vector<std::string>& lines, bool strict) {
  size_t width = 0, withContent = 0;
  for (const std::string& l : lines) {
    width = std::max(width, l.size());
    if (l.find_first_not_of(' ') != std::string::npos) ++withContent;
  }
  // Per position: the character all reaching lines share (0: none yet, 1: they differ),
  // and how many lines have a non-blank character there or right after it.
  std::vector<char> shared(width, 0);
  std::vector<size_t> nearCount(width, 0);
  for (const std::string& l : lines) {
    for (size_t p = 0; p < l.size(); ++p) {
      char c = l[p];
      // A colon counts only before a blank, so the one in "c:\dir" does not split a path.
      const bool candidate = c == ' ' || c == '=' || c == '|' || (c == ':' && p + 1 < l.size() && l[p + 1] == ' ');
      if (!candidate) c = 1;
      if (shared[p] == 0) shared[p] = c;
      else if (shared[p] != c) shared[p] = 1;
      if (l[p] != ' ' || (p + 1 < l.size() && l[p + 1] != ' ')) ++nearCount[p];
    }
  }
  Runs runs;
  for (size_t p = 1; p < width; ++p) {
    if (shared[p] == 0 || shared[p] == 1) continue;
    // In strict mode at least two lines must have text at or right after the position, so a gap
    // followed by one line's text alone makes no column. A section with a single line of content
    // is exempt, as it could not reach two.
    if (strict && withContent > 1 && nearCount[p] < 2) continue;
    if (!runs.empty() && runs.back().second == p) runs.back().second = p + 1;
    else runs.push_back({p, p + 1});
  }
  return runs;
}

ReportPage BuildReportPage(PageKind kind, const std::string& text) {
  switch (kind) {
    case kPageGeneral:
      return GeneralPage(text);
    case kPageCallStack:
      return BuildCallStackPage({{std::string(), text}});
    case kPageStackDump:
      return StackDumpPage(text);
    case kPageDisasm:
      return DisasmPage(text);
    case kPageCpuRegs:
    case kPageModules:
    case kPageProcesses: {
      ReportPage page;
      page.fixedFont = kind == kPageCpuRegs;
      const std::vector<std::string> lines = SplitSectionLines(text);
      const Runs bounds = FindColumnBoundaries(NonRemark(lines), true);
      // Three boundaries cut four segments, which fits the process layout without a session; any
      // other count takes the five titles.
      page.columns = ParseLayout(kind == kPageCpuRegs   ? "reg.|content"
                                 : kind == kPageModules ? "^handle|file name| version|path"
                                 : bounds.size() == 3   ? "^id|file name|priority|path"
                                                        : "^id|file name|session|priority|path");
      RowsFromBoundaries(page, lines, bounds);
      return page;
    }
    default:
      return OtherPage(text);
  }
}

ReportPage BuildCallStackPage(const std::vector<std::pair<std::string, std::string>>& threads) {
  ReportPage page;
  page.fixedFont = true;
  for (const auto& t : threads) {
    // An internal error in one thread turns the whole page into text, with the other threads
    // included.
    if (t.second.find(">> internal error") != std::string::npos) {
      page.asText = true;
      for (const auto& u : threads) {
        if (!u.first.empty()) page.text += u.first + (u.first.back() == ':' ? "\r\n" : ":\r\n");
        page.text += u.second + "\r\n\r\n";
      }
      return page;
    }
  }
  // Each thread's lines in the seven slots; a title or remark in the eighth.
  std::vector<std::vector<std::string>> lines;
  for (const auto& t : threads) {
    if (!t.first.empty()) {
      std::vector<std::string> title(kStackSlots + 1);
      title[kStackSlots] = t.first.back() == ':' ? t.first : t.first + ":";
      lines.push_back(std::move(title));
    }
    // Blank lines at a thread's end are dropped, or they would show as empty rows before the next
    // thread's title.
    std::vector<std::string> block = SplitSectionLines(t.second);
    while (!block.empty() && Trim(block.back()).empty()) block.pop_back();
    ClassifyStackBlock(block, lines);
  }
  // A slot that no thread filled gets no column. The address stays in any case, so the page has at
  // least one column.
  bool filled[kStackSlots] = {};
  for (const auto& l : lines)
    for (int s = 0; s < kStackSlots; ++s) filled[s] = filled[s] || !l[size_t(s)].empty();
  std::vector<int> shown;
  for (int s = 0; s < kStackSlots; ++s)
    if (s == kAddr || filled[s]) shown.push_back(s);
  for (int s : shown) page.columns.push_back(ParseLayout(kStackLayout[s])[0]);
  for (const auto& l : lines) {
    if (!l[kStackSlots].empty()) {
      page.rows.push_back(RemarkRow(l[kStackSlots], shown.size()));
      continue;
    }
    PageRow row;
    for (int s : shown) row.cells.push_back(l[size_t(s)]);
    page.rows.push_back(std::move(row));
  }
  return page;
}

std::string RowJumpText(const PageRow& row) {
  std::string text;
  // Empty cells before the first text add nothing, but later ones leave their separator: "",
  // "main.cpp", "", "42" ends up with two blanks before 42.
  for (const std::string& cell : row.cells) text += (text.empty() ? "" : "\t") + cell;
  // The TABs between the cells become blanks.
  std::replace(text.begin(), text.end(), '\t', ' ');
  return text;
}

}  // namespace zel
